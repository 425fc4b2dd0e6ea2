#pragma once

// The stored match record, schema version 1: one flat map of exactly the 51
// fields of RECORD_FIELDS, in that order. normalize_match is the one gate into
// that shape: it checks a raw row field by field in a fixed order against an
// explicit clock and either returns the canonical record or fails whole with a
// ValueError carrying one of the fixed texts below (or those of the copy-mask
// codec, the ISO reader and the timestamp policy it calls). Every other member
// of the row is dropped. Normalising a record again gives an equal record.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/value.h"
#include "contract/timeline.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::store {

// The rank brackets in order; a record's rank is one of them or "Unknown".
inline constexpr std::array<std::string_view, 6> RANKS{"Bronze", "Silver", "Gold", "Platinum", "Diamond", "Legend"};
inline constexpr std::string_view UNKNOWN_RANK = "Unknown";
inline constexpr std::string_view LEGEND_RANK = "Legend";

inline constexpr std::array<std::string_view, 4> RECORD_FORMATS{"Standard", "Wild", "Twist", "Unknown"};

// "UNKNOWN" and the eleven class keys.
inline constexpr std::array<std::string_view, 12> OPPONENT_CLASSES = [] {
    std::array<std::string_view, 12> names{};
    names[0] = "UNKNOWN";
    for (std::size_t i = 0; i < contract::CLASS_NAMES.size(); ++i) names[i + 1] = contract::CLASS_NAMES[i];
    return names;
}();

// The fields of a stored record, in the order they are written.
inline constexpr std::array<std::string_view, 51> RECORD_FIELDS{
    "id",
    "region",
    "deck",
    "opponent",
    "wins",
    "losses",
    "played_at",
    "patch",
    "format",
    "rank",
    "legend_rank",
    "rank_level",
    "opponent_class",
    "deleted",
    "state_revision",
    "fealt_participation",
    "source",
    "import_provider",
    "import_data",
    "result",
    "game_key",
    "opponent_cards",
    "opponent_name",
    "own_hero_id",
    "opponent_hero_id",
    "own_hero_power_id",
    "opponent_hero_power_id",
    "own_mask",
    "opponent_mask",
    "own_class",
    "mask_index",
    "mapping_sha256",
    "mask_bits",
    "card_universe_version",
    "server_patch_id",
    "played_at_utc",
    "archetype_id",
    "classification_status",
    "own_archetype_id",
    "opponent_archetype_id",
    "server_classified",
    "local_classification",
    "server_display",
    "capture_error",
    "capture_data",
    "excluded_observation_cards",
    "player_deck_copies",
    "deck_size_rule_card_id",
    "history_eligible",
    "history_filter_reason",
    "incomplete",
};

inline constexpr std::int64_t MAX_RECORD_GAMES = 100000;
inline constexpr std::int64_t MAX_LEGEND_RANK = 10000000;
inline constexpr std::int64_t MAX_RECORD_MASK_BITS = 100000;
inline constexpr std::size_t MAX_DECK_NAME = 100;
inline constexpr std::size_t MAX_PATCH_TEXT = 50;
inline constexpr std::size_t MAX_CLASS_TEXT = 50;

inline constexpr std::string_view MATCH_DATE_IN_FUTURE = "The match date cannot be in the future";
inline constexpr std::string_view INVALID_GAME_COUNTS = "Enter 1\u2013100,000 games with nonnegative wins and losses";
inline constexpr std::string_view INVALID_FORMAT = "Format must be Standard, Wild or Twist";
inline constexpr std::string_view INVALID_RANK = "Choose a valid rank bracket";
inline constexpr std::string_view INVALID_LEGEND_RANK = "Legend position must be a positive integer";
inline constexpr std::string_view LEGEND_RANK_WITHOUT_LEGEND = "Legend position requires Legend rank";
inline constexpr std::string_view INVALID_OPPONENT_CLASS = "Invalid opponent class";
inline constexpr std::string_view INVALID_RECORD_MASK_WIDTH = "Invalid mask width";
inline constexpr std::string_view INVALID_CARD_UNIVERSE_VERSION = "Invalid card universe version";
// A value that cannot be converted to its field's type; followed by the field name.
inline constexpr std::string_view INVALID_VALUE_FOR = "Invalid value for ";
inline constexpr std::string_view MATCH_ROW_NOT_OBJECT = "Match row is not a JSON object";
// clean_text's failure: the name, this, the maximum, CLEAN_TEXT_LENGTH_END.
inline constexpr std::string_view CLEAN_TEXT_LENGTH = " must contain 1\u2013";
inline constexpr std::string_view CLEAN_TEXT_LENGTH_END = " characters";

