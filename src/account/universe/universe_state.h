#pragma once

// The active card universe of a profile: its validated runtime registry with
// an epoch that rises whenever the universe's identity (universe id, universe
// uid) changes, and the token that background work captures and compares
// (as it does with the account scope) so results of an old universe are
// dropped. In the client the universe lives in the publication frame of the
// published artifact state store, which commits it together with its
// dependent datasets; a store made without frame ports registers and
// publishes dataset "universe" on its own.
//
// Several notions of a universe's identity exist, each its own function:
// universe_scope (the (id, uid) pair the epoch follows), universe_identity
// (the text a universe boundary compares), and, elsewhere, the registry
// identity and the upload identity of the window's synchronisation.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"

namespace lorvane::account {

inline constexpr std::string_view UNIVERSE_DATASET = "universe";

inline constexpr std::string_view EXPECTED_UNIVERSE_REGISTRY = "Expected validated universe registry";
inline constexpr std::string_view UNIVERSE_FRAME_PORTS_REQUIRED = "Both universe frame ports are required";
inline constexpr std::string_view UNIVERSE_NUMBER_NOT_WHOLE = "Universe identity number is not a whole number";
// The identity of a universe that has a number but no uid: this and the number.
inline constexpr std::string_view LEGACY_UNIVERSE_PREFIX = "legacy-u";

// The (universe id, universe uid) pair of a registry.
struct UniverseScopePair {
    // "universe_id" when it is not empty, else "card_universe_version" as
    // stored (null when missing).
    Value universe_id;
    // The text of "universe_uid", empty when it is absent or empty.
    std::string universe_uid;

    // The id compares by Value equality (12 equals 12.0, not "12").
    friend bool operator==(const UniverseScopePair&, const UniverseScopePair&) = default;
};

// The scope pair of a registry; anything but a map has the pair (null, "").
[[nodiscard]] UniverseScopePair universe_scope(const Value& registry);

// The identity text a universe boundary compares: for a positive universe
// number ("universe_id", else "card_universe_version", read as integers), the
// uid ("universe_uid", else "active_universe"."universe_uid", trimmed), or
// "legacy-u" and the number when there is none; "" for no positive number.
// A null or non-map registry counts as empty. A number that does not read as
// an integer is a ValueError UNIVERSE_NUMBER_NOT_WHOLE.
[[nodiscard]] std::string universe_identity(const Value& registry);

// What background work captures: compared by value.
struct UniverseScope {
    std::string profile_id;
    std::int64_t epoch = 0;
    Value universe_id;
    std::string universe_uid;
    std::string owner_id;

    friend bool operator==(const UniverseScope&, const UniverseScope&) = default;
};

// One state of the universe; shared as UniverseSnapshotPtr, never changed.
struct UniverseSnapshot {
    std::string profile_id;
    // Rises by 1 whenever the scope pair changes; never falls.
    std::int64_t epoch = 0;
    // The registry stamp of dataset "universe" when installed; 0 at first.
    std::int64_t revision = 0;
    // A frozen map.
    Value registry = Value::map({});
    std::string owner_id;

    [[nodiscard]] UniverseScopePair scope() const { return universe_scope(registry); }
    [[nodiscard]] UniverseScope token() const;
};

using UniverseSnapshotPtr = std::shared_ptr<const UniverseSnapshot>;

// What a commit did: the snapshot before and the current one after.
struct UniverseChanged {
    UniverseSnapshotPtr previous;
    UniverseSnapshotPtr current;

    // Different snapshot objects (identity, not content).
    [[nodiscard]] bool changed() const noexcept { return previous != current; }
    // Different epochs: the universe's identity changed.
    [[nodiscard]] bool boundary_changed() const noexcept { return previous->epoch != current->epoch; }
};

// The frame of a host that keeps the universe inside its own publication:
// `read` answers the frame's current universe snapshot without a lock,
// `write` commits a registry through the host and answers the change.
struct UniverseFramePorts {
    std::function<UniverseSnapshotPtr()> read;
    std::function<UniverseChanged(const Value& registry)> write;
};

class UniverseStateStore {
public:
    // Epoch 0, revision 0, an empty registry and a fresh random owner id.
    [[nodiscard]] static UniverseSnapshotPtr initial(std::string profile_id);

    // The snapshot a commit of the registry would install after `previous`:
    // the very same previous object when the registry's content is equal and
    // the revision (given, else the previous one, plus 1 when the content
    // changed) is the previous one; otherwise a new snapshot whose epoch is
    // the previous one plus 1 exactly when the scope pair changed. A registry
    // that is not a map is a TypeError EXPECTED_UNIVERSE_REGISTRY.
    [[nodiscard]] static UniverseSnapshotPtr prepare(const UniverseSnapshotPtr& previous, const Value& registry,
                                                     std::optional<std::int64_t> revision = std::nullopt);

    // With frame ports (both or none, else ValueError
    // UNIVERSE_FRAME_PORTS_REQUIRED) the store reads and writes through them,
    // keeps `versions` as given and registers nothing. Without them it starts
    // from `initial`, uses the given registry or a new one for the profile,
    // registers dataset "universe" under its owner id and binds the scope
    // fields universe_epoch 0, universe_uid "" and universe_owner_id.
    explicit UniverseStateStore(std::string profile_id = {}, UniverseFramePorts ports = {},
                                std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    UniverseStateStore(const UniverseStateStore&) = delete;
    UniverseStateStore& operator=(const UniverseStateStore&) = delete;

    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    [[nodiscard]] bool frame_backed() const noexcept { return static_cast<bool>(ports_.read); }

    // Lock-free reads of one snapshot.
    [[nodiscard]] UniverseSnapshotPtr snapshot() const;
    [[nodiscard]] UniverseScope capture_scope() const;
    // True only for a given token equal to the current snapshot's.
    [[nodiscard]] bool is_current(const std::optional<UniverseScope>& token) const;

    // Standalone: under the store's lock, then the registry's, prepares from
    // the current snapshot with its own revision; an unchanged result is
    // answered with itself and nothing is published, otherwise dataset
    // "universe" is published with the new scope fields and the installed
    // snapshot carries the assigned stamp as its revision. Frame-backed: the
    // answer of the write port.
    UniverseChanged commit(const Value& registry);
    // A commit of the empty registry.
    UniverseChanged clear();

private:
    using Published = runtime::PublishedValue<UniverseSnapshot>;

    UniverseFramePorts ports_;
    std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    // Standalone only.
    std::shared_ptr<Published> published_;
    std::optional<runtime::DatasetKey> key_;
    std::recursive_mutex lock_;
};

}  // namespace lorvane::account
