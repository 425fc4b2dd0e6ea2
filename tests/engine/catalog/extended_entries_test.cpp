// Extended catalog entries: universe checks, one entry per distinct list,
// stable ordinals, malformed rows left out, and the real deck codes decoded
// from their masks and written back as codes.
#include "engine/catalog/extended_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "cards/decks/deck_codes.h"
#include "cards/real_card_data.h"
#include "engine/catalog/exact_list_identity.h"

namespace lorvane::engine {
namespace {

// A universe of twelve cards "C0" … "C11" (dbf ids 100 …), 24 mask bits.
Value small_registry(std::initializer_list<Value::Entry> identity = {{"universe_id", 7}}) {
    // Twelve cards with two bits each fill the 24 mask bits exactly, so bit 24 is the first one
    // outside the universe. The values of a row follow the order of `columns`.
    Value::Items rows;
    for (int i = 0; i < 12; ++i) {
        rows.push_back(Value::list({i, "C" + std::to_string(i), 100 + i, "Card " + std::to_string(i), true}));
    }
    // The identity fields are the caller's choice: the default names universe 7, while an empty
    // list leaves a card table that no number identifies.
    std::vector<Value::Entry> fields(identity);
    fields.emplace_back("universe", Value::map({{"columns", Value::list({"index_id", "card_id", "dbf_id", "name", "active"})},
                                                {"cards", Value::list(std::move(rows))},
                                                {"mask_bits", 24}}));
    return Value::map(std::move(fields));
}

// Only decks 10, 12, 13 and 19 make entries against the small registry; every other row fails one
// check or repeats a list. The payload names no universe unless `extra` adds one.
Value small_payload(std::initializer_list<Value::Entry> extra = {}) {
    // Card i owns bits 2i and 2i+1, for its first and second copy. AQ== is the byte 01, so C0
    // once; BA== is 04, bit 2, so C1 once; MA== is 30 in hex, bits 4 and 5, so C2 twice. AAAAAQ==
    // sets bit 24, which no card owns.
    std::vector<Value::Entry> fields{
        {"archetypes", Value::list({
                           Value::list({1, "ROGUE", 71, "Aggro Rogue", 100, "manual"}),
                           Value::list({2, "DRUID", 72, "Big Druid", 50}),
                           Value::list({3, "MAGE", 73, "Short Row"}),  // fewer than five columns
                       })},
        {"decks", Value::list({
                      Value::list({10, 1, "AQ==", 40}),      // C0
                      Value::list({11, 1, "AQAA", 99}),      // C0 again, zero-padded
                      Value::list({12, 1, "BA==", 40}),      // C1
                      Value::list({13, 2, "EA==", 5}),       // C2
                      Value::list({14, 9, "QA==", 5}),       // no archetype row
                      Value::list({15, 3, "QA==", 5}),       // the short archetype row
                      Value::list({16, 2, "A!==", 5}),       // not base64
                      Value::list({17, 2, "AAAAAQ==", 5}),   // wider than the universe
                      Value::list({18, 2, "QA==", "many"}),  // no population
                      Value::list({19, 2, "MA==", "3"}),     // C2 twice; population as text
                      Value::list({20, 2, "AQ=="}),          // too short
                  })},
    };
    fields.insert(fields.end(), extra);
    return Value::map(std::move(fields));
}

std::vector<std::string> names_of(const Value& entries) {
    // The names keep the order of the entries, so comparing them checks the sorting as well as the
    // labels.
    std::vector<std::string> names;
    for (const Value& entry : entries.items()) names.push_back(entry["name"].as_string());
    return names;
}

TEST(ExtendedEntries, OneEntryPerDistinctListInCatalogOrder) {
    const std::optional<Value> entries = extended_catalog_entries(small_payload(), small_registry(), Value::map({}), {});
    // An empty optional would mean that the publication was refused, which is not the same as a
    // list without entries.
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 4U);
    // DRUID before ROGUE; within Aggro Rogue the equal populations go by key.
    const std::string c0 = exact_list_key(deck_identity("AQ=="));
    // Decks 10 and 12 both have population 40, so their keys decide the order. Which key is
    // smaller cannot be read from the masks, hence the min and max below.
    const std::string c1 = exact_list_key(deck_identity("BA=="));
    const auto& items = entries->items();
    EXPECT_EQ(names_of(*entries), (std::vector<std::string>{"Big Druid \u00b7 #1", "Big Druid \u00b7 #2",
                                                            "Aggro Rogue \u00b7 #1", "Aggro Rogue \u00b7 #2"}));
    EXPECT_EQ(items[2]["key"], Value(std::min(c0, c1)));
    EXPECT_EQ(items[3]["key"], Value(std::max(c0, c1)));

