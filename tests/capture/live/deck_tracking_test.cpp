// The deck panels' readers of a snapshot: the local player's remaining deck
// through a scripted game, the draw chance, and the filter of non-cards.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/live/deck_tracking.h"
#include "capture/live/scripted_game.h"

namespace lorvane::capture {
namespace {

using test::bracket;
using test::create;
using test::game_header;
using test::RUNNING;
using test::ScriptedGame;

// 6 single and 12 double cards of a Hunter deck.
constexpr std::string_view HUNTER = "AAECAR8GxwPJBLsFmQfZB/gIDI0B2AGoArUDhwSSBe0G6wfbCe0JgQr+DAA=";
constexpr std::int64_t SINGLES[] = {455, 585, 699, 921, 985, 1144};
constexpr std::int64_t DOUBLES[] = {141, 216, 296, 437, 519, 658, 877, 1003, 1243, 1261, 1281, 1662};

// Card "HUN_<dbf>" for each dbf id; one stands for another card's art, one
// gives its dbf id as text, and `missing` is left out.
Value hunter_metadata(std::int64_t missing = 0) {
    std::string text = "{";
    const auto add = [&](std::int64_t dbf) {
        if (dbf == missing) return;
        if (text.size() > 1) text += ",";
        const std::string id = "HUN_" + std::to_string(dbf);
        text += "\"" + id + "\":{\"type\":\"MINION\",\"dbfId\":";
        text += dbf == 1662 ? "\"1662\"" : std::to_string(dbf);
        if (dbf == 437) text += ",\"art_id\":\"CORE_437\"";
        text += "}";
    };
    for (const auto dbf : SINGLES) add(dbf);
    for (const auto dbf : DOUBLES) add(dbf);
    text += ",\"ENCH_1e\":{\"type\":\"ENCHANTMENT\",\"dbfId\":5}}";
    return parse_json(text);
}

using Counts = std::map<std::string, std::int64_t>;

Counts counted(const std::vector<std::pair<std::string, std::int64_t>>& rows) {
    Counts out;
    for (const auto& [id, count] : rows) {
        EXPECT_FALSE(out.contains(id)) << id << " listed twice";
        out[id] = count;
    }
    return out;
}

std::int64_t total(const Counts& counts) {
    std::int64_t sum = 0;
    for (const auto& [id, count] : counts) sum += count;
    return sum;
}

// Alice's thirty starting cards, entities 10 to 39, face down in her deck.
std::string thirty_in_deck() {
    std::string script = game_header();
    for (int id = 10; id < 40; ++id) script += create(id, 1, "DECK");
    return script + RUNNING;
}

Counts remaining(const ScriptedGame& g, const Value& metadata, std::string_view code = HUNTER) {
    OverlaySnapshot s = *g.snapshot();
    s.deck_code = code;
    return counted(remaining_cards(s, metadata));
}

TEST(RemainingCards, FollowTheDeckCode) {
    const Value metadata = hunter_metadata();
    ScriptedGame g;
    g.feed(thirty_in_deck());
    Counts full;
    for (const auto dbf : SINGLES) full["HUN_" + std::to_string(dbf)] = 1;
    for (const auto dbf : DOUBLES) full[dbf == 437 ? "CORE_437" : "HUN_" + std::to_string(dbf)] = 2;
    EXPECT_EQ(remaining(g, metadata), full);

    g.feed("TAG_CHANGE Entity=" + bracket(10, "DECK", 1) + " tag=ZONE value=HAND\n" +
           "SHOW_ENTITY - Updating Entity=" + bracket(10, "HAND", 1) + " CardID=HUN_141\n");
    Counts drawn = full;
    drawn["HUN_141"] = 1;
    EXPECT_EQ(remaining(g, metadata), drawn);
    EXPECT_EQ(total(remaining(g, metadata)), 29);

    g.feed("TAG_CHANGE Entity=" + bracket(10, "HAND", 1, "HUN_141", "Card") + " tag=ZONE value=DECK\n");
    EXPECT_EQ(remaining(g, metadata), full);

    // A drawn alias counts off its display id.
    g.feed("TAG_CHANGE Entity=11 tag=ZONE value=HAND\n" "SHOW_ENTITY - Updating Entity=11 CardID=HUN_437\n");
    Counts alias_drawn = full;
    alias_drawn["CORE_437"] = 1;
    EXPECT_EQ(remaining(g, metadata), alias_drawn);

    g.feed(create(50, 1, "DECK", "HUN_585") + create(51, 1, "DECK"));
    Counts created = alias_drawn;
    created["HUN_585"] = 2;
    created[std::string(UNKNOWN_CARD_ID)] = 1;
    EXPECT_EQ(remaining(g, metadata), created);
}

TEST(RemainingCards, FallBackToThePhysicalDeck) {
    ScriptedGame g;
    g.feed(thirty_in_deck());
    const std::string unknown(UNKNOWN_CARD_ID);

    // A dbf id the metadata lacks counts under its number.
    Counts counts = remaining(g, hunter_metadata(1144));
    EXPECT_FALSE(counts.contains("HUN_1144"));
    EXPECT_EQ(counts["DBF:1144"], 1);
    EXPECT_EQ(total(counts), 30);

    // Without a code that decodes, the own deck as it lies.
    g.feed("TAG_CHANGE Entity=10 tag=ZONE value=HAND\n" "SHOW_ENTITY - Updating Entity=10 CardID=HUN_141\n"
           "TAG_CHANGE Entity=10 tag=ZONE value=DECK\n" "TAG_CHANGE Entity=12 tag=ZONE value=HAND\n");
    for (const std::string_view code : {std::string_view(), std::string_view("not a deck code"),
                                        std::string_view("AAEEAR8GxwPJBLsFmQfZB/gIDI0B2AGoArUDhwSSBe0G6wfbCe0JgQr+DAA=")}) {
        EXPECT_EQ(remaining(g, hunter_metadata(), code), (Counts{{unknown, 28}, {"HUN_141", 1}})) << code;
    }

    // A starting card that left the deck unseen: the code's count no longer
    // adds up to the cards in the deck, so the deck is counted as it lies.
    ScriptedGame lost;
    lost.feed(thirty_in_deck() + "TAG_CHANGE Entity=10 tag=ZONE value=SETASIDE\n");
    EXPECT_EQ(remaining(lost, hunter_metadata()), (Counts{{unknown, 29}}));

    // No local player: no own cards, the whole list.
    ScriptedGame nobody("Carol");
    nobody.feed(thirty_in_deck());
    EXPECT_EQ(total(remaining(nobody, hunter_metadata())), 30);
    EXPECT_TRUE(remaining(nobody, hunter_metadata(), "").empty());
}

TEST(DrawProbability, WithoutReplacement) {
    for (const auto& [copies, deck, draws, chance] : std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, double>>{
             {2, 30, 1, 2.0 / 30.0},
             {2, 30, 2, 1.0 - (28.0 * 27.0) / (30.0 * 29.0)},
             {3, 3, 1, 1.0},
             {1, 1, 5, 1.0},
             {5, 3, 1, 1.0},
             {1, 10, 10, 1.0},
             {1, 10, 20, 1.0},
             {0, 30, 1, 0.0},
             {2, 0, 1, 0.0},
             {2, 30, 0, 0.0},
             {-1, 30, 1, 0.0},
             {2, -30, 1, 0.0},
             {2, 30, -1, 0.0},
         }) {
        EXPECT_NEAR(draw_probability(copies, deck, draws), chance, 1e-12) << copies << " " << deck << " " << draws;
    }
    EXPECT_DOUBLE_EQ(draw_probability(2, 30), 2.0 / 30.0);
}

TEST(FilterCardSnapshot, RemovesWhatIsNoCard) {
    const Value metadata = parse_json(R"({"ENCH_1e":{"type":"ENCHANTMENT"},"GEN_1t":{"type":"MINION","collectible":false},
                                          "SPELL_1":{"type":"SPELL"}})");
    auto base = std::make_shared<OverlaySnapshot>();
    base->cards = {TrackedCard{.entity_id = 5, .card_id = "GEN_1t"}, TrackedCard{.entity_id = 6, .card_id = "SPELL_1"},
                   TrackedCard{.entity_id = 7, .card_id = ""}, TrackedCard{.entity_id = 8, .card_id = "NEW_1"}};
    base->observed = {{5, 1, "GEN_1t"}, {6, 2, "SPELL_1"}, {9, 2, "NEW_1"}};
    base->opponent_evidence = {"SPELL_1", "NEW_1"};
    const std::shared_ptr<const OverlaySnapshot> clean = base;
    EXPECT_EQ(filter_card_snapshot(clean, metadata), clean);
    EXPECT_EQ(filter_card_snapshot(OverlaySnapshot::empty(), metadata), OverlaySnapshot::empty());

