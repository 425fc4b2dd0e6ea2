/*
 * Connects the sign-in view to the coordinator that makes the decisions. A button press or
 * submit() goes through the command group to the coordinator, which runs its work on the job lane
 * and reports back through present(); that adjusts the poll timer and renders the view, and each
 * timer tick asks the coordinator to poll again. An optional hold keeps the dialog hidden during
 * the first restore. Once closed_ is set, present() and the saved-session attempt do nothing.
 */
#include "ui/login/login.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <utility>

#include "base/error.h"
#include "platform/credentials.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/commands/command_router.h"
#include "ui/core/command_group.h"
#include "ui/core/jobs.h"
#include "ui/core/show_hold.h"
#include "ui/core/slot_guard.h"
#include "ui/shell/external_link.h"

namespace lorvane::ui {

namespace {

constexpr std::string_view LOGIN_WHERE = "login dialog";

// The real vault and desktop wherever the caller left a member empty.
LoginOptions with_defaults(LoginOptions options) {
    // Calling an empty std::function throws, so each gap is filled once here and the rest of the
    // dialog calls these members without a check.
    if (!options.load_token) options.load_token = platform::load_session_token;
    if (!options.save_token) options.save_token = platform::save_session_token;
    if (!options.delete_token) options.delete_token = platform::delete_session_token;
    if (!options.token_store_available) options.token_store_available = platform::session_token_store_available;
    if (!options.open_link) options.open_link = [](const QUrl& address) { return open_external_link(address); };
    return options;
}

// The server the field shows first: connection.json's, else the default.
QString saved_server(const std::filesystem::path& root) {
    return QString::fromStdString(account::ConnectionSettingsRepository(root).load().server);
}

// QTimer takes an int, so out-of-range values are clamped instead of wrapping: -5 becomes 0 and
// 3000000000 becomes 2147483647.
int login_timer_interval(std::int64_t milliseconds) {
    return static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, INT_MAX));
}

}  // namespace

// The order matters: the base reads profile_root and options before they are moved from, and
// settings_ is built from root_, which must therefore stay declared ahead of it.
Login::Login(std::filesystem::path profile_root, LoginOptions options, QWidget* parent)
    : LoginView(saved_server(profile_root), options.assets_root, parent),
      root_(std::move(profile_root)),
      settings_(root_),
      options_(with_defaults(std::move(options))) {
    if (options_.hold_while_restoring) {
        // The callback calls the base setVisible() directly, since the override would ask the hold
        // again.
        show_hold_ = new ShowHold(this, [this] { LoginView::setVisible(true); }, options_.show_hold_grace_ms);
    }
    jobs_ = new Jobs(this, true, std::make_shared<runtime::OperationStateStore>(), std::string(LOGIN_OPERATION_KEY));
    poll_timer_ = new QTimer(this);
    poll_timer_->setInterval(LOGIN_FIRST_POLL_MS);
    // coordinator_ does not exist yet at this point. That holds because the timer is started only
    // by present(), which the coordinator itself calls.
    connect(poll_timer_, &QTimer::timeout, this,
            guarded(LOGIN_WHERE, [this] { coordinator_->poll(poll_timer_->interval()); }));

    coordinator_ = std::make_unique<account::DesktopLoginCoordinator>(account::DesktopLoginPorts{
        .api_factory = [api = options_.api](const std::string& server) {
            return account::Api::create(server, "", api);
        },
        .load_token = [load = options_.load_token](const std::string& origin) { return load(origin); },
        .save_token = [save = options_.save_token](const std::string& origin,
                                                   const std::string& token) { return save(origin, token); },
        .delete_token = [remove = options_.delete_token](const std::string& origin) { return remove(origin); },
        // Only an https address reaches the desktop.
        .open_login_url = [open = options_.open_link](const std::string& url) -> bool {
            // QUrl lower-cases the scheme, so HTTPS passes as well. Plain http, or text without a
            // scheme, throws before the opener is called.
            const QUrl address(QString::fromStdString(url));
            if (address.scheme() != QLatin1String("https")) throw ValueError(std::string(account::INVALID_LOGIN_URL));
            return open(address);
        },
        .save_server = [this](const std::string& server) { (void)settings_.save_server(server); },
        .run = [this](runtime::JobLane::Operation operation,
                      runtime::JobLane::Completion completion) {
            return jobs_->run(std::move(operation), std::move(completion));
        },
        .busy = [this] { return jobs_->busy(); },
        .present = [this](const account::LoginDisplay& display) { present(display); },
    });

    commands_ = std::make_unique<UiCommandGroup>(
        this, LOGIN_COMMAND_NAMESPACE,
        UiCommandGroup::Handlers{{std::string(LOGIN_SUBMIT_COMMAND), [this](const runtime::CommandArguments& arguments) {
                                      coordinator_->start(arguments.positional.at(0).as_string());
                                      return Value();
                                  }}});
    // The field is read on the GUI thread when the intent is sent, and only
    // while the dialog has not shut down.
    auto reader = commands_->read(std::string(LOGIN_SUBMIT_COMMAND), [this]() -> std::optional<CommandArguments> {
        if (closed_) return std::nullopt;
        return CommandArguments{.positional = {Value(server_text().toStdString())}};
    });
    send_submit_ = [reader] { (void)reader(); };
    connect(this, &LoginView::loginRequested, this, guarded(LOGIN_WHERE, [this] { send_submit_(); }));
    connect(this, &QDialog::finished, this, guarded(LOGIN_WHERE, [this] { shutdown(); }));

    // The saved session is tried as soon as the event loop runs.
    QTimer::singleShot(0, this, guarded(LOGIN_WHERE, [this] { try_saved_session(); }));
}

