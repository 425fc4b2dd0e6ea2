#pragma once

// PublishedArtifactStateStore: the one owner of the five published datasets
// of the active card universe: the runtime registry (dataset "universe"), the
// statistics publication ("stats"), the classifier edition ("classifier"),
// the decoded Global snapshot the Advisor reads ("advisor") and the Observer
// artifact ("observer"). All five live in one immutable frame that every
// effective commit replaces whole inside the registry's apply step, so a
// reader always sees five values committed together, and a change of card
// universe drops the old universe's datasets in the same commit (and the
// same receipt) that installs the new registry. The store also hosts the
// active universe's UniverseStateStore in its frame-backed form.
//
// Commits may come from any thread; they take the store's lock, then the
// registry's. Readers load the frame without any lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/universe/universe_state.h"
#include "base/value.h"
#include "runtime/calculation/calculation.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"

namespace lorvane::account {

inline constexpr std::string_view STATS_DATASET = "stats";
inline constexpr std::string_view CLASSIFIER_DATASET = "classifier";
inline constexpr std::string_view ADVISOR_DATASET = "advisor";
inline constexpr std::string_view OBSERVER_DATASET = "observer";

// The five value names in their fixed order, and the datasets they are
// published as (the registry is dataset "universe").
inline constexpr std::array<std::string_view, 5> PUBLICATION_VALUE_NAMES{"registry", "stats", "classifier",
                                                                         "advisor", "observer"};
inline constexpr std::array<std::string_view, 5> PUBLICATION_DATASETS{UNIVERSE_DATASET, STATS_DATASET,
                                                                      CLASSIFIER_DATASET, ADVISOR_DATASET,
                                                                      OBSERVER_DATASET};

inline constexpr std::string_view PUBLISHED_VALUES_MUST_BE_MAPS = "Published values must be maps";
inline constexpr std::string_view PUBLICATION_UNIVERSE_MISMATCH = "Publication state universe mismatch";
inline constexpr std::string_view PUBLICATION_CLASSIFIER_MISMATCH = "Publication state classifier edition mismatch";
inline constexpr std::string_view PUBLICATION_SNAPSHOT_MISMATCH = "Publication state Stats snapshot mismatch";

// The immutable frame: the five values (frozen maps, the empty map for an
// absent one), the stamp each received when last published (0 before), the
// frame's own revision (0 at first, +1 per effective commit) and the universe
// snapshot, whose registry is the frame's registry value and whose revision
// is that value's stamp. A lease of the five datasets carries the frame
// itself as an object; as the Advisor's publication source it offers the
// Global snapshot, whose age sets the deadline of an Advisor calculation.
class PublicationFrame final : public runtime::AdvisorPublicationSource {
public:
    using Values = std::array<Value, 5>;
    using Stamps = std::array<std::int64_t, 5>;

    PublicationFrame(Values values, Stamps stamps, std::int64_t revision, UniverseSnapshotPtr universe);

    [[nodiscard]] const Values& values() const noexcept { return values_; }
    [[nodiscard]] const Stamps& stamps() const noexcept { return stamps_; }
    [[nodiscard]] std::int64_t revision() const noexcept { return revision_; }
    [[nodiscard]] const UniverseSnapshotPtr& universe() const noexcept { return universe_; }

    [[nodiscard]] const Value& registry() const noexcept { return values_[0]; }
    [[nodiscard]] const Value& stats() const noexcept { return values_[1]; }
    [[nodiscard]] const Value& classifier() const noexcept { return values_[2]; }
    [[nodiscard]] const Value& advisor() const noexcept { return values_[3]; }
    [[nodiscard]] const Value& observer() const noexcept { return values_[4]; }
    [[nodiscard]] Value advisor_publication() const override { return advisor(); }

    [[nodiscard]] std::string_view type_name() const noexcept override { return "PublicationFrame"; }

private:
    Values values_;
    Stamps stamps_;
    std::int64_t revision_;
    UniverseSnapshotPtr universe_;
};

using PublicationFramePtr = std::shared_ptr<const PublicationFrame>;

// The view readers get of one frame.
struct PublishedSnapshots {
    Value registry;
    Value stats;
    Value classifier;
    Value advisor;
    Value observer;
    // universe_scope of the registry.
    UniverseScopePair scope;
    // {"cards": the registry's "card_universe_version", else its
    // "universe_id"; "stats": the statistics' "version"; "classifier": the
    // classifier's "version"; "advisor": the Global snapshot's
    // "data_version"; "observer": the Observer artifact's "version"}, each
    // null when missing.
    Value versions;
    // The five value names to their stamps.
    Value revisions;
    std::int64_t revision = 0;
    // Null only for a view built without a frame universe.
    UniverseSnapshotPtr universe_state;

