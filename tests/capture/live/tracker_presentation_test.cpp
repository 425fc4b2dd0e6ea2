// The presentation builder: reuse by identity of its inputs, the secret pool
// kept per metadata value, the counts, and what it bundles.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/live/tracker_presentation.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

// Builders take the current day as text, so this fixed day keeps results independent of the
// machine's clock. It lies after the 2025-03-25 release date that the policy file gives for the
// core set.
constexpr std::string_view TRACKER_PRESENTATION_TODAY = "2026-04-23";

// Parses a fresh value on each call, which the reuse test needs to get equal metadata that is not
// the same object. The two SECRET spells of the MAGE class are what the pool is expected to hold,
// and the "Spell damage" text on MIN_1 is what makes the spell counter relevant.
Value tracker_presentation_metadata() {
    return parse_json(R"({
        "SEC_1": {"name": "Counterspell", "type": "SPELL", "set": "CORE", "collectible": true,
                  "mechanics": ["SECRET"], "cardClass": "MAGE", "cost": 3},
        "SEC_2": {"name": "Ice Barrier", "type": "SPELL", "set": "CORE", "collectible": true,
                  "mechanics": ["SECRET"], "cardClass": "MAGE", "cost": 3},
        "MIN_1": {"name": "Wisp", "type": "MINION", "cost": 0, "text": "Spell damage +1"},
        "MIN_2": {"name": "Yeti", "type": "MINION", "cost": 4}
    })");
}

TrackedCard tracker_presentation_card(std::int64_t entity, std::int64_t player, std::string id, std::string zone) {
    TrackedCard c;
    c.entity_id = entity;
    c.player = player;
    c.card_id = std::move(id);
    c.zone = std::move(zone);
    // An empty id stands for a card whose identity is not known, so it is not public. The check
    // reads c.card_id because id has already been moved from.
    c.public_ = !c.card_id.empty();
    return c;
}

// Player 1 has entities 10 to 12 in the deck and 13 and 14 in hand, which gives the expected
// counts of 3 and 2. Player 2's hand card and secret must not add to them. Each call makes a new
// snapshot object, so a test that checks reuse has to hold on to one.
std::shared_ptr<const OverlaySnapshot> game() {
    auto s = std::make_shared<OverlaySnapshot>();
    s->format = "FT_STANDARD";
    s->local_player = 1;
    s->cards = {tracker_presentation_card(10, 1, "MIN_1", "DECK"), tracker_presentation_card(11, 1, "MIN_2", "DECK"), tracker_presentation_card(12, 1, "", "DECK"),
                tracker_presentation_card(13, 1, "MIN_2", "HAND"), tracker_presentation_card(14, 1, "MIN_1", "HAND"), tracker_presentation_card(15, 2, "", "HAND"),
                tracker_presentation_card(16, 2, "", "SECRET")};
    // back() is entity 16, the card in the SECRET zone. It must stay last in the list above, or
    // the flag and the class land on another card.
    s->cards.back().secret = true;
    s->cards.back().card_class = "MAGE";
    s->counter_tags = {{1, "NUM_CARDS_DRAWN_THIS_TURN", 1}, {1, "NUM_SPELLS_PLAYED_THIS_GAME", 2}};
    return s;
}

class PresentationBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test body hands the path to a builder. The set is "core" here and "CORE" in the
        // metadata, and both secrets are still expected in the pool.
        std::ofstream(policy_) << R"({"standard_sets": ["core"], "set_release_dates": {"core": "2025-03-25"}})";
    }
    lorvane::test::TempDir dir_;
    // Initialised from dir_, so it must be declared after it: members are initialised in the order
    // of their declaration.
    std::filesystem::path policy_ = dir_.path() / "generation_policy.json";
};

