/*
 * Sends named commands from the user interface to a router and reports failures through a signal.
 * Slots do not hold the bridge itself but a link with a guarded pointer, the bridge's thread and
 * the command name. When a slot fires, the link checks the thread, then that the bridge lives,
 * reads the arguments and passes them to send(). Because a handler may destroy the bridge, both
 * the link and send() test its life again after running foreign code.
 */
#include "ui/core/command_bridge.h"

#include <limits>
#include <variant>

#include "base/error.h"
#include "ui/core/stall_monitor.h"

namespace lorvane::ui {

namespace detail {

namespace {

// The answer of a slot whose bridge is gone.
runtime::CommandFailed owner_gone(const std::string& name) {
    // Built only to supply the operation and correlation id of the answer; it is not dispatched.
    const runtime::ClientCommand command(name);
    return runtime::CommandFailed{command.operation(), command.correlation_id(), std::string(runtime::REASON_CLOSED),
                                  std::string(UI_COMMAND_OWNER_UNAVAILABLE), {}};
}

}  // namespace

BridgeLink::BridgeLink(QPointer<UiCommandBridge> bridge, QThread* thread, std::string name)
    : bridge_(std::move(bridge)), thread_(thread), name_(std::move(name)) {}

std::optional<CommandAnswer> BridgeLink::deliver(
    const std::function<std::optional<CommandArguments>()>& arguments) const {
    // The thread comes first: the guarded pointer may be read only on the
    // bridge's own thread.
    if (QThread::currentThread() != thread_) throw StateError(std::string(UI_COMMANDS_REQUIRE_UI_THREAD));
    if (bridge_.isNull()) return owner_gone(name_);
    std::optional<CommandArguments> given = arguments();
    // No arguments means no command: nothing is sent, and the empty result differs from a
    // CommandFailed.
    if (!given) return std::nullopt;
    // A reader may have closed what owns the bridge.
    if (bridge_.isNull()) return owner_gone(name_);
    return bridge_->send(name_, std::move(*given));
}

std::optional<CommandAnswer> BridgeLink::deliver_guarded(
    const std::function<std::optional<CommandArguments>()>& arguments) const noexcept {
    // Stays empty if deliver() throws, so the caller sees the same result as when the reader gave
    // no arguments.
    std::optional<CommandAnswer> answer;
    auto run = [&] { answer = deliver(arguments); };
    run_guarded(std::string("command ") + name_, run);
    return answer;
}

}  // namespace detail

UiCommandBridge::UiCommandBridge(std::shared_ptr<runtime::ClientCommandRouter> router,
                                 std::optional<runtime::CommandScope> scope, QObject* parent)
    : QObject(parent), router_(std::move(router)), scope_(std::move(scope)) {
    // Tests the member, since the parameter has already been moved from.
    if (!router_) throw TypeError(std::string(EXPECTED_COMMAND_ROUTER));
    qRegisterMetaType<runtime::CommandFailed>();
}

UiCommandBridge::~UiCommandBridge() = default;

CommandAnswer UiCommandBridge::send(const std::string& name, CommandArguments arguments) {
    const runtime::ClientCommand command(name, std::move(arguments), std::nullopt, scope_);
    if (QThread::currentThread() != thread()) throw StateError(std::string(UI_COMMANDS_REQUIRE_UI_THREAD));
    const std::size_t noted = StallMonitor::active() != nullptr ? StallMonitor::note("command " + name) : 0;
    // An owner may delete the bridge; the router is kept alive for the call.
    const QPointer<UiCommandBridge> self(this);
    const std::shared_ptr<runtime::ClientCommandRouter> router = router_;
    CommandAnswer answer = router->dispatch(command);
    StallMonitor::done(noted);
    // Uses the local pointer because this object may be gone after dispatch. The answer is a local
    // too, so it is still returned when nobody is left to emit the signal.
    if (const auto* failure = std::get_if<runtime::CommandFailed>(&answer); failure != nullptr && !self.isNull()) {
        Q_EMIT failed(*failure);
    }
    return answer;
}

CommandAnswer UiCommandBridge::invoke(const std::string& name, std::vector<Value> positional,
                                      std::map<std::string, Value> named) {
    return send(name, CommandArguments{std::move(positional), std::move(named)});
}

CommandCallback UiCommandBridge::callback(const std::string& name, std::vector<Value> values) {
    return CommandCallback(link(name), CommandArguments{std::move(values), {}});
}

CommandForward UiCommandBridge::forward(const std::string& name, std::optional<std::size_t> count) {
    // A missing count becomes the largest size_t, which in practice means no limit.
    return CommandForward(link(name), count.value_or(std::numeric_limits<std::size_t>::max()));
}

detail::BridgeLink UiCommandBridge::link(const std::string& name) {
    // The name is checked when the link is made, not when the slot fires. The thread is captured
    // here as well, so moving the bridge to another thread later makes deliver() refuse calls from
    // the new one.
    return detail::BridgeLink(this, thread(), runtime::check_command_name(name));
}

}  // namespace lorvane::ui
