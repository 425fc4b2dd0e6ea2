/*
 * Turns the window's objects into callables and small effects that a stop and a card-universe
 * change can work through. For a stop, a step name is answered with a closure that does the work
 * when it is run, or with an empty function when there is nothing to stop. The durable writers are
 * listed twice under matching names, once as idle checks and once as error readers, so a caller
 * can wait for them and then report what failed. For a universe change, the second adapter hands
 * out the window's stores and empties or invalidates what was worked out from the old universe.
 * Neither adapter keeps state beyond its reference to the window, so the window has to outlive
 * them and the closures that capture it.
 */
#include "ui/shell/window_shutdown.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

#include "account/published/published_artifact_state.h"
#include "account/session/account_state_store.h"
#include "cards/decks/deck_tools.h"
#include "cards/metadata/card_collection.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_input.h"
#include "features/shell/refresh_queue.h"
#include "features/fealt/state/fealt_refresh.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/calculation/latest_request_scheduler.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/error_report.h"
#include "runtime/profile/profile_paths.h"
#include "runtime/write_lifecycle.h"
#include "store/held_cache_writer.h"
#include "store/persistent_data.h"
#include "tracking/live/capture_bridge.h"
#include "tracking/live/capture_control.h"
#include "tracking/rank/rank_window.h"
#include "tracking/recovery/capture_recovery_controller.h"
#include "tracking/recovery/recovery_bridge.h"
#include "ui/core/domain_change_bridge.h"
#include "ui/core/jobs.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/recipe/global_voting_inspector.h"
#include "ui/catalog/catalog_page.h"
#include "ui/collection/cards_page.h"
#include "ui/core/latest_calculation.h"
#include "ui/observer/observer_view.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/overlay/overlay_controller.h"
#include "ui/tournament/tournament_lab.h"
#include "ui/help/window_help.h"
#include "ui/update/update_controller.h"
#include "ui/onboarding/onboarding.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/published_meta_inspector.h"
#include "ui/shell/shutdown_closable.h"
#include "ui/shell/feedback_dialog.h"
#include "ui/shell/source_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_sync.h"

