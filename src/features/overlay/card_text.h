#pragma once

// Text helpers shared by the Discover grammar and the related-card resolver:
// card text reduced to one plain line, and whole-word search with Unicode
// word characters (letters, digits and "_").

#include <cstddef>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::overlay {

// Card text as one plain line: markup tags removed, character references
// decoded, "[x]" removed, "&" made a blank, white-space runs collapsed to one
// blank, everything from the first "~GAMEPLAY" on dropped and the ends
// trimmed. A value that is not text gives the empty text.
[[nodiscard]] std::string plain_text(std::string_view text);
[[nodiscard]] std::string plain_text(const Value& value);
[[nodiscard]] inline std::string plain_text(const char* text) { return plain_text(std::string_view(text)); }
[[nodiscard]] inline std::string plain_text(const std::string& text) { return plain_text(std::string_view(text)); }

// True for a Unicode letter or digit, or "_".
[[nodiscard]] bool is_word_character(char32_t c) noexcept;

// The first position at or after `from` where `phrase` stands bounded on both
// sides by a non-word character or an end of the text; npos when none.
[[nodiscard]] std::size_t find_whole(std::string_view text, std::string_view phrase, std::size_t from = 0) noexcept;
[[nodiscard]] inline bool contains_whole(std::string_view text, std::string_view phrase) noexcept {
    return find_whole(text, phrase) != std::string_view::npos;
}

}  // namespace lorvane::overlay
