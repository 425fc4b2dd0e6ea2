/*
 * Downloads a release's installer beside its final name and moves it into place only after its
 * size and SHA-256 match the release entry. The transport drives the work through two callbacks:
 * one checks the answer's origin and creates the temporary file, the other counts and writes the
 * pieces. After the transfer the file is flushed, closed, read back for verification and renamed,
 * in that order. If the download ends early, the temporary file's destructor removes what was
 * written.
 */
#include "features/update/installer_download.h"

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <system_error>

#include "base/sha256.h"
#include "base/text.h"
#include "features/update/release.h"
#include "net/https.h"
#include "net/url_parts.h"

namespace lorvane::update {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void system_failure(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string random_hex16() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) text.push_back(hex[digit(device)]);
    return text;
}

// The temporary download: created exclusively, deleted on every path out
// unless it was moved into place.
class TemporaryFile {
public:
    // Tries up to nine random names, attempts 0 to 8, and only a name that already exists leads to
    // another try. When it throws, no file was created, so nothing is lost by the destructor not
    // running. The suffix extends the target's own name, which keeps both files in one folder for
    // the rename.
    explicit TemporaryFile(const fs::path& target) {
        for (int attempt = 0;; ++attempt) {
            path_ = target;
            path_ += "." + random_hex16() + ".download";
#if defined(_WIN32)
            fd_ = ::_wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
#endif
            if (fd_ >= 0) return;
            if (errno != EEXIST || attempt >= 8) system_failure("Cannot create download file", path_, errno);
        }
    }
    // Closes first, because Windows refuses to delete a file that this process still holds open.
    // Removal errors are swallowed, since a destructor may run while another exception is on its
    // way out.
    ~TemporaryFile() {
        close();
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
#if defined(_WIN32)
            const int wrote = ::_write(fd_, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1U << 30)));
#else
            const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
#endif
            if (wrote < 0) {
                if (errno == EINTR) continue;
                system_failure("Cannot write download file", path_, errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
        }
    }

    // Flushes the bytes to the disk and closes the file.
    void finish() {
#if !defined(_WIN32)
        // Syncing before the rename keeps a power loss from leaving the final name on a file whose
        // bytes never reached the disk.
        if (::fsync(fd_) != 0) system_failure("Cannot write download file", path_, errno);
#else
        if (::_commit(fd_) != 0) system_failure("Cannot write download file", path_, errno);
#endif
        close();
    }

    // After a successful move there is nothing left to delete.
    void moved() { path_.clear(); }
    [[nodiscard]] const fs::path& path() const noexcept { return path_; }

private:
    void close() {
        if (fd_ >= 0) {
#if defined(_WIN32)
            ::_close(fd_);
#else
            ::close(fd_);
#endif
            fd_ = -1;
        }
    }

    fs::path path_;
    int fd_ = -1;
};

// Zero is refused along with negative and oversized values, so the progress calculation in
// download_installer can divide by the result.
std::int64_t signed_size(const Value& release) {
    const Value& size = release["size"];
    if (!size.is_int() || size.as_int() <= 0 || size.as_int() > MAX_INSTALLER_BYTES) {
        throw UpdateError(INVALID_INSTALLER_SIZE);
    }
    return size.as_int();
}

// Makes the rename itself durable (best effort: a folder that cannot be
// opened or synced changes nothing about the verified file).
void sync_folder(const fs::path& folder) {
#if !defined(_WIN32)
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
#else
    (void)folder;
#endif
}

std::string text_of(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

// https and the signed authority, as written.
bool same_origin(const std::string& url, const net::UrlParts& signed_url) {
    // The final address must itself be https. The scheme ignores case, while the two authorities
    // must match character for character, so a different port or host spelling counts as another
    // origin.
    const net::UrlParts parts = net::split_url(url);
    return parts.scheme && ascii_lower(*parts.scheme) == "https" && parts.authority && signed_url.authority &&
           *parts.authority == *signed_url.authority;
}

}  // namespace

void verify_installer(const fs::path& path, const Value& release) {
    const std::int64_t size = signed_size(release);
    if (fs::file_size(path) != static_cast<std::uintmax_t>(size)) throw UpdateError(INSTALLER_SIZE_MISMATCH);
    if (sha256_file_hex(path, INSTALLER_BLOCK) != text_of(release["sha256"])) throw UpdateError(INSTALLER_HASH_MISMATCH);
}

fs::path download_installer(const Value& release, const fs::path& folder, const net::HttpsTransport* transport,
                            std::function<void(int)> progress, std::stop_token stop, RenameFile rename) {
    fs::create_directories(folder);
    (void)release_version_tuple(release["version"]);
    const std::string platform = release["platform"].is_string() ? release["platform"].as_string() : "win32";
    const std::string architecture = text_of(release["architecture"]);
    const fs::path target = folder / release_filename(release, platform, architecture);
    const std::int64_t size = signed_size(release);
    const std::string url = text_of(release["url"]);
    const net::UrlParts signed_url = net::split_url(url);

    const auto shared = transport == nullptr ? net::shared_transport() : nullptr;
    const net::HttpsTransport& opener = transport == nullptr ? *shared : *transport;

    // Stays empty until an answer passes the origin check, so a refused redirect creates no file.
    // The body sink dereferences it and therefore relies on on_answer having run first.
    std::optional<TemporaryFile> temporary;
    std::int64_t received = 0;
    net::Request request;
    request.url = url;
    request.headers.add("User-Agent", std::string(INSTALLER_USER_AGENT));
    net::OpenOptions options{.timeout = std::chrono::seconds(30), .max_body = size};
    options.on_answer = [&](const std::string& final_url, int, const net::Headers&) {
        if (!same_origin(final_url, signed_url)) throw UpdateError(INSTALLER_REDIRECTED);
        temporary.emplace(target);
    };
    options.body_sink = [&](std::string_view piece) {
        if (stop.stop_requested()) throw UpdateError(INSTALLER_STOPPED);
        received += static_cast<std::int64_t>(piece.size());
        // Checked before writing: with a signed size of 1000 and 990 bytes received, a piece of 20
        // makes 1010 and is dropped whole.
        if (received > size) throw UpdateError(INSTALLER_TOO_LARGE);
        temporary->write(piece);
        // Multiplying first keeps the integer division useful: 999 of 1000 bytes gives 99, and 100
        // appears only with the last byte.
        if (progress) progress(static_cast<int>(received * 100 / size));
    };
    try {
        (void)opener.open(request, std::move(options));
    } catch (const net::TransportError& e) {
        if (std::string_view(e.what()) == net::REDIRECT_REFUSED) throw UpdateError(INSTALLER_REDIRECTED);
        throw;
    }
    if (stop.stop_requested()) throw UpdateError(INSTALLER_STOPPED);
    // If on_answer never ran there is no file yet; an empty one lets the steps below run, and
    // verification then rejects it because the signed size is at least 1.
    if (!temporary) temporary.emplace(target);
    temporary->finish();
    verify_installer(temporary->path(), release);
    try {
        if (rename) {
            rename(temporary->path(), target);
        } else {
            fs::rename(temporary->path(), target);
        }
        temporary->moved();
        sync_folder(folder);
    } catch (const fs::filesystem_error& e) {
        // A target in use cannot be replaced; a verified one serves as it is.
        if (e.code() != std::errc::permission_denied) throw;
        // The existing target must pass the same checks or this throws. The temporary file was not
        // marked as moved, so it is deleted on the way out in both cases.
        verify_installer(target, release);
    }
    return target;
}

}  // namespace lorvane::update
