#include "ui/shell/window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QResizeEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>
#include <QScrollArea>
#include <QString>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <utility>

#include "account/session/account_state_store.h"
#include "base/error.h"
#include "cards/metadata/card_metadata_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "engine/settings/client_settings.h"
#include "features/shell/public_server.h"
#include "features/shell/refresh_queue.h"
#include "features/shell/shell_view_model.h"
#include "features/shell/window_rules.h"
#include "runtime/profile/profile_paths.h"
#include "store/held_cache_writer.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "account/published/published_artifact_state.h"
#include "account/published/card_collection_sync.h"
#include "cards/collection/collection_state.h"
#include "contract/regions.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_input.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/versions/domain_changes.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/history/match_memory_store.h"
#include "store/uploads/history_upload_availability.h"
#include "store/uploads/live_upload.h"
#include "cards/decks/deck_tools.h"
#include "cards/metadata/card_collection.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/collection/card_data_signals.h"
#include "tracking/rank/rank_state.h"
#include "tracking/rank/region_state.h"
#include "account/session/sign_out.h"
#include "capture/encoding/capture_encoder.h"
#include "capture/encoding/universe_index_ahead.h"
#include "store/database/snapshot_repository.h"
#include "store/history/history_snapshot.h"
#include "features/shell/job_runner.h"
#include "platform/credentials.h"
#include "runtime/calculation/result_buffer.h"
#include "ui/core/jobs.h"
#include "tracking/live/capture_bridge.h"
#include "tracking/live/capture_control.h"
#include "ui/shell/window_ports.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/canvas/window_geometry.h"
#include "ui/shell/window_canvas.h"
#include "ui/shell/first_paint_queue.h"
#include "ui/core/deadlines.h"
#include "ui/core/domain_change_bridge.h"
#include "ui/core/domain_plan_dispatch.h"
#include "ui/core/desktop_commands.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"
#include "tracking/live/capture_control.h"
#include "tracking/live/rank_book.h"
#include "tracking/rank/rank_window.h"
#include "tracking/recovery/capture_recovery_controller.h"
#include "ui/history/match_history_page.h"
#include "ui/history/match_history_tab.h"
#include "ui/history/recorded/recorded_matrix.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/recipe/advisor_recipe_view.h"
#include "ui/advisor/recipe/engineer_workshop.h"
#include "ui/catalog/catalog_page.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/collection/cards_page.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/observer/observer_view.h"
#include "ui/shell/window_observer.h"
#include "ui/overlay/overlay_controller.h"
#include "ui/tournament/tournament_lab.h"
#include "ui/update/update_controller.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/catalog/catalog_query_engine.h"
#include "features/catalog/book/previous_catalog_loader.h"
#include "engine/estimation/recipe_state_store.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/shell/window_help_host.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/shell_window_setup.h"
#include "ui/shell/prepared_shell.h"
#include "ui/shell/widget_factory.h"
#include "features/fealt/state/fealt_state.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_intents.h"
#include "account/universe/universe_boundary.h"
#include "runtime/error_report.h"
#include "ui/onboarding/onboarding.h"
#include "ui/catalog/published/published_meta_view.h"
#include "ui/shell/published_meta_inspector.h"
#include "ui/shell/shutdown_bridge.h"
#include "ui/shell/source_page.h"
#include "ui/shell/universe_boundary_bridge.h"
#include "ui/shell/window_shutdown.h"
#include "ui/shell/window_sync.h"
#include "ui/theme/style.h"
#include "ui/widgets/help_controls.h"
#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {

namespace {

double wall_time() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string profile_id_of(const std::filesystem::path& root) {
    std::error_code failed;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(root), failed);
    return (failed ? root : resolved).string();
}

// The account's card registry: the one start-up hands over when the store
// holds that universe at that version (its uid and its id, else its
// version), which spares reading the whole of it back; else the store's.
Value window_card_registry(const store::PersistentDataManager& store, const Value& handed) {
    if (handed.is_map() && handed.size() > 0) {
        const Value* uid = handed.find("universe_uid");
        const char* version_key = handed.find("universe_id") != nullptr ? "universe_id" : "card_universe_version";
        const Value* version = handed.find(version_key);
        if (uid != nullptr && uid->is_string() && !uid->as_string().empty() && version != nullptr &&
            !version->is_null()) {
            try {
                if (store.cache_member(store::CARD_UNIVERSE_REGISTRY, "universe_uid") == *uid &&
                    store.cache_member(store::CARD_UNIVERSE_REGISTRY, version_key) == *version) {
                    return handed;
                }
            } catch (const ValueError&) {
                // An unreadable body: the whole read below meets it.
            }
        }
    }
    Value registry = store.cache(store::CARD_UNIVERSE_REGISTRY);
    if (!registry.is_map()) registry = Value::map({});
    return registry;
}