TEST_F(PresentationBuilderTest, BundlesSectionsCountsInsightsAndSecrets) {
    TrackerPresentationBuilder builder(std::string(TRACKER_PRESENTATION_TODAY), policy_);
    const auto snapshot = game();
    const Value cards = tracker_presentation_metadata();
    // Manual exclusions are keyed by entity id and hold card names, while the candidates come back
    // as card ids. Excluding "Counterspell" on entity 16 removes SEC_1 and leaves SEC_2.
    const auto p = builder.build(snapshot, cards, {}, {{16, {"Counterspell"}}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->own_sections, own_card_sections(*snapshot, cards));
    EXPECT_EQ(p->deck_count, 3);
    EXPECT_EQ(p->hand_count, 2);
    // Only the visible insights: the draw counter is not relevant to this text,
    // the spell counter is ("Spell damage").
    ASSERT_EQ(p->insights.size(), 1U);
    EXPECT_EQ(p->insights[0].key, "spells");
    ASSERT_EQ(p->secrets.size(), 1U);
    EXPECT_EQ(p->secrets[0].entity_id, 16);
    EXPECT_EQ(p->secrets[0].cards, (std::vector<std::string>{"SEC_2"}));
    EXPECT_EQ(p->secrets[0].excluded, (std::vector<std::string>{"Counterspell"}));

    // The preferences decide which insights are bundled.
    const auto all = builder.build(snapshot, cards, {{"draws_turn", "always"}, {"spells", "never"}}, {});
    // Still one insight, but the other one: "always" brings in the draw counter that the card text
    // did not call for, and "never" drops the spell counter that it did.
    ASSERT_EQ(all->insights.size(), 1U);
    EXPECT_EQ(all->insights[0].key, "draws_turn");
    // This call passes no exclusions, so SEC_1 is back: those of the previous build do not linger
    // in the builder.
    EXPECT_EQ(all->secrets[0].cards, (std::vector<std::string>{"SEC_1", "SEC_2"}));

    // A null snapshot is the empty one.
    const auto empty = builder.build(nullptr, cards, {}, {});
    EXPECT_EQ(empty->deck_count, 0);
    EXPECT_EQ(empty->hand_count, 0);
    EXPECT_TRUE(empty->insights.empty());
    EXPECT_TRUE(empty->secrets.empty());
}

// Comparing the returned pointers tells whether a result was reused, and comparing what they point
// to tells whether a rebuilt one has the same content. The builder keeps state between calls, so
// the order of the builds matters.
TEST_F(PresentationBuilderTest, ReuseByIdentityAndAPoolPerMetadataValue) {
    TrackerPresentationBuilder builder(std::string(TRACKER_PRESENTATION_TODAY), policy_);
    const auto snapshot = game();
    const Value cards = tracker_presentation_metadata();
    const InsightPreferences prefs = {{"own:spells", "always"}, {"corpses", "never"}};
    const ManualExclusions manual = {{16, {"Ice Barrier", "Counterspell"}}};

    const auto first = builder.build(snapshot, cards, prefs, manual);
    // Kept for the later checks, which ask whether the builder still holds this very pool or has
    // made another.
    const SecretPool pool = builder.pool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->size(), 2U);
    // Same objects and equal options, also when given as new copies: the same result.
    EXPECT_EQ(builder.build(snapshot, cards, prefs, manual), first);
    EXPECT_EQ(builder.build(snapshot, cards, InsightPreferences(prefs), ManualExclusions(manual)), first);
    // Other options: a new result.
    EXPECT_NE(builder.build(snapshot, cards, {}, manual), first);
    EXPECT_NE(builder.build(snapshot, cards, prefs, {{16, {"Ice Barrier"}}}), first);

    // An equal snapshot in a new object is built again; the pool is kept.
    const auto copy = std::make_shared<const OverlaySnapshot>(*snapshot);
    const auto rebuilt = builder.build(copy, cards, prefs, manual);
    EXPECT_NE(rebuilt, first);
    EXPECT_EQ(*rebuilt, *first);
    EXPECT_EQ(builder.pool(), pool);
    EXPECT_EQ(builder.build(copy, cards, prefs, manual), rebuilt);

    // Equal metadata in a new value rebuilds the pool and the result.
    const Value same_cards = tracker_presentation_metadata();
    // Only the metadata object differs from the previous call, so a new result here can have no
    // other cause.
    const auto again = builder.build(copy, same_cards, prefs, manual);
    EXPECT_NE(again, rebuilt);
    EXPECT_NE(builder.pool(), pool);
    EXPECT_EQ(*builder.pool(), *pool);
    EXPECT_EQ(*again, *rebuilt);
}

// A policy that cannot be read does not make the build fail. The secret is still listed, without
// candidates and with a note that says so, and the deck count is unaffected.
TEST_F(PresentationBuilderTest, AnUnreadablePolicyGivesAnEmptyPool) {
    TrackerPresentationBuilder builder(std::string(TRACKER_PRESENTATION_TODAY), dir_.path() / "missing.json");
    const auto p = builder.build(game(), tracker_presentation_metadata(), {}, {});
    ASSERT_NE(builder.pool(), nullptr);
    EXPECT_TRUE(builder.pool()->empty());
    ASSERT_EQ(p->secrets.size(), 1U);
    EXPECT_TRUE(p->secrets[0].cards.empty());
    // Only the end of the note is checked. The leading space belongs to the expected text, since
    // this sentence follows other text in the note.
    EXPECT_TRUE(p->secrets[0].note.ends_with(" No candidates remain: reset manual exclusions or check the format/catalog."));
    EXPECT_EQ(p->deck_count, 3);
}

}  // namespace
}  // namespace lorvane::capture
