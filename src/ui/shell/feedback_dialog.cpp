/*
 * Collects a category, subject and description and sends them from a worker thread, so the
 * dialog's own thread is not held up. A click on Send runs the "send" command, whose handler locks
 * the form, takes a write ticket, starts an operation and hands the payload to the thread starter.
 * The worker's answer comes back through the shared FeedbackDelivery to the dialog's event loop,
 * which emits completed and so reaches complete(). There the form ends in thanks or opens again
 * for a retry. busy_, sent_ and closed_ belong to the dialog's thread; the worker sees only the
 * delivery, under its lock.
 */
#include "ui/shell/feedback_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/error_text.h"
#include "ui/core/command_group.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace detail {

// What the dialog shares with its worker: the worker delivers only while the
// dialog exists and has not been closed for the shutdown, and the dialog's
// destructor clears the target under the lock before anything else. The
// answer goes through the dialog's own event loop, so it passes between the
// threads under that loop's lock, never inside Qt's event queue.
struct FeedbackDelivery {
    // Guards the fields below once a worker may be running; the worker also holds it while
    // posting, so the dialog cannot clear target between the check and the post.
    std::mutex lock;
    // Set by close_for_shutdown() and not cleared again; a worker that ends later then posts
    // nothing.
    bool closed_for_shutdown = false;
    // Null once the dialog's destructor has begun.
    FeedbackDialog* target = nullptr;
    std::unique_ptr<QtEventLoop> loop;  // made with the dialog, on its thread
};

}  // namespace detail

