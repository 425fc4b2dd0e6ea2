/*
 * Converts bytes to and from base64 and hexadecimal text. Encoding works on groups of three bytes,
 * with a separate step for the padded tail; the sparse variant shares both steps but visits just
 * the groups its caller lists. Decoding first checks the whole text and only then converts it, so
 * the conversion loops look up digits without testing them. Output strings are sized in advance
 * and filled through a pointer or by index.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/error.h"

namespace lorvane {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t NOT_BASE64 = -1;
constexpr std::int8_t PADDING = -2;

// Maps each byte value to its six-bit digit, for example 'B' to 1; the negative markers cannot
// collide with the digits 0 to 63.
constexpr std::array<std::int8_t, 256> decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = NOT_BASE64;
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    }
    table['='] = PADDING;
    return table;
}

constexpr auto DECODE = decode_table();

// Eight characters or bytes read as one word (any alignment). Masks are
// mostly zero bytes, whose base64 is runs of "A": such runs are passed over a
// word at a time.
std::uint64_t base64_word(const char* at) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// All eight bytes are equal, so the comparison works on either byte order.
constexpr std::uint64_t BASE64_ZERO_RUN = 0x4141414141414141ULL;  // "AAAAAAAA"

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace {

std::uint32_t base64_byte(std::string_view bytes, std::size_t i) noexcept {
    // Going through unsigned char keeps bytes from 0x80 up from sign-extending into the
    // neighbouring bits of a group.
    return static_cast<unsigned char>(bytes[i]);
}

// The four characters of the three bytes at i.
void base64_group(std::string_view bytes, std::size_t i, char* to) noexcept {
    // The bytes "Man" form 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
    const std::uint32_t group = base64_byte(bytes, i) << 16 | base64_byte(bytes, i + 1) << 8 | base64_byte(bytes, i + 2);
    to[0] = ALPHABET[group >> 18 & 63];
    to[1] = ALPHABET[group >> 12 & 63];
    to[2] = ALPHABET[group >> 6 & 63];
    to[3] = ALPHABET[group & 63];
}

// The padded last characters of the one or two bytes from i to the end.
void base64_tail(std::string_view bytes, std::size_t i, char* to) noexcept {
    // The caller passes the start of the last incomplete group, so this is 0, 1 or 2. The single
    // byte "M" gives digits 19 and 16, hence "TQ==".
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) return;
    std::uint32_t group = base64_byte(bytes, i) << 16;
    if (rest == 2) group |= base64_byte(bytes, i + 1) << 8;
    to[0] = ALPHABET[group >> 18 & 63];
    to[1] = ALPHABET[group >> 12 & 63];
    to[2] = rest == 2 ? ALPHABET[group >> 6 & 63] : '=';
    to[3] = '=';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    char* to = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        if (i + 6 <= bytes.size() && std::memcmp(bytes.data() + i, "\0\0\0\0\0\0", 6) == 0) {
            std::memcpy(to, "AAAAAAAA", 8);
            to += 8;
            // Two groups were written; the loop's own step adds the other three bytes.
            i += 3;
            continue;
        }
        base64_group(bytes, i, to);
        to += 4;
    }
    base64_tail(bytes, i, to);
    return out;
}

std::string base64_encode_sparse(std::string_view bytes, std::span<const std::uint32_t> nonzero) {
    std::string out((bytes.size() + 2) / 3 * 4, 'A');
    const std::size_t whole = bytes.size() / 3 * 3;
    // No group can start at this value, so the first listed group is never mistaken for a repeat.
    std::size_t written = SIZE_MAX;  // the group written last
    for (const std::uint32_t k : nonzero) {
        // Byte 7 belongs to the group at 6, whose text starts at character 8.
        const std::size_t i = k / 3 * 3;
        // Positions in the incomplete last group are left to the tail step. Stopping here, and
        // comparing with just the previous group, both rely on the ascending order.
        if (i >= whole) break;
        if (i == written) continue;
        written = i;
        base64_group(bytes, i, out.data() + i / 3 * 4);
    }
    // Runs even when the tail bytes are zero, because the prefilled "A" characters must still give
    // way to "=".
    base64_tail(bytes, whole, out.data() + whole / 3 * 4);
    return out;
}

std::string base64_decode(std::string_view text) {
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The shortcut applies only before any padding, so that an "A" after "=" still reaches the
        // check that refuses it.
        if (padding == 0 && i + 8 <= text.size() && base64_word(text.data() + i) == BASE64_ZERO_RUN) {
            i += 7;
            continue;
        }
        const std::int8_t value = DECODE[static_cast<unsigned char>(text[i])];
        if (value == NOT_BASE64) throw ValueError(std::string(BASE64_INVALID_CHARACTER));
        if (value == PADDING) {
            ++padding;
        } else if (padding > 0) {
            throw ValueError(std::string(BASE64_INVALID_PADDING));  // data after padding
        }
    }
    if (text.size() % 4 != 0) throw ValueError(std::string(BASE64_INVALID_LENGTH));
    // With a length divisible by four and at most two "=", the data leaves 0, 2 or 3 characters
    // after whole groups, never a lone one.
    if (padding > 2) throw ValueError(std::string(BASE64_INVALID_PADDING));

    const std::size_t data = text.size() - padding;
    std::string out(data * 6 / 8, '\0');
    char* to = out.data();
    const auto digit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(DECODE[static_cast<unsigned char>(text[i])]);
    };
    std::size_t i = 0;
    for (; i + 4 <= data; i += 4) {
        // "AAAAAAAA" is six zero bytes, which the output already holds.
        if (i + 8 <= data && base64_word(text.data() + i) == BASE64_ZERO_RUN) {
            to += 6;
            // Eight characters are consumed: four here and four by the loop's step.
            i += 4;
            continue;
        }
        const std::uint32_t group = digit(i) << 18 | digit(i + 1) << 12 | digit(i + 2) << 6 | digit(i + 3);
        to[0] = static_cast<char>(group >> 16 & 0xFF);
        to[1] = static_cast<char>(group >> 8 & 0xFF);
        to[2] = static_cast<char>(group & 0xFF);
        to += 3;
    }
    // The last two or three characters give one or two bytes; the bits left
    // over (2 or 4) carry no data and are ignored.
    std::uint32_t group = 0;
    int bits = 0;
    for (; i < data; ++i) {
        group = (group << 6 | digit(i)) & 0xFFFFFF;
        bits += 6;
        // For "TWE=" the bit count runs 6, 12, 10: a byte comes out at 12 and again at 10, giving
        // "Ma" with 2 bits left over.
        if (bits >= 8) {
            bits -= 8;
            *to++ = static_cast<char>(group >> bits & 0xFF);
        }
    }
    return out;
}

std::string hex_encode(std::string_view bytes) {
    static constexpr std::string_view DIGITS = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    char* to = out.data();
    for (const char c : bytes) {
        // A negative char would shift to a negative index, hence the unsigned copy.
        const auto byte = static_cast<unsigned char>(c);
        *to++ = DIGITS[byte >> 4];
        *to++ = DIGITS[byte & 15];
    }
    return out;
}

std::string hex_decode(std::string_view text) {
    // Digits are checked before the length, so a text with both problems reports the bad digit.
    for (const char c : text) {
        if (hex_value(c) < 0) throw ValueError(std::string(HEX_INVALID_DIGIT));
    }
    if (text.size() % 2 != 0) throw ValueError(std::string(HEX_ODD_LENGTH));
    std::string out(text.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        // "7f" becomes 7 << 4 | 15 = 127.
        out[i] = static_cast<char>(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1]));
    }
    return out;
}

}  // namespace lorvane
