#include "ui/shell/desktop_startup.h"

#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <shobjidl.h>
#endif

#include "account/session/account_state_store.h"
#include "account/session/connection_settings.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "features/shell/early_account_open.h"
#include "features/shell/public_server.h"
#include "platform/credentials.h"
#include "runtime/error_report.h"
#include "runtime/named_thread.h"
#include "runtime/profile/platform_paths.h"
#include "runtime/profile/profile_paths.h"
#include "ui/core/slot_guard.h"
#include "ui/core/stall_monitor.h"
#include "ui/onboarding/onboarding.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"
#include "ui/theme/theme.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/prepared_shell.h"
#include "ui/shell/window.h"

namespace lorvane::ui {

namespace {

struct ApplicationHandle final : shell::StartupApplication {
    std::unique_ptr<DesktopApplication> application;
    // Goes before the application; its report is written on the way out.
    std::unique_ptr<StallMonitor> stalls;

    ApplicationHandle() = default;
    ApplicationHandle(const ApplicationHandle&) = delete;
    ApplicationHandle& operator=(const ApplicationHandle&) = delete;
    ~ApplicationHandle() override {
        if (stalls) (void)write_stall_report(*stalls);
    }
};

struct LoginHandle final : shell::StartupLogin, DialogHandle {
    std::unique_ptr<Login> login;
    QDialog& dialog() override { return *login; }
    Value user() const override { return login->user().value_or(Value::map({})); }
    std::shared_ptr<account::Api> api() const override { return login->api(); }
};

struct OnboardingHandle final : shell::StartupOnboarding, DialogHandle {
    std::unique_ptr<Onboarding> onboarding;
    // The main window's chrome, made while the dialog waits for the account
    // file; the window takes it.
    std::shared_ptr<PreparedShell> shell;
    QDialog& dialog() override { return *onboarding; }
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog() const override {
        return onboarding->metadata_catalog();
    }
};

// The account store's profile id: the root's absolute, resolved path.
std::string account_profile_id(const std::filesystem::path& root) {
    std::error_code failed;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(root), failed);
    if (failed) resolved = std::filesystem::absolute(root);
    return resolved.string();
}

// The account file that start-up reads ahead of the session check (see
// EarlyAccountOpen), from the sign-in dialog's making to the session's start.
struct EarlyAccount {
    // Read since the sign-in dialog was made; taken by the account session.
    std::shared_ptr<shell::EarlyAccountOpen> reading;
    // The read the signed-in account took over, for its onboarding dialog.
    std::shared_ptr<shell::EarlyAccountOpen> taken;
    std::weak_ptr<LoginHandle> login;
};

// Starts reading the profile's last used account file, when it has one.
void read_account_ahead(const std::filesystem::path& root, EarlyAccount& early) {
    try {
        if (const auto folder = shell::last_used_account_folder(root)) {
            early.reading = shell::EarlyAccountOpen::start(*folder, account_profile_id(root));
        }
    } catch (const std::exception&) {
        // The onboarding dialog opens the file as it always does.
    }
}

// The account state store of the signed-in account: the read-ahead one when
// its folder is that account's, otherwise a new one (the read is dropped).
std::shared_ptr<account::AccountStateStore> signed_in_account_state(const std::filesystem::path& root,
                                                                    EarlyAccount& early) {
    const std::shared_ptr<shell::EarlyAccountOpen> reading = std::exchange(early.reading, nullptr);
    if (reading) {
        bool same = false;
        if (const auto login = early.login.lock()) {
            try {
                if (const std::shared_ptr<account::Api> api = login->api()) {
                    const Value user = login->user();
                    same = runtime::resolve_profile_paths(root).account(api->base(), user["id"]).identity() ==
                           reading->identity();
                }
            } catch (const std::exception&) {
                // A user without a usable id: not this folder's account.
            }
        }
        if (same) {
            early.taken = reading;
            return reading->account_state();
        }
        reading->drop();
    }
    return std::make_shared<account::AccountStateStore>(account_profile_id(root));
}

// Makes the main window's chrome once the onboarding dialog's event loop
// runs, ahead of the account file's answer; nothing of it is shown until the
// window takes it. A server origin that does not normalize makes nothing:
// the window reports it as it always does.
void prepare_window_shell(OnboardingHandle& handle, const std::string& origin,
                          const std::optional<std::filesystem::path>& assets_root) {
    QString server;
    try {
        server = public_server_display_name(QString::fromStdString(account::normalize_server_origin(origin)));
    } catch (const std::exception&) {
        return;
    }
    handle.shell = std::make_shared<PreparedShell>(std::move(server), assets_root);
    QTimer::singleShot(0, handle.onboarding.get(),
                       guarded("prepare window chrome", [shell = std::weak_ptr<PreparedShell>(handle.shell)] {
                           if (const auto prepared = shell.lock()) prepared->prepare();
                       }));
}

struct WindowHandle final : shell::StartupWindow {
    std::unique_ptr<Window> window;
};

std::mutex& retained_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<runtime::InstanceLease>& retained_lease() {
    static std::shared_ptr<runtime::InstanceLease> lease;
    return lease;
}

// The saved session's token (and, when there is none, whether the store
// could keep one) read from the credential store on a thread of its own while
// the sign-in dialog is made. The dialog's first read of the saved server's
// token takes this answer; every other read asks the store itself.
void read_saved_token_beside(const std::filesystem::path& root, LoginOptions& login) {
    struct Early {
        std::string origin;
        std::future<std::optional<std::string>> token;
        std::future<bool> available;
        bool token_taken = false;
        bool available_taken = false;
    };
    if (!login.load_token) login.load_token = platform::load_session_token;
    if (!login.token_store_available) login.token_store_available = platform::session_token_store_available;
    auto early = std::make_shared<Early>();
    try {
        early->origin = account::normalize_server_origin(account::ConnectionSettingsRepository(root).load().server);
    } catch (const std::exception&) {
        // The dialog reports the server it cannot use.
        return;
    }
    auto token = std::make_shared<std::promise<std::optional<std::string>>>();
    auto available = std::make_shared<std::promise<bool>>();
    early->token = token->get_future();
    early->available = available->get_future();
    try {
        runtime::start_named_thread("Lorvane session", [load = login.load_token, can_keep = login.token_store_available,
                                                        origin = early->origin, token, available] {
            bool found = false;
            try {
                std::optional<std::string> loaded = load(origin);
                found = loaded.has_value() && !loaded->empty();
                token->set_value(std::move(loaded));
            } catch (...) {
                token->set_exception(std::current_exception());
            }
            available->set_value(found || can_keep());
        });
    } catch (const std::exception&) {
        // The dialog reads the store itself.
        return;
    }
    login.load_token = [early, load = login.load_token](std::string_view origin) -> std::optional<std::string> {
        if (early->token_taken || origin != early->origin) return load(origin);
        early->token_taken = true;
        return early->token.get();
    };
    login.token_store_available = [early, can_keep = login.token_store_available] {
        if (early->available_taken) return can_keep();
        early->available_taken = true;
        return early->available.get();
    };
}

}  // namespace

