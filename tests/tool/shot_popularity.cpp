/*
 * Builds a copy of the real card registry with a computed popularity report added. Each cohort and
 * window gets one block of parallel lists in which index i is the same card throughout. Both
 * windows use the same shifts, so a card keeps its category between them and only the report
 * totals change. The recent blocks appear twice, under their window and at the report's top level.
 */
#include "tool/shot_popularity.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "cards/real_card_data.h"

namespace lorvane::tool {

namespace {

// One cohort's block over n cards: reports of the original decks and of the
// opponents seen, and per card the presence a category of that share has.
Value popularity_block(std::int64_t n, std::int64_t stride, int shift, std::int64_t own_reports,
                       std::int64_t observed_reports) {
    // Share of the reports holding a card, by category 1 to 4.
    constexpr std::array<double, 4> share{0.42, 0.17, 0.05, 0.008};
    Value::Items own_copies, observed_copies, own_presence, observed_presence, counts, presence, categories;
    for (std::int64_t i = 0; i < n; ++i) {
        // With stride 3 and shift 1, cards 0 to 3 get categories 2, 1, 4 and 3. A stride divisible
        // by 4 puts every card in one category. Neither number may be negative, or the remainder
        // could index outside share.
        const std::int64_t category = (i * stride + shift) % 4 + 1;
        const double s = share[static_cast<std::size_t>(category - 1)];
        // The cast drops the fraction: 0.42 of 1840 reports is 772.8, stored as 772.
        const auto own = static_cast<std::int64_t>(s * static_cast<double>(own_reports));
        const auto observed = static_cast<std::int64_t>(s * static_cast<double>(observed_reports));
        // Every other deck holding the card plays two copies of it.
        const std::int64_t own_extra = own / 2;
        const std::int64_t observed_extra = observed / 2;
        own_copies.emplace_back(own + own_extra);
        observed_copies.emplace_back(observed + observed_extra);
        own_presence.emplace_back(own);
        observed_presence.emplace_back(observed);
        // For category 1 with 1840 and 1210 reports this is 772 + 386 + 508 + 254 = 1920 copies,
        // against a presence of 772 + 508 = 1280.
        counts.emplace_back(own + own_extra + observed + observed_extra);
        presence.emplace_back(own + observed);
        categories.emplace_back(category);
    }
    return Value::map({{"own_copies", Value::list(std::move(own_copies))},
                       {"observed_copies", Value::list(std::move(observed_copies))},
                       {"own_presence", Value::list(std::move(own_presence))},
                       {"observed_presence", Value::list(std::move(observed_presence))},
                       {"own_reports", own_reports},
                       {"observed_reports", observed_reports},
                       {"counts", Value::list(std::move(counts))},
                       {"presence", Value::list(std::move(presence))},
                       {"categories", Value::list(std::move(categories))}});
}

}  // namespace

Value real_registry_with_popularity(std::int64_t stride) {
    namespace real = cards::test_support;
    const Value& registry = real::real_registry();
    const std::int64_t n = real::REAL_CARD_COUNT;
    // Every time in the report derives from this constant, so both windows end at the publication
    // time and no clock is read.
    constexpr std::int64_t at = 1776960000;
    constexpr std::int64_t recent_seconds = 259200;
    constexpr std::int64_t expansion_seconds = 3024000;
    const Value recent_cohorts = Value::map({{"bronze_platinum", popularity_block(n, stride, 0, 1840, 1210)},
                                             {"diamond_legend", popularity_block(n, stride, 1, 960, 640)}});
    const Value expansion_cohorts = Value::map({{"bronze_platinum", popularity_block(n, stride, 0, 18400, 12900)},
                                                {"diamond_legend", popularity_block(n, stride, 1, 9100, 6300)}});
    const Value windows = Value::map({
        {"last_3_days", Value::map({{"window_start", at - recent_seconds},
                                    {"window_end", at},
                                    {"window_seconds", recent_seconds},
                                    {"cohorts", recent_cohorts}})},
        {"expansion", Value::map({{"window_start", at - expansion_seconds},
                                  {"window_end", at},
                                  {"window_seconds", expansion_seconds},
                                  {"cohorts", expansion_cohorts}})},
    });
    // The identity fields come from the registry, so the report names the same card set. The
    // top-level window must stay equal to last_3_days, which is built from the same variables.
    const Value popularity = Value::map({
        {"schema_version", 1},
        {"type", "card-popularity"},
        {"version", 4},
        {"universe_id", registry["universe_id"]},
        {"collection_hash", registry["collection_hash"]},
        {"card_count", n},
        {"published_at", at},
        {"window_start", at - recent_seconds},
        {"window_end", at},
        {"window_seconds", recent_seconds},
        {"expansion_started_at", at - expansion_seconds},
        {"cohorts", recent_cohorts},
        {"windows", windows},
        {"unknown_rank_reports", 0},
    });
    // The registry is a const reference, so its entries are copied and the report is appended to
    // the copy.
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : registry.as_map()) entries.emplace_back(key, value);
    entries.emplace_back("card_popularity", popularity);
    return Value::map(std::move(entries));
}

}  // namespace lorvane::tool
