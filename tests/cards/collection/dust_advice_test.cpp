/*
 * Checks which cards the dust advice offers for disenchanting, in what order, and how the queue
 * shows them. The table test puts one card per rule into a single snapshot, then compares
 * dust_candidates with full expected rows and dust_estimate with the plain totals. Further tests
 * break the popularity report in different ways, pin the sort order, and step through skipping and
 * rebuilding a DustQueue. The last test runs the same calculation on real card data and pins its
 * totals.
 */
#include "cards/collection/dust_advice.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/case_fold.h"
#include "base/json.h"
#include "cards/catalog/collection_metadata.h"
#include "cards/collection/card_appraisal.h"
#include "cards/collection/collection_test_kit.h"
#include "cards/real_card_data.h"

namespace lorvane::cards {
namespace {

// One owned stack. The premium type separates qualities of the same card: in the cases below 0
// counts as normal, 1 as golden and 3 as signature.
Value row(const char* id, std::int64_t count, std::int64_t premium = 0) {
    return Value::map({{"id", id}, {"count", count}, {"premium_type", premium}, {"trial_count", 0}});
}

// Every case's copies in one payload.
Value table_snapshot() {
    // Several ids have two rows, so copies must be added up per card and quality before anything
    // is judged extra. The DUST_UNSURE row with the count "2.5" is there to make that card's
    // ownership inexact.
    return Value::map({
        {"version", 2},
        {"region", "EU"},
        {"captured_at", "2026-04-23T08:43:35Z"},
        {"cards", Value::list({
                      row("DUST_COMMON", 2), row("DUST_COMMON", 1, 1),
                      row("DUST_LEGEND", 1), row("DUST_LEGEND", 1, 1),
                      row("DUST_RARE", 1, 2), row("DUST_RARE", 2),
                      row("DUST_EPIC", 2, 3), row("DUST_EPIC", 1),
                      row("DUST_CORE", 3), row("DUST_EVENT", 3), row("DUST_FREE", 3), row("DUST_ODD", 3),
                      row("DUST_UNSURE", 3), Value::map({{"id", "DUST_UNSURE"}, {"count", "2.5"}}),
                      row("DECK_CARD", 3), row("DECK_TWIN", 3),
                      // Identified through the metadata's dbf ids alone.
                      Value::map({{"dbf_id", test_kit::metadata()["FILL_00"]["dbfId"]}, {"count", 3}}),
                  })},
    });
}

const Value& deck_cards() {
    static const Value rows = Value::list({Value::map({{"card_id", "DECK_CARD"}, {"copies", 2}})});
    return rows;
}

// Builds a complete candidate row. Rows are compared as whole maps, so a field added to or removed
// from the real candidates fails the table test.
Value candidate(const char* id, const char* name, std::int64_t dust, std::int64_t copies, Value qualities,
                const Value& category, const char* reason, const char* rarity) {
    return Value::map({{"id", id},
                       {"name", name},
                       {"dust", dust},
                       {"copies", copies},
                       {"qualities", std::move(qualities)},
                       {"category", category},
                       {"reason", reason},
                       {"rarity", rarity}});
}

Value ids_of(const Value& candidates) {
    Value::Items ids;
    for (const Value& c : candidates.items()) ids.push_back(c["id"]);
    return Value::list(std::move(ids));
}

TEST(DustAdvice, Candidates) {
    // Each pair holds one card's categories in the two cohorts, and the lower number wins: {3, 4}
    // is offered as category 3 and {2, 3} as 2. Only a card at 4 in both, such as DUST_LEGEND,
    // counts as rarely played and is offered with all its copies.
    const Value report = test_kit::popularity_report(
        {{"DUST_COMMON", {3, 4}}, {"DUST_LEGEND", {4, 4}}, {"DUST_RARE", {2, 3}}, {"DUST_EPIC", {4, 3}}});
    const Value registry = test_kit::registry({}, report);
    const Value candidates = dust_candidates(registry, table_snapshot(), test_kit::metadata(), deck_cards());

    struct Case {
        const char* id;
        Value estimate;   // dust and copies of dust_estimate
        Value expected;   // the candidate, null when never offered
    };
    const Value est = Value();
    // The estimate covers all copies that yield dust, the candidate only those to give up.
    // DUST_COMMON has 2 normal at 5 and 1 golden at 50, so the estimate is 60 for 3 copies; the
    // two cheaper normal ones are kept and the golden one is offered for 50. DUST_RARE is
    // estimated at 40 for its 2 normal copies, and its third copy of another quality fills one
    // kept place, leaving one normal copy extra.
    const Case cases[] = {
        {"DUST_COMMON", Value::list({60, 3}),
         candidate("DUST_COMMON", "Common Card", 50, 1, Value::map({{"golden", 1}}), 3, "Extra copies", "COMMON")},
        {"DUST_LEGEND", Value::list({2000, 2}),
         candidate("DUST_LEGEND", "Legend Card", 2000, 2, Value::map({{"normal", 1}, {"golden", 1}}), 4,
                   "Rarely played", "LEGENDARY")},
        {"DUST_RARE", Value::list({40, 2}),
         candidate("DUST_RARE", "Rare Card", 20, 1, Value::map({{"normal", 1}}), 2, "Extra copies", "RARE")},
        // Two signature copies are kept, so the normal one is extra.
        {"DUST_EPIC", Value::list({100, 1}),
         candidate("DUST_EPIC", "Epic Card", 100, 1, Value::map({{"normal", 1}}), 3, "Extra copies", "EPIC")},
        {"DUST_CORE", Value::list({0, 0}), est},
        {"DUST_EVENT", Value::list({0, 0}), est},
        {"DUST_FREE", Value::list({0, 0}), est},
        {"DUST_ODD", Value::list({0, 0}), est},
        // Inexact ownership, the wanted card and another printing of its name.
        {"DUST_UNSURE", Value::list({300, 3}), est},
        {"DECK_CARD", Value::list({300, 3}), est},
        {"DECK_TWIN", Value::list({300, 3}), est},
        {"FILL_00", Value::list({15, 3}),
         candidate("FILL_00", "Filler 0", 5, 1, Value::map({{"normal", 1}}), 3, "Extra copies", "COMMON")},
    };
    // The index built from the metadata is needed for the FILL_00 row, which has a dbf id and no
    // card id.
    const auto counts = aggregate_owned_copies(
        table_snapshot(), std::make_shared<const DbfCardIndex>(dbf_id_map(test_kit::metadata(), Value())));
    for (const Case& c : cases) {
        const Value estimate = dust_estimate(test_kit::metadata()[c.id], counts->by_card[c.id]);
        EXPECT_EQ(Value::list({estimate["dust"], estimate["copies"]}), c.estimate) << c.id;
        // A null pointer after the search means that the card was not offered, which is the
        // expected result for cases without a candidate.
        const Value* offered = nullptr;
        for (const Value& item : candidates.items()) {
            if (item["id"] == Value(c.id)) offered = &item;
        }
        if (c.expected.is_null()) {
            EXPECT_EQ(offered, nullptr) << c.id;
        } else {
            ASSERT_NE(offered, nullptr) << c.id;
            EXPECT_EQ(*offered, c.expected) << c.id;
        }
    }
    // More dust first.
    EXPECT_EQ(ids_of(candidates),
              Value::list({"DUST_LEGEND", "DUST_EPIC", "DUST_COMMON", "DUST_RARE", "FILL_00"}));
    // Without the wanted deck both of its names are offered too.
    EXPECT_EQ(dust_candidates(registry, table_snapshot(), test_kit::metadata()).size(), 7U);
}

// A report that is missing or fails validation must be ignored as a whole. One bad category in one
// cohort removes the category from all candidates, and advice falls back to surplus copies.
TEST(DustAdvice, InvalidReportsGiveExtraCopiesOnly) {
    const Value good = test_kit::popularity_report({{"DUST_LEGEND", {4, 4}}});
    // Edits a thawed copy, so each case starts from the same good report and differs from it in
    // one respect.
    const auto edited = [&](const std::function<void(MutableValue&)>& edit) {
        MutableValue copy = thaw(good);
        edit(copy);
        return freeze(std::move(copy));
    };
    const std::pair<const char*, Value> reports[] = {
        {"absent", Value()},
        {"a list", Value::list({good})},
        {"another collection", edited([](MutableValue& r) { r["collection_hash"] = std::string(64, 'f'); })},
        {"a category out of range",
         edited([](MutableValue& r) { r["cohorts"]["diamond_legend"]["categories"].at(0) = 9; })},
        {"a missing cohort", edited([](MutableValue& r) { (void)r["cohorts"].erase("diamond_legend"); })},
        {"a missing field", edited([](MutableValue& r) { (void)r["cohorts"]["bronze_platinum"].erase("counts"); })},
    };
    for (const auto& [name, report] : reports) {
        const Value candidates =
            dust_candidates(test_kit::registry({}, report), table_snapshot(), test_kit::metadata(), deck_cards());
        ASSERT_EQ(candidates.size(), 5U) << name;
        for (const Value& c : candidates.items()) {
            EXPECT_EQ(c["reason"], Value("Extra copies")) << name;
            EXPECT_TRUE(c["category"].is_null()) << name;
        }
        // The Legendary now keeps its cheaper normal copy.
        EXPECT_EQ(candidates.at(0), candidate("DUST_LEGEND", "Legend Card", 1600, 1, Value::map({{"golden", 1}}),
                                              Value(), "Extra copies", "LEGENDARY"))
            << name;
    }
}

TEST(DustAdvice, CandidateOrder) {
    const auto make = [](const char* id, const char* name, std::int64_t dust, const Value& category) {
        return Value::map({{"id", id}, {"name", name}, {"dust", dust}, {"category", category}});
    };
    // Five entries tie on dust, so each later key gets to decide. C wins by category 4, E and F
    // tie on the folded name and fall back to the id, and so do A and B.
    const Value shuffled = Value::list({
        make("B", "beta", 50, Value()),
        make("A", "Beta", 50, Value()),
        make("C", "alpha", 50, 4),
        make("D", "zeta", 80, 1),
        make("E", "ALPHA", 50, Value()),
        make("F", "alpha", 50, 0),
    });
    // Dust, then category (null as 0), then the folded name, then the id.
    EXPECT_EQ(ids_of(DustQueue(shuffled).candidates()), Value::list({"D", "C", "E", "F", "A", "B"}));
    EXPECT_EQ(candidate_order(shuffled.at(4)), (CandidateOrder{50, 0, "alpha", "E"}));
    // Smaller means earlier in the queue: the entry with 80 dust compares less than the one with
    // 50, so the comparison runs downwards on dust.
    EXPECT_LT(candidate_order(shuffled.at(3)), candidate_order(shuffled.at(2)));
}

TEST(DustAdvice, Queue) {
    const auto make = [](const char* id, std::int64_t dust) {
        return Value::map({{"id", id}, {"name", id}, {"dust", dust}, {"category", Value()}});
    };
    const Value four = Value::list({make("W", 40), make("X", 30), make("Y", 20), make("Z", 10)});

    DustQueue queue(four);
    // At most three candidates are visible at once; the fourth waits until one is skipped.
    EXPECT_EQ(ids_of(queue.visible()), Value::list({"W", "X", "Y"}));
    EXPECT_TRUE(queue.skipped().empty());

    // Skipping X removes it from view and lets Z move up, while the full candidate list below
    // still has 4 entries.
    queue.skip("X");
    EXPECT_EQ(ids_of(queue.visible()), Value::list({"W", "Y", "Z"}));
    EXPECT_EQ(queue.skipped(), DustQueue::Skipped{"X"});

    // A card that is not visible (skipped already, or unknown) changes nothing.
    queue.skip("X");
    queue.skip("nothing");
    EXPECT_EQ(ids_of(queue.visible()), Value::list({"W", "Y", "Z"}));
    EXPECT_EQ(queue.skipped(), DustQueue::Skipped{"X"});
    EXPECT_EQ(queue.candidates().size(), 4U);

    // A rebuilt queue keeps what the popup skipped.
    const DustQueue rebuilt(Value::list({make("X", 30), make("Z", 10), make("V", 35)}), queue.skipped());
    EXPECT_EQ(ids_of(rebuilt.visible()), Value::list({"V", "Z"}));
    EXPECT_EQ(rebuilt.skipped(), DustQueue::Skipped{"X"});
    EXPECT_TRUE(DustQueue(Value()).visible().items().empty());
}

TEST(DustAdvice, RealCollection) {
    const Value metadata = metadata_index(test_support::real_cards());
    const std::string code = "AAEBAaToAgb30AKd7ALM6wO4xQXWgAbSuQYM2McC2f4C/bgD67kD070E4tMEmY4G9ZUG7d8GkuAGnOgGn+gGAAA=";
    const test_support::RealDeck* deck = nullptr;
    for (const auto& real : test_support::real_decks()) {
        if (real.code == code) deck = &real;
    }
    ASSERT_NE(deck, nullptr);
    Value::Items rows;
    std::set<std::string> deck_ids;
    std::set<std::string> deck_names;
    // Collects folded names as well as ids, because other printings of a deck card must not be
    // offered either. The rows carry no copies field here.
    for (const std::string& id : deck->cards) {
        rows.push_back(Value::map({{"card_id", id}}));
        deck_ids.insert(id);
        deck_names.insert(case_fold(metadata[id]["name"].as_string()));
    }

    const Value candidates = dust_candidates(test_support::real_registry(), test_support::real_triple_collection(),
                                             metadata, Value::list(std::move(rows)));
    // The count and the dust total are pinned to the fixture data, so replacing that data changes
    // both. Stopping here on a mismatch also protects the indexed reads further down.
    ASSERT_EQ(candidates.size(), 6638U);
    std::int64_t total = 0;
    for (const Value& c : candidates.items()) {
        total += c["dust"].as_int();
        EXPECT_EQ(c["reason"], Value("Extra copies")) << c["id"].as_string();
        EXPECT_FALSE(deck_ids.contains(c["id"].as_string())) << c["id"].as_string();
        EXPECT_FALSE(deck_names.contains(case_fold(c["name"].as_string()))) << c["id"].as_string();
    }
    EXPECT_EQ(total, 2852390);

    // All four are worth 2 * 400 + 1600 = 2400 dust, so dust can't separate them. The names put
    // them in order, and the two cards called Acidmaw are settled by id, AT_063 before WON_024.
    const std::pair<const char*, const char*> first[] = {
        {"VAC_446", "A. F. Kay"}, {"SCH_538", "Ace Hunter Kreen"}, {"AT_063", "Acidmaw"}, {"WON_024", "Acidmaw"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const Value& c = candidates.at(i);
        EXPECT_EQ(c["id"], Value(first[i].first)) << i;
        EXPECT_EQ(c["name"], Value(first[i].second)) << i;
        EXPECT_EQ(c["dust"], Value(2400)) << i;
        EXPECT_EQ(c["qualities"], Value::map({{"normal", 2}, {"golden", 1}})) << i;
        EXPECT_EQ(c["rarity"], Value("LEGENDARY")) << i;
    }
}

}  // namespace
}  // namespace lorvane::cards
