/*
 * Drives ObserverArtifactDecoder::decode with small edited artifacts and one stored fixture. The
 * first test feeds a table of inputs and pins which error is reported, or that none is. The second
 * decodes mixed number forms and checks which members keep the form they came in and which are
 * normalised. The last compares the decoder's output with publications::classified_observer on the
 * same data. The artifacts of the first two tests are mostly BASE with a few members replaced, so
 * an input differs from a decodable one just where its case says.
 */
#include "account/published/observer_artifact_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "publications/observer_classification.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::account {
namespace {

// Three rows (the third "pending", so the classification drops it) and two
// samples inside the time scope [0, 7200).
constexpr const char* BASE = R"({
    "schema_version": 1, "version": 5, "universe_id": 7, "start_at": 0, "end_at": 7200, "bucket_seconds": 1800,
    "rows": [["legend", "MAGE", 12, "active", "Big Mage", 5],
             ["gold", "ROGUE", 7, "cold", "Cycle Rogue", 3],
             ["gold", "PRIEST", 4, "pending", "Odd Priest", 1]],
    "series": [[0, 0, 2], [1800, 1, 1]]})";

// BASE with the members of `changes` (JSON) set; a null change removes the
// member.
Value edited(const char* changes) {
    // Members named in `changes` are skipped here and appended below, so no key occurs twice. With
    // {"version": null} the base version is skipped by the first loop and the null by the second,
    // which leaves the member absent instead of null.
    std::vector<Value::Entry> entries;
    const Value change = parse_json(changes);
    const Value base = parse_json(BASE);
    for (const auto& [key, value] : base.as_map()) {
        if (!change.contains(key)) entries.emplace_back(key, value);
    }
    for (const auto& [key, value] : change.as_map()) {
        if (!value.is_null()) entries.emplace_back(key, value);
    }
    return Value::map(std::move(entries));
}

// Matches the version and universe_id of BASE, so edited("{}") passes the identity check and a
// change to either member fails it.
const Value EXPECTED = parse_json(R"({"version": 5, "universe_id": 7})");

