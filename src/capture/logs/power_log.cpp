#include "capture/logs/power_log.h"

#include <re2/re2.h>

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "capture/logs/log_text.h"

// How the decoder works
//
// A line is decoded by the first step that applies: the stream filter of the
// "L HH:MM:SS.f… Stream.Name() -" prefix, then meta data, meta data items,
// sub-spells, game creation, the setup-tag fast path, and the general step
// that combines every pattern whose marker the line holds.
//
// The frequent lines cost one pass or less: the prefix is read first, a line
// of an unfollowed stream returns the shared ignored event and a common setup
// tag its shared event straight from the prefix. Other lines get one pass that
// finds every marker at once: each marker holds an anchor byte ('=', '_', '[',
// '-'), the pass looks for those sixteen bytes at a time, rules most of them
// out by their neighbours and compares the marker text around the rest.
//
// The hot patterns are hand-written scanners over the bytes, with the match
// the leftmost, lazy-shortest rules of regular expressions give. Each stays
// linear in the line length: "literal, lazy part, completion" only needs the
// first literal of a line segment, because the lazy part spans every later
// one, so when the first has no completion none has. A segment ends at LF,
// which a lazy part cannot cross. The rare patterns (choices, sub-spells,
// player names) run on RE2, which is linear by construction.

namespace lorvane::capture {

namespace {

using log_text::is_digit;
using log_text::is_space;
using log_text::is_upper;
using log_text::is_word;
using log_text::read_digits;

constexpr std::size_t npos = std::string_view::npos;

using log_text::in;
constexpr std::uint8_t TAG_CHARS = log_text::UPPER | log_text::DIGIT | log_text::UNDERSCORE;
constexpr std::uint8_t ZONE_CHARS = log_text::UPPER | log_text::UNDERSCORE;
constexpr std::uint8_t STREAM_CHARS = log_text::WORD | log_text::STREAM_MARK;

constexpr bool is_tag_char(unsigned char c) noexcept { return in(c, TAG_CHARS); }
constexpr bool is_zone_char(unsigned char c) noexcept { return in(c, ZONE_CHARS); }

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define LORVANE_VECTOR_SCAN 1
// Sixteen bytes compared at once (SSE2 on x86-64, NEON on arm64); other
// compilers and byte orders take the byte loops.
using UnsignedBytes16 = unsigned char __attribute__((vector_size(16)));

// A compare result (each byte 0 or 0xff) as a 16-bit mask, bit k for byte k.
template <typename Mask>
unsigned bit_mask(const Mask& mask) noexcept {
#if defined(__SSE2__)
    __m128i bytes;
    std::memcpy(&bytes, &mask, sizeof bytes);
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
#else
    std::uint64_t halves[2];
    static_assert(sizeof(mask) == sizeof(halves));
    std::memcpy(halves, &mask, sizeof halves);
    // Gathers the top bit of each byte into the top byte of the product.
    constexpr std::uint64_t top_bits = 0x8080808080808080ULL;
    constexpr std::uint64_t gather = 0x0002040810204081ULL;
    const auto low = static_cast<unsigned>(((halves[0] & top_bits) * gather) >> 56);
    const auto high = static_cast<unsigned>(((halves[1] & top_bits) * gather) >> 56);
    return low | (high << 8);
#endif
}
#endif

// The M bytes at p equal those of the literal; M is known at compile time, so
// this compiles to a few word compares.
template <std::size_t M>
bool same_bytes(const unsigned char* p, const char* literal) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= M; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, literal + i, 8);
        if (a != b) return false;
    }
    if constexpr (M % 8 >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p + i, 4);
        std::memcpy(&b, literal + i, 4);
        if (a != b) return false;
        i += 4;
    }
    for (; i < M; ++i) {
        if (p[i] != static_cast<unsigned char>(literal[i])) return false;
    }
    return true;
}

class Line {
public:
    explicit Line(std::string_view text) noexcept
        : text_(text), bytes_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()) {}

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] unsigned char operator[](std::size_t i) const noexcept { return bytes_[i]; }
    [[nodiscard]] std::string_view view(Span span) const noexcept {
        return text_.substr(span.begin, span.end - span.begin);
    }
    [[nodiscard]] std::string text(Span span) const { return std::string(view(span)); }

    // The literal starts at `at`.
    [[nodiscard]] bool at(std::size_t at, std::string_view literal) const noexcept {
        return at <= size_ && size_ - at >= literal.size() && std::memcmp(bytes_ + at, literal.data(), literal.size()) == 0;
    }
    template <std::size_t N>
    [[nodiscard]] bool at(std::size_t at, const char (&literal)[N]) const noexcept {
        return at <= size_ && size_ - at >= N - 1 && same_bytes<N - 1>(bytes_ + at, literal);
    }
    // The first occurrence at or after `from` that ends at or before `limit`.
    [[nodiscard]] std::size_t find(std::string_view literal, std::size_t from, std::size_t limit) const noexcept {
        const std::size_t m = literal.size();
        if (from > limit || limit - from < m) return npos;
#ifdef LORVANE_VECTOR_SCAN
        if (m >= 2) {
            // Places where the first and the last byte both match, sixteen
            // at a time; only those are compared in full.
            const auto first = static_cast<unsigned char>(literal.front());
            const auto last = static_cast<unsigned char>(literal.back());
            const std::size_t starts_end = limit - m + 1;
            std::size_t i = from;
            for (; i + 16 <= starts_end; i += 16) {
                UnsignedBytes16 head, tail;
                std::memcpy(&head, bytes_ + i, 16);
                std::memcpy(&tail, bytes_ + i + m - 1, 16);
                for (unsigned hits = bit_mask((head == first) & (tail == last)); hits != 0; hits &= hits - 1) {
                    const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(hits));
                    if (std::memcmp(bytes_ + k + 1, literal.data() + 1, m - 2) == 0) return k;
                }
            }
            for (; i < starts_end; ++i) {
                if (bytes_[i] == first && bytes_[i + m - 1] == last &&
                    std::memcmp(bytes_ + i + 1, literal.data() + 1, m - 2) == 0) {
                    return i;
                }
            }
            return npos;
        }
