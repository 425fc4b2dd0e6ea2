/*
 * Turns one parsed game node into an import row or a normalized record value. The shared work is
 * done in read_row: it finds the wanted children in one pass, resolves the identity and the start
 * time, then reads result, format, ranks and cards into an ImportedGameRow. row() returns that row
 * as a map, while decode() sends it on through normalization with the decoder's clock and zone. A
 * ValueError gives up the whole game, so no half-read row comes out. Field texts are handled as
 * views into the node, which must stay alive and unchanged during a call.
 */
#include "store/imports/hdt/hdt_game_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "contract/timeline.h"
#include "contract/timestamps.h"
#include "store/records/domain.h"
#include "store/records/match_record.h"
#include "store/records/record_identity.h"

namespace lorvane::store {

namespace {

// Lowest bracket first, ten star levels to each: read_row finds the bracket by dividing, so the
// order carries meaning. HdtFixedValues lists the elements one by one and has to follow a change
// of size here.
constexpr std::array<std::string_view, 5> STAR_BRACKETS{"Bronze", "Silver", "Gold", "Platinum", "Diamond"};
// Compared exactly, case included, so "wild" ends up as Unknown.
constexpr std::array<std::string_view, 3> FORMATS{"Standard", "Wild", "Twist"};
constexpr std::string_view UNKNOWN = "Unknown";

// The first `count` characters (code points; a stray byte counts as one).
std::string first_characters(std::string_view text, std::size_t count) {
    // A byte offset, while `taken` counts characters: for a two-byte letter followed by "1" and a
    // count of 1, it ends at 2 and the letter is kept whole.
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
        const auto decoded = utf8::decode(text, at);
        // Length 0 means that nothing could be decoded here. Without the step of one byte, the
        // rest of the count would be spent on this same byte and the text cut off before it.
        at += decoded.length == 0 ? 1 : decoded.length;
    }
    return std::string(text.substr(0, at));
}

// "Demon Hunter" → "DEMONHUNTER".
std::string class_key(std::string_view hero) {
    std::string key;
    // A byte of a multi-byte character fails this test whether char is signed (it is negative) or
    // unsigned (it is 0x80 or more). An empty hero passes and gives an empty key.
    if (std::all_of(hero.begin(), hero.end(), [](char c) { return c > 0 && c < 0x7F; })) {
        // ASCII: upper case is that of its letters.
        key.reserve(hero.size());
        for (const char c : hero) {
            if (c != ' ' && c != '_') key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
        return key;
    }
    // Dropping single bytes after upper-casing cannot split a character: in UTF-8, a space or
    // underscore byte does not occur inside a longer sequence.
    for (const char c : upper_case(hero)) {
        if (c != ' ' && c != '_') key.push_back(c);
    }
    return key;
}

// Empty text counts as 0, which read_row takes as "no rank" for both fields that use this. Text
// that is present but not a number throws, with the field's name at the end of the message.
std::int64_t whole_number(std::string_view text, std::string_view name) {
    if (text.empty()) return 0;
    const auto number = read_int(Value(text));
    if (!number) throw ValueError(std::string(contract::INVALID_WHOLE_NUMBER) + std::string(name));
    return *number;
}

// A card count as read_int reads its text; a few plain digits directly.
std::optional<std::int64_t> hdt_card_count(std::string_view text) {
    // Nine digits give at most 999,999,999, so the sum below cannot overflow. Anything longer,
    // signed or spaced goes to read_int. Empty text would pass as 0 here, which is why
    // collect_cards handles a missing count before it calls this.
    if (text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t count = 0;
        for (const char c : text) count = count * 10 + (c - '0');
        return count;
    }
    return read_int(Value(text));
}

// Whether the text is that very name, compared as a few words.
template <std::size_t N>
bool hdt_named(std::string_view text, const char (&name)[N]) noexcept {
    // N includes the literal's closing zero byte, hence N - 1. The size is compared first, so
    // memcmp does not read past the end of a shorter text.
    return text.size() == N - 1 && std::memcmp(text.data(), name, N - 1) == 0;
}

// HdtGameDecoder::text of a card's field, as a view into the card: the
// field's child text when there is one, else its trimmed attribute, else
// empty text.
template <std::size_t N>
std::string_view hdt_card_field(const HdtNode& card, const char (&name)[N]) {
    // A child with empty text does not hide the attribute of the same name; the search goes on
    // below. Child text is returned as it stands, and only the attribute is trimmed here.
    if (!card.children.empty()) {
        if (const HdtNode* child = card.child(name); child != nullptr && !child->text.empty()) return child->text;
    }
    for (const auto& [key, value] : card.attributes) {
        if (hdt_named(key, name)) return hdt_trim(value);
    }
    return {};
}

// The entry {"id", "count"} of a card. The same cards come back game after
// game: each thread keeps the entries it made (values are immutable), so a
// game's lists share them instead of allocating each card anew. The kept
// entries sit in one open-addressed table of short ids with the entries of
// the counts 1 and 2 (the counts a deck holds); other ids and counts are
// made each time.
class HdtCardEntries {
public:
    // The id must not be empty, because size 0 marks a free slot; collect_cards refuses empty ids
    // before it gets here. The result is a Value of the caller's own, so it stays valid when the
    // table is later grown or started over.
    Value entry(std::string_view id, std::int64_t count) {
        if (id.size() > LONGEST_ID || count < 1 || count > 2) return make(id, count);
        const std::uint64_t hash = hash_of(id);
        // Has to come before find: growing replaces the vector, which would leave a slot reference
        // dangling. It also makes the first table (0 >= 0 on the first call) and keeps a quarter
        // of the slots free, which find needs in order to stop. With 1024 slots it grows once 768
        // are used.
        if (used_ >= slots_.size() / 4 * 3) grow();
        Slot& slot = find(hash, id);
        if (slot.size == 0) {
            // Counts slots, not entries: one id with both of its counts uses a single slot.
            ++used_;
            slot.hash = hash;
            slot.size = static_cast<std::uint8_t>(id.size());
            std::memcpy(slot.id.data(), id.data(), id.size());
        }
        // Count 1 lies at index 0 and count 2 at index 1. Each is made when first asked for, and
        // null means it has not been made yet.
        Value& kept = slot.entries[static_cast<std::size_t>(count - 1)];
        if (kept.is_null()) kept = make(id, count);
        return kept;
    }

private:
    // Has to stay within 255, since a slot keeps the length in one byte.
    static constexpr std::size_t LONGEST_ID = 30;
    // Both table sizes must be powers of two, because find wraps with a mask. Four doublings lead
    // from 1024 to 16,384.
    static constexpr std::size_t FIRST_SLOTS = 1024;
    static constexpr std::size_t MOST_SLOTS = 16'384;
    // The full hash is kept so that find can reject most other ids without comparing their bytes,
    // and so that grow can place a slot again without hashing its id.
    struct Slot {
        std::uint64_t hash = 0;
        std::array<char, LONGEST_ID> id{};
        std::uint8_t size = 0;
        std::array<Value, 2> entries;
    };

    // The id read eight bytes at a time (the last word overlapping the one
    // before), mixed so that its upper bits place it.
    static std::uint64_t hash_of(std::string_view id) noexcept {
        std::uint64_t hash = id.size();
        if (id.size() < 8) {
            // Two halves that overlap, or the bytes one by one.
            std::uint64_t word = 0;
            // For 4 to 7 bytes the two reads together cover each byte: with 6, the head takes
            // bytes 0 to 3 and the tail 2 to 5. The length that seeds the hash sets apart ids of
            // different sizes that would give the same word.
            if (id.size() >= 4) {
                std::uint32_t head = 0;
                std::uint32_t tail = 0;
                std::memcpy(&head, id.data(), 4);
                std::memcpy(&tail, id.data() + id.size() - 4, 4);
                word = head | static_cast<std::uint64_t>(tail) << 32;
            } else {
                for (const char c : id) word = word << 8 | static_cast<unsigned char>(c);
            }
            hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
        } else {
            std::size_t at = 0;
            // The strict comparison leaves 1 to 8 bytes for the read after the loop. With 16 bytes
            // the loop takes 0 to 7 and the last read 8 to 15; with 17 the loop takes 0 to 15 and
            // the last read 9 to 16. With exactly 8 the loop does not run.
            for (; at + 8 < id.size(); at += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, id.data() + at, 8);
                hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
                hash ^= hash >> 29;
            }
            std::uint64_t word = 0;
            std::memcpy(&word, id.data() + id.size() - 8, 8);
            hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
        }
        // Multiplying carries changes upward only, so these shifts bring the high bits back down.
        // The place in the table is taken from bit 20 upward, up to 14 bits of it in the largest
        // table.
        hash ^= hash >> 32;
        hash *= 0xD6E8FEB86659FD93ULL;
        return hash ^ (hash >> 28);
    }

    static Value make(std::string_view id, std::int64_t count) {
        std::vector<Value::Entry> card;
        card.reserve(2);
        card.emplace_back("id", Value(id));
        card.emplace_back("count", Value(count));
        return Value::map(std::move(card));
    }

    // The slot of the id, or the empty one where it goes.
    Slot& find(std::uint64_t hash, std::string_view id) {
        // Needs a table that is not empty and has a free slot; entry sees to both by calling grow
        // first. Slots are not freed one by one, so the first empty slot in a run proves that the
        // id is not held.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(hash >> 20) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.size == 0 ||
                (slot.hash == hash && slot.size == id.size() && std::memcmp(slot.id.data(), id.data(), id.size()) == 0)) {
                return slot;
            }
        }
    }

    // Twice the slots, up to the most; when full, it starts over rather than
    // grow without bound.
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_ = std::vector<Slot>(old.empty() ? FIRST_SLOTS : std::min(old.size() * 2, MOST_SLOTS));
        used_ = 0;
        // The new, empty table is already in place, so returning here drops the kept entries. This
        // happens at 12,288 used slots of 16,384. Card lists built earlier hold their own Values
        // and are not affected.
        if (old.size() >= MOST_SLOTS) return;
        for (Slot& slot : old) {
            if (slot.size == 0) continue;
            // The old ids are all different, so find returns a free slot here. The id view points
            // into the old slot, which is still intact because the move happens in the assignment,
            // after find has returned.
            find(slot.hash, std::string_view(slot.id.data(), slot.size)) = std::move(slot);
            ++used_;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

Value hdt_card_entry(std::string_view id, std::int64_t count) {
    // One table for each thread needs no lock. It lives until its thread ends, so a long-lived
    // worker keeps its entries between imports.
    thread_local HdtCardEntries made;
    return made.entry(id, count);
}

// Walks depth first and appends to `cards`, so a Card nested in another follows its parent, and
// elements of other names are simply passed through. `list` serves the error message only.
void collect_cards(const HdtNode& node, Value::Items& cards, std::string_view list) {
    for (const HdtNode& child : node.children) {
        if (hdt_named(child.name, "Card")) {
            const std::string_view id = hdt_card_field(child, "Id");
            const std::string_view count_text = hdt_card_field(child, "Count");
            // A card without a count stands for one copy. A count that is present must be a number
            // from 1 to 100: "0", "101" or a word makes the whole game fail below.
            std::optional<std::int64_t> count = count_text.empty() ? std::optional<std::int64_t>(1)
                                                                   : hdt_card_count(count_text);
            if (id.empty() || !count || *count < 1 || *count > 100) {
                throw ValueError(std::string(HDT_INVALID_CARDS_PREFIX) + std::string(list) +
                                 std::string(HDT_INVALID_CARDS_SUFFIX));
            }
            cards.push_back(hdt_card_entry(id, *count));
        }
        if (!child.children.empty()) collect_cards(child, cards, list);
    }
}

// Every `Card` inside every direct container of the list's name, in
// document order; `first` is the first such container (null without one)
// and `containers` their number.
Value card_list(const HdtNode& game, std::string_view list, const HdtNode* first, std::size_t containers) {
    Value::Items cards;
    // The usual single container is read straight from the pointer found earlier, with no further
    // scan of the game. With none, `first` is null and must not be used; the loops below then
    // match nothing and the list comes out empty.
    if (containers == 1) {
        cards.reserve(first->children.size());
        collect_cards(*first, cards, list);
        return Value::list(std::move(cards));
    }
    for (const HdtNode& container : game.children) {
        if (container.name == list) cards.reserve(cards.size() + container.children.size());
    }
    for (const HdtNode& container : game.children) {
        if (container.name == list) collect_cards(container, cards, list);
    }
    return Value::list(std::move(cards));
}

// The fields a record is made of, each the first direct child of its name,
// found in one pass over the game's children.
enum class HdtField : std::uint8_t {
    // The values index HDT_FIELD_NAMES and HdtGameFields::first. `count` has to stay last, as it
    // gives both their size and the answer for "no such field".
    game_id,
    start_time,
    result,
    format,
    legend_rank,
    star_level,
    hearthstone_build,
    player_hero,
    opponent_hero,
    game_mode,
    game_type,
    region,
    rank,
    count
};

// In the order of HdtField. These names are used to look up attributes, while children are matched
// in hdt_field_named, so a new field needs both places. A name left out at the end would still
// compile, as an empty text.
constexpr std::array<std::string_view, static_cast<std::size_t>(HdtField::count)> HDT_FIELD_NAMES{
    "GameId",  "StartTime",  "Result",     "Format",   "LegendRank", "StarLevel", "HearthstoneBuild",
    "PlayerHero", "OpponentHero", "GameMode", "GameType", "Region", "Rank"};

// The field a direct child of a game stands for, by its name; count for
// any other name.
HdtField hdt_field_named(std::string_view name) noexcept {
    // Choosing by length first leaves at most four comparisons for a name. A name listed under the
    // wrong length would never match, so count its letters when adding one.
    switch (name.size()) {
        case 4:
            if (hdt_named(name, "Rank")) return HdtField::rank;
            break;
        case 6:
            if (hdt_named(name, "GameId")) return HdtField::game_id;
            if (hdt_named(name, "Result")) return HdtField::result;
            if (hdt_named(name, "Format")) return HdtField::format;
            if (hdt_named(name, "Region")) return HdtField::region;
            break;
        case 8:
            if (hdt_named(name, "GameMode")) return HdtField::game_mode;
            if (hdt_named(name, "GameType")) return HdtField::game_type;
            break;
        case 9:
            if (hdt_named(name, "StartTime")) return HdtField::start_time;
            if (hdt_named(name, "StarLevel")) return HdtField::star_level;
            break;
        case 10:
            if (hdt_named(name, "LegendRank")) return HdtField::legend_rank;
            if (hdt_named(name, "PlayerHero")) return HdtField::player_hero;
            break;
        case 12:
            if (hdt_named(name, "OpponentHero")) return HdtField::opponent_hero;
            break;
        case 16:
            if (hdt_named(name, "HearthstoneBuild")) return HdtField::hearthstone_build;
            break;
        default:
            break;
    }
    return HdtField::count;
}

// Holds plain pointers into the game node and owns nothing: the node must outlive it, and its
// children must not be moved meanwhile.
struct HdtGameFields {
    std::array<const HdtNode*, static_cast<std::size_t>(HdtField::count)> first{};
    const HdtNode* game = nullptr;
    // The card containers: the first of each list and how many there are.
    const HdtNode* player_cards = nullptr;
    const HdtNode* opponent_cards = nullptr;
    std::size_t player_containers = 0;
    std::size_t opponent_containers = 0;

    explicit HdtGameFields(const HdtNode& node) : game(&node) {
        for (const HdtNode& child : node.children) {
            const HdtField field = hdt_field_named(child.name);
            if (field != HdtField::count) {
                // A reference to the array's element, so the assignment below fills it. The first
                // child of a name wins, even when it is empty: of two Result elements the second
                // is ignored.
                const HdtNode*& kept = first[static_cast<std::size_t>(field)];
                if (kept == nullptr) kept = &child;
            } else if (hdt_named(child.name, "PlayerCards")) {
                // Each container is counted but only the first is remembered; card_list uses the
                // number to decide whether it has to scan the game again.
                if (player_containers++ == 0) player_cards = &child;
            } else if (hdt_named(child.name, "OpponentCards")) {
                if (opponent_containers++ == 0) opponent_cards = &child;
            }
        }
    }

    // As HdtGameDecoder::text, as a view into the game.
    [[nodiscard]] std::string_view text(HdtField field) const {
        const HdtNode* child = first[static_cast<std::size_t>(field)];
        // An empty child falls through to the attribute here, unlike in direct_text. For an empty
        // Region element beside a Region attribute, this returns the attribute.
        if (child != nullptr && !child->text.empty()) return child->text;
        if (const std::string_view* attribute = game->attribute(HDT_FIELD_NAMES[static_cast<std::size_t>(field)]);
            attribute != nullptr) {
            return hdt_trim(*attribute);
        }
        return {};
    }
    // As HdtGameDecoder::direct_text with an empty fallback.
    [[nodiscard]] std::string_view direct_text(HdtField field) const {
        // A child settles the matter even when it is empty: the attribute is then not looked at
        // and the result is empty text.
        if (const HdtNode* child = first[static_cast<std::size_t>(field)]; child != nullptr) return child->text;
        if (const std::string_view* attribute = game->attribute(HDT_FIELD_NAMES[static_cast<std::size_t>(field)]);
            attribute != nullptr) {
            return hdt_trim(*attribute);
        }
        return {};
    }
};

// HdtGameDecoder::direct_text with an empty fallback, as a view into the node.
std::string_view hdt_direct_view(const HdtNode& node, std::string_view name) {
    if (const HdtNode* child = node.child(name); child != nullptr) return child->text;
    if (const std::string_view* attribute = node.attribute(name); attribute != nullptr) {
        return hdt_trim(*attribute);
    }
    return {};
}

// The texts every decoded game may hold, made once and shared by every
// record (values are immutable).
struct HdtFixedValues {
    // `formats` and `brackets` must match FORMATS and STAR_BRACKETS index for index, because
    // read_row picks from them by position in those arrays.
    Value source{HDT_SOURCE};
    Value provider{PROVIDER_HDT};
    Value status{HDT_CLASSIFICATION_STATUS};
    Value won{std::string_view("WON")};
    Value lost{std::string_view("LOST")};
    Value tied{std::string_view("TIED")};
    Value unknown{UNKNOWN};
    std::array<Value, FORMATS.size()> formats{Value(FORMATS[0]), Value(FORMATS[1]), Value(FORMATS[2])};
    Value legend{LEGEND_RANK};
    Value unknown_rank{UNKNOWN_RANK};
    std::array<Value, STAR_BRACKETS.size()> brackets{Value(STAR_BRACKETS[0]), Value(STAR_BRACKETS[1]),
                                                     Value(STAR_BRACKETS[2]), Value(STAR_BRACKETS[3]),
                                                     Value(STAR_BRACKETS[4])};
};

const HdtFixedValues& hdt_fixed_values() {
    // Built on first use, once even when several threads arrive together, and only read
    // afterwards.
    static const HdtFixedValues values;
    return values;
}

}  // namespace

