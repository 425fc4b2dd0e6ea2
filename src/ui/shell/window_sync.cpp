/*
 * Runs the main window's synchronisations: a worker lambda does the exchange with copies it
 * captured, and its completion applies the result to the window. The shell apply functions call
 * back into WindowSyncPort, which turns each step into changes to the publication state, the
 * pages, the deck resolver and the store. File writes are queued: the snapshot and the registry
 * wait until hand_over_snapshot passes them to their writers, while record commands go to a lane
 * whose ends are counted so that a refresh can wait for them. An ApplyScope has to be open during
 * an apply for its registry reads to share one value.
 */
#include "ui/shell/window_sync.h"

#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "account/published/card_collection_sync.h"
#include "account/published/published_artifact_state.h"
#include "account/server/api.h"
#include "account/session/account_state_store.h"
#include "account/universe/universe_boundary.h"
#include "base/error.h"
#include "base/text.h"
#include "capture/encoding/capture_encoder.h"
#include "cards/decks/deck_tools.h"
#include "contract/clock.h"
#include "features/collection/collection_controller.h"
#include "features/shell/public_sync/registry_identity.h"
#include "features/shell/public_sync/sync_texts.h"
#include "features/shell/public_sync/sync_work.h"
#include "features/shell/job_runner.h"
#include "runtime/background_release.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "runtime/operation_trace.h"
#include "store/database/snapshot_repository.h"
#include "store/ordered_cache_writer.h"
#include "store/ordered_command_lane.h"
#include "store/persistent_data.h"
#include "tracking/rank/rank_window.h"
#include "tracking/recovery/capture_recovery_controller.h"
#include "ui/core/command_bridge.h"
#include "ui/core/jobs.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"
#include "ui/onboarding/onboarding.h"
#include "ui/overlay/overlay_controller.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/catalog_page.h"
#include "ui/catalog/published/published_meta_view.h"
#include "ui/collection/cards_page.h"
#include "ui/shell/published_meta_inspector.h"
#include "ui/shell/source_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_intents.h"
#include "ui/tournament/tournament_lab.h"
#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {

namespace {

// Both the card sync and the published meta refresh pass this selector, so the two ask for the
// same patches.
constexpr std::string_view SYNC_PATCH_SELECTOR = "ALL";
// The cache key for every Global snapshot written here, including the empty map that drops one.
constexpr std::string_view GLOBAL_CASCADE_KEY = "global_cascade";

// A registry that is no map, or has no "validated" entry, counts as not validated.
bool sync_validated(const Value& registry) {
    const Value* validated = registry.is_map() ? registry.find("validated") : nullptr;
    return validated != nullptr && *validated == Value(true);
}

// Answers null both for a missing key and for a map that is no map, so callers can take a job's
// result apart without checking its shape first.
Value sync_member(const Value& map, std::string_view key) {
    const Value* found = map.is_map() ? map.find(key) : nullptr;
    return found != nullptr ? *found : Value();
}

// A value equal to the one the publication holds is committed as that very
// value: every reader after the commit then finds the value it holds already
// (and keeps what it built from it) instead of an equal copy.
Value held_if_equal(const Value& given, const Value& held) {
    // The identity check comes first and spares the full comparison when both are already one
    // value. If given is a fresh map equal to held, held is returned; if they differ, given is.
    return !given.same(held) && given == held ? held : given;
}

// The window's wall clock as the Global snapshot's fetch time.
contract::TimeBucketClock sync_clock(const std::function<double()>& wall_clock) {
    // An empty function means no clock was set in the window's options, and calling it would
    // throw; the system clock is used then.
    if (!wall_clock) return contract::SYSTEM_CLOCK;
    return contract::TimeBucketClock(wall_clock);
}

}  // namespace

// ---- the port ----

WindowSyncPort::WindowSyncPort(Window& window) : window_(window) {}

WindowSyncPort::~WindowSyncPort() {
    // The handover can throw, and an exception leaving a destructor would end the program, so it
    // is reported instead.
    try {
        hand_over_snapshot();
    } catch (...) {
        runtime::report_uncaught("global snapshot handover", std::current_exception());
    }
}

void WindowSyncPort::write_global_snapshot(const Value& snapshot) {
    // Handed to the writer once the GUI thread's current work is done: the
    // file's commit would hold up that work's own reads of the file.
    waiting_snapshot_ = snapshot;
    post_handover();
}

