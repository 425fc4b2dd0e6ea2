// The release self-test over a synthetic package: the real sign-in dialog and
// main window offscreen, the real transport with its override, the real
// certificate context and related-card resolver. Credentials go to a
// file-backed store, since this platform's credential store keeps nothing.
#include "ui/reports/report_modes.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "net/https.h"
#include "runtime/job_lane.h"
#include "ui/core/jobs.h"
#include "support/ed25519_keys.h"
#include "support/fixtures.h"
#include "support/smoke_package.h"
#include "ui/shell/window.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

// One file per origin below a temporary folder.
class FileCredentialStore {
public:
    [[nodiscard]] SmokeCredentials credentials() {
        return {[this](std::string_view origin) -> std::optional<std::string> {
                    const fs::path path = item(origin);
                    if (!fs::exists(path)) return std::nullopt;
                    return test::read_file(path);
                },
                [this](std::string_view origin, std::string_view value) {
                    std::ofstream out(item(origin), std::ios::binary | std::ios::trunc);
                    out << value;
                    return static_cast<bool>(out);
                },
                [this](std::string_view origin) { return fs::remove(item(origin)); }};
    }
    [[nodiscard]] bool empty() const { return fs::is_empty(dir_.path()); }

private:
    [[nodiscard]] fs::path item(std::string_view origin) const { return dir_.path() / sha256_hex(origin); }
    test::TempDir dir_;
};

struct ReleaseRunWorld {
    test::SmokePackage package;
    test::TempDir out;
    test::TempDir temporary;
    FileCredentialStore store;
    test::Ed25519Key key;
    fs::path report = out.path() / "r.json";
    std::vector<fs::path> profiles;

    explicit ReleaseRunWorld(bool with_catalog = true) : package(with_catalog) {}

    [[nodiscard]] ReleaseSmokeOptions options() {
        ReleaseSmokeOptions options;
        options.package_root = package.root();
        options.credentials = store.credentials();
        options.update_public_key = key.public_key_base64();
        options.temporary_folder = [this] {
            const fs::path folder = temporary.path() / ("profile-" + std::to_string(profiles.size()));
            fs::create_directories(folder);
            profiles.push_back(folder);
            return folder;
        };
        return options;
    }

    [[nodiscard]] std::string stage() const { return parse_json(test::read_file(report))["stage"].as_string(); }
};

std::string failure_text(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(ReleaseSmokeAdapter, FullRunWritesTheReportPicturesAndAnEmptyCrashLogOffline) {
    ReleaseRunWorld world;
    const auto transport_before = net::shared_transport();
    ReleaseSmokeOptions options = world.options();
    std::string request_failure;
    options.main_window_shown = [&](Window&) {
        request_failure = failure_text([] {
            net::Request request;
            request.url = "https://127.0.0.1:9/ping";
            (void)net::urlopen(request, net::OpenOptions{net::DEFAULT_TIMEOUT, 1024});
        });
    };
    const update::SmokeReport report = run_release_self_test(world.report, std::move(options));
    EXPECT_TRUE(report.ok());
    const Value written = parse_json(test::read_file(world.report));
    EXPECT_EQ(written, report.values());
    EXPECT_EQ(test::read_file(world.report).back(), '}');
    EXPECT_EQ(request_failure, "Offline release smoke test");

    const QImage login(QString::fromStdString((world.out.path() / "r.login.png").string()), "PNG");
    const QImage main(QString::fromStdString((world.out.path() / "r.main.png").string()), "PNG");
    EXPECT_FALSE(login.isNull());
    EXPECT_FALSE(main.isNull());
    EXPECT_GE(main.width(), WINDOW_MIN_WIDTH);
    EXPECT_TRUE(fs::exists(world.out.path() / "r.crash.log"));
    EXPECT_EQ(fs::file_size(world.out.path() / "r.crash.log"), 0U);

    EXPECT_EQ(net::shared_transport(), transport_before);
    ASSERT_EQ(world.profiles.size(), 1U);
    EXPECT_FALSE(fs::exists(world.profiles.front()));
    EXPECT_TRUE(world.store.empty());
}

TEST(ReleaseSmokeAdapter, WorkerChecksFailOffTheGuiThreadAndWithoutACompletion) {
    {
        ReleaseRunWorld world;
        ReleaseSmokeOptions options = world.options();
        options.worker_delivery = [](std::function<void()> completion) {
            std::thread worker(std::move(completion));
            worker.join();
        };
        EXPECT_EQ(failure_text([&] { (void)run_release_self_test(world.report, std::move(options)); }),
                  "Worker callback left the GUI thread");
        EXPECT_EQ(world.stage(), "login_restore_callback");
        EXPECT_FALSE(fs::exists(world.profiles.front()));
    }
    {
        ReleaseRunWorld world;
        ReleaseSmokeOptions options = world.options();
        options.worker_delivery = [](const std::function<void()>&) {};
        EXPECT_EQ(failure_text([&] { (void)run_release_self_test(world.report, std::move(options)); }),
                  "Queued worker signal failed");
        EXPECT_FALSE(fs::exists(world.profiles.front()));
    }
}

TEST(ReleaseSmokeAdapter, AWindowWorkerThatNeverFinishesFailsTheClose) {
    ReleaseRunWorld world;
    std::promise<void> release;
    const std::shared_future<void> held = release.get_future().share();
    ReleaseSmokeOptions options = world.options();
    options.main_window_shown = [held](Window& window) {
        (void)window.jobs().start(
            [held]() -> Value {
                held.wait();
                return Value();
            },
            [](Value, std::string) {});
    };
    const std::string text = failure_text([&] { (void)run_release_self_test(world.report, std::move(options)); });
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
    EXPECT_EQ(test::read_file(world.report), "{\"ok\": false, \"stage\": \"imports\"}");
    EXPECT_EQ(net::shared_transport(), transport_before);
    EXPECT_TRUE(world.profiles.empty());
}

TEST(ReleaseSmokeAdapter, OfflineTransportRefusesEveryRequest) {
    const net::ScopedTransportOverride offline(offline_smoke_transport());
    net::Request request;
    request.url = "https://release-probe.invalid/api/v1/me";
    try {
        (void)net::urlopen(request, net::OpenOptions{net::DEFAULT_TIMEOUT, 1024});
        FAIL() << "a request went out";
    } catch (const net::TransportError& e) {
        EXPECT_STREQ(e.what(), "Offline release smoke test");
    }
}

}  // namespace
}  // namespace lorvane::ui
