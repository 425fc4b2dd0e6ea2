// The deck row, its anchor line and its collection action, over real decks and
// real collection statuses.
#include <gtest/gtest.h>

#include "base/json.h"
#include "cards/decks/deck_classes.h"
#include "engine/advisor/advisor_test_kit.h"
#include "features/advisor/advisor_samples.h"
#include "features/advisor/models/recommendation_row_model.h"

namespace lorvane::advisor {
namespace {

using namespace engine::advisor_kit;

Value row_json(std::string_view text) { return parse_json(text); }

TEST(RecommendationRowModel, ScoreTitleClassAndCopy) {
    // A farm_value counts as points around an even 50%, so 4 gives 54.0%. The next line passes the
    // same digit as a string, which is not taken as a number and leaves 50.0%. A winrate is a
    // fraction instead: 0.5234 becomes 52.3%.
    EXPECT_EQ(recommendation_row_model(1, row_json(R"({"deck": "Zoo", "farm_value": 4})"), {}).score, "54.0%");
    EXPECT_EQ(recommendation_row_model(1, row_json(R"({"deck": "Zoo", "farm_value": "4"})"), {}).score, "50.0%");
    EXPECT_EQ(recommendation_row_model(1, row_json(R"({"deck": "Zoo", "winrate": 0.5234})"), {}).score, "52.3%");

    const auto& deck = distinct_decks().at(0);
    const Value visual = samples::class_visual(deck);
    // The class is worked out from the cards here and checked against the deck's own class, so the
    // comparison with the row below rests on a value known to be right.
    const auto expected_class = cards::infer_deck_class(visual["cards"]);
    ASSERT_TRUE(expected_class);
    EXPECT_EQ(*expected_class, deck.class_name);
    // A main row's class comes from its cards only, never from its plain name.
    const RecommendationRowModel main =
        recommendation_row_model(2, row_json(R"({"deck": "Aggro Paladin Zoo Mage"})"), visual);
    // The row's name holds both Paladin and Mage, so a class taken from the text could differ from
    // the one the cards give.
    EXPECT_EQ(main.card_class, *expected_class);
    EXPECT_TRUE(main.copy_enabled);
    EXPECT_EQ(main.copy_tooltip, "Copy representative deck code");
    EXPECT_FALSE(main.title_wrapped);
    EXPECT_EQ(main.rank, 2);

    const RecommendationRowModel labelled =
        recommendation_row_model(1, row_json(R"({"deck": "x", "archetype": "Control Priest",
                                             "display_name": "new archetype",
                                             "best_against": [{"opponent": "Zoo"}], "is_current": true})"),
                                 {}, -5, 0.5, true, true);
    // The visual is empty and neither "x" nor "new archetype" names a class, so PRIEST can come
    // from nothing but the archetype text.
    EXPECT_EQ(labelled.card_class, "PRIEST");
    EXPECT_EQ(labelled.class_tooltip, "Priest class identity");
    // The title is the display name with its words capitalised, while the tooltip keeps the raw
    // deck name so the row can still be identified.
    EXPECT_EQ(labelled.title, "New Archetype");
    EXPECT_EQ(labelled.title_tooltip, "x");
    EXPECT_TRUE(labelled.title_wrapped);
    EXPECT_TRUE(labelled.current);
    EXPECT_TRUE(labelled.selected);
    // Health is kept within bounds: the -5 passed in is raised to 0, and the maximum of 0.5 is
    // raised to 1.
    EXPECT_EQ(labelled.health_value, 0.0);
    EXPECT_EQ(labelled.max_health, 1.0);
    EXPECT_EQ(labelled.best_against.size(), 1U);
    EXPECT_FALSE(labelled.copy_enabled);
    EXPECT_EQ(labelled.copy_tooltip, "Deck code unavailable for this representative deck");
    // The row still contains a best_against list, since the earlier model's recommendation is
    // passed back in. The false argument alone empties the list in the model.
    EXPECT_EQ(recommendation_row_model(1, labelled.recommendation, {}, 0, 1, false).best_against, Value::list({}));

