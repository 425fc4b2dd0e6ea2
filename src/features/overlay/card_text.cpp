/*
 * Reduces card markup to one plain line and finds whole words in text. plain_text applies its
 * helpers in a fixed order: tags go before character references are decoded, so a decoded "<" is
 * not taken for markup, and blanks are collapsed after "&" has made new ones. find_whole judges
 * the neighbours of a match as UTF-8 code points, not bytes.
 */
#include "features/overlay/card_text.h"

#include <unicode/uchar.h>

#include "base/text.h"
#include "base/utf8.h"
#include "capture/live/card_variants.h"

namespace lorvane::overlay {

namespace {

std::string without_tags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('<', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) break;  // an unclosed "<" is text
        out.append(text.substr(at, open - at));
        at = close + 1;
    }
    // After either way out of the loop this copies the rest, with an unclosed "<" included.
    out.append(text.substr(at));
    return out;
}

void erase_all(std::string& text, std::string_view mark) {
    // The mark must not be empty, or the search would match forever without erasing.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, mark.size());
}

// Runs of Unicode white space become one blank; the ends are trimmed.
std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const utf8::Decoded d = utf8::decode(text, at);
        // A decoded length of 0 still advances one byte, so the loop ends.
        const std::size_t length = d.length == 0 ? 1 : d.length;
        if (is_unicode_space(d.code_point)) {
            pending_blank = true;
        } else {
            // The blank is written only ahead of a further character, which trims both ends: "  a
            // \n b " gives "a b".
            if (pending_blank && !out.empty()) out.push_back(' ');
            pending_blank = false;
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

bool word_before(std::string_view text, std::size_t at) noexcept {
    if (at == 0) return false;
    return is_word_character(utf8::decode_before(text, at).code_point);
}

bool word_at(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return false;
    return is_word_character(utf8::decode(text, at).code_point);
}

}  // namespace

bool is_word_character(char32_t c) noexcept {
    return c == U'_' || u_isalnum(static_cast<UChar32>(c)) != 0;
}

std::string plain_text(std::string_view text) {
    if (text.empty()) return {};
    std::string out = capture::decode_character_references(without_tags(text));
    erase_all(out, "[x]");
    for (char& c : out) {
        // Replacing single bytes is sound here, as "&" never occurs inside a multi-byte UTF-8
        // sequence.
        if (c == '&') c = ' ';
    }
    out = collapse_spaces(out);
    // The cut can leave a blank before the marker, hence the final trim.
    if (const std::size_t cut = out.find("~GAMEPLAY"); cut != std::string::npos) out.erase(cut);
    return std::string(trim(out));
}

std::string plain_text(const Value& value) {
    return value.is_string() ? plain_text(std::string_view(value.as_string())) : std::string();
}

std::size_t find_whole(std::string_view text, std::string_view phrase, std::size_t from) noexcept {
    if (phrase.empty()) return std::string_view::npos;
    // A rejected match moves the search on by one byte: "cat" in "concat cat" fails at 3 and is
    // found at 7.
    for (std::size_t at = text.find(phrase, from); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
        if (!word_before(text, at) && !word_at(text, at + phrase.size())) return at;
    }
    return std::string_view::npos;
}

}  // namespace lorvane::overlay
