/*
 * Checks how an opponent's deck is estimated from revealed cards, first on a tiny hand-made
 * catalog whose reads can be worked out by hand, then on the real decks. The builders make a
 * registry and card metadata that agree on card ids and dbf ids, an OpponentIdentifier is
 * constructed from the pair, and game() supplies the snapshots it reads. The small test compares
 * whole OpponentRead values, so message wording and counts are both fixed. The real test feeds
 * each deck's own cards back and expects that deck, or a read saying that several still fit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/value.h"
#include "cards/classifier/classifier_model.h"
#include "cards/real_card_data.h"
#include "features/overlay/opponent_estimate.h"

namespace lorvane::overlay {
namespace {

using capture::OverlaySnapshot;
using Inferred = std::vector<std::pair<std::string, std::int64_t>>;

constexpr std::size_t SMALL_CARDS = 11;

// Copy bits of (position, copies) pairs over the small universe.
std::string mask(std::initializer_list<std::pair<int, int>> cards) {
    // Each position owns two characters: the first is set for one copy, both for two. {0, 2} gives
    // "11" at the start, and {10, 1} sets index 20 of the 22. Positions must stay below
    // SMALL_CARDS, since these writes are not range-checked.
    std::string bits(2 * SMALL_CARDS, '0');
    for (const auto& [position, copies] : cards) {
        bits[2 * position] = '1';
        if (copies > 1) bits[2 * position + 1] = '1';
    }
    return bits;
}

Value estimate_small_metadata() {
    std::vector<Value::Entry> entries;
    for (int i = 0; i < 10; ++i) {
        entries.emplace_back("C" + std::to_string(i), Value::map({{"name", "Card " + std::to_string(i)},
                                                                  {"cost", i},
                                                                  {"dbfId", 100 + i},
                                                                  {"cardClass", "PRIEST"}}));
    }
    // The hero's class is spelt "Priest" here but "PRIEST" on the decks; the expected reads say
    // "PRIEST", so the identifier has to bring the two spellings together.
    entries.emplace_back("HERO_X", Value::map({{"name", "Hero"}, {"cardClass", "Priest"}, {"type", "HERO"}}));
    return Value::map(std::move(entries));
}

// With classes false, neither the deck rows nor the seed carry a class_name, so no deck can be
// tied to the hero's class.
Value small_registry(bool classes = true) {
    Value::Items rows;
    for (int i = 0; i < 10; ++i) {
        rows.push_back(Value::list({i, "C" + std::to_string(i), 100 + i, "Card " + std::to_string(i)}));
    }
    rows.push_back(Value::list({10, "C10", 109, "Second printing"}));  // not in the metadata
    rows.push_back(Value::list({"x", "BAD", 1, "Bad"}));               // no whole-number position
    rows.push_back(Value::list({11}));                                  // too short
    const auto row = [&](Value id, std::string klass, std::string bits) {
        std::vector<Value::Entry> fields = {{"archetype_id", id}, {"deck_mask", bits}};
        if (classes) fields.emplace_back("class_name", klass);
        return Value::map(std::move(fields));
    };
    // Decks a and b share C0 to C3 at two copies each. Deck a adds C4 to C7 for 16 copies, b adds
    // C8 and C9 for 12, so shared cards alone cannot separate them.
    const std::string a = mask({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}});
    const std::string b = mask({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {8, 2}, {9, 2}});
    std::vector<Value::Entry> seed = {{"name", "Seed Deck"}, {"deck_mask", mask({{10, 1}})}};
    if (classes) seed.emplace_back("class_name", "PRIEST");
    // Deck 2 is listed as both leader and member yet must count once, and the MAGE deck also holds
    // C0 to C2 but must be ruled out by class. Deck 1 is named in the per-class table, deck 2 just
    // in the general one.
    return Value::map({
        {"universe", Value::map({{"columns", Value::list({"index_id", "card_id", "dbf_id", "name"})},
                                 {"cards", Value::list(std::move(rows))},
                                 {"mask_bits", 2 * SMALL_CARDS}})},
        {"classifier_display",
         Value::map({{"mask_bits", 2 * SMALL_CARDS},
                     {"leaders", Value::list({row(1, "PRIEST", a), row(2, "PRIEST", b), row(3, "MAGE", mask({{0, 2}, {1, 2}, {2, 2}}))})},
                     {"members", Value::list({row(2, "PRIEST", b)})},
                     {"provisional_seeds", Value::list({Value::map(std::move(seed))})}})},
        {"archetype_names_by_class", Value::map({{"PRIEST", Value::map({{"1", "Big Priest"}})}})},
        {"archetype_names", Value::map({{"2", "Other Priest"}})},
    });
}

OverlaySnapshot game(std::vector<std::string> evidence, std::string hero = "HERO_X", std::string format = "FT_STANDARD") {
    OverlaySnapshot s;
    s.format = std::move(format);
    s.opponent_hero_id = std::move(hero);
    s.opponent_evidence = std::move(evidence);
    return s;
}

TEST(OpponentEstimate, MessagesInTheOrderOfTheChecks) {
    const OpponentIdentifier identifier(small_registry(), estimate_small_metadata());
    const OpponentIdentifier untagged(small_registry(false), estimate_small_metadata());
    struct Case {
        std::string name;
        const OpponentIdentifier* identifier;
        OverlaySnapshot snapshot;
        OpponentRead expected;
    };
    // The first two snapshots also hold too few cards, which shows that the hero and format checks
    // precede the count. Three C0 copies still ask for one more because a mask records at most two
    // of a card. In "one deck", a holds 7 of the 8 copies and b holds 6; a's 16 copies less those
    // 7 leave the 9 inferred.
    const std::vector<Case> cases = {
        {"no hero", &identifier, game({"C0", "C1"}, ""), {"", "", "Waiting for opponent hero", 2, 0, 0, {}}},
        {"wild", &identifier, game({"C0"}, "HERO_X", "FT_WILD"), {"PRIEST", "", "No deck catalog for this format", 1, 0, 0, {}}},
        {"two cards", &identifier, game({"C0", "C1"}), {"PRIEST", "", "Reveal 1 more original cards", 2, 0, 0, {}}},
        {"three copies", &identifier, game({"C0", "C0", "C0"}), {"PRIEST", "", "Reveal 1 more original cards", 3, 0, 0, {}}},
        {"two decks", &identifier, game({"C0", "C1", "C2", "UNKNOWN"}),
         {"PRIEST", "", "2 decks still match · reveal more cards", 4, 0, 2, {}}},
        {"one deck", &identifier, game({"C0", "C0", "C1", "C1", "C2", "C4", "C5", "C8"}),
         {"PRIEST", "Big Priest", "7/8 revealed copies match", 8, 7, 0,
          Inferred{{"C2", 1}, {"C3", 2}, {"C4", 1}, {"C5", 1}, {"C6", 2}, {"C7", 2}}}},
        {"no class tags", &untagged, game({"C0", "C1", "C2"}), {"PRIEST", "", "No published deck matches yet", 3, 0, 0, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.identifier->identify(c.snapshot), c.expected) << c.name;

    // A second printing counts at its dbf id's position: C10 shares C9's dbf id.
    EXPECT_EQ(identifier.identify(game({"C0", "C1", "C8", "C8", "C10"})).name, "Other Priest");
    // C10's entry takes its name and art from C9, not the name in its registry row.
    EXPECT_EQ(identifier.metadata()["C10"]["name"], Value("Card 9"));
    EXPECT_EQ(identifier.metadata()["C10"]["art_id"], Value("C9"));
    EXPECT_EQ(identifier.metadata()["C10"]["dbfId"], Value(109));
    EXPECT_FALSE(identifier.metadata().contains("BAD"));
    EXPECT_TRUE(identifier.metadata().same(identifier.metadata()));
    EXPECT_EQ(OpponentRead{}.message, "Waiting for revealed cards");

    // The rows for 8 and 9 copies pin one step of the limit exactly; the later rows are samples
    // that do not show where their steps lie.
    for (const auto& [copies, limit] : std::vector<std::pair<int, int>>{{8, 3}, {9, 4}, {14, 5}, {20, 6}, {25, 7}, {30, 8}}) {
        EXPECT_EQ(cards::observed_mismatch_limit(copies), limit) << copies;
    }
}

Value estimate_real_metadata() {
    std::vector<Value::Entry> entries;
    for (const Value& c : cards::test_support::real_cards().items()) entries.emplace_back(c["id"].as_string(), c);
    return Value::map(std::move(entries));
}

TEST(OpponentEstimate, RealDecksAreIdentifiedFromTheirCards) {
    const Value metadata = estimate_real_metadata();
    const OpponentIdentifier identifier(cards::test_support::real_registry(), metadata);
    std::map<std::string, std::string> hero_of;
    for (const auto& [id, c] : metadata.as_map()) {
        // emplace keeps the first hero met for a class, so later heroes of that class do not
        // replace it.
        if (c["type"] == Value("HERO") && c["cardClass"].is_string()) hero_of.emplace(c["cardClass"].as_string(), id);
    }
    const auto& decks = cards::test_support::real_decks();
    ASSERT_FALSE(decks.empty());
    for (const cards::test_support::RealDeck& deck : decks) {
        // The count includes the deck itself, so more than one means another deck has the same
        // mask. Even all thirty cards cannot tell such decks apart, hence the check on
        // alternatives below.
        const bool shared_mask = std::count_if(decks.begin(), decks.end(), [&](const auto& d) { return d.mask == deck.mask; }) > 1;
        const OpponentRead full = identifier.identify(game(deck.cards, hero_of[deck.class_name]));
        EXPECT_EQ(full.class_name, deck.class_name) << deck.name;
        if (shared_mask) {
            EXPECT_GT(full.alternatives, 1) << deck.name;
        } else {
            EXPECT_EQ(full.name, deck.name);
            EXPECT_EQ(full.message, "30/30 revealed copies match") << deck.name;
            EXPECT_TRUE(full.inferred.empty()) << deck.name;
        }
        // Needs at least ten cards in the deck. When these settle on one deck, the inferred copies
        // must be the other 20 of 30.
        const std::vector<std::string> first(deck.cards.begin(), deck.cards.begin() + 10);
        const OpponentRead partial = identifier.identify(game(first, hero_of[deck.class_name]));
        if (partial.alternatives == 0) {
            EXPECT_EQ(partial.name, deck.name) << deck.name;
            EXPECT_EQ(partial.matched, 10) << deck.name;
            std::int64_t rest = 0;
            for (const auto& [id, copies] : partial.inferred) rest += copies;
            EXPECT_EQ(rest, 20) << deck.name;
        } else {
            EXPECT_TRUE(partial.message.ends_with(" decks still match · reveal more cards")) << deck.name;
        }
    }
}

}  // namespace
}  // namespace lorvane::overlay
