/*
 * Carries out the steps of the two report modes for update::ClientSmokeProbe, which drives an
 * adapter through the SmokeProbePorts interface. The release adapter passes work between steps
 * through its members: probe_scope stores the request that gives later steps the report path,
 * load_runtime fills the version and key, and related_catalog_count loads the catalogue that
 * example_related_cards reads. The dialogs, the window and the throw-away folder belong to scope
 * objects, whose destructors clean up when a check throws. The main scope refers to the profile
 * scope and must end before it. The platform adapter follows the same pattern with fewer steps and
 * no profile.
 */
#include "ui/reports/report_modes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "account/server/api.h"
#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/ed25519.h"
#include "base/error.h"
#include "base/json.h"
#include "cards/catalog/related_catalog.h"
#include "features/overlay/discover_pools.h"
#include "features/overlay/related_cards.h"
#include "features/update/release.h"
#include "net/https.h"
#include "platform/credentials.h"
#include "runtime/crash_log.h"
#include "runtime/profile/artwork_assets.h"
#include "tracking/reader/native_response.h"
#include "ui/core/jobs.h"
#include "ui/core/slot_guard.h"
#include "ui/history/replays/replay_page_reader.h"
#include "ui/login/login.h"
#include "ui/shell/window.h"
#include "ui/shell/window_options.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SMOKE_WHERE = "offline report";

// QApplication keeps a reference to argc and the argv pointer for its whole life, so both live in
// static storage and not on the stack of the method that creates the application.
int& smoke_argc() {
    static int argc = 1;
    return argc;
}

char** smoke_argv() {
    // A writable array, because argv is a char** and a string literal cannot be bound to it.
    static char name[] = "Lorvane";
    // The closing null is the usual argv[argc] terminator; argc counts only the name.
    static char* argv[] = {name, nullptr};
    return argv;
}

// Reads in binary mode so that no byte is translated. An empty file gives an empty string; a file
// that cannot be opened throws.
std::string smoke_read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError("Cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

QString smoke_qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

// Deletes the widget, delivers the deferred deletion now and lets the rest of
// the queue run.
void smoke_dispose(QWidget* widget) {
    if (widget == nullptr) return;
    widget->deleteLater();
    // A plain processEvents does not run a deletion deferred at the same loop level, so the event
    // is sent explicitly. The null receiver means that other objects waiting for deletion go as
    // well.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Runs a nested event loop for about delay_ms, so that timers, painting and queued completions go
// on while the caller waits; a sleep would block them.
void smoke_event_loop(int delay_ms) {
    QEventLoop loop;
    QTimer::singleShot(delay_ms, &loop, &QEventLoop::quit);
    loop.exec();
}

fs::path smoke_temporary_folder() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a mutable string,
    // and after the call it holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "lorvane-smoke-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw FileError("Cannot create a temporary profile: " + std::string(std::strerror(errno)));
    }
    return fs::path(pattern);
}

// Holds the process-wide settings of a release run: the fatal trace written to a crash log, and
// the transport override that cuts off the network. Both end with the scope, whether or not the
// run succeeded.
class OfflineProbeScope final : public update::SmokeScope {
public:
    OfflineProbeScope(const fs::path& crash_log, std::function<void(int)> enable, std::function<void()> disable)
        : disable_(std::move(disable)) {
        // O_TRUNC drops the trace of an earlier run, and O_CLOEXEC keeps the descriptor out of
        // programs the process starts.
        fd_ = ::open(crash_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) throw FileError("Cannot open " + crash_log.string() + ": " + std::strerror(errno));
        enable(fd_);
        transport_ = std::make_unique<net::ScopedTransportOverride>(offline_smoke_transport());
    }
    ~OfflineProbeScope() override {
        // Undone in the reverse order of the constructor.
        transport_.reset();
        // The trace ends while its descriptor is still open; closing first would leave the tracer
        // with a number that another file could be given.
        disable_();
        ::close(fd_);
    }

private:
    int fd_ = -1;
    std::function<void()> disable_;
    std::unique_ptr<net::ScopedTransportOverride> transport_;
};

