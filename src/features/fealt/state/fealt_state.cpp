/*
 * Holds one account's Fealt state as an immutable snapshot that readers load without a lock and
 * writers replace as a whole. Writes are checked by field name and kind, compared with the current
 * snapshot, handed to the injected persist function and then published under a new registry stamp.
 * set_fealted, set_choice, restore and clear all build a request for commit, while bind changes
 * the scope and publishes directly. The mutex is recursive because these methods call each other
 * while holding it. Positions in CACHE_KEYS index every value array here, so its order must match
 * the snapshot's accessors and the literal indices 0 (friends) and 5 (choices).
 */
#include "features/fealt/state/fealt_state.h"

#include "base/error.h"
#include "base/text.h"
#include "base/uuid.h"
#include "contract/regions.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::fealt {
namespace {

constexpr std::size_t FEALT_FIELD_COUNT = CACHE_KEYS.size();

// friends and records hold lists; the other five maps.
bool fealt_list_field(std::size_t index) noexcept { return index < 2; }

std::optional<std::size_t> fealt_field_index(std::string_view name) noexcept {
    for (std::size_t i = 0; i < FEALT_FIELD_COUNT; ++i) {
        if (CACHE_KEYS[i].first == name) return i;
    }
    return std::nullopt;
}

// Compares the cache key, not the field name: "fealt_circle_records" matches, "records" does not.
// commit uses this to keep raw cache updates from bypassing the snapshot.
bool fealt_state_cache_key(std::string_view key) noexcept {
    for (const auto& [field, cache_key] : CACHE_KEYS) {
        if (cache_key == key) return true;
    }
    return false;
}

// The value as the field keeps it: a list field takes a list or a tuple (as
// a list), a map field a map.
Value fealt_checked_field(std::size_t index, const Value& value) {
    if (fealt_list_field(index)) {
        if (value.is_list()) return value;
        if (value.is_tuple()) return Value::list(value.items());
    } else if (value.is_map()) {
        return value;
    }
    // Reached by a list field given neither list nor tuple and by a map field given no map, null
    // included. A map passed for records gives "Invalid Fealt state field: records".
    std::string text(INVALID_FEALT_STATE_FIELD);
    text.append(CACHE_KEYS[index].first);
    throw ValueError(text);
}

// One slot per field in CACHE_KEYS order. An empty slot means the field was not named and keeps
// its value, which differs from a slot holding an empty list or map.
struct FealtFieldUpdates {
    std::array<std::optional<Value>, FEALT_FIELD_COUNT> values;
};

// Throws on the first unknown name or wrong kind, before the caller has changed any values. When a
// name occurs twice, the later entry wins.
FealtFieldUpdates fealt_checked_updates(const std::vector<Value::Entry>& fields) {
    FealtFieldUpdates updates;
    for (const auto& [name, value] : fields) {
        const auto index = fealt_field_index(name);
        if (!index) throw ValueError(std::string(UNKNOWN_FEALT_STATE_FIELD));
        updates.values[*index] = fealt_checked_field(*index, value);
    }
    return updates;
}

std::vector<Value::Entry> fealt_entries_of(const Value& map) {
    std::vector<Value::Entry> entries;
    if (!map.is_map()) return entries;
    for (const auto& entry : map.as_map()) entries.push_back(entry);
    return entries;
}

}  // namespace

Value scope_value(const FealtScope& scope) {
    return Value::map({
        {"account", Value::list({Value(scope.account.first), Value(scope.account.second)})},
        {"region", Value(scope.region)},
        {"universe_id", scope.universe_id ? Value(*scope.universe_id) : Value()},
        {"universe_uid", Value(scope.universe_uid)},
    });
}

// The kinds here must agree with fealt_list_field: lists in the first two positions, maps in the
// rest. Callers copy the shared array before editing it.
const std::array<Value, 7>& empty_fealt_values() {
    static const std::array<Value, 7> empty = {Value::list({}), Value::list({}), Value::map({}), Value::map({}),
                                               Value::map({}),  Value::map({}),  Value::map({})};
    return empty;
}

FealtSnapshot::FealtSnapshot(std::array<Value, 7> values, FealtScope scope, std::int64_t revision)
    : values_(std::move(values)), scope_(std::move(scope)), revision_(revision) {}

// The static null lets an unknown name return a reference that stays valid; a known name returns a
// reference into this snapshot, valid only while the snapshot lives.
const Value& FealtSnapshot::field(std::string_view name) const noexcept {
    static const Value none;
    const auto index = fealt_field_index(name);
    return index ? values_[*index] : none;
}

std::optional<std::vector<Value>> FealtSnapshot::record_fields() const {
    return std::vector<Value>{friends(), records(),    summary(),           revisions(), network_versions(),
                              choices(), scope_value(scope_), Value(revision_), membership()};
}

std::optional<Value> FealtSnapshot::record_field(std::string_view name) const {
    if (fealt_field_index(name)) return field(name);
    if (name == "scope") return scope_value(scope_);
    if (name == "revision") return Value(revision_);
    return std::nullopt;
}