    auto mixed = std::make_shared<OverlaySnapshot>(*base);
    mixed->turn = 7;
    mixed->cards.push_back(TrackedCard{.entity_id = 10, .card_id = "ENCH_1e"});                        // by metadata
    mixed->cards.push_back(TrackedCard{.entity_id = 11, .card_id = "GEN_1t", .card_type = "HERO_POWER"});  // by live type
    mixed->cards.push_back(TrackedCard{.entity_id = 12, .card_id = "ENCH_1e", .card_type = "MINION"});     // live type wins
    mixed->observed.push_back({10, 1, "ENCH_1e"});
    mixed->observed.push_back({12, 1, "ENCH_1e"});
    mixed->observed.push_back({13, 1, "ENCH_1e"});
    mixed->opponent_evidence.push_back("ENCH_1e");
    const auto filtered = filter_card_snapshot(mixed, metadata);
    ASSERT_NE(filtered, mixed);
    std::vector<std::int64_t> cards;
    for (const auto& c : filtered->cards) cards.push_back(c.entity_id);
    EXPECT_EQ(cards, (std::vector<std::int64_t>{5, 6, 7, 8, 12}));
    EXPECT_EQ(filtered->observed, (std::vector<ObservedCard>{{5, 1, "GEN_1t"}, {6, 2, "SPELL_1"}, {9, 2, "NEW_1"},
                                                              {12, 1, "ENCH_1e"}}));
    EXPECT_EQ(filtered->opponent_evidence, (std::vector<std::string>{"SPELL_1", "NEW_1"}));
    EXPECT_EQ(filtered->turn, 7);
    EXPECT_EQ(mixed->cards.size(), 7U);  // the input is left as it was
}

}  // namespace
}  // namespace lorvane::capture