// The update controller's view of the window: the profile root, whether the
// capture, the account lane and the collection writes are idle, and the quit.
class WindowUpdateHost final : public UpdateHost {
public:
    explicit WindowUpdateHost(Window& window) : window_(window) {}
    QWidget* update_window() override { return &window_; }
    [[nodiscard]] std::filesystem::path update_profile_root() const override { return window_.root(); }
    [[nodiscard]] bool update_capture_idle() const override {
        const auto& bridge = window_.capture_control().tracker();
        if (!bridge) return true;
        if (bridge->running()) return false;
        const auto& view = bridge->view();
        if (!view) return true;
        return !view->catching_up && (view->game.key.empty() || view->game.completed);
    }
    [[nodiscard]] bool update_account_idle() const override { return window_.jobs().write_finished(); }
    [[nodiscard]] bool update_collection_idle() const override {
        return window_.card_collection() == nullptr || window_.card_collection()->collection_writes().idle();
    }
    void close_and_quit() override {
        window_.close();
        QCoreApplication::quit();
    }

private:
    Window& window_;
};

}  // namespace

Window::Window(std::shared_ptr<account::Api> api, Value user, std::filesystem::path root,
               std::shared_ptr<account::AccountStateStore> account_state,
               std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog, WindowOptions options)
    : QMainWindow(nullptr), api_(std::move(api)), root_(std::move(root)), options_(std::move(options)) {
    // The page table of this window.
    page_meta_.assign(shell::PAGE_META.begin(), shell::PAGE_META.end());

    // The session's account store and its one version registry.
    account_state_ = account_state ? std::move(account_state)
                                   : std::make_shared<account::AccountStateStore>(profile_id_of(root_));
    if (account_state_->snapshot()->active) {
        account_state_->replace(user);
    } else {
        account_state_->start_session(user);
    }
    versions_ = account_state_->versions();

    // Command admission: the intent table first, so every later owner binds there.
    intents_ = std::make_unique<WindowIntents>();
    commands_ = std::make_unique<WindowCommands>(WindowCommandsSetup{
        .window = this,
        .registry = versions_,
        .account = account_state_,
        .closed = [this] { return closed_; },
        .set_page = [this](int index) {
            if (tabs_ != nullptr) tabs_->setCurrentIndex(index);
        },
        .status_label = [this]() -> QLabel* { return status_; },
        .intents = intents_.get(),
    });
    loop_ = std::make_shared<QtEventLoop>(this);

    // Rank and region readings of the session.
    rank_state_ = std::make_shared<tracking::RankStateStore>(versions_);
    region_state_ = std::make_shared<tracking::RegionStateStore>();

    // The once-only stop and the universe boundary, each over its bridge of
    // this window; the bridges reach the window's objects only when they run.
    shutdown_port_ = std::make_unique<WindowShutdownPort>(*this);
    shutdown_bridge_ = std::make_unique<ShutdownBridge>(*shutdown_port_);
    shutdown_coordinator_ = std::make_unique<shell::ClientShutdownCoordinator>(*shutdown_bridge_);
    boundary_port_ = std::make_unique<WindowBoundaryPort>(*this);
    boundary_bridge_ = std::make_unique<UniverseBoundaryBridge>(*boundary_port_);
    universe_boundary_ = std::make_unique<account::UniverseBoundaryCoordinator>(*boundary_bridge_);
    sync_port_ = std::make_unique<WindowSyncPort>(*this);

    // The card metadata layers, on the account's registry.
    metadata_catalog_ = metadata_catalog ? std::move(metadata_catalog)
                                         : std::make_shared<cards::MetadataCatalogRepository>(
                                               root_, nullptr, std::nullopt, std::nullopt, versions_);
    if (metadata_catalog_->store()->versions() != versions_) throw ValueError(ONE_VERSION_AUTHORITY);
    profile_paths_ = std::make_unique<runtime::ProfilePaths>(runtime::resolve_profile_paths(root_));

    // The public server: token-free, sharing the public disk cache; the
    // account client takes its manifest and runtime from it and lends it the
    // statistics components.
    api_->enable_public_cache(root_);
    public_api_ = account::Api::create(shell::configured_public_server(root_), "", options_.api);
    public_api_->enable_public_cache(root_);
    api_->set_public_runtime_source(public_api_);
    public_api_->set_component_source(api_);

    // The account's match store and its settings.
    const runtime::AccountProfilePaths folder = profile_paths_->account(api_->base(), user["id"]);
    if (options_.store && options_.store->path() == folder.database() && options_.store->versions() == versions_) {
        store_ = std::move(options_.store);
    } else {
        store_ = std::make_shared<store::PersistentDataManager>(folder.database(), nullptr, versions_);
    }
    options_.store.reset();
    settings_writes_ = std::make_shared<store::HeldCacheWriter>(store_, "Lorvane settings");
    settings_cache_ = engine::settings_cache(*settings_writes_);
    active_region_ = client_settings().active_region();
    (void)region_state_->observe(Value(active_region_));
    live_upload_ = store::create_live_upload_coordinator(api_, store_, root_);
    history_upload_quota_ = std::make_shared<store::HistoryUploadQuotaStore>(store_);

    // Participation stays on: a missing or outdated stamp is renewed.
    const double now = this->now();
    if (auto stamp = shell::refreshed_participation(store_->cache(store::FEALT_PARTICIPATION), now)) {
        store_->cache(store::FEALT_PARTICIPATION, *stamp);
    }

    publication_state_ = std::make_unique<account::PublishedArtifactStateStore>(
        account_state_->snapshot()->profile_id, versions_);
    ui_results_ = std::make_shared<runtime::ResultBuffer>();
    query_state_ = std::make_shared<runtime::QueryStateStore>();
    collection_state_ = std::make_shared<cards::CollectionStateStore>(folder.identity(), active_region_, versions_);
    derived_results_ = std::make_shared<runtime::DerivedResultCache>(runtime::DEFAULT_DERIVED_CACHE_ENTRIES,
                                                                     runtime::DerivedResultCache::Clock{}, versions_);
    advisor_inputs_ = std::make_shared<engine::AdvisorInputBuilder>(derived_results_);
    advisor_core_ = std::make_shared<engine::AdvisorCalculator>(derived_results_);
    api_->set_network_cache_root(folder.fealt_packages());
    make_fealt_state();

    // The calculation inputs: one reader per dataset a lease can take.
    std::map<runtime::DatasetRef, runtime::SourceReader> readers;
    readers.emplace(std::string("account"), account_state_->lease_reader());
    readers.emplace(std::string("matches"), store_->memory().lease_reader());
    readers.emplace(std::string("exclusions"), store_->memory().lease_reader());
    for (const char* name : {"universe", "classifier", "stats", "advisor", "observer"}) {
        readers.emplace(std::string(name), publication_state_->lease_reader());
    }
    readers.emplace(std::string("metadata"), metadata_catalog_->store()->lease_reader());
    readers.emplace(std::string("rank"), rank_state_->lease_reader());
    readers.emplace(std::string(fealt::FEALT_DATASET), fealt_state_->lease_reader());
    // The recipe and the catalog editions belong to pages built later; their
    // readers look for the stores when a lease is taken.
    recipe_slot_ = std::make_shared<RecipeSlot>();
    edition_slot_ = std::make_shared<EditionSlot>();
    readers.emplace(std::string(engine::SETTINGS_DATASET), recipe_lease_reader(recipe_slot_));
    readers.emplace(std::string(engine::CATALOG_EDITIONS_DATASET), edition_lease_reader(edition_slot_));
    for (std::string_view region : contract::REGIONS) {
        readers.emplace(versions_->key(std::string("owned_collection"), std::string(region)),
                        collection_state_->reader(region));
    }
    snapshot_leases_ = std::make_shared<runtime::SnapshotLeaseProvider>(versions_, std::move(readers));
    // Deadlines are set and judged by the window's own clock.
    calculation_gate_ = std::make_shared<runtime::CalculationResultGate>(versions_, options_.wall_clock);
    calculation_inputs_ = std::make_shared<runtime::CalculationRequestBuilder>(snapshot_leases_, options_.wall_clock);
    derived_source_pending_ = false;
    connect(this, &Window::_derived_source_refresh, this,
            guarded("derived sources", [this] { _calculate_derived_sources(); }), Qt::QueuedConnection);
    change_router_ = std::make_unique<runtime::DomainChangeRouter>(runtime::APPLICATION_DEPENDENCIES());

    closed_ = false;
    patches_ = store_->cache("patch_catalog");
    if (!patches_.is_list()) patches_ = Value::list({});
    set_global_snapshot(shell::restored_global_snapshot(store_->cache("global_cascade"), now));

    // The account lane, its runner and the sign-out over it.
    jobs_ = new Jobs(this, true, ui_results_->operations(), "account-request", account_state_->lane_scope());
    job_runner_port_ = std::make_unique<WindowJobRunnerPort>(*this);
    job_runner_ = std::make_unique<shell::JobRunner>(*jobs_, *job_runner_port_);
    auto delete_token = options_.delete_token
                            ? options_.delete_token
                            : std::function<bool(const std::string&)>(
                                  [](const std::string& origin) { return platform::delete_session_token(origin); });
    signout_coordinator_ = std::make_shared<account::SignOutCoordinator>(api_, account_state_, std::move(delete_token));
    sign_out_port_ = std::make_unique<WindowSignOutPort>(*this);
    sign_out_flow_ = std::make_unique<account::SignOutFlow>(signout_coordinator_, *sign_out_port_);
    intents_->bind("sign_out", [this](const CommandArguments&) -> Value {
        sign_out();
        return Value();
    });

    // The cached card universe, published to the window's readers.
    Value registry = window_card_registry(*store_, options_.registry);
    options_.registry = Value();
    // The capture encoder's card index is made on a thread of its own while
    // the pages are built; match detection starts with it at the end here.
    std::optional<capture::UniverseIndexAhead> universe_ahead;
    if (registry.is_map() && registry["validated"] == Value(true)) universe_ahead.emplace(registry);
    bind_fealt_universe(registry);
    {
        account::PublicationCommit change;
        change.registry = registry;
        publication_state_->commit(change);
    }
    deck_resolver_ = std::make_unique<cards::DeckResolver>(root_, publication_state_->registry(), metadata_catalog_);
    CardDataCache deck_art = make_card_data_cache(root_, this, metadata_catalog_);
    deck_art_cache_ = std::move(deck_art.cache);
    deck_art_signals_ = deck_art.carrier;

    // The native window: title, icon, style sheet and a 16:9 first size.
    configure_shell_window(
        *this, application_style_sheet(), [](const QWidget& window) { return available_content_size(window); },
        [](int width, int height, std::optional<QSize> bounds) {
            return aspect_size(width, height, WINDOW_WIDTH, WINDOW_HEIGHT, bounds);
        },
        {WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT}, icon_from_file,
        [this](std::string_view name) { return package_asset(name, options_.assets_root); });

    // The shell chrome, its named widgets and its intents. The shell is a top
    // level from the start, as the canvas host embeds it: taking a built shell
    // out of the window would restyle every widget in it once more. Until the
    // host takes it, the window's constructor owns it. At start-up the chrome
    // was made ahead, while the account file was read.
    const QString public_server = public_server_display_name(QString::fromStdString(public_api_->base()));
    std::unique_ptr<ApplicationShellView> shell =
        options_.shell ? options_.shell->take(public_server, options_.assets_root) : nullptr;
    options_.shell.reset();
    if (!shell) shell = make_application_shell(public_server, options_.assets_root);
    shell_view_ = shell.get();
    chrome_ = shell_view_->chrome();
    tabs_ = chrome_.tabs;
    status_ = chrome_.status;
    wire_shell();
    update_host_ = std::make_unique<WindowUpdateHost>(*this);
    update_controller_ =
        new UpdateController(*update_host_, chrome_.update_button, ui_results_->operations(), commands_->bridge());

    // The one large card preview of every deck strip and card list.
    deck_preview_popup_ = new CardPreviewPopup(shell_view_);
    build_pages();
    _install_context_help();
    _build_sidebar_navigation();
    bind_window_intents();
    bind_navigation_intents();
    bind_page_intents();
    bind_fealt_intents();
    bind_catalog_intents();

    UiCommandBridge* bridge = commands_->bridge();
    if (!options_.defer_hidden_pages) wire_history_sections();
    // Every plain tool tip left in the chrome and the pages shows the help card.
    style_existing_tooltips(*shell_view_);
    // A page made later is made before the page change reaches the window.
    connect(tabs_, &QTabWidget::currentChanged, this, guarded("page shown", [this](int index) { ensure_page(index); }));
    connect(tabs_, &QTabWidget::currentChanged, this,
            guarded("page changed", bridge->forward("app._page_changed", 1)));
    _page_changed(0);
    // The pages' scroll areas that take the wheel first, in order of claim.
    std::vector<QAbstractScrollArea*> wheel_areas{advisor_page_->advisor_view()->rankings(),
                                                  advisor_page_->recommendations_scroll()};
    if (history_page_ != nullptr) {
        for (QAbstractScrollArea* area : history_tab_->wheel_areas()) wheel_areas.push_back(area);
        wheel_areas.push_back(stream_replays_->table());
    }
    if (global_ledger_ != nullptr) wheel_areas.push_back(global_ledger_->matrix());
    for (QAbstractScrollArea* area : fealt_wheel_areas()) wheel_areas.push_back(area);
    if (tournament_lab_ != nullptr) {
        for (QAbstractScrollArea* area : tournament_wheel_areas(tournament_lab_)) wheel_areas.push_back(area);
    }
    canvas_host_ = install_canvas_host(*this, shell.release(), wheel_areas);
    first_paint_ = new FirstPaintQueue(*this, canvas_host_->viewport());
    // The window opens with the keyboard in the shell, on the selected page.
    canvas_host_->setFocus(Qt::OtherFocusReason);
    (void)shell_view_->focus_selected_item();
    // Moving parts made in the shell took the shell for their window; now that
    // it is on the canvas they watch the canvas and the window too.
    for (auto* motion : shell_view_->findChildren<MotionLifecycleController*>()) {
        const auto& watched = motion->watched_windows();
        if (watched.size() == 1 && watched.front() == shell_view_) Q_EMIT motion->_structureChanged();
    }
    if (auto* inspector = dynamic_cast<PublishedMetaView*>(published_meta_)) inspector->set_card_preview(deck_preview_popup_);

    // The cached registry with card aliases from local card data; its
    // archetype names and display data go to the stored records.
    Value hydrated = account::hydrate_capture_registry(registry, root_, metadata_catalog_);
    if (hydrated.is_map()) {
        if (const Value* validated = hydrated.find("validated"); validated != nullptr && *validated == Value(true)) {
            // Start-up may have just written this very registry: the file
            // then holds its body already.
            if (!store_->holds_written_cache(store::CARD_UNIVERSE_REGISTRY, hydrated)) {
                store_->cache(store::CARD_UNIVERSE_REGISTRY, hydrated);
            }
            after_first_paint("capture history retry", [this] { _retry_capture_history(); });
        }
        const Value* names = hydrated.find("archetype_names");
        const Value* by_class = hydrated.find("archetype_names_by_class");
        store_->apply_archetype_labels(names != nullptr ? *names : Value::map({}),
                                       by_class != nullptr ? *by_class : Value::map({}));
        store_->apply_registry_display(hydrated);
    }
    // The history tables fill once the window shows: their page is not in
    // its first picture.
    refresh_local_start();

    // Match detection over the profile's capture lock, from the saved fields.
    {
        const engine::CaptureSettings saved = client_settings().capture();
        set_capture_path_text(QString::fromStdString(saved.path()));
        set_capture_name_text(QString::fromStdString(saved.player()));
    }
    capture_port_ = std::make_unique<WindowCapturePort>(*this);
    auto rank_book = std::make_shared<tracking::RankBook>();
    capture_control_ = std::make_shared<tracking::CaptureControl>(tracking::CaptureControlSetup{
        .store = store_,
        .profile_root = root_,
        .metadata_catalog = metadata_catalog_,
        .results = ui_results_,
        .request_builder = calculation_inputs_,
        .gate = calculation_gate_,
        .loop = loop_,
        .port = capture_port_.get(),
        .ranks = rank_book,
        .rank_state = rank_state_,
        .region_state = region_state_,
        .wall_clock = options_.wall_clock,
    });
    intents_->bind("toggle_capture", [this](const CommandArguments&) -> Value {
        toggle_capture();
        return Value();
    });
    intents_->bind("choose_capture_folder", [this](const CommandArguments&) -> Value {
        choose_capture_folder();
        return Value();
    });

    recovery_port_ = std::make_unique<WindowRecoveryPort>(*this);
    capture_recovery_ = std::make_unique<tracking::CaptureRecoveryController>(
        store_, root_, ui_results_, loop_, metadata_catalog_, calculation_inputs_, calculation_gate_, *recovery_port_);

    // The rank road, shared bookkeeping with match detection.
    rank_port_ = std::make_unique<WindowRankPort>(*this);
    rank_controller_ = std::make_shared<tracking::RankWindowController>(
        *rank_port_, loop_, store_, rank_book, rank_state_, region_state_, capture_control_,
        ui_results_->operations(), options_.rank_reader, options_.wall_clock);
    capture_control_->set_rank_hooks(rank_controller_);
    rank_controller_->restore_active_region();

    // Match capture encodes against the cached universe.
    try {
        capture_encoder_ = universe_ahead ? universe_ahead->encoder(hydrated)
                                          : capture::CaptureEncoder::from_registry(hydrated);
    } catch (const ValueError& error) {
        status_->setText(QString::fromStdString(std::string(CAPTURE_NEEDS_UNIVERSE) + error.what()));
    } catch (const std::filesystem::filesystem_error& error) {
        status_->setText(QString::fromStdString(std::string(CAPTURE_NEEDS_UNIVERSE) + error.what()));
    }

    // The window's timers.
    rank_controller_->start_rank_timer();
    global_attempt_ = 0;
    sync_timer_ = new QTimer(this);
    sync_timer_->setInterval(SYNC_INTERVAL_MS);
    connect(sync_timer_, &QTimer::timeout, this, guarded("background sync", [this] { _background_sync(); }));
    sync_timer_->start();
    refresh_queue_ = std::make_unique<shell::ScheduledRefreshQueue>(
        loop_, [this] { return closed_; }, [this] { return jobs_ == nullptr || jobs_->busy(); });
    snapshot_timer_ = fixed_publication_timer(
        this, [this] { _snapshot_refresh(); }, SNAPSHOT_PERIOD, PUBLICATION_OFFSET, {}, options_.wall_clock);
    personal_publication_timer_ =
        fixed_publication_timer(this, [this] { _personal_snapshot_refresh(); }, PERSONAL_PUBLICATION_PERIOD,
                                PUBLICATION_OFFSET, {}, options_.wall_clock);

    // Dataset changes reach the window as plans on the GUI thread.
    domain_plan_port_ = std::make_unique<WindowDomainPlanPort>(*this);
    domain_change_bridge_ = new DomainChangeBridge(versions_, *change_router_, this);
    connect(domain_change_bridge_, &DomainChangeBridge::changed, this,
            guarded(DOMAIN_PLAN_DISPATCH, [this](const runtime::InvalidationPlan& plan) {
                dispatch_domain_plan(*domain_plan_port_, plan);
            }));

    overlay_owner_ = std::make_unique<WindowOverlayOwner>(*this, options_.assets_root);
    tracking_overlay_ = new OverlayController(this, *overlay_owner_);

    bind_sync_intents();
    require_intent_owners();
    // Detection starts now; its first result is handled once the window has
    // painted, so the first picture does not wait on it.
    capture_control_->hold_results();
    toggle_capture();
    after_first_paint("capture first result", [this] { capture_control_->release_results(); });
    refresh_rank();

    // Queued ahead of anything the first reads start (the rank read's Global
    // load among them), so its answer comes first on the status line and the
    // Global publication's text is the one left standing.
    QTimer::singleShot(0, this, guarded("queue observer", [this] {
                           _queue_scheduled_refresh("observer", [this] { load_premium(); });
                       }));
    // The Evidence Alchemy workshop's artwork is decoded beside the window
    // once it is shown, so that the section's first paint finds it.
    after_first_paint("workshop art", [this] {
        if (advisor_page_ != nullptr && advisor_page_->advisor_tuning() != nullptr &&
            advisor_page_->advisor_tuning()->workshop != nullptr) {
            advisor_page_->advisor_tuning()->workshop->read_art_ahead();
        }
    });
    build_deferred_pages();
}

