#pragma once

// Where the application keeps its files on each platform, and the two small
// facts about the running process that the layout needs: the user's home
// folder and the folder of the program's own code. The functions compute paths
// only; they never create anything.

#include <filesystem>
#include <optional>

namespace lorvane::runtime {

// The platforms whose folder conventions differ. Every platform that is
// neither macOS nor Windows follows the Windows branch of the layout without
// its environment variables.
enum class Platform { macos, windows, other };

// The platform this program was built for.
[[nodiscard]] Platform current_platform() noexcept;

// The profile root: on macOS home/"Library"/"Application Support"/"Lorvane";
// elsewhere the local application-data folder when given and not empty, else
// home/".local"/"share", joined with "Lorvane".
[[nodiscard]] std::filesystem::path application_root(Platform platform, const std::filesystem::path& home,
                                                     const std::optional<std::filesystem::path>& local);

// The profile root of the running process: application_root of the current
// platform, the home folder and the environment variable LOCALAPPDATA.
[[nodiscard]] std::filesystem::path application_data_root();

// The folder of the start-up and crash logs: on macOS application_root joined
// with "logs"; elsewhere the first non-empty of the local application-data
// folder, the roaming application-data folder and the home folder, joined with
// "Lorvane" and "logs".
[[nodiscard]] std::filesystem::path startup_log_directory(Platform platform, const std::filesystem::path& home,
                                                          const std::optional<std::filesystem::path>& local,
                                                          const std::optional<std::filesystem::path>& roaming);

// The user's home folder: on Windows USERPROFILE; elsewhere HOME, else the
// user's entry in the password database. Empty when neither is known.
[[nodiscard]] std::filesystem::path home_directory();

// The value of an environment variable as a path; nullopt when it is not set.
[[nodiscard]] std::optional<std::filesystem::path> environment_path(const char* name);

// The folder of the running program's code: the executable's folder (on macOS
// the application bundle's Contents/Resources), as an absolute path.
[[nodiscard]] std::filesystem::path executable_directory();

}  // namespace lorvane::runtime
