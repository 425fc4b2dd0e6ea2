// Evidence health by rank distance and age, and the health cohorts of a
// pair's local evidence.
#include "engine/estimation/evidence_health.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "engine/estimation/rank_targets.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

using std::chrono::sys_days;

// Pins how a played record is scored against a target rank and how scored records are summed per
// matchup. Each score starts at 100 percent, loses 20 for every rank group below the target and 5
// or 10 for age, and is zero when the record's rank has no group. The cohort tests pass whole
// lists of records through local_evidence, which files them under a pair of normalised archetype
// names and, inside the pair, by rank group and age window. This one fixed day is handed to each
// call as today, so expected windows do not depend on the clock.
const sys_days EVIDENCE_HEALTH_TODAY{std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::April, std::chrono::day{23}}};

// An accepted record of that rank, played `age` days before TODAY.
Value played(int age, const Value& rank, const Value& legend_rank = {}, std::int64_t wins = 1,
             std::int64_t losses = 0, const char* deck = "Aggro Paladin") {
    // Going through sys_days lets the subtraction cross month and year ends: an age of 400 lands
    // in March 2025.
    const std::chrono::year_month_day day{EVIDENCE_HEALTH_TODAY - std::chrono::days{age}};
    // The written form YYYY-MM-DD takes ten characters and the terminator, so 16 bytes leave room
    // to spare.
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    std::vector<Value::Entry> fields{{"deck", deck}, {"opponent", "Control Warrior"}, {"wins", wins},
                                     {"losses", losses}, {"played_at", date}};
    // A null argument leaves the field out altogether, so the cases without a rank test a missing
    // field, not a present null.
    if (!rank.is_null()) fields.emplace_back("rank", rank);
    if (!legend_rank.is_null()) fields.emplace_back("legend_rank", legend_rank);
    return Value::map(std::move(fields));
}

// Each row is one rank group further from the target and costs 20 points more. Each column is the
// next age window and costs 5 points more. Gold is four groups below Top 100, so at two days old
// it gets 100 - 80 - 5 = 15 percent.
TEST(EvidenceHealth, ScheduleForTheTopGroup) {
    struct Row {
        const char* rank;
        const char* group;
        int percent[3];  // today, two days old, three days old
    };
    const Row rows[] = {
        {"Top 100", "Top 100", {100, 95, 90}},
        {"Top 300", "Top 300", {80, 75, 70}},
        {"Top 1000", "Top 1000", {60, 55, 50}},
        {"Diamond", "Diamond + Legend", {40, 35, 30}},
        {"Gold", "Platinum + Gold + Silver + Bronze", {20, 15, 10}},
    };
    // One age for each window: 0 is the current day, 2 is the last day inside the middle window,
    // and 3 is the first day past it.
    const int ages[] = {0, 2, 3};
    const char* windows[] = {"Today", "Last 3 Days", "Expansion"};
    for (const Row& row : rows) {
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(std::string(row.rank) + " " + std::to_string(ages[a]));
            const EvidenceHealth health = individual_health(played(ages[a], row.rank), "Top 100", EVIDENCE_HEALTH_TODAY);
            // Exact comparison of doubles holds because both sides come from a whole percentage
            // divided once by 100. Subtracting fractions step by step could differ in the last
            // bit.
            EXPECT_EQ(health.health, row.percent[a] / 100.0);
            EXPECT_EQ(health.group, row.group);
            EXPECT_EQ(health.window, windows[a]);
        }
    }
}

