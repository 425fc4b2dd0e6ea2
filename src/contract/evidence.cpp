/*
 * Decides whether recorded card evidence still counts, given a patch timeline, the current bans
 * and a time window. Card positions and encoded masks are both turned into BitMasks with two bits
 * per card, so that overlap is a plain intersection. walk feeds timeline entries to a visitor, and
 * deprecates holds the one rule that both card_evidence_deprecated overloads apply.
 * active_ban_mask uses the same walk but replays the entries in list order to build up a state.
 */
#include "contract/evidence.h"

#include <functional>
#include <string>

#include "base/base64.h"
#include "base/error.h"
#include "base/text.h"
#include "contract/clock.h"
#include "contract/timestamps.h"

namespace lorvane::contract {

namespace {

// The entry's type; a timeline written without types means "bootstrap" for
// its first entry and "content" for the others.
std::string_view patch_type(const Value& entry, bool first) {
    const Value& type = entry["patch_type"];
    if (type.is_string()) return type.as_string();
    if (type.is_null()) return first ? "bootstrap" : "content";
    // A type that is neither text nor null becomes empty text, which deprecates and
    // patch_reads_cards treat like a content patch. The view returned points into the entry.
    return {};
}

// Calls visit(entry, first) for the bootstrap and then each patch, in list
// order, until it answers true.
bool walk(const Value& timeline, const std::function<bool(const Value&, bool)>& visit) {
    if (visit(timeline["bootstrap"], true)) return true;
    const Value& patches = timeline["patches"];
    if (patches.is_null()) return false;
    for (const Value& entry : patches.items()) {
        if (visit(entry, false)) return true;
    }
    return false;
}

// A list of card positions: whole numbers from 0 to 65535. Null is an empty
// list.
BitMask position_mask(const Value& positions) {
    BitMask mask;
    if (positions.is_null()) return mask;
    if (!positions.is_sequence()) throw ValueError(std::string(INVALID_TIMELINE_POSITION));
    for (const Value& item : positions.items()) {
        if (!item.is_int() || item.as_int() < 0 || item.as_int() >= static_cast<std::int64_t>(MAX_TIMELINE_POSITIONS)) {
            throw ValueError(std::string(INVALID_TIMELINE_POSITION));
        }
        const auto position = static_cast<std::size_t>(item.as_int());
        // Position 3 sets bits 6 and 7. The range test above has already ruled out negative
        // numbers, which would turn into huge ones in the cast.
        mask.set(2 * position);
        mask.set(2 * position + 1);
    }
    return mask;
}

// Whether one entry, effective at `effective`, invalidates evidence played at
// `played_at` that occupies these bits.
bool deprecates(const Value& entry, bool first, double effective, double played_at, const BitMask& occupied) {
    // Evidence played at the very moment a patch takes effect survives it: a patch at 100 affects
    // a game at 99 but not one at 100.
    if (effective <= played_at) return false;
    const std::string_view type = patch_type(entry, first);
    if (type == "ban" || type == "unban") return false;
    if (type == "bootstrap" || type == "expansion_release") return true;
    // Only here is the position list read, so a malformed one in an entry settled above goes
    // unnoticed.
    return position_mask(entry["changed_positions"]).intersects(occupied);
}

}  // namespace

BitMask decode_mask(const Value& mask, std::string_view encoding) {
    if (is_empty_value(mask)) return {};
    if (!mask.is_string()) throw ValueError(std::string(MASK_NOT_TEXT));
    const std::string& text = mask.as_string();
    // Any encoding other than HEX_ENCODING is read as base64.
    return BitMask::from_bytes(encoding == HEX_ENCODING ? hex_decode(text) : base64_decode(text));
}

bool evidence_quarantined(const Value& own_mask, const Value& observed_mask, const BitMask& ban_mask,
                          std::string_view encoding) {
    // With nothing banned the masks are not decoded, so a mask that is not text fails only while
    // some ban is active.
    if (ban_mask.none()) return false;
    return (decode_mask(own_mask, encoding) | decode_mask(observed_mask, encoding)).intersects(ban_mask);
}

bool patch_invalidates(const Value& played_at, const Value& own_mask, const Value& observed_mask, const Value& timeline,
                       std::string_view encoding) {
    const double at = evidence_timestamp(played_at);
    const BitMask occupied = decode_mask(own_mask, encoding) | decode_mask(observed_mask, encoding);
    return card_evidence_deprecated(at, occupied, timeline);
}

bool card_evidence_deprecated(double played_at, const BitMask& occupied, const Value& timeline) {
    return walk(timeline, [&](const Value& entry, bool first) {
        const Value& effective_at = entry["effective_at"];
        // An entry without an effective time is passed over and does not hand on its place: an
        // untyped patch after such a bootstrap still counts as content.
        if (is_empty_value(effective_at)) return false;
        return deprecates(entry, first, timestamp(effective_at), played_at, occupied);
    });
}

bool card_evidence_deprecated(double played_at, const BitMask& occupied,
                              std::span<const std::pair<double, Value>> entries) {
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // Index 0 must be the bootstrap entry. If a caller dropped it, an untyped patch moving
        // into its place would be taken for a bootstrap and invalidate all earlier evidence.
        if (deprecates(entries[index].second, index == 0, entries[index].first, played_at, occupied)) return true;
    }
    return false;
}

bool patch_reads_cards(const Value& entry, bool first) {
    const std::string_view type = patch_type(entry, first);
    // These are the types deprecates settles without reading changed_positions; the two lists must
    // stay in step.
    return type != "ban" && type != "unban" && type != "bootstrap" && type != "expansion_release";
}

BitMask active_ban_mask(const Value& timeline, double at) {
    BitMask banned;
    walk(timeline, [&](const Value& entry, bool first) {
        const Value& effective_at = entry["effective_at"];
        if (is_empty_value(effective_at) || timestamp(effective_at) > at) return false;
        const Value* affected = entry.find("affected_positions");
        // A present affected_positions wins even when it lists nothing. The list is read before
        // the type is known, so a malformed one throws for content entries too.
        const BitMask positions = position_mask(affected != nullptr ? *affected : entry["changed_positions"]);
        const std::string_view type = patch_type(entry, first);
        if (type == "ban") {
            banned |= positions;
        } else if (type == "unban") {
            banned.and_not(positions);
        }
        // False keeps the walk going, since a later entry can still change the result: a ban of
        // position 4 followed by an unban leaves it free, the reverse order leaves it banned.
        return false;
    });
    return banned;
}

bool in_matchup_window(const Value& played_at, double now) {
    // The window opens at a bucket boundary, so its start moves once per bucket rather than with
    // each call. Both ends are included, and evidence later than `now` is outside.
    const double opens = bucket_start(now, BUCKET_SECONDS) - MATCHUP_WINDOW_SECONDS;
    const double at = evidence_timestamp(played_at);
    return opens <= at && at <= now;
}

}  // namespace lorvane::contract
