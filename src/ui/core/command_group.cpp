/*
 * Puts a set of handlers on a command router under names unique to the instance and takes them off
 * again. The constructor registers closures that share one State with the group, so a closure can
 * test for itself whether the group is still available. Calls by key go through link(), which
 * turns the key into the full name and pairs it with the bridge. The destructor, a failed
 * registration and the owner's destroyed signal all end in close(), where the names are retired.
 */
#include "ui/core/command_group.h"

#include <QObject>

#include <algorithm>
#include <exception>
#include <limits>

#include "base/error.h"
#include "base/uuid.h"

namespace lorvane::ui {

namespace {

// 32 lower-case hex digits of a new random UUID.
std::string random_part() {
    std::string id = uuid4();
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id;
}

}  // namespace

UiCommandGroup::UiCommandGroup(QObject* owner, std::string_view name_space, Handlers handlers,
                               UiCommandBridge* bridge, std::function<bool()> alive)
    : state_(std::make_shared<State>()) {
    if (owner == nullptr) throw TypeError(std::string(EXPECTED_GROUP_OWNER));
    state_->owner = owner;
    state_->alive = std::move(alive);
    if (bridge == nullptr) {
        router_ = std::make_shared<runtime::ClientCommandRouter>();
        bridge = new UiCommandBridge(router_, std::nullopt, owner);
        private_bridge_ = true;
    } else {
        router_ = bridge->router();
    }
    bridge_ = bridge;
    thread_ = bridge->thread();
    prefix_ = std::string(name_space) + "." + random_part();
    // Filled before the loop below moves the handlers out. A repeated key keeps one entry here and
    // reaches register_owner as a duplicate.
    for (const auto& [key, handler] : handlers) names_.emplace(key, prefix_ + "." + key);

    try {
        for (auto& [key, handler] : handlers) {
            if (!handler) throw TypeError(std::string(EXPECTED_EXPLICIT_OWNER));
            const std::string command = prefix_ + "." + key;
            router_->register_owner(command, [state = state_, handler = std::move(handler)](
                                                 const CommandArguments& arguments) {
                if (!state->available()) throw StateError(std::string(UI_COMMAND_OWNER_UNAVAILABLE));
                return handler(arguments);
            });
            registered_.push_back(command);
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the names registered so
        // far are retired here: if the third of three fails, two are taken off.
        close();
        throw;
    }
    // The lambda holds a bare `this`, so close() must drop this connection before the group goes.
    owner_destroyed_ = QObject::connect(owner, &QObject::destroyed, [this] { close(); });
}

UiCommandGroup::~UiCommandGroup() { close(); }

const std::string& UiCommandGroup::name(const std::string& key) const {
    const auto found = names_.find(key);
    if (found == names_.end()) throw MissingKeyError(std::string(UNKNOWN_HANDLER_KEY) + key);
    return found->second;
}

bool UiCommandGroup::available() const { return state_->available(); }

CommandCallback UiCommandGroup::callback(const std::string& key, std::vector<Value> values) {
    return CommandCallback(link(key), CommandArguments{std::move(values), {}});
}

CommandForward UiCommandGroup::forward(const std::string& key, std::optional<std::size_t> count) {
    return CommandForward(link(key), count.value_or(std::numeric_limits<std::size_t>::max()));
}

CommandAnswer UiCommandGroup::invoke(const std::string& key, std::vector<Value> positional,
                                     std::map<std::string, Value> named) {
    CommandArguments arguments{std::move(positional), std::move(named)};
    // The lambda gives arguments in every case, so there is an answer to dereference. Unlike the
    // slots, this path is unguarded and exceptions reach the caller.
    return *link(key).deliver([&] { return std::optional<CommandArguments>(std::move(arguments)); });
}

void UiCommandGroup::close() {
    if (state_->closed) return;
    // Set first, so that handlers refuse and a nested close() returns while the names are being
    // retired.
    state_->closed = true;
    QObject::disconnect(owner_destroyed_);
    for (const std::string& command : registered_) (void)router_->unregister(command);
    registered_.clear();
    if (private_bridge_) router_->close();
}

detail::BridgeLink UiCommandGroup::link(const std::string& key) {
    return detail::BridgeLink(bridge_, thread_, name(key));
}

}  // namespace lorvane::ui