namespace {

// Passes the length along because a string_view need not end in a zero byte.
QString feedback_qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// #heading and #send match object names set in build(); a rename there has to be made here too, or
// the rule silently stops applying.
constexpr const char* FEEDBACK_STYLE_SHEET = R"(
QDialog { background: #101b28; color: #eef4f7; }
QLabel { color: #a8becb; background: transparent; }
QLabel#heading { color: #f1dbab; font-size: 26px; font-weight: 600; }
QLineEdit, QPlainTextEdit {
    background: #09121d; color: #eef4f7; border: 1px solid #3b5266; border-radius: 8px;
    padding: 10px; font-size: 14px; selection-background-color: #40566c;
}
QLineEdit:focus, QPlainTextEdit:focus { border-color: #d4b578; }
QPushButton {
    background: #17283a; color: #e2edf3; border: 1px solid #3b5266; border-radius: 8px;
    padding: 11px 14px; font-size: 13px;
}
QPushButton:hover { background: #233b50; border-color: #bca26b; }
QPushButton:checked { background: #343446; color: #ffe5a6; border-color: #d4b578; }
QPushButton:disabled { background: #172331; color: #718293; border-color: #2a3b4b; }
QPushButton#send { background: #d6b574; color: #111c28; font-weight: 600; }
)";

// Plain text format keeps markup in a message, such as a "<b>" inside an error text, visible as
// typed instead of being rendered.
QLabel* feedback_plain_label(std::string_view text, QWidget* parent) {
    auto* label = new QLabel(feedback_qt(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Without a store or a thread starter the dialog makes its own store and uses named threads.
// context_ reads the members release_version_ and section_, since the parameters have been moved
// from by then, so both must be initialised before it.
FeedbackDialog::FeedbackDialog(Submit submit, std::string release_version, std::string section, QWidget* parent,
                               std::shared_ptr<runtime::OperationStateStore> operations, UiCommandBridge* bridge,
                               ThreadStarter thread_starter)
    : QDialog(parent),
      submit_(std::move(submit)),
      release_version_(std::move(release_version)),
      section_(std::move(section)),
      operations_(operations ? std::move(operations) : std::make_shared<runtime::OperationStateStore>()),
      thread_starter_(thread_starter ? std::move(thread_starter) : ThreadStarter(runtime::start_named_thread)),
      context_(Value::map({{"app_version", Value(release_version_)}, {"section", Value(section_)}})),
      delivery_(std::make_shared<detail::FeedbackDelivery>()) {
    // Set without the lock: no worker can exist before the first send().
    delivery_->target = this;
    delivery_->loop = std::make_unique<QtEventLoop>(this);
    // Comes before the commands and connections below, which need send_ to exist.
    build();
    commands_ = std::make_unique<UiCommandGroup>(this, shell::FEEDBACK_COMMANDS,
                                                 UiCommandGroup::Handlers{
                                                     {"send",
                                                      [this](const runtime::CommandArguments&) {
                                                          send();
                                                          return Value();
                                                      }},
                                                 },
                                                 bridge);
    // The button goes through the command group rather than calling send() itself, so a click and
    // a command share one path, and closing commands_ ends both.
    connect(send_, &QPushButton::clicked, this, guarded("feedback send", commands_->forward("send", 0)));
    connect(this, &FeedbackDialog::completed, this,
            guarded("feedback completed",
                    [this](const Value& answer, const QString& error) { complete(answer, error); }));
    // Gives the counter and the Send button their first state; no text has changed yet, so no
    // signal has done it.
    validate();
}

// A worker may outlive the dialog. It holds its own reference to the delivery, so the lock stays
// valid, and it finds target null and drops its answer.
FeedbackDialog::~FeedbackDialog() {
    {
        std::lock_guard guard(delivery_->lock);
        delivery_->target = nullptr;
    }
    if (commands_) commands_->close();
}

void FeedbackDialog::build() {
    setWindowTitle(feedback_qt(shell::FEEDBACK_WINDOW_TITLE));
    setMinimumSize(FEEDBACK_MIN_WIDTH, FEEDBACK_MIN_HEIGHT);
    resize(FEEDBACK_WIDTH, FEEDBACK_HEIGHT);
    setModal(false);
    setStyleSheet(QString::fromLatin1(FEEDBACK_STYLE_SHEET));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(12);

    auto* heading = new QLabel(feedback_qt(shell::FEEDBACK_HEADING), this);
    heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(heading);
    layout->addWidget(feedback_plain_label(shell::FEEDBACK_INTRO, this));

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    categories_ = new QButtonGroup(this);
    categories_->setExclusive(true);
    for (std::size_t id = 0; id < shell::FEEDBACK_CATEGORIES.size(); ++id) {
        const shell::FeedbackCategory& category = shell::FEEDBACK_CATEGORIES[id];
        auto* button = new QPushButton(feedback_qt(category.button), this);
        button->setCheckable(true);
        // Push buttons in a QDialog are auto-default otherwise, and Enter in the subject field
        // would press one of them. The same holds for Cancel and Send below.
        button->setAutoDefault(false);
        button->setProperty("kind", feedback_qt(category.kind));
        // The button id is the index into FEEDBACK_CATEGORIES; checked_kind() and
        // choose_category() look the category up by it.
        categories_->addButton(button, static_cast<int>(id));
        row->addWidget(button);
    }
    layout->addLayout(row);

    auto* subject_label = new QLabel(feedback_qt(shell::FEEDBACK_SUBJECT_LABEL), this);
    subject_ = new QLineEdit(this);
    subject_->setMaxLength(static_cast<int>(shell::FEEDBACK_SUBJECT_FIELD_LIMIT));
    subject_->setPlaceholderText(feedback_qt(shell::FEEDBACK_SUBJECT_PLACEHOLDER));
    subject_->setAccessibleName(subject_label->text());
    subject_label->setBuddy(subject_);
    layout->addWidget(subject_label);
    layout->addWidget(subject_);

    auto* description_label = new QLabel(feedback_qt(shell::FEEDBACK_DESCRIPTION_LABEL), this);
    description_ = new QPlainTextEdit(this);
    // Tab moves on to the next field instead of typing a tab character, so the form can be walked
    // by keyboard.
    description_->setTabChangesFocus(true);
    description_->setAccessibleName(description_label->text());
    description_label->setBuddy(description_);
    layout->addWidget(description_label);
    layout->addWidget(description_, 1);

    counter_ = new QLabel(this);
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(counter_);

    context_label_ = feedback_plain_label(shell::feedback_context_text(release_version_, section_), this);
    layout->addWidget(context_label_);
    message_ = feedback_plain_label("", this);
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(feedback_qt(shell::FEEDBACK_CANCEL), this);
    cancel_->setAutoDefault(false);
    send_ = new QPushButton(feedback_qt(shell::FEEDBACK_SEND), this);
    send_->setObjectName(QStringLiteral("send"));
    send_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    layout->addLayout(buttons);

    // setChecked() does not emit idClicked, so the first category's placeholder is set by hand on
    // the next line.
    categories_->button(0)->setChecked(true);
    description_->setPlaceholderText(feedback_qt(shell::FEEDBACK_CATEGORIES[0].placeholder));

    connect(categories_, &QButtonGroup::idClicked, this,
            guarded("feedback category", [this](int id) { choose_category(id); }));
    connect(subject_, &QLineEdit::textChanged, this, guarded("feedback subject", [this] { validate(); }));
    connect(description_, &QPlainTextEdit::textChanged, this,
            guarded("feedback description", [this] { validate(); }));
    connect(cancel_, &QPushButton::clicked, this, guarded("feedback cancel", [this] { reject(); }));
}

// Null for an id that no category has.
QAbstractButton* FeedbackDialog::category_button(int id) const { return categories_->button(id); }

std::string FeedbackDialog::checked_kind() const {
    const int id = categories_->checkedId();
    // checkedId() is -1 when nothing is checked; that, like an id past the end, falls back to
    // category 0.
    const std::size_t at = id >= 0 ? static_cast<std::size_t>(id) : 0;
    return std::string(shell::FEEDBACK_CATEGORIES[at < shell::FEEDBACK_CATEGORIES.size() ? at : 0].kind);
}

// Derives the counter and the Send button from the texts, busy_ and sent_. Code that changes
// either flag must call this afterwards, or the button keeps its old state.
void FeedbackDialog::validate() {
    const std::string description = description_->toPlainText().toStdString();
    counter_->setText(QString::fromStdString(shell::feedback_counter(description)));
    send_->setEnabled(shell::feedback_sendable(busy_, sent_, subject_->text().toStdString(), description));
}

void FeedbackDialog::choose_category(int id) {
    if (id >= 0 && static_cast<std::size_t>(id) < shell::FEEDBACK_CATEGORIES.size()) {
        description_->setPlaceholderText(feedback_qt(shell::FEEDBACK_CATEGORIES[static_cast<std::size_t>(id)].placeholder));
    }
    validate();
}

// The text fields become read-only rather than disabled, so their text can still be selected and
// copied; the category buttons have no such mode and are disabled.
void FeedbackDialog::set_editable(bool editable) {
    subject_->setReadOnly(!editable);
    description_->setReadOnly(!editable);
    for (QAbstractButton* button : categories_->buttons()) button->setEnabled(editable);
}

void FeedbackDialog::send() {
    // 1: nothing once closed, nothing the form would not send.
    if (closed_) return;
    // Refreshes the button first, because its enabled state is the test for whether this call may
    // go on, also when the command did not come from a click.
    validate();
    if (!send_->isEnabled()) return;

    // 2: the attempt keeps its id while the body is unchanged.
    const Value body = shell::feedback_body(checked_kind(), subject_->text().toStdString(),
                                            description_->toPlainText().toStdString(), release_version_, section_);
    // The id is kept in attempt_ because complete() later compares the answer with it.
    attempt_ = shell::next_attempt(attempt_, body);
    const Value payload = shell::feedback_payload(*attempt_);
    const std::string id = attempt_->id;

    // 3: a closed lifecycle admits nothing, and nothing shows.
    std::optional<runtime::WriteTicket> accepted = writes_.accept();
    if (!accepted) return;
    // Shared because both the worker and the catch block below may have to finish the ticket, and
    // the worker has been moved away by then.
    auto ticket = std::make_shared<runtime::WriteTicket>(std::move(*accepted));

    // 4-5: the form while the message is on its way.
    busy_ = true;
    set_editable(false);
    cancel_->setEnabled(false);
    message_->setStyleSheet(QString());
    message_->setText(feedback_qt(shell::FEEDBACK_SENDING_MESSAGE));
    send_->setText(feedback_qt(shell::FEEDBACK_SENDING));
    validate();
    const runtime::OperationToken token =
        operations_->start(std::string(shell::FEEDBACK_OPERATION), std::nullopt,
                           std::string(shell::FEEDBACK_SENDING_MESSAGE));

    // 6: the worker touches only what it holds here and the shared delivery.
    auto worker = [submit = submit_, payload, id, operations = operations_, token, ticket,
                   delivery = delivery_]() {
        Value answer;
        std::string error;
        try {
            answer = submit(payload);
            // An answer without an exception is not enough: one that does not confirm this
            // attempt's id becomes an error and is shown as a failure.
            if (!shell::feedback_confirmed(answer, id)) error = std::string(shell::FEEDBACK_UNCONFIRMED);
        } catch (...) {
            error = runtime::error_text(std::current_exception());
        }
        // The operation and the ticket are finished before the delivery is looked at, so they end
        // even when the dialog has gone or was closed. An empty error stands for success.
        operations->finish(token, error);
        ticket->finish(error);
        std::lock_guard guard(delivery->lock);
        if (delivery->target == nullptr || delivery->closed_for_shutdown) return;
        delivery->loop->post([delivery, answer, text = QString::fromStdString(error)] {
            // Looked up again because the dialog may have been destroyed between the post and this
            // run.
            FeedbackDialog* target = nullptr;
            {
                std::lock_guard hold(delivery->lock);
                target = delivery->target;
            }
            // Emitted after the lock is released: a slot that destroys the dialog would otherwise
            // block in its destructor, which takes the same lock.
            if (target != nullptr) Q_EMIT target->completed(answer, text);
        });
    };
    try {
        thread_starter_(std::string(shell::FEEDBACK_THREAD), std::move(worker));
    } catch (...) {
        // 7: no thread, so the attempt failed here; the command reports it.
        const std::string error = runtime::error_text(std::current_exception());
        operations_->finish(token, error);
        ticket->finish(error);
        // Cleared before show_failure(), whose closing validate() would otherwise still see a send
        // on its way.
        busy_ = false;
        show_failure(error);
        throw;
    }
}

// Opens the form again with its texts untouched, so the user can retry or edit. Callers clear
// busy_ first.
void FeedbackDialog::show_failure(const std::string& error) {
    message_->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(FEEDBACK_FAILURE_COLOUR)));
    message_->setText(feedback_qt(shell::feedback_failure_text(error)));
    send_->setText(feedback_qt(shell::FEEDBACK_RETRY));
    set_editable(true);
    cancel_->setEnabled(true);
    validate();
}

void FeedbackDialog::complete(const Value& answer, const QString& error) {
    // An answer posted just before close_for_shutdown() can still arrive here, since the posted
    // task checks only target.
    if (closed_) return;
    busy_ = false;
    // The answer is checked once more against the current attempt, so an empty error text alone
    // does not count as success.
    if (!error.isEmpty() || !attempt_ || !shell::feedback_confirmed(answer, attempt_->id)) {
        show_failure(error.toStdString());
        return;
    }
    sent_ = true;
    // The message has gone out, so no further send command is taken; the form stays locked from
    // here on.
    commands_->close();
    set_editable(false);
    cancel_->setEnabled(true);
    message_->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(FEEDBACK_THANKS_COLOUR)));
    message_->setText(feedback_qt(shell::FEEDBACK_THANKS));
    send_->setText(feedback_qt(shell::FEEDBACK_SENT));
    // The button is still wired to reject(), which now goes through because busy_ is false.
    cancel_->setText(feedback_qt(shell::FEEDBACK_DONE));
    validate();
    // The locked form has nothing left to type in: the keyboard goes to Done.
    cancel_->setFocus(Qt::OtherFocusReason);
}

// Looked up by operation name, so with a store passed in from outside this is that store's entry,
// whichever dialog wrote it.
runtime::OperationStatus FeedbackDialog::operation_status() const {
    return operations_->snapshot(shell::FEEDBACK_OPERATION);
}

// Cancel, Done and the Escape key end here; while a message is on its way they do nothing.
void FeedbackDialog::reject() {
    if (busy_) return;
    QDialog::reject();
}

// The window's own close button arrives here, and ignoring the event keeps the dialog open until
// the answer is in.
void FeedbackDialog::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Works even while busy, which is why it hides the dialog instead of calling reject() or close(),
// both of which refuse then. A worker still running is not stopped: it finishes its operation and
// ticket, but its answer is no longer delivered.
void FeedbackDialog::close_for_shutdown() {
    {
        std::lock_guard guard(delivery_->lock);
        delivery_->closed_for_shutdown = true;
    }
    closed_ = true;
    commands_->close();
    writes_.close();
    hide();
}

}  // namespace lorvane::ui
