#pragma once

// A dialog the window may hold open while it stops: closing it for the
// shutdown stops its admission of writes, and its write lifecycle tells when
// what it had accepted has drained.

#include <memory>
#include <utility>

#include <QPointer>

#include "runtime/write_lifecycle.h"

namespace lorvane::ui {

class ShutdownClosable {
public:
    virtual ~ShutdownClosable() = default;
    virtual void close_for_shutdown() = 0;
    [[nodiscard]] virtual const runtime::WriteLifecycle& writes() const = 0;
};

// Any dialog with close_for_shutdown() and writes(), held weakly: a dialog
// that is gone closes as nothing and answers a closed, idle lifecycle.
template <class Dialog>
class ClosableDialog final : public ShutdownClosable {
public:
    explicit ClosableDialog(Dialog* dialog) : dialog_(dialog) { gone_.close(); }
    void close_for_shutdown() override {
        if (dialog_) dialog_->close_for_shutdown();
    }
    [[nodiscard]] const runtime::WriteLifecycle& writes() const override {
        return dialog_ ? dialog_->writes() : gone_;
    }

private:
    QPointer<Dialog> dialog_;
    runtime::WriteLifecycle gone_;
};

template <class Dialog>
[[nodiscard]] std::shared_ptr<ShutdownClosable> closable_dialog(Dialog* dialog) {
    return std::make_shared<ClosableDialog<Dialog>>(dialog);
}

}  // namespace lorvane::ui
