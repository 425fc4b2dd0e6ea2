// The release self-test over a synthetic package: the real sign-in dialog and
// main window offscreen, the real transport with its override, the real
// certificate context and related-card resolver. Credentials go to a
// file-backed store, except in the run over a private Secret Service.
// The platform report runs the built reader helper as the macOS reader.
#include "ui/reports/report_modes.h"

#include <QEvent>
#include <QImage>
#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QResizeEvent>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "features/update/release.h"
#include "net/https.h"
#include "runtime/job_lane.h"
#include "ui/core/jobs.h"
#include "support/ed25519_keys.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/reader_package.h"
#include "support/secret_service_session.h"
#include "support/silent_listener.h"
#include "support/smoke_package.h"
#include "tracking/reader/native_reader.h"
#include "ui/login/login.h"
#include "ui/login/login_view.h"
#include "ui/shell/window.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

// One file per origin below a temporary folder.
class FileCredentialStore {
public:
    // The three functions are given by position: read, write, remove. They capture this, so the
    // store has to outlive any options built from it.
    [[nodiscard]] SmokeCredentials credentials() {
        return {[this](std::string_view origin) -> std::optional<std::string> {
                    const fs::path path = item(origin);
                    // An absent item is nullopt and not an empty string, which keeps "nothing
                    // stored" apart from a stored empty value.
                    if (!fs::exists(path)) return std::nullopt;
                    return test::read_file(path);
                },
                [this](std::string_view origin, std::string_view value) {
                    // Truncating replaces an earlier value whole, so a shorter one leaves no tail
                    // of the old; binary mode keeps the bytes as given.
                    std::ofstream out(item(origin), std::ios::binary | std::ios::trunc);
                    out << value;
                    return static_cast<bool>(out);
                },
                [this](std::string_view origin) { return fs::remove(item(origin)); }};
    }
    // True after a run that removed what it stored, and equally when nothing was stored at all.
    [[nodiscard]] bool empty() const { return fs::is_empty(dir_.path()); }

private:
    // An origin may hold characters such as slashes that a file name cannot, so its hex digest
    // names the file. The same origin gives the same file for read, write and remove.
    [[nodiscard]] fs::path item(std::string_view origin) const { return dir_.path() / sha256_hex(origin); }
    test::TempDir dir_;
};

// The folders, key and store one run works with, kept together so that a test can look at them
// after the run returned or threw. The options point back into this object, so it must stay in
// place and alive until the run is over.
struct ReleaseRunWorld {
    test::SmokePackage package;
    test::TempDir out;
    test::TempDir temporary;
    FileCredentialStore store;
    test::Ed25519Key key;
    // Built from out, so out has to be declared before it. The run's other files take their names
    // from this one: r.json goes with r.login.png, r.main.png and r.crash.log.
    fs::path report = out.path() / "r.json";
    // One entry per folder the run asked for, in order; an empty list means it stopped before
    // asking.
    std::vector<fs::path> profiles;

    explicit ReleaseRunWorld(bool with_catalog = true) : package(with_catalog) {}

    [[nodiscard]] ReleaseSmokeOptions options() {
        ReleaseSmokeOptions options;
        options.package_root = package.root();
        options.credentials = store.credentials();
        options.update_public_key = key.public_key_base64();
        // The program's reader module finds what it uses of the program among
        // the program's exported symbols, which this test program does not
        // export: the check here loads the web engine library the module
        // brings.
        options.load_web_runtime = [] {
            // The mangled name is that of qWebEngineVersion(), taking no arguments. Resolving it
            // shows that the loaded library really offers the engine's symbols, not merely that a
            // file of that name was found.
            QLibrary engine(QStringLiteral("Qt6WebEngineCore"), 6);
            if (!engine.load() || engine.resolve("_Z17qWebEngineVersionv") == nullptr) {
                throw StateError(engine.errorString().toStdString());
            }
        };
        options.temporary_folder = [this] {
            // The count so far numbers the folder: the first call gives profile-0, the second
            // would give profile-1.
            const fs::path folder = temporary.path() / ("profile-" + std::to_string(profiles.size()));
            fs::create_directories(folder);
            // Noted before the run gets the folder, so a test can check its removal even if the
            // run throws later.
            profiles.push_back(folder);
            return folder;
        };
        return options;
    }

    // Read from the file, because a failing run throws and hands back no report object.
    [[nodiscard]] std::string stage() const { return parse_json(test::read_file(report))["stage"].as_string(); }
};