// Covers the edges the schedule leaves out: the legend positions where a group ends, ranks above
// the target, and ranks that match no group.
TEST(EvidenceHealth, RanksTargetsAndAges) {
    struct Case {
        Value record;
        const char* target;
        double health;
        const char* group;
        const char* window;
    };
    // A plain Legend rank shares a group with Diamond until a usable position lifts it: 80 gives
    // Top 100, 101 gives Top 300, 1000 still gives Top 1000, and 1001 falls back. Being above the
    // target earns no bonus, so Top 100 against Platinum stays at 1.0 and loses points for age
    // alone. As a rank or as a target, All behaves like Top 100.
    const Case cases[] = {
        {played(0, "Legend", 80), "Top 100", 1.0, "Top 100", "Today"},
        {played(0, "Legend", 101), "Top 100", 0.8, "Top 300", "Today"},
        {played(0, "Legend", 1000), "Top 100", 0.6, "Top 1000", "Today"},
        {played(0, "Legend", 1001), "Top 100", 0.4, "Diamond + Legend", "Today"},
        // Only an integer position above 0 counts.
        {played(0, "Legend", 0), "Top 100", 0.4, "Diamond + Legend", "Today"},
        {played(0, "Legend", true), "Top 100", 0.4, "Diamond + Legend", "Today"},
        {played(0, "Legend", 80.0), "Top 100", 0.4, "Diamond + Legend", "Today"},
        {played(0, "Legend", "80"), "Top 100", 0.4, "Diamond + Legend", "Today"},
        // A position belongs to Legend only.
        {played(0, "Diamond", 80), "Top 100", 0.4, "Diamond + Legend", "Today"},
        {played(2, "Diamond"), "Top 100", 0.35, "Diamond + Legend", "Last 3 Days"},
        {played(1, "Diamond"), "Top 100", 0.35, "Diamond + Legend", "Last 3 Days"},
        {played(400, "Diamond"), "Top 100", 0.3, "Diamond + Legend", "Expansion"},
        // At or above the target.
        {played(0, "Top 100"), "Platinum", 1.0, "Top 100", "Today"},
        {played(3, "Top 100"), "Platinum", 0.9, "Top 100", "Expansion"},
        {played(0, "Bronze"), "Gold", 1.0, "Platinum + Gold + Silver + Bronze", "Today"},
        {played(0, "Top 500"), "Top 300", 0.8, "Top 1000", "Today"},
        {played(0, "All"), "Top 1000", 1.0, "Top 100", "Today"},
        {played(0, "Gold"), "All", 0.2, "Platinum + Gold + Silver + Bronze", "Today"},
        {played(3, "Gold"), "Diamond + Legend", 0.7, "Platinum + Gold + Silver + Bronze", "Expansion"},
        // Without a group.
        {played(0, Value()), "Top 100", 0.0, "Unknown rank", "Today"},
        {played(2, Value()), "Top 100", 0.0, "Unknown rank", "Last 3 Days"},
        {played(0, "legend"), "Top 100", 0.0, "Unknown rank", "Today"},
        {played(0, "Master"), "Top 100", 0.0, "Unknown rank", "Today"},
        {played(0, 5), "Top 100", 0.0, "Unknown rank", "Today"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(write_json(c.record) + " for " + c.target);
        const EvidenceHealth health = individual_health(c.record, c.target, EVIDENCE_HEALTH_TODAY);
        EXPECT_EQ(health.health, c.health);
        EXPECT_EQ(health.group, c.group);
        EXPECT_EQ(health.window, c.window);
    }
    EXPECT_EQ(individual_health(played(0, Value()), "Top 100", EVIDENCE_HEALTH_TODAY).group, UNKNOWN_RANK);
    EXPECT_EQ((100 - 60 - 5) / 100.0, individual_health(played(2, "Diamond"), "Top 100", EVIDENCE_HEALTH_TODAY).health);
    // An unknown rank in a record is ordinary data and scores zero, but an unknown target is a
    // caller's error and throws.
    lorvane::test::expect_error<ValueError>([] { (void)individual_health(played(0, "Gold"), "Master", EVIDENCE_HEALTH_TODAY); },
                                   UNKNOWN_TARGET_RANK_GROUP);
}

// Records share a cohort when pair, rank group and window all agree. Gold and Silver, both three
// days old, therefore merge into 5 wins and 1 loss.
TEST(EvidenceHealth, CohortsOfAPair) {
    const std::vector<Value> records{
        played(0, "Diamond", {}, 2, 1),
        played(3, "Gold", {}, 0, 1),
        played(0, Value(), {}, 4, 4),
        // Joins the first cohort.
        played(0, "Legend", {}, 1, 1),
        // Another pair, and another direction.
        played(0, "Diamond", {}, 1, 0, "Big Druid"),
        played(1, "Diamond", {}, 1, 2),
        played(3, "Silver", {}, 5, 0),
    };
    const auto evidence = local_evidence(records, "Top 100", EVIDENCE_HEALTH_TODAY);
    ASSERT_EQ(evidence.size(), 2u);
    const LocalEvidence& pair = evidence.at({"aggro paladin", "control warrior"});
    // The order is that of first appearance, not of health: the 0.35 cohort comes last because its
    // record is the sixth in the list.
    const std::vector<LocalEvidenceGroup> groups{
        {.wins = 3, .losses = 2, .health = 0.4, .rank = "Diamond + Legend", .window = "Today"},
        {.wins = 5, .losses = 1, .health = 0.1, .rank = "Platinum + Gold + Silver + Bronze", .window = "Expansion"},
        {.wins = 4, .losses = 4, .health = 0.0, .rank = "Unknown rank", .window = "Today"},
        {.wins = 1, .losses = 2, .health = 0.35, .rank = "Diamond + Legend", .window = "Last 3 Days"},
    };
    EXPECT_EQ(pair.groups, groups);
    // The record without a rank still counts in the pair's totals.
    EXPECT_EQ(pair.wins(), 13);
    EXPECT_EQ(pair.losses(), 9);
    EXPECT_EQ(pair.matches(), 22);
    EXPECT_EQ(pair.groups[0].count(), 5);
    const LocalEvidence& other = evidence.at({"big druid", "control warrior"});
    // Stops the test here if the count is wrong, since the next line indexes the first group.
    ASSERT_EQ(other.groups.size(), 1u);
    EXPECT_EQ(other.groups[0].health, 0.4);
    EXPECT_EQ(other.matches(), 1);
    EXPECT_TRUE(local_evidence({}, "Top 100", EVIDENCE_HEALTH_TODAY).empty());
}

// The limit applies to the pair's wins and losses taken together, so a record can be refused
// although its own cohort has room.
TEST(EvidenceHealth, CohortSumsThatWouldOverflowAreLeftOut) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    // The first two records bring the pair to exactly MAX matches. The lone loss would make MAX +
    // 1, and so would the last win, although its Diamond cohort would only reach MAX.
    const std::vector<Value> records{
        played(0, "Diamond", {}, MAX - 1, 0),
        played(3, "Gold", {}, 1, 0),
        // Fits its own cohort but not the pair's totals.
        played(0, Value(), {}, 0, 1),
        played(0, "Diamond", {}, 1, 0),
    };
    const auto evidence = local_evidence(records, "Top 100", EVIDENCE_HEALTH_TODAY);
    const LocalEvidence& pair = evidence.at({"aggro paladin", "control warrior"});
    // The refused record without a rank leaves no empty cohort behind, so just the Diamond and
    // Gold cohorts exist.
    ASSERT_EQ(pair.groups.size(), 2u);
    EXPECT_EQ(pair.wins(), MAX);
    EXPECT_EQ(pair.losses(), 0);
    EXPECT_EQ(pair.matches(), MAX);
}

}  // namespace
}  // namespace lorvane::engine