namespace lorvane::ui {

namespace {

// The Advisor's named channels, by their result sections.
constexpr std::string_view SHUTDOWN_ADVISOR_SECTION = "advisor";
constexpr std::string_view SHUTDOWN_VARIATIONS_SECTION = "advisor-variations";
constexpr std::string_view SHUTDOWN_DECK_PREFERENCES_SECTION = "deck-preferences";

// The window's objects of one type, wherever a page parented them: under the
// window itself or under the shell view, which the design canvas holds as a
// top level of its own. Each once, in the order found.
template <class T>
std::vector<T*> shutdown_children_of(const Window& window) {
    std::vector<T*> found;
    // Both searches are recursive and can overlap. If the shell view sits under the window, the
    // window yields [a, b] and the shell view yields b again, and the test before push_back keeps
    // the result at [a, b]. Without it a caller would close b twice.
    for (const QObject* root : {static_cast<const QObject*>(&window), static_cast<const QObject*>(window.shell_view())}) {
        if (root == nullptr) continue;
        for (T* child : root->findChildren<T*>()) {
            if (std::find(found.begin(), found.end(), child) == found.end()) found.push_back(child);
        }
    }
    return found;
}

// The window's channels of one result section.
std::vector<LatestCalculation*> shutdown_channels_of_section(const Window& window, std::string_view section) {
    std::vector<LatestCalculation*> found = shutdown_children_of<LatestCalculation>(window);
    // The section is read from the channel's core, so channels are picked by what they calculate
    // and not by object name or parent. Erasing in place keeps the order in which they were found.
    std::erase_if(found, [section](LatestCalculation* channel) { return channel->core()->section() != section; });
    return found;
}

// Searches twice on purpose. The search here only decides whether there is a step at all; the
// closure searches again when it runs, so it includes channels made in between and holds no
// pointer to one deleted meanwhile. The section is kept as a view, so its text must outlive the
// closure, as the constants above do.
std::function<void()> shutdown_close_channels_step(Window& window, std::string_view section) {
    if (shutdown_channels_of_section(window, section).empty()) return {};
    return [&window, section] {
        for (LatestCalculation* channel : shutdown_channels_of_section(window, section)) channel->close();
    };
}

// A timer a page builder made on the window under that object name.
std::function<void()> shutdown_named_timer_step(Window& window, std::string_view name) {
    // The length is passed because a string_view need not end in a null character. The converted
    // name is used up here, so the closure does not depend on the caller's text.
    const QString object_name = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    QPointer<QTimer> timer = window.findChild<QTimer*>(object_name);
    // The window's own tree wins; the shell view is searched only when that finds nothing, which
    // covers a shell view held outside the window's tree.
    if (!timer && window.shell_view() != nullptr) timer = window.shell_view()->findChild<QTimer*>(object_name);
    if (!timer) return {};
    // The timer may be deleted with its page between the making of the step and its run. The
    // guarded pointer then reads null and the step does nothing.
    return [timer] {
        if (timer) timer->stop();
    };
}

// A page's own calculations, closed once through its guarded pointer.
template <class Page>
std::function<void()> shutdown_page_step(Page* page) {
    // Works for a QObject type with close_calculations(). A page that was not built gives no step,
    // and one deleted before the run is skipped.
    if (page == nullptr) return {};
    QPointer<Page> guarded_page = page;
    return [guarded_page] {
        if (guarded_page) guarded_page->close_calculations();
    };
}

// The Global voting inspectors of the window's recipe controls.
std::function<void()> shutdown_voting_step(const Window& window) {
    // Unlike the channel step, this one fixes its list when the step is made: an inspector created
    // afterwards is not closed by it. The guarded pointers cover the opposite case, an inspector
    // deleted before its turn, even by an earlier close in the same loop.
    std::vector<QPointer<GlobalVotingInspector>> inspectors;
    for (GlobalVotingInspector* inspector : shutdown_children_of<GlobalVotingInspector>(window)) {
        inspectors.emplace_back(inspector);
    }
    if (inspectors.empty()) return {};
    return [inspectors = std::move(inspectors)] {
        for (const QPointer<GlobalVotingInspector>& inspector : inspectors) {
            if (inspector) inspector->close();
        }
    };
}

std::function<void()> shutdown_timer_step(QTimer* timer) {
    // The closure keeps the plain pointer, so the timer must still exist when the step runs. The
    // callers pass timers that the window holds as members.
    if (timer == nullptr) return {};
    return [timer] { timer->stop(); };
}

}  // namespace

void WindowShutdownPort::mark_closed() { window_.mark_closed(); }

// Maps a step name to its work. The order of the branches is not the order of the stop, which the
// caller decides by when it runs the closures. Presence is checked when the step is asked for, and
// many closures read the member again when run, so a member must not be reset between the two.
// Names are compared exactly, with hyphens and underscores as written: "rank_timer" stops the
// timer, while "rank-reader" closes the same controller.
std::function<void()> WindowShutdownPort::step(std::string_view name) {
    // A reference to the window, not a local copy: the closures that capture w by reference refer
    // to the window itself and stay valid after this function returns.
    Window& w = window_;
    if (name == "commands") {
        if (!w.commands_) return {};
        return [&w] { w.commands_->close(); };
    }
    if (name == "domain-changes") {
        if (w.domain_change_bridge_ == nullptr) return {};
        return [&w] { w.domain_change_bridge_->close(); };
    }
    // This step and the account session have no absent case: the answer is a callable whatever
    // state the window is in.
    if (name == "derived-results") return [&w] { w.derived_results_->close(); };
    if (name == "account-session") return [&w] { w._retire_account_session(); };
    if (name == "jobs") {
        if (w.jobs_ == nullptr) return {};
        return [&w] { w.jobs_->close(); };
    }
    if (name == "capture") {
        if (!w.capture_control_ || !w.capture_control_->tracker()) return {};
        return [&w] {
            // The tracker is fetched again at run time, because the one seen by the check above
            // may have been let go since.
            if (const auto& tracker = w.capture_control_->tracker()) tracker->close();
        };
    }
    if (name == "recovery") {
        if (!w.capture_recovery_) return {};
        return [&w] { w.capture_recovery_->shutdown(); };
    }
    if (name == "settings") {
        // A recipe edit still waiting for its save is stored, not calculated;
        // then every remembered setting handed to the writer is in the file.
        QPointer<AdvisorPage> page = w.advisor_page_;
        // The writer is held by shared ownership and the page by a guarded pointer, so the flush
        // still works if the window has dropped its writer or the page is gone. Either one alone
        // is enough for a step, which is why the closure tests them separately.
        std::shared_ptr<store::HeldCacheWriter> writes = w.settings_writes_;
        if (page == nullptr && !writes) return {};
        return [page, writes] {
            if (page && page->recipe_save_pending()) page->save_estimation_settings(false);
            if (writes) writes->flush();
            if (page && page->budget_writes()) page->budget_writes()->flush();
        };
    }
    if (name == "advisor_calculation") return shutdown_close_channels_step(w, SHUTDOWN_ADVISOR_SECTION);
    if (name == "variation_calculation") return shutdown_close_channels_step(w, SHUTDOWN_VARIATIONS_SECTION);
    if (name == "deck_preferences_calculation") return shutdown_close_channels_step(w, SHUTDOWN_DECK_PREFERENCES_SECTION);
    if (name == "deck-art-cache") {
        if (!w.deck_art_cache_) return {};
        return [&w] { w.deck_art_cache_->close(); };
    }
    if (name == "capture_timer") {
        if (!w.capture_control_) return {};
        return [&w] { w.capture_control_->capture_timer().stop(); };
    }
    if (name == "rank_timer") {
        if (!w.rank_controller_) return {};
        return [&w] { w.rank_controller_->stop_rank_timer(); };
    }
    if (name == "sync_timer") return shutdown_timer_step(w.sync_timer_);
    if (name == "snapshot_timer") return shutdown_timer_step(w.snapshot_timer_);
    if (name == "personal_publication_timer") return shutdown_timer_step(w.personal_publication_timer_);
    // For these two the step name is also the timer's object name, so renaming the timer where it
    // is made means renaming the step as well.
    if (name == "deck_metadata_timer" || name == "estimation_save_timer") return shutdown_named_timer_step(w, name);
    if (name == "rank-reader") {
        if (!w.rank_controller_) return {};
        return [&w] { w.rank_controller_->close(); };
    }
    // Shuts down the whole capture control, whereas "capture" closes only its tracker and
    // "capture_timer" only stops its timer. All three go through the same object.
    if (name == "capture-lock") {
        if (!w.capture_control_) return {};
        return [&w] { w.capture_control_->shutdown(); };
    }
    if (name == "updates") {
        if (w.update_controller_ == nullptr) return {};
        return [&w] { w.update_controller_->close(); };
    }
    if (name == "fealt") {
        if (!w.fealt_refresh_) return {};
        return [&w] { w.fealt_refresh_->close(); };
    }
    if (name == "overlay") {
        if (w.tracking_overlay_ == nullptr) return {};
        return [&w] { w.tracking_overlay_->close(); };
    }
    if (name == "tour") {
        if (w.app_tour() == nullptr) return {};
        return [&w] { stop_app_tour(w.help_host()); };
    }
    if (name == "catalog_library") return shutdown_page_step(w.catalog_library_);
    if (name == "tournament_lab") return shutdown_page_step(w.tournament_lab_);
    if (name == "card_collection") return shutdown_page_step(w.card_collection_);
    if (name == "observer_page") return shutdown_page_step(w.observer_page_);
    if (name == "global-voting") return shutdown_voting_step(w);
    if (name == "replays") {
        if (w.stream_replays_ == nullptr) return {};
        QPointer<StreamReplaysPage> page = w.stream_replays_;
        return [page] {
            if (page) page->reader()->stop();
        };
    }
    // An unknown name gets the same empty function as an absent object. The caller must test the
    // result before calling it, since calling an empty std::function throws, and a new step name
    // has no effect until it has a branch here.
    return {};
}

// One closure for each extension, so the caller can run them one by one. They hold plain pointers,
// so the extensions must still exist when the closers run.
std::vector<std::function<void()>> WindowShutdownPort::extension_closers() {
    std::vector<std::function<void()>> closers;
    for (SourcePage* extension : window_.source_extensions_) {
        closers.emplace_back([extension] { extension->close_plugin(); });
    }
    return closers;
}

// Null means either that the dialog is not open or that the name is unknown. The names carry a
// leading underscore, unlike the step names.
std::shared_ptr<ShutdownClosable> WindowShutdownPort::open_dialog(std::string_view name) {
    if (name == "_history_setup" && window_.history_setup_) return closable_dialog(window_.history_setup_.data());
    if (name == "_feedback_dialog" && window_.feedback_dialog_) return closable_dialog(window_.feedback_dialog_.data());
    return nullptr;
}

// The shell view is listed beside the window because it can be a top level of its own. The second
// entry is null when there is no shell view, so a reader of the list has to test it.
std::vector<QObject*> WindowShutdownPort::calculation_roots() {
    return {&window_, static_cast<QObject*>(window_.shell_view_)};
}

void WindowShutdownPort::clear_refresh_queue() {
    // The queue is missing while the window is still being constructed; there is nothing to clear
    // then.
    if (window_.refresh_queue_) window_.refresh_queue_->clear();
}

// Lists what must finish writing before the stop is complete. A check answers true when nothing is
// pending, and an object that is absent or gone counts as finished, so a wait cannot hang on it.
// The list is fixed at the call: "jobs", "collection" and "collection-cache" are there in any
// case, the others only if their object exists now, so a window with just a deck art cache besides
// gives four entries. Names and conditions must stay in step with writer_groups().
std::vector<shell::ShutdownWriter> WindowShutdownPort::writers() {
    std::vector<shell::ShutdownWriter> writers;
    QPointer<Jobs> jobs = window_.jobs_;
    writers.push_back({"jobs", [jobs] { return !jobs || jobs->write_finished(); }});
    QPointer<CardsPage> cards = window_.card_collection_;
    writers.push_back({"collection", [cards] { return !cards || cards->collection_writes().idle(); }});
    std::shared_ptr<runtime::WriteLifecycle> cache_writes;
    // The cache's write lifecycle is taken out now and shared, so it can still be asked after the
    // cards page has been deleted. Without a page or cache it stays null and reads as idle.
    if (cards && cards->cache != nullptr) cache_writes = cards->cache->writes();
    writers.push_back({"collection-cache", [cache_writes] { return !cache_writes || cache_writes->idle(); }});
    if (window_.deck_art_cache_) {
        std::shared_ptr<runtime::WriteLifecycle> writes = window_.deck_art_cache_->writes();
        writers.push_back({"deck-cache", [writes] { return !writes || writes->idle(); }});
    }
    if (window_.capture_control_) {
        // The check shares ownership of the tracker, so the bridge lives at least as long as the
        // list. A capture control without a tracker adds no entry.
        if (std::shared_ptr<tracking::CaptureBridge> tracker = window_.capture_control_->tracker()) {
            writers.push_back({"capture", [tracker] { return tracker->writes().idle(); }});
        }
    }
    if (window_.capture_recovery_) {
        if (std::shared_ptr<tracking::RecoveryBridge> bridge = window_.capture_recovery_->bridge()) {
            writers.push_back({"recovery", [bridge] { return bridge->writes().idle(); }});
        }
    }
    if (window_.update_controller_ != nullptr) {
        QPointer<UpdateController> updates = window_.update_controller_;
        writers.push_back({"update-cache", [updates] { return !updates || updates->writes().idle(); }});
    }
    if (window_.sync_port_) {
        // These three checks reach the sync port through the window on each call. The guarded
        // pointer covers a deleted window, but the port itself must stay set while the window
        // lives. Separate entries let a wait name the one store that is still writing.
        QPointer<Window> window = &window_;
        writers.push_back({"global-snapshot", [window] { return !window || window->sync_port_->snapshot_writes_idle(); }});
        writers.push_back({"registry-cache", [window] { return !window || window->sync_port_->registry_writes_idle(); }});
        writers.push_back({"registry-records", [window] { return !window || window->sync_port_->record_writes_idle(); }});
    }
    if (window_.settings_writes_) {
        std::shared_ptr<store::HeldCacheWriter> settings = window_.settings_writes_;
        writers.push_back({"settings-cache", [settings] { return settings->idle(); }});
    }
    if (window_.advisor_page_ != nullptr && window_.advisor_page_->budget_writes()) {
        std::shared_ptr<HeldIniWriter> advisor_ui = window_.advisor_page_->budget_writes();
        writers.push_back({"advisor-settings", [advisor_ui] { return advisor_ui->idle(); }});
    }
    if (window_.stream_replays_ != nullptr) {
        std::shared_ptr<history::VodCacheWriter> replays = window_.stream_replays_->cache_writes();
        writers.push_back({"replay-cache", [replays] { return replays->idle(); }});
    }
    return writers;
}

// The error side of writers(), with the same names, order and conditions, so a failed write can be
// matched to the writer that was waited for. The readers fetch the errors when called and not
// here, so writes that fail after this list is made are still seen.
std::vector<ShutdownWriterGroup> WindowShutdownPort::writer_groups() const {
    std::vector<ShutdownWriterGroup> groups;
    QPointer<Jobs> jobs = window_.jobs_;
    // Where the object is held by a guarded pointer, a deleted one reads as an empty list, the
    // same as no errors. Its errors have to be read while it lives.
    groups.push_back({"jobs", [jobs] { return jobs ? jobs->errors() : std::vector<std::string>(); }});
    QPointer<CardsPage> cards = window_.card_collection_;
    groups.push_back({"collection", [cards] { return cards ? cards->collection_writes().errors() : std::vector<std::string>(); }});
    std::shared_ptr<runtime::WriteLifecycle> cache_writes;
    // Held by shared ownership as in writers(), so these errors stay readable after the page is
    // gone.
    if (cards && cards->cache != nullptr) cache_writes = cards->cache->writes();
    groups.push_back({"collection-cache",
                      [cache_writes] { return cache_writes ? cache_writes->errors() : std::vector<std::string>(); }});
    if (window_.deck_art_cache_) {
        std::shared_ptr<runtime::WriteLifecycle> writes = window_.deck_art_cache_->writes();
        groups.push_back({"deck-cache", [writes] { return writes ? writes->errors() : std::vector<std::string>(); }});
    }
    if (window_.capture_control_) {
        if (std::shared_ptr<tracking::CaptureBridge> tracker = window_.capture_control_->tracker()) {
            groups.push_back({"capture", [tracker] { return tracker->writes().errors(); }});
        }
    }
    if (window_.capture_recovery_) {
        if (std::shared_ptr<tracking::RecoveryBridge> bridge = window_.capture_recovery_->bridge()) {
            groups.push_back({"recovery", [bridge] { return bridge->writes().errors(); }});
        }
    }
    if (window_.update_controller_ != nullptr) {
        QPointer<UpdateController> updates = window_.update_controller_;
        groups.push_back({"update-cache", [updates] { return updates ? updates->writes().errors() : std::vector<std::string>(); }});
    }
    if (window_.sync_port_) {
        QPointer<Window> window = &window_;
        groups.push_back({"global-snapshot", [window] {
                              return window ? window->sync_port_->snapshot_write_errors() : std::vector<std::string>();
                          }});
        groups.push_back({"registry-cache", [window] {
                              return window ? window->sync_port_->registry_write_errors() : std::vector<std::string>();
                          }});
        groups.push_back({"registry-records", [window] {
                              return window ? window->sync_port_->record_write_errors() : std::vector<std::string>();
                          }});
    }
    if (window_.settings_writes_) {
        std::shared_ptr<store::HeldCacheWriter> settings = window_.settings_writes_;
        groups.push_back({"settings-cache", [settings] { return settings->errors(); }});
    }
    if (window_.advisor_page_ != nullptr && window_.advisor_page_->budget_writes()) {
        std::shared_ptr<HeldIniWriter> advisor_ui = window_.advisor_page_->budget_writes();
        groups.push_back({"advisor-settings", [advisor_ui] { return advisor_ui->errors(); }});
    }
    if (window_.stream_replays_ != nullptr) {
        std::shared_ptr<history::VodCacheWriter> replays = window_.stream_replays_->cache_writes();
        groups.push_back({"replay-cache", [replays] { return replays->errors(); }});
    }
    return groups;
}

std::filesystem::path WindowBoundaryPort::profile_root() const { return window_.root_; }

// Worked out anew on each call from the API's base and the current user's id. A path kept across a
// change of either would still point at the earlier account's folder.
std::filesystem::path WindowBoundaryPort::account_folder() const {
    return window_.profile_paths_->account(window_.api_->base(), window_.user()["id"]).root();
}

double WindowBoundaryPort::now() const { return window_.now(); }

// The caller gets shared ownership, here and in the getters below: its copy keeps the object alive
// even if the window replaces its own, and then no longer refers to the window's current one.
std::shared_ptr<store::PersistentDataManager> WindowBoundaryPort::account_store() const { return window_.store_; }

std::shared_ptr<account::AccountStateStore> WindowBoundaryPort::account_state() const {
    return window_.account_state_;
}

std::shared_ptr<account::Api> WindowBoundaryPort::api() const { return window_.api_; }

std::shared_ptr<account::Api> WindowBoundaryPort::public_api() const { return window_.public_api_; }

void WindowBoundaryPort::invalidate_recovery() {
    if (window_.capture_recovery_) window_.capture_recovery_->universe_boundary();
}

void WindowBoundaryPort::invalidate_rank() {
    if (window_.rank_controller_) window_.rank_controller_->on_universe_change();
}

// Invalidates where the stop closes. Only the advisor and variations sections are covered; the
// deck preferences channel is left alone. The core is invalidated after the channels that show its
// results.
void WindowBoundaryPort::invalidate_advisor() {
    for (std::string_view section : {SHUTDOWN_ADVISOR_SECTION, SHUTDOWN_VARIATIONS_SECTION}) {
        for (LatestCalculation* channel : shutdown_channels_of_section(window_, section)) channel->invalidate();
    }
    window_.advisor_core_->invalidate();
}

void WindowBoundaryPort::replace_advisor_inputs() {
    // The new builder works over the same derived results. The old one is destroyed by the
    // assignment, so no pointer to it may be kept across this call.
    window_.advisor_inputs_ = std::make_unique<engine::AdvisorInputBuilder>(window_.derived_results_);
}

void WindowBoundaryPort::clear_result_buffer() { window_.ui_results_->clear(); }

void WindowBoundaryPort::reset_advisor_result() {
    if (window_.advisor_page_ != nullptr) window_.advisor_page_->reset_result();
}

// Empties the five parts in one commit, so no commit from here carries some parts of the old
// universe beside empty ones.
void WindowBoundaryPort::clear_publication() {
    account::PublicationCommit change;
    change.registry = Value::map({});
    change.stats = Value::map({});
    change.classifier = Value::map({});
    change.advisor = Value::map({});
    change.observer = Value::map({});
    window_.publication_state_->commit(change);
}

void WindowBoundaryPort::forget_global_snapshot() { window_.set_global_snapshot(Value::map({})); }

void WindowBoundaryPort::reset_catalog_page() {
    // A null page means there is nothing to reset, so the boundary passes without one.
    if (CatalogPage* page = window_.catalog_made()) page->reset();
}

// An empty list, where the registry and the publication parts are reset to empty maps.
void WindowBoundaryPort::clear_patches() { window_.patches_ = Value::list({}); }

// Keeps the resolver object and empties only its registry, so pointers to the resolver stay valid
// across the change.
void WindowBoundaryPort::clear_deck_resolver() { window_.deck_resolver_->set_registry(Value::map({})); }

void WindowBoundaryPort::clear_published_meta() {
    // The inspector takes its registry and its publication through separate setters, so both are
    // emptied; clearing only one would leave it holding data of the old universe.
    if (PublishedMetaInspector* page = window_.published_meta_made()) {
        page->set_registry(Value::map({}));
        page->set_publication(Value::map({}), Value::map({}));
    }
}

// ---- the window's side of the stop ----

shell::ShutdownReceipt Window::shutdown_receipt() const { return shutdown_coordinator_->receipt(); }

}  // namespace lorvane::ui
