/*
 * Holds the account state as an immutable snapshot that is replaced whole. Readers load the
 * published pointer without taking lock_, while every change takes it and ends in publish, which
 * checks the user and installs the next snapshot inside the version registry's own publish step.
 * Starting or ending a session raises the epoch by one; replace, patch and update_path keep it. A
 * scope captured earlier therefore survives data changes but stops matching once the session
 * changes. patch and update_path call replace while holding lock_, so it must be a lock that the
 * same thread can take again.
 */
#include "account/session/account_state_store.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "base/uuid.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::account {

namespace {

// Anything but JSON's own values (text, numbers, booleans, null, lists and
// maps) has no place in public account data.
void check_public_values(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::set:
        case Value::Kind::object:
            throw TypeError(std::string(ACCOUNT_FIELDS_PUBLIC_JSON));
        case Value::Kind::real:
            // JSON has no form for NaN or infinity.
            if (!std::isfinite(value.as_double())) throw TypeError(std::string(ACCOUNT_FIELDS_PUBLIC_JSON));
            return;
        case Value::Kind::list:
        case Value::Kind::tuple:
            for (const Value& item : value.items()) check_public_values(item);
            return;
        case Value::Kind::map:
            for (const auto& entry : value.as_map()) check_public_values(entry.second);
            return;
        default:
            return;
    }
}

// The public-user rules, in their order.
void check_public_user(const Value& user) {
    // The map test comes first because the key lookups below need a map.
    if (!user.is_map()) throw TypeError(std::string(EXPECTED_PUBLIC_ACCOUNT_DATA));
    for (const std::string_view key : CREDENTIAL_KEYS) {
        if (user.contains(key)) throw ValueError(std::string(CREDENTIALS_IN_ACCOUNT_STATE));
    }
    check_public_values(user);
}

// The map with the entry at path[at..] set to the value; maps on the way are
// copied (their other members shared), a missing one starts empty.
Value with_path(const Value& map, const std::vector<std::string>& path, std::size_t at, const Value& value) {
    // Setting {"a", "b"} to 5 in {"a": {"c": 1}} gives {"a": {"c": 1, "b": 5}}. The new entry is
    // appended after the old ones, and the later value of a repeated key wins.
    std::vector<Value::Entry> entries = map.as_map().entries();
    const std::string& key = path[at];
    if (at + 1 == path.size()) {
        entries.emplace_back(key, value);
        return Value::map(std::move(entries));
    }
    const Value* child = map.find(key);
    // A number, text or null on the way is not overwritten with a map; the update fails instead.
    if (child != nullptr && !child->is_map()) throw ValueError(std::string(ACCOUNT_FIELD_PATH_BLOCKED));
    entries.emplace_back(key, with_path(child != nullptr ? *child : Value::map({}), path, at + 1, value));
    return Value::map(std::move(entries));
}

}  // namespace

// The number 42 and the text "42" give the same id. Empty text counts as no identity, just like a
// missing "id".
std::optional<std::string> user_account_id(const Value& user) {
    const Value* id = user.find("id");
    if (id == nullptr) return std::nullopt;
    if (id->is_int()) return std::to_string(id->as_int());
    if (id->is_string() && !id->as_string().empty()) return id->as_string();
    return std::nullopt;
}

std::optional<std::string> AccountStateSnapshot::account_id() const {
    if (!active) return std::nullopt;
    return user_account_id(user);
}

// The epoch and owner are part of the scope, so the same account signed in again, or held by
// another store, does not match an older scope.
std::optional<AccountScope> AccountStateSnapshot::scope() const {
    auto id = account_id();
    if (!id) return std::nullopt;
    return AccountScope{profile_id, session_epoch, std::move(*id), owner_id};
}

// The registry is made from the member profile_id_ because the parameter has already been moved
// from. An inactive snapshot with epoch 0 and an empty user is published at once, so readers find
// one before the first session.
AccountStateStore::AccountStateStore(std::string profile_id, std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : profile_id_(std::move(profile_id)),
      versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>(profile_id_)),
      owner_id_(uuid4()),
      key_(versions_->register_dataset(std::string(ACCOUNT_DATASET), owner_id_,
                                       std::string(runtime::ALL_PARTITION))),
      published_(std::make_shared<Published>(std::make_shared<const AccountStateSnapshot>(
          AccountStateSnapshot{profile_id_, 0, 0, Value::map({}), false, owner_id_}))) {}

AccountSnapshotPtr AccountStateStore::snapshot() const { return published_->load(); }

std::optional<AccountScope> AccountStateStore::capture_scope() const { return snapshot()->scope(); }

bool AccountStateStore::is_current(const std::optional<AccountScope>& scope) const {
    if (!scope) return false;
    const auto current = snapshot()->scope();
    return current && *current == *scope;
}

// No scope means whichever session is active; a given scope must also be the current one.
bool AccountStateStore::admits(const std::optional<AccountScope>& scope) const {
    return snapshot()->active && (!scope || is_current(scope));
}

