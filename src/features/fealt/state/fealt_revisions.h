#pragma once

// FealtRevisionMerger: the pure pruning and replacement of Fealt evidence
// rows, by legacy follow key and revision or by network player.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/value.h"

namespace lorvane::fealt {

// Rows and the revision entries (or versions) kept beside them.
struct FealtRetained {
    Value rows;
    Value entries;
};

class FealtRevisionMerger {
public:
    FealtRevisionMerger() = delete;

    // Rows whose fealt_target_key (through follow_key) is live, and the
    // revision entries of live keys.
    [[nodiscard]] static FealtRetained retain_follows(const Value& rows, const Value& revisions,
                                                      const std::set<std::string>& live_keys);
    // Every row of the follow key dropped.
    [[nodiscard]] static Value clear_previous_season(const Value& rows, std::string_view key);
    // The key's rows of that season and revision dropped, then the new rows
    // appended with fealt_target_key set to the key.
    [[nodiscard]] static Value replace_revision(const Value& rows, const Value& new_rows, std::string_view key,
                                                std::int64_t season, std::int64_t revision);
    // Rows of provider "orsendi" or of a leaderboard target, and the versions
    // of leaderboard targets.
    [[nodiscard]] static FealtRetained retain_network(const Value& rows, const Value& versions,
                                                      const Value& leaderboard);
    // The player's "network" rows dropped, then the new rows appended with
    // "orsendi:" in the id turned into "network:<player id>:", author the
    // BattleTag and provider "network".
    [[nodiscard]] static Value replace_network(const Value& rows, const Value& new_rows, std::string_view player_id,
                                               std::string_view battle_tag);
};

}  // namespace lorvane::fealt