#endif
        return text_.substr(0, limit).find(literal, from);
    }
    [[nodiscard]] std::size_t find(std::string_view literal, std::size_t from) const noexcept {
        return find(literal, from, size_);
    }
    [[nodiscard]] std::size_t find_byte(char byte, std::size_t from) const noexcept {
        if (from >= size_) return npos;
        const void* hit = std::memchr(bytes_ + from, byte, size_ - from);
        return hit == nullptr ? npos : static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes_);
    }

    template <typename Class>
    [[nodiscard]] std::size_t run_end(std::size_t from, Class in_class, std::size_t limit) const noexcept {
        while (from < limit && in_class(bytes_[from])) ++from;
        return from;
    }
    template <typename Class>
    [[nodiscard]] std::size_t run_end(std::size_t from, Class in_class) const noexcept {
        return run_end(from, in_class, size_);
    }
    // Digit runs eight bytes at a time: xor with "0" leaves 0..9 for a digit,
    // and adding 0x76 carries anything above 9 into the byte's top bit (the
    // lowest flagged byte is exact; carries only run upwards).
    [[nodiscard]] std::size_t digits_end(std::size_t from, std::size_t limit) const noexcept {
        for (; from + 8 <= limit; from += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes_ + from, 8);
            const std::uint64_t x = word ^ 0x3030303030303030ULL;
            const std::uint64_t flags = (x | (x + 0x7676767676767676ULL)) & 0x8080808080808080ULL;
            if (flags != 0) return from + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
        }
        return run_end(from, is_digit, limit);
    }
    [[nodiscard]] std::size_t digits_end(std::size_t from) const noexcept { return digits_end(from, size_); }
    // Blank runs eight bytes at a time; other white space goes byte by byte.
    [[nodiscard]] std::size_t spaces_end(std::size_t from) const noexcept {
        while (from + 8 <= size_) {
            std::uint64_t word;
            std::memcpy(&word, bytes_ + from, 8);
            const std::uint64_t x = word ^ 0x2020202020202020ULL;
            const std::uint64_t flags = (x | (x + 0x7f7f7f7f7f7f7f7fULL)) & 0x8080808080808080ULL;
            if (flags == 0) {
                from += 8;
                continue;
            }
            from += static_cast<std::size_t>(std::countr_zero(flags)) / 8;
            if (!is_space(bytes_[from])) return from;
            ++from;
        }
        return run_end(from, is_space);
    }
    [[nodiscard]] std::size_t non_spaces_end(std::size_t from, std::size_t limit) const noexcept {
        return run_end(from, [](unsigned char c) { return !is_space(c); }, limit);
    }
    [[nodiscard]] std::size_t non_spaces_end(std::size_t from) const noexcept { return non_spaces_end(from, size_); }
    [[nodiscard]] bool word_before(std::size_t at) const noexcept { return at > 0 && is_word(bytes_[at - 1]); }

    void set_has_newline() noexcept { has_newline_ = true; }
    [[nodiscard]] bool has_newline() const noexcept { return has_newline_; }
    // The position of the first LF at or after `from` (the size without one):
    // a lazy part that starts before it cannot reach past it.
    [[nodiscard]] std::size_t segment_end(std::size_t from) const noexcept {
        if (!has_newline_) return size_;
        if (from >= segment_from_ && from <= segment_end_) return segment_end_;
        const std::size_t end = find_byte('\n', from);
        segment_from_ = from;
        segment_end_ = end == npos ? size_ : end;
        return segment_end_;
    }

private:
    std::string_view text_;
    const unsigned char* bytes_;
    std::size_t size_;
    bool has_newline_ = false;
    mutable std::size_t segment_from_ = 1;
    mutable std::size_t segment_end_ = 0;
};

// ---------------------------------------------------------------------------
// Markers

enum Marker : unsigned {
    META_DATA,       // "META_DATA - Meta="
    INFO,            // "Info["
    SUB_SPELL,       // "SUB_SPELL_START"
    CREATE_GAME,     // " - CREATE_GAME"
    TAG,             // "tag="
    PLAYER_ID,       // "PlayerID="
    PLAYSTATE,       // "tag=PLAYSTATE value="
    GAME_TYPE,       // "GameType="
    FORMAT_TYPE,     // "FormatType="
    ENTITY_NAME,     // "[entityName="
    SHOW_ENTITY,     // "SHOW_ENTITY"
    UPDATING,        // " - Updating "
    FULL_ENTITY,     // "FULL_ENTITY"
    CHANGE_ENTITY,   // "CHANGE_ENTITY"
    TAG_CHANGE,      // "TAG_CHANGE Entity="
    PLAYER_ENTITY,   // "Player EntityID="
    GAME_ENTITY,     // "GameEntity EntityID="
    HIDE_ENTITY,     // "HIDE_ENTITY - "
    RUNNING,         // "tag=STATE value=RUNNING"
    BLOCK_START,     // "BLOCK_START"
    BLOCK_END,       // "BLOCK_END"
    SHUFFLE_DECK,    // "SHUFFLE_DECK"
    MARKER_COUNT
};

struct Markers {
    std::uint32_t found = 0;
    std::array<std::size_t, MARKER_COUNT> first;  // valid where `found` has the bit

    [[nodiscard]] bool has(Marker marker) const noexcept { return (found >> marker) & 1U; }
    [[nodiscard]] std::size_t at(Marker marker) const noexcept { return has(marker) ? first[marker] : npos; }
    void note(Marker marker, std::size_t position) noexcept {
        if (!has(marker)) {
            found |= 1U << marker;
            first[marker] = position;
        }
    }
};

enum Anchor : unsigned char { NONE, EQUALS, UNDERSCORE, BRACKET, DASH, NEWLINE };

constexpr std::array<unsigned char, 256> anchors = [] {
    std::array<unsigned char, 256> table{};
    table['='] = EQUALS;
    table['_'] = UNDERSCORE;
    table['['] = BRACKET;
    table['-'] = DASH;
    table['\n'] = NEWLINE;
    return table;
}();

// The literal ends just before `end`.
template <std::size_t N>
bool ends_at(const Line& line, std::size_t end, const char (&literal)[N]) noexcept {
    return end >= N - 1 && line.at(end - (N - 1), literal);
}

// Looks at the anchor byte at i and notes the markers it completes.
void note_anchor(Line& line, std::size_t i, Markers& markers) noexcept {
    const std::size_t n = line.size();
    switch (anchors[line[i]]) {
        case EQUALS: {
            if (i < 2) break;
            // The two bytes before "=" tell the markers apart.
            constexpr auto key = [](char a, char b) { return (static_cast<unsigned>(a) << 8) | static_cast<unsigned>(b); };
            switch ((static_cast<unsigned>(line[i - 2]) << 8) | line[i - 1]) {
                case key('a', 'g'):
                    if (ends_at(line, i, "tag")) {
                        markers.note(TAG, i - 3);
                        if (i + 1 < n && line[i + 1] == 'P' && line.at(i + 1, "PLAYSTATE value=")) {
                            markers.note(PLAYSTATE, i - 3);
                        }
                        if (i + 1 < n && line[i + 1] == 'S' && line.at(i + 1, "STATE value=RUNNING")) {
                            markers.note(RUNNING, i - 3);
                        }
                    }
                    break;
                case key('t', 'a'):
                    if (ends_at(line, i, "META_DATA - Meta")) markers.note(META_DATA, i - 16);
                    break;
                case key('I', 'D'):
                    if (ends_at(line, i, "PlayerID")) markers.note(PLAYER_ID, i - 8);
                    if (ends_at(line, i, "Player EntityID")) markers.note(PLAYER_ENTITY, i - 15);
                    if (ends_at(line, i, "GameEntity EntityID")) markers.note(GAME_ENTITY, i - 19);
                    break;
                case key('p', 'e'):
                    if (ends_at(line, i, "GameType")) markers.note(GAME_TYPE, i - 8);
                    if (ends_at(line, i, "FormatType")) markers.note(FORMAT_TYPE, i - 10);
                    break;
                case key('m', 'e'):
                    if (ends_at(line, i, "[entityName")) markers.note(ENTITY_NAME, i - 11);
                    break;
                case key('t', 'y'):
                    if (ends_at(line, i, "TAG_CHANGE Entity")) markers.note(TAG_CHANGE, i - 17);
                    break;
                default:
                    break;
            }
            break;
        }
        case UNDERSCORE: {
            if (i + 1 >= n) break;
            switch (line[i + 1]) {
                case 'E':
                    if (line.at(i + 1, "ENTITY")) {
                        if (ends_at(line, i, "SHOW")) markers.note(SHOW_ENTITY, i - 4);
                        if (ends_at(line, i, "FULL")) markers.note(FULL_ENTITY, i - 4);
                        if (ends_at(line, i, "CHANGE")) markers.note(CHANGE_ENTITY, i - 6);
                        if (ends_at(line, i, "HIDE") && line.at(i + 7, " - ")) markers.note(HIDE_ENTITY, i - 4);
                    } else if (line.at(i + 1, "END") && ends_at(line, i, "BLOCK")) {
                        markers.note(BLOCK_END, i - 5);
                    }
                    break;
                case 'S':
                    if (line.at(i + 1, "START") && ends_at(line, i, "BLOCK")) markers.note(BLOCK_START, i - 5);
                    if (line.at(i + 1, "SPELL_START") && ends_at(line, i, "SUB")) markers.note(SUB_SPELL, i - 3);
                    break;
                case 'D':
                    if (line.at(i + 1, "DECK") && ends_at(line, i, "SHUFFLE")) markers.note(SHUFFLE_DECK, i - 7);
                    break;
                default:
                    break;
            }
            break;
        }
        case BRACKET:
            if (ends_at(line, i, "Info")) markers.note(INFO, i - 4);
            break;
        case DASH:
            if (i > 0 && line[i - 1] == ' ' && i + 1 < n && line[i + 1] == ' ') {
                if (line.at(i + 2, "CREATE_GAME")) markers.note(CREATE_GAME, i - 1);
                if (line.at(i + 2, "Updating ")) markers.note(UPDATING, i - 1);
            }
            break;
        case NEWLINE:
            line.set_has_newline();
            break;
        default:
            break;
    }
}

