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
    return FealtArtwork{known ? "class" : "neutral", std::move(key)};
}

}  // namespace lorvane::fealt