// Choices are looked up by the id's text form, so a network entry with id 42 and status "accepted"
// becomes "unfealted" when choices holds "42": false. Without any change the original value is
// returned as it came.
Value reconcile_fealt_friends(const Value& friends, const Value& choices) {
    if (!friends.is_sequence() || !choices.is_map() || choices.as_map().empty()) return friends;
    Value::Items items;
    items.reserve(friends.size());
    bool changed = false;
    for (const Value& entry : friends.items()) {
        if (!entry.is_map() || entry["fealt_provider"] != Value("network") || entry["is_self"] == Value(true)) {
            items.push_back(entry);
            continue;
        }
        const Value* choice = choices.find(text_form(entry["id"]));
        if (choice == nullptr || !choice->is_bool()) {
            items.push_back(entry);
            continue;
        }
        const Value status(choice->as_bool() ? "accepted" : "unfealted");
        if (entry["status"] == status) {
            items.push_back(entry);
            continue;
        }
        MutableValue edited = thaw(entry);
        edited["status"] = status;
        items.push_back(freeze(std::move(edited)));
        changed = true;
    }
    return changed ? Value::list(std::move(items)) : friends;
}

// key_ is built from versions_ and owner_id_, so those members must stay declared before it in the
// class. Bad initial fields raise ValueError, as in a commit.
FealtStateStore::FealtStateStore(std::pair<std::string, std::string> account, const Value& initial,
                                 PersistFunction persist, std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : persist_(std::move(persist)),
      versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>()),
      owner_id_(uuid4()),
      key_(versions_->register_dataset(std::string(FEALT_DATASET), owner_id_, std::string(runtime::ALL_PARTITION))) {
    std::array<Value, 7> values = empty_fealt_values();
    if (initial.is_map() && !initial.as_map().empty()) {
        const FealtFieldUpdates updates = fealt_checked_updates(fealt_entries_of(initial));
        for (std::size_t i = 0; i < FEALT_FIELD_COUNT; ++i) {
            if (updates.values[i]) values[i] = *updates.values[i];
        }
        values[0] = reconcile_fealt_friends(values[0], values[5]);
    }
    FealtScope scope;
    scope.account = std::move(account);
    // The first snapshot is installed directly with revision 0, without taking a registry stamp or
    // persisting the initial values.
    published_ = std::make_shared<Published>(std::make_shared<const FealtSnapshot>(std::move(values), scope, 0));
}

Value FealtStateStore::read_cache(const CacheReader& one, const std::optional<ManyReader>& many) {
    std::map<std::string, Value> found;
    // The many-key reader wins when both are given; with neither usable, found stays empty and
    // each field falls back to its empty value.
    if (many && *many) {
        std::vector<std::string> keys;
        for (const auto& [field, key] : CACHE_KEYS) keys.emplace_back(key);
        found = (*many)(keys);
    } else if (one) {
        for (const auto& [field, key] : CACHE_KEYS) found.emplace(std::string(key), one(key));
    }
    std::vector<Value::Entry> fields;
    for (std::size_t i = 0; i < FEALT_FIELD_COUNT; ++i) {
        const auto it = found.find(std::string(CACHE_KEYS[i].second));
        Value value = empty_fealt_values()[i];
        if (it != found.end()) {
            const Value& stored = it->second;
            if (fealt_list_field(i) ? stored.is_list() : stored.is_map()) value = stored;
        }
        fields.emplace_back(std::string(CACHE_KEYS[i].first), std::move(value));
    }
    return Value::map(std::move(fields));
}

// The qualified name is needed because the member function hides the namespace function of the
// same name.
runtime::SourceReader FealtStateStore::lease_reader() const { return runtime::lease_reader(*published_); }

bool FealtStateStore::accepts(const std::optional<FealtScope>& scope) const {
    if (!scope) return true;
    const std::lock_guard hold(lock_);
    // The temporary snapshot pointer is gone after this statement. The reference stays good
    // because the published value still holds that snapshot and replacing it needs lock_.
    const FealtScope& current = snapshot()->scope();
    return scope->account == current.account && scope->universe_id == current.universe_id &&
           scope->universe_uid == current.universe_uid;
}

