#include "base/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/uuid.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvane {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw FileError(std::string(what) + " failed: " + path.string() + ": " + std::strerror(error));
}

std::string random_part() {
    std::string id = uuid4();
    std::string out;
    for (char c : id) {
        if (c != '-') out.push_back(c);
        if (out.size() == 12) break;
    }
    return out;
}

#if !defined(_WIN32)

class TempFile {
public:
    TempFile(std::filesystem::path path, unsigned mode) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd_ < 0) fail("Creating", path_, errno);
        created_ = true;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (created_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("Writing", path_, errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void commit(const std::filesystem::path& target, bool sync) {
        if (sync && ::fsync(fd_) != 0) fail("Syncing", path_, errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail("Closing", path_, errno);
        if (::rename(path_.c_str(), target.c_str()) != 0) fail("Replacing", target, errno);
        created_ = false;
        if (sync) {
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

class TempFile {
public:
    TempFile(std::filesystem::path path, unsigned) : path_(std::move(path)) {
        if (std::filesystem::exists(path_)) fail("Creating", path_, EEXIST);
        out_.open(path_, std::ios::binary | std::ios::trunc);
        if (!out_) fail("Creating", path_, errno);
        created_ = true;
    }
    ~TempFile() {
        if (out_.is_open()) out_.close();
        if (created_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    void write(std::string_view bytes) {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out_) fail("Writing", path_, errno);
    }
    void commit(const std::filesystem::path& target, bool) {
        out_.flush();
        out_.close();
        if (!out_) fail("Writing", path_, errno);
        std::error_code error;
        std::filesystem::rename(path_, target, error);
        if (error) throw FileError("Replacing failed: " + target.string() + ": " + error.message());
        created_ = false;
    }

private:
    std::filesystem::path path_;
    std::ofstream out_;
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
        if (error) throw FileError("Creating failed: " + folder.string() + ": " + error.message());
    }
    const std::string prefix = options.temp_prefix ? *options.temp_prefix : "." + target.filename().string() + "-";
    TempFile temp(folder / (prefix + random_part() + ".tmp"), options.mode ? *options.mode : 0666);
    writer([&](std::string_view chunk) { temp.write(chunk); });
    temp.commit(target, options.sync);
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const AtomicWriteOptions& options) {
    write_file_atomically(target, [bytes](const ChunkSink& sink) { sink(bytes); }, options);
}

}  // namespace lorvane
