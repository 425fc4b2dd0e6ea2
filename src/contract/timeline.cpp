/*
 * Checks patch timelines and the matches played on them, and derives a match's digest and its form
 * at a larger mask width. validate_match goes from the match's plain fields to the entry in force
 * at the play time, then to universe, width and collection, and only then to the masks, whose
 * positions it tests against deck size, card count and later patches. Broken rules are thrown as
 * errors, so a normal return means every check passed. A small per-thread store, filled by
 * remember_written_mask, lets mask_positions skip decoding texts it has just seen written.
 */
#include "contract/timeline.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/base64.h"
#include "base/bit_mask.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "contract/evidence.h"
#include "contract/regions.h"
#include "contract/written_masks.h"

namespace lorvane::contract {

namespace {

[[noreturn]] void fail(std::string_view text) { throw ValueError(std::string(text)); }

// Only an absent key throws here; a field holding null is returned and left to the caller's own
// check. The reference points into the record.
const Value& required(const Value& record, std::string_view field) {
    const Value* value = record.find(field);
    if (value == nullptr) throw MissingKeyError(std::string(field));
    return *value;
}

std::int64_t whole_number(const Value& value, std::string_view field) {
    const auto number = read_int(value);
    if (!number) throw ValueError(std::string(INVALID_WHOLE_NUMBER) + std::string(field));
    return *number;
}

// The bootstrap followed by the patches (absent or null patches are none).
std::vector<const Value*> timeline_entries(const Value& timeline) {
    // The pointers refer into the timeline, which must outlive them. The bootstrap is required, so
    // the list is never empty, and callers rely on that when they take its first entry.
    std::vector<const Value*> entries{&required(timeline, "bootstrap")};
    const Value& patches = timeline["patches"];
    if (patches.is_null()) return entries;
    if (!patches.is_sequence()) fail(PATCHES_NOT_LIST);
    for (const Value& entry : patches.items()) entries.push_back(&entry);
    return entries;
}

bool ascii_alnum(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool well_formed_patch_number(std::string_view text) noexcept {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return ascii_alnum(c) || c == '.' || c == '_' || c == '+' || c == '-'; });
}

bool well_formed_card_id(const Value& id) noexcept {
    if (!id.is_string()) return false;
    const std::string& text = id.as_string();
    if (text.empty() || text.size() > 96) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return ascii_alnum(c) || c == '_' || c == '.' || c == '-'; });
}

bool known_patch_type(std::string_view type) noexcept {
    return std::find(PATCH_TYPES.begin(), PATCH_TYPES.end(), type) != PATCH_TYPES.end();
}

// Text of a field that absent, null or empty makes empty.
std::string field_text(const Value& value) { return is_empty_value(value) ? std::string() : text_form(value); }

// A patch number as text: only an absent value, null and empty text are
// none; a number is its text, 0 included ("0").
std::string patch_number_text(const Value& value) {
    if (value.is_null() || (value.is_string() && value.as_string().empty())) return {};
    return text_form(value);
}

// A Legend rank: a whole number (integers, text of one, a double without a
// fraction); a boolean or a number with a fraction is none.
std::optional<std::int64_t> legend_rank_number(const Value& value) {
    if (value.is_bool()) return std::nullopt;
    // 2.5 is refused here while 2.0 goes on to read_int. A NaN is refused as well, since it never
    // equals itself.
    if (value.is_double() && std::trunc(value.as_double()) != value.as_double()) return std::nullopt;
    return read_int(value);
}

// Upper case without blanks: the form in which classes and leagues compare.
std::string class_key(std::string text) {
    // For example "Death Knight" becomes "DEATHKNIGHT", so spellings with and without the blank
    // compare equal.
    text = ascii_upper(text);
    std::erase(text, ' ');
    return text;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view text) noexcept {
    return std::find(names.begin(), names.end(), text) != names.end();
}

// ⌈width / 8⌉ for a width the masks can have.
std::size_t byte_count(std::int64_t width) {
    // The range is checked before 7 is added, so the sum cannot overflow. Width 13 gives 20 / 8 =
    // 2 bytes, and width 16 gives 23 / 8 = 2 as well.
    if (width < 0 || width > static_cast<std::int64_t>(MAX_MASK_BITS)) fail(INVALID_MASK);
    return static_cast<std::size_t>((width + 7) / 8);
}

