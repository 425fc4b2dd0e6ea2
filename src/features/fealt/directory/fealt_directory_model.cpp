/*
 * Ties the Fealt player list to the profiles shown for it. A model is prepared from the entries,
 * lookups then read its profile map by id text, and a changed profile yields a new model while the
 * old one stays as it was for whoever still holds it. Map and list are both matched through
 * fealt_id_text, so keys and entry ids must pass through it alike.
 */
#include "features/fealt/directory/fealt_directory_model.h"

#include "features/fealt/directory/fealt_view_model.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"

namespace lorvane::fealt {

FealtDirectoryModel prepare_fealt_directory(const Value& entries,
                                            std::optional<std::map<std::string, Value>> profiles,
                                            const ProfileContext& context) {
    std::map<std::string, Value> admitted;
    // An empty map still counts as given: no profile is computed here, and directory_profile
    // computes the absent ones on lookup.
    if (profiles) {
        admitted = std::move(*profiles);
    } else if (entries.is_sequence()) {
        for (const Value& entry : entries.items()) {
            admitted.insert_or_assign(fealt_id_text(entry["id"]), entry_profile(entry, context));
        }
    }
    // The ordering takes the admitted profiles, so it must run before the map is moved into the
    // model.
    const Value ordered = directory_players(entries, admitted, context);
    return FealtDirectoryModel{std::make_shared<const std::vector<Value>>(ordered.items()),
                               std::make_shared<const std::map<std::string, Value>>(std::move(admitted))};
}

Value directory_profile(const FealtDirectoryModel& model, const Value& entry, const ProfileContext& context) {
    if (model.profiles) {
        const auto found = model.profiles->find(fealt_id_text(entry["id"]));
        if (found != model.profiles->end()) return found->second;
    }
    return entry_profile(entry, context);
}

FealtDirectoryModel replace_directory_profile(const FealtDirectoryModel& model, const Value& profile) {
    const std::string id = fealt_id_text(profile["player"]["id"]);
    auto profiles = model.profiles ? std::make_shared<std::map<std::string, Value>>(*model.profiles)
                                   : std::make_shared<std::map<std::string, Value>>();
    profiles->insert_or_assign(id, profile);
    auto players = std::make_shared<std::vector<Value>>();
    if (model.players) {
        // Made once before the loop: several entries can bear the same id, and each gets these
        // highlights.
        const Value preview = profile_preview(profile);
        players->reserve(model.players->size());
        for (const Value& entry : *model.players) {
            if (!entry.is_map() || fealt_id_text(entry["id"]) != id) {
                players->push_back(entry);
                continue;
            }
            players->push_back(with_member(entry, "display_archetypes", preview));
        }
    }
    return FealtDirectoryModel{std::move(players), std::move(profiles)};
}

}  // namespace lorvane::fealt
