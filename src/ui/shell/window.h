#pragma once

// Window: the main window of a signed-in session and the composition root of
// the desktop application. Its constructor makes, wires and from then on
// holds the session's account store and command admission, the shell and its
// page stack, and the window's own timers; nothing else makes them.

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/server/api.h"
#include "base/value.h"
#include "features/shell/navigation.h"
#include "features/shell/page_table.h"
#include "features/shell/shutdown.h"
#include "publications/rank_context.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/shell/shell_fields.h"
#include "ui/shell/window_options.h"

class QCloseEvent;
class QResizeEvent;
class QLabel;
class QScrollArea;
class QAbstractScrollArea;
class QTabWidget;
class QTimer;

namespace lorvane::account {
class AccountStateStore;
struct AccountScope;
struct AccountStateSnapshot;
}  // namespace lorvane::account

namespace lorvane::account {
class PublishedArtifactStateStore;
class SignOutCoordinator;
class SignOutFlow;
}  // namespace lorvane::account

namespace lorvane::shell {
class JobRunner;
class ScheduledRefreshQueue;
class ShellPresentation;
}

namespace lorvane::account {
class UniverseBoundaryCoordinator;
}

namespace lorvane::cards {
class MetadataCatalogRepository;
}

namespace lorvane::engine {
class ClientSettingsRepository;
class SettingsCache;
}  // namespace lorvane::engine

namespace lorvane::runtime {
class CalculationRequestBuilder;
class CalculationResultGate;
class DatasetVersionRegistry;
class DerivedResultCache;
class DomainChangeRouter;
class ProfilePaths;
class QueryStateStore;
class ResultBuffer;
class SnapshotLeaseProvider;
}  // namespace lorvane::runtime

namespace lorvane::cards {
class CollectionStateStore;
class DeckResolver;
class HearthstoneJsonCache;
}  // namespace lorvane::cards

namespace lorvane::engine {
class AdvisorCalculator;
class AdvisorInputBuilder;
struct StatsBlendSettings;
}  // namespace lorvane::engine

namespace lorvane::tracking {
class CaptureControl;
class CaptureRecoveryController;
class RankWindowController;
class RankStateStore;
class RegionStateStore;
}  // namespace lorvane::tracking

namespace lorvane::store {
class HeldCacheWriter;
class HistoryUploadQuotaStore;
class LiveUploadCoordinator;
class PersistentDataManager;
struct HistorySnapshot;
}  // namespace lorvane::store

namespace lorvane::capture {
class DetectedMatchEncoder;
}

namespace lorvane::fealt {
class FealtCircleRefreshCoordinator;
class FealtStateStore;
}  // namespace lorvane::fealt

namespace lorvane::ui {

class AspectCanvas;
class FirstPaintQueue;
class CardDataSignals;
class CardPreviewPopup;
class Jobs;
class ApplicationShellView;
class AdvisorPage;
class CollectionView;
using CardsPage = CollectionView;
class CardsPageHost;
class DeckDustRequest;
class DustCabinet;
class WindowCardsPort;
class FealtDirectoryView;
class FealtPageHost;
class CatalogPage;
struct ArchetypeOpening;
class GlobalStatsLedger;
class OverlayController;
class ObserverView;
class StreamReplaysPage;
class TournamentLab;
class UpdateController;
class WindowObserverPort;
class UpdateHost;
struct EditionSlot;
struct RecipeSlot;
class QtEventLoop;
class DomainChangeBridge;
class MatchHistoryPage;
class MatchHistoryTab;
class WindowCapturePort;
class WindowOverlayOwner;
class WindowRankPort;
class WindowRecoveryPort;
class WindowDomainPlanPort;
class WindowJobRunnerPort;
class WindowSignOutPort;
class WindowCommands;
class WindowIntents;
class WindowShutdownPort;
class WindowBoundaryPort;
class WindowSyncPort;
class ShutdownBridge;
class UniverseBoundaryBridge;
class PublishedMetaInspector;
class Onboarding;
class SourcePage;
class FeedbackDialog;
class ApplicationTour;
class HelpHost;
class WindowHelpHost;

inline constexpr const char* WINDOW_TITLE = "Lorvane";
inline constexpr const char* ONE_VERSION_AUTHORITY = "Metadata and account require one version authority";
// The status when no capture encoder can be made, followed by the error.
inline constexpr const char* CAPTURE_NEEDS_UNIVERSE = "Capture needs the current published card universe: ";
inline constexpr int WINDOW_WIDTH = 1600;
inline constexpr int WINDOW_HEIGHT = 900;
inline constexpr int WINDOW_MIN_WIDTH = 960;
inline constexpr int WINDOW_MIN_HEIGHT = 540;
inline constexpr int SYNC_INTERVAL_MS = 2000;
inline constexpr double SNAPSHOT_PERIOD = 1800;
inline constexpr double PERSONAL_PUBLICATION_PERIOD = 10800;
inline constexpr double PUBLICATION_OFFSET = 300;


class Window : public QMainWindow, public TrackDeckOwner {
    Q_OBJECT

public:
    // TrackDeckOwner: the Advisor's current deck; the window's own commands.
    [[nodiscard]] std::optional<Value> current_tracked_deck() const override;
    [[nodiscard]] DesktopCommandHost& track_command_host() override;

