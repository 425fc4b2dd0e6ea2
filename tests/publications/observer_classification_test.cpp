/*
 * Checks the clean-up of an Observer artifact: rows that cannot be named are dropped, active
 * placeholder rows get an id-based label, and the series and totals are rebuilt to match. A row
 * holds rank, class, id, source, name and count, sometimes followed by a region, and a series
 * sample holds a time, a row index and a count. Because samples refer to rows by index, dropping
 * rows and renumbering samples have to happen together.
 */
#include "publications/observer_classification.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::publications {
namespace {

Value observer_rows() { return parse_json(test::read_file(test::test_fixture("publications/observer_rows.json"))); }

// Removes the key from a copy and keeps the order of the remaining entries.
Value without(const Value& map, std::string_view key) {
    std::vector<Value::Entry> entries = map.as_map().entries();
    std::erase_if(entries, [&](const Value::Entry& e) { return e.first == key; });
    return Value::map(std::move(entries));
}

// Appends the entry even when the key is already there. The series tests below do this and count
// on the appended value being the one that is read.
Value with(const Value& map, std::string key, Value value) {
    std::vector<Value::Entry> entries = map.as_map().entries();
    entries.emplace_back(std::move(key), std::move(value));
    return Value::map(std::move(entries));
}

TEST(ObserverClassification, KeepsNamedIdentifiedRows) {
    const Value artifact = observer_rows();
    const Value classified = classified_observer(artifact);
    EXPECT_EQ(classified["rows"], parse_json(R"([
        ["legend", "MAGE", 12, "active", "Uncharted Mage #12", 5],
        ["diamond", "WARLOCK", 8, "cold", "unidentified deck", 2],
        ["legend", "ROGUE", 7, "active", "Uncharted Rogue #7", 6],
        ["platinum", "DRUID", 13, "active", "Big Druid", 4, "EU"]
    ])"));
    // Samples of dropped rows go; the others point to the rows' new places.
    EXPECT_EQ(classified["series"],
              parse_json("[[1800, 0, 2], [3600, 1, 1], [3600, 2, 3], [3600, 3, 2], [5400, 0, 3]]"));
    // The total is summed again over the rows that stay: 5 + 2 + 6 + 4 = 17.
    EXPECT_EQ(classified["total"], Value(17));
    EXPECT_EQ(classified["unknown"], Value(0));

    // Every other field is carried as it was, in its place.
    EXPECT_TRUE(classified["regions"].same(artifact["regions"]));
    // Row 3 has moved up to place 1, so samples that pointed at 3 must now say 1. As a cold row it
    // keeps its placeholder name.
    EXPECT_TRUE(classified["rows"].items()[1].same(artifact["rows"].items()[3]));
    std::vector<std::string> keys;
    for (const auto& [key, value] : classified.as_map()) keys.push_back(key);
    std::vector<std::string> original;
    for (const auto& [key, value] : artifact.as_map()) original.push_back(key);
    EXPECT_EQ(keys, original);
    // Rows, series, total and unknown are the four rewritten fields; with them taken out, both
    // maps must be equal.
    EXPECT_EQ(without(without(without(without(classified, "rows"), "series"), "total"), "unknown"),
              without(without(without(without(artifact, "rows"), "series"), "total"), "unknown"));

    // The opponent memory applies it again to what the decoder returned.
    EXPECT_EQ(classified_observer(classified), classified);
}

TEST(ObserverClassification, SeriesAndEmptyArtifacts) {
    const Value artifact = observer_rows();
    // A missing series stays missing, while a null or malformed one becomes an empty list.
    const Value no_series = classified_observer(without(artifact, "series"));
    EXPECT_FALSE(no_series.contains("series"));
    EXPECT_EQ(no_series["total"], Value(17));
    EXPECT_EQ(classified_observer(with(artifact, "series", Value()))["series"], Value::list({}));
    EXPECT_EQ(classified_observer(with(artifact, "series", "broken"))["series"], Value::list({}));

    const Value empty = parse_json(R"({"rows": [], "total": 0, "unknown": 0})");
    EXPECT_EQ(classified_observer(Value()), empty);
    EXPECT_EQ(classified_observer(Value::map({})), empty);
    // The published counts of 4 are not carried over: without usable rows both are 0. Null and
    // empty artifacts get the same shape, but a list as the whole artifact is an error.
    EXPECT_EQ(classified_observer(parse_json(R"({"rows": null, "total": 4, "unknown": 4})")), empty);
    EXPECT_EQ(classified_observer(parse_json(R"({"rows": {"a": 1}})")), empty);
    test::expect_error<ValueError>([] { return classified_observer(Value::list({})); }, "Invalid Observer artifact");
}

TEST(ObserverClassification, CountsAreReadAsIntegersAndChecked) {
    // The counts read as 3, 2 (2.7 loses its fraction), nothing for "x", 1 and 1. The "x" row is
    // dropped, which leaves four rows and a total of 7. A null name is treated as a placeholder
    // and becomes "Uncharted Mage #25".
    const Value rows = parse_json(R"({"rows": [
        ["gold", "MAGE", "21", "active", "Tempo Mage", " 3 "],
        ["gold", "MAGE", 22, "active", "Tempo Mage", 2.7],
        ["gold", "MAGE", 23, "active", "Tempo Mage", "x"],
        ["gold", "MAGE", 24, "cold", "Archetype #24", 1],
        ["gold", "MAGE", 25, "active", null, 1]
    ]})");
    const Value classified = classified_observer(rows);
    ASSERT_EQ(classified["rows"].size(), 4u);
    EXPECT_EQ(classified["total"], Value(7));
    // A cold row keeps the name it was published with.
    EXPECT_EQ(classified["rows"].items()[2].items()[4], Value("Archetype #24"));
    EXPECT_EQ(classified["rows"].items()[3].items()[4], Value("Uncharted Mage #25"));

    // One such count still fits into 64 bits, but two do not. The sum must raise instead of
    // wrapping round to a negative total.
    const Value huge = Value::list({"gold", "MAGE", 21, "active", "Tempo Mage", INT64_MAX});
    test::expect_error<ValueError>(
        [&] {
            return classified_observer(Value::map({{"rows", Value::list({huge, huge})}}));
        },
        OBSERVER_COUNTS_OVERFLOW);
}

}  // namespace
}  // namespace lorvane::publications
