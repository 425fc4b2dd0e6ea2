#pragma once

// The /match body: the one JSON object the account server receives for a
// stored match, built against the validated card-universe registry.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/value.h"

namespace lorvane::store {

inline constexpr std::string_view ONLY_WON_LOST_UPLOADS = "Only WON/LOST matches can be uploaded to /match";
inline constexpr std::string_view VALIDATE_UNIVERSE_FIRST = "Validate the current card universe before uploading a match";
inline constexpr std::string_view MATCH_MASK_WIDTH_MISMATCH = "Match mask width does not match the current card universe";
inline constexpr std::string_view NO_VALID_UNIVERSE_ID = "Queued match has no valid card universe id";
inline constexpr std::string_view NO_VALID_COLLECTION_HASH = "Queued match has no valid collection hash";
inline constexpr std::string_view NO_PLAYER_CLASS = "Queued match has no player class";
inline constexpr std::string_view MATCH_SOURCE = "lorvane-client";
inline constexpr int MATCH_SCHEMA_VERSION = 1;

// A whole number read from a record field: read_int, but a truth value is
// never one.
[[nodiscard]] std::optional<std::int64_t> whole_number(const Value& value);

// The body of a stored record; `now` (epoch seconds) stamps a fresh consent
// stamp when the record's own is not a valid sharing stamp. A null registry
// counts as empty. ValueError with the texts above, or the copy-mask codec's
// own texts for a malformed mask.
[[nodiscard]] Value build_match_wire_payload(const Value& record, const Value& registry, double now);

}  // namespace lorvane::store