// The base64 texts of masks this thread wrote last, with their bytes.
struct WrittenMask {
    // Empty text marks a slot that is not in use. The nonzero list must name every byte that is
    // not zero, in ascending order, because mask_positions reads those bytes alone and its callers
    // need sorted positions.
    std::string text;
    std::string bytes;
    std::vector<std::uint32_t> nonzero;  // where the bytes other than zero are
};
constexpr std::size_t WRITTEN_MASKS = 4;
struct WrittenMasks {
    std::array<WrittenMask, WRITTEN_MASKS> masks;
    // The slot to overwrite next, which is the one filled longest ago once all are in use.
    std::size_t next = 0;
};
// Each thread has its own store, so no lock is needed. A view into a slot ends when
// remember_written_mask reuses that slot on the same thread.
thread_local WrittenMasks written_masks;

// Strict base64 of exactly the width's byte count with no bit at or above the
// width set: a view of the bytes of a text this thread wrote last, else of
// `decoded`, which then holds the text read.
std::string_view checked_mask_bytes(const Value& mask, std::int64_t width, std::string& decoded,
                                    const WrittenMask** found = nullptr) {
    const std::size_t count = byte_count(width);
    if (!mask.is_string()) fail(INVALID_MASK);
    const std::string& text = mask.as_string();
    const auto written = std::find_if(written_masks.masks.begin(), written_masks.masks.end(),
                                      [&](const WrittenMask& w) { return !w.text.empty() && w.text == text; });
    std::string_view bytes;
    if (written != written_masks.masks.end()) {
        bytes = written->bytes;
        if (found != nullptr) *found = &*written;
    } else {
        // The view returned below points into the caller's string in this case, so that string
        // must outlive it.
        decoded = base64_decode(text);
        bytes = decoded;
    }
    // This also applies to a remembered text, because it may have been written for another width.
    if (bytes.size() != count) fail(INVALID_MASK);
    if (width % 8 != 0 && count > 0) {
        const auto last = static_cast<unsigned char>(bytes.back());
        // With width 10 there are 2 bytes and 10 % 8 = 2, so the last byte may use bits 0 and 1
        // only: 0x04 shifted right by 2 leaves 1 and fails. A width that is a multiple of 8 has no
        // spare bits to test.
        if ((last >> (width % 8)) != 0) fail(INVALID_MASK);
    }
    return bytes;
}

// Base64 read the lenient way the fingerprint has always read masks:
// characters outside the alphabet are skipped, reading stops at padding that
// completes a group, and a group left with one to three characters fails.
std::string lenient_base64_decode(std::string_view text) {
    std::string out;
    unsigned group = 0;  // data characters of the current group
    unsigned pads = 0;
    std::uint32_t bits = 0;
    unsigned bit_count = 0;
    for (const char ch : text) {
        if (ch == '=') {
            // Padding counts only once a group holds two characters. In "QQ==" the first sign
            // makes 2 + 1 = 3 and reading goes on, the second makes 4 and ends it with the one
            // byte 65. Text after that point is not read.
            if (group >= 2 && group + ++pads >= 4) return out;
            continue;
        }
        int digit = -1;
        if (ch >= 'A' && ch <= 'Z') {
            digit = ch - 'A';
        } else if (ch >= 'a' && ch <= 'z') {
            digit = ch - 'a' + 26;
        } else if (ch >= '0' && ch <= '9') {
            digit = ch - '0' + 52;
        } else if (ch == '+') {
            digit = 62;
        } else if (ch == '/') {
            digit = 63;
        }
        // This comes before the padding count is cleared, so a skipped character between two
        // padding signs does not break them apart.
        if (digit < 0) continue;
        pads = 0;
        bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
            // Only the bits not yet written are kept, which stops the accumulator from growing
            // over a long text.
            bits &= (1U << bit_count) - 1;
        }
        group = (group + 1) % 4;
    }
    // Six bits cannot make a byte, so one lone character is a length error, while two or three
    // characters only lack their padding.
    if (group == 1) fail(BASE64_INVALID_LENGTH);
    if (group != 0) fail(BASE64_INVALID_PADDING);
    return out;
}