    // The whole first Aggro Rogue entry of C0 (deck 10, not the padded deck 11).
    const Value& c0_entry = items[c0 < c1 ? 2 : 3];
    // The member names are collected in stored order, so the test fixes the layout of an entry and
    // not only which members it has.
    std::vector<std::string> keys;
    for (const auto& [key, value] : c0_entry.as_map()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"key", "deck_identity", "mask", "name", "archetype_name",
                                              "archetype_key", "cls", "cards", "code", "kind", "population"}));
    EXPECT_EQ(c0_entry["deck_identity"], Value(deck_identity("AQ==")));
    EXPECT_EQ(c0_entry["mask"], Value("AQ=="));
    EXPECT_EQ(c0_entry["archetype_name"], Value("Aggro Rogue"));
    // The archetype key joins the second and third column of the archetype row, ROGUE and 71.
    EXPECT_EQ(c0_entry["archetype_key"], Value("ROGUE:71"));
    EXPECT_EQ(c0_entry["cls"], Value("ROGUE"));
    ASSERT_EQ(c0_entry["cards"].size(), 1U);
    EXPECT_EQ(c0_entry["cards"].at(0)["card_id"], Value("C0"));
    EXPECT_EQ(c0_entry["cards"].at(0)["copies"], Value(1));
    EXPECT_TRUE(c0_entry["code"].is_null());  // one card is no deck
    EXPECT_EQ(c0_entry["kind"], Value("exact"));
    // Deck 11 is the same list with population 99. The first row wins: the populations are neither
    // added nor is the larger one taken.
    EXPECT_EQ(c0_entry["population"], Value(40));

    // Big Druid: deck 13 (population 5), then deck 19 (two copies of C2).
    EXPECT_EQ(items[0]["mask"], Value("EA=="));
    EXPECT_EQ(items[1]["mask"], Value("MA=="));
    // The text "3" in the row comes out as the integer 3, and it places this list after deck 13
    // with 5.
    EXPECT_EQ(items[1]["population"], Value(3));
    EXPECT_EQ(items[1]["cards"].at(0)["copies"], Value(2));
}

// The memo decodes again only for inputs that differ, whether the same
// publication comes as the very same value or as an equal copy.
TEST(ExtendedEntries, MemoDecodesOnlyOtherInputs) {
    ExtendedEntriesMemo memo;
    const Value payload = small_payload();
    const Value registry = small_registry();
    // The result of the plain function is the yardstick, so the memo is checked for right answers
    // as well as for how often it decodes.
    const std::optional<Value> direct = extended_catalog_entries(payload, registry, Value::map({}), {});
    EXPECT_EQ(memo.entries(payload, registry, Value::map({}), {}), direct);
    EXPECT_EQ(memo.entries(payload, registry, Value::map({}), {}), direct);
    // Both arguments are built anew, so this hit can only come from comparing contents.
    EXPECT_EQ(memo.entries(small_payload(), small_registry(), Value::map({}), {}), direct);
    // Three requests so far and one decode.
    EXPECT_EQ(memo.decodes(), 1U);

    // Each row differs from the request before it. The last keeps the payload and registry of the
    // second and changes only the heroes, which shows that they are part of what the memo
    // compares.
    const struct {
        const char* what;
        Value payload;
        Value registry;
        std::map<std::string, std::int64_t> heroes;
    } changes[] = {
        {"another universe", small_payload(), small_registry({{"universe_id", 8}}), {}},
        {"another payload", small_payload({{"universe_id", 7}}), small_registry(), {}},
        {"heroes", small_payload({{"universe_id", 7}}), small_registry(), {{"ROGUE", 930}}},
    };
    std::size_t decodes = 1;
    for (const auto& change : changes) {
        // A stale answer would fail here even if the decode count were right.
        EXPECT_EQ(memo.entries(change.payload, change.registry, Value::map({}), change.heroes),
                  extended_catalog_entries(change.payload, change.registry, Value::map({}), change.heroes))
            << change.what;
        // The count starts at 1 from the requests above and must rise by exactly one for each
        // change, ending at 4.
        EXPECT_EQ(memo.decodes(), ++decodes) << change.what;
    }
}