TEST(ObserverArtifactDecoder, ChecksInOrder) {
    // An `expected` of nullopt decodes without comparing the identity, which lets a case reach the
    // later checks whatever its version is.
    struct Case {
        Value artifact;
        std::optional<Value> expected;
        std::string_view error;  // "" when it decodes
    };
    // Without an expected identity, the version, universe, time scope and series may all be
    // missing.
    const Value rows_only = parse_json(R"({"rows": [["legend", "MAGE", 12, "active", "Big Mage", 5]]})");
    const Value no_version = edited(R"({"version": null})");
    // As text the version is accepted by itself, but it does not equal the number 7 of an expected
    // identity.
    const Value text_version = edited(R"({"version": "7"})");
    // The rows of the table pin the limits. The scope end is exclusive, so a sample at 7200 is
    // refused. A sample index counts the stored rows, pending ones included: with three rows, 2 is
    // accepted and 3 is refused. One missing end of the time scope is an error, while rows_only,
    // which lacks both, decodes. Cases that cut the rows down to one also remove the series,
    // because the base sample [1800, 1, 1] would point past the single row and could fail in place
    // of the member under test.
    const Case cases[] = {
        {rows_only, std::nullopt, ""},
        {no_version, std::nullopt, ""},
        {no_version, EXPECTED, "Observer artifact identity mismatch"},
        {edited("{}"), EXPECTED, ""},
        {edited(R"({"universe_id": 8})"), EXPECTED, OBSERVER_IDENTITY_MISMATCH},
        {text_version, std::nullopt, ""},
        {text_version, parse_json(R"({"version": 7, "universe_id": 7})"), OBSERVER_IDENTITY_MISMATCH},
        {edited(R"({"version": true})"), std::nullopt, "Invalid Observer version"},
        {edited(R"({"version": 0})"), std::nullopt, "Invalid Observer version"},
        {edited(R"({"version": 5.5})"), std::nullopt, "Invalid Observer version"},
        {edited(R"({"universe_id": 0})"), std::nullopt, "Invalid Observer universe_id"},
        {edited(R"({"universe_id": 1e30})"), std::nullopt, "Invalid Observer universe_id"},
        {edited(R"({"schema_version": 2})"), std::nullopt, "Unsupported Observer schema"},
        {edited(R"({"schema_version": "x"})"), std::nullopt, "Invalid Observer schema"},
        {edited(R"({"schema_version": " 1 "})"), std::nullopt, ""},
        {edited(R"({"end_at": null, "series": null})"), std::nullopt, "Invalid Observer timestamp"},
        {edited(R"({"start_at": null, "series": null})"), std::nullopt, OBSERVER_TIMESTAMP_INVALID},
        {edited(R"({"start_at": -1})"), std::nullopt, OBSERVER_TIMESTAMP_INVALID},
        {edited(R"({"start_at": true})"), std::nullopt, OBSERVER_TIMESTAMP_INVALID},
        {edited(R"({"end_at": "inf"})"), std::nullopt, OBSERVER_TIMESTAMP_INVALID},
        {edited(R"({"start_at": " 0e2 ", "end_at": "+72e2"})"), std::nullopt, ""},
        {edited(R"({"start_at": 100, "end_at": 50, "series": null})"), std::nullopt, "Invalid Observer time scope"},
        {edited(R"({"bucket_seconds": 3600})"), std::nullopt, "Unsupported Observer bucket width"},
        {edited(R"({"bucket_seconds": 1800.0})"), std::nullopt, ""},
        {edited(R"({"bucket_seconds": "x"})"), std::nullopt, "Invalid Observer bucket width"},
        {edited(R"({"rows": {}})"), std::nullopt, "Invalid Observer rows"},
        {edited(R"({"series": {}})"), std::nullopt, "Invalid Observer series"},
        {edited(R"({"series": [[0, 0, 2], [1800, 1]]})"), std::nullopt, "Invalid Observer series row"},
        {edited(R"({"series": [5]})"), std::nullopt, OBSERVER_SERIES_ROW_INVALID},
        {edited(R"({"series": [[7200, 0, 1]]})"), std::nullopt, "Observer series outside time scope"},
        {edited(R"({"series": [[0, 0, 1]]})"), std::nullopt, ""},
        {edited(R"({"series": [[-1, 0, 1]]})"), std::nullopt, OBSERVER_TIMESTAMP_INVALID},
        {edited(R"({"series": [[0, 3, 1]]})"), std::nullopt, "Invalid Observer series identity"},
        {edited(R"({"series": [[0, 2, 1]]})"), std::nullopt, ""},
        {edited(R"({"series": [[0, "x", 1]]})"), std::nullopt, "Invalid Observer series identity"},
        {edited(R"({"series": [[0, 0, -1]]})"), std::nullopt, "Invalid Observer series count"},
        {edited(R"({"rows": [["legend", 5, 12, "active", "Big Mage", 5]], "series": null})"), std::nullopt,
         "Invalid Observer row identity"},
        {edited(R"({"rows": [[null, "MAGE", 12, "cold", "Big Mage", 5]], "series": null})"), std::nullopt,
         OBSERVER_ROW_IDENTITY_INVALID},
        {edited(R"({"rows": [["legend", 5, 12, "pending", "Big Mage", 5]], "series": null})"), std::nullopt, ""},
        {edited(R"({"rows": [["legend", "MAGE", 12, "active", "Big Mage", -1]], "series": null})"), std::nullopt,
         "Invalid Observer row count"},
        {edited(R"({"rows": [["legend", "MAGE", "x", "cold", "Big Mage", 1]], "series": null})"), std::nullopt,
         "Invalid Observer archetype identity"},
        // The first failure wins: identity before time scope before rows.
        {edited(R"({"version": 0, "start_at": -1, "rows": {}})"), std::nullopt, "Invalid Observer version"},
        {edited(R"({"start_at": -1, "bucket_seconds": 1, "rows": {}})"), std::nullopt, OBSERVER_TIMESTAMP_INVALID},
        {edited(R"({"rows": {}, "series": {}})"), std::nullopt, OBSERVER_ROWS_INVALID},
        {parse_json("[]"), std::nullopt, "Invalid Observer artifact"},
        {Value(), std::nullopt, publications::OBSERVER_ARTIFACT_INVALID},
    };
    for (const Case& c : cases) {
        // Many cases share an error text, so the artifact itself is printed to tell which one
        // failed.
        SCOPED_TRACE(write_json(c.artifact));
        if (c.error.empty()) {
            EXPECT_NO_THROW((void)ObserverArtifactDecoder::decode(c.artifact, c.expected));
        } else {
            test::expect_error<ValueError>([&] { return ObserverArtifactDecoder::decode(c.artifact, c.expected); },
                                           c.error);
        }
    }
}

