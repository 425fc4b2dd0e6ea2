/*
 * Draws the tournament page and keeps its pool list, two lineup strips and ban tables in step with
 * one shared state_. Data enters through set_context, which fills the pool and restores the stored
 * lineups once; a user action goes from a widget signal through a command to a handler that
 * changes state_. Lineup edits then end in change_step, which cancels the running calculation,
 * redraws and saves. _render analyses two complete lineups, and _choose_bans picks one cell of the
 * result. After close_calculations the handlers and set_context do nothing.
 */
#include "ui/tournament/tournament_lab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableView>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "features/tournament/ban_planner.h"
#include "features/tournament/lab_freshness.h"
#include "features/tournament/lab_value.h"
#include "features/tournament/simulator_model.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "store/persistent_data.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/canvas/window_geometry.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/tournament/lineup_strip.h"
#include "ui/tournament/saved_field_tab.h"
#include "ui/tournament/tournament_simulator.h"
#include "ui/tournament/tournament_widgets.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

// Passed to guarded with each connection below, so that what the guard handles carries the page's
// name.
constexpr std::string_view LAB_WHERE = "Tournament Lab";
// The item text is the deck's display name, so the key that state_ is looked up by travels in this
// role.
constexpr int LAB_KEY_ROLE = Qt::UserRole;

// Passes the length explicitly because a string_view need not end in a null character.
QString lab_qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString lab_role(const char* role) { return QString::fromLatin1(role); }

// Reads a command argument as deck keys, in order. Anything but a sequence gives an empty vector,
// and items that are not strings are dropped: the list "a", 3, "b" gives "a", "b".
std::vector<std::string> lab_keys_of(const Value& value) {
    std::vector<std::string> keys;
    if (!value.is_sequence()) return keys;
    for (const Value& key : value.items()) {
        if (key.is_string()) keys.push_back(key.as_string());
    }
    return keys;
}

// The counterpart of lab_keys_of: a lineup crosses the command layer as plain keys in lineup
// order, and the handler turns them back into a vector.
Value lab_lineup_keys(const tournament::Lineup& lineup) {
    Value::Items keys;
    for (const tournament::Deck& deck : lineup) keys.emplace_back(deck.key);
    return Value::list(std::move(keys));
}

}  // namespace

// --- StrategyBanner ----------------------------------------------------------------

StrategyBanner::StrategyBanner(QWidget* parent) : QFrame(parent) {
    setFixedHeight(STRATEGY_BANNER_HEIGHT);
    art_ = shared_pixmap_cache().from_file(package_asset(STRATEGY_BANNER_ART).string());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 12);
    layout->setSpacing(2);
    layout->addWidget(lab::text(lab_qt(tournament::BANNER_EYEBROW), lab_role(lab::EYEBROW_ROLE), this));
    layout->addWidget(lab::text(lab_qt(tournament::BANNER_TITLE), QStringLiteral("tourneyTitle"), this));
    // Kept as a member because set_context replaces this text with the caption of each accepted
    // context.
    context_ = lab::text(lab_qt(tournament::BANNER_CONTEXT_START), lab_role(lab::MUTED_ROLE), this);
    layout->addWidget(context_);
}

// Paints from back to front: a plain fill that also serves when the art could not be loaded, the
// art, a shade, the border, and last the frame's own painting.
void StrategyBanner::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area = rect();
    painter.fillRect(area, QColor("#102737"));
    if (!art_.isNull()) {
        // Takes a full-width band of the art with the same proportions as the banner, so the
        // picture is not distorted. Art of 1600 by 900 in an area of 800 by 100 gives a band of
        // 1600 * 100 / 800 = 200 rows. The max keeps a zero width from dividing by zero.
        const int band = art_.width() * area.height() / std::max(1, area.width());
        // Centres the band vertically: with 900 rows of art and a band of 200, it starts at row
        // 350. If the band is taller than the art, the start stays at 0.
        const int top = std::max(0, (art_.height() - band) / 2);
        painter.drawPixmap(area, art_, QRect(0, top, art_.width(), band));
    }
    // The shade runs from nearly opaque on the left, where the labels begin, to nearly clear on
    // the right, so the text stays readable over the art.
    QLinearGradient shade(area.topLeft(), area.topRight());
    shade.setColorAt(0.0, QColor(8, 22, 32, 253));
    shade.setColorAt(0.5, QColor(8, 22, 32, 210));
    shade.setColorAt(1.0, QColor(8, 22, 32, 30));
    painter.fillRect(area, shade);
    painter.setPen(QColor("#9c8050"));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline is drawn one pixel past the rectangle's width and height, so 800 by 100
    // is reduced to 799 by 99 to keep the right and bottom edges visible.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    QFrame::paintEvent(event);
}

// --- TournamentLab -----------------------------------------------------------------

