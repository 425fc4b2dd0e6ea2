// lorvane-test-tool advisor, run as a child process.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/estimation/evidence_selection.h"
#include "support/fixtures.h"
#include "support/process.h"

// Declared at global scope because POSIX leaves this declaration to the program; inside the
// namespace it would name a different variable.
extern char** environ;

namespace lorvane::engine {
namespace {

using lorvane::test::run_test_tool;

// Our environment with TZ naming the zone.
lorvane::test::ProcessOptions in_zone(std::string_view zone, std::string input = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited TZ is left out so that the child sees exactly one. The "=" is part of the
        // prefix, so a variable such as TZDIR is still passed on.
        if (std::string_view(*entry).starts_with("TZ=")) continue;
        env.emplace_back(*entry);
    }
    env.emplace_back("TZ=" + std::string(zone));
    lorvane::test::ProcessOptions options;
    options.env = std::move(env);
    options.input = std::move(input);
    // Two minutes, which leaves room for a calculation on the real-size meta in a slow build.
    options.timeout = std::chrono::milliseconds(120000);
    return options;
}

// Our environment in UTC, so "today" is the UTC date of now.
lorvane::test::ProcessOptions in_utc(std::string input = {}) { return in_zone("UTC", std::move(input)); }

// Compares the whole standard output with the stored text, so a change in number formatting or a
// final newline also fails.
TEST(AdvisorTool, HandComputedSmallCase) {
    const auto result =
        run_test_tool({"advisor", "recommend", lorvane::test::test_fixture("engine/advisor_small.json").string()},
                      in_utc());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, lorvane::test::read_file(lorvane::test::test_fixture("engine/advisor_small.expected")));
}

TEST(AdvisorTool, ErrorsGoToStandardError) {
    const lorvane::test::TempDir folder;
    const auto file = folder.path() / "inputs.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(file) << R"({"rank_context":{"rank":"Champion"},"now":1776946500})";
    const auto refused = run_test_tool({"advisor", "recommend", file.string()}, in_utc());
    // Refused inputs exit with 1 and leave standard output empty, so a reader of the pipe gets no
    // partial result. A command line without the input argument exits with 2 instead.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Unknown rank bucket\n");
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(run_test_tool({"advisor", "recommend"}, in_utc()).exit_code, 2);
}

TEST(AdvisorTool, RealMetaPipedIntoRecommend) {
    for (const char* layout : {"five-v1", "cumulative"}) {
        SCOPED_TRACE(layout);
        const auto meta = run_test_tool({"advisor", "meta", "--layout", layout}, in_utc());
        ASSERT_EQ(meta.exit_code, 0) << meta.err;
        // The "-" makes the tool read its inputs from standard input, here the output of the meta
        // command unchanged.
        const auto line = run_test_tool({"advisor", "recommend", "-"}, in_utc(meta.out));
        ASSERT_EQ(line.exit_code, 0) << line.err;
        const Value out = parse_json(line.out);
        ASSERT_EQ(out["archetypes"].size(), 40U);
        // Collects the directed pairs of the printed matrix. With 40 archetypes, the loops below
        // look up 40 * 40 = 1600 pairs, mirrors included, so a pair without a vote is reported by
        // name.
        std::set<std::pair<std::string, std::string>> pairs;
        for (const Value& vote : out["matrix"].items()) pairs.emplace(vote["pilot"].as_string(), vote["opponent"].as_string());
        for (const Value& pilot : out["archetypes"].items()) {
            for (const Value& opponent : out["archetypes"].items()) {
                // The matrix names its sides by key, so the archetype names go through
                // archetype_key() before the lookup.
                EXPECT_TRUE(pairs.contains({archetype_key(pilot), archetype_key(opponent)}))
                    << pilot.as_string() << " / " << opponent.as_string();
            }
        }
        EXPECT_EQ(out["contributors"], Value(5));
        EXPECT_EQ(out["global_used"], Value(true));
    }
}

