/*
 * Tests how a card is graded by its use in deck lists, and how much dust its copies would give.
 * For grading, small deck lists become a registry, build_usage_index turns that registry into an
 * index of positions, and card_usage_grade reads the index to produce a grade, a reason and
 * counts. The dust tests need no index and feed metadata and copy counts straight to
 * dust_estimate. The last test repeats the grading on stored real cards and decks, where the
 * expected numbers depend on which lists count as repeats.
 */
#include "cards/collection/card_appraisal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "cards/catalog/collection_metadata.h"
#include "cards/collection/collection_test_kit.h"
#include "cards/real_card_data.h"

namespace lorvane::cards {
namespace {

using test_kit::class_lists;
using test_kit::KitList;

// Reads from the same metadata that the index is built with, so the ids and names on both sides of
// a lookup agree.
const Value& card(const std::string& id) { return test_kit::metadata()[id]; }

// Builds the complete expected answer, because the tests compare whole maps and a missing field
// would fail too. The defaults fit a card that no list holds; a null key stands for a card that
// can't be graded at all.
Value grade(const Value& key, std::string reason, std::vector<std::string> decks = {}, std::int64_t published = 0,
            std::int64_t provisional = 0) {
    Value::Items names(decks.begin(), decks.end());
    return Value::map({{"grade", key},
                       {"reason", std::move(reason)},
                       {"decks", Value::list(std::move(names))},
                       {"published", published},
                       {"provisional", provisional}});
}

// The share is passed in as finished text rather than calculated here, so a case states its
// rounding by hand and can't repeat a rounding mistake of the code under test.
std::string found(std::int64_t published, std::int64_t provisional, const char* share) {
    return "Found in " + std::to_string(published) + " confirmed and " + std::to_string(provisional) +
           " provisional deck lists; " + share + " of available lists for this class.";
}

// Keeps the order of the parts, which matters because the expected deck names follow the order of
// the lists in the registry.
std::vector<KitList> joined(std::vector<std::vector<KitList>> parts) {
    std::vector<KitList> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs each case through a ready index and through analyze_cards. The share alone does not decide
// the grade: 3 of 20 lists is "essential" at 15%, while 1 of 6 stays "useful" at 17%. A null grade
// means the card's class has no lists to judge by, and "low" means there are lists but the card is
// in none of them.
TEST(CardAppraisal, UsageGrades) {
    const std::string not_found(REASON_NOT_FOUND);
    const std::string no_lists(REASON_NO_LISTS);
    // This list and the next two must drop out entirely. Joined with one good Mage list they leave
    // the card in 1 of 1, or 100%; if one of them counted, the total or the number of finds would
    // change.
    KitList bad_local{.class_name = "MAGE", .cards = {"MAGE_KEY"}, .name = "bad", .mask = "zz"};
    // Starts with a valid mask and adds two characters, so the beginning alone would read
    // correctly. The list has to be refused for its length, not cut down to fit.
    KitList too_wide{.class_name = "MAGE", .name = "wide", .mask = test_kit::bits({"MAGE_KEY"}) + "10"};
    KitList empty{.class_name = "MAGE", .name = "empty", .mask = test_kit::bits({})};
    // Holds cards of two classes and names none itself, so it counts for both. With five Hunter
    // lists beside it, HUNT_TRAP is in 1 of 6, shown as 17%.
    KitList mixed{.class_name = "", .cards = {"MAGE_KEY", "HUNT_TRAP"}, .name = "mixed"};
    KitList mage_only{.class_name = "", .cards = {"MAGE_KEY", "FILL_05"}, .name = "classless mage"};
    // Provisional lists have their own count in the reason but share one total with the confirmed
    // ones: (1 + 1) of 9 lists gives 22%.
    KitList seed{.class_name = "MAGE", .cards = {"MAGE_KEY", "FILL_09"}, .name = "seed", .provisional = true};
    // The class is written with an underscore and in mixed case, yet must match the class of
    // DH_BLADE. The two Mage lists beside it do not count, so the share is 1 of 1.
    KitList blade{.class_name = "Demon_Hunter", .cards = {"DH_BLADE"}, .name = "blades"};

    struct Case {
        const char* name;
        std::vector<KitList> lists;
        const char* card;
        Value expected;
    };
    // The share divides by the lists open to the card. A Mage card in 1 of 4 Mage lists stays at
    // 25% with six Hunter lists added, but a neutral card falls to 1 of 10. A half rounds to the
    // even number, so 1 of 8, or 12.5%, shows as 12%. The last argument of class_lists shifts the
    // numbering: with 2 the first list is "HUNTER 2" and the lists differ from the earlier ones,
    // whereas the same call made twice yields repeats that count once.
    const Case cases[] = {
        {"3 of 20", class_lists("MAGE", 20, 3, "MAGE_KEY"), "MAGE_KEY",
         grade("essential", found(3, 0, "15%"), {"MAGE 0", "MAGE 1", "MAGE 2"}, 3)},
        {"1 of 4", class_lists("MAGE", 4, 1, "MAGE_KEY"), "MAGE_KEY",
         grade("essential", found(1, 0, "25%"), {"MAGE 0"}, 1)},
        {"1 of 10", class_lists("MAGE", 10, 1, "MAGE_KEY"), "MAGE_KEY",
         grade("useful", found(1, 0, "10%"), {"MAGE 0"}, 1)},
        {"1 of 8 rounds to even", class_lists("MAGE", 8, 1, "MAGE_KEY"), "MAGE_KEY",
         grade("useful", found(1, 0, "12%"), {"MAGE 0"}, 1)},
        {"other classes do not count",
         joined({class_lists("MAGE", 4, 1, "MAGE_KEY"), class_lists("HUNTER", 6, 0, "", 10)}), "MAGE_KEY",
         grade("essential", found(1, 0, "25%"), {"MAGE 0"}, 1)},
        {"a neutral card counts every list",
         joined({class_lists("MAGE", 4, 1, "NEUT_WISP"), class_lists("HUNTER", 6, 0, "", 10)}), "NEUT_WISP",
         grade("useful", found(1, 0, "10%"), {"MAGE 0"}, 1)},
        {"no lists", {}, "MAGE_KEY", grade(Value(), no_lists)},
        {"no list of the class", class_lists("HUNTER", 3, 3, "HUNT_TRAP"), "MAGE_KEY", grade(Value(), no_lists)},
        {"not in its lists", class_lists("MAGE", 5, 0, ""), "MAGE_KEY", grade("low", not_found)},
        {"bad masks are skipped", joined({{bad_local, too_wide, empty}, class_lists("MAGE", 1, 1, "MAGE_KEY")}),
         "MAGE_KEY", grade("essential", found(1, 0, "100%"), {"MAGE 0"}, 1)},
        {"repeated lists count once",
         joined({class_lists("MAGE", 2, 1, "MAGE_KEY"), class_lists("MAGE", 2, 1, "MAGE_KEY")}), "MAGE_KEY",
         grade("essential", found(1, 0, "50%"), {"MAGE 0"}, 1)},
        {"found by name",
         joined({class_lists("HUNTER", 2, 1, "HUNT_TRAP"), class_lists("HUNTER", 2, 1, "CORE_TRAP", 2)}), "CORE_TRAP",
         grade("essential", found(2, 0, "50%"), {"HUNTER 0", "HUNTER 2"}, 2)},
        {"a mixed list without class counts for each class", joined({class_lists("HUNTER", 5, 0, ""), {mixed}}),
         "HUNT_TRAP", grade("useful", found(1, 0, "17%"), {"mixed"}, 1)},
        {"a list without class takes its cards' one class", joined({class_lists("HUNTER", 3, 0, ""), {mage_only}}),
         "HUNT_TRAP", grade("low", not_found)},
        {"provisional seeds", joined({class_lists("MAGE", 8, 1, "MAGE_KEY"), {seed}}), "MAGE_KEY",
         grade("essential", found(1, 1, "22%"), {"MAGE 0", "seed"}, 1, 1)},
        {"a card of two classes", joined({class_lists("MAGE", 2, 1, "TWIN_SPELL"), class_lists("HUNTER", 3, 1,
                                                                                               "TWIN_SPELL", 2)}),
         "TWIN_SPELL", grade("essential", found(2, 0, "40%"), {"MAGE 0", "HUNTER 2"}, 2)},
        {"class keys drop underscores", joined({class_lists("MAGE", 2, 0, ""), {blade}}), "DH_BLADE",
         grade("essential", found(1, 0, "100%"), {"blades"}, 1)},
    };
    for (const Case& c : cases) {
        const Value registry = test_kit::registry(c.lists);
        const UsageIndexPtr index = build_usage_index(registry, test_kit::metadata());
        EXPECT_EQ(card_usage_grade(card(c.card), *index), c.expected) << c.name;
        // analyze_cards takes the registry instead of an index and keys its answers by card id.
        // Using the same expected value holds both routes to one result.
        EXPECT_EQ(analyze_cards(Value::list({card(c.card)}), registry, test_kit::metadata()),
                  Value::map({{c.card, c.expected}}))
            << c.name;
    }
}

// Checks which lists enter the index, in what order, and how the lookup tables refer to them. A
// table stores positions in index->lists, so a list that is dropped or moved changes the numbers
// in all three tables.
TEST(CardAppraisal, UsageIndexLists) {
    // Has both a name and an archetype id, and the name wins. The lower-case class must end up
    // under "MAGE".
    KitList named{.class_name = "mage", .cards = {"MAGE_KEY"}, .name = "Named", .archetype_id = 7};
    // Without a name, the archetype id becomes the deck's name as text, "104".
    KitList numbered{.class_name = "MAGE", .cards = {"MAGE_KEY", "FILL_01"}, .archetype_id = 104};
    // Holds the same card as the first list but under another class, so it is not a repeat. It
    // lacks both a name and an archetype id and falls back to "Published deck".
    KitList unnamed{.class_name = "HUNTER", .cards = {"MAGE_KEY"}};
    // Same class and cards as the numbered list. The different name does not save it, since a
    // repeat is judged by class and mask.
    KitList repeated{.class_name = "MAGE", .cards = {"MAGE_KEY", "FILL_01"}, .name = "again"};
    // Gets its class from its cards: two Hunter cards and a neutral one make it a Hunter list.
    KitList classless{.class_name = "", .cards = {"HUNT_TRAP", "CORE_TRAP", "NEUT_WISP"}, .provisional = true};
    KitList no_mask{.class_name = "MAGE", .name = "no mask", .mask = ""};
    const Value registry = test_kit::registry({named, numbered, unnamed, repeated, classless, no_mask});
    const UsageIndexPtr index = build_usage_index(registry, test_kit::metadata());

    // Six lists go in and four stay. This has to stop the test on failure, because the checks
    // below read position 3 directly.
    ASSERT_EQ(index->lists.size(), 4U);
    const std::pair<const char*, const char*> names_and_classes[] = {
        {"Named", "MAGE"}, {"104", "MAGE"}, {"Published deck", "HUNTER"}, {"Published deck", "HUNTER"}};
    for (std::size_t i = 0; i < index->lists.size(); ++i) {
        EXPECT_EQ(index->lists[i]["name"], Value(names_and_classes[i].first)) << i;
        EXPECT_EQ(index->lists[i]["card_class"], Value(names_and_classes[i].second)) << i;
        EXPECT_EQ(index->lists[i]["kind"], Value(i == 3 ? "provisional" : "published")) << i;
    }
    EXPECT_EQ(index->lists[3]["ids"], Value::set({"CORE_TRAP", "HUNT_TRAP", "NEUT_WISP"}));
    // Three ids give two names, because HUNT_TRAP and CORE_TRAP are printings of the same card.
    // Names are kept in lower case, so lookups must use that form.
    EXPECT_EQ(index->lists[3]["names"], Value::set({"freezing trap", "wisp"}));
    // Position 2 is the Hunter list: a card is indexed wherever it appears, whatever the class of
    // the list.
    EXPECT_EQ(index->by_id.at("MAGE_KEY"), (PublishedCardUsageIndex::Positions{0, 1, 2}));
    // The list holds two cards of this name but its position is entered once; a second entry would
    // count the deck twice.
    EXPECT_EQ(index->by_name.at("freezing trap"), (PublishedCardUsageIndex::Positions{3}));
    EXPECT_EQ(index->by_class.at("MAGE"), (PublishedCardUsageIndex::Positions{0, 1}));
    EXPECT_EQ(index->by_class.at("HUNTER"), (PublishedCardUsageIndex::Positions{2, 3}));

    // A registry without a display classifier or universe has no lists.
    EXPECT_TRUE(build_usage_index(Value::map({}), test_kit::metadata())->lists.empty());
    // Null in place of both maps gives an empty index rather than an error.
    EXPECT_TRUE(build_usage_index(Value(), Value())->lists.empty());
}

// Dust is the sum of count times value per quality. "copies" counts those that yield dust, and
// "unknown" counts those whose value can't be told, which differs from being worth nothing.
TEST(CardAppraisal, DisenchantEstimates) {
    struct Case {
        const char* name;
        const char* card;  // metadata of JSON
        const char* counts;
        const char* expected;
    };
    // Two normal and one golden common give 2 * 5 + 1 * 50 = 60. A quality named in the counts
    // gets a value even when its count is zero or unreadable, so the epic card still lists golden
    // at 400. A flag for one quality can override the card: the rare that is not craftable gives
    // nothing for normal but 100 for golden. An unlisted premium quality marked true is valued
    // like golden, 2 * 50 = 100. For the rarity without values, two normal and one golden are
    // unknown, while the diamond is a known zero.
    const Case cases[] = {
        {"common normal and golden", R"({"rarity": "COMMON", "set": "TITANS"})", R"({"normal": 2, "golden": 1})",
         R"({"dust": 60, "copies": 3, "unknown": 0, "by_quality": {"normal": 5, "golden": 50}})"},
        {"signature and diamond are worth nothing", R"({"rarity": "epic"})",
         R"({"normal": 1, "golden": 0, "diamond": 1, "signature": 2})",
         R"({"dust": 100, "copies": 1, "unknown": 0,
             "by_quality": {"normal": 100, "golden": 400, "diamond": 0, "signature": 0}})"},
        {"eligible signature still nothing", R"({"rarity": "EPIC", "disenchantable_qualities": {"signature": true}})",
         R"({"signature": 1})", R"({"dust": 0, "copies": 0, "unknown": 0, "by_quality": {"signature": 0}})"},
        {"set CORE", R"({"rarity": "LEGENDARY", "set": "core"})", R"({"normal": 1})",
         R"({"dust": 0, "copies": 0, "unknown": 0, "by_quality": {"normal": 0}})"},
        {"set EVENT", R"({"rarity": "RARE", "set": "EVENT"})", R"({"normal": 2})",
         R"({"dust": 0, "copies": 0, "unknown": 0, "by_quality": {"normal": 0}})"},
        {"rarity FREE", R"({"rarity": "Free"})", R"({"normal": 2})",
         R"({"dust": 0, "copies": 0, "unknown": 0, "by_quality": {"normal": 0}})"},
        {"not disenchantable", R"({"rarity": "RARE", "disenchantable": false})", R"({"normal": 2})",
         R"({"dust": 0, "copies": 0, "unknown": 0, "by_quality": {"normal": 0}})"},
        {"not collectible", R"({"rarity": "RARE", "collectible": false})", R"({"golden": 2})",
         R"({"dust": 0, "copies": 0, "unknown": 0, "by_quality": {"golden": 0}})"},
        {"not craftable", R"({"rarity": "RARE", "craftable": false, "disenchantable_qualities": {"golden": true}})",
         R"({"normal": 2, "golden": 1})",
         R"({"dust": 100, "copies": 1, "unknown": 0, "by_quality": {"normal": 0, "golden": 100}})"},
        {"a quality marked ineligible", R"({"rarity": "RARE", "disenchantable_qualities": {"golden": false}})",
         R"({"normal": 1, "golden": 1})",
         R"({"dust": 20, "copies": 1, "unknown": 0, "by_quality": {"normal": 20, "golden": 0}})"},
        {"other qualities", R"({"rarity": "COMMON", "disenchantable_qualities": {"premium_5": true}})",
         R"({"premium_5": 2, "premium_7": 3, "unknown_quality": 1})",
         R"({"dust": 100, "copies": 2, "unknown": 4, "by_quality": {"premium_5": 50, "premium_7": 0,
             "unknown_quality": 0}})"},
        {"a rarity without values", R"({"rarity": "MYTHIC"})", R"({"normal": 2, "golden": 1, "diamond": 1})",
         R"({"dust": 0, "copies": 0, "unknown": 3, "by_quality": {"normal": 0, "golden": 0, "diamond": 0}})"},
        {"unreadable counts", R"({"rarity": "COMMON"})", R"({"normal": null, "golden": -4, "diamond": 1})",
         R"({"dust": 0, "copies": 0, "unknown": 0, "by_quality": {"normal": 5, "golden": 50, "diamond": 0}})"},
        {"text counts", R"({"rarity": "COMMON"})", R"({"normal": " 2 ", "golden": "x"})",
         R"({"dust": 10, "copies": 2, "unknown": 0, "by_quality": {"normal": 5, "golden": 50}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dust_estimate(parse_json(c.card), parse_json(c.counts)), parse_json(c.expected)) << c.name;
    }
    // With no counts there are no qualities to list, so the map by quality is empty and the sums
    // are zero.
    EXPECT_EQ(dust_estimate(Value::map({}), Value()), parse_json(R"({"dust": 0, "copies": 0, "unknown": 0,
                                                                      "by_quality": {}})"));
    // 2 to the power of 60 times any value of 8 or more exceeds a signed 64-bit integer. The
    // estimate must throw instead of returning a wrapped number.
    EXPECT_THROW((void)dust_estimate(parse_json(R"({"rarity": "LEGENDARY"})"),
                                     Value::map({{"golden", std::int64_t{1} << 60}})),
                 ValueError);
}

// Runs the index over stored real decks. Its numbers are tied to that data, so a change to the
// stored cards or decks means counting them again.
TEST(CardAppraisal, RealLists) {
    const Value metadata = metadata_index(test_support::real_cards());
    const UsageIndexPtr index = build_usage_index(test_support::real_registry(), metadata);
    // The 27 leaders less the lists that repeat an earlier (class, mask).
    EXPECT_EQ(test_support::real_decks().size(), 27U);
    // This is also the total for a neutral card: 4 of these 18 lists is 22.2%, shown below as 22%.
    EXPECT_EQ(index->lists.size(), 18U);

    const Value neutral = card_usage_grade(metadata["EDR_856"], *index);
    EXPECT_EQ(neutral["grade"], Value("essential"));
    EXPECT_EQ(neutral["reason"],
              Value("Found in 4 confirmed and 0 provisional deck lists; 22% of available lists for this class."));
    EXPECT_EQ(neutral["published"], Value(4));
    EXPECT_EQ(neutral["decks"].size(), 4U);

    // A printing of Freezing Trap that no list holds by id: found by its name
    // in both Hunter lists.
    ASSERT_EQ(metadata["CORE_EX1_611"]["name"], Value("Freezing Trap"));
    // Makes sure the id is really absent; otherwise the grade below could come from the id and
    // would say nothing about the search by name.
    EXPECT_TRUE(index->by_id.find("CORE_EX1_611") == index->by_id.end());
    const Value trap = card_usage_grade(metadata["CORE_EX1_611"], *index);
    EXPECT_EQ(trap["grade"], Value("essential"));
    EXPECT_EQ(trap["reason"],
              Value("Found in 2 confirmed and 0 provisional deck lists; 100% of available lists for this class."));
    // Confirms the total behind the 100% above: 2 finds in 2 Hunter lists.
    EXPECT_EQ(index->by_class.at("HUNTER").size(), 2U);
}

}  // namespace
}  // namespace lorvane::cards
