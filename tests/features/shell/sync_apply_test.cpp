// The GUI-thread halves of the synchronisations over a recording window
// port, with universe 13's real datasets and the operation log on disk.

#include "features/shell/public_sync/sync_apply.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "account/published/publication_kit.h"
#include "features/shell/public_sync/registry_identity.h"
#include "support/fixtures.h"
#include "support/operation_log.h"

namespace lorvane::shell {
namespace {

using account::test_kit::universe_12;
using account::test_kit::universe_13;

// Stands in for the window and notes the name of each changing call in order, so a test can
// compare the whole sequence at once. The getters and the two status methods leave no entry in
// calls; the status texts are kept in fields.
class SyncApplyRecordingWindow : public SyncApplyPort {
public:
    explicit SyncApplyRecordingWindow(std::filesystem::path root) : root_(std::move(root)) {}

    std::filesystem::path profile_root() const override { return root_; }
    Value cached_registry() const override { return cached; }
    bool hard_reset_for_universe(const Value& previous, const Value& next) override {
        // The null test must come first, because the identity is then never taken from a missing
        // registry. Going from universe 12 to 13 gives "boundary-ran"; the same universe, or no
        // previous registry, gives "boundary".
        const bool ran = !previous.is_null() &&
                         card_registry_identity(previous).universe_uid != card_registry_identity(next).universe_uid;
        calls.push_back(ran ? "boundary-ran" : "boundary");
        return ran;
    }
    void commit_publication(const Value& registry, const Value& stats, const Value& classifier,
                            const Value& snapshot) override {
        // The order is fixed: registry, stats, classifier, snapshot. Tests read the parts by
        // position.
        committed = {registry, stats, classifier, snapshot};
        calls.emplace_back("commit");
    }
    void apply_registry(const Value& registry, bool force) override {
        // Kept so that cached_registry() answers with the new registry from here on, as after a
        // real apply.
        cached = registry;
        calls.push_back(force ? "apply-forced" : "apply");
    }
    void keep_global_snapshot(const Value&) override { calls.emplace_back("snapshot"); }
    bool has_published_meta() const override { return true; }
    void published_meta_publication(const Value&, const Value&) override { calls.emplace_back("inspector"); }
    void refresh_local() override { calls.emplace_back("refresh"); }
    void apply_orsendi(const Value&) override { calls.emplace_back("orsendi"); }
    Value global_snapshot() const override { return snapshot; }
    void schedule_global_load() override { calls.emplace_back("global-load"); }
    void show_status(const std::string& text) override { status = text; }
    void show_status_tooltip(const std::string& text) override { tooltip = text; }

    // Reads the operation log back from disk and turns each line into "phase detail", without the
    // time stamp, so that lines can be compared as plain text.
    [[nodiscard]] std::vector<std::string> phases() const {
        std::vector<std::string> out;
        const auto path = root_ / "logs" / "sync.log";
        // A missing log file means that nothing was logged and gives an empty list.
        if (!std::filesystem::exists(path)) return out;
        for (const std::string& line : test::file_lines(path)) {
            const std::string rest(test::after_stamp(line));
            // Two characters stand before the phase name, and "] " ends it. For ui_begin the end
            // is found at 10, so the name is the 10 - 2 = 8 characters from position 2, and the
            // detail starts at 12.
            out.push_back(rest.substr(2, rest.find("] ") - 2) + " " + rest.substr(rest.find("] ") + 2));
        }
        return out;
    }

    Value cached;
    std::vector<Value> committed;
    std::vector<std::string> calls;
    Value snapshot;
    // A marker no sync would write, so a test can tell that no status was shown at all.
    std::string status = "unchanged";
    std::string tooltip;

private:
    std::filesystem::path root_;
};

TEST(ApplyPublicSync, ASuccessfulSyncCommitsAppliesAndReportsUpToDate) {
    test::TempDir dir;
    SyncApplyRecordingWindow window(dir.path());
    const auto& u13 = universe_13();
    // The empty last member means that the publication did not fail.
    const PublicSyncResult result{u13.registry, u13.stats, u13.classifier, u13.snapshot, {}};
    apply_public_sync(window, result, std::chrono::steady_clock::now());

    // The window has no cached registry here, so the boundary is asked about but does not run, and
    // the registry is applied without force. The commit comes before the apply.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"boundary", "commit", "apply", "snapshot", "inspector",
                                                       "refresh"}));
    EXPECT_EQ(window.status, "The Lodge is up to date. Your next expedition awaits.");
    // The classifier version, the number of label maps and the duration vary, so they are matched
    // by pattern; the universe and the stats version are fixed by the dataset.
    EXPECT_TRUE(std::regex_match(window.tooltip,
                                 std::regex(R"(^Public state synced · U13 · stats v41 · classifier v\S+ · \d+ class )"
                                            R"(label maps · \d+ ms$)")))
        << window.tooltip;
    const auto phases = window.phases();
    // The count is asserted first because the checks below read fixed positions, up to 6.
    ASSERT_EQ(phases.size(), 7U);
    EXPECT_EQ(phases[0], "ui_begin applying public-state sync");
    EXPECT_EQ(phases[1], "ui_registry_done ok");
    EXPECT_EQ(phases[4], "ui_refresh_local_done ok");
    EXPECT_TRUE(std::regex_match(phases[5], std::regex(R"(^ui_apply \d+\.\dms$)"))) << phases[5];
    EXPECT_TRUE(std::regex_match(phases[6], std::regex(R"(^done \d+\.\dms$)"))) << phases[6];
}

