#pragma once

// UiCommandGroup: one feature's command handlers on a bridge, under names made
// unique by a random middle part ("collection.<32 hex digits>.query"), so two
// instances of a feature never collide on a shared router. The group retires
// its names when its owner object is destroyed, when it is closed and when it
// is itself destroyed. While the group is unavailable (closed, owner gone, or
// the `alive` predicate false) its handlers refuse with the state error
// UI_COMMAND_OWNER_UNAVAILABLE, which the router answers as "execution".
// GUI thread only.

#include <QMetaObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/commands/command_router.h"
#include "ui/core/command_bridge.h"

class QObject;

namespace lorvane::ui {

// TypeError of an empty handler.
inline constexpr std::string_view EXPECTED_EXPLICIT_OWNER = "Expected an explicit command owner";
// TypeError of a group made without an owner object.
inline constexpr std::string_view EXPECTED_GROUP_OWNER = "Expected a command group owner";
// MissingKeyError, followed by the handler key.
inline constexpr std::string_view UNKNOWN_HANDLER_KEY = "Unknown command handler: ";

class UiCommandGroup {
public:
    using Handler = runtime::ClientCommandRouter::Owner;
    // Registered in this order.
    using Handlers = std::vector<std::pair<std::string, Handler>>;

    // Without a bridge the group makes a private one, over a private router
    // without guard, parented to the owner. A failing registration (a bad
    // name, a duplicate, EXPECTED_EXPLICIT_OWNER) closes the group and raises.
    UiCommandGroup(QObject* owner, std::string_view name_space, Handlers handlers, UiCommandBridge* bridge = nullptr,
                   std::function<bool()> alive = {});
    ~UiCommandGroup();
    UiCommandGroup(const UiCommandGroup&) = delete;
    UiCommandGroup& operator=(const UiCommandGroup&) = delete;

    // The namespace, a point and 32 lower-case hex digits.
    [[nodiscard]] const std::string& prefix() const noexcept { return prefix_; }
    // The command name of a handler key (MissingKeyError for another key).
    [[nodiscard]] const std::string& name(const std::string& key) const;
    // The names the group has registered and not yet retired.
    [[nodiscard]] const std::vector<std::string>& registered() const noexcept { return registered_; }
    // Not closed, the owner alive and `alive` true.
    [[nodiscard]] bool available() const;
    [[nodiscard]] bool closed() const noexcept { return state_->closed; }
    // Null once the bridge is gone.
    [[nodiscard]] UiCommandBridge* bridge() const noexcept { return bridge_.data(); }

    // The bridge's slots and send for a handler key. A bridge that is gone
    // answers the "closed" failure.
    [[nodiscard]] CommandCallback callback(const std::string& key, std::vector<Value> values = {});
    [[nodiscard]] CommandForward forward(const std::string& key, std::optional<std::size_t> count = {});
    // The reader is called only while the group is available; otherwise the
    // slot sees no intent.
    template <class Reader>
    [[nodiscard]] auto read(const std::string& key, Reader reader) {
        auto gated = [state = state_, reader = std::move(reader)]<class... Args>(const Args&... args)
            -> std::optional<CommandArguments>
            requires std::invocable<const Reader&, const Args&...>
        {
            if (!state->available()) return std::nullopt;
            return std::invoke(reader, args...);
        };
        return CommandRead<decltype(gated)>(link(key), std::move(gated));
    }
    CommandAnswer invoke(const std::string& key, std::vector<Value> positional = {},
                         std::map<std::string, Value> named = {});

    // Retires every registered name and closes a private router. Later calls
    // do nothing.
    void close();

private:
    struct State {
        bool closed = false;
        QPointer<QObject> owner;
        std::function<bool()> alive;

        [[nodiscard]] bool available() const { return !closed && !owner.isNull() && (!alive || alive()); }
    };

    [[nodiscard]] detail::BridgeLink link(const std::string& key);

    std::shared_ptr<State> state_;
    QPointer<UiCommandBridge> bridge_;
    QThread* thread_ = nullptr;
    std::shared_ptr<runtime::ClientCommandRouter> router_;
    bool private_bridge_ = false;
    std::string prefix_;
    std::map<std::string, std::string> names_;
    std::vector<std::string> registered_;
    QMetaObject::Connection owner_destroyed_;
};

}  // namespace lorvane::ui
