/*
 * Covers two ways of placing a played match among card patches. PatchTimelineResolver is built
 * from a timeline of one bootstrap entry and later patches; it finds the entry in force at a time
 * and the first later entry that makes a match outdated. history_policy turns a patch list and a
 * selected patch into an end date and a cutoff date per deck name, and eligible_record then tests
 * single records against that policy. The resolver works on instants, the policy on calendar days.
 */
#include "account/published/patch_timeline.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "base/json.h"
#include "account/published/stats_artifact_decoder.h"
#include "contract/clock.h"
#include "contract/timeline.h"
#include "contract/timestamps.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::account {
namespace {

using date::year_month_day;
using namespace date::literals;

Value fixture_timeline() { return parse_json(test::read_file(test::test_fixture("contract/patch_timeline.json"))); }

constexpr double NOW = 1800000000;  // 2027

TEST(PatchTimeline, ResolvesTheEntryInForce) {
    const PatchTimelineResolver resolver(fixture_timeline());
    // The bootstrap counts as an entry of its own, so index 0 is the bootstrap and index 1 the
    // first patch.
    ASSERT_EQ(resolver.entries().size(), 3u);
    // 1715299200 is 2024-05-10T00:00:00Z in seconds since the epoch, the moment the cases below
    // test from both sides.
    EXPECT_EQ(resolver.entries()[1].first, 1715299200.0);

    // An entry holds from its own instant on. 02:00 at +02:00 is midnight UTC and so already patch
    // 2, while the plain number half a second earlier still gives patch 1.
    const std::pair<Value, const char*> cases[] = {
        {"2024-05-10T00:00:00Z", "2"},             // exactly at patch 2
        {"2024-05-10T02:00:00+02:00", "2"},
        {1715299199.5, "1"},
        {"2024-04-01T00:00:00Z", "1"},
        {"2024-06-01T00:00:00Z", "3"},
    };
    for (const auto& [played, patch] : cases) {
        EXPECT_EQ(resolver.resolve(played, NOW)["patch_number"], Value(patch)) << write_json(played);
    }
    // The second argument is the present; a match even one second later is refused and not given
    // the newest patch.
    test::expect_error<ValueError>([&] { (void)resolver.resolve(NOW + 1, NOW); }, "future");
    // One second before the earliest time that resolves above. There is no entry to fall back on,
    // so this is an error too.
    test::expect_error<ValueError>([&] { (void)resolver.resolve("2024-03-31T23:59:59Z", NOW); }, "before_bootstrap");
    test::expect_error<ValueError>([&] { (void)resolver.resolve("2024-05-10T00:00:00", NOW); },
                                   contract::TIMESTAMP_NEEDS_OFFSET);
    // A boolean must not pass as the number 1.
    test::expect_error<ValueError>([&] { (void)resolver.resolve(true, NOW); }, contract::INVALID_TIMESTAMP);
}

TEST(PatchTimeline, Invalidation) {
    const PatchTimelineResolver fixture(fixture_timeline());
    // The match is played at the very instant of the last patch. Only entries later than the match
    // can invalidate it, so none is left, whatever positions it has.
    const TimelineInvalidation after_all = fixture.invalidation("2024-06-01T00:00:00Z", {20, 31});
    EXPECT_EQ(after_all.entry, std::nullopt);
    EXPECT_TRUE(after_all.touched.empty());
    // Patch 2 is the first later entry and changes 31 but neither 20 nor 4, so `touched` is the
    // overlap and not the whole list of the match.
    const TimelineInvalidation by_two = fixture.invalidation("2024-05-01T00:00:00Z", {31, 20, 4});
    ASSERT_TRUE(by_two.entry);
    EXPECT_EQ((*by_two.entry)["patch_number"], Value("2"));
    EXPECT_EQ(by_two.touched, (std::set<std::int64_t>{31}));
    // With 20 alone patch 2 has no overlap and is passed over, and the search goes on to patch 3.
    EXPECT_EQ((*fixture.invalidation("2024-05-01T00:00:00Z", {20}).entry)["patch_number"], Value("3"));

    const PatchTimelineResolver small(parse_json(R"({
        "bootstrap": {"effective_at": 100},
        "patches": [
            {"effective_at": 200, "patch_type": "ban", "changed_positions": [9, 12]},
            {"effective_at": 300, "patch_type": "content", "changed_positions": [3, 9]},
            {"effective_at": 400, "changed_positions": ["12"]},
            {"effective_at": 500, "patch_type": "expansion_release"}
        ]})"));
    // The ban at 200 lists both 9 and 12 but is skipped for its type. The content patch at 300
    // changes 3 and 9, so it is the answer with 9 as the overlap.
    const TimelineInvalidation content = small.invalidation(150, {9, 12});
    ASSERT_TRUE(content.entry);
    EXPECT_EQ((*content.entry)["effective_at"], Value(300));
    EXPECT_EQ(content.touched, (std::set<std::int64_t>{9}));
    // A patch without a type is content; its positions read as integers.
    EXPECT_EQ((*small.invalidation(350, {12}).entry)["effective_at"], Value(400));
    // The release invalidates everything before it, touching no position.
    const TimelineInvalidation release = small.invalidation(450, {1});
    EXPECT_EQ((*release.entry)["effective_at"], Value(500));
    EXPECT_TRUE(release.touched.empty());

    // A ban touching the match's cards does not invalidate it.
    const PatchTimelineResolver bans(parse_json(R"({
        "bootstrap": {"effective_at": 100},
        "patches": [{"effective_at": 200, "patch_type": "ban", "changed_positions": [9]},
                    {"effective_at": 250, "patch_type": "unban", "changed_positions": [9]}]})"));
    EXPECT_EQ(bans.invalidation(150, {9}).entry, std::nullopt);

    // Building the resolver succeeds with the negative position; it is refused only when
    // invalidation reads that entry.
    const PatchTimelineResolver negative(parse_json(R"({
        "bootstrap": {"effective_at": 100},
        "patches": [{"effective_at": 200, "patch_type": "balance", "changed_positions": [4, -1]}]})"));
    // The match's 4 is in the same list, ahead of the -1, and still the call fails instead of
    // returning an overlap.
    test::expect_error<ValueError>([&] { (void)negative.invalidation(150, {4}); }, "negative shift count");
    EXPECT_EQ(negative.invalidation(250, {4}).entry, std::nullopt);  // an entry before the match is never read
}

TEST(PatchTimeline, RefusedTimelines) {
    // The bootstrap is required, while null patches, checked at the end, leave a timeline of just
    // the bootstrap.
    test::expect_error<MissingKeyError>([] { PatchTimelineResolver(parse_json(R"({"patches": []})")); }, "bootstrap");
    test::expect_error<ValueError>(
        [] { PatchTimelineResolver(parse_json(R"({"bootstrap": {"effective_at": 1}, "patches": {}})")); },
        "Timeline patches must be a list");
    test::expect_error<ValueError>(
        [] { PatchTimelineResolver(parse_json(R"({"bootstrap": {"effective_at": "2024-04-01T00:00:00"}})")); },
        contract::TIMESTAMP_NEEDS_OFFSET);
    EXPECT_EQ(PatchTimelineResolver(parse_json(R"({"bootstrap": {"effective_at": 1}, "patches": null})")).entries().size(),
              1u);
}

TEST(HistoryPolicy, CutoffsAndEndDate) {
    const Value patches = parse_json(R"([
        {"code": "A", "effective_date": "2025-01-10", "affected_decks": ["Big  Deck"]},
        {"code": "B", "effective_date": "2025-02-01", "affected_decks": ["Other Deck"]},
        {"name": "C", "effective_date": "2024-12-01", "affected_decks": ["big deck", "Third"]}
    ])");
    // Patch B is the next one after A, so its date ends the period. C is older than A and still
    // contributes cutoffs; B is newer and contributes none.
    const HistoryPolicy selected = history_policy(patches, "A", 2026_y / 4 / 23);
    EXPECT_EQ(selected.end, year_month_day{2025_y / 2 / 1});
    // Names are lower-cased and runs of spaces collapsed, so "Big  Deck" and "big deck" share a
    // key. The later date wins whatever the list order: C comes last, but its 2024-12-01 does not
    // replace A's 2025-01-10.
    EXPECT_EQ(selected.cutoffs, (NameCutoffs{{"big deck", 2025_y / 1 / 10}, {"third", 2024_y / 12 / 1}}));

