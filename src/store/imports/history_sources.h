#pragma once

// Where older history lies: the other tracker's XML files and the game's
// saved log session folders. Only paths and folder listings are looked at;
// no file is opened. Also the one rule both history readers share: whether a
// game started before Bootstrap 0, the first entry of the verified history
// timeline.
//
// Names are ASCII and matched ignoring ASCII letter case. Lists come sorted
// by path, without repeats.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_time.h"

namespace lorvane::store {

inline constexpr std::string_view HDT_FOLDER_NAME = "HearthstoneDeckTracker";
inline constexpr std::string_view HDT_DECK_STATS = "DeckStats.xml";
inline constexpr std::string_view HDT_DEFAULT_DECK_STATS = "DefaultDeckStats.xml";
inline constexpr std::string_view HDT_DATA_FOLDER = "Data";
inline constexpr std::string_view GAME_LOGS_FOLDER = "Logs";
inline constexpr std::string_view LOG_SESSION_PREFIX = "Hearthstone_";
inline constexpr std::string_view POWER_LOG_PREFIX = "Power";
inline constexpr std::string_view POWER_LOG_SUFFIX = ".log";

inline constexpr std::string_view LOG_FOLDER_NOT_FOUND = "Hearthstone log folder not found";
inline constexpr std::string_view BOOTSTRAP_NEEDS_OFFSET = "Bootstrap timestamp must include UTC offset";
inline constexpr std::string_view CANDIDATE_NEEDS_OFFSET = "Candidate timestamp must include UTC offset";

// Reads one environment variable: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// A leading "~", alone or followed by a separator, replaced by the home
// folder; any other path unchanged.
[[nodiscard]] std::filesystem::path expand_home(std::string_view path, const std::filesystem::path& home);

struct HistorySourceLocator {
    // The per-user roaming application-data folder.
    std::filesystem::path roaming;
    // The folder a leading "~" stands for.
    std::filesystem::path home;

    // roaming: APPDATA when set and not empty, else home / "AppData/Roaming";
    // home: HOME (USERPROFILE on Windows).
    [[nodiscard]] static HistorySourceLocator from_environment(const EnvironmentLookup& lookup = std::getenv);

    // roaming / "HearthstoneDeckTracker".
    [[nodiscard]] std::filesystem::path hdt_default() const;
    // A file: just that file, whatever its name. A folder: the files named
    // DeckStats.xml or DefaultDeckStats.xml in it and in its Data subfolder.
    // Anything else (a missing path too): nothing. Never fails.
    [[nodiscard]] std::vector<std::filesystem::path> hdt_files(std::string_view path) const;
    // The default folder as text when hdt_files finds a file there.
    [[nodiscard]] std::optional<std::string> detect_hdt() const;
    // The Logs folder of the game's install folder (the given one preferred)
    // as text when one of its sessions holds a Power log.
    [[nodiscard]] std::optional<std::string> hearthstone_logs(std::string_view install = "") const;
    // A path holding a Logs folder stands for that folder; a path that is then
    // no folder is a ValueError LOG_FOLDER_NOT_FOUND; a folder named
    // Hearthstone_… is the one session; otherwise its Hearthstone_… entries.
    [[nodiscard]] std::vector<std::filesystem::path> hearthstone_sessions(std::string_view path) const;
};

// The same answers for the process's own environment.
[[nodiscard]] std::optional<std::string> detect_hdt_path();
[[nodiscard]] std::optional<std::string> detect_hearthstone_logs(std::string_view install = "");

// True when a session folder holds a file named Power….log.
[[nodiscard]] bool holds_power_log(const std::filesystem::path& session);

// The Bootstrap-0 cutoff: an instant in UTC, or none.
class BootstrapCutoffFilter {
public:
    BootstrapCutoffFilter() = default;
    explicit BootstrapCutoffFilter(std::optional<UtcTime> at) : at_(at) {}

    // Empty text or nothing: no cutoff. Otherwise ISO text with an offset
    // ("Z" is "+00:00"); a naive time is a ValueError BOOTSTRAP_NEEDS_OFFSET,
    // unreadable text fails with the ISO reader's error.
    [[nodiscard]] static BootstrapCutoffFilter parse(std::optional<std::string_view> text);

    [[nodiscard]] const std::optional<UtcTime>& at() const noexcept { return at_; }
    // Seconds since the epoch.
    [[nodiscard]] std::optional<double> epoch() const;
    // Strictly earlier than the cutoff; without a cutoff always false.
    [[nodiscard]] bool before(UtcTime instant) const noexcept;
    // The same for ISO text, which must carry an offset (ValueError
    // CANDIDATE_NEEDS_OFFSET). Without a cutoff the text is not read.
    [[nodiscard]] bool before(std::string_view text) const;

private:
    std::optional<UtcTime> at_;
};

}  // namespace lorvane::store