TEST(ExtendedEntries, UniverseOfThePublication) {
    const Value metadata = Value::map({});
    struct Case {
        const char* what;
        Value payload;
        Value registry;
        bool entries;
    };
    // A payload that states a universe is accepted only if the registry states the same one, as a
    // number or as text. A payload that states none, or null, is accepted as it is. In the
    // registry `universe_id` comes before `card_universe_version`: with 8 and 7 present, a payload
    // for 7 is refused.
    const std::vector<Case> cases{
        {"another universe", small_payload({{"universe_id", 8}}), small_registry(), false},
        {"the same universe", small_payload({{"universe_id", 7}}), small_registry(), true},
        {"the same universe as text", small_payload({{"universe_id", "7"}}), small_registry(), true},
        {"no universe in the payload", small_payload(), small_registry(), true},
        {"a null universe in the payload", small_payload({{"universe_id", nullptr}}), small_registry(), true},
        {"the registry's card universe version", small_payload({{"universe_id", 7}}),
         small_registry({{"card_universe_version", 7}}), true},
        {"universe_id before the version", small_payload({{"universe_id", 7}}),
         small_registry({{"universe_id", 8}, {"card_universe_version", 7}}), false},
        {"a registry without a universe", small_payload({{"universe_id", 7}}), small_registry({}), false},
    };
    for (const Case& c : cases) {
        const std::optional<Value> entries = extended_catalog_entries(c.payload, c.registry, metadata, {});
        // A universe that does not match refuses the whole publication with an empty optional
        // instead of returning an empty list.
        EXPECT_EQ(entries.has_value(), c.entries) << c.what;
        if (entries) {
            // Acceptance must not change what is decoded, so the count is the same four entries in
            // each accepted case.
            EXPECT_EQ(entries->size(), 4U) << c.what;
        }
    }
}

