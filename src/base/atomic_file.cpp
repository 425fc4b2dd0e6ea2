/*
 * Replaces a file's whole content by filling a randomly named temporary beside the target and
 * renaming it into place. The entry point makes parent folders if asked, creates the temporary,
 * passes the writer a sink bound to it, then commits. Two platform variants of the holder class
 * offer the same constructor, write and commit, so the entry point needs no platform branches.
 * Errors are thrown as exceptions, and unwinding through the holder's destructor closes and
 * deletes an uncommitted temporary.
 */
#include "base/atomic_file.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvane {

namespace {

// Attempts at a free temporary name before giving up.
constexpr int TEMP_NAME_ATTEMPTS = 16;
constexpr std::size_t RANDOM_PART_LENGTH = 8;

// Builds the text of each file error here, in the form "Writing failed: <path>: <reason>".
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, const std::string& reason) {
    throw FileError(std::string(what) + " failed: " + path.string() + ": " + reason);
}

// 8 characters of [a-z0-9], drawn without bias from the system's random source.
std::string random_part() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned size = sizeof alphabet - 1;
    // With 36 letters the limit is 256 - 4 = 252, so each letter answers to exactly 7 byte values;
    // a plain remainder over all 256 would favour the first four.
    constexpr unsigned limit = 256 - 256 % size;  // bytes at or above are redrawn
    std::string out;
    while (out.size() < RANDOM_PART_LENGTH) {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1) throw StateError("Random source is unavailable");
        for (unsigned char b : bytes) {
            if (b < limit && out.size() < RANDOM_PART_LENGTH) out.push_back(alphabet[b % size]);
        }
    }
    return out;
}

#if !defined(_WIN32)

void fail_errno(const char* what, const std::filesystem::path& path, int error) {
    fail(what, path, std::strerror(error));
}

class TempFile {
public:
    TempFile(const std::filesystem::path& folder, const std::string& prefix, unsigned mode) {
        for (int attempt = 0;; ++attempt) {
            path_ = folder / (prefix + random_part() + ".tmp");
            // O_EXCL makes an existing name fail with EEXIST instead of opening another writer's
            // file. The process umask narrows the mode, including one given in the options.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
            if (fd_ >= 0) break;
            // Only a name collision is worth another draw; other errors, or a collision on the
            // 16th attempt, end the loop by throwing.
            if (errno != EEXIST || attempt + 1 >= TEMP_NAME_ATTEMPTS) fail_errno("Creating", path_, errno);
        }
        created_ = true;
    }
    // After a successful commit both conditions are false, so nothing is closed or removed.
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (created_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            // A write may take fewer bytes than offered, so the loop drops what was accepted and
            // offers the rest; an interrupted call is simply repeated.
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                fail_errno("Writing", path_, errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void commit(const std::filesystem::path& target, bool sync) {
        // The content must be on disk before the rename gives it the target's name, so this comes
        // first.
        if (sync && ::fsync(fd_) != 0) fail_errno("Syncing", path_, errno);
        const int fd = fd_;
        // Cleared before closing, so that the destructor does not close the same descriptor again
        // if close reports an error.
        fd_ = -1;
        if (::close(fd) != 0) fail_errno("Closing", path_, errno);
        if (::rename(path_.c_str(), target.c_str()) != 0) fail_errno("Replacing", target, errno);
        // From here the temporary name no longer exists. Until the rename succeeds the flag stays
        // set and the destructor unlinks the file.
        created_ = false;
        if (sync) {
            // A bare file name has an empty parent, which cannot be opened; "." names the same
            // folder.
            const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);  // best effort: the rename itself has happened
                ::close(dir);
            }
        }
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool created_ = false;
};

#else

std::string system_text(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

class TempFile {
public:
    TempFile(const std::filesystem::path& folder, const std::string& prefix, unsigned) {
        for (int attempt = 0;; ++attempt) {
            path_ = folder / (prefix + random_part() + ".tmp");
            // The zero share mode keeps others from opening the file while this handle is open,
            // and CREATE_NEW refuses an existing name. The POSIX mode argument is not used here.
            handle_ = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) break;
            const DWORD error = ::GetLastError();
            if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt + 1 >= TEMP_NAME_ATTEMPTS) {
                fail("Creating", path_, system_text(error));
            }
        }
        created_ = true;
    }
    ~TempFile() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        if (created_) ::DeleteFileW(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            // WriteFile takes a 32-bit count, so larger content goes out in pieces of at most 1
            // GiB.
            const DWORD piece = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            if (!::WriteFile(handle_, bytes.data(), piece, &written, nullptr)) {
                fail("Writing", path_, system_text(::GetLastError()));
            }
            bytes.remove_prefix(written);
        }
    }

    void commit(const std::filesystem::path& target, bool sync) {
        if (sync && !::FlushFileBuffers(handle_)) fail("Syncing", path_, system_text(::GetLastError()));
        const HANDLE handle = handle_;
        // The handle must be closed before the move, since it was opened without sharing. It is
        // forgotten first so the destructor cannot close it twice.
        handle_ = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(handle)) fail("Closing", path_, system_text(::GetLastError()));
        // Without the replace flag the move would fail whenever the target already exists.
        DWORD flags = MOVEFILE_REPLACE_EXISTING;
        if (sync) flags |= MOVEFILE_WRITE_THROUGH;
        if (!::MoveFileExW(path_.c_str(), target.c_str(), flags)) {
            fail("Replacing", target, system_text(::GetLastError()));
        }
        created_ = false;
    }

private:
    std::filesystem::path path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool created_ = false;
};

#endif

}  // namespace

void write_file_atomically(const std::filesystem::path& target, const std::function<void(const ChunkSink&)>& writer,
                           const AtomicWriteOptions& options) {
    const auto folder = target.parent_path();
    if (options.create_parents && !folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) fail("Creating", folder, error.message());
    }
    const std::string prefix = options.temp_prefix ? *options.temp_prefix : "." + target.filename().string() + "-";
    // The temporary shares the target's folder so that the rename stays within one file system. An
    // empty folder gives a name relative to the current directory.
    TempFile temp(folder, prefix, options.mode ? *options.mode : 0666);
    // The sink refers to the local temporary, so a writer must not keep it after returning. A
    // writer that never calls it leaves an empty target.
    writer([&](std::string_view chunk) { temp.write(chunk); });
    temp.commit(target, options.sync);
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const AtomicWriteOptions& options) {
    write_file_atomically(target, [bytes](const ChunkSink& sink) { sink(bytes); }, options);
}

}  // namespace lorvane
