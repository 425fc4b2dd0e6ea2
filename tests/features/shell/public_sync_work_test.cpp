// The account-lane work of the window's synchronisations, through a real Api
// against a public runtime of universe 13 on loopback HTTPS.

#include "features/shell/public_sync/sync_work.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "account/api_test_kit.h"
#include "account/published/publication_kit.h"
#include "account/server/api.h"
#include "base/error.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/operation_log.h"
#include "support/published_runtime.h"

namespace lorvane::shell {
namespace {

using namespace account::test_kit;

// A classifier edition the classifier step accepts for universe 13's cards.
Value edition_of(std::int64_t universe, std::int64_t version) {
    // The mask_bits come from universe 13's cards whatever universe is passed in.
    return changed(classifier_of(universe, version), {{"mask_bits", universe_13().cards["mask_bits"]}});
}

// GoogleTest builds a new fixture object for each test, so a classifier added to the runtime or a
// log line written to the profile in one test does not reach the next.
class LaneWork : public ::testing::Test, protected account::test_kit::ApiWorld {
protected:
    test::TempDir profile;
    test::PublishedRuntime runtime = test::PublishedRuntime::from_card_list(test::shared_fixture(CARDS_240397), 13,
                                                                            "u-35", "35.2");
    const publications::RankContext context{"Legend", 500};
    // A fixed time lets the test compare fetched_at exactly.
    const contract::TimeBucketClock clock{[] { return 1776946500.0; }};

    // The runtime is filled before it is served. A test that adds a classifier afterwards calls
    // serve again so that the server offers the new content.
    void SetUp() override {
        runtime.set_stats(41, stats_of(13));
        runtime.add_classifier(12, edition_of(13, 12));
        runtime.serve(public_server);
    }

    // The version in the path must match the 41 set in SetUp, or the failure test would override a
    // route that the sync does not request.
    [[nodiscard]] std::string stats_path() const { return "/artifacts/universes/13/stats/public/versions/41.json.gz"; }

    // Phase → detail of every operation-log line.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> log() const {
        std::vector<std::pair<std::string, std::string>> lines;
        // No log file reads as no lines, which lets a test assert that nothing was logged.
        if (!std::filesystem::exists(profile.path() / "logs" / "sync.log")) return lines;
        for (const std::string& line : test::file_lines(profile.path() / "logs" / "sync.log")) {
            const std::string rest(test::after_stamp(line));
            // For a rest of " [cards] 12.3ms U13" the bracket is found at 7, so the phase is the
            // five characters from 2 and the detail starts at 9. Lines of another shape are
            // skipped.
            const std::size_t close = rest.find("] ");
            if (rest.size() < 2 || rest[0] != ' ' || close == std::string::npos) continue;
            lines.emplace_back(rest.substr(2, close - 2), rest.substr(close + 2));
        }
        return lines;
    }

    [[nodiscard]] PublicSyncResult sync(account::Api& api) {
        return public_sync_work(api, profile.path(), context, "ALL", nullptr, clock);
    }
};

TEST_F(LaneWork, PublicSyncAssemblesTheRuntimeAndLogsEveryStep) {
    const auto api = public_api();
    const PublicSyncResult result = sync(*api);
    ASSERT_FALSE(result.publication_failed()) << result.error;
    EXPECT_EQ(result.registry["direct_stats_version"], Value(41));
    EXPECT_EQ(result.registry["direct_classifier_version"], Value(12));
    EXPECT_EQ(result.stats["version"], Value(41));
    EXPECT_EQ(result.classifier["version"], Value(12));
    EXPECT_EQ(result.snapshot["context"], context.to_dict());
    EXPECT_EQ(result.snapshot["fetched_at"], Value(1776946500.0));

    const auto lines = log();
    std::vector<std::string> phases;
    // Durations differ from run to run, so the test checks their form: one decimal, then at most
    // one of the three suffixes. The snapshot line carries none.
    const std::regex detail(R"(^\d+\.\dms( U13| v41| v12)?$)");
    for (const auto& [phase, text] : lines) {
        phases.push_back(phase);
        EXPECT_TRUE(std::regex_match(text, detail)) << phase << ": " << text;
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"cards", "stats", "classifier", "snapshot"}));
    EXPECT_NE(lines[0].second.find(" U13"), std::string::npos);
    EXPECT_NE(lines[1].second.find(" v41"), std::string::npos);
    EXPECT_NE(lines[2].second.find(" v12"), std::string::npos);
}

TEST_F(LaneWork, AFailedPublicationStillAnswersTheCardRegistry) {
    // Breaks the statistics alone; the manifest and the cards still answer. The error then comes
    // back in the result beside a validated card registry, without being thrown, and the three
    // publication values stay null.
    public_server.route("GET", stats_path(), test::Answer{.status = 500, .body = "{}"});
    const auto api = public_api();
    const PublicSyncResult result = sync(*api);
    EXPECT_EQ(result.error, "Server error 500");
    EXPECT_EQ(result.registry["universe_id"], Value(13));
    EXPECT_TRUE(result.registry["validated"] == Value(true));
    EXPECT_FALSE(result.registry.contains("direct_stats_version"));
    EXPECT_TRUE(result.stats.is_null() && result.classifier.is_null() && result.snapshot.is_null());
    const auto lines = log();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"publication_error", "Server error 500"}));
}

TEST_F(LaneWork, AFailedManifestFailsTheWork) {
    // Without the manifest there is no card registry to fall back on, so the failure leaves as an
    // exception, before the first log line.
    public_server.route("GET", "/manifest", test::Answer{.status = 500, .body = "{}"});
    const auto api = public_api();
    EXPECT_THROW((void)sync(*api), std::exception);
    EXPECT_TRUE(log().empty());
}

TEST_F(LaneWork, InspectorRefreshRefusesStatisticsAndClassifierOfTwoUniverses) {
    const auto api = public_api();
    const PublishedMetaResult fine = published_meta_work(*api, true, context, "ALL", clock);
    EXPECT_EQ(fine.stats["version"], Value(41));
    EXPECT_EQ(fine.classifier["version"], Value(12));
    EXPECT_EQ(fine.snapshot["context"], context.to_dict());

    // Replaces version 12 with a classifier that was not made for universe 13. The second call
    // goes through a new Api, not the one that has already read the matching edition.
    runtime.add_classifier(12, classifier_of(12));
    runtime.serve(public_server);
    const auto fresh = public_api();
    test::expect_error<ValueError>([&] { (void)published_meta_work(*fresh, true, context, "ALL", clock); },
                                   "Stats/classifier universe mismatch");
}

TEST_F(LaneWork, PreviousCatalogEditionIsBuiltOverTheGivenRegistry) {
    runtime.add_classifier(6, edition_of(13, 6), false);
    runtime.serve(public_server);
    const auto api = public_api();
    // The registry is handed in directly; no sync runs before the edition is loaded.
    const Value registry = universe_13().registry;
    const Value edition = load_previous_catalog(*api, Value(6), registry, profile.path(), nullptr);
    EXPECT_TRUE(edition.is_map());
    // Looking through the requests shows that edition 6 itself was fetched, although the server
    // also offers edition 12 from SetUp.
    bool asked = false;
    for (const auto& request : public_server.requests()) {
        asked = asked || request.target.find("/classifier/versions/6.json") != std::string::npos;
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(edition["universe"], Value(13));
    EXPECT_EQ(edition["version"], Value(6));
}

}  // namespace
}  // namespace lorvane::shell
