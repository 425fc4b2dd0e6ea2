#pragma once

// SingleInstanceGuard: a computer-wide lock on one lock file, so that only one
// client at a time does the work the file names (match detection holds the
// profile's "capture.lock"). The lock is the operating system's own file lock
// on an open handle: it never waits, and the kernel drops it when its holder
// ends for any reason, so a killed client never leaves a stale lock behind
// and no age ever makes a held lock stale.
//
// One thread at a time uses a guard (the GUI thread in the application).

#include <filesystem>

namespace lorvane::runtime {

class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(std::filesystem::path path);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // Takes the lock without waiting and answers whether this guard holds it
    // (true at once when it already does). The file and its folder are made
    // when missing; a file that cannot be opened answers false.
    bool try_lock();
    // Releases the lock when held; the file stays.
    void unlock() noexcept;
    [[nodiscard]] bool locked() const noexcept;

private:
    std::filesystem::path path_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace lorvane::runtime
