/*
 * Pins the codec's contract from both ends: text goes through decode and back through encode to
 * show the exact stored form, while bad shapes, other schema numbers and non-UTF-8 text must each
 * raise ValueError.
 */
#include "store/records/record_codec.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "store/records/match_record.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

using std::chrono::year_month_day;
using namespace std::chrono_literals;

TEST(HistoryRecordCodec, AnyObjectTextDecodes) {
    const Value record = HistoryRecordCodec::decode(" {\"id\":\"x\",\n\"wins\" :1 , \"deck\":\"Contr\\u00f4le\"}\n");
    EXPECT_EQ(HistoryRecordCodec::encode(record), R"({"id": "x", "wins": 1, "deck": "Contr\u00f4le"})");
    // The codec does not validate.
    EXPECT_EQ(HistoryRecordCodec::decode("{}"), Value::map({}));
    // Each body is valid JSON, so only the top-level type check can reject it.
    for (const char* body : {"[1]", "5", "\"x\"", "null"}) {
        test::expect_error<ValueError>([&] { (void)HistoryRecordCodec::decode(body); },
                                       "Stored match record is not a JSON object");
    }
    EXPECT_THROW((void)HistoryRecordCodec::decode("{\"id\": "), ValueError);
}

TEST(HistoryRecordCodec, OnlySchemaOne) {
    EXPECT_EQ(SCHEMA_VERSION, 1);
    // An empty map is otherwise acceptable content, which leaves the schema number as the cause of
    // failure.
    test::expect_error<ValueError>([] { (void)HistoryRecordCodec::encode(Value::map({}), 2); },
                                   "Unsupported record schema");
    test::expect_error<ValueError>([] { (void)HistoryRecordCodec::decode("{}", 0); }, UNSUPPORTED_RECORD_SCHEMA);
}

// A record may hold text that is not UTF-8 (the rules count such bytes as
// characters); the encoder refuses it, so nothing of it is ever written.
TEST(HistoryRecordCodec, RefusesTextThatIsNotUtf8) {
    MutableValue row = thaw(parse_json(test::read_file(test::test_fixture("store/record_row.json"))));
    // The byte 0xFF can never occur in UTF-8.
    row["opponent"] = "Rogue \xFF";
    // Normalizing runs outside expect_error, so it must accept the bad byte; only encode may
    // throw.
    const Value record =
        normalize_match(freeze(row), MatchNormalizationContext{year_month_day{2024y / 6 / 1}, 1717200000, ""}).payload;
    test::expect_error<ValueError>([&] { (void)HistoryRecordCodec::encode(record); }, TEXT_NOT_UTF8);
}

}  // namespace
}  // namespace lorvane::store
