/*
 * Turns registries into immutable snapshots and publishes them, either through the host's frame
 * ports or as a dataset of the store's own. In a standalone store, commit hands the current
 * snapshot and the new registry to prepare, which decides whether anything changed and whether the
 * epoch rises; the result is installed inside the version registry's publish call. Readers load
 * one snapshot and compare tokens built from it, without taking the store's lock.
 */
#include "account/universe/universe_state.h"

#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/uuid.h"

namespace lorvane::account {

namespace {

// The member when present and not empty.
const Value* universe_non_empty(const Value& map, std::string_view key) noexcept {
    const Value* member = map.find(key);
    return is_empty_value(member) ? nullptr : member;
}

}  // namespace

UniverseScopePair universe_scope(const Value& registry) {
    UniverseScopePair pair;
    if (const Value* id = universe_non_empty(registry, "universe_id")) {
        pair.universe_id = *id;
    } else if (const Value* version = registry.find("card_universe_version")) {
        // Unlike in universe_identity, this fallback is taken even when its value is empty.
        pair.universe_id = *version;
    }
    if (const Value* uid = universe_non_empty(registry, "universe_uid")) pair.universe_uid = text_form(*uid);
    return pair;
}

std::string universe_identity(const Value& registry) {
    if (!registry.is_map()) return {};
    const Value* held = universe_non_empty(registry, "universe_id");
    if (held == nullptr) held = universe_non_empty(registry, "card_universe_version");
    std::int64_t number = 0;
    if (held != nullptr) {
        // A universe_id that is present but unreadable throws here; the version is tried only when
        // the id is absent or empty.
        const std::optional<std::int64_t> read = read_int(*held);
        if (!read) throw ValueError(std::string(UNIVERSE_NUMBER_NOT_WHOLE));
        number = *read;
    }
    // Zero or a negative number means no universe, even when a uid is present.
    if (number <= 0) return {};
    const Value* uid = universe_non_empty(registry, "universe_uid");
    if (uid == nullptr) uid = universe_non_empty(registry["active_universe"], "universe_uid");
    std::string text = uid != nullptr ? std::string(trim(text_form(*uid))) : std::string();
    // Tested after trimming, so a uid of blanks alone never becomes an identity: number 12 without
    // a usable uid gives "legacy-u12".
    if (text.empty()) return std::string(LEGACY_UNIVERSE_PREFIX) + std::to_string(number);
    return text;
}

UniverseScope UniverseSnapshot::token() const {
    UniverseScopePair pair = scope();
    return UniverseScope{profile_id, epoch, std::move(pair.universe_id), std::move(pair.universe_uid), owner_id};
}

UniverseSnapshotPtr UniverseStateStore::initial(std::string profile_id) {
    return std::make_shared<const UniverseSnapshot>(
        UniverseSnapshot{std::move(profile_id), 0, 0, Value::map({}), uuid4()});
}

UniverseSnapshotPtr UniverseStateStore::prepare(const UniverseSnapshotPtr& previous, const Value& registry,
                                                std::optional<std::int64_t> revision) {
    if (!registry.is_map()) throw TypeError(std::string(EXPECTED_UNIVERSE_REGISTRY));
    const Value frozen = freeze(registry);
    const bool changed = !frozen.same(previous->registry) && !(frozen == previous->registry);
    // From epoch 3, revision 7 and no given revision, a change outside the scope pair gives epoch
    // 3, revision 8; a new universe_uid gives epoch 4, revision 8.
    const std::int64_t next_revision = revision ? *revision : previous->revision + (changed ? 1 : 0);
    if (!changed && next_revision == previous->revision) return previous;
    const std::int64_t epoch = previous->epoch + (universe_scope(frozen) == previous->scope() ? 0 : 1);
    return std::make_shared<const UniverseSnapshot>(
        UniverseSnapshot{previous->profile_id, epoch, next_revision, frozen, previous->owner_id});
}

UniverseStateStore::UniverseStateStore(std::string profile_id, UniverseFramePorts ports,
                                       std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : ports_(std::move(ports)) {
    if (static_cast<bool>(ports_.read) != static_cast<bool>(ports_.write)) {
        throw ValueError(std::string(UNIVERSE_FRAME_PORTS_REQUIRED));
    }
    if (ports_.read) {
        versions_ = std::move(versions);
        return;
    }
    // profile_id is passed without a move because initial still needs it on the next line.
    versions_ = versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>(profile_id);
    UniverseSnapshotPtr first = initial(std::move(profile_id));
    key_ = versions_->register_dataset(std::string(UNIVERSE_DATASET), first->owner_id,
                                       std::string(runtime::ALL_PARTITION));
    runtime::ScopeUpdates updates;
    updates.universe_epoch = 0;
    updates.universe_uid = std::string();
    updates.universe_owner_id = first->owner_id;
    versions_->bind_scope(updates);
    // Moved last, since the registration and the scope fields above read the owner id from it.
    published_ = std::make_shared<Published>(std::move(first));
}

UniverseSnapshotPtr UniverseStateStore::snapshot() const {
    return ports_.read ? ports_.read() : published_->load();
}

UniverseScope UniverseStateStore::capture_scope() const { return snapshot()->token(); }

bool UniverseStateStore::is_current(const std::optional<UniverseScope>& token) const {
    // The token carries the random owner id, so one from another standalone store fails even with
    // equal profile, epoch and universe.
    return token.has_value() && *token == capture_scope();
}

UniverseChanged UniverseStateStore::commit(const Value& registry) {
    if (ports_.write) return ports_.write(registry);
    // Held from the load to the install, so two commits cannot both build on the same snapshot and
    // reach the same epoch.
    const std::lock_guard hold(lock_);
    const UniverseSnapshotPtr current = published_->load();
    // Passing the current revision makes prepare return the same pointer for equal content, which
    // the next line tests. For changed content that revision is only provisional.
    const UniverseSnapshotPtr prepared = prepare(current, registry, current->revision);
    if (prepared == current) return UniverseChanged{current, current};
    runtime::ScopeUpdates updates;
    updates.universe_epoch = prepared->epoch;
    updates.universe_uid = prepared->scope().universe_uid;
    updates.universe_owner_id = prepared->owner_id;
    auto published = versions_->publish(
        {runtime::DatasetRef(*key_)},
        [&](const std::vector<runtime::DatasetStamp>& stamps) {
            // The prepared snapshot is const and its final revision is known only from the stamp,
            // so a new one is built here.
            auto installed = std::make_shared<const UniverseSnapshot>(UniverseSnapshot{
                prepared->profile_id, prepared->epoch, stamps.front().revision(), prepared->registry,
                prepared->owner_id});
            published_->install(installed);
            return UniverseSnapshotPtr(std::move(installed));
        },
        updates);
    return UniverseChanged{current, std::move(published.result)};
}

// In a standalone store, clearing an already empty registry publishes nothing.
UniverseChanged UniverseStateStore::clear() { return commit(Value::map({})); }

}  // namespace lorvane::account
