#pragma once

// The journal as the window uses it: the Match History help marker and the
// delete-all action in its actions row, and the hidden controls (status
// filter, import, upload and status buttons, delete and restore, the record
// table with its exclusion stamps and a pager) that the window keeps in step
// and finds by name. GUI thread only.

#include <array>
#include <string_view>

#include "features/history/history_view_model.h"
#include "ui/history/history_factories.h"
#include "ui/history/journal/expedition_journal.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace lorvane::ui {

inline constexpr std::string_view HISTORY_IDENTITIES_DIFFER = "History rows and encounters have different identities";
inline constexpr std::string_view MATCH_HISTORY_HELP =
    "Your recorded games live here. Filter the journal, inspect a match, or export the visible history. "
    "Rank Timeline shows rank progress.";
inline constexpr std::string_view HISTORY_UPLOAD_TOOLTIP =
    "Explicit opt-in: upload eligible HDT/Hearthstone matches already stored locally by Lorvane.";

// The names of the hidden compatibility controls, in order; each control
// carries its name as object name.
inline constexpr std::array<std::string_view, 12> compatibility_fields{
    "record_filter",        "hdt_import_button", "hearthstone_import_button", "history_upload_button",
    "history_status_button", "clear_history_button", "delete_button",          "restore_button",
    "records_table",        "records_previous",  "records_page_label",        "records_next"};

class HistoryView : public ExpeditionJournal {
    Q_OBJECT

public:
    explicit HistoryView(const HistoryViewFactories& factories = HistoryViewFactories::shell(),
                         QWidget* parent = nullptr);

    // ValueError HISTORY_IDENTITIES_DIFFER before anything changes when the
    // rows and the encounters name different records.
    void render_page(const history::HistoryPageModel& model);
    void render_actions(const history::HistoryActionsModel& model);

    [[nodiscard]] QWidget* help_marker() const noexcept { return help_marker_; }
    [[nodiscard]] QComboBox* record_filter() const noexcept { return record_filter_; }
    [[nodiscard]] QPushButton* hdt_import_button() const noexcept { return hdt_import_button_; }
    [[nodiscard]] QPushButton* hearthstone_import_button() const noexcept { return hearthstone_import_button_; }
    [[nodiscard]] QPushButton* history_upload_button() const noexcept { return history_upload_button_; }
    [[nodiscard]] QPushButton* history_status_button() const noexcept { return history_status_button_; }
    [[nodiscard]] QPushButton* clear_history_button() const noexcept { return clear_history_button_; }
    [[nodiscard]] QPushButton* delete_button() const noexcept { return delete_button_; }
    [[nodiscard]] QPushButton* restore_button() const noexcept { return restore_button_; }
    [[nodiscard]] QTableWidget* records_table() const noexcept { return records_table_; }
    [[nodiscard]] QPushButton* records_previous() const noexcept { return records_previous_; }
    [[nodiscard]] QLabel* records_page_label() const noexcept { return records_page_label_; }
    [[nodiscard]] QPushButton* records_next() const noexcept { return records_next_; }
    // The control of a compatibility field name, or null.
    [[nodiscard]] QWidget* compatibility_control(std::string_view name) const;

Q_SIGNALS:
    void export_requested();
    void clear_requested();
    void import_hdt_requested();
    void read_hearthstone_requested();
    void upload_requested();
    void upload_status_requested();
    void state_change_requested(bool deleted);
    void legacy_page_requested(int offset);
    void row_selection_changed();

private:
    void stamp_changed(QTableWidgetItem* item);

    HistoryViewFactories factories_;
    QWidget* help_marker_ = nullptr;
    QComboBox* record_filter_ = nullptr;
    QPushButton* hdt_import_button_ = nullptr;
    QPushButton* hearthstone_import_button_ = nullptr;
    QPushButton* history_upload_button_ = nullptr;
    QPushButton* history_status_button_ = nullptr;
    QPushButton* clear_history_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    QTableWidget* records_table_ = nullptr;
    QPushButton* records_previous_ = nullptr;
    QLabel* records_page_label_ = nullptr;
    QPushButton* records_next_ = nullptr;
};

}  // namespace lorvane::ui
