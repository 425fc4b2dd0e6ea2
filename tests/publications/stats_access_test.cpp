/*
 * Exercises the arithmetic on statistics cells and the round trip of a publication through its
 * components. A cell row holds two key numbers and two counts; combine_cells adds or subtracts
 * rows with equal keys. Splitting a schema 3 publication yields four components, lower and Legend
 * cohorts for archetypes and then the same for decks, with nested Legend buckets turned into
 * separate cohorts by subtraction. merge_stats puts components back together one at a time, after
 * checking that they share an identity. The fixture read by native() feeds both directions.
 */
#include "publications/stats_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::publications {
namespace {

Value rows(const char* json) { return parse_json(json); }

// The fixture is read and parsed again on each call, so the tests share no value.
Value native() { return parse_json(test::read_file(test::test_fixture("publications/stats_native_schema3.json"))); }

// Copies the map's entries and appends the pair. Several callers pass a key the map already has,
// which relies on Value::map letting the later of two equal keys win. The source map stays
// unchanged, so nested changes have to rebuild each level.
Value stats_access_with(const Value& map, std::string key, Value value) {
    std::vector<Value::Entry> entries = map.as_map().entries();
    entries.emplace_back(std::move(key), std::move(value));
    return Value::map(std::move(entries));
}

TEST(StatsAccess, CombineCells) {
    struct Case {
        const char* left;
        const char* right;
        int sign;
        const char* result;
    };
    // Results are ordered by the first two numbers, whatever the input order. Subtracting
    // [1,2,4,3] from [1,2,10,8] leaves 10 - 4 = 6 and 8 - 3 = 5. A row whose two counts both end
    // at zero is dropped, null reads as an empty list, and elements after the fourth are ignored.
    // The second count may exceed the first, as in [1,9,0,2].
    const Case cases[] = {
        {"[[2,1,1,0]]", "[[1,9,0,2]]", +1, "[[1,9,0,2],[2,1,1,0]]"},
        {"[[1,2,10,8]]", "[[1,2,4,3]]", -1, "[[1,2,6,5]]"},
        {"[[1,2,1,1],[2,1,3,0]]", "[[1,2,6,5]]", +1, "[[1,2,7,6],[2,1,3,0]]"},
        {"[[5,6,2,2]]", "[[5,6,2,2]]", -1, "[]"},
        {"[[1,2,5,5],[1,2,1,1]]", "[]", +1, "[[1,2,1,1]]"},  // a later left row replaces
        {"[]", "[[1,2,1,1],[1,2,1,1]]", +1, "[[1,2,2,2]]"},  // right rows add up
        {"[[1,2,0,0,\"extra\"]]", "null", +1, "[]"},
        {"null", "[[3,4,1,0,9]]", +1, "[[3,4,1,0]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " " + c.right);
        EXPECT_EQ(combine_cells(rows(c.left), rows(c.right), c.sign), rows(c.result));
    }
    // Without a sign argument the rows are added.
    EXPECT_EQ(combine_cells(rows("[[2,1,1,0]]"), rows("[[1,9,0,2]]")), rows("[[1,9,0,2],[2,1,1,0]]"));

    // 3 - 4 gives -1, and a negative count is refused. The literal text here pins the wording
    // behind INCONSISTENT_LEGEND_COUNTS, which the next check uses by name.
    test::expect_error<ValueError>([] { return combine_cells(rows("[[1,2,3,3]]"), rows("[[1,2,4,1]]"), -1); },
                                   "Inconsistent Legend cohort counts");
    test::expect_error<ValueError>([] { return combine_cells(rows("[[1,2,-1,3]]"), rows("[]")); },
                                   INCONSISTENT_LEGEND_COUNTS);

    // Counts must be integers: text, booleans and 3.0 are refused rather than converted. Null is
    // accepted in place of the whole list but not as a row within it.
    const char* bad_rows[] = {"[[1,2,3]]", "[[1,2,\"3\",0]]", "[[1,2,true,0]]", "[[1,2,3.0,0]]",
                              "[5]",       "[null]",          "\"rows\"",       "{\"a\":1}"};
    for (const char* bad : bad_rows) {
        SCOPED_TRACE(bad);
        // The other side is empty, so each argument has to be validated by itself and not just
        // when keys meet.
        test::expect_error<ValueError>([&] { return combine_cells(rows("[]"), rows(bad)); }, STATS_CELL_ROW_INVALID);
        test::expect_error<ValueError>([&] { return combine_cells(rows(bad), rows("[]")); }, STATS_CELL_ROW_INVALID);
    }
    test::expect_error<ValueError>([] { return combine_cells(rows("[[1,2]]"), rows("[]")); },
                                   "Invalid statistics cell row");

    // Both ends of the range matter: INT64_MAX + 1 overflows when adding, and 0 - INT64_MIN
    // overflows when subtracting, because the negated minimum is one above the maximum. The
    // overflow has to be found before the sum is formed, as signed overflow is undefined in C++.
    const Value most = Value::list({Value::list({1, 2, INT64_MAX, 0})});
    const Value least = Value::list({Value::list({1, 2, INT64_MIN, 0})});
    test::expect_error<ValueError>([&] { return combine_cells(most, rows("[[1,2,1,0]]")); },
                                   "Statistics cell counts overflow");
    test::expect_error<ValueError>([&] { return combine_cells(rows("[]"), least, -1); }, STATS_COUNTS_OVERFLOW);
}

TEST(StatsAccess, SplitIntoFourComponents) {
    const Value publication = native();
    const std::array<Value, 4> components = split_stats_components(publication);
    const Value lower_a = rows(R"({
        "bronze_platinum": [[1,2,1,1],[2,1,2,2]],
        "diamond_legend_1001_plus": [[1,2,7,6],[2,1,3,0],[5,6,1,1]]})");
    // The "legend_1_100" rows stand with key 5,6 before 1,2, an order combine_cells would not
    // produce; that bucket is expected in its listed order, while the subtracted ones come out
    // sorted.
    const Value legend_a = rows(R"({
        "legend_301_1000": [[1,2,3,2],[5,6,1,1]],
        "legend_101_300": [[1,2,0,1]],
        "legend_1_100": [[5,6,2,2],[1,2,1,0]]})");
    const Value lower_d = rows(R"({
        "bronze_platinum": [[0,2,2,2]],
        "diamond_legend_1001_plus": [[0,1,2,1],[1,2,1,0]]})");
    const Value legend_d = rows(R"({
        "legend_301_1000": [[0,1,0,1]],
        "legend_101_300": [[0,1,1,0]],
        "legend_1_100": []})");
    // The order of components is part of the contract: archetypes at indexes 0 and 1, decks at 2
    // and 3, with the lower cohorts first in each pair.
    const Value expected_3d[4] = {lower_a, legend_a, lower_d, legend_d};
    const char* const ranks[4] = {
        R"(["bronze_platinum", "diamond_legend_1001_plus"])",
        R"(["legend_301_1000", "legend_101_300", "legend_1_100"])",
        R"(["bronze_platinum", "diamond_legend_1001_plus"])",
        R"(["legend_301_1000", "legend_101_300", "legend_1_100"])",
    };

    for (std::size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const Value& component = components[c];
        const bool archetypes = c < 2;
        EXPECT_FALSE(component.contains("observer"));
        EXPECT_EQ(component["stats_access"], Value("five-v1"));
        EXPECT_EQ(component["stats_component"], Value(archetypes ? "archetypes" : "decks"));
        EXPECT_EQ(component["ranks"], rows(ranks[c]));
        for (const char* field : {"schema_version", "version", "universe_id", "classifier_version", "windows",
                                  "archetypes", "decks", "deck_anchors", "patch_milestones"}) {
            // Components carry these fields over unchanged, which is what lets merge_stats compare
            // identities later.
            EXPECT_TRUE(component[field].same(publication[field])) << field;
        }
        const Value& stats = component["stats"];
        ASSERT_EQ(stats.size(), 2u);
        EXPECT_EQ(stats.as_map().entries()[0].first, "3d");
        const Value& window = stats["3d"];
        ASSERT_EQ(window.size(), expected_3d[c].size());
        for (const auto& [cohort, listed] : expected_3d[c].as_map()) {
            SCOPED_TRACE(cohort);
            const Value& block = window[cohort];
            ASSERT_EQ(block.size(), 2u);
            EXPECT_EQ(block[archetypes ? "a" : "d"], listed);
            // The list a component does not serve is present but empty, so a block has both "a"
            // and "d" in any component and a merge can fill the gap.
            EXPECT_EQ(block[archetypes ? "d" : "a"], Value::list({}));
        }
    }
    // The window with only Legend buckets: missing buckets read as empty.
    EXPECT_EQ(components[0]["stats"]["24h"], rows(R"({
        "bronze_platinum": {"a": [], "d": []},
        "diamond_legend_1001_plus": {"a": [[1,2,1,1]], "d": []}})"));
    EXPECT_EQ(components[1]["stats"]["24h"]["legend_1_100"]["a"], rows("[[1,2,1,1]]"));

    // split_stats gives just the archetype pair, equal to the first two of the four components.
    const std::array<Value, 2> archetypes = split_stats(publication);
    EXPECT_EQ(archetypes[0], components[0]);
    EXPECT_EQ(archetypes[1], components[1]);
}