TEST(ObserverArtifactDecoder, StoredFormsAndNormalisedNumbers) {
    // Text and whole doubles stand in for integers here. The third row has a class and an
    // archetype that an active row could not have, yet it passes because pending rows are dropped
    // before those members are checked.
    const Value decoded = ObserverArtifactDecoder::decode(
        edited(R"({"version": "7", "bucket_seconds": 1800.0, "start_at": "0",
                   "rows": [["legend", "MAGE", "12", "active", "Big Mage", " 12 "],
                            ["gold", "ROGUE", 7.0, "cold", "Cycle Rogue", 3],
                            ["gold", 5, "x", "pending", "Odd Priest", 1]],
                   "series": [[0, 0.0, "2"], ["1800.5", 1, 1], [3600, 2, 1]]})"));
    // The identity, schema, time scope and bucket width keep their stored form.
    EXPECT_EQ(decoded["version"], Value("7"));
    // The stored 1800.0 must stay a double and not turn into the integer 1800.
    EXPECT_TRUE(decoded["bucket_seconds"].is_double());
    EXPECT_EQ(decoded["start_at"], Value("0"));
    // The texts "12" and " 12 " and the double 7.0 all come out as integers, and the pending row
    // is gone.
    EXPECT_EQ(write_json(decoded["rows"]),
              R"([["legend", "MAGE", 12, "active", "Big Mage", 12], ["gold", "ROGUE", 7, "cold", "Cycle Rogue", 3]])");
    // Sample times become doubles, so 0 is written as 0.0, while index and count become integers.
    // The sample [3600, 2, 1] disappears along with the pending row 2 it refers to.
    EXPECT_EQ(write_json(decoded["series"]), "[[0.0, 0, 2], [1800.5, 1, 1]]");
    // The sum of the kept rows, 12 + 3; the pending row's count of 1 is left out.
    EXPECT_EQ(decoded["total"], Value(15));
    // Dropping the pending row does not add its count here either.
    EXPECT_EQ(decoded["unknown"], Value(0));
}

TEST(ObserverArtifactDecoder, FixtureDecodesToItsClassification) {
    const Value fixture = parse_json(test::read_file(test::test_fixture("publications/observer_rows.json")));
    // Its last sample has two values.
    test::expect_error<ValueError>([&] { return ObserverArtifactDecoder::decode(fixture, EXPECTED); },
                                   "Invalid Observer series row");

    // Without the malformed last sample the rest of the fixture has to decode.
    Value::Items samples = fixture["series"].items();
    samples.pop_back();
    Value::Items normalised;
    for (const Value& sample : samples) {
        // Only the time is converted, as the decoder does it; index and count are passed on as
        // stored, so the classification gets the input the decoder should hand to it.
        normalised.push_back(Value::list({sample.at(0).as_double(), sample.at(1), sample.at(2)}));
    }
    std::vector<Value::Entry> whole = fixture.as_map().entries();
    // The entries already hold a "series"; this relies on Value::map letting the later entry
    // replace the earlier one.
    whole.emplace_back("series", Value::list(samples));
    std::vector<Value::Entry> normal = fixture.as_map().entries();
    normal.emplace_back("series", Value::list(std::move(normalised)));

    const Value decoded = ObserverArtifactDecoder::decode(Value::map(std::move(whole)), EXPECTED);
    const Value classified = publications::classified_observer(Value::map(std::move(normal)));
    // Comparing the written text also catches a difference in number form, since 0 and 0.0 are
    // written differently.
    EXPECT_EQ(write_json(decoded), write_json(classified));
    EXPECT_EQ(decoded["rows"].size(), 4u);
    for (const Value& sample : decoded["series"].items()) EXPECT_TRUE(sample.at(0).is_double());
}

}  // namespace
}  // namespace lorvane::account
