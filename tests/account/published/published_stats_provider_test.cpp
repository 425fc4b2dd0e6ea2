// The Advisor's statistics provider through a real Api against the public
// runtime on loopback.

#include "account/published/published_stats_provider.h"

#include <gtest/gtest.h>

#include "account/api_test_kit.h"
#include "account/published/published_runtime.h"
#include "account/published/stats_test_kit.h"
#include "account/server/api.h"
#include "base/error.h"
#include "support/expect_error.h"
#include "support/published_runtime.h"

namespace lorvane::account {
namespace {

using namespace test_kit;

class StatsProvider : public ::testing::Test, protected ApiWorld {
protected:
    test::PublishedRuntime runtime{7, "u-7", "1", {"CORE_A", "CORE_B"}};
    const contract::TimeBucketClock clock{[] { return 1776946500.0; }};
    const publications::RankContext context{"Legend"};

    // Serves the publication with the pointer's identity fields replaced.
    void publish(const Value& publication, std::vector<Value::Entry> pointer_changes = {}) {
        runtime.set_stats(41, publication);
        runtime.set_manifest_member("stats", with(runtime.manifest()["stats"], std::move(pointer_changes)));
        runtime.serve(public_server);
    }
    [[nodiscard]] Value fetch() {
        return PublishedStatsProvider(public_api(), clock).fetch(context, "ALL", "Standard");
    }
};

TEST_F(StatsProvider, MatchingPointerGivesTheDecodedSnapshot) {
    const Value publication = cumulative_stats();
    publish(publication);
    const Value snapshot = fetch();
    EXPECT_EQ(snapshot, PublishedStatsProvider::from_artifact(publication, context, "ALL", "Standard", clock));
    EXPECT_EQ(snapshot["fetched_at"], Value(1776946500.0));
    EXPECT_TRUE(snapshot.contains("voting"));
}

TEST_F(StatsProvider, IdentityMismatchesAreRefused) {
    const Value publication = cumulative_stats();
    ASSERT_EQ(publication["universe_id"], Value(7));
    // The artifact names universe 8 while the pointer names 7.
    publish(with(publication, {{"universe_id", 8}}));
    test::expect_error<ValueError>([&] { (void)fetch(); }, "Stats active/artifact universe mismatch");
    // Classifier 12 in the pointer against 13 in the artifact.
    publish(with(publication, {{"classifier_version", 13}}), {{"classifier_version", 12}});
    test::expect_error<ValueError>([&] { (void)fetch(); }, STATS_POINTER_CLASSIFIER_MISMATCH);
    // A pointer without version asks for version 0, which the client refuses.
    publish(publication, {{"version", Value()}});
    test::expect_error<ApiError>([&] { (void)fetch(); }, "Invalid public stats version");
}

}  // namespace
}  // namespace lorvane::account
