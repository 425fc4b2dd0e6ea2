#include "capture/logs/log_lines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lorvane::capture {

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGH = 0x8080808080808080ULL;

std::uint64_t load(const char* at) noexcept {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Offset of the first byte of the (non-zero) mask's flagged bytes.
std::size_t first_flagged(std::uint64_t mask) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(mask)) / 8;
    }
}

// The first byte at or after `at` that is below 0x20 or above 0x7f, or the
// size. In a word, a byte below 0x20 borrows from the byte above it, so only
// the lowest flagged byte is sure; that is the one taken.
constexpr std::uint64_t special_bytes(std::uint64_t word) noexcept { return ((word - 0x20 * ONES) | word) & HIGH; }

#if defined(__GNUC__)
// Sixteen bytes as one vector of signed bytes: a byte below 0x20 or above
// 0x7f is exactly one that is below 0x20 as a signed number. GCC and Clang
// make plain vector instructions of this on every target (SSE2, NEON).
using Bytes16 = signed char __attribute__((vector_size(16)));

inline Bytes16 load16(const char* at) noexcept {
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

// The flags of a compared vector as two words (0xff in each flagged byte).
inline std::uint64_t low_word(Bytes16 flags) noexcept {
    std::uint64_t word;
    std::memcpy(&word, &flags, sizeof word);
    return word;
}
inline std::uint64_t high_word(Bytes16 flags) noexcept {
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(&flags) + 8, sizeof word);
    return word;
}
#endif

inline std::size_t next_special(const char* text, std::size_t at, std::size_t size) noexcept {
#if defined(__GNUC__)
    // Two vectors a round while both are plain.
    while (at + 32 <= size) {
        const Bytes16 a = load16(text + at) < 0x20;
        const Bytes16 b = load16(text + at + 16) < 0x20;
        const Bytes16 any = a | b;
        if ((low_word(any) | high_word(any)) != 0) {
            if (const std::uint64_t w = low_word(a)) return at + first_flagged(w);
            if (const std::uint64_t w = high_word(a)) return at + 8 + first_flagged(w);
            if (const std::uint64_t w = low_word(b)) return at + 16 + first_flagged(w);
            return at + 24 + first_flagged(high_word(b));
        }
        at += 32;
    }
#endif
    while (at + 8 <= size) {
        const std::uint64_t mask = special_bytes(load(text + at));
        if (mask != 0) return at + first_flagged(mask);
        at += 8;
    }
    while (at < size) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c >= 0x80) return at;
        ++at;
    }
    return size;
}

// The first byte at or after `at` above 0x7f, or the size.
std::size_t next_non_ascii(const char* text, std::size_t at, std::size_t size) noexcept {
    while (at + 8 <= size) {
        const std::uint64_t mask = load(text + at) & HIGH;
        if (mask != 0) return at + first_flagged(mask);
        at += 8;
    }
    while (at < size && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

bool continuation(unsigned char c) noexcept { return (c & 0xc0) == 0x80; }

// Bytes of the well-formed sequence that starts at `at` with a lead byte of
// 0x80 or more; else the bytes of its maximal ill-formed subsequence, negated
// (at least 1).
inline long sequence_at(const unsigned char* text, std::size_t at, std::size_t size) noexcept {
    const unsigned char lead = text[at];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return -1;
    }
    std::size_t taken = 1;
    while (taken < length && at + taken < size) {
        const unsigned char next = text[at + taken];
        const bool fits = taken == 1 ? (next >= low && next <= high) : continuation(next);
        if (!fits) break;
        ++taken;
    }
    return taken == length ? static_cast<long>(length) : -static_cast<long>(taken);
}

constexpr std::string_view REPLACEMENT = "\xef\xbf\xbd";

}  // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    const char* text = bytes.data();
    const auto* data = reinterpret_cast<const unsigned char*>(text);
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    while (at < size) {
        const std::size_t stop = next_non_ascii(text, at, size);
        out.append(text + at, stop - at);
        at = stop;
        if (at == size) break;
        const long length = sequence_at(data, at, size);
        if (length > 0) {
            out.append(text + at, static_cast<std::size_t>(length));
            at += static_cast<std::size_t>(length);
        } else {
            out.append(REPLACEMENT);
            at += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

namespace {

// Bit i set when byte i of the `count` (at most 64) bytes is below 0x20 or
// above 0x7f. The word form may also flag a plain byte right above a control
// byte (the borrow of the subtraction); callers look at each flagged byte.
inline std::uint64_t special_mask(const char* text, std::size_t count) noexcept {
#if defined(__SSE2__)
    if (count == 64) {
        const __m128i limit = _mm_set1_epi8(0x20);
        const auto part = [&](int at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, limit))));
        };
        return part(0) | part(16) << 16 | part(32) << 32 | part(48) << 48;
    }
#endif
    std::uint64_t mask = 0;
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // The 0x80 bit of each flagged byte gathered into one byte of bits.
        for (; at + 8 <= count; at += 8) {
            const std::uint64_t flags = special_bytes(load(text + at)) >> 7;
            mask |= ((flags * 0x0102040810204080ULL) >> 56) << at;
        }
    }
    for (; at < count; ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c >= 0x80) mask |= std::uint64_t{1} << at;
    }
    return mask;
}

// A sequence of `length` bytes starting at the lead byte `at` that is a break:
// U+0085, U+2028 or U+2029.
inline bool unicode_break(const unsigned char* data, std::size_t at, long length) noexcept {
    const unsigned char c = data[at];
    return (length == 2 && c == 0xc2 && data[at + 1] == 0x85) ||
           (length == 3 && c == 0xe2 && data[at + 1] == 0x80 && (data[at + 2] == 0xa8 || data[at + 2] == 0xa9));
}