TEST(StatsAccess, SplitNeedsSchema3AndConsistentBuckets) {
    const Value publication = native();
    // Only the integer 3 will do; the text "3", the boolean and the floating 3.0 are refused like
    // a different version.
    for (const Value& schema : {Value(2), Value("3"), Value(true), Value(3.0), Value()}) {
        SCOPED_TRACE(text_form(schema));
        test::expect_error<ValueError>(
            [&] { return split_stats_components(stats_access_with(publication, "schema_version", schema)); },
            NATIVE_SCHEMA3_REQUIRED);
    }
    test::expect_error<ValueError>([] { return split_stats(Value::list({})); },
                                   "Rank isolation requires native Stats schema3");

    // "top300" is nested inside "top1000", so its counts may not be larger. Here the cohort
    // between them would get 3 - 4 = -1.
    const Value nested_wrong = rows(R"({"schema_version": 3, "stats": {"3d": {
        "top1000": {"a": [[1,2,3,3]]}, "top300": {"a": [[1,2,4,1]]}}}})");
    test::expect_error<ValueError>([&] { return split_stats_components(nested_wrong); }, INCONSISTENT_LEGEND_COUNTS);
}

std::array<Value, 4> components() { return split_stats_components(native()); }

// Folds the components from left to right, so the first one is the base whose fields the result
// starts from.
Value merged_all() {
    const std::array<Value, 4> c = components();
    return merge_stats(merge_stats(merge_stats(c[0], c[1]), c[2]), c[3]);
}