// Owns the throw-away folder and the sign-in dialogs that work in it. The QPointers turn null when
// a dialog is deleted elsewhere, as close_login does, so the destructor handles just what is left.
struct ReleaseProfileScope final : update::SmokeScope {
    fs::path folder;
    update::SmokeCheckpoint checkpoint;
    // The origins for which a dialog asked for a stored token; login_restored tests whether there
    // is one.
    std::vector<std::string> restored;
    QPointer<Login> login;
    QPointer<Login> second;
    std::vector<QPointer<QTimer>> timers;

    // The order matters: timers stop first so that none rejects a dialog while it is closing, then
    // the dialogs go, and the folder they were given goes last.
    ~ReleaseProfileScope() override {
        for (const auto& timer : timers) {
            if (timer) timer->stop();
        }
        for (QPointer<Login>* dialog : {&second, &login}) {
            if (*dialog) {
                (*dialog)->close();
                smoke_dispose(dialog->data());
            }
        }
        // The error_code overload reports a failed removal here instead of throwing, since an
        // exception leaving a destructor would end the process.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Options that cut a dialog off from the network, the credential store and the browser. The
    // load callback captures this scope, so a dialog must not outlive it; the destructor sees to
    // that.
    LoginOptions login_options() {
        LoginOptions options;
        options.api.transport = offline_smoke_transport();
        options.load_token = [this](std::string_view origin) -> std::optional<std::string> {
            // The checkpoint comes before the origin is recorded, so the stage is announced even
            // if the callback gets no further. Returning nullopt means that no session is
            // restored.
            checkpoint("login_restore_callback");
            restored.emplace_back(origin);
            return std::nullopt;
        };
        options.save_token = [](std::string_view, std::string_view) { return false; };
        options.delete_token = [](std::string_view) { return false; };
        options.open_link = [](const QUrl&) { return false; };
        return options;
    }

    // A single-shot timer owned by the dialog rejects it after the delay; the
    // dialog's finish stops it.
    void arm_reject(Login* dialog, int delay_ms) {
        auto* timer = new QTimer(dialog);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, dialog, guarded(SMOKE_WHERE, [dialog] { dialog->reject(); }));
        QObject::connect(dialog, &QDialog::finished, timer, &QTimer::stop);
        // Kept as a QPointer because the dialog owns the timer: once the dialog is deleted the
        // entry reads null and the destructor skips it.
        timers.emplace_back(timer);
        timer->start(delay_ms);
    }
};

// Closes the window and waits until its shutdown receipt has drained.
void smoke_close_window(Window& window) {
    window.close();
    QCoreApplication::processEvents();
    // A steady clock, so a change of the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SHUTDOWN_WAIT_MS);
    while (!window.shutdown_receipt().drained()) {
        if (std::chrono::steady_clock::now() >= deadline) throw StateError(std::string(OFFLINE_WORKERS_UNFINISHED));
        // With 10 ms a turn and a limit of 5000 ms there are at most about 500 turns. Each one
        // runs the event loop, so completions queued to this thread can still arrive.
        smoke_event_loop(SHUTDOWN_POLL_MS);
    }
}

// Owns the main window. It keeps a reference to the profile scope, whose folder the window uses,
// so the profile has to outlive it.
struct ReleaseMainScope final : update::SmokeScope {
    ReleaseProfileScope& profile;
    QPointer<Window> window;

    explicit ReleaseMainScope(ReleaseProfileScope& owner) : profile(owner) {}
    ~ReleaseMainScope() override {
        if (!window) return;
        // A destructor must not let the timeout of smoke_close_window escape, least of all while
        // another exception unwinds the stack.
        try {
            smoke_close_window(*window);
        } catch (...) {
            // Leaving after a failure: the failure that ended the run is the one reported.
        }
        // Reached after a timed-out shutdown too, so the window is deleted before the profile
        // folder is removed.
        smoke_dispose(window.data());
    }
};

// The reference form of dynamic_cast throws std::bad_cast when the probe hands over the wrong kind
// of scope, so a mix-up ends the run at once.
ReleaseProfileScope& as_profile(update::SmokeScope& scope) { return dynamic_cast<ReleaseProfileScope&>(scope); }
ReleaseMainScope& as_main(update::SmokeScope& scope) { return dynamic_cast<ReleaseMainScope&>(scope); }

}  // namespace