// A null zone selects the local one. The zone is kept as a plain pointer, so it must outlive the
// decoder.
HdtGameDecoder::HdtGameDecoder(const date::time_zone* zone, contract::TimeBucketClock clock)
    : zone_(zone != nullptr ? zone : contract::local_time_zone()), clock_(std::move(clock)) {}

// The fallback is used only when there is neither a child with text nor an attribute. An attribute
// of blanks gives empty text, not the fallback.
std::string HdtGameDecoder::text(const HdtNode& node, std::string_view name, std::string_view fallback) {
    if (const HdtNode* child = node.child(name); child != nullptr && !child->text.empty()) {
        return std::string(child->text);
    }
    if (const std::string_view* attribute = node.attribute(name); attribute != nullptr) {
        return std::string(trim(*attribute));
    }
    return std::string(fallback);
}

// Unlike text(), this returns the fallback whenever the value found is empty, whether from an
// empty child or a blank attribute.
std::string HdtGameDecoder::direct_text(const HdtNode& node, std::string_view name, std::string_view fallback) {
    const std::string_view value = hdt_direct_view(node, name);
    return std::string(value.empty() ? fallback : value);
}

// Reads the start without decoding the rest of the game. A caller that has it already can pass it
// to row() or decode() as `start`, and StartTime is then not parsed again.
UtcTime HdtGameDecoder::timestamp(const HdtNode& game) const {
    return contract::hdt_timestamp(hdt_direct_view(game, "StartTime"), zone_);
}

