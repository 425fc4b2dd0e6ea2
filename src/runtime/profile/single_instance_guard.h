#pragma once

// SingleInstanceGuard: a computer-wide lock on one lock file, so that only one
// client at a time does the work the file names (the profile's "client.lock"
// for the whole client, "capture.lock" for match detection). The lock is the
// operating system's own file lock on an open handle: the kernel drops it when
// its holder ends for any reason, so a dead holder's lock is free at once
// however old it is, and a running holder's lock is never taken over.
//
// Every operation of a guard and of its leases runs under one re-entrant
// mutex, so they may be called from any thread. The lock state lives in a
// core that the guard shares with its leases: a lease may outlive the guard
// object, and the lock goes when the last of them lets go.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <variant>

namespace lorvane::runtime {

inline constexpr std::string_view CLIENT_LOCK_FILE = "client.lock";
inline constexpr std::string_view PROFILE_LOCK_FAILED =
    "Could not lock the Lorvane profile. Check that its folder is writable.";
// The start of the error of a lock file that cannot be opened at all
// (followed by the path and the system's reason).
inline constexpr std::string_view LOCK_FILE_UNUSABLE = "Could not open the lock file ";

namespace detail {
struct GuardCore;
}

// The answer of acquire when another owner (or this guard) holds the lock.
struct AlreadyRunning {
    std::filesystem::path path;
    [[nodiscard]] bool acquired() const noexcept { return false; }
    friend bool operator==(const AlreadyRunning&, const AlreadyRunning&) = default;
};

// One taking of the lock through acquire: releasing it unlocks only the
// generation it was issued for. Leaving its scope releases it.
class InstanceLease {
public:
    InstanceLease(InstanceLease&& other) noexcept;
    InstanceLease& operator=(InstanceLease&& other) noexcept;
    InstanceLease(const InstanceLease&) = delete;
    InstanceLease& operator=(const InstanceLease&) = delete;
    ~InstanceLease();

    [[nodiscard]] bool acquired() const noexcept { return true; }
    [[nodiscard]] std::uint64_t generation() const noexcept { return generation_; }
    // Not released, and the guard still holds the lock of this generation.
    [[nodiscard]] bool active() const;
    // Once: unlocks when the guard still holds this lease's generation.
    void release() noexcept;

private:
    friend class SingleInstanceGuard;
    InstanceLease(std::shared_ptr<detail::GuardCore> core, std::uint64_t generation);

    std::shared_ptr<detail::GuardCore> core_;
    std::uint64_t generation_ = 0;
    bool released_ = false;
};

using InstanceAcquisition = std::variant<InstanceLease, AlreadyRunning>;

class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(std::filesystem::path path);
    // Unlocks unless a lease of the current hold is still alive.
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // Takes the lock, trying again every 10 ms until the time-out. False when
    // this guard already holds it or another owner kept it; success raises
    // the generation by 1. The file and its folder are made when missing; a
    // file that cannot be opened (or locked for another reason than a holder)
    // is a StateError starting LOCK_FILE_UNUSABLE.
    bool try_lock(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    // try_lock(0) handing out a lease; AlreadyRunning when this guard or
    // another owner holds the lock; any other failure is a StateError
    // PROFILE_LOCK_FAILED.
    [[nodiscard]] InstanceAcquisition acquire();
    // Releases the lock when held; the file stays; the generation is kept.
    void unlock() noexcept;
    [[nodiscard]] bool locked() const noexcept;
    // The number of successful takings so far.
    [[nodiscard]] std::uint64_t generation() const noexcept;

private:
    std::filesystem::path path_;
    std::shared_ptr<detail::GuardCore> core_;
};

}  // namespace lorvane::runtime