void WindowSyncPort::post_handover() {
    // One timer serves the snapshot and the registry together. The flag is cleared by
    // hand_over_snapshot, so a direct call there lets the next write post a new timer; the older
    // one then fires and finds nothing waiting, or hands over early what has come since.
    if (handover_posted_) return;
    handover_posted_ = true;
    // The lambda uses this, which the window owns, so the window's pointer is checked before the
    // port is touched.
    QPointer<Window> self(&window_);
    QTimer::singleShot(0, &window_, guarded("global snapshot handover", [this, self] {
                           if (self) hand_over_snapshot();
                       }));
}

void WindowSyncPort::hand_over_snapshot() {
    // Cleared before anything is submitted, so a write that comes later can post again even if a
    // submit below throws.
    handover_posted_ = false;
    if (waiting_registry_) {
        if (!registry_writer_) {
            registry_writer_ = std::make_shared<store::OrderedCacheWriter>(window_.store_, "Lorvane registry cache");
        }
        // Only the ticket from hold_cache is submitted, not the registry. The ticket is reset
        // after the submit, so if that throws it is still waiting for the next handover.
        registry_writer_->submit_held(std::string(store::CARD_UNIVERSE_REGISTRY), *waiting_registry_);
        waiting_registry_.reset();
    }
    // The registry has been dealt with by now, so having no snapshot ends the handover without
    // holding the registry back.
    if (!waiting_snapshot_) return;
    if (!snapshot_writer_) snapshot_writer_ = std::make_shared<store::OrderedCacheWriter>(window_.store_);
    Value snapshot = std::move(*waiting_snapshot_);
    waiting_snapshot_.reset();
    snapshot_writer_->submit(std::string(GLOBAL_CASCADE_KEY), std::move(snapshot));
}

bool WindowSyncPort::snapshot_writes_idle() const {
    // A snapshot not yet handed over counts as a write still to come, even while the writer has
    // nothing to do. Before the first write there is no writer, which counts as idle.
    return !waiting_snapshot_ && (!snapshot_writer_ || snapshot_writer_->idle());
}

std::vector<std::string> WindowSyncPort::snapshot_write_errors() const {
    return snapshot_writer_ ? snapshot_writer_->errors() : std::vector<std::string>();
}

bool WindowSyncPort::registry_writes_idle() const {
    return !waiting_registry_ && (!registry_writer_ || registry_writer_->idle());
}

std::vector<std::string> WindowSyncPort::registry_write_errors() const {
    return registry_writer_ ? registry_writer_->errors() : std::vector<std::string>();
}

bool WindowSyncPort::record_writes_idle() const { return !record_lane_ || record_lane_->idle(); }

std::vector<std::string> WindowSyncPort::record_write_errors() const {
    return record_lane_ ? record_lane_->errors() : std::vector<std::string>();
}

bool WindowSyncPort::defer_refresh() {
    // With no command due the caller is told to refresh itself. Otherwise the request is only
    // noted as a flag, so three requests while two commands are due lead to a single refresh.
    if (record_commands_due_ == 0) return false;
    refresh_after_records_ = true;
    return true;
}

void WindowSyncPort::flush_record_writes() {
    // This waits for the lane, not for the ends posted to the window's loop. record_commands_due_
    // goes down only when the loop runs them, so defer_refresh can still answer true right after a
    // flush.
    if (record_lane_) record_lane_->flush();
}

void WindowSyncPort::submit_record_command(std::string name,
                                           std::function<void(store::PersistentDataManager&)> command) {
    if (!record_lane_) record_lane_ = std::make_unique<store::OrderedCommandLane>(window_.store_);
    // Each command adds one here and its end takes one off in record_command_ended; the refresh
    // held back depends on the two staying in step.
    ++record_commands_due_;
    // The end comes back through the window's loop; a window gone by then
    // takes nothing.
    std::weak_ptr<QtEventLoop> weak_loop = window_.loop_;
    QPointer<Window> self(&window_);
    record_lane_->submit(std::move(name), std::move(command), [weak_loop, self](const std::string&) {
        if (const std::shared_ptr<QtEventLoop> loop = weak_loop.lock()) {
            loop->post([self] {
                // The window pointer is looked at only inside the posted call, on the window's own
                // loop, and not in the lane's callback.
                if (self) self->sync_port_->record_command_ended();
            });
        }
    });
}

