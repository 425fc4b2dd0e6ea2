#pragma once

// FeedbackDialog: the small non-modal form that sends a bug report, a
// feature request or general feedback to the account server. The request
// runs on a thread of its own; delivery counts only when the server confirms
// the request's id, and a retry of unchanged text reuses that id. The form is
// one of the durable writers the shutdown waits for.

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/value.h"
#include "features/shell/feedback.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/named_thread.h"
#include "runtime/write_lifecycle.h"
#include "ui/core/value_metatype.h"
#include "ui/shell/shutdown_closable.h"

class QAbstractButton;
class QButtonGroup;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lorvane::ui {

class UiCommandBridge;
class UiCommandGroup;

namespace detail {
struct FeedbackDelivery;
}

inline constexpr int FEEDBACK_MIN_WIDTH = 580;
inline constexpr int FEEDBACK_MIN_HEIGHT = 540;
inline constexpr int FEEDBACK_WIDTH = 620;
inline constexpr int FEEDBACK_HEIGHT = 590;
inline constexpr const char* FEEDBACK_THANKS_COLOUR = "#82dbb5";
// A delivery that failed reads in amber, so it is not taken for a plain note.
inline constexpr const char* FEEDBACK_FAILURE_COLOUR = "#f0a36b";

class FeedbackDialog : public QDialog, public ShutdownClosable {
    Q_OBJECT

public:
    // Sends the payload and answers the server's JSON; throws on failure.
    using Submit = std::function<Value(const Value& payload)>;
    using ThreadStarter = std::function<void(std::string name, std::function<void()> body)>;

    // Without an operation store the dialog keeps a private one.
    FeedbackDialog(Submit submit, std::string release_version, std::string section, QWidget* parent = nullptr,
                   std::shared_ptr<runtime::OperationStateStore> operations = {}, UiCommandBridge* bridge = nullptr,
                   ThreadStarter thread_starter = runtime::start_named_thread);
    ~FeedbackDialog() override;
    FeedbackDialog(const FeedbackDialog&) = delete;
    FeedbackDialog& operator=(const FeedbackDialog&) = delete;

    // Validates and sends (the command group's "send").
    void send();
    // The operation store's latest "feedback" status, or null.
    [[nodiscard]] runtime::OperationStatus operation_status() const;
    [[nodiscard]] const std::shared_ptr<runtime::OperationStateStore>& operations() const noexcept {
        return operations_;
    }

    void close_for_shutdown() override;
    [[nodiscard]] const runtime::WriteLifecycle& writes() const override { return writes_; }

    [[nodiscard]] bool busy() const noexcept { return busy_; }
    [[nodiscard]] bool sent() const noexcept { return sent_; }
    [[nodiscard]] bool closed_for_shutdown() const noexcept { return closed_; }
    [[nodiscard]] const std::optional<shell::FeedbackAttempt>& attempt() const noexcept { return attempt_; }
    [[nodiscard]] const Value& context() const noexcept { return context_; }
    [[nodiscard]] UiCommandGroup& commands() const noexcept { return *commands_; }

    [[nodiscard]] QButtonGroup* categories() const noexcept { return categories_; }
    [[nodiscard]] QAbstractButton* category_button(int id) const;
    [[nodiscard]] QLineEdit* subject() const noexcept { return subject_; }
    [[nodiscard]] QPlainTextEdit* description() const noexcept { return description_; }
    [[nodiscard]] QLabel* counter() const noexcept { return counter_; }
    [[nodiscard]] QLabel* context_label() const noexcept { return context_label_; }
    [[nodiscard]] QLabel* message() const noexcept { return message_; }
    [[nodiscard]] QPushButton* cancel_button() const noexcept { return cancel_; }
    [[nodiscard]] QPushButton* send_button() const noexcept { return send_; }

public Q_SLOTS:
    // Closes only while no send is in flight.
    void reject() override;

Q_SIGNALS:
    // The worker's answer and error text (empty on success), received on the
    // GUI thread.
    void completed(lorvane::Value answer, QString error);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void validate();
    void choose_category(int id);
    void set_editable(bool editable);
    void show_failure(const std::string& error);
    void complete(const Value& answer, const QString& error);
    [[nodiscard]] std::string checked_kind() const;

    Submit submit_;
    std::string release_version_;
    std::string section_;
    std::shared_ptr<runtime::OperationStateStore> operations_;
    ThreadStarter thread_starter_;
    runtime::WriteLifecycle writes_;
    Value context_;
    bool busy_ = false;
    bool sent_ = false;
    bool closed_ = false;
    std::optional<shell::FeedbackAttempt> attempt_;
    std::shared_ptr<detail::FeedbackDelivery> delivery_;
    std::unique_ptr<UiCommandGroup> commands_;

    QButtonGroup* categories_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* context_label_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* send_ = nullptr;
};

}  // namespace lorvane::ui
