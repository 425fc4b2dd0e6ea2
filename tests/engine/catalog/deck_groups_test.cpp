// The Global deck groups of a small five-v1 publication.
#include "engine/catalog/deck_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "publications/deck_anchors.h"

namespace lorvane::engine {
namespace {

// Archetype rows are [index, class, id, name, number], with an optional sixth field for the
// status. The "d" rows include cases that must not count: list 12 meets opponent 9, which has no
// name, one row has true in place of a number, and one has five fields.
const char* const PAYLOAD = R"({
  "rank_cohorts": "five-v1",
  "names": {"1": "Aggro Rogue", "2": "Control Warrior", "3": "Big Druid", "4": "Arcane Mage"},
  "archetypes": [[1, "ROGUE", 41, "Aggro Rogue", 100], [3, "DRUID", 42, "Big Druid", 50, "retired"],
                 [4, "MAGE", 43, "Arcane Mage", 10]],
  "decks": [[10, 1, "AQID", 30], [11, 1, "AgM=", 20], [12, 1, "CQA=", 5], [20, 3, "BQ==", 9], [30, 4, "Bg==", 4]],
  "universe_id": 7,
  "counts": {"3d": {
    "legend_1_100": {"a": [[1, 2, 10, 6]], "d": [[10, 2, 6, 2], [11, 2, 1, 3], [12, 9, 5, 0], [20, 1, 2, 2]]},
    "legend_101_300": {"a": [[1, 3, 5, 5]], "d": [[11, 3, 3, 0], [30, 1, 1, 3], [10, 2, true, 1], [10, 2, 1, 1, 1]]}
  }}})";

Value deck_groups_snapshot() { return Value::map({{"publication_id", "p"}, {"voting", parse_json(PAYLOAD)}}); }

// Anchors a single list, the ROGUE one with mask AQID, to player u1. The universe is a parameter
// so that a test can make it disagree with the publication.
Value registry(Value universe = 7) {
    return Value::map({{"universe_id", std::move(universe)},
                       {"deck_anchors", Value::map({{publications::anchor_key("ROGUE", "AQID"),
                                                     Value::map({{"player_id", "u1"}})}})}});
}

// Parses the payload afresh for each call, so a case varies just the rank, the window or the
// registry.
Value groups(std::string_view rank, std::string_view window = "3d", Value reg = registry()) {
    return global_deck_groups(deck_groups_snapshot(), reg, Value::map({}), {}, rank, window);
}

