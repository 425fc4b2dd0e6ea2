// The window's feedback form ("app.open_feedback").

#include <QTabWidget>

#include <memory>
#include <string>

#include "account/server/api.h"
#include "features/shell/release_version.h"
#include "runtime/calculation/result_buffer.h"
#include "ui/shell/feedback_dialog.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"

namespace lorvane::ui {

FeedbackDialog* Window::feedback_dialog() const noexcept { return feedback_dialog_.data(); }

void Window::open_feedback() {
    // An unsent form is shown again with its text and the section it was
    // made with; a sent one gives way to a new, empty form.
    if (!feedback_dialog_ || feedback_dialog_->sent()) {
        const int index = tabs_ != nullptr ? tabs_->currentIndex() : 0;
        std::string section;
        if (index >= 0 && static_cast<std::size_t>(index) < page_meta_.size()) {
            section = page_meta_[static_cast<std::size_t>(index)].page_title;
        }
        std::shared_ptr<account::Api> api = api_;
        feedback_dialog_ = new FeedbackDialog([api](const Value& payload) { return api->submit_feedback(payload); },
                                              shell::release_version(), section, this, ui_results_->operations(),
                                              commands_->bridge());
    }
    feedback_dialog_->show();
    feedback_dialog_->raise();
    feedback_dialog_->activateWindow();
}

}  // namespace lorvane::ui