// A mask as the fingerprint writes it: its decoded bytes without trailing
// zero bytes, as standard base64; an empty mask is empty text.
std::string fingerprint_mask(const Value& mask) {
    if (is_empty_value(mask)) return {};
    if (!mask.is_string()) fail(INVALID_MASK);
    std::string bytes = lenient_base64_decode(mask.as_string());
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    // Dropping trailing zero bytes makes the text independent of the mask width: widen_match only
    // appends such bytes, so a widened match keeps the mask texts it had.
    return base64_encode(bytes);
}

}  // namespace

Value deck_size_rules(const Value& card_ids) {
    if (!card_ids.is_sequence()) fail(INVALID_CARD_IDS);
    // One slot for each special rule, empty until its card is found.
    std::vector<std::optional<std::int64_t>> positions(SPECIAL_DECK_RULES.size());
    const auto& items = card_ids.items();
    for (std::size_t index = 0; index < items.size(); ++index) {
        const std::string id = text_form(items[index]);
        for (std::size_t rule = 0; rule < SPECIAL_DECK_RULES.size(); ++rule) {
            // If an id occurs more than once, the last index stays.
            if (id == SPECIAL_DECK_RULES[rule].card_id) positions[rule] = static_cast<std::int64_t>(index);
        }
    }
    Value::Items special;
    for (std::size_t rule = 0; rule < SPECIAL_DECK_RULES.size(); ++rule) {
        // A rule whose card is not in the collection is left out, so special_deck_rules never sees
        // it and its deck size is not allowed on that timeline.
        if (!positions[rule]) continue;
        special.push_back(Value::map({{"size", SPECIAL_DECK_RULES[rule].size},
                                      {"card_id", SPECIAL_DECK_RULES[rule].card_id},
                                      {"position", *positions[rule]}}));
    }
    return Value::map({{"default", DEFAULT_DECK_SIZE}, {"special", Value::list(std::move(special))}});
}

