/*
 * Runs the update controller on the Qt event loop against a loopback server that serves a signed
 * release description and the zip it describes. The fixture writes an installed 1.2.18 bundle and
 * a 1.2.19 release, while a stub host and a stub launcher record quits and launches instead of
 * performing them. Tests steer the controller through the host's idle flags, the served answers
 * and the options, then read the outcome from the button, the phase and the recorded calls. Timers
 * and results need a turning event loop, so waits go through QTest, and work in progress is left
 * to settle before the fixture is torn down.
 */
#include "ui/update/update_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <fstream>
#include <sstream>

#include "base/sha256.h"
#include "features/update/install_test_support.h"
#include "features/update/installer_download.h"
#include "features/update/release.h"
#include "features/update/update_test_support.h"
#include "support/ed25519_keys.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/test_pki.h"
#include "support/test_transport.h"
#include "ui/core/command_group.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;
using update::testing::quoted;

// Stands in for the application window that owns the updater. The idle flags are plain fields, so
// a test can flip one between two turns of the event loop and the controller sees the new value at
// its next query.
class UpdateTestHost final : public UpdateHost {
public:
    explicit UpdateTestHost(fs::path root) : root_(std::move(root)) {}
    QWidget* update_window() override { return &window; }
    [[nodiscard]] fs::path update_profile_root() const override { return root_; }
    [[nodiscard]] bool update_capture_idle() const override { return capture_idle; }
    [[nodiscard]] bool update_account_idle() const override { return account_idle; }
    [[nodiscard]] bool update_collection_idle() const override { return collection_idle; }
    // Counts the request instead of quitting, so the test goes on running and can also notice a
    // second quit.
    void close_and_quit() override { ++quits; }

    QWidget window;
    bool capture_idle = true;
    bool account_idle = true;
    bool collection_idle = true;
    int quits = 0;

private:
    fs::path root_;
};

// The style shows only the icon, yet the text is still stored, which lets the tests read the
// controller's status from text(). The parent owns the button, so nobody deletes it by hand.
QToolButton* update_test_button(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setText(QStringLiteral("Check for updates"));
    return button;
}

// The search is recursive and includes hidden boxes. A box that was closed but not yet deleted
// still counts, so an empty list means that none is left at all.
QList<QMessageBox*> update_boxes(QWidget& window) { return window.findChildren<QMessageBox*>(); }