// A quick test of the bytes around an anchor that rules out most of them:
// "=" after "ag", "ta", "ID", "pe", "me" or "ty"; "_" before "E", "S" or
// "D"; "[" after "o"; "-" between blanks before "C" or "U". It may let others
// pass.
constexpr std::uint64_t bit(unsigned k) { return std::uint64_t{1} << (k & 63); }
// Keeps the pairs before "=" in game logs ("id", "ue", "er", "ne", ...) apart
// from the marker pairs.
constexpr unsigned pair_hash(unsigned a, unsigned b) { return (a * 50) ^ b; }
constexpr std::uint64_t EQUALS_PAIRS = bit(pair_hash('a', 'g')) | bit(pair_hash('t', 'a')) | bit(pair_hash('I', 'D')) |
                                       bit(pair_hash('p', 'e')) | bit(pair_hash('m', 'e')) | bit(pair_hash('t', 'y'));
constexpr std::uint64_t UNDERSCORE_NEXT = bit('E') | bit('S') | bit('D');

inline bool may_complete(const Line& line, std::size_t i) noexcept {
    switch (line[i]) {
        case '=':
            return i >= 2 && ((EQUALS_PAIRS >> (pair_hash(line[i - 2], line[i - 1]) & 63)) & 1U) != 0;
        case '_':
            return i + 1 < line.size() && ((UNDERSCORE_NEXT >> (line[i + 1] & 63)) & 1U) != 0;
        case '[':
            return i >= 1 && line[i - 1] == 'o';
        case '-':
            return i >= 1 && line[i - 1] == ' ' && i + 2 < line.size() && line[i + 1] == ' ' &&
                   (line[i + 2] == 'C' || line[i + 2] == 'U');
        default:
            return true;
    }
}

// Finds the first occurrence of every marker that starts at or after `from`.
// Every marker holds one anchor byte at a fixed offset, so the first anchor
// that completes a marker is that marker's first occurrence.
Markers scan_markers(Line& line, std::size_t from, const char* bytes) {
    Markers markers;
    const std::size_t n = line.size();
    std::size_t i = from;
#ifdef LORVANE_VECTOR_SCAN
    for (; i + 16 <= n; i += 16) {
        UnsignedBytes16 block;
        std::memcpy(&block, bytes + i, 16);
        const auto hits = (block == '=') | (block == '_') | (block == '[') | (block == '-') | (block == '\n');
        for (unsigned bits = bit_mask(hits); bits != 0; bits &= bits - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(bits));
            if (may_complete(line, at)) note_anchor(line, at, markers);
        }
    }
#else
    (void)bytes;
#endif
    for (; i < n; ++i) {
        if (anchors[line[i]] != NONE && may_complete(line, i)) note_anchor(line, i, markers);
    }
    return markers;
}

// ---------------------------------------------------------------------------
// Shared constant events

constexpr std::array<std::string_view, 3> SETUP_TAGS = {"ZONE", "CONTROLLER", "CARDTYPE"};
constexpr std::array<std::string_view, 7> SETUP_VALUES = {"DECK", "PLAY", "HAND", "1", "2", "HERO", "MINION"};

using EventPtr = std::shared_ptr<const PowerLogEvent>;

const std::array<EventPtr, SETUP_TAGS.size() * SETUP_VALUES.size()>& setup_events() {
    // Never destroyed: the capture thread may still copy these events while
    // the process ends through exit() (Qt calls it when the display breaks).
    using SetupEvents = std::array<EventPtr, SETUP_TAGS.size() * SETUP_VALUES.size()>;
    static const SetupEvents& table = *new SetupEvents([] {
        SetupEvents events;
        for (std::size_t t = 0; t < SETUP_TAGS.size(); ++t) {
            for (std::size_t v = 0; v < SETUP_VALUES.size(); ++v) {
                PowerLogEvent event;
                event.tag = PowerTag{std::string(SETUP_TAGS[t]), std::string(SETUP_VALUES[v])};
                events[t * SETUP_VALUES.size() + v] = std::make_shared<const PowerLogEvent>(std::move(event));
            }
        }
        return events;
    }());
    return table;
}

// ---------------------------------------------------------------------------
// The line prefix "L HH:MM:SS.f… Stream.Name() -"

enum class Stream {
    power,            // GameState.DebugPrintPower()
    game,             // GameState.DebugPrintGame()
    entities_chosen,  // GameState.DebugPrintEntitiesChosen()
    choices,          // GameState.DebugPrintEntityChoices() or GameState.DebugPrintChoices()
    unfollowed,       // any other GameState. and every PowerTaskList. stream
    other,
};

struct Prefix {
    bool found = false;
    Span stream;
    Stream kind = Stream::other;
    bool stream_has_underscore = false;
    std::size_t dash = 0;
};

Stream stream_kind(std::string_view stream) noexcept {
    constexpr std::string_view game_state = "GameState.";
    if (stream.starts_with("PowerTaskList.")) return Stream::unfollowed;
    if (!stream.starts_with(game_state)) return Stream::other;
    const std::string_view method = stream.substr(game_state.size());
    if (method == "DebugPrintPower()") return Stream::power;
    if (method == "DebugPrintGame()") return Stream::game;
    if (method == "DebugPrintEntitiesChosen()") return Stream::entities_chosen;
    if (method == "DebugPrintEntityChoices()" || method == "DebugPrintChoices()") return Stream::choices;
    return Stream::unfollowed;
}