ImportedGameRow HdtGameDecoder::read_row(const HdtNode& game, std::string_view deck_name,
                                         std::optional<UtcTime> start) const {
    // The order of the steps decides which error a game with several faults reports: identity and
    // start come first, then the result, the two rank numbers and the two card lists.
    const HdtGameFields fields(game);
    MatchIdentity identity = MatchIdentityResolver::hdt(fields.text(HdtField::game_id));
    const UtcTime started = start ? *start : contract::hdt_timestamp(fields.direct_text(HdtField::start_time), zone_);

    const HdtFixedValues& fixed = hdt_fixed_values();
    ImportedGameRow row;
    // Lower-cased so that "Win" and "WIN" are the same. A draw adds to neither wins nor losses.
    // Any other text, empty included, throws.
    const std::string result_text = ascii_lower(fields.text(HdtField::result));
    if (result_text == "win") {
        row.result = fixed.won;
        row.wins = 1;
    } else if (result_text == "loss") {
        row.result = fixed.lost;
        row.losses = 1;
    } else if (result_text == "draw" || result_text == "tie") {
        row.result = fixed.tied;
    } else {
        throw ValueError(std::string(HDT_NO_RESULT));
    }

    const std::string_view format_text = fields.text(HdtField::format);
    row.format = fixed.unknown;
    for (std::size_t i = 0; i < FORMATS.size(); ++i) {
        if (format_text == FORMATS[i]) row.format = fixed.formats[i];
    }
    const std::int64_t legend = whole_number(fields.text(HdtField::legend_rank), "LegendRank");
    const std::int64_t stars = whole_number(fields.text(HdtField::star_level), "StarLevel");

    Value player_cards = card_list(game, "PlayerCards", fields.player_cards, fields.player_containers);
    Value opponent_cards = card_list(game, "OpponentCards", fields.opponent_cards, fields.opponent_containers);

    const std::string_view build = fields.text(HdtField::hearthstone_build);
    const std::string_view player_hero = fields.text(HdtField::player_hero);
    const std::string_view opponent_hero = fields.text(HdtField::opponent_hero);
    // Stays empty for a blank deck name, and import data records it that way, while row.deck falls
    // back to the hero and then to Unknown. `deck` may view this string, so it must not be moved
    // from before row.deck is set.
    const std::string deck_text = first_characters(trim(deck_name), HDT_LABEL_CHARACTERS);
    const std::string_view deck = !deck_text.empty()       ? std::string_view(deck_text)
                                  : !player_hero.empty()   ? std::string_view(player_hero)
                                                           : UNKNOWN;
    const std::string_view opponent = !opponent_hero.empty() ? std::string_view(opponent_hero) : UNKNOWN;
    std::string played_at_utc = iso_utc_text(started);

    std::vector<Value::Entry> data;
    data.reserve(10);
    data.emplace_back("game_id", Value(std::move(identity.source_identity)));
    data.emplace_back("game_mode", Value(fields.text(HdtField::game_mode)));
    data.emplace_back("game_type", Value(fields.text(HdtField::game_type)));
    data.emplace_back("build", Value(build));
    data.emplace_back("player_cards", std::move(player_cards));
    data.emplace_back("opponent_cards", std::move(opponent_cards));
    data.emplace_back("deck_name", Value(deck_text));
    data.emplace_back("region", Value(fields.text(HdtField::region)));
    data.emplace_back("rank", Value(fields.text(HdtField::rank)));
    data.emplace_back("star_level", Value(stars));

    row.id = Value(std::move(identity.record_id));
    row.game_key = Value(std::move(identity.game_key));
    row.source = fixed.source;
    row.import_provider = fixed.provider;
    row.import_data = Value::map(std::move(data));
    // The cut matters when the deck text came from the hero's name, which has not been shortened
    // yet.
    row.deck = Value(first_characters(deck, HDT_LABEL_CHARACTERS));
    row.opponent = Value(first_characters(opponent, HDT_LABEL_CHARACTERS));
    row.own_class = Value(class_key(player_hero.empty() ? UNKNOWN_CLASS : std::string_view(player_hero)));
    row.opponent_class = Value(class_key(opponent_hero.empty() ? UNKNOWN_CLASS : std::string_view(opponent_hero)));
    // The day is the first ten characters of the UTC text, so it can differ from the local date of
    // the game. It has to be taken before the next line moves that text away.
    row.played_at = Value(played_at_utc.substr(0, 10));
    row.played_at_utc = Value(std::move(played_at_utc));
    row.patch = build.empty() ? fixed.unknown : Value(std::string(HDT_BUILD_PREFIX) + std::string(build));
    // A legend rank above 0 wins over the star level, which then shows only in the import data.
    if (legend > 0) {
        row.rank = fixed.legend;
        row.legend_rank = legend;
    } else if (stars >= 1 && stars <= 50) {
        // Levels count down within a bracket. 1 star gives Bronze 10, 10 gives Bronze 1 and 11
        // gives Silver 10; 25 gives index 2 and 10 - 4, so Gold 6; 50 gives Diamond 1. The range
        // check above keeps the index within 0 to 4.
        row.rank = fixed.brackets[static_cast<std::size_t>((stars - 1) / 10)];
        row.rank_level = 10 - (stars - 1) % 10;
    } else {
        row.rank = fixed.unknown_rank;
    }
    row.incomplete = true;
    row.classification_status = fixed.status;
    return row;
}

// The row as read, without the normalization that decode() adds; the clock is not used.
Value HdtGameDecoder::row(const HdtNode& game, std::string_view deck_name, std::optional<UtcTime> start) const {
    return read_row(game, deck_name, start).map();
}

Value HdtGameDecoder::decode(const HdtNode& game, std::string_view deck_name, std::optional<UtcTime> start) const {
    const ImportedGameRow row = read_row(game, deck_name, start);
    // As normalize_record of row.map().
    std::string fallback_id = is_empty_value(row.id) ? uuid4() : std::string();
    // The clock is read once for each decoded game. A random id is made only for a row whose own
    // id is empty; otherwise an empty text is passed along.
    const MatchNormalizationContext context = MatchNormalizationContext::at(clock_.wall_time(), zone_, std::move(fallback_id));
    return normalize_imported_game(row, context).payload;
}

}  // namespace lorvane::store