TEST(StatsAccess, MergeInTheClientsOrder) {
    const std::array<Value, 4> c = components();
    // Both components hold archetypes, so the "d" lists are still empty after this step and wait
    // for the deck components.
    const Value partial = merge_stats(c[0], c[1]);
    EXPECT_EQ(partial["stats"]["3d"]["legend_101_300"], rows(R"({"a": [[1,2,0,1]], "d": []})"));

    const Value merged = merged_all();
    // Components 0 and 2 name the same ranks, as do 1 and 3, yet each rank is listed once.
    EXPECT_EQ(merged["ranks"], rows(R"(["bronze_platinum", "diamond_legend_1001_plus",
                                        "legend_301_1000", "legend_101_300", "legend_1_100"])"));
    EXPECT_EQ(merged["stats_component"], Value("combined"));
    EXPECT_EQ(merged["stats_access"], Value("five-v1"));
    EXPECT_FALSE(merged.contains("observer"));
    // Merging fills an empty list from the other side and does not add counts: component 2 brings
    // an empty "a" for "bronze_platinum", and the rows of component 0 stay as they were.
    EXPECT_EQ(merged["stats"]["3d"], rows(R"({
        "bronze_platinum": {"a": [[1,2,1,1],[2,1,2,2]], "d": [[0,2,2,2]]},
        "diamond_legend_1001_plus": {"a": [[1,2,7,6],[2,1,3,0],[5,6,1,1]], "d": [[0,1,2,1],[1,2,1,0]]},
        "legend_301_1000": {"a": [[1,2,3,2],[5,6,1,1]], "d": [[0,1,0,1]]},
        "legend_101_300": {"a": [[1,2,0,1]], "d": [[0,1,1,0]]},
        "legend_1_100": {"a": [[5,6,2,2],[1,2,1,0]], "d": []}})"));
    // The order of the cohort keys is checked separately and must follow COHORTS.
    std::vector<std::string> cohorts;
    for (const auto& [cohort, block] : merged["stats"]["3d"].as_map()) cohorts.push_back(cohort);
    EXPECT_EQ(cohorts, std::vector<std::string>(COHORTS.begin(), COHORTS.end()));

    // Merging a component again changes nothing: equal lists pass.
    for (const Value& component : c) EXPECT_EQ(merge_stats(merged, component), merged);
}