// "L HH:MM:SS." with a capital level letter.
bool clock_at(const Line& line, const char* bytes) noexcept {
    if (line.size() < 11 || !is_upper(line[0]) || line[1] != ' ' || line[10] != '.') return false;
    // "HH:MM:SS" in one word: xor with "00:00:00" leaves 0..9 for each digit
    // and 0 for each colon.
    std::uint64_t clock, pattern;
    std::memcpy(&clock, bytes + 2, 8);
    std::memcpy(&pattern, "00:00:00", 8);
    const std::uint64_t x = clock ^ pattern;
    constexpr std::uint64_t top_bits = 0x8080808080808080ULL;
    constexpr std::uint64_t above_nine = 0x7676767676767676ULL;  // carries a byte above 9 into its top bit
    std::uint64_t colons;
    std::memcpy(&colons, "\0\0\xff\0\0\xff\0\0", 8);
    return ((x | (x + above_nine)) & top_bits) == 0 && (x & colons) == 0;
}

Prefix read_prefix(const Line& line, const char* bytes) noexcept {
    Prefix prefix;
    if (!clock_at(line, bytes)) return prefix;
    std::size_t i = line.digits_end(11);
    if (i == 11 || i >= line.size() || line[i] != ' ') return prefix;
    const std::size_t stream_begin = ++i;
    constexpr std::size_t power_size = 27;  // "GameState.DebugPrintPower()"
    bool known = false;
    bool underscore = false;
    if (line.at(i, "GameState.DebugPrintPower()") &&
        !(i + power_size < line.size() && in(line[i + power_size], STREAM_CHARS))) {
        // The stream of most lines.
        i += power_size;
        known = true;
    } else {
        // Streams of other lines mostly start like these.
        if (line.at(i, "GameState.DebugPrint")) {
            i += 20;
        } else if (line.at(i, "PowerTaskList.")) {
            i += 14;
        }
        std::uint8_t seen = 0;
        while (i < line.size() && in(line[i], STREAM_CHARS)) seen |= log_text::CLASSES[line[i++]];
        underscore = (seen & log_text::UNDERSCORE) != 0;
        if (i == stream_begin) return prefix;
    }
    const std::size_t stream_end = i;
    i = line.spaces_end(i);
    if (i == stream_end || i >= line.size() || line[i] != '-') return prefix;
    prefix.found = true;
    prefix.stream = {stream_begin, stream_end};
    prefix.kind = known ? Stream::power : stream_kind(line.view(prefix.stream));
    prefix.stream_has_underscore = underscore;
    prefix.dash = i;
    return prefix;
}

// "-\s+tag=(ZONE|CONTROLLER|CARDTYPE) value=(DECK|PLAY|HAND|1|2|HERO|MINION)\s*$"
// from the prefix's dash: the index of the prepared event, or -1.
int setup_tag_line(const Line& line, std::size_t dash) noexcept {
    std::size_t i = line.spaces_end(dash + 1);
    if (i == dash + 1 || !line.at(i, "tag=") || i + 4 >= line.size()) return -1;
    i += 4;
    int tag = -1;
    switch (line[i]) {
        case 'Z':
            tag = 0;
            break;
        case 'C':
            tag = i + 1 < line.size() && line[i + 1] == 'O' ? 1 : 2;
            break;
        default:
            return -1;
    }
    const std::string_view tag_name = SETUP_TAGS[static_cast<std::size_t>(tag)];
    if (!line.at(i, tag_name) || !line.at(i + tag_name.size(), " value=")) return -1;
    i += tag_name.size() + 7;
    if (i >= line.size()) return -1;
    int value = -1;
    switch (line[i]) {
        case 'D': value = 0; break;
        case 'P': value = 1; break;
        case 'H': value = i + 1 < line.size() && line[i + 1] == 'A' ? 2 : 5; break;
        case '1': value = 3; break;
        case '2': value = 4; break;
        case 'M': value = 6; break;
        default: return -1;
    }
    const std::string_view value_text = SETUP_VALUES[static_cast<std::size_t>(value)];
    if (!line.at(i, value_text) || line.spaces_end(i + value_text.size()) != line.size()) return -1;
    return tag * static_cast<int>(SETUP_VALUES.size()) + value;
}

// ---------------------------------------------------------------------------
// Patterns that run on RE2: rare lines only.

re2::RE2::Options byte_options() {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

// \s is written out as the ASCII white space set, which RE2's own \s lacks
// the vertical tab of.
struct RarePatterns {
    re2::RE2 choice_header{R"(\bid=(\d+) Player=(.+?) (?:TaskList=\d* )?ChoiceType=(\w+))", byte_options()};
    re2::RE2 choice_option{R"(Entities\[(\d+)\]=.*?\bid=(\d+))", byte_options()};
    re2::RE2 choice_source{R"(\bSource=.*?\bid=(\d+))", byte_options()};
    re2::RE2 subspell{R"(Source=(?:\[.*?\bid=)?(\d+))", byte_options()};
    re2::RE2 player{R"(PlayerID=(\d+), PlayerName=(.+?)[\t\n\v\f\r ]*$)", byte_options()};
};

// Never destroyed: the live capture thread may still match a line while the
// process ends through exit().
const RarePatterns& rare() {
    static const RarePatterns& patterns = *new RarePatterns();
    return patterns;
}

template <typename... Groups>
bool search(const re2::RE2& pattern, std::string_view text, Groups*... groups) {
    return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, groups...);
}

std::string_view view(re2::StringPiece piece) { return std::string_view(piece.data(), piece.size()); }

// ---------------------------------------------------------------------------
// Scanners of the hot patterns. Each returns the spans of its groups for the
// leftmost match, or nothing.

// The first occurrence of `literal` in [from, limit) that has a word boundary
// before it (`sub_begin` counts as one) and a digit after it; the digits.
std::optional<Span> digits_after(const Line& line, std::string_view literal, std::size_t from, std::size_t limit,
                                 std::size_t sub_begin = npos) {
    for (std::size_t i = line.find(literal, from, limit); i != npos; i = line.find(literal, i + 1, limit)) {
        const std::size_t d = i + literal.size();
        if ((i == sub_begin || !line.word_before(i)) && d < limit && is_digit(line[d])) {
            return Span{d, line.digits_end(d, limit)};
        }
    }
    return std::nullopt;
}

// The first occurrence of `literal` (no boundary) followed by a run of the class.
template <typename Class>
std::optional<Span> run_after(const Line& line, std::string_view literal, std::size_t from, Class in_class) {
    for (std::size_t i = line.find(literal, from); i != npos; i = line.find(literal, i + 1)) {
        const std::size_t r = i + literal.size();
        if (r < line.size() && in_class(line[r])) return Span{r, line.run_end(r, in_class)};
    }
    return std::nullopt;
}

// "\bcardId=(\S*)" in [from, limit).
std::optional<Span> card_id_in(const Line& line, std::size_t from, std::size_t limit, std::size_t sub_begin = npos) {
    for (std::size_t i = line.find("cardId=", from, limit); i != npos; i = line.find("cardId=", i + 1, limit)) {
        if (i == sub_begin || !line.word_before(i)) return Span{i + 7, line.non_spaces_end(i + 7, limit)};
    }
    return std::nullopt;
}

