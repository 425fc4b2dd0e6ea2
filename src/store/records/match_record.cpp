/*
 * Turns a loose match row into a canonical record, a map with the fields of RECORD_FIELDS in their
 * order, or throws at the first check that fails. normalize_match reads a map,
 * normalize_imported_game a typed import row, and normalize_edited_match a record plus changes,
 * where it can skip checks that no change touches. Each runs its main checks in a fixed order and
 * then assembles the fields. The three have to agree on rules and order, so a changed rule must be
 * followed through all of them. The context supplies today, the current time and a spare id.
 */
#include "store/records/match_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/copy_mask_bytes.h"
#include "contract/clock.h"
#include "contract/regions.h"
#include "contract/timestamps.h"
#include "store/records/record_identity.h"

namespace lorvane::store {

namespace {

// Sources whose games may end in a recorded draw of no wins and no losses.
constexpr std::array<std::string_view, 5> DRAW_SOURCES{"hearthstone", "capture-error", "hdt-local", "firestone-local",
                                                       "hearthstone-local"};
constexpr std::string_view TIED = "TIED";
constexpr std::string_view DEFAULT_SOURCE = "legacy";
constexpr std::string_view DEFAULT_FORMAT = "Standard";
constexpr std::string_view DEFAULT_STATUS = "pending";
constexpr std::string_view UNKNOWN_OPPONENT_CLASS = "UNKNOWN";

[[noreturn]] void reject(std::string_view text) { throw ValueError(std::string(text)); }
[[noreturn]] void not_convertible(std::string_view field) { reject(std::string(INVALID_VALUE_FOR) + std::string(field)); }

template <std::size_t N>
bool record_one_of(const std::array<std::string_view, N>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// A value read_int refuses only because it does not fit int64: digit text
// beyond the range, or a double that is infinite or too large.
bool overflows(const Value& value) {
    // Only meaningful once read_int has refused the value: the text "5" also answers true here. Of
    // refused texts, "99999999999999999999" is digits throughout and counts as too large, while
    // "12a" does not.
    if (value.is_double()) return !std::isnan(value.as_double());
    if (!value.is_string()) return false;
    std::string_view text = trim(value.as_string());
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An integer, a conversion failure naming the field, or (for digits beyond
// the int64 range) the field's own range text when it has one.
std::int64_t to_integer(const Value& value, std::string_view field, std::string_view range_text = {}) {
    if (const std::optional<std::int64_t> number = read_int(value)) return *number;
    // The wins "99999999999999999999" are rejected with INVALID_GAME_COUNTS, the wins "abc" with
    // the conversion text for wins. A caller that passes no range text gets the conversion text
    // for both.
    if (!range_text.empty() && overflows(value)) reject(range_text);
    not_convertible(field);
}

// Text of a field without a rule of its own: absent gives the default, null
// the empty text, anything else its text form.
template <class Row>
std::string text_field(const Row& row, std::string_view field, std::string_view fallback = {}) {
    // Works on a Value map and on an EditProbe alike, as both offer find. Absence and null differ:
    // a missing source becomes "legacy", a null source the empty text.
    const Value* value = row.find(field);
    if (value == nullptr) return std::string(fallback);
    if (value->is_null()) return {};
    return text_form(*value);
}

// The text form of a value that is not empty, else the empty text.
std::string present_text(const Value* value) { return is_empty_value(value) ? std::string() : text_form(*value); }

bool truth(const Value& row, std::string_view field) { return !is_empty_value(row.find(field)); }

// A value of another type is replaced by the fallback without a failure, unlike in list_field,
// which rejects it.
Value map_or(const Value& row, std::string_view field, const Value& fallback) {
    const Value& value = row[field];
    return value.is_map() ? value : fallback;
}

// Only a missing field becomes an empty list. A tuple is rewritten as a list, and whatever else is
// present, null included, fails the conversion.
template <class Row>
Value list_field(const Row& row, std::string_view field) {
    const Value* value = row.find(field);
    if (value == nullptr) return Value::list({});
    if (value->is_list()) return *value;
    if (value->is_tuple()) return Value::list(value->items());
    not_convertible(field);
}

std::string date_text(std::chrono::local_days day) {
    const std::chrono::year_month_day ymd{day};
    const int year = static_cast<int>(ymd.year());
    if (year >= 0 && year <= 9999) {
        const auto month = static_cast<unsigned>(ymd.month());
        const auto date = static_cast<unsigned>(ymd.day());
        // Starting from ten hyphens leaves positions 4 and 7 as separators. For the year 2024 the
        // divisions give 2, then 20 % 10 = 0, then 202 % 10 = 2, then 4; a year below 1000 gets
        // its leading zeros the same way.
        std::string text(10, '-');
        text[0] = static_cast<char>('0' + year / 1000);
        text[1] = static_cast<char>('0' + year / 100 % 10);
        text[2] = static_cast<char>('0' + year / 10 % 10);
        text[3] = static_cast<char>('0' + year % 10);
        text[5] = static_cast<char>('0' + month / 10);
        text[6] = static_cast<char>('0' + month % 10);
        text[8] = static_cast<char>('0' + date / 10);
        text[9] = static_cast<char>('0' + date % 10);
        return text;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return text;
}

// Fails when played_at is not text and when it lies after the context's today; a match dated today
// passes. The outcome depends on the time of the call, so an edit of an old record runs this check
// again.
template <class Row>
std::chrono::local_days played_date(const Row& row, const MatchNormalizationContext& context) {
    const Value& value = row["played_at"];
    if (!value.is_string()) reject(ISO_TIME_INVALID);
    const std::chrono::local_days day = parse_iso_date(value.as_string());
    if (day > std::chrono::local_days{context.today}) reject(MATCH_DATE_IN_FUTURE);
    return day;
}

// Returns wins and losses once they are a legal pair. A missing count is 0, so a row with neither
// count has 0 games and passes only as a recorded draw.
template <class Row>
std::pair<std::int64_t, std::int64_t> game_counts(const Row& row) {
    const Value* wins_value = row.find("wins");
    const Value* losses_value = row.find("losses");
    const std::int64_t wins = wins_value == nullptr ? 0 : to_integer(*wins_value, "wins", INVALID_GAME_COUNTS);
    const std::int64_t losses = losses_value == nullptr ? 0 : to_integer(*losses_value, "losses", INVALID_GAME_COUNTS);
    if (wins < 0 || losses < 0) reject(INVALID_GAME_COUNTS);
    // The source "hdt-local" with result "TIED" and counts 0 and 0 passes. With the source
    // "legacy", or with "tied" in lower case, the same counts go to the limits below and are
    // rejected as 0 games.
    const bool recorded_draw = record_one_of(DRAW_SOURCES, text_field(row, "source", DEFAULT_SOURCE)) &&
                               text_field(row, "result") == TIED && wins == 0 && losses == 0;
    if (!recorded_draw) {
        // Each count is at most the limit first, so the sum cannot overflow.
        if (wins > MAX_RECORD_GAMES || losses > MAX_RECORD_GAMES) reject(INVALID_GAME_COUNTS);
        const std::int64_t games = wins + losses;
        if (games < 1 || games > MAX_RECORD_GAMES) reject(INVALID_GAME_COUNTS);
    }
    return {wins, losses};
}

// Null when the row gives no position, whatever its rank; a given position must be a plain integer
// from 1 to MAX_LEGEND_RANK. The range is checked before the rank, so a position of 0 at a lower
// rank reports the invalid position, not the missing Legend rank.
Value legend_position(const Value& row, std::string_view rank) {
    const Value& value = row["legend_rank"];
    if (value.is_null() || (value.is_string() && value.as_string().empty())) return {};
    if (value.is_bool()) reject(INVALID_LEGEND_RANK);
    const std::int64_t position = to_integer(value, "legend_rank", INVALID_LEGEND_RANK);
    // No sign, no leading zeros, no blanks, no fraction: the text must be the
    // integer's own.
    if (text_form(value) != std::to_string(position)) reject(INVALID_LEGEND_RANK);
    if (position < 1 || position > MAX_LEGEND_RANK) reject(INVALID_LEGEND_RANK);
    if (rank != LEGEND_RANK) reject(LEGEND_RANK_WITHOUT_LEGEND);
    return Value(position);
}

// 1 to 10 for a ladder rank below Legend whose level is written in decimal
// digits; null otherwise.
Value rank_level(const Value& row, std::string_view rank) {
    // A rank outside RANKS, such as the UNKNOWN_RANK that normalize_match lets through separately,
    // gets no level. A level that does not fit is no error: it becomes null and the row is still
    // accepted.
    if (!record_one_of(RANKS, rank) || rank == LEGEND_RANK) return {};
    const Value* value = row.find("rank_level");
    if (value == nullptr) return {};
    const std::string text = text_form(*value);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    // Leading zeros go first: "007" becomes "7", and "000" becomes an empty text that counts as 0
    // and so yields null. The min keeps substr in range when there is no other digit, as
    // find_first_not_of then returns npos.
    const std::string_view digits = std::string_view(text).substr(std::min(text.find_first_not_of('0'), text.size()));
    // Three digits without a leading zero are at least 100 and cannot be a level. Stopping here
    // also keeps std::stoll from numbers too long for it to convert.
    if (digits.size() > 2) return {};
    const std::int64_t level = digits.empty() ? 0 : std::stoll(std::string(digits));
    if (level < 1 || level > 10) return {};
    return Value(level);
}

// Upper-cases the class and drops its blanks before the lookup, so "Demon Hunter" is looked up as
// "DEMONHUNTER". Only the plain blank is dropped; a tab or hyphen stays and takes part in the
// lookup. An empty class becomes "UNKNOWN" without a lookup.
std::string opponent_class(const Value& row) {
    const Value* value = row.find("opponent_class");
    if (is_empty_value(value)) return std::string(UNKNOWN_OPPONENT_CLASS);
    std::string key = upper_case(text_form(*value));
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    if (!record_one_of(OPPONENT_CLASSES, key)) reject(INVALID_OPPONENT_CLASS);
    return key;
}

// A width of 0 means that none is given and is allowed only while both masks are empty, since a
// mask has to be read at a width.
template <class Row>
std::int64_t mask_width(const Row& row, bool has_mask) {
    const Value* value = row.find("mask_bits");
    const std::int64_t bits = is_empty_value(value) ? 0 : to_integer(*value, "mask_bits", INVALID_RECORD_MASK_WIDTH);
    if (bits < 0 || bits > MAX_RECORD_MASK_BITS || (bits == 0 && has_mask)) reject(INVALID_RECORD_MASK_WIDTH);
    return bits;
}

// A null or empty version stays null, but 0 is rejected and not taken as absent. to_integer gets
// no range text here, so digits beyond int64 fail as a conversion.
template <class Row>
Value universe_version(const Row& row) {
    const Value& value = row["card_universe_version"];
    if (value.is_null() || (value.is_string() && value.as_string().empty())) return {};
    const std::int64_t version = to_integer(value, "card_universe_version");
    if (version < 1) reject(INVALID_CARD_UNIVERSE_VERSION);
    return Value(version);
}

// A non-empty mask checked by the copy-mask codec at the record's width, in
// lower case.
Value copy_mask(const Value* value, std::int64_t mask_bits) {
    if (is_empty_value(value)) return value != nullptr && value->is_string() ? *value : Value(std::string());
    if (!value->is_string()) reject(cards::MASK_NOT_EVEN_LENGTH);
    const std::string& text = value->as_string();
    // Masks are written in lower case: such a text is kept as it is. The
    // check has seen every digit that is not a zero.
    const bool upper = cards::checked_copy_mask(cards::CopyMaskCodec(mask_bits), text).upper_case;
    if (!upper) return *value;
    return Value(ascii_lower(text));
}

// A row's mask width, universe version and both masks, checked in that order.
struct RowMasks {
    std::int64_t bits = 0;
    Value universe_version;
    Value own;
    Value opponent;
};
template <class Row>
RowMasks row_masks(const Row& row) {
    const Value* own = row.find("own_mask");
    const Value* opponent = row.find("opponent_mask");
    RowMasks masks;
    // The width is settled before either mask is read, because the codec needs it. One mask with
    // content is enough to require a width. If both masks are bad, the own mask is the one
    // reported.
    masks.bits = mask_width(row, !is_empty_value(own) || !is_empty_value(opponent));
    masks.universe_version = universe_version(row);
    masks.own = copy_mask(own, masks.bits);
    masks.opponent = copy_mask(opponent, masks.bits);
    return masks;
}

}  // namespace

std::string clean_text_error(std::string_view name, std::size_t maximum) {
    std::string text(name);
    text += CLEAN_TEXT_LENGTH;
    text += std::to_string(maximum);
    text += CLEAN_TEXT_LENGTH_END;
    return text;
}

namespace {

// Printable ASCII with single blanks between words: clean as it is.
bool text_already_clean(std::string_view raw) noexcept {
    if (raw.empty() || raw.front() == ' ' || raw.back() == ' ') return false;
    char previous = '\0';
    for (const char c : raw) {
        // Bytes of multi-byte UTF-8 characters fail this test whether char is signed or not: as
        // signed values they lie below the blank, as unsigned ones above the tilde. A text that
        // passes is therefore ASCII, and its size in bytes is its number of characters.
        if (c < ' ' || c > '~' || (c == ' ' && previous == ' ')) return false;
        previous = c;
    }
    return true;
}

}  // namespace

// Trims the text, turns each run of Unicode spaces into one blank and limits the length in
// characters, not bytes. "  Odd   Rogue " comes out as "Odd Rogue" with 9 characters. A text with
// nothing left fails in the same way as one that is too long.
std::string clean_text(const Value& value, std::string_view name, std::size_t maximum) {
    if (value.is_string() && text_already_clean(value.as_string())) {
        if (value.as_string().size() > maximum) throw ValueError(clean_text_error(name, maximum));
        return value.as_string();
    }
    const std::string raw = is_empty_value(value) ? std::string() : text_form(value);
    std::string cleaned;
    cleaned.reserve(raw.size());
    std::size_t characters = 0;
    bool pending_blank = false;
    for (std::size_t at = 0; at < raw.size();) {
        const utf8::Decoded decoded = utf8::decode(raw, at);
        // A byte that does not decode is taken as one character of length 1 and copied unchanged.
        // Without this the loop would stay at the same position.
        const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
        if (decoded.length != 0 && is_unicode_space(decoded.code_point)) {
            // A space is only noted here and written before the next visible character, so
            // trailing spaces are dropped. While nothing has been written yet, leading spaces
            // leave no note.
            pending_blank = !cleaned.empty();
        } else {
            if (pending_blank) {
                cleaned.push_back(' ');
                ++characters;
                pending_blank = false;
            }
            cleaned.append(raw, at, length);
            ++characters;
        }
        at += length;
    }
    if (characters == 0 || characters > maximum) throw ValueError(clean_text_error(name, maximum));
    return cleaned;
}

// Builds the context from a time in seconds; a null zone means the local zone. A time that is not
// finite or out of range throws before it is converted to microseconds. The lower bound itself is
// allowed, the upper one is not.
MatchNormalizationContext MatchNormalizationContext::at(double now, const date::time_zone* zone,
                                                        std::string fallback_id) {
    if (!std::isfinite(now) || now < static_cast<double>(MIN_ISO_SECONDS) ||
        now >= static_cast<double>(MAX_ISO_SECONDS)) {
        throw ValueError(std::string(contract::INVALID_TIME_CONTEXT));
    }
    using namespace std::chrono;
    const UtcTime instant = floor<IsoMicroseconds>(duration<double>(now)) + sys_days{};
    const contract::ZonedInstant zoned{instant, zone != nullptr ? zone : contract::local_time_zone()};
    const local_days local_day = floor<days>(zoned.local_time());
    // The UTC day is relabelled as a local day only so that the two can be compared. At 23:30 UTC
    // on 1 March a zone two hours ahead is already at 2 March, and 2 March is taken; at 01:00 UTC
    // on 2 March a zone five hours behind is still at 1 March, and the UTC day wins.
    const local_days utc_day{floor<days>(instant).time_since_epoch()};
    return {year_month_day{std::max(local_day, utc_day)}, now, std::move(fallback_id)};
}

MutableValue CanonicalMatch::legacy() const { return thaw(payload); }

namespace {

// The text as a value: the row's own value when that is already this very
// text (so a record normalised again holds its texts once), else a new one.
Value record_row_text(const Value* given, std::string text) {
    if (given != nullptr && given->is_string() && given->as_string() == text) return *given;
    return Value(std::move(text));
}

template <class Row>
Value record_row_text(const Row& row, std::string_view field, std::string text) {
    return record_row_text(row.find(field), std::move(text));
}

// A map of the record fields in their order: every canonical record shares
// its lookup index instead of building one of its own.
const Value& canonical_record_shape() {
    static const Value shape = [] {
        std::vector<Value::Entry> fields;
        fields.reserve(RECORD_FIELDS.size());
        for (const std::string_view field : RECORD_FIELDS) fields.emplace_back(std::string(field), Value());
        return Value::map(std::move(fields));
    }();
    return shape;
}

}  // namespace

// Runs in two halves. The first checks id, date, counts, format, rank, opponent class, time stamp,
// masks and region in this order, so a row with several errors reports the first of them. The
// second fills the record, and there the deck names, patch, own class and remaining conversions
// can still fail. The record is returned only at the end, so a rejected row leaves nothing half
// made.
CanonicalMatch normalize_match(const Value& row, const MatchNormalizationContext& context) {
    if (!row.is_map()) throw ValueError(std::string(MATCH_ROW_NOT_OBJECT));

    // Checks in their fixed order; the first failure rejects the row.
    const Value* given_id = row.find("id");
    // The fallback id passes through the same validation as a given id. A caller whose row may
    // lack an id has to supply one in the context.
    std::string id = MatchIdentityResolver::validate_local(is_empty_value(given_id) ? context.fallback_id
                                                                                     : text_form(*given_id));
    const std::chrono::local_days played_at = played_date(row, context);
    const auto [wins, losses] = game_counts(row);
    const std::string format = text_field(row, "format", DEFAULT_FORMAT);
    if (!record_one_of(RECORD_FORMATS, format)) reject(INVALID_FORMAT);
    // Required: an absent rank has no default.
    const std::string rank = text_field(row, "rank");
    if (!(record_one_of(RANKS, rank) || rank == UNKNOWN_RANK)) reject(INVALID_RANK);
    Value legend_rank = legend_position(row, rank);
    std::string opponent = opponent_class(row);
    const Value* stamp = row.find("played_at_utc");
    // A missing stamp becomes the empty text, not null. A stamp that comes out as text goes
    // through record_row_text, so the row's own value is used again if nothing changed.
    Value played_at_utc = is_empty_value(stamp) ? Value("") : contract::local_record_stamp(*stamp, context.now_utc);
    if (played_at_utc.is_string() && !is_empty_value(stamp)) played_at_utc = record_row_text(stamp, played_at_utc.as_string());
    RowMasks masks = row_masks(row);
    std::string region = contract::record_region(row);

    // Assembly in field order; the texts and conversions left fail here.
    const Value* mapping = row.find("mapping_sha256");
    const Value* copies = row.find("player_deck_copies");
    const Value* own_class = row.find("own_class");
    const Value* revision = row.find("state_revision");
    // The entries have to follow RECORD_FIELDS in names and order, because the finished list is
    // paired with the shared index of canonical_record_shape. A new field therefore needs its
    // place in RECORD_FIELDS, here and in normalize_imported_game.
    std::vector<Value::Entry> record;
    record.reserve(RECORD_FIELDS.size());
    record.emplace_back("id", record_row_text(given_id, std::move(id)));
    record.emplace_back("region", record_row_text(row, "region", std::move(region)));
    record.emplace_back("deck", record_row_text(row, "deck", clean_text(row["deck"], "Deck", MAX_DECK_NAME)));
    record.emplace_back("opponent", record_row_text(row, "opponent", clean_text(row["opponent"], "Opponent", MAX_DECK_NAME)));
    record.emplace_back("wins", Value(wins));
    record.emplace_back("losses", Value(losses));
    record.emplace_back("played_at", record_row_text(row, "played_at", date_text(played_at)));
    record.emplace_back("patch", record_row_text(row, "patch", clean_text(row["patch"], "Patch", MAX_PATCH_TEXT)));
    record.emplace_back("format", record_row_text(row, "format", format));
    record.emplace_back("rank", record_row_text(row, "rank", rank));
    record.emplace_back("legend_rank", std::move(legend_rank));
    record.emplace_back("rank_level", rank_level(row, rank));
    record.emplace_back("opponent_class", record_row_text(row, "opponent_class", std::move(opponent)));
    record.emplace_back("deleted", Value(truth(row, "deleted")));
    // A negative revision is raised to 0, so -3 is stored as 0; a value that is no integer still
    // rejects the row.
    record.emplace_back("state_revision",
                        Value(revision == nullptr ? 0 : std::max<std::int64_t>(0, to_integer(*revision, "state_revision"))));
    // The fallback is null here, so a missing participation stays distinct from an empty map; the
    // other map fields fall back to an empty map.
    record.emplace_back("fealt_participation", map_or(row, "fealt_participation", Value()));
    record.emplace_back("source", record_row_text(row, "source", text_field(row, "source", DEFAULT_SOURCE)));
    record.emplace_back("import_provider", record_row_text(row, "import_provider", present_text(row.find("import_provider"))));
    record.emplace_back("import_data", map_or(row, "import_data", Value::map({})));
    record.emplace_back("result", record_row_text(row, "result", text_field(row, "result")));
    record.emplace_back("game_key", record_row_text(row, "game_key", text_field(row, "game_key")));
    record.emplace_back("opponent_cards", list_field(row, "opponent_cards"));
    record.emplace_back("opponent_name", record_row_text(row, "opponent_name", text_field(row, "opponent_name")));
    for (const std::string_view field : {"own_hero_id", "opponent_hero_id", "own_hero_power_id", "opponent_hero_power_id"}) {
        record.emplace_back(std::string(field), record_row_text(row, field, present_text(row.find(field))));
    }
    record.emplace_back("own_mask", std::move(masks.own));
    record.emplace_back("opponent_mask", std::move(masks.opponent));
    // Only a missing own class becomes UNKNOWN_CLASS. One that is present but empty goes to
    // clean_text, which rejects it.
    record.emplace_back("own_class",
                        record_row_text(own_class, own_class == nullptr ? std::string(UNKNOWN_CLASS) : clean_text(*own_class, "Class", MAX_CLASS_TEXT)));
    // The copy for mapping_sha256 is taken before mask_index is moved into the record. With
    // mask_index "m7" and no mapping, both fields hold "m7".
    std::string mask_index = text_field(row, "mask_index");
    // Without a mapping of its own the record names its mask index twice.
    std::string mapping_sha256 = !is_empty_value(mapping) ? text_form(*mapping) : mask_index;
    record.emplace_back("mask_index", record_row_text(row, "mask_index", std::move(mask_index)));
    record.emplace_back("mapping_sha256", record_row_text(mapping, std::move(mapping_sha256)));
    record.emplace_back("mask_bits", Value(masks.bits));
    record.emplace_back("card_universe_version", std::move(masks.universe_version));
    record.emplace_back("server_patch_id", record_row_text(row, "server_patch_id", present_text(row.find("server_patch_id"))));
    record.emplace_back("played_at_utc", std::move(played_at_utc));
    record.emplace_back("archetype_id", row["archetype_id"]);
    record.emplace_back("classification_status",
                        record_row_text(row, "classification_status", text_field(row, "classification_status", DEFAULT_STATUS)));
    record.emplace_back("own_archetype_id", row["own_archetype_id"]);
    record.emplace_back("opponent_archetype_id", row["opponent_archetype_id"]);
    record.emplace_back("server_classified", Value(truth(row, "server_classified")));
    record.emplace_back("local_classification", map_or(row, "local_classification", Value::map({})));
    record.emplace_back("server_display", map_or(row, "server_display", Value::map({})));
    record.emplace_back("capture_error", record_row_text(row, "capture_error", text_field(row, "capture_error")));
    record.emplace_back("capture_data", map_or(row, "capture_data", Value::map({})));
    record.emplace_back("excluded_observation_cards", list_field(row, "excluded_observation_cards"));
    record.emplace_back("player_deck_copies",
                        Value(is_empty_value(copies) ? 0 : to_integer(*copies, "player_deck_copies")));
    record.emplace_back("deck_size_rule_card_id",
                        record_row_text(row, "deck_size_rule_card_id", present_text(row.find("deck_size_rule_card_id"))));
    record.emplace_back("history_eligible", Value(truth(row, "history_eligible")));
    record.emplace_back("history_filter_reason",
                        record_row_text(row, "history_filter_reason", present_text(row.find("history_filter_reason"))));
    record.emplace_back("incomplete", Value(truth(row, "incomplete")));
    return CanonicalMatch{Value::map_like(canonical_record_shape(), std::move(record))};
}

// Gives the typed row as a map under the field names that normalize_match reads. An unset
// legend_rank or rank_level is left out and not written as null, and fields without a member, such
// as the masks, are missing too, so the rules for absent fields apply to them.
Value ImportedGameRow::map() const {
    std::vector<Value::Entry> members{
        {"id", id},         {"game_key", game_key},
        {"source", source}, {"import_provider", import_provider},
        {"import_data", import_data}, {"deck", deck},
        {"opponent", opponent}, {"own_class", own_class},
        {"opponent_class", opponent_class}, {"result", result},
        {"wins", Value(wins)}, {"losses", Value(losses)},
        {"played_at", played_at}, {"played_at_utc", played_at_utc},
        {"patch", patch}, {"format", format},
        {"rank", rank},
    };
    if (legend_rank) members.emplace_back("legend_rank", Value(*legend_rank));
    if (rank_level) members.emplace_back("rank_level", Value(*rank_level));
    members.emplace_back("incomplete", Value(incomplete));
    members.emplace_back("classification_status", classification_status);
    return Value::map(std::move(members));
}

namespace {

// text_field of a member that is present, as a view when it is a text
// (`spare` holds the text form of anything else).
std::string_view imported_member_view(const Value& value, std::string& spare) {
    // The view points into the value or into `spare`, so it is good only while both last and until
    // `spare` is used for another call.
    if (value.is_string()) return value.as_string();
    spare = value.is_null() ? std::string() : text_form(value);
    return spare;
}

// record_row_text of a present member and its text_field.
Value imported_member_text(const Value& value) {
    if (value.is_string()) return value;
    return Value(value.is_null() ? std::string() : text_form(value));
}

// record_row_text of a present member and its present_text.
Value imported_present_text(const Value& value) {
    if (value.is_string()) return value;
    return Value(is_empty_value(value) ? std::string() : text_form(value));
}

// record_row_text of a present member and a text read from it.
Value imported_shared_text(const Value& value, std::string_view text) {
    if (value.is_string() && value.as_string() == text) return value;
    return Value(std::string(text));
}

// record_row_text of a member and its clean_text: a text clean as it is
// stays the member itself.
Value imported_clean_text(const Value& value, std::string_view name, std::size_t maximum) {
    // A clean text within the limit is returned as the member itself, without a new string. The
    // length test is repeated here because clean_text is not called on this path.
    if (value.is_string() && text_already_clean(value.as_string())) {
        if (value.as_string().size() > maximum) throw ValueError(clean_text_error(name, maximum));
        return value;
    }
    return record_row_text(&value, clean_text(value, name, maximum));
}

// Follows opponent_class step by step on a single value; the two must change together, or an
// imported row and the same row as a map would get different classes.
std::string imported_opponent_class(const Value& value) {
    if (is_empty_value(value)) return std::string(UNKNOWN_OPPONENT_CLASS);
    std::string key = upper_case(text_form(value));
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    if (!record_one_of(OPPONENT_CLASSES, key)) reject(INVALID_OPPONENT_CLASS);
    return key;
}

}  // namespace

namespace {

// The record fields in their order, each with a null value.
const std::vector<Value::Entry>& imported_record_fields() {
    static const std::vector<Value::Entry> fields = [] {
        std::vector<Value::Entry> all;
        all.reserve(RECORD_FIELDS.size());
        for (const std::string_view name : RECORD_FIELDS) all.emplace_back(std::string(name), Value());
        return all;
    }();
    return fields;
}

}  // namespace

// Gives the record without first building a map and looking each field up in it. The counts,
// legend rank and rank level are already integers, so the conversion checks drop out, but the
// range checks remain. Apart from the region, fields that the import row has no member for get the
// values normalize_match uses for absent fields. A rule changed in one of the two functions has to
// be changed in the other.
CanonicalMatch normalize_imported_game(const ImportedGameRow& row, const MatchNormalizationContext& context) {
    // The checks of normalize_match in its order, on the members it finds.
    std::string spare;
    std::string id = MatchIdentityResolver::validate_local(
        is_empty_value(row.id) ? std::string_view(context.fallback_id) : imported_member_view(row.id, spare));
    if (!row.played_at.is_string()) reject(ISO_TIME_INVALID);
    const std::chrono::local_days played_at = parse_iso_date(row.played_at.as_string());
    if (played_at > std::chrono::local_days{context.today}) reject(MATCH_DATE_IN_FUTURE);
    if (row.wins < 0 || row.losses < 0) reject(INVALID_GAME_COUNTS);
    // Source and result can share `spare`: the source has been compared before the right-hand side
    // of the first && writes to it.
    const bool recorded_draw = record_one_of(DRAW_SOURCES, imported_member_view(row.source, spare)) &&
                               imported_member_view(row.result, spare) == TIED && row.wins == 0 && row.losses == 0;
    if (!recorded_draw) {
        if (row.wins > MAX_RECORD_GAMES || row.losses > MAX_RECORD_GAMES) reject(INVALID_GAME_COUNTS);
        const std::int64_t games = row.wins + row.losses;
        if (games < 1 || games > MAX_RECORD_GAMES) reject(INVALID_GAME_COUNTS);
    }
    // Format and rank each have a buffer of their own, because their views are read again during
    // the assembly.
    std::string format_spare;
    const std::string_view format = imported_member_view(row.format, format_spare);
    if (!record_one_of(RECORD_FORMATS, format)) reject(INVALID_FORMAT);
    std::string rank_spare;
    const std::string_view rank = imported_member_view(row.rank, rank_spare);
    if (!(record_one_of(RANKS, rank) || rank == UNKNOWN_RANK)) reject(INVALID_RANK);
    Value legend_rank;
    if (row.legend_rank) {
        if (*row.legend_rank < 1 || *row.legend_rank > MAX_LEGEND_RANK) reject(INVALID_LEGEND_RANK);
        if (rank != LEGEND_RANK) reject(LEGEND_RANK_WITHOUT_LEGEND);
        legend_rank = Value(*row.legend_rank);
    }
    std::string opponent = imported_opponent_class(row.opponent_class);
    Value played_at_utc = Value("");
    if (!is_empty_value(row.played_at_utc)) {
        played_at_utc = contract::local_record_stamp(row.played_at_utc, context.now_utc);
        if (played_at_utc.is_string()) played_at_utc = record_row_text(&row.played_at_utc, played_at_utc.as_string());
    }
    // Without masks the mask width is 0 and the universe version null.
    const Value* imported_region = row.import_data.find("region");
    // The region comes from the import data, not from a member of the row; without one there it is
    // UNKNOWN_REGION.
    std::string region = !is_empty_value(imported_region) ? contract::normalize_region(*imported_region)
                                                          : std::string(contract::UNKNOWN_REGION);

    // Assembly in field order; the texts left fail here.
    const bool ranked_level = record_one_of(RANKS, rank) && rank != LEGEND_RANK && row.rank_level &&
                              *row.rank_level >= 1 && *row.rank_level <= 10;
    // The record fields with null values, copied, then set in field order.
    std::vector<Value::Entry> record = imported_record_fields();
    // The pointer moves one field at a time and the keys are already fixed, so a value's name
    // depends on its place alone. A statement left out or added would shift the later values under
    // the wrong names without an error here. The names at the line ends serve to check the order
    // against RECORD_FIELDS.
    Value::Entry* field = record.data();
    (field++)->second = record_row_text(&row.id, std::move(id));  // id
    (field++)->second = Value(std::move(region));  // region
    (field++)->second = imported_clean_text(row.deck, "Deck", MAX_DECK_NAME);  // deck
    (field++)->second = imported_clean_text(row.opponent, "Opponent", MAX_DECK_NAME);  // opponent
    (field++)->second = Value(row.wins);  // wins
    (field++)->second = Value(row.losses);  // losses
    (field++)->second = record_row_text(&row.played_at, date_text(played_at));  // played_at
    (field++)->second = imported_clean_text(row.patch, "Patch", MAX_PATCH_TEXT);  // patch
    (field++)->second = imported_shared_text(row.format, format);  // format
    (field++)->second = imported_shared_text(row.rank, rank);  // rank
    (field++)->second = std::move(legend_rank);  // legend_rank
    (field++)->second = ranked_level ? Value(*row.rank_level) : Value();  // rank_level
    (field++)->second = record_row_text(&row.opponent_class, std::move(opponent));  // opponent_class
    (field++)->second = Value(false);  // deleted
    (field++)->second = Value(std::int64_t{0});  // state_revision
    // A bare step keeps the null of the copied entries, which is also what normalize_match stores
    // for a missing participation.
    ++field;  // fealt_participation
    (field++)->second = imported_member_text(row.source);  // source
    (field++)->second = imported_present_text(row.import_provider);  // import_provider
    (field++)->second = row.import_data.is_map() ? row.import_data : Value::map({});  // import_data
    (field++)->second = imported_member_text(row.result);  // result
    (field++)->second = imported_member_text(row.game_key);  // game_key
    (field++)->second = Value::list({});  // opponent_cards
    (field++)->second = Value(std::string());  // opponent_name
    for (int i = 0; i < 4; ++i) (field++)->second = Value(std::string());  // the four hero and hero power ids
    (field++)->second = Value(std::string());  // own_mask
    (field++)->second = Value(std::string());  // opponent_mask
    (field++)->second = imported_clean_text(row.own_class, "Class", MAX_CLASS_TEXT);  // own_class
    (field++)->second = Value(std::string());  // mask_index
    (field++)->second = Value(std::string());  // mapping_sha256
    (field++)->second = Value(std::int64_t{0});  // mask_bits
    ++field;  // card_universe_version
    (field++)->second = Value(std::string());  // server_patch_id
    (field++)->second = std::move(played_at_utc);  // played_at_utc
    ++field;  // archetype_id
    (field++)->second = imported_member_text(row.classification_status);  // classification_status
    ++field;  // own_archetype_id
    ++field;  // opponent_archetype_id
    (field++)->second = Value(false);  // server_classified
    (field++)->second = Value::map({});  // local_classification
    (field++)->second = Value::map({});  // server_display
    (field++)->second = Value(std::string());  // capture_error
    (field++)->second = Value::map({});  // capture_data
    (field++)->second = Value::list({});  // excluded_observation_cards
    (field++)->second = Value(std::int64_t{0});  // player_deck_copies
    (field++)->second = Value(std::string());  // deck_size_rule_card_id
    (field++)->second = Value(false);  // history_eligible
    (field++)->second = Value(std::string());  // history_filter_reason
    (field++)->second = Value(row.incomplete);  // incomplete
    return CanonicalMatch{Value::map_like(canonical_record_shape(), std::move(record))};
}

namespace {

// The members of a map with `changes` set as MutableValue sets them.
std::vector<Value::Entry> edited_entries(const Value& record, std::span<const Value::Entry> changes) {
    // Starts from a copy, so `record` itself is not changed. A known key keeps its place and a new
    // one goes to the end; with two changes of the same key the later one stays.
    std::vector<Value::Entry> entries(record.as_map().entries());
    entries.reserve(entries.size() + changes.size());
    for (const Value::Entry& change : changes) {
        const auto found =
            std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == change.first; });
        if (found != entries.end()) {
            found->second = change.second;
        } else {
            entries.push_back(change);
        }
    }
    return entries;
}

// A name that is not a record field gives RECORD_FIELDS.size(), one past the last index; the
// assertion on EDIT_PROBE_AT turns such a name in the probe list into a build error.
constexpr std::size_t record_field_index(std::string_view field) {
    return static_cast<std::size_t>(std::find(RECORD_FIELDS.begin(), RECORD_FIELDS.end(), field) - RECORD_FIELDS.begin());
}

// The record fields an edit of EDITED_RECORD_FIELDS reads again, in record
// order: the edited ones, and those the checks of the edited ones read
// ("source" with the game counts, the dates with the context).
constexpr std::array<std::string_view, 17> EDIT_PROBE_FIELDS{
    "deck",          "opponent",   "wins",           "losses",    "played_at",
    "source",        "result",     "own_mask",       "opponent_mask", "mask_index",
    "mapping_sha256", "mask_bits", "card_universe_version", "server_patch_id", "played_at_utc",
    "classification_status", "excluded_observation_cards",
};

// Where each of EDIT_PROBE_FIELDS is among the record fields.
constexpr std::array<std::size_t, EDIT_PROBE_FIELDS.size()> EDIT_PROBE_AT = [] {
    std::array<std::size_t, EDIT_PROBE_FIELDS.size()> at{};
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = record_field_index(EDIT_PROBE_FIELDS[i]);
    return at;
}();
// Sorted indexes with the last one in range are all in range, so each probe field exists in the
// record. The assertion also holds the probe list to record order.
static_assert(std::is_sorted(EDIT_PROBE_AT.begin(), EDIT_PROBE_AT.end()) && EDIT_PROBE_AT.back() < RECORD_FIELDS.size());
// Every field that may be edited must have a probe slot, because normalize_edited_match writes
// changes to row.values without testing the index. A field added to EDITED_RECORD_FIELDS alone
// does not compile.
static_assert(std::all_of(EDITED_RECORD_FIELDS.begin(), EDITED_RECORD_FIELDS.end(), [](std::string_view field) {
    return std::find(EDIT_PROBE_FIELDS.begin(), EDIT_PROBE_FIELDS.end(), field) != EDIT_PROBE_FIELDS.end();
}));

// Where a field is among EDIT_PROBE_FIELDS (their count when it is not).
constexpr std::size_t edit_probe_index(std::string_view field) {
    return static_cast<std::size_t>(std::find(EDIT_PROBE_FIELDS.begin(), EDIT_PROBE_FIELDS.end(), field) -
                                    EDIT_PROBE_FIELDS.begin());
}

// edit_probe_index of a field named in the code, found while compiling.
consteval std::size_t edit_probe(std::string_view field) { return edit_probe_index(field); }

// The members of EDIT_PROBE_FIELDS of an edited row, read as the row's map
// reads them (every one is there) without building the map.
class EditProbe {
public:
    // Borrowed pointers into the record and the changes; both have to outlive the probe.
    std::array<const Value*, EDIT_PROBE_FIELDS.size()> values{};

    // A field outside EDIT_PROBE_FIELDS looks absent here, even if the record has it. A shared
    // check such as game_counts that starts to read another field needs that field in the list, or
    // an edit would be judged on its default.
    [[nodiscard]] const Value* find(std::string_view field) const noexcept {
        const std::size_t at = edit_probe_index(field);
        return at < values.size() ? values[at] : nullptr;
    }
    [[nodiscard]] const Value& operator[](std::string_view field) const noexcept {
        static const Value none;
        const Value* value = find(field);
        return value != nullptr ? *value : none;
    }
};

// Compares names and order, not values; that the values are normalised already is up to the
// caller. The size test comes first and keeps `at` inside RECORD_FIELDS.
bool has_record_fields(const Value& record) {
    if (!record.is_map() || record.size() != RECORD_FIELDS.size()) return false;
    std::size_t at = 0;
    for (const auto& entry : record.as_map()) {
        if (entry.first != RECORD_FIELDS[at++]) return false;
    }
    return true;
}

}  // namespace

// Chooses between two paths. If every change names an editable field and the record has the
// canonical layout, only the checks that read those fields or the context run again, and the
// remaining fields are copied over. Otherwise the changes are merged into a map for
// normalize_match, which checks everything. A change to id, format or rank takes that full path,
// since these names have no probe slot. An empty list of changes takes the short path and still
// faces the date checks.
CanonicalMatch normalize_edited_match(const Value& record, std::span<const Value::Entry> changes,
                                      const MatchNormalizationContext& context) {
    const bool edits_only = std::all_of(changes.begin(), changes.end(), [](const Value::Entry& change) {
        return record_one_of(EDITED_RECORD_FIELDS, change.first);
    });
    if (!edits_only || !has_record_fields(record)) {
        return normalize_match(Value::map(edited_entries(record, changes)), context);
    }
    // The members the checks below read, as the edited row holds them.
    const std::vector<Value::Entry>& members = record.as_map().entries();
    EditProbe row;
    for (std::size_t i = 0; i < EDIT_PROBE_FIELDS.size(); ++i) row.values[i] = &members[EDIT_PROBE_AT[i]].second;
    for (const auto& [key, changed] : changes) row.values[edit_probe_index(key)] = &changed;  // a later change wins

    // The checks of normalize_match that read a changed field or the
    // context, in its order; every other check passed when `record` was made
    // and reads the same members now.
    (void)played_date(row, context);
    (void)game_counts(row);  // reads "source"
    // The stamp is only tested against the context's time; the converted result is not used, and
    // the record's stored stamp is kept.
    if (const Value* stamp = row.find("played_at_utc"); !is_empty_value(stamp)) {
        (void)contract::local_record_stamp(*stamp, context.now_utc);
    }
    // Width, version and both masks are checked as a group, even if only one of them changed: a
    // new width alone can make a stored mask invalid.
    RowMasks masks = row_masks(row);

    // The edited fields as normalize_match assembles them, in field order.
    std::vector<Value::Entry> fields(members);
    // Replaces a value at its record position and leaves the key alone, so the layout still fits
    // the shared shape. `row` points into the old members and the changes, not into `fields`, so
    // writing here does not alter what later lines read.
    const auto set = [&fields](std::size_t probe, Value value) { fields[EDIT_PROBE_AT[probe]].second = std::move(value); };
    set(edit_probe("deck"), record_row_text(row, "deck", clean_text(row["deck"], "Deck", MAX_DECK_NAME)));
    set(edit_probe("opponent"), record_row_text(row, "opponent", clean_text(row["opponent"], "Opponent", MAX_DECK_NAME)));
    set(edit_probe("source"), record_row_text(row, "source", text_field(row, "source", DEFAULT_SOURCE)));
    set(edit_probe("own_mask"), std::move(masks.own));
    set(edit_probe("opponent_mask"), std::move(masks.opponent));
    // The mapping is taken from the edited row, where a stored one counts as given. If both fields
    // held "m7" and only mask_index becomes "m8", mapping_sha256 stays "m7"; it follows mask_index
    // only when the mapping itself is empty.
    const Value* mapping = row.find("mapping_sha256");
    std::string mask_index = text_field(row, "mask_index");
    std::string mapping_sha256 = !is_empty_value(mapping) ? text_form(*mapping) : mask_index;
    set(edit_probe("mask_index"), record_row_text(row, "mask_index", std::move(mask_index)));
    set(edit_probe("mapping_sha256"), record_row_text(mapping, std::move(mapping_sha256)));
    set(edit_probe("mask_bits"), Value(masks.bits));
    set(edit_probe("card_universe_version"), std::move(masks.universe_version));
    set(edit_probe("server_patch_id"), record_row_text(row, "server_patch_id", present_text(row.find("server_patch_id"))));
    set(edit_probe("classification_status"),
        record_row_text(row, "classification_status", text_field(row, "classification_status", DEFAULT_STATUS)));
    set(edit_probe("excluded_observation_cards"), list_field(row, "excluded_observation_cards"));
    return CanonicalMatch{Value::map_like(canonical_record_shape(), std::move(fields))};
}

}  // namespace lorvane::store