void WindowSyncPort::record_command_ended() {
    // With a patch command and a label command queued the count is 2: the first end leaves 1 and
    // returns, the second leaves 0 and runs the refresh if one was asked for. The check keeps the
    // count from going below zero.
    if (record_commands_due_ > 0) --record_commands_due_;
    if (record_commands_due_ > 0 || !refresh_after_records_) return;
    // Cleared before the refresh runs, so the same request is not served twice and a new one made
    // meanwhile is kept.
    refresh_after_records_ = false;
    if (window_.closed()) return;
    const StallNote note("local refresh after records");
    window_.refresh_local();
}

std::filesystem::path WindowSyncPort::profile_root() const { return window_.root_; }

Value WindowSyncPort::cached_registry() const {
    // Outside an ApplyScope each call asks the store. Inside one, the first call fills
    // registry_read_, which is mutable for this reason, and later calls answer from it.
    if (apply_depth_ > 0 && registry_read_) return *registry_read_;
    Value cached = window_.store_->cache(store::CARD_UNIVERSE_REGISTRY);
    // Callers can rely on a map: a missing or odd cache entry reads as an empty one.
    if (!cached.is_map()) cached = Value::map({});
    if (apply_depth_ > 0) registry_read_ = cached;
    return cached;
}

void WindowSyncPort::forget_registry_read() noexcept {
    if (!registry_read_) return;
    // Moved out and reset before the release, so no later read can find the old value even if
    // handing it to the background fails. The function is noexcept, hence the catch.
    Value read = std::move(*registry_read_);
    registry_read_.reset();
    try {
        runtime::release_in_background(std::move(read));
    } catch (...) {
        runtime::report_uncaught("registry read release", std::current_exception());
    }
}

void WindowSyncPort::offer_registry_read(const Value& registry, std::uint64_t mark) {
    // The offer is dropped outside an apply, after a first read, or when the cache has changed. If
    // the worker took mark 7 and the store now stands at 8, its copy may be out of date, and
    // cached_registry reads the store itself.
    if (apply_depth_ == 0 || registry_read_ || window_.store_->cache_mark() != mark) return;
    registry_read_ = registry.is_map() ? registry : Value::map({});
}

Value WindowSyncPort::global_snapshot() const { return window_.global_snapshot(); }

bool Window::global_snapshot_written() const { return sync_port_->snapshot_writes_idle(); }

bool Window::registry_written() const { return sync_port_->registry_writes_idle(); }

bool Window::registry_records_written() const { return sync_port_->record_writes_idle(); }

bool WindowSyncPort::has_published_meta() const {
    // The placeholder tab is enough: the page inside it is built on demand by published_meta_made.
    return window_.published_meta_ != nullptr || window_.published_meta_place_ != nullptr;
}

bool WindowSyncPort::hard_reset_for_universe(const Value& previous, const Value& next) {
    // No snapshot of the universe before is written after its file was reset.
    waiting_snapshot_.reset();
    if (snapshot_writer_) snapshot_writer_->discard();
    // The old universe's record commands end before its records go.
    flush_record_writes();
    // The registry read before stays good unless the universe's file was
    // reset; what the reset reads, it reads from the file.
    std::optional<Value> read_before = std::move(registry_read_);
    // Moving from an optional leaves it engaged with a moved-from value, so it has to be reset or
    // the reset below would read that husk as the registry.
    registry_read_.reset();
    const bool reset = window_._hard_reset_for_universe(previous, next);
    // Whatever was read during the call goes in either case. The earlier read comes back only when
    // nothing was reset; otherwise the next cached_registry asks the store again.
    registry_read_.reset();
    if (!reset) registry_read_ = std::move(read_before);
    return reset;
}

void WindowSyncPort::commit_publication(const Value& registry, const Value& stats, const Value& classifier,
                                        const Value& snapshot) {
    const StallNote note("publication commit");
    account::PublicationCommit change;
    const account::PublishedArtifactStateStore& state = *window_.publication_state_;
    // Each part is compared with the state as it stands before the commit, and null becomes an
    // empty map first. A snapshot that came as null is therefore committed as an empty map, which
    // clears the advisor part instead of leaving the old one.
    change.registry = held_if_equal(registry.is_null() ? Value::map({}) : registry, state.registry());
    change.stats = held_if_equal(stats.is_null() ? Value::map({}) : stats, state.stats());
    change.classifier = held_if_equal(classifier.is_null() ? Value::map({}) : classifier, state.classifier());
    change.advisor = held_if_equal(snapshot.is_null() ? Value::map({}) : snapshot, state.advisor());
    change.coherent = true;
    window_.publication_state_->commit(change);
}

