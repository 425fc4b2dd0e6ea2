/*
 * Maps class names to artwork keys by upper-casing them, dropping separators and looking the
 * result up in a fixed table. select_fealt_artwork drops blanks alone, while book_art_class also
 * drops "-" and "_" and knows two aliases. book_art_signature applies the latter to the leading
 * decks.
 */
#include "features/fealt/directory/fealt_artwork.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace lorvane::fealt {
namespace {

constexpr std::array<std::string_view, 11> FEALT_ART_CLASSES = {"DEATHKNIGHT", "DEMONHUNTER", "DRUID",  "HUNTER",
                                                                "MAGE",        "PALADIN",     "PRIEST", "ROGUE",
                                                                "SHAMAN",      "WARLOCK",     "WARRIOR"};

}  // namespace

FealtArtwork select_fealt_artwork(std::string_view class_name) {
    std::string key;
    for (const char c : ascii_upper(class_name)) {
        if (c != ' ') key.push_back(c);
    }
    const bool known = std::find(FEALT_ART_CLASSES.begin(), FEALT_ART_CLASSES.end(), key) != FEALT_ART_CLASSES.end();
    // An unknown name still keeps its key. "Demon Hunter" becomes DEMONHUNTER of kind "class",
    // while "demon-hunter" keeps its hyphen and is "neutral".
    return FealtArtwork{known ? "class" : "neutral", std::move(key)};
}

std::string book_art_class(const Value& value) {
    if (value.is_null()) return std::string(BOOK_ART_NEUTRAL);
    std::string key;
    for (const char c : ascii_upper(text_form(value))) {
        if (c != ' ' && c != '-' && c != '_') key.push_back(c);
    }
    if (key == "MONK" || key == "PANDA") return "PANDAREN";
    const bool known = std::find(BOOK_ART_CLASSES.begin(), BOOK_ART_CLASSES.end(), key) != BOOK_ART_CLASSES.end();
    return known ? key : std::string(BOOK_ART_NEUTRAL);
}

std::array<std::string, 3> book_art_signature(const Value& qualified_decks) {
    // All three slots start as neutral, so a short list or a value that is no sequence needs no
    // padding later.
    std::array<std::string, 3> signature{std::string(BOOK_ART_NEUTRAL), std::string(BOOK_ART_NEUTRAL),
                                         std::string(BOOK_ART_NEUTRAL)};
    if (!qualified_decks.is_sequence()) return signature;
    const auto& decks = qualified_decks.items();
    for (std::size_t i = 0; i < decks.size() && i < signature.size(); ++i) {
        const Value* class_name = decks[i].find("class_name");
        // An empty class_name counts as missing. If "class" is missing too, a default Value goes
        // to book_art_class.
        if (class_name == nullptr || is_empty_value(class_name)) class_name = decks[i].find("class");
        signature[i] = book_art_class(class_name != nullptr ? *class_name : Value());
    }
    return signature;
}

}  // namespace lorvane::fealt