struct EntitySpans {
    Span name, id, zone, card, player;
};

// "cardId=([^ ]*) player=(\d+)\]" at the first place at or after `from`
// within the segment.
std::optional<std::pair<Span, Span>> card_and_player(const Line& line, std::size_t from, std::size_t segment) {
    std::size_t c = line.find("cardId=", from, segment);
    while (c != npos) {
        const std::size_t card = c + 7;
        const std::size_t blank = line.find_byte(' ', card);
        if (blank == npos) return std::nullopt;
        if (line.at(blank, " player=")) {
            const std::size_t d = blank + 8;
            const std::size_t d_end = line.digits_end(d);
            if (d_end > d && d_end < line.size() && line[d_end] == ']') {
                return std::pair{Span{card, blank}, Span{d, d_end}};
            }
        }
        // Every later "cardId=" before that blank runs into the same blank.
        c = line.find("cardId=", blank + 1, segment);
    }
    return std::nullopt;
}

// "\[entityName=(.+?) id=(\d+) zone=([A-Z_]+).*?cardId=([^ ]*) player=(\d+)\]"
std::optional<EntitySpans> scan_entity(const Line& line, std::size_t first) {
    std::size_t s = first;
    while (s != npos) {
        const std::size_t name = s + 12;
        const std::size_t segment = line.segment_end(name);
        for (std::size_t p = line.find(" id=", name + 1, segment); p != npos; p = line.find(" id=", p + 1, segment)) {
            const std::size_t d = p + 4;
            const std::size_t d_end = line.digits_end(d);
            if (d_end == d || !line.at(d_end, " zone=")) continue;
            const std::size_t z = d_end + 6;
            const std::size_t z_end = line.run_end(z, is_zone_char);
            if (z_end == z) continue;
            // A later " id=" leaves a later place to search from, so when
            // this one finds no completion, no later one does.
            if (auto rest = card_and_player(line, z_end, segment)) {
                return EntitySpans{{name, p}, {d, d_end}, {z, z_end}, rest->first, rest->second};
            }
            break;
        }
        if (segment >= line.size()) break;
        s = line.find("[entityName=", segment + 1);
    }
    return std::nullopt;
}

// "TAG_CHANGE Entity=(.+?) tag=([A-Z0-9_]+) value=(\S+)"
struct TagChangeSpans {
    Span target, tag, value;
};

std::optional<TagChangeSpans> scan_tag_change(const Line& line, std::size_t first, std::size_t first_tag) {
    std::size_t s = first;
    while (s != npos) {
        const std::size_t target = s + 18;
        const std::size_t segment = line.segment_end(target);
        // Every " tag=" holds a "tag=", so the first one found by the marker
        // pass, when it comes late enough and follows a blank, is the first.
        const bool hint = first_tag != npos && first_tag >= target + 2 && first_tag < segment && line[first_tag - 1] == ' ';
        for (std::size_t p = hint ? first_tag - 1 : line.find(" tag=", target + 1, segment); p != npos;
             p = line.find(" tag=", p + 1, segment)) {
            const std::size_t t = p + 5;
            const std::size_t t_end = line.run_end(t, is_tag_char);
            const std::size_t v = t_end + 7;
            if (t_end > t && line.at(t_end, " value=") && v < line.size() && !is_space(line[v])) {
                return TagChangeSpans{{target, p}, {t, t_end}, {v, line.non_spaces_end(v)}};
            }
        }
        if (segment >= line.size()) break;
        s = line.find("TAG_CHANGE Entity=", segment + 1);
    }
    return std::nullopt;
}

// "TAG_CHANGE Entity=(.+?) tag=PLAYSTATE value=(WON|LOST|TIED)\s*$": the tail
// is fixed by the end of the line, so only one place can complete it.
std::optional<std::pair<Span, Span>> scan_result(const Line& line, std::size_t first_tag_change) {
    std::size_t end = line.size();
    while (end > 0 && is_space(line[end - 1])) --end;
    if (end == 0) return std::nullopt;
    std::size_t value_size = 0;
    switch (line[end - 1]) {
        case 'N':
            value_size = ends_at(line, end, "WON") ? 3 : 0;
            break;
        case 'T':
            value_size = ends_at(line, end, "LOST") ? 4 : 0;
            break;
        case 'D':
            value_size = ends_at(line, end, "TIED") ? 4 : 0;
            break;
        default:
            break;
    }
    if (value_size == 0) return std::nullopt;
    const std::size_t v = end - value_size;
    constexpr char tail[] = " tag=PLAYSTATE value=";
    constexpr std::size_t tail_size = sizeof tail - 1;
    if (!ends_at(line, v, tail)) return std::nullopt;
    const std::size_t p = v - tail_size;
    // The target may not cross an LF: start after the last one before p.
    std::size_t from = first_tag_change;
    if (line.has_newline()) {
        for (std::size_t i = p; i > from; --i) {
            if (line[i - 1] == '\n') {
                from = line.find("TAG_CHANGE Entity=", i);
                break;
            }
        }
    }
    if (from == npos || from + 18 >= p) return std::nullopt;
    return std::pair{Span{from + 18, p}, Span{v, end}};
}

// "\s-\s+tag=([A-Z0-9_]+) value=([^ ]+)", found from its "tag=": the blanks
// before each "tag=" lead back to at most one dash, in the same order.
std::optional<std::pair<Span, Span>> scan_setup_tag(const Line& line, std::size_t first_tag) {
    for (std::size_t t = first_tag; t != npos; t = line.find("tag=", t + 1)) {
        std::size_t w = t;
        while (w > 0 && is_space(line[w - 1])) --w;
        if (w == t || w < 2 || line[w - 1] != '-' || !is_space(line[w - 2])) continue;
        const std::size_t name = t + 4;
        const std::size_t name_end = line.run_end(name, is_tag_char);
        const std::size_t v = name_end + 7;
        if (name_end > name && line.at(name_end, " value=") && v < line.size() && line[v] != ' ') {
            const std::size_t blank = line.find_byte(' ', v);
            return std::pair{Span{name, name_end}, Span{v, blank == npos ? line.size() : blank}};
        }
    }
    return std::nullopt;
}

// "\btag=(\w+) value=(\S+)"
std::optional<std::pair<Span, Span>> scan_word_tag(const Line& line, std::size_t first_tag) {
    for (std::size_t t = first_tag; t != npos; t = line.find("tag=", t + 1)) {
        if (line.word_before(t)) continue;
        const std::size_t name = t + 4;
        const std::size_t name_end = line.run_end(name, is_word);
        const std::size_t v = name_end + 7;
        if (name_end > name && line.at(name_end, " value=") && v < line.size() && !is_space(line[v])) {
            return std::pair{Span{name, name_end}, Span{v, line.non_spaces_end(v)}};
        }
    }
    return std::nullopt;
}