// shutdown() may already have run from finished() or a close event, so its steps must bear being
// repeated.
Login::~Login() { shutdown(); }

// Not wrapped in guarded() as the button's slot is, so an exception leaving the sender reaches the
// caller.
void Login::submit() { send_submit_(); }

// shutdown() closes the coordinator but does not destroy it, so this and the next three getters
// can still be called after the dialog has finished.
std::shared_ptr<account::Api> Login::api() const { return coordinator_->api(); }

std::optional<Value> Login::user() const { return coordinator_->user(); }

std::optional<std::string> Login::login_id() const { return coordinator_->login_id(); }

std::optional<std::string> Login::poll_secret() const { return coordinator_->poll_secret(); }

void Login::done(int result) {
    // Read before abandon(), so that the test at the end sees the hold as it was on entry.
    const bool never_shown = show_hold_ != nullptr && show_hold_->holding();
    if (show_hold_ != nullptr) show_hold_->abandon();
    LoginView::done(result);
    // A dialog that never showed ends exec()'s loop by this hide.
    if (never_shown) LoginView::setVisible(false);
}

void Login::setVisible(bool visible) {
    // Only a show can be held back; a hide goes straight through. A held show is dropped here and
    // made up for by the callback given to the hold.
    if (visible && show_hold_ != nullptr && show_hold_->hold_show()) return;
    LoginView::setVisible(visible);
}

void Login::try_saved_session() {
    if (closed_) return;
    // Cleared so that the test after restore() tells whether that very call presented something.
    // closed_ is tested again because the dialog may have been shut down during the call.
    presented_ = false;
    coordinator_->restore(server_text().toStdString());
    if (closed_ || presented_) return;
    // Nothing presented: there was no saved token to try.
    if (show_hold_ != nullptr) show_hold_->release();
    if (options_.token_store_available()) return;
    account::LoginDisplay note;
    note.message = std::string(LOGIN_NOT_REMEMBERED);
    // Rendered directly instead of through present(), as this note comes from the dialog and
    // concerns neither the hold nor the timer.
    render(note);
}

void Login::present(const account::LoginDisplay& display) {
    if (closed_) return;
    presented_ = true;
    // Only a saved session on its way to signing in keeps the dialog away.
    const bool restoring = display.message && *display.message == account::RESTORING_SESSION;
    // An accepted display also leaves the hold in place, so a restored session signs in without
    // the dialog appearing. Any other display, such as an error, releases it.
    if (!display.accepted && !restoring && show_hold_ != nullptr) show_hold_->release();
    // The interval is set before the timer starts, so the first wait already uses it. An action
    // other than start or stop leaves the timer as it is.
    if (display.poll_interval) poll_timer_->setInterval(login_timer_interval(*display.poll_interval));
    if (display.poll_action == "start") {
        poll_timer_->start();
    } else if (display.poll_action == "stop") {
        poll_timer_->stop();
    }
    render(display);
}

void Login::shutdown() {
    // Set first, so that a display presented while the parts below are closing is ignored.
    closed_ = true;
    commands_->close();
    coordinator_->close();
    poll_timer_->stop();
    jobs_->close();
}

void Login::closeEvent(QCloseEvent* event) {
    // Shutdown comes before the base handler, whose closing of the dialog can emit finished() and
    // run it a second time.
    auto stop = [this] { shutdown(); };
    run_guarded(LOGIN_WHERE, stop);
    LoginView::closeEvent(event);
}

}  // namespace lorvane::ui