// The release server, a signed darwin release of a bundle and the running
// bundle it replaces.
class UpdateControllerRoad : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the pki needs the directory, the
    // transport and the server need the pki, and the button needs the host's window. Moving one
    // above what it uses would read an object that is not built yet.
    test::TempDir dir;
    test::TestPki pki{dir.path()};
    std::shared_ptr<const net::HttpsTransport> transport = test::test_transport(pki);
    test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    // The same key signs the envelope in serve_release and gives its public half to
    // darwin_options; two different keys would make the signature check fail.
    const test::Ed25519Key key;
    UpdateTestHost host{dir.path() / "profile"};
    QToolButton* button = update_test_button(&host.window);
    std::shared_ptr<update::testing::LibzipInstallTools> tools =
        std::make_shared<update::testing::LibzipInstallTools>();
    // Plans are copied here by the launcher in darwin_options, so size() is the number of launches
    // that succeeded.
    std::vector<update::InstallPlan> launched;
    // While empty, launches succeed. Any other text makes the launcher throw an UpdateError
    // carrying it.
    std::string launch_error;
    std::string zip_bytes;
    const std::string zip_name = "Lorvane-1.2.19-macOS-arm64-preview.zip";

    void SetUp() override {
        // This is the older bundle that the update replaces; darwin_options points the running
        // executable into it.
        update::testing::write_bundle(dir.path() / "Apps/Lorvane.app", "1.2.18");
        std::vector<update::testing::ZipEntry> entries = update::testing::bundle_entries("1.2.19");
        // A few blocks, so the download reports progress on the way.
        std::string filler(3 * 1048576 + 4096, 'z');
        entries.push_back(update::testing::zip_file("Lorvane.app/Contents/Resources.bin", filler));
        const fs::path zip = dir.path() / "release.zip";
        update::testing::write_zip(zip, entries);
        // The zip is read back in binary mode, so the size and the hash in the release description
        // are computed from exactly the bytes the server sends.
        std::ifstream in(zip, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        zip_bytes = bytes.str();
        // Must come after zip_bytes is filled, as both the description and the installer route are
        // built from it.
        serve_release();
    }

    // Registers the description and the installer. A test may call it again before a check to
    // serve the same release with a slow installer; the delay applies to the zip only, so the
    // description still answers at once.
    void serve_release(std::chrono::milliseconds installer_delay = std::chrono::milliseconds(0)) {
        const std::string origin = server.url("");
        // Each value is raw JSON text. Strings therefore pass through quoted(), while
        // schema_version and size go in bare as numbers.
        const update::testing::Members members = {
            {"schema_version", "1"},
            {"product", quoted("Lorvane")},
            {"channel", quoted("stable")},
            {"version", quoted("1.2.19")},
            {"platform", quoted("darwin")},
            {"architecture", quoted("arm64")},
            {"filename", quoted(zip_name)},
            {"url", quoted(origin + "/releases/macos/" + zip_name)},
            {"size", std::to_string(zip_bytes.size())},
            {"sha256", quoted(sha256_hex(zip_bytes))}};
        server.route("GET", "/releases/macos/stable-arm64.json",
                     test::Answer{.body = update::testing::signed_envelope(key, update::testing::object_text(members))});
        server.route("GET", "/releases/macos/" + zip_name, test::Answer{.body = zip_bytes, .delay = installer_delay});
    }

    // Counts exact matches of the request target, which lets a test tell description requests from
    // zip requests; server.request_count() lumps them together.
    [[nodiscard]] std::size_t requests_to(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.target == path ? 1 : 0;
        return count;
    }

    // Sets the platform and machine explicitly, so the macOS path runs on whichever system the
    // tests are built for. Tests change single fields of the returned copy before they build a
    // controller.
    UpdateControllerOptions darwin_options() {
        UpdateControllerOptions options;
        options.platform = "darwin";
        options.machine = "arm64";
        options.installed_application = true;
        // The controller does not request this path as given: for darwin on arm64 it is expected
        // to turn it into /releases/macos/stable-arm64.json, the route that serve_release
        // registers.
        options.manifest_url = server.url("/releases/stable.json");
        options.public_key = key.public_key_base64();
        options.transport = transport;
        update::InstallEnvironment env;
        env.executable = dir.path() / "Apps/Lorvane.app/Contents/MacOS/Lorvane";
        // A made-up process id, recognisable later as an argument of the launch command.
        env.pid = 4242;
        env.home = dir.path() / "home";
        fs::create_directories(env.home);
        env.tools = tools;
        options.environment = env;
        options.launcher = [this](const update::InstallPlan& plan) -> std::int64_t {
            // Throws before the plan is recorded, so launched stays empty after a failed launch.
            if (!launch_error.empty()) throw update::UpdateError(launch_error);
            launched.push_back(plan);
            return 1;
        };
        return options;
    }
};

// No platform is set in the options here, and the controller must then stay passive: timers off,
// button disabled, and the configured manifest address dropped.
TEST_F(UpdateControllerRoad, ThisPlatformShowsUnavailableAndRequestsNothing) {
    UpdateControllerOptions options;
    options.manifest_url = server.url("/releases/stable.json");
    options.transport = transport;
    auto* controller = new UpdateController(host, button, {}, nullptr, options);
    EXPECT_FALSE(controller->supported());
    EXPECT_EQ(button->text().toStdString(), "Updates unavailable on this platform");
    EXPECT_EQ(button->accessibleDescription().toStdString(), UPDATES_UNAVAILABLE_STATUS);
    EXPECT_EQ(button->toolTip().toStdString(), UPDATES_UNAVAILABLE_STATUS);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(controller->check_timer()->isActive());
    EXPECT_FALSE(controller->install_timer()->isActive());
    EXPECT_TRUE(controller->manifest_url().empty());
    controller->check(true);
    controller->click();
    // Gives a request started by check() or click() time to reach the server; without this turn of
    // the event loop the zero count would prove little.
    QTest::qWait(50);
    EXPECT_EQ(server.request_count(), 0U);
    EXPECT_TRUE(controller->writes().idle());
    controller->close();
    EXPECT_TRUE(controller->closed());
}

