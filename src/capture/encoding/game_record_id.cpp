/*
 * Joins a fixed prefix and the game key into one name and hashes it.
 */
#include "capture/encoding/game_record_id.h"

#include "base/uuid.h"

namespace lorvane::capture {

std::string hearthstone_record_id(std::string_view game_key) {
    std::string name(HEARTHSTONE_ID_PREFIX);
    name += game_key;
    return uuid_text(uuid5(UUID_NAMESPACE_URL, name));
}

}  // namespace lorvane::capture