void WindowSyncPort::apply_registry(const Value& registry, bool force_card_refresh) {
    const StallNote note("registry apply");
    // Goes through the window, which opens a nested ApplyScope and then drives
    // shell::apply_registry with this same port.
    window_._apply_registry(registry, force_card_refresh);
}

void WindowSyncPort::keep_global_snapshot(const Value& snapshot) {
    const StallNote note("global snapshot kept");
    // The window takes the snapshot even when the file write below is skipped.
    window_.set_global_snapshot(snapshot);
    // The account file holds this very snapshot already when the last one
    // cached was equal (a refresh that found nothing new).
    if (cascade_cached_ && *cascade_cached_ == snapshot) return;
    write_global_snapshot(snapshot);
    cascade_cached_ = snapshot;
}

void WindowSyncPort::published_meta_publication(const Value& stats, const Value& classifier) {
    const StallNote note("inspector publication");
    window_.show_publication_in_inspector(stats, classifier);
}

void WindowSyncPort::refresh_local() {
    const StallNote note("local refresh");
    window_.refresh_local();
}

void WindowSyncPort::schedule_global_load() {
    QPointer<Window> self(&window_);
    // The zero timer lets the current apply finish first. The window may be closed or gone by the
    // time it fires, so both are checked there and not here.
    QTimer::singleShot(0, &window_, guarded("global load", [self] {
                           if (!self || self->closed()) return;
                           if (UiCommandBridge* bridge = self->commands().bridge()) (void)bridge->invoke("app.load_global");
                       }));
}

void WindowSyncPort::show_status(const std::string& text) {
    if (QLabel* status = window_.status_) status->setText(QString::fromStdString(text));
}

void WindowSyncPort::show_status_tooltip(const std::string& text) {
    if (QLabel* status = window_.status_) status->setToolTip(QString::fromStdString(text));
}

Value WindowSyncPort::hydrate(const Value& registry) {
    const StallNote note("registry hydrate");
    return account::hydrate_capture_registry(registry, window_.root_, window_.metadata_catalog_);
}

Value WindowSyncPort::commit_registry(const Value& registry) {
    const StallNote note("registry commit");
    account::PublicationCommit change;
    change.registry = held_if_equal(registry, window_.publication_state_->registry());
    window_.publication_state_->commit(change);
    // Answers the value the state now holds rather than the argument. When the two were equal this
    // is the older value, which lets the same() checks in set_resolver_registry and
    // update_cards_deck_analysis skip their work.
    return window_.publication_state_->registry();
}

void WindowSyncPort::cache_registry(const Value& registry) {
    const StallNote note("registry cached");
    // Every read of the store answers it from here on; the file gets it once
    // this work is done.
    waiting_registry_ = window_.store_->hold_cache(store::CARD_UNIVERSE_REGISTRY, registry);
    // Without this, cached_registry would go on answering the registry read earlier in the same
    // apply.
    if (apply_depth_ > 0) registry_read_ = registry.is_map() ? registry : Value::map({});
    post_handover();
}

void WindowSyncPort::retry_capture_errors(const Value& registry) {
    // Captures are tried again only with a validated registry; for any other, and without a
    // recovery controller, the call does nothing.
    if (sync_validated(registry) && window_.capture_recovery_) (void)window_.capture_recovery_->request_incomplete();
}

void WindowSyncPort::recheck_patch_invalidations(const Value& registry) {
    // The registry is captured by copy because the command runs later on the lane, when the
    // caller's reference may be gone.
    submit_record_command("registry patches", [registry](store::PersistentDataManager& store) {
        (void)store.invalidate_patches(registry);
    });
}

void WindowSyncPort::relabel_history(const Value& registry) {
    // The names are taken out here and a missing table becomes an empty map in the command. Labels
    // and display run in one command, labels first, so they count as a single end for a waiting
    // refresh.
    const Value names = sync_member(registry, "archetype_names");
    const Value by_class = sync_member(registry, "archetype_names_by_class");
    submit_record_command("registry labels", [registry, names, by_class](store::PersistentDataManager& store) {
        (void)store.apply_archetype_labels(names.is_null() ? Value::map({}) : names,
                                           by_class.is_null() ? Value::map({}) : by_class);
        (void)store.apply_registry_display(registry);
    });
}

