#pragma once

// GlobalDossier: directed recorded results by class, archetype and exact
// list, against every opponent class and archetype. It applies the engine's
// dossier models; on its own it shows a class rail, a picker inset and a
// details inset. The art-framed tactical dossier derives from it, hides
// those panels and brings its own buttons.

#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog/dossier.h"

class QAbstractButton;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QTableWidget;

namespace lorvane::ui {

class CanvasSelect;

// Class key → button, in the order the details count them.
using DossierButtons = std::vector<std::pair<std::string, QAbstractButton*>>;

class GlobalDossier : public QWidget {
    Q_OBJECT

public:
    explicit GlobalDossier(QWidget* parent = nullptr,
                           std::optional<std::filesystem::path> assets_root = std::nullopt);

    virtual void set_model(engine::DossierSurfaceModel model);
    void set_rows(const engine::ResultRows& rows, std::span<const std::string> catalog,
                  const engine::ExactListResults& exact_decks);
    virtual void select_class(std::string_view class_key);
    virtual void refresh_picker();
    // None: every class.
    virtual void select_opponent(const std::optional<std::string>& class_key);
    [[nodiscard]] virtual std::pair<std::string, engine::ResultRows> display_selection() const;
    virtual void refresh_details();
    virtual void present_details(const engine::DossierDetailsModel& details);

    // What callers may set before set_model to keep a selection.
    std::string current_class;
    std::optional<std::string> selected;
    std::optional<std::string> opponent_class;

    [[nodiscard]] const engine::DossierSurfaceModel& surface() const noexcept { return surface_; }
    [[nodiscard]] const engine::DossierDetailsModel& details() const noexcept { return details_; }
    [[nodiscard]] const DossierButtons& class_buttons() const noexcept { return class_buttons_; }
    [[nodiscard]] const DossierButtons& opponent_buttons() const noexcept { return opponent_buttons_; }
    [[nodiscard]] QListWidget* archetype_list() const noexcept { return list_; }
    [[nodiscard]] QLineEdit* search() const noexcept { return search_; }
    [[nodiscard]] CanvasSelect* deck_choice() const noexcept { return deck_choice_; }
    [[nodiscard]] QLabel* class_title() const noexcept { return class_title_; }
    [[nodiscard]] QLabel* picker_note() const noexcept { return picker_note_; }
    [[nodiscard]] QLabel* title() const noexcept { return title_; }
    [[nodiscard]] QLabel* sample() const noexcept { return sample_; }
    [[nodiscard]] QLabel* rate() const noexcept { return rate_; }
    [[nodiscard]] QLabel* matchup_title() const noexcept { return matchup_title_; }
    [[nodiscard]] QLabel* matchup_summary() const noexcept { return matchup_summary_; }
    [[nodiscard]] QPushButton* all_classes() const noexcept { return all_classes_; }
    [[nodiscard]] QTableWidget* table() const noexcept { return table_; }
    [[nodiscard]] QLabel* empty_line() const noexcept { return empty_line_; }
    [[nodiscard]] QWidget* class_rail() const noexcept { return rail_; }
    [[nodiscard]] QFrame* picker_inset() const noexcept { return picker_; }
    [[nodiscard]] QFrame* details_inset() const noexcept { return details_inset_; }

protected:
    // A change of the list's current item (none clears the selection).
    virtual void choose_item(QListWidgetItem* item);
    // Whether the details preview a list that is not chosen.
    [[nodiscard]] virtual bool shows_preview() const { return false; }
    [[nodiscard]] engine::DossierDetailsModel prepare_details() const;

    DossierButtons class_buttons_;
    DossierButtons opponent_buttons_;
    QListWidget* list_ = nullptr;
    QLineEdit* search_ = nullptr;
    CanvasSelect* deck_choice_ = nullptr;

private:
    void build();

    std::optional<std::filesystem::path> assets_root_;
    engine::DossierSurfaceModel surface_;
    engine::DossierDetailsModel details_;
    std::vector<engine::DossierDeckOption> deck_options_;
    QWidget* rail_ = nullptr;
    QFrame* picker_ = nullptr;
    QFrame* details_inset_ = nullptr;
    QLabel* class_title_ = nullptr;
    QLabel* picker_note_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* sample_ = nullptr;
    QLabel* rate_ = nullptr;
    QScrollArea* opponent_scroll_ = nullptr;
    QLabel* matchup_title_ = nullptr;
    QLabel* matchup_summary_ = nullptr;
    QPushButton* all_classes_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_line_ = nullptr;
};

}  // namespace lorvane::ui
