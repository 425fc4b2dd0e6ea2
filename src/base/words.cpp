/*
 * Scans the text once, decoding a code point at a time, and cuts out views between white space;
 * the name key then builds its own folded string from those views.
 */
#include "base/words.h"

#include "base/case_fold.h"
#include "base/text.h"
#include "base/utf8.h"

namespace lorvane {

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    bool in_word = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto [cp, length] = utf8::decode(text, at);
        // An undecodable byte has length 0, so stepping by one keeps the loop moving; the byte
        // counts as part of a word.
        const std::size_t step = length == 0 ? 1 : length;
        const bool space = length != 0 && is_unicode_space(cp);
        if (space && in_word) {
            words.push_back(text.substr(start, at - start));
            in_word = false;
        } else if (!space && !in_word) {
            start = at;
            in_word = true;
        }
        at += step;
    }
    // A word that touches the end has met no space to close it.
    if (in_word) words.push_back(text.substr(start));
    return words;
}

std::string name_key(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    for (const std::string_view word : split_words(text)) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(word);
    }
    return case_fold(joined);
}

}  // namespace lorvane