bool FealtStateStore::commit(FealtCommit request) {
    // Validation runs before the lock and before the scope check, so malformed input throws even
    // for an outdated scope and leaves the state untouched.
    const FealtFieldUpdates updates = fealt_checked_updates(request.fields);
    for (const auto& [key, value] : request.cache_updates) {
        if (fealt_state_cache_key(key)) throw ValueError(std::string(FEALT_CACHE_FIELDS_USE_STATE));
    }

    const std::lock_guard hold(lock_);
    // Checked under the same lock that bind takes, so the scope cannot change between this test
    // and the publication.
    if (!accepts(request.expected_scope)) return false;
    const FealtSnapshotPtr current = snapshot();
    std::array<Value, 7> candidate = current->values();
    for (std::size_t i = 0; i < FEALT_FIELD_COUNT; ++i) {
        if (updates.values[i]) candidate[i] = *updates.values[i];
    }
    // Works on the candidate, so choices supplied in this same commit already decide the statuses.
    if (request.reconcile) candidate[0] = reconcile_fealt_friends(candidate[0], candidate[5]);

    std::vector<Value::Entry> written = std::move(request.cache_updates);
    // Separates plain cache updates from changed state fields. With two updates and one changed
    // field, extras is 2 and written ends at 3, so a snapshot is published; with no changed field
    // both are 2 and the commit stops after persisting.
    const std::size_t extras = written.size();
    for (std::size_t i = 0; i < FEALT_FIELD_COUNT; ++i) {
        if (!(candidate[i] == current->values()[i])) {
            written.emplace_back(std::string(CACHE_KEYS[i].second), candidate[i]);
        }
    }
    if (written.empty()) return true;
    // Persisting comes before publishing: if the persist function throws, readers keep the old
    // snapshot.
    if (request.persist && persist_) persist_(Value::map(written));
    if (written.size() == extras) return true;
    publish_locked(std::move(candidate), current->scope());
    return true;
}

bool FealtStateStore::restore(std::vector<Value::Entry> fields) {
    return commit(FealtCommit{.persist = false, .fields = std::move(fields)});
}

// The lock spans reading and committing, so no other write can slip between them and be
// overwritten. Only the first entry with the id is edited, whatever its provider, and the own
// entry ends the call before anything is committed.
bool FealtStateStore::set_fealted(const Value& target, bool fealted) {
    const std::lock_guard hold(lock_);
    const FealtSnapshotPtr current = snapshot();
    const std::string id = text_form(target);
    Value::Items friends;
    bool found = false;
    for (const Value& entry : current->friends().items()) {
        if (!found && entry.is_map() && text_form(entry["id"]) == id) {
            if (entry["is_self"] == Value(true)) return false;
            MutableValue edited = thaw(entry);
            edited["status"] = Value(fealted ? "accepted" : "unfealted");
            friends.push_back(freeze(std::move(edited)));
            found = true;
            continue;
        }
        friends.push_back(entry);
    }
    if (!found) return false;
    MutableValue choices = thaw(current->choices());
    choices[id] = Value(fealted);
    // Both fields go in one commit, so the status and the choice are persisted in one map and
    // appear in the same snapshot.
    return commit(FealtCommit{.fields = {{"friends", Value::list(std::move(friends))},
                                         {"choices", freeze(std::move(choices))}}});
}

// The new choices start from the current snapshot even if expected_scope is outdated; commit then
// refuses them. The friend's status stays as it is until a commit with reconcile set.
bool FealtStateStore::set_choice(const Value& target, bool fealted, std::optional<FealtScope> expected_scope) {
    const std::lock_guard hold(lock_);
    MutableValue choices = thaw(snapshot()->choices());
    choices[text_form(target)] = Value(fealted);
    return commit(
        FealtCommit{.expected_scope = std::move(expected_scope), .fields = {{"choices", freeze(std::move(choices))}}});
}

FealtSnapshotPtr FealtStateStore::bind(const FealtBind& request) {
    const std::lock_guard hold(lock_);
    const FealtSnapshotPtr current = snapshot();
    const FealtScope& old = current->scope();
    FealtScope next = old;
    if (request.account) next.account = *request.account;
    if (request.region) next.region = contract::normalize_region(*request.region);
    if (request.universe_id) next.universe_id = *request.universe_id;
    if (request.universe_uid) next.universe_uid = *request.universe_uid;
    // An identical scope returns early, so repeated binds take no new stamp.
    if (next == old) return current;
    // Going from universe 7 to 8 is a boundary; learning the first universe id, or filling in an
    // empty uid under the same id, is not and keeps the values. A region change alone also keeps
    // them.
    const bool boundary = next.account != old.account ||
                          (old.universe_id.has_value() &&
                           (next.universe_id != old.universe_id ||
                            (!old.universe_uid.empty() && next.universe_uid != old.universe_uid)));
    publish_locked(boundary ? empty_fealt_values() : current->values(), next);
    return snapshot();
}

// Names every field, since commit leaves unnamed ones alone. The scope is kept, and clearing an
// already empty state publishes nothing.
void FealtStateStore::clear() {
    const std::lock_guard hold(lock_);
    std::vector<Value::Entry> fields;
    for (std::size_t i = 0; i < FEALT_FIELD_COUNT; ++i) {
        fields.emplace_back(std::string(CACHE_KEYS[i].first), empty_fealt_values()[i]);
    }
    restore(std::move(fields));
}

// The caller must hold lock_. The snapshot is built inside the callback because its revision is
// the stamp the registry hands over there; the callback borrows values and scope, so it is usable
// only during this call.
void FealtStateStore::publish_locked(std::array<Value, 7> values, const FealtScope& scope) {
    versions_->publish({runtime::DatasetRef(key_)}, [&](const std::vector<runtime::DatasetStamp>& stamps) {
        published_->install(std::make_shared<const FealtSnapshot>(values, scope, stamps.front().revision()));
    });
}

}  // namespace lorvane::fealt