inline bool ascii_break(unsigned char c) noexcept {
    return c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d || c == 0x1e;
}

// LF-ended lines from `from` on, by LF alone: at most `max_feeds`, none longer
// than `max_line`. Answers the end of the last one taken and the count.
std::pair<std::size_t, std::int64_t> count_feeds(std::string_view text, std::size_t from, std::int64_t max_feeds,
                                                 std::size_t max_line) noexcept {
    std::int64_t feeds = 0;
    while (feeds < max_feeds && from < text.size()) {
        const void* feed = std::memchr(text.data() + from, '\n', text.size() - from);
        if (feed == nullptr) break;
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
        if (end - from > max_line) break;
        from = end;
        ++feeds;
    }
    return {from, feeds};
}

}  // namespace

CompleteLines take_complete_lines(std::string_view view, std::int64_t max_feeds, std::size_t max_line,
                                  std::vector<std::string_view>& lines) {
    const char* text = view.data();
    const auto* data = reinterpret_cast<const unsigned char*>(text);
    const std::size_t size = view.size();
    const std::size_t first_line = lines.size();
    std::size_t lines_taken = first_line;  // lines up to the last LF taken
    CompleteLines taken;
    if (max_feeds < 1) return taken;
    std::size_t line_start = 0;
    std::size_t at = 0;
    // A line feed at `feed`: the LF-line from `taken.bytes` ends there.
    const auto take_feed = [&](std::size_t line_end, std::size_t feed) {
        if (feed + 1 - taken.bytes > max_line) return false;
        lines.emplace_back(text + line_start, line_end - line_start);
        line_start = feed + 1;
        taken.bytes = feed + 1;
        ++taken.feeds;
        lines_taken = lines.size();
        return taken.feeds < max_feeds;
    };
    // Blocks of 64 bytes: the special bytes of a block as a bit mask, then
    // each flagged byte in order. Bytes a sequence or a CR LF took past the
    // flagged one are skipped by `at`.
    for (std::size_t block = 0; block < size; block += 64) {
        std::uint64_t mask = special_mask(text + block, std::min<std::size_t>(64, size - block));
        while (mask != 0) {
            const std::size_t position = block + static_cast<std::size_t>(std::countr_zero(mask));
            mask &= mask - 1;
            if (position < at) continue;
            at = position;
            const unsigned char c = data[at];
            if (c == '\n') {
                if (!take_feed(at, at)) goto done;
                ++at;
                continue;
            }
            if (c == '\r') {
                if (at + 1 < size && data[at + 1] == '\n') {
                    if (!take_feed(at, at + 1)) goto done;
                    at += 2;
                } else {
                    lines.emplace_back(text + line_start, at - line_start);
                    line_start = ++at;
                }
                continue;
            }
            if (c < 0x80) {
                if (ascii_break(c)) {
                    lines.emplace_back(text + line_start, at - line_start);
                    line_start = at + 1;
                }
                ++at;
                continue;
            }
            const long length = sequence_at(data, at, size);
            if (length < 0) {
                // A sequence cut by the end of the text lies after the last LF.
                if (at + static_cast<std::size_t>(-length) == size) goto done;
                // Ill-formed: does it lie inside the lines to take?
                const auto [end, feeds] = count_feeds(view, taken.bytes, max_feeds - taken.feeds, max_line);
                if (feeds == 0) goto done;
                lines.resize(first_line);
                return {end, taken.feeds + feeds, false};
            }
            if (unicode_break(data, at, length)) {
                lines.emplace_back(text + line_start, at - line_start);
                line_start = at + static_cast<std::size_t>(length);
            }
            at += static_cast<std::size_t>(length);
        }
    }
done:
    lines.resize(lines_taken);
    return taken;
}

bool split_valid_lines(std::string_view view, std::vector<std::string_view>& lines) {
    const char* text = view.data();
    const auto* data = reinterpret_cast<const unsigned char*>(text);
    const std::size_t size = view.size();
    const std::size_t first_line = lines.size();
    std::size_t line_start = 0;
    std::size_t at = 0;
    const auto emit = [&](std::size_t end, std::size_t next) {
        lines.emplace_back(text + line_start, end - line_start);
        line_start = next;
    };
    while (true) {
        at = next_special(text, at, size);
        if (at == size) break;
        const unsigned char c = data[at];
        if (c < 0x80) {
            switch (c) {
            case '\n':
            case 0x0b:
            case 0x0c:
            case 0x1c:
            case 0x1d:
            case 0x1e:
                emit(at, at + 1);
                ++at;
                break;
            case '\r': {
                const std::size_t next = at + 1 < size && data[at + 1] == '\n' ? at + 2 : at + 1;
                emit(at, next);
                at = next;
                break;
            }
            default:
                ++at;  // tab and the other controls belong to the line
            }
            continue;
        }
        const long length = sequence_at(data, at, size);
        if (length < 0) {
            lines.resize(first_line);
            return false;
        }
        if (unicode_break(data, at, length)) emit(at, at + static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
    }
    if (line_start < size) emit(size, size);
    return true;
}

LogLines split_log_lines(std::shared_ptr<const std::string> owner, std::string_view bytes) {
    LogLines result;
    if (split_valid_lines(bytes, result.lines)) {
        result.text = std::move(owner);
        return result;
    }
    auto repaired = std::make_shared<const std::string>(repair_utf8(bytes));
    const bool valid = split_valid_lines(*repaired, result.lines);
    (void)valid;  // repaired text is always valid
    result.text = std::move(repaired);
    return result;
}

LogLines split_log_lines(std::string bytes) {
    auto owner = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view view = *owner;
    return split_log_lines(std::move(owner), view);
}

}  // namespace lorvane::capture
