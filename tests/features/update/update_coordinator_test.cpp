/*
 * Drives the update coordinator through whole runs without a network or an installer. The fixture
 * fills its options with lambdas that record into one Ports value, and work handed to run waits
 * there until a test calls deliver(). A run so moves one job at a time: check, download, prepare,
 * then the hand-over to install_ready once can_install agrees. Because delivery is manual, a test
 * can look at the state between two steps, deliver late or twice, or put an error text in place of
 * a job's result.
 */
#include "features/update/update_coordinator.h"

#include <gtest/gtest.h>

#include <deque>

namespace lorvane::update {
namespace {

// The coordinator never looks into a plan: a token address stands for one.
InstallPlanPtr plan_token() {
    // The aliasing constructor with an empty owner gives a pointer that owns nothing, so nothing
    // is ever deleted through it. The int is static, so two tokens compare equal. Never
    // dereference the result: no InstallPlan lies there.
    static const int token = 0;
    return InstallPlanPtr(std::shared_ptr<const void>(), reinterpret_cast<const InstallPlan*>(&token));
}

struct Ports {
    struct Job {
        ProgressWork work;
        UpdateDelivery delivery;
    };
    // Work queued through run, oldest first. Nothing here runs by itself, so the size tells
    // whether a step was started.
    std::deque<Job> jobs;
    std::vector<UpdateDisplay> shown;
    std::vector<std::string> calls;
    std::vector<InstallPlanPtr> installed;
    // The answer of can_install; false holds a prepared update back.
    bool idle = true;
};

Value release(const std::string& version = "1.2.10") { return Value::map({{"version", version}, {"size", 5}}); }

class Coordinator : public ::testing::Test {
protected:
    Ports ports;

    // The lambdas capture the fixture, which outlives the coordinators because those are locals of
    // a test body.
    UpdateOptions options(bool automatic = true, bool store_managed = false) {
        UpdateOptions o;
        o.supported = true;
        o.store_managed = store_managed;
        o.platform = "win32";
        o.manifest_url = "https://r.test/releases/stable.json";
        o.public_key = "key";
        o.version = "1.2.18";
        o.automatic = automatic;
        o.run = [this](ProgressWork work, UpdateDelivery delivery) {
            ports.jobs.push_back({std::move(work), std::move(delivery)});
        };
        o.present = [this](const UpdateDisplay& d) { ports.shown.push_back(d); };
        // The fifth argument is left out of the record. The answer is 1.2.10 although the options
        // say 1.2.18: the tests expect the coordinator to offer what this port returns without
        // comparing versions itself.
        o.check_release = [this](const std::string& url, const std::string& key, const std::string& version,
                                 const std::string& platform, const std::string&) -> std::optional<Value> {
            ports.calls.push_back("check " + url + " " + key + " " + version + " " + platform);
            return release();
        };
        // Records when the job is made, not when its work runs, so a test sees the call before it
        // delivers. The returned path is the one the prepare step must receive.
        o.download_job = [this](Value r) {
            ports.calls.push_back("download " + r["version"].as_string());
            return ProgressWork{[](const ProgressReporter& report) -> WorkValue {
                report(100);
                return std::filesystem::path("/u/setup.exe");
            }};
        };
        o.prepare_job = [this](std::filesystem::path path, Value r, std::string platform) -> Work {
            ports.calls.push_back("prepare " + path.string() + " " + r["version"].as_string() + " " + platform);
            return [] { return WorkValue(plan_token()); };
        };
        o.open_store = [this] { ports.calls.push_back("store"); };
        o.install_ready = [this](InstallPlanPtr plan) { ports.installed.push_back(std::move(plan)); };
        o.can_install = [this] { return ports.idle; };
        return o;
    }