    // The view of a frame (a null frame is a TypeError).
    [[nodiscard]] static PublishedSnapshots of(const PublicationFramePtr& frame);
    // The view of the frame a lease of these datasets carries.
    [[nodiscard]] static PublishedSnapshots of(const Value& leased);
};

// What one commit replaces. An absent member is not given and keeps its
// current value; a given null commits the empty map.
struct PublicationCommit {
    std::optional<Value> registry;
    std::optional<Value> stats;
    std::optional<Value> classifier;
    std::optional<Value> advisor;
    std::optional<Value> observer;
    // Refuse values of different universes or editions.
    bool coherent = false;
};

// The identity the publication inspector compares to decide whether its
// model must be rebuilt: the tuple (statistics "universe_id", "version",
// "classifier_version" else the classifier's "version" — each an integer,
// 0 when missing —, the statistics' "ranks" as a tuple, and one tuple
// (window key, rank key, whether the block has a non-empty "d" list) per
// block of the statistics' "stats" map, in the map's order).
[[nodiscard]] Value publication_identity(const Value& stats, const Value& classifier);

class PublishedArtifactStateStore {
public:
    // Without a registry a new one is made for the profile. Registers
    // "universe" under the owner id of the initial universe snapshot and
    // "stats", "classifier", "advisor" and "observer" under one shared new
    // owner id (another owner of any of them: ValueError "Dataset already has
    // an owner: " and the name), then binds universe_epoch 0, universe_uid ""
    // and universe_owner_id.
    explicit PublishedArtifactStateStore(std::string profile_id = {},
                                         std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    PublishedArtifactStateStore(const PublishedArtifactStateStore&) = delete;
    PublishedArtifactStateStore& operator=(const PublishedArtifactStateStore&) = delete;

    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    // The frame-backed universe store: reads the frame's universe, commits a
    // registry alone through commit().
    [[nodiscard]] UniverseStateStore& universe_state() noexcept { return *universe_state_; }
    [[nodiscard]] const UniverseStateStore& universe_state() const noexcept { return *universe_state_; }

    // Lock-free reads of the current frame.
    [[nodiscard]] PublicationFramePtr frame() const { return frame_->load(); }
    [[nodiscard]] Value registry() const { return frame()->registry(); }
    [[nodiscard]] Value stats() const { return frame()->stats(); }
    [[nodiscard]] Value classifier() const { return frame()->classifier(); }
    [[nodiscard]] Value advisor() const { return frame()->advisor(); }
    [[nodiscard]] Value observer() const { return frame()->observer(); }
    [[nodiscard]] PublishedSnapshots snapshot() const { return PublishedSnapshots::of(frame()); }

    // Replaces the given values in one frame; true when the frame changed.
    // A non-empty value that is not a map is a TypeError
    // PUBLISHED_VALUES_MUST_BE_MAPS; with `coherent` the candidate may be
    // refused with PUBLICATION_UNIVERSE_MISMATCH,
    // PUBLICATION_CLASSIFIER_MISMATCH or PUBLICATION_SNAPSHOT_MISMATCH. A
    // refused commit publishes nothing and keeps the frame.
    bool commit(const PublicationCommit& change);
    // Commits all five as empty maps.
    bool clear();

    // The lease reader of the five datasets: the current frame as an object
    // (PublishedSnapshots::of makes the view afterwards). It only loads the
    // installed reference and may outlive the store.
    [[nodiscard]] runtime::SourceReader lease_reader() const;

private:
    using Published = runtime::PublishedValue<PublicationFrame>;

    UniverseChanged commit_universe(const Value& registry);

    std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    // Shared with the lease readers handed out.
    std::shared_ptr<Published> frame_;
    std::array<std::optional<runtime::DatasetKey>, 5> keys_;
    std::unique_ptr<UniverseStateStore> universe_state_;
    std::recursive_mutex lock_;
};

}  // namespace lorvane::account
