#pragma once

// Which recorded match evidence still counts: the rolling matchup window,
// invalidation by later patches, and the ban mask in force at a moment.
//
// Masks are copy masks (position i owns bits 2i and 2i + 1), given as strict
// base64 or, with the encoding "hex", as hexadecimal text; an absent or empty
// mask is zero. The timeline is the detached patch timeline: its "bootstrap"
// entry and "patches" list, each entry with "effective_at", "patch_type",
// "changed_positions" and, for bans and unbans, "affected_positions".

#include <cstddef>
#include <span>
#include <utility>
#include <string_view>

#include "base/bit_mask.h"
#include "base/value.h"

namespace lorvane::contract {

inline constexpr double MATCHUP_WINDOW_SECONDS = 259200;  // 72 hours
inline constexpr double BUCKET_SECONDS = 1800;            // 30 minutes
// The largest card universe a template allows.
inline constexpr std::size_t MAX_TIMELINE_POSITIONS = MAX_MASK_BITS / 2;

inline constexpr std::string_view INVALID_TIMELINE_POSITION = "Invalid timeline position";
inline constexpr std::string_view MASK_NOT_TEXT = "Mask must be text";

inline constexpr std::string_view BASE64_ENCODING = "base64";
inline constexpr std::string_view HEX_ENCODING = "hex";

// The mask number of a mask: hexadecimal for "hex", strict base64 for any
// other encoding. ValueError for a mask that does not decode.
[[nodiscard]] BitMask decode_mask(const Value& mask, std::string_view encoding = BASE64_ENCODING);

// True when the ban mask is not zero and shares a bit with the union of the
// two masks. A zero ban mask answers false without decoding the masks.
[[nodiscard]] bool evidence_quarantined(const Value& own_mask, const Value& observed_mask, const BitMask& ban_mask,
                                        std::string_view encoding = BASE64_ENCODING);

// True when an entry of the timeline after the play time (read as evidence
// time) invalidates a match with these masks.
[[nodiscard]] bool patch_invalidates(const Value& played_at, const Value& own_mask, const Value& observed_mask,
                                     const Value& timeline, std::string_view encoding = BASE64_ENCODING);

// The same test on an already decoded union of the masks: an entry after the
// play time that is a bootstrap or an expansion release, or that changed a
// position the mask occupies, invalidates; bans and unbans never do.
[[nodiscard]] bool card_evidence_deprecated(double played_at, const BitMask& occupied, const Value& timeline);

// The same test over entries whose times were read already ((epoch seconds,
// entry), the bootstrap first).
[[nodiscard]] bool card_evidence_deprecated(double played_at, const BitMask& occupied,
                                            std::span<const std::pair<double, Value>> entries);

// Whether the test above reads the evidence's cards for this entry (the
// first entry of a timeline is its bootstrap): only for an entry that is no
// bootstrap, expansion release, ban or unban.
[[nodiscard]] bool patch_reads_cards(const Value& entry, bool first);

// Both bits of every position banned at the time (entries taking effect
// exactly then count).
[[nodiscard]] BitMask active_ban_mask(const Value& timeline, double at);

// True when the play time (read as evidence time) lies between the start of
// now's 30-minute bucket minus 72 hours and now, both ends included.
[[nodiscard]] bool in_matchup_window(const Value& played_at, double now);

}  // namespace lorvane::contract