TEST(ApplyPublicSync, AFailedPublicationAppliesTheCardsAndNamesTheFailure) {
    test::TempDir dir;
    SyncApplyRecordingWindow window(dir.path());
    window.cached = universe_12().registry;
    // Only the cards arrived: stats, classifier and snapshot are null and the last member carries
    // the reason.
    const PublicSyncResult result{universe_13().cards, Value(), Value(), Value(), "Server error 500"};
    apply_public_sync(window, result, std::chrono::steady_clock::now());

    // Moving from universe 12 to 13 runs the boundary, and the apply is then forced. Without a
    // publication there is no snapshot or inspector call.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"boundary-ran", "commit", "apply-forced", "refresh"}));
    ASSERT_EQ(window.committed.size(), 4U);
    EXPECT_TRUE(window.committed[1].is_null() && window.committed[2].is_null() && window.committed[3].is_null());
    EXPECT_EQ(window.status, "Cards synced · U13 · publication not refreshed: Server error 500");
    EXPECT_TRUE(window.tooltip.empty());
    // A search from position 0 only matches at the start of the line, so this checks that no
    // "done" phase was written after the failure.
    for (const std::string& phase : window.phases()) EXPECT_NE(phase.rfind("done ", 0), 0U) << phase;
}

TEST(ApplyUploadSync, TheRegistryIsReappliedOnlyWhenTheUploadIdentityMoved) {
    test::TempDir dir;
    SyncApplyRecordingWindow window(dir.path());
    const Value uploaded = Value::map({{"uploaded_matches", 1}, {"resolved", 0}, {"server_pending", 1},
                                       {"upload_errors", Value::list({})}});
    // The last argument is the registry to compare with. It is the same as the uploaded one, so
    // neither the boundary nor an apply is called and only the local view is refreshed.
    apply_upload_sync(window, UploadSyncResult{uploaded, universe_13().registry}, universe_13().registry);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"refresh"}));
    EXPECT_EQ(window.phases(), (std::vector<std::string>{"upload_done uploaded=1 resolved=0 pending=1 errors=0"}));
    EXPECT_EQ(window.status, "1 match(es) uploaded · 0 resolved · 1 server-pending");

    window.calls.clear();
    window.status = "unchanged";
    const Value failed = Value::map(
        {{"upload_errors", Value::list({Value::map({{"match_id", "m"}, {"error", "Server error 500"}})})}});
    // The window's own cached registry is still null, so "boundary-ran" shows that the previous
    // registry comes from the last argument and not from the window.
    apply_upload_sync(window, UploadSyncResult{failed, universe_13().registry}, universe_12().registry);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"boundary-ran", "apply-forced", "refresh"}));
    // The log on disk keeps growing over the calls, so position 0 still holds the line of the
    // first upload. The text begins with the old universe, 12.
    EXPECT_EQ(window.phases().at(1).rfind("upload_registry_changed (12, '", 0), 0U) << window.phases().at(1);
    EXPECT_EQ(window.status, "Match upload failed; kept in local history: Server error 500");

    window.status = "unchanged";
    // An empty upload result has nothing to report, so the status must keep its marker.
    apply_upload_sync(window, UploadSyncResult{Value::map({}), universe_13().registry}, universe_13().registry);
    EXPECT_EQ(window.status, "unchanged");
}

TEST(ApplyFullSync, StatusAndTheGlobalLoadOfAStaleSnapshot) {
    test::TempDir dir;
    SyncApplyRecordingWindow window(dir.path());
    window.cached = universe_13().registry;
    const double now = 1'800'000'000.0;
    const publications::RankContext legend("Legend", 500);
    // The snapshot is 3601 seconds old, one second more than an hour, and carries the same rank
    // context as the call, so its age is what calls for a new load.
    window.snapshot = Value::map({{"fetched_at", now - 3601}, {"format", "Standard"}, {"context", legend.to_dict()}});
    const Value uploaded = Value::map({{"uploaded_matches", 1}, {"resolved", 0}, {"server_pending", 1},
                                       {"upload_errors", Value::list({})}});
    // The null third member stands for no Orsendi data: the status says "not followed", yet the
    // window still receives the orsendi call.
    const FullSyncResult result{uploaded, universe_13().registry, Value()};

    // Passed by reference and owned by the caller, since it must last from one sync to the next.
    // The first call sets it to now because it starts a global load.
    double attempt_at = 0;
    apply_full_sync(window, result, now, legend, attempt_at);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"boundary", "apply", "orsendi", "global-load"}));
    EXPECT_EQ(attempt_at, now);
    // Only the start is compared, as the text after the opening bracket depends on the dataset.
    EXPECT_EQ(window.status.rfind("Synced · 1 uploaded · 0 resolved · 1 server-pending · Orsendi not followed · "
                                  "universe v13 (",
                                  0),
              0U)
        << window.status;

    window.calls.clear();
    // The snapshot is still the old one, but the last attempt was only 30 seconds ago, so no
    // second load is started.
    apply_full_sync(window, result, now + 30, legend, attempt_at);
    // 120 seconds after the attempt, under a rank context without the 500, there is no load
    // either. Since neither call starts one, attempt_at keeps the time of the first.
    apply_full_sync(window, result, now + 120, publications::RankContext("Legend"), attempt_at);
    for (const std::string& call : window.calls) EXPECT_NE(call, "global-load");
    EXPECT_EQ(attempt_at, now);
}

}  // namespace
}  // namespace lorvane::shell