    // A null row must still give a model that can be drawn. The recommendation becomes an empty
    // map, the deck gets a placeholder name, and the class stays empty while its tooltip says
    // Neutral. The anchor is the exception and remains null.
    const RecommendationRowModel empty = recommendation_row_model(1, {}, {});
    EXPECT_EQ(empty.card_class, "");
    EXPECT_EQ(empty.class_tooltip, "Neutral class identity");
    EXPECT_EQ(empty.title_tooltip, "Unknown Deck");
    EXPECT_EQ(empty.recommendation, Value::map({}));
    EXPECT_TRUE(empty.anchor.is_null());
    // The visual's anchor wins over the row's.
    EXPECT_EQ(recommendation_row_model(1, row_json(R"({"anchor": {"battle_tag": "Row#1"}})"),
                                       row_json(R"({"anchor": {"battle_tag": "Visual#2"}})"))
                  .anchor["battle_tag"],
              Value("Visual#2"));
}

TEST(RecommendationRowModel, AnchorsAndTrackPayload) {
    // The shown name is the part of the tag before the '#'. The tooltip keeps the full tag, so two
    // players with the same name can be told apart.
    const RecommendationAnchorModel shown =
        recommendation_anchor_model(row_json(R"({"battle_tag": "Ana#123", "player_id": 7})"));
    EXPECT_EQ(shown.name, "Ana");
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.tooltip,
              "Anchored by Ana#123 — first known contributor of this exact card list. Click the name to view their "
              "profile.");
    // The anchor needs both a name and a player id to be visible. The first sample has an id but
    // nothing before the '#'; the second has a name but no id.
    for (const char* hidden : {R"({"battle_tag": "#123", "player_id": 7})", R"({"battle_tag": "Ana#123"})"}) {
        const RecommendationAnchorModel model = recommendation_anchor_model(row_json(hidden));
        EXPECT_FALSE(model.visible) << hidden;
        // "Anchored by " is 12 characters long with its final space, so this compares the prefix
        // alone and leaves the name free to differ between samples.
        EXPECT_EQ(model.accessible_name.substr(0, 12), "Anchored by ") << hidden;
    }
    // With nothing before the '#', the whole tag stands in for the name, so the accessible text
    // does not end after "by".
    EXPECT_EQ(recommendation_anchor_model(row_json(R"({"battle_tag": "#123"})")).accessible_name, "Anchored by #123");
    // The default argument gives an empty map and not null, so callers can look up keys in the
    // result.
    EXPECT_EQ(recommendation_anchor_model().anchor, Value::map({}));

    // The row has no archetype, so the deck name fills that field too. The visual is nested whole
    // under its own key, and the class comes from the third argument.
    EXPECT_EQ(row_track_payload(row_json(R"({"deck": "Zoo", "deck_identity": "id"})"), row_json(R"({"deck_code": "A"})"),
                                "WARLOCK"),
              row_json(R"({"name": "Zoo", "archetype": "Zoo", "identity": "id", "deck_class": "WARLOCK",
                       "visual": {"deck_code": "A"}})"));
    // A null representative is accepted and gives an empty map, so a row without one can be built
    // through the same calls.
    EXPECT_EQ(representative_visual(nullptr), Value::map({}));
    const Value rows = deck_rows(distinct_decks().at(0));
    // The pointer is kept so that the same object can be changed below and converted again.
    auto representative = std::make_shared<cards::Representative>();
    representative->mask = "0101";
    representative->cards = rows;
    representative->anchor = row_json(R"({"battle_tag": "Ana#1", "player_id": 3})");
    representative->deck_code = distinct_decks().at(0).code;
    const Value visual = representative_visual(representative);
    EXPECT_EQ(visual, Value::map({{"cards", rows},
                                  {"deck_code", distinct_decks().at(0).code},
                                  {"mask", "0101"},
                                  {"anchor", representative->anchor}}));
    // The row itself is null here, so the deck code inside the visual is enough to enable copying.
    EXPECT_TRUE(recommendation_row_model(1, {}, visual).copy_enabled);
    // The code is optional. Once cleared it must read as null and not as an empty string, which
    // would look like a code that exists.
    representative->deck_code.reset();
    EXPECT_TRUE(representative_visual(representative)["deck_code"].is_null());
}

TEST(RecommendationCollectionModel, RealStatuses) {
    const auto& decks = distinct_decks();
    // The second deck is needed as the contrast when picking a card below, so stop before indexing
    // past the end.
    ASSERT_GE(decks.size(), 2U);
    const RealDeck& deck = decks[0];
    const Value rows = deck_rows(deck);
    const Value& metadata = engine::test_kit::real_metadata();
    // The cases need one card whose absence can be controlled. An empty result means no such card
    // was found, and the collections built from it would then not show what their names say.
    const std::string common = card_only_in(deck, {&decks[1]}, "COMMON");
    ASSERT_FALSE(common.empty());
    const Value lacking = collection_without({common});
    // This collection lacks the same card but has no dust. The two differ in balance alone, so a
    // different result between them comes from the balance and not from the cards.
    const Value broke = engine::test_kit::with_members(lacking, {{"dust", 0}});
    // The deck rows and the last flag are fixed here, so each case varies just the owned
    // collection and the card metadata. A null collection stands for one that is not known.
    const auto status = [&](const Value& owned, const Value& meta) {
        return cards::deck_collection_status(rows, owned, meta, true);
    };
    // The amount is far above what one missing card can cost, so the reserve covers the shortfall
    // without depending on the exact price.
    const Value reserve = row_json(R"({"combined": 100000})");

    // Each case pairs an input with the look it must produce. The status is computed while the
    // table is built; the reserve and the code flag are passed to the model later, in the loop.
    struct Case {
        const char* what;
        cards::DeckCollectionStatus status;
        Value reserve;
        // The first two cases differ in this flag alone. Without a code the copy button stays
        // visible but is disabled, and its tooltip says why.
        bool has_code;
        const char* crafting_color;
        // The crafting and dust parts appear together in these cases. The dust action needs more:
        // it is offered when the balance falls short, whether or not the reserve covers the gap.
        bool crafting_visible, dust_visible, dust_action, craftable_visible;
        const char* craftable_text;
        // The colour tells whether the deck can be completed. "#78869a" marks the last three
        // cases: a gap that the reserve does not cover, a cost that is not exact, and a card that
        // must be unlocked. The large reserve does not help the last two.
        const char* craftable_color;
        bool copy_visible, copy_enabled;
        const char* copy_tooltip;
    };
    // The checks after the loop pick cases 0, 2, 3, 4 and 5 by position, so add new cases at the
    // end or adjust those indexes as well.
    const std::vector<Case> cases{
        {"unknown, no code", status(Value(), metadata), {}, false, "#94a1b7", false, false, false, false,
         "Craftable from your collection", "#f0d49b", true, false, "Deck code unavailable"},
        {"unknown, code", status(Value(), metadata), {}, true, "#94a1b7", false, false, false, false,
         "Craftable from your collection", "#f0d49b", true, true, "Copy representative deck code"},
        {"all owned", status(cards::test_support::real_triple_collection(), metadata), {}, true, "#88e0c4", false,
         false, false, false, "Craftable from your collection", "#f0d49b", true, true,
         "Copy representative deck code"},
        {"exact, balance covers", status(lacking, metadata), {}, true, "#d5bc83", true, true, false, true,
         "Craftable from your collection", "#f0d49b", true, true, "Copy representative deck code"},
        {"shortfall, reserve covers", status(broke, metadata), reserve, true, "#d5bc83", true, true, true, true,
         "Needs dust", "#f0d49b", true, true,
         "Find cards from your collection to disenchant, while protecting this deck."},
        {"shortfall not covered", status(broke, metadata), {}, true, "#d5bc83", true, true, true, true, "Needs dust",
         "#78869a", true, true, "Find cards from your collection to disenchant, while protecting this deck."},
        {"not exact, no unlocks", status(lacking, metadata_with(common, {{"rarity", nullptr}})), reserve, true,
         "#d5bc83", true, true, false, false, "Not craftable from your collection", "#78869a", false, false,
         "Copy representative deck code"},
        {"unlocks", status(lacking, metadata_with(common, {{"craftable", false}})), reserve, true, "#d5bc83", true,
         true, false, true, "Not craftable from your collection", "#78869a", false, false,
         "Copy representative deck code"},
    };
    for (const Case& c : cases) {
        const RecommendationCollectionModel model = recommendation_collection_model(c.status, c.reserve, c.has_code);
        EXPECT_EQ(model.crafting_color, c.crafting_color) << c.what;
        EXPECT_EQ(model.crafting_visible, c.crafting_visible) << c.what;
        EXPECT_EQ(model.dust_visible, c.dust_visible) << c.what;
        EXPECT_EQ(model.dust_action, c.dust_action) << c.what;
        EXPECT_EQ(model.craftable_visible, c.craftable_visible) << c.what;
        EXPECT_EQ(model.craftable_text, c.craftable_text) << c.what;
        EXPECT_EQ(model.craftable_color, c.craftable_color) << c.what;
        EXPECT_EQ(model.copy_visible, c.copy_visible) << c.what;
        EXPECT_EQ(model.copy_enabled, c.copy_enabled) << c.what;
        EXPECT_EQ(model.copy_tooltip, c.copy_tooltip) << c.what;
        EXPECT_EQ(model.status, c.status) << c.what;
        // The expected colour is read from the table and not from the model, so a wrong model
        // colour cannot skip this check. A blocked deck must explain itself, so its tooltip
        // repeats the detail text.
        const bool blocked = std::string(c.craftable_color) == "#78869a";
        if (blocked) {
            EXPECT_EQ(model.craftable_tooltip, model.detail) << c.what;
        }
    }
    // The reserve and the code flag are left at their defaults from here on, unless a check passes
    // them.
    const auto unknown = recommendation_collection_model(cases[0].status);
    EXPECT_EQ(unknown.crafting_text, "");
    EXPECT_EQ(unknown.detail, "Sync your local Hearthstone collection in Cards to check ownership.");
    EXPECT_EQ(recommendation_collection_model(cases[2].status).crafting_text, "Available cards owned");
    const auto covered = recommendation_collection_model(cases[3].status);
    // The card is still missing, so the detail is shown, but the balance pays for it and the
    // remaining need is 0. The leading space in the search text ties it to a sentence before it.
    EXPECT_NE(covered.detail.find(" Need 0 more dust after your current balance."), std::string::npos)
        << covered.detail;
    EXPECT_TRUE(covered.detail.starts_with("Missing ")) << covered.detail;
    // The same broke collection gives a collection action with the reserve and none without it.
    // This differs from dust_action, which the table expects in both cases.
    EXPECT_TRUE(recommendation_collection_model(cases[4].status, reserve).collection_action);
    EXPECT_FALSE(recommendation_collection_model(cases[5].status).collection_action);
    const auto uncovered = recommendation_collection_model(cases[5].status);
    // The amount depends on the real card's price, so just the wording after the number is
    // compared.
    EXPECT_NE(uncovered.detail.find(" more dust after your current balance."), std::string::npos);

    // The crafting label loses its " dust".
    cards::DeckCollectionStatus shaped{.known = true, .missing = 3, .dust = 1200, .exact = true, .required = 30};
    // The thousands separator is part of the label, and "to craft" appears because the status is
    // exact.
    EXPECT_EQ(recommendation_collection_model(shaped).crafting_text, "1,200 to craft");
    // Without an exact cost the dust is a lower bound, so the label gains a "≥" and the word
    // estimate.
    shaped.exact = false;
    shaped.dust = 800;
    EXPECT_EQ(recommendation_collection_model(shaped).crafting_text, "≥800 · estimate");
    // The status is still not exact here, so this also shows that the unlocks wording takes
    // precedence over the estimate wording.
    shaped.unlocks = 1;
    shaped.dust = 400;
    EXPECT_EQ(recommendation_collection_model(shaped).crafting_text, "400 + unlocks");

    const Value value = collection_status_value(cases[3].status);
    EXPECT_EQ(value["known"], Value(true));
    EXPECT_EQ(value["shortfall"], Value(0));
    EXPECT_EQ(value["required"], Value(cases[3].status.required));
    EXPECT_EQ(value["cards"].size(), cases[3].status.cards.size());
    // An unknown collection gives null and not 0, because 0 missing cards would mean that the deck
    // is complete.
    EXPECT_TRUE(collection_status_value(cases[0].status)["missing"].is_null());
}

}  // namespace
}  // namespace lorvane::advisor