// "SHOW_ENTITY - Updating Entity=\[.*?\bplayer=(\d+)\]\s+CardID=(\S+)"
std::optional<std::pair<Span, Span>> scan_visible(const Line& line, std::size_t first_show) {
    constexpr std::string_view literal = "SHOW_ENTITY - Updating Entity=[";
    for (std::size_t s = line.find(literal, first_show); s != npos;) {
        const std::size_t from = s + literal.size();
        const std::size_t segment = line.segment_end(from);
        for (std::size_t c = line.find("player=", from, segment); c != npos; c = line.find("player=", c + 1, segment)) {
            if (line.word_before(c)) continue;
            const std::size_t d = c + 7;
            const std::size_t d_end = line.digits_end(d);
            if (d_end == d || d_end >= line.size() || line[d_end] != ']') continue;
            const std::size_t card_literal = line.spaces_end(d_end + 1);
            const std::size_t card = card_literal + 7;
            if (card_literal > d_end + 1 && line.at(card_literal, "CardID=") && card < line.size() &&
                !is_space(line[card])) {
                return std::pair{Span{d, d_end}, Span{card, line.non_spaces_end(card)}};
            }
        }
        if (segment >= line.size()) break;
        s = line.find(literal, segment + 1);
    }
    return std::nullopt;
}

// "(.+?)\s+CardID=" from `from`: the end of the lazy part and the place of
// "CardID=", or nothing. The lazy part ends at the first blank run that leads
// to "CardID=", at least one byte after `from`, and may not cross an LF.
std::optional<std::pair<std::size_t, std::size_t>> lazy_until_card_id(const Line& line, std::size_t from,
                                                                      std::size_t segment) {
    // A blank run that the lazy part may end in starts at or before the LF.
    const std::size_t reach = segment < line.size() ? line.spaces_end(segment) : line.size();
    const std::size_t limit = std::min(line.size(), reach + 7);
    for (std::size_t r = line.find("CardID=", from + 2, limit); r != npos; r = line.find("CardID=", r + 1, limit)) {
        if (!is_space(line[r - 1])) continue;
        // The search stops at the blank run holding the LF, so p <= segment.
        std::size_t p = r - 1;
        while (p > from + 1 && is_space(line[p - 1])) --p;
        return std::pair{p, r};
    }
    return std::nullopt;
}

struct UpdateSpans {
    bool show = false;
    Span target, card;
};

// "(SHOW_ENTITY|FULL_ENTITY) - Updating (?:Entity=)?(.+?)\s+CardID=(\S*)"
std::optional<UpdateSpans> scan_update(const Line& line, std::size_t first_updating) {
    std::size_t u = first_updating;
    while (u != npos) {
        const bool show = u >= 11 && line.at(u - 11, "SHOW_ENTITY");
        if (!show && !(u >= 11 && line.at(u - 11, "FULL_ENTITY"))) {
            u = line.find(" - Updating ", u + 1);
            continue;
        }
        const std::size_t after = u + 12;
        const std::size_t segment = line.segment_end(u - 11);
        std::size_t target = after + 7;
        std::optional<std::pair<std::size_t, std::size_t>> found;
        if (line.at(after, "Entity=")) found = lazy_until_card_id(line, target, segment);
        if (!found) {
            target = after;
            found = lazy_until_card_id(line, target, segment);
        }
        if (found) {
            const std::size_t card = found->second + 7;
            return UpdateSpans{show, {target, found->first}, {card, line.non_spaces_end(card)}};
        }
        // A later start of this segment could only match where this one does.
        if (segment >= line.size()) break;
        u = line.find(" - Updating ", segment + 1);
    }
    return std::nullopt;
}

// "CHANGE_ENTITY.*?(?:\bid=|\bEntity=)(\d+).*?CardID="
std::optional<Span> scan_change(const Line& line, std::size_t first) {
    std::size_t s = first;
    while (s != npos) {
        const std::size_t from = s + 13;
        const std::size_t segment = line.segment_end(from);
        auto id = digits_after(line, "id=", from, segment);
        auto entity = digits_after(line, "Entity=", from, segment);
        if (entity && (!id || entity->begin < id->begin)) id = entity;
        if (id && line.find("CardID=", id->end, segment) != npos) return id;
        if (segment >= line.size()) break;
        s = line.find("CHANGE_ENTITY", segment + 1);
    }
    return std::nullopt;
}

// "HIDE_ENTITY - (?:Entity=)?(?:\[.*?\bid=)?(\d+)"
std::optional<Span> scan_hidden(const Line& line, std::size_t first) {
    std::size_t failed_segment = npos;  // a bracket search failed up to this LF
    auto bracket = [&](std::size_t from) -> std::optional<Span> {
        const std::size_t segment = line.segment_end(from);
        if (segment == failed_segment) return std::nullopt;
        auto id = digits_after(line, "id=", from, segment);
        if (!id) failed_segment = segment;
        return id;
    };
    for (std::size_t s = first; s != npos; s = line.find("HIDE_ENTITY - ", s + 1)) {
        std::size_t a = s + 14;
        if (line.at(a, "Entity=")) a += 7;
        if (a >= line.size()) continue;
        if (line[a] == '[') {
            if (auto id = bracket(a + 1)) return id;
        } else if (is_digit(line[a])) {
            return Span{a, line.digits_end(a)};
        }
    }
    return std::nullopt;
}

// "Info\[\d+\].*?\bid=(\d+)"
std::optional<Span> scan_info(const Line& line, std::size_t first) {
    std::size_t s = first;
    while (s != npos) {
        const std::size_t d = s + 5;
        const std::size_t d_end = line.digits_end(d);
        if (d_end == d || d_end >= line.size() || line[d_end] != ']') {
            s = line.find("Info[", s + 1);
            continue;
        }
        const std::size_t segment = line.segment_end(d_end + 1);
        if (auto id = digits_after(line, "id=", d_end + 1, segment)) return id;
        if (segment >= line.size()) break;
        s = line.find("Info[", segment + 1);
    }
    return std::nullopt;
}

// "<literal>(\[(?:[^\]\n]*?\[cardType=[^\]\n]*\])?.*?\]|\d+)": the group,
// or nothing. A hidden entity is printed with a nested "[cardType=…]" before
// its id, which the bracket runs past.
struct BlockEntity {
    Span text;
    bool bracketed = false;
};

std::optional<BlockEntity> scan_block_entity(const Line& line, std::string_view literal) {
    // The first "]" at or after a place: starts only grow, so one search
    // serves every start up to the "]" it found.
    bool searched = false;
    std::size_t close_from = 0;
    std::size_t close_at = npos;
    for (std::size_t i = line.find(literal, 0); i != npos; i = line.find(literal, i + 1)) {
        const std::size_t v = i + literal.size();
        if (v >= line.size()) break;
        if (line[v] == '[') {
            const std::size_t from = v + 1;
            if (!searched || from < close_from || (close_at != npos && from > close_at)) {
                searched = true;
                close_from = from;
                close_at = line.find_byte(']', from);
            }
            const std::size_t segment = line.segment_end(from);
            if (close_at != npos && close_at < segment) {
                // A "[cardType=" before the first "]" is closed by it; the
                // entity then ends at the next "]" on the line, if any.
                if (line.find("[cardType=", from, close_at) != npos) {
                    const std::size_t outer = line.find_byte(']', close_at + 1);
                    if (outer != npos && outer < segment) return BlockEntity{{v, outer + 1}, true};
                }
                return BlockEntity{{v, close_at + 1}, true};
            }
        } else if (is_digit(line[v])) {
            return BlockEntity{{v, line.digits_end(v)}, false};
        }
    }
    return std::nullopt;
}