TEST(ExtendedEntries, WithoutAUniverseTable) {
    const std::optional<Value> entries =
        extended_catalog_entries(small_payload(), Value::map({{"universe_id", 7}}), Value::map({}), {});
    ASSERT_TRUE(entries);
    // Without a table no mask is too wide, so deck 17 stays too.
    ASSERT_EQ(entries->size(), 5U);
    // Without the table, bit positions cannot be turned into cards. The entries stay, with no
    // cards and no code.
    for (const Value& entry : entries->items()) {
        EXPECT_EQ(entry["cards"], Value::list({}));
        EXPECT_TRUE(entry["code"].is_null());
    }
    // A null deck list is a publication without decks: the result is present and empty. Neither
    // side names a universe here, so there is nothing to refuse.
    const std::optional<Value> empty =
        extended_catalog_entries(Value::map({{"decks", nullptr}}), Value::map({}), Value::map({}), {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Value::list({}));
}

// Real card list, real deck codes: every mask decodes to the code's cards,
// and the entry's code reads back as the same cards with a hero of the class.
TEST(ExtendedEntries, RealDeckCodesRoundTrip) {
    using namespace cards::test_support;
    std::vector<Value::Entry> metadata;
    std::map<std::string, std::int64_t> heroes;
    // Lets the last check turn the hero of a written code back into a class.
    std::unordered_map<std::int64_t, std::string> class_by_dbf;
    for (const Value& card : real_cards().items()) {
        metadata.emplace_back(card["id"].as_string(), card);
        const Value& card_class = card["cardClass"];
        if (card_class.is_string()) class_by_dbf.emplace(card["dbfId"].as_int(), card_class.as_string());
        const std::string& id = card["id"].as_string();
        // The length check keeps out longer ids with the same prefix, and with two digits at the
        // end the text comparison orders ids like numbers.
        if (id.size() == 7 && id.starts_with("HERO_") && id >= "HERO_01" && id <= "HERO_11") {
            heroes.emplace(card["cardClass"].as_string(), card["dbfId"].as_int());
        }
    }
    // The map keeps one hero per class, so eleven entries also show that the eleven heroes belong
    // to eleven classes.
    ASSERT_EQ(heroes.size(), 11U);

    const std::vector<RealDeck>& decks = real_decks();
    ASSERT_EQ(decks.size(), 27U);
    std::vector<std::string> classes;
    Value::Items archetypes;
    Value::Items rows;
    std::map<std::string, std::size_t> first_deck;  // identity → the first deck with it
    for (std::size_t i = 0; i < decks.size(); ++i) {
        const RealDeck& deck = decks[i];
        // Each class gets one archetype, numbered when its first deck appears.
        auto found = std::find(classes.begin(), classes.end(), deck.class_name);
        if (found == classes.end()) {
            classes.push_back(deck.class_name);
            // The size is read after the push, so numbering starts at 1: the first class becomes
            // archetype 1 with 501 in the third column.
            archetypes.push_back(Value::list({static_cast<std::int64_t>(classes.size()), deck.class_name,
                                              500 + static_cast<std::int64_t>(classes.size()),
                                              deck.class_name + " Deck", 100}));
            // push_back may have moved the vector's storage, which makes the old iterator invalid.
            // It must be set again before the subtraction below.
            found = classes.end() - 1;
        }
        const std::int64_t archetype = (found - classes.begin()) + 1;
        // The fixture stores masks as hex text, while the deck rows of a publication carry base64.
        const std::string mask = base64_encode(hex_decode(deck.mask));
        // try_emplace leaves an existing entry alone, so a repeated list keeps the index of its
        // first deck.
        first_deck.try_emplace(deck_identity(mask), i);
        // The population falls by one with each deck, from 100 down to 74 for the 27th, so a
        // population tells which deck an entry came from.
        rows.push_back(Value::list({static_cast<std::int64_t>(1000 + i), archetype, mask,
                                    static_cast<std::int64_t>(100 - i)}));
    }
    // If no list were repeated, the checks on merged lists below would prove nothing.
    ASSERT_LT(first_deck.size(), decks.size()) << "the fixture holds repeated lists";
    const Value payload = Value::map({{"universe_id", REAL_UNIVERSE_ID},
                                      {"archetypes", Value::list(std::move(archetypes))},
                                      {"decks", Value::list(std::move(rows))}});

    const std::optional<Value> entries =
        extended_catalog_entries(payload, real_registry(), Value::map(std::move(metadata)), heroes);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), first_deck.size());
    // Copies per dbf id: one real code lists a card in two single-copy
    // entries, which the written code merges into one entry of two.
    const auto code_cards = [](const std::string& code) {
        std::map<std::int64_t, std::int64_t> cards;
        for (const cards::DeckCodeEntry& entry : cards::read_deck_code(code).entries) {
            // Adds instead of assigning, so a card split over two entries of a code still counts
            // as two copies.
            cards[entry.dbf_id] += entry.copies;
        }
        return cards;
    };
    for (const Value& entry : entries->items()) {
        const auto first = first_deck.find(entry["deck_identity"].as_string());
        ASSERT_NE(first, first_deck.end());
        const RealDeck& deck = decks[first->second];
        // Fails if a later deck with the same list had replaced the first, because its population
        // would be lower.
        EXPECT_EQ(entry["population"], Value(static_cast<std::int64_t>(100 - first->second))) << deck.name;
        EXPECT_EQ(entry["cls"], Value(deck.class_name));

        std::map<std::string, std::int64_t> expected;
        // `deck.cards` names a card once per copy, so counting the names gives the copies.
        for (const std::string& card : deck.cards) ++expected[card];
        std::map<std::string, std::int64_t> decoded;
        for (const Value& card : entry["cards"].items()) decoded[card["card_id"].as_string()] += card["copies"].as_int();
        EXPECT_EQ(decoded, expected) << deck.name;

        ASSERT_TRUE(entry["code"].is_string()) << deck.name;
        const std::string code = entry["code"].as_string();
        // The codes are compared by their cards and not as text, because one deck can be written
        // as more than one code.
        EXPECT_EQ(code_cards(code), code_cards(deck.code)) << deck.name;
        // Only the class of the hero is compared, since the written code takes its hero from
        // `heroes` and the original may use another one of that class.
        EXPECT_EQ(class_by_dbf.at(cards::read_deck_code(code).hero_dbf), deck.class_name) << deck.name;
    }
}

}  // namespace
}  // namespace lorvane::engine