// Turns the outcome into text that can be compared, with "(no failure)" for a normal return. What
// is thrown must derive from std::exception; anything else passes through to the test.
std::string failure_text(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

// The last size of the first sign-in dialog and of the first main window the
// application resizes, as their pictures must have.
class SmokeWidgetSizes final : public QObject {
public:
    // Installed on the application, the filter sees the events of the widgets the run creates
    // itself. The application object must therefore exist before this is constructed.
    SmokeWidgetSizes() { qApp->installEventFilter(this); }
    ~SmokeWidgetSizes() override { qApp->removeEventFilter(this); }
    SmokeWidgetSizes(const SmokeWidgetSizes&) = delete;
    SmokeWidgetSizes& operator=(const SmokeWidgetSizes&) = delete;

    // Both sizes stay at QSize's invalid -1 by -1 until a matching resize arrives, so a dialog or
    // window that never appeared shows up in the size checks.
    QSize login;
    QSize window;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type is checked first, as the cast to QResizeEvent below is valid for this type
        // alone.
        if (event->type() == QEvent::Resize) {
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            // The first dialog resized is remembered and its later resizes overwrite the size,
            // while another dialog beside it is ignored.
            if (auto* dialog = qobject_cast<Login*>(watched); dialog != nullptr && (!first_login_ || first_login_ == dialog)) {
                first_login_ = dialog;
                login = size;
            }
            if (auto* main = qobject_cast<Window*>(watched); main != nullptr && (!first_window_ || first_window_ == main)) {
                first_window_ = main;
                window = size;
            }
        }
        // False passes the event on to its receiver, so watching does not change the layout.
        return false;
    }

private:
    // QPointer turns null when the widget is destroyed, so a new widget at a reused address is not
    // taken for the old one by a stale pointer.
    QPointer<Login> first_login_;
    QPointer<Window> first_window_;
};

