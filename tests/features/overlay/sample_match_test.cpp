// The settings preview's made-up match over empty card data, over the real
// card list and over a reference deck.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/case_fold.h"
#include "cards/real_card_data.h"
#include "features/overlay/sample_match.h"

namespace lorvane::overlay {
namespace {

using capture::TrackedCard;

// A fixed time makes the start times exact: the turn began 24 seconds and the match 230 seconds
// before it.
constexpr double SAMPLE_NOW = 1'800'000'000.0;

const Value& sample_real_metadata() {
  static const Value metadata = [] {
    // The vector has the same name as the namespace used in the loop. That compiles because a name
    // in front of :: is looked up among namespaces and types, not variables.
    std::vector<Value::Entry> cards;
    for (const Value& row : cards::test_support::real_cards().items()) cards.emplace_back(row["id"].as_string(), row);
    return Value::map(std::move(cards));
  }();
  return metadata;
}

// The result points into s.cards, so it is valid only while the snapshot lives and its card list
// is not changed. Cards keep their snapshot order, which the front, back and index checks below
// rely on.
std::vector<const TrackedCard*> sample_of_player(const capture::OverlaySnapshot& s, std::int64_t player,
                                                 std::string_view zone) {
  std::vector<const TrackedCard*> out;
  for (const TrackedCard& card : s.cards) {
    if (card.player == player && card.zone == zone) out.push_back(&card);
  }
  return out;
}

// Without card data no id can be filled in, so the local player's cards and the opponent's
// revealed graveyard drop out. What remains is 6 in hand + 18 in the deck + 1 secret = 25 cards,
// none with an id.
TEST(SampleMatch, EmptyMetadataGivesTheHiddenOpponentOnly) {
  const auto s = sample_match(Value::map({}), nullptr, SAMPLE_NOW);
  EXPECT_EQ(s->key, "preview");
  EXPECT_EQ(s->deck, "Zoo Warlock");
  EXPECT_EQ(s->format, "FT_STANDARD");
  EXPECT_EQ(s->game_type, "GT_RANKED");
  EXPECT_EQ(s->local_player, 1);
  EXPECT_EQ(s->active_player, 1);
  EXPECT_EQ(s->turn, 8);
  EXPECT_EQ(s->opponent, "Opponent");
  EXPECT_EQ(s->opponent_hero_id, "HERO_09");
  EXPECT_DOUBLE_EQ(s->turn_started, SAMPLE_NOW - 24);
  EXPECT_DOUBLE_EQ(s->started, SAMPLE_NOW - 230);
  EXPECT_TRUE(s->supported());
  ASSERT_EQ(s->cards.size(), 25u);
  EXPECT_TRUE(std::none_of(s->cards.begin(), s->cards.end(), [](const TrackedCard& c) { return c.player == 1; }));
  EXPECT_TRUE(std::all_of(s->cards.begin(), s->cards.end(), [](const TrackedCard& c) { return c.card_id.empty(); }));
  const auto hand = sample_of_player(*s, 2, "HAND");
  ASSERT_EQ(hand.size(), 6u);
  // The six hand cards cover the different origins: 200 came through the mulligan, 202 was
  // returned, and 203 is absent from the originals.
  std::vector<std::int64_t> returned, mulliganed, original;
  for (const TrackedCard* card : hand) {
    if (card->returned) returned.push_back(card->entity_id);
    if (card->mulliganed) mulliganed.push_back(card->entity_id);
    if (card->original) original.push_back(card->entity_id);
  }
  EXPECT_EQ(hand.front()->entity_id, 200);
  EXPECT_EQ(hand.back()->entity_id, 205);
  // Index 4 is entity 204 with position 5, so the opponent's hand counts positions from 1. The
  // local cards in the reference deck test count theirs from 0.
  EXPECT_EQ(hand[4]->position, 5);
  EXPECT_EQ(hand[4]->entered_turn, 5);
  EXPECT_EQ(returned, (std::vector<std::int64_t>{202}));
  EXPECT_EQ(mulliganed, (std::vector<std::int64_t>{200}));
  EXPECT_EQ(original, (std::vector<std::int64_t>{200, 201, 202, 204, 205}));
  EXPECT_EQ(sample_of_player(*s, 2, "DECK").size(), 18u);
  const auto secret = sample_of_player(*s, 2, "SECRET");
  ASSERT_EQ(secret.size(), 1u);
  EXPECT_EQ(secret.front()->entity_id, 300);
  EXPECT_EQ(secret.front()->entered_turn, 5);
  EXPECT_FALSE(secret.front()->original);

  // The counts stay at 5 even with no card data, so they are not derived from the map; the
  // inferred list needs card ids and is empty.
  const OpponentRead read = sample_opponent(Value::map({}));
  EXPECT_EQ(read.class_name, "PRIEST");
  EXPECT_EQ(read.name, "Azalina Priest");
  EXPECT_EQ(read.message, "Sample match \u00b7 based on 5 revealed original cards");
  EXPECT_EQ(read.seen, 5);
  EXPECT_EQ(read.matched, 5);
  EXPECT_TRUE(read.inferred.empty());
}

TEST(SampleMatch, RealCardListPicksThePreferredNamesFirst) {
  const Value& metadata = sample_real_metadata();
  const std::vector<std::string> deck = sample_deck_cards(metadata);
  ASSERT_EQ(deck.size(), 15u);
  std::vector<std::string> names;
  // The deck holds ids, so the names are looked up again to compare them with the preferred list,
  // whose order matters as well.
  for (std::size_t i = 0; i < 7; ++i) names.push_back(metadata[deck[i]]["name"].as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"Cursed Catacombs", "Entropic Continuity", "Platysaur", "Twilight Egg",
                                             "Cult Neophyte", "Twilight Timehopper", "Ruinous Velocidrake"}));
  // Then the first eight other collectible named cards of the map.
  std::vector<std::string> others;
  // This repeats the filling rule independently: walk the map in its own order, skip the seven
  // cards already chosen, and take collectible cards with a string name until there are eight. 7 +
  // 8 gives the 15 checked above.
  for (const auto& [id, card] : metadata.as_map()) {
    if (others.size() == 8) break;
    if (std::find(deck.begin(), deck.begin() + 7, id) != deck.begin() + 7) continue;
    if (card["collectible"] == Value(true) && card["name"].is_string()) others.push_back(id);
  }
  EXPECT_EQ(std::vector<std::string>(deck.begin() + 7, deck.end()), others);