    auto record = [](const char* played_at, const char* deck = "big deck", const char* patch = "") {
        return Value::map({{"played_at", played_at}, {"deck", deck}, {"opponent", "Unrelated"}, {"patch", patch}});
    };
    // The cutoff day itself is eligible and the end day is not: from 2025-01-10 up to and
    // including 2025-01-31.
    const std::pair<const char*, bool> days[] = {
        {"2025-01-09", false}, {"2025-01-10", true}, {"2025-01-31", true}, {"2025-02-01", false},
    };
    for (const auto& [day, eligible] : days) {
        EXPECT_EQ(eligible_record(record(day), selected, "A"), eligible) << day;
        // The record's deck name is normalised like the patch's names before the cutoff is looked
        // up.
        EXPECT_EQ(eligible_record(record(day, " BIG DECK "), selected, "A"), eligible) << day;
    }
    // The opponent's name counts too; a name without a cutoff never holds a record back.
    const Value against = Value::map({{"played_at", "2025-01-05"}, {"deck", "Free"}, {"opponent", "Big Deck"}});
    EXPECT_FALSE(eligible_record(against, selected, "A"));
    // The policy has no general start date; only a cutoff for one of the two names can make a
    // record too old.
    EXPECT_TRUE(eligible_record(record("2000-01-01", "Free"), selected, "A"));

