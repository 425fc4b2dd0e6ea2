/*
 * Checks three sets of shell rules that work on plain values: whether a cached global snapshot may
 * be restored, when a participation stamp has to be rewritten, and what the page table holds. The
 * current time is passed in as a number of seconds, so the age limits are tested exactly, without
 * a real clock. The tests share no state and can run in any order.
 */
#include "features/shell/window_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/shell/page_table.h"
#include "store/records/record_identity.h"

namespace lorvane::shell {
namespace {

// A null fetched_at leaves the member out instead of storing a null, which gives the case of a
// snapshot without a time. The views member is there so that comparing a restored snapshot also
// shows that its other content survived.
Value cascade(const Value& history, const Value& fetched_at) {
    std::vector<Value::Entry> entries{{"history", history}, {"views", Value::list({Value("v")})}};
    if (!fetched_at.is_null()) entries.emplace_back("fetched_at", fetched_at);
    return Value::map(std::move(entries));
}

TEST(RestoredGlobalSnapshot, KeepsOnlyARelevantSnapshotOfTheLastHour) {
    // Well above 3600, so a snapshot without a time, counted as fetched at 0, is 10000 seconds old
    // and gets dropped.
    const double now = 10000.0;
    struct Case {
        const char* name;
        Value cached;
        bool kept;
    };
    // Both ends of the range are kept: an age of 0 and an age of exactly 3600. An age of 3600.5 or
    // of -1 is not.
    const std::vector<Case> cases = {
        {"fresh", cascade(Value("relevant"), Value(now - 10.0)), true},
        {"exactly an hour old", cascade(Value("relevant"), Value(now - 3600.0)), true},
        {"fetched now", cascade(Value("relevant"), Value(now)), true},
        {"older than an hour", cascade(Value("relevant"), Value(now - 3600.5)), false},
        {"fetched in the future", cascade(Value("relevant"), Value(now + 1.0)), false},
        {"other history", cascade(Value("stale"), Value(now - 10.0)), false},
        {"no history", Value::map({{"fetched_at", Value(now)}}), false},
        {"missing fetched_at counts as the epoch", cascade(Value("relevant"), Value()), false},
        {"not a map", Value::list({}), false},
        {"absent", Value(), false},
    };
    for (const Case& item : cases) {
        const Value restored = restored_global_snapshot(item.cached, now);
        if (item.kept) {
            EXPECT_EQ(restored, item.cached) << item.name;
        } else {
            // A refusal gives an empty map, even when the input was a list or null, so the result
            // can be read as a map either way.
            EXPECT_EQ(restored, Value::map({})) << item.name;
        }
    }
    // Without fetched_at, a clock within the first hour keeps it.
    const Value early = cascade(Value("relevant"), Value());
    // The age is 3600 - 0, exactly on the limit.
    EXPECT_EQ(restored_global_snapshot(early, 3600.0), early);
}

TEST(RefreshedParticipation, WritesOnlyAChangedStamp) {
    const Value fresh = *refreshed_participation(Value(), 1234.0);
    EXPECT_TRUE(fresh.is_map());
    EXPECT_EQ(fresh["sharing"], Value(true));
    EXPECT_EQ(fresh["consent_version"].as_string(), std::string(store::CONSENT_VERSION));
    // The stamp it made is kept as it is later.
    EXPECT_EQ(refreshed_participation(fresh, 99999.0), std::nullopt);
    // An invalid stamp is replaced.
    const Value invalid = Value::map({{"sharing", Value(false)}, {"changed_at", Value("x")},
                                      {"consent_version", Value(std::string(store::CONSENT_VERSION))}});
    // This stamp carries the current consent version, so a matching version alone does not keep a
    // stamp. The replacement has sharing set to true although the old one held false.
    const auto replaced = refreshed_participation(invalid, 5.0);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ((*replaced)["sharing"], Value(true));
}

TEST(PageTable, HoldsElevenBuiltInEntriesWithEmptyPlaceholders) {
    // Stops the test on a wrong size, before the indexes below could read past the table.
    ASSERT_EQ(PAGE_META.size(), BASE_PAGE_COUNT);
    EXPECT_EQ(PAGE_META[0].page_title, "Matchup Advisor");
    EXPECT_EQ(PAGE_META[3].sidebar_title, "Fealt Circle");
    EXPECT_EQ(PAGE_META[10].sidebar_title, "Global Stats");
    // A placeholder equals a default PageMeta, yet keeps its slot so that the later pages keep
    // their indexes.
    for (std::size_t index : {4U, 5U, 7U, 9U}) EXPECT_EQ(PAGE_META[index], PageMeta{}) << index;
    EXPECT_EQ(TOURNAMENT_PAGE_META.page_title, "Tournament Lab");
}

}  // namespace
}  // namespace lorvane::shell
