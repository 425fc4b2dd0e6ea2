// The main window's Fealt side: the account's Fealt state and its refresh,
// the Fealt Circle page, the commands of the Fealt network, and the Fealt
// effects of the window's ports (the active region, an applied card
// universe and the universe boundary).

#include <QLabel>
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
#include "ui/fealt/fealt_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_intents.h"
#include "ui/shell/window_ports.h"
#include "ui/shell/window_shutdown.h"
#include "ui/shell/window_sync.h"

namespace lorvane::ui {

namespace {

// The Fealt Circle's place in the page stack.
constexpr int FEALT_PAGE_INDEX = 3;
constexpr const char* FEALT_ORSENDI_PROVIDER = "orsendi";
constexpr const char* FEALT_NETWORK_PROVIDER = "network";
// Followed by the error of the account store.
const std::string FEALT_CHOICE_NOT_SAVED = "Could not save Fealt choice: ";

// The universe a registry names, as the Fealt state binds it: an id only when
// it reads as an integer (another one keeps the bound id), the uid as text.
fealt::FealtBind fealt_universe_bind(const Value& universe_id, const std::string& universe_uid) {
    fealt::FealtBind bind;
    bind.universe_id = read_int(universe_id);
    bind.universe_uid = universe_uid;
    return bind;
}

}  // namespace

void Window::make_fealt_state() {
    // The state of the account (server origin, user id as text), seeded from
    // what the account cache holds; every change is written back in one
    // transaction of the account store.
    std::pair<std::string, std::string> account{api_->base(),
                                                account_state_->snapshot()->account_id().value_or(std::string())};
    const auto one = [store = store_](std::string_view key) { return store->cache(key); };
    const auto many = [store = store_](std::span<const std::string> keys) { return store->cache_values(keys); };
    fealt_state_ = std::make_shared<fealt::FealtStateStore>(
        std::move(account), fealt::FealtStateStore::read_cache(one, many),
        [store = store_](const Value& values) { (void)store->cache_many(values); }, versions_);

    fealt::FealtRefreshConfig config;
    config.state = fealt_state_;
    if (options_.wall_clock) config.clock = options_.wall_clock;
    fealt_refresh_ = std::make_shared<fealt::FealtCircleRefreshCoordinator>(api_, store_, std::move(config));
}

void Window::bind_fealt_universe(const Value& registry) {
    const shell::UniverseScopeOf universe = shell::universe_scope_of(registry);
    (void)fealt_state_->bind(fealt_universe_bind(universe.universe_id, universe.universe_uid));
}

void Window::_build_friends() {
    fealt_catalog_ = new FealtPage(tabs_);
    add_page(fealt_catalog_, "Fealt");
}

void Window::bind_fealt_intents() {
    intents_->bind("_show_fealt_players", [this](const CommandArguments&) -> Value {
        _show_fealt_players();
        return Value();
    });
    intents_->bind("_open_deck_anchor_profile", [this](const CommandArguments& arguments) -> Value {
        _open_deck_anchor_profile(arguments.positional.empty() ? Value() : arguments.positional[0]);
        return Value();
    });
    intents_->bind("refresh_fealt_circle", [this](const CommandArguments&) -> Value {
        refresh_fealt_circle();
        return Value();
    });
    intents_->bind("_set_network_fealt", [this](const CommandArguments& arguments) -> Value {
        if (arguments.positional.size() < 2) return Value();
        const Value& wanted = arguments.positional[1];
        _set_network_fealt(arguments.positional[0], wanted.is_bool() ? wanted.as_bool() : !is_empty_value(wanted));
        return Value();
    });
}

Value Window::friends() const { return fealt_state_->snapshot()->friends(); }

void Window::set_friends(const Value& friends) {
    (void)fealt_state_->restore({{"friends", is_empty_value(friends) ? Value::list({}) : friends}});
}

Value Window::shared() const { return fealt_state_->snapshot()->records(); }

void Window::set_shared(const Value& records) {
    (void)fealt_state_->restore({{"records", is_empty_value(records) ? Value::list({}) : records}});
}

Value Window::follow_summary() const { return fealt_state_->snapshot()->summary(); }

void Window::set_follow_summary(const Value& summary) {
    (void)fealt_state_->restore({{"summary", is_empty_value(summary) ? Value::map({}) : summary}});
}

void Window::_show_fealt_players() {
    if (fealt_catalog_ != nullptr) fealt_catalog_->close_profile();
    if (tabs_ != nullptr) tabs_->setCurrentIndex(FEALT_PAGE_INDEX);
}

void Window::_open_deck_anchor_profile(const Value& /*player*/) {
    // The directory lists no players yet, so there is no book to open.
    _show_fealt_players();
}

void Window::refresh_fealt_circle() {
    if (closed_) return;
    // The refresh commits only while the state still belongs to the account
    // and the card universe of now.
    const fealt::FealtScope scope = fealt_state_->snapshot()->scope();
    auto work = [refresh = fealt_refresh_, store = store_, scope]() -> Value {
        Value registry = store->cache(store::CARD_UNIVERSE_REGISTRY);
        if (!registry.is_map()) registry = Value::map({});
        fealt::FealtRefreshRequest request;
        request.download_snapshots = true;
        request.expected_scope = scope;
        const fealt::FealtRefreshOutcome outcome = refresh->refresh(registry, request);
        return Value::map({{"admitted", Value(outcome.admitted)}, {"changed", Value(outcome.changed)}});
    };
    QPointer<Window> self(this);
    (void)job_runner_->run(std::move(work), [self](Value value) {
        if (!self || self->closed_) return;
        const Value* admitted = value.find("admitted");
        const Value* changed = value.find("changed");
        if (admitted == nullptr || *admitted != Value(true)) return;
        if (changed != nullptr && *changed == Value(true)) self->refresh_local();
    });
}

void Window::_set_network_fealt(const Value& player, bool fealted) {
    const std::string id = text_form(player);
    Value provider;
    for (const Value& entry : fealt_state_->snapshot()->friends().items()) {
        if (entry.is_map() && text_form(entry["id"]) == id) {
            provider = entry["fealt_provider"];
            break;
        }
    }
    // The Orsendi account is fealted through its own account requests, which
    // the directory page brings.
    if (provider == Value(FEALT_ORSENDI_PROVIDER)) return;
    try {
        if (!fealt_state_->set_fealted(player, fealted)) return;
    } catch (const store::DatabaseError& error) {
        if (!closed_ && status_ != nullptr) status_->setText(QString::fromStdString(FEALT_CHOICE_NOT_SAVED + error.what()));
        return;
    } catch (const FileError& error) {
        if (!closed_ && status_ != nullptr) status_->setText(QString::fromStdString(FEALT_CHOICE_NOT_SAVED + error.what()));
        return;
    }
    calculate();
    if (fealted && provider == Value(FEALT_NETWORK_PROVIDER)) {
        _queue_scheduled_refresh("fealt-circle", [this] { refresh_fealt_circle(); });
    }
}

// ---- the Fealt effects of the window's ports ----

void WindowRankPort::bind_fealt_region(const std::string& region) {
    if (const auto& state = window_.fealt_state()) {
        fealt::FealtBind bind;
        bind.region = region;
        (void)state->bind(bind);
    }
}

Value WindowSyncPort::fealt_scope_id() const {
    const fealt::FealtScope& scope = window_.fealt_state_->snapshot()->scope();
    return scope.universe_id ? Value(*scope.universe_id) : Value();
}

std::string WindowSyncPort::fealt_scope_uid() const { return window_.fealt_state_->snapshot()->scope().universe_uid; }

void WindowSyncPort::invalidate_fealt_refresh() { window_.fealt_refresh_->invalidate(); }

void WindowSyncPort::bind_fealt_scope(const Value& universe_id, const std::string& universe_uid) {
    (void)window_.fealt_state_->bind(fealt_universe_bind(universe_id, universe_uid));
}

void WindowBoundaryPort::invalidate_fealt_refresh() {
    if (window_.fealt_refresh_) window_.fealt_refresh_->invalidate();
}

void WindowBoundaryPort::clear_fealt_state() {
    if (window_.fealt_state_) window_.fealt_state_->clear();
}

}  // namespace lorvane::ui
