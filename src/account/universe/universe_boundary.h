#pragma once

// The universe boundary: when the server activates another card universe,
// everything of the old one (matches, masks, classifier and statistics
// artifacts, Fealt snapshots) must not leak into the new one. The
// coordinator performs the reset through the window's ports in a fixed order,
// writes its steps to the operation log and remembers the new universe as
// awaiting its setup (the onboarding welcome the window opens next).
//
// GUI thread only: the coordinator takes no lock and its ports act on
// objects of the window.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/value.h"

namespace lorvane::account {

// Operation-log phases of a boundary.
inline constexpr std::string_view UNIVERSE_RESET_BEGIN = "universe_reset_begin";
inline constexpr std::string_view UNIVERSE_RESET_BACKUP = "universe_reset_backup";
inline constexpr std::string_view UNIVERSE_RESET_FAILED = "universe_reset_failed";
inline constexpr std::string_view UNIVERSE_RESET_DONE = "universe_reset_done";
// The backup line's detail when the reset made no copy.
inline constexpr std::string_view NO_UNIVERSE_BACKUP = "none";

// What the persistent reset answers: the counts of the rows it removed
// ({"records", "outbox", "imports", "history_audit"}) and the copy of the
// account database it made first (none when the account had no database
// file yet).
struct UniverseReset {
    Value counts;
    std::optional<std::filesystem::path> backup;
};

// The window's side effects of a boundary, in the order apply calls them.
class UniverseBoundaryPorts {
public:
    virtual ~UniverseBoundaryPorts() = default;

    // Invalidate every running and cached calculation resting on the old
    // universe and forget the detected rank.
    virtual void invalidate_calculations() = 0;
    // One operation-log line: the event as phase, the message as detail.
    virtual void trace(std::string_view event, std::string_view message) = 0;
    // Drop the results of a running or queued Fealt circle refresh.
    virtual void invalidate_fealt_refresh() = 0;
    // Back the account database up, then reset the account store for a new
    // universe. When the backup fails it deletes nothing and throws.
    virtual UniverseReset reset_persistent() = 0;
    // Remove the top-level "history_import" entry of the account's user.
    virtual void clear_import_state() = 0;
    // Clear both servers' public caches and cached manifests.
    virtual void clear_public_caches() = 0;
    // Delete the old universe's protocol files in the profile.
    virtual void clear_protocol_files() = 0;
    // Clear the published datasets and every view of published or Fealt data.
    virtual void clear_views() = 0;
};

struct UniverseBoundaryApplied {
    std::string before;
    std::string after;
    Value counts;

    friend bool operator==(const UniverseBoundaryApplied&, const UniverseBoundaryApplied&) = default;
};

class UniverseBoundaryCoordinator {
public:
    // The ports must outlive the coordinator.
    explicit UniverseBoundaryCoordinator(UniverseBoundaryPorts& ports) : ports_(ports) {}

    // Nothing (and no port called) when the identities (universe_identity)
    // are equal or either is empty; a previous registry whose identity
    // cannot be read counts as unknown. A current one that cannot be read
    // fails with its ValueError before any port. Otherwise the ports run in
    // order and the new identity awaits its setup once the reset succeeded;
    // a port that throws ends the boundary there, its error reaching the
    // caller (a failed reset is logged first).
    std::optional<UniverseBoundaryApplied> apply(const Value& previous, const Value& current);
    // True when a universe awaits setup and it is the registry's.
    [[nodiscard]] bool setup_ready(const Value& registry) const;
    // The identity awaiting setup, if any; afterwards none awaits.
    std::optional<std::string> consume_setup();
    [[nodiscard]] const std::optional<std::string>& pending_setup() const noexcept { return pending_setup_; }
    // Replaces the identity awaiting setup (none: nothing awaits).
    void set_pending_setup(std::optional<std::string> identity) { pending_setup_ = std::move(identity); }

private:
    UniverseBoundaryPorts& ports_;
    std::optional<std::string> pending_setup_;
};

// Where the account database is copied before a reset: the account folder's
// "matches-before-universe-change-YYYYMMDDTHHMMSSZ.sqlite3" of the UTC time
// (epoch seconds), with "-2", "-3", ... before ".sqlite3" while the name is
// taken. ValueError contract::INVALID_TIMESTAMP for a time without a
// calendar form.
[[nodiscard]] std::filesystem::path universe_backup_path(const std::filesystem::path& account_folder,
                                                         double utc_now);

}  // namespace lorvane::account
