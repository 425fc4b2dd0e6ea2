/*
 * Joins the title's words with single blanks and sets them on a "###" line above the trimmed code;
 * a title of white space alone counts as no title.
 */
#include "cards/decks/deck_clipboard.h"

#include "base/text.h"
#include "base/words.h"

namespace lorvane::cards {

std::string deck_clipboard_text(std::string_view code, std::string_view title) {
    const std::string_view trimmed = trim(code);
    std::string name;
    for (const std::string_view word : split_words(title)) {
        if (!name.empty()) name += ' ';
        name += word;
    }
    if (trimmed.empty() || name.empty()) return std::string(trimmed);
    std::string text = "### ";
    text += name;
    text += "\n#\n";
    text += trimmed;
    text += '\n';
    return text;
}

}  // namespace lorvane::cards
