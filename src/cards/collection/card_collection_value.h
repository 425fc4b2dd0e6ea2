#pragma once

// The collection's per-card value record and the key names of its two total
// maps. They are plain values: the collection query engine fills them and
// the collection view models turn them into texts. All amounts are whole dust.

#include <array>
#include <cstdint>
#include <string_view>

namespace lorvane::cards {

struct CardCollectionValue {
    // All owned copies of all qualities (a lower bound when ownership is not known).
    std::int64_t owned = 0;
    // Base disenchant value of all eligible copies; 0 when ownership is not known.
    std::int64_t dust = 0;
    // Disenchant value of the copies beyond the playable limit; 0 when not known.
    std::int64_t extras = 0;
    // Normal-quality dust to craft the copies missing up to the playable limit;
    // 0 when not known.
    std::int64_t craft = 0;
    // Copies that carry a disenchant value; 0 when not known.
    std::int64_t eligible_copies = 0;
    // Copies whose disenchant eligibility is unknown.
    std::int64_t unknown_copies = 0;
    // The card's usage grade is "low" (Tier III).
    bool low_priority = false;
    // The owned-copy evidence is exact for this card.
    bool ownership_known = true;

    friend bool operator==(const CardCollectionValue&, const CardCollectionValue&) = default;
};

// Keys of the totals map, in this order.
// The payload has a non-empty "captured_at" or non-empty "cards".
inline constexpr std::string_view TOTAL_KNOWN = "known";
// Active cards.
inline constexpr std::string_view TOTAL_STANDARD_COUNT = "standard_count";
// Active cards with at least one copy.
inline constexpr std::string_view TOTAL_STANDARD_OWNED = "standard_owned";
// Active cards whose ownership is not known.
inline constexpr std::string_view TOTAL_OWNERSHIP_UNRESOLVED = "ownership_unresolved";
// Sums of `dust` and `eligible_copies` over low-priority cards (all cards of the dataset).
inline constexpr std::string_view TOTAL_TIER3_DUST = "tier3_dust";
inline constexpr std::string_view TOTAL_TIER3_COPIES = "tier3_copies";
// Sum of `extras` over all cards.
inline constexpr std::string_view TOTAL_EXTRAS = "extras";
// Sum of `dust` for low-priority cards and `extras` for the others.
inline constexpr std::string_view TOTAL_COMBINED = "combined";

inline constexpr std::array<std::string_view, 8> TOTAL_KEYS{
    TOTAL_KNOWN,      TOTAL_STANDARD_COUNT, TOTAL_STANDARD_OWNED, TOTAL_OWNERSHIP_UNRESOLVED,
    TOTAL_TIER3_DUST, TOTAL_TIER3_COPIES,   TOTAL_EXTRAS,         TOTAL_COMBINED,
};

// Keys the summary adds to the totals, in this order: the matching cards and
// the sums of `dust`, `eligible_copies` and `unknown_copies` over them (all pages).
inline constexpr std::string_view SUMMARY_FILTERED_COUNT = "filtered_count";
inline constexpr std::string_view SUMMARY_FILTERED_DUST = "filtered_dust";
inline constexpr std::string_view SUMMARY_FILTERED_COPIES = "filtered_copies";
inline constexpr std::string_view SUMMARY_FILTERED_UNKNOWN = "filtered_unknown";

inline constexpr std::array<std::string_view, 4> SUMMARY_FILTERED_KEYS{
    SUMMARY_FILTERED_COUNT,
    SUMMARY_FILTERED_DUST,
    SUMMARY_FILTERED_COPIES,
    SUMMARY_FILTERED_UNKNOWN,
};

}  // namespace lorvane::cards
