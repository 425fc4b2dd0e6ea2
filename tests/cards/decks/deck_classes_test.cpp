/*
 * Checks how a deck's class is worked out, once from deck rows that carry their own class fields
 * and once from card ids looked up in catalog metadata. Both ways look for the class that fits the
 * class cards in the deck and give no class when there is none or when the cards disagree.
 * resolve_catalog_class sits on top: it calls the inference it is given and turns to the hero's
 * class when the answer is "Unknown" or a card lookup fails. The rows and the catalog come from
 * the same card extract, so the two ways can be compared deck by deck.
 */
#include "cards/decks/deck_classes.h"

#include <gtest/gtest.h>

#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

using test_support::extract_metadata;
using Ids = std::vector<std::string>;

// A deck row of an extract card, in the shape of cards_from_mask's rows.
Value deck_row(const std::string& id) {
    const Value& card = extract_metadata()[id];
    std::vector<Value::Entry> row{{"card_id", id}, {"copies", 1}, {"card_class", card["cardClass"]}};
    // The field is copied just when the card has it, so that a row without "classes" tests the
    // path that reads "card_class".
    if (const Value* classes = card.find("classes")) row.emplace_back("classes", *classes);
    return Value::map(std::move(row));
}

Value deck_rows(const Ids& ids) {
    Value::Items rows;
    for (const auto& id : ids) rows.push_back(deck_row(id));
    return Value::list(std::move(rows));
}

// Stands in for the step that maps an id to its canonical form and leaves the id as it is.
std::string identity(std::string_view id) { return std::string(id); }

// The dual-class case narrows down: Druid/Hunter together with Hunter leaves HUNTER. Mage with
// Priest leaves nothing in common, so the rows give no value and the catalog gives "Unknown".
TEST(DeckClasses, FromRowsAndFromCatalog) {
    // The keys are hero dbf ids as text. Hero 31 has a class here and hero 7 has none, which gives
    // one working and one failing fallback.
    const Value hero_classes = Value::map({{"31", "HUNTER"}});
    const struct {
        Ids ids;
        std::optional<std::string> row_class;
        std::string catalog_class;
    } cases[] = {
        {{"CORE_CS2_188", "EX1_116", "CORE_EX1_096"}, std::nullopt, "Unknown"},
        {{"SCH_244", "GIL_607"}, "HUNTER", "HUNTER"},  // Druid/Hunter and Hunter
        {{"DEEP_002", "AT_001", "CORE_CS2_188"}, "MAGE", "MAGE"},
        {{"AT_001", "TLC_817"}, std::nullopt, "Unknown"},  // Mage and Priest
        {{}, std::nullopt, "Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids.empty() ? "empty" : c.ids.front());
        EXPECT_EQ(infer_deck_class(deck_rows(c.ids)), c.row_class);
        EXPECT_EQ(infer_catalog_class(c.ids, extract_metadata(), identity), c.catalog_class);
        const auto infer = [](std::span<const std::string> ids) {
            return infer_catalog_class(ids, extract_metadata(), identity);
        };
        // The hero's class fills in just where the cards say nothing; a MAGE deck with hero 31
        // stays MAGE.
        const std::string expected = c.catalog_class == "Unknown" ? "HUNTER" : c.catalog_class;
        EXPECT_EQ(resolve_catalog_class(c.ids, 31, infer, hero_classes), expected);
        EXPECT_EQ(resolve_catalog_class(c.ids, 7, infer, hero_classes), c.catalog_class);
    }
}

// Covers class values that must not count as a class, and rows that are left out before the
// classes are compared.
TEST(DeckClasses, RowClassesAndCompanions) {
    // "classes" entries are taken as they are; only "card_class" is upper-cased.
    const Value rows = parse_json(R"([{"card_id": "A", "classes": ["hunter"], "card_class": "mage"},
                                     {"card_id": "B", "card_class": "mage"},
                                     {"card_id": "C", "classes": [], "card_class": "NEUTRAL"},
                                     {"card_id": "D", "classes": ["WHIZBANG"]}])");
    // A's "classes" entry takes precedence over its "card_class", and lower-case "hunter" matches
    // no class, so A says nothing instead of MAGE or HUNTER.
    EXPECT_EQ(infer_deck_class(rows), "MAGE");  // only "B" is a class card
    EXPECT_EQ(infer_deck_class(parse_json(R"([{"card_id": "A", "classes": ["hunter"]}])")), std::nullopt);
    // A companion and a non-collectible row do not count.
    EXPECT_EQ(infer_deck_class(parse_json(R"([{"card_id": "X", "card_class": "PRIEST"},
                                             {"card_id": "Xt", "card_class": "MAGE"},
                                             {"card_id": "Y", "card_class": "MAGE", "collectible": false}])")),
              "PRIEST");
    // Both tables must name the same number of classes; adding a class to one of them alone fails
    // here.
    EXPECT_EQ(CLASSES.size(), CLASS_NAMES.size());
    EXPECT_FALSE(CLASSES.contains("NEUTRAL"));
}

TEST(DeckClasses, CatalogFailures) {
    // The first card is a valid Hunter card, so a lookup that skipped the unknown second card
    // would answer HUNTER instead of failing.
    const Ids ids{"GIL_607", "NOT_A_CARD"};
    test::expect_error<MissingKeyError>([&] { return infer_catalog_class(ids, extract_metadata(), identity); },
                                        std::string(NO_CARD_METADATA) + "NOT_A_CARD");
    test::expect_error<MissingKeyError>([&] { return infer_catalog_class(ids, extract_metadata(), identity); },
                                        "No card metadata for card NOT_A_CARD");
    // Fails in the id mapping, before any metadata is looked up, and with another error type than
    // the missing metadata.
    const auto refusing = [](std::string_view id) -> std::string {
        if (id == "GIL_607") return "GIL_607";
        throw ValueError("Card " + std::string(id) + " is not in the active card universe");
    };
    test::expect_error<ValueError>([&] { return infer_catalog_class(ids, extract_metadata(), refusing); },
                                   "Card NOT_A_CARD is not in the active card universe");

    // Either failure counts as "Unknown"; the hero then decides.
    const Value hero_classes = Value::map({{"31", "HUNTER"}, {"7", ""}});
    // The explicit type lets one loop hold both a function and a lambda.
    for (const auto& canonical : {CanonicalCardId(identity), CanonicalCardId(refusing)}) {
        const auto infer = [&](std::span<const std::string> list) {
            return infer_catalog_class(list, extract_metadata(), canonical);
        };
        EXPECT_EQ(resolve_catalog_class(ids, 31, infer, hero_classes), "HUNTER");
        // An empty class name for hero 7 and a missing entry for hero 8 both end as "Unknown",
        // never as an empty string.
        EXPECT_EQ(resolve_catalog_class(ids, 7, infer, hero_classes), "Unknown");
        EXPECT_EQ(resolve_catalog_class(ids, 8, infer, hero_classes), "Unknown");
    }
    // Other errors are no lookup failures and pass through.
    const auto broken = [](std::span<const std::string>) -> std::string { throw TypeError("broken"); };
    // Hero 31 would resolve to HUNTER, so this fails if the fallback ever swallows errors beyond
    // the lookup failures.
    test::expect_error<TypeError>([&] { return resolve_catalog_class(ids, 31, broken, hero_classes); }, "broken");
}

}  // namespace
}  // namespace lorvane::cards
