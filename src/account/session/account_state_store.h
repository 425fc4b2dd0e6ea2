#pragma once

// AccountStateStore: the one owner of the signed-in player's public account
// data (the user record the account server returns) and of the session
// epoch, for one profile. It never holds a credential. Its state is an
// immutable snapshot published as dataset "account" of the profile's version
// registry together with the session fields of the registry's scope; readers
// load the snapshot without any lock. Background work captures an
// AccountScope before it starts and drops its result once that scope is no
// longer current: every session boundary makes all earlier scopes stale.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "runtime/job_lane.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"

namespace lorvane::account {

inline constexpr std::string_view ACCOUNT_DATASET = "account";

inline constexpr std::string_view EXPECTED_PUBLIC_ACCOUNT_DATA = "Expected public account data";
inline constexpr std::string_view CREDENTIALS_IN_ACCOUNT_STATE = "Session credentials do not belong in account state";
// Map keys of a Value are always text, so this refusal cannot arise here; the
// text stays for the callers that name it.
inline constexpr std::string_view ACCOUNT_FIELD_NAMES_TEXT = "Account field names must be strings";
inline constexpr std::string_view ACCOUNT_FIELDS_PUBLIC_JSON = "Account fields must contain public JSON values";
inline constexpr std::string_view ACCOUNT_IDENTITY_REQUIRED = "Account identity is required";
inline constexpr std::string_view ACCOUNT_IDENTITY_CHANGED = "Account identity changed without a session boundary";
inline constexpr std::string_view ACCOUNT_FIELD_PATH_EMPTY = "Account field path is empty";
inline constexpr std::string_view ACCOUNT_FIELD_PATH_BLOCKED = "Account field path is blocked by a value";

// The top-level keys that would carry a session credential.
inline constexpr std::string_view CREDENTIAL_KEYS[] = {"token", "access_token", "session_token", "refresh_token",
                                                       "jws"};

// The session that a piece of work was started for.
struct AccountScope {
    std::string profile_id;
    std::int64_t session_epoch = 0;
    std::string account_id;
    std::string owner_id;

    friend bool operator==(const AccountScope&, const AccountScope&) = default;
};

// One state of the store; shared as std::shared_ptr<const AccountStateSnapshot>.
struct AccountStateSnapshot {
    std::string profile_id;
    // Rises by 1 at every session boundary.
    std::int64_t session_epoch = 0;
    // The registry stamp of "account" at which this snapshot was installed
    // (0 for the initial one).
    std::int64_t revision = 0;
    // The public account record; an empty map while signed out.
    Value user = Value::map({});
    bool active = false;
    std::string owner_id;

    // The user's "id" in text form while active.
    [[nodiscard]] std::optional<std::string> account_id() const;
    // The scope of this snapshot while active.
    [[nodiscard]] std::optional<AccountScope> scope() const;
};

using AccountSnapshotPtr = std::shared_ptr<const AccountStateSnapshot>;

// What one call did: the snapshot before it and the current one after it.
struct AccountChanged {
    AccountSnapshotPtr previous;
    AccountSnapshotPtr current;

    // Different snapshot objects (identity, not content).
    [[nodiscard]] bool changed() const noexcept { return previous != current; }
    [[nodiscard]] bool session_changed() const noexcept {
        return previous->session_epoch != current->session_epoch;
    }
};

// The account id a user record names: an integer in decimal or non-empty
// text; anything else names none.
[[nodiscard]] std::optional<std::string> user_account_id(const Value& user);

class AccountStateStore {
public:
    // Without a registry a new one is made for the profile id. Registers
    // dataset "account" (partition "ALL") for a fresh owner id; a registry
    // whose "account" already has an owner refuses with
    // "Dataset already has an owner: account".
    explicit AccountStateStore(std::string profile_id,
                               std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    AccountStateStore(const AccountStateStore&) = delete;
    AccountStateStore& operator=(const AccountStateStore&) = delete;

    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    [[nodiscard]] const std::string& owner_id() const noexcept { return owner_id_; }
    [[nodiscard]] const runtime::DatasetKey& key() const noexcept { return key_; }

    // Lock-free reads of the current snapshot.
    [[nodiscard]] AccountSnapshotPtr snapshot() const;
    [[nodiscard]] std::optional<AccountScope> capture_scope() const;
    // True only for a given scope equal to the current snapshot's scope.
    [[nodiscard]] bool is_current(const std::optional<AccountScope>& scope) const;

    // Publishes the user as active with the next epoch, whether or not a
    // session is active already.
    AccountChanged start_session(const Value& user);
    // While active, and the scope (when given) is current: an empty user,
    // inactive, with the next epoch. Otherwise the unchanged pair.
    AccountChanged end_session(const std::optional<AccountScope>& scope = {});
    // Refused (nothing) unless active and the scope (when given) is current;
    // the new user must name the same account id. Same epoch.
    std::optional<AccountChanged> replace(const Value& user, const std::optional<AccountScope>& scope = {});
    // The current user's top-level entries without `removed`, with `changes`
    // (a map, or null for none) laid over them, handed to replace.
    std::optional<AccountChanged> patch(const Value& changes = {}, const std::vector<std::string>& removed = {},
                                        const std::optional<AccountScope>& scope = {});
    // The user with the entry at the key path set to the value (maps copied
    // on the way, a missing one started empty), handed to replace. An empty
    // path fails first; an entry on the way that is not a map blocks it.
    std::optional<AccountChanged> update_path(const std::vector<std::string>& path, const Value& value,
                                              const std::optional<AccountScope>& scope = {});

    // The scope owner of a job lane: captures the current scope; its check is
    // is_current of that scope. Both hold only the published snapshot, so a
    // lane may outlive the store.
    [[nodiscard]] runtime::JobLane::ScopeCapture lane_scope() const;
    // The lease reader of dataset "account": the current snapshot as an
    // object (runtime::lease_reader of the published value, which it keeps).
    [[nodiscard]] runtime::SourceReader lease_reader() const;

private:
    using Published = runtime::PublishedValue<AccountStateSnapshot>;

    // Under lock_: checks, compares and publishes a new state.
    AccountChanged publish(const Value& user, bool active, std::int64_t epoch);
    // Under lock_: active, and the scope (when given) is current.
    [[nodiscard]] bool admits(const std::optional<AccountScope>& scope) const;

    const std::string profile_id_;
    const std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    const std::string owner_id_;
    const runtime::DatasetKey key_;
    // Shared with the lane scopes and lease readers handed out.
    const std::shared_ptr<Published> published_;
    mutable std::recursive_mutex lock_;
};

}  // namespace lorvane::account
