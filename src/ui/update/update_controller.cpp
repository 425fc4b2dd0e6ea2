#include "ui/update/update_controller.h"

#include <QAbstractButton>
#include <QString>
#include <QToolButton>

#include <utility>

#include "runtime/calculation/operation_state.h"
#include "ui/core/command_group.h"

namespace lorvane::ui {

UpdateController::UpdateController(QObject* window, QAbstractButton* button,
                                   std::shared_ptr<runtime::OperationStateStore> operations, UiCommandBridge* bridge)
    : QObject(window),
      button_(button),
      operations_(operations ? std::move(operations) : std::make_shared<runtime::OperationStateStore>()) {
    setObjectName(QStringLiteral("updateController"));
    commands_ = std::make_unique<UiCommandGroup>(
        this, UPDATE_COMMAND_NAMESPACE,
        UiCommandGroup::Handlers{{"click",
                                  [this](const runtime::CommandArguments&) {
                                      click();
                                      return Value();
                                  }}},
        bridge);
    // Without a self-updater: the status, the button disabled, nothing wired.
    set_status(UPDATES_UNAVAILABLE_STATUS);
    if (button_) button_->setEnabled(false);
}

UpdateController::~UpdateController() = default;

void UpdateController::set_status(std::string_view text) {
    if (closed_ || !button_) return;
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    button_->setText(shown);
    button_->setAccessibleDescription(shown);
    auto* tool = qobject_cast<QToolButton*>(button_.data());
    const bool icon_only = tool != nullptr ? tool->toolButtonStyle() == Qt::ToolButtonIconOnly : false;
    if (icon_only) button_->setToolTip(shown);
}

void UpdateController::close() {
    if (closed_) return;
    closed_ = true;
    commands_->close();
    writes_.close();
}

}  // namespace lorvane::ui
