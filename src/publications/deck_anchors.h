#pragma once

// Deck anchors: the first known contributor of an exact card list, keyed
// without archetype names or changeable ids by the deck's class and a digest
// of its mask. The publishing side builds the anchor map with
// `backfill_anchors` and `public_anchors`; the client only looks keys up.

#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::publications {

inline constexpr std::string_view BASE64_ENCODING = "base64";
inline constexpr std::string_view HEX_ENCODING = "hex";
inline constexpr std::string_view BITS_ENCODING = "bits";

// `basis` of a backfilled anchor.
inline constexpr std::string_view EARLIEST_RETAINED_MATCH = "earliest_retained_match";

// The identity of an exact card list: the lower-case SHA-256 of the mask's
// little-endian bytes without their trailing zero bytes, so a mask widened by
// zero padding (a later, larger card universe) keeps its identity. The mask is
// strict base64, or with "hex" hexadecimal digits of either case, or with
// "bits" a 0/1 text whose character i is bit i. A mask that does not decode,
// or holds only zero bytes, gives "".
[[nodiscard]] std::string deck_identity(std::string_view mask, std::string_view encoding = BASE64_ENCODING);

// "<CLASS>:<sha256>": the class key (`class_key`) and the deck_identity of
// the mask, so one list has one key whatever its mask width or encoding. A
// mask without an identity or an empty class gives "".
[[nodiscard]] std::string anchor_key(std::string_view class_text, std::string_view mask,
                                     std::string_view encoding = BASE64_ENCODING);

// `existing` (anchor key → {player_id, played_at, basis}, null for none)
// completed from `players` (user id → {"decks": [{class, mask, first_seen}]}):
// each list is anchored to its earliest first sighting, ties to the smaller
// user id text. Existing anchors come first and are never replaced; new keys
// follow in the order their decks were first met. Decks without a key, a
// class or mask that is not text, or a time that is not a positive finite
// number are skipped.
[[nodiscard]] Value backfill_anchors(const Value& existing, const Value& players);

// The anchors whose player has a BattleTag, in order, each with `battle_tag`
// set to the trimmed tag: the roster's (player id → {battle_tag}) first, else
// the anchor's own. Anchors without a tag are left out.
[[nodiscard]] Value public_anchors(const Value& anchors, const Value& roster);

}  // namespace lorvane::publications
