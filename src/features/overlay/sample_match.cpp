/*
 * Builds a fixed two-player snapshot and a matching opponent read from whatever card data is at
 * hand. Card ids come from the preferred names first and from the rest of the metadata after that,
 * so missing names still leave a filled preview. sample_match and sample_opponent both take the
 * opponent's cards from sample_priest_cards and split that list at SAMPLE_REVEALED, which keeps
 * the revealed and the inferred cards apart. Metadata that is not a map yields no ids.
 */
#include "features/overlay/sample_match.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/case_fold.h"
#include "base/text.h"

namespace lorvane::overlay {

namespace {

// Case-folded name to card id; a card without a name text counts as named
// "", and of two cards with one name the later wins.
std::unordered_map<std::string, std::string> sample_name_index(const Value& metadata) {
  std::unordered_map<std::string, std::string> index;
  if (!metadata.is_map()) return index;
  for (const auto& [card_id, card] : metadata.as_map()) {
    const Value& name = card.is_map() ? card["name"] : Value();
    index[case_fold(name.is_string() ? name.as_string() : std::string())] = card_id;
  }
  return index;
}

// Follows the order of names, not that of the unordered index, so the result is stable. Names not
// found are skipped, and two spellings may lead to the same id; the callers drop such repeats with
// sample_add.
template <typename Names>
std::vector<std::string> sample_preferred(const Value& metadata, const Names& names) {
  const auto index = sample_name_index(metadata);
  std::vector<std::string> ids;
  for (const std::string_view name : names) {
    const auto found = index.find(case_fold(name));
    if (found != index.end()) ids.push_back(found->second);
  }
  return ids;
}

// Keeps the first occurrence, so a preferred card holds its early place when the metadata pass
// meets it again.
void sample_add(std::vector<std::string>& out, std::unordered_set<std::string>& seen, const std::string& id) {
  if (seen.insert(id).second) out.push_back(id);
}

capture::TrackedCard sample_card(std::int64_t entity, std::int64_t player, std::string card_id, std::string zone,
                                 std::int64_t position, std::int64_t entered_turn, bool original, bool returned,
                                 bool public_, bool mulliganed) {
  capture::TrackedCard card;
  card.entity_id = entity;
  card.player = player;
  card.card_id = std::move(card_id);
  card.zone = std::move(zone);
  card.position = position;
  card.entered_turn = entered_turn;
  card.original = original;
  card.returned = returned;
  card.public_ = public_;
  card.mulliganed = mulliganed;
  return card;
}

// Pairs of card id and copies for the own deck. Rows that are not maps are skipped, and the
// fallback to sample_deck_cards runs only if no row at all was taken.
std::vector<std::pair<std::string, std::int64_t>> sample_recipe(const Value& metadata,
                                                                const cards::Representative* reference) {
  std::vector<std::pair<std::string, std::int64_t>> recipe;
  if (reference != nullptr && reference->cards.is_sequence()) {
    for (const Value& row : reference->cards.items()) {
      if (!row.is_map()) continue;
      const Value& id = row["card_id"];
      // A count that cannot be read becomes 0: the row then adds no card, yet still takes up an
      // index, which sample_match uses for zones and entity ids.
      const auto copies = read_int(row["copies"]);
      recipe.emplace_back(id.is_string() ? id.as_string() : std::string(), copies.value_or(0));
    }
  }
  if (!recipe.empty()) return recipe;
  for (const std::string& id : sample_deck_cards(metadata)) {
    const Value& card = metadata[id];
    // Legendary cards get one copy and others two, so the 15 fallback ids make at most 30 cards.
    const bool legendary = card.is_map() && card["rarity"] == Value("LEGENDARY");
    recipe.emplace_back(id, legendary ? 1 : 2);
  }
  return recipe;
}

}  // namespace

std::vector<std::string> sample_deck_cards(const Value& metadata) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const std::string& id : sample_preferred(metadata, SAMPLE_DECK_NAMES)) sample_add(ids, seen, id);
  if (metadata.is_map()) {
    for (const auto& [card_id, card] : metadata.as_map()) {
      // This test applies to the filling cards only; a preferred name is taken even if its card is
      // not collectible.
      if (!card.is_map() || is_empty_value(card.find("collectible")) || is_empty_value(card.find("name"))) continue;
      sample_add(ids, seen, card_id);
    }
  }
  // Cuts from the end, so filling cards go first. The name list is longer than 15, so its last
  // entries can drop out too when nearly all are found.
  if (ids.size() > SAMPLE_DECK_CARDS) ids.resize(SAMPLE_DECK_CARDS);
  return ids;
}

