/*
 * Runs update jobs away from the GUI thread and brings their results back to it. The coordinator
 * asks for work through the ports bound in the constructor; run_worker runs it on its own thread,
 * and the outcome returns through the gate to deliver, which hands it to the delivery and then
 * emits a public signal. The same signals also feed the coordinator when they are emitted from
 * elsewhere, and notifying_ keeps deliver's own emissions from being handled twice. Display
 * changes travel the other way, from the coordinator through present to the button and message
 * boxes. After close, late results and timer ticks end at a closed() check.
 */
#include "ui/update/update_controller.h"

#include <sys/utsname.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "base/error.h"
#include "features/update/installer_download.h"
#include "features/update/release.h"
#include "platform/detached_launch.h"
#include "platform/install_tools.h"
#include "platform/package_identity.h"
#include "runtime/named_thread.h"
#include "ui/core/command_group.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace fs = std::filesystem;

// Lets workers post back to the controller only while it exists: the
// destructor marks it gone under the lock, so no post races the deletion.
// The tasks go through the controller's own event loop, so a task and what
// it captures pass between the threads under that loop's lock, never inside
// Qt's event queue.
struct UpdateController::Gate {
    std::mutex lock;
    UpdateController* owner = nullptr;  // written under lock, on the owner's thread
    std::unique_ptr<QtEventLoop> loop;  // made with the owner, on its thread

    template <class F>
    void post(F fn) {
        // The lock covers both the null check and the hand-over to the loop, so the destructor
        // cannot clear owner between the two. The task itself runs later without the lock and has
        // to read owner again.
        const std::lock_guard hold(lock);
        if (owner == nullptr) return;
        loop->post(std::move(fn));
    }
};

namespace {

// The length is passed because a string_view need not end in a zero byte. UTF-8 matters here: the
// tooltip suffixes contain a middle dot outside ASCII.
QString update_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Lower case, because the constructor compares the result with names such as "arm64". When uname
// fails the result is empty, which on darwin leaves the controller unsupported.
std::string update_machine() {
    utsname name{};
    if (uname(&name) != 0) return {};
    std::string machine = name.machine;
    // The unsigned char parameter is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    std::transform(machine.begin(), machine.end(), machine.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return machine;
}

// An empty error string is what a job without an exception reports, so an exception without a
// message falls back to the error's kind or, failing that, to its type name.
std::string update_failure_text(const std::exception& e) {
    std::string text = e.what();
    if (!text.empty()) return text;
    if (const auto* error = dynamic_cast<const Error*>(&e); error != nullptr) return std::string(error->kind());
    return typeid(e).name();
}

// Either the file name or an enclosing folder decides. For
// /Applications/Lorvane.app/Contents/MacOS/lorvane the name does not match, and the walk passes
// MacOS and Contents before Lorvane.app gives true.
bool update_installed(const fs::path& executable) {
    std::string name = executable.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "lorvane.exe") return true;
    // A root folder is its own parent, so comparing the two ends the walk there; a relative path
    // ends when its parent becomes empty.
    for (fs::path folder = executable.parent_path(); !folder.empty() && folder != folder.parent_path();
         folder = folder.parent_path()) {
        if (folder.filename() == update::BUNDLE_NAME) return true;
    }
    return false;
}

}  // namespace