TEST(StatsAccess, MergeRefusesOtherPublications) {
    const std::array<Value, 4> c = components();
    test::expect_error<ValueError>([&] { return merge_stats(c[0], stats_access_with(c[1], "version", 42)); },
                                   "Statistics identity mismatch: version");
    for (const char* field :
         {"schema_version", "stats_access", "universe_id", "classifier_version", "archetypes", "decks"}) {
        SCOPED_TRACE(field);
        // Null replaces a field that has a value in the base, so each of these fields must count
        // towards the identity, the archetype and deck lists included.
        test::expect_error<ValueError>([&] { return merge_stats(c[0], stats_access_with(c[1], field, Value())); },
                                       stats_identity_mismatch(field));
    }
    // A missing field equals a null one only.
    const Value bare_base = rows(R"({"stats": {"3d": {}}, "version": null})");
    const Value bare_component =
        rows(R"({"stats": {"3d": {"legend_1_100": {"a": [[1,2,1,1]]}}}, "ranks": ["legend_1_100"]})");
    // The component has no "version" and the base has null, which match. The absent "d" list is
    // filled in as empty, and the ranks come from the component because the base has none. In the
    // check that follows, version 0 does not match null.
    EXPECT_EQ(merge_stats(bare_base, bare_component),
              rows(R"({"stats": {"3d": {"legend_1_100": {"a": [[1,2,1,1]], "d": []}}},
        "version": null, "ranks": ["legend_1_100"], "stats_component": "combined"})"));
    test::expect_error<ValueError>([&] { return merge_stats(bare_base, stats_access_with(bare_component, "version", 0)); },
                                   stats_identity_mismatch("version"));

    // Other windows but the same identity: the base's "windows" stay.
    const Value windows = merge_stats(c[0], stats_access_with(c[1], "windows", rows(R"(["expansion"])")));
    EXPECT_EQ(windows["windows"], rows(R"(["3d", "24h"])"));

    // The base decides which windows exist: one found only in the component is an error, not an
    // addition.
    Value extra_window =
        stats_access_with(c[1], "stats", stats_access_with(c[1]["stats"], "expansion", rows(R"({"legend_1_100": {"a": [[1,2,1,1]]}})")));
    test::expect_error<MissingKeyError>([&] { return merge_stats(c[0], extra_window); },
                                        "Statistics window missing from base: expansion");

    // Changes one count deep inside a copy of component 0, from [1,2,1,1] to [1,2,1,2]. Two filled
    // lists for the same cohort must be equal, so the merge is refused against the component
    // itself and against the full result.
    const Value changed =
        stats_access_with(c[0], "stats",
             stats_access_with(c[0]["stats"], "3d",
                  stats_access_with(c[0]["stats"]["3d"], "bronze_platinum", rows(R"({"a": [[1,2,1,2]], "d": []})"))));
    test::expect_error<ValueError>([&] { return merge_stats(c[0], changed); }, "Stats component counts mismatch");
    test::expect_error<ValueError>([&] { return merge_stats(merged_all(), changed); }, COMPONENT_COUNTS_MISMATCH);

    // Either argument must be a map; null and a list are refused with the same error.
    test::expect_error<ValueError>([&] { return merge_stats(c[0], Value()); }, STATS_PUBLICATION_INVALID);
    test::expect_error<ValueError>([&] { return merge_stats(Value::list({}), c[0]); },
                                   "Invalid statistics publication");
}

}  // namespace
}  // namespace lorvane::publications