// The callers hold lock_, so the state compared below can't change before the new one is
// installed. The checks throw before the registry is touched, which leaves the old snapshot in
// place.
AccountChanged AccountStateStore::publish(const Value& user, bool active, std::int64_t epoch) {
    check_public_user(user);
    std::optional<std::string> account_id;
    if (active) {
        account_id = user_account_id(user);
        if (!account_id) throw ValueError(std::string(ACCOUNT_IDENTITY_REQUIRED));
    }
    const AccountSnapshotPtr current = published_->load();
    // An identical state creates no new revision; callers see the same snapshot as both before and
    // after.
    if (current->active == active && current->session_epoch == epoch && current->user == user) {
        return AccountChanged{current, current};
    }
    runtime::ScopeUpdates updates;
    updates.session_epoch = epoch;
    updates.account_id.emplace(account_id);  // an empty inner value clears it
    updates.session_owner_id = owner_id_;
    // The revision is known only once the registry hands over its stamps, so the snapshot is built
    // inside the callback. One dataset is listed, hence the first stamp is the one for this store.
    auto published = versions_->publish(
        {runtime::DatasetRef(key_)},
        [&](const std::vector<runtime::DatasetStamp>& stamps) {
            auto next = std::make_shared<const AccountStateSnapshot>(
                AccountStateSnapshot{profile_id_, epoch, stamps.front().revision(), user, active, owner_id_});
            published_->install(next);
            return AccountSnapshotPtr(next);
        },
        updates);
    return AccountChanged{current, std::move(published.result)};
}

AccountChanged AccountStateStore::start_session(const Value& user) {
    const std::lock_guard hold(lock_);
    // The higher epoch makes scopes of the previous session stale even when the same user signs in
    // again, and it keeps publish from treating that as no change.
    return publish(user, true, snapshot()->session_epoch + 1);
}

AccountChanged AccountStateStore::end_session(const std::optional<AccountScope>& scope) {
    const std::lock_guard hold(lock_);
    const AccountSnapshotPtr current = snapshot();
    // A late sign-out that carries an older session's scope changes nothing, so it can't end the
    // session that followed.
    if (!current->active || (scope && !is_current(scope))) return AccountChanged{current, current};
    return publish(Value::map({}), false, current->session_epoch + 1);
}

std::optional<AccountChanged> AccountStateStore::replace(const Value& user, const std::optional<AccountScope>& scope) {
    const std::lock_guard hold(lock_);
    if (!admits(scope)) return std::nullopt;
    const AccountSnapshotPtr current = snapshot();
    // The identity test comes before the public-user rules.
    const Value* id = user.find("id");
    // A user without "id" is refused as well, so neither patch nor update_path can remove or
    // switch the identity: both end here.
    if (id == nullptr || text_form(*id) != current->account_id()) {
        throw ValueError(std::string(ACCOUNT_IDENTITY_CHANGED));
    }
    return publish(user, true, current->session_epoch);
}

std::optional<AccountChanged> AccountStateStore::patch(const Value& changes, const std::vector<std::string>& removed,
                                                       const std::optional<AccountScope>& scope) {
    // Null means that there are no changes, only removals.
    if (!changes.is_null() && !changes.is_map()) throw TypeError(std::string(EXPECTED_PUBLIC_ACCOUNT_DATA));
    const std::lock_guard hold(lock_);
    if (!admits(scope)) return std::nullopt;
    std::vector<Value::Entry> entries;
    for (const auto& entry : snapshot()->user.as_map()) {
        // Removals apply to the old entries only, so a key that is both removed and changed ends
        // up with its new value.
        if (std::find(removed.begin(), removed.end(), entry.first) == removed.end()) entries.push_back(entry);
    }
    // A repeated key keeps its first place and takes the later value.
    if (changes.is_map()) {
        for (const auto& entry : changes.as_map()) entries.push_back(entry);
    }
    return replace(Value::map(std::move(entries)), scope);
}

std::optional<AccountChanged> AccountStateStore::update_path(const std::vector<std::string>& path, const Value& value,
                                                             const std::optional<AccountScope>& scope) {
    if (path.empty()) throw ValueError(std::string(ACCOUNT_FIELD_PATH_EMPTY));
    const std::lock_guard hold(lock_);
    if (!admits(scope)) return std::nullopt;
    // The scope is tested again in replace, which gives the same result because lock_ stays held
    // in between.
    return replace(with_path(snapshot()->user, path, 0, value), scope);
}

// Works in two stages: the outer function captures the scope when it is called, and the check it
// returns later compares that scope with the current one. Both hold the published state and not
// the store itself, so they can outlive it. Without an identified active account there is no check
// to return.
runtime::JobLane::ScopeCapture AccountStateStore::lane_scope() const {
    return [published = published_]() -> std::optional<runtime::JobLane::ScopeCheck> {
        auto scope = published->load()->scope();
        if (!scope) return std::nullopt;
        return runtime::JobLane::ScopeCheck([published, captured = std::move(*scope)] {
            const auto current = published->load()->scope();
            return current && *current == captured;
        });
    };
}

runtime::SourceReader AccountStateStore::lease_reader() const {
    // The extra capture of published keeps the state alive for as long as the reader exists, since
    // runtime::lease_reader is given only the dereferenced object.
    return [published = published_, read = runtime::lease_reader(*published_)] { return read(); };
}

}  // namespace lorvane::account