void WindowSyncPort::set_resolver_registry(const Value& registry) {
    const StallNote note("registry resolver");
    // The very registry the resolver holds: its representatives stand.
    if (registry.same(window_.deck_resolver_->registry())) return;
    window_.deck_resolver_->set_registry(registry);
    // Has to follow set_registry, so that the overlay prepares its identifier with the resolver
    // already on the new registry.
    if (OverlayController* overlay = window_.tracking_overlay()) overlay->prepare_identifier();
}

void WindowSyncPort::update_catalog_and_planner(const Value& registry) {
    const StallNote note("registry catalog");
    if (CatalogPage* page = window_.catalog_made()) page->set_registry(registry);
    if (TournamentLab* lab = window_.tournament_lab()) lab->cancel(true);
}

void WindowSyncPort::update_extensions(const Value& registry) {
    const StallNote note("registry extensions");
    // Asked for once, so all source pages are updated with the same advisor result.
    const Value result = window_.current_advisor_result();
    for (SourcePage* page : window_.source_extensions_) page->update_advisor(result, registry);
}

void WindowSyncPort::rebuild_card_runtime(const Value& registry) {
    const StallNote note("registry card runtime");
    window_.capture_encoder_ = capture::CaptureEncoder::from_registry(registry);
    // The resolver's metadata is reloaded before the overlay prepares its identifier again; the
    // other way round the overlay would prepare from the old metadata.
    window_.deck_resolver_->reload_metadata();
    if (OverlayController* overlay = window_.tracking_overlay()) overlay->prepare_identifier();
}

void WindowSyncPort::rebuild_cards_page(const Value& registry) {
    const StallNote note("registry cards page");
    CardsPage* page = window_.cards_made();
    if (page == nullptr || page->controller() == nullptr) return;
    // Metadata comes before the registry, so that the controller takes in the registry with the
    // new card data.
    page->controller()->load_metadata();
    page->controller()->set_registry(registry);
    // Noted as analysed, so an update_cards_deck_analysis later in the same installation returns
    // at once for this very registry.
    analysed_registry_ = registry;
    analysed_by_ = page->controller();
}

void WindowSyncPort::update_cards_deck_analysis(const Value& registry) {
    const StallNote note("registry deck analysis");
    CardsPage* page = window_.cards_made();
    if (page == nullptr || page->controller() == nullptr) return;
    // The analysis of this very registry stands.
    if (analysed_by_ == page->controller() && analysed_registry_ && analysed_registry_->same(registry)) return;
    page->controller()->update_deck_analysis(registry);
    analysed_registry_ = registry;
    analysed_by_ = page->controller();
}

void WindowSyncPort::drop_global_snapshot() {
    window_.set_global_snapshot(Value::map({}));
    // The stored entry is overwritten with an empty map, not removed. Setting cascade_cached_ to
    // the same empty map makes the next snapshot with content count as new in
    // keep_global_snapshot.
    write_global_snapshot(Value::map({}));
    cascade_cached_ = Value::map({});
}

void WindowSyncPort::published_meta_registry(const Value& registry) {
    // published_meta_made builds the page if it is not there yet, so this call can create it.
    if (PublishedMetaInspector* page = window_.published_meta_made()) page->set_registry(registry);
}

bool WindowSyncPort::setup_ready(const Value& registry) const {
    return window_.universe_boundary_->setup_ready(registry);
}

void WindowSyncPort::schedule_universe_setup() {
    QPointer<Window> self(&window_);
    QTimer::singleShot(0, &window_, guarded("universe setup", [self] {
                           if (self && !self->closed()) self->_reopen_universe_setup();
                       }));
}

// ---- the window's synchronisations ----

publications::RankContext Window::estimation_context() const {
    // Without a rank controller the estimate covers all ranks and carries no legend position.
    if (!rank_controller_) return publications::RankContext(std::string(publications::ALL_RANKS));
    const Value context = rank_controller_->estimation_context();
    return publications::make_rank_context(context["rank"].as_string(), context["legend_position"]);
}

void Window::bind_sync_intents() {
    intents_->bind("sync_card_collection", [this](const CommandArguments&) -> Value {
        sync_card_collection();
        return Value();
    });
    intents_->bind("refresh_published_meta", [this](const CommandArguments&) -> Value {
        refresh_published_meta();
        return Value();
    });
}

