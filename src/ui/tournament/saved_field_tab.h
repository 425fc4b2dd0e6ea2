#pragma once

// SavedFieldTab: the Tournament Lab's tab "Saved & field": named lineups
// kept on this device (save, load to either side, delete), the weighted
// tournament field of the current format (add the opponent lineup, remove a
// row), and the copying of deck codes. Every change goes through the lab
// value in the account store and every message to the page's notice line.
// GUI thread only.

#include <QWidget>

#include <string_view>

#include "ui/core/command_group.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace lorvane::ui {

class CanvasSelect;
class TournamentLabHost;

inline constexpr const char* FIELD_NOTE =
    "Weights represent how often you expect each lineup. Saved lineups and fields stay on this device, separately "
    "for BO3 and BO5.";

class SavedFieldTab : public QWidget {
    Q_OBJECT

public:
    // Fills the saved-lineup selector and the field list at once.
    explicit SavedFieldTab(TournamentLabHost& host, QWidget* parent = nullptr);

    // The page's commands "save", "load" (side "yours" or "opponents"),
    // "delete", "field_add" and "field_remove".
    [[nodiscard]] UiCommandGroup::Handlers handlers();
    void bind_commands(UiCommandGroup& commands);

    void save_lineup();
    void load_saved(std::string_view side);
    void delete_saved();
    void add_field();
    void remove_field();
    // The saved lineups of the current format (a stored value that cannot be
    // read lists none).
    void refresh_saved();
    void refresh_field();
    // The pool's current deck code.
    void copy_selected();
    void copy_lineup();

    [[nodiscard]] QLineEdit* save_name() const noexcept { return save_name_; }
    [[nodiscard]] CanvasSelect* saved() const noexcept { return saved_; }
    [[nodiscard]] QSpinBox* field_weight() const noexcept { return field_weight_; }
    [[nodiscard]] QListWidget* field_list() const noexcept { return field_list_; }
    [[nodiscard]] QPushButton* button(std::string_view title) const;

private:
    // Writes the current format's active state (the caller restores its
    // state when this throws).
    void persist_active();

    TournamentLabHost& host_;
    QLineEdit* save_name_ = nullptr;
    CanvasSelect* saved_ = nullptr;
    QSpinBox* field_weight_ = nullptr;
    QListWidget* field_list_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* copy_button_ = nullptr;
    QPushButton* load_yours_ = nullptr;
    QPushButton* load_opponent_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
};

}  // namespace lorvane::ui