void Window::after_first_paint(std::string where, std::function<void()> step) {
    if (first_paint_ == nullptr) {
        QTimer::singleShot(0, this, guarded(where, std::move(step)));
        return;
    }
    first_paint_->add(std::move(where), std::move(step));
}

Window::~Window() {
    // A window destroyed without a close stops the same way first.
    if (shutdown_coordinator_ && !shutdown_coordinator_->requested()) {
        try {
            (void)shutdown_coordinator_->begin();
        } catch (...) {
            runtime::report_uncaught("shutdown", std::current_exception());
        }
    }
    // The remembered settings are in the file once the window is gone, also
    // when a page that outlives these members still holds their writer.
    if (settings_writes_) settings_writes_->flush();
}

void Window::wire_shell() {
    UiCommandBridge* bridge = commands_->bridge();
    auto forward = [&](auto signal, const char* name, std::size_t count) {
        connect(shell_view_, signal, this, guarded(name, bridge->forward(name, count)));
    };
    forward(&ApplicationShellView::help_requested, "app._open_page_help", 0);
    forward(&ApplicationShellView::overlay_requested, "app.show_tracking_overlay", 0);
    forward(&ApplicationShellView::sync_requested, "app.sync_card_collection", 0);
    forward(&ApplicationShellView::signout_requested, "app.sign_out", 0);
    forward(&ApplicationShellView::feedback_requested, "app.open_feedback", 0);
    forward(&ApplicationShellView::fealt_players_requested, "app._show_fealt_players", 0);
    forward(&ApplicationShellView::page_requested, "ui.page", 1);
    forward(&ApplicationShellView::advisor_main_requested, "app._mira_navigation_clicked", 0);
    forward(&ApplicationShellView::history_main_requested, "app._history_navigation_clicked", 0);
    forward(&ApplicationShellView::advisor_section_requested, "app._open_advisor_section", 1);
    forward(&ApplicationShellView::history_section_requested, "app._open_history_section", 1);
    forward(&ApplicationShellView::spy_reports_requested, "app.show_spy_reports", 0);
}

