// The main window's Fealt side: the account's Fealt state and its refresh,
// the Fealt Circle page, the commands of the Fealt network, and the Fealt
// effects of the window's ports (the active region, an applied card
// universe and the universe boundary).

#include <QAbstractScrollArea>
#include <QLabel>
#include <QTableWidget>
#include <QPointer>
#include <QString>
#include <QTabWidget>

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "account/session/account_state_store.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "features/fealt/state/fealt_refresh.h"
#include "features/fealt/state/fealt_state.h"
#include "features/shell/job_runner.h"
#include "features/shell/public_sync/registry_identity.h"
#include "store/database/snapshot_repository.h"
#include "store/database/sqlite.h"
#include "store/persistent_data.h"
#include "ui/core/desktop_commands.h"
#include "features/fealt/page/fealt_page_controller.h"
#include "ui/fealt/deck_roster.h"
#include "ui/fealt/fealt_directory_view.h"
#include "ui/fealt/fealt_page.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/shell/window.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/shell/window_canvas.h"
#include "ui/shell/window_intents.h"
#include "ui/shell/window_ports.h"
#include "ui/shell/window_shutdown.h"
#include "ui/shell/window_sync.h"

namespace lorvane::ui {

namespace {

// The positional argument, or null.
Value fealt_intent_argument(const CommandArguments& arguments, std::size_t index) {
    return arguments.positional.size() > index ? arguments.positional[index] : Value();
}

// A string is taken as it stands; going through text_form is only for values of other kinds, so an
// id given as a number still arrives as text.
std::string fealt_intent_text(const Value& value) { return value.is_string() ? value.as_string() : text_form(value); }

// The universe a registry names, as the Fealt state binds it: an id only when
// it reads as an integer (another one keeps the bound id), the uid as text.
fealt::FealtBind fealt_universe_bind(const Value& universe_id, const std::string& universe_uid) {
    // The region is left unset here; bind_fealt_region binds it on its own.
    fealt::FealtBind bind;
    bind.universe_id = read_int(universe_id);
    bind.universe_uid = universe_uid;
    return bind;
}

}  // namespace

// Needs api_, account_state_, store_ and versions_ to be set already. The state is made before the
// refresh coordinator, whose config shares it. Without an account id the user part of the key is
// an empty string.
void Window::make_fealt_state() {
    // The state of the account (server origin, user id as text), seeded from
    // what the account cache holds; every change is written back in one
    // transaction of the account store.
    std::pair<std::string, std::string> account{api_->base(),
                                                account_state_->snapshot()->account_id().value_or(std::string())};
    // These readers and the write-back below capture their own copy of store_ and not the window,
    // so the state can keep the write-back without reaching through the window.
    const auto one = [store = store_](std::string_view key) { return store->cache(key); };
    const auto many = [store = store_](std::span<const std::string> keys) { return store->cache_values(keys); };
    fealt_state_ = std::make_shared<fealt::FealtStateStore>(
        std::move(account), fealt::FealtStateStore::read_cache(one, many),
        [store = store_](const Value& values) { (void)store->cache_many(values); }, versions_);

    fealt::FealtRefreshConfig config;
    config.state = fealt_state_;
    // Without a clock in the options, the config keeps its own default.
    if (options_.wall_clock) config.clock = options_.wall_clock;
    fealt_refresh_ = std::make_shared<fealt::FealtCircleRefreshCoordinator>(api_, store_, std::move(config));
}

// Reduces the registry to its universe id and uid before binding. fealt_state_ is used without a
// test, so make_fealt_state() has to come first.
void Window::bind_fealt_universe(const Value& registry) {
    const shell::UniverseScopeOf universe = shell::universe_scope_of(registry);
    (void)fealt_state_->bind(fealt_universe_bind(universe.universe_id, universe.universe_uid));
}

// The page's factory. fealt_host_ is set before the build, and the wheel areas are asked for after
// it, because fealt_wheel_areas() reads them from the host's view.
QWidget* Window::_build_friends(QWidget* parent) {
    fealt_host_ = new FealtPageHost(*this);
    QWidget* page = fealt_host_->build(parent);
    // Made after the window: its wheel areas, and the register and the
    // players of the window's state now.
    if (canvas_host_ != nullptr) {
        // Appended behind the areas already registered, so the earlier ones keep their place in
        // the order of claim.
        for (QAbstractScrollArea* area : fealt_wheel_areas()) canvas_host_->wheel_scroll_areas.emplace_back(area);
        fealt_host_->controller().refresh_follow_table();
    }
    return page;
}

// Makes the page on first use; null remains possible, for instance before the tab has an index.
// Callers acting on a user's request use this one, while those that only refresh or look test
// fealt_host_ and build nothing.
FealtPageHost* Window::fealt_made() {
    if (fealt_host_ == nullptr && fealt_index_ >= 0) ensure_page(fealt_index_);
    return fealt_host_;
}

// Only looks: null until the page is made.
FealtDirectoryView* Window::fealt_catalog() const noexcept {
    return fealt_host_ != nullptr ? fealt_host_->view() : nullptr;
}

bool Window::_orsendi_loaded() const noexcept {
    return fealt_host_ != nullptr && fealt_host_->controller().orsendi_loaded();
}

// The order of this list is the order of claim on the canvas. It is empty before the page exists,
// in which case _build_friends() adds the areas later.
std::vector<QAbstractScrollArea*> Window::fealt_wheel_areas() const {
    FealtDirectoryView* view = fealt_catalog();
    if (view == nullptr) return {};
    return {view->register_table(), view->deck_list()->list(), view->deck_list()->summary_scroll(),
            view->inspector_scroll()};
}

void Window::bind_fealt_intents() {
    // Binds operations that take no arguments and give no result. The member pointer is captured
    // by value because the intent is called long after this helper has returned.
    const auto bind0 = [this](const char* method, void (Window::*operation)()) {
        intents_->bind(method, [this, operation](const CommandArguments&) -> Value {
            (this->*operation)();
            return Value();
        });
    };
    bind0("_show_fealt_players", &Window::_show_fealt_players);
    bind0("refresh_fealt_circle", &Window::refresh_fealt_circle);
    bind0("request_friend", &Window::request_friend);
    bind0("fealt_orsendi", &Window::fealt_orsendi);
    bind0("unfealt_orsendi", &Window::unfealt_orsendi);
    intents_->bind("_open_deck_anchor_profile", [this](const CommandArguments& arguments) -> Value {
        _open_deck_anchor_profile(fealt_intent_argument(arguments, 0));
        return Value();
    });
    intents_->bind("_open_fealt_player_profile", [this](const CommandArguments& arguments) -> Value {
        _open_fealt_player_profile(fealt_intent_argument(arguments, 0));
        return Value();
    });
    intents_->bind("friend_action", [this](const CommandArguments& arguments) -> Value {
        friend_action(fealt_intent_text(fealt_intent_argument(arguments, 0)));
        return Value();
    });
    // Makes the page and goes straight to its controller, with argument 0 and argument 1 as text.
    // Missing arguments are passed on as the text form of null, not refused.
    intents_->bind("_open_fealt_archetype", [this](const CommandArguments& arguments) -> Value {
        FealtPageHost* host = fealt_made();
        if (host == nullptr) return Value();
        host->controller().open_fealt_archetype(fealt_intent_text(fealt_intent_argument(arguments, 0)),
                                                       fealt_intent_text(fealt_intent_argument(arguments, 1)));
        return Value();
    });
    // Needs both the player and the wanted state; with fewer arguments nothing happens, as a
    // guessed state could change the wrong way.
    intents_->bind("_set_network_fealt", [this](const CommandArguments& arguments) -> Value {
        if (arguments.positional.size() < 2) return Value();
        const Value& wanted = arguments.positional[1];
        // A bool is taken at its word. Other kinds count as true unless is_empty_value() holds for
        // them, so a filled text means true.
        _set_network_fealt(arguments.positional[0], wanted.is_bool() ? wanted.as_bool() : !is_empty_value(wanted));
        return Value();
    });
}

Value Window::friends() const { return fealt_state_->snapshot()->friends(); }

// Restores this one key and names no other. An empty value is stored as an empty list, so readers
// of friends() still find a list.
void Window::set_friends(const Value& friends) {
    (void)fealt_state_->restore({{"friends", is_empty_value(friends) ? Value::list({}) : friends}});
}

Value Window::shared() const { return fealt_state_->snapshot()->records(); }

void Window::set_shared(const Value& records) {
    (void)fealt_state_->restore({{"records", is_empty_value(records) ? Value::list({}) : records}});
}

Value Window::follow_summary() const { return fealt_state_->snapshot()->summary(); }

// The summary is a map, so its empty form is an empty map and not a list as for the two above.
void Window::set_follow_summary(const Value& summary) {
    (void)fealt_state_->restore({{"summary", is_empty_value(summary) ? Value::map({}) : summary}});
}

// From here to friend_action() the operations make the page if needed and forward to its
// controller; where no page can be made they do nothing.
void Window::_show_fealt_players() {
    if (FealtPageHost* host = fealt_made()) host->controller().show_fealt_players();
}

void Window::_open_deck_anchor_profile(const Value& player) {
    if (FealtPageHost* host = fealt_made()) host->controller().open_deck_anchor_profile(player);
}

void Window::_open_fealt_player_profile(const Value& player) {
    if (FealtPageHost* host = fealt_made()) host->controller().open_player_profile(player);
}

// The controller's result is dropped: an intent has no one to hand it to.
void Window::refresh_fealt_circle() {
    if (FealtPageHost* host = fealt_made()) (void)host->controller().refresh_fealt_circle();
}

void Window::refresh_orsendi_fealt() {
    if (FealtPageHost* host = fealt_made()) (void)host->controller().refresh_orsendi_fealt();
}

void Window::fealt_orsendi() {
    if (FealtPageHost* host = fealt_made()) (void)host->controller().fealt_orsendi();
}

void Window::unfealt_orsendi() {
    if (FealtPageHost* host = fealt_made()) (void)host->controller().unfealt_orsendi();
}

void Window::_set_network_fealt(const Value& player, bool fealted) {
    if (FealtPageHost* host = fealt_made()) host->controller().set_network_fealt(player, fealted);
}

void Window::request_friend() {
    if (FealtPageHost* host = fealt_made()) host->controller().request_friend();
}

void Window::friend_action(const std::string& action) {
    if (FealtPageHost* host = fealt_made()) host->controller().friend_action(action);
}

// Does not make the page. A change that comes before it exists is not lost, since it is held in
// the Fealt state, which the page reads when it is made.
void Window::_refresh_follow_table() {
    if (fealt_host_ != nullptr) fealt_host_->controller().refresh_follow_table();
}

void Window::_refresh_follow_table_later() {
    if (fealt_host_ != nullptr) fealt_host_->controller().refresh_follow_table_later();
}

// The page's controller does the work when there is one. Otherwise the Global Stats ledger is fed
// straight from the state, so its players do not depend on the Fealt page having been opened.
void Window::refresh_players() {
    if (fealt_host_ != nullptr) {
        fealt_host_->controller().refresh_players();
        return;
    }
    // The players of the Fealt state, without the Fealt page.
    if (global_ledger_ == nullptr) return;
    // items() returns a view and not a copy, so what it looks at has to live through
    // set_players(); the snapshot is held in a local until after that call.
    const fealt::FealtSnapshotPtr snapshot = fealt_state_->snapshot();
    const auto items = [](const Value& value) -> std::span<const Value> {
        // A value that is not a sequence gives an empty view, which the ledger takes as no
        // players.
        if (value.is_sequence()) return value.items();
        return {};
    };
    global_ledger_->set_players(user(), personal_, items(snapshot->records()), items(snapshot->friends()));
}

// ---- the Fealt effects of the window's ports ----

void WindowRankPort::bind_fealt_region(const std::string& region) {
    // Does nothing before the state is made. Only the region is filled in, so this bind carries no
    // universe.
    if (const auto& state = window_.fealt_state()) {
        fealt::FealtBind bind;
        bind.region = region;
        (void)state->bind(bind);
    }
}

Value WindowSyncPort::fealt_scope_id() const {
    const fealt::FealtScope& scope = window_.fealt_state_->snapshot()->scope();
    // An unset id becomes a null Value, which a caller can tell from an id of 0.
    return scope.universe_id ? Value(*scope.universe_id) : Value();
}

std::string WindowSyncPort::fealt_scope_uid() const { return window_.fealt_state_->snapshot()->scope().universe_uid; }

void WindowSyncPort::invalidate_fealt_refresh() { window_.fealt_refresh_->invalidate(); }

// Makes the Fealt page if needed, because its controller does both steps. A payload that is not a
// map is dropped before that, so it cannot cause a page build.
void WindowSyncPort::apply_orsendi(const Value& snapshot) {
    // The sync's payload, on the GUI thread and without a scope.
    if (!snapshot.is_map()) return;
    FealtPageHost* host = window_.fealt_made();
    if (host == nullptr) return;
    // The payload is cached first, and what the caching returns is applied, not the raw payload.
    fealt::FealtPageController& controller = host->controller();
    (void)controller.apply_orsendi_fealt(controller.cache_orsendi_fealt(snapshot));
}

// Goes by the window's method, which does nothing while the Fealt page is not made; the rank port
// below does the same.
void WindowDomainPlanPort::refresh_directory() { window_._refresh_follow_table_later(); }

void WindowRankPort::refresh_follow_table() { window_._refresh_follow_table_later(); }

// Uses the same conversion as bind_fealt_universe(), so an id that is not an integer is treated
// alike whether it comes from a registry or from the sync.
void WindowSyncPort::bind_fealt_scope(const Value& universe_id, const std::string& universe_uid) {
    (void)window_.fealt_state_->bind(fealt_universe_bind(universe_id, universe_uid));
}

// Tested for null, unlike the sync port's version above, so the boundary can be crossed before
// make_fealt_state() has run.
void WindowBoundaryPort::invalidate_fealt_refresh() {
    if (window_.fealt_refresh_) window_.fealt_refresh_->invalidate();
}

// Clears the state object in place and does not replace it, so the refresh coordinator goes on
// sharing the same one.
void WindowBoundaryPort::clear_fealt_state() {
    if (window_.fealt_state_) window_.fealt_state_->clear();
}

}  // namespace lorvane::ui