    Window(std::shared_ptr<account::Api> api, Value user, std::filesystem::path root,
           std::shared_ptr<account::AccountStateStore> account_state = {},
           std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog = {}, WindowOptions options = {});
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    [[nodiscard]] const std::shared_ptr<account::Api>& api() const noexcept { return api_; }
    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    [[nodiscard]] const std::shared_ptr<account::AccountStateStore>& account_state() const noexcept {
        return account_state_;
    }
    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    [[nodiscard]] const std::shared_ptr<cards::MetadataCatalogRepository>& metadata_catalog() const noexcept {
        return metadata_catalog_;
    }
    [[nodiscard]] WindowCommands& commands() const noexcept { return *commands_; }
    [[nodiscard]] const std::shared_ptr<account::Api>& public_api() const noexcept { return public_api_; }
    [[nodiscard]] const runtime::ProfilePaths& profile_paths() const noexcept { return *profile_paths_; }
    [[nodiscard]] const std::shared_ptr<store::PersistentDataManager>& store() const noexcept { return store_; }
    // The writer of the remembered settings (a page's choices): read back at
    // once through the store, written to its file on a thread of its own.
    [[nodiscard]] const std::shared_ptr<store::HeldCacheWriter>& settings_writes() const noexcept {
        return settings_writes_;
    }
    [[nodiscard]] account::PublishedArtifactStateStore& publication_state() const noexcept {
        return *publication_state_;
    }
    // The region the window works in, as its region state holds it.
    [[nodiscard]] const std::string& active_region() const noexcept;
    [[nodiscard]] tracking::RankStateStore& rank_state() const noexcept { return *rank_state_; }
    [[nodiscard]] tracking::RegionStateStore& region_state() const noexcept { return *region_state_; }
    [[nodiscard]] runtime::QueryStateStore& query_state() const noexcept { return *query_state_; }
    [[nodiscard]] cards::CollectionStateStore& collection_state() const noexcept { return *collection_state_; }
    [[nodiscard]] const std::shared_ptr<runtime::DerivedResultCache>& derived_results() const noexcept {
        return derived_results_;
    }
    [[nodiscard]] engine::AdvisorInputBuilder& advisor_inputs() const noexcept { return *advisor_inputs_; }
    [[nodiscard]] engine::AdvisorCalculator& advisor_core() const noexcept { return *advisor_core_; }
    [[nodiscard]] const std::shared_ptr<engine::AdvisorCalculator>& advisor_core_shared() const noexcept {
        return advisor_core_;
    }
    [[nodiscard]] const std::shared_ptr<runtime::SnapshotLeaseProvider>& snapshot_leases() const noexcept {
        return snapshot_leases_;
    }
    [[nodiscard]] runtime::CalculationResultGate& calculation_gate() const noexcept { return *calculation_gate_; }
    [[nodiscard]] runtime::CalculationRequestBuilder& calculation_inputs() const noexcept {
        return *calculation_inputs_;
    }
    [[nodiscard]] runtime::DomainChangeRouter& change_router() const noexcept { return *change_router_; }
    [[nodiscard]] const std::shared_ptr<store::LiveUploadCoordinator>& live_upload() const noexcept {
        return live_upload_;
    }
    [[nodiscard]] store::HistoryUploadQuotaStore& history_upload_quota() const noexcept {
        return *history_upload_quota_;
    }
    [[nodiscard]] cards::DeckResolver& deck_resolver() const noexcept { return *deck_resolver_; }
    [[nodiscard]] cards::HearthstoneJsonCache& deck_art_cache() const noexcept { return *deck_art_cache_; }
    // The deck-art cache's signal carrier, a child of the window.
    [[nodiscard]] CardDataSignals* deck_art_signals() const noexcept { return deck_art_signals_; }
    // The one card preview of the window's strips, a child of the design canvas.
    [[nodiscard]] CardPreviewPopup* deck_preview_popup() const noexcept { return deck_preview_popup_; }
    [[nodiscard]] const Value& patches() const noexcept { return patches_; }
    // A fresh settings repository over the one settings cache of the store.
    [[nodiscard]] engine::ClientSettingsRepository client_settings() const;
    // The Global snapshot: the publication store's "advisor" dataset.
    [[nodiscard]] Value global_snapshot() const;
    void set_global_snapshot(const Value& snapshot);
    // Every Global snapshot kept so far is in the account file (none waits for
    // its writer or is being written).
    [[nodiscard]] bool global_snapshot_written() const;
    // Every registry cached so far is in the account file.
    [[nodiscard]] bool registry_written() const;
    // The record commands of every registry applied so far have ended.
    [[nodiscard]] bool registry_records_written() const;
    [[nodiscard]] const std::vector<shell::PageMeta>& page_meta() const noexcept { return page_meta_; }

