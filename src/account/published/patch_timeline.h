#pragma once

// Two client-side views of the game's patch history. PatchTimelineResolver
// is an immutable lookup over one detached timeline of the active universe:
// which entry was in force when a match was played, and which later entry
// first invalidated the match's evidence. history_policy and eligible_record
// draw date boundaries from the published patch list, so that evidence of a
// deck a later patch affected is dropped and a selected patch keeps to its
// own dates.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <date/date.h>

#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view NEGATIVE_SHIFT_COUNT = "negative shift count";
// The patch list's selection of every patch.
inline constexpr std::string_view ALL_PATCHES = "ALL";
// Patch codes of test patches begin so; they match only themselves.
inline constexpr std::string_view TEST_PATCH_PREFIX = "TEST-";

// What a match's evidence lost to a later entry: the entry and the occupied
// positions it touched (empty for a bootstrap or an expansion release).
struct TimelineInvalidation {
    std::optional<Value> entry;
    std::set<std::int64_t> touched;
};

class PatchTimelineResolver {
public:
    // The bootstrap and then the patches, each entry's "effective_at" read
    // with the protocol timestamp policy (whose errors pass unchanged). No
    // "bootstrap": MissingKeyError naming it; "patches" that is not a list
    // (null counts as none): ValueError PATCHES_NOT_LIST.
    explicit PatchTimelineResolver(const Value& timeline);

    [[nodiscard]] const Value& timeline() const noexcept { return timeline_; }
    // (effective epoch seconds, entry) in list order.
    [[nodiscard]] const std::vector<std::pair<double, Value>>& entries() const noexcept { return entries_; }

    // The last entry whose time is at or before the play time (a number or
    // ISO text with an offset). ValueError FUTURE when the play time is after
    // now, BEFORE_BOOTSTRAP when it is before the first entry.
    [[nodiscard]] Value resolve(const Value& play_time, double now) const;

    // The first entry after the play time that invalidates a match occupying
    // these positions: a bootstrap or an expansion release at once, any other
    // entry but a ban or an unban when one of its "changed_positions" is
    // occupied. A negative position: ValueError NEGATIVE_SHIFT_COUNT. No such
    // entry: none and no positions.
    [[nodiscard]] TimelineInvalidation invalidation(const Value& play_time,
                                                    const std::set<std::int64_t>& occupied) const;

private:
    Value timeline_;
    std::vector<std::pair<double, Value>> entries_;
};

using NameCutoffs = std::map<std::string, date::year_month_day, std::less<>>;

struct HistoryPolicy {
    // Name key -> the date from which a deck of that name counts again.
    NameCutoffs cutoffs;
    // The first date that no longer counts.
    date::year_month_day end;
};

// The cutoffs and end date of the patch list (entries with "code", else
// "name", "effective_date" as an ISO date and "affected_decks"): the end is
// tomorrow, or the earliest date of a patch after the selected one when
// that is earlier (dates compared as text); every patch before the end moves
// the cutoff of each affected deck's name key to its date when later. Today
// defaults to the local current date. A date that is not an ISO date alone
// fails with the ISO reader's error.
[[nodiscard]] HistoryPolicy history_policy(const Value& patches, std::string_view selected = ALL_PATCHES,
                                           std::optional<date::year_month_day> today = std::nullopt);

// True when the record's date ("played_at", an ISO date alone) lies from the
// later cutoff of its "deck" and "opponent" name keys up to, not including,
// the end. A test patch (the record's "patch" or the selection beginning
// with TEST_PATCH_PREFIX) is eligible only when the two are equal.
[[nodiscard]] bool eligible_record(const Value& record, const NameCutoffs& cutoffs, date::year_month_day end,
                                   std::string_view selected = ALL_PATCHES);
[[nodiscard]] inline bool eligible_record(const Value& record, const HistoryPolicy& policy,
                                          std::string_view selected = ALL_PATCHES) {
    return eligible_record(record, policy.cutoffs, policy.end, selected);
}

}  // namespace lorvane::account
