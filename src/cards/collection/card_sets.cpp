/*
 * Turns the set codes and tagged card names of a card list into the text that pages show. Each
 * function builds a new string from its argument and a fixed table, with no other state, and falls
 * back to the text it was given when its special case does not apply.
 */
#include "cards/collection/card_sets.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace lorvane::cards {

namespace {

// Codes must be in upper case, because the lookup upper-cases its argument and then compares
// exactly. Several codes may share a name, but a repeated code would only ever show its first row.
// The array size is written out and has to change with the number of rows.
constexpr std::array<std::pair<std::string_view, std::string_view>, 48> CARD_SET_NAMES{{
    {"ALTERAC_VALLEY", "Fractured in Alterac Valley"},
    {"BASIC", "Basic"},
    {"BATTLE_OF_THE_BANDS", "Festival of Legends"},
    {"BLACK_TEMPLE", "Ashes of Outland"},
    {"BOOMSDAY", "The Boomsday Project"},
    {"BRM", "Blackrock Mountain"},
    {"CATACLYSM", "Cataclysm"},
    {"CORE", "Core"},
    {"DALARAN", "Rise of Shadows"},
    {"DARKMOON_FAIRE", "Madness at the Darkmoon Faire"},
    {"DEMON_HUNTER_INITIATE", "Demon Hunter Initiate"},
    {"DRAGONS", "Descent of Dragons"},
    {"EMERALD_DREAM", "Into the Emerald Dream"},
    {"EVENT", "Event"},
    {"EXPERT1", "Legacy"},
    {"GANGS", "Mean Streets of Gadgetzan"},
    {"GILNEAS", "The Witchwood"},
    {"GVG", "Goblins vs Gnomes"},
    {"HERO_SKINS", "Hero Skins"},
    {"ICECROWN", "Knights of the Frozen Throne"},
    {"ISLAND_VACATION", "Perils in Paradise"},
    {"KARA", "One Night in Karazhan"},
    {"LEGACY", "Legacy"},
    {"LOE", "League of Explorers"},
    {"LOOTAPALOOZA", "Kobolds & Catacombs"},
    {"NAXX", "Curse of Naxxramas"},
    {"OG", "Whispers of the Old Gods"},
    {"PATH_OF_ARTHAS", "Path of Arthas"},
    {"PLACEHOLDER_202204", "Core"},
    {"RETURN_OF_THE_LICH_KING", "March of the Lich King"},
    {"REVENDRETH", "Murder at Castle Nathria"},
    {"SCHOLOMANCE", "Scholomance Academy"},
    {"SPACE", "The Great Dark Beyond"},
    {"STORMWIND", "United in Stormwind"},
    {"TGT", "The Grand Tournament"},
    {"THE_BARRENS", "Forged in the Barrens"},
    {"THE_LOST_CITY", "The Lost City of Un'Goro"},
    {"THE_SUNKEN_CITY", "Voyage to the Sunken City"},
    {"TIME_TRAVEL", "Across the Timeways"},
    {"TITANS", "TITANS"},
    {"TROLL", "Rastakhan's Rumble"},
    {"ULDUM", "Saviors of Uldum"},
    {"UNGORO", "Journey to Un'Goro"},
    {"VANILLA", "Classic"},
    {"WHIZBANGS_WORKSHOP", "Whizbang's Workshop"},
    {"WILD_WEST", "Showdown in the Badlands"},
    {"WONDERS", "Caverns of Time"},
    {"YEAR_OF_THE_DRAGON", "Galakrond's Awakening"},
}};

}  // namespace

std::string card_set_name(std::string_view code) {
    const std::string key = ascii_upper(code);
    for (const auto& [set_code, name] : CARD_SET_NAMES) {
        if (set_code == key) return std::string(name);
    }
    // The fallback starts from the code as given, not from the upper-case key, and leaves the
    // letter case to title_case.
    std::string words(code);
    for (char& c : words) {
        if (c == '_') c = ' ';
    }
    return title_case(words);
}

std::string card_name_shown(std::string_view name) {
    if (name.starts_with('[')) {
        const std::size_t close = name.find("] ");
        // The length test keeps a name that is nothing but a tag: in "[CORE 2024] " the bracket is
        // at 10 and 10 + 2 equals the size 12, so the name stays whole instead of becoming empty.
        if (close != std::string_view::npos && close + 2 < name.size()) return std::string(name.substr(close + 2));
    }
    return std::string(name);
}

}  // namespace lorvane::cards
