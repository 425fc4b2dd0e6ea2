#pragma once

// The patch timeline of a card universe and the historical match contract
// shared with the publishing side: template validation, the entry in force at
// a play time, history copy masks, the deck-size rule, match validation with
// its short codes, the match fingerprint and the widening of a match's masks.
//
// Templates, timelines and matches are Value maps as read from JSON; results
// are fresh Values and inputs are never changed. Every failure of this unit
// is a ValueError whose text is one of the constants below; the ISO reader,
// the timestamp policies and the strict base64 reader keep their own texts,
// and a missing required field is a MissingKeyError naming the field.
//
// History copy mask: standard base64 of exactly ⌈mask_bits / 8⌉ little-endian
// bytes; position i owns bits 2i (first copy) and 2i + 1 (second copy).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"
#include "contract/timestamps.h"

namespace lorvane::contract {

// Timeline entry times are read with the protocol policy, under this unit's
// name too.
using lorvane::contract::timestamp;

inline constexpr std::array<std::string_view, 8> PATCH_TYPES{
    "ban", "unban", "hotfix", "system", "balance", "content", "bootstrap", "expansion_release",
};

struct SpecialDeckRule {
    std::int64_t size;
    std::string_view card_id;
};

// Deck sizes other than 30 that one card allows, in this order.
inline constexpr std::array<SpecialDeckRule, 2> SPECIAL_DECK_RULES{{{20, "JAIL_430"}, {40, "TIME_005"}}};
inline constexpr std::int64_t DEFAULT_DECK_SIZE = 30;

// The class keys, shared with the card model.
inline constexpr std::array<std::string_view, 11> CLASS_NAMES{
    "DEATHKNIGHT", "DEMONHUNTER", "DRUID", "HUNTER", "MAGE", "PALADIN", "PRIEST", "ROGUE", "SHAMAN", "WARLOCK",
    "WARRIOR",
};

// The display name of each class key, in the order of CLASS_NAMES.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> CLASS_DISPLAY_NAMES{{
    {"DEATHKNIGHT", "Death Knight"},
    {"DEMONHUNTER", "Demon Hunter"},
    {"DRUID", "Druid"},
    {"HUNTER", "Hunter"},
    {"MAGE", "Mage"},
    {"PALADIN", "Paladin"},
    {"PRIEST", "Priest"},
    {"ROGUE", "Rogue"},
    {"SHAMAN", "Shaman"},
    {"WARLOCK", "Warlock"},
    {"WARRIOR", "Warrior"},
}};

// Leagues a match may name (any order; the rank projection has its own list).
inline constexpr std::array<std::string_view, 6> MATCH_LEAGUES{"GOLD", "BRONZE", "LEGEND", "SILVER", "DIAMOND", "PLATINUM"};

inline constexpr std::size_t MAX_TIMELINE_ENTRIES = 100;
inline constexpr std::size_t MAX_TEMPLATE_CARDS = 65536;
inline constexpr std::int64_t MAX_LEGEND_RANK = 10000000;

// Template failures.
inline constexpr std::string_view UNSUPPORTED_TEMPLATE_SCHEMA = "Unsupported template schema";
inline constexpr std::string_view TOO_MANY_TIMELINE_ENTRIES = "At most 100 timeline entries";
inline constexpr std::string_view PATCH_NUMBERS_NOT_UNIQUE = "Patch numbers must be unique";
inline constexpr std::string_view PATCH_TIME_NOT_PAST = "Historical patches require a past ISO date with UTC offset";
inline constexpr std::string_view PATCHES_NOT_CHRONOLOGICAL = "Patches must be in strictly chronological order";
inline constexpr std::string_view INVALID_CARD_IDS = "Invalid card IDs";
inline constexpr std::string_view CARD_MAPPINGS_NOT_APPEND_ONLY = "Card mappings must be unique, nonempty and append-only";
inline constexpr std::string_view UNSUPPORTED_PATCH_TYPE = "Unsupported patch type";
inline constexpr std::string_view FIRST_ENTRY_NOT_BOOTSTRAP = "First entry must be bootstrap";
inline constexpr std::string_view CHANGED_CARDS_OUTSIDE_COLLECTION = "Changed cards must belong to the patch collection";
inline constexpr std::string_view PATCHES_NOT_LIST = "Timeline patches must be a list";

// Match codes.
inline constexpr std::string_view INVALID_REGION = "invalid_region";
inline constexpr std::string_view INVALID_CLASS = "invalid_class";
inline constexpr std::string_view INVALID_RESULT = "invalid_result";
inline constexpr std::string_view INVALID_RANK = "invalid_rank";
inline constexpr std::string_view INVALID_MATCH_TIMESTAMP = "invalid_timestamp";
inline constexpr std::string_view FUTURE = "future";
inline constexpr std::string_view BEFORE_BOOTSTRAP = "before_bootstrap";
inline constexpr std::string_view WRONG_UNIVERSE = "wrong_universe";
inline constexpr std::string_view STALE_COLLECTION = "stale_collection";
inline constexpr std::string_view INVALID_MASK = "invalid_mask";
inline constexpr std::string_view PLAYER_DECK_20_WITHOUT_AZALINA = "player_deck_20_without_azalina";
inline constexpr std::string_view PLAYER_DECK_40_WITHOUT_RAFAAM = "player_deck_40_without_rafaam";
inline constexpr std::string_view INVALID_PLAYER_DECK_SIZE = "invalid_player_deck_size";
inline constexpr std::string_view CARD_UNAVAILABLE = "card_unavailable";
inline constexpr std::string_view INVALIDATED_BY_PATCHES = "invalidated_by_patches";