QWidget* Window::placeholder(const char* name) {
    auto* page = new QWidget(tab_page_parent(tabs_));
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

void Window::add_page(QWidget* page, const std::string& tab_text) {
    tabs_->addTab(page, QString::fromStdString(tab_text));
}

void Window::build_pages() {
    // Advisor (0): its sections; Spy Reports becomes section 2.
    _build_advisor();

    // Match History (1).
    _build_records();

    _build_card_collection();                         // 2
    fealt_index_ = tabs_->addTab(hidden_page([this](QWidget* parent) { return _build_friends(parent); }),
                                 QStringLiteral("Fealt"));  // 3
    _build_premium();
    add_page(placeholder("emptyPage4"), "");         // 4
    add_page(placeholder("emptyPage5"), "");         // 5

    // Made with Match History when that page is made later.
    if (!options_.defer_hidden_pages) _build_stream_replays();

    _build_published_meta();  // 6
    add_page(placeholder("emptyPage7"), "");                   // 7

    // The device's catalog editions are read by the Advisor's calculations
    // whether or not the Global decks page is made yet.
    fill_edition_slot(*edition_slot_, store_, versions_);
    catalog_index_ = tabs_->addTab(hidden_page([this](QWidget* parent) { return _build_global_decks(parent); }),
                                   QStringLiteral("Global decks"));  // 8
    add_page(placeholder("emptyPage9"), "");                                          // 9
    tabs_->setTabVisible(9, false);

    global_stats_index_ = tabs_->addTab(hidden_page([this](QWidget* parent) -> QWidget* {
                                            _build_global_ledger(parent);
                                            return global_ledger_;
                                        }),
                                        QStringLiteral("Global Stats"));  // 10
    tournament_index_ = tabs_->addTab(hidden_page([this](QWidget* parent) -> QWidget* {
                                          _build_tournament_lab(parent);
                                          return tournament_lab_;
                                      }),
                                      QStringLiteral("Tournament Lab"));  // 11
    page_meta_.push_back(shell::TOURNAMENT_PAGE_META);
    _build_source_extensions();  // 12 and up

    for (int hidden : {6, 5, 4, 7}) tabs_->setTabVisible(hidden, false);
}

QWidget* Window::_build_global_decks(QWidget* parent) {
    UiCommandBridge* bridge = commands_->bridge();
    catalog_library_ = create_catalog_page(
        CatalogPageOptions{
            .store = store_,
            .settings_writes = settings_writes_,
            .resolver = deck_resolver_.get(),
            .art_cache = deck_art_cache_.get(),
            .art_signals = deck_art_signals_,
            .popup = deck_preview_popup_,
            .previous_loader = std::make_shared<catalog::PreviousCatalogLoader>(
                [this](const catalog::PreviousEditionRequest& request) {
                    return _load_previous_catalog(Value(request->version), request->registry);
                }),
            .bridge = bridge,
            .query_engine = std::make_shared<engine::CatalogQueryEngine>(derived_results_),
            .buffer = ui_results_,
            .query_state = query_state_.get(),
            .request_builder = calculation_inputs_,
            .gate = calculation_gate_,
            .versions = versions_,
            .edition_slot = edition_slot_,
        },
        true, nullptr);
    connect(catalog_library_, &CatalogPage::evidenceRefreshRequested, this,
            guarded("catalog evidence",
                    [this] { _queue_scheduled_refresh("catalog-evidence", [this] { _request_derived_sources(); }); }),
            Qt::QueuedConnection);
    connect(catalog_library_, &CatalogPage::anchorRequested, this,
            guarded("catalog anchor", bridge->forward("app._open_deck_anchor_profile", 1)));
    // Made at once, the scroll area starts as the tab widget's own child: the
    // first picture of its scroll bar depends on it.
    catalog_scroll_ = new QScrollArea(options_.defer_hidden_pages ? parent : tabs_);
    catalog_scroll_->setObjectName(QStringLiteral("globalDecksScroll"));
    catalog_scroll_->setWidgetResizable(true);
    catalog_scroll_->setFrameShape(QFrame::NoFrame);
    catalog_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    catalog_scroll_->setWidget(catalog_library_);
    return catalog_scroll_;
}

void Window::_build_global_ledger(QWidget* parent) {
    UiCommandBridge* bridge = commands_->bridge();
    global_ledger_ = new GlobalStatsLedger(store_, parent, query_state_.get());
    connect(global_ledger_, &GlobalStatsLedger::refreshRequested, this,
            guarded("global stats refresh", bridge->forward("app.load_global", 0)));
    connect(global_ledger_, &GlobalStatsLedger::catalogRequested, this,
            guarded("global stats catalog", bridge->forward("app._open_global_catalog_deck", 1)));
    if (canvas_host_ != nullptr) {
        canvas_host_->wheel_scroll_areas.emplace_back(global_ledger_->matrix());
        // Made after the window: the players of the window's state now.
        refresh_players();
    }
}

void Window::_build_tournament_lab(QWidget* parent) {
    tournament_lab_ = new TournamentLab(
        TournamentLab::Setup{
            .store = store_,
            .settings_writes = settings_writes_,
            .bridge = commands_->bridge(),
            .results = ui_results_,
            .request_builder = calculation_inputs_,
            .gate = calculation_gate_,
            .query_state = query_state_.get(),
        },
        parent);
    connect(tournament_lab_, &TournamentLab::evidenceRefreshRequested, this,
            guarded("tournament evidence",
                    [this] { _queue_scheduled_refresh("tournament-evidence", [this] { _request_derived_sources(); }); }),
            Qt::QueuedConnection);
    if (canvas_host_ != nullptr) {
        for (QAbstractScrollArea* area : tournament_wheel_areas(tournament_lab_)) {
            canvas_host_->wheel_scroll_areas.emplace_back(area);
        }
    }
}

QWidget* Window::hidden_page(std::function<QWidget*(QWidget* parent)> build, QTabWidget* pages) {
    if (pages == nullptr) pages = tabs_;
    if (!options_.defer_hidden_pages) return build(tab_page_parent(pages));
    // A holder in the page's place; the page fills it once it is made.
    auto* holder = new QWidget(tab_page_parent(pages));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    deferred_pages_.push_back(DeferredPage{.holder = holder, .build = std::move(build)});
    return holder;
}

void Window::ensure_page(int index) {
    if (deferred_pages_.empty() || tabs_ == nullptr) return;
    ensure_holder(tabs_->widget(index));
}

void Window::ensure_holder(QWidget* holder) {
    if (deferred_pages_.empty() || holder == nullptr) return;
    const auto found = std::find_if(deferred_pages_.begin(), deferred_pages_.end(),
                                    [holder](const DeferredPage& page) { return page.holder == holder; });
    if (found == deferred_pages_.end()) return;
    DeferredPage deferred = std::move(*found);
    deferred_pages_.erase(found);
    if (!deferred.holder) return;
    QWidget* page = deferred.build(deferred.holder);
    if (page == nullptr) return;
    deferred.holder->layout()->addWidget(page);
    page->show();
    // What the constructor does for the pages it builds: the help cards of
    // plain tool tips, and moving parts that watch the canvas and the window.
    _install_context_help(*page);
    style_existing_tooltips(*page);
    for (auto* motion : page->findChildren<MotionLifecycleController*>()) {
        const auto& watched = motion->watched_windows();
        if (watched.size() == 1 && watched.front() == shell_view_) Q_EMIT motion->_structureChanged();
    }
}

void Window::build_deferred_pages() {
    if (deferred_pages_.empty()) return;
    // Queued from the first step, so that the steps added once the window is
    // made (the first-use guide) come before them; then one page per step,
    // in the order of the tabs.
    after_first_paint("queue pages", [this] {
        for (const DeferredPage& deferred : deferred_pages_) {
            after_first_paint("build page", [this, holder = deferred.holder] {
                if (!holder) return;
                const QScopedValueRollback in_step(making_page_in_step_, true);
                ensure_holder(holder);
            });
            if (deferred.holder == history_place_) after_first_paint("history records", [this] { fill_made_history(); });
        }
    });
}

void Window::bind_window_intents() {
    intents_->bind("_open_page_help", [this](const CommandArguments&) -> Value {
        _open_page_help();
        return Value();
    });
    intents_->bind("open_feedback", [this](const CommandArguments&) -> Value {
        open_feedback();
        return Value();
    });
}

void Window::bind_page_intents() {
    intents_->bind("load_global", [this](const CommandArguments&) -> Value {
        load_global();
        return Value();
    });
    intents_->bind("load_premium", [this](const CommandArguments&) -> Value {
        load_premium();
        return Value();
    });
    intents_->bind("show_spy_reports", [this](const CommandArguments&) -> Value {
        show_spy_reports();
        return Value();
    });
    intents_->bind("show_tracking_overlay", [this](const CommandArguments&) -> Value {
        show_tracking_overlay();
        return Value();
    });
}

void Window::require_intent_owners() {
    // A declared intent without its owner ends the construction.
    intents_->require_owners();
}

Value Window::user() const {
    const auto snapshot = account_state_->snapshot();
    if (snapshot->active) return snapshot->user;
    if (retired_snapshot_) return retired_snapshot_->user;
    return snapshot->user;
}

void Window::set_user(const Value& user) {
    if (!account_state_) {
        account_state_ = std::make_shared<account::AccountStateStore>(profile_id_of(root_));
        account_state_->start_session(user);
        return;
    }
    account_state_->replace(user);
}

engine::ClientSettingsRepository Window::client_settings() const {
    return engine::ClientSettingsRepository(*settings_cache_);
}

Value Window::global_snapshot() const { return publication_state_->advisor(); }

void Window::set_global_snapshot(const Value& snapshot) {
    account::PublicationCommit change;
    change.advisor = snapshot;
    publication_state_->commit(change);
}

void Window::keep_retired_snapshot(std::shared_ptr<const account::AccountStateSnapshot> snapshot) {
    if (snapshot && snapshot->active) retired_snapshot_ = std::move(snapshot);
}

void Window::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    auto rule = [&] { aspect_resize_rule(*this, *event, aspect_resizing_); };
    run_guarded("window resize", rule);
}

