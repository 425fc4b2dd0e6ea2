#pragma once

// Small card popularity data for the tests: copy-aware masks from card
// positions, evidence events, and reports over four cards made with the
// publishing half.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/bit_mask.h"
#include "base/value.h"
#include "publications/popularity_publication.h"

namespace lorvane::publications::popularity::test_kit {

// Publication instant of the small reports: 2023-11-14 22:13:20 UTC.
inline constexpr double AT = 1700000000;
inline constexpr std::int64_t UNIVERSE = 12;
inline constexpr std::int64_t CARDS = 4;
inline constexpr const char* HASH = "c4";

struct Card {
    std::size_t position;
    int copies;  // 1 or 2
};

// The copy-aware mask text of the cards for a universe of N cards
// (ceil(2N / 8) bytes).
inline std::string mask_of(std::initializer_list<Card> cards, std::int64_t card_count = CARDS) {
    BitMask mask(static_cast<std::size_t>(card_count) * 2);
    for (const Card& card : cards) {
        mask.set(2 * card.position);
        if (card.copies == 2) mask.set(2 * card.position + 1);
    }
    return base64_encode(mask.to_bytes());
}

inline Value event(std::string user, double played_at, const std::string& own, const std::string& observed,
                   std::string league, std::string result = "WON") {
    return Value::map({
        {"universe_id", UNIVERSE},
        {"played_at", played_at},
        {"player_deck_mask", own},
        {"opponent_observed_mask", observed},
        {"user_id", std::move(user)},
        {"result", std::move(result)},
        {"rank_league", std::move(league)},
        {"legend_rank", Value()},
    });
}

// Four matches of the last 3 days (two cohorts and one without a rank) and,
// with `since`, one of four days ago that only the expansion window holds.
inline std::vector<Value> small_events(bool older = false) {
    std::vector<Value> events{
        event("1", AT - 100, mask_of({{0, 2}, {1, 1}}), mask_of({{2, 1}}), "GOLD"),
        event("2", AT - 200, mask_of({{0, 1}, {3, 2}}), "", "LEGEND", "LOST"),
        event("3", AT - 300, mask_of({{1, 2}}), mask_of({{0, 2}, {3, 1}}), "diamond"),
        event("4", AT - 400, mask_of({{2, 1}}), "", ""),
    };
    if (older) events.push_back(event("5", AT - 4 * 86400, mask_of({{3, 1}}), mask_of({{1, 1}}), "SILVER"));
    return events;
}

// A valid report of the small events; with `since` (five days before AT)
// it has the expansion window.
inline Value small_report(bool with_since = false) {
    RollingEvidence state;
    const std::optional<double> since = with_since ? std::optional<double>(AT - 5 * 86400) : std::nullopt;
    for (const Value& e : small_events(with_since)) record_evidence(state, e, AT, UNIVERSE, CARDS, since);
    return build_report(state, UNIVERSE, HASH, CARDS, 3, AT, since);
}

}  // namespace lorvane::publications::popularity::test_kit
