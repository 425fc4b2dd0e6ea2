#pragma once

// Which log session folder of the installation is current. Each start of the
// game client makes a folder "Hearthstone_" + start time inside "Logs"; the
// newest one is watched once its Power log and "Decks.log" exist. The
// locator only looks at the file system and keeps nothing between calls;
// "no session" outcomes are status texts, not errors.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::capture {

inline constexpr std::string_view INSTALLATION_NOT_FOUND = "Hearthstone installation not found";
inline constexpr std::string_view WAITING_FOR_LOGS = "Waiting for Hearthstone logs";
inline constexpr std::string_view SESSION_LOGS_MISSING = "Power.log or Decks.log is missing";
inline constexpr std::string_view WATCHING_PREFIX = "Watching ";
inline constexpr std::string_view METADATA_LINE_LIMIT_NOT_POSITIVE = "Metadata line limit must be positive";
inline constexpr std::string_view UNKNOWN_PATCH = "Unknown";

inline constexpr std::string_view SESSION_FOLDER_PREFIX = "Hearthstone_";
inline constexpr std::string_view POWER_LOG = "Power.log";
inline constexpr std::string_view ROTATED_POWER_LOG = "Power_old.log";
inline constexpr std::string_view DECKS_LOG = "Decks.log";
inline constexpr std::string_view CLIENT_LOG = "Hearthstone.log";

struct LogSessionDescriptor {
    std::filesystem::path directory;
    std::filesystem::path power_path;
    std::filesystem::path decks_path;
    // The folder differs from the one the caller follows.
    bool changed = false;
    friend bool operator==(const LogSessionDescriptor&, const LogSessionDescriptor&) = default;
};

struct LogSessionLocation {
    std::optional<LogSessionDescriptor> session;
    std::string status;
};

class LogSessionLocator {
public:
    // The newest session folder of install/"Logs" (greatest modification
    // time, equal times to the greater name), watched through "Power.log" or
    // else "Power_old.log", and "Decks.log". LogFileError when "Logs" exists
    // but cannot be listed.
    [[nodiscard]] LogSessionLocation locate(const std::optional<std::filesystem::path>& install,
                                            const std::optional<std::filesystem::path>& previous) const;

    // The client's version from the session's "Hearthstone.log": the first
    // run of digits and points after "BattleNet version: Product = " within
    // its first `line_limit` lines; "Unknown" when the file does not exist or
    // no such line is among them. ValueError "Metadata line limit must be
    // positive"; LogFileError when the file exists but cannot be read.
    [[nodiscard]] std::string read_patch(const std::filesystem::path& folder, std::int64_t line_limit = 200) const;
};

}  // namespace lorvane::capture
