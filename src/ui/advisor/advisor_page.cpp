/*
 * Builds the Advisor's page and runs its calculation cycle. An edit or new data leads to
 * calculate, which leases one set of inputs on the GUI thread and submits the heavy work to a
 * channel; the answer returns to _advisor_calculated, which discards stale results and passes an
 * accepted one to the inspector, catalog, tournament and recommendation views. The recipe store in
 * the shared slot, the last accepted result and a few pending flags connect these steps. Small
 * port classes give the saver and the deck controllers narrow access to the page. Construction
 * order matters, since later parts use earlier ones, and after close the handlers return early.
 */
#include "ui/advisor/advisor_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "account/published/published_artifact_state.h"
#include "account/published/published_stats_provider.h"
#include "account/session/account_state_store.h"
#include "cards/classes/class_colors.h"
#include "cards/decks/deck_tools.h"
#include "contract/clock.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_input.h"
#include "engine/advisor/deck_preferences.h"
#include "engine/advisor/tracked_deck.h"
#include "engine/estimation/recipe_state_store.h"
#include "engine/settings/client_settings.h"
#include "features/advisor/controller/advisor_texts.h"
#include "features/advisor/controller/advisor_ui_settings.h"
#include "features/advisor/controller/recipe_saving.h"
#include "features/advisor/controller/result_checks.h"
#include "features/advisor/controller/tournament_feed.h"
#include "features/advisor/models/advisor_view_model.h"
#include "features/advisor/models/recipe_view_model.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "features/fealt/state/fealt_state.h"
#include "features/shell/job_runner.h"
#include "features/tournament/tournament_inputs.h"
#include "publications/rank_context.h"
#include "runtime/background_release.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "store/database/snapshot_repository.h"
#include "store/history/history_snapshot.h"
#include "store/persistent_data.h"
#include "ui/advisor/captain_bridge.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/latest_channel.h"
#include "ui/advisor/list/advisor_empty_journal.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/recipe/advisor_recipe_view.h"
#include "ui/advisor/recipe/global_voting_inspector.h"
#include "ui/advisor/rows/deck_budget_filter.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/catalog/catalog_page.h"
#include "ui/core/command_bridge.h"
#include "ui/core/desktop_commands.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"
#include "ui/shell/source_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/tournament/tournament_lab.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/help_controls.h"
#include "ui/widgets/patch_selector.h"
#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString advisor_page_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QScrollArea* advisor_section_scroll(const char* name, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QString::fromLatin1(name));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// The label is not hidden here: the caller hides it, or the parent it sits in. Plain text keeps
// its content from being read as markup.
QLabel* advisor_hidden_label(const char* name, const QString& text, QWidget* parent) {
    auto* holder = new QLabel(text, parent);
    holder->setObjectName(QString::fromLatin1(name));
    holder->setProperty("muted", true);
    holder->setWordWrap(false);
    holder->setTextFormat(Qt::PlainText);
    return holder;
}

// A sequence value as a list value (the store's records, a Fealt list).
Value advisor_page_records(const std::vector<Value>& rows) { return Value::list(rows); }

}  // namespace

// The reader holds the slot rather than the store, so it can be handed out before a store exists.
// It gives null until one is set and a snapshot of the current store from then on.
runtime::SourceReader recipe_lease_reader(std::shared_ptr<const RecipeSlot> slot) {
    return [slot = std::move(slot)]() -> Value {
        const auto store = slot->store.load();
        return store ? Value::of(store->snapshot()) : Value();
    };
}

// The saver's view of the page.
class AdvisorPage::SaverPort final : public advisor::RecipeSaverPort {
public:
    explicit SaverPort(AdvisorPage& page) : page_(page) {}
    [[nodiscard]] advisor::RecipeDraft read_draft() const override { return page_.advisor_tuning_->read_draft(); }
    void calculate() override { page_.calculate(); }
    void reset_global_attempt() override { page_.window_.reset_global_attempt(); }

private:
    AdvisorPage& page_;
};

// The window's loop for posting; its one timer is the page's save timer.
class AdvisorPage::SaverLoop final : public runtime::EventLoop {
public:
    SaverLoop(runtime::EventLoop& loop, QTimer* timer) : loop_(loop), timer_(timer) {}
    void post(runtime::LoopTask task) override { loop_.post(std::move(task)); }
    void post_after(std::chrono::milliseconds delay, runtime::LoopTask task) override {
        loop_.post_after(delay, std::move(task));
    }
    [[nodiscard]] std::unique_ptr<runtime::LoopTimer> make_timer(runtime::LoopTask on_timeout) override {
        // The interval set on the page's timer is replaced when the saver starts it, and a second
        // timer made here would share the same timeouts. The saver therefore has to make do with
        // one.
        return std::make_unique<Timer>(timer_, std::move(on_timeout));
    }
    [[nodiscard]] double monotonic() const override { return loop_.monotonic(); }

private:
    class Timer final : public runtime::LoopTimer {
    public:
        Timer(QTimer* timer, runtime::LoopTask task) : timer_(timer) {
            // The QTimer is both sender and context, so the connection lasts as long as the QTimer
            // and not merely as long as this wrapper. The destructor stops the timer to keep the
            // task from firing afterwards.
            QObject::connect(timer, &QTimer::timeout, timer,
                             guarded("estimation save", [task = std::move(task)] { runtime::run_loop_task(task); }));
        }
        ~Timer() override {
            if (timer_) timer_->stop();
        }
        void start(std::chrono::milliseconds interval, bool repeating) override {
            if (!timer_) return;
            // Qt's flag has the opposite sense: single shot means not repeating.
            timer_->setSingleShot(!repeating);
            timer_->start(static_cast<int>(interval.count()));
        }
        void stop() override {
            if (timer_) timer_->stop();
        }
        [[nodiscard]] bool active() const override { return timer_ && timer_->isActive(); }

    private:
        // The QTimer belongs to the page as its Qt child. The pointer turns null when the timer
        // goes first, and the methods above then do nothing.
        QPointer<QTimer> timer_;
    };

    runtime::EventLoop& loop_;
    QTimer* timer_;
};