DesktopApplication::DesktopApplication(int& argc, char** argv) : StallTimedApplication(argc, argv) {}

bool DesktopApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return StallTimedApplication::notify(receiver, event);
    } catch (...) {
        runtime::report_uncaught("Qt event", std::current_exception());
        return false;
    }
}

namespace {

void configure_desktop_application_unmarked(QApplication& application) {
    application.setApplicationName(QString::fromLatin1(APPLICATION_NAME));
    configure_application_palette(application);
    install_font_fallbacks();
#ifdef _WIN32
    SetCurrentProcessExplicitAppUserModelID(L"Orsendi.Lorvane");
#endif
}

}  // namespace

void set_application_mark(QApplication& application, const std::optional<std::filesystem::path>& assets_root) {
    const QPixmap mark(QString::fromStdString(package_asset("lorvane_mark.png", assets_root).string()));
    if (!mark.isNull()) application.setWindowIcon(QIcon(mark));
}

void configure_desktop_application(QApplication& application, const std::optional<std::filesystem::path>& assets_root) {
    configure_desktop_application_unmarked(application);
    set_application_mark(application, assets_root);
}

std::unique_ptr<DesktopApplication> create_desktop_application(const std::optional<std::filesystem::path>& assets_root,
                                                               bool mark) {
    // Qt keeps references to both for the application's lifetime.
    static int argc = 1;
    static char name[] = "Lorvane";
    static char* argv[] = {name, nullptr};
    auto application = std::make_unique<DesktopApplication>(argc, argv);
    if (mark) {
        configure_desktop_application(*application, assets_root);
    } else {
        configure_desktop_application_unmarked(*application);
    }
    return application;
}

shell::InstanceAdmission acquire_profile_instance(const std::filesystem::path& root) {
    std::filesystem::create_directories(root);
    runtime::SingleInstanceGuard guard(root / std::string(runtime::CLIENT_LOCK_FILE));
    auto answer = guard.acquire();
    if (auto* holder = std::get_if<runtime::AlreadyRunning>(&answer)) return *holder;
    // The lease keeps the lock after the guard object has gone.
    return std::make_shared<runtime::InstanceLease>(std::move(std::get<runtime::InstanceLease>(answer)));
}

void show_already_running() {
    QMessageBox::information(nullptr, QString::fromLatin1(ALREADY_OPEN_TITLE), QString::fromLatin1(ALREADY_OPEN_TEXT));
}

void retain_profile_instance_until_exit(std::shared_ptr<runtime::InstanceLease> lease) {
    std::lock_guard lock(retained_mutex());
    retained_lease() = std::move(lease);
}

void release_retained_profile_instance() noexcept {
    std::shared_ptr<runtime::InstanceLease> lease;
    {
        std::lock_guard lock(retained_mutex());
        lease = std::move(retained_lease());
    }
    if (lease) lease->release();
}

