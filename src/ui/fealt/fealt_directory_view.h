#pragma once

// FealtDirectoryView: the widget of the Fealt tab. A stack of three pages:
// the register (the roster scene with the search field, the mode buttons,
// the filters, the 50-player table and the inspector of the selected
// player), the player book and the player's deck roster. It only applies
// prepared directory models and player profiles; what the player asks for
// leaves it as signals or as check flips of the table's Fealt column. GUI
// thread only.

#include <QString>
#include <QWidget>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/fealt/directory/fealt_directory_model.h"
#include "ui/fealt/roster_scene.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableWidget;

namespace lorvane::ui {

class CanvasSelect;
class FealtArtwork;
class FealtPlayerDeckList;
class FealtPlayerProfile;
class FealtDirectoryView;

// The register's controls as their own types.
struct FealtRegister {
    FealtRosterScene* directory = nullptr;
    QLabel* roster_title = nullptr;
    QLabel* roster_subtitle = nullptr;
    QPushButton* discover = nullptr;
    QPushButton* circle = nullptr;
    QPushButton* refresh_button = nullptr;
    QLineEdit* search = nullptr;
    CanvasSelect* classes = nullptr;
    CanvasSelect* ranks = nullptr;
    QTableWidget* table = nullptr;
    QLabel* count = nullptr;
    QPushButton* previous = nullptr;
    QPushButton* next = nullptr;
    QLabel* empty = nullptr;
    std::array<QLabel*, 4> list_headings{};
    QLabel* dossier_caption = nullptr;
    QLabel* player_name = nullptr;
    QLabel* player_rank = nullptr;
    QLabel* favored_caption = nullptr;
    QLabel* recent_caption = nullptr;
    std::array<QLabel*, 3> class_badges{};
    std::array<QLabel*, 3> class_names{};
    QScrollArea* inspector_scroll = nullptr;
    FealtArtwork* art = nullptr;
    std::array<QWidget*, 3> archetype_cards{};
    std::array<std::pair<QLabel*, QLabel*>, 3> archetype_labels{};
    std::array<QLabel*, 3> archetype_rates{};
    QLabel* preview = nullptr;
    QPushButton* view_profile = nullptr;
    QPushButton* fealt_button = nullptr;
};

// Builds the register scene and its controls on the view (fealt_register.cpp).
FealtRegister build_register(FealtDirectoryView& view, const std::filesystem::path& assets);

class FealtDirectoryView : public QWidget, public RosterCatalog {
    Q_OBJECT

public:
    // `assets` replaces the package assets folder (tests).
    explicit FealtDirectoryView(QWidget* parent = nullptr,
                                std::optional<std::filesystem::path> assets = std::nullopt);
    ~FealtDirectoryView() override;

    void set_model(fealt::FealtDirectoryModel model);
    // A model from plain player entries (and their profiles, if given).
    void set_players(const Value& players, std::optional<std::map<std::string, Value>> profiles = std::nullopt);
    void set_mode(bool circle);
    void filter_players(bool reset_page = true);
    void change_page(int step);
    void render_page();
    [[nodiscard]] std::optional<Value> table_player(int row) const override;
    void open_profile(int row);
    void open_player(const Value& player);
    void show_profile(const Value& profile);
    void open_deck_list();
    void close_profile();

    // The controls and pages.
    [[nodiscard]] const FealtRegister& controls() const noexcept { return register_; }
    [[nodiscard]] QTableWidget* register_table() const noexcept { return register_.table; }
    [[nodiscard]] QLineEdit* search_field() const noexcept { return register_.search; }
    [[nodiscard]] QPushButton* fealt_push() const noexcept { return register_.fealt_button; }
    [[nodiscard]] QLabel* count_label() const noexcept { return register_.count; }
    [[nodiscard]] QLabel* empty_label() const noexcept { return register_.empty; }
    [[nodiscard]] QScrollArea* inspector_scroll() const noexcept { return register_.inspector_scroll; }
    [[nodiscard]] FealtPlayerDeckList* deck_list() const noexcept { return deck_list_; }
    [[nodiscard]] FealtPlayerProfile* book() const noexcept { return book_; }
    [[nodiscard]] QStackedWidget* stack() const noexcept { return stack_; }
    [[nodiscard]] const std::filesystem::path& assets() const noexcept { return assets_; }

    [[nodiscard]] const fealt::FealtDirectoryModel& model() const noexcept { return model_; }
    [[nodiscard]] const std::vector<Value>& players() const noexcept { return players_; }
    [[nodiscard]] const std::vector<Value>& filtered_players() const noexcept { return filtered_; }
    [[nodiscard]] const std::vector<Value>& visible_players() const noexcept { return visible_; }
    [[nodiscard]] int page() const noexcept { return page_; }
    [[nodiscard]] const std::string& selected_id() const noexcept { return selected_id_; }
    [[nodiscard]] const std::string& profile_id() const noexcept { return profile_id_; }
    // How often the inspector was refreshed.
    [[nodiscard]] int inspector_refreshes() const noexcept { return inspector_refreshes_; }

    // The inspector's Fealt button: requests the other state for the
    // current row's player.
    void request_selected_fealt();

Q_SIGNALS:
    void refreshRequested();
    void fealtRequested(QString player_id, bool wanted);
    void profileRequested(QString player_id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh_inspector();
    // Puts slot i's class icon into its badge at 76 px, or smaller when the
    // badge is lower or narrower, so that the icon is never cut.
    void fit_class_badge(std::size_t i);
    void load_profile(const Value& player);
    [[nodiscard]] std::optional<Value> player_with_id(const std::string& id) const;

    std::filesystem::path assets_;
    FealtRegister register_;
    QStackedWidget* stack_ = nullptr;
    FealtPlayerProfile* book_ = nullptr;
    FealtPlayerDeckList* deck_list_ = nullptr;

    fealt::FealtDirectoryModel model_;
    std::vector<Value> players_;
    std::vector<Value> filtered_;
    std::vector<Value> visible_;
    // The last page model's positions into players_.
    std::vector<std::int64_t> filtered_indices_;
    std::vector<std::int64_t> visible_indices_;
    std::vector<Value> rows_;
    int page_ = 0;
    std::string selected_id_;
    std::string profile_id_;
    int inspector_refreshes_ = 0;
    // The class key shown by each class badge (empty while hidden).
    std::array<std::string, 3> badge_classes_{};
};

using FealtCatalog = FealtDirectoryView;

}  // namespace lorvane::ui
