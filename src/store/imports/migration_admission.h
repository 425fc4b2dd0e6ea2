#pragma once

// MigrationAdmission: one local history migration at a time per store. The
// scope holds the admission's recursive mutex for the whole migration, so a
// migration of another thread waits until the running one ends, while a
// re-entry on the same thread (from a progress callback, say) is refused.

#include <mutex>
#include <string_view>

namespace lorvane::store {

inline constexpr std::string_view MIGRATION_ALREADY_RUNNING = "A local history migration is already running";

class MigrationAdmission {
public:
    // Marks the admission active until it ends, however it ends.
    class Scope {
    public:
        Scope(Scope&& other) noexcept;
        Scope& operator=(Scope&&) = delete;
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        friend class MigrationAdmission;
        Scope(MigrationAdmission& admission, std::unique_lock<std::recursive_mutex> lock) noexcept;
        MigrationAdmission* admission_;
        std::unique_lock<std::recursive_mutex> lock_;
    };

    MigrationAdmission() = default;
    MigrationAdmission(const MigrationAdmission&) = delete;
    MigrationAdmission& operator=(const MigrationAdmission&) = delete;

    // Waits for another thread's migration; StateError MIGRATION_ALREADY_RUNNING
    // when this thread runs one already.
    [[nodiscard]] Scope enter();
    // True while a migration runs (read under the mutex by the owning thread).
    [[nodiscard]] bool active() const noexcept { return active_; }
    [[nodiscard]] std::recursive_mutex& mutex() noexcept { return mutex_; }

private:
    std::recursive_mutex mutex_;
    bool active_ = false;
};

}  // namespace lorvane::store