// One shared instance, made on the first call. Its handler throws before it looks at the request,
// so no connection is opened through it.
std::shared_ptr<const net::HttpsTransport> offline_smoke_transport() {
    static const auto transport = std::make_shared<const net::HttpsTransport>(
        [](const net::Request&, const net::OpenOptions&) -> net::Response {
            throw net::TransportError(std::string(OFFLINE_RELEASE_SMOKE));
        });
    return transport;
}

// ---- release ----------------------------------------------------------------

ReleaseSmokeAdapter::ReleaseSmokeAdapter(ReleaseSmokeOptions options) : options_(std::move(options)) {
    // The default is one level above the assets folder, because native_reader and
    // card_metadata.json lie beside assets and not in it.
    root_ = options_.package_root ? *options_.package_root : runtime::package_assets_folder().parent_path();
    // The gaps are filled here so that later steps can call these members without a test. The web
    // loader, the window hook and the worker delivery may stay empty and are tested where they are
    // used.
    if (!options_.credentials) {
        options_.credentials = SmokeCredentials{platform::load_session_token, platform::save_session_token,
                                                platform::delete_session_token};
    }
    if (!options_.enable_trace) options_.enable_trace = runtime::enable_fatal_trace;
    if (!options_.disable_trace) options_.disable_trace = runtime::disable_fatal_trace;
    if (!options_.temporary_folder) options_.temporary_folder = smoke_temporary_folder;
}

// Defined here because the header only declares QApplication, and unique_ptr needs the complete
// type to delete it.
ReleaseSmokeAdapter::~ReleaseSmokeAdapter() = default;

// Has to run before the checkpoints, the pictures and the report, which all dereference request_
// for the report path.
update::SmokeScopeHandle ReleaseSmokeAdapter::probe_scope(const update::SmokeProbeRequest& request) {
    request_ = request;
    return std::make_unique<OfflineProbeScope>(update::smoke_side_file(request.report, update::CRASH_LOG_SUFFIX),
                                               options_.enable_trace, options_.disable_trace);
}

// Writes the stage to the report path itself. If the process dies, the file still names the last
// stage reached; write_report later replaces it.
void ReleaseSmokeAdapter::checkpoint(std::string_view stage) {
    write_file_atomically(request_->report, update::progress_report_text(stage));
}

