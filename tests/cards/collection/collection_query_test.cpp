/*
 * Tests the collection page's calculations, from the dust value of one card to the cached engine
 * that answers whole queries. Cards, owned copies and importance are combined by
 * make_collection_dataset into a dataset with totals, and query_collection filters, sorts and
 * pages that dataset. Several tests run the same query on a dataset with prepared columns and on
 * one without, and both must give the same cards. The engine tests call calculate repeatedly on
 * one engine and read its build counters, so the order of those calls is part of the test.
 */
#include "cards/collection/collection_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/value.h"
#include "cards/collection/collection_sources.h"
#include "cards/collection/owned_copies.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/calculation/performance_recorder.h"
#include "runtime/versions/dataset_registry.h"
#include "support/fixtures.h"

namespace lorvane::cards {
namespace {

// Writes all four qualities, zeros included. A card with no counts recorded is a different input,
// which the tests express with an empty map.
Value counts(std::int64_t normal, std::int64_t golden = 0, std::int64_t diamond = 0, std::int64_t signature = 0) {
    return Value::map({{"normal", normal}, {"golden", golden}, {"diamond", diamond}, {"signature", signature}});
}

// Uses the id as the name too. The card is active and collectible, so it counts toward the
// standard totals.
Value collection_query_card(const char* id, const char* rarity, const char* set = "TITANS") {
    return Value::map({{"id", id}, {"dbfId", 1}, {"name", id}, {"rarity", rarity}, {"set", set},
                       {"collectible", true}, {"active", true}, {"indexId", 0}});
}

// Covers three amounts for one card: dust for its copies, dust for the copies beyond the playable
// limit, and the cost of crafting up to that limit. The limit is one copy for a legendary and two
// for the others.
TEST(CollectionValues, DustExtrasAndCraftOfOneCard) {
    struct Row {
        const char* what;
        Value card;
        Value counts;
        std::int64_t dust, extras, craft;
    };
    // For the legendary, 1600 + 400 = 2000 dust, and the spare is the cheaper normal copy, 400.
    // Three normal rares give 3 * 20 = 60 with one spare worth 20; owning none costs 2 * 100 = 200
    // to craft. Diamond copies yield no dust but do fill the limit, so two of them turn the single
    // normal copy into a spare. Core cards have no value and no crafting cost.
    const Row rows[] = {
        {"legendary, one golden and one normal", collection_query_card("L", "LEGENDARY"), counts(1, 1), 2000, 400, 0},
        {"rare, three normal", collection_query_card("R", "RARE"), counts(3), 60, 20, 0},
        {"rare, none", collection_query_card("R", "RARE"), counts(0), 0, 0, 200},
        {"rare, no counts at all", collection_query_card("R", "RARE"), Value::map({}), 0, 0, 200},
        {"rare, two diamond and one normal", collection_query_card("R", "RARE"), counts(1, 0, 2), 20, 20, 0},
        {"core set", collection_query_card("C", "EPIC", "CORE"), counts(3), 0, 0, 0},
        {"core set, none", collection_query_card("C", "EPIC", "core"), counts(0), 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const CardDust dust = card_dust_values(row.card, row.counts);
        EXPECT_EQ(dust, (CardDust{row.dust, row.extras, row.craft}));
    }
}

// When a count can't be read, the copies known for sure still make the card owned, but no dust,
// extras or crafting cost may be derived from them.
TEST(CollectionValues, InexactOwnershipKeepsOnlyTheLowerBound) {
    const Value cards = Value::list({collection_query_card("EXACT", "RARE"), collection_query_card("UNSURE", "RARE")});
    // UNSURE has two records, a readable 1 and "2.5", which is not a whole number of copies. The
    // first gives the lower bound and the second makes the sum inexact.
    const Value payload = Value::map({
        {"captured_at", "2026-04-23T08:43:35Z"},
        {"cards", Value::list({Value::map({{"id", "EXACT"}, {"count", 3}}),
                               Value::map({{"id", "UNSURE"}, {"count", 1}}),
                               Value::map({{"id", "UNSURE"}, {"count", "2.5"}})})},
    });
    const auto evidence = aggregate_owned_copies(payload, nullptr);
    // The evidence is passed beside the counts because the counts alone can't show that a record
    // was unreadable.
    const auto values = collection_values(cards.items(), evidence->by_card, Value::map({}), evidence.get());
    ASSERT_EQ(values.size(), 2U);
    EXPECT_EQ(values[0], (CardCollectionValue{3, 60, 20, 0, 3, 0, false, true}));
    // One copy is kept, while the amounts stay at zero. The last field is false here and true for
    // EXACT, which marks whether the count can be relied on.
    EXPECT_EQ(values[1], (CardCollectionValue{1, 0, 0, 0, 0, 0, false, false}));

    const auto dataset = make_collection_dataset({}, {}, cards.items(), evidence->by_card, Value::map({}), evidence,
                                                 Value::map({}), payload);
    // UNSURE counts as owned and also as unresolved. The extras of 20 come from EXACT alone.
    EXPECT_EQ(dataset->totals, Value::map({{"known", true},
                                           {"standard_count", 2},
                                           {"standard_owned", 2},
                                           {"ownership_unresolved", 1},
                                           {"tier3_dust", 0},
                                           {"tier3_copies", 0},
                                           {"extras", 20},
                                           {"combined", 20}}));
    CollectionQuery missing;
    missing.ownership = "missing";
    // At least one copy of UNSURE is certain, so it must not be listed as missing, even though its
    // full count is unknown.
    EXPECT_TRUE(query_collection(dataset, missing).matching.empty());
}

// Cards for facets, filters and queries: costs 1, 5 and 12, a spell without
// attack, an unreadable cost, an inactive card.
Value query_cards() {
    // A null cost or attack leaves the field out altogether. That is a different case from the
    // cost "?", which is present but can't be read as a number.
    const auto row = [](const char* id, const char* name, std::int64_t index, Value cost, Value attack,
                        const char* rarity, const char* type, bool active = true) {
        std::vector<Value::Entry> fields{{"id", id},         {"dbfId", 100 + index}, {"name", name},
                                         {"rarity", rarity}, {"set", "TITANS"},      {"type", type},
                                         {"cardClass", "MAGE"}, {"collectible", true}, {"indexId", index},
                                         {"active", active}};
        if (!cost.is_null()) fields.emplace_back("cost", cost);
        if (!attack.is_null()) fields.emplace_back("attack", attack);
        return Value::map(std::move(fields));
    };
    // "Bolt" and "bolt" differ only in case, so they tie when names are compared without case and
    // the expected order between them shows how ties are settled.
    return Value::list({
        row("C1", "Ember Drake", 0, 1, 2, "COMMON", "MINION"),
        row("C5", "Bolt", 1, 5, Value(), "RARE", "SPELL"),
        row("C12", "Ancient Dragon", 2, 12, 9, "LEGENDARY", "MINION"),
        row("CQ", "Odd Drake", 3, "?", 1, "EPIC", "MINION"),
        row("C5B", "bolt", 4, 5, 3, "RARE", "MINION"),
        row("OLD", "Old Drake", 5, 2, 2, "COMMON", "MINION", false),
    });
}

// Keeps the order of the cards, so comparing these lists checks the sorting as well as the
// filtering.
std::vector<std::string> collection_query_ids(const Value::Items& cards) {
    std::vector<std::string> out;
    for (const Value& c : cards) out.push_back(c["id"].as_string());
    return out;
}

// Facets are the values offered for filtering. The test checks how they are gathered, then how
// filters choose cards with and without prepared columns.
TEST(CollectionFacets, NumericFacetsAndFilters) {
    const Value cards = query_cards();
    const Value facets = collection_facets(cards.items());
    // Cost 12 is offered as "10+" and "7+" instead of its own number, and the unreadable cost adds
    // nothing. The 2 comes from the inactive card, so facets also cover cards that a default query
    // leaves out.
    EXPECT_EQ(facets["cost"], Value::list({1, 2, 5, "10+", "7+"}));
    // Attack has no such groups, and 9 stays a plain number. The spell without attack adds no
    // entry.
    EXPECT_EQ(facets["attack"], Value::list({1, 2, 3, 9}));
    EXPECT_EQ(facets["rarity"], Value::list({"COMMON", "EPIC", "LEGENDARY", "RARE"}));
    std::vector<std::string> keys;
    for (const auto& [key, values] : facets.as_map()) keys.push_back(key);
    // The facets must come in the order of FACET_KEYS, not merely contain the same keys.
    EXPECT_EQ(keys, std::vector<std::string>(FACET_KEYS.begin(), FACET_KEYS.end()));

    // Cards with nothing but a cost are enough; the other fields may be absent.
    const Value only_costs = collection_facets(
        Value::list({Value::map({{"cost", 1}}), Value::map({{"cost", 5}}), Value::map({{"cost", 12}})}).items());
    EXPECT_EQ(only_costs["cost"], Value::list({1, 5, "10+", "7+"}));

    const auto dataset = make_collection_dataset({}, {}, cards.items(), Value::map({}), Value::map({}), nullptr,
                                                 Value::map({}), Value::map({}));
    // The final false leaves out the prepared columns, so queries on this dataset have to read the
    // cards themselves.
    const auto unprepared = make_collection_dataset({}, {}, cards.items(), Value::map({}), Value::map({}), nullptr,
                                                    Value::map({}), Value::map({}), false);
    ASSERT_EQ(dataset->facet_columns.size(), FACET_KEYS.size());
    ASSERT_TRUE(unprepared->facet_columns.empty());
    struct Row {
        // A list of pairs rather than a map, so that a row can give the same key twice and check
        // which one wins.
        std::vector<std::pair<std::string, Value>> filters;
        std::vector<std::string> expected;
    };
    // Results come in name order, since no sorting is set: Ancient Dragon, Bolt, bolt, Ember
    // Drake, Odd Drake. The inactive Old Drake is absent because of the default format.
    const Row rows[] = {
        {{{"cost", "7+"}}, {"C12"}},
        {{{"cost", "10+"}}, {"C12"}},
        // Outside the facets: ignored.
        {{{"rarity", "MYTHIC"}}, {"C12", "C5", "C5B", "C1", "CQ"}},
        // A later pair of the same key replaces the earlier one.
        {{{"rarity", "RARE"}, {"rarity", "COMMON"}}, {"C1"}},
        // The unreadable cost fails this card only.
        {{{"cost", 1}}, {"C1"}},
        {{{"type", "SPELL"}, {"cost", 5}}, {"C5"}},
    };
    for (const Row& row : rows) {
        CollectionQuery query;
        query.filters = row.filters;
        EXPECT_EQ(collection_query_ids(query_collection(dataset, query).matching), row.expected) << row.filters.front().first;
        // Same expectation for the dataset without columns: preparing may change the speed, not
        // the result.
        EXPECT_EQ(collection_query_ids(query_collection(unprepared, query).matching), row.expected) << row.filters.front().first;
    }

    // matches_card on its own: an unreadable card value fails; empty values are ignored.
    EXPECT_FALSE(matches_card(cards.items()[3], "", {{"cost", 1}}));
    // Spaces around the search text and its case do not matter, so "  ODD " finds "Odd Drake".
    EXPECT_TRUE(matches_card(cards.items()[3], "  ODD ", {{"cost", ""}, {"rarity", Value()}}));
    EXPECT_FALSE(matches_card(cards.items()[3], "dragon", {}));
}

TEST(CollectionQueryTest, PagesSortingAndViews) {
    const Value cards = query_cards();
    // C5 has no entry at all, which must read as owning none. CQ has just a diamond copy, so it is
    // owned and premium yet worth no dust.
    const Value owned = Value::map({
        {"C1", counts(3)},
        {"C12", counts(0, 1)},
        {"CQ", counts(0, 0, 1)},
        {"C5B", counts(1)},
    });
    // C12 has an entry with a null grade, while C5B and CQ have no entry. All three must come out
    // as pending.
    const Value importance = Value::map({
        {"C1", Value::map({{"grade", "low"}, {"popularity_category", 4}})},
        {"C5", Value::map({{"grade", "essential"}, {"popularity_category", 1}})},
        {"C12", Value::map({{"grade", Value()}, {"popularity_category", Value()}})},
    });
    const Value payload = Value::map({{"captured_at", "2026-04-23T08:43:35Z"}});
    const auto dataset =
        make_collection_dataset({}, {}, cards.items(), owned, importance, nullptr, Value::map({}), payload);
    // Built from the same inputs without preparation, so any difference in the results below comes
    // from the prepared data.
    const auto unprepared =
        make_collection_dataset({}, {}, cards.items(), owned, importance, nullptr, Value::map({}), payload, false);
    ASSERT_TRUE(unprepared->search_texts.empty());

    struct Row {
        const char* what;
        CollectionQuery query;
        std::vector<std::string> expected;
    };
    // Starts from a default query and changes what the row is about, so each row shows just its
    // difference from the defaults.
    const auto with = [](auto edit) {
        CollectionQuery query;
        edit(query);
        return query;
    };
    // By dust the order is C12 with 1600, C5B with 20 and C1 with 3 * 5 = 15; C5 and CQ both have
    // 0 and go by name, Bolt before Odd Drake. A card without a usable number goes last when
    // sorting by attack or cost. C1 is the one card with a spare copy. The wild format shows the
    // inactive card by itself, and "all" adds it to the others.
    const Row rows[] = {
        {"name", {}, {"C12", "C5", "C5B", "C1", "CQ"}},
        {"dust, equal dust by name", with([](auto& q) { q.sorting = "dust"; }), {"C12", "C5B", "C1", "C5", "CQ"}},
        {"attack, spells last", with([](auto& q) { q.sorting = "attack"; }), {"CQ", "C1", "C5B", "C12", "C5"}},
        {"cost, unreadable last", with([](auto& q) { q.sorting = "cost"; }), {"C1", "C5", "C5B", "C12", "CQ"}},
        {"owned", with([](auto& q) { q.ownership = "owned"; }), {"C12", "C5B", "C1", "CQ"}},
        {"missing", with([](auto& q) { q.ownership = "missing"; }), {"C5"}},
        {"golden", with([](auto& q) { q.ownership = "golden"; }), {"C12"}},
        {"premium", with([](auto& q) { q.ownership = "premium"; }), {"CQ"}},
        {"extras", with([](auto& q) { q.ownership = "extras"; }), {"C1"}},
        {"wild", with([](auto& q) { q.card_format = "wild"; }), {"OLD"}},
        {"all formats", with([](auto& q) { q.card_format = "all"; }), {"C12", "C5", "C5B", "C1", "CQ", "OLD"}},
        {"grade pending", with([](auto& q) { q.grade = "pending"; }), {"C12", "C5B", "CQ"}},
        {"grade low", with([](auto& q) { q.grade = "low"; }), {"C1"}},
        {"popularity 1", with([](auto& q) { q.popularity = 1; }), {"C5"}},
        {"search", with([](auto& q) { q.search = " DRAKE "; }), {"C1", "CQ"}},
        {"search by id", with([](auto& q) { q.search = "c5b"; }), {"C5B"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(collection_query_ids(query_collection(dataset, row.query).matching), row.expected);
        EXPECT_EQ(collection_query_ids(query_collection(unprepared, row.query).matching), row.expected);
    }

    // Page 9 of 3 pages is the last page; no matches still make one page.
    CollectionQuery paged;
    // Five cards at two per page make three pages, the last holding one card.
    paged.page_size = 2;
    paged.page = 9;
    const auto last = query_collection(dataset, paged);
    EXPECT_EQ(last.pages, 3);
    // The page number counts from zero, while the label below counts from one, so page 2 is shown
    // as page 3.
    EXPECT_EQ(last.page, 2);
    EXPECT_EQ(collection_query_ids(last.page_cards), std::vector<std::string>{"CQ"});
    EXPECT_EQ(last.view_model->page_label, "PAGE 3  /  3");
    // Stops the test before the next line reads a first card that might not exist.
    ASSERT_EQ(last.view_model->cards.size(), 1U);
    EXPECT_EQ(last.view_model->cards[0]->card_id, "CQ");
    // The page is still 9 from before, so this also checks that the number falls back to 0 when
    // nothing matches.
    paged.search = "nothing matches this";
    const auto none = query_collection(dataset, paged);
    EXPECT_EQ(none.pages, 1);
    EXPECT_EQ(none.page, 0);
    EXPECT_TRUE(none.page_cards.empty());
    // A summary over no matches keeps the totals and four zeros.
    EXPECT_EQ(none.summary, collection_summary(dataset->totals, {}));
    EXPECT_EQ(none.summary["filtered_count"], Value(0));
    EXPECT_EQ(none.summary["filtered_dust"], Value(0));
    // The standard count describes the collection, not the query: it stays at the five active
    // cards although nothing matches.
    EXPECT_EQ(none.summary["standard_count"], Value(5));
    // Eight totals and the four filtered values.
    EXPECT_EQ(none.summary.size(), 12U);
    paged.page_size = 0;  // at least one card per page
    // The search must go as well; with it there would be no matches and a single page whatever the
    // page size.
    paged.search.clear();
    EXPECT_EQ(query_collection(dataset, paged).pages, 5);
}

// A low-graded card counts with its whole dust, which already includes its spare copies. The
// combined sum must not add those extras again.
TEST(CollectionReserves, ProtectedIdsCountOnce) {
    const Value cards = Value::list({collection_query_card("LOW", "RARE"), collection_query_card("KEEP", "RARE")});
    const Value owned = Value::map({{"LOW", counts(3)}, {"KEEP", counts(3)}});
    const Value importance = Value::map({{"LOW", Value::map({{"grade", "low"}})}});
    const auto dataset = make_collection_dataset({}, {}, cards.items(), owned, importance, nullptr, Value::map({}),
                                                 Value::map({{"captured_at", "x"}}));
    // LOW: dust 60 (Tier III, counted whole), extras 20; KEEP: extras 20.
    EXPECT_EQ(dataset->totals["combined"], Value(80));
    EXPECT_EQ(dataset->totals["tier3_dust"], Value(60));
    // LOW gives 60 as garbage and KEEP gives 20 as extras, so 80 is combined. Adding garbage and
    // extras, 60 + 40, would count the 20 of LOW's spare copy twice.
    EXPECT_EQ(crafting_reserves(dataset->totals, *dataset),
              Value::map({{"garbage", 60}, {"extras", 40}, {"combined", 80}}));
    // With both cards protected, 40 remains, equal to the 20 of extras from each. Naming LOW twice
    // must not take its dust off twice, and an id outside the collection changes nothing. Garbage
    // and extras themselves stay as they were.
    EXPECT_EQ(crafting_reserves(dataset->totals, *dataset, {"LOW", "LOW", "KEEP", "UNKNOWN"}),
              Value::map({{"garbage", 60}, {"extras", 40}, {"combined", 40}}));
}

// A small card list in the card-data service's form for the engine.
Value engine_cards() {
    // Eight cards that go through the four rarities twice. They carry no "active" or "indexId",
    // unlike the cards made by hand for the tests above.
    Value::Items rows;
    const char* rarities[] = {"COMMON", "RARE", "EPIC", "LEGENDARY"};
    for (int i = 0; i < 8; ++i) {
        rows.push_back(Value::map({{"id", "ENG_" + std::to_string(i)},
                                   {"dbfId", 900 + i},
                                   {"name", "Engine card " + std::to_string(i)},
                                   {"rarity", rarities[i % 4]},
                                   {"set", "TITANS"},
                                   {"type", "MINION"},
                                   {"cardClass", "NEUTRAL"},
                                   {"cost", i},
                                   {"collectible", true}}));
    }
    return Value::list(std::move(rows));
}

// Gives every card the same number of copies. Each call returns a new object even for equal
// content, and the caching test relies on this to force a rebuild.
Value engine_payload(std::int64_t copies) {
    Value::Items rows;
    const Value cards = engine_cards();
    for (const Value& row : cards.items()) {
        rows.push_back(Value::map({{"id", row["id"]}, {"dbf_id", row["dbfId"]}, {"count", copies}}));
    }
    return Value::map({{"captured_at", "2026-04-23T08:43:35Z"}, {"cards", Value::list(std::move(rows))}});
}

// Makes four calls and checks after them what was rebuilt. The counters add up over the whole
// test, so a call inserted in between shifts the later numbers.
TEST(CollectionQueryEngineTest, CachesTheDatasetAndTheUsageIndex) {
    auto versions = std::make_shared<runtime::DatasetVersionRegistry>("profile-1");
    // The cache gets the same version registry that the test changes later; with a separate one,
    // the change of scope would not reach the cached results.
    auto cache = std::make_shared<runtime::DerivedResultCache>(8192, runtime::DerivedResultCache::Clock{}, versions);
    CollectionQueryEngine engine(cache);
    // Made once and passed to all four calls, so that the payload and the scope are what vary
    // between them.
    const auto sources = test_support::collection_sources(engine_cards());
    const Value payload = engine_payload(3);
    const Value::Items scope{Value("uid"), Value(1), Value("EU")};
    test::TempDir art;
    std::ofstream(art.path() / "ENG_1.png") << "png";
    // A file that is not a picture, to show that the dataset lists just the image.
    std::ofstream(art.path() / "notes.txt") << "text";

    const auto first = engine.calculate(sources.registry, sources.catalog, sources.catalog, payload, scope, {},
                                        art.path());
    // Passes the same payload object but no picture folder. The dataset is reused, including the
    // artworks found by the first call.
    const auto second = engine.calculate(sources.registry, sources.catalog, sources.catalog, payload, scope, {});
    EXPECT_EQ(engine.dataset_builds(), 1);
    // Queries are counted per call even when the dataset comes from the cache.
    EXPECT_EQ(engine.queries(), 2);
    EXPECT_EQ(engine.usage_builds(), 1);
    EXPECT_EQ(first.dataset, second.dataset);
    EXPECT_EQ(first.dataset->artworks, (std::set<std::string, std::less<>>{"ENG_1.png"}));
    EXPECT_EQ(first.matching.size(), 8U);
    EXPECT_FALSE(first.dataset->needs_metadata);

    // A new payload object rebuilds the dataset, not the usage index.
    const auto third = engine.calculate(sources.registry, sources.catalog, sources.catalog, engine_payload(3), scope,
                                        {}, art.path() / "missing");
    EXPECT_EQ(engine.dataset_builds(), 2);
    EXPECT_EQ(engine.usage_builds(), 1);
    // A folder that does not exist gives no artworks and no error.
    EXPECT_TRUE(third.dataset->artworks.empty());

    // A registry scope change raises the cache generation: everything is rebuilt.
    versions->bind_scope({.session_epoch = 1});
    engine.calculate(sources.registry, sources.catalog, sources.catalog, engine_payload(3), scope, {});
    EXPECT_EQ(engine.dataset_builds(), 3);
    EXPECT_EQ(engine.usage_builds(), 2);
    EXPECT_EQ(engine.queries(), 4);

    std::vector<std::string> labels;
    for (const auto& sample : engine.recorder()->events()) {
        // Keeps operations that start with "collection."; other entries in the recorder are not
        // part of this check.
        if (sample.operation.rfind("collection.", 0) == 0) {
            labels.push_back(sample.operation + ":" + std::string(runtime::metric_kind_name(sample.kind)));
        }
    }
    // The order is part of the check: both cache misses come before the preparation time, then the
    // sizes, and the query time comes last.
    const std::vector<std::string> first_call{"collection.dataset:cache-miss", "collection.usage:cache-miss",
                                              "collection.prepare:duration",   "collection.cards:size",
                                              "collection.matches:size",       "collection.page:size",
                                              "collection.query:duration"};
    // Guards the subtraction below, which would step before the start of the vector if there were
    // too few labels.
    ASSERT_GE(labels.size(), first_call.size());
    // The recorder keeps the newest samples: the last call built everything again.
    EXPECT_EQ(std::vector<std::string>(labels.end() - static_cast<std::ptrdiff_t>(first_call.size()), labels.end()),
              first_call);
}

// A failed calculation must leave nothing behind, neither a cached result nor a raised counter.
TEST(CollectionQueryEngineTest, AFailedBuildCachesNothing) {
    CollectionQueryEngine engine;
    const auto sources = test_support::collection_sources(engine_cards());
    // A tuple stands where a map is expected for the card, so the build itself fails with a
    // TypeError.
    const Value malformed = Value::map({{"ENG_0", Value::tuple({1, 2})}});
    // The second try has to throw as well; a result stored by the first failure could otherwise be
    // returned here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW((void)engine.calculate(sources.registry, sources.catalog, malformed, engine_payload(1), {}, {}),
                     TypeError);
    }
    EXPECT_EQ(engine.dataset_builds(), 0);
    EXPECT_EQ(engine.queries(), 0);
    // Uses the same engine, so success also shows that the failures did not block later builds.
    const auto good = engine.calculate(sources.registry, sources.catalog, sources.catalog, engine_payload(1), {}, {});
    EXPECT_EQ(engine.dataset_builds(), 1);
    // All eight cards have one copy each. On failure the whole summary is printed, since the
    // single number would not show what went wrong.
    EXPECT_EQ(good.summary["standard_owned"], Value(8)) << write_json(good.summary);
}

}  // namespace
}  // namespace lorvane::cards