    // The active session's user record; once retired, the last active one;
    // with neither, the inactive snapshot's empty record.
    [[nodiscard]] Value user() const;
    // Replaces the active session's user record; without an account store,
    // makes one and starts a session with the record.
    void set_user(const Value& user);
    // Keeps the current snapshot when it is active, then ends the session.
    void _retire_account_session();

    [[nodiscard]] bool closed() const noexcept { return closed_; }
    // Marks the window closed; every delivery path does nothing afterwards.
    void mark_closed() noexcept { closed_ = true; }
    // The once-only stop that closing the window begins (also when the
    // window is destroyed unclosed), and its receipt built now.
    [[nodiscard]] shell::ClientShutdownCoordinator& shutdown_coordinator() const noexcept {
        return *shutdown_coordinator_;
    }
    [[nodiscard]] shell::ShutdownReceipt shutdown_receipt() const;
    // The reset of everything of the old card universe when another one
    // becomes active.
    [[nodiscard]] account::UniverseBoundaryCoordinator& universe_boundary() const noexcept {
        return *universe_boundary_;
    }

    // Synchronisation of the card universe and the published data
    // (window_sync.cpp). The lane work runs on the account lane; what it
    // brings back is applied here on the GUI thread.
    void sync_card_collection();
    void refresh_published_meta(bool force = true);
    // Hands the inspector a publication; a failure to show it goes to the
    // status line and leaves the previous one on screen.
    void show_publication_in_inspector(const Value& stats, const Value& classifier);
    void sync_uploads();
    void sync(bool force = false);
    void _apply_registry(const Value& registry, bool force_card_refresh = false);
    bool _hard_reset_for_universe(const Value& previous, const Value& next);
    // The universe identity awaiting its setup dialog, read and replaced.
    [[nodiscard]] std::optional<std::string> _pending_universe_setup() const;
    void _set_pending_universe_setup(std::optional<std::string> identity);
    void _reopen_universe_setup();
    void _open_universe_setup();
    // The catalog edition of an earlier classifier version over the given
    // registry; runs on the previous-catalog loader's thread.
    [[nodiscard]] Value _load_previous_catalog(const Value& version, const Value& registry) const;
    // The Advisor's rank context of the detected rank.
    [[nodiscard]] publications::RankContext estimation_context() const;
    [[nodiscard]] PublishedMetaInspector* published_meta() const noexcept { return published_meta_; }
    // The publication inspector, made now if it is still to be made.
    PublishedMetaInspector* published_meta_made();
    // The setup dialog opened for a new card universe while it is open.
    [[nodiscard]] Onboarding* history_setup() const noexcept;
    // The extension pages in creation order; each is owned by its widget's
    // Qt parent, the page stack (window_extensions.cpp).
    [[nodiscard]] const std::vector<SourcePage*>& source_extensions() const noexcept { return source_extensions_; }
    // Shows the kept feedback form, first making a new one when there is
    // none or it has been sent (window_feedback.cpp).
    void open_feedback();
    [[nodiscard]] FeedbackDialog* feedback_dialog() const noexcept;