shell::StartupPorts desktop_startup_ports(DesktopStartupOptions options) {
    auto shared = std::make_shared<DesktopStartupOptions>(std::move(options));
    // The onboarding dialog of this start, whose account store the window
    // takes over instead of reading the same file a second time.
    auto welcomed = std::make_shared<std::weak_ptr<OnboardingHandle>>();
    auto early = std::make_shared<EarlyAccount>();
    shell::StartupPorts ports;
    ports.application_factory = [shared] {
        auto handle = std::make_shared<ApplicationHandle>();
        // The icon is decoded once the account file and the saved session
        // are being read, before the first dialog is made.
        handle->application = create_desktop_application(shared->assets_root, false);
        handle->stalls = stall_monitor_from_environment();
        return std::shared_ptr<shell::StartupApplication>(std::move(handle));
    };
    ports.profile_root = [] { return runtime::application_data_root(); };
    ports.login_factory = [shared, early](const std::filesystem::path& root) {
        // Read beside the session check and the dialog's making.
        read_account_ahead(root, *early);
        auto handle = std::make_shared<LoginHandle>();
        early->login = handle;
        LoginOptions login = shared->login;
        if (!login.assets_root) login.assets_root = shared->assets_root;
        login.hold_while_restoring = true;
        read_saved_token_beside(root, login);
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            set_application_mark(*application, shared->assets_root);
        }
        handle->login = std::make_unique<Login>(root, std::move(login));
        return std::shared_ptr<shell::StartupLogin>(std::move(handle));
    };
    ports.accept_dialog = [](shell::StartupDialog& dialog) {
        auto* handle = dynamic_cast<DialogHandle*>(&dialog);
        return handle != nullptr && handle->dialog().exec() == QDialog::Accepted;
    };
    ports.account_factory = [early](const std::filesystem::path& root) {
        return signed_in_account_state(root, *early);
    };
    ports.public_server = [](const std::filesystem::path& root) { return shell::configured_public_server(root); };
    ports.onboarding_factory = [shared, welcomed, early](const std::shared_ptr<account::Api>& api, const Value& user,
                                        const std::filesystem::path& root, const std::string& origin,
                                        const std::shared_ptr<account::AccountStateStore>& account_state) {
        auto handle = std::make_shared<OnboardingHandle>();
        OnboardingOptions onboarding;
        onboarding.transport = shared->login.api.transport;
        onboarding.assets_root = shared->assets_root;
        if (const auto taken = std::exchange(early->taken, nullptr); taken && taken->account_state() == account_state) {
            onboarding.open_store = [taken] { return taken->store(); };
        }
        handle->onboarding = std::make_unique<Onboarding>(api, user, root, origin, account_state, onboarding);
        prepare_window_shell(*handle, origin, shared->window.assets_root ? shared->window.assets_root
                                                                         : shared->assets_root);
        *welcomed = handle;
        return std::shared_ptr<shell::StartupOnboarding>(std::move(handle));
    };
    ports.window_factory = [shared, welcomed](const std::shared_ptr<account::Api>& api, const Value& user,
                              const std::filesystem::path& root,
                              const std::shared_ptr<account::AccountStateStore>& account_state,
                              const std::shared_ptr<cards::MetadataCatalogRepository>& catalog) {
        auto handle = std::make_shared<WindowHandle>();
        WindowOptions window = shared->window;
        if (!window.api.transport) window.api.transport = shared->login.api.transport;
        if (!window.assets_root) window.assets_root = shared->assets_root;
        window.defer_hidden_pages = true;
        if (const auto onboarding = welcomed->lock(); onboarding && !window.store) {
            window.store = onboarding->onboarding->store();
            window.registry = onboarding->onboarding->flow().registry();
        }
        if (const auto onboarding = welcomed->lock(); onboarding && !window.shell) window.shell = onboarding->shell;
        handle->window = std::make_unique<Window>(api, user, root, account_state, catalog, std::move(window));
        return std::shared_ptr<shell::StartupWindow>(std::move(handle));
    };
    ports.show_window = [shared](shell::StartupWindow& window) {
        Window& shown = *static_cast<WindowHandle&>(window).window;
        shown.showMaximized();
        if (shared->window_shown) shared->window_shown(shown);
    };
    // Queued behind the window's first paint, with the window's own steps.
    ports.queue_guide = [](shell::StartupWindow& window) {
        Window& target = *static_cast<WindowHandle&>(window).window;
        target.after_first_paint("first-use guide", [&target] { target._show_first_use_guide(); });
    };
    ports.run_loop = [](shell::StartupApplication& application) {
        (void)static_cast<ApplicationHandle&>(application).application->exec();
    };
    ports.acquire_instance = [](const std::filesystem::path& root) {
        return std::optional<shell::InstanceAdmission>(acquire_profile_instance(root));
    };
    ports.already_running = [shared](const runtime::AlreadyRunning&) {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            set_application_mark(*application, shared->assets_root);
        }
        show_already_running();
    };
    ports.release_instance = [](std::shared_ptr<runtime::InstanceLease> lease) {
        retain_profile_instance_until_exit(std::move(lease));
    };
    return ports;
}

}  // namespace lorvane::ui
