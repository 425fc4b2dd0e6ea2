#pragma once

// The statistics publication and the classifier edition of the development
// server's world: the field of the real-size generator (tests' real_meta,
// native schema 3 with the nine cumulative rank keys and the three windows)
// whose archetype rows are the world's archetypes with their leader lists as
// captains and whose exact lists are each archetype's leader and two close
// variations; split by the publishing side's own split into the public
// artifact (the lower archetype cohorts) and the three components the
// account server hands out (Legend archetypes, lower decks, Legend decks).

#include <array>
#include <cstdint>
#include <vector>

#include "base/value.h"
#include "devserver/world/dev_archetypes.h"

namespace lorvane::devserver {

struct DevPublication {
    Value native;
    // Lower archetypes (the public artifact), Legend archetypes
    // ("/stats/legend"), lower decks ("/stats/decks"), Legend decks
    // ("/stats/decks/legend").
    std::array<Value, 4> components;
    // The classifier edition: per class the archetypes with their captains.
    Value classifier;
};

struct DevPublicationIds {
    std::int64_t universe_id = 0;
    std::int64_t stats_version = 0;
    std::int64_t classifier_version = 0;
};

[[nodiscard]] DevPublication dev_publication(const DevCardPool& pool, const std::vector<DevArchetype>& archetypes,
                                             const DevPublicationIds& ids);

// The standard base64 of a local copy mask at the pool's width (the
// published form of deck rows, captains and Fealt masks).
[[nodiscard]] std::string published_mask(const DevCardPool& pool, const std::string& mask);

}  // namespace lorvane::devserver
