#pragma once

// The fixed rules under which match rows of fealted players (the Fealt
// network's rows and the Orsendi account's) count as evidence: who may
// author them, whether a row belongs to the requested region and card
// universe, and whether a retroactive patch has made it worthless. Pure and
// stateless.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

// The window over which the Fealt network aggregates a row (3 days). Network
// and Orsendi rows of any other window stop counting once a patch timeline
// is known.
inline constexpr std::int64_t FEALT_NETWORK_WINDOW_SECONDS = 259200;

inline constexpr std::string_view FEALT_PROVIDER_NETWORK = "network";
inline constexpr std::string_view FEALT_PROVIDER_ORSENDI = "orsendi";

class FealtEvidenceRules {
public:
    // The fealted ids without the current user's own id (the player's own
    // rows are never Fealt evidence), each once, in the given order. Ids are
    // scalar values compared by value: the integer 5 is not the text "5".
    [[nodiscard]] static std::vector<Value> authors(const Value& current_user, std::span<const Value> fealted_ids);
    [[nodiscard]] static bool accepts_author(const Value& author, std::span<const Value> accepted_authors);

    // Whether the row belongs to the scope:
    //  - a region that does not normalise to "UNKNOWN" admits rows whose own
    //    region is "UNKNOWN" or that region;
    //  - a universe id admits rows without a card_universe_version (absent or
    //    null) and rows whose version, as an integer (empty counts as 0),
    //    equals it.
    // A version or universe id that is no integer is a ValueError
    // INVALID_CARD_UNIVERSE_VERSION.
    [[nodiscard]] static bool in_scope(const Value& row, const std::optional<std::string>& region,
                                       const std::optional<Value>& universe_id);

    // The rows that survive the registry's "patch_timeline", as a new list in
    // input order. Without a timeline every row survives. With one, a network
    // or Orsendi row whose evidence_window_seconds is not the network window
    // is dropped, and so is a row of the registry's universe (a missing
    // version counts as 0) that a later patch invalidates, judged on its
    // played_at_utc (played_at when that is empty) and its hexadecimal masks.
    // Version, timestamp and mask failures pass to the caller.
    [[nodiscard]] static std::vector<Value> after_patch(std::span<const Value> rows, const Value& registry);
};

}  // namespace lorvane::store