// Opens and closes one plain TCP connection to the port.
void smoke_touch_loopback(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // An assertion in a helper ends the helper and not the test that called it.
    ASSERT_GE(socket, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connection from the listening queue, so this can succeed before the
    // listener has counted it. The caller has to wait for the count.
    EXPECT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
}

TEST(ReleaseSmokeAdapter, FullRunWritesTheReportPicturesAndAnEmptyCrashLogOffline) {
    ReleaseRunWorld world;
    // Held so that the end of the test can tell whether the run put the same transport back.
    const auto transport_before = net::shared_transport();
    const test::SilentListener listener;
    const SmokeWidgetSizes sizes;
    ReleaseSmokeOptions options = world.options();
    std::string request_failure;
    // Called during the run, while its offline transport is in place. The request's outcome is
    // kept as text and checked after the run.
    options.main_window_shown = [&](Window&) {
        request_failure = failure_text([&] {
            net::Request request;
            // The address is that of a port that really listens, so a request slipping past the
            // override would be counted there and not just fail for want of a peer.
            request.url = listener.url("https", "/ping");
            (void)net::urlopen(request, net::OpenOptions{net::DEFAULT_TIMEOUT, 1024});
        });
    };
    const update::SmokeReport report = run_release_self_test(world.report, std::move(options));
    EXPECT_TRUE(report.ok());
    const Value written = parse_json(test::read_file(world.report));
    EXPECT_EQ(written, report.values());
    // The file ends with the closing brace, with no newline after it.
    EXPECT_EQ(test::read_file(world.report).back(), '}');
    EXPECT_EQ(request_failure, "Offline release smoke test");
    EXPECT_EQ(listener.accepted(), 0U);

    const QImage login(QString::fromStdString((world.out.path() / "r.login.png").string()), "PNG");
    const QImage main(QString::fromStdString((world.out.path() / "r.main.png").string()), "PNG");
    ASSERT_FALSE(login.isNull());
    ASSERT_FALSE(main.isNull());
    EXPECT_GE(sizes.login.width(), LOGIN_MIN_WIDTH);
    // The picture must have the size the dialog was last given, whatever that is; the line above
    // sets just the lower bound on its width.
    EXPECT_EQ(login.size(), sizes.login);
    EXPECT_GE(sizes.window.width(), WINDOW_MIN_WIDTH);
    EXPECT_EQ(main.size(), sizes.window);
    EXPECT_TRUE(fs::exists(world.out.path() / "r.crash.log"));
    EXPECT_EQ(fs::file_size(world.out.path() / "r.crash.log"), 0U);

    EXPECT_EQ(net::shared_transport(), transport_before);
    // The run asked for a single profile folder and has deleted it by the time it returns.
    ASSERT_EQ(world.profiles.size(), 1U);
    EXPECT_FALSE(fs::exists(world.profiles.front()));
    // The credential round trip has taken its probe out again.
    EXPECT_TRUE(world.store.empty());

    // The listener counts what reaches it: a real connection now does.
    smoke_touch_loopback(listener.port());
    // Accepting happens apart from this thread, so the count is polled every 5 ms for at most 10
    // seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listener.accepted() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Exactly one: the connection just made, with nothing from the offline run. Without it, the
    // zero above could also come from a listener that counts nothing.
    EXPECT_EQ(listener.accepted(), 1U);
}

#if defined(LORVANE_HAVE_LIBSECRET)
// The platform's own credential store: with a Secret Service on the session
// bus (GNOME Keyring on a private bus) the round trip passes and the whole
// run with it, and the probe leaves no item behind.
TEST(ReleaseSmokeAdapter, TheRoundTripPassesThroughTheSecretService) {
    // Started before the run so that the private bus is there when the credential store is looked
    // up, and alive until the items have been listed.
    const test::SecretServiceSession session;
    if (!session.failure().empty()) GTEST_SKIP() << session.failure();
    ReleaseRunWorld world;
    ReleaseSmokeOptions options = world.options();
    // Without credentials in the options, the run goes to the platform's store instead of the
    // file-backed one.
    options.credentials.reset();
    const update::SmokeReport report = run_release_self_test(world.report, std::move(options));
    EXPECT_TRUE(report.ok()) << test::read_file(world.report);
    const test::ProcessResult listed = test::run_process(
        {test::program_on_path("dbus-send"), "--session", "--print-reply", "--dest=org.freedesktop.secrets",
         "/org/freedesktop/secrets/collection/login", "org.freedesktop.DBus.Properties.Get",
         "string:org.freedesktop.Secret.Collection", "string:Items"},
        {.env = session.env()});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    // The trailing slash matters: it matches an item below the collection, which is what a
    // leftover probe would be, and not the collection's own path.
    EXPECT_EQ(listed.out.find("/org/freedesktop/secrets/collection/login/"), std::string::npos) << listed.out;
}
#endif

// A release run in a child process that dies of a segmentation fault where
// the credential store is first asked: the fault's trace is in the crash log
// beside the report, after the last stage reached.
TEST(ReleaseSmokeAdapter, ACrashDuringTheRunWritesItsTraceToTheCrashLog) {
    ReleaseRunWorld world;
    ReleaseSmokeOptions options = world.options();
    // Replaces the read alone. The return is there for the function's type, as the signal is
    // expected to end the process.
    options.credentials->load = [](std::string_view) -> std::optional<std::string> {
        ::raise(SIGSEGV);
        return std::nullopt;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A core size limit of zero keeps the intended crash from leaving a core file.
        const rlimit no_core{0, 0};
        (void)::setrlimit(RLIMIT_CORE, &no_core);
        // The child leaves by _exit on each path, so it neither runs on into the other tests nor
        // destroys its copy of the world, which would delete the folders the parent still reads.
        // Status 3 means the run threw, 4 that it returned.
        try {
            (void)run_release_self_test(world.report, std::move(options));
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(4);
    }
    int status = 0;
    pid_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // With WNOHANG, waitpid gives 0 while the child still runs; its pid, or -1 on an error, ends
    // the loop.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running after 120 seconds: the child is killed and reaped before the test fails, so
    // that it does not outlive the test.
    if (done == 0) {
        ::kill(child, SIGKILL);
        (void)::waitpid(child, &status, 0);
        FAIL() << "the crashing run did not end";
    }
    // The process must die of the signal itself; writing the trace and then exiting with a status
    // would not do.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(world.stage(), "credential_roundtrip");
    const std::string trace = test::read_file(world.out.path() / "r.crash.log");
    // rfind from position 0 compares at the start alone, so the crash log must begin with this
    // heading.
    EXPECT_EQ(trace.rfind("\nFatal signal: Segmentation fault (SIGSEGV)\nStack of the faulting thread (most recent call first):\n", 0), 0U)
        << trace;
    // The heading is 99 characters long, so more than 120 means that at least 22 characters of
    // stack follow it.
    EXPECT_GT(trace.size(), 120U) << trace;
}

TEST(ReleaseSmokeAdapter, WorkerChecksFailOffTheGuiThreadAndWithoutACompletion) {
    {
        ReleaseRunWorld world;
        ReleaseSmokeOptions options = world.options();
        // Runs the completion on another thread and waits for it. It does arrive, so the failure
        // is about the thread and not about a missing callback.
        options.worker_delivery = [](std::function<void()> completion) {
            std::thread worker(std::move(completion));
            worker.join();
        };
        EXPECT_EQ(failure_text([&] { (void)run_release_self_test(world.report, std::move(options)); }),
                  "Worker callback left the GUI thread");
        EXPECT_EQ(world.stage(), "login_restore_callback");
        // The profile folder is removed on a failing run as well.
        EXPECT_FALSE(fs::exists(world.profiles.front()));
    }
    {
        ReleaseRunWorld world;
        ReleaseSmokeOptions options = world.options();
        // Drops the completion, so the run has to notice by itself that nothing comes back.
        options.worker_delivery = [](const std::function<void()>&) {};
        EXPECT_EQ(failure_text([&] { (void)run_release_self_test(world.report, std::move(options)); }),
                  "Queued worker signal failed");
        EXPECT_FALSE(fs::exists(world.profiles.front()));
    }
}

TEST(ReleaseSmokeAdapter, AWindowWorkerThatNeverFinishesFailsTheClose) {
    ReleaseRunWorld world;
    std::promise<void> release;
    // Shared because the job holding it is stored as a copyable function, and a plain future can
    // only be moved.
    const std::shared_future<void> held = release.get_future().share();
    ReleaseSmokeOptions options = world.options();
    // The job blocks until the test releases it, which happens after the run has ended, so the
    // window closes with a worker truly at work.
    options.main_window_shown = [held](Window& window) {
        (void)window.jobs().start(
            [held]() -> Value {
                held.wait();
                return Value();
            },
            [](Value, std::string) {});
    };
    const std::string text = failure_text([&] { (void)run_release_self_test(world.report, std::move(options)); });
    // Released before the checks, so the worker can finish whatever their outcome.
    release.set_value();
    EXPECT_EQ(text, "Offline smoke workers did not finish");
    EXPECT_EQ(world.stage(), "main_window_event_loop");
    EXPECT_FALSE(fs::exists(world.profiles.front()));
}

TEST(ReleaseSmokeAdapter, APackageWithoutTheCatalogFailsAtImports) {
    ReleaseRunWorld world(false);
    const auto transport_before = net::shared_transport();
    EXPECT_EQ(failure_text([&] { (void)run_release_self_test(world.report, world.options()); }),
              "Packaged related-card catalog missing");
    // A failing run still writes its report, compared here byte for byte: ok is false and the
    // stage is the one it stopped in.
    EXPECT_EQ(test::read_file(world.report), "{\"ok\": false, \"stage\": \"imports\"}");
    EXPECT_EQ(net::shared_transport(), transport_before);
    // The imports stage comes before a profile folder is asked for.
    EXPECT_TRUE(world.profiles.empty());
}

// Without a key given, the self-test checks the key the updater trusts: in a
// development build the one the variable's file holds (the stand-in's
// signer), so the run passes that check and stops at the missing catalog; a
// packaged build keeps its own key.
TEST(ReleaseSmokeAdapter, ADevelopmentBuildChecksTheKeyFileTheVariableNames) {
    ReleaseRunWorld world(false);
    ReleaseSmokeOptions options = world.options();
    // With no key in the options, the run falls back to the updater's own choice.
    options.update_public_key.reset();
    const fs::path key_file = world.out.path() / "release-key.pub";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the run reads it. The key is followed by a newline, which the reading side has to accept.
    std::ofstream(key_file, std::ios::binary) << world.key.public_key_base64() << "\n";
    ::setenv(update::DEVELOPMENT_UPDATE_KEY_VARIABLE.data(), key_file.c_str(), 1);
    // The failure is caught as text, so the variable is unset again before anything is checked and
    // does not leak into later tests.
    const std::string failure = failure_text([&] { (void)run_release_self_test(world.report, options); });
    ::unsetenv(update::DEVELOPMENT_UPDATE_KEY_VARIABLE.data());
    const bool trusted = net::development_build() || !update::UPDATE_PUBLIC_KEY.empty();
    EXPECT_EQ(failure, trusted ? "Packaged related-card catalog missing" : "The update public key is not an Ed25519 key");
    // The key check and the catalog check share a stage, so the message alone tells them apart.
    EXPECT_EQ(world.stage(), "imports");
}

TEST(ReleaseSmokeAdapter, OfflineTransportRefusesEveryRequest) {
    const net::ScopedTransportOverride offline(offline_smoke_transport());
    net::Request request;
    // Names under .invalid are reserved and do not resolve, so the address leads to no real host.
    // The exact text checked below shows that the override refused, not a failed lookup.
    request.url = "https://release-probe.invalid/api/v1/me";
    try {
        (void)net::urlopen(request, net::OpenOptions{net::DEFAULT_TIMEOUT, 1024});
        FAIL() << "a request went out";
    } catch (const net::TransportError& e) {
        EXPECT_STREQ(e.what(), "Offline release smoke test");
    }
}

// ---- platform report --------------------------------------------------------

std::string smoke_machine_name() {
    struct utsname names {};
    EXPECT_EQ(::uname(&names), 0);
    // The report's architecture is compared with this, so the expected value follows the machine
    // the test runs on.
    return names.machine;
}

// No game among the running applications: "Hearthstone process not found".
const std::string SMOKE_NO_GAME = R"({"running_applications": []})";

// A running game the diagnose command reads in full.
const std::string SMOKE_RUNNING_GAME =
    R"({"running_applications": [{"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242, "cpu_type": 16777228}],
 "acquireTaskportRight": 0, "task_for_pid": true,
 "getLogSessionDir": "/Users/p/Library/Logs/Hearthstone/Hearthstone_2026_04_23_08_43_35",
 "getAccountId": {"hi": 8589934592},
 "getMatchInfo": {"localPlayer": {"standardMedalInfo": {"StarLevel": 30, "LegendRank": 0}}, "gameType": 7, "formatType": 2},
 "getCollection": {"cards": [{"cardId": "CS2_029", "count": 1, "premium": 0}]}})";