// The entity id of a block's source or target: the first "\bid=(\d+)" inside
// a bracketed entity, else the number itself; nothing when the number does
// not fit.
std::optional<std::int64_t> block_entity_id(const Line& line, const BlockEntity& entity) {
    if (entity.bracketed) {
        auto id = digits_after(line, "id=", entity.text.begin, entity.text.end, entity.text.begin);
        return id ? read_digits(line.view(*id)).value_or(0) : 0;
    }
    return read_digits(line.view(entity.text));
}

// ---------------------------------------------------------------------------
// Steps

EventPtr share(PowerLogEvent&& event) { return std::make_shared<const PowerLogEvent>(std::move(event)); }

// std::allocator, except that a new object is default-initialised: every
// field of an event has its own initialiser, so zero-filling it first (as
// make_shared's value-initialisation does) is wasted work.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    using value_type = T;
    DefaultInitAllocator() noexcept = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    template <typename U>
    void construct(U* place) noexcept(noexcept(::new (static_cast<void*>(place)) U)) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// A fresh event, filled in place before it is handed out as const.
std::shared_ptr<PowerLogEvent> fresh() { return std::allocate_shared<PowerLogEvent>(DefaultInitAllocator<PowerLogEvent>()); }

EventPtr choice_line(std::string_view text) {
    const RarePatterns& patterns = rare();
    re2::StringPiece a, b, c;
    if (search(patterns.choice_header, text, &a, &b, &c)) {
        if (auto id = read_digits(view(a))) {
            auto event = fresh();
            event->choice = ChoiceBegin{*id, std::string(view(b)), std::string(view(c))};
            return event;
        }
    }
    if (search(patterns.choice_option, text, &a, &b)) {
        auto index = read_digits(view(a));
        auto id = read_digits(view(b));
        if (index && id) {
            auto event = fresh();
            event->choice = ChoiceOption{*index, *id};
            return event;
        }
    }
    if (search(patterns.choice_source, text, &a)) {
        if (auto id = read_digits(view(a))) {
            auto event = fresh();
            event->choice = ChoiceSource{*id};
            return event;
        }
    }
    return PowerLogEvent::empty();
}

std::optional<EntityObservation> observation(const Line& line, const Markers& markers) {
    if (!markers.has(ENTITY_NAME)) return std::nullopt;
    auto spans = scan_entity(line, markers.at(ENTITY_NAME));
    if (!spans) return std::nullopt;
    auto identity = read_digits(line.view(spans->id));
    auto player = read_digits(line.view(spans->player));
    if (!identity || !player) return std::nullopt;
    return EntityObservation{*identity, *player, std::string(log_text::trim(line.view(spans->name))),
                             std::string(log_text::trim(line.view(spans->card))), line.text(spans->zone)};
}

// The markers of the steps before the general one, which it does not use.
constexpr std::uint32_t EARLY_MARKERS = (1U << META_DATA) | (1U << INFO) | (1U << SUB_SPELL) | (1U << CREATE_GAME);

EventPtr general(const Line& line, std::string_view text, const Markers& markers) {
    if ((markers.found & ~EARLY_MARKERS) == 0) return PowerLogEvent::empty();
    const auto holder = fresh();
    PowerLogEvent& event = *holder;
    bool any = false;

    if (markers.has(PLAYER_ID)) {
        re2::StringPiece id, name;
        if (search(rare().player, text, &id, &name)) {
            if (auto value = read_digits(view(id))) {
                event.player = PowerPlayer{*value, std::string(view(name))};
                any = true;
            }
        }
    }
    if (markers.has(GAME_TYPE)) {
        if (auto span = run_after(line, "GameType=GT_", markers.at(GAME_TYPE), is_tag_char)) {
            event.game_type = line.text({span->begin - 3, span->end});
            any = true;
        }
    }
    if (markers.has(FORMAT_TYPE)) {
        if (auto span = run_after(line, "FormatType=FT_", markers.at(FORMAT_TYPE), is_tag_char)) {
            event.format_type = line.text({span->begin - 3, span->end});
            any = true;
        }
    }
    event.entity = observation(line, markers);
    any |= event.entity.has_value();

    // Cards shown, updated, created and changed.
    std::optional<UpdateSpans> update;
    std::optional<std::int64_t> update_target;
    if (markers.has(UPDATING)) {
        update = scan_update(line, markers.at(UPDATING));
        if (update) {
            const std::string_view target = line.view(update->target);
            if (auto id = digits_after(line, "id=", update->target.begin, update->target.end, update->target.begin)) {
                update_target = read_digits(line.view(*id));
            } else if (line.run_end(update->target.begin, is_digit) == update->target.end) {
                update_target = read_digits(target);
            }
        }
    }
    if (update && update->show && update_target) {
        event.reveal = CardReveal{*update_target, event.entity ? event.entity->player : 0, line.text(update->card)};
    } else if (markers.has(SHOW_ENTITY)) {
        if (auto visible = scan_visible(line, markers.at(SHOW_ENTITY))) {
            auto player = read_digits(line.view(visible->first));
            if (player) {
                if (auto id = digits_after(line, "id=", 0, line.size(), 0)) {
                    if (auto identity = read_digits(line.view(*id))) {
                        event.reveal = CardReveal{*identity, *player, line.text(visible->second)};
                    }
                }
            }
        }
    }
    any |= event.reveal.has_value();

    std::optional<std::int64_t> created;
    if (markers.has(FULL_ENTITY)) {
        if (auto id = run_after(line, "FULL_ENTITY - Creating ID=", markers.at(FULL_ENTITY), is_digit)) {
            created = read_digits(line.view(*id));
        }
    }
    std::optional<std::int64_t> changed;
    if (markers.has(CHANGE_ENTITY)) {
        if (auto id = scan_change(line, markers.at(CHANGE_ENTITY))) changed = read_digits(line.view(*id));
    }
    std::string new_card;
    if (created || changed) {
        if (const std::size_t card = line.find("CardID=", 0); card != npos) {
            new_card = line.text({card + 7, line.non_spaces_end(card + 7)});
        }
    }
    if (created) {
        event.created_entity = created;
        event.created_card_id = new_card;
        any = true;
    } else if (update && !update->show) {
        event.created_card_id = line.text(update->card);
    }
    if (update && !update->show && update_target) {
        event.updated_entity = update_target;
        any = true;
    }
    if (changed) {
        event.changed_entity = changed;
        event.changed_card_id = std::move(new_card);
        any = true;
    }
    any |= !event.created_card_id.empty();

    // Tags.
    if (markers.has(TAG_CHANGE)) {
        if (auto change = scan_tag_change(line, markers.at(TAG_CHANGE), markers.at(TAG))) {
            event.tag = PowerTag{line.text(change->tag), line.text(change->value)};
            event.tag_target = line.text(change->target);
        }
        if (markers.has(PLAYSTATE)) {
            if (auto result = scan_result(line, markers.at(TAG_CHANGE))) {
                event.result = PlayResult{line.text(result->first), line.text(result->second)};
            }
        }
    }
    if (markers.has(HIDE_ENTITY)) {
        if (auto hidden = scan_hidden(line, markers.at(HIDE_ENTITY))) {
            event.hidden_entity = read_digits(line.view(*hidden));
            if (event.hidden_entity && !event.tag && markers.has(TAG)) {
                if (auto tag = scan_word_tag(line, markers.at(TAG))) {
                    event.tag = PowerTag{line.text(tag->first), line.text(tag->second)};
                    event.tag_target = line.text(*hidden);
                }
            }
        }
    }
    if (!event.tag && markers.has(TAG)) {
        if (auto tag = scan_setup_tag(line, markers.at(TAG))) {
            event.tag = PowerTag{line.text(tag->first), std::string(log_text::trim(line.view(tag->second)))};
        }
    }
    any |= event.tag || event.result || event.hidden_entity;

    if (markers.has(PLAYER_ENTITY)) {
        for (std::size_t i = line.find("Player EntityID=", markers.at(PLAYER_ENTITY)); i != npos;
             i = line.find("Player EntityID=", i + 1)) {
            const std::size_t e = i + 16;
            const std::size_t e_end = line.digits_end(e);
            const std::size_t p = e_end + 10;
            if (e_end == e || !line.at(e_end, " PlayerID=") || p >= line.size() || !is_digit(line[p])) continue;
            auto entity = read_digits(line.view({e, e_end}));
            auto player = read_digits(line.view({p, line.digits_end(p)}));
            if (entity && player) {
                event.player_entity = PlayerEntity{*entity, *player};
                any = true;
            }
            break;
        }
    }
    if (markers.has(GAME_ENTITY)) {
        if (auto id = run_after(line, "GameEntity EntityID=", markers.at(GAME_ENTITY), is_digit)) {
            event.game_entity = read_digits(line.view(*id));
            any |= event.game_entity.has_value();
        }
    }
    event.running = markers.has(RUNNING);
    event.block_end = markers.has(BLOCK_END);
    any |= event.running || event.block_end;

    if (markers.has(BLOCK_START)) {
        if (auto type = run_after(line, "BLOCK_START BlockType=", markers.at(BLOCK_START), is_word)) {
            event.block_start = line.text(*type);
            any = true;
            if (auto source = scan_block_entity(line, "Entity=")) {
                if (auto id = block_entity_id(line, *source)) {
                    BlockSource block{*id, {}, {}};
                    if (source->bracketed) {
                        if (auto card = card_id_in(line, source->text.begin, source->text.end, source->text.begin)) {
                            block.card_id = line.text(*card);
                        }
                    }
                    if (auto trigger = run_after(line, "TriggerKeyword=", 0, is_word)) block.trigger = line.text(*trigger);
                    event.block_source = std::move(block);
                }
            }
            if (auto target = scan_block_entity(line, "Target=")) {
                event.block_target = block_entity_id(line, *target).value_or(0);
            }
        }
    }
    if (markers.has(SHUFFLE_DECK)) {
        if (auto id = run_after(line, "SHUFFLE_DECK PlayerID=", markers.at(SHUFFLE_DECK), is_digit)) {
            event.shuffled_player = read_digits(line.view(*id)).value_or(0);
            any |= event.shuffled_player != 0;
        }
    }
    if (!any) return PowerLogEvent::empty();
    return holder;
}

}  // namespace

