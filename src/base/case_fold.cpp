/*
 * Changes letter case of UTF-8 text for matching and display. Each of the three public calls first
 * scans the text: pure ASCII is handled byte by byte, anything else goes through an ICU
 * UnicodeString and back to UTF-8. Both routes must agree on ASCII input, so that a key gets the
 * same form whichever route is taken.
 */
#include "base/case_fold.h"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

namespace lorvane {

namespace {

bool is_ascii(std::string_view text) noexcept {
    for (char c : text) {
        // Where char is signed, a UTF-8 lead byte such as 0xC3 reads as -61, so the cast is needed
        // for the comparison to see it.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

icu::UnicodeString unicode_of(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8_of(const icu::UnicodeString& unicode) {
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

std::string case_fold(std::string_view text) {
    if (is_ascii(text)) {
        // ASCII folds to lower case; most card names and keys take this path.
        return ascii_lower(text);
    }
    icu::UnicodeString unicode = unicode_of(text);
    // The default option leaves out the Turkic mappings, so "I" folds to "i" here just as in
    // ascii_lower.
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return utf8_of(unicode);
}

std::string upper_case(std::string_view text) {
    if (is_ascii(text)) {
        return ascii_upper(text);
    }
    icu::UnicodeString unicode = unicode_of(text);
    // The root locale keeps the result independent of the user's language settings.
    unicode.toUpper(icu::Locale::getRoot());
    return utf8_of(unicode);
}

std::string lower_case(std::string_view text) {
    if (is_ascii(text)) {
        return ascii_lower(text);
    }
    icu::UnicodeString unicode = unicode_of(text);
    unicode.toLower(icu::Locale::getRoot());
    return utf8_of(unicode);
}

}  // namespace lorvane
