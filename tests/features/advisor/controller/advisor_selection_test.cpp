// The Advisor's selection rules: copy and status texts, the row click's
// expand flag, anchor keys, the hero's collection line and the collection
// filter of exact lists over real decks and collections.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cards/decks/deck_collection.h"
#include "engine/advisor/advisor_test_kit.h"
#include "features/advisor/controller/advisor_selection.h"
#include "publications/deck_anchors.h"

namespace lorvane::advisor {
namespace {

// Checks the small rules behind selecting an Advisor row: which text follows a copy, how missing
// cards are summed up, which key anchors a row, and when a click flips a group. One table-driven
// test calls these functions with hand-made values. The other builds a collection from real decks
// that lacks chosen cards and runs budget_variations over it, with a callback that works out the
// collection status from each visual.
TEST(AdvisorSelectionRules, TextsClicksAndAnchorKeys) {
    struct Case {
        std::string got;
        std::string want;
    };
    // A known collection that lacks 3 copies costing 3200 dust, of which 1600 is still to be
    // found. The hero line shows both amounts, with a comma in the thousands.
    cards::DeckCollectionStatus missing;
    missing.known = true;
    missing.exact = true;
    missing.missing = 3;
    missing.dust = 3200;
    missing.shortfall = 1600;
    missing.required = 30;
    const Value visual = Value::map({{"mask", Value("0101")}});
    // The copy texts depend on the kind of code, and an empty kind reads like an archetype. The
    // collection line asks for a sync when there is no status or the flag is false, even if a
    // status is given. An anchor key uses the deck identity first, then the visual's mask, and is
    // empty when neither exists.
    const std::vector<Case> cases{
        {code_copied_status("current", "Aggro Mage"), "Current deck code copied."},
        {code_copied_status("exact", "Aggro Mage"), "Exact deck code copied to clipboard."},
        {code_copied_status("archetype", "Aggro Mage"), "Aggro Mage deck code copied to clipboard."},
        {code_copied_status("", "Control Warrior"), "Control Warrior deck code copied to clipboard."},
        {copy_status("Aggro Mage", false), "Deck code unavailable for Aggro Mage."},
        {copy_status("Aggro Mage", true), "Aggro Mage deck code copied to clipboard."},
        {hero_collection_summary(nullptr, true), "Sync collection to check missing cards."},
        {hero_collection_summary(&missing, false), "Sync collection to check missing cards."},
        {hero_collection_summary(&missing, true),
         "3 missing copies \u00b7 " + cards::crafting_label(missing) + " \u00b7 1,600 more dust needed"},
        {row_anchor_key("MAGE", Value::map({{"deck_identity", Value("abc")}}), visual), "MAGE:abc"},
        {row_anchor_key("MAGE", Value::map({{"deck_identity", Value("")}}), visual),
         publications::anchor_key("MAGE", "0101", "bits")},
        {row_anchor_key("MAGE", Value::map({}), Value::map({})), ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
    EXPECT_EQ(cards::crafting_label(missing), "3,200 dust to craft");

    // Copies the missing status and clears its gaps; the hero line is then the crafting label
    // alone, without copies or shortfall.
    cards::DeckCollectionStatus owned = missing;
    owned.missing = 0;
    owned.dust = 0;
    owned.shortfall.reset();
    EXPECT_EQ(hero_collection_summary(&owned, true), cards::crafting_label(owned));

    // The current row inverts its group; another row moves the current row.
    EXPECT_EQ(inverted_expand(2, 2, true), std::optional<bool>(false));
    EXPECT_EQ(inverted_expand(2, 2, false), std::optional<bool>(true));
    // A group with no stored flag counts as collapsed, so inverting it expands it.
    EXPECT_EQ(inverted_expand(2, 2, std::nullopt), std::optional<bool>(true));
    EXPECT_EQ(inverted_expand(1, 2, true), std::nullopt);
    // Differing indexes give no flag at all, and that includes -1 against 0.
    EXPECT_EQ(inverted_expand(-1, 0, std::nullopt), std::nullopt);
}

TEST(AdvisorSelectionRules, ReadyToPlayKeepsOnlyBuildableListsInOrder) {
    const auto& decks = engine::advisor_kit::distinct_decks();
    ASSERT_GE(decks.size(), 4U);
    // The collection lacks one card of the second and the fourth list.
    const std::string lacking_second = engine::advisor_kit::card_only_in(decks[1], {&decks[0], &decks[2]}, "COMMON");
    // Leaving out decks 0 and 2 in the search ensures that removing these cards breaks the second
    // and fourth lists but keeps the first and third buildable.
    const std::string lacking_fourth = engine::advisor_kit::card_only_in(decks[3], {&decks[0], &decks[2]}, "COMMON");
    ASSERT_FALSE(lacking_second.empty());
    ASSERT_FALSE(lacking_fourth.empty());
    const Value owned = engine::advisor_kit::collection_without({lacking_second, lacking_fourth});
    const Value& metadata = engine::test_kit::real_metadata();
    AdvisorChoices choices;
    for (std::size_t i = 0; i < 4; ++i) {
        // The index serves as the deck identity, so the checks below can tell which lists were
        // kept and in what order.
        choices.emplace_back(Value::map({{"deck", Value(decks[i].name)}, {"deck_identity", Value(std::to_string(i))}}),
                             engine::advisor_kit::deck_visual(decks[i]));
    }
    // Captures owned and metadata by reference, so both must outlive the calls to
    // budget_variations.
    const CollectionStatusOf status_of = [&](const Value& visual) {
        return cards::deck_collection_status(visual["cards"], owned, metadata, visual["deck_code"].is_string());
    };
    const AdvisorChoices all = budget_variations(choices, "all", status_of);
    ASSERT_EQ(all.size(), 4U);
    const AdvisorChoices ready = budget_variations(choices, "owned", status_of);
    ASSERT_EQ(ready.size(), 2U);
    // Identities 0 and 2 in this order show that filtering keeps the order of the input.
    EXPECT_EQ(ready[0].first["deck_identity"], Value("0"));
    EXPECT_EQ(ready[1].first["deck_identity"], Value("2"));
    // Unknown collection: nothing passes a filter mode.
    const CollectionStatusOf unknown = [&](const Value& visual) {
        // A null collection stands for one that was never synced; its status is unknown, which
        // must not be taken as owning the cards.
        return cards::deck_collection_status(visual["cards"], Value(), metadata, true);
    };
    EXPECT_TRUE(budget_variations(choices, "owned", unknown).empty());
}

}  // namespace
}  // namespace lorvane::advisor