struct PlatformSmokeCase {
    const char* name;
    std::string scenario;                  // the fake mirror's answer
    bool splash = true;                    // the second picture is in the assets folder
    bool helper = true;                    // the reader helper is in the package
    // "(any)" asks for a failure without fixing its text.
    std::string failure;                   // empty: the run passes
};

TEST(PlatformSmokeAdapter, ReportsOverTheBuiltReaderAsTheMacReader) {
    const PlatformSmokeCase cases[] = {
        {"game not running", SMOKE_NO_GAME},
        {"game running", SMOKE_RUNNING_GAME},
        {"no splash picture", SMOKE_NO_GAME, false, true, "Mac preview offline smoke failed"},
        {"no helper", SMOKE_NO_GAME, true, false, "(any)"},
    };
    for (const PlatformSmokeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty path stands for a package built without the helper.
        const test::ReaderPackage package(c.helper ? fs::path(LORVANE_READER_PATH) : fs::path());
        package.answer(c.scenario);
        tracking::NativeReaderGateway gateway(package.environment());
        const test::TempDir assets;
        // Links in a folder of its own let a case leave out one picture without touching the
        // source assets.
        fs::create_symlink(test::source_assets_dir() / "lorvane_mark.png", assets.path() / "lorvane_mark.png");
        if (c.splash) {
            fs::create_symlink(test::source_assets_dir() / "login_splash.jpg", assets.path() / "login_splash.jpg");
        }
        const fs::path report = package.package().parent_path() / "platform.json";
        // The locator is told "darwin" whatever the host is, so the package is searched as on a
        // Mac.
        PlatformSmokeAdapter adapter(tracking::NativeReaderExecutableLocator("darwin", package.package()),
                                     assets.path(), &gateway);
        update::ClientSmokeProbe probe(adapter);
        const update::SmokeProbeRequest request(report, std::string(update::SMOKE_MODE_PLATFORM));
        const std::string text = failure_text([&] { (void)probe.run(request); });
        if (c.failure.empty()) {
            EXPECT_EQ(text, "(no failure)");
        } else if (c.failure != "(any)") {
            EXPECT_EQ(text, c.failure);
        } else {
            EXPECT_NE(text, "(no failure)");
        }
        // Without the helper the run ends before a report is written, whereas a missing picture
        // still leaves one with ok false.
        if (!c.helper) {
            EXPECT_FALSE(fs::exists(report));
            continue;
        }
        // A running game changes nothing here: both passing cases expect the same report, with
        // game_capture_tested false. A missing splash picture turns two values false, its own
        // entry and ok.
        const Value expected = Value::map({{"ok", c.splash},
                                           {"architecture", smoke_machine_name()},
                                           {"assets", Value::map({{"lorvane_mark.png", true}, {"login_splash.jpg", c.splash}})},
                                           {"reader_protocol_valid", true},
                                           {"game_capture_tested", false},
                                           {"authentication_tested", false},
                                           {"source", "macos-preview-offline-smoke"}});
        // Text is compared and not parsed values, so the file's layout counts too.
        EXPECT_EQ(test::read_file(report), write_json(expected, JsonFormat{",", ": ", false, true, 2}));
    }
}

}  // namespace
}  // namespace lorvane::ui