  const std::vector<std::string> priest = sample_priest_cards(metadata);
  ASSERT_EQ(priest.size(), 10u);
  // Several rows can carry the same name. The loop does not break, so the last match in map order
  // stays, and the sample is expected to pick that one.
  std::string last_rat;
  for (const auto& [id, card] : metadata.as_map()) {
    if (card["name"] == Value("Dirty Rat")) last_rat = id;
  }
  EXPECT_EQ(priest.front(), last_rat);

  const auto s = sample_match(metadata, nullptr, SAMPLE_NOW);
  // The ten priest cards are split in two: indexes 0 to 4 lie revealed in the graveyard as
  // entities 100 to 104, and 5 to 9 become the inferred cards, so the first inferred one is
  // priest[5].
  const auto revealed = sample_of_player(*s, 2, "GRAVEYARD");
  ASSERT_EQ(revealed.size(), 5u);
  for (std::size_t i = 0; i < revealed.size(); ++i) {
    EXPECT_EQ(revealed[i]->card_id, priest[i]);
    EXPECT_EQ(revealed[i]->entity_id, 100 + static_cast<std::int64_t>(i));
    EXPECT_TRUE(revealed[i]->public_);
  }
  const OpponentRead read = sample_opponent(metadata);
  ASSERT_EQ(read.inferred.size(), 5u);
  EXPECT_EQ(read.inferred.front(), (std::pair<std::string, std::int64_t>{priest[5], 1}));
  // A legendary sample card comes once, any other twice.
  const auto own_copies = [&](const std::string& id) {
    // Copies are counted over all zones, because two copies of one card may lie in different ones.
    return std::count_if(s->cards.begin(), s->cards.end(),
                         [&](const TrackedCard& c) { return c.player == 1 && c.card_id == id; });
  };
  for (const std::string& id : deck) {
    EXPECT_EQ(own_copies(id), metadata[id]["rarity"] == Value("LEGENDARY") ? 1 : 2) << id;
  }
}

TEST(SampleMatch, ReferenceDeckRowsGiveTheOwnEntries) {
  const Value& metadata = sample_real_metadata();
  cards::Representative reference;
  Value::Items rows;
  std::vector<std::string> ids;
  for (const auto& [id, card] : metadata.as_map()) {
    if (ids.size() == 18) break;
    ids.push_back(id);
    // The id is pushed first, so the size is the entry's number counted from 1. Entries 1, 4, 7
    // and so on get one copy and the others two; entry 18 gives 18 % 3 = 0, hence two.
    rows.push_back(Value::map({{"card_id", id}, {"copies", ids.size() % 3 == 1 ? 1 : 2}}));
  }
  reference.cards = Value::list(std::move(rows));
  const auto s = sample_match(metadata, &reference, SAMPLE_NOW);
  std::int64_t highest = 0;
  for (const TrackedCard& card : s->cards) {
    if (card.player != 1) continue;
    highest = std::max(highest, card.entity_id);
    // Entity ids encode entry and copy as 10 + 2 * entry + copy. Entity 45 gives 35 / 2 = 17 and
    // 35 % 2 = 1, the second copy of the last entry. A single-copy entry leaves its odd id unused,
    // so ids do not shift.
    const auto entry = static_cast<std::size_t>((card.entity_id - 10) / 2);
    const std::int64_t copy = (card.entity_id - 10) % 2;
    // This must stop the test before ids is indexed, since an entry out of range would read past
    // the vector.
    ASSERT_LT(entry, ids.size());
    EXPECT_EQ(card.card_id, ids[entry]);
    EXPECT_EQ(card.position, static_cast<std::int64_t>(entry));
    EXPECT_EQ(card.entered_turn, 3);
    EXPECT_TRUE(card.original);
    // First copies of entries 0 and 1 are in hand and those of entries 2 to 6 in the graveyard.
    // Later entries and second copies stay in the deck.
    const char* zone = copy == 0 && entry <= 1 ? "HAND" : copy == 0 && entry <= 6 ? "GRAVEYARD" : "DECK";
    EXPECT_EQ(card.zone, zone) << card.entity_id;
  }
  // The last of the 18 entries has two copies.
  EXPECT_EQ(highest, 10 + 2 * 17 + 1);
  // Without rows the sample cards stand in.
  cards::Representative empty;
  // A reference with an empty list must give the same snapshot as no reference at all, compared as
  // a whole.
  empty.cards = Value::list({});
  EXPECT_EQ(*sample_match(metadata, &empty, SAMPLE_NOW), *sample_match(metadata, nullptr, SAMPLE_NOW));
}

}  // namespace
}  // namespace lorvane::overlay
