/*
 * Checks record normalisation and the evidence rules as they are reached through the domain
 * header. Each case thaws a copy of one stored fixture row, edits and freezes it, and normalises
 * it against a clock that returns a fixed time, so no date check depends on the day of the run.
 * The evidence cases hand the normalised records on to the classification rules and compare the
 * names of the domain namespace with the store and cards code behind them.
 */
#include "store/records/domain.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/uuid.h"
#include "cards/classifier/classification_evidence.h"
#include "contract/clock.h"
#include "contract/timestamps.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

Value fixture_row() { return parse_json(test::read_file(test::test_fixture("store/record_row.json"))); }

// A clock stopped at 2024-06-01T00:00:00Z.
const contract::TimeBucketClock STOPPED([] { return 1717200000.0; });

TEST(NormalizeRecord, FreshIdOnlyForARowWithoutOne) {
    MutableValue row = thaw(fixture_row());
    row.erase("id");
    const Value without = freeze(row);
    const Value first = normalize_record(without, STOPPED);
    const Value second = normalize_record(without, STOPPED);
    std::set<std::string> ids;
    for (const Value& record : {first, second}) {
        const std::string& id = record["id"].as_string();
        ASSERT_TRUE(parse_uuid(id).has_value()) << id;
        // Parsing the id and writing it out again must change nothing, so a fresh id is already in
        // the canonical text form.
        EXPECT_EQ(id, uuid_text(*parse_uuid(id)));
        // In the 8-4-4-4-12 layout index 14 opens the third group, whose first digit is the UUID
        // version; 4 marks a random id.
        EXPECT_EQ(id[14], '4') << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(normalize_record(fixture_row(), STOPPED)["id"], normalize_record(fixture_row(), STOPPED)["id"]);
    EXPECT_EQ(normalize_record(fixture_row(), STOPPED)["id"], fixture_row()["id"]);
}

// Dated today by the local clock or by UTC passes; after both fails.
TEST(NormalizeRecord, TodayOfTheRealClock) {
    const contract::TimeBucketClock evening([] { return 1714618800.0; });  // 2024-05-02T03:00:00Z
    const date::time_zone* los_angeles = contract::time_zone_named("America/Los_Angeles");
    const date::time_zone* tokyo = contract::time_zone_named("Asia/Tokyo");
    MutableValue row = thaw(fixture_row());
    // An empty timestamp is accepted as it stands, so passing or failing below turns on played_at
    // alone.
    row["played_at_utc"] = "";
    row["played_at"] = "2024-05-02";  // today by UTC, tomorrow in Los Angeles
    EXPECT_EQ(normalize_record(freeze(row), evening, los_angeles)["played_at"], Value("2024-05-02"));
    // It is still May 1 in Los Angeles and May 2 by UTC, so May 3 lies after both dates.
    row["played_at"] = "2024-05-03";
    test::expect_error<ValueError>([&] { (void)normalize_record(freeze(row), evening, los_angeles); },
                                   MATCH_DATE_IN_FUTURE);
    // East of UTC the local date runs ahead.
    const contract::TimeBucketClock tokyo_night([] { return 1714752000.0; });  // 2024-05-03T16:00:00Z, 01:00 in Tokyo
    row["played_at"] = "2024-05-04";  // today in Tokyo, tomorrow by UTC
    EXPECT_EQ(normalize_record(freeze(row), tokyo_night, tokyo)["played_at"], Value("2024-05-04"));
    // May 5 is after the Tokyo date (May 4) as well as the UTC date (May 3).
    row["played_at"] = "2024-05-05";
    test::expect_error<ValueError>([&] { (void)normalize_record(freeze(row), tokyo_night, tokyo); },
                                   MATCH_DATE_IN_FUTURE);
}

TEST(DomainFacade, EvidenceRulesOfStoredRecords) {
    MutableValue row = thaw(fixture_row());
    row["source"] = "hdt";
    row["import_provider"] = "hdt";
    const Value imported = normalize_record(freeze(row), STOPPED);
    EXPECT_EQ(classification_evidence(imported), std::optional<std::string>("recorded"));
    EXPECT_EQ(domain::classification_evidence(imported), cards::ClassificationEvidencePolicy().matchup(imported));
    // The flag alone takes the evidence away: the row is otherwise the import that counted as
    // recorded above.
    row["incomplete"] = true;
    EXPECT_EQ(classification_evidence(normalize_record(freeze(row), STOPPED)), std::nullopt);

    // A capture without classification counts for neither rule.
    const Value captured = normalize_record(fixture_row(), STOPPED);
    EXPECT_EQ(classification_evidence(captured), std::nullopt);
    EXPECT_FALSE(recorded_own_result(captured));
    // These edits go onto the normalised record, not the raw row, so the rules see them exactly as
    // written here.
    MutableValue classified = thaw(captured);
    classified["own_mask"] = "0300";
    classified["own_class"] = "MAGE";
    classified["server_classified"] = true;
    EXPECT_TRUE(domain::recorded_own_result(freeze(classified)));
    EXPECT_EQ(domain::classification_evidence(freeze(classified)), std::optional<std::string>("confirmed"));

    // The vocabulary is the record's own.
    EXPECT_EQ(&domain::RANKS, &RANKS);
    EXPECT_EQ(domain::RANKS[5], "Legend");
    EXPECT_EQ(domain::clean_text(Value(" a  b "), "Deck"), "a b");
    EXPECT_EQ(domain::MatchNormalizer::normalize(fixture_row(), domain::MatchNormalizationContext::at(1717200000))
                  .payload["deck"],
              Value("Aggro Mage"));
}

}  // namespace
}  // namespace lorvane::store
