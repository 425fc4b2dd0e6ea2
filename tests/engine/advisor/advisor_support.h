#pragma once

// Small records and Global snapshots for the Advisor's tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/voting/voting_payloads.h"
#include "publications/rank_context.h"

namespace lorvane::engine::test {

// 2026-04-23T12:15:00Z.
inline constexpr double NOW = 1776946500;

// A personal record of a game of the day: deck vs opponent, at 12:00 UTC.
inline Value game(std::string id, std::string deck, std::string opponent, Value wins, Value losses,
                  std::vector<Value::Entry> extra = {}) {
    std::vector<Value::Entry> fields{{"id", id},
                                     {"game_key", "session|" + id},
                                     {"deck", std::move(deck)},
                                     {"opponent", std::move(opponent)},
                                     {"wins", wins},
                                     {"losses", losses},
                                     {"format", "Standard"},
                                     {"source", "hdt"},
                                     {"rank", "Legend"},
                                     {"played_at", "2026-04-23"},
                                     {"played_at_utc", "2026-04-23T12:00:00+00:00"}};
    for (auto& entry : extra) {
        bool replaced = false;
        for (auto& field : fields) {
            if (field.first == entry.first) {
                field.second = entry.second;
                replaced = true;
            }
        }
        if (!replaced) fields.push_back(std::move(entry));
    }
    return Value::map(std::move(fields));
}

// A Global snapshot of the payload, decoded for the context.
inline Value snapshot(Value voting, const publications::RankContext& context = publications::RankContext("Legend"),
                      double fetched_at = NOW - 600, std::string format = "Standard") {
    std::vector<Value::Entry> fields{{"format", std::move(format)},
                                     {"context", context.to_dict()},
                                     {"errors", Value::list({})},
                                     {"publication_id", "publication-41"},
                                     {"fetched_at", fetched_at}};
    if (!voting.is_null()) fields.emplace_back("voting", std::move(voting));
    return Value::map(std::move(fields));
}

// A payload of two named archetypes with Today counts of every directed pair
// among them in "top100".
inline Value two_archetypes(std::string first = "Aggro Rogue", std::string second = "Big Druid") {
    return payload(Value::map({{"1", std::move(first)}, {"2", std::move(second)}}),
                   Value::map({{"24h", Value::map({{"top100", block(rows({{1, 2, 30, 20}, {2, 1, 20, 30},
                                                                           {1, 1, 5, 5}, {2, 2, 5, 5}}))}})}}));
}

}  // namespace lorvane::engine::test
