/*
 * Builds one record list per player the page can show, the signed-in player first, and picks the
 * key that stays selected after a refill. Ids may arrive as integers or as text, so they are
 * matched through player_id_text, under which 42 and "42" are the same player. The source key is
 * made from that text too, and reselect compares whole keys.
 */
#include "features/catalog/ledger/player_sources.h"

#include <algorithm>
#include <string>

namespace lorvane::catalog {

namespace {

// The first non-empty text of the entry's members, in order.
std::string ledger_source_name(const Value& entry) {
    for (const char* member : {"battle_tag", "username"}) {
        const Value& value = entry[member];
        if (!value.is_string()) continue;
        if (!value.as_string().empty()) return value.as_string();
    }
    return std::string(FRIEND_FALLBACK_NAME);
}

std::string ledger_source_key(std::string_view id) {
    std::string key(PLAYER_SOURCE_PREFIX);
    key.append(id);
    return key;
}

}  // namespace

std::string player_id_text(const Value& id) {
    if (id.is_int()) return std::to_string(id.as_int());
    if (id.is_string()) return id.as_string();
    return {};
}

std::vector<PlayerSource> player_sources(const Value& user, std::span<const Value> personal,
                                         std::span<const Value> shared, std::span<const Value> fealted) {
    const std::string user_id = user.is_map() ? player_id_text(user["id"]) : std::string();
    std::vector<PlayerSource> sources;
    sources.push_back({ledger_source_key(user_id), std::string(OWN_SOURCE_NAME), {personal.begin(), personal.end()}});
    for (const Value& entry : fealted) {
        if (!entry.is_map() || entry["status"] != Value("accepted")) continue;
        const std::string id = player_id_text(entry["id"]);
        // An empty id has to be dropped: player_id_text also gives "" for an unreadable author_id,
        // so such an entry would collect every shared record without a usable author.
        if (id.empty() || id == user_id) continue;
        PlayerSource source{ledger_source_key(id), ledger_source_name(entry), {}};
        for (const Value& record : shared) {
            if (record.is_map() && player_id_text(record["author_id"]) == id) source.records.push_back(record);
        }
        // The search starts after the first element, which is the user's own source. That element
        // was pushed before the loop, so begin() + 1 is valid even when no other player has been
        // added yet.
        const auto earlier = std::find_if(sources.begin() + 1, sources.end(),
                                          [&](const PlayerSource& known) { return known.key == source.key; });
        if (earlier != sources.end()) {
            *earlier = std::move(source);
        } else {
            sources.push_back(std::move(source));
        }
    }
    return sources;
}

std::string reselect(std::span<const std::string> keys, std::string_view remembered) {
    if (std::find(keys.begin(), keys.end(), remembered) != keys.end()) return std::string(remembered);
    return std::string(GLOBAL_SOURCE_KEY);
}

}  // namespace lorvane::catalog
