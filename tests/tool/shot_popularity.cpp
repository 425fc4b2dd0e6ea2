#include "tool/shot_popularity.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "cards/real_card_data.h"

namespace lorvane::tool {

Value real_registry_with_popularity(std::int64_t stride) {
    namespace real = cards::test_support;
    const Value& registry = real::real_registry();
    const std::int64_t n = real::REAL_CARD_COUNT;
    const auto zeros = [&] { return Value::list(Value::Items(static_cast<std::size_t>(n), Value(0))); };
    const auto block = [&](int shift) {
        Value::Items categories;
        for (std::int64_t i = 0; i < n; ++i) categories.emplace_back((i * stride + shift) % 4 + 1);
        return Value::map({{"own_copies", zeros()},
                           {"observed_copies", zeros()},
                           {"own_presence", zeros()},
                           {"observed_presence", zeros()},
                           {"own_reports", 0},
                           {"observed_reports", 0},
                           {"counts", zeros()},
                           {"presence", zeros()},
                           {"categories", Value::list(std::move(categories))}});
    };
    constexpr std::int64_t at = 1776960000;
    const Value popularity = Value::map({
        {"schema_version", 1},
        {"type", "card-popularity"},
        {"version", 4},
        {"universe_id", registry["universe_id"]},
        {"collection_hash", registry["collection_hash"]},
        {"card_count", n},
        {"published_at", at},
        {"window_start", at - 259200},
        {"window_end", at},
        {"window_seconds", 259200},
        {"cohorts", Value::map({{"bronze_platinum", block(0)}, {"diamond_legend", block(1)}})},
        {"unknown_rank_reports", 0},
    });
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : registry.as_map()) entries.emplace_back(key, value);
    entries.emplace_back("card_popularity", popularity);
    return Value::map(std::move(entries));
}

}  // namespace lorvane::tool
