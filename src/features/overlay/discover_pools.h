#pragma once

// What a card's Discover effect can offer: its compiled rules applied to the
// generation policy, the card metadata and the live game. Opponent cards count
// only as far as the game has shown them; a clause that cannot be settled
// makes the answer incomplete with a note instead of guessing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "features/overlay/discover_rules.h"

namespace lorvane::overlay {

inline constexpr std::string_view POOL_NOTE = "Eligible Discover possibilities · not the actual offered choices";
inline constexpr std::string_view NOTE_NEEDS_MATCH = "A live match is needed to determine the Discover pool.";
inline constexpr std::string_view NOTE_NEEDS_LIVE_INFORMATION = "Additional live information is needed for this choice.";
inline constexpr std::string_view NOTE_OPPONENT_REVEALED = "Only revealed opponent cards are available.";
inline constexpr std::string_view NOTE_UNIDENTIFIED_DECK = "Some deck cards are not identified.";
inline constexpr std::string_view NOTE_NO_POLICY = "The generation format policy is unavailable.";
inline constexpr std::string_view NOTE_NO_CLASS = "The player class has not been identified.";
inline constexpr std::string_view NOTE_NEEDS_STARTING_DECK = "The starting deck is needed.";
inline constexpr std::string_view NOTE_TARGET_COSTS = "Possible results across eligible minion targets.";
inline constexpr std::string_view NOTE_TARGET_TRIBES = "Possible results across eligible friendly minion types.";

inline constexpr std::string_view GENERATION_POLICY_ASSET = "card_relations/generation_policy.json";

// The shipped generation policy, read once per process; an empty map when the
// file is missing, unreadable, not a JSON object or not of schema version 1.
[[nodiscard]] const Value& load_generation_policy();
// The same reading of a given file, not cached.
[[nodiscard]] Value load_generation_policy(const std::filesystem::path& path);

// The class keys of a card, without repeats in its listing order: `classes`,
// else `cardClass`, else `card_class`, else NEUTRAL; blanks removed, upper case.
[[nodiscard]] std::vector<std::string> card_classes(const Value& card);

struct DiscoverResult {
    std::vector<std::pair<std::string, std::int64_t>> rows;  // card id, count; first-found order
    bool complete = true;
    std::string note;
    friend bool operator==(const DiscoverResult&, const DiscoverResult&) = default;
};

class DiscoverPools {
public:
    // The policy defaults to the shipped one; `today` gives "YYYY-MM-DD".
    explicit DiscoverPools(Value metadata, std::optional<Value> policy = {},
                           std::function<std::string()> today = {});

    // Nothing when the card's text has no compiled rule. `own`: the card is
    // the local player's.
    [[nodiscard]] std::optional<DiscoverResult> resolve(std::string_view card_id,
                                                        const capture::OverlaySnapshot* snapshot,
                                                        bool own = true) const;

    // The class key of one side, or empty.
    [[nodiscard]] std::string side_class(const capture::OverlaySnapshot& snapshot, const Value& source,
                                         bool own) const;

    // Whether a card satisfies a rule's card constraints.
    [[nodiscard]] static bool matches(const Value& card, const Rule& rule,
                                      const std::set<std::string>* tags = nullptr);

    [[nodiscard]] const Value& metadata() const noexcept { return metadata_; }
    [[nodiscard]] const Value& policy() const noexcept { return policy_; }
    [[nodiscard]] const std::vector<std::pair<std::string, Value>>& collectible() const noexcept {
        return collectible_;
    }

    // The fields of a card that the resolution reads, taken once.
    struct CardFacts {
        std::string name;
        std::string type;
        std::string generation_set;
        std::string school;
        std::string rarity;
        std::set<std::string> tags;
        std::vector<std::string> races;    // MECHANICAL read as MECH
        std::vector<std::string> classes;  // card_classes
        std::optional<std::int64_t> cost;
        std::optional<std::int64_t> attack;
        std::int64_t blood = 0, frost = 0, unholy = 0;
        [[nodiscard]] static CardFacts of(const Value& card);
    };
    [[nodiscard]] static bool matches(const CardFacts& card, const Rule& rule);

private:
    Value metadata_;
    Value policy_;
    std::function<std::string()> today_;
    std::vector<std::pair<std::string, Value>> collectible_;
    std::unordered_map<std::int64_t, Value> dbfs_;
    std::vector<CardFacts> facts_;  // parallel to collectible_
    std::set<std::string> standard_sets_;
    std::set<std::string> wild_sets_;
    std::unordered_map<std::string, std::string> release_dates_;
    std::set<std::string> excluded_tags_;
    std::set<std::string> excluded_ids_;
};

}  // namespace lorvane::overlay
