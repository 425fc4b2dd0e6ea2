// "feedback-dialog": the feedback form at its first size with the bug
// category checked and its placeholder; "feedback-dialog-failed": after a
// send the server refused; "feedback-dialog-sent": after a confirmed send.
// The request goes to a local submit function, run where it is started, so
// its answer is on the event loop before the picture is taken.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "account/server/api_error.h"
#include "features/shell/release_version.h"
#include "tool/screenshots.h"
#include "ui/shell/feedback_dialog.h"

namespace {

using lorvane::ui::FeedbackDialog;

std::unique_ptr<FeedbackDialog> feedback_shot(FeedbackDialog::Submit submit) {
    auto dialog = std::make_unique<FeedbackDialog>(
        std::move(submit), lorvane::shell::release_version(), "Matchup Advisor", nullptr, nullptr, nullptr,
        [](const std::string&, const std::function<void()>& body) { body(); });
    dialog->setFixedSize(lorvane::ui::FEEDBACK_WIDTH, lorvane::ui::FEEDBACK_HEIGHT);
    return dialog;
}

void fill_feedback_shot(FeedbackDialog& dialog) {
    dialog.subject()->setText(QStringLiteral("Opponent wheel skips a class"));
    dialog.description()->setPlainText(
        QStringLiteral("After a sync the wheel jumps from Druid to Mage and never shows Hunter.\n\n"
                       "1. Open the Advisor\n2. Sync the card collection\n3. Spin the wheel past Druid"));
}

std::unique_ptr<QWidget> make_feedback_form(lorvane::tool::ScreenshotContext&) {
    return feedback_shot([](const lorvane::Value&) { return lorvane::Value(); });
}

std::unique_ptr<QWidget> make_feedback_failed(lorvane::tool::ScreenshotContext&) {
    auto dialog = feedback_shot([](const lorvane::Value&) -> lorvane::Value {
        throw lorvane::account::ApiError("Inbox closed [FEEDBACK_DOWN]");
    });
    fill_feedback_shot(*dialog);
    dialog->send_button()->click();
    return dialog;
}

std::unique_ptr<QWidget> make_feedback_sent(lorvane::tool::ScreenshotContext&) {
    auto dialog = feedback_shot([](const lorvane::Value& payload) {
        return lorvane::Value::map({{"ok", lorvane::Value(true)}, {"id", payload["id"]}});
    });
    fill_feedback_shot(*dialog);
    dialog->send_button()->click();
    return dialog;
}

}  // namespace

LORVANE_SCREENSHOT("feedback-dialog", make_feedback_form);
LORVANE_SCREENSHOT("feedback-dialog-failed", make_feedback_failed);
LORVANE_SCREENSHOT("feedback-dialog-sent", make_feedback_sent);
