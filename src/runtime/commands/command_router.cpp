/*
 * Maps command names to owners and runs each command synchronously, answering with a record.
 * dispatch() takes shared copies of the owner and guard under the lock, asks the guard unlocked,
 * checks the state again under the lock, lists the command as in flight, then calls the owner
 * unlocked. refusal_locked() serves both checks, so a close, a removal or a repeated id that
 * happens while the guard runs is still caught. Owners and the guard sit behind shared pointers,
 * so one already copied stays alive when unregister() or close() drops it from the router.
 */
#include "runtime/commands/command_router.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/error.h"
#include "base/uuid.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/error_text.h"

namespace lorvane::runtime {

namespace {

// Plain range comparison, so the result does not depend on the locale and bytes outside ASCII
// fail.
bool is_lower(char c) noexcept { return c >= 'a' && c <= 'z'; }

bool is_name_char(char c) noexcept {
    return is_lower(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

CommandFailed refusal(const ClientCommand& command, std::string_view reason, std::string error) {
    return CommandFailed{command.operation(), command.correlation_id(), std::string(reason), std::move(error), {}};
}

CommandFailed failure(const ClientCommand& command, std::string_view reason, const std::exception_ptr& error) {
    return CommandFailed{command.operation(), command.correlation_id(), std::string(reason), error_text(error),
                         error_type_name(error)};
}

}  // namespace

bool is_command_name(std::string_view name) noexcept {
    // The empty test comes first because front() and begin() + 1 need at least one character.
    // "card.open-2" passes; "2card" and "Card" fail on the first character.
    return !name.empty() && is_lower(name.front()) && std::all_of(name.begin() + 1, name.end(), is_name_char);
}

// Returns the caller's own string, not a copy, so the result must not outlive the argument.
const std::string& check_command_name(const std::string& name) {
    if (!is_command_name(name)) throw ValueError(std::string(EXPECTED_COMMAND_NAME));
    return name;
}

// The checks read fields_ because the parameter has been moved from by then. Only the registry id
// and the epoch are checked; an epoch of 0 is valid.
CommandScope::CommandScope(Fields fields) : fields_(std::move(fields)) {
    if (fields_.registry_id.empty()) throw ValueError(std::string(EXPECTED_REGISTRY_IDENTITY));
    if (fields_.session_epoch < 0) throw ValueError(std::string(INVALID_SESSION_EPOCH));
}

CommandScope CommandScope::from_registry(const DatasetVersionRegistry& registry) {
    const ScopeState state = registry.scope_state();
    // Refers into the local state, which must live until the fields have been copied.
    const OperationScope& scope = state.scope;
    return CommandScope(Fields{
        .registry_id = state.registry_id,
        .profile_id = scope.profile_id(),
        .session_owner_id = scope.session_owner_id(),
        .session_epoch = scope.session_epoch(),
        .account_id = scope.account_id(),
    });
}

// Only an absent correlation id gets a fresh uuid4(); one given as an empty string is kept and
// then rejected in the body.
ClientCommand::ClientCommand(std::string operation, CommandArguments arguments,
                             std::optional<std::string> correlation_id, std::optional<CommandScope> scope)
    : operation_(std::move(operation)),
      arguments_(std::move(arguments)),
      correlation_id_(correlation_id ? std::move(*correlation_id) : uuid4()),
      scope_(std::move(scope)) {
    check_command_name(operation_);
    if (correlation_id_.empty()) throw ValueError(std::string(EXPECTED_CORRELATION_ID));
}

// An empty guard is stored as a null pointer, which dispatch() takes as admitting every command.
ClientCommandRouter::ClientCommandRouter(Guard guard)
    : guard_(guard ? std::make_shared<const Guard>(std::move(guard)) : nullptr) {}

void ClientCommandRouter::register_owner(const std::string& name, Owner owner) {
    check_command_name(name);
    if (!owner) throw TypeError(std::string(EXPECTED_COMMAND_OWNER));
    // Each registration gets its own allocation, so its pointer also identifies it: registering
    // the same function again gives a different owner to refusal_locked().
    auto held = std::make_shared<const Owner>(std::move(owner));
    const std::lock_guard lock(lock_);
    if (closed_) throw StateError(std::string(COMMAND_ROUTER_CLOSED));
    if (owners_.contains(name)) throw ValueError(std::string(DUPLICATE_COMMAND_OWNER) + name);
    owners_.emplace(name, std::move(held));
}

bool ClientCommandRouter::unregister(const std::string& name) {
    check_command_name(name);
    // Locals are destroyed in reverse order, so the lock is released before the last reference may
    // run the destructor of the owner's captures.
    OwnerPtr removed;  // released after the lock
    const std::lock_guard lock(lock_);
    const auto found = owners_.find(name);
    if (found == owners_.end()) return false;
    removed = std::move(found->second);
    owners_.erase(found);
    return true;
}

std::vector<std::string> ClientCommandRouter::operations() const {
    const std::lock_guard lock(lock_);
    std::vector<std::string> names;
    names.reserve(owners_.size());
    for (const auto& [name, owner] : owners_) names.push_back(name);
    return names;
}

std::vector<CommandInFlight> ClientCommandRouter::in_flight() const {
    const std::lock_guard lock(lock_);
    return in_flight_;
}

std::optional<CommandFailed> ClientCommandRouter::refusal_locked(const ClientCommand& command,
                                                                 const OwnerPtr* expected) const {
    // Closed is tested first: close() also empties the owners, and the answer would otherwise be
    // "unknown".
    if (closed_) return refusal(command, REASON_CLOSED, std::string(COMMAND_ROUTER_CLOSED));
    const auto found = owners_.find(command.operation());
    if (found == owners_.end() || (expected != nullptr && found->second != *expected)) {
        const std::string_view text = expected != nullptr ? COMMAND_OWNER_GONE : COMMAND_HAS_NO_OWNER;
        return refusal(command, REASON_UNKNOWN, std::string(text) + command.operation());
    }
    const bool busy = std::any_of(in_flight_.begin(), in_flight_.end(), [&](const CommandInFlight& header) {
        return header.correlation_id == command.correlation_id();
    });
    if (busy) return refusal(command, REASON_DUPLICATE, std::string(COMMAND_ALREADY_DISPATCHED));
    return std::nullopt;
}

void ClientCommandRouter::leave(const std::string& correlation_id) {
    const std::lock_guard lock(lock_);
    const auto found = std::find_if(in_flight_.begin(), in_flight_.end(), [&](const CommandInFlight& header) {
        return header.correlation_id == correlation_id;
    });
    // Erasing keeps the remaining headers in order, so in_flight() stays oldest first.
    if (found != in_flight_.end()) in_flight_.erase(found);
}

CommandAnswer ClientCommandRouter::dispatch(const ClientCommand& command) {
    OwnerPtr owner;
    GuardPtr guard;
    {
        const std::lock_guard lock(lock_);
        // Refusing here spares the guard a command that cannot be delivered anyway.
        if (auto refused = refusal_locked(command, nullptr)) return std::move(*refused);
        owner = owners_.at(command.operation());
        guard = guard_;
    }

    if (guard) {
        bool admitted = false;
        try {
            admitted = (*guard)(command);
        } catch (const std::exception&) {
            return failure(command, REASON_GUARD, std::current_exception());
        }
        if (!admitted) return refusal(command, REASON_SCOPE, std::string(SESSION_NO_LONGER_CURRENT));
    }

    {
        const std::lock_guard lock(lock_);
        // The guard ran without the lock, so everything is checked again. Passing the copied owner
        // also refuses a name that was unregistered and registered anew meanwhile, since the
        // guard's answer was given before that change.
        if (auto refused = refusal_locked(command, &owner)) return std::move(*refused);
        // Added under the same lock as the check, so two threads sending one correlation id cannot
        // both get in. This keeps ids in the list unique, which leave() relies on to remove the
        // right header.
        in_flight_.push_back(CommandInFlight{command.operation(), command.correlation_id()});
    }
    // The header goes when the owner returns, fails or throws something fatal.
    struct Leave {
        ClientCommandRouter& router;
        const std::string& correlation_id;
        // Runs after the answer is built, also when a foreign exception unwinds, and takes the
        // lock afresh.
        ~Leave() { router.leave(correlation_id); }
    } const header_guard{*this, command.correlation_id()};

    try {
        return CommandAccepted{command.operation(), command.correlation_id(), (*owner)(command.arguments())};
    } catch (const std::exception&) {
        return failure(command, REASON_EXECUTION, std::current_exception());
    }
}

void ClientCommandRouter::close() {
    // Declared before the lock so that the swapped-out owners and guard are destroyed once it is
    // released, as in unregister().
    std::map<std::string, OwnerPtr> owners;  // released after the lock
    GuardPtr guard;
    const std::lock_guard lock(lock_);
    closed_ = true;
    owners.swap(owners_);
    guard.swap(guard_);
}

bool ClientCommandRouter::closed() const {
    const std::lock_guard lock(lock_);
    return closed_;
}

}  // namespace lorvane::runtime
