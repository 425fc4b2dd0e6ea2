#include "store/records/record_order.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace lorvane::store
