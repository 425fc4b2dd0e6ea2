// "onboarding-choices", "onboarding-connection-failure" and
// "onboarding-preparing": the welcome dialog driven by its models, with both
// history sources offered, after a failed connection, and while it prepares.
// Taken at the dialog's own size: --width 1280 --height 820.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <string>

#include "features/onboarding/onboarding_view_model.h"
#include "tool/screenshots.h"
#include "ui/onboarding/onboarding_view.h"

namespace {

using lorvane::Value;
using lorvane::onboarding::OnboardingViewModelBuilder;

// Makes a report whose list holds count copies of one record, all with id 1, so reports differ
// just in the length of the list. The parentheses pick the vector's count-and-value constructor;
// braces would be read as a list of elements. The count must not be negative, because the cast
// would turn it into a huge size.
Value onboarding_shot_records(int count) {
    lorvane::Value::Items items(static_cast<std::size_t>(count), Value::map({{"id", Value(1)}}));
    return Value::map({{"records", Value::list(std::move(items))}});
}

// Common start of the three pictures: it marks the context as having its own window, builds the
// view over the context's assets and hides the progress bar. The caller owns the view and puts it
// into its state.
std::unique_ptr<lorvane::ui::OnboardingView> onboarding_shot_view(lorvane::tool::ScreenshotContext& context) {
    context.own_window = true;
    auto view = std::make_unique<lorvane::ui::OnboardingView>(context.assets_root);
    view->bar->setVisible(false);
    return view;
}

// No remembered or selected provider is passed, so the picture relies on choices() picking one by
// itself: model.selected is dereferenced below. The caption is built from the same allowance and
// "multiple" flag as the choices, which keeps the two in agreement.
std::unique_ptr<QWidget> make_onboarding_choices(lorvane::tool::ScreenshotContext& context) {
    auto view = onboarding_shot_view(context);
    const Value reports =
        Value::map({{"hdt", onboarding_shot_records(1234)}, {"hearthstone", onboarding_shot_records(12)}});
    const Value allowance = Value::map({{"can_start", Value(true)}, {"universe_uid", Value("u-240397")}});
    const auto model = OnboardingViewModelBuilder::choices(reports, allowance, {}, {});
    view->present_sources(model);
    view->present_choice_actions(model);
    view->present_selection(*model.selected, QString::fromStdString(OnboardingViewModelBuilder::selection(
                                                 *model.selected, allowance, model.multiple)));
    return view;
}

// No connection is attempted: the message is handed straight to the error builder, and its status
// and retry label are put on the view's widgets by hand.
std::unique_ptr<QWidget> make_onboarding_failure(lorvane::tool::ScreenshotContext& context) {
    auto view = onboarding_shot_view(context);
    const auto error = OnboardingViewModelBuilder::error(
        "Could not connect to the public data server: Connection refused", false);
    view->status->setText(QString::fromStdString(error.status));
    view->enter->setText(QString::fromStdString(error.retry_label));
    // Set together with the text so that the accessible name matches the label on the button.
    view->enter->setAccessibleName(QString::fromStdString(error.retry_label));
    view->enter->setVisible(true);
    view->enter->setEnabled(true);
    return view;
}

// The status line is the builder's text for the "connecting" stage, and present_busy() then puts
// the view into its busy state.
std::unique_ptr<QWidget> make_onboarding_preparing(lorvane::tool::ScreenshotContext& context) {
    auto view = onboarding_shot_view(context);
    view->status->setText(QString::fromStdString(OnboardingViewModelBuilder::stage("connecting")));
    view->present_busy();
    return view;
}

}  // namespace

LORVANE_SCREENSHOT("onboarding-choices", make_onboarding_choices);
LORVANE_SCREENSHOT("onboarding-connection-failure", make_onboarding_failure);
LORVANE_SCREENSHOT("onboarding-preparing", make_onboarding_preparing);