std::string utc(const Value& value) {
    using namespace std::chrono;
    const double seconds = timestamp(value);
    // Negated so that a NaN fails too.
    if (!(seconds < static_cast<double>(MAX_ISO_SECONDS))) fail(INVALID_TIMESTAMP);
    // Whole microseconds first: a double holding "...30.001" may lie just
    // below it, and truncating it directly would lose the millisecond.
    double whole = 0;
    const double fraction = std::modf(seconds, &whole);
    // Whole seconds and fraction are scaled apart to keep precision. A fraction stored as
    // 0.000999999999 rounds to 1000 microseconds and so gives 1 millisecond, where direct
    // truncation would give 0.
    const std::int64_t micros =
        static_cast<std::int64_t>(whole) * 1'000'000 + static_cast<std::int64_t>(std::nearbyint(fraction * 1e6));
    // Rounding can carry into the next second, as 0.9999999 becomes 1000000 microseconds, so the
    // upper limit has to be tested again.
    if (micros >= MAX_ISO_SECONDS * 1'000'000) fail(INVALID_TIMESTAMP);
    const sys_time<milliseconds> time{milliseconds{micros / 1000}};
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    // The text has 24 characters for a four-digit year, plus the closing null, which fits.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

Value validate_template(const Value& template_value, const TimeBucketClock& clock) {
    if (!(template_value["schema_version"] == Value(1))) fail(UNSUPPORTED_TEMPLATE_SCHEMA);
    const std::vector<const Value*> entries = timeline_entries(template_value);
    if (entries.size() > MAX_TIMELINE_ENTRIES) fail(TOO_MANY_TIMELINE_ENTRIES);
    // The clock is read once, so all entries are measured against the same moment.
    const double now = clock.wall_time();

    std::unordered_set<std::string> patch_numbers;
    // The card ids of the previous entry, which every entry must begin with;
    // `known` holds the same ids, so each id is hashed once over all entries.
    const Value::Items* previous_ids = nullptr;
    // The views point at the id strings inside the template, which stays alive for the whole call.
    std::unordered_set<std::string_view> known;
    // Starting from 0 means that a bootstrap at or before the epoch fails the order check below.
    double previous_at = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Value& entry = *entries[index];
        const bool first = index == 0;

        std::string number = patch_number_text(entry["patch_number"]);
        // The form is tested first, and only a well-formed number is moved into the set; a failed
        // insert means that an earlier entry used it.
        if (!well_formed_patch_number(number) || !patch_numbers.insert(std::move(number)).second) {
            fail(PATCH_NUMBERS_NOT_UNIQUE);
        }

        const Value& effective_at = entry["effective_at"];
        if (!effective_at.is_string()) fail(PATCH_TIME_NOT_PAST);
        const double at = timestamp(effective_at);
        if (at > now) fail(PATCH_TIME_NOT_PAST);
        // Equal times fail as well, so at most one entry takes effect at a given moment.
        if (at <= previous_at) fail(PATCHES_NOT_CHRONOLOGICAL);
        previous_at = at;

        const Value& card_ids = entry["card_ids"];
        // This has to come before the comparisons below, which call as_string on each id without
        // asking for its kind.
        if (!card_ids.is_sequence() || card_ids.size() == 0 || card_ids.size() > MAX_TEMPLATE_CARDS ||
            !std::all_of(card_ids.items().begin(), card_ids.items().end(), well_formed_card_id)) {
            fail(INVALID_CARD_IDS);
        }
        const Value::Items& ids = card_ids.items();
        if (previous_ids != nullptr) {
            // A shorter list would have dropped cards. Positions in stored masks are indexes into
            // this list, so existing ids must keep their places.
            if (ids.size() < previous_ids->size()) fail(CARD_MAPPINGS_NOT_APPEND_ONLY);
            for (std::size_t i = 0; i < previous_ids->size(); ++i) {
                if (ids[i].as_string() != (*previous_ids)[i].as_string()) fail(CARD_MAPPINGS_NOT_APPEND_ONLY);
            }
        }
        // Only the new tail is inserted. After [A, B], the list [A, B, C] adds C, while [A, B, A]
        // fails because A is known already.
        for (std::size_t i = previous_ids != nullptr ? previous_ids->size() : 0; i < ids.size(); ++i) {
            if (!known.insert(ids[i].as_string()).second) fail(CARD_MAPPINGS_NOT_APPEND_ONLY);
        }
        previous_ids = &ids;

        const Value& type = entry["patch_type"];
        // A missing type is filled in by place: "bootstrap" for the first entry, "content" for a
        // later one. Another kind of value becomes empty text and goes through the same lookup.
        const std::string_view type_text = type.is_null() ? (first ? "bootstrap" : "content")
                                           : type.is_string() ? std::string_view(type.as_string())
                                                              : std::string_view();
        if (!known_patch_type(type_text)) fail(UNSUPPORTED_PATCH_TYPE);
        if (first && type_text != "bootstrap") fail(FIRST_ENTRY_NOT_BOOTSTRAP);

        const Value& changed = entry["changed_card_ids"];
        // This leaves the rest of the loop body, so a check added below would be skipped for
        // entries without changed cards.
        if (changed.is_null()) continue;
        if (!changed.is_sequence()) fail(CHANGED_CARDS_OUTSIDE_COLLECTION);
        for (const Value& id : changed.items()) {
            // The set already holds this entry's own ids, so a patch may list a card that it adds
            // itself.
            if (!id.is_string() || !known.contains(id.as_string())) fail(CHANGED_CARDS_OUTSIDE_COLLECTION);
        }
    }
    // Writing and parsing again gives a value that shares nothing with the caller's template.
    return parse_json(write_json(template_value, JsonFormat::compact()));
}

namespace {

// The last entry at or before the play time, checked against now and the bootstrap.
const Value& entry_in_force(std::span<const TimedEntry> entries, double at, double now) {
    if (at > now) fail(FUTURE);
    if (at < entries.front().first) fail(BEFORE_BOOTSTRAP);
    // The check above ensures that the bootstrap is in force at least, so there is always a
    // result.
    const Value* in_force = &entries.front().second;
    for (const auto& [seconds, entry] : entries) {
        // The last match in list order wins, so the entries must be chronological. With times 10,
        // 20 and 30, a game at 25 gets the entry of 20, and a game at exactly 30 gets that of 30.
        if (seconds <= at) in_force = &entry;
    }
    return *in_force;
}

void check_deck_size(const std::vector<std::int64_t>& positions, std::int64_t copies,
                     std::span<const DeckSizeRule> rules) {
    if (copies == DEFAULT_DECK_SIZE) return;
    for (const DeckSizeRule& rule : rules) {
        // The size alone is not enough: the deck must also contain the card that permits it. The
        // binary search needs ascending positions, as mask_positions returns them.
        if (rule.size == copies && std::binary_search(positions.begin(), positions.end(), rule.position)) return;
    }
    // No rule matched from here on; the size only decides which message is thrown.
    if (copies == 20) fail(PLAYER_DECK_20_WITHOUT_AZALINA);
    if (copies == 40) fail(PLAYER_DECK_40_WITHOUT_RAFAAM);
    fail(INVALID_PLAYER_DECK_SIZE);
}

}  // namespace