    // With every patch selected the end is tomorrow and every patch sets its cutoffs.
    const HistoryPolicy all = history_policy(patches, ALL_PATCHES, 2026_y / 4 / 23);
    EXPECT_EQ(all.end, year_month_day{2026_y / 4 / 24});
    EXPECT_EQ(all.cutoffs.at("other deck"), year_month_day{2025_y / 2 / 1});
    EXPECT_TRUE(eligible_record(record("2026-04-23"), all));
    // The end is exclusive here as well, so today counts and tomorrow does not.
    EXPECT_FALSE(eligible_record(record("2026-04-24"), all));
    // Without today the local current date is used.
    EXPECT_EQ(history_policy(Value::list({})).end,
              year_month_day{date::sys_days{local_date(contract::SYSTEM_CLOCK.wall_time())} + date::days{1}});
}

TEST(HistoryPolicy, TestPatchesAndBadDates) {
    const HistoryPolicy policy = history_policy(Value::list({}), ALL_PATCHES, 2026_y / 4 / 23);
    const Value test_record = Value::map({{"played_at", "2025-01-10"}, {"deck", "D"}, {"patch", "TEST-1"}});
    // Records of a test patch are eligible only when that same patch is selected. Selecting all
    // patches leaves them out, and a record without a patch does not match a test selection.
    EXPECT_TRUE(eligible_record(test_record, policy, "TEST-1"));
    EXPECT_FALSE(eligible_record(test_record, policy, ALL_PATCHES));
    EXPECT_FALSE(eligible_record(test_record, policy, "TEST-2"));
    EXPECT_FALSE(eligible_record(Value::map({{"played_at", "2025-01-10"}, {"deck", "D"}}), policy, "TEST-1"));

    // played_at has to be a plain date text; a time of day or a number is an error, not an
    // ineligible record.
    test::expect_error<ValueError>(
        [&] { (void)eligible_record(Value::map({{"played_at", "2025-01-10T00:00"}}), policy); },
        "Invalid ISO 8601 time text");
    EXPECT_THROW((void)eligible_record(Value::map({{"played_at", 20250110}}), policy), ValueError);
    // The text has the right shape, but 30 February is not a date. A patch with no effective date
    // fails in the same way.
    EXPECT_THROW((void)history_policy(parse_json(R"([{"code": "A", "effective_date": "2025-02-30"}])"), "A",
                                      2026_y / 4 / 23),
                 ValueError);
    EXPECT_THROW((void)history_policy(parse_json(R"([{"code": "A"}])"), "A", 2026_y / 4 / 23), ValueError);
}

}  // namespace
}  // namespace lorvane::account