// "<name> must contain 1–<maximum> characters".
[[nodiscard]] std::string clean_text_error(std::string_view name, std::size_t maximum);

// The value as text (null, false, 0 and empty values count as empty) with
// every run of white space made one blank and none at either end. Empty, or
// longer than `maximum` characters (code points, not bytes), is a ValueError
// clean_text_error(name, maximum).
[[nodiscard]] std::string clean_text(const Value& value, std::string_view name, std::size_t maximum = MAX_DECK_NAME);

struct MatchNormalizationContext {
    // Match dates after this day are refused.
    std::chrono::year_month_day today{};
    // Match times after this instant (epoch seconds) are refused.
    double now_utc = 0;
    // The id of a row without one.
    std::string fallback_id;

    // The context at `now`: today is the later of the calendar date of now in
    // the zone (the local zone when none is given) and its UTC date, so that a
    // capture dated by UTC is never in the future. ValueError
    // contract::INVALID_TIME_CONTEXT for a now that is not finite or outside
    // the years 1 to 9999.
    [[nodiscard]] static MatchNormalizationContext at(double now, const date::time_zone* zone = nullptr,
                                                      std::string fallback_id = {});

    friend bool operator==(const MatchNormalizationContext&, const MatchNormalizationContext&) = default;
};

struct CanonicalMatch {
    // The validated record, frozen.
    Value payload;
    // A private editable copy of the record.
    [[nodiscard]] MutableValue legacy() const;
};

// The canonical record of a raw row (a map), or a ValueError at the first
// failing check. Reads no clock and no file: the context is the only time.
[[nodiscard]] CanonicalMatch normalize_match(const Value& raw, const MatchNormalizationContext& context);

// A row of one game read from a local history file, member by member: what
// a history reader would otherwise put into a map for normalize_match. Every
// member is present (a null value as a null member); legend_rank and
// rank_level are members only when set.
struct ImportedGameRow {
    Value id;
    Value game_key;
    Value source;
    Value import_provider;
    Value import_data;
    Value deck;
    Value opponent;
    Value own_class;
    Value opponent_class;
    Value result;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    Value played_at;
    Value played_at_utc;
    Value patch;
    Value format;
    Value rank;
    std::optional<std::int64_t> legend_rank;
    std::optional<std::int64_t> rank_level;
    bool incomplete = false;
    Value classification_status;

    // The row as a map, its members in the order above.
    [[nodiscard]] Value map() const;
};

// normalize_match(row.map(), context), record and first error alike, without
// making the map and looking its members up.
[[nodiscard]] CanonicalMatch normalize_imported_game(const ImportedGameRow& row, const MatchNormalizationContext& context);

// The fields normalize_edited_match takes changes of without normalising the
// whole record again.
inline constexpr std::array<std::string_view, 12> EDITED_RECORD_FIELDS{
    "deck",      "opponent",  "source",       "own_mask",        "opponent_mask",         "mask_index",
    "mapping_sha256", "mask_bits", "card_universe_version", "server_patch_id", "classification_status",
    "excluded_observation_cards",
};

// normalize_match of `record` (a map) with the members of `changes` set (a
// member set again keeps its place, a new one goes last), for a `record` that
// normalize_match made: the caller vouches for it (stored records and rows
// from elsewhere go through normalize_match). When its members are the record
// fields in order and every change names one of EDITED_RECORD_FIELDS, only the
// checks that read a changed field or the context run again and every other
// field is taken as it is; otherwise the edited row is normalised whole. The
// result and the first error are normalize_match's of the edited row.
[[nodiscard]] CanonicalMatch normalize_edited_match(const Value& record, std::span<const Value::Entry> changes,
                                                    const MatchNormalizationContext& context);

class MatchNormalizer {
public:
    [[nodiscard]] static CanonicalMatch normalize(const Value& raw, const MatchNormalizationContext& context) {
        return normalize_match(raw, context);
    }
};

}  // namespace lorvane::store