// A field that must hold a whole number and does not, followed by its name.
inline constexpr std::string_view INVALID_WHOLE_NUMBER = "Invalid whole number: ";

// The timeline's size rules for a card-id list in position order: "default"
// 30 and "special", one record "size", "card_id", "position" for each special
// card present (a repeated id keeps its last index).
[[nodiscard]] Value deck_size_rules(const Value& card_ids);

// YYYY-MM-DDTHH:MM:SS.mmmZ of a number or ISO text with a UTC offset: the
// time is rounded to the whole microsecond (half to even) and then truncated
// to the millisecond. Fails as timestamp, and with INVALID_TIMESTAMP outside
// the years 1 to 9999.
[[nodiscard]] std::string utc(const Value& value);

// Checks a patch-timeline template against the clock's wall time and answers
// a JSON copy of it.
[[nodiscard]] Value validate_template(const Value& template_value, const TimeBucketClock& clock = SYSTEM_CLOCK);

// The timeline entry in force at the play time: the last entry whose
// effective_at is at or before it. FUTURE when the play time is after now,
// BEFORE_BOOTSTRAP when it is before the bootstrap.
[[nodiscard]] Value resolve(const Value& timeline, const Value& played_at, double now);

struct MaskPositions {
    std::vector<std::int64_t> positions;  // occupied positions, ascending
    std::int64_t copies = 0;              // total copies

    friend bool operator==(const MaskPositions&, const MaskPositions&) = default;
};

// Decodes a history copy mask of the width (strict base64; its refusals keep
// their texts). INVALID_MASK for a mask that is not text, a byte count other
// than ⌈width / 8⌉, a set bit at or above the width, a second copy without the
// first, or a width outside 0 to MAX_MASK_BITS.
[[nodiscard]] MaskPositions mask_positions(const Value& mask, std::int64_t width);

// Passes 30 copies, or a special rule of the timeline's deck_size_rules whose
// size equals the copies and whose position is occupied; otherwise fails with
// the code for 20, 40 or any other count.
void validate_player_deck_size(const std::vector<std::int64_t>& positions, std::int64_t copies,
                               const Value& timeline);

// Validates one historical match against the timeline and answers the entry
// in force; a failure's text is the match code of the first failing check.
// Entry times and size rules are read afresh on each call.
[[nodiscard]] Value validate_match(const Value& match, const Value& timeline, double now);

// A timeline's entries with their effective_at read once (timestamp policy):
// the bootstrap first, then the patches in list order.
using TimedEntry = std::pair<double, Value>;
// A special size rule of deck_size_rules whose size and position both read as
// whole numbers.
struct DeckSizeRule {
    std::int64_t size = 0;
    std::int64_t position = 0;
    friend bool operator==(const DeckSizeRule&, const DeckSizeRule&) = default;
};

// The timed entries. MissingKeyError "bootstrap" without one, PATCHES_NOT_LIST
// for patches that are not a list (null is none); the time reader's errors
// pass unchanged.
[[nodiscard]] std::vector<TimedEntry> timed_entries(const Value& timeline);
// The readable special rules of the timeline's deck_size_rules, in order;
// anything else is skipped.
[[nodiscard]] std::vector<DeckSizeRule> special_deck_rules(const Value& timeline);

// What the match checks need of a timeline beyond its identity fields, read
// beforehand by whoever keeps them.
struct TimelineReads {
    std::span<const TimedEntry> entries;
    std::span<const DeckSizeRule> size_rules;
};

// The one implementation of the match checks. `timeline` gives universe_id,
// mask_bits and collection_hash; `reads` is asked once, when the first check
// that needs the entries is reached, so failures keep their order.
[[nodiscard]] Value validate_match(const Value& match, const Value& timeline,
                                   const std::function<TimelineReads()>& reads, double now);

// The 64-digit lower-case SHA-256 of the match's canonical record for the
// user (the user id as text).
[[nodiscard]] std::string fingerprint(const Value& match, const Value& user_id);

// The canonical JSON text whose digest fingerprint answers.
[[nodiscard]] std::string fingerprint_text(const Value& match, const Value& user_id);

// A copy of the match at a wider mask width: mask_bits set to the new width
// and both masks filled with zero bytes to ⌈new width / 8⌉ bytes.
// STALE_COLLECTION when the match is wider already.
[[nodiscard]] Value widen_match(const Value& match, std::int64_t new_width);

}  // namespace lorvane::contract