    // The chrome and the page stack.
    [[nodiscard]] ApplicationShellView* shell_view() const noexcept { return shell_view_; }
    // The central widget that shows the shell view on the scaled design canvas.
    [[nodiscard]] AspectCanvas* canvas_host() const noexcept { return canvas_host_; }
    // True only while the 16:9 resize rule runs.
    [[nodiscard]] bool aspect_resizing() const noexcept { return aspect_resizing_; }
    [[nodiscard]] QTabWidget* tabs() const noexcept { return tabs_; }
    [[nodiscard]] QLabel* status() const noexcept { return status_; }
    [[nodiscard]] QTabWidget* matches_subtabs() const noexcept { return matches_subtabs_; }
    [[nodiscard]] MatchHistoryPage* history_page() const noexcept { return history_page_; }
    // The Match History page, made now if it is still to be made.
    MatchHistoryPage* history_made();
    // The Match History tab and its operations (window_history.cpp): each
    // forwards to the tab, a command making the page first.
    [[nodiscard]] MatchHistoryTab* history_tab() const noexcept { return history_tab_; }
    // The capture panel on the Match History page; while the page is still
    // to be made the window keeps what it was given, and the page takes it
    // when it is made.
    [[nodiscard]] QString capture_path_text() const;
    [[nodiscard]] QString capture_name_text() const;
    void set_capture_path_text(const QString& text);
    void set_capture_name_text(const QString& text);
    void set_capture_fields_enabled(bool enabled);
    void set_capture_button(const QString& text, bool enabled);
    void set_capture_status(const QString& text);
    void set_rank_status(const QString& text);
    void _build_records();
    void refresh_record_list();
    void _populate_record_list();
    void _move_records_page(std::int64_t offset);
    void _history_day_changed(const std::string& day);
    void _set_record_exclusion(const std::string& identity, bool excluded);
    void update_record_actions();
    void change_record_state(bool deleted);
    void _save_history_periods();
    [[nodiscard]] std::string _record_class(const Value& record, bool own = true) const;
    void import_hdt_history();
    void import_hearthstone_history();
    void _import_detected_history(const std::string& provider, std::optional<std::string> path);
    void delete_local_history();
    void upload_imported_history();
    void history_import_status();
    void _show_history_report(const Value& result);
    void export_csv();
    void refresh_import_debug();
    // Match detection: the profile's capture lock, the poll timer and the
    // bridge while detection runs belong to it.
    [[nodiscard]] tracking::CaptureControl& capture_control() const noexcept { return *capture_control_; }
    // The rank road: its "rank-request" lane, the rank bridge and the timer.
    [[nodiscard]] tracking::RankWindowController& rank_controller() const noexcept { return *rank_controller_; }
    void refresh_rank();
    // Recovers detected matches the capture could not save; null before it exists.
    [[nodiscard]] tracking::CaptureRecoveryController* capture_recovery() const noexcept {
        return capture_recovery_.get();
    }
    [[nodiscard]] QLabel* advisor_rank_status() const noexcept { return advisor_rank_status_; }
    void reset_global_attempt() noexcept { global_attempt_ = 0; }
    void toggle_capture();
    void choose_capture_folder();
    [[nodiscard]] int stream_replays_index() const noexcept { return stream_replays_index_; }
    [[nodiscard]] int rank_timeline_index() const noexcept { return rank_timeline_index_; }
    [[nodiscard]] int catalog_index() const noexcept { return catalog_index_; }
    [[nodiscard]] int global_stats_index() const noexcept { return global_stats_index_; }
    [[nodiscard]] int tournament_index() const noexcept { return tournament_index_; }
    [[nodiscard]] QTimer* sync_timer() const noexcept { return sync_timer_; }
    [[nodiscard]] QTimer* snapshot_timer() const noexcept { return snapshot_timer_; }
    [[nodiscard]] QTimer* personal_publication_timer() const noexcept { return personal_publication_timer_; }
    [[nodiscard]] int global_attempt() const noexcept { return global_attempt_; }

    // The "account-request" lane and the runner of account work over it.
    [[nodiscard]] Jobs& jobs() const noexcept { return *jobs_; }
    [[nodiscard]] shell::JobRunner& job_runner() const noexcept { return *job_runner_; }
    [[nodiscard]] const std::shared_ptr<runtime::ResultBuffer>& ui_results() const noexcept { return ui_results_; }
    // Keeps the snapshot that user() reads once the session has ended.
    void keep_retired_snapshot(std::shared_ptr<const account::AccountStateSnapshot> snapshot);
    void sign_out();

    // The scheduled refreshes (window_refresh.cpp). The keys waiting, in
    // order; a repeated key keeps its place.
    [[nodiscard]] std::vector<std::string> scheduled_refreshes() const;
    void _queue_scheduled_refresh(const std::string& key, std::function<void()> refresh);
    void _drain_scheduled_refreshes();
    // The local-data check: invalidates the Advisor and queues a local
    // refresh when the store's history stamps moved since the last one.
    void _local_data_changed();

    // Reports history progress from any thread: each call posts the message
    // for the scope of now; the status shows it while the window is open and
    // the scope is current. Calls after the window is gone are dropped.
    [[nodiscard]] std::function<void(std::string)> history_progress_callback();
    // Likewise for the end of a history job's work.
    [[nodiscard]] std::function<void()> history_state_callback();
    void _receive_history_progress(const std::optional<account::AccountScope>& scope, const std::string& message);
    void _receive_history_state(const std::optional<account::AccountScope>& scope);

