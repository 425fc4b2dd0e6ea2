// The live overlay's decisions per snapshot: the session record, the turn
// beep, when the opponent identifier and read are rebuilt, the hover reset
// and the bounded art requests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/value.h"
#include "cards/real_card_data.h"
#include "features/overlay/overlay_session.h"
#include "features/overlay/tracked_card_sample.h"

namespace lorvane::overlay {
namespace {

using capture::OverlaySnapshot;

// A fixed clock handed to every accept and beep_due call, so the turn timing does not depend on
// when the tests run. Whole seconds are exact in a double of this size, which keeps the
// five-second edge sharp.
constexpr double SESSION_NOW = 1'800'000'000.0;

// The local player is 1 throughout, so active_player 1 means our turn and 2 the opponent's. The
// snapshot comes back mutable for tests to adjust before passing it on.
std::shared_ptr<OverlaySnapshot> session_game(std::string key, std::string format = "FT_STANDARD",
                                              std::string type = "GT_RANKED") {
  auto s = std::make_shared<OverlaySnapshot>();
  s->key = std::move(key);
  s->format = std::move(format);
  s->game_type = std::move(type);
  s->local_player = 1;
  s->opponent_hero_id = "HERO_09";
  return s;
}

std::shared_ptr<OverlaySnapshot> session_finished(std::string key, std::string result, std::string format = "FT_STANDARD",
                                                  std::string type = "GT_RANKED") {
  auto s = session_game(std::move(key), std::move(format), std::move(type));
  s->completed = true;
  s->result = std::move(result);
  return s;
}

// CARD_B points at CARD_A through art_id, which the art ledger test relies on, and ENCH is the
// type that the snapshot filter drops.
Value session_metadata() {
  return Value::map({{"CARD_A", Value::map({{"name", "Alpha"}, {"type", "MINION"}, {"cost", 1}})},
                     {"CARD_B", Value::map({{"name", "Beta"}, {"type", "SPELL"}, {"art_id", "CARD_A"}})},
                     {"ENCH", Value::map({{"name", "Buff"}, {"type", "ENCHANTMENT"}})}});
}

// One session takes all the steps in order, because counting a game once depends on what it
// remembers. The repeats of g1 give nothing after the first WON, g2 fails on its format, g3 on its
// game type and g6 on its empty result. A tie counts, and so does a wild game against a friend.
TEST(OverlaySession, FinishedGamesCountOnceWhenSupportedWithAResult) {
  OverlaySession session;
  const Value registry = Value::map({});
  const Value metadata = session_metadata();
  std::vector<std::optional<std::string>> counted;
  const std::vector<std::shared_ptr<OverlaySnapshot>> steps{
      session_game("g1"),
      session_finished("g1", "WON"),
      session_finished("g1", "WON"),
      session_finished("g1", "WON"),
      session_finished("g2", "LOST", "FT_CLASSIC"),
      session_finished("g3", "LOST", "FT_STANDARD", "GT_ARENA"),
      session_finished("g4", "TIED"),
      session_finished("g5", "WON", "FT_WILD", "GT_VS_FRIEND"),
      session_finished("g6", ""),
  };
  for (const auto& step : steps) counted.push_back(session.accept(step, registry, metadata, SESSION_NOW).session_result);
  const std::vector<std::optional<std::string>> wanted{std::nullopt, "WON",        std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt,
                                                       "TIED",       "WON",        std::nullopt};
  EXPECT_EQ(counted, wanted);
}

// A beep needs the same game key, a change of active player to the local one, and a turn start
// from zero up to but not including five seconds ago. Each false row breaks one of these, apart
// from the opponent's-turn row, where the active player changes but to the wrong side.
TEST(OverlaySession, TurnBeepTable) {
  const auto before = session_game("g1");
  before->active_player = 2;
  struct Case {
    const char* name;
    std::string previous_key;
    std::int64_t previous_active;
    std::int64_t active;
    double turn_started;  // relative to now
    bool beeps;
  };
  const std::vector<Case> cases{
      {"turn passes at +4.9 s", "g1", 2, 1, -4.9, true},
      {"turn passes at +5.0 s", "g1", 2, 1, -5.0, false},
      {"turn start just now", "g1", 2, 1, 0.0, true},
      {"turn start in the future", "g1", 2, 1, 1.0, false},
      {"same active player again", "g1", 1, 1, -1.0, false},
      {"first snapshot of another game", "g0", 2, 1, -1.0, false},
      {"the opponent's turn", "g1", 1, 2, -1.0, false},
  };
  for (const Case& c : cases) {
    OverlaySnapshot previous = *session_game(c.previous_key);
    previous.active_player = c.previous_active;
    OverlaySnapshot current = *session_game("g1");
    current.active_player = c.active;
    current.turn_started = SESSION_NOW + c.turn_started;
    EXPECT_EQ(beep_due(previous, current, SESSION_NOW), c.beeps) << c.name;
  }
  OverlaySnapshot previous = *session_game("g1");
  previous.active_player = 2;
  // The turn passes from 2 to 1 as in the beeping rows, so the missing turn_started is what must
  // silence it.
  OverlaySnapshot unset = *session_game("g1");
  unset.active_player = 1;
  EXPECT_FALSE(beep_due(previous, unset, SESSION_NOW)) << "no turn start";

  // Through accept: the first snapshot of a game never beeps.
  OverlaySession session;
  // The three accepts below depend on their order. The same snapshot is silent at first, having no
  // earlier one of its game to compare with, and beeps the second time because the opponent's turn
  // came between.
  auto first = session_game("g1");
  first->active_player = 1;
  first->turn_started = SESSION_NOW - 1;
  EXPECT_FALSE(session.accept(first, Value::map({}), session_metadata(), SESSION_NOW).turn_beep);
  // A copy, so that changing the active player leaves first as it was for the last accept.
  auto theirs = std::make_shared<OverlaySnapshot>(*first);
  theirs->active_player = 2;
  EXPECT_FALSE(session.accept(theirs, Value::map({}), session_metadata(), SESSION_NOW).turn_beep);
  EXPECT_TRUE(session.accept(first, Value::map({}), session_metadata(), SESSION_NOW).turn_beep);
}

TEST(OverlaySession, IdentifierAndReadAreRebuiltOnlyForNewInputs) {
  const Value& registry = cards::test_support::real_registry();
  std::vector<Value::Entry> cards;
  for (const Value& row : cards::test_support::real_cards().items()) cards.emplace_back(row["id"].as_string(), row);
  // The entries are passed without a move because later lines still take card ids from them and
  // build a second, equal map.
  const Value metadata = Value::map(cards);
  OverlaySession session;
  auto game = session_game("g1");
  game->cards.push_back(tracked_test_card(10, 1, cards.front().first, "DECK"));

  const AcceptOutcome first = session.accept(game, registry, metadata, SESSION_NOW);
  EXPECT_EQ(session.identifier_builds(), 1);
  EXPECT_EQ(session.read_builds(), 1);
  ASSERT_TRUE(first.opponent_read.has_value());
  // The hover result has three states here: true for the first snapshot of a game, false for a
  // change within the same game, and no value when nothing changed.
  EXPECT_EQ(first.reset_hover, std::optional<bool>(true));
  // The identifier's metadata is the enriched one and stays one object.
  EXPECT_TRUE(first.metadata.same(session.identifier()->metadata()));

  const AcceptOutcome again = session.accept(game, registry, metadata, SESSION_NOW);
  EXPECT_EQ(session.identifier_builds(), 1);
  EXPECT_EQ(session.read_builds(), 1);
  // No value means that the read was not redone, not that no deck was found; a caller has to keep
  // the read it already has.
  EXPECT_FALSE(again.opponent_read.has_value());
  EXPECT_EQ(again.reset_hover, std::nullopt);

  // A card moved: the hover resets within the game; the read's inputs stay.
  auto drawn = std::make_shared<OverlaySnapshot>(*game);
  drawn->cards.front().zone = "HAND";
  const AcceptOutcome moved = session.accept(drawn, registry, metadata, SESSION_NOW);
  EXPECT_EQ(moved.reset_hover, std::optional<bool>(false));
  EXPECT_EQ(session.read_builds(), 1);
  // New opponent evidence reads again.
  auto revealed = std::make_shared<OverlaySnapshot>(*drawn);
  revealed->opponent_evidence.push_back(cards[1].first);
  EXPECT_TRUE(session.accept(revealed, registry, metadata, SESSION_NOW).opponent_read.has_value());
  EXPECT_EQ(session.read_builds(), 2);

  // Equal content in another object counts as new metadata.
  const Value copy = Value::map(cards);
  // Inputs are compared as objects, so a caller should keep passing the same metadata. Rebuilding
  // an equal map for each snapshot would rebuild the identifier every time.
  const AcceptOutcome rebuilt = session.accept(revealed, registry, copy, SESSION_NOW);
  EXPECT_EQ(session.identifier_builds(), 2);
  // A new identifier forces a new read even though the opponent evidence is unchanged.
  EXPECT_EQ(session.read_builds(), 3);
  EXPECT_TRUE(rebuilt.opponent_read.has_value());
  EXPECT_EQ(rebuilt.reset_hover, std::optional<bool>(false));
}

// An identifier offered for the very registry and metadata objects of the
// next rebuild is the one that rebuild takes; one offered for other objects
// is not.
TEST(OverlaySession, ARebuildTakesTheIdentifierOfferedForItsObjects) {
  const Value& registry = cards::test_support::real_registry();
  std::vector<Value::Entry> cards;
  for (const Value& row : cards::test_support::real_cards().items()) cards.emplace_back(row["id"].as_string(), row);
  const Value metadata = Value::map(cards);
  OverlaySession session;
  auto game = session_game("g1");
  EXPECT_FALSE(session.identifier_for(registry, metadata));
  auto offered = std::make_shared<const OpponentIdentifier>(registry, metadata);
  session.offer_identifier(registry, metadata, offered);
  EXPECT_TRUE(session.identifier_for(registry, metadata));
  (void)session.accept(game, registry, metadata, SESSION_NOW);
  // The very object offered is adopted, not an equal one built again.
  EXPECT_EQ(session.identifier(), offered);
  // The counter goes up for an adopted identifier too, so it counts changes of identifier rather
  // than constructions inside the session.
  EXPECT_EQ(session.identifier_builds(), 1);

  // Offered for an equal copy of the metadata: the rebuild for the original
  // objects builds its own.
  const Value copy = Value::map(cards);
  session.offer_identifier(registry, copy, std::make_shared<const OpponentIdentifier>(registry, copy));
  // A third equal map, matching neither the metadata in use nor the copy just offered, so the
  // session must rebuild and cannot take the waiting offer.
  const Value other = Value::map(cards);
  (void)session.accept(game, registry, other, SESSION_NOW);
  EXPECT_EQ(session.identifier_builds(), 2);
  EXPECT_NE(session.identifier(), offered);
  EXPECT_TRUE(session.identifier()->metadata() == offered->metadata());
  // The rebuild also discards an offer that it could not use; it is not held for a later one.
  EXPECT_FALSE(session.identifier_for(registry, copy));
}

TEST(OverlaySession, SnapshotIsFilteredAndKeptForTheNextStep) {
  OverlaySession session;
  auto game = session_game("g1");
  game->cards.push_back(tracked_test_card(10, 1, "CARD_A", "DECK"));
  game->cards.push_back(tracked_test_card(11, 1, "ENCH", "PLAY"));
  const AcceptOutcome outcome = session.accept(game, Value::map({}), session_metadata(), SESSION_NOW);
  // Stops the test here if the filter removed everything, since front() on an empty vector is
  // undefined.
  ASSERT_EQ(outcome.snapshot->cards.size(), 1u);
  EXPECT_EQ(outcome.snapshot->cards.front().card_id, "CARD_A");
  EXPECT_TRUE(session.snapshot() == outcome.snapshot);
  // A session's first accept reports the empty snapshot as the previous one.
  EXPECT_TRUE(outcome.previous == OverlaySnapshot::empty());
}

TEST(OverlayArt, WarmingTakesTheFirstEightyAndTheLedgerBoundsRequests) {
  auto many = session_game("g1");
  // A hundred distinct ids overrun the limit of eighty by twenty, which also leaves no room for
  // the inferred LATE card, as that is appended after the snapshot's cards.
  for (int i = 0; i < 100; ++i) {
    auto card = tracked_test_card(100 + i, 2, "OPP_" + std::to_string(i), "GRAVEYARD");
    many->cards.push_back(card);
  }
  OpponentRead read;
  read.inferred = {{"LATE", 1}};
  const std::vector<std::string> warmed = warm_art_ids(*many, Value::map({}), read);
  ASSERT_EQ(warmed.size(), 80u);
  EXPECT_EQ(warmed.front(), "OPP_0");
  EXPECT_EQ(warmed.back(), "OPP_79");

  // Duplicates go after the cut; the read's inferred cards come last.
  auto few = session_game("g1");
  few->cards.push_back(tracked_test_card(1, 2, "X", "GRAVEYARD"));
  few->cards.push_back(tracked_test_card(2, 2, "X", "GRAVEYARD"));
  EXPECT_EQ(warm_art_ids(*few, Value::map({}), read), (std::vector<std::string>{"X", "LATE"}));

  ArtRequestLedger ledger;
  const Value metadata = session_metadata();
  // The "DBF:" id and the unknown-card id yield no request at all. Requests are tracked by the art
  // they resolve to, so CARD_B and CARD_A count as one.
  EXPECT_EQ(ledger.due({"DBF:12", std::string(capture::UNKNOWN_CARD_ID), "CARD_B", "CARD_A", "CARD_B"}, metadata, 0),
            (std::vector<std::string>{"CARD_A"}))
      << "CARD_B shows CARD_A's art; CARD_A itself is then too recent";
  std::vector<double> asked;
  ArtRequestLedger spaced;
  // At 30 the last request is too recent, while 61 and 125 come 61 and 64 seconds after the one
  // before. At 200 the gap is 75 seconds, yet nothing is due: the three requests already made for
  // this id are the most it gets.
  for (const double t : {0.0, 30.0, 61.0, 125.0, 200.0}) {
    if (!spaced.due({"CARD_C"}, Value::map({}), t).empty()) asked.push_back(t);
  }
  EXPECT_EQ(asked, (std::vector<double>{0.0, 61.0, 125.0}));
}

}  // namespace
}  // namespace lorvane::overlay
