/*
 * Turns Values into integers, emptiness answers and display text, and offers the plain string
 * helpers around them. read_int relies on trim for text input; text_form hands doubles to
 * float_text and containers to the JSON writer. trim and is_valid_utf8 step through text with the
 * utf8 decoder, while the case and escape helpers work byte by byte and let bytes outside ASCII
 * through unchanged. The functions share no state.
 */
#include "base/text.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "base/json.h"
#include "base/utf8.h"

namespace lorvane {

std::optional<std::int64_t> read_int(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::integer: return value.as_int();
        case Value::Kind::boolean: return value.as_bool() ? 1 : 0;
        case Value::Kind::real: {
            // Truncation drops the fraction towards zero, so -2.7 reads as -2; NaN and the
            // infinities stay as they are and fail the next test.
            const double d = std::trunc(value.as_double());
            // The upper bound is exclusive because INT64_MAX has no exact double: the nearest one
            // is 2^63, which no longer fits the cast.
            if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(d);
        }
        case Value::Kind::string: {
            std::string_view text = trim(value.as_string());
            const bool negative = !text.empty() && text.front() == '-';
            std::string_view digits = text;
            // One sign at most is taken off; a second one, as in "+-5", fails the digit test
            // below.
            if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
            if (digits.empty()) return std::nullopt;
            for (char c : digits) {
                if (c < '0' || c > '9') return std::nullopt;
            }
            // Parse the magnitude as unsigned so INT64_MIN reads too.
            std::uint64_t magnitude = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
            if (negative) {
                if (magnitude > 9223372036854775808ULL) return std::nullopt;
                // 2^63 has no positive int64 to negate, so INT64_MIN is returned directly.
                return magnitude == 9223372036854775808ULL ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
            }
            if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(magnitude);
        }
        default: return std::nullopt;
    }
}

std::string thousands(std::int64_t value) {
    // The magnitude as unsigned, so INT64_MIN writes too.
    const bool negative = value < 0;
    // Subtracting from an unsigned zero wraps by definition, whereas negating INT64_MIN as a
    // signed number would overflow.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (negative) out.push_back('-');
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 has 6 left at
        // index 1 and 3 left at index 4, giving 1,234,567. The test on i keeps 123 from starting
        // with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

bool is_empty_value(const Value* value) noexcept { return value == nullptr || is_empty_value(*value); }

bool is_empty_value(const Value& value) noexcept {
    switch (value.kind()) {
        case Value::Kind::null: return true;
        case Value::Kind::boolean: return !value.as_bool();
        case Value::Kind::integer: return value.as_int() == 0;
        // Negative zero counts as empty; NaN equals nothing, so it does not.
        case Value::Kind::real: return value.as_double() == 0.0;
        case Value::Kind::string: return value.as_string().empty();
        case Value::Kind::list:
        case Value::Kind::tuple:
        case Value::Kind::map:
        case Value::Kind::set: return value.size() == 0;
        case Value::Kind::object: return false;
    }
    return false;
}

std::string float_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double, so
    // 1234.5 becomes "1.2345e+03". The code below splits that into sign, digits "12345" and
    // exponent 3, then places the point itself.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)error;  // 64 bytes always hold a double
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const std::size_t e_pos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exp_text = text.substr(e_pos + 1);
    // from_chars takes a minus sign but no plus sign.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    // Exponents from -4 to 15 are written out in full: 0.0001 stays as it is while 0.00001 becomes
    // "1e-05", and 1e16 becomes "1e+16".
    if (exponent < -4 || exponent >= 16) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) out.push_back('0');
        out.append(std::to_string(magnitude));
        return out;
    }
    if (exponent >= 0) {
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        // The digits end before the point, so zeros fill the gap: 1500 has digits "15" and four
        // whole places, giving "1500.0". The ".0" keeps a whole double distinct from an integer.
        if (digits.size() <= whole) {
            out.append(digits);
            out.append(whole - digits.size(), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, whole);
            out.push_back('.');
            out.append(digits, whole);
        }
        return out;
    }
    out.append("0.");
    // The first digit stands -exponent places after the point: 0.0012 has exponent -3, so two
    // zeros precede "12".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
    return out;
}

std::string text_form(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null: return "None";
        case Value::Kind::boolean: return value.as_bool() ? "True" : "False";
        case Value::Kind::integer: return std::to_string(value.as_int());
        case Value::Kind::real: return float_text(value.as_double());
        case Value::Kind::string: return value.as_string();
        case Value::Kind::list:
        case Value::Kind::tuple:
        case Value::Kind::map:
            // A container can hold what JSON refuses, such as a set, a NaN or text that is not
            // UTF-8; the kind's name then stands in for the whole container. Text inside a
            // container is quoted and escaped, unlike text on its own.
            try {
                return write_json(value, JsonFormat::compact());
            } catch (const std::exception&) {
                return std::string(value.kind_name());
            }
        case Value::Kind::set:
        case Value::Kind::object: return std::string(value.kind_name());
    }
    return {};
}

bool is_unicode_space(char32_t c) noexcept {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    // Nothing between 0x21 and 0x84 is a space, so common text leaves here.
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The result is a view into the given text, which must outlive it. A byte sequence that does not
// decode has length 0 and ends the trimming on that side, so broken text is kept rather than cut.
std::string_view trim(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [cp, length] = utf8::decode(text, begin);
        if (length == 0 || !is_unicode_space(cp)) break;
        begin += length;
    }
    std::size_t end = text.size();
    // Stopping at begin makes text of nothing but spaces an empty view.
    while (end > begin) {
        auto [cp, length] = utf8::decode_before(text, end);
        if (length == 0 || !is_unicode_space(cp)) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size()) {
        // Eight ASCII bytes at a time.
        if (text.size() - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + at, 8);
            // A byte outside ASCII has its top bit set, so one mask tests all eight in either byte
            // order. A word with such a byte falls through to the single steps.
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        auto [cp, length] = utf8::decode(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // Each input character is escaped once and the output is not scanned again, so the
            // ampersands added here stay single. Text that is already escaped gets escaped a
            // second time.
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

// A run is an unbroken stretch of ASCII letters: its first letter goes to upper case and the rest
// to lower. Any other byte ends it, so "don't STOP" becomes "Don'T Stop".
std::string title_case(std::string_view text) {
    std::string out(text);
    bool in_run = false;
    for (char& c : out) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        if (!upper && !lower) {
            in_run = false;
            continue;
        }
        if (in_run) {
            if (upper) c = static_cast<char>(c - 'A' + 'a');
        } else if (lower) {
            c = static_cast<char>(c - 'a' + 'A');
        }
        in_run = true;
    }
    return out;
}

}  // namespace lorvane