    // Navigation and page routing (window_navigation.cpp). Every change of
    // the visible page or section ends in _page_changed, which presents the
    // pair unless the navigation controller ignores or redirects it.
    [[nodiscard]] const ShellChrome& chrome() const noexcept { return chrome_; }
    [[nodiscard]] const ShellNavigation& navigation() const noexcept { return navigation_; }
    [[nodiscard]] const shell::NavigationController& navigation_controller() const noexcept {
        return navigation_controller_;
    }
    // The render operations of the chrome: the shell view, or the
    // presentation given to present_through.
    [[nodiscard]] shell::ShellPresentation& shell_presentation() const;
    // Routes the render operations through another presentation (which
    // outlives its use); null goes back to the shell view.
    void present_through(shell::ShellPresentation* presentation) noexcept { presentation_ = presentation; }
    [[nodiscard]] bool compact_topbar() const noexcept { return compact_topbar_; }
    void _build_sidebar_navigation();
    void _page_changed(int index);
    void _history_section_changed(int index);
    void _open_advisor_section(int section);
    void _open_history_section(int section);
    void _mira_navigation_clicked();
    void _history_navigation_clicked();
    void _advisor_section_changed(int section);
    void _set_mira_menu_open(bool opened);
    void _set_history_menu_open(bool opened);
    void _reveal_sidebar_item(QWidget* widget);
    void _set_compact_topbar(bool compact);
    // Whether an Orsendi payload has been committed since the Fealt page was
    // built, and its refresh on the account lane (window_fealt.cpp).
    [[nodiscard]] bool _orsendi_loaded() const noexcept;
    void refresh_orsendi_fealt();
    // The Stream Replays page's record source: the cached Orsendi
    // publication's matches; it sets the page's source line
    // (window_replays.cpp).
    [[nodiscard]] std::vector<Value> _orsendi_replay_records();
    // Hands the Global decks page the advisor publication captured with the
    // universe at region "ALL".
    void _set_catalog_global_snapshot();
    // The Global Stats ledger (window_global_stats.cpp): hands it the
    // window's Global snapshot when it holds another object, then refreshes
    // the Global decks page's snapshot; _set_ledger_players hands it the
    // user, the personal records and the fealted players with their shared
    // records.
    void _refresh_global_ledger();
    void _set_ledger_players(const Value& user, const Value& personal, const Value& records, const Value& entries);
    // The Advisor page's operations (window_advisor.cpp): each goes to the
    // page, and does nothing before it exists.
    void _refresh_tournament();
    [[nodiscard]] bool _advisor_render_pending() const noexcept;
    void _render_advisor_result();
    void _advisor_inputs_changed();
    // Saves the recipe the debounce holds now (stopping the debounce).
    void save_estimation_settings(bool recalculate = true);
    // The guided tour, the context help and the page help
    // (window_help.cpp), over what the window offers them.
    [[nodiscard]] HelpHost& help_host();
    void _install_context_help();
    // The help of the controls in a page made after the window.
    void _install_context_help(const QWidget& page);
    void _open_page_help();
    // Shows the guided tour unless the window has closed or it was seen.
    void _show_first_use_guide();
    void show_app_guide();
    // The window's tour; null before it is first shown.
    [[nodiscard]] ApplicationTour* app_tour();
    void refresh_history_sources();
    void _background_sync();
    // Reads the store's history into the personal evidence and recalculates.
    void refresh_local();
    // Runs the step after the window's first paint, in the order given (see
    // FirstPaintQueue); once that has happened, at the next turn of the loop.
    void after_first_paint(std::string where, std::function<void()> step);
    // refresh_local as construction runs it: the history tables are filled
    // after the first paint.
    void refresh_local_start();
    void calculate();
    [[nodiscard]] const std::vector<Value>& personal() const noexcept { return personal_; }
    [[nodiscard]] std::int64_t personal_stamp() const noexcept { return personal_stamp_; }
    // The (history, exclusion) stamps of the history last read by refresh_local.
    [[nodiscard]] std::optional<std::pair<std::int64_t, std::int64_t>> rendered_history_stamps() const {
        return rendered_history_stamps_;
    }
    // Wall-clock epoch seconds (the given clock, else the system's).
    [[nodiscard]] double now() const;
    [[nodiscard]] DomainChangeBridge* domain_change_bridge() const noexcept { return domain_change_bridge_; }
    // The encoder of detected matches; null while the cached card universe
    // cannot give one.
    [[nodiscard]] const std::shared_ptr<const capture::DetectedMatchEncoder>& capture_encoder() const noexcept {
        return capture_encoder_;
    }
    void _snapshot_refresh();
    void _personal_snapshot_refresh();

    // The pages of the feature subsystems and the controllers of the chrome.
    [[nodiscard]] AdvisorPage* advisor_page() const noexcept { return advisor_page_; }
    [[nodiscard]] QTabWidget* advisor_pages() const noexcept { return advisor_sections_; }
    [[nodiscard]] CardsPage* card_collection() const noexcept { return card_collection_; }
    // The Cards page's window operations (window_cards.cpp), each a forward
    // to the page host: building the page, the card metadata of ownership
    // views, the collection reserve, the dust cabinet, new card metadata and
    // the retry of captures that failed for want of card data.
    void _build_card_collection();
    // The Cards page, made now if it is still to be made.
    CardsPage* cards_made();
    [[nodiscard]] Value _owned_card_metadata();
    void _show_collection_reserve();
    void _show_dust_finder(const DeckDustRequest& request);
    void _clear_dust_cabinet(DustCabinet* cabinet);
    void _refresh_dust_cabinet();
    void _deck_metadata_ready(const Value& index, const std::string& error);
    void _retry_capture_history();
    [[nodiscard]] CardsPageHost* cards_page_host() const noexcept { return cards_host_; }
    [[nodiscard]] ObserverView* observer_page() const noexcept { return observer_page_; }
    // The Spy Reports page, made now if it is still to be made.
    ObserverView* observer_made();
    [[nodiscard]] StreamReplaysPage* stream_replays() const noexcept { return stream_replays_; }
    [[nodiscard]] CatalogPage* catalog_library() const noexcept { return catalog_library_; }
    // The Global decks page, made now if it is still to be made.
    CatalogPage* catalog_made();
    [[nodiscard]] GlobalStatsLedger* global_ledger() const noexcept { return global_ledger_; }
    [[nodiscard]] TournamentLab* tournament_lab() const noexcept { return tournament_lab_; }
    [[nodiscard]] OverlayController* tracking_overlay() const noexcept { return tracking_overlay_; }
    [[nodiscard]] UpdateController* update_controller() const noexcept { return update_controller_; }
    // The influence settings of the applied recipe; none before the Advisor
    // page has made its recipe store.
    [[nodiscard]] std::optional<engine::StatsBlendSettings> blend_settings() const;
    // The first write makes the recipe store; later ones replace its settings.
    void set_blend_settings(const engine::StatsBlendSettings& settings);
    // Recalculations for the derived views (deck preferences, catalog and
    // Tournament Lab evidence): one queued calculation at a time.
    void _request_derived_sources();
    void _calculate_derived_sources();
    void load_global();
    // The Spy Reports page, its opening and its artifact load
    // (window_observer.cpp).
    void load_premium();
    void show_spy_reports();
    void show_tracking_overlay();

