/*
 * Checks which deck sizes are allowed and which cards unlock them, first on plain id lists, then
 * on masks of timeline positions. The timeline rules built from an id list are handed to a
 * DeckSizeRuleResolver, which judges a mask and a size by them. The later tests cover companions,
 * the cards a game adds beside a parent card: deck_card_parents maps them to their parent, and
 * deck_building_cards leaves them out. The resolver's static functions are called in places of the
 * free ones and must give the same kind of answer.
 */
#include "cards/decks/deck_size_rules.h"

#include <gtest/gtest.h>

#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

using test_support::extract_metadata;
using Ids = std::vector<std::string>;

// `size` ids: the given ones first, then fillers.
Ids deck_of(std::size_t size, const Ids& special = {}) {
    // The given ids count towards the size and are not trimmed, so there must be no more of them
    // than size. Filler names repeat after 15: deck_of(30) holds FILLER_0 to FILLER_14 twice, and
    // with one given id the first filler is FILLER_1.
    Ids ids = special;
    while (ids.size() < size) ids.push_back("FILLER_" + std::to_string(ids.size() % 15));
    return ids;
}

// Size 30 needs no special card, 20 needs JAIL_430 and 40 needs TIME_005. Holding the other size's
// card does not help, and the error names the size that was tried.
TEST(DeckSizeRules, CardLists) {
    const struct {
        Ids ids;
        std::int64_t size;  // 0: fails with `error`
        std::string_view error;
    } cases[] = {
        {deck_of(30), 30, {}},
        {deck_of(20, {"JAIL_430"}), 20, {}},
        {deck_of(20), 0, PLAYER_DECK_20_WITHOUT_AZALINA},
        {deck_of(40, {"JAIL_430"}), 0, PLAYER_DECK_40_WITHOUT_RAFAAM},
        {deck_of(40, {"TIME_005"}), 40, {}},
        {deck_of(20, {"TIME_005"}), 0, PLAYER_DECK_20_WITHOUT_AZALINA},
        {deck_of(29), 0, INVALID_PLAYER_DECK_SIZE},
        {deck_of(0), 0, INVALID_PLAYER_DECK_SIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids.size());
        // A size of 0 is free to mark failure, because an empty deck is itself refused.
        if (c.size != 0) {
            EXPECT_EQ(validate_card_list(c.ids), c.size);
        } else {
            test::expect_error<ValueError>([&] { return validate_card_list(c.ids); }, c.error);
        }
    }
    // Spelled out as text on purpose: a changed value of the constant would pass the table above
    // but fail here.
    test::expect_error<ValueError>([] { return validate_card_list(deck_of(40, {"JAIL_430"})); },
                                   "player_deck_40_without_rafaam");
    EXPECT_EQ(DeckSizeRuleResolver::validate_card_list(deck_of(20, {"JAIL_430"})), 20);
}

TEST(DeckSizeRules, TimelineRulesAndResolver) {
    Ids ids = deck_of(10);
    ids[3] = "TIME_005";
    ids[7] = "JAIL_430";
    const Value rules = timeline_deck_size_rules(ids);
    // The special entries are not in list order: size 20 comes first although its card sits at
    // position 7, after the size 40 card at position 3.
    EXPECT_EQ(write_json(rules, JsonFormat::compact()),
              R"({"default":30,"special":[{"size":20,"card_id":"JAIL_430","position":7},)"
              R"({"size":40,"card_id":"TIME_005","position":3}]})");
    EXPECT_EQ(DeckSizeRuleResolver::timeline_rules(ids), rules);
    EXPECT_EQ(timeline_deck_size_rules(deck_of(10))["special"], Value::list({}));
    // The card stands at 0 and 2, and the later position is the one reported.
    EXPECT_EQ(timeline_deck_size_rules(Ids{"JAIL_430", "X", "JAIL_430"})["special"].at(0)["position"], Value(2));

    const DeckSizeRuleResolver resolver(Value::map({{"deck_size_rules", rules}}));
    // Position 3 holds the size 40 card in the rules above; position 12 has no rule and does no
    // harm.
    EXPECT_NO_THROW(resolver.validate_mask({3, 12}, 40));
    EXPECT_NO_THROW(resolver.validate_mask({7}, 20));
    EXPECT_NO_THROW(resolver.validate_mask({}, 30));
    test::expect_error<ValueError>([&] { resolver.validate_mask({7}, 40); }, PLAYER_DECK_40_WITHOUT_RAFAAM);
    test::expect_error<ValueError>([&] { resolver.validate_mask({3}, 20); }, PLAYER_DECK_20_WITHOUT_AZALINA);
    // Having both special cards in the mask does not open sizes between or beside the known ones.
    test::expect_error<ValueError>([&] { resolver.validate_mask({3, 7}, 31); }, INVALID_PLAYER_DECK_SIZE);

    // Entries whose size or position does not read as an integer are skipped.
    const Value malformed = parse_json(R"({"deck_size_rules": {"special": [
        {"size": "x", "position": 1}, {"position": 2}, {"size": 40}, "junk", null,
        {"size": " 20 ", "position": 5.0}, {"size": 40, "position": [3]}]}})");
    const DeckSizeRuleResolver lenient(malformed);
    // One of the seven entries survives: " 20 " reads as 20 and 5.0 as 5.
    EXPECT_EQ(lenient.special(), (std::vector<DeckSizeRuleResolver::SpecialRule>{{20, 5}}));
    EXPECT_NO_THROW(lenient.validate_mask({5}, 20));
    // The size 40 entry had a list as its position and was dropped, so position 3 unlocks nothing.
    test::expect_error<ValueError>([&] { lenient.validate_mask({3}, 40); }, PLAYER_DECK_40_WITHOUT_RAFAAM);
    for (const char* timeline :
         {"{}", "null", R"({"deck_size_rules": []})", R"({"deck_size_rules": {"special": 7}})"}) {
        EXPECT_TRUE(DeckSizeRuleResolver(parse_json(timeline)).special().empty()) << timeline;
    }
}