void Window::_build_published_meta() {
    // The tab gets a placeholder now, and this function runs only when the page is first needed.
    // It sets published_meta_ as a side effect, which is how published_meta_made gets its answer.
    published_meta_place_ = hidden_page([this](QWidget* parent) -> QWidget* {
        PublishedMetaView* page =
            create_published_meta(root_, PublishedArt{deck_art_cache_.get(), deck_art_signals_, deck_preview_popup_},
                                  sync_port_->cached_registry(), parent, publication_state_.get(), metadata_catalog_);
        published_meta_ = page;
        page->set_card_preview(deck_preview_popup_);
        UiCommandBridge* bridge = commands_->bridge();
        connect(page, &PublishedMetaInspector::refreshRequested, this,
                guarded("published meta refresh", bridge->forward("app.refresh_published_meta", 0)));
        connect(page, &PublishedMetaInspector::cardSyncRequested, this,
                guarded("published meta card sync", bridge->forward("app.sync_card_collection", 0)));
        connect(page, &PublishedMetaInspector::statusMessage, this,
                guarded("published meta status", [this](const QString& text) {
                    // Status texts can still arrive while the window is closing, so both the flag
                    // and the label are checked.
                    if (!closed_ && status_ != nullptr) status_->setText(text);
                }));
        return page;
    });
    tabs_->addTab(published_meta_place_, QString::fromLatin1(PUBLISHED_META_TITLE));
}

PublishedMetaInspector* Window::published_meta_made() {
    // ensure_holder has the placeholder build its page; the result is read from the member, so
    // callers still check for null.
    if (published_meta_ == nullptr) ensure_holder(published_meta_place_);
    return published_meta_;
}

void Window::show_publication_in_inspector(const Value& stats, const Value& classifier) {
    if (closed_ || published_meta_made() == nullptr) return;
    try {
        published_meta_->set_publication(stats, classifier);
    } catch (...) {
        // A page that cannot show the publication costs a status text only; the synchronisation
        // that called goes on.
        sync_port_->show_status(shell::published_meta_failed_status(runtime::error_text(std::current_exception())));
    }
}

void Window::sync_card_collection() {
    // The request is dropped, not queued, when the window is closed, the account is inactive or
    // another job runs.
    if (closed_ || !account_state_->snapshot()->active || jobs_->busy()) return;
    const publications::RankContext context = estimation_context();
    const auto started = std::chrono::steady_clock::now();
    runtime::write_operation_trace(root_, shell::PHASE_START, shell::START_DETAIL);
    // Everything the worker needs is captured by value and the window is not among it, so the
    // window may go away while the job runs. The rank context is taken beforehand on the GUI
    // thread for the same reason.
    auto work = [public_api = public_api_, root = root_, context, metadata = metadata_catalog_, store = store_,
                 clock = sync_clock(options_.wall_clock)]() -> Value {
        shell::PublicSyncResult result =
            shell::public_sync_work(*public_api, root, context, SYNC_PATCH_SELECTOR, metadata, clock);
        // The job can return only one Value, so the result is packed into a map and unpacked by
        // the same keys in the completion.
        std::vector<Value::Entry> entries{{"registry", result.registry},
                                          {"stats", result.stats},
                                          {"classifier", result.classifier},
                                          {"snapshot", result.snapshot},
                                          {"error", Value(result.error)}};
        // The registry the apply starts from, read here while the cache
        // stays as it is (a damaged value is the apply's own read to fail).
        try {
            // The mark is taken before the read. Taken after it, a change between the two would go
            // unseen: the old registry would carry the new mark and be accepted by
            // offer_registry_read.
            const std::uint64_t mark = store->cache_mark();
            entries.emplace_back("cached_registry", store->cache(store::CARD_UNIVERSE_REGISTRY));
            entries.emplace_back("cache_mark", Value(static_cast<std::int64_t>(mark)));
        } catch (const ValueError&) {
        }
        return Value::map(std::move(entries));
    };
    QPointer<Window> self(this);
    (void)job_runner_->run(std::move(work), [self, started](Value value) {
        if (!self) return;
        shell::PublicSyncResult result{sync_member(value, "registry"), sync_member(value, "stats"),
                                       sync_member(value, "classifier"), sync_member(value, "snapshot"),
                                       sync_member(value, "error").as_string()};
        {
            const StallNote note("publication apply");
            // Opened before the offer, which is ignored at depth 0. The block ends the scope, and
            // with it the shared registry read, before the handover below.
            const WindowSyncPort::ApplyScope scope(*self->sync_port_);
            const Value& mark = value["cache_mark"];
            if (mark.is_int()) {
                self->sync_port_->offer_registry_read(value["cached_registry"], static_cast<std::uint64_t>(mark.as_int()));
            }
            shell::apply_public_sync(*self->sync_port_, result, started);
        }
        // Hands over now instead of waiting for the timer posted during the apply, which will then
        // find nothing left to do.
        self->sync_port_->hand_over_snapshot();
        // What the publication brought and the window holds no longer (an
        // equal one committed as the value held) is freed off the GUI thread.
        runtime::release_in_background(Value::tuple({std::move(value), std::move(result.registry),
                                                     std::move(result.stats), std::move(result.classifier),
                                                     std::move(result.snapshot)}));
    });
}

