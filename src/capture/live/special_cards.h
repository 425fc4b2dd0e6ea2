#pragma once

// Card effects that change what a player will draw or play, followed from
// public log evidence only: the cards a stored-card enchantment keeps, and
// lasting effects whose marker is on the board. The live-game tracker owns
// one tracker, passes it every event with its entity table right after its own
// reducer, and asks it for the effects when it builds a snapshot.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lorvane::capture {

struct PowerLogEvent;
class EntityTable;

// One card an effect keeps.
struct StoredEffectCard {
    std::int64_t entity_id = 0;           // the stored replacement, given only for the local player, else 0
    std::int64_t original_entity_id = 0;  // the burned entity
    std::string card_id;                  // empty when not public
    std::optional<std::int64_t> cost;
    friend bool operator==(const StoredEffectCard&, const StoredEffectCard&) = default;
};

struct TrackedEffect {
    std::int64_t player = 0;
    std::string source_card_id;
    std::string name;
    std::vector<StoredEffectCard> cards;
    bool ambiguous = false;
    std::vector<std::int64_t> replaced_entities;  // the burned entities the effect took over
    std::string description;                      // not empty exactly for lasting effects
    friend bool operator==(const TrackedEffect&, const TrackedEffect&) = default;
};

// The enchantment that keeps burned cards, and the effect it is reported as.
inline constexpr std::string_view ATLAS_ENCHANTMENT = "JAIL_509e";
inline constexpr std::string_view ATLAS_SOURCE = "JAIL_509";
inline constexpr std::string_view ATLAS_NAME = "Godfrey\u2019s Atlas";

// A lasting effect, keyed by the card id of the marker entity that is in
// PLAY while the effect lasts.
struct ActiveEffect {
    std::string_view marker;
    std::string_view source;
    std::string_view name;
    std::string_view description;
};

inline constexpr std::array<ActiveEffect, 4> ACTIVE_EFFECTS = {{
    {"DEEP_020e", "DEEP_020", "Deepminer Brann", "Your Battlecries trigger twice."},
    {"ETC_335e", "ETC_335", "Love Everlasting", "Your first spell each turn costs (2) less."},
    {"TTN_842t1", "TTN_842", "Jotun, the Eternal", "Casts a copy of the first spell you draw each turn at enemies."},
    {"TTN_850e1", "TTN_850", "Helya", "Plagues drawn by this player are unending."},
}};

class SpecialCardTracker {
public:
    // Called once per event after the live-game reducer applied it. It may
    // set a record's card id and public flag.
    void observe(const PowerLogEvent& event, EntityTable& entities);

    // The effects for the local player `own` (0 while not known).
    [[nodiscard]] std::vector<TrackedEffect> snapshot(const EntityTable& entities, std::int64_t own) const;

private:
    struct OpenBlock {
        std::string type;
        bool has_source = false;
        std::int64_t source_entity = 0;
        std::string source_card_id;
        std::string trigger;
    };
    // One card the enchantment took over: the burned original and the entity
    // that later stands for it.
    struct Row {
        std::int64_t player = 0;
        std::int64_t new_entity = 0;       // 0 until known
        std::int64_t original_entity = 0;  // 0 until known
        bool returned = false;
    };

    void burn(std::int64_t entity, EntityTable& entities);
    void returned(std::int64_t entity);
    [[nodiscard]] bool atlas_active(std::int64_t player, const EntityTable& entities) const;
    [[nodiscard]] bool is_active_player(std::int64_t player) const;

    std::vector<OpenBlock> blocks_;
    std::string metadata_kind_;  // empty when the previous event was not a metadata event
    std::vector<Row> rows_;      // in creation order
    std::unordered_map<std::int64_t, std::int64_t> copied_from_;
    std::vector<std::int64_t> active_players_;  // players for whom an enchantment trigger was seen
    std::optional<std::int64_t> pending_;       // the last created entity while its tag lines follow
};

}  // namespace lorvane::capture