// The tracked deck's keys in advisor_ui.ini and the status bar.
class AdvisorPage::DeckPort final : public engine::TrackedDeckPort {
public:
    explicit DeckPort(AdvisorPage& page) : page_(page) {}
    [[nodiscard]] std::optional<std::string> read(std::string_view key) override {
        const QString name = advisor_page_text(key);
        // The collection filter is written through budget_writes_ and not through the settings
        // object, which may therefore hold an older value. The writer is asked first for that
        // reason.
        if (std::optional<QString> held = page_.budget_writes_->held(name)) return held->toStdString();
        if (!page_.advisor_ui_->contains(name)) return std::nullopt;
        return page_.advisor_ui_->value(name).toString().toStdString();
    }
    void write(std::string_view key, std::string_view text) override {
        // The collection filter changes with every choice in its box: its
        // file write waits on the disk away from the GUI thread.
        if (key == engine::BUDGET_FILTER_KEY) {
            page_.budget_writes_->write(advisor_page_text(key), advisor_page_text(text));
            return;
        }
        page_.advisor_ui_->setValue(advisor_page_text(key), advisor_page_text(text));
        // Syncing at once puts the deck's key in the file now instead of at Qt's next automatic
        // save.
        page_.advisor_ui_->sync();
    }
    void remove(std::string_view key) override {
        page_.advisor_ui_->remove(advisor_page_text(key));
        page_.advisor_ui_->sync();
    }
    void show_status(std::string_view text) override {
        if (QLabel* status = page_.window_.status()) {
            // Plain text keeps characters in a deck's name from being taken as markup.
            status->setTextFormat(Qt::PlainText);
            status->setText(advisor_page_text(text));
        }
    }

private:
    AdvisorPage& page_;
};

// The deck-preferences step's effects on the page; none after close.
class AdvisorPage::PreferencesPort final : public advisor::DeckPreferencesPort {
public:
    explicit PreferencesPort(AdvisorPage& page) : page_(page) {}
    void set_collection_available(bool known, bool has_dust) override {
        if (DeckBudgetFilter* filter = live_filter()) filter->set_collection_available(known, has_dust);
    }
    void select_all_silently() override {
        DeckBudgetFilter* filter = live_filter();
        if (filter == nullptr) return;
        // With signals blocked, choosing the entry does not reach the budget command, so this
        // reset is not handled as a choice made by the user.
        const QSignalBlocker quiet(filter);
        const int all = filter->findData(advisor_page_text(engine::BUDGET_ALL));
        // findData gives -1 when the entry is missing; the filter then keeps its current choice.
        if (all >= 0) filter->setCurrentIndex(all);
    }
    void set_list_enabled(bool enabled) override {
        if (!page_.inactive()) page_.advisor_view_->rankings()->setEnabled(enabled);
    }
    void show_notice(std::optional<std::string> text) override {
        if (page_.inactive()) return;
        QLabel* notice = page_.advisor_view_->deck_budget_empty();
        if (notice == nullptr) return;
        // Without a text the notice is only hidden and keeps its old wording.
        if (text) notice->setText(advisor_page_text(*text));
        notice->setVisible(text.has_value());
    }
    void present_current(const Value& data, const std::optional<Value>& visual) override {
        if (!page_.inactive()) page_.advisor_view_->present_current(data, visual);
    }
    void redraw_mix_unselected(const Value& distribution) override {
        if (page_.inactive()) return;
        page_._refresh_opponent_mix(distribution);
        page_._set_wheel_selection(Value());
    }
    void show_splitter(bool visible) override {
        if (page_.inactive()) return;
        page_.advisor_view_->advisor_split()->setVisible(visible);
        // Showing the splitter hides the empty state, but hiding the splitter does not bring the
        // empty state back; the caller decides what is shown instead.
        if (visible && page_.advisor_view_->advisor_empty() != nullptr) page_.advisor_view_->advisor_empty()->hide();
    }
    void clear_rows() override {
        if (page_.inactive()) return;
        page_.advisor_view_->clear_rows(false);
        // The kept top rows are emptied together with the visible ones, so the page does not hold
        // rows the list no longer shows.
        page_.top_ = Value::list({});
    }
    void render() override { page_._render_advisor_result(); }
    void request_derived_sources() override { page_._request_derived_sources(); }
    void show_status(std::string_view text) override {
        if (page_.inactive()) return;
        if (QLabel* status = page_.window_.status()) status->setText(advisor_page_text(text));
    }

private:
    // A null filter is the sign that the page has closed or has no filter, and callers have to
    // test for it.
    [[nodiscard]] DeckBudgetFilter* live_filter() const {
        return page_.inactive() ? nullptr : page_.advisor_view_->deck_budget_filter();
    }
    AdvisorPage& page_;
};

// Groups by token, for the variations.
class AdvisorPage::VariationsPort final : public advisor::VariationPort {
public:
    explicit VariationsPort(AdvisorPage& page) : page_(page) {}
    [[nodiscard]] bool has_group(std::int64_t token) const override { return page_.group_of(token) != nullptr; }
    void request_derived_sources() override { page_._request_derived_sources(); }

private:
    AdvisorPage& page_;
};

// Needs both channels and the tracked deck, which the services take by reference. The ports are
// made first because they are passed the same way, and they have to live as long as the
// controllers.
void AdvisorPage::build_deck_controllers() {
    preferences_port_ = std::make_unique<PreferencesPort>(*this);
    variations_port_ = std::make_unique<VariationsPort>(*this);
    const auto now = [this] { return window_.now(); };
    deck_preferences_ = std::make_unique<advisor::DeckPreferencesController>(advisor::DeckPreferencesController::Services{
        .builder = window_.calculation_inputs(),
        .gate = window_.calculation_gate(),
        .now = now,
        .queries = window_.query_state(),
        .channel = *deck_channel_,
        .calculator = window_.advisor_core_,
        .tracked = *tracked_deck_,
        .port = *preferences_port_});
    variations_ = std::make_unique<advisor::VariationController>(advisor::VariationController::Services{
        .builder = window_.calculation_inputs(),
        .gate = window_.calculation_gate(),
        .now = now,
        .channel = *variation_channel_,
        .calculator = window_.advisor_core_,
        .port = *variations_port_});
    // The channel's handlers run guarded on the GUI thread (LatestChannel).
    variation_channel_->on_ready([this](Value value, std::string error) {
        // The channel's standard string becomes a QString here, since the page's handlers take the
        // error in that form.
        _advisor_variations_calculated(value, QString::fromStdString(error));
    });
    variation_channel_->on_outdated([this](const std::string&) {
        // Outdated variations are not simply computed again: their sources are stale too, so a
        // refresh of the derived sources is requested, which ends in a new main calculation.
        if (!inactive()) _request_derived_sources();
    });
}

LatestCalculation* AdvisorPage::variation_calculation() const noexcept { return variation_channel_->calculation(); }
LatestCalculation* AdvisorPage::deck_preferences_calculation() const noexcept { return deck_channel_->calculation(); }
std::int64_t AdvisorPage::deck_preferences_revision() const noexcept { return deck_preferences_->revision(); }