// The order of the steps matters: the options are completed before the ports copy them, and the
// coordinator exists before anything calls closed(), which dereferences it. Timers and commands
// are made before the early returns, so close() and the accessors have valid objects even where
// updates are unsupported.
UpdateController::UpdateController(UpdateHost& window, QToolButton* button,
                                   std::shared_ptr<runtime::OperationStateStore> operations, UiCommandBridge* bridge,
                                   UpdateControllerOptions options)
    : QObject(window.update_window()),
      host_(window),
      button_(button),
      operations_(operations ? std::move(operations) : std::make_shared<runtime::OperationStateStore>()),
      options_(std::move(options)),
      gate_(std::make_shared<Gate>()) {
    setObjectName(QStringLiteral("updateController"));
    gate_->owner = this;
    gate_->loop = std::make_unique<QtEventLoop>(this);
    // 1. Platform, machine and what they allow.
    platform_ = options_.platform.value_or(update::running_platform());
    machine_ = options_.machine.value_or(update_machine());
    supported_ = platform_ == "win32" || (platform_ == "darwin" && (machine_ == "arm64" || machine_ == "x86_64"));
    // The && keeps the identity query to win32; elsewhere the right side is not evaluated. On
    // win32 the query runs even when the option is set, since value_or evaluates its argument
    // first.
    store_managed_ = platform_ == "win32" && options_.package_identity.value_or(has_package_identity());
    // 2. The envelope address.
    if (supported_) {
        manifest_url_ = update::release_manifest_url(options_.manifest_url.value_or(std::string(update::UPDATE_MANIFEST_URL)),
                                                     platform_, machine_);
    }
    if (!options_.environment) {
        options_.environment = update::InstallEnvironment::running();
        options_.environment->tools = platform::install_tools();
    }
    // Also overwrites the platform of an environment given in the options, so the installer
    // preparation and the checks agree on one platform.
    options_.environment->platform = platform_;
    if (!options_.launcher) options_.launcher = [](const update::InstallPlan& plan) { return platform::launch(plan); };

    // 3. The coordinator and its ports.
    update::UpdateOptions ports;
    ports.supported = supported_;
    ports.store_managed = store_managed_;
    ports.platform = platform_;
    ports.architecture = machine_;
    ports.manifest_url = manifest_url_;
    ports.public_key = options_.public_key ? *options_.public_key : update::update_public_key();
    ports.version = std::string(update::VERSION);
    ports.run = [this](update::ProgressWork work, update::UpdateDelivery delivery) {
        run_worker(std::move(work), std::move(delivery));
    };
    ports.present = [this](const update::UpdateDisplay& display) { present(display); };
    // The port captures the shared transport and not the controller, so a check still running on a
    // worker stays valid after the controller is deleted. Without a transport in the options, a
    // null pointer is passed on.
    ports.check_release = [transport = options_.transport](const std::string& url, const std::string& key,
                                                           const std::string& version, const std::string& platform,
                                                           const std::string& architecture) {
        return update::check_release(url, key, version, transport.get(), platform, architecture);
    };
    const fs::path folder = host_.update_profile_root() / "updates";
    // The job gets copies of all it uses, because it runs on a worker that can outlive the
    // controller. The stop token is the link back: close() and the destructor request the stop on
    // downloads_, and the running download sees it.
    ports.download_job = [folder, transport = options_.transport, stop = downloads_.get_token()](Value release) {
        return update::ProgressWork{[folder, transport, stop, release](update::ProgressReporter reporter) {
            return update::WorkValue(
                update::download_installer(release, folder, transport.get(), std::move(reporter), stop));
        }};
    };
    // The environment is copied here, after the defaults were filled in. Each job then changes the
    // platform in its own copy, which is why the inner lambda is mutable.
    ports.prepare_job = [folder, environment = *options_.environment](fs::path path, Value release,
                                                                       std::string platform) {
        return update::Work([folder, environment, path = std::move(path), release = std::move(release),
                             platform = std::move(platform)]() mutable {
            environment.platform = platform;
            return update::WorkValue(std::make_shared<const update::InstallPlan>(
                update::prepare_install(path, release, folder, environment)));
        });
    };
    ports.open_store = [this] { open_store(); };
    ports.install_ready = [this](update::InstallPlanPtr plan) { install_ready(plan); };
    ports.request_check = [this] { check(true); };
    // Asked once, at construction; the coordinator is given the answer, not a way to ask again.
    ports.automatic = installed_application();
    ports.can_install = [this] { return can_install(); };
    coordinator_ = std::make_unique<update::UpdateCoordinator>(std::move(ports));

    // 4. Timers and the command group.
    check_timer_ = new QTimer(this);
    check_timer_->setInterval(UPDATE_CHECK_INTERVAL_MS);
    connect(check_timer_, &QTimer::timeout, this, guarded("update check timer", [this] { check(false); }));
    install_timer_ = new QTimer(this);
    install_timer_->setInterval(UPDATE_INSTALL_INTERVAL_MS);
    connect(install_timer_, &QTimer::timeout, this, guarded("update install timer", [this] {
                if (!closed()) coordinator_->resume_install();
            }));
    // The button uses this same "click" handler through the group's callback, so a press and a
    // command from the bridge take one path.
    commands_ = std::make_unique<UiCommandGroup>(
        this, UPDATE_COMMAND_NAMESPACE,
        UiCommandGroup::Handlers{{"click",
                                  [this](const runtime::CommandArguments&) {
                                      click();
                                      return Value();
                                  }}},
        bridge);

    // 5. Nothing else without a self-updater.
    if (!supported_) {
        // From here on the timers exist but stay stopped, and the public signals stay unconnected.
        set_status(UPDATES_UNAVAILABLE_STATUS);
        if (button_) button_->setEnabled(false);
        return;
    }
    // 6. Public signals back into the coordinator, progress and the button.
    connect(this, &UpdateController::checked, this,
            guarded("update checked", [this](const std::optional<Value>& release, const QString& error, bool manual) {
                if (!notifying_ && !closed()) coordinator_->checked(release, error.toStdString(), manual);
            }));
    connect(this, &UpdateController::downloaded, this,
            guarded("update downloaded", [this](const fs::path& path, const QString& error) {
                if (!notifying_ && !closed()) coordinator_->downloaded(path, error.toStdString());
            }));
    connect(this, &UpdateController::prepared, this,
            guarded("update prepared", [this](const update::InstallPlanPtr& plan, const QString& error) {
                if (!notifying_ && !closed()) coordinator_->prepared(plan, error.toStdString());
            }));
    connect(this, &UpdateController::progress, this, guarded("update progress", [this](int percent) { show_progress(percent); }));
    if (button_) {
        auto callback = commands_->callback("click");
        connect(button_, &QAbstractButton::clicked, this,
                guarded("update button", [callback = std::move(callback)]() mutable { (void)callback(); }));
    }
    const std::string version(update::VERSION);
    // 7. The Store keeps a packaged application up to date.
    if (store_managed_) {
        // The status comes first because set_status also writes the tooltip of an icon-only
        // button; the fuller tooltip below has to replace it. No timer starts on this path, but
        // clicks still reach the coordinator.
        set_status(STORE_UPDATES_STATUS);
        if (button_) {
            std::string tip = "Lorvane ";
            tip.append(version).append(STORE_UPDATES_TOOLTIP_SUFFIX);
            button_->setToolTip(update_text(tip));
        }
        return;
    }
    // 8. Automatic checks and installs.
    if (button_) {
        std::string tip = "Lorvane ";
        tip.append(version).append(AUTOMATIC_UPDATES_TOOLTIP_SUFFIX);
        button_->setToolTip(update_text(tip));
    }
    check_timer_->start();
    install_timer_->start();
    // The repeating timer first fires after a full interval, so this separate shot provides the
    // early check. With this as its context, it does not fire once the controller is destroyed.
    QTimer::singleShot(UPDATE_FIRST_CHECK_MS, this, guarded("update first check", [this] { check(false); }));
}

