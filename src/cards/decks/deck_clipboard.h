#pragma once

// The text that goes on the clipboard when the player copies a deck: the
// deck's name stays outside the encoded card list.

#include <string>
#include <string_view>

namespace lorvane::cards {

// "### <title>\n#\n<code>\n" when both the trimmed code and the title (its
// white space collapsed to single blanks) are present; else the trimmed code
// alone, possibly empty.
[[nodiscard]] std::string deck_clipboard_text(std::string_view code, std::string_view title);

}  // namespace lorvane::cards
