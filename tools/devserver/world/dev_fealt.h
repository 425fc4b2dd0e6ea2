#pragma once

// The Fealt network of the development server's world: a published
// leaderboard of DEV_FEALT_PLAYERS players (ranks of the season the server
// started in, several classes and regions) whose snapshots are published in
// packages of up to DEV_FEALT_PACKAGE_PLAYERS players (the "fealt-network-v3"
// catalog with direct downloads), the same players in shards and one by one
// for the other forms of the catalog, and the Orsendi account with its public
// snapshot and the individual matches of its last 30 days.
//
// Every deck is one of the world's archetype lists; the matchup buckets lie in
// the 72 hours before the server started, so fealted players give evidence.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/value.h"
#include "devserver/world/dev_archetypes.h"

namespace lorvane::devserver {

inline constexpr std::int64_t DEV_FEALT_PLAYERS = 64;
inline constexpr std::int64_t DEV_FEALT_PACKAGE_PLAYERS = 16;
inline constexpr std::int64_t DEV_FEALT_SHARDS = 4;
inline constexpr std::int64_t DEV_FEALT_FIRST_PLAYER_ID = 30001;
inline constexpr const char* DEV_ORSENDI_ID = "9001";
inline constexpr const char* DEV_ORSENDI_BATTLE_TAG = "Orsendi#9001";
inline constexpr std::int64_t DEV_ORSENDI_MATCH_DAYS = 30;

struct DevFealtIds {
    std::int64_t universe_id = 0;
    // The network publication's version; every snapshot carries it.
    std::int64_t version = 0;
    // The public Orsendi publication's version.
    std::int64_t orsendi_version = 0;
};

struct DevFealtPlayer {
    std::string id;  // the target id as text
    std::string battle_tag;
    std::int64_t package_id = 0;
    Value leaderboard_entry;  // as the catalog lists it
    Value document;           // the player document of the snapshots
};

struct DevFealtWorld {
    DevFealtIds ids;
    std::int64_t generated_at = 0;
    std::vector<DevFealtPlayer> players;  // leaderboard order
    // "fealt-network-v3" with direct downloads.
    Value catalog;
    // Package id → the package document.
    std::map<std::int64_t, Value> packages;
    // Shard index → the shard document (the FNV-1a addressing of the players' ids).
    std::map<std::int64_t, Value> shards;
    // The Orsendi target {"id", "battle_tag"} and its public snapshot.
    Value orsendi_target;
    Value orsendi_snapshot;
};

[[nodiscard]] DevFealtWorld dev_fealt_world(const DevCardPool& pool, const std::vector<DevArchetype>& archetypes,
                                            const DevFealtIds& ids, std::int64_t now, std::uint64_t seed);

// The per-player snapshot answer ("/fealt/network/{tag}") of a player.
[[nodiscard]] Value dev_player_snapshot(const DevFealtWorld& world, const DevFealtPlayer& player);

}  // namespace lorvane::devserver