// The order of the numbered steps is part of the contract. The recipe store must exist before the
// saver, the settings file and its writer before the tracked deck, and the channels and tracked
// deck before the deck controllers. The view is made first because the toolbar and the captain's
// bridge are parented to it.
AdvisorPage::AdvisorPage(Window& window, std::shared_ptr<RecipeSlot> recipe_slot, QWidget* parent)
    : QWidget(parent),
      window_(window),
      recipe_slot_(recipe_slot ? std::move(recipe_slot) : std::make_shared<RecipeSlot>()),
      saved_recipe_(window.client_settings().recipe()),
      result_(Value::map({{"rankings", Value::list({})}, {"distribution", Value::list({})}})),
      top_(Value::list({})) {
    setObjectName(QStringLiteral("advisorPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sections_ = new QTabWidget(this);
    sections_->setObjectName(QStringLiteral("advisorSections"));
    sections_->setAccessibleName(QStringLiteral("Advisor sections"));
    // The tabs have no visible bar, so sections are switched by code, through their index.
    sections_->tabBar()->hide();
    layout->addWidget(sections_, 1);
    // Every part is made where it stays, inside the sections' own page
    // stack: a part moved in later is styled once more with all it holds.
    QWidget* pages = tab_page_parent(sections_);
    recommendations_scroll_ = advisor_section_scroll("advisorRecommendationsScroll", pages);
    recommendations_scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:0;}"));
    alchemy_ = new QWidget(pages);
    alchemy_->setObjectName(QStringLiteral("advisorEvidenceAlchemy"));
    tuning_scroll_ = advisor_section_scroll("advisorTuningScroll", alchemy_);

    // 1: the recommendations view on the window's art cache and card preview.
    advisor_view_ = new AdvisorRecommendationsView(window_.deck_art_cache(), window_.deck_art_signals(),
                                                   window_.deck_preview_popup(), {}, {},
                                                   recommendations_scroll_->viewport());
    advisor_view_->setObjectName(QStringLiteral("advisorView"));
    // 2: the hidden toolbar and patch selector.
    build_toolbar();
    // 3: the saved recipe's influence settings make the recipe store.
    set_blend_settings(saved_recipe_.settings());
    // 4-9: the recipe controls, the captain's bridge and the aliases.
    build_tuning();

    // 10: the save debounce, driven by the recipe saver.
    estimation_save_timer_ = new QTimer(this);
    estimation_save_timer_->setObjectName(QStringLiteral("estimation_save_timer"));
    // Single shot makes this a debounce: starting the timer again during a run of edits pushes the
    // one timeout back.
    estimation_save_timer_->setSingleShot(true);
    estimation_save_timer_->setInterval(ESTIMATION_SAVE_DELAY_MS);
    saver_port_ = std::make_unique<SaverPort>(*this);
    saver_loop_ = std::make_unique<SaverLoop>(*window_.loop_, estimation_save_timer_);
    // The saver receives the recipe store itself, so the store has to be in the slot by this
    // point.
    saver_ = std::make_unique<advisor::RecipeSaver>(*saver_port_, *saver_loop_, window_.client_settings(),
                                                    recipe_state());
    // The controls' recipe applied once, so the store holds what they show.
    (void)_capture_recipe_state();

    // 11: the Advisor's channels on the window's buffer and gate.
    const auto results = window_.ui_results();
    const auto gate = window_.calculation_gate_;
    // The three channels share one result buffer and one gate; their section names keep their
    // results apart.
    advisor_calculation_ = new LatestCalculation(this, results, ADVISOR_SECTION, gate);
    variation_channel_ = std::make_unique<LatestChannel>(this, results, ADVISOR_VARIATIONS_SECTION, gate, std::nullopt);
    // Handlers that can run late hold a guarded pointer and do nothing once the page is gone.
    QPointer<AdvisorPage> self(this);
    // A result whose inputs changed while it was computed is not delivered; the calculation starts
    // over with current inputs.
    connect(advisor_calculation_, &LatestCalculation::outdated, this,
            guarded("advisor outdated", [self](const QString&) {
                if (self) self->calculate();
            }));
    connect(advisor_calculation_, &LatestCalculation::ready, this,
            guarded("advisor calculated", [self](const Value& value, const QString& error) {
                if (self) self->_advisor_calculated(value, error);
            }));

    // 13: the recipe view's commits and Global refresh go through the bridge.
    UiCommandBridge* bridge = window_.commands().bridge();
    connect(advisor_tuning_, &AdvisorRecipeView::recipeCommitted, this,
            guarded("advisor recipe committed", bridge->forward("app._advisor_inputs_changed", 0)));
    connect(advisor_tuning_, &AdvisorRecipeView::refreshRequested, this,
            guarded("advisor global refresh", bridge->forward("app.load_global", 0)));

    // 14-15.
    tuning_scroll_->setWidget(advisor_tuning_);
    // The panel's sheet paints its ground; the scroll area's fill stays off.
    advisor_tuning_->setAutoFillBackground(false);
    _select_latest_advisor_patch();

    // 16-17: the settings file; every start shows all decks.
    advisor_ui_ = std::make_unique<QSettings>(
        QString::fromStdString((window_.root() / std::string(advisor::ADVISOR_UI_FILE)).string()),
        QSettings::IniFormat);
    // This reset comes before the tracked deck loads and before the budget is read for build_body,
    // so both see the all-decks value and not the choice of the last session.
    advisor_ui_->setValue(advisor_page_text(advisor::BUDGET_FILTER_KEY), advisor_page_text(advisor::BUDGET_FILTER_ALL));
    advisor_ui_->sync();
    // The writer uses the same file as the settings object. It is made after the sync above, so
    // the reset is already written when the writer starts.
    budget_writes_ = std::make_shared<HeldIniWriter>(advisor_ui_->fileName(), "Lorvane advisor ui");
    deck_port_ = std::make_unique<DeckPort>(*this);
    // Loading reads through the port, which uses both the settings object and the writer, so those
    // two have to exist first.
    tracked_deck_ = std::make_unique<engine::TrackedDeckController>(*deck_port_);
    (void)tracked_deck_->load();

    // 18: the deck-preferences channel.
    deck_channel_ = std::make_unique<LatestChannel>(this, results, DECK_PREFERENCES_SECTION, gate, std::nullopt);
    build_deck_controllers();

    // 19-20: panel sizes, layout and budget mode for the view's body.
    std::optional<std::vector<std::string>> stored_sizes;
    const QString sizes_key = advisor_page_text(advisor::MIX_SIZES_KEY);
    // A missing key stays distinct from a stored list: panel_sizes receives no value in the first
    // case and the stored texts, whatever they hold, in the second.
    if (advisor_ui_->contains(sizes_key)) {
        std::vector<std::string> texts;
        for (const QString& text : advisor_ui_->value(sizes_key).toStringList()) texts.push_back(text.toStdString());
        stored_sizes = std::move(texts);
    }
    const std::array<int, 2> sizes = advisor::panel_sizes(stored_sizes);
    panel_sizes_ = {sizes[0], sizes[1]};
    // The stored layout passes through card_layout_or_auto, so the view does not receive the raw
    // text of the file.
    const QString layout_text = QString::fromStdString(advisor::card_layout_or_auto(
        advisor_ui_->value(advisor_page_text(advisor::CARD_LAYOUT_KEY), QStringLiteral("Auto")).toString().toStdString()));
    const QString budget = advisor_ui_->value(advisor_page_text(advisor::BUDGET_FILTER_KEY),
                                              advisor_page_text(advisor::BUDGET_FILTER_ALL))
                               .toString();
    advisor_view_->build_body(layout_text, panel_sizes_, budget);
    // 21.
    _update_recipe_tooltip();
    // 22.
    wire_view();
    // 23-24.
    build_sections();

    wire_results();
    write_status(advisor::CALCULATION_IDLE, std::nullopt);
}

// Defined here because the port and loop classes are complete only in this source file, and their
// owning pointers need complete types to destroy them.
AdvisorPage::~AdvisorPage() = default;

// The toolbar is a holder more than a visible bar. Its labels keep texts that other methods write,
// the patch selector stays hidden, and the Spy reports button is only parked here until
// build_tuning moves it.
void AdvisorPage::build_toolbar() {
    auto* toolbar = new QFrame(advisor_view_);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar_ = toolbar;
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(9);
    advisor_patch_status_ = advisor_hidden_label("advisor_patch_status", {}, toolbar);
    advisor_calculation_status_ = advisor_hidden_label("advisor_calculation_status", {}, toolbar);
    row->addWidget(advisor_patch_status_);
    row->addStretch();
    row->addWidget(advisor_calculation_status_);
    patch_ = new PatchSelector(toolbar, advisor_page_text(advisor::PATCH_ALL_LABEL));
    patch_->setObjectName(QStringLiteral("advisorPatch"));
    patch_->hide();
    patch_->reload(window_.patches());

    UiCommandBridge* bridge = window_.commands().bridge();
    auto spy = bridge->forward("app.show_spy_reports", 0);
    spy_reports_ = new QPushButton(advisor_page_text(advisor::SPY_REPORTS_LABEL), toolbar);
    spy_reports_->setObjectName(QStringLiteral("advisorSpyReports"));
    spy_reports_->setAccessibleName(advisor_page_text(advisor::SPY_REPORTS_LABEL));
    spy_reports_->setFixedHeight(26);
    // The lambda drops the checked flag that clicked carries, so the command is called without
    // arguments.
    connect(spy_reports_, &QPushButton::clicked, this, guarded("advisor spy reports", [spy] { (void)spy(); }));
    explain(*spy_reports_, advisor_page_text(advisor::SPY_REPORTS_HELP_TITLE),
            advisor_page_text(advisor::SPY_REPORTS_HELP_BODY));
    row->addWidget(spy_reports_);
    // Hiding the frame hides its children too. The labels still accept text, which is how
    // write_status can go on using them.
    toolbar->hide();
}

void AdvisorPage::build_tuning() {
    Window& window = window_;
    const advisor::AdvisorRecipeModel model =
        advisor::AdvisorRecipeViewModelBuilder::initial(saved_recipe_.persisted(), saved_recipe_.settings());
    // The factory refers to the window and not to the page, and it reads the window's services
    // when it is called. The window must outlive the recipe view that holds the factory.
    AdvisorRecipeView::InspectorFactory factory = [&window](QWidget* anchor, QWidget* parent) {
        return new GlobalVotingInspector(anchor, parent, window.calculation_inputs_, window.calculation_gate_,
                                         window.ui_results(), window.query_state_.get(), window.commands().bridge(),
                                         window.derived_results());
    };
    advisor_tuning_ = new AdvisorRecipeView(model, tuning_scroll_->viewport(), std::move(factory));
    advisor_tuning_->setObjectName(QStringLiteral("advisorTuning"));
    // 5.
    if (GlobalVotingInspector* inspector = advisor_tuning_->global_voting) {
        QPointer<AdvisorPage> self(this);
        connect(inspector, &GlobalVotingInspector::evidenceRefreshRequested, this,
                guarded("advisor derived sources", [self] {
                    if (self) self->_request_derived_sources();
                }));
    }
    // 6: the bridge around the controls, the Spy reports button beside it.
    captain_bridge_ = new CaptainBridge(advisor_tuning_->advisor_controls, advisor_view_, window_.options_.assets_root);
    captain_bridge_->setObjectName(QStringLiteral("captainBridge"));
    // Adding the button to this layout gives it a new parent. Left in the hidden toolbar, it would
    // not be seen.
    captain_bridge_->spy_layout()->addWidget(spy_reports_);
    if (advisor_tuning_->risk != nullptr) {
        QPointer<CaptainBridge> bridge(captain_bridge_);
        connect(advisor_tuning_->risk, &QSlider::valueChanged, this, guarded("advisor risk", [bridge](int level) {
                    if (bridge) bridge->present_acceptance(advisor::AdvisorRecipeViewModelBuilder::acceptance(level));
                }));
        // Connecting does not report the slider's present value, so the first acceptance is shown
        // by hand.
        captain_bridge_->present_acceptance(
            advisor::AdvisorRecipeViewModelBuilder::acceptance(advisor_tuning_->risk->value()));
    }
    // 7.
    spy_reports_->setStyleSheet(QStringLiteral("font-size:11px;padding:2px 8px;min-height:0;"));
    // Replaces the height of 26 set in build_toolbar, as the button now sits in the denser bridge.
    spy_reports_->setFixedHeight(24);
    if (advisor_tuning_->recency != nullptr) {
        advisor_tuning_->recency->setFixedHeight(26);
        advisor_tuning_->recency->setStyleSheet(QStringLiteral("font-size:11px;padding:2px 7px;min-height:0;"));
    }
    if (advisor_tuning_->risk_help != nullptr) advisor_tuning_->risk_help->hide();
    // 8.
    advisor_view_->add_captain(captain_bridge_);
    // 9.
    recency_values_ = advisor_hidden_label("recency_values", {}, advisor_view_);
    // The label stays out of sight and only carries the decay text that calculate writes.
    recency_values_->hide();
}

// Connects the view's signals to named commands on the bridge instead of calling the page
// directly. The view thus needs no knowledge of who carries out a command.
void AdvisorPage::wire_view() {
    UiCommandBridge* bridge = window_.commands().bridge();
    AdvisorRecommendationsView* view = advisor_view_;
    connect(view, &AdvisorRecommendationsView::archetypeSelected, this,
            guarded("advisor archetype", bridge->forward("app._select_advisor_archetype", 1)));
    // The list's current row opens expanded.
    QPointer<UiCommandBridge> rows_bridge(bridge);
    // This connection has its own lambda because the command takes a second argument that the
    // signal does not carry.
    connect(view, &AdvisorRecommendationsView::rowSelected, this, guarded("advisor row", [rows_bridge](int row) {
                if (rows_bridge) (void)rows_bridge->invoke("app.show_matchups", {Value(row), Value(true)});
            }));
    connect(view, &AdvisorRecommendationsView::variantSelected, this,
            guarded("advisor variation", bridge->forward("app._select_advisor_variation", 2)));
    connect(view, &AdvisorRecommendationsView::currentSelected, this,
            guarded("advisor current deck", bridge->forward("app._select_current_advisor_deck", 2)));
    connect(view, &AdvisorRecommendationsView::collectionRequested, this,
            guarded("advisor collection", bridge->forward("app._show_collection_reserve", 0)));
    // The row widget is turned into plain arguments while the signal is handled, so the command
    // does not receive the widget pointer. A null row gives no arguments.
    connect(view, &AdvisorRecommendationsView::dustRequested, this,
            guarded("advisor dust", bridge->read("app._show_dust_finder", [](RecommendationRowView* row) {
                        return row != nullptr ? dust_arguments(*row) : std::nullopt;
                    })));
    connect(view, &AdvisorRecommendationsView::codeCopied, this,
            guarded("advisor code copied", bridge->forward("app._advisor_code_copied", 2)));
    connect(view, &AdvisorRecommendationsView::copyRequested, this,
            guarded("advisor copy", bridge->forward("app._copy_selected_deck", 0)));
    connect(view, &AdvisorRecommendationsView::currentCleared, this,
            guarded("advisor clear current", bridge->forward("app._clear_tracked_deck", 0)));
    connect(view, &AdvisorRecommendationsView::budgetChanged, this,
            guarded("advisor budget", bridge->forward("app._set_deck_budget", 1)));
    connect(view, &AdvisorRecommendationsView::cardLayoutChanged, this,
            guarded("advisor card layout", bridge->forward("app._set_advisor_card_layout", 1)));
    connect(view, &AdvisorRecommendationsView::mixSizesChanged, this,
            guarded("advisor split", bridge->forward("app._advisor_split_moved", 0)));
    auto alchemy = bridge->forward("app._open_advisor_section", 1);
    // The 1 is the index of the Evidence Alchemy tab, fixed by the order in which build_sections
    // adds the tabs.
    connect(view, &AdvisorRecommendationsView::alchemyRequested, this,
            guarded("advisor alchemy", [alchemy] { (void)alchemy(1); }));
}

// Adds Recommendations as tab 0 and Evidence Alchemy as tab 1. Both numbers are used elsewhere:
// the alchemy signal opens 1, and _advisor_calculated draws at once only when 0 is current.
// Changing the order means changing those places too.
void AdvisorPage::build_sections() {
    // QScrollArea::setWidget switches the widget's background fill on, so the fill can be turned
    // off only after this call.
    recommendations_scroll_->setWidget(advisor_view_);
    // The sheet paints the view's ground; the scroll area's fill stays off.
    advisor_view_->setAutoFillBackground(false);
    QPointer<CardPreviewPopup> popup(window_.deck_preview_popup());
    connect(recommendations_scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            guarded("advisor scroll", [popup](int) {
                // Scrolling moves the card away from under its preview, so the preview is closed
                // instead of left floating over another row.
                if (popup) popup->hide();
            }));
    sections_->addTab(recommendations_scroll_, QStringLiteral("Recommendations"));

    QWidget* alchemy = alchemy_;
    auto* alchemy_layout = new QVBoxLayout(alchemy);
    alchemy_layout->setContentsMargins(0, 0, 0, 0);
    auto* filter_row = new QHBoxLayout();
    auto* filter_label = new QLabel(QStringLiteral("Collection filter"), alchemy);
    filter_label->setObjectName(QStringLiteral("advisorCollectionFilterLabel"));
    filter_row->addWidget(filter_label);
    if (DeckBudgetFilter* filter = advisor_view_->deck_budget_filter()) {
        // The filter is created by the recommendations view, and adding it here moves it to the
        // other tab. The view still returns it from deck_budget_filter, so the ports reach the
        // same widget.
        filter_row->addWidget(filter);
        filter_label->setBuddy(filter);
    }
    filter_row->addStretch();
    alchemy_layout->addLayout(filter_row);
    alchemy_layout->addWidget(tuning_scroll_, 1);
    sections_->addTab(alchemy, QStringLiteral("Evidence Alchemy"));
}

// The accessors below give null until the recipe view exists, and callers have to allow for parts
// that were not made.
QLabel* AdvisorPage::rank_status() const noexcept { return advisor_tuning_ ? advisor_tuning_->rank_status : nullptr; }
QLabel* AdvisorPage::global_hint() const noexcept { return advisor_tuning_ ? advisor_tuning_->hint : nullptr; }
QLabel* AdvisorPage::feedback() const noexcept { return advisor_tuning_ ? advisor_tuning_->feedback : nullptr; }
GlobalVotingInspector* AdvisorPage::global_voting() const noexcept {
    return advisor_tuning_ ? advisor_tuning_->global_voting : nullptr;
}

const std::optional<Value>& AdvisorPage::current_tracked_deck() const noexcept { return tracked_deck_->current(); }

// No value means that no recipe store has been set in the slot yet.
std::optional<engine::StatsBlendSettings> AdvisorPage::blend_settings() const {
    const auto store = recipe_state();
    if (!store) return std::nullopt;
    return store->snapshot()->configuration.settings();
}

// An existing store is updated in place, so those who already hold it see the change. Only the
// first call, made during construction, creates a store from the saved recipe and puts it in the
// slot.
void AdvisorPage::set_blend_settings(const engine::StatsBlendSettings& settings) {
    if (const auto store = recipe_state()) {
        (void)store->set_settings(settings);
        return;
    }
    recipe_slot_->store.store(
        std::make_shared<engine::RecipeStateStore>(saved_recipe_.with_settings(settings), window_.versions()));
}

bool AdvisorPage::inactive() const { return closed_ || window_.closed(); }

// Passing no feedback leaves the feedback label as it was, whereas an empty text would clear it.
void AdvisorPage::write_status(std::string_view calculation, std::optional<std::string_view> feedback_text) {
    advisor_calculation_status_->setText(advisor_page_text(calculation));
    if (feedback_text && feedback() != nullptr) feedback()->setText(advisor_page_text(*feedback_text));
}

// Gives null until calculate has applied the first query for this section.
Value AdvisorPage::applied_query() const {
    const runtime::QuerySnapshotPtr snapshot = window_.query_state().snapshot(ADVISOR_SECTION);
    return snapshot ? Value::of(snapshot) : Value();
}

Value AdvisorPage::rank_context() const {
    // A selector holds no maps: the context's fields as (name, value) pairs.
    Value::Items pairs;
    const Value fields = window_.estimation_context().to_dict();
    for (const auto& [name, value] : fields.as_map()) {
        // A field named rank with the value 5 becomes the pair (rank, 5), and the pairs together
        // form one tuple.
        pairs.push_back(Value::tuple({Value(name), value}));
    }
    return Value::tuple(std::move(pairs));
}

std::shared_ptr<const engine::RecipeSnapshot> AdvisorPage::_capture_recipe_state(
    const std::optional<engine::StatsBlendSettings>& settings, bool persist) {
    return saver_->capture(settings, persist);
}

// The saver is made partway through construction, so early calls find none and do nothing.
void AdvisorPage::save_estimation_settings(bool recalculate) {
    if (saver_) saver_->save(recalculate);
}

bool AdvisorPage::recipe_save_pending() const { return saver_ && saver_->pending(); }

void AdvisorPage::_select_latest_advisor_patch() {
    patch_->setText(QStringLiteral("ALL"));
    advisor_patch_status_->setText(advisor_page_text(advisor::PATCH_STATUS_ALL));
}

void AdvisorPage::_update_recipe_tooltip() {
    if (HelpButton* help = advisor_view_->mix_help()) {
        help->set_texts(advisor_page_text(advisor::MIX_HELP_TITLE), advisor_page_text(advisor::MIX_HELP_BODY),
                        advisor_page_text(advisor::MIX_HELP_EXAMPLE));
    }
}

// Runs on the GUI thread up to the submit. It settles the recipe, applies the page's query, leases
// one consistent set of sources and copies what the engine needs into inputs. Only building the
// engine request and calculating happen on the calculation thread. The versions and deadline of
// the request travel with the work, so the answer can be judged later.
void AdvisorPage::calculate() {
    // A window without its status label, or a page that has closed, has nowhere to show a result.
    if (window_.status() == nullptr || inactive()) return;
    {
        const StallNote note("advisor global snapshots");
        window_._refresh_global_ledger();
    }
    if (saver_->pending()) {
        const StallNote note("recipe save");
        // A pending edit is saved first so that the lease below sees it. False means without
        // recalculating; otherwise the saver would call back into this method.
        saver_->save(false);
    }
    {
        const StallNote note("recipe state");
        (void)_capture_recipe_state();
    }
    // The time is read once and used for both the request and the engine's inputs, so ages and
    // deadlines refer to the same moment.
    const double now = window_.now();

    const std::string region = window_.active_region().empty() ? std::string("UNKNOWN") : window_.active_region();
    // The rank context and region are applied as the section's query, and the request is then
    // built from the resulting snapshot. An unset region becomes UNKNOWN, so the query always
    // carries text.
    const runtime::QuerySnapshotPtr applied = window_.query_state().apply(
        ADVISOR_SECTION, runtime::PageQuery::make({{"context", rank_context()}, {"region", Value(region)}}));
    const StallNote inputs_note("advisor inputs");
    const runtime::CalculationRequest request = window_.calculation_inputs().advisor(
        Value::of(applied), static_cast<double>(engine::EstimationConfig{}.global_cache_seconds), now);
    // The lease is owned by the request, so this reference is good only while the request lives.
    // The work therefore captures values and shared pointers and not the lease.
    const runtime::SnapshotLease& lease = *request.inputs();

    const auto recipe = lease.source(std::string(engine::SETTINGS_DATASET)).object_as<engine::RecipeSnapshot>();
    const auto history = lease.source(std::string("matches")).object_as<store::HistorySnapshot>();
    const auto fealt = lease.source(std::string("fealt")).object_as<fealt::FealtSnapshot>();
    const Value global = account::PublishedSnapshots::of(lease.source(std::string("advisor"))).advisor;
    const Value observer = account::PublishedSnapshots::of(lease.source(std::string("observer"))).observer;
    const auto account = lease.source(std::string("account")).object_as<account::AccountStateSnapshot>();
    // When the lease holds no recipe, the recipe saved at start is used, and its revision is given
    // as 0 below.
    const engine::RecipeConfiguration configuration = recipe ? recipe->configuration : saved_recipe_;

    // Filled completely here and then only read by the work, so the two threads need no lock for
    // it.
    auto inputs = std::make_shared<engine::BuildInputs>();
    inputs->user_id = account ? account->user["id"] : Value();
    if (fealt && fealt->friends().is_sequence()) {
        for (const Value& entry : fealt->friends().items()) {
            // Only accepted friends count. Pending or other entries stay out of the list the
            // engine receives.
            if (entry.is_map() && entry["status"] == Value("accepted")) inputs->fealted_ids.push_back(entry["id"]);
        }
    }
    // A global value that is not a map is replaced by an empty map, so the engine gets a map in
    // either case.
    inputs->global_snapshot = global.is_map() ? global : Value::map({});
    inputs->context = window_.estimation_context();
    inputs->settings = configuration.settings();
    inputs->enabled = configuration.enabled_sources();
    inputs->risk = configuration.risk_acceptance();
    inputs->global_target = configuration.global_target();
    inputs->phi = configuration.phi();
    inputs->patch_weight = configuration.patch_weight();
    inputs->patches = window_.patches();
    inputs->recipe_revision = recipe ? recipe->revision : 0;
    inputs->observer = observer;
    inputs->region = region;
    // The stamp joins both history revisions, because excluding a match can change the evidence
    // without adding a record. Without a history the stamp is not set.
    if (history) inputs->history_stamp = Value::tuple({Value(history->revision), Value(history->exclusion_revision)});
    inputs->input_versions = request.context().input_versions();
    inputs->now = now;
    inputs->valid_until = request.context().valid_until();
    const Value fealt_records = fealt && fealt->records().is_sequence() ? fealt->records() : Value::list({});

    recency_values_->setText(QString::fromStdString(advisor::decay_text(configuration.phi())));

    // The work keeps shared ownership of the builder and the calculator, so both outlive a window
    // that closes while it is still running.
    std::shared_ptr<engine::AdvisorInputBuilder> builder = window_.advisor_inputs_;
    std::shared_ptr<engine::AdvisorCalculator> core = window_.advisor_core_;
    // The history snapshot is immutable: its records are listed on the
    // calculation thread, not here.
    runtime::ChannelOperation work = [builder, core, inputs, history, fealt_records]() -> Value {
        const Value personal = history ? advisor_page_records(history->personal) : Value::list({});
        const auto engine_request = builder->build(personal, fealt_records, *inputs);
        return core->calculate(*engine_request);
    };

    // A draw still waiting for the previous result is dropped, since the result of this run will
    // ask for its own.
    render_pending_ = false;
    write_status(advisor::CALCULATION_UPDATING, advisor::CALCULATION_BACKGROUND);
    advisor_calculation_->submit(std::move(work), request.context().input_versions(), request.context().valid_until());
}

// Called on a recipe edit. The running calculation and the inspector's result are made invalid at
// once, because they no longer belong to the visible controls. The saver is told last and sees to
// storing the edit.
void AdvisorPage::_advisor_inputs_changed() {
    if (inactive()) return;
    advisor_calculation_->invalidate();
    if (GlobalVotingInspector* inspector = global_voting()) inspector->set_result(std::nullopt);
    render_pending_ = false;
    write_status(advisor::CALCULATION_UPDATING, std::nullopt);
    saver_->edited();
}

// Takes the channel's answer on the GUI thread. Failures and stale results leave early without
// touching the last accepted result; an accepted one replaces it and is then passed on to the
// dependent parts. The order counts, since several of those parts read result_ or top_ instead of
// the argument.
void AdvisorPage::_advisor_calculated(const Value& value, const QString& error) {
    if (inactive()) return;
    if (!error.isEmpty() || value.is_null()) {
        // The flag has to fall on failure too, or _request_derived_sources would go on treating a
        // refresh as pending and refuse new ones.
        derived_source_pending_ = false;
        // A null value without an error message is still a failure and is reported under the name
        // TypeError.
        const std::string text = error.isEmpty() ? std::string("TypeError") : error.toStdString();
        write_status(advisor::CALCULATION_FAILED, engine::update_failed_status(text));
        return;
    }
    // 3-5: stale history, recipe or inputs are never shown.
    const auto history = window_.store()->snapshot();
    const auto recipe = recipe_state()->snapshot();
    // The result is compared with the revisions as they are now, not as they were at the submit.
    // For example, a result built on history revision 4 is out of date once the store stands at 5.
    switch (advisor::check_advisor_result(value, {history->revision, history->exclusion_revision}, recipe->revision,
                                          window_.calculation_gate(), window_.now())) {
        case advisor::AdvisorResultVerdict::stale_history:
            // Changed history goes through the window, so that the other users of local data hear
            // of it too. The two cases below concern only this page's inputs and start a new
            // calculation directly.
            window_._local_data_changed();
            return;
        case advisor::AdvisorResultVerdict::stale_recipe:
        case advisor::AdvisorResultVerdict::stale_inputs:
            calculate();
            return;
        case advisor::AdvisorResultVerdict::accept:
            break;
    }

    // 6: only playable representatives remain.
    cards::DeckResolver& resolver = window_.deck_resolver();
    // From here on the filtered value is used and not the raw one, so the views below agree on
    // which decks can be shown.
    const Value accepted = [&] {
        const StallNote note("advisor playable policy");
        return engine::apply_playable_policy(value, resolver.registry(), [&resolver](std::string_view deck) {
            return advisor::representative_visual(resolver.resolve(deck));
        });
    }();
    const std::optional<runtime::CalculationContext> provenance = advisor::result_provenance(accepted);

    // 7: the inspector and the Global hint.
    const Value& model = accepted["_input_model"];
    GlobalVotingInspector* inspector = global_voting();
    if (model.is_map()) {
        const StallNote note("advisor inspector snapshot");
        const Value& detected = model["detected_target"];
        const std::optional<std::string> detected_text =
            detected.is_string() ? std::optional<std::string>(detected.as_string()) : std::nullopt;
        // The snapshot is set before the target is read below, so the inspector's detected group
        // already belongs to this result.
        if (inspector != nullptr) inspector->set_snapshot(model["global_data"], detected_text, provenance);
        // The selector's group, else the inspector's detected group.
        std::optional<std::string> target = detected_text;
        // With an inspector, the user's selection wins and its detected group comes second.
        // Without one, the group detected by the model is used: if the user chose A and the model
        // found B, the hint speaks of A.
        if (inspector != nullptr) {
            target = inspector->selected_target();
            if (!target) target = inspector->core().detected_target();
        }
        if (global_hint() != nullptr) global_hint()->setText(QString::fromStdString(advisor::global_hint(model, target)));
        // Only a catalog page that has already been made is updated; this result does not cause
        // one to be built.
        if (CatalogPage* catalog = window_.catalog_made()) {
            LocalEvidenceInputs evidence;
            evidence.personal_rows = model["catalog_personal"];
            evidence.shared_rows = model["catalog_shared"];
            evidence.current_user = window_.user()["id"];
            evidence.fealted_ids = model["fealted_ids"];
            evidence.settings = model["settings"];
            evidence.enabled_sources = model["enabled"];
            evidence.input_context = provenance;
            catalog->set_local_evidence(evidence);
        }
    }

    // 8-10.
    derived_source_pending_ = false;
    // The last result goes once every holder here has taken the new one.
    Value retired = std::exchange(result_, accepted);
    if (window_.tournament_lab() != nullptr) {
        const StallNote note("advisor tournament");
        // Cleared before the refresh, because _refresh_tournament passes the flag to the feed
        // planner and the new result already brings the evidence.
        tournament_evidence_pending_ = false;
        _refresh_tournament();
    }
    {
        const StallNote note("advisor extensions");
        for (SourcePage* page : window_.source_extensions()) page->update_advisor(result_, resolver.registry());
    }
    // 11.
    window_.advisor_core().accept(result_["_exact_query_id"]);
    // 12: the Global decks page asks the engine for exact votes.
    if (CatalogPage* catalog = window_.catalog_made()) {
        const StallNote note("advisor catalog recipe");
        // The callback shares ownership of the calculator, so the catalog can ask for votes later
        // without depending on this page.
        catalog->set_recipe(result_, [core = window_.advisor_core_shared()](std::int64_t ticket, const Value& entry,
                                                                           const Value& opponents) {
            return core->catalog_votes(ticket, entry, opponents);
        });
    }

    // 13-14: mood, availability and acceptance; the moved risk is stored.
    const Value& rankings = result_["rankings"];
    captain_bridge_->present_available_mood(advisor::AdvisorRecipeViewModelBuilder::available_mood(rankings));
    if (advisor_tuning_->risk != nullptr) {
        // Showing the availability can move the risk slider, which is why the next call reads the
        // slider again instead of reusing the value passed here.
        advisor_tuning_->present_availability(
            advisor::AdvisorRecipeViewModelBuilder::availability(rankings, advisor_tuning_->risk->value()));
        captain_bridge_->present_acceptance(
            advisor::AdvisorRecipeViewModelBuilder::acceptance(advisor_tuning_->risk->value()));
    }
    {
        const StallNote note("advisor saver");
        // Stores a risk moved above. It must not recalculate, or accepting one result would
        // immediately start the next calculation.
        saver_->save(false);
    }
    // 15-17.
    if (inspector != nullptr) {
        const StallNote note("advisor inspector result");
        inspector->set_result(result_);
    }
    // The top rows are swapped and not overwritten, so the old ones can be freed later with the
    // old result. If the result has no list of top rows, an empty one takes its place.
    Value retired_top =
        std::exchange(top_, result_["top_rankings"].is_sequence() ? result_["top_rankings"] : Value::list({}));
    // Reads the new top rows, so it has to follow the swap.
    advisor_tuning_->present_feedback(
        advisor::AdvisorRecipeViewModelBuilder::feedback(top_, advisor_tuning_->read_draft().enabled_sources));
    _update_recipe_tooltip();
    write_status(advisor::CALCULATION_CURRENT, std::nullopt);

    // 18: at once while the recommendations are on screen.
    render_pending_ = true;
    // Both the window's first tab and the first section must be current. Otherwise the flag set
    // above stays and marks the result as still to be drawn.
    if (window_.tabs()->currentIndex() == 0 && sections_->currentIndex() == 0) {
        const StallNote note("advisor render");
        _render_advisor_result();
    }
    // Freeing the last result's nodes would hold up the window's repaint.
    runtime::release_in_background(Value::tuple({std::move(retired), std::move(retired_top)}));
}

// Gives the tournament lab its catalog and the matrix from the last accepted result. It can run
// without a new calculation, in which case the planner decides whether the evidence at hand still
// serves.
void AdvisorPage::_refresh_tournament() {
    TournamentLab* lab = window_.tournament_lab();
    if (lab == nullptr || inactive()) return;
    const runtime::CalculationRequest request = window_.calculation_inputs().tournament_catalog();
    const tournament::TournamentCatalog catalog = tournament_catalogs_.catalog(request);
    GlobalVotingInspector* inspector = global_voting();
    // The selector's text names the group. Without an inspector or a selector the target stays
    // empty.
    const std::string target =
        inspector != nullptr && inspector->target() != nullptr ? inspector->target()->currentText().toStdString() : "";
    // The time comes from the input builder's clock when it has one, else from the window, so the
    // gate judges the context by the clock that dated it.
    const advisor::TournamentFeed feed = advisor::plan_tournament_feed(
        catalog, result_, tournament_evidence_pending_, target, tournament::tournament_context,
        window_.calculation_gate(), window_.calculation_inputs().clock() ? window_.calculation_inputs().clock()()
                                                                         : window_.now());
    lab->set_context(catalog.entries, feed.matrix, catalog.version, feed.caption,
                     Value::of(std::make_shared<const runtime::CalculationContext>(feed.context)));
    if (feed.refresh_needed) {
        QPointer<AdvisorPage> self(this);
        // The calculation is queued and not called directly, because this method may be running
        // inside the handler of a calculation that has just finished.
        window_._queue_scheduled_refresh("tournament-evidence", [self] {
            if (self) self->calculate();
        });
    }
}

// Fetches a new Global snapshot as a job, then stores it and recalculates. The job itself captures
// only the client, the rank context and the clock, so it does not touch the page or its widgets;
// only the completion does.
void AdvisorPage::load_global() {
    if (inactive()) return;
    const publications::RankContext context = window_.estimation_context();
    const std::shared_ptr<account::Api> client = window_.public_api();
    // Dated by the window's clock, the one its calculations judge the
    // snapshot's age and deadline by (as the window's own Global loads do).
    contract::TimeBucketClock clock = window_.options_.wall_clock
                                          ? contract::TimeBucketClock(window_.options_.wall_clock)
                                          : contract::SYSTEM_CLOCK;
    QPointer<AdvisorPage> self(this);
    (void)window_.job_runner().run(
        [client, context, clock = std::move(clock)]() -> Value {
            return account::PublishedStatsProvider(client, clock).fetch(context, "ALL", "Standard");
        },
        [self](Value snapshot) {
            // The fetch may take longer than the page lives, so both the pointer and the closed
            // state are checked before the window is used.
            if (!self || self->inactive()) return;
            Window& window = self->window_;
            // The snapshot goes into the window and the store's cache before calculate is called,
            // so that the calculation can read the new data.
            window.set_global_snapshot(snapshot);
            window.store()->cache(std::string(store::GLOBAL_CASCADE), snapshot);
            const advisor::GlobalLoadTexts texts = advisor::global_load_texts(snapshot);
            if (QLabel* status = window.status()) status->setText(QString::fromStdString(texts.status));
            if (QLabel* hint = self->global_hint()) hint->setText(QString::fromStdString(texts.hint));
            self->calculate();
        });
}

// Asks the window for one refresh of the derived sources. Repeated requests fold into one through
// the pending flag, which is lowered when a result is accepted, when a calculation fails or when
// the refresh turns out to be unnecessary.
void AdvisorPage::_request_derived_sources() {
    if (inactive() || derived_source_pending_) return;
    // While the history is being set up, the request is dropped without raising the flag, so a
    // later request can still go through.
    if (window_.history_setup() != nullptr) return;
    if (advisor_calculation_->running()) {
        const std::optional<runtime::CalculationContext> latest = advisor_calculation_->latest_context();
        if (latest) {
            const auto& versions = latest->input_versions();
            // A running calculation whose inputs still pass the gate will bring the sources
            // anyway. One with outdated inputs does not count, and the refresh is requested
            // despite it.
            if (window_.calculation_gate()
                    .check(versions ? &*versions : nullptr, window_.now(), latest->valid_until())
                    .accepted) {
                return;
            }
        }
    }
    // Raised before the signal goes out, because a directly connected slot runs inside the emit
    // and may already lower the flag again.
    derived_source_pending_ = true;
    Q_EMIT window_._derived_source_refresh();
}

// The answering half of _request_derived_sources. The conditions are checked again because a
// calculation or the history setup may have started between the request and this call.
void AdvisorPage::_calculate_derived_sources() {
    if (inactive()) return;
    bool current_running = false;
    if (advisor_calculation_->running()) {
        const std::optional<runtime::CalculationContext> latest = advisor_calculation_->latest_context();
        if (latest) {
            const auto& versions = latest->input_versions();
            current_running = window_.calculation_gate()
                                  .check(versions ? &*versions : nullptr, window_.now(), latest->valid_until())
                                  .accepted;
        }
    }
    if (window_.history_setup() != nullptr || current_running) {
        // No calculation is started on this path, so the flag is lowered here; while the history
        // is being set up, nothing else might lower it.
        derived_source_pending_ = false;
        return;
    }
    // The pending flag stays up on this path and falls when the result or its failure arrives.
    calculate();
}

// Returns to the empty result the page started with and marks it to be drawn, so that old
// recommendations do not stay on screen.
void AdvisorPage::reset_result() {
    result_ = Value::map({{"rankings", Value::list({})}, {"distribution", Value::list({})}});
    top_ = Value::list({});
    render_pending_ = true;
}

void AdvisorPage::close_calculations() {
    if (closed_) return;
    // Set before anything is closed, so a handler that runs during the steps below already finds
    // the page inactive. It also makes a second call harmless.
    closed_ = true;
    estimation_save_timer_->stop();
    // The two controllers hold references to their channels and are closed before them.
    deck_preferences_->close();
    variations_->close();
    advisor_calculation_->close();
    variation_channel_->close();
    deck_channel_->close();
}

}  // namespace lorvane::ui