void Window::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    auto refit = [&] { refit_after_state_change(*this, canvas_host_, *event); };
    run_guarded("window state change", refit);
}

bool Window::nativeEvent(const QByteArray& event_type, void* message, qintptr* result) {
    bool handled = false;
    auto sizing = [&] { handled = native_aspect_resize(*this, message); };
    run_guarded("window native event", sizing);
    if (handled) {
        *result = 1;
        return true;
    }
    return QMainWindow::nativeEvent(event_type, message, result);
}

void Window::closeEvent(QCloseEvent* event) {
    try {
        (void)shutdown_coordinator_->begin();
    } catch (...) {
        // The close still goes ahead; a later close tries the stop again.
        runtime::report_uncaught("shutdown", std::current_exception());
    }
    QMainWindow::closeEvent(event);
}

void Window::sign_out() { sign_out_flow_->sign_out(); }

void Window::_retire_account_session() {
    const auto snapshot = account_state_->snapshot();
    if (snapshot->active) retired_snapshot_ = snapshot;
    account_state_->end_session();
}

std::function<void(std::string)> Window::history_progress_callback() {
    // The loop outlives the window in the callback; once the window is gone
    // it drops what is posted, and the pointer is read on the GUI thread only.
    return [loop = loop_, self = QPointer<Window>(this), scope = account_state_->capture_scope()](std::string message) {
        loop->post([self, scope, message = std::move(message)] {
            if (self) self->_receive_history_progress(scope, message);
        });
    };
}

