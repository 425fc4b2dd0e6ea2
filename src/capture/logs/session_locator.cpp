#include "capture/logs/session_locator.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/file_signature.h"
#include "capture/logs/log_errors.h"
#include "capture/logs/log_file.h"

namespace lorvane::capture {

namespace {

bool is_regular(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

struct SessionFolder {
    std::filesystem::path path;
    std::int64_t modified = 0;
};

// The newest "Hearthstone_*" folder of `logs`, or nothing.
std::optional<SessionFolder> newest_session_folder(const std::filesystem::path& logs) {
    std::error_code error;
    std::filesystem::directory_iterator entries(logs, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return std::nullopt;
        throw file_error(logs, error.value());
    }
    std::optional<SessionFolder> newest;
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        const std::filesystem::path& path = entries->path();
        const std::string name = path.filename().string();
        if (!name.starts_with(SESSION_FOLDER_PREFIX)) continue;
        // A folder that vanished since the listing is simply passed over.
        std::error_code kind_error;
        if (!std::filesystem::is_directory(path, kind_error)) continue;
        const auto signature = file_signature(path);
        if (!signature) continue;
        if (!newest || signature->mtime_ns > newest->modified ||
            (signature->mtime_ns == newest->modified && name > newest->path.filename().string())) {
            newest = SessionFolder{path, signature->mtime_ns};
        }
    }
    if (error) throw file_error(logs, error.value());
    return newest;
}

}  // namespace

LogSessionLocation LogSessionLocator::locate(const std::optional<std::filesystem::path>& install,
                                             const std::optional<std::filesystem::path>& previous) const {
    if (!install) return {std::nullopt, std::string(INSTALLATION_NOT_FOUND)};
    const auto folder = newest_session_folder(*install / "Logs");
    if (!folder) return {std::nullopt, std::string(WAITING_FOR_LOGS)};
    const std::filesystem::path& directory = folder->path;
    std::filesystem::path power = directory / POWER_LOG;
    if (!is_regular(power)) power = directory / ROTATED_POWER_LOG;
    std::filesystem::path decks = directory / DECKS_LOG;
    if (!is_regular(power) || !is_regular(decks)) return {std::nullopt, std::string(SESSION_LOGS_MISSING)};
    const bool changed = !previous || *previous != directory;
    return {LogSessionDescriptor{directory, std::move(power), std::move(decks), changed},
            std::string(WATCHING_PREFIX) + directory.filename().string()};
}

namespace {

constexpr std::string_view VERSION_MARK = "BattleNet version: Product = ";
// A line is searched in its first 8 MiB; the rest of a longer line is passed over.
constexpr std::size_t SEARCHED_LINE_BYTES = 8U << 20;
constexpr std::size_t READ_CHUNK = 64U << 10;

bool is_version_char(char c) noexcept { return (c >= '0' && c <= '9') || c == '.'; }

// The first run of digits and points right after a version mark in the line.
std::optional<std::string> version_in(std::string_view line) {
    for (std::size_t at = line.find(VERSION_MARK); at != std::string_view::npos; at = line.find(VERSION_MARK, at + 1)) {
        const std::size_t begin = at + VERSION_MARK.size();
        std::size_t end = begin;
        while (end < line.size() && is_version_char(line[end])) ++end;
        if (end > begin) return std::string(line.substr(begin, end - begin));
    }
    return std::nullopt;
}

}  // namespace

// The lines split as text files are read: at LF, CR and CR LF. The mark and
// the version are ASCII, and repairing ill-formed UTF-8 never joins or
// splits an ASCII byte, so the raw bytes are searched as they are.
std::string LogSessionLocator::read_patch(const std::filesystem::path& folder, std::int64_t line_limit) const {
    if (line_limit < 1) throw ValueError(std::string(METADATA_LINE_LIMIT_NOT_POSITIVE));
    auto file = LogFile::open_if_exists(folder / CLIENT_LOG);
    if (!file) return std::string(UNKNOWN_PATCH);

    std::vector<char> chunk(READ_CHUNK);
    std::string line;
    bool line_open = false;    // bytes of the current line were seen
    bool after_cr = false;     // the last byte was a CR, so an LF next ends nothing
    std::int64_t lines = 0;
    std::int64_t offset = 0;
    const auto finish_line = [&]() -> std::optional<std::string> {
        ++lines;
        auto found = version_in(line);
        line.clear();
        line_open = false;
        return found;
    };
    while (lines < line_limit) {
        const std::size_t got = file->read_at(chunk.data(), chunk.size(), offset);
        if (got == 0) break;
        offset += static_cast<std::int64_t>(got);
        std::size_t at = 0;
        while (at < got && lines < line_limit) {
            if (after_cr && chunk[at] == '\n') {
                after_cr = false;
                ++at;
                continue;
            }
            after_cr = false;
            std::size_t stop = at;
            while (stop < got && chunk[stop] != '\n' && chunk[stop] != '\r') ++stop;
            if (line.size() < SEARCHED_LINE_BYTES) {
                line.append(chunk.data() + at, std::min(stop - at, SEARCHED_LINE_BYTES - line.size()));
            }
            line_open = line_open || stop > at;
            if (stop == got) break;
            after_cr = chunk[stop] == '\r';
            at = stop + 1;
            if (auto found = finish_line()) return *found;
        }
    }
    if (lines < line_limit && line_open) {
        if (auto found = finish_line()) return *found;
    }
    return std::string(UNKNOWN_PATCH);
}

}  // namespace lorvane::capture