std::vector<TimedEntry> timed_entries(const Value& timeline) {
    const std::vector<const Value*> entries = timeline_entries(timeline);
    std::vector<TimedEntry> timed;
    timed.reserve(entries.size());
    // The entries are stored as values beside their times, in timeline order with the bootstrap
    // first, as entry_in_force and card_evidence_deprecated expect.
    for (const Value* entry : entries) timed.emplace_back(timestamp((*entry)["effective_at"]), *entry);
    return timed;
}

std::vector<DeckSizeRule> special_deck_rules(const Value& timeline) {
    std::vector<DeckSizeRule> rules;
    const Value& special = timeline["deck_size_rules"]["special"];
    // Without a list of special rules the result is empty, and check_deck_size then accepts the
    // default size alone.
    if (!special.is_sequence()) return rules;
    for (const Value& rule : special.items()) {
        const auto size = read_int(rule["size"]);
        const auto position = read_int(rule["position"]);
        // A rule with an unreadable size or position is passed over rather than failing the
        // timeline.
        if (size && position) rules.push_back({*size, *position});
    }
    return rules;
}

Value resolve(const Value& timeline, const Value& played_at, double now) {
    const double at = timestamp(played_at);
    // Tested before the timeline is read, so a future time gives this error even when the timeline
    // itself is malformed.
    if (at > now) fail(FUTURE);
    // The reference points into a temporary list. Returning by value copies the entry before that
    // list is destroyed.
    return entry_in_force(timed_entries(timeline), at, now);
}

void remember_written_mask(std::string_view text, std::string_view bytes, std::span<const std::uint32_t> nonzero) {
    // The caller must pass the bytes that the text decodes to, since later reads of an equal text
    // take them without decoding.
    WrittenMask& slot = written_masks.masks[written_masks.next];
    // The index runs 0, 1, 2, 3 and back to 0.
    written_masks.next = (written_masks.next + 1) % WRITTEN_MASKS;
    slot.text.assign(text);
    slot.bytes.assign(bytes);
    slot.nonzero.assign(nonzero.begin(), nonzero.end());
}

MaskPositions mask_positions(const Value& mask, std::int64_t width) {
    std::string decoded;
    const WrittenMask* written = nullptr;
    const std::string_view bytes = checked_mask_bytes(mask, width, decoded, &written);
    MaskPositions result;
    const std::int64_t positions = width / 2;
    const auto read_byte = [&](std::size_t k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        for (std::int64_t slot = 0; slot < 4; ++slot) {
            const std::int64_t position = static_cast<std::int64_t>(k) * 4 + slot;
            // The last byte can hold fewer than four positions: width 10 has 5 positions, so byte
            // 1 holds position 4 alone.
            if (position >= positions) break;
            // Each position has two bits, where 1 is one copy and 3 is two; 2 would be a second
            // copy without a first and is refused. Byte 0x0D at k = 2 gives one copy at position 8
            // and two at position 9, so 3 copies in all.
            const unsigned pair = (byte >> (2 * slot)) & 3U;
            if (pair == 2) fail(INVALID_MASK);
            if (pair == 0) continue;
            result.positions.push_back(position);
            result.copies += pair == 3 ? 2 : 1;
        }
    };
    // A text this thread wrote knows where its bytes other than zero are.
    if (written != nullptr) {
        // Two positions to a byte is only a size estimate; the list still grows if a byte holds
        // more.
        result.positions.reserve(written->nonzero.size() * 2);
        for (const std::uint32_t k : written->nonzero) read_byte(k);
        return result;
    }
    // Four positions to a byte; a deck occupies a few dozen of thousands, so
    // most bytes are zero: runs of 32 are passed over four words at a time.
    const auto word_at = [&bytes](std::size_t k) {
        std::uint64_t word = 0;
        // memcpy reads eight bytes at any alignment. Their order within the word does not matter,
        // because the word is only compared with zero.
        std::memcpy(&word, bytes.data() + k, sizeof word);
        return word;
    };
    // The bytes are visited in ascending order, which keeps the positions sorted. The two inner
    // loops jump over zero runs, and the tail shorter than eight bytes is checked byte by byte.
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        while (k + 32 <= bytes.size() && (word_at(k) | word_at(k + 8) | word_at(k + 16) | word_at(k + 24)) == 0) k += 32;
        while (k + 8 <= bytes.size() && word_at(k) == 0) k += 8;
        // The jumps can land exactly on the end, where reading a byte would be out of range.
        if (k >= bytes.size()) break;
        if (bytes[k] != '\0') read_byte(k);
    }
    return result;
}

