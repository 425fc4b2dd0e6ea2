#pragma once

// The captain register's page: the captain's logbook scroll painted over the
// whole page with the directory's real controls placed at fixed fractions of
// the page, so that they sit on the artwork at any size (FealtRosterScene),
// and the identity cell of the player table's first column
// (CaptainIdentity). The directory owns the controls and registers itself as
// the scene's catalog. GUI thread only.

#include <QHeaderView>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "ui/theme/deferred_pixmap.h"

class QLabel;
class QTableView;

namespace lorvane::ui {

inline constexpr const char* ROSTER_SCROLL_ART = "fealt_book/captains-logbook-scroll-atlas.png";
inline constexpr const char* ROSTER_CREST = "lorvane_mark.png";
inline constexpr int ROSTER_TABLE_ROWS = 10;
inline constexpr int ROSTER_NAME_MAX_PX = 36;
inline constexpr int ROSTER_NAME_MIN_PX = 16;
// The selected player's rank line: 18 px, smaller when a long line (a
// detected rank with its region) would need more than its box.
inline constexpr int ROSTER_RANK_MAX_PX = 18;
inline constexpr int ROSTER_RANK_MIN_PX = 11;

// The controls the scene places, by the directory's names, and the player of
// a table row. A null pointer is skipped.
class RosterCatalog {
public:
    virtual ~RosterCatalog() = default;

    // The player shown in the row of the table, if any.
    [[nodiscard]] virtual std::optional<Value> table_player(int row) const = 0;

    QWidget* roster_title = nullptr;
    QWidget* roster_subtitle = nullptr;
    QWidget* discover = nullptr;
    QWidget* circle = nullptr;
    QWidget* search = nullptr;
    QWidget* refresh_button = nullptr;
    QWidget* classes = nullptr;
    QWidget* ranks = nullptr;
    QTableView* table = nullptr;
    // One heading per table column; none yet means the page is not built.
    std::vector<QWidget*> list_headings;
    QWidget* count = nullptr;
    QWidget* previous = nullptr;
    QWidget* next = nullptr;
    QWidget* empty = nullptr;
    QWidget* dossier_caption = nullptr;
    QLabel* player_name = nullptr;
    QWidget* player_rank = nullptr;
    QWidget* favored_caption = nullptr;
    QWidget* recent_caption = nullptr;
    std::array<QWidget*, 3> class_badges{};
    std::array<QWidget*, 3> class_names{};
    std::array<QWidget*, 3> archetype_cards{};
    // (icon, text) inside each archetype card.
    std::array<std::pair<QWidget*, QWidget*>, 3> archetype_labels{};
    std::array<QWidget*, 3> archetype_rates{};
    QWidget* view_profile = nullptr;
    QWidget* fealt_button = nullptr;
    QWidget* preview = nullptr;
};

// The row height of the ten-row table in a scene of that height.
[[nodiscard]] int roster_row_height(int scene_height) noexcept;

class FealtRosterScene : public QWidget {
    Q_OBJECT

public:
    explicit FealtRosterScene(std::filesystem::path assets, QWidget* parent = nullptr);

    void set_catalog(RosterCatalog* catalog) noexcept { catalog_ = catalog; }
    [[nodiscard]] RosterCatalog* catalog() const noexcept { return catalog_; }
    void layout_controls();
    void fit_player_name();
    void fit_player_rank();
    // Repaints the table's part of the scene (the whole scene before the
    // table is placed), also through the scaled canvas's proxy.
    void refresh_scroll();
    [[nodiscard]] const QPixmap& art() const { return art_.get(); }
    // The pixel size the last fitting chose for the selected player's name.
    [[nodiscard]] int player_name_px() const noexcept { return player_name_px_; }
    // The pixel size the last fitting chose for the selected player's rank.
    [[nodiscard]] int player_rank_px() const noexcept { return player_rank_px_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    RosterCatalog* catalog_ = nullptr;
    DeferredPixmap art_;
    // The table header whose column changes move the headings.
    QPointer<QHeaderView> watched_header_;
    int player_name_px_ = ROSTER_NAME_MAX_PX;
    int player_rank_px_ = ROSTER_RANK_MAX_PX;
};

class CaptainIdentity : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Parented to the catalog's table.
    CaptainIdentity(RosterCatalog* catalog, const std::filesystem::path& assets);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The disc's diameter in a cell of that height.
    [[nodiscard]] static int disc_diameter(int cell_height) noexcept;
    [[nodiscard]] const QPixmap& crest() const noexcept { return crest_; }
    // The icon of the class key, else the crest (either may be null).
    [[nodiscard]] const QPixmap& icon_for(std::string_view class_key) const;

private:
    RosterCatalog* catalog_;
    std::map<std::string, QPixmap, std::less<>> icons_;
    QPixmap crest_;
};

}  // namespace lorvane::ui