    // The Fealt state of the account (dataset "fealt"), its refresh and its
    // page (window_fealt.cpp).
    [[nodiscard]] const std::shared_ptr<fealt::FealtStateStore>& fealt_state() const noexcept { return fealt_state_; }
    [[nodiscard]] fealt::FealtCircleRefreshCoordinator& fealt_refresh() const noexcept { return *fealt_refresh_; }
    [[nodiscard]] FealtDirectoryView* fealt_catalog() const noexcept;
    [[nodiscard]] FealtPageHost* fealt_page() const noexcept { return fealt_host_; }
    // The Fealt state's player entries, evidence rows and follow summary;
    // each write restores the state in memory (an empty value writes the
    // empty list or map).
    [[nodiscard]] Value friends() const;
    void set_friends(const Value& friends);
    [[nodiscard]] Value shared() const;
    void set_shared(const Value& records);
    [[nodiscard]] Value follow_summary() const;
    void set_follow_summary(const Value& summary);
    // Closes the open player profile and shows the Fealt Circle page.
    void _show_fealt_players();
    // Shows the Fealt players and the profile of that player when the
    // directory lists one.
    void _open_deck_anchor_profile(const Value& player);
    // A published list on the Global decks page; the status line says so
    // when the loaded publication lacks it.
    void _open_global_catalog_deck(const Value& request);
    // An archetype group on the Global decks page, then its tab.
    ArchetypeOpening _open_fealt_archetype(const std::string& class_key, const std::string& name);
    void bind_catalog_intents();
    // Refreshes the fealted players' evidence on the account lane; nothing
    // once the window has closed or while the lane is busy.
    void refresh_fealt_circle();
    // Fealts or unfealts a leaderboard player of the directory; fealting one
    // queues the refresh that downloads the player's evidence.
    void _set_network_fealt(const Value& player, bool fealted);
    void _open_fealt_player_profile(const Value& player);
    void request_friend();
    void friend_action(const std::string& action);
    void fealt_orsendi();
    void unfealt_orsendi();
    // Rebuilds the Fealt directory's player list.
    void _refresh_follow_table();
    // The same, computed off the GUI thread and applied once it is done.
    void _refresh_follow_table_later();
    // Hands the players to the Global Stats ledger through the Fealt page.
    void refresh_players();
    // The Fealt page's scroll areas that take the wheel first.
    [[nodiscard]] std::vector<QAbstractScrollArea*> fealt_wheel_areas() const;

Q_SIGNALS:
    // Queued to _calculate_derived_sources, so a synchronous emitter never
    // re-enters.
    void _derived_source_refresh();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool nativeEvent(const QByteArray& event_type, void* message, qintptr* result) override;

private:
    // The first part of refresh_local: history sources and the snapshot's
    // personal evidence with its stamps.
    void read_local_history();
    void build_pages();
    // Pages 10 and 11 over the given parent.
    void _build_global_ledger(QWidget* parent);
    void _build_tournament_lab(QWidget* parent);
    // Page 8, the Global decks page in its scroll area, over the given parent.
    QWidget* _build_global_decks(QWidget* parent);
    // A page not in the first picture: built at once, or, with
    // defer_hidden_pages, a holder that the page fills when it is first
    // shown or in a step after the first paint, whichever comes first. Its
    // place is a tab of `pages`, the window's pages unless given.
    QWidget* hidden_page(std::function<QWidget*(QWidget* parent)> build, QTabWidget* pages = nullptr);
    // Makes the page at a tab index of the window's pages, or in a holder,
    // if it is still to be made.
    void ensure_page(int index);
    void ensure_holder(QWidget* holder);
    // One first-paint step per page still to be made.
    void build_deferred_pages();
    // One page per local extension, after the Tournament Lab.
    void _build_source_extensions();
    // The Advisor result the extension pages are handed: the accepted one,
    // else an empty map.
    [[nodiscard]] Value current_advisor_result() const;
    // The Fealt state and its refresh, and binding it to a card universe.
    void make_fealt_state();
    void bind_fealt_universe(const Value& registry);
    // Page 3 over the given parent.
    QWidget* _build_friends(QWidget* parent);
    // The Fealt page's host, made now if it is still to be made.
    FealtPageHost* fealt_made();
    // The Advisor intents of its recommendations, hero and current deck.
    void bind_advisor_selection();
    void bind_fealt_intents();
    void _build_premium();
    // Sub-tab 3 of Match History, Stream Replays (window_replays.cpp).
    void _build_stream_replays();
    // Page 1 made over the holder in its place, with Stream Replays: what
    // the constructor does for it once built, the capture panel it was
    // given and the first fill of its lists.
    QWidget* _make_history(QWidget* parent);
    // The window's handler of the history sections' changes.
    void wire_history_sections();
    // The first fill of the record list of a Match History page made in a
    // first-paint step, unless its showing filled it first.
    void fill_made_history();
    // Page 6, the publication inspector, with its requests and status lines.
    void _build_published_meta();
    void bind_sync_intents();
    void add_page(QWidget* page, const std::string& tab_text);
    void wire_shell();
    void bind_navigation_intents();
    void bind_window_intents();
    void require_intent_owners();
    void bind_page_intents();
    // The Advisor page, first among the pages (window_advisor.cpp).
    void _build_advisor();
    [[nodiscard]] QWidget* placeholder(const char* name);

