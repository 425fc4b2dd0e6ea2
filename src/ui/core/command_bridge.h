#pragma once

// UiCommandBridge: the GUI-thread front of the command router. It turns widget
// signals into ClientCommands stamped with the session's CommandScope, refuses
// to run off its own thread and reports every failed answer through its
// `failed` signal; the main window shows them as UNABLE_TO_COMPLETE_ACTION
// followed by the error text.
//
// The slots that callback(), forward() and read() make hold a QPointer to the
// bridge and outlive it safely: once the bridge is gone they answer a "closed"
// failure without dispatching and without a signal. Every slot runs through
// run_guarded, so nothing it throws (the off-thread refusal, a bad value, an
// owner's fatal error) crosses a Qt signal emission: it is reported, and the
// slot answers nothing.

#include <QObject>
#include <QPointer>
#include <QThread>

#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "runtime/commands/command_router.h"
#include "ui/core/command_value.h"
#include "ui/core/slot_guard.h"

Q_DECLARE_METATYPE(lorvane::runtime::CommandFailed)

namespace lorvane::ui {

// StateError of a send off the bridge's thread.
inline constexpr std::string_view UI_COMMANDS_REQUIRE_UI_THREAD = "UI commands require the UI thread";
// The "closed" failure of a slot whose bridge is gone, and the error of a
// group's handler while the group is unavailable.
inline constexpr std::string_view UI_COMMAND_OWNER_UNAVAILABLE = "UI command owner is no longer available";
// TypeError of a bridge made without a router.
inline constexpr std::string_view EXPECTED_COMMAND_ROUTER = "Expected a command router";
// The status line's text of a failed command, followed by the error text.
inline constexpr std::string_view UNABLE_TO_COMPLETE_ACTION = "Unable to complete action: ";

using runtime::CommandAnswer;
using runtime::CommandArguments;

class UiCommandBridge;

namespace detail {

// What a slot keeps of its bridge: a guarded pointer, the bridge's thread and
// the command name.
class BridgeLink {
public:
    // `thread` is the bridge's thread (kept for a bridge that may be gone).
    BridgeLink(QPointer<UiCommandBridge> bridge, QThread* thread, std::string name);

    [[nodiscard]] const std::string& name() const noexcept { return name_; }

    // On the bridge's thread only (else UI_COMMANDS_REQUIRE_UI_THREAD): the
    // "closed" failure when the bridge is gone, nothing when `arguments`
    // answers no intent, else the bridge's answer to the command.
    [[nodiscard]] std::optional<CommandAnswer> deliver(
        const std::function<std::optional<CommandArguments>()>& arguments) const;
    // deliver() through run_guarded: whatever it throws is reported.
    [[nodiscard]] std::optional<CommandAnswer> deliver_guarded(
        const std::function<std::optional<CommandArguments>()>& arguments) const noexcept;

private:
    QPointer<UiCommandBridge> bridge_;
    QThread* thread_;
    std::string name_;
};

}  // namespace detail

// A slot that ignores its signal's values and sends fixed ones.
class CommandCallback {
public:
    CommandCallback(detail::BridgeLink link, CommandArguments arguments)
        : link_(std::move(link)), arguments_(std::move(arguments)) {}

    template <class... Args>
    std::optional<CommandAnswer> operator()(const Args&... /*ignored*/) const noexcept {
        return link_.deliver_guarded([this] { return std::optional<CommandArguments>(arguments_); });
    }

private:
    detail::BridgeLink link_;
    CommandArguments arguments_;
};

// A slot that sends the first `count` values of its signal as positional
// values, each converted by to_command_value.
class CommandForward {
public:
    CommandForward(detail::BridgeLink link, std::size_t count) : link_(std::move(link)), count_(count) {}

    template <class... Args>
    std::optional<CommandAnswer> operator()(const Args&... args) const noexcept {
        return link_.deliver_guarded([&]() -> std::optional<CommandArguments> {
            CommandArguments arguments;
            std::size_t index = 0;
            ((index++ < count_ ? arguments.positional.push_back(to_command_value(args)) : void()), ...);
            (void)index;
            return arguments;
        });
    }

private:
    detail::BridgeLink link_;
    std::size_t count_;
};

// A slot that hands its signal's values to a reader on the GUI thread and
// sends the reader's arguments; a reader answering nothing sends nothing.
template <class Reader>
class CommandRead {
public:
    CommandRead(detail::BridgeLink link, Reader reader) : link_(std::move(link)), reader_(std::move(reader)) {}

    template <class... Args>
        requires std::invocable<const Reader&, const Args&...>
    std::optional<CommandAnswer> operator()(const Args&... args) const noexcept {
        return link_.deliver_guarded(
            [&]() -> std::optional<CommandArguments> { return std::invoke(reader_, args...); });
    }

private:
    detail::BridgeLink link_;
    Reader reader_;
};

class UiCommandBridge : public QObject {
    Q_OBJECT

public:
    // The bridge belongs to the thread that makes it (the GUI thread).
    explicit UiCommandBridge(std::shared_ptr<runtime::ClientCommandRouter> router,
                             std::optional<runtime::CommandScope> scope = {}, QObject* parent = nullptr);
    ~UiCommandBridge() override;

    [[nodiscard]] const std::shared_ptr<runtime::ClientCommandRouter>& router() const noexcept { return router_; }
    [[nodiscard]] const std::optional<runtime::CommandScope>& scope() const noexcept { return scope_; }

    // Makes a command with the bridge's scope and a new correlation id (a bad
    // name raises here), refuses a call off the bridge's thread with
    // UI_COMMANDS_REQUIRE_UI_THREAD, dispatches it and answers the router's
    // answer; a CommandFailed is also emitted as `failed` while the bridge
    // still lives.
    CommandAnswer send(const std::string& name, CommandArguments arguments = {});
    // send() with these values.
    CommandAnswer invoke(const std::string& name, std::vector<Value> positional = {},
                         std::map<std::string, Value> named = {});

    // The slots. The name is checked when the slot is made.
    [[nodiscard]] CommandCallback callback(const std::string& name, std::vector<Value> values = {});
    // All values of the signal when no count is given.
    [[nodiscard]] CommandForward forward(const std::string& name, std::optional<std::size_t> count = {});
    // `reader` takes the signal's values (any leading part of them) and
    // answers std::optional<CommandArguments>.
    template <class Reader>
    [[nodiscard]] CommandRead<Reader> read(const std::string& name, Reader reader) {
        return CommandRead<Reader>(link(name), std::move(reader));
    }

Q_SIGNALS:
    void failed(const lorvane::runtime::CommandFailed& failure);

private:
    [[nodiscard]] detail::BridgeLink link(const std::string& name);

    std::shared_ptr<runtime::ClientCommandRouter> router_;
    std::optional<runtime::CommandScope> scope_;
};

}  // namespace lorvane::ui