std::function<void()> Window::history_state_callback() {
    return [loop = loop_, self = QPointer<Window>(this), scope = account_state_->capture_scope()] {
        loop->post([self, scope] {
            if (self) self->_receive_history_state(scope);
        });
    };
}

void Window::_receive_history_progress(const std::optional<account::AccountScope>& scope,
                                       const std::string& message) {
    if (closed_ || !account_state_->is_current(scope) || status_ == nullptr) return;
    status_->setText(QString::fromStdString(message));
}

void Window::_receive_history_state(const std::optional<account::AccountScope>& scope) {
    if (closed_ || !account_state_->is_current(scope)) return;
    refresh_history_sources();
}

void Window::refresh_rank() {
    if (options_.rank_refresh) return options_.rank_refresh();
    rank_controller_->refresh_rank();
}

void Window::toggle_capture() {
    if (options_.capture_toggle) return options_.capture_toggle();
    capture_control_->toggle_capture();
}

void Window::choose_capture_folder() { capture_control_->choose_capture_folder(); }

double Window::now() const { return options_.wall_clock ? options_.wall_clock() : wall_time(); }

const std::string& Window::active_region() const noexcept { return region_state_->snapshot().active; }

std::optional<engine::StatsBlendSettings> Window::blend_settings() const {
    const auto store = recipe_slot_->store.load();
    if (!store) return std::nullopt;
    return store->snapshot()->configuration.settings();
}

void Window::set_blend_settings(const engine::StatsBlendSettings& settings) {
    if (advisor_page_ != nullptr) {
        advisor_page_->set_blend_settings(settings);
        return;
    }
    if (const auto store = recipe_slot_->store.load()) {
        (void)store->set_settings(settings);
        return;
    }
    recipe_slot_->store.store(
        std::make_shared<engine::RecipeStateStore>(client_settings().recipe().with_settings(settings), versions_));
}


void Window::show_tracking_overlay() {
    if (!closed_ && tracking_overlay_ != nullptr) tracking_overlay_->open_settings();
}

}  // namespace lorvane::ui