// With a package identity the controller hands updates over to the Store. The link opener's result
// picks the branch: true ends the click there, false brings up a box with instructions.
TEST_F(UpdateControllerRoad, StorePackagedRunsNoTimerAndOpensTheStore) {
    std::vector<QUrl> opened;
    bool opens = true;
    UpdateControllerOptions options;
    options.platform = "win32";
    options.machine = "amd64";
    options.package_identity = true;
    options.transport = transport;
    options.link_opener = [&](const QUrl& url) {
        opened.push_back(url);
        return opens;
    };
    auto* controller = new UpdateController(host, button, {}, nullptr, options);
    EXPECT_TRUE(controller->store_managed());
    EXPECT_EQ(button->text().toStdString(), "Microsoft Store updates");
    EXPECT_EQ(button->toolTip().toStdString(), "Lorvane 1.2.18 · Application updates are managed by Microsoft Store");
    EXPECT_FALSE(controller->check_timer()->isActive());
    EXPECT_FALSE(controller->install_timer()->isActive());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("ms-windows-store://downloadsandupdates")));
    EXPECT_TRUE(update_boxes(host.window).empty());
    // The opener captured this flag by reference, so the second click takes the failure branch.
    opens = false;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2U);
    const auto boxes = update_boxes(host.window);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.front()->windowTitle().toStdString(), "Microsoft Store updates");
    EXPECT_EQ(boxes.front()->text().toStdString(), "Open Microsoft Store and check for Lorvane updates in Library.");
    EXPECT_EQ(boxes.front()->textFormat(), Qt::PlainText);
    EXPECT_EQ(boxes.front()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::activeModalWidget(), boxes.front());
    boxes.front()->close();
    // One turn of the event loop handles what closing the box has queued.
    QTest::qWait(0);
    EXPECT_EQ(server.request_count(), 0U);
    EXPECT_EQ(controller->updates_uri().toStdString(), STORE_UPDATES_URI);
}