void Window::refresh_published_meta(bool force) {
    if (closed_ || published_meta_made() == nullptr) return;
    QPointer<PublishedMetaInspector> page(published_meta_);
    page->set_loading(true);
    const publications::RankContext context = estimation_context();
    // The page was set to loading above, so a busy job runner has to take that back before
    // returning.
    if (jobs_->busy()) {
        page->set_loading(false);
        return;
    }
    auto work = [public_api = public_api_, force, context, clock = sync_clock(options_.wall_clock)]() -> Value {
        shell::PublishedMetaResult result =
            shell::published_meta_work(*public_api, force, context, SYNC_PATCH_SELECTOR, clock);
        return Value::map({{"stats", result.stats}, {"classifier", result.classifier}, {"snapshot", result.snapshot}});
    };
    QPointer<Window> self(this);
    auto done = [self, page](Value value, std::string error) {
        if (!self || self->closed() || !page) return;
        // Comes before the error check, so loading ends on failure as well as on success.
        page->set_loading(false);
        if (!error.empty()) {
            page->show_error(QString::fromStdString(error));
            self->sync_port_->show_status(error);
            return;
        }
        try {
            const Value stats = sync_member(value, "stats");
            const Value classifier = sync_member(value, "classifier");
            const Value snapshot = sync_member(value, "snapshot");
            // The registry is left unset because this refresh brings none; the other three parts
            // are marked as belonging together.
            account::PublicationCommit change;
            change.stats = stats;
            change.classifier = classifier;
            change.advisor = snapshot;
            change.coherent = true;
            self->publication_state_->commit(change);
            page->set_publication(stats, classifier);
            self->sync_port_->keep_global_snapshot(snapshot);
            self->calculate();
            self->sync_port_->hand_over_snapshot();
            self->sync_port_->show_status(shell::catalog_loaded_status(stats, classifier));
        } catch (...) {
            const std::string text = runtime::error_text(std::current_exception());
            page->show_error(QString::fromStdString(text));
            self->sync_port_->show_status(shell::published_meta_failed_status(text));
        }
    };
    // If the job is not accepted, the completion cannot be counted on to end the loading state, so
    // it is ended here.
    if (jobs_->start(std::move(work), std::move(done)) != runtime::JobStart::accepted) page->set_loading(false);
}

void Window::sync_uploads() {
    if (closed_ || store_->pending_masks(1).empty()) return;
    if (!account_state_->snapshot()->active || jobs_->busy()) return;
    // Read once and given to both the worker and the apply, so both work from the registry as it
    // was when the upload began.
    const Value remembered = sync_port_->cached_registry();
    runtime::write_operation_trace(
        root_, shell::PHASE_UPLOAD_START,
        shell::upload_start_detail(shell::upload_identity(remembered).universe_id, store_->pending_masks(100).size()));
    auto work = [api = api_, store = store_, remembered, root = root_, live_upload = live_upload_,
                 metadata = metadata_catalog_]() -> Value {
        shell::UploadSyncResult result = shell::upload_sync_work(api, store, remembered, root, live_upload, metadata);
        return Value::map({{"result", result.result}, {"registry", result.registry}});
    };
    QPointer<Window> self(this);
    (void)job_runner_->run(std::move(work), [self, remembered](Value value) {
        if (!self) return;
        // Lives to the end of the completion, so all registry reads of the apply share one value.
        const WindowSyncPort::ApplyScope scope(*self->sync_port_);
        shell::apply_upload_sync(*self->sync_port_,
                                 shell::UploadSyncResult{sync_member(value, "result"), sync_member(value, "registry")},
                                 remembered);
    });
}

