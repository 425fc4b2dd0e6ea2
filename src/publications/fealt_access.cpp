/*
 * Cuts a tag before its first "#"; without one, find's npos makes substr keep the whole text.
 */
#include "publications/fealt_access.h"

namespace lorvane::publications {

std::string player_name(std::string_view battle_tag) {
    return std::string(battle_tag.substr(0, battle_tag.find('#')));
}

}  // namespace lorvane::publications
