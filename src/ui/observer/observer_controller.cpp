/*
 * Turns an observer view's filters into queries, runs them and hands accepted results back to the
 * view. Queries go through render, which calculates in place when no engine was supplied and
 * otherwise submits to a channel whose ready signal leads to query_ready. The dataset revision in
 * the page state ties a result to its artifact, and a result that arrives while the page is hidden
 * waits there for on_show. attach has to come first, as it sets the view and the channel; after
 * close_calculations, closed() makes the rendering and result paths return early.
 */
#include "ui/observer/observer_controller.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "account/published/published_artifact_state.h"
#include "base/error.h"
#include "engine/settings/client_settings.h"
#include "features/observer/observer_page_logic.h"
#include "features/observer/observer_query_engine.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/observer/moonlight_layout.h"
#include "ui/observer/observer_line_timeline.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/rank_voyage_map.h"

namespace lorvane::ui {

namespace {

// The same key is used for the query store, the result buffer and the source looked up in a
// calculation request, so these uses have to stay in step.
constexpr std::string_view SPY_CONTROLLER_SECTION = "observer";

// Index -1, as in a box without a selection, and an entry that holds no Value both yield a default
// Value instead of failing.
Value spy_controller_item_data(const QComboBox* box, int index) {
    const QVariant data = box->itemData(index);
    return data.canConvert<Value>() ? data.value<Value>() : Value();
}

Value spy_controller_current_data(const QComboBox* box) { return spy_controller_item_data(box, box->currentIndex()); }

// Selects the first entry whose data equals the value without a signal;
// true when one was found.
bool spy_controller_restore_choice(QComboBox* box, const Value& wanted) {
    for (int i = 0; i < box->count(); ++i) {
        if (observer::item_data_matches(spy_controller_item_data(box, i), wanted)) {
            // The blocker silences every listener of the box, so widgets that mirror the choice
            // have to be updated by the caller, as restore_preferences does for the rank map.
            const QSignalBlocker blocker(box);
            box->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Wraps the model as a shared Object so it can travel as a plain Value; query_ready gets it back
// with object_as.
Value spy_controller_model_value(observer::ObserverViewModelPtr model) {
    return Value(std::shared_ptr<const Object>(std::move(model)));
}

}  // namespace

ObserverController::ObserverController(ObserverControllerOptions options)
    : engine_(std::move(options.query_engine)), buffer_(std::move(options.buffer)),
      publication_state_(std::move(options.publication_state)), query_state_(std::move(options.query_state)),
      calculation_inputs_(std::move(options.calculation_inputs)),
      calculation_gate_(std::move(options.calculation_gate)), ui_commands_(options.ui_commands),
      preferences_(std::move(options.preferences)) {
    // render submits the versions it takes from the inputs, and the gate has to judge them against
    // the same version source. Inputs without a gate, or with a gate on another source, are
    // therefore refused at construction.
    if (calculation_inputs_ &&
        (!calculation_gate_ || calculation_gate_->versions() != calculation_inputs_->versions())) {
        throw ValueError(std::string(observer::OBSERVER_VERSION_AUTHORITY));
    }
    // Has to be read before the fallback engine is created on the next line; after that engine_ is
    // never null and each page would count as asynchronous.
    asynchronous_ = engine_ != nullptr;
    if (!engine_) engine_ = std::make_shared<observer::ObserverQueryEngine>();
    // These fallbacks let the other methods use both stores without null checks. preferences_ and
    // calculation_inputs_ may stay null and are tested where they are used.
    if (!publication_state_) publication_state_ = std::make_shared<account::PublishedArtifactStateStore>();
    if (!query_state_) query_state_ = std::make_shared<runtime::QueryStateStore>();
}

ObserverController::~ObserverController() = default;

LatestCalculation* ObserverController::channel() const noexcept { return channel_.data(); }

ObserverView* ObserverController::attach(ObserverView* view) {
    view_ = view;
    // From here the view owns the controller, so deleting the view deletes both.
    setParent(view);
    ObserverPageState& state = view->state();
    const std::shared_ptr<account::PublishedArtifactStateStore> store = publication_state_;
    // The callbacks hold the store itself rather than the controller, so they remain valid for as
    // long as the page state keeps them.
    state.read_artifact = [store] { return store->observer(); };
    state.write_artifact = [store](const Value& artifact) {
        (void)store->commit(account::PublicationCommit{.observer = artifact});
    };

    channel_ = new LatestCalculation(view, buffer_, std::string(SPY_CONTROLLER_SECTION), calculation_gate_);
    // When no buffer was supplied, the channel's own is adopted, so that set_artifact and
    // close_calculations clear the one the channel really uses.
    if (!buffer_) buffer_ = channel_->buffer();
    state.observer_calculation = channel_.data();
    connect(channel_.data(), &LatestCalculation::ready, this,
            guarded("ObserverController.ready",
                    [this](const Value& value, const QString& error) { query_ready(value, error); }));
    connect(channel_.data(), &LatestCalculation::outdated, this,
            guarded("ObserverController.outdated", [this](const QString& reason) { calculation_outdated(reason); }));

    view->write_artifact(Value::map({}));
    view->attach(this);

    // The handlers go through a guarded pointer, which turns null when the controller is
    // destroyed. The predicate passed last is false from then on, and also once the page is
    // closed.
    const QPointer<ObserverController> self(this);
    using Args = runtime::CommandArguments;
    commands_ = std::make_unique<UiCommandGroup>(
        view, "observer",
        UiCommandGroup::Handlers{{"query",
                                  [self](const Args&) {
                                      if (self) self->render();
                                      return Value();
                                  }},
                                 {"graph",
                                  [self](const Args&) {
                                      if (self) self->render_graph();
                                      return Value();
                                  }}},
        ui_commands_, [self] { return self && !self->closed(); });

    // Runs before the save connections below exist, so nothing it changes can write half-restored
    // preferences back.
    restore_preferences();

    using Index = void (QComboBox::*)(int);
    constexpr Index changed = &QComboBox::currentIndexChanged;
    // Qt calls directly connected slots in the order of connection, so the preferences are saved
    // before the query connected next starts.
    connect(view, &ObserverView::queryRequested, this,
            guarded("ObserverController.saveOnQuery", [this] { save_preferences(); }));
    connect(view, &ObserverView::queryRequested, this, guarded("ObserverController.query", [this] {
                if (commands_) (void)commands_->callback("query")();
            }));
    connect(view->metric_combo, changed, this,
            guarded("ObserverController.saveOnMetric", [this](int) { save_preferences(); }));
    // Binds to the chart the view has at this moment; a chart put in its place later would not be
    // connected.
    if (auto* line = qobject_cast<ObserverLineTimeline*>(view->chart)) {
        connect(line, &ObserverLineTimeline::seriesToggled, this,
                guarded("ObserverController.saveOnSeries", [this](const Value&, bool) { save_preferences(); }));
    }
    connect(view, &ObserverView::graphRequested, this, guarded("ObserverController.graph", [this] {
                if (commands_) (void)commands_->callback("graph")();
            }));
    connect(view, &ObserverView::shown, this, guarded("ObserverController.shown", [this] { on_show(); }));
    connect(view, &ObserverView::closeRequested, this,
            guarded("ObserverController.close", [this] { close_calculations(); }));
    return view;
}

// A missing view counts as closed, so a method that has passed this test may dereference view_.
bool ObserverController::closed() const { return !view_ || view_->state().closed; }

// False for a synchronous controller, whose results are applied at once even when the page is not
// visible.
bool ObserverController::hidden() const { return asynchronous_ && view_ && !view_->isVisible(); }

void ObserverController::restore_preferences() {
    if (!preferences_ || !view_) return;
    ObserverView& view = *view_;
    const observer::SpyPreferences restored =
        observer::restore_spy_preferences(preferences_->spy_preferences(), preferences_->active_region());
    (void)spy_controller_restore_choice(view.region, restored.region);
    (void)spy_controller_restore_choice(view.duration, restored.duration);
    // The rank map and the all-ranks button follow only when the rank was found. The rank is read
    // back from the box, so they get the entry's own data, and a null rank is what checks the
    // button.
    if (spy_controller_restore_choice(view.rank, restored.rank)) {
        const Value rank = spy_controller_current_data(view.rank);
        view.rank_map->set_rank(rank);
        view.all_ranks_button->setChecked(rank.is_null());
    }
    (void)spy_controller_restore_choice(view.metric_combo, restored.metric);
    if (auto* line = qobject_cast<ObserverLineTimeline*>(view.chart)) {
        line->set_disabled_keys(ObserverLineTimeline::DisabledKeys(restored.disabled.begin(), restored.disabled.end()));
    }
}

// Writes region, duration, rank, metric and disabled series together on each call, whichever of
// them changed.
void ObserverController::save_preferences() {
    if (!preferences_ || !view_) return;
    const ObserverView& view = *view_;
    std::vector<observer::ArchetypeKey> disabled;
    if (const auto* line = qobject_cast<const ObserverLineTimeline*>(view.chart)) {
        disabled.assign(line->disabled_keys().begin(), line->disabled_keys().end());
    }
    preferences_->save_spy_preferences(observer::spy_preferences_value(
        spy_controller_current_data(view.region), spy_controller_current_data(view.duration),
        spy_controller_current_data(view.rank), spy_controller_current_data(view.metric_combo), std::move(disabled)));
}

void ObserverController::set_artifact(const Value& artifact) {
    if (closed()) return;
    ObserverView& view = *view_;
    view.write_artifact(artifact);
    // Raised before render, which passes the revision to the engine as `scope`. A result still on
    // its way for the previous artifact is then checked against the new number in query_ready.
    ++view.state().dataset_revision;
    // The running calculation and the buffered results belong to the previous artifact, so both
    // are dropped before render asks for new ones.
    if (channel_) channel_->invalidate();
    if (buffer_) buffer_->clear_section(SPY_CONTROLLER_SECTION);
    view.clear_presentation();
    view.status->setText(QString::fromStdString(observer::publication_status(artifact)));
    render();
}

void ObserverController::render() {
    if (closed()) return;
    ObserverView& view = *view_;
    ObserverPageState& state = view.state();
    auto query = std::make_shared<const observer::ObserverQuery>(view.query());
    const runtime::QuerySnapshotPtr applied = query_state_->apply(std::string(SPY_CONTROLLER_SECTION), query);
    if (applied) {
        // Prefers the query held by the applied snapshot, so that the calculation and the snapshot
        // given to calculation_inputs_ describe the same query.
        if (auto record = applied->query_as<observer::ObserverQuery>()) query = std::move(record);
    }
    const std::int64_t scope = state.dataset_revision;
    // A new query makes a parked result or error obsolete; without the reset, on_show could still
    // bring up the older one.
    state.pending_view_model.reset();
    state.pending_error.reset();
    if (!asynchronous_) {
        observer::ObserverViewModelPtr model;
        QString error;
        try {
            model = engine_->calculate(view.artifact(), *query, scope);
        } catch (const std::exception& failure) {
            // A failure becomes text and takes the same path through query_ready as an error
            // reported by the channel.
            error = QString::fromUtf8(failure.what());
        }
        query_ready(error.isEmpty() ? spy_controller_model_value(std::move(model)) : Value(), error);
        return;
    }
    if (!channel_) return;
    Value artifact;
    std::optional<runtime::DataVersionVector> versions;
    // With calculation inputs, artifact and versions come from one request and so belong together.
    // Otherwise the view's artifact is used and no versions are submitted.
    if (calculation_inputs_) {
        const runtime::CalculationRequest request =
            calculation_inputs_->observer(Value(std::shared_ptr<const Object>(applied)));
        artifact = account::PublishedSnapshots::of(request.inputs()->source(std::string(SPY_CONTROLLER_SECTION))).observer;
        versions = request.context().input_versions();
    } else {
        artifact = view.artifact();
    }
    auto engine = engine_;
    // The task captures shared pointers and values but not the controller, so it does not depend
    // on the page still existing when it runs.
    channel_->submit(
        [engine, artifact, query, scope] { return spy_controller_model_value(engine->calculate(artifact, *query, scope)); },
        std::move(versions));
}

// Callers check closed() first, since view_ is dereferenced without a test. The Moonlight layout
// hides the summary label, so sync_header is needed to carry the text into the visible header.
void ObserverController::show_error(const QString& error) {
    view_->summary->setText(QString::fromStdString(observer::update_error_text(error.toStdString())));
    sync_header(*view_);
}

void ObserverController::query_ready(const Value& result, const QString& error) {
    if (closed()) return;
    ObserverView& view = *view_;
    ObserverPageState& state = view.state();
    if (!error.isEmpty()) {
        if (hidden()) {
            state.pending_error = error.toStdString();
            sync_header(view);
            return;
        }
        show_error(error);
        return;
    }
    const auto model = result.object_as<observer::ObserverViewModel>();
    if (!model) return;
    // Compares with the query the view shows now, not the one submitted, so a result overtaken by
    // a filter change is dropped.
    if (!observer::accepts_result(*model, state.dataset_revision, view.query())) return;
    if (hidden()) {
        // Kept for on_show instead of being applied to a page nobody sees; only the swatches are
        // prepared in advance.
        state.pending_view_model = model;
        view.prepare_swatches(*model);
        return;
    }
    view.set_model(model);
}

void ObserverController::render_graph() {
    if (closed()) return;
    ObserverView& view = *view_;
    const auto archetype = observer::ArchetypeKey::from_value(spy_controller_current_data(view.archetype));
    // When the current model already covers the query and the chosen archetype, redrawing the
    // chart is enough. The channel is invalidated first, so a calculation still running cannot
    // replace what is drawn here.
    if (observer::graph_reuses_model(view.state().view_model.get(), view.query(), archetype)) {
        if (channel_) channel_->invalidate();
        view.apply_chart();
        return;
    }
    render();
}

// The reason is not used; the calculation simply starts again from the view's current filters.
void ObserverController::calculation_outdated(const QString&) {
    if (closed()) return;
    render();
}

void ObserverController::on_show() {
    if (closed()) return;
    ObserverView& view = *view_;
    ObserverPageState& state = view.state();
    if (asynchronous_ && channel_) {
        // The retained result is judged before anything parked is shown. If it is refused, a new
        // calculation starts, unless one is already running that will deliver through query_ready.
        const runtime::CalculationGateDecision retained = channel_->retained_status();
        if (!retained.accepted) {
            if (!channel_->running()) calculation_outdated(QString::fromStdString(retained.reason));
            return;
        }
    }
    if (state.pending_view_model) {
        // Taken out of the state before use, so a second show does not apply it again. It is
        // checked once more because the filters may have changed while it was parked.
        const auto pending = std::exchange(state.pending_view_model, nullptr);
        if (observer::accepts_result(*pending, state.dataset_revision, view.query())) view.set_model(pending);
    }
    if (state.pending_error) {
        const QString error = QString::fromStdString(*std::exchange(state.pending_error, std::nullopt));
        show_error(error);
    }
}

void ObserverController::close_calculations() {
    // Commands close first so that no new query starts. The closed flag is set before the channel
    // closes, so a signal raised meanwhile finds closed() true, and the buffer section is cleared
    // last, when the channel no longer works on it.
    if (commands_) commands_->close();
    if (view_) {
        view_->state().closed = true;
        view_->state().pending_view_model.reset();
    }
    if (channel_) channel_->close();
    if (buffer_) buffer_->clear_section(SPY_CONTROLLER_SECTION);
}

ObserverView* create_observer_page(QWidget* parent, ObserverControllerOptions options) {
    auto* view = new ObserverView(parent);
    try {
        auto* controller = new ObserverController(std::move(options));
        controller->attach(view);
    } catch (...) {
        // If attach throws, the controller is already a child of the view and goes with it; if its
        // constructor throws, there is no controller to release.
        delete view;
        throw;
    }
    return view;
}

// The view base is complete before the controller attaches to it, and it then owns the controller
// just as a page from create_observer_page does.
ObserverPage::ObserverPage(QWidget* parent, ObserverControllerOptions options) : ObserverView(parent) {
    controller_ = new ObserverController(std::move(options));
    controller_->attach(this);
}

// Yields null for a null view and for a view whose handler is of another type.
ObserverController* observer_controller(const ObserverView* view) {
    return view ? dynamic_cast<ObserverController*>(view->handler()) : nullptr;
}

}  // namespace lorvane::ui
