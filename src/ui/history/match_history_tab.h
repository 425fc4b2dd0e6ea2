#pragma once

// MatchHistoryTab: the Match History page of the main window and everything
// the window keeps for it: the journal and its hidden compatibility
// controls, the Rank Timeline with its pickers, the import debug journal,
// the banner and the live-capture panel; the record list's refresh, the
// exclusion, deletion and restoration of single records, the saved periods;
// and the operations on the local history as a whole (source detection,
// import, deletion, the one-time upload, its status and the CSV export).
// Imports, uploads and the status request run on the window's account lane;
// everything else runs on the GUI thread. Owned by the window (its Qt
// child); modal questions go through a HistoryDialogs port.

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/history/history_tab.h"
#include "store/imports/history_sources.h"

class QAbstractScrollArea;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace lorvane::store {
class OrderedCommandLane;
}

namespace lorvane::ui {

class CanvasSelect;
class HistoryHero;
class HistoryView;
class ImportAuditView;
class MatchHistoryPage;
class RankTimelineView;
class Window;
class QtEventLoop;

// The modal dialogs of the tab. GUI thread only.
class HistoryDialogs {
public:
    virtual ~HistoryDialogs() = default;
    // Yes/No with No as default; true only for Yes.
    virtual bool question(const std::string& title, const std::string& text) = 0;
    virtual void information(const std::string& title, const std::string& text) = 0;
    // The chosen file, or none when the user cancels.
    virtual std::optional<std::filesystem::path> save_file(const std::string& caption, const std::string& name,
                                                           const std::string& filter) = 0;
};

// Message boxes with plain text and the system's save dialog, each parented
// to the window's native dialog parent.
[[nodiscard]] std::unique_ptr<HistoryDialogs> qt_history_dialogs(QWidget& window);

class MatchHistoryTab : public QObject {
    Q_OBJECT

public:
    explicit MatchHistoryTab(Window& window);
    ~MatchHistoryTab() override;
    MatchHistoryTab(const MatchHistoryTab&) = delete;
    MatchHistoryTab& operator=(const MatchHistoryTab&) = delete;

    // Builds the page and adds it to the window's page stack as "Match History",
    // or, given a holder in that tab's place, builds it over the holder.
    void build(QWidget* holder = nullptr);
    void set_dialogs(std::unique_ptr<HistoryDialogs> dialogs);
    [[nodiscard]] HistoryDialogs& dialogs() const { return *dialogs_; }
    // Where source detection looks; tests point it at a folder of their own.
    store::HistorySourceLocator locator = store::HistorySourceLocator::from_environment();

    // The record list. Once filled, while the window is on screen with
    // another page in front, a refresh is kept for when the page is shown.
    void refresh_record_list();
    void _populate_record_list();
    void _move_records_page(std::int64_t offset);
    void _history_day_changed(const std::string& day);
    void _set_record_exclusion(const std::string& identity, bool excluded);
    void update_record_actions();
    void change_record_state(bool deleted);
    void _save_history_periods();
    [[nodiscard]] std::string _record_class(const Value& record, bool own = true) const;
    void refresh_import_debug();
    // Shows the banner only on the Rank Timeline.
    void show_hero(bool visible);

    // The local history as a whole.
    void refresh_history_sources();
    void import_hdt_history();
    void import_hearthstone_history();
    void _import_detected_history(const std::string& provider, std::optional<std::string> path);
    void delete_local_history();
    void upload_imported_history();
    void history_import_status();
    void _show_history_report(const Value& result);
    void export_csv();

    // The journal's scroll areas that take the wheel first.
    [[nodiscard]] std::vector<QAbstractScrollArea*> wheel_areas() const;

    // The window state of the tab.
    MatchHistoryPage* page = nullptr;
    std::int64_t records_page = 0;
    std::int64_t records_page_size = 12;
    std::vector<Value> visible_records;
    // The record list's last selection, selected again only for another history or query.
    history::RecordSelectionMemo record_selection;
    HistoryView* history_journal = nullptr;
    QTabWidget* matches_subtabs = nullptr;
    CanvasSelect* rank_region = nullptr;
    CanvasSelect* rank_league = nullptr;
    CanvasSelect* rank_period = nullptr;
    RankTimelineView* rank_timeline = nullptr;
    int rank_timeline_index = 2;
    ImportAuditView* import_audit_view = nullptr;
    QLabel* import_debug_summary = nullptr;
    QTabWidget* import_debug_tabs = nullptr;
    QTableWidget* import_valid_table = nullptr;
    QTableWidget* import_invalid_table = nullptr;
    HistoryHero* history_hero = nullptr;
    QLineEdit* capture_path = nullptr;
    QLineEdit* capture_name = nullptr;
    QPushButton* capture_button = nullptr;
    QLabel* rank_status = nullptr;
    QLabel* capture_status = nullptr;
    QComboBox* record_filter = nullptr;
    QPushButton* hdt_import_button = nullptr;
    QPushButton* hearthstone_import_button = nullptr;
    QPushButton* history_upload_button = nullptr;
    QPushButton* history_status_button = nullptr;
    QPushButton* clear_history_button = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* restore_button = nullptr;
    QTableWidget* records_table = nullptr;
    QPushButton* records_previous = nullptr;
    QLabel* records_page_label = nullptr;
    QPushButton* records_next = nullptr;
    std::optional<std::string> hdt_history_path;
    std::optional<std::string> hearthstone_history_path;
    // A refresh of the record list waits for the page to be shown.
    bool record_list_waiting = false;
    // The next audit list reads the file again (set whenever the local
    // history is read again); the page's own refreshes reuse the kept rows.
    bool audit_reread = true;
    bool record_list_filled = false;
    // Marks the record list to wait for the page to be shown; the audit rows
    // it will show are read meanwhile on the audit thread.
    void wait_for_page();
    // Audit rows read ahead wait for the next audit list.
    [[nodiscard]] bool audit_rows_ahead() const noexcept { return audit_ahead_.rows.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_rank_timeline();
    void connect_journal();
    void show_status(const std::string& text) const;
    // Reads the audit rows on the audit thread for the next audit list.
    void read_audit_ahead();
    // The rows read ahead and the store's audit mark taken before reading
    // them; reads are numbered so a history read again drops an older one.
    struct AuditAhead {
        std::uint64_t read = 0;
        bool reading = false;
        std::optional<std::vector<Value>> rows;
        std::uint64_t mark = 0;
    };
    [[nodiscard]] std::string account_id() const;

    Window& window_;
    std::unique_ptr<HistoryDialogs> dialogs_;
    AuditAhead audit_ahead_;
    std::shared_ptr<QtEventLoop> audit_loop_;
    std::unique_ptr<store::OrderedCommandLane> audit_lane_;
};

}  // namespace lorvane::ui