// A followed player's published matchup with one win and one loss in each
// of the 144 half-hour buckets up to `now`, as the Fealt decoder reads it.
Value fealt_bucket_snapshot(std::int64_t now) {
    Value::Items buckets;
    // Both ends are included: from now - 257400 s to now in steps of 1800 s gives 144 stamps,
    // oldest first.
    for (std::int64_t stamp = now - 143 * 1800; stamp <= now; stamp += 1800) {
        buckets.push_back(Value::list({stamp, 1, 1}));
    }
    // The totals repeat the sum of the buckets, 144 wins and 144 losses, and the deck below
    // carries the same figures. Changing the number of buckets means changing all of them.
    const Value matchup = Value::map({{"name", "Control Warrior"},
                                      {"class", "WARRIOR"},
                                      {"source", "ladder"},
                                      {"id", 7},
                                      {"wins", 144},
                                      {"losses", 144},
                                      {"buckets", Value::list(std::move(buckets))}});
    const Value deck = Value::map({{"mask", "AQ=="},
                                   {"class", "MAGE"},
                                   {"archetype", Value::map({{"name", "Arcane Mage"}})},
                                   {"last_seen", now},
                                   {"wins", 144},
                                   {"losses", 144},
                                   {"matchups", Value::list({matchup})}});
    // The target and the player share id 2001, which is also the accepted friend in the test's
    // inputs.
    return Value::map({{"following", true},
                       {"is_self", false},
                       {"target", Value::map({{"id", "2001"}, {"battle_tag", "Follow#2001"}})},
                       {"snapshot", Value::map({{"version", 3},
                                                {"universe_id", 13},
                                                {"generated_at", now},
                                                {"player", Value::map({{"id", "2001"},
                                                                       {"decks", Value::list({deck})}})}})}});
}

TEST(AdvisorTool, EveryRecentFealtBucketCountsInEveryZone) {
    // Fealt rows are dated by their buckets' UTC dates. 2026-04-24T02:00Z is
    // 19:00 of the 23rd in Los Angeles, where the five newest buckets carry
    // tomorrow's local date; in Tokyo it is 11:00 of the 24th.
    constexpr std::int64_t NOW = 1776996000;
    const lorvane::test::TempDir folder;
    const auto snapshot = folder.path() / "snapshot.json";
    std::ofstream(snapshot) << write_json(fealt_bucket_snapshot(NOW));
    // Decoding happens once, in UTC, so the runs below differ only in the zone of the recommend
    // step.
    const auto decoded = run_test_tool(
        {"fealt", "decode", "player", snapshot.string(), "--user", "1001", "--now", std::to_string(NOW)}, in_utc());
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    const Value rows = parse_json(decoded.out);
    ASSERT_EQ(rows.size(), 144U);
    // Rows keep the order of the buckets. The newest is at 02:00 on the 24th and the oldest 71.5
    // hours earlier, at 02:30 on the 21st.
    EXPECT_EQ(rows.at(143)["played_at"], Value("2026-04-24"));
    EXPECT_EQ(rows.at(0)["played_at"], Value("2026-04-21"));

    // Global is off and the personal list is empty, so the games counted below can come only from
    // the Fealt buckets.
    const Value inputs = Value::map({
        {"recipe", Value::map({{"enabled", Value::map({{"global_influence", false},
                                                        {"fealt_influence", true},
                                                        {"personal_influence", true}})}})},
        {"user_id", 1001},
        {"friends", Value::list({Value::map({{"id", "2001"}, {"status", "accepted"}})})},
        {"rank_context", Value::map({{"rank", "Legend"}})},
        {"now", NOW},
        {"personal", Value::list({})},
        {"fealt_records", rows},
    });
    for (const char* zone : {"America/Los_Angeles", "UTC", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        const auto line = run_test_tool({"advisor", "recommend", "-"}, in_zone(zone, write_json(inputs)));
        ASSERT_EQ(line.exit_code, 0) << line.err;
        const Value out = parse_json(line.out);
        // 144 buckets with one win and one loss each make 288 games. Losing the five newest
        // buckets to the local date in Los Angeles would leave 278.
        EXPECT_EQ(write_json(out["group_games"]), "288");
        // All rows come from the one followed player.
        EXPECT_EQ(write_json(out["contributors"]), "1");
        EXPECT_EQ(write_json(out["rejected_records"]), "0");
    }
}

}  // namespace
}  // namespace lorvane::engine
