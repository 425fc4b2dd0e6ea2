#pragma once

// UpdateController: the update button's owner. This platform has no
// self-updater, so the controller keeps the button disabled and reading
// "Updates unavailable on this platform", wires nothing else and runs no
// timer; its command group and write lifecycle exist so that a click is
// admitted like every other command and the shutdown sees an idle writer.

#include <QObject>
#include <QPointer>

#include <memory>
#include <string_view>

#include "runtime/write_lifecycle.h"

class QAbstractButton;

namespace lorvane::runtime {
class OperationStateStore;
}

namespace lorvane::ui {

class UiCommandBridge;
class UiCommandGroup;

inline constexpr std::string_view UPDATE_COMMAND_NAMESPACE = "updates";
inline constexpr std::string_view UPDATES_UNAVAILABLE_STATUS = "Updates unavailable on this platform";

class UpdateController : public QObject {
    Q_OBJECT

public:
    // A child of `window`. Without operations the controller makes its own
    // store; without a bridge its command group makes a private one.
    UpdateController(QObject* window, QAbstractButton* button,
                     std::shared_ptr<runtime::OperationStateStore> operations = {}, UiCommandBridge* bridge = nullptr);
    ~UpdateController() override;
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    // Whether this platform has a self-updater.
    [[nodiscard]] static bool supported() noexcept { return false; }
    // Nothing to check or install here.
    void check(bool /*manual*/ = true) {}
    void click() {}
    // Closes the command group and the write lifecycle; later calls do nothing.
    void close();
    [[nodiscard]] bool closed() const noexcept { return closed_; }

    [[nodiscard]] runtime::WriteLifecycle& writes() noexcept { return writes_; }
    [[nodiscard]] const std::shared_ptr<runtime::OperationStateStore>& operations() const noexcept {
        return operations_;
    }
    [[nodiscard]] UiCommandGroup* commands() const noexcept { return commands_.get(); }

private:
    // Sets the button's text and accessible description; the tooltip too when
    // the button shows only its icon. Ignored once closed.
    void set_status(std::string_view text);

    QPointer<QAbstractButton> button_;
    std::shared_ptr<runtime::OperationStateStore> operations_;
    runtime::WriteLifecycle writes_;
    std::unique_ptr<UiCommandGroup> commands_;
    bool closed_ = false;
};

}  // namespace lorvane::ui