void Window::sync(bool force) {
    auto work = [api = api_, store = store_, force, root = root_, live_upload = live_upload_,
                 metadata = metadata_catalog_]() -> Value {
        shell::FullSyncResult result = shell::full_sync_work(api, store, force, root, live_upload, metadata);
        return Value::map({{"result", result.result}, {"registry", result.registry}, {"orsendi", result.orsendi}});
    };
    QPointer<Window> self(this);
    (void)job_runner_->run(std::move(work), [self](Value value) {
        if (!self) return;
        // The attempt time goes into the apply through a local double and is then converted back
        // to the member's own type.
        double attempt = self->global_attempt_;
        const WindowSyncPort::ApplyScope scope(*self->sync_port_);
        shell::apply_full_sync(*self->sync_port_,
                               shell::FullSyncResult{sync_member(value, "result"), sync_member(value, "registry"),
                                                     sync_member(value, "orsendi")},
                               self->now(), self->estimation_context(), attempt);
        self->global_attempt_ = static_cast<decltype(self->global_attempt_)>(attempt);
    });
}

void Window::_apply_registry(const Value& registry, bool force_card_refresh) {
    // Scopes nest by count. Called from within a synchronisation the depth goes from 1 to 2 and
    // back, and the registry read is kept; called when the setup dialog finishes it goes from 0 to
    // 1 and back, and the read is dropped.
    const WindowSyncPort::ApplyScope scope(*sync_port_);
    (void)shell::apply_registry(*sync_port_, registry, force_card_refresh);
}

bool Window::_hard_reset_for_universe(const Value& previous, const Value& next) {
    // The boundary's answer matters here only for being there: a value means the universe was
    // reset, and the port then forgets the registry it had read.
    return universe_boundary_->apply(previous, next).has_value();
}

std::optional<std::string> Window::_pending_universe_setup() const { return universe_boundary_->pending_setup(); }

void Window::_set_pending_universe_setup(std::optional<std::string> identity) {
    universe_boundary_->set_pending_setup(std::move(identity));
}

Onboarding* Window::history_setup() const noexcept { return history_setup_.data(); }

void Window::_reopen_universe_setup() {
    if (closed_) return;
    // The pending setup is consumed here, after the closed check, so a closed window leaves it
    // pending.
    if (!universe_boundary_->consume_setup()) return;
    _open_universe_setup();
}

void Window::_open_universe_setup() {
    const Value cached = sync_port_->cached_registry();
    const Value uid = sync_member(cached, "universe_uid");
    // Without a universe uid there is nothing to look up the completed setup by, so no dialog
    // opens.
    if (!uid.is_string() || uid.as_string().empty()) return;
    if (onboarding::onboarding_completed(*store_, uid.as_string())) return;
    // One dialog at most: a second request brings the open one to the front.
    if (history_setup_) {
        history_setup_->raise();
        history_setup_->activateWindow();
        return;
    }
    OnboardingOptions options;
    options.transport = options_.api.transport;
    options.metadata_catalog = metadata_catalog_;
    options.store = store_;
    options.operations = jobs_ != nullptr ? jobs_->operations() : nullptr;
    options.quota_store = history_upload_quota_;
    options.ui_commands = commands_->bridge();
    options.clock = options_.wall_clock;
    options.assets_root = options_.assets_root;
    auto* dialog = new Onboarding(api_, user(), root_, public_api_->base(), account_state_, options, this);
    dialog->setWindowModality(Qt::WindowModal);
    history_setup_ = dialog;
    // Guards against the dialog being deleted before its finished handler runs. history_setup_ is
    // cleared only if it still names this dialog.
    QPointer<Onboarding> held(dialog);
    connect(dialog, &QDialog::finished, this, guarded("universe setup finished", [this, held](int result) {
                if (history_setup_ == held) history_setup_ = nullptr;
                if (result == QDialog::Accepted && !closed_) {
                    // An accepted setup applies the cached registry again before the refresh, so
                    // the refreshed views start from it.
                    _apply_registry(sync_port_->cached_registry());
                    refresh_local();
                }
                // Deleted later because the dialog is still emitting its own signal at this point.
                if (held) held->deleteLater();
            }));
    // open returns at once, unlike exec, so the outcome can be handled only in the finished
    // handler, which has to be connected before this.
    dialog->open();
}

Value Window::_load_previous_catalog(const Value& version, const Value& registry) const {
    return shell::load_previous_catalog(*public_api_, version, registry, root_, metadata_catalog_);
}

}  // namespace lorvane::ui