std::vector<std::string> sample_priest_cards(const Value& metadata) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const std::string& id : sample_preferred(metadata, SAMPLE_OPPONENT_NAMES)) sample_add(ids, seen, id);
  if (metadata.is_map()) {
    // Takes ids without a look at the card, so unlike the deck list this one may hold cards that
    // are unnamed or not collectible.
    for (const auto& [card_id, card] : metadata.as_map()) sample_add(ids, seen, card_id);
  }
  if (ids.size() > SAMPLE_PRIEST_CARDS) ids.resize(SAMPLE_PRIEST_CARDS);
  return ids;
}

OpponentRead sample_opponent(const Value& metadata) {
  OpponentRead read;
  read.class_name = std::string(SAMPLE_READ_CLASS);
  read.name = std::string(SAMPLE_READ_NAME);
  read.message = std::string(SAMPLE_READ_MESSAGE);
  read.seen = static_cast<std::int64_t>(SAMPLE_REVEALED);
  read.matched = static_cast<std::int64_t>(SAMPLE_REVEALED);
  const std::vector<std::string> priest = sample_priest_cards(metadata);
  // Starts after the cards that sample_match shows as revealed: 10 ids leave 5 inferred ones, and
  // 5 or fewer leave none.
  for (std::size_t i = SAMPLE_REVEALED; i < priest.size(); ++i) read.inferred.emplace_back(priest[i], 1);
  return read;
}

std::shared_ptr<const capture::OverlaySnapshot> sample_match(const Value& metadata,
                                                             const cards::Representative* reference,
                                                             double wall_now) {
  auto snapshot = std::make_shared<capture::OverlaySnapshot>();
  snapshot->key = std::string(SAMPLE_KEY);
  snapshot->deck = std::string(SAMPLE_DECK_NAME);
  snapshot->format = std::string(SAMPLE_FORMAT);
  snapshot->game_type = std::string(SAMPLE_GAME_TYPE);
  snapshot->local_player = 1;
  snapshot->opponent = std::string(SAMPLE_OPPONENT_NAME);
  snapshot->turn = SAMPLE_TURN;
  snapshot->active_player = 1;
  // Both start times are set back from wall_now, so the turn is 24 and the match 230 behind it
  // whenever the sample is built.
  snapshot->turn_started = wall_now - SAMPLE_TURN_AGE;
  snapshot->started = wall_now - SAMPLE_MATCH_AGE;
  snapshot->opponent_hero_id = std::string(SAMPLE_OPPONENT_HERO);

  auto& cards = snapshot->cards;
  const auto recipe = sample_recipe(metadata, reference);
  for (std::size_t i = 0; i < recipe.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    for (std::int64_t c = 0; c < recipe[i].second; ++c) {
      std::string zone = "DECK";
      // Only first copies leave the deck: rows 0 and 1 go to the hand, rows 2 to 6 to the
      // graveyard. Second copies stay in the deck.
      if (c == 0 && i <= 1) zone = "HAND";
      if (c == 0 && i >= 2 && i <= 6) zone = "GRAVEYARD";
      cards.push_back(
          sample_card(10 + 2 * index + c, 1, recipe[i].first, std::move(zone), index, 3, true, false, false, false));
    }
  }
  const std::vector<std::string> priest = sample_priest_cards(metadata);
  for (std::size_t i = 0; i < priest.size() && i < SAMPLE_REVEALED; ++i) {
    const auto index = static_cast<std::int64_t>(i);
    cards.push_back(sample_card(100 + index, 2, priest[i], "GRAVEYARD", index, 2, true, false, true, false));
  }
  for (std::int64_t i = 0; i < SAMPLE_HAND_CARDS; ++i) {
    // Hidden cards carry an empty card id. The six differ so that several states appear: the first
    // was mulliganed, the third returned and the fourth is not original, with entry turns 1 to 6.
    cards.push_back(sample_card(200 + i, 2, "", "HAND", i + 1, i + 1, i != 3, i == 2, false, i == 0));
  }
  for (std::int64_t i = 0; i < SAMPLE_OPPONENT_DECK_CARDS; ++i) {
    cards.push_back(sample_card(400 + i, 2, "", "DECK", i, 0, true, false, false, false));
  }
  // With five revealed cards, six in hand and 18 in the deck, the secret brings the opponent to 30
  // entities. Ids 100, 200, 300 and 400 onwards keep the groups apart.
  cards.push_back(sample_card(300, 2, "", "SECRET", 1, 5, false, false, false, false));
  return snapshot;
}

}  // namespace lorvane::overlay
