/*
 * Turns a percentage-point edge into signed text with at most one decimal. The Value overload
 * sorts its input into null, number or text, sends text through parse_number, and hands a plain
 * double to the other overload, which does all the formatting. Input that holds no number ends in
 * a ValueError with one shared message.
 */
#include "features/shell/advantage_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace lorvane::shell {

namespace {

constexpr const char* NOT_A_NUMBER = "Expected a number for a percentage-point edge";

double parse_number(std::string_view text) {
    constexpr std::string_view spaces = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) throw ValueError(NOT_A_NUMBER);
    text = text.substr(first, text.find_last_not_of(spaces) - first + 1);
    bool negative = false;
    // The sign is taken off by hand because std::from_chars accepts no leading plus.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // A second sign is no number.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) throw ValueError(NOT_A_NUMBER);
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end check refuses trailing text, so "2.5%" throws instead of reading as 2.5.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) throw ValueError(NOT_A_NUMBER);
    return negative ? -number : number;
}

}  // namespace

std::string advantage_text(double value) {
    // Catches minus zero too, which would otherwise print as "-0%".
    if (value == 0) return "+0%";
    // The largest double has 309 digits before the point, so sign, point and one decimal still
    // fit.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    std::string digits(buffer.data(), result.ptr);
    if (digits.find('.') != std::string::npos) {
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
    }
    if (!std::signbit(value) || std::isnan(value)) digits.insert(digits.begin(), '+');
    return digits + "%";
}

std::string advantage_text(const Value& value) {
    if (value.is_null()) return advantage_text(0.0);
    if (value.is_int() || value.is_double()) return advantage_text(value.as_double());
    if (value.is_string()) {
        // Only the empty string counts as zero; a string of nothing but spaces throws in
        // parse_number.
        if (value.as_string().empty()) return advantage_text(0.0);
        return advantage_text(parse_number(value.as_string()));
    }
    throw ValueError(NOT_A_NUMBER);
}

}  // namespace lorvane::shell