    // Delivers the oldest job: its own value, or the given failure.
    bool deliver(const std::string& error = "") {
        // The queue must not be empty. The job is taken off before its delivery is called, because
        // an accepted delivery can queue the next step through run.
        Ports::Job job = std::move(ports.jobs.front());
        ports.jobs.pop_front();
        // With an error the work is not run at all, and an empty value goes along with the text.
        // The result tells whether the delivery was accepted.
        return job.delivery(error.empty() ? job.work() : WorkValue{}, error);
    }
};

TEST_F(Coordinator, AutomaticRoadToInstall) {
    UpdateCoordinator c(options());
    c.check(false);
    EXPECT_EQ(c.snapshot().phase, UpdatePhase::checking);
    EXPECT_EQ(ports.shown.back(), (UpdateDisplay{.status = "Checking update…", .enabled = false}));
    ASSERT_EQ(ports.jobs.size(), 1U);
    EXPECT_EQ(ports.jobs[0].delivery.phase, UpdatePhase::checking);
    EXPECT_FALSE(ports.jobs[0].delivery.manual);
    c.check(false);  // busy
    EXPECT_EQ(ports.jobs.size(), 1U);

    EXPECT_TRUE(deliver());
    EXPECT_EQ(ports.calls.at(0), "check https://r.test/releases/stable.json key 1.2.18 win32");
    // Accepting the check shows two displays in a row: index 1 is the found release, and the last
    // is already the download. The reference holds only until the next display is pushed, since
    // the vector may move.
    const auto& found = ports.shown.at(1);
    EXPECT_EQ(found.status, "Install 1.2.10");
    EXPECT_EQ(found.tooltip, "Update and restart automatically. History and settings are preserved.");
    EXPECT_EQ(ports.shown.back(), (UpdateDisplay{.status = "Downloading…", .enabled = false}));
    EXPECT_EQ(c.snapshot().phase, UpdatePhase::downloading);

    // The download's work reports progress through its binding.
    std::vector<int> seen;
    // Running the work by hand delivers nothing: the job stays queued, and deliver() runs it once
    // more.
    ASSERT_EQ(ports.jobs.size(), 1U);
    (void)ports.jobs.front().work.bind_progress([&](int p) { seen.push_back(p); })();
    EXPECT_EQ(seen, std::vector<int>{100});
    EXPECT_TRUE(deliver());
    EXPECT_EQ(ports.shown.back(), (UpdateDisplay{.status = "Preparing update…"}));
    EXPECT_EQ(ports.calls.back(), "prepare /u/setup.exe 1.2.10 win32");

    // Set before the prepared plan is delivered, so that the coordinator finds can_install false
    // and keeps the plan waiting instead of handing it over.
    ports.idle = false;
    EXPECT_TRUE(deliver());
    EXPECT_EQ(c.snapshot().phase, UpdatePhase::waiting);
    EXPECT_TRUE(c.snapshot().busy);
    EXPECT_EQ(ports.shown.back(),
              (UpdateDisplay{.status = "Update ready · waiting for idle",
                             .enabled = false,
                             .tooltip = "The update will install and restart automatically after the current match "
                                        "or task finishes."}));
    c.resume_install();
    c.click();
    c.check(false);
    EXPECT_TRUE(ports.installed.empty());
    EXPECT_TRUE(ports.jobs.empty());
    ports.idle = true;
    // The first call hands the plan over; the second finds nothing waiting, so the plan is
    // installed once.
    c.resume_install();
    c.resume_install();
    ASSERT_EQ(ports.installed.size(), 1U);
    EXPECT_EQ(ports.installed[0], plan_token());
    EXPECT_EQ(c.snapshot().phase, UpdatePhase::installing);
    EXPECT_EQ(ports.shown.back(), (UpdateDisplay{.status = "Installing and restarting…"}));

    c.launch_failed("no shell");
    EXPECT_EQ(c.snapshot().phase, UpdatePhase::failed);
    EXPECT_EQ(ports.shown.back().tooltip, "Update could not start. no shell Automatic checks will retry.");
    EXPECT_TRUE(ports.shown.back().dialog_kind.empty());  // the run was started by the timer
}

TEST_F(Coordinator, GenerationFence) {
    UpdateCoordinator c(options(false));
    c.check(false);
    // A copy, because deliver() moves the job out of the queue and the same delivery is called
    // again afterwards.
    Ports::Job first = ports.jobs.front();
    EXPECT_TRUE(deliver());
    EXPECT_FALSE(first.delivery(std::optional<Value>(release("9.9.9")), ""));  // second call
    EXPECT_EQ((*c.snapshot().release)["version"].as_string(), "1.2.10");

    c.check(false);
    Ports::Job older = ports.jobs.front();
    ports.jobs.pop_front();
    c.checked(std::nullopt, "", false);  // lets a newer check start
    c.check(false);
    // This job belongs to the second check while the third is running, so its 3.0.0 is refused and
    // the newer job can still deliver.
    EXPECT_FALSE(older.delivery(std::optional<Value>(release("3.0.0")), ""));
    EXPECT_TRUE(deliver());
    // Each check started so far took one generation. The fourth check and the first close() bring
    // it to 5 below; the second close() adds nothing.
    EXPECT_EQ(c.snapshot().generation, 3U);

    // After close nothing completes, nothing starts and nothing is shown.
    c.check(false);
    // Copied but left in the queue, which is why one job is still counted at the end. A second one
    // would mean that a closed coordinator had started work.
    Ports::Job late = ports.jobs.front();
    c.close();
    const std::size_t shown = ports.shown.size();
    EXPECT_FALSE(late.delivery(std::optional<Value>(release()), ""));
    c.click();
    c.check(true);
    c.download();
    c.resume_install();
    c.checked(release(), "", true);
    c.downloaded("/x", "");
    c.prepared(plan_token(), "");
    c.launch_failed("x");
    c.close();
    EXPECT_EQ(ports.shown.size(), shown);
    EXPECT_EQ(ports.jobs.size(), 1U);
    EXPECT_TRUE(ports.installed.empty());
    const UpdateState state = c.snapshot();
    EXPECT_TRUE(state.closed);
    EXPECT_EQ(state.phase, UpdatePhase::closed);
    EXPECT_EQ(phase_name(state.phase), "closed");
    EXPECT_EQ(state.generation, 5U);
}

TEST_F(Coordinator, CheckOutcomesAndDialogs) {
    UpdateCoordinator c(options(false));
    c.check(false);
    // A timed failure changes only the label and the tooltip, without the error text; the manual
    // check below gets it in a dialog.
    EXPECT_TRUE(deliver("Release signature is invalid"));
    EXPECT_EQ(ports.shown.back(), (UpdateDisplay{.status = "Check updates",
                                                 .enabled = true,
                                                 .tooltip = "Update check failed. Automatic checks will retry; click "
                                                            "to retry now."}));
    EXPECT_EQ(c.snapshot().phase, UpdatePhase::failed);

    c.check(true);
    EXPECT_TRUE(ports.jobs.front().delivery.manual);
    EXPECT_TRUE(deliver("HTTP Error 503"));
    EXPECT_EQ(ports.shown.back().dialog_kind, "information");
    EXPECT_EQ(ports.shown.back().dialog_title, "Application updates");
    EXPECT_EQ(ports.shown.back().dialog_text, "Could not check for an update.\nHTTP Error 503");

    // Without automatic downloads a found release waits for a click.
    c.check(false);
    EXPECT_TRUE(deliver());
    EXPECT_EQ(c.snapshot().phase, UpdatePhase::available);
    EXPECT_EQ(ports.shown.back().status, "Install 1.2.10");
    EXPECT_TRUE(ports.jobs.empty());

    // A download failure after a click warns.
    c.click();
    EXPECT_EQ(ports.calls.back(), "download 1.2.10");
    EXPECT_TRUE(deliver("Installer hash does not match the signed release"));
    EXPECT_EQ(ports.shown.back(), (UpdateDisplay{.status = "Install 1.2.10",
                                                 .enabled = true,
                                                 .tooltip = "Update download failed. Installer hash does not match "
                                                            "the signed release Automatic checks will retry.",
                                                 .dialog_kind = "warning",
                                                 .dialog_title = "Update download failed",
                                                 .dialog_text = "Installer hash does not match the signed release"}));
    EXPECT_TRUE(c.snapshot().release);  // the next click downloads again
    EXPECT_FALSE(c.snapshot().busy);

    // A preparation failure is "could not start".
    c.click();
    EXPECT_TRUE(deliver());
    EXPECT_TRUE(deliver("Installer size does not match the signed release"));
    EXPECT_EQ(ports.shown.back().dialog_title, "Update could not start");
}

TEST_F(Coordinator, TimedDownloadFailureShowsNoDialog) {
    UpdateCoordinator c(options());
    c.check(false);
    EXPECT_TRUE(deliver());
    // This is the download that the automatic check started. No click stands behind it, so the
    // error goes into the tooltip only.
    EXPECT_TRUE(deliver("connection refused"));
    EXPECT_TRUE(ports.shown.back().dialog_kind.empty());
    EXPECT_EQ(ports.shown.back().tooltip, "Update download failed. connection refused Automatic checks will retry.");
}

TEST_F(Coordinator, ClickWithoutReleaseChecksThenDownloads) {
    UpdateCoordinator c(options(false));
    // The click is remembered in install_after_check, which lets the download follow the check
    // although automatic is off.
    c.click();
    EXPECT_TRUE(c.snapshot().install_after_check);
    ASSERT_EQ(ports.jobs.size(), 1U);
    EXPECT_TRUE(ports.jobs.front().delivery.manual);
    EXPECT_TRUE(deliver());
    EXPECT_FALSE(c.snapshot().install_after_check);
    EXPECT_EQ(c.snapshot().phase, UpdatePhase::downloading);
    EXPECT_EQ(ports.calls.back(), "download 1.2.10");

    // Nothing found: up to date, and the wish is cleared.
    UpdateOptions none = options(false);
    none.check_release = [](const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&) { return std::optional<Value>(); };
    Ports& p = ports;
    // The first coordinator's download is still at the front of the shared queue; without the
    // clear, deliver() would complete that job instead of the new check.
    p.jobs.clear();
    UpdateCoordinator d(none);
    d.click();
    EXPECT_TRUE(deliver());
    EXPECT_FALSE(d.snapshot().install_after_check);
    EXPECT_EQ(d.snapshot().phase, UpdatePhase::idle);
    EXPECT_EQ(ports.shown.back(), (UpdateDisplay{.status = "Check updates",
                                                 .enabled = true,
                                                 .dialog_kind = "information",
                                                 .dialog_title = "Application updates",
                                                 .dialog_text = "Lorvane 1.2.18 is up to date."}));
    EXPECT_TRUE(ports.jobs.empty());
}

TEST_F(Coordinator, StoreManagedAndUnsupported) {
    UpdateCoordinator store(options(true, true));
    store.check(false);
    EXPECT_TRUE(ports.calls.empty());
    store.check(true);
    store.click();
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"store", "store"}));
    EXPECT_TRUE(ports.jobs.empty());
    EXPECT_TRUE(ports.shown.empty());

    UpdateOptions off = options();
    off.supported = false;
    UpdateCoordinator unsupported(off);
    unsupported.check(true);
    unsupported.click();
    EXPECT_TRUE(ports.jobs.empty());
    // Still the two store calls from above: the unsupported coordinator added none.
    EXPECT_EQ(ports.calls.size(), 2U);
}

}  // namespace
}  // namespace lorvane::update
