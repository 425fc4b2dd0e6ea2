/*
 * Finds a class's colours from its key and guesses a class key from a free-form deck label. Two
 * constant tables drive it: one is built into a Value map at start-up for class_theme, the other
 * is scanned in order by class_from_label. Both use the same upper-case keys without separators,
 * so a key found from a label can be passed to class_theme.
 */
#include "cards/classes/class_colors.h"

#include <array>
#include <vector>

#include "base/case_fold.h"
#include "base/text.h"
#include "cards/universe/fields.h"

namespace lorvane::cards {

namespace {

struct ClassColors {
    std::string_view key;
    std::string_view base;
    std::string_view accent;
};

constexpr std::array<ClassColors, 11> CLASS_COLORS{{
    {"DEATHKNIGHT", "#354B5C", "#83A9BC"},
    {"DEMONHUNTER", "#204611", "#6FCF4B"},
    {"DRUID", "#653C24", "#D89A62"},
    {"HUNTER", "#256121", "#72D06C"},
    {"MAGE", "#657AAD", "#A9BDF2"},
    {"PALADIN", "#C68C1D", "#F1C75D"},
    {"PRIEST", "#FFFFFF", "#E4EAF2"},
    {"ROGUE", "#3B3B41", "#A9ADB8"},
    {"SHAMAN", "#162874", "#5F7FE3"},
    {"WARLOCK", "#54355F", "#B18AC0"},
    {"WARRIOR", "#801B11", "#E06454"},
}};

// Aliases must be lower case, with single blanks between words, since they are compared with a
// label already brought to that form.
struct ClassAliases {
    std::string_view key;
    std::array<std::string_view, 3> aliases;  // unused slots are empty
};

// Table order is the tie-break: the two-word classes come first, so
// "demon hunter aggro" is no Hunter deck.
constexpr std::array<ClassAliases, 11> CLASS_ALIASES{{
    {"DEATHKNIGHT", {"death knight", "deathknight", "dk"}},
    {"DEMONHUNTER", {"demon hunter", "demonhunter", "dh"}},
    {"DRUID", {"druid"}},
    {"HUNTER", {"hunter"}},
    {"MAGE", {"mage"}},
    {"PALADIN", {"paladin"}},
    {"PRIEST", {"priest"}},
    {"ROGUE", {"rogue"}},
    {"SHAMAN", {"shaman"}},
    {"WARLOCK", {"warlock"}},
    {"WARRIOR", {"warrior"}},
}};

Value colors(std::string_view base, std::string_view accent) {
    return Value::map({{"base", Value(base)}, {"accent", Value(accent)}});
}

Value build_theme() {
    std::vector<Value::Entry> entries;
    for (const ClassColors& row : CLASS_COLORS)
        entries.emplace_back(std::string(row.key), colors(row.base, row.accent));
    return Value::map(std::move(entries));
}

bool is_word_character(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

const Value HEARTHSTONE_CLASS_THEME = build_theme();
const Value NEUTRAL_CLASS_THEME = colors("#4B4A48", "#A9A49B");

// "death_knight" becomes "DEATHKNIGHT" and is found; "Death Knight" keeps its blank and gets the
// neutral theme. The reference points into a namespace-scope constant, not into the text passed
// in.
const Value& class_theme(std::string_view text) {
    std::string key = ascii_upper(text);
    std::erase(key, '_');
    if (const Value* theme = HEARTHSTONE_CLASS_THEME.find(key)) return *theme;
    return NEUTRAL_CLASS_THEME;
}

const Value& class_theme(const Value& value) { return class_theme(field_text(&value)); }

std::string class_from_label(std::string_view label) {
    // " word word ": runs of other characters (bytes of non-ASCII text too)
    // become one blank, with one blank at each end.
    const std::string folded = case_fold(label);
    // "Big-DK 2!" becomes " big dk 2 ". An empty label stays a single blank and matches nothing.
    std::string padded = " ";
    for (const char c : folded) {
        if (is_word_character(c)) {
            padded += c;
        } else if (padded.back() != ' ') {
            padded += ' ';
        }
    }
    if (padded.back() != ' ') padded += ' ';
    // Table order decides, not the order in the label: "mage or hunter" gives HUNTER.
    for (const ClassAliases& row : CLASS_ALIASES) {
        for (const std::string_view alias : row.aliases) {
            if (alias.empty()) continue;
            std::string word = " ";
            word += alias;
            word += ' ';
            // The blanks around the alias make it match whole words only, so "mage" is not found
            // in "image".
            if (padded.find(word) != std::string::npos) return std::string(row.key);
        }
    }
    return {};
}

std::string class_from_label(const Value& value) { return class_from_label(field_text(&value)); }

}  // namespace lorvane::cards
