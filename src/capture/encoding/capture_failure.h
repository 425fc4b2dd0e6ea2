#pragma once

// What a game that cannot be encoded leaves behind: the capture-error record,
// which keeps the error text, the capture data that a later re-encoding needs
// and whatever partial evidence the active universe allows. Pure: no store,
// window or upload effect.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "capture/session/detected_match.h"

namespace lorvane::capture {

class DetectedMatchEncoder;

inline constexpr std::string_view SOURCE_CAPTURE_ERROR = "capture-error";
inline constexpr std::string_view UNKNOWN_REGION = "UNKNOWN";

// The rank context a game was played at.
struct CaptureContext {
    std::string rank = "Unknown";              // or "Bronze" … "Diamond", "Legend"
    std::optional<std::int64_t> legend_rank;   // the Legend position
    std::optional<std::int64_t> rank_level;    // the level within a non-Legend rank
    std::string region = std::string(UNKNOWN_REGION);  // or "EU", "US", "ASIA", "CN"

    friend bool operator==(const CaptureContext&, const CaptureContext&) = default;
};

// The fields of capture data, in order.
inline constexpr std::array<std::string_view, 12> CAPTURE_FIELDS{
    "key",          "result",           "game_type",     "format_type",
    "deck_code",    "opponent_card_ids", "opponent_hero_id", "own_hero_id",
    "played_at_utc", "patch",           "own_hero_power_id", "opponent_hero_power_id",
};

// The game's CAPTURE_FIELDS as a map (texts, "opponent_card_ids" a list);
// detected_match_from_value reads it back.
[[nodiscard]] Value capture_snapshot(const DetectedMatchSnapshot& game);

// The evidence a capture-error record can still carry: both starting
// classes, the own mask of no cards, the opponent mask (at most two copies of
// a card), the encoder's mask width, universe version and mapping hash, and
// the opponent ids the universe does not know.
[[nodiscard]] Value partial_capture_evidence(const DetectedMatchEncoder& encoder, const DetectedMatchSnapshot& game);

// The capture-error record of a game: id, game_key, region, deck, opponent,
// wins, losses, played_at (the first ten characters of played_at_utc, else
// `today`), played_at_utc, patch, format ("Standard" for FT_STANDARD, else
// "Unknown"), rank, legend_rank, rank_level, source, result, incomplete,
// capture_error, capture_data, own_class and opponent_class (from the hero
// table, an empty map when none is given). With an encoder and a won or lost
// result the partial evidence is laid over it.
[[nodiscard]] Value capture_failure_record(const DetectedMatchSnapshot& game, const CaptureContext& context,
                                           std::string_view error, const DetectedMatchEncoder* encoder,
                                           std::string_view today, const Value* heroes = nullptr);

}  // namespace lorvane::capture
