#pragma once

// Named command dispatch. Widgets never call business code: they send a
// ClientCommand, and ClientCommandRouter delivers it synchronously to the one
// owner declared for its name, after asking the admission guard. Every
// dispatch is answered with a record, CommandAccepted with the owner's return
// value or CommandFailed with a reason word and a text; only programming
// errors (a bad name, an empty owner, a duplicate owner, registering after
// close) raise. The router knows no Qt and does no input or output.
//
// Command values are Value trees, which are immutable and cannot hold cycles,
// so the arguments of a command are detached from their maker by structural
// sharing. Values read from Qt pass through the UI command adapter first.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/value.h"

namespace lorvane::runtime {

class DatasetVersionRegistry;

inline constexpr std::string_view EXPECTED_COMMAND_NAME = "Expected a declared command name";
inline constexpr std::string_view EXPECTED_COMMAND_OWNER = "Expected a command owner";
// Followed by the command name.
inline constexpr std::string_view DUPLICATE_COMMAND_OWNER = "Duplicate command owner: ";
inline constexpr std::string_view COMMAND_ROUTER_CLOSED = "Command router is closed";
// Followed by the command name.
inline constexpr std::string_view COMMAND_HAS_NO_OWNER = "Command has no declared owner: ";
// Followed by the command name.
inline constexpr std::string_view COMMAND_OWNER_GONE = "Command owner is no longer available: ";
inline constexpr std::string_view COMMAND_ALREADY_DISPATCHED = "Command is already being dispatched";
inline constexpr std::string_view SESSION_NO_LONGER_CURRENT = "This application session is no longer current";
inline constexpr std::string_view EXPECTED_REGISTRY_IDENTITY = "Expected a registry identity";
inline constexpr std::string_view INVALID_SESSION_EPOCH = "Invalid session epoch";
inline constexpr std::string_view EXPECTED_CORRELATION_ID = "Expected a correlation id";

// The reason words of CommandFailed.
inline constexpr std::string_view REASON_CLOSED = "closed";
inline constexpr std::string_view REASON_UNKNOWN = "unknown";
inline constexpr std::string_view REASON_DUPLICATE = "duplicate";
inline constexpr std::string_view REASON_GUARD = "guard";
inline constexpr std::string_view REASON_SCOPE = "scope";
inline constexpr std::string_view REASON_EXECUTION = "execution";

// True when the whole text matches [a-z][a-z0-9_.-]*.
[[nodiscard]] bool is_command_name(std::string_view name) noexcept;
// The name when it is a command name, else ValueError EXPECTED_COMMAND_NAME.
const std::string& check_command_name(const std::string& name);

// The values a command carries to its owner.
struct CommandArguments {
    std::vector<Value> positional;
    std::map<std::string, Value> named;

    friend bool operator==(const CommandArguments&, const CommandArguments&) = default;
};

// The session identity a command is made for. The card universe and the
// region are not part of it, so a universe change does not outdate commands.
class CommandScope {
public:
    struct Fields {
        std::string registry_id;
        std::string profile_id;
        std::string session_owner_id;
        std::int64_t session_epoch = 0;
        std::optional<std::string> account_id;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // An empty registry id is EXPECTED_REGISTRY_IDENTITY, a negative epoch
    // INVALID_SESSION_EPOCH (both ValueError).
    explicit CommandScope(Fields fields);
    // The registry's identity and the session fields of its current scope.
    [[nodiscard]] static CommandScope from_registry(const DatasetVersionRegistry& registry);

    [[nodiscard]] const Fields& fields() const noexcept { return fields_; }
    [[nodiscard]] const std::string& registry_id() const noexcept { return fields_.registry_id; }
    [[nodiscard]] const std::string& profile_id() const noexcept { return fields_.profile_id; }
    [[nodiscard]] const std::string& session_owner_id() const noexcept { return fields_.session_owner_id; }
    [[nodiscard]] std::int64_t session_epoch() const noexcept { return fields_.session_epoch; }
    [[nodiscard]] const std::optional<std::string>& account_id() const noexcept { return fields_.account_id; }

