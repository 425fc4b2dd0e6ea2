#pragma once

// The development server's published world: one coherent published runtime
// of the build 240397 card list (universe 13 "u-35", patch "35.2") with its
// timeline; the world's archetypes (real deck codes, the recorded games'
// decks, class lists; devserver/world/dev_archetypes.h) in a real-size
// statistics publication split into its public artifact and the account
// server's three components, and in a classifier edition whose captains are
// their lists; an Observer artifact of the week before `made`; the Fealt
// network's leaderboard with its packages, shards and snapshots; and the
// Orsendi account's public publication (its pointer at "/orsendi/active",
// its artifact among the runtime's).

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/value.h"
#include "devserver/world/dev_archetypes.h"
#include "devserver/world/dev_fealt.h"
#include "devserver/world/dev_publication.h"
#include "support/published_runtime.h"

namespace lorvane::devserver {

inline constexpr std::int64_t SAMPLE_UNIVERSE_ID = 13;
inline constexpr const char* SAMPLE_UNIVERSE_UID = "u-35";
inline constexpr const char* SAMPLE_PATCH = "35.2";
inline constexpr std::int64_t SAMPLE_STATS_VERSION = 41;
inline constexpr std::int64_t SAMPLE_CLASSIFIER_VERSION = 12;

class DevSampleKit {
public:
    // The timeline's bootstrap starts 30 days before `made`; the Observer's
    // week, the Fealt buckets and the ranks' season end at `made`, and the
    // versions of the Observer, Fealt and Orsendi publications are its
    // 30-minute bucket number.
    explicit DevSampleKit(std::chrono::system_clock::time_point made = std::chrono::system_clock::now());

    [[nodiscard]] const test::PublishedRuntime& runtime() const noexcept { return runtime_; }
    [[nodiscard]] std::int64_t made_at() const noexcept { return made_at_; }
    // The validated card registry of the runtime, as the client builds it
    // from the served collection (before the publication joins it).
    [[nodiscard]] const Value& card_registry() const noexcept { return card_registry_; }
    [[nodiscard]] const DevCardPool& pool() const noexcept { return pool_; }
    [[nodiscard]] const std::vector<DevArchetype>& archetypes() const noexcept { return archetypes_; }
    [[nodiscard]] const std::vector<RecordedDeck>& recorded_decks() const noexcept { return recorded_; }

    // The whole native publication, and the public artifact (its lower
    // archetype cohorts) the manifest points to.
    [[nodiscard]] const Value& native_stats() const noexcept { return publication_.native; }
    [[nodiscard]] const Value& stats() const noexcept { return publication_.components[0]; }
    // The account server's components: Legend archetypes, lower decks, Legend decks.
    [[nodiscard]] const Value& legend_stats() const noexcept { return publication_.components[1]; }
    [[nodiscard]] const Value& deck_stats() const noexcept { return publication_.components[2]; }
    [[nodiscard]] const Value& legend_deck_stats() const noexcept { return publication_.components[3]; }
    [[nodiscard]] const Value& classifier() const noexcept { return publication_.classifier; }
    [[nodiscard]] const Value& timeline() const noexcept { return timeline_; }
    [[nodiscard]] const Value& observer() const noexcept { return observer_; }
    [[nodiscard]] const DevFealtWorld& fealt() const noexcept { return fealt_; }
    // {"active": the Orsendi publication's pointer}.
    [[nodiscard]] const Value& orsendi_active() const noexcept { return orsendi_active_; }

    // The manifest at "/manifest" and every artifact at "/artifacts/" + key.
    void serve(test::LoopbackServer& server) const { runtime_.serve(server); }

private:
    test::PublishedRuntime runtime_;
    std::int64_t made_at_ = 0;
    Value card_registry_;
    DevCardPool pool_;
    std::vector<RecordedDeck> recorded_;
    std::vector<DevArchetype> archetypes_;
    DevPublication publication_;
    Value timeline_;
    Value observer_;
    DevFealtWorld fealt_;
    Value orsendi_active_;
};

}  // namespace lorvane::devserver