void ReleaseSmokeAdapter::load_runtime() {
    // Qt reads this variable while the application object is constructed, so it must be set before
    // create_application. With an application already running it would have no effect.
    if (QCoreApplication::instance() == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (options_.load_web_runtime) {
        options_.load_web_runtime();
    } else {
        (void)load_stream_reader_module(stream_reader_module_path());
    }
    version_ = std::string(update::VERSION);
    public_key_ = options_.update_public_key ? *options_.update_public_key : update::update_public_key();
}

update::CertificateProbe ReleaseSmokeAdapter::certificates() {
    const auto context = net::certificate_context();
    return {context->check_hostname(), context->requires_certificate()};
}

std::int64_t ReleaseSmokeAdapter::certificate_ca_count() {
    return static_cast<std::int64_t>(net::certificate_context()->certificate_count());
}

// Needs load_runtime first, since public_key_ is empty until then. It checks the form of the
// decoded key and verifies no signature.
void ReleaseSmokeAdapter::verify_update_key() {
    if (!ed25519_public_key_valid(base64_decode(public_key_))) {
        throw ValueError("The update public key is not an Ed25519 key");
    }
}

void ReleaseSmokeAdapter::create_application() {
    // An application that the host process already has is used as it stands; one made here belongs
    // to the adapter.
    if (QCoreApplication::instance() == nullptr) application_ = std::make_unique<QApplication>(smoke_argc(), smoke_argv());
    // Without this, closing the sign-in dialog as the last window would ask the application to
    // quit before the main window had its turn.
    QApplication::setQuitOnLastWindowClosed(false);
}

Value ReleaseSmokeAdapter::card_metadata() { return parse_json(smoke_read_bytes(root_ / "card_metadata.json")); }

// Also stores the catalogue for example_related_cards, which therefore has to come later.
std::size_t ReleaseSmokeAdapter::related_catalog_count() {
    catalog_ = cards::load_related_catalog(root_ / "assets" / std::string(cards::RELATED_CATALOG_FILE));
    return catalog_.size();
}

bool ReleaseSmokeAdapter::has_standard_sets() {
    const Value policy = overlay::load_generation_policy(root_ / "assets" / std::string(overlay::GENERATION_POLICY_ASSET));
    const Value* sets = policy.find("standard_sets");
    // A missing entry and an empty list both count as no sets.
    return sets != nullptr && sets->size() > 0;
}

std::vector<std::pair<std::string, int>> ReleaseSmokeAdapter::example_related_cards() {
    const overlay::CardRelations relations(catalog_);
    std::vector<std::pair<std::string, int>> pairs;
    for (const auto& [card, count] : relations.pool(update::EXAMPLE_RELATED_CARD).cards) {
        pairs.emplace_back(card, static_cast<int>(count));
    }
    return pairs;
}

// Decodes the picture, so a damaged file counts as absent just like a missing one.
bool ReleaseSmokeAdapter::asset_present(std::string_view name) {
    return !QImage(smoke_qpath(root_ / "assets" / std::string(name))).isNull();
}

std::string ReleaseSmokeAdapter::reader_manifest() {
    return smoke_read_bytes(root_ / "native_reader" / "RUNTIME_MANIFEST.sha256");
}

std::string ReleaseSmokeAdapter::reader_bytes(std::string_view name) {
    return smoke_read_bytes(root_ / "native_reader" / std::string(name));
}

// A path that cannot be examined gives false, while reader_bytes throws for a file it cannot open.
bool ReleaseSmokeAdapter::reader_exists(std::string_view name) {
    std::error_code ignored;
    return fs::is_regular_file(root_ / "native_reader" / std::string(name), ignored);
}

// Makes 32 random hex digits, 128 bits, so the name practically cannot match an origin already in
// the credential store. The .invalid ending is reserved and does not resolve.
std::string ReleaseSmokeAdapter::credential_probe_base() {
    std::random_device entropy;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string host;
    for (int i = 0; i < 32; ++i) host.push_back("0123456789abcdef"[digit(entropy)]);
    return "https://probe-" + host + ".invalid";
}

std::optional<std::string> ReleaseSmokeAdapter::load_credential(const std::string& origin) {
    return options_.credentials->load(origin);
}

bool ReleaseSmokeAdapter::save_credential(const std::string& origin, const std::string& value) {
    return options_.credentials->save(origin, value);
}

// The port returns nothing, so the store's answer is dropped.
void ReleaseSmokeAdapter::delete_credential(const std::string& origin) { (void)options_.credentials->remove(origin); }

update::SmokeScopeHandle ReleaseSmokeAdapter::profile_scope(const update::SmokeCheckpoint& checkpoint) {
    auto scope = std::make_unique<ReleaseProfileScope>();
    scope->checkpoint = checkpoint;
    scope->folder = options_.temporary_folder();
    return scope;
}

void ReleaseSmokeAdapter::login(update::SmokeScope& profile) {
    ReleaseProfileScope& scope = as_profile(profile);
    LoginOptions login_options = scope.login_options();
    login_options.assets_root = root_ / "assets";
    scope.login = new Login(scope.folder, std::move(login_options));
    scope.checkpoint("login_constructed");
    // The timer is armed before exec, which blocks until the dialog finishes. After 250 ms it
    // rejects the dialog, which is hidden but not deleted, so save_login_image can still draw it.
    scope.arm_reject(scope.login, LOGIN_REJECT_MS);
    scope.login->exec();
}

bool ReleaseSmokeAdapter::login_restored(update::SmokeScope& profile) { return !as_profile(profile).restored.empty(); }

bool ReleaseSmokeAdapter::save_login_image(update::SmokeScope& profile) {
    ReleaseProfileScope& scope = as_profile(profile);
    // False when the dialog is gone as well as when the file cannot be written.
    if (!scope.login) return false;
    return scope.login->grab().save(smoke_qpath(update::smoke_side_file(request_->report, update::LOGIN_PICTURE_SUFFIX)),
                                    "PNG");
}

// Checks that a job's completion comes back on the GUI thread while a modal dialog runs. The job
// returns a fixed text, the completion records it and closes the dialog, and the recorded pairs
// are returned.
std::vector<std::pair<std::string, std::string>> ReleaseSmokeAdapter::queued_worker(update::SmokeScope& profile) {
    ReleaseProfileScope& scope = as_profile(profile);
    LoginOptions login_options = scope.login_options();
    login_options.assets_root = root_ / "assets";
    scope.second = new Login(scope.folder, std::move(login_options));
    Login* dialog = scope.second;
    // Shared ownership keeps both holders valid for a completion that runs after this method has
    // returned.
    auto results = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    auto failure = std::make_shared<std::optional<std::string>>();
    const auto deliver = options_.worker_delivery;
    QPointer<Login> target(dialog);
    auto finish = [results, failure, target](const Value& value, const std::string& error) {
        // On a wrong thread the dialog must not be touched, so the completion just notes the
        // failure; the dialog then stays open until the timer rejects it.
        if (QThread::currentThread() != qApp->thread()) {
            *failure = std::string(WORKER_LEFT_GUI_THREAD);
            return;
        }
        results->emplace_back(value.is_string() ? value.as_string() : std::string(), error);
        if (target) target->reject();
    };
    (void)dialog->jobs().run([] { return Value(std::string(update::QUEUED_WORKER_VALUE)); },
                             [finish, deliver](Value value, std::string error) {
                                 if (deliver) {
                                     deliver([finish, value, error] { finish(value, error); });
                                 } else {
                                     finish(value, error);
                                 }
                             });
    // The way out when no completion closes the dialog: after 2000 ms exec returns, and the result
    // is empty if nothing was recorded.
    scope.arm_reject(dialog, WORKER_REJECT_MS);
    dialog->exec();
    // Thrown here, after the loop has ended, so the error leaves through the caller and not
    // through a job callback.
    if (*failure) throw StateError(**failure);
    return *results;
}

void ReleaseSmokeAdapter::close_login(update::SmokeScope& profile) {
    ReleaseProfileScope& scope = as_profile(profile);
    // A second call does nothing, because the pointer is null by then.
    if (!scope.login) return;
    scope.login->close();
    smoke_dispose(scope.login.data());
    scope.login = nullptr;
}

update::SmokeScopeHandle ReleaseSmokeAdapter::main_scope(update::SmokeScope& profile) {
    return std::make_unique<ReleaseMainScope>(as_profile(profile));
}

void ReleaseSmokeAdapter::main_window(update::SmokeScope& main) {
    ReleaseMainScope& scope = as_main(main);
    account::ApiOptions api_options;
    // The same options go to the API object and to the window, so both use the transport that
    // fails.
    api_options.transport = offline_smoke_transport();
    auto api = account::Api::create(RELEASE_PROBE_ORIGIN, {}, api_options);
    WindowOptions window_options;
    window_options.api = api_options;
    // Empty actions, so that the run neither toggles the capture nor refreshes a rank.
    window_options.capture_toggle = [] {};
    window_options.rank_refresh = [] {};
    window_options.delete_token = [](const std::string&) { return false; };
    window_options.assets_root = root_ / "assets";
    scope.window = new Window(std::move(api), Value::map({{"id", "release-probe"}, {"display_name", "Release probe"}}),
                              scope.profile.folder, {}, {}, std::move(window_options));
    scope.window->show();
    if (options_.main_window_shown) options_.main_window_shown(*scope.window);
    // Gives the window 300 ms of event loop to lay itself out and paint before its visibility and
    // picture are taken.
    smoke_event_loop(MAIN_WINDOW_LOOP_MS);
}

bool ReleaseSmokeAdapter::main_visible(update::SmokeScope& main) {
    const ReleaseMainScope& scope = as_main(main);
    return scope.window && scope.window->isVisible();
}

bool ReleaseSmokeAdapter::save_main_image(update::SmokeScope& main) {
    ReleaseMainScope& scope = as_main(main);
    if (!scope.window) return false;
    return scope.window->grab().save(smoke_qpath(update::smoke_side_file(request_->report, update::MAIN_PICTURE_SUFFIX)),
                                     "PNG");
}

void ReleaseSmokeAdapter::close_main(update::SmokeScope& main) {
    ReleaseMainScope& scope = as_main(main);
    if (!scope.window) return;
    // Unlike the scope's destructor this lets a shutdown timeout out as an error. The window
    // pointer is then still set, and the destructor tries once more.
    smoke_close_window(*scope.window);
    smoke_dispose(scope.window.data());
    scope.window = nullptr;
}

std::string ReleaseSmokeAdapter::version() { return version_; }

void ReleaseSmokeAdapter::write_report(const update::SmokeReport& report) {
    write_file_atomically(request_->report, update::release_report_text(report.values()));
}

// ---- platform ---------------------------------------------------------------

PlatformSmokeAdapter::PlatformSmokeAdapter(std::optional<tracking::NativeReaderExecutableLocator> locator,
                                           std::optional<fs::path> assets_root,
                                           tracking::NativeReaderGateway* gateway)
    : locator_(std::move(locator)), assets_root_(std::move(assets_root)), gateway_(gateway) {}

// Defined here for the same reason as the release adapter's: QApplication must be complete.
PlatformSmokeAdapter::~PlatformSmokeAdapter() = default;

// A plain scope: this mode opens no crash log and overrides no transport.
update::SmokeScopeHandle PlatformSmokeAdapter::probe_scope(const update::SmokeProbeRequest& request) {
    request_ = request;
    return std::make_unique<update::SmokeScope>();
}

void PlatformSmokeAdapter::load_runtime() {
    // The application is made in this step, and no offscreen platform is selected, so Qt chooses
    // its usual one.
    if (QCoreApplication::instance() == nullptr) application_ = std::make_unique<QApplication>(smoke_argc(), smoke_argv());
}

bool PlatformSmokeAdapter::asset_present(std::string_view name) {
    return !QImage(smoke_qpath(package_asset(name, assets_root_))).isNull();
}

// Locates the reader, runs its diagnose command through the gateway with a limit of 12 seconds,
// and reduces the decoded response to a ready flag and an error text.
update::ReaderDiagnoseAnswer PlatformSmokeAdapter::diagnose() {
    const tracking::NativeReaderExecutableLocator locator =
        locator_ ? *locator_ : tracking::NativeReaderExecutableLocator();
    const tracking::NativeReaderLocation location = locator.locate();
    tracking::NativeReaderGateway& gateway = gateway_ != nullptr ? *gateway_ : tracking::native_reader();
    const auto process = gateway.read(location.executable, "diagnose", PLATFORM_DIAGNOSE_LIMIT_SECONDS);
    const tracking::NativeReadResponse response = tracking::decode_native_result(process);
    return {response.ready(), response.error};
}

std::string PlatformSmokeAdapter::architecture() {
    struct utsname names {};
    // A failed call gives an empty string; otherwise the result is the kernel's machine name, such
    // as x86_64.
    if (::uname(&names) != 0) return {};
    return names.machine;
}

void PlatformSmokeAdapter::write_report(const update::SmokeReport& report) {
    write_file_atomically(request_->report, update::platform_report_text(report.values()));
}

// ---- entries ----------------------------------------------------------------

update::SmokeReport run_release_self_test(const fs::path& report, ReleaseSmokeOptions options) {
    // Declared before the probe, which refers to it, so the adapter is destroyed after it.
    ReleaseSmokeAdapter adapter(std::move(options));
    update::ClientSmokeProbe probe(adapter);
    return probe.run(update::SmokeProbeRequest(report, std::string(update::SMOKE_MODE_RELEASE)));
}

update::SmokeReport run_platform_smoke(const fs::path& report) {
    PlatformSmokeAdapter adapter;
    update::ClientSmokeProbe probe(adapter);
    return probe.run(update::SmokeProbeRequest(report, std::string(update::SMOKE_MODE_PLATFORM)));
}

}  // namespace lorvane::ui