const std::shared_ptr<const PowerLogEvent>& PowerLogEvent::empty() {
    static const EventPtr event = std::make_shared<const PowerLogEvent>();
    return event;
}

const std::shared_ptr<const PowerLogEvent>& PowerLogEvent::ignored_event() {
    static const EventPtr event = [] {
        PowerLogEvent ignored;
        ignored.ignored = true;
        return share(std::move(ignored));
    }();
    return event;
}

std::shared_ptr<const PowerLogEvent> PowerLogEvent::setup_tag(std::string_view tag, std::string_view value) {
    for (std::size_t t = 0; t < SETUP_TAGS.size(); ++t) {
        for (std::size_t v = 0; v < SETUP_VALUES.size(); ++v) {
            if (SETUP_TAGS[t] == tag && SETUP_VALUES[v] == value) return setup_events()[t * SETUP_VALUES.size() + v];
        }
    }
    return nullptr;
}

std::shared_ptr<const PowerLogEvent> decode_power_line(std::string_view text) {
    Line line(text);
    const Prefix prefix = read_prefix(line, text.data());
    std::size_t scan_from = 0;

    // 1. Stream filter.
    if (prefix.found) {
        switch (prefix.kind) {
            case Stream::entities_chosen: {
                auto event = fresh();
                event->choice = ChoiceClosed{};
                return event;
            }
            case Stream::choices:
                return choice_line(text);
            case Stream::unfollowed:
                return PowerLogEvent::ignored_event();
            default:
                break;
        }
        // No marker can start inside a prefix whose stream name has no "_"
        // except at the blank before the dash; and such a setup-tag line holds
        // no marker of the steps before the fast path.
        if (!prefix.stream_has_underscore) {
            const int setup = setup_tag_line(line, prefix.dash);
            if (setup >= 0) return setup_events()[static_cast<std::size_t>(setup)];
            scan_from = prefix.dash - 1;
        } else {
            scan_from = prefix.stream.begin;
        }
    }
    const Markers markers = scan_markers(line, scan_from, text.data());

    // 2. Meta data.
    if (markers.has(META_DATA)) {
        if (auto name = run_after(line, "META_DATA - Meta=", markers.at(META_DATA), is_word)) {
            auto event = fresh();
            event->override_history = line.view(*name) == "OVERRIDE_HISTORY";
            event->metadata = MetadataBegin{line.text(*name)};
            return event;
        }
    }
    // 3. Meta data item.
    if (markers.has(INFO)) {
        if (auto id = scan_info(line, markers.at(INFO))) {
            if (auto entity_id = read_digits(line.view(*id))) {
                auto event = fresh();
                std::string card;
                if (auto span = card_id_in(line, 0, line.size())) card = line.text(*span);
                std::int64_t player = 0;
                if (auto span = digits_after(line, "player=", 0, line.size())) {
                    player = read_digits(line.view(*span)).value_or(0);
                }
                event->metadata = MetadataEntity{*entity_id, std::move(card), player};
                event->entity = observation(line, markers);
                return event;
            }
        }
    }
    // 4. Sub-spell.
    if (markers.has(SUB_SPELL)) {
        re2::StringPiece source;
        if (search(rare().subspell, text, &source)) {
            if (auto id = read_digits(view(source))) {
                if (*id == 0) return PowerLogEvent::empty();
                auto event = fresh();
                event->subspell_source = *id;
                return event;
            }
        }
    }
    // 5. Game creation.
    if (markers.has(CREATE_GAME)) {
        auto event = fresh();
        event->created_game = true;
        if (clock_at(line, text.data())) event->time_text = std::string(text.substr(2, 8));
        return event;
    }
    // 6. Setup tag, for prefixes the fast path above did not look at.
    if (prefix.found && prefix.stream_has_underscore && markers.has(TAG)) {
        const int setup = setup_tag_line(line, prefix.dash);
        if (setup >= 0) return setup_events()[static_cast<std::size_t>(setup)];
    }
    // 7. General decoding.
    return general(line, text, markers);
}

}  // namespace lorvane::capture