// The top300 rank combines legend_1_100 and legend_101_300, so lists that appear in either cohort
// are present.
TEST(DeckGroups, GroupsListsWithRecordedGames) {
    const Value result = groups("top300");
    ASSERT_EQ(result.size(), 3U);
    // By games, then name: Arcane Mage and Big Druid both have 4.
    EXPECT_EQ(result.at(0)["name"], Value("Aggro Rogue"));
    EXPECT_EQ(result.at(1)["name"], Value("Arcane Mage"));
    EXPECT_EQ(result.at(2)["name"], Value("Big Druid"));
    // A key is class, status and archetype id as text. Big Druid carries "retired" as its sixth
    // field; Aggro Rogue has none and counts as active.
    EXPECT_EQ(result.at(2)["key"], Value::tuple({"DRUID", "retired", "42"}));
    EXPECT_EQ(result.at(0)["key"], Value::tuple({"ROGUE", "active", "41"}));

    const Value& rogue = result.at(0);
    // List 10 adds 6-2 and list 11 adds 1-3 and 3-0, so 8 + 7 = 15. The "a" rows, 26 games for
    // this archetype, do not enter the sum.
    EXPECT_EQ(rogue["games"], Value(15));
    // List 12 only played an opponent outside the names: not shown.
    ASSERT_EQ(rogue["choices"].size(), 2U);
    const Value& leader = rogue["leader"].at(0);
    EXPECT_EQ(leader["deck_identity"], Value(publications::deck_identity("AQID")));
    // Still 6-2: the two malformed rows for list 10 in the other cohort add nothing.
    EXPECT_EQ(leader["wins"], Value(6));
    EXPECT_EQ(leader["losses"], Value(2));
    EXPECT_EQ(leader["own_mask"], Value("AQID"));
    EXPECT_EQ(leader["display_name"], Value("Aggro Rogue"));
    // Choices and leader are pairs, with the deck at 0 and its details at 1. List 11 has no anchor
    // in the registry and gets a null value instead of a missing entry.
    EXPECT_EQ(rogue["leader"].at(1)["anchor"], Value::map({{"player_id", "u1"}}));
    EXPECT_EQ(rogue["choices"].at(1).at(1)["anchor"], Value());

    // Each opponent of the field goes to one list; every badge is recorded.
    const Value& warrior_badge = leader["best_against"].at(0);
    EXPECT_EQ(warrior_badge["opponent"], Value("Control Warrior"));
    EXPECT_EQ(warrior_badge["source"], Value("GLOBAL_RECORDED"));
    const Value& second = rogue["choices"].at(1).at(0);
    // List 11 also played Control Warrior, but at 1-3 against list 10's 6-2 that badge goes to
    // list 10. Big Druid was met by list 11 alone.
    ASSERT_EQ(second["best_against"].size(), 1U);
    EXPECT_EQ(second["best_against"].at(0)["opponent"], Value("Big Druid"));
    EXPECT_EQ(second["best_against"].at(0)["source"], Value("GLOBAL_RECORDED"));
    ASSERT_EQ(rogue["best"].size(), 2U);
    EXPECT_EQ(rogue["best"].at(0).at(0)["deck_identity"], leader["deck_identity"]);

    // Adds both cohorts for list 11, 3-0 and 1-3, giving 4-3. Big Druid precedes Control Warrior
    // because its row sits in legend_101_300, which is read before legend_1_100.
    const Value record = global_deck_record(second);
    EXPECT_EQ(record, Value::map({{"name", "Aggro Rogue"},
                                  {"class_name", "ROGUE"},
                                  {"games", 7},
                                  {"wins", 4},
                                  {"losses", 3},
                                  {"winrate", 4.0 / 7.0},
                                  // Rows in order of first occurrence, lower cohorts first.
                                  {"matchups", Value::list({Value::map({{"name", "Big Druid"},
                                                                        {"class_name", "DRUID"},
                                                                        {"wins", 3},
                                                                        {"losses", 0}}),
                                                            Value::map({{"name", "Control Warrior"},
                                                                        {"class_name", "WARRIOR"},
                                                                        {"wins", 1},
                                                                        {"losses", 3}})})}}));
}

// An incomplete or mismatched source has to give an empty result, not a partial one. Each case
// below removes one requirement.
TEST(DeckGroups, NothingWithoutEveryCohortOrTheSameUniverse) {
    EXPECT_EQ(groups("top100").size(), 2U);  // legend_1_100 alone: lists 10, 11 and 20
    // legend_301_1000 is missing from the window: a minimum of Top 1000 shows nothing.
    EXPECT_EQ(groups("top1000").size(), 0U);
    // The payload has no cohort below legend and just two within it, so neither of these ranks is
    // covered.
    EXPECT_EQ(groups("bronze_platinum").size(), 0U);
    EXPECT_EQ(groups("legend").size(), 0U);
    EXPECT_EQ(groups("top300", "7d").size(), 0U);
    EXPECT_EQ(groups("top300", "3d", registry(8)).size(), 0U);
    // The text "7" matches the number 7, so universes are compared without regard to their type.
    EXPECT_EQ(groups("top300", "3d", registry("7")).size(), 3U);
    EXPECT_EQ(global_deck_groups(Value::map({}), registry(), Value::map({}), {}, "top300", "3d").size(), 0U);
}

}  // namespace
}  // namespace lorvane::engine
