/*
 * Pulls two values out of a client log block by block: bytes from read() gather in a carry-over
 * buffer, are cut at newlines and go one line at a time to a lambda that fills the result and
 * tells when to stop. System errors leave through one throwing helper, and the descriptor closes
 * itself on return as well as on a throw.
 */
#include "store/imports/saved_logs/session_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <re2/re2.h>

#include "base/atomic_file.h"
#include "capture/logs/log_lines.h"
#include "capture/logs/session_locator.h"

namespace lorvane::store {

namespace {

// The patterns are never destroyed: an import's job thread may still read a
// session while the process ends through exit().
const RE2& version_pattern() {
    static const RE2& pattern = *new RE2(R"(BattleNet version: Product = ([0-9.]+))");
    return pattern;
}

const RE2& region_pattern() {
    // The word boundaries make the region code match as a whole: "Region: EU" gives "EU", while
    // "Region: EUROPE" gives no match.
    static const RE2& pattern = *new RE2(R"(\bRegion:\s*(EU|US|ASIA|CN)\b)");
    return pattern;
}

constexpr std::size_t READ_BLOCK_BYTES = 65'536;

[[noreturn]] void fail_read(const std::filesystem::path& path, int error) {
    throw FileError("Cannot read " + path.string() + ": " + std::strerror(error));
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

SessionInfo read_session_info(const std::filesystem::path& folder) {
    SessionInfo info;
    const std::filesystem::path path = folder / capture::CLIENT_LOG;
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return info;
        fail_read(path, errno);
    }
    std::string found;
    // One line: true once both values are known.
    const auto take = [&](std::string_view raw) {
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string line = capture::repair_utf8(raw);
        // The plain substring search spares the regular expression on lines that cannot match. The
        // capture goes to a scratch string, so a line that fails the pattern leaves the label as
        // it was.
        if (line.find("BattleNet version") != std::string::npos &&
            RE2::PartialMatch(line, version_pattern(), &found)) {
            info.patch_label = std::string(SESSION_PATCH_PREFIX) + found;
        }
        if (line.find("Region:") != std::string::npos && RE2::PartialMatch(line, region_pattern(), &found)) {
            info.region = found;
        }
        return info.patch_label != DEFAULT_SESSION_PATCH && info.region != DEFAULT_SESSION_REGION;
    };
    std::string pending;
    std::string block(READ_BLOCK_BYTES, '\0');
    for (;;) {
        ssize_t count = 0;
        do {
            count = ::read(file.fd, block.data(), block.size());
        } while (count < 0 && errno == EINTR);
        if (count < 0) fail_read(path, errno);
        if (count == 0) break;
        pending.append(block.data(), static_cast<std::size_t>(count));
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            if (take(std::string_view(pending).substr(start, end - start))) return info;
            start = end + 1;
        }
        // Keeps only the unfinished tail: with "a\nb" pending, "a" has been taken, start is 2 and
        // "b" waits for the next block.
        pending.erase(0, start);
    }
    // The last line may lack a newline. Its result is not needed, since the reading ends here
    // anyway.
    if (!pending.empty()) (void)take(pending);
    return info;
}

}  // namespace lorvane::store
