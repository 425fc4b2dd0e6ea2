// The capture control on the Qt event loop of the test program's GUI thread,
// with the real 500 ms timer, real worker threads, the real reader and
// processor and a real account database; the recording port stands in for
// the window.
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "base/json.h"
#include "runtime/named_thread.h"
#include "store/persistent_data.h"
#include "support/capture_logs.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "tracking/live/capture_control.h"
#include "tracking/live/recording_port.h"
#include "ui/core/qt_event_loop.h"

namespace lorvane::ui {
namespace {

// Upper bound for the waits, not a delay: qWaitFor returns as soon as its condition holds. It
// leaves room for about sixty ticks of the 500 ms timer.
constexpr int CAPTURE_CONTROL_QT_WAIT_MS = 30000;

TEST(CaptureControlQt, AnAppendedGameIsCapturedThenDetectionStops) {
    lorvane::test::TempDir dir;
    lorvane::test::CaptureLogFolder logs(dir.path() / "logs");
    const auto database = dir.path() / "profile" / "account" / "matches.sqlite3";
    // The database sits inside the profile root given to the control below, and its folder has to
    // exist before the store opens the file.
    std::filesystem::create_directories(database.parent_path());
    auto store = std::make_shared<store::PersistentDataManager>(database);
    const auto registry = lorvane::test::run_test_tool({"card-registry",
                                               lorvane::test::shared_fixture("cards/build-240397/cards.collectible.json").string(),
                                               "--universe", "1", "--uid", "u-1", "--patch", "35.2.0.0"});
    ASSERT_EQ(registry.exit_code, 0) << registry.err;
    (void)store->cache("card_universe_registry", parse_json(registry.out));

    tracking::test_support::RecordingPort port(*store);
    port.path_text = logs.install_dir().string();
    {
        // The inner block ends the control before the threads are joined. The context comes first
        // because the event loop keeps a pointer to it, so it is destroyed after the control.
        QObject context;
        tracking::CaptureControlSetup setup;
        setup.store = store;
        setup.profile_root = dir.path() / "profile";
        setup.results = std::make_shared<runtime::ResultBuffer>();
        setup.loop = std::make_shared<QtEventLoop>(&context);
        setup.port = &port;
        tracking::CaptureControl control(std::move(setup));
        control.toggle_capture();
        ASSERT_TRUE(control.detecting());
        const std::string watching = std::string("Watching ") + lorvane::test::CAPTURE_SESSION_NAME;
        // The game is appended only after the watching text appears, so it counts as new data in a
        // folder already being watched. qWaitFor also runs the event loop that the timer needs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return port.capture_status == watching; }, CAPTURE_CONTROL_QT_WAIT_MS)) << port.capture_status;

        logs.append_copy(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return port.status == tracking::CAPTURE_MATCH_SENDING; }, CAPTURE_CONTROL_QT_WAIT_MS))
            << port.status;
        EXPECT_EQ(port.status, "Match captured. Sending to server…");
        EXPECT_TRUE(port.saw("live_upload"));

        control.toggle_capture();
        // Stopping completes on the event loop, so the detecting flag and the lock are checked
        // after the stopped text has arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return port.capture_status == tracking::CAPTURE_STOPPED; }, CAPTURE_CONTROL_QT_WAIT_MS))
            << port.capture_status;
        EXPECT_EQ(port.capture_status, "Detection stopped.");
        EXPECT_FALSE(control.detecting());
        EXPECT_FALSE(control.capture_lock().locked());
        control.shutdown();
    }
    // Joining here, with the store, port, logs and temporary folder still in scope, keeps a worker
    // from outliving what it uses.
    runtime::join_named_threads();
}

}  // namespace
}  // namespace lorvane::ui