void validate_player_deck_size(const std::vector<std::int64_t>& positions, std::int64_t copies,
                               const Value& timeline) {
    check_deck_size(positions, copies, special_deck_rules(timeline));
}

Value validate_match(const Value& match, const Value& timeline, double now) {
    // The spans handed back by the callback point at these two vectors, so they are declared out
    // here to live until the inner call has returned.
    std::vector<TimedEntry> entries;
    std::vector<DeckSizeRule> rules;
    return validate_match(
        match, timeline,
        [&] {
            entries = timed_entries(timeline);
            rules = special_deck_rules(timeline);
            return TimelineReads{entries, rules};
        },
        now);
}

Value validate_match(const Value& match, const Value& timeline, const std::function<TimelineReads()>& reads,
                     double now) {
    if (const Value* region = match.find("region"); region != nullptr && !is_empty_value(*region)) {
        // The region must already be in canonical form: "eu" is refused here, although
        // normalize_region would accept it.
        if (!region->is_string() || !one_of(REGIONS, region->as_string())) fail(INVALID_REGION);
    }

    if (!one_of(CLASS_NAMES, class_key(field_text(match["player_class"])))) fail(INVALID_CLASS);
    // An empty opponent class is allowed, while the player's class above is looked up even when it
    // is absent.
    if (const Value& opponent = match["opponent_class"]; !is_empty_value(opponent)) {
        if (!one_of(CLASS_NAMES, class_key(text_form(opponent)))) fail(INVALID_CLASS);
    }

    if (const Value& result = match["result"];
        !result.is_string() || (result.as_string() != "win" && result.as_string() != "loss")) {
        fail(INVALID_RESULT);
    }

    const std::string league = class_key(std::string(trim(field_text(match["rank_league"]))));
    if (!league.empty() && !one_of(MATCH_LEAGUES, league)) fail(INVALID_RANK);
    // The Legend position is checked only for a match in that league; with another league its
    // value is ignored here.
    if (const Value& legend_rank = match["legend_rank"]; league == "LEGEND" && !is_empty_value(legend_rank)) {
        const auto rank = legend_rank_number(legend_rank);
        if (!rank || *rank < 1 || *rank > MAX_LEGEND_RANK) fail(INVALID_RANK);
    }

    const Value& played_at = match["played_at"];
    if (!played_at.is_string()) fail(INVALID_MATCH_TIMESTAMP);
    const double at = timestamp(played_at);
    // This precedes the call to reads, so a game in the future is refused without reading the
    // timeline.
    if (at > now) fail(FUTURE);
    const TimelineReads read = reads();
    // A copy, because it is returned after the spans behind it may have gone.
    Value entry = entry_in_force(read.entries, at, now);

    if (whole_number(required(match, "universe_id"), "universe_id") !=
        whole_number(required(timeline, "universe_id"), "universe_id")) {
        fail(WRONG_UNIVERSE);
    }

    // The timeline's width governs. The match must state the same one before its masks are read,
    // since the width decides how many bytes they must have.
    const std::int64_t width = whole_number(required(timeline, "mask_bits"), "mask_bits");
    if (whole_number(required(match, "mask_bits"), "mask_bits") != width ||
        !(required(match, "collection_hash") == required(timeline, "collection_hash"))) {
        fail(STALE_COLLECTION);
    }

    const Value& deck_mask = required(match, "player_deck_mask");
    const MaskPositions deck = mask_positions(deck_mask, width);
    check_deck_size(deck.positions, deck.copies, read.size_rules);

    const Value& observed_mask = match["opponent_observed_mask"];
    // An unseen opponent deck counts as no cards. What was seen has no size rule, as it may be
    // only part of a deck.
    const MaskPositions observed = is_empty_value(observed_mask) ? MaskPositions{} : mask_positions(observed_mask, width);

    const std::int64_t card_count = whole_number(required(entry, "card_count"), "card_count");
    for (const MaskPositions* side : {&deck, &observed}) {
        // Positions are sorted, so the last is the largest. With a card count of 100 the highest
        // allowed is 99, and a card added by a later patch is refused for an earlier game.
        if (!side->positions.empty() && side->positions.back() >= card_count) fail(CARD_UNAVAILABLE);
    }

    // Only an entry that takes effect after the game can invalidate it; the
    // masks were read strictly above, so their bits are read only then.
    const bool later_entry = std::any_of(read.entries.begin(), read.entries.end(),
                                         [at](const TimedEntry& timed) { return timed.first > at; });
    if (later_entry &&
        card_evidence_deprecated(at, decode_mask(deck_mask) | decode_mask(observed_mask), read.entries)) {
        fail(INVALIDATED_BY_PATCHES);
    }
    return entry;
}