    std::shared_ptr<account::Api> api_;
    std::filesystem::path root_;
    WindowOptions options_;
    std::vector<shell::PageMeta> page_meta_;
    std::shared_ptr<account::AccountStateStore> account_state_;
    std::shared_ptr<const account::AccountStateSnapshot> retired_snapshot_;
    std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    std::unique_ptr<WindowIntents> intents_;
    std::unique_ptr<WindowCommands> commands_;
    std::shared_ptr<QtEventLoop> loop_;
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog_;
    std::unique_ptr<runtime::ProfilePaths> profile_paths_;
    std::shared_ptr<account::Api> public_api_;
    std::shared_ptr<store::PersistentDataManager> store_;
    // The remembered settings reach the account file through it, off the
    // GUI thread; reads of them through the store answer them at once.
    std::shared_ptr<store::HeldCacheWriter> settings_writes_;
    std::unique_ptr<engine::SettingsCache> settings_cache_;
    std::string active_region_;
    std::shared_ptr<store::LiveUploadCoordinator> live_upload_;
    std::shared_ptr<store::HistoryUploadQuotaStore> history_upload_quota_;
    std::unique_ptr<cards::DeckResolver> deck_resolver_;
    std::unique_ptr<cards::HearthstoneJsonCache> deck_art_cache_;
    CardDataSignals* deck_art_signals_ = nullptr;
    CardPreviewPopup* deck_preview_popup_ = nullptr;
    std::shared_ptr<tracking::RankStateStore> rank_state_;
    std::shared_ptr<tracking::RegionStateStore> region_state_;
    std::unique_ptr<account::PublishedArtifactStateStore> publication_state_;
    std::shared_ptr<runtime::QueryStateStore> query_state_;
    std::shared_ptr<cards::CollectionStateStore> collection_state_;
    std::shared_ptr<runtime::DerivedResultCache> derived_results_;
    // Shared with the Advisor's running work functions.
    std::shared_ptr<engine::AdvisorInputBuilder> advisor_inputs_;
    std::shared_ptr<engine::AdvisorCalculator> advisor_core_;
    std::shared_ptr<fealt::FealtStateStore> fealt_state_;
    std::shared_ptr<fealt::FealtCircleRefreshCoordinator> fealt_refresh_;
    FealtPageHost* fealt_host_ = nullptr;
    std::shared_ptr<runtime::SnapshotLeaseProvider> snapshot_leases_;
    std::shared_ptr<runtime::CalculationResultGate> calculation_gate_;
    std::shared_ptr<runtime::CalculationRequestBuilder> calculation_inputs_;
    std::unique_ptr<runtime::DomainChangeRouter> change_router_;
    Value patches_ = Value::list({});
    std::vector<Value> personal_;
    std::int64_t personal_stamp_ = -1;
    std::optional<std::pair<std::int64_t, std::int64_t>> rendered_history_stamps_;
    std::unique_ptr<WindowDomainPlanPort> domain_plan_port_;
    DomainChangeBridge* domain_change_bridge_ = nullptr;
    std::unique_ptr<WindowCapturePort> capture_port_;
    std::shared_ptr<tracking::CaptureControl> capture_control_;
    std::unique_ptr<WindowRecoveryPort> recovery_port_;
    std::unique_ptr<tracking::CaptureRecoveryController> capture_recovery_;
    std::unique_ptr<WindowRankPort> rank_port_;
    std::shared_ptr<tracking::RankWindowController> rank_controller_;
    QLabel* advisor_rank_status_ = nullptr;
    std::shared_ptr<const capture::DetectedMatchEncoder> capture_encoder_;
    std::shared_ptr<runtime::ResultBuffer> ui_results_;
    std::unique_ptr<WindowJobRunnerPort> job_runner_port_;
    std::unique_ptr<WindowSignOutPort> sign_out_port_;
    Jobs* jobs_ = nullptr;
    std::unique_ptr<shell::JobRunner> job_runner_;
    std::shared_ptr<account::SignOutCoordinator> signout_coordinator_;
    std::unique_ptr<account::SignOutFlow> sign_out_flow_;
    bool closed_ = false;
    // The stop, the universe boundary and the synchronisations act on the
    // window's own objects through these ports.
    friend class WindowShutdownPort;
    friend class WindowBoundaryPort;
    friend class WindowSyncPort;
    friend class AdvisorPage;
    friend class WindowObserverPort;
    friend class WindowHelpHost;
    std::unique_ptr<WindowHelpHost> help_host_;
    friend class FealtPageHost;
    friend class MatchHistoryTab;
    std::unique_ptr<WindowObserverPort> observer_port_;
    std::unique_ptr<WindowShutdownPort> shutdown_port_;
    std::unique_ptr<ShutdownBridge> shutdown_bridge_;
    std::unique_ptr<shell::ClientShutdownCoordinator> shutdown_coordinator_;
    std::unique_ptr<WindowBoundaryPort> boundary_port_;
    std::unique_ptr<UniverseBoundaryBridge> boundary_bridge_;
    std::unique_ptr<account::UniverseBoundaryCoordinator> universe_boundary_;
    std::unique_ptr<WindowSyncPort> sync_port_;
    PublishedMetaInspector* published_meta_ = nullptr;
    // Page 6: the inspector, or its holder until it is made.
    QPointer<QWidget> published_meta_place_;
    QPointer<Onboarding> history_setup_;
    std::vector<SourcePage*> source_extensions_;
    QPointer<FeedbackDialog> feedback_dialog_;
    std::unique_ptr<shell::ScheduledRefreshQueue> refresh_queue_;

