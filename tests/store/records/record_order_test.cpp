#include "store/records/record_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace lorvane::store {
namespace {

TEST(RecordOrder, FieldsAsTextComparedAsBytes) {
    EXPECT_EQ(record_order(Value::map({{"played_at", "2026-01-01"}, {"played_at_utc", Value()}, {"id", "a"}})),
              (RecordOrder{"2026-01-01", "", "a"}));
    // A damaged body still sorts: other values in their text form, no map at all as empty texts.
    EXPECT_EQ(record_order(Value::map({{"played_at", 20260101}, {"played_at_utc", true}, {"id", 1.5}})),
              (RecordOrder{"20260101", "True", "1.5"}));
    EXPECT_EQ(record_order(Value::list({1})), (RecordOrder{"", "", ""}));

    std::vector<Value> records{
        Value::map({{"id", "é"}, {"played_at", "2026-01-01"}}),
        Value::map({{"id", "b"}, {"played_at", "2026-01-01"}, {"played_at_utc", "2026-01-01T09:00:00+00:00"}}),
        Value::map({{"id", "Z"}, {"played_at", "2026-01-01"}}),
        Value::map({{"id", "a"}, {"played_at", "2026-01-01"}}),
        Value::map({{"id", "a"}, {"played_at", "2025-12-31"}, {"played_at_utc", "2026-01-01T09:00:00+00:00"}}),
    };
    std::sort(records.begin(), records.end(),
              [](const Value& x, const Value& y) { return record_order(x) < record_order(y); });
    std::vector<std::string> order;
    for (const Value& r : records) order.push_back(r["played_at"].as_string() + "/" + r["id"].as_string());
    // Upper case before lower case before anything outside ASCII; a missing
    // played_at_utc before any.
    EXPECT_EQ(order, (std::vector<std::string>{"2025-12-31/a", "2026-01-01/Z", "2026-01-01/a", "2026-01-01/é",
                                               "2026-01-01/b"}));
}

// The compact sort against a plain stable sort of the full order keys, over
// texts that share their first sixteen bytes, differ only by a trailing NUL
// or in length, values of other kinds, missing fields and equal keys (which
// keep their given order).
TEST(RecordOrder, PositionsAgreeWithAStableSortOfTheFullKeys) {
    const std::vector<Value> dates{Value("2026-01-01"), Value("2026-01-01"), Value("2026-01-02"),
                                   Value(std::string("2026-01-01\0", 11)), Value("2026-01-01-a-long-text"),
                                   Value("2026-01-01-a-long-texu"), Value("2026-01-01-a-lon"), Value(""),
                                   Value(20260101), Value(), Value("\xc3\xa9t\xc3\xa9"), Value("2026-01-0")};
    const std::vector<Value> times{Value("2026-01-01T09:00:00+00:00"), Value("2026-01-01T09:00:00+00:01"),
                                   Value("2026-01-01T09:00:00+00:00 "), Value("2026-01-01T09:00:0"),
                                   Value("2026-01-01T09:00:00+00:00"), Value(true), Value()};
    const std::vector<Value> ids{Value("a"), Value("b"), Value("B"), Value("a"), Value(1.5), Value(),
                                 Value("0123456789abcdef-1"), Value("0123456789abcdef-0")};
    std::mt19937 random(1977);
    for (const std::size_t count : {0U, 1U, 2U, 15U, 16U, 17U, 300U, 5000U}) {
        std::vector<Value> records;
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<Value::Entry> entries{{"n", static_cast<int>(i)}};
            if (random() % 9 != 0) entries.emplace_back("played_at", dates[random() % dates.size()]);
            if (random() % 9 != 0) entries.emplace_back("played_at_utc", times[random() % times.size()]);
            if (random() % 9 != 0) entries.emplace_back("id", ids[random() % ids.size()]);
            records.push_back(Value::map(std::move(entries)));
        }
        if (count == 17) records.push_back(Value::list({1}));
        std::vector<std::size_t> expected(records.size());
        std::iota(expected.begin(), expected.end(), std::size_t{0});
        std::stable_sort(expected.begin(), expected.end(), [&records](std::size_t a, std::size_t b) {
            return record_order(records[a]) < record_order(records[b]);
        });
        EXPECT_EQ(record_order_positions(records), expected) << count;
    }
}

}  // namespace
}  // namespace lorvane::store