// Follows the whole automatic path without ever calling check() or click(): the controller's own
// timers start the check, and later the install. The host is busy at first, so the prepared update
// has to wait.
TEST_F(UpdateControllerRoad, ChecksDownloadsPreparesAndLaunchesOnceIdle) {
    host.capture_idle = false;  // a game in progress
    std::vector<std::string> progress_texts;
    std::vector<int> percents;
    std::vector<bool> enabled_during;
    auto* controller = new UpdateController(host, button, {}, nullptr, darwin_options());
    // Samples the button at the moment of the signal, because its text and enabled state have
    // moved on by the time the waits return. Using the window as context ends the connection with
    // the window.
    QObject::connect(controller, &UpdateController::progress, &host.window, [&](int percent) {
        progress_texts.push_back(button->text().toStdString());
        percents.push_back(percent);
        enabled_during.push_back(button->isEnabled());
    });
    QSignalSpy checked(controller, &UpdateController::checked);
    QSignalSpy prepared(controller, &UpdateController::prepared);
    EXPECT_EQ(button->toolTip().toStdString(),
              "Lorvane 1.2.18 · Verified updates install and restart automatically when idle");
    // 900000 ms is 15 minutes, far longer than this test waits, so the first check below cannot
    // come from a full period of this timer.
    EXPECT_EQ(controller->check_timer()->interval(), 900000);
    EXPECT_TRUE(controller->check_timer()->isActive());
    EXPECT_EQ(controller->install_timer()->interval(), 1700);
    EXPECT_TRUE(controller->install_timer()->isActive());
    EXPECT_EQ(controller->manifest_url(), server.url("/releases/macos/stable-arm64.json"));

    // The first check is held back after start-up: nothing may be requested in these 2.5 seconds,
    // and the description must be fetched within the 5 seconds that follow.
    QTest::qWait(2500);
    EXPECT_EQ(server.request_count(), 0U);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests_to("/releases/macos/stable-arm64.json") == 1U; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.size() == 1; }, 20000));
    EXPECT_EQ(checked.size(), 1);
    EXPECT_EQ(requests_to("/releases/macos/" + zip_name), 1U);
    ASSERT_FALSE(progress_texts.empty());
    for (const auto& text : progress_texts) EXPECT_TRUE(text.starts_with("Downloading ")) << text;
    // The last report is the whole download, and the button shows it even
    // when the download's operation ended before the report was read (a
    // loaded machine).
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(progress_texts.back(), "Downloading 100%");
    for (const bool enabled : enabled_during) EXPECT_FALSE(enabled);

    ASSERT_TRUE(QTest::qWaitFor([&] { return button->text().toStdString() == std::string(update::TEXT_WAITING); }, 5000));
    // 1900 ms is longer than the 1700 ms install interval, so at least one install tick falls into
    // the wait and must find the host busy.
    QTest::qWait(1900);
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(controller->state().phase, update::UpdatePhase::waiting);

    // Idle, but a modal box still holds the install back.
    host.capture_idle = true;
    auto* box = new QMessageBox(QMessageBox::Information, "x", "y", QMessageBox::Ok, &host.window);
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once, whereas exec() would run a nested loop and block the test on this
    // line.
    box->open();
    QTest::qWait(1900);
    EXPECT_TRUE(launched.empty());
    box->close();
    delete box;
    // With the box gone and the host idle, a following install tick launches without any further
    // prompting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launched.size() == 1U; }, 5000));
    EXPECT_EQ(host.quits, 1);
    const update::InstallPlan& plan = launched.front();
    // The size is asserted first because the checks below index into the command: the process id
    // is at 2 and the bundle to replace at 4.
    ASSERT_EQ(plan.command.size(), 6U);
    EXPECT_EQ(plan.command[0], "/bin/sh");
    EXPECT_EQ(plan.command[2], "4242");
    EXPECT_EQ(plan.command[4], (dir.path() / "Apps/Lorvane.app").string());
    EXPECT_EQ(plan.log, dir.path() / "profile/updates/install.log");
    const auto status = controller->operation_status();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->active());
    // Waits through another install interval: a launched update must not be launched again.
    QTest::qWait(1900);
    EXPECT_EQ(launched.size(), 1U);
    controller->close();
    EXPECT_FALSE(controller->install_timer()->isActive());
    // Background work may still use the server and the temporary directory, so it has to finish
    // before the fixture destroys them.
    EXPECT_TRUE(controller->writes().wait_idle(std::chrono::seconds(10)));
}

// The host is idle from the start, so the update runs straight on to the launcher, which throws.
// The failure must end in the failed phase without quitting.
TEST_F(UpdateControllerRoad, AFailedLaunchKeepsTheWindowOpen) {
    launch_error = "Could not start /bin/sh";
    auto* controller = new UpdateController(host, button, {}, nullptr, darwin_options());
    controller->check(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->state().phase == update::UpdatePhase::failed; }, 25000));
    ASSERT_TRUE(controller->operation_status());
    // The launch error is reported through the phase and the tooltip, not collected among the
    // errors of the writes.
    EXPECT_EQ(controller->writes().errors(), std::vector<std::string>{});
    EXPECT_EQ(controller->state().phase, update::UpdatePhase::failed);
    EXPECT_EQ(host.quits, 0);
    EXPECT_TRUE(launched.empty());
    // rfind with position 0 matches only at the start, so the tooltip may go on after the error
    // text.
    EXPECT_EQ(button->toolTip().toStdString().rfind("Update could not start. Could not start /bin/sh", 0), 0U)
        << button->toolTip().toStdString();
    EXPECT_TRUE(button->isEnabled());
    controller->close();
    EXPECT_TRUE(controller->writes().wait_idle(std::chrono::seconds(10)));
}

