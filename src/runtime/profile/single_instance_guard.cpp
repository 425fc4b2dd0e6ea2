/*
 * Holds an operating system file lock for one guard and hands out leases on it. try_lock and
 * acquire go through GuardCore::attempt, which opens and locks the file and raises the generation;
 * unlock, a lease's release and the destructors end in close_lock. Guard and leases share the core
 * and its mutex, and a lease compares its stored generation with the core's, so one left from an
 * earlier hold cannot drop a later one. The leases count tells the guard's destructor whether a
 * lease still owns the hold.
 */
#include "runtime/profile/single_instance_guard.h"

#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lorvane::runtime {

namespace detail {

// contended means that someone holds the lock and trying again may help; failed means a system
// error, which callers turn into a StateError.
enum class Attempt { taken, contended, failed };

struct GuardCore {
    explicit GuardCore(std::filesystem::path file) : path(std::move(file)) {}
    GuardCore(const GuardCore&) = delete;
    GuardCore& operator=(const GuardCore&) = delete;
    ~GuardCore() { close_lock(); }

    // Under mutex. On failed, `error` names the system's reason.
    Attempt attempt(std::string& error) {
        if (held) return Attempt::contended;
        // A folder that cannot be made is not reported here: opening the file then fails and gives
        // the reason.
        std::error_code ignored;
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
#ifdef _WIN32
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = std::system_category().message(static_cast<int>(GetLastError()));
            return Attempt::failed;
        }
        OVERLAPPED whole{};
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
            const DWORD code = GetLastError();
            CloseHandle(file);
            if (code == ERROR_LOCK_VIOLATION) return Attempt::contended;
            error = std::system_category().message(static_cast<int>(code));
            return Attempt::failed;
        }
        handle = file;
#else
        int opened = -1;
        do {
            // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, which
            // could hold the flock on after this process ended.
            opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        } while (opened < 0 && errno == EINTR);
        if (opened < 0) {
            error = std::strerror(errno);
            return Attempt::failed;
        }
        int taken = -1;
        do {
            taken = ::flock(opened, LOCK_EX | LOCK_NB);
        } while (taken != 0 && errno == EINTR);
        if (taken != 0) {
            // Saved first, because close may overwrite errno.
            const int code = errno;
            ::close(opened);
            if (code == EWOULDBLOCK || code == EAGAIN) return Attempt::contended;
            error = std::strerror(code);
            return Attempt::failed;
        }
        fd = opened;
#endif
        held = true;
        // Raised on each taking and kept by close_lock, so a later hold gets a new number.
        generation += 1;
        return Attempt::taken;
    }

    // Under mutex.
    void close_lock() noexcept {
#ifdef _WIN32
        if (handle != nullptr) {
            OVERLAPPED whole{};
            UnlockFileEx(static_cast<HANDLE>(handle), 0, MAXDWORD, MAXDWORD, &whole);
            CloseHandle(static_cast<HANDLE>(handle));
            handle = nullptr;
        }
#else
        if (fd >= 0) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
            fd = -1;
        }
#endif
        held = false;
    }

    const std::filesystem::path path;
    std::recursive_mutex mutex;
    std::uint64_t generation = 0;
    bool held = false;
    // Unreleased leases of the current generation.
    std::uint64_t leases = 0;
#ifdef _WIN32
    void* handle = nullptr;
#else
    int fd = -1;
#endif
};

}  // namespace detail

InstanceLease::InstanceLease(std::shared_ptr<detail::GuardCore> core, std::uint64_t generation)
    : core_(std::move(core)), generation_(generation) {}

InstanceLease::InstanceLease(InstanceLease&& other) noexcept
    : core_(std::move(other.core_)), generation_(other.generation_), released_(other.released_) {
    // The source must not release the hold that this lease now owns when it is destroyed.
    other.released_ = true;
}

InstanceLease& InstanceLease::operator=(InstanceLease&& other) noexcept {
    if (this != &other) {
        release();
        core_ = std::move(other.core_);
        generation_ = other.generation_;
        released_ = other.released_;
        other.released_ = true;
    }
    return *this;
}

InstanceLease::~InstanceLease() { release(); }

bool InstanceLease::active() const {
    if (!core_) return false;
    std::lock_guard lock(core_->mutex);
    return !released_ && core_->held && core_->generation == generation_;
}

void InstanceLease::release() noexcept {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    if (released_) return;
    released_ = true;
    // If a lease of generation 1 is still around after unlock() and a new taking has raised the
    // generation to 2, its release leaves hold 2 alone.
    if (core_->held && core_->generation == generation_) {
        core_->leases -= 1;
        core_->close_lock();
    }
}

SingleInstanceGuard::SingleInstanceGuard(std::filesystem::path path)
    : path_(std::move(path)), core_(std::make_shared<detail::GuardCore>(path_)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    std::lock_guard lock(core_->mutex);
    // With a lease out, the lock stays: the lease keeps the core alive and closes the lock on
    // release.
    if (core_->leases == 0) core_->close_lock();
}

bool SingleInstanceGuard::locked() const noexcept {
    std::lock_guard lock(core_->mutex);
    return core_->held;
}

std::uint64_t SingleInstanceGuard::generation() const noexcept {
    std::lock_guard lock(core_->mutex);
    return core_->generation;
}

bool SingleInstanceGuard::try_lock(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            // The mutex is held for one attempt and dropped before the sleep, so other threads can
            // use the guard meanwhile.
            std::lock_guard lock(core_->mutex);
            // For a hold of this guard attempt would say contended, and the loop would keep
            // retrying until the time-out.
            if (core_->held) return false;
            std::string error;
            switch (core_->attempt(error)) {
                case detail::Attempt::taken:
                    // No lease stands for this hold, so the guard's destructor unlocks it.
                    core_->leases = 0;
                    return true;
                case detail::Attempt::failed:
                    throw StateError(std::string(LOCK_FILE_UNUSABLE) + path_.string() + ": " + error);
                case detail::Attempt::contended:
                    break;
            }
        }
        // Checked after the attempt, so a time-out of 0 still makes one try.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

InstanceAcquisition SingleInstanceGuard::acquire() {
    std::lock_guard lock(core_->mutex);
    std::string error;
    switch (core_->attempt(error)) {
        case detail::Attempt::taken:
            core_->leases = 1;
            return InstanceLease(core_, core_->generation);
        case detail::Attempt::contended:
            return AlreadyRunning{path_};
        case detail::Attempt::failed:
            break;
    }
    throw StateError(std::string(PROFILE_LOCK_FAILED));
}

void SingleInstanceGuard::unlock() noexcept {
    std::lock_guard lock(core_->mutex);
    if (!core_->held) return;
    // A lease still out turns inactive, and its later release no longer touches the count or the
    // lock.
    core_->leases = 0;
    core_->close_lock();
}

}  // namespace lorvane::runtime
