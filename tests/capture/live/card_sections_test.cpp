// The overlay's card sections of hand-built snapshots, the status of hand
// cards and the recipes of assembled cards.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/live/card_sections.h"
#include "capture/live/card_variants.h"
#include "capture/live/tracker_insights.h"

namespace lorvane::capture {

// Builds small game snapshots by hand and compares the overlay's sections, row by row, with the
// expected card ids, counts and status texts. The helpers make tracked cards, effects and a game
// whose local player is 1, so anything given to player 2 checks that the opponent's data stays
// out. Names, costs, dbf ids and texts come from one metadata table that the tests share and never
// change. Later tests use the same table for the recipes of assembled cards, the cleaning of card
// text and the status line of a hand card.
void PrintTo(const SectionRow& r, std::ostream* os) { *os << "[" << r.card_id << ", " << r.count << ", " << r.status << "]"; }

// These printers stand outside the unnamed namespace because GoogleTest finds PrintTo by
// argument-dependent lookup, in the namespace of the printed type.
void PrintTo(const CardSection& s, std::ostream* os) {
    *os << "{" << s.key << ", " << s.title << ", ";
    for (const auto& r : s.rows) PrintTo(r, os);
    *os << "}";
}

void PrintTo(const AssembledRecipe& r, std::ostream* os) {
    *os << "{" << r.title << ", [";
    for (const auto& c : r.components) *os << c << " ";
    *os << "], " << r.description << ", " << r.from_components << "}";
}

namespace {

using Rows = std::vector<SectionRow>;

// Cost, state flags and the burned, died and secret marks keep their defaults, so a test sets only
// what it is about. An empty card_id makes a card whose identity is unknown.
TrackedCard card(std::int64_t entity, std::int64_t player, std::string card_id, std::string zone) {
    TrackedCard c;
    c.entity_id = entity;
    c.player = player;
    c.card_id = std::move(card_id);
    c.zone = std::move(zone);
    return c;
}

// Parsed once and returned by reference. The entries differ on purpose: B_MID and C_MID share cost
// 3 so that the name decides their order, C_MID gives its dbfId as a string, and NO_COST has no
// cost at all. Changing a cost, name or text here shifts expected rows in several tests.
const Value& metadata() {
    static const Value value = parse_json(R"({
        "A_CHEAP": {"type": "SPELL", "name": "Zap", "cost": 1, "dbfId": 11},
        "B_MID": {"type": "MINION", "name": "Beast", "cost": 3, "dbfId": 12},
        "C_MID": {"type": "MINION", "name": "Angel", "cost": 3, "dbfId": "13"},
        "D_BIG": {"type": "MINION", "name": "Giant", "cost": 4, "dbfId": 14},
        "NO_COST": {"type": "MINION", "name": "Aardvark", "dbfId": 15},
        "ENCH": {"type": "ENCHANTMENT", "name": "Buff"},
        "HALF_5": {"type": "SPELL", "name": "First Half", "dbfId": 5, "text": "Deal <b>2</b> damage & draw"},
        "HALF_PLAIN": {"type": "SPELL", "name": "Plain Half", "dbfId": 6, "text": "Deal 2 damage"},
        "OWN_SPLIT": {"type": "SPELL", "name": "Own Card", "dbfId": 700, "text": "Gain 3 Armor & [x]heal&#160;all"},
        "OWN_PLAIN": {"type": "SPELL", "name": "Own Plain", "dbfId": 701, "text": "Gain 3 Armor"}
    })");
    return value;
}

// Returns the first section with this key, or null. The pointer goes into the given vector, so
// that vector must outlive it.
const CardSection* section(const std::vector<CardSection>& sections, std::string_view key) {
    for (const auto& s : sections) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

std::vector<std::string> section_keys(const std::vector<CardSection>& sections) {
    std::vector<std::string> out;
    for (const auto& s : sections) out.push_back(s.key);
    return out;
}

OverlaySnapshot local_game() {
    OverlaySnapshot s;
    s.format = "FT_STANDARD";
    s.local_player = 1;
    return s;
}

TEST(CardSections, HandRowsKeepLiveCostsAndMarkersApart) {
    OverlaySnapshot s = local_game();
    TrackedCard cheap = card(10, 1, "D_BIG", "HAND");
    cheap.cost = 3;
    TrackedCard dearer = card(11, 1, "D_BIG", "HAND");
    dearer.cost = 2;
    TrackedCard frozen = card(12, 1, "D_BIG", "HAND");
    frozen.cost = 4;
    frozen.state_flags = {"Frozen"};
    TrackedCard twin = frozen;
    // The twin differs from frozen only in its entity id, so both fall into one row with count 2.
    twin.entity_id = 13;
    TrackedCard unknown = card(14, 1, "", "HAND");
    TrackedCard costless = card(15, 1, "NO_COST", "HAND");
    TrackedCard opponents = card(16, 2, "A_CHEAP", "HAND");
    opponents.cost = 1;
    s.cards = {cheap, dearer, frozen, twin, unknown, costless, opponents};

    const auto sections = own_card_sections(s, metadata());
    EXPECT_EQ(section_keys(sections), (std::vector<std::string>{"deck", "hand", "other"}));
    const CardSection* hand = section(sections, "hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->title, "In hand");
    // Rows follow the live cost, not the printed cost of 4: the copy at 2 comes before the copy at
    // 3 although it was added later. The card without a cost follows the one at 4, and the unknown
    // card ends the list. The opponent's card would have cost 1 but does not appear.
    EXPECT_EQ(hand->rows, (Rows{{"D_BIG", 1, "In hand \u00b7 Cost: 2"},
                                {"D_BIG", 1, "In hand \u00b7 Cost: 3"},
                                {"D_BIG", 2, "In hand \u00b7 Frozen \u00b7 Cost: 4"},
                                {"NO_COST", 1, "In hand"},
                                {std::string(UNKNOWN_CARD_ID), 1, "In hand"}}));
}

TEST(CardSections, DeckRowsAndTheirOrder) {
    OverlaySnapshot s = local_game();
    // Entities 22 and 25 are the same card and merge into one row of 2. Entity 27 is unknown too
    // but belongs to player 2, so the unknown row stays at 1.
    s.cards = {card(20, 1, "", "DECK"), card(21, 1, "D_BIG", "DECK"), card(22, 1, "B_MID", "DECK"),
               card(23, 1, "C_MID", "DECK"), card(24, 1, "A_CHEAP", "DECK"), card(25, 1, "B_MID", "DECK"),
               card(26, 1, "ENCH", "DECK"), card(27, 2, "", "DECK")};
    s.cards[6].card_type = "ENCHANTMENT";  // not a card: filtered out
    const auto sections = own_card_sections(s, metadata());
    const CardSection& deck = sections.at(0);
    EXPECT_EQ(deck.key, "deck");
    EXPECT_EQ(deck.title, "In deck");
    // By cost, then name: "Angel" before "Beast"; the unknown card sorts as 99.
    EXPECT_EQ(deck.rows, (Rows{{"A_CHEAP", 1, ""},
                               {"C_MID", 1, ""},
                               {"B_MID", 2, ""},
                               {"D_BIG", 1, ""},
                               {std::string(UNKNOWN_CARD_ID), 1, "Identity not revealed in the game log"}}));

    // A Wild game has no insights, but its sections are built all the same.
    s.format = "FT_WILD";
    s.counter_tags = {{1, "CORPSES", 2}};
    s.played_cards = {{1, "A_CHEAP"}};
    EXPECT_TRUE(build_tracker_insights(s, metadata()).empty());
    // Compares with the whole Standard result, so format, counters and played cards must not
    // influence any section.
    EXPECT_EQ(own_card_sections(s, metadata()), sections);
}

TEST(CardSections, BoardAndGraveyardStates) {
    OverlaySnapshot s = local_game();
    TrackedCard burned = card(30, 1, "D_BIG", "GRAVEYARD");
    burned.burned = true;
    TrackedCard died = card(31, 1, "B_MID", "GRAVEYARD");
    died.died = true;
    TrackedCard quest = card(32, 1, "C_MID", "SECRET");
    quest.secret = false;
    TrackedCard secret = card(33, 1, "C_MID", "SECRET");
    secret.secret = true;
    // In the SECRET zone the secret flag separates a secret from a quest. In the graveyard the
    // burned and died marks choose the status, and a card with neither counts as played or
    // discarded.
    s.cards = {burned,
               died,
               quest,
               secret,
               card(34, 1, "A_CHEAP", "GRAVEYARD"),
               card(35, 1, "A_CHEAP", "GRAVEYARD"),
               card(36, 1, "NO_COST", "PLAY"),
               card(37, 1, "B_MID", "REMOVEDFROMGAME"),
               card(38, 1, "B_MID", "SETASIDE"),
               card(39, 2, "D_BIG", "PLAY")};
    const CardSection other = own_card_sections(s, metadata()).back();
    EXPECT_EQ(other.key, "other");
    EXPECT_EQ(other.title, "Board & graveyard");
    // The SETASIDE card has no row, and neither does the opponent's minion. Rows of the same card
    // with different statuses stay apart: C_MID appears once as a quest and once as a secret.
    EXPECT_EQ(other.rows, (Rows{{"A_CHEAP", 2, "Played / discarded"},
                                {"C_MID", 1, "Quest / objective"},
                                {"C_MID", 1, "Secret"},
                                {"B_MID", 1, "Dead minion"},
                                {"B_MID", 1, "Removed"},
                                {"D_BIG", 1, "Burned"},
                                {"NO_COST", 1, "On board"}}));
}

// With ambiguous set, the stored cards are shown as candidates instead of certain returns. The
// replaced entities are the burned cards that this effect now accounts for.
TrackedEffect atlas(std::int64_t player, bool ambiguous, std::vector<StoredEffectCard> cards,
                    std::vector<std::int64_t> replaced = {}) {
    TrackedEffect e;
    e.player = player;
    e.source_card_id = "JAIL_509";
    e.name = "Godfrey\u2019s Atlas";
    e.cards = std::move(cards);
    e.ambiguous = ambiguous;
    e.replaced_entities = std::move(replaced);
    return e;
}

TrackedEffect lasting(std::int64_t player, std::string source, std::string description) {
    TrackedEffect e;
    e.player = player;
    e.source_card_id = std::move(source);
    e.description = std::move(description);
    return e;
}

TEST(CardSections, AtlasTakesOverBurnedCards) {
    OverlaySnapshot s = local_game();
    TrackedCard burned = card(40, 1, "D_BIG", "GRAVEYARD");
    burned.burned = true;
    TrackedCard other_burned = card(41, 1, "B_MID", "GRAVEYARD");
    other_burned.burned = true;
    s.cards = {burned, other_burned};
    // The lasting effect comes first here, yet its section is expected after the atlas. Entity 40
    // is replaced by the local player's atlas; entity 41 is named only by player 2's effect.
    s.effects = {lasting(1, "DEEP_020", "Your Battlecries trigger twice."),
                 atlas(1, false, {{90, 40, "D_BIG", std::nullopt}}, {40}),
                 atlas(2, true, {{0, 50, "A_CHEAP", 0}}, {41})};
    const auto sections = own_card_sections(s, metadata());
    EXPECT_EQ(section_keys(sections), (std::vector<std::string>{"deck", "hand", "atlas", "effects", "other"}));
    // The stored card has no cost of its own, so the row shows one less than the printed cost: 4
    // becomes 3.
    EXPECT_EQ(*section(sections, "atlas"),
              (CardSection{"atlas", "Atlas \u00b7 random return",
                           {{"D_BIG", 1, "Atlas \u00b7 Random return \u00b7 returns when you have space \u00b7 Cost: 3"}}}));
    EXPECT_EQ(*section(sections, "effects"),
              (CardSection{"effects", "Active effects", {{"DEEP_020", 1, "Your Battlecries trigger twice."}}}));
    // Only the local effect's replaced entity leaves "Board & graveyard".
    EXPECT_EQ(section(sections, "other")->rows, (Rows{{"B_MID", 1, "Burned"}}));
}

TEST(CardSections, EffectSectionsUnderAPrefix) {
    const std::vector<TrackedEffect> effects = {
        lasting(2, "ETC_335", "Your first spell each turn costs (2) less."),
        atlas(2, true, {{0, 60, "D_BIG", std::nullopt}, {0, 61, "", std::nullopt}, {0, 62, "A_CHEAP", std::nullopt},
                        {0, 63, "B_MID", 5}}),
        atlas(2, true, {}),
    };
    const auto sections = effect_card_sections(effects, metadata(), "opponent-");
    // Each atlas effect gets its own section, so a key can occur twice and a lookup by key finds
    // only the first.
    EXPECT_EQ(section_keys(sections), (std::vector<std::string>{"opponent-atlas", "opponent-atlas", "opponent-effects"}));
    EXPECT_EQ(sections[0].title, "Atlas \u00b7 candidates");
    const std::string possible = "Atlas \u00b7 Random return \u00b7 possible remaining card";
    // Stored cards keep their order and are not sorted by cost. Without a stored cost the printed
    // one drops by 1, so 4 gives 3 and 1 gives 0; a stored cost of 5 is shown as it is. The
    // unknown card has no cost to show.
    EXPECT_EQ(sections[0].rows, (Rows{{"D_BIG", 1, possible + " \u00b7 Cost: 3"},
                                      {std::string(UNKNOWN_CARD_ID), 1, possible},
                                      {"A_CHEAP", 1, possible + " \u00b7 Cost: 0"},
                                      {"B_MID", 1, possible + " \u00b7 Cost: 5"}}));
    EXPECT_TRUE(sections[1].rows.empty());  // every stored card came back: the effect stays listed
    EXPECT_EQ(sections[2], (CardSection{"opponent-effects", "Active effects",
                                        {{"ETC_335", 1, "Your first spell each turn costs (2) less."}}}));
    EXPECT_TRUE(effect_card_sections({}, metadata()).empty());
}

TEST(AssembledRecipe, ComponentsComeFromTheHalvesDbfIds) {
    // Only the id and the two halves are set. The result is empty when the halves give no recipe,
    // so it is dereferenced only where one is expected.
    const auto recipe = [](std::string id, std::int64_t first, std::int64_t second) {
        TrackedCard c;
        c.card_id = std::move(id);
        c.assembled_halves = {first, second};
        return assembled_recipe(c, metadata());
    };
    // Half 5 is found by its dbfId, and 0 stands for the assembled card itself. OWN_PLAIN has no
    // "&" to split at, so no ability text is built.
    EXPECT_EQ(recipe("OWN_PLAIN", 5, 0),
              (AssembledRecipe{"Assembled: First Half + Own Plain", {"HALF_5", "OWN_PLAIN"},
                               "Component text is unavailable; no reconstructed ability is claimed.", false}));
    // Neither text holds "&".
    const Value plain = parse_json(R"({"H5": {"name": "Five", "dbfId": 5, "text": "Deal 2"},
                                       "OWN": {"name": "Own", "text": "Gain 3"}})");
    TrackedCard own;
    own.card_id = "OWN";
    own.assembled_halves = {5, 0};
    EXPECT_EQ(assembled_recipe(own, plain),
              (AssembledRecipe{"Assembled: Five + Own", {"H5", "OWN"},
                               "Component text is unavailable; no reconstructed ability is claimed.", false}));
    // One text with "&" is not enough: HALF_PLAIN has none, so the description stays unavailable.
    EXPECT_EQ(recipe("OWN_SPLIT", 6, 0)->description,
              "Component text is unavailable; no reconstructed ability is claimed.");
    // The first half gives its text before the "&", "Deal 2 damage", and the second its text after
    // it, "heal all". The ampersand inside &#160; is not taken for the split; it is decoded to a
    // space.
    EXPECT_EQ(recipe("OWN_SPLIT", 5, 0),
              (AssembledRecipe{"Assembled: First Half + Own Card", {"HALF_5", "OWN_SPLIT"}, "Deal 2 damage heal all",
                               true}));
    // A dbf id given as digits, a half without a card, the card with itself.
    EXPECT_EQ(recipe("OWN_PLAIN", 13, 99),
              (AssembledRecipe{"Assembled: Angel + Unknown component", {"C_MID"},
                               "Component text is unavailable; no reconstructed ability is claimed.", false}));
    // 0 and 700 both lead to OWN_SPLIT, which is listed once as a component but still supplies
    // both parts of the text.
    EXPECT_EQ(recipe("OWN_SPLIT", 0, 700)->components, (std::vector<std::string>{"OWN_SPLIT"}));
    EXPECT_EQ(recipe("OWN_SPLIT", 0, 700)->description, "Gain 3 Armor heal all");
    // None of these pairs gives a recipe. A 0 is not enough by itself: it needs a usable partner,
    // which 1 and -5 are not.
    for (const auto& [first, second] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {1, 7}, {7, 1}, {0, 0}, {1, 1}, {1, 0}, {-5, 0}}) {
        EXPECT_FALSE(recipe("OWN_SPLIT", first, second)) << first << "," << second;
    }
    // Never by name: a card named like a component is not one.
    EXPECT_EQ(recipe("UNLISTED", 0, 5)->title, "Assembled: Unknown component + First Half");
}

TEST(AssembledRecipe, ComponentTextIsCleaned) {
    // Tags go before entities are decoded, so an escaped &lt;i&gt; survives as visible text.
    // Entities that are unknown, malformed or lack the semicolon stay as written. Zero, the
    // surrogate D800 and 1114112, one past the last Unicode code point, each become U+FFFD.
    const std::pair<const char*, const char*> cases[] = {
        {"  <b>Deal</b>\t\n 2  ", "Deal 2"},
        {"a&amp;b &lt;i&gt; &apos;x&quot;", "a&b <i> 'x\""},
        {"&#65;&#x42;&#X43; &eacute;&Omega;", "ABC \u00e9\u03a9"},
        {"&bogus; &amp &; &#xZZ;", "&bogus; &amp &; &#xZZ;"},
        {"[x]Two[x]\u00a0\u2003words", "Two words"},
        {"<unclosed tag", "<unclosed tag"},
        {"&#0; &#xD800; &#1114112;", "\ufffd \ufffd \ufffd"},
        {"", ""},
    };
    // Streaming the raw text names the failing case, since all cases share this one check.
    for (const auto& [text, cleaned] : cases) EXPECT_EQ(clean_card_text(text), cleaned) << text;
}

TEST(VariantStatus, LabelsAndCost) {
    EXPECT_EQ(variant_status("D_BIG", 4, {"Frozen"}, {0, 0}, metadata()), "In hand \u00b7 Frozen \u00b7 Cost: 4");
    // A missing cost drops the cost part entirely, while the cost 0 below is still printed.
    EXPECT_EQ(variant_status("D_BIG", std::nullopt, {"Dormant", "Frozen"}, {0, 0}, metadata()),
              "In hand \u00b7 Dormant, Frozen");
    EXPECT_EQ(variant_status("D_BIG", 0, {}, {0, 0}, metadata()), "In hand \u00b7 Cost: 0");
    // An assembled card drops its "Assembled" marker and ends with its recipe title.
    EXPECT_EQ(variant_status("OWN_SPLIT", 2, {"Assembled", "Frozen"}, {5, 0}, metadata()),
              "In hand \u00b7 Frozen, Assembled: First Half + Own Card \u00b7 Cost: 2");
    // The halves 1 and 7 give no recipe, so the plain marker stays instead of a title.
    EXPECT_EQ(variant_status("OWN_SPLIT", 2, {"Assembled"}, {1, 7}, metadata()),
              "In hand \u00b7 Assembled \u00b7 Cost: 2");
}

}  // namespace
}  // namespace lorvane::capture