// Clearing owner under the lock waits for a post in progress and makes later ones return at once.
// Tasks already queued find a null owner and do nothing. The worker threads are not joined, so the
// download is asked to stop.
UpdateController::~UpdateController() {
    {
        const std::lock_guard hold(gate_->lock);
        gate_->owner = nullptr;
    }
    downloads_.request_stop();
}

// Either side can end the updates: this controller's close(), or the coordinator on its own.
bool UpdateController::closed() const { return closed_ || coordinator_->snapshot().closed; }

update::UpdateState UpdateController::state() const { return coordinator_->snapshot(); }

runtime::OperationStatus UpdateController::operation_status() const {
    return operations_->snapshot(UPDATE_OPERATION_KEY);
}

void UpdateController::check(bool manual) {
    if (!closed()) coordinator_->check(manual);
}

void UpdateController::click() {
    if (!closed()) coordinator_->click();
}

// Tests only the controller's own flag and the button, which clears itself when Qt deletes the
// widget. An icon-only button does not show its text, so the status goes into the tooltip as well.
void UpdateController::set_status(std::string_view text) {
    if (closed_ || !button_) return;
    const QString shown = update_text(text);
    button_->setText(shown);
    button_->setAccessibleDescription(shown);
    if (button_->toolButtonStyle() == Qt::ToolButtonIconOnly) button_->setToolTip(shown);
}

