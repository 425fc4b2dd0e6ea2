#pragma once

// The prepared Fealt directory: the ordered, decorated player list and the
// profiles under each player's id text, both immutable and shared.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/fealt/directory/fealt_profile.h"

namespace lorvane::fealt {

struct FealtDirectoryModel {
    std::shared_ptr<const std::vector<Value>> players;
    std::shared_ptr<const std::map<std::string, Value>> profiles;
};

// Admits the given profiles (moved in when the caller is done with them), or
// computes every entry's profile without evidence when none are given;
// orders and decorates the entries.
[[nodiscard]] FealtDirectoryModel prepare_fealt_directory(
    const Value& entries, std::optional<std::map<std::string, Value>> profiles, const ProfileContext& context);

// The admitted profile under the entry's id, else the entry's profile
// computed on the spot.
[[nodiscard]] Value directory_profile(const FealtDirectoryModel& model, const Value& entry,
                                      const ProfileContext& context);

// A new model with the profile under its player's id and new highlights for
// every entry of that id; order, other entries and rank fields stay.
[[nodiscard]] FealtDirectoryModel replace_directory_profile(const FealtDirectoryModel& model, const Value& profile);

}  // namespace lorvane::fealt
