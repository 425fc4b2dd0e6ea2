#pragma once

// Owned-copy aggregation: the rows of an owned-collection payload turned into
// immutable evidence of how many copies of each card the player owns in each
// quality, and which identities are uncertain. Absence counts as zero only
// when every row could be identified; otherwise counts are lower bounds and
// the evidence names the affected cards.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::cards {

// Quality names of "premium_type" 0 to 3. Another integer n is "premium_" and
// n; a value that is not an integer is UNKNOWN_QUALITY.
inline constexpr std::array<std::string_view, 4> PREMIUM_NAMES{"normal", "golden", "diamond", "signature"};
inline constexpr std::string_view PREMIUM_PREFIX = "premium_";
inline constexpr std::string_view UNKNOWN_QUALITY = "unknown_quality";

// Reasons of an OwnedCopyIssue.
inline constexpr std::string_view INVALID_ROWS = "invalid_rows";
inline constexpr std::string_view INVALID_ROW = "invalid_row";
inline constexpr std::string_view INVALID_DBF = "invalid_dbf";
inline constexpr std::string_view UNRESOLVED_DBF = "unresolved_dbf";
inline constexpr std::string_view MISSING_IDENTITY = "missing_identity";
inline constexpr std::string_view INVALID_COUNT = "invalid_count";
inline constexpr std::string_view INVALID_QUALITY = "invalid_quality";

// One reason for uncertainty: the row's position in "cards" (-1 for the list
// as a whole), the reason and the identity the row had.
struct OwnedCopyIssue {
    std::int64_t row = 0;
    std::string reason;
    std::string card_id;
    std::int64_t dbf_id = 0;
    friend bool operator==(const OwnedCopyIssue&, const OwnedCopyIssue&) = default;
};

// How rows are identified: by their text card id (the collection) or by their
// dbf id (deck ownership).
enum class OwnershipIdentity { Text, Dbf };

using DbfCardIndex = std::map<std::int64_t, std::string>;

struct OwnedCardCounts {
    OwnedCardCounts(bool captured, Value by_card, std::shared_ptr<const DbfCardIndex> dbf_ids,
                    std::set<std::string, std::less<>> uncertain_ids, std::set<std::int64_t> unresolved_dbfs,
                    bool unidentified, std::vector<OwnedCopyIssue> issues);

    // The payload has a non-empty "captured_at" or a non-empty "cards".
    bool captured = false;
    // Card id → quality name → count; every entry starts with PREMIUM_NAMES at 0.
    Value by_card;
    // The identity index the caller supplied (never null).
    std::shared_ptr<const DbfCardIndex> dbf_ids;
    // Cards whose count may be higher than shown.
    std::set<std::string, std::less<>> uncertain_ids;
    // Dbf ids no identity index resolved.
    std::set<std::int64_t> unresolved_dbfs;
    // Some row cannot be attributed to any card.
    bool unidentified = false;
    // In row order.
    std::vector<OwnedCopyIssue> issues;
    // Every card id that dbf_ids maps to.
    std::set<std::string, std::less<>> indexed_ids;

    // The card's copies over all qualities (0 without an entry).
    [[nodiscard]] std::int64_t lower_bound(std::string_view card_id) const;
    // True when the counts of the card are complete: something was captured,
    // every row was attributed, the card is not uncertain, and either no dbf
    // id is unresolved or the card is identified (a positive dbf id, read as
    // an integer, or an indexed card id) and its dbf id is not unresolved.
    [[nodiscard]] bool exact(std::string_view card_id, const Value& dbf_id = 0) const;
    // lower_bound when exact, else nothing.
    [[nodiscard]] std::optional<std::int64_t> total(std::string_view card_id, const Value& dbf_id = 0) const;
};

// Aggregates the payload's "cards" rows (a null payload is the empty map).
// `dbf_ids` maps dbf ids to card ids (null is the empty index); `id_fields`
// are the row keys tried in order for a text id. Never fails on a payload:
// unreadable rows become issues, uncertain ids or unresolved dbf ids. A
// count that would take a card's total beyond the integer range is unreadable.
[[nodiscard]] std::shared_ptr<const OwnedCardCounts> aggregate_owned_copies(
    const Value& snapshot, std::shared_ptr<const DbfCardIndex> dbf_ids,
    OwnershipIdentity identity = OwnershipIdentity::Text, std::vector<std::string> id_fields = {"id"});

}  // namespace lorvane::cards