// Unset fields leave the button as it is. The tooltip is applied after the status, since
// set_status may have written one of its own.
void UpdateController::present(const update::UpdateDisplay& display) {
    if (closed()) return;
    if (display.enabled && button_) button_->setEnabled(*display.enabled);
    if (display.status) set_status(*display.status);
    if (display.tooltip && button_) button_->setToolTip(update_text(*display.tooltip));
    if (!display.dialog_kind.empty()) show_box(display.dialog_kind, display.dialog_title, display.dialog_text);
}

// open() returns at once, so the coordinator is not held up while the box is on screen; the box
// deletes itself when closed. Plain text format shows any markup in a message literally.
void UpdateController::show_box(std::string_view kind, std::string_view title, std::string_view text) {
    const QMessageBox::Icon icon =
        kind == update::DIALOG_WARNING ? QMessageBox::Warning : QMessageBox::Information;
    auto* box = new QMessageBox(icon, update_text(title), update_text(text), QMessageBox::Ok, host_.update_window());
    box->setObjectName(QStringLiteral("updateMessageBox"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

namespace {

// The button's and the operation's text while a download runs.
std::string update_download_text(int percent) { return "Downloading " + std::to_string(percent) + "%"; }

}  // namespace

// Each accepted job holds a write ticket and an operation token, and both must be finished on
// every path: at the end of the thread body, or in the catch below when no thread started.
void UpdateController::run_worker(update::ProgressWork work, update::UpdateDelivery delivery) {
    if (closed()) return;
    std::optional<runtime::WriteTicket> accepted = writes_.accept();
    if (!accepted) return;
    // Shared because the body takes a copy, and the catch still needs the ticket after the body
    // has been moved into the thread call.
    auto ticket = std::make_shared<runtime::WriteTicket>(std::move(*accepted));
    const std::string message = button_ ? button_->text().toStdString() : std::string();
    const runtime::OperationToken token = operations_->start(std::string(UPDATE_OPERATION_KEY), {}, message);
    auto operations = operations_;
    auto gate = gate_;
    // Runs on the worker. A figure the store declines is not posted either, so the button does not
    // get progress for an operation the store no longer accepts.
    update::ProgressReporter reporter = [operations, token, gate](int percent) {
        if (!operations->report(token, percent, update_download_text(percent))) return;
        gate->post([gate, percent] {
            if (gate->owner != nullptr) Q_EMIT gate->owner->progress(percent);
        });
    };
    update::Work bound = work.bind_progress(std::move(reporter));
    auto body = [bound = std::move(bound), ticket, operations, token, gate, delivery = std::move(delivery)] {
        // If the job throws, value keeps its default and error is set; deliver then emits an empty
        // payload beside the error text.
        update::WorkValue value;
        std::string error;
        try {
            value = bound();
        } catch (const std::exception& e) {
            error = update_failure_text(e);
        } catch (...) {
            error = "UnknownError";
        }
        // Finished before the result is posted, so by the time deliver runs neither the operation
        // nor the ticket is still open. Doing it on the worker also settles both when the
        // controller is already gone.
        operations->finish(token, error);
        ticket->finish(error);
        gate->post([gate, delivery, value = std::move(value), error] {
            if (gate->owner != nullptr) gate->owner->deliver(delivery, value, error);
        });
    };
    try {
        runtime::start_named_thread("update", std::move(body));
    } catch (const std::exception& e) {
        // No thread body will run to settle the token and the ticket, so it is done here before
        // the error goes on to the caller.
        operations_->finish(token, update_failure_text(e));
        ticket->finish(update_failure_text(e));
        throw;
    }
}

// Runs on the GUI thread. The delivery sees the result first, and when it answers false no signal
// is emitted. The phase then picks the signal; get_if gives null when the value holds another
// type, and the signal carries an empty release, path or plan instead.
void UpdateController::deliver(const update::UpdateDelivery& delivery, update::WorkValue value,
                               const std::string& error) {
    auto apply = [&] {
        if (closed()) return;
        if (!delivery(value, error)) return;
        notifying_ = true;
        const QString text = QString::fromStdString(error);
        switch (delivery.phase) {
            case update::UpdatePhase::checking: {
                const auto* release = std::get_if<std::optional<Value>>(&value);
                Q_EMIT checked(release != nullptr ? *release : std::optional<Value>(), text, delivery.manual);
                break;
            }
            case update::UpdatePhase::downloading: {
                const auto* path = std::get_if<fs::path>(&value);
                Q_EMIT downloaded(path != nullptr ? *path : fs::path(), text);
                break;
            }
            case update::UpdatePhase::preparing: {
                const auto* plan = std::get_if<update::InstallPlanPtr>(&value);
                Q_EMIT prepared(plan != nullptr ? *plan : update::InstallPlanPtr(), text);
                break;
            }
            default:
                break;
        }
        notifying_ = false;
    };
    run_guarded("update delivery", apply);
    // An exception from a signal's receiver skips the reset inside apply. Left true, the flag
    // would make the handlers ignore signals emitted later from elsewhere.
    notifying_ = false;
}

// Prefers the store's message, which may be newer than the event: if 40 arrives after the worker
// has reported 45, the button shows "Downloading 45%".
void UpdateController::show_progress(int percent) {
    if (closed()) return;
    const runtime::OperationStatus status = operation_status();
    if (status && status->active()) {
        set_status(status->message);
        return;
    }
    // The worker can finish its operation before this thread reads the
    // progress it posted; its delivery comes after every progress event, so
    // the event's own figure is still the latest one to show.
    set_status(update_download_text(percent));
}

// An install ends in closing the application, so an open modal dialog, including this controller's
// own message boxes, holds it back as well.
bool UpdateController::can_install() const {
    return host_.update_capture_idle() && host_.update_account_idle() && host_.update_collection_idle() &&
           QApplication::activeModalWidget() == nullptr;
}

// The plan is launched before the window closes. If the launch throws, the application stays open
// and the coordinator learns why.
void UpdateController::install_ready(const update::InstallPlanPtr& plan) {
    if (closed() || !plan) return;
    try {
        (void)options_.launcher(*plan);
    } catch (const std::exception& e) {
        coordinator_->launch_failed(update_failure_text(e));
        return;
    }
    host_.close_and_quit();
}

void UpdateController::open_store() {
    if (closed()) return;
    if (!open_external_link(QUrl(updates_uri()), options_.link_opener)) {
        show_box(update::DIALOG_INFORMATION, STORE_UPDATES_STATUS, STORE_UNAVAILABLE_TEXT);
    }
}

bool UpdateController::installed_application() const {
    if (options_.installed_application) return *options_.installed_application;
    return update_installed(update::running_executable());
}

bool UpdateController::has_package_identity() { return platform::has_package_identity(); }

QString UpdateController::updates_uri() { return update_text(STORE_UPDATES_URI); }

// Commands and timers stop first so that nothing new starts while the coordinator closes. A second
// call returns at once. A worker's result that arrives afterwards still reaches deliver and is
// dropped there.
void UpdateController::close() {
    if (closed_) return;
    commands_->close();
    check_timer_->stop();
    install_timer_->stop();
    coordinator_->close();
    writes_.close();
    downloads_.request_stop();
    closed_ = true;
}

}  // namespace lorvane::ui