TEST(DeckSizeRules, CompanionsAndDeckBuildingCards) {
    // Leeroy Jenkins and the Whelp the game supplies with him (a card-data
    // record without "collectible", ids in "id").
    const Value& parent = extract_metadata()["EX1_116"];
    // The id is the parent's id followed by "t", the shape that links a companion to its parent.
    const Value token = Value::map({{"id", "EX1_116t"}, {"name", "Whelp"}});
    EXPECT_EQ(deck_card_parents(Value::list({parent, token})),
              (std::map<std::string, std::string>{{"EX1_116t", "EX1_116"}}));
    // Without the parent's row there is nothing to link to, and a second copy of the companion
    // does not serve as one.
    EXPECT_TRUE(deck_card_parents(Value::list({token})).empty());
    EXPECT_TRUE(DeckSizeRuleResolver::card_parents(Value::list({token, token})).empty());
    // The first "t" whose prefix is a row id decides; "card_id" comes before "id".
    const Value rows = parse_json(R"([{"card_id": "At"}, {"card_id": "AttX"}, {"id": "A"}, {"card_id": "", "id": "Bt"},
                                     {"id": "B"}, {"id": "Ct", "collectible": false}, {"id": "C"}])");
    // AttX goes to A and not to At, although both are row ids, because the prefix before its first
    // "t" is already a match. Bt is read from "id" since its "card_id" is empty.
    EXPECT_EQ(deck_card_parents(rows),
              (std::map<std::string, std::string>{{"At", "A"}, {"AttX", "A"}, {"Bt", "B"}, {"Ct", "C"}}));

    const Value other = Value::map({{"card_id", "CORE_CS2_024"}, {"copies", 1}});
    const Value deck = Value::list({parent, token, other, Value::map({{"card_id", "X"}, {"collectible", false}}),
                                    Value::map({{"card_id", "Y"}, {"collectible", 0}})});
    const Value building = deck_building_cards(deck);
    // The companion and X are left out. Y stays because a number 0 is not the boolean false, and
    // the row without "collectible" stays too.
    ASSERT_EQ(building.size(), 3U);
    EXPECT_TRUE(building.at(0).same(parent));
    EXPECT_TRUE(building.at(1).same(other));
    EXPECT_EQ(building.at(2)["card_id"], Value("Y"));

    // The metadata's "collectible" wins over the row's.
    const Value metadata =
        Value::map({{"CORE_CS2_024", Value::map({{"collectible", false}})}, {"X", Value::map({{"collectible", true}})}});
    const Value with_metadata = DeckSizeRuleResolver::building_cards(deck, &metadata);
    // CORE_CS2_024 now drops out and X comes in, both against what the rows alone gave. Y has no
    // metadata record and is judged by its row.
    ASSERT_EQ(with_metadata.size(), 3U);
    EXPECT_TRUE(with_metadata.at(0).same(parent));
    EXPECT_EQ(with_metadata.at(1)["card_id"], Value("X"));
    EXPECT_EQ(with_metadata.at(2)["card_id"], Value("Y"));
}

// Collectible cards whose ids have a companion's shape stay cards of their
// own: Dreadscale (AT_063t) beside Acidmaw (AT_063), Hunting Mastiff
// (GIL_607t) beside Toxmonger (GIL_607), and every other row of the real list.
TEST(DeckSizeRules, CollectibleCardsAreNeverCompanions) {
    const Value list = parse_json(test::read_file(test::shared_fixture("cards/build-240397/cards.collectible.json")));
    EXPECT_TRUE(deck_card_parents(list).empty());

    std::vector<Value::Entry> by_id;
    Value::Items pairs;
    Value::Items bare;  // card ids only, "collectible" left to the metadata
    for (const Value& row : list.items()) {
        by_id.emplace_back(row["id"].as_string(), row);
        if (const std::string& id = row["id"].as_string();
            id == "AT_063" || id == "AT_063t" || id == "GIL_607" || id == "GIL_607t") {
            ASSERT_EQ(row["collectible"], Value(true)) << id;
            pairs.push_back(row);
            bare.push_back(Value::map({{"card_id", id}, {"copies", 1}}));
        }
    }
    // Guards the checks below, which would pass on empty lists if the fixture lacked these cards.
    ASSERT_EQ(pairs.size(), 4U);
    const Value metadata = Value::map(std::move(by_id));
    EXPECT_TRUE(deck_card_parents(Value::list(pairs)).empty());
    EXPECT_EQ(deck_building_cards(Value::list(pairs)), Value::list(pairs));

    // Rows that do not say are decided by the metadata record.
    EXPECT_EQ(deck_card_parents(Value::list(bare)).size(), 2U);
    EXPECT_TRUE(deck_card_parents(Value::list(bare), &metadata).empty());
    EXPECT_EQ(deck_building_cards(Value::list(bare), &metadata).size(), 4U);
}

}  // namespace
}  // namespace lorvane::cards