TournamentLab::TournamentLab(Setup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
    // A request builder is accepted only with a gate that shares its versions. With two separate
    // authorities, a request stamped by one could not be judged current by the other. Without a
    // builder this check is skipped, and so are the freshness checks in _render and _choose_bans.
    if (setup_.request_builder &&
        (!setup_.gate || setup_.gate->versions() != setup_.request_builder->versions())) {
        throw ValueError(std::string(tournament::VERSION_AUTHORITY_MISMATCH));
    }
    // Checked up front because the store is dereferenced later without a further test, both for
    // its path and for the lab value.
    if (!setup_.store) throw TypeError("Tournament Lab needs an account store");
    // A query state passed in is only borrowed and has to outlive this page; otherwise the page
    // owns one. The rest of the code uses query_state_ and need not know which case holds.
    if (setup_.query_state != nullptr) {
        query_state_ = setup_.query_state;
    } else {
        own_query_state_ = std::make_unique<runtime::QueryStateStore>();
        query_state_ = own_query_state_.get();
    }
    // A buffer is created when none is given, so the simulator is handed a real one in either
    // case.
    if (!setup_.results) setup_.results = std::make_shared<runtime::ResultBuffer>();

    // Both tabs must exist before the command group, because handlers() collects their handlers
    // too. The format selector and the pool are not built yet, so neither constructor may call
    // back into host methods that read those widgets, such as format_key().
    optimizer_ = new LineupOptimizer(*this, this);
    saved_ = new SavedFieldTab(*this, this);
    commands_ = std::make_unique<UiCommandGroup>(this, "tournament", handlers(), setup_.bridge);
    setObjectName(QStringLiteral("tournamentLab"));
    setAccessibleName(QStringLiteral("Tournament Lab"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(lab::style_sheet());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    banner_ = new StrategyBanner(this);
    layout->addWidget(banner_);

    auto* toolbar = new QHBoxLayout();
    toolbar->addWidget(lab::text(lab_qt(tournament::CONQUEST_CAPTION), lab_role(lab::EYEBROW_ROLE), this));
    format_ = new CanvasSelect(this);
    format_->setAccessibleName(lab_qt(tournament::FORMAT_ACCESSIBLE_NAME));
    for (const tournament::FormatChoice& choice : tournament::FORMAT_CHOICES) {
        format_->addItem(lab_qt(choice.label), lab_qt(choice.key));
    }
    // Set before currentIndexChanged is connected at the end of the constructor, so choosing the
    // default does not run the "format" command.
    format_->setCurrentIndex(static_cast<int>(tournament::DEFAULT_FORMAT_CHOICE));
    // As wide as its longest format, whatever the font.
    format_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    toolbar->addWidget(format_);
    toolbar->addStretch(1);
    publication_ = lab::text(lab_qt(tournament::PUBLICATION_WAITING), lab_role(lab::MUTED_ROLE), this);
    publication_->setWordWrap(false);
    toolbar->addWidget(publication_);
    help_ = lab::action(QStringLiteral("?"), [this] { _show_help(); }, false, this);
    help_->setFixedWidth(34);
    help_->setToolTip(lab_qt(tournament::MODEL_HELP));
    help_->setAccessibleName(lab_qt(tournament::HELP_TITLE));
    toolbar->addWidget(help_);
    layout->addLayout(toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* pool_column = new QWidget(splitter);
    auto* pool_layout = new QVBoxLayout(pool_column);
    pool_layout->setContentsMargins(0, 0, 4, 0);
    pool_layout->setSpacing(8);
    pool_layout->addWidget(lab::text(lab_qt(tournament::POOL_CAPTION), lab_role(lab::EYEBROW_ROLE), pool_column));
    search_ = new QLineEdit(pool_column);
    search_->setPlaceholderText(lab_qt(tournament::POOL_SEARCH_PLACEHOLDER));
    search_->setAccessibleName(QStringLiteral("Find a deck or class"));
    pool_layout->addWidget(search_);
    pool_ = new QListWidget(pool_column);
    pool_->setAccessibleName(QStringLiteral("Tournament deck pool"));
    pool_->setIconSize(QSize(30, 30));
    pool_layout->addWidget(pool_, 1);
    pool_count_ = lab::text(lab_qt(tournament::POOL_COUNT_START), lab_role(lab::MUTED_ROLE), pool_column);
    pool_layout->addWidget(pool_count_);
    auto* add_row = new QHBoxLayout();
    // Created with an empty action: the click is connected further down to the "add" command with
    // its side as a fixed argument.
    add_yours_ = lab::action(lab_qt(tournament::ADD_YOURS_TITLE), {}, false, pool_column);
    add_opponent_ = lab::action(lab_qt(tournament::ADD_OPPONENT_TITLE), {}, false, pool_column);
    add_row->addWidget(add_yours_);
    add_row->addWidget(add_opponent_);
    pool_layout->addLayout(add_row);
    copy_ = lab::action(lab_qt(tournament::COPY_DECK_TITLE), [this] { saved_->copy_selected(); }, false, pool_column);
    pool_layout->addWidget(copy_);
    // The button gets a callback instead of a payload, so what it tracks is worked out from the
    // pool's current entry when it asks.
    track_ = new TrackDeckButton([this]() -> std::optional<Value> { return tracking_payload(); }, pool_column);
    pool_layout->addWidget(track_);
    toggle_ = lab::action(lab_qt(tournament::TOGGLE_POOL_TITLE), {}, false, pool_column);
    pool_layout->addWidget(toggle_);

    workspaces_ = new QTabWidget(splitter);
    auto* manual = new QWidget(workspaces_);
    auto* manual_layout = new QVBoxLayout(manual);
    manual_layout->setContentsMargins(6, 0, 0, 0);
    manual_layout->setSpacing(8);
    your_strip_ = new LineupStrip(lab_qt(tournament::YOUR_LINEUP_CAPTION), QColor(lab_qt(tournament::YOUR_ACCENT)), manual);
    opponent_strip_ =
        new LineupStrip(lab_qt(tournament::OPPONENT_LINEUP_CAPTION), QColor(lab_qt(tournament::OPPONENT_ACCENT)), manual);
    manual_layout->addWidget(your_strip_);
    manual_layout->addWidget(opponent_strip_);
    auto* edit_row = new QHBoxLayout();
    lock_ = new QCheckBox(lab_qt(tournament::LOCK_TITLE), manual);
    lock_->setToolTip(lab_qt(tournament::LOCK_TOOLTIP));
    edit_row->addWidget(lock_);
    edit_row->addStretch(1);
    auto* swap = lab::action(lab_qt(tournament::SWAP_TITLE), {}, false, manual);
    auto* clear = lab::action(lab_qt(tournament::CLEAR_TITLE), {}, false, manual);
    edit_row->addWidget(swap);
    edit_row->addWidget(clear);
    manual_layout->addLayout(edit_row);

    inner_tabs_ = new QTabWidget(manual);
    auto* planner = new QWidget(inner_tabs_);
    auto* planner_layout = new QVBoxLayout(planner);
    planner_layout->setContentsMargins(0, 8, 0, 0);
    verdict_ = lab::text({}, lab_role(lab::DECK_ROLE), planner);
    cell_hint_ = lab::text({}, lab_role(lab::MUTED_ROLE), planner);
    planner_layout->addWidget(verdict_);
    planner_layout->addWidget(cell_hint_);
    auto* grids = new QTabWidget(planner);
    ban_table_ = lab::grid_table(grids);
    ban_table_->setAccessibleName(lab_qt(tournament::BAN_SCENARIOS_TAB));
    matchups_ = lab::grid_table(grids);
    matchups_->setAccessibleName(lab_qt(tournament::GAME_MATCHUPS_TAB));
    grids->addTab(ban_table_, lab_qt(tournament::BAN_SCENARIOS_TAB));
    grids->addTab(matchups_, lab_qt(tournament::GAME_MATCHUPS_TAB));
    planner_layout->addWidget(grids, 1);
    // The two tabs were created as children of the page, before this tab widget existed, and now
    // move under it, which also makes it their owner.
    optimizer_->setParent(inner_tabs_);
    saved_->setParent(inner_tabs_);
    inner_tabs_->addTab(planner, lab_qt(tournament::BAN_PLANNER_TAB));
    inner_tabs_->addTab(optimizer_, lab_qt(tournament::OPTIMIZER_TAB));
    // Qt reads a single ampersand in a tab title as a shortcut marker and hides it, so it is
    // doubled: "Saved & field" is passed as "Saved && field" and shown with one.
    inner_tabs_->addTab(saved_, QString(lab_qt(tournament::SAVED_FIELD_TAB)).replace(QLatin1Char('&'),
                                                                                      QStringLiteral("&&")));
    manual_layout->addWidget(inner_tabs_, 1);

    // The optimizer can read the lock through lock_checked(), so a change of the box goes to
    // "cancel" and does not leave a run going under the previous setting.
    connect(lock_, &QCheckBox::toggled, this, guarded(LAB_WHERE, commands_->callback("cancel", {Value(true)})));
    // Binding has to wait until commands_ exists, which in turn needed the handlers of these two
    // tabs.
    optimizer_->bind_commands(*commands_);
    saved_->bind_commands(*commands_);

    // The simulator's cache lies beside the store's file: a store at data/account.json gives
    // data/tournament. A store with an empty path leaves the option unset, so no directory is
    // passed.
    std::optional<std::filesystem::path> cache;
    if (!setup_.store->path().empty()) cache = setup_.store->path().parent_path() / "tournament";
    // Built after commands_ because it takes the bridge from there. It shares the result buffer,
    // the request builder, the gate and the query state with this page, so both work against the
    // same versions.
    simulator_ = new TournamentSimulator(workspaces_, TournamentSimulator::Setup{
                                                          .buffer = setup_.results,
                                                          .cache_dir = cache,
                                                          .calculation_inputs = setup_.request_builder,
                                                          .calculation_gate = setup_.gate,
                                                          .query_state = query_state_,
                                                          .bridge = commands_->bridge(),
                                                      });
    // The signal's text is dropped; a refresh request from the simulator takes the same route as
    // outdated data found by _render.
    connect(simulator_, &TournamentSimulator::evidenceRefreshRequested, this,
            guarded(LAB_WHERE, [this](const QString&) { _source_outdated(); }));
    // The chosen lineup is reduced to its keys here and looked up again in state_ when drawn, so
    // the command carries no deck data that could differ from the current pool.
    connect(simulator_, &TournamentSimulator::lineupChosen, this,
            guarded(LAB_WHERE, commands_->read("inspect", [](const tournament::Lineup& lineup) {
                        runtime::CommandArguments arguments;
                        arguments.positional.push_back(lab_lineup_keys(lineup));
                        return std::optional<runtime::CommandArguments>(std::move(arguments));
                    })));
    connect(simulator_, &TournamentSimulator::pairChosen, this,
            guarded(LAB_WHERE, commands_->read("inspect_pair", [](const tournament::Lineup& yours,
                                                                  const tournament::Lineup& opponents) {
                        runtime::CommandArguments arguments;
                        arguments.positional.push_back(lab_lineup_keys(yours));
                        arguments.positional.push_back(lab_lineup_keys(opponents));
                        return std::optional<runtime::CommandArguments>(std::move(arguments));
                    })));
    // The order of these two addTab calls matters: the simulator becomes index 0 and the manual
    // workspace index 1, which show_ban_planner and _workspace_changed use as plain numbers.
    workspaces_->addTab(simulator_, lab_qt(tournament::SIMULATION_WORKSPACE));
    workspaces_->addTab(manual, QString(lab_qt(tournament::MANUAL_WORKSPACE)).replace(QLatin1Char('&'),
                                                                                      QStringLiteral("&&")));
    splitter->addWidget(pool_column);
    splitter->addWidget(workspaces_);
    // Stretch 0 against 1 gives extra width to the workspaces when the window grows, while the
    // pool column keeps its size.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({265, 1040});
    layout->addWidget(splitter, 1);

    notice_ = lab::text(lab_qt(tournament::NOTICE_START), lab_role(lab::MUTED_ROLE), this);
    layout->addWidget(notice_);

    // These connections come after the widgets are filled, so building the page triggers no
    // command and writes nothing to the store.
    connect(format_, &QComboBox::currentIndexChanged, this, guarded(LAB_WHERE, commands_->callback("format")));
    connect(pool_, &QListWidget::itemChanged, this, guarded(LAB_WHERE, commands_->callback("pool")));
    connect(pool_, &QListWidget::currentItemChanged, this, guarded(LAB_WHERE, [this] { _selection_changed(); }));
    connect(search_, &QLineEdit::textChanged, this, guarded(LAB_WHERE, [this] { _filter(); }));
    connect(add_yours_, &QPushButton::clicked, this,
            guarded(LAB_WHERE, commands_->callback("add", {Value(std::string("yours"))})));
    connect(add_opponent_, &QPushButton::clicked, this,
            guarded(LAB_WHERE, commands_->callback("add", {Value(std::string("opponents"))})));
    connect(toggle_, &QPushButton::clicked, this, guarded(LAB_WHERE, commands_->callback("toggle_pool")));
    connect(swap, &QPushButton::clicked, this, guarded(LAB_WHERE, commands_->callback("swap")));
    connect(clear, &QPushButton::clicked, this, guarded(LAB_WHERE, commands_->callback("clear")));
    connect(your_strip_, &LineupStrip::removeRequested, this,
            guarded(LAB_WHERE, commands_->read("remove", [](const QString& key) {
                        runtime::CommandArguments arguments;
                        arguments.positional = {Value(std::string("yours")), Value(key.toStdString())};
                        return std::optional<runtime::CommandArguments>(std::move(arguments));
                    })));
    connect(opponent_strip_, &LineupStrip::removeRequested, this,
            guarded(LAB_WHERE, commands_->read("remove", [](const QString& key) {
                        runtime::CommandArguments arguments;
                        arguments.positional = {Value(std::string("opponents")), Value(key.toStdString())};
                        return std::optional<runtime::CommandArguments>(std::move(arguments));
                    })));
    // Forwards the two signal arguments, row and column, which the "bans" handler expects as two
    // integers.
    connect(ban_table_, &QTableWidget::cellClicked, this, guarded(LAB_WHERE, commands_->forward("bans", 2)));
    connect(workspaces_, &QTabWidget::currentChanged, this, guarded(LAB_WHERE, [this] { _workspace_changed(); }));
    // No signal has fired yet, so the starting visibility, button states and empty planner are set
    // by hand.
    _workspace_changed();
    _selection_changed();
    _render();
}

// Stops the optimizer and drops the commands while the child widgets still exist. Qt deletes the
// children later, in the base class destructor, when this object's members are already gone.
TournamentLab::~TournamentLab() {
    optimizer_->close_calculations();
    commands_.reset();
}

// Builds the page's command table and appends those of the optimizer and the saved tab. Handlers
// hold a QPointer, which turns null when the page is destroyed, and test it and the closed flag
// before acting. A call with too few arguments, or a side or cell of the wrong type, does nothing
// and returns an empty Value.
UiCommandGroup::Handlers TournamentLab::handlers() {
    const QPointer<TournamentLab> self(this);
    const auto plain = [self](void (TournamentLab::*operation)()) {
        return [self, operation](const runtime::CommandArguments&) -> Value {
            if (self && !self->state_.closed) (self->*operation)();
            return Value();
        };
    };
    UiCommandGroup::Handlers handlers{
        {"format", plain(&TournamentLab::_format_changed)},
        {"pool", plain(&TournamentLab::_pool_changed)},
        {"add",
         [self](const runtime::CommandArguments& arguments) -> Value {
             if (!self || self->state_.closed || arguments.positional.empty()) return Value();
             const Value& side = arguments.positional.front();
             // The side arrives as text. A value that is not a string, or that does not parse as a
             // side, leaves both lineups as they are.
             if (const auto parsed = side.is_string() ? tournament::side_from_text(side.as_string()) : std::nullopt) {
                 self->_add(*parsed);
             }
             return Value();
         }},
        {"remove",
         [self](const runtime::CommandArguments& arguments) -> Value {
             // Needs two arguments, the side first and the deck key second, in the order in which
             // the strip connections build them.
             if (!self || self->state_.closed || arguments.positional.size() < 2) return Value();
             const Value& side = arguments.positional[0];
             const Value& key = arguments.positional[1];
             const auto parsed = side.is_string() ? tournament::side_from_text(side.as_string()) : std::nullopt;
             if (parsed && key.is_string()) self->_remove(*parsed, key.as_string());
             return Value();
         }},
        {"swap", plain(&TournamentLab::_swap)},
        {"clear", plain(&TournamentLab::_clear)},
        {"bans",
         [self](const runtime::CommandArguments& arguments) -> Value {
             if (!self || self->state_.closed || arguments.positional.size() < 2) return Value();
             const Value& row = arguments.positional[0];
             const Value& column = arguments.positional[1];
             // Only the type is checked here; _choose_bans checks the range.
             if (row.is_int() && column.is_int()) {
                 self->_choose_bans(static_cast<int>(row.as_int()), static_cast<int>(column.as_int()));
             }
             return Value();
         }},
        {"toggle_pool", plain(&TournamentLab::_toggle_pool)},
        {"inspect",
         [self](const runtime::CommandArguments& arguments) -> Value {
             if (!self || self->state_.closed || arguments.positional.empty()) return Value();
             self->_inspect_simulated_lineup(lab_keys_of(arguments.positional[0]));
             return Value();
         }},
        {"inspect_pair",
         [self](const runtime::CommandArguments& arguments) -> Value {
             if (!self || self->state_.closed || arguments.positional.size() < 2) return Value();
             self->_inspect_simulated_pair(lab_keys_of(arguments.positional[0]), lab_keys_of(arguments.positional[1]));
             return Value();
         }},
    };
    for (auto& handler : optimizer_->handlers()) handlers.push_back(std::move(handler));
    for (auto& handler : saved_->handlers()) handlers.push_back(std::move(handler));
    return handlers;
}

LatestCalculation* TournamentLab::calculation() const { return optimizer_->calculation(); }
QTableWidget* TournamentLab::results() const { return optimizer_->results(); }
QListWidget* TournamentLab::field_list() const { return saved_->field_list(); }

// Reads the key from the selector, which can be ahead of state_.format_key until _format_changed
// has copied it. With no current item the answer is "bo5".
std::string TournamentLab::format_key() const {
    const QVariant data = format_->currentData();
    return data.isValid() ? data.toString().toStdString() : std::string("bo5");
}

bool TournamentLab::context_current() const {
    return tournament::context_current(setup_.request_builder.get(), setup_.gate.get(), state_.input_context);
}

// Takes in new deck data. tournament::accept_context decides whether it is used and which decks
// are checked; the rest brings the widgets into line with that answer. The call is ignored once
// the page is closed.
void TournamentLab::set_context(const Value& entries, const Value& matrix, const Value& version,
                                const std::string& caption, const Value& context) {
    if (state_.closed) return;
    std::optional<runtime::CalculationContext> input_context;
    // The calculation context travels as an object inside a Value. If it holds something else, the
    // option stays empty and the context is offered without one.
    if (const auto held = context.object_as<runtime::CalculationContext>()) input_context = *held;
    // The stored value is read only until the first restore. After that an empty map is passed,
    // and the checks now in the list stand for the user's choice.
    const Value stored = state_.restored ? Value::map({}) : tournament::read_lab_value(*setup_.store);
    const tournament::AcceptedContext accepted =
        tournament::accept_context(state_, entries, matrix, input_context, checked_pool_keys(), stored);
    // A refused context returns before the cancel, so the list, the labels and a running
    // calculation are left alone.
    if (!accepted.accepted) return;
    ++accepted_contexts_;
    cancel(true);
    playable_ = accepted.playable;
    // pooled_ is the entry list the present items were built from. If it equals the new one and
    // the row count agrees, names, icons and tooltips can stay, which spares a rebuild; otherwise
    // the list is built anew and pool_builds_ goes up.
    if (pooled_ && *pooled_ == playable_ && pool_->count() == static_cast<int>(playable_.size())) {
        // The same entries make the same items: only their checks are set,
        // and the list is left as new items leave it (no current item).
        const QSignalBlocker blocker(pool_);
        // The list's signals are blocked here and in the rebuild below. Otherwise each check set
        // would run the "pool" command, with its cancel and its write to the store; _pool_changed
        // is called once afterwards instead.
        for (int i = 0; i < pool_->count(); ++i) {
            QListWidgetItem* item = pool_->item(i);
            const std::string key = item->data(LAB_KEY_ROLE).toString().toStdString();
            item->setCheckState(accepted.checked.contains(key) ? Qt::Checked : Qt::Unchecked);
        }
        // Clearing the selection model also clears the current item. The list announces nothing
        // while blocked, so the add and copy buttons are updated later, through _filter().
        pool_->selectionModel()->clear();
    } else {
        const QSignalBlocker blocker(pool_);
        pool_->clear();
        ++pool_builds_;
        pooled_ = playable_;
        for (const Value& entry : playable_.items()) {
            const std::string key = tournament::entry_key(entry);
            // An entry without a deck in state_ still gets a row, with its key as the name and the
            // icon for an empty class.
            const tournament::Deck* deck = state_.deck(key);
            auto* item = new QListWidgetItem(lab::icon(deck != nullptr ? deck->cls : std::string()),
                                             QString::fromStdString(deck != nullptr ? deck->name : key));
            item->setData(LAB_KEY_ROLE, QString::fromStdString(key));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(accepted.checked.contains(key) ? Qt::Checked : Qt::Unchecked);
            item->setToolTip(QString::fromStdString(tournament::pool_tooltip(entry)));
            pool_->addItem(item);
        }
    }
    publication_->setText(QString::fromStdString(tournament::publication_label(version, playable_.size())));
    banner_->context()->setText(QString::fromStdString(tournament::banner_context(caption)));
    // Restoring happens once, with the first context that has entries. An empty pool does not use
    // up that chance, and because _pool_changed writes only when restored is set, it does not
    // overwrite the stored pool choice either.
    if (playable_.size() > 0 && !state_.restored) {
        state_.restored = true;
        restore_active();
    }
    // Stands in for the signals blocked above. It runs after the restore, so the redraw and the
    // field list already see the restored lineups.
    _filter();
    _pool_changed();
    _render();
    saved_->refresh_field();
    notice(lab_qt(tournament::NOTICE_CONTEXT));
}

void TournamentLab::restore_active() { tournament::restore_active(tournament::read_lab_value(*setup_.store), state_); }

// Reads the whole lab value, puts the active state into it and writes the whole back, so callers
// need not know what else is stored there.
void TournamentLab::persist_active() {
    write_lab(tournament::persist_active(tournament::read_lab_value(*setup_.store), state_));
}

// The one way this page writes the lab value: through the settings writer when the setup has one,
// otherwise straight to the store.
void TournamentLab::write_lab(const Value& value) {
    if (setup_.settings_writes) {
        tournament::write_lab_value(*setup_.settings_writes, value);
    } else {
        tournament::write_lab_value(*setup_.store, value);
    }
}

// Hides rows without touching their checks, so a checked deck that the search hides still counts
// in checked_pool_keys(). An item whose key is no longer in state_.entries is hidden whatever the
// query.
void TournamentLab::_filter() {
    const std::string query = tournament::pool_query(search_->text().toStdString());
    for (int i = 0; i < pool_->count(); ++i) {
        QListWidgetItem* item = pool_->item(i);
        const auto entry = state_.entries.find(item->data(LAB_KEY_ROLE).toString().toStdString());
        item->setHidden(entry == state_.entries.end() || !tournament::pool_item_matches(entry->second, query));
    }
    _selection_changed();
}

// The add and copy buttons act on the current item, not on the checked ones, so they depend on
// that alone.
void TournamentLab::_selection_changed() {
    const bool current = pool_->currentItem() != nullptr;
    add_yours_->setEnabled(current);
    add_opponent_->setEnabled(current);
    copy_->setEnabled(current);
    track_->refresh();
}

// Walks the list itself, hidden rows included, and returns the keys in list order.
std::vector<std::string> TournamentLab::checked_pool_keys() const {
    std::vector<std::string> keys;
    for (int i = 0; i < pool_->count(); ++i) {
        const QListWidgetItem* item = pool_->item(i);
        if (item->checkState() == Qt::Checked) keys.push_back(item->data(LAB_KEY_ROLE).toString().toStdString());
    }
    return keys;
}

// Keys without a deck in state_ are skipped, so the result can be shorter than the count shown
// below the pool: five checked keys with one unknown give four decks.
std::vector<tournament::Deck> TournamentLab::checked_decks() const {
    std::vector<tournament::Deck> decks;
    for (const std::string& key : checked_pool_keys()) {
        if (const tournament::Deck* deck = state_.deck(key)) decks.push_back(*deck);
    }
    return decks;
}

// Empty both when no item is current and when the current key has no entry in state_.
std::optional<Value> TournamentLab::current_pool_entry() const {
    const QListWidgetItem* item = pool_->currentItem();
    if (item == nullptr) return std::nullopt;
    const auto entry = state_.entries.find(item->data(LAB_KEY_ROLE).toString().toStdString());
    if (entry == state_.entries.end()) return std::nullopt;
    return entry->second;
}

// Without a current entry the payload is built from an empty map, so the function can be called at
// any time.
Value TournamentLab::tracking_payload() const {
    return tournament::tracking_payload(current_pool_entry().value_or(Value::map({})));
}

// Runs after the checked set has changed. The old calculation is cancelled first, since it was
// started for another pool; then the count, the simulator's inputs and the stored choice follow.
void TournamentLab::_pool_changed() {
    cancel(true);
    const std::vector<std::string> keys = checked_pool_keys();
    pool_count_->setText(QString::fromStdString(tournament::pool_count_text(keys.size())));
    // Until state_ has a signature there is no matrix to pass on, so the simulator gets an empty
    // Value in its place.
    simulator_->set_inputs(checked_decks(), state_.signature ? state_.signature->matrix : Value(), state_.format_key,
                           state_.input_context);
    // Before the first restore the list does not yet show the user's stored choice, and writing it
    // would replace that choice.
    if (state_.restored) {
        write_lab(tournament::persist_pool(tournament::read_lab_value(*setup_.store), keys, state_.decks));
    }
}

// Works on the rows the search leaves visible; checks on hidden rows stay as they are.
void TournamentLab::_toggle_pool() {
    std::vector<QListWidgetItem*> visible;
    for (int i = 0; i < pool_->count(); ++i) {
        if (!pool_->item(i)->isHidden()) visible.push_back(pool_->item(i));
    }
    // Unchecks only when the visible rows are all checked. With two of three checked, the first
    // click checks the third and the next click unchecks the three. With no visible rows all_of is
    // true, but there is nothing to change.
    const bool all_checked = std::all_of(visible.begin(), visible.end(), [](const QListWidgetItem* item) {
        return item->checkState() == Qt::Checked;
    });
    {
        // Blocking the signals turns twenty item changes into a single _pool_changed() below, with
        // one cancel and one write.
        const QSignalBlocker blocker(pool_);
        for (QListWidgetItem* item : visible) item->setCheckState(all_checked ? Qt::Unchecked : Qt::Checked);
    }
    _pool_changed();
}

void TournamentLab::_add(tournament::LabSide side) {
    const QListWidgetItem* item = pool_->currentItem();
    if (item == nullptr) return;
    // Only a real change redraws and saves. A full side just puts a message in the notice line,
    // and an unchanged one is passed over silently.
    switch (tournament::add_to_side(state_, side, item->data(LAB_KEY_ROLE).toString().toStdString())) {
        case tournament::AddOutcome::changed:
            change_step();
            break;
        case tournament::AddOutcome::full:
            notice(lab_qt(tournament::LINEUP_FULL));
            break;
        case tournament::AddOutcome::unchanged:
            break;
    }
}

void TournamentLab::_remove(tournament::LabSide side, const std::string& key) {
    // A key that was not removed causes no cancel, redraw or write.
    if (tournament::remove_from_side(state_, side, key)) change_step();
}

void TournamentLab::_swap() {
    tournament::swap_sides(state_);
    change_step();
}

void TournamentLab::_clear() {
    tournament::clear_sides(state_);
    change_step();
}

// The common end of a lineup edit; callers change state_ first. The cancel comes before the redraw
// because a running calculation belongs to the old lineups. Saving comes last, so if the analysis
// in _render throws, the stored lineups stay as they were.
void TournamentLab::change_step() {
    cancel(true);
    _render();
    persist_active();
}

// Switches state_ to the selected format. The pool and its checks stay; only the two lineups and
// the field belong to a format. Nothing is written here, so looking at another format does not
// change what is stored.
void TournamentLab::_format_changed() {
    cancel(true);
    state_.format_key = format_key();
    state_.yours.clear();
    state_.opponents.clear();
    state_.field.clear();
    // The new key is set and the old lists are emptied before this, so lineups of the previous
    // format cannot linger. Without entries the lists stay empty, and set_context restores them
    // when data arrives.
    if (!state_.entries.empty()) restore_active();
    _render();
    saved_->refresh_saved();
    saved_->refresh_field();
    simulator_->set_inputs(checked_decks(), state_.signature ? state_.signature->matrix : Value(), state_.format_key,
                           state_.input_context);
}

// Replaces your side only, so the simulated lineup is judged against the opponents already
// entered. An empty key list empties your side.
void TournamentLab::_inspect_simulated_lineup(const std::vector<std::string>& keys) {
    state_.yours = keys;
    change_step();
    // Moves to the manual workspace first, because the notice line is hidden while the simulator
    // is in front.
    show_ban_planner();
    notice(lab_qt(tournament::SIMULATED_LINEUP_LOADED));
}

void TournamentLab::_inspect_simulated_pair(const std::vector<std::string>& yours,
                                            const std::vector<std::string>& opponents) {
    // Both sides are set before the single change_step(), so no half-updated pairing is analysed
    // or saved.
    state_.yours = yours;
    state_.opponents = opponents;
    change_step();
    show_ban_planner();
}

void TournamentLab::show_ban_planner() {
    // Index 1 is the manual workspace and, inside it, index 0 the ban planner, as the constructor
    // adds them. If the workspace changes, its signal also brings back the buttons hidden for the
    // simulator.
    workspaces_->setCurrentIndex(1);
    inner_tabs_->setCurrentIndex(0);
}

// The add and copy buttons and the notice line serve manual editing, so they are hidden while the
// simulator is in front. The pool and its checks stay visible, since they feed the simulator.
void TournamentLab::_workspace_changed() {
    const bool manual = workspaces_->currentIndex() == 1;
    add_yours_->setVisible(manual);
    add_opponent_->setVisible(manual);
    copy_->setVisible(manual);
    notice_->setVisible(manual);
}

void TournamentLab::_show_help() {
    QMessageBox::information(native_dialog_parent(this), lab_qt(tournament::HELP_TITLE),
                             lab_qt(tournament::MODEL_HELP));
}

void TournamentLab::notice(const QString& text) { notice_->setText(text); }

void TournamentLab::invalidate_simulator() { simulator_->invalidate(); }

// Dropping the analysis along with the rows makes _choose_bans ignore later calls until _render
// has produced a new one.
void TournamentLab::clear_ban_planner(const QString& verdict) {
    state_.analysis.reset();
    ban_table_->clear();
    ban_table_->setRowCount(0);
    ban_table_->setColumnCount(0);
    matchups_->setRowCount(0);
    verdict_->setText(verdict);
}

bool TournamentLab::lock_checked() const { return lock_->isChecked(); }

void TournamentLab::cancel(bool silent) { optimizer_->cancel(silent); }

void TournamentLab::_source_outdated(bool request_refresh) { optimizer_->source_outdated(request_refresh); }

// Redraws the strips and the planner from state_ and replaces state_.analysis. It stops early when
// the data is outdated or a side is incomplete, so an analysis exists only for two full lineups.
void TournamentLab::_render() {
    // With a request builder, outdated data is reported and nothing is drawn from it. An empty
    // deck table is let through, so the page can show its empty planner before the first context
    // arrives.
    if (setup_.request_builder && !state_.decks.empty() && !context_current()) {
        _source_outdated();
        return;
    }
    ++renders_;
    const int size = state_.size();
    const tournament::Lineup yours = tournament::side_lineup(state_, tournament::LabSide::yours);
    const tournament::Lineup opponents = tournament::side_lineup(state_, tournament::LabSide::opponents);
    your_strip_->render(yours, size);
    opponent_strip_->render(opponents, size);
    // Dropped before the size check, so an incomplete lineup cannot leave the analysis of an
    // earlier pairing behind.
    state_.analysis.reset();
    ban_table_->setRowCount(0);
    matchups_->setRowCount(0);
    // Both sides need exactly the number of decks the format asks for. With a size of 3 and two
    // decks on one side, the verdict asks for completion and the tables stay empty.
    if (static_cast<int>(yours.size()) != size || static_cast<int>(opponents.size()) != size) {
        verdict_->setText(QString::fromStdString(tournament::incomplete_verdict(size)));
        cell_hint_->setText(lab_qt(tournament::INCOMPLETE_HINT));
        return;
    }
    tournament::Conquest engine(state_.matrix);
    // Kept in state_ because _choose_bans needs it for later clicks. The reference below points
    // into it and is valid only until the analysis is reset.
    state_.analysis = engine.analyze(yours, opponents, state_.format_key);
    const tournament::Analysis& analysis = *state_.analysis;
    verdict_->setText(QString::fromStdString(tournament::verdict(analysis, opponents)));
    QStringList rows;
    QStringList columns;
    for (const tournament::Deck& deck : yours) rows << QString::fromStdString(deck.name);
    for (const tournament::Deck& deck : opponents) columns << QString::fromStdString(deck.name);
    // Both tables share one layout, your decks as rows and the opponents' as columns, so a cell
    // position means the same two decks in each.
    for (QTableWidget* table : {ban_table_, matchups_}) {
        table->setRowCount(size);
        table->setColumnCount(size);
        table->setVerticalHeaderLabels(rows);
        table->setHorizontalHeaderLabels(columns);
    }
    // Makes a new item for each cell; setItem hands its ownership to the table, which deletes it
    // when the rows are removed.
    const auto cell_item = [](const tournament::GridCell& cell) {
        auto* item = new QTableWidgetItem(QString::fromStdString(cell.text));
        item->setToolTip(QString::fromStdString(cell.tooltip));
        item->setTextAlignment(Qt::AlignCenter);
        item->setForeground(QColor(lab_qt(tournament::GRID_TEXT_COLOUR)));
        item->setBackground(QColor(lab_qt(cell.background)));
        return item;
    };
    for (std::size_t i = 0; i < yours.size(); ++i) {
        for (std::size_t j = 0; j < opponents.size(); ++j) {
            const int row = static_cast<int>(i);
            const int column = static_cast<int>(j);
            // The same pair of indices is read in two ways: here as the two decks banned, taken
            // from the analysis, and in the second table as the two decks that play each other,
            // taken from the engine.
            ban_table_->setItem(row, column,
                                cell_item(tournament::scenario_cell(analysis.matrix[i][j], yours[i], opponents[j])));
            matchups_->setItem(row, column, cell_item(tournament::matchup_cell(engine.matchup(yours[i], opponents[j]),
                                                                               yours[i], opponents[j])));
        }
    }
    // Opens the planner on a suggested cell, the pressure ban as row and the safe ban as column,
    // so the strips and the hint are filled without a click.
    _choose_bans(static_cast<int>(analysis.pressure_ban), static_cast<int>(analysis.safe_ban));
}

// Marks one pair of bans in both strips and in the table and explains it in the hint line. It is
// reached from _render and from the "bans" command, whose numbers may come from outside the table,
// so it checks them itself.
void TournamentLab::_choose_bans(int row, int column) {
    // Data can become outdated between the drawing and a click, so freshness is tested again here.
    if (setup_.request_builder && !context_current()) {
        _source_outdated();
        return;
    }
    // Negative numbers are turned away before the conversion to size_t, where -1 would become a
    // huge index. The upper bound follows below: with three decks, 0 to 2 are accepted.
    if (!state_.analysis || row < 0 || column < 0) return;
    const tournament::Lineup yours = tournament::side_lineup(state_, tournament::LabSide::yours);
    const tournament::Lineup opponents = tournament::side_lineup(state_, tournament::LabSide::opponents);
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(column);
    if (r >= yours.size() || c >= opponents.size()) return;
    your_strip_->render(yours, static_cast<int>(yours.size()), r);
    opponent_strip_->render(opponents, static_cast<int>(opponents.size()), c);
    // Moving the current cell from code does not emit cellClicked, so this does not start the
    // "bans" command again.
    ban_table_->setCurrentCell(row, column);
    cell_hint_->setText(QString::fromStdString(tournament::scenario_hint(*state_.analysis, yours, opponents, r, c)));
}

// The closed flag is set first, so a command or context that arrives during the shutdown finds the
// page closed. Nothing in this code clears the flag again.
void TournamentLab::close_calculations() {
    state_.closed = true;
    commands_->close();
    optimizer_->close_calculations();
    simulator_->close_calculations();
}

void TournamentLab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Tells the optimizer whether the planner has an analysis to show; a closed page is left
    // alone.
    if (!state_.closed) optimizer_->on_show(state_.analysis.has_value());
}

// Lists the page's scrollable views, the simulator's included. The widgets still belong to the
// page, so the pointers are valid only while it lives; a null page gives an empty list.
std::vector<QAbstractScrollArea*> tournament_wheel_areas(const TournamentLab* lab) {
    if (lab == nullptr) return {};
    const TournamentSimulator* simulator = lab->simulator();
    return {lab->pool(),       lab->results(),        lab->ban_table(),        lab->matchups(),
            lab->field_list(), simulator->race(), simulator->matrix_view(), simulator->decks()};
}

}  // namespace lorvane::ui
