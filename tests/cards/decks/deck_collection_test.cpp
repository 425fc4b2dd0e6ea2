// Ownership, crafting and the collection status of hand-made decks against
// owned-collection payloads of the reader's form.
#include "cards/decks/deck_collection.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cards/decks/deck_codes.h"
#include "cards/decks/deck_crafting.h"
#include "cards/decks/deck_ownership.h"
#include "support/expect_error.h"

namespace lorvane::cards {
namespace {

using Card = DeckCollectionCard;
using std::nullopt;

// The key here is dbfId, as in the card metadata, while deck rows and collection rows spell it
// dbf_id. Both spellings meet in one lookup, so a fixture with the wrong one would not match by
// number.
Value deck_collection_record(std::string_view id, std::int64_t dbf_id, std::string_view rarity, std::string_view set) {
    return Value::map({{"id", id}, {"dbfId", dbf_id}, {"rarity", rarity}, {"set", set}});
}

// The entries differ in the one field a case turns on: CORE is a set that dust cannot buy, MYSTERY
// is a rarity without a price, and PARENTt and TOKEN are not collectible. PARENTt is reported as
// provided by PARENT, whereas TOKEN has no such parent and drops out of a deck entirely.
const Value& metadata() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every test that holds it.
    static const Value value = Value::map({
        {"LEG_CORE", deck_collection_record("LEG_CORE", 1001, "LEGENDARY", "CORE")},
        {"EPIC_A", deck_collection_record("EPIC_A", 1002, "EPIC", "SET_A")},
        {"LEG_A", deck_collection_record("LEG_A", 1003, "LEGENDARY", "SET_A")},
        {"ODD_A", deck_collection_record("ODD_A", 1004, "MYSTERY", "SET_A")},
        {"PARENT", deck_collection_record("PARENT", 1005, "RARE", "SET_A")},
        {"PARENTt", Value::map({{"id", "PARENTt"}, {"dbfId", 1006}, {"collectible", false}})},
        {"NEW_ID", deck_collection_record("NEW_ID", 1007, "COMMON", "SET_A")},
        {"TOKEN", Value::map({{"id", "TOKEN"}, {"dbfId", 1008}, {"rarity", "COMMON"}, {"collectible", false}})},
    });
    return value;
}

// A deck row; the dbf id comes from the metadata.
Value deck_collection_row(std::string_view card_id, Value copies = 1) {
    // The copies are a Value rather than an integer so that tests can also pass text, fractions or
    // lists, which the code under test has to read or reject.
    return Value::map({{"card_id", card_id}, {"copies", std::move(copies)}});
}

// An empty brace list gives an empty deck, not a null one.
Value deck(std::initializer_list<Value> rows) { return Value::list(rows); }

// The premium type separates rows of the same card, and their counts add up: one copy of type 1
// and one of type 3 satisfy a deck that needs 2.
Value owned(std::int64_t dbf_id, std::int64_t count, std::int64_t premium = 0) {
    return Value::map({{"dbf_id", dbf_id}, {"count", count}, {"premium_type", premium}, {"trial_count", 0}});
}

// The dust is a Value so that a case can pass null or text for an unknown balance. With the
// default of 1000, a craft of 1600 falls 600 short.
Value snapshot(Value::Items cards, Value dust = 1000) {
    return Value::map({{"version", 2},
                       {"region", "EU"},
                       {"captured_at", "2026-04-23T08:44:01Z"},
                       {"source", "test"},
                       {"dust", std::move(dust)},
                       {"gold", 0},
                       {"cards", Value::list(std::move(cards))},
                       {"checked_at", 1776933841}});
}

// A field that a case leaves out keeps its default, and that default is then checked like a
// written one: no .missing means that nullopt is expected, no .exact means false. The designated
// initialisers must follow the order of declaration, so moving a member here breaks the table
// below.
struct Case {
    std::string name;
    Value rows;
    Value snapshot;
    // Serves both as the argument of the call and as the expected complete_list. A partial deck is
    // never exact, even if all its listed cards have a price.
    bool complete = true;
    // Expected.
    bool known = true;
    // Counts the copies of ordinary cards only. A companion's row adds nothing: 2 of PARENT and 1
    // of PARENTt give 2.
    std::int64_t required = 0;
    // Empty means undetermined, which differs from 0, where all copies are known to be owned.
    std::optional<std::int64_t> missing;
    // The sum over missing copies that have a price; missing copies without one are counted in
    // unknown or unlocks instead.
    std::optional<std::int64_t> dust;
    bool exact = false;
    // Missing copies whose rarity has no price. An owned copy of such a card does not count, so
    // the result can still be exact.
    std::int64_t unknown = 0;
    // Missing copies that dust cannot buy, such as the Legendary of CORE. One of them is enough to
    // make the result inexact.
    std::int64_t unlocks = 0;
    // The dust less the balance, but not below 0: 1600 with 1000 leaves 600, and 1600 with 2000
    // leaves 0. It stays empty if the result is not exact or the balance is unknown.
    std::optional<std::int64_t> shortfall;
    std::string label;
    // Compared by position, so the order counts. Ordinary cards follow the deck rows, as LEG_A
    // before EPIC_A, and a companion comes after its parent even where its row stands first.
    std::vector<std::pair<std::string, Card>> cards;
};

TEST(DeckCollection, StatusTable) {
    // An unreadable collection row makes the counts uncertain, since it might hold more copies of
    // any card. It can only add to them, so a LEG_A with 1 readable copy and 1 required is still
    // settled as missing 0, while a PARENT without a readable copy stays undetermined.
    const Case cases[] = {
        {.name = "a snapshot row by dbf id only, golden and signature copies, for a deck row of another text id",
         .rows = deck({Value::map({{"card_id", "NEW_ID"}, {"dbf_id", 1007}, {"copies", 2}})}),
         .snapshot = snapshot({Value::map({{"id", "OLD_ID"}, {"dbf_id", 1007}, {"count", 1}, {"premium_type", 1}}),
                               owned(1007, 1, 3)}),
         .required = 2, .missing = 0, .dust = 0, .exact = true, .shortfall = 0,
         .label = "Available cards owned",
         .cards = {{"NEW_ID", Card{2, 2, 0, 0, nullopt}}}},
        {.name = "a companion of a parent owned once",
         .rows = deck({deck_collection_row("PARENT", 2), deck_collection_row("PARENTt")}),
         .snapshot = snapshot({owned(1005, 1)}),
         .required = 2, .missing = 1, .dust = 100, .exact = true, .shortfall = 0,
         .label = "100 dust to craft",
         .cards = {{"PARENT", Card{1, 2, 1, 100, nullopt}}, {"PARENTt", Card{1, 1, 0, 0, "PARENT"}}}},
        {.name = "a companion of a parent owned 0 times",
         .rows = deck({deck_collection_row("PARENTt", 2), deck_collection_row("PARENT", 2)}),
         .snapshot = snapshot({owned(1002, 1)}, 50),
         .required = 2, .missing = 2, .dust = 200, .exact = true, .shortfall = 150,
         .label = "200 dust to craft",
         .cards = {{"PARENT", Card{0, 2, 2, 200, nullopt}}, {"PARENTt", Card{0, 2, 2, 0, "PARENT"}}}},
        {.name = "a companion of an undetermined parent",
         .rows = deck({deck_collection_row("PARENT", 2), deck_collection_row("PARENTt")}),
         .snapshot = snapshot({Value("not a row")}),
         .required = 2, .dust = 0, .label = "Ownership unresolved",
         .cards = {{"PARENT", Card{nullopt, 2, nullopt, nullopt, nullopt}},
                   {"PARENTt", Card{nullopt, 1, nullopt, nullopt, "PARENT"}}}},
        {.name = "an uncertain count that already covers the requirement",
         .rows = deck({deck_collection_row("LEG_A")}),
         .snapshot = snapshot({Value("not a row"), owned(1003, 1)}),
         .required = 1, .missing = 0, .dust = 0, .exact = true, .shortfall = 0,
         .label = "Available cards owned",
         .cards = {{"LEG_A", Card{1, 1, 0, 0, nullopt}}}},
        {.name = "one missing Legendary of CORE",
         .rows = deck({deck_collection_row("LEG_CORE"), deck_collection_row("EPIC_A")}),
         .snapshot = snapshot({}),
         .required = 2, .missing = 2, .dust = 400, .unlocks = 1,
         .label = "400 dust + unlocks",
         .cards = {{"LEG_CORE", Card{0, 1, 1, nullopt, nullopt}}, {"EPIC_A", Card{0, 1, 1, 400, nullopt}}}},
        {.name = "an unpriced rarity",
         .rows = deck({deck_collection_row("ODD_A"), deck_collection_row("EPIC_A", 2)}),
         .snapshot = snapshot({}),
         .required = 3, .missing = 3, .dust = 800, .unknown = 1,
         .label = "\u2265800 dust \u00b7 estimate",
         .cards = {{"ODD_A", Card{0, 1, 1, nullopt, nullopt}}, {"EPIC_A", Card{0, 2, 2, 800, nullopt}}}},
        {.name = "an owned unpriced card is no estimate",
         .rows = deck({deck_collection_row("ODD_A"), deck_collection_row("EPIC_A")}),
         .snapshot = snapshot({owned(1004, 1)}),
         .required = 2, .missing = 1, .dust = 400, .exact = true, .shortfall = 0,
         .label = "400 dust to craft",
         .cards = {{"ODD_A", Card{1, 1, 0, 0, nullopt}}, {"EPIC_A", Card{0, 1, 1, 400, nullopt}}}},
        {.name = "an exact deck missing 1,600 with 1,000",
         .rows = deck({deck_collection_row("LEG_A")}),
         .snapshot = snapshot({}),
         .required = 1, .missing = 1, .dust = 1600, .exact = true, .shortfall = 600,
         .label = "1,600 dust to craft",
         .cards = {{"LEG_A", Card{0, 1, 1, 1600, nullopt}}}},
        {.name = "an exact deck missing 1,600 with 2,000",
         .rows = deck({deck_collection_row("LEG_A")}),
         .snapshot = snapshot({}, 2000),
         .required = 1, .missing = 1, .dust = 1600, .exact = true, .shortfall = 0,
         .label = "1,600 dust to craft",
         .cards = {{"LEG_A", Card{0, 1, 1, 1600, nullopt}}}},
        {.name = "a negative balance counts as none",
         .rows = deck({deck_collection_row("LEG_A")}),
         .snapshot = snapshot({}, -5),
         .required = 1, .missing = 1, .dust = 1600, .exact = true, .shortfall = 1600,
         .label = "1,600 dust to craft",
         .cards = {{"LEG_A", Card{0, 1, 1, 1600, nullopt}}}},
        {.name = "an unknown balance",
         .rows = deck({deck_collection_row("LEG_A")}),
         .snapshot = snapshot({}, Value()),
         .required = 1, .missing = 1, .dust = 1600, .exact = true,
         .label = "1,600 dust to craft",
         .cards = {{"LEG_A", Card{0, 1, 1, 1600, nullopt}}}},
        {.name = "a partial list",
         .rows = deck({deck_collection_row("LEG_A")}),
         .snapshot = snapshot({}),
         .complete = false,
         .required = 1, .missing = 1, .dust = 1600,
         .label = "\u22651,600 dust \u00b7 estimate",
         .cards = {{"LEG_A", Card{0, 1, 1, 1600, nullopt}}}},
        {.name = "copies 0 count as 1, negative ones as 0",
         .rows = deck({deck_collection_row("EPIC_A", 0), deck_collection_row("LEG_A", -3)}),
         .snapshot = snapshot({}),
         .required = 1, .missing = 1, .dust = 400, .exact = true, .shortfall = 0,
         .label = "400 dust to craft",
         .cards = {{"EPIC_A", Card{0, 1, 1, 400, nullopt}}, {"LEG_A", Card{0, 0, 0, 0, nullopt}}}},
        {.name = "no deck-building row",
         .rows = deck({deck_collection_row("TOKEN", 2)}),
         .snapshot = snapshot({}),
         .required = 0, .missing = 0, .dust = 0,
         .label = "Deck unavailable"},
        {.name = "an empty snapshot",
         .rows = deck({deck_collection_row("LEG_A"), deck_collection_row("EPIC_A")}),
         .snapshot = Value::map({}),
         .known = false, .required = 2,
         .label = "Sync collection",
         .cards = {{"LEG_A", Card{nullopt, 1, nullopt, nullopt, nullopt}},
                   {"EPIC_A", Card{nullopt, 1, nullopt, nullopt, nullopt}}}},
        {.name = "no snapshot at all",
         .rows = deck({deck_collection_row("LEG_A")}),
         .snapshot = Value(),
         .known = false, .required = 1,
         .label = "Sync collection",
         .cards = {{"LEG_A", Card{nullopt, 1, nullopt, nullopt, nullopt}}}},
    };
    for (const Case& c : cases) {
        // Adds the case name to each failure below, as the checks themselves show only values.
        SCOPED_TRACE(c.name);
        const DeckCollectionStatus status = deck_collection_status(c.rows, c.snapshot, metadata(), c.complete);
        EXPECT_EQ(status.known, c.known);
        EXPECT_EQ(status.required, c.required);
        EXPECT_EQ(status.missing, c.missing);
        EXPECT_EQ(status.dust, c.dust);
        EXPECT_EQ(status.exact, c.exact);
        EXPECT_EQ(status.unknown, c.unknown);
        EXPECT_EQ(status.unlocks, c.unlocks);
        EXPECT_EQ(status.shortfall, c.shortfall);
        EXPECT_EQ(status.complete_list, c.complete);
        // The time is reported only for a known collection; an empty or null snapshot leaves it as
        // an empty string.
        EXPECT_EQ(status.captured_at, c.known ? "2026-04-23T08:44:01Z" : "");
        // The label is built from the status alone, so it also shows which state wins: an unknown
        // collection asks for a sync although a required count exists.
        EXPECT_EQ(crafting_label(status), c.label);
        // Must stop the test rather than only record a failure, because the loop below indexes
        // status.cards with the expected size and would read past the end of a shorter result.
        ASSERT_EQ(status.cards.size(), c.cards.size());
        for (std::size_t i = 0; i < c.cards.size(); ++i) {
            EXPECT_EQ(status.cards[i].first, c.cards[i].first);
            const Card& got = status.cards[i].second;
            const Card& want = c.cards[i].second;
            // The required count and the id go into the message because the trace names the case
            // but not the card.
            EXPECT_EQ(got.owned, want.owned) << want.required << " " << c.cards[i].first;
            EXPECT_EQ(got.required, want.required) << c.cards[i].first;
            EXPECT_EQ(got.missing, want.missing) << c.cards[i].first;
            EXPECT_EQ(got.dust, want.dust) << c.cards[i].first;
            EXPECT_EQ(got.provided_by, want.provided_by) << c.cards[i].first;
        }
    }
}

TEST(DeckCollection, ReserveCrafting) {
    // One LEG_A at 1600 dust is the whole deck, so only the collection and the balance change
    // between the calls. The completeness argument is left at its default.
    const auto status = [](Value::Items cards, Value dust) {
        return deck_collection_status(deck({deck_collection_row("LEG_A")}), snapshot(std::move(cards), std::move(dust)), metadata());
    };
    // 1600 needed less a balance of 1000 leaves 600. The three checks after it probe that limit:
    // 600 is just enough, more is fine, and 599 fails.
    const DeckCollectionStatus short_600 = status({}, 1000);
    EXPECT_TRUE(reserve_crafting_available(short_600, 600));
    EXPECT_TRUE(reserve_crafting_available(short_600, 10000));
    EXPECT_FALSE(reserve_crafting_available(short_600, 599));
    // A balance that covers the craft leaves a shortfall of 0: nothing to reserve.
    EXPECT_FALSE(reserve_crafting_available(status({}, 2000), 1600));
    // Without a balance the whole dust is needed.
    EXPECT_TRUE(reserve_crafting_available(status({}, Value()), 1600));
    // A balance that is not a number is treated like a missing one, so the full 1600 is needed and
    // 1599 falls one short.
    EXPECT_FALSE(reserve_crafting_available(status({}, "lots"), 1599));
    // Owned, not exact, or not captured: false.
    EXPECT_FALSE(reserve_crafting_available(status({owned(1003, 1)}, 0), 1000000));
    // The amount is far above the price, so the refusal can only come from the partial list, which
    // makes the result inexact.
    EXPECT_FALSE(reserve_crafting_available(
        deck_collection_status(deck({deck_collection_row("LEG_A")}), snapshot({}, 0), metadata(), false), 1000000));
    // The empty collection leaves the ownership unknown, and then no amount is enough.
    EXPECT_FALSE(reserve_crafting_available(
        deck_collection_status(deck({deck_collection_row("LEG_A")}), Value::map({}), metadata()), 1000000));
}

TEST(DeckCollection, OwnershipDefinitionsAndDbfIds) {
    // Metadata fields win over the row's; the dbf id comes from the row first.
    const Value rows = deck({Value::map({{"card_id", "EPIC_A"}, {"rarity", "COMMON"}, {"copies", 1}, {"note", "row"}}),
                             Value::map({{"card_id", "LOCAL"}, {"dbf_id", "2001"}, {"copies", "2"}})});
    // LOCAL has no metadata, so its number must come from the row. The text "2001" has to match
    // the integer 2001 in the collection, and the copies "2" have to read as 2.
    const DeckOwnershipStatus ownership =
        calculate_deck_ownership(rows, snapshot({owned(2001, 2), owned(1002, 1, 2)}), metadata());
    // The definition is the row overlaid with the metadata: EPIC replaces the row's COMMON, while
    // note, which the metadata does not have, survives.
    EXPECT_EQ(ownership.definitions["EPIC_A"]["rarity"], Value("EPIC"));
    EXPECT_EQ(ownership.definitions["EPIC_A"]["note"], Value("row"));
    // The definition keeps the row's text form; reading it as a number for the lookup does not
    // rewrite it.
    EXPECT_EQ(ownership.definitions["LOCAL"]["dbf_id"], Value("2001"));
    // The lookup returns a pointer that is null for an id outside the deck, so the test has to
    // stop here before the next line dereferences it.
    ASSERT_NE(ownership.card("EPIC_A"), nullptr);
    EXPECT_EQ(ownership.card("EPIC_A")->owned, 1);  // a diamond copy counts
    ASSERT_NE(ownership.card("LOCAL"), nullptr);
    EXPECT_EQ(ownership.card("LOCAL")->owned, 2);
    EXPECT_EQ(ownership.card("nothing"), nullptr);
    EXPECT_EQ(ownership.missing, 0);

    // A later row of the same card adds its copies and becomes its identity.
    const DeckOwnershipStatus repeated = calculate_deck_ownership(
        deck({deck_collection_row("EPIC_A"), Value::map({{"card_id", "EPIC_A"}, {"copies", 1}, {"note", "later"}})}), snapshot({}),
        metadata());
    // Guards the index 0 below and shows that two rows of one card merge into a single entry,
    // whose requirement is 1 + 1 = 2.
    ASSERT_EQ(repeated.cards.size(), 1U);
    EXPECT_EQ(repeated.cards[0].second.required, 2);
    EXPECT_EQ(repeated.definitions["EPIC_A"]["note"], Value("later"));

    // Crafting of an ownership without definitions is never exact.
    const DeckCraftingStatus nothing = calculate_deck_crafting(DeckOwnershipStatus{.known = true, .missing = 0}, 5);
    // Known ownership with 0 missing looks complete, yet without definitions there is no deck to
    // price. The shortfall therefore stays empty although a balance of 5 is given.
    EXPECT_FALSE(nothing.exact);
    EXPECT_EQ(nothing.dust, 0);
    EXPECT_EQ(nothing.shortfall, nullopt);
}

TEST(DeckCollection, CraftableRuleAndFullCost) {
    // The rarity and the set are compared without regard to case, and an explicit false for
    // craftable or collectible overrules a rarity that has a price.
    const std::pair<Value, bool> rules[] = {
        {deck_collection_record("A", 1, "COMMON", "SET_A"), true},
        {deck_collection_record("A", 1, "common", "set_a"), true},
        {deck_collection_record("A", 1, "COMMON", "core"), false},
        {deck_collection_record("A", 1, "COMMON", "BASIC"), false},
        {deck_collection_record("A", 1, "COMMON", "EVENT"), false},
        {deck_collection_record("A", 1, "Free", "SET_A"), false},
        {Value::map({{"rarity", "RARE"}}), true},  // no set: craftable
        {Value::map({{"rarity", "RARE"}, {"craftable", false}}), false},
        {Value::map({{"rarity", "RARE"}, {"craftable", 0}}), true},  // only false itself
        {Value::map({{"rarity", "RARE"}, {"collectible", false}}), false},
    };
    // The definition is printed as JSON because the rows carry no name that would identify a
    // failing one.
    for (const auto& [definition, craftable] : rules) EXPECT_EQ(is_craftable(definition), craftable) << write_json(definition);
    EXPECT_EQ(normal_craft_price("legendary"), 1600);
    // A free rarity has no price at all, which differs from a price of 0.
    EXPECT_EQ(normal_craft_price("FREE"), nullopt);
    // The golden column is not used for decks.
    EXPECT_EQ(DUST_CRAFT[3].golden, 3200);

    // Each row falls into one group of the full cost: priced, without a price, free, or ignored.
    const Value rows = deck({deck_collection_row("LEG_CORE"), deck_collection_row("EPIC_A", 2), deck_collection_row("ODD_A"), deck_collection_row("PARENT", 2), deck_collection_row("PARENTt", 2),
                             deck_collection_row("TOKEN"), Value::map({{"card_id", "HERO"}, {"rarity", "FREE"}, {"copies", 1}})});
    const FullDeckCraftingCost cost = deck_crafting_cost(rows, metadata());
    // The dust is 2 x 400 for EPIC_A plus 2 x 100 for PARENT, 1000 in all. ODD_A is the 1 unknown
    // copy, LEG_CORE and HERO are the 2 free ones, and the companion and the token add nothing.
    EXPECT_EQ(cost, (FullDeckCraftingCost{.dust = 1000, .unknown = 1, .free = 2}));
    EXPECT_EQ(calculate_full_deck_cost(deck({}), metadata()), FullDeckCraftingCost{});
}

TEST(DeckCollection, InvalidCopyCounts) {
    const Value payload = snapshot({});
    // Text, a fraction, a list and a number beyond the 64-bit range are all refused. Whole numbers
    // given as text are accepted, as the copies "2" of LOCAL show.
    for (const Value& copies : {Value("x"), Value("2.5"), Value::list({1}), Value(1e300)}) {
        const Value rows = deck({deck_collection_row("EPIC_A", copies)});
        // The status and the full cost both read the copies, so each is run on the same rows.
        test::expect_error<ValueError>([&] { (void)deck_collection_status(rows, payload, metadata()); },
                                       INVALID_COPY_COUNT);
        test::expect_error<ValueError>([&] { (void)deck_crafting_cost(rows, metadata()); }, "Invalid copy count");
    }
    // A companion's copies are read as well.
    test::expect_error<ValueError>(
        [&] { (void)deck_collection_status(deck({deck_collection_row("PARENT"), deck_collection_row("PARENTt", "x")}), payload, metadata()); },
        INVALID_COPY_COUNT);
    // Totals beyond the integer range fail instead of wrapping.
    const Value huge = deck({deck_collection_row("EPIC_A", INT64_MAX), deck_collection_row("EPIC_A", 1)});
    test::expect_error<ValueError>([&] { (void)deck_collection_status(huge, payload, metadata()); },
                                   INVALID_COPY_COUNT);
    // The count itself fits, but times a price of 1600 it is about 1.6 times INT64_MAX, so here
    // the multiplication is what fails.
    const Value priced = deck({deck_collection_row("LEG_A", INT64_MAX / 1000)});
    test::expect_error<ValueError>([&] { (void)deck_collection_status(priced, payload, metadata()); },
                                   INVALID_COPY_COUNT);
    test::expect_error<ValueError>([&] { (void)deck_crafting_cost(priced, metadata()); }, INVALID_COPY_COUNT);
    // Account data never fails: unreadable rows, dust and times stay undetermined.
    const Value odd = Value::map({{"captured_at", 5}, {"dust", "abc"}, {"cards", Value::map({{"a", 1}})}});
    // Unlike the copies of a deck row, bad collection data does not throw. Here the cards are a
    // map instead of a list and the dust is text.
    const DeckCollectionStatus status = deck_collection_status(deck({deck_collection_row("LEG_A")}), odd, metadata());
    // The payload is not empty, so the collection counts as known even though none of its cards
    // can be read; the missing count is then undetermined instead of 1.
    EXPECT_TRUE(status.known);
    EXPECT_EQ(status.captured_at, "5");
    EXPECT_EQ(status.missing, nullopt);
    EXPECT_EQ(crafting_label(status), "Ownership unresolved");
}

}  // namespace
}  // namespace lorvane::cards