TEST_F(UpdateControllerRoad, ClicksDuringADownloadAndResultsAfterCloseAreDropped) {
    // Holds back the zip for 1.5 seconds, which leaves time to click and then close while the
    // download is still under way.
    serve_release(std::chrono::milliseconds(1500));
    UpdateControllerOptions options = darwin_options();
    options.installed_application = false;  // a found release waits for a click
    auto* controller = new UpdateController(host, button, {}, nullptr, options);
    QSignalSpy downloaded(controller, &UpdateController::downloaded);
    controller->check(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->state().phase == update::UpdatePhase::available; }, 10000));
    QTest::mouseClick(button, Qt::LeftButton);
    // Waits until the server has seen the request, so the checks below run inside the delayed
    // download and not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests_to("/releases/macos/" + zip_name) == 1U; }, 5000));
    EXPECT_EQ(controller->state().phase, update::UpdatePhase::downloading);
    EXPECT_FALSE(button->isEnabled());
    controller->click();  // the command path, as the button's own is disabled
    QTest::qWait(100);
    EXPECT_EQ(controller->state().phase, update::UpdatePhase::downloading);
    EXPECT_EQ(requests_to("/releases/macos/" + zip_name), 1U);
    // Closing stops the download; its late result reaches nothing.
    controller->close();
    EXPECT_TRUE(controller->writes().wait_idle(std::chrono::seconds(20)));
    QTest::qWait(100);
    EXPECT_EQ(downloaded.size(), 0);
    EXPECT_TRUE(update_boxes(host.window).empty());
    // The stop shows up as exactly one error, the installer's own stop message; a second entry
    // would mean that something else failed as well.
    EXPECT_EQ(controller->writes().errors(), std::vector<std::string>{std::string(update::INSTALLER_STOPPED)});
    // The folder need not exist. If it does, it must be empty, since a stopped download may leave
    // no partial file behind.
    if (fs::exists(dir.path() / "profile/updates")) {
        for (const auto& entry : fs::directory_iterator(dir.path() / "profile/updates")) {
            ADD_FAILURE() << "left in the download folder: " << entry.path();
        }
    }
    // A manual check whose answer comes after the close shows no box either.
    auto* second = new UpdateController(host, update_test_button(&host.window), {}, nullptr, darwin_options());
    server.route("GET", "/releases/macos/stable-arm64.json", test::Answer{.status = 503, .delay = std::chrono::milliseconds(300)});
    // No event loop turn lies between the check and the close, and the answer is delayed by 300
    // ms, so the result arrives at a closed controller.
    second->check(true);
    second->close();
    EXPECT_TRUE(second->writes().wait_idle(std::chrono::seconds(20)));
    QTest::qWait(100);
    EXPECT_TRUE(update_boxes(host.window).empty());
    EXPECT_EQ(second->state().phase, update::UpdatePhase::closed);
}

TEST_F(UpdateControllerRoad, AResultForADestroyedControllerIsDropped) {
    serve_release();
    server.route("GET", "/releases/macos/stable-arm64.json", test::Answer{.status = 503, .delay = std::chrono::milliseconds(300)});
    auto* controller = new UpdateController(host, button, {}, nullptr, darwin_options());
    controller->check(true);
    // Keeps the operation store alive past the controller, as it is the only way left to see when
    // the check has ended.
    std::shared_ptr<runtime::OperationStateStore> operations = controller->operations();
    delete controller;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto status = operations->snapshot(UPDATE_OPERATION_KEY);
        if (status && !status->active()) break;
        // Sleeping through qWait also delivers queued events, so a result sent to the deleted
        // controller would surface here.
        QTest::qWait(20);
    }
    // The operation can be marked as ended before its result reaches the GUI thread, so the loop
    // turns a little longer before the boxes are counted.
    QTest::qWait(100);
    EXPECT_TRUE(update_boxes(host.window).empty());
}

}  // namespace
}  // namespace lorvane::ui
