// Candidates and representatives on a hand-made registry over the 30-card
// universe extract, and on the real registry for the deck codes.
#include "cards/decks/representative_decks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "base/json.h"
#include "cards/card_test_support.h"
#include "cards/decks/deck_codes.h"
#include "cards/masks/wire_mask.h"
#include "cards/real_card_data.h"
#include "publications/deck_anchors.h"

namespace lorvane::cards {
namespace {

using test_support::edited;
using test_support::extract_metadata;
using test_support::extract_universe;

// A 0/1 text over the extract's 60 bits: both copies of each position.
std::string pairs(std::initializer_list<int> positions) {
    // Each position p sets bits 2p and 2p+1, so pairs({0, 3}) sets bits 0, 1, 6 and 7. Positions
    // must lie in 0 to 29; the index is not checked.
    std::string bits(60, '0');
    for (const int position : positions) bits[2 * position] = bits[2 * position + 1] = '1';
    return bits;
}

const std::string FROST_MASK = pairs({0, 3});  // Flame Lance, Frostbolt
const std::string SLAM_MASK = pairs({4, 7});   // Execute, Slam
const std::string PRIEST_MASK = pairs({28});   // Reach Equilibrium
const std::string SEED_MASK = pairs({13});     // Toxmonger
// Differs from SEED_MASK by one more position, so the seed test can tell which of the two seeds
// was chosen.
const std::string LATE_SEED_MASK = pairs({13, 6});

// The id is a Value so that tests can pass integers, numeric text and unreadable text alike.
Value leader(Value id, std::string_view class_name, std::string_view mask) {
    return Value::map({{"archetype_id", std::move(id)}, {"class_name", class_name}, {"deck_mask", mask}});
}

Value seed(std::vector<Value::Entry> fields) { return Value::map(std::move(fields)); }

// One registry for nearly all tests here, built once and shared, so a test that needs a change
// works on an edited value. The entries are chosen to collide: ids 13 and 14 have names with the
// same key, id 12 is named with and without a class, id 17 is named under WARRIOR but its leader
// is a MAGE, and id 20 has leaders of two classes. Changing one entry can therefore alter the
// meaning of several cases below.
const Value& representative_decks_registry() {
    static const Value value = Value::map({
        {"universe", extract_universe()},
        {"archetype_names_by_class",
         Value::map({
             {"MAGE", Value::map({{"12", "Frost Mage"}, {"13", "Shared Name"}, {"16", ""}})},
             {"WARRIOR", Value::map({{"14", "Shared  name"},
                                     {"15", "Slam Warrior"},
                                     {"x1", "Slam Warrior"},
                                     {"30", "Archetype 12"},
                                     {"17", "Wrong Class"}})},
             {"BROKEN", Value("not a map")},
         })},
        {"archetype_names", Value::map({{"12", "Frost Mage (all)"},
                                        {"20", "Classless Deck"},
                                        {"40", "Archetype #99999999999999999999"},
                                        {"-1", "Nobody's"},
                                        {"41", "Unreadable Leader"}})},
        {"classifier_display",
         Value::map({
             {"leaders", Value::list({
                             Value("not a leader"),
                             leader(Value("abc"), "", PRIEST_MASK),  // never matches
                             leader(Value(41), "PRIEST", "01x1"),   // a mask that does not decode
                             leader(Value(12), "MAGE", FROST_MASK),
                             leader(Value("15"), "WARRIOR", SLAM_MASK),
                             leader(Value(20), "PRIEST", PRIEST_MASK),
                             leader(Value(20), "SHAMAN", SLAM_MASK),
                             leader(Value(30), "", SLAM_MASK),
                             leader(Value(17), "MAGE", FROST_MASK),
                             leader(Value(16), "MAGE", ""),
                             leader(Value(40), "WARLOCK", pairs({10})),
                             Value::map({{"class_name", "ROGUE"}, {"deck_mask", pairs({17})}}),
                         })},
             {"provisional_seeds",
              Value::list({
                  seed({{"name", "Seed Deck"}, {"class_name", "hunter"}, {"seed_id", "s:1"}, {"cold_id", 1}}),
                  seed({{"name", "Seed  Deck"},
                        {"class", "HUNTER"},
                        {"seed_id", "s:2"},
                        {"cold_id", 8},
                        {"deck_mask", LATE_SEED_MASK}}),
                  seed({{"name", "seed deck"},
                        {"class_name", "Hunter"},
                        {"seed_id", " s:99 "},
                        {"cold_id", "4"},
                        {"deck_mask", SEED_MASK}}),
                  seed({{"name", "Seed Deck"}, {"class_name", "HUNTER"}, {"seed_id", "s:x"}, {"deck_mask", SEED_MASK}}),
                  seed({{"name", "Split Seed"}, {"class_name", "MAGE"}, {"seed_id", "a:1"}, {"deck_mask", SEED_MASK}}),
                  seed({{"name", "Split Seed"}, {"class_name", "PRIEST"}, {"seed_id", "a:2"}, {"deck_mask", SEED_MASK}}),
                  seed({{"name", "Half Classed"}, {"class_name", "MAGE"}, {"seed_id", "b:1"}, {"deck_mask", SEED_MASK}}),
                  seed({{"name", "Half Classed"}, {"seed_id", "b:2"}, {"deck_mask", SEED_MASK}}),
                  seed({{"name", "By Seed Id"}, {"class_name", "MAGE"}, {"seed_id", "c:9"}, {"deck_mask", SEED_MASK}}),
                  seed({{"name", "By Seed Id"}, {"class_name", "MAGE"}, {"seed_id", "c:10"}, {"deck_mask", SEED_MASK}}),
                  seed({{"name", "Lonely"}, {"seed_id", "lonely"}, {"deck_mask", SEED_MASK}}),
                  seed({{"seed_id", "nameless"}, {"deck_mask", SEED_MASK}}),
              })},
         })},
    });
    return value;
}

// The fields of a candidate that differ from case to case. The kind is the same within a test and
// is checked there directly.
struct Expected {
    Value id;
    std::string class_name;
    std::string name;
    std::string mask;
};

TEST(RepresentativeDecks, RealCandidates) {
    // An empty optional means that no candidate may be found. The explicit number is read as a
    // number, so "0012" finds archetype 12. For id 12 the name under its class wins over the
    // class-less "Frost Mage (all)".
    const std::pair<std::string, std::optional<Expected>> cases[] = {
        // Explicit ids, in any case and with any white space around "#".
        {"Archetype # 12", Expected{12, "MAGE", "Frost Mage", FROST_MASK}},
        {"archetype#12", Expected{12, "MAGE", "Frost Mage", FROST_MASK}},
        {"ARCHETYPE #12", Expected{12, "MAGE", "Frost Mage", FROST_MASK}},
        {"\u00a0archetype\u3000#\t0012 ", Expected{12, "MAGE", "Frost Mage", FROST_MASK}},
        // Without "#" the text is a name: another archetype of that name.
        {"archetype 12", Expected{30, "WARRIOR", "Archetype 12", SLAM_MASK}},
        {"archetype #12a", std::nullopt},
        // An explicit id only in the class-less names takes the first fitting
        // leader's class; an empty entry name gives the name as written.
        {"Archetype #20", Expected{20, "PRIEST", "Classless Deck", PRIEST_MASK}},
        {"  classless   DECK ", Expected{20, "PRIEST", "Classless Deck", PRIEST_MASK}},
        {"Archetype #16", std::nullopt},  // its leader has no mask: a candidate, see below
        // Digits beyond the integer range are no explicit id.
        {"Archetype #99999999999999999999", Expected{40, "WARLOCK", "Archetype #99999999999999999999", pairs({10})}},
        // Name keys: white space collapsed, case folded; unreadable ids skipped.
        {" frost   MAGE", Expected{12, "MAGE", "Frost Mage", FROST_MASK}},
        {"slam warrior", Expected{15, "WARRIOR", "Slam Warrior", SLAM_MASK}},
        // A missing leader id counts as -1.
        {"Nobody's", Expected{-1, "ROGUE", "Nobody's", pairs({17})}},
        // Ambiguous, unknown, or without a fitting leader.
        {"Shared Name", std::nullopt},
        {"Nameless Wonder", std::nullopt},
        {"Wrong Class", std::nullopt},
        {"Archetype #77", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        const std::optional<DeckCandidate> candidate = real_candidate(name, representative_decks_registry());
        // Handled apart from the table. Archetype 16 has an empty name and a leader with an empty
        // mask, and it still yields a candidate, named as it was asked for. An empty mask is
        // refused later, by build_representative.
        if (name == "Archetype #16") {
            ASSERT_TRUE(candidate.has_value());
            EXPECT_EQ(candidate->name, "Archetype #16");
            EXPECT_EQ(candidate->mask, "");
            continue;
        }
        // Compared before the values are read, so neither optional is used while empty.
        ASSERT_EQ(candidate.has_value(), expected.has_value()) << name;
        if (!expected) continue;
        EXPECT_EQ(candidate->kind, REAL_CANDIDATE) << name;
        EXPECT_EQ(candidate->id, expected->id) << name;
        // The leader of archetype 15 stores its id as the text "15", and the candidate must still
        // carry an integer.
        EXPECT_TRUE(candidate->id.is_int()) << name;
        // The leader of archetype 30 has an empty class, so its WARRIOR comes from the class group
        // that holds the name.
        EXPECT_EQ(candidate->class_name, expected->class_name) << name;
        EXPECT_EQ(candidate->name, expected->name) << name;
        // The mask tells which leader was taken: for archetype 20 it is the PRIEST one, listed
        // before the SHAMAN one.
        EXPECT_EQ(candidate->mask, expected->mask) << name;
    }
    // A null registry gives no candidate and does not throw.
    EXPECT_FALSE(real_candidate("Frost Mage", Value()).has_value());
}

TEST(RepresentativeDecks, SeedCandidates) {
    // Four seeds share the key of "SEED DECK". The one with cold id 1 has no mask and loses to
    // those that have one; of these, cold id "4" beats 8, although its seed number 99 is higher
    // than 2. For "By Seed Id", 9 must come before 10, which a comparison as text would reverse.
    // Seeds of one name that disagree on the class give nothing, and a seed without a class next
    // to one with a class counts as disagreeing.
    const std::pair<std::string, std::optional<Expected>> cases[] = {
        // A mask first, then the lower cold id (before the seed id's number),
        // an unreadable identity last.
        {"SEED DECK", Expected{"s:99", "HUNTER", "seed deck", SEED_MASK}},
        // Identities from the seed id, compared as numbers.
        {"By Seed Id", Expected{"c:9", "MAGE", "By Seed Id", SEED_MASK}},
        {"lonely", Expected{"lonely", "", "Lonely", SEED_MASK}},
        {"Split Seed", std::nullopt},
        {"Half Classed", std::nullopt},
        {"Unknown Seed", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        const std::optional<DeckCandidate> candidate = seed_candidate(name, representative_decks_registry());
        ASSERT_EQ(candidate.has_value(), expected.has_value()) << name;
        if (!expected) continue;
        EXPECT_EQ(candidate->kind, PROVISIONAL_CANDIDATE) << name;
        // The chosen seed stores its id as " s:99 ", so the surrounding blanks must be gone here.
        EXPECT_EQ(candidate->id, expected->id) << name;
        // The seed writes its class as "Hunter", and the candidate has it in upper case.
        EXPECT_EQ(candidate->class_name, expected->class_name) << name;
        EXPECT_EQ(candidate->name, expected->name) << name;
        EXPECT_EQ(candidate->mask, expected->mask) << name;
    }
    // A seed without a name matches the empty key, under the given name.
    const auto nameless = seed_candidate("", representative_decks_registry());
    ASSERT_TRUE(nameless.has_value());
    EXPECT_EQ(nameless->id, Value("nameless"));
}

TEST(RepresentativeDecks, BuildFromTheExtract) {
    // Built with the same class, mask and encoding as the archetype's leader; a difference in any
    // of them would give another key, and the anchor would not be found.
    const std::string anchor_key = publications::anchor_key("MAGE", FROST_MASK, publications::BITS_ENCODING);
    ASSERT_FALSE(anchor_key.empty());
    const Value anchor = Value::map({{"player_id", "p-1"}, {"played_at", 1700000000}});
    const Value anchored = edited(representative_decks_registry(), [&](MutableValue& r) {
        r["deck_anchors"] = MutableValue::map({{anchor_key, MutableValue(anchor)}});
    });
    // Only the MAGE entry is a plain integer. The others are text, one numeric and one unreadable.
    const Value heroes = Value::map({{"MAGE", 637}, {"HUNTER", "31"}, {"PRIEST", "x"}});

    // The anchored registry goes to both calls: the first finds the candidate in it, the second
    // reads the universe and the anchor from it.
    const RepresentativePtr frost =
        build_representative(real_candidate("Frost Mage", anchored), anchored, extract_metadata(), heroes);
    ASSERT_NE(frost, nullptr);
    EXPECT_EQ(frost->kind, REAL_CANDIDATE);
    EXPECT_EQ(frost->id, Value(12));
    EXPECT_EQ(frost->class_name, "MAGE");
    EXPECT_EQ(frost->mask, FROST_MASK);
    EXPECT_EQ(frost->anchor, anchor);
    // Two positions with both copies set make four cards but two rows.
    EXPECT_EQ(frost->card_count, 4);
    ASSERT_EQ(frost->cards.size(), 2U);
    EXPECT_EQ(frost->cards.at(0)["card_id"], Value("CORE_CS2_024"));  // by cost: Frostbolt 2, Flame Lance 5
    EXPECT_EQ(frost->cards.at(1)["card_id"], Value("AT_001"));
    EXPECT_EQ(frost->cards.at(1)["copies"], Value(2));
    EXPECT_EQ(frost->deck_code, std::nullopt);  // four cards are no deck

    // Without an anchor entry the anchor is null; a seed builds the same way.
    const RepresentativePtr seeded =
        build_representative(seed_candidate("Seed Deck", representative_decks_registry()), representative_decks_registry(), extract_metadata(), heroes);
    ASSERT_NE(seeded, nullptr);
    EXPECT_EQ(seeded->kind, PROVISIONAL_CANDIDATE);
    EXPECT_EQ(seeded->id, Value("s:99"));
    EXPECT_TRUE(seeded->anchor.is_null());
    // The seed's mask has one position with both copies.
    EXPECT_EQ(seeded->card_count, 2);

    // No candidate, an empty mask, a mask that does not decode, a mask wider
    // than the universe, a mask of positions past the universe: null.
    const auto candidate_with = [](std::string mask) {
        // Makes a candidate that is sound apart from its mask, so a null result can be put down to
        // the mask.
        return std::optional<DeckCandidate>(DeckCandidate{"real", Value(1), "MAGE", "Test", std::move(mask)});
    };
    // The extract's masks have 60 bits, so 61 ones are one bit too many. The last mask has the
    // right length but is all zeros and picks no card, which also leaves nothing to build.
    for (const std::optional<DeckCandidate>& candidate :
         {std::optional<DeckCandidate>(), candidate_with(""), candidate_with("   "), candidate_with("01x1"),
          candidate_with(std::string(61, '1')), candidate_with(std::string(60, '0'))}) {
        EXPECT_EQ(build_representative(candidate, representative_decks_registry(), extract_metadata(), heroes), nullptr)
            << (candidate ? candidate->mask : "none");
    }
    // The same undecodable mask, this time coming from a leader in the registry instead of a
    // hand-made candidate.
    EXPECT_EQ(build_representative(real_candidate("Unreadable Leader", representative_decks_registry()), representative_decks_registry(), extract_metadata(),
                                   heroes),
              nullptr);
    // The mask is good here, but an empty registry has no universe that would turn its bits into
    // cards.
    EXPECT_EQ(build_representative(candidate_with(FROST_MASK), Value::map({}), extract_metadata(), heroes), nullptr);
}

TEST(RepresentativeDecks, DeckCodesOfRealLeaders) {
    // This local name hides the function of the same name for the rest of the test, so the calls
    // below use the real registry and not the hand-made one.
    const Value& representative_decks_registry = test_support::real_registry();
    const test_support::RealDeck& deck = test_support::real_decks().front();
    const auto candidate = real_candidate(deck.name, representative_decks_registry);
    ASSERT_TRUE(candidate.has_value()) << deck.name;
    // Turns the list of real cards into a map keyed by card id, the form in which
    // build_representative takes its metadata.
    const Value metadata = [] {
        std::vector<Value::Entry> entries;
        for (const Value& row : test_support::real_cards().items()) entries.emplace_back(row["id"].as_string(), row);
        return Value::map(std::move(entries));
    }();

    // The hero is given under the deck's own class, whichever class the first real deck has. The 7
    // must come back out of the code below, which shows that the hero is taken from this map.
    const Value heroes = Value::map({{deck.class_name, 7}});
    const RepresentativePtr coded = build_representative(candidate, representative_decks_registry, metadata, heroes);
    ASSERT_NE(coded, nullptr);
    ASSERT_TRUE(coded->deck_code.has_value());
    EXPECT_EQ(read_deck_code(*coded->deck_code).hero_dbf, 7);
    EXPECT_EQ(read_deck_code(*coded->deck_code).format_id, STANDARD_FORMAT_ID);
    // A full deck of 30 gets a code, unlike the four cards of the extract test.
    EXPECT_EQ(coded->card_count, 30);

    // A class without a hero, or a hero that does not read as an integer:
    // the representative stays, without a deck code.
    for (const Value& missing : {Value::map({{"NOT" + deck.class_name, 7}}), Value::map({{deck.class_name, "seven"}}),
                                 Value()}) {
        // The three hero tables fail in different ways: the class is absent, its value is not a
        // number, and the table itself is null.
        const RepresentativePtr uncoded = build_representative(candidate, representative_decks_registry, metadata, missing);
        ASSERT_NE(uncoded, nullptr) << write_json(missing);
        EXPECT_EQ(uncoded->deck_code, std::nullopt) << write_json(missing);
        // The missing hero must not affect the card rows, only the code.
        EXPECT_EQ(uncoded->cards, coded->cards);
    }
}

}  // namespace
}  // namespace lorvane::cards