    friend bool operator==(const CommandScope&, const CommandScope&) = default;

private:
    Fields fields_;
};

// One named command. The name must be a command name; the correlation id
// defaults to a new uuid4() and must not be empty (EXPECTED_CORRELATION_ID).
class ClientCommand {
public:
    explicit ClientCommand(std::string operation, CommandArguments arguments = {},
                           std::optional<std::string> correlation_id = {}, std::optional<CommandScope> scope = {});

    [[nodiscard]] const std::string& operation() const noexcept { return operation_; }
    [[nodiscard]] const CommandArguments& arguments() const noexcept { return arguments_; }
    [[nodiscard]] const std::string& correlation_id() const noexcept { return correlation_id_; }
    [[nodiscard]] const std::optional<CommandScope>& scope() const noexcept { return scope_; }

private:
    std::string operation_;
    CommandArguments arguments_;
    std::string correlation_id_;
    std::optional<CommandScope> scope_;
};

// The command reached its owner; `value` is what the owner returned.
// Acceptance is delivery, not completion of work the owner starts.
struct CommandAccepted {
    std::string operation;
    std::string correlation_id;
    Value value;

    friend bool operator==(const CommandAccepted&, const CommandAccepted&) = default;
};

// The command was not delivered, or its owner failed. `error_type` is empty
// for the refusals the router makes itself.
struct CommandFailed {
    std::string operation;
    std::string correlation_id;
    std::string reason;
    std::string error;
    std::string error_type;

    friend bool operator==(const CommandFailed&, const CommandFailed&) = default;
};

using CommandAnswer = std::variant<CommandAccepted, CommandFailed>;

// What the router keeps of a command while its owner runs.
struct CommandInFlight {
    std::string operation;
    std::string correlation_id;

    friend bool operator==(const CommandInFlight&, const CommandInFlight&) = default;
};

// One owner per command name. A reentrant lock guards the owners, the
// commands in flight, the closed flag and the guard; it is never held while
// the guard or an owner runs, so an owner may dispatch further commands and a
// guard may read other stores. Any thread may dispatch.
class ClientCommandRouter {
public:
    using Owner = std::function<Value(const CommandArguments&)>;
    // Admits a command (true) or refuses it as out of scope (false).
    using Guard = std::function<bool(const ClientCommand&)>;

    explicit ClientCommandRouter(Guard guard = {});
    ClientCommandRouter(const ClientCommandRouter&) = delete;
    ClientCommandRouter& operator=(const ClientCommandRouter&) = delete;

    // A bad name is EXPECTED_COMMAND_NAME, an empty owner EXPECTED_COMMAND_OWNER
    // (TypeError), a closed router COMMAND_ROUTER_CLOSED (StateError), a name
    // that has an owner DUPLICATE_COMMAND_OWNER + name (ValueError).
    void register_owner(const std::string& name, Owner owner);
    // Whether an owner was removed; a bad name raises. Work already admitted
    // may finish.
    bool unregister(const std::string& name);
    // The registered names, sorted.
    [[nodiscard]] std::vector<std::string> operations() const;
    // The headers of the commands being delivered, oldest first.
    [[nodiscard]] std::vector<CommandInFlight> in_flight() const;

    // Delivers the command to its owner, after the guard admitted it. An
    // owner's or the guard's std::exception becomes an "execution" or "guard"
    // answer; anything thrown that is not a std::exception is fatal and passes
    // through (the header in flight is removed all the same).
    CommandAnswer dispatch(const ClientCommand& command);

    // Stops admission for good: removes every owner and drops the guard. An
    // owner already admitted finishes normally.
    void close();
    [[nodiscard]] bool closed() const;

private:
    using OwnerPtr = std::shared_ptr<const Owner>;
    using GuardPtr = std::shared_ptr<const Guard>;

    // Under the lock: the answer that refuses the command (closed, no owner
    // or, when `expected` is given, another owner than that one, or its
    // correlation id already in flight), else nothing.
    [[nodiscard]] std::optional<CommandFailed> refusal_locked(const ClientCommand& command,
                                                              const OwnerPtr* expected) const;
    void leave(const std::string& correlation_id);

    mutable std::recursive_mutex lock_;
    std::map<std::string, OwnerPtr> owners_;
    std::vector<CommandInFlight> in_flight_;
    bool closed_ = false;
    GuardPtr guard_;
};

}  // namespace lorvane::runtime