std::string fingerprint_text(const Value& match, const Value& user_id) {
    std::vector<Value::Entry> record{
        {"played_at", Value(utc(match["played_at"]))},
        {"player_class", match["player_class"]},
        {"player_deck_mask", Value(fingerprint_mask(match["player_deck_mask"]))},
        {"opponent_class", match["opponent_class"]},
        {"opponent_observed_mask", Value(fingerprint_mask(match["opponent_observed_mask"]))},
        {"result", match["result"]},
        {"rank_league", match["rank_league"]},
        {"legend_rank", match["legend_rank"]},
    };
    // An unknown region is left out instead of being written as "UNKNOWN", so a match without a
    // region and one with an unrecognized region give the same text.
    if (std::string region = normalize_region(match["region"]); region != UNKNOWN_REGION) {
        record.emplace_back("region", Value(std::move(region)));
    }
    record.emplace_back("user_id", Value(text_form(user_id)));
    record.emplace_back("universe_id", whole_number(required(match, "universe_id"), "universe_id"));
    record.emplace_back("source", "hdt");
    // Sorted keys, no blanks, text kept as UTF-8: the form the publisher
    // digests.
    const JsonFormat format{",", ":", true, false, std::nullopt};
    return write_json(Value::map(std::move(record)), format);
}

std::string fingerprint(const Value& match, const Value& user_id) {
    return sha256_hex(fingerprint_text(match, user_id));
}

Value widen_match(const Value& match, std::int64_t new_width) {
    const Value& stated = match["mask_bits"];
    // A match that states no width is taken to have the new one already, so its masks must fit
    // that size.
    const std::int64_t old_width = is_empty_value(stated) ? new_width : whole_number(stated, "mask_bits");
    // Masks are only ever extended, since narrowing could cut off cards.
    if (old_width > new_width) fail(STALE_COLLECTION);
    const std::size_t new_bytes = byte_count(new_width);

    MutableValue copy = thaw(match);
    copy["mask_bits"] = new_width;
    for (const std::string_view field : {"player_deck_mask", "opponent_observed_mask"}) {
        const Value& mask = match[field];
        // An empty mask stays as it was and is not turned into a run of zero bytes.
        if (is_empty_value(mask)) continue;
        (void)mask_positions(mask, old_width);
        // The strict check at the old width has just passed, so the value is text that decodes to
        // the expected size.
        std::string bytes = base64_decode(mask.as_string());
        // Position i lies in byte i / 4, so zero bytes added at the end move no card. Going from
        // width 16 to 40 turns 2 bytes into 5.
        bytes.resize(new_bytes, '\0');
        copy[field] = base64_encode(bytes);
    }
    return freeze(std::move(copy));
}

}  // namespace lorvane::contract
