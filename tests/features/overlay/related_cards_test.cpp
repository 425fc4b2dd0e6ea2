/*
 * Checks which cards a hovered card's pool lists, under what title and note and whether it counts
 * as complete, and which hovers get an answer at all. Metadata and an eight-card match are built
 * by hand, while the sideboard's deck code and dbf ids come from a shared fixture, cached so that
 * metadata and tests agree on them. A test builds its own relations and snapshot and often edits
 * the snapshot as it goes, so later assertions depend on the edits above them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "features/overlay/related_cards.h"
#include "support/fixtures.h"

namespace lorvane::overlay {
namespace {

using capture::OverlaySnapshot;
using capture::TrackedCard;
using Cards = std::vector<std::pair<std::string, std::int64_t>>;

// Extra entries go behind the defaults, so a card that passes "type" itself, as DIGGER does, hands
// Value::map that key twice.
Value card(std::string name, std::int64_t cost, std::int64_t dbf, std::vector<Value::Entry> extra = {},
           bool collectible = true) {
    std::vector<Value::Entry> entries = {{"name", name}, {"cost", cost}, {"dbfId", dbf}, {"collectible", collectible},
                                         {"type", "MINION"}, {"cardClass", "PRIEST"}, {"set", "SPACE"}};
    for (auto& e : extra) entries.push_back(std::move(e));
    return Value::map(std::move(entries));
}

struct Sideboard {
    std::string code;
    std::int64_t parent = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> children;
};

// The first real deck code with a sideboard.
Sideboard real_sideboard() {
    const Value data = parse_json(test::read_file(test::shared_fixture("deckstrings/deckstrings.json")));
    for (const std::string_view group : {"real_deck_codes", "cases"}) {
        for (const Value& entry : data[group].items()) {
            const Value& rows = entry["sideboards"];
            if (!rows.is_list() || rows.items().empty()) continue;
            // A row holds the child's dbf id, its copies and the parent's dbf id, in that order.
            // Rows of one deck can belong to different parents, so the first row's parent is kept
            // and the loop below skips rows of the others.
            Sideboard s{entry["deckstring"].as_string(), rows.at(0).at(2).as_int(), {}};
            for (const Value& row : rows.items()) {
                if (row.at(2).as_int() == s.parent) s.children.emplace_back(row.at(0).as_int(), row.at(1).as_int());
            }
            return s;
        }
    }
    // This records a failure without stopping the test; the empty result still lets metadata()
    // build, with parent 0 and no SB cards.
    ADD_FAILURE() << "no sideboard code";
    return {};
}

const Sideboard& sideboard() {
    static const Sideboard s = real_sideboard();
    return s;
}

Value metadata() {
    // Links come as card ids or as dbf ids: LINKER names TOKEN, and TOKEN names dbf id 4, which is
    // TOKEN_CHILD. TOKEN is not collectible and COLLECTIBLE_LINK is; the tests expect links to be
    // followed through the first but not through the second.
    std::vector<Value::Entry> entries = {
        {"LINKER", card("Linker", 3, 1, {{"relatedCardIds", Value::list({"TOKEN"})}})},
        {"TOKEN", card("Token", 1, 2, {{"relatedCardDbfIds", Value::list({4})}}, false)},
        {"TOKEN_CHILD", card("Child", 0, 4, {}, false)},
        {"COLLECTIBLE_LINK", card("Friend", 2, 5, {{"relatedCardIds", Value::list({"TOKEN_CHILD"})}})},
        {"TO_FRIEND", card("Pal", 2, 6, {{"relatedCardIds", Value::list({"COLLECTIBLE_LINK"})}})},
        {"BROKEN", card("Broken", 2, 7, {{"relatedCardIds", Value::list({"NOPE", "NOPE", 99999})}})},
        {"CHOOSER", card("Chooser", 2, 8, {{"text", "<b>Choose One -</b> Discover a minion; or Discover a spell."},
                                          {"relatedCardIds", Value::list({"TOKEN"})}})},
        {"DIGGER", card("Digger", 1, 9, {{"text", "Discover a card from your deck."}, {"type", "SPELL"}}, false)},
        {"ASSEMBLER", card("Assembler", 4, 10, {{"mechanics", Value::list({"ASSEMBLE"})}})},
        {"ODD", card("Odd", 4, 11, {{"text", "Discover an upgraded thing."}})},
        {"DREDGER", card("Dredger", 4, 12, {{"text", "<b>Dredge</b>."}})},
        {"PARENT", card("Parent", 5, sideboard().parent)},
        {"HERO_PRIEST", card("Priest", 0, 13, {{"type", "HERO"}}, false)},
    };
    // The cost equals the index, so a list sorted by cost runs from D0 to D7 whatever order the
    // cards came in.
    for (int i = 0; i < 8; ++i) entries.emplace_back("D" + std::to_string(i), card("Deck " + std::to_string(i), i, 100 + i));
    for (std::size_t i = 0; i < sideboard().children.size(); ++i) {
        entries.emplace_back("SB" + std::to_string(i), card("Side " + std::to_string(i), 1, sideboard().children[i].first));
    }
    return Value::map(std::move(entries));
}

CardRelations relations() {
    // The callback returns a constant day instead of reading the clock, so the result does not
    // change with the day the tests run.
    return CardRelations(metadata(), Value::map({{"schema_version", 1}}), [] { return std::string("2026-04-23"); });
}

// Cards start out original and public. A test that needs a hidden one clears public_ afterwards or
// passes an empty id.
TrackedCard related_tracked(std::int64_t entity, std::int64_t player, std::string id, std::string zone) {
    TrackedCard c;
    c.entity_id = entity;
    c.player = player;
    c.card_id = std::move(id);
    c.zone = std::move(zone);
    c.original = true;
    c.public_ = true;
    return c;
}

OverlaySnapshot match(std::string format = "FT_STANDARD") {
    OverlaySnapshot s;
    s.format = std::move(format);
    s.local_player = 1;
    s.local_hero_id = "HERO_PRIEST";
    // Entities 10 to 17 are D0 to D7, which is why the hover test pairs entity 13 with D3.
    for (int i = 0; i < 8; ++i) s.cards.push_back(related_tracked(10 + i, 1, "D" + std::to_string(i), "DECK"));
    return s;
}

TEST(RelatedCards, DocumentedLinksAndNotices) {
    const CardRelations r = relations();
    // A card without links gives a default pool, so callers can tell "nothing to show" by an empty
    // title.
    EXPECT_EQ(r.pool("TOKEN_CHILD"), RelatedPool{});
    const RelatedPool linker = r.pool("LINKER");
    EXPECT_EQ(linker.title, "Related cards");
    EXPECT_EQ(linker.cards, (Cards{{"TOKEN_CHILD", 1}, {"TOKEN", 1}}));  // the token's own link is followed
    EXPECT_EQ(linker.note, "Documented relationships · not the current offers");
    EXPECT_TRUE(linker.complete);
    EXPECT_EQ(r.documented_links("TO_FRIEND").links, std::vector<std::string>{"COLLECTIBLE_LINK"});  // not expanded
    const RelatedPool broken = r.pool("BROKEN");
    // NOPE is listed twice but counted once; 99999 is the second missing definition.
    EXPECT_EQ(broken.note, "2 related definitions unavailable. Documented relationships · not the current offers");
    EXPECT_FALSE(broken.complete);
    const OverlaySnapshot game = match();
    // The text holds two Discover effects behind a choice. Even with a match at hand, the title
    // stays that of the documented links.
    EXPECT_EQ(r.pool("CHOOSER", &game).title, "Related cards");
    const RelatedPool assemble = r.pool("ASSEMBLER");
    EXPECT_EQ(assemble.title, "Assemble choices");
    EXPECT_FALSE(assemble.complete);
    // The text says Discover but fits no known pool, so the title is given while the note declines
    // to claim a full list.
    EXPECT_EQ(r.pool("ODD").title, "Discover pool");
    EXPECT_EQ(r.pool("ODD").note, "This card needs a dedicated pool rule. No complete pool is claimed.");
    EXPECT_EQ(r.pool("DREDGER").title, "Dredge choices");
    EXPECT_EQ(r.pool("DIGGER").title, "Discover pool");  // without a match no pool is resolved
}

TEST(RelatedCards, DeckPoolsWithOfferOdds) {
    const CardRelations r = relations();
    OverlaySnapshot game = match();
    const RelatedPool deck = r.pool("DIGGER", &game);
    EXPECT_EQ(deck.title, "In your deck");
    EXPECT_EQ(deck.cards.size(), 8u);
    ASSERT_EQ(deck.offer_probabilities.size(), 8u);
    // Three of eight equally likely cards are offered: 3 / 8 = 0.375.
    for (const auto& [id, p] : deck.offer_probabilities) EXPECT_DOUBLE_EQ(p, 0.375) << id;
    EXPECT_TRUE(deck.note.ends_with(" · Estimated offers assume 3 distinct, equally likely choices")) << deck.note;
    EXPECT_TRUE(deck.complete);
    EXPECT_EQ(deck.choice_cards.size(), 8u);

    // A deck card without an id could be any card. The list is then incomplete, and the odds are
    // withheld because the candidates are not all known.
    game.cards.push_back(related_tracked(40, 1, "", "DECK"));
    const RelatedPool partial = r.pool("DIGGER", &game);
    EXPECT_FALSE(partial.complete);
    EXPECT_TRUE(partial.offer_probabilities.empty());
}

TEST(RelatedCards, SideboardsAndCurrentOffers) {
    const CardRelations r = relations();
    OverlaySnapshot game = match();
    game.deck_code = sideboard().code;
    const RelatedPool own = r.pool("PARENT", &game);
    EXPECT_EQ(own.title, "Starting sideboard");
    EXPECT_EQ(own.note, NOTE_SIDEBOARD);
    EXPECT_EQ(own.cards.size(), sideboard().children.size());
    EXPECT_TRUE(own.complete);
    // With false the card is not the local player's, and the deck code describes the local deck,
    // so no sideboard is shown.
    EXPECT_EQ(r.pool("PARENT", &game, false).title, "");
    OverlaySnapshot wild = game;
    // The deck code is unchanged here; the format alone makes the sideboard disappear.
    wild.format = "FT_WILD";
    EXPECT_EQ(r.pool("PARENT", &wild).title, "");

    game.choice_pools = capture::ChoicePool{"PARENT", {"D2", "D0", "D1"}};
    OverlaySnapshot no_board = game;
    // Clearing the deck code takes the sideboard away, which leaves the revealed offers as the
    // pool. They were given as D2, D0, D1 and come back in cost order.
    no_board.deck_code.clear();
    const RelatedPool current = r.pool("PARENT", &no_board);
    EXPECT_EQ(current.title, "Current choices");
    EXPECT_EQ(current.cards, (Cards{{"D0", 1}, {"D1", 1}, {"D2", 1}}));
    EXPECT_EQ(current.note, "Actual revealed choices for this effect");
    EXPECT_TRUE(current.complete);
    // No metadata row exists for this id, so the offers can no longer be listed in full.
    no_board.choice_pools->option_card_ids.push_back("UNKNOWN_OFFER");
    EXPECT_FALSE(r.pool("PARENT", &no_board).complete);
    EXPECT_EQ(r.pool("PARENT", &no_board, false).title, "");  // the opponent's card never takes offers

    // Offers for a card with documented links join those in one list; choice_cards still names the
    // offers apart.
    no_board.choice_pools = capture::ChoicePool{"LINKER", {"D0"}};
    const RelatedPool merged = r.pool("LINKER", &no_board);
    EXPECT_EQ(merged.cards, (Cards{{"TOKEN_CHILD", 1}, {"D0", 1}, {"TOKEN", 1}}));  // cost, then name
    EXPECT_TRUE(merged.note.ends_with(" · Current revealed offers are included"));
    EXPECT_EQ(merged.choice_cards, std::vector<std::string>{"D0"});
}

TEST(RelatedCards, GameHoverGate) {
    OverlaySnapshot game = match();
    TrackedCard hidden = related_tracked(50, 2, "D0", "HAND");
    hidden.public_ = false;
    // The secret stays public_, so its zone alone has to block the answer, whereas the hand card
    // above is blocked by its cleared flag.
    TrackedCard secret = related_tracked(51, 2, "D1", "SECRET");
    game.cards.push_back(hidden);
    game.cards.push_back(secret);
    game.cards.push_back(related_tracked(52, 2, "D2", "PLAY"));
    const auto hover = [&](std::string id, std::int64_t entity, std::int64_t player) {
        return visible_game_hover(Value::map({{"card_id", id}, {"entity_id", entity}, {"player_id", player}}), game);
    };
    using Answer = std::optional<std::pair<std::string, bool>>;
    EXPECT_EQ(hover("D0", 50, 2), Answer{});
    EXPECT_EQ(hover("D1", 51, 2), Answer{});
    // The snapshot knows entity 52 as D2, so a hover that reports D9 for it contradicts the match
    // and is refused.
    EXPECT_EQ(hover("D9", 52, 2), Answer{});
    EXPECT_EQ(hover("D2", 52, 2), (Answer{{"D2", false}}));
    EXPECT_EQ(hover("D3", 13, 1), (Answer{{"D3", true}}));
    // An entity missing from the snapshot is answered from the reported id for the local player,
    // but refused for the opponent, since nothing shows that the card is public.
    EXPECT_EQ(hover("X", 999, 1), (Answer{{"X", true}}));
    EXPECT_EQ(hover("X", 999, 2), Answer{});
    // After the end of the match even the hover accepted above gets no answer.
    game.completed = true;
    EXPECT_EQ(hover("D3", 13, 1), Answer{});
}

}  // namespace
}  // namespace lorvane::overlay