    ApplicationShellView* shell_view_ = nullptr;
    ShellChrome chrome_;
    ShellNavigation navigation_;
    shell::NavigationController navigation_controller_;
    shell::ShellPresentation* presentation_ = nullptr;
    bool compact_topbar_ = false;
    AspectCanvas* canvas_host_ = nullptr;
    FirstPaintQueue* first_paint_ = nullptr;
    bool aspect_resizing_ = false;
    QTabWidget* tabs_ = nullptr;
    QLabel* status_ = nullptr;
    QTabWidget* matches_subtabs_ = nullptr;
    MatchHistoryPage* history_page_ = nullptr;
    MatchHistoryTab* history_tab_ = nullptr;
    // Page 1's holder until the page is made.
    QPointer<QWidget> history_place_;
    // What the capture panel was given before its page was made.
    struct PendingCapturePanel {
        std::optional<QString> path;
        std::optional<QString> name;
        std::optional<bool> fields_enabled;
        std::optional<std::pair<QString, bool>> button;
        std::optional<QString> capture_status;
        std::optional<QString> rank_status;
    };
    PendingCapturePanel pending_capture_;
    // True while a first-paint step makes a page: Match History's first
    // record list then waits for a step of its own or the page's showing.
    bool making_page_in_step_ = false;
    QTabWidget* advisor_sections_ = nullptr;
    QScrollArea* catalog_scroll_ = nullptr;
    std::shared_ptr<RecipeSlot> recipe_slot_;
    std::shared_ptr<EditionSlot> edition_slot_;
    AdvisorPage* advisor_page_ = nullptr;
    CardsPage* card_collection_ = nullptr;
    // A child of the window that owns its port.
    CardsPageHost* cards_host_ = nullptr;
    friend class WindowCardsPort;
    ObserverView* observer_page_ = nullptr;
    // Advisor section 2: the page, or its holder until it is made.
    QPointer<QWidget> observer_place_;
    StreamReplaysPage* stream_replays_ = nullptr;
    CatalogPage* catalog_library_ = nullptr;
    GlobalStatsLedger* global_ledger_ = nullptr;
    TournamentLab* tournament_lab_ = nullptr;
    struct DeferredPage {
        QPointer<QWidget> holder;
        std::function<QWidget*(QWidget* parent)> build;
    };
    std::vector<DeferredPage> deferred_pages_;
    std::unique_ptr<WindowOverlayOwner> overlay_owner_;
    OverlayController* tracking_overlay_ = nullptr;
    UpdateController* update_controller_ = nullptr;
    // What the update controller reads of the window.
    std::unique_ptr<UpdateHost> update_host_;
    bool derived_source_pending_ = false;
    int stream_replays_index_ = -1;
    int rank_timeline_index_ = -1;
    int catalog_index_ = -1;
    int fealt_index_ = -1;
    int cards_index_ = -1;
    int global_stats_index_ = -1;
    int tournament_index_ = -1;
    QTimer* sync_timer_ = nullptr;
    QTimer* snapshot_timer_ = nullptr;
    QTimer* personal_publication_timer_ = nullptr;
    int global_attempt_ = 0;
};

}  // namespace lorvane::ui
