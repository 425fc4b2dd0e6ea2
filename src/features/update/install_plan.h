#pragma once

// Turning a verified download into an install command: on Windows the signed
// installer with its silent-install arguments, on macOS a staged, validated
// application bundle and a shell script that swaps the bundles once the
// application has exited. Only the signed installer or the signed bundle is
// ever run; the script text is the application's own.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::update {

inline constexpr std::string_view UNSUPPORTED_UPDATE_PLATFORM = "Unsupported update platform";
inline constexpr std::string_view NO_INSTALL_DIRECTORY = "Cannot locate the per-user installation directory";
inline constexpr std::string_view RUN_INSTALLED_BUNDLE = "Run the installed Lorvane.app to install an application update";
inline constexpr std::string_view NOT_A_LORVANE_APPLICATION = "The update is not a Lorvane application";
inline constexpr std::string_view BUNDLE_VERSION_MISMATCH = "The application version does not match the signed release";
inline constexpr std::string_view NO_EXECUTABLE_APPLICATION = "The update has no executable application";
inline constexpr std::string_view ARCHIVE_TOO_MANY_FILES = "Too many files in the application update";
inline constexpr std::string_view ARCHIVE_UNSAFE_PATH = "Unsafe application archive path";
inline constexpr std::string_view ARCHIVE_DUPLICATE_PATH = "Duplicate application archive path";
inline constexpr std::string_view ARCHIVE_TOO_LARGE = "Expanded application update is too large";
inline constexpr std::string_view ARCHIVE_UNSUPPORTED_ENTRY = "Unsupported application archive entry";
inline constexpr std::string_view ARCHIVE_SYMLINK_LOCATION = "Invalid application symlink location";
inline constexpr std::string_view ARCHIVE_INVALID_SYMLINK = "Invalid application symlink";
inline constexpr std::string_view ARCHIVE_UNSAFE_SYMLINK = "Unsafe application symlink";
inline constexpr std::string_view ARCHIVE_SYMLINK_ESCAPES = "Application symlink escapes its bundle";
inline constexpr std::string_view ARCHIVE_INVALID_SIZE = "Invalid application archive size";
inline constexpr std::string_view ARCHIVE_THROUGH_SYMLINK = "Application archive writes through a symlink";

inline constexpr std::string_view BUNDLE_IDENTIFIER = "com.orsendi.lorvane";
inline constexpr std::string_view BUNDLE_EXECUTABLE = "Lorvane";
inline constexpr std::string_view BUNDLE_NAME = "Lorvane.app";
inline constexpr std::string_view STAGE_PREFIX = ".Lorvane-update-";
inline constexpr std::string_view INSTALL_LOG_NAME = "install.log";
inline constexpr std::size_t MAX_ARCHIVE_ENTRIES = 100000;
inline constexpr std::uint64_t MAX_EXPANDED_BYTES = 4294967296ULL;
inline constexpr std::uint64_t MAX_SYMLINK_BYTES = 4096;

// A prepared install command: the program and its arguments, the file that
// receives its output (none on Windows) and the release it was made from.
struct InstallPlan {
    std::vector<std::string> command;
    std::optional<std::filesystem::path> log;
    Value release;
    bool operator==(const InstallPlan&) const = default;
};

// The macOS tools a preparation runs; each failure is a std::exception whose
// text names the command and its exit status or time limit.
class InstallTools {
public:
    virtual ~InstallTools() = default;
    // Unpacks the zip into the folder (which it creates), keeping modes and links.
    virtual void unpack(const std::filesystem::path& zip, const std::filesystem::path& folder) const = 0;
    // Fails unless the bundle's code signature holds.
    virtual void verify_signature(const std::filesystem::path& app) const = 0;
    // Fails unless the executable holds the architecture.
    virtual void verify_architecture(const std::string& architecture, const std::filesystem::path& executable) const = 0;
};

// The absolute tool paths the install script calls.
struct MacToolPaths {
    std::string kill = "/bin/kill";
    std::string sleep = "/bin/sleep";
    std::string mv = "/bin/mv";
    std::string open = "/usr/bin/open";
};
inline const MacToolPaths MAC_TOOL_PATHS{};

// The install script over those tools: run by sh with the process id, the new
// bundle, the target and the backup path.
[[nodiscard]] std::string mac_install_script(const MacToolPaths& tools = MAC_TOOL_PATHS);
extern const std::string MAC_INSTALL_SCRIPT;

// What a preparation needs of the running process; `running()` fills it in.
struct InstallEnvironment {
    std::string platform;                 // "win32", "darwin" or another name
    std::filesystem::path executable;     // the running executable
    pid_t pid = 0;
    std::filesystem::path home;
    std::optional<std::string> local_app_data;
    std::shared_ptr<const InstallTools> tools;  // none: the macOS tools are unavailable
    MacToolPaths script_tools;

    // This process: its platform, executable, id, HOME and LOCALAPPDATA; no tools.
    [[nodiscard]] static InstallEnvironment running();
};

// "win32", "darwin" or "linux" (another name) for this build.
[[nodiscard]] std::string running_platform();
// The running executable's path (empty when it cannot be read).
[[nodiscard]] std::filesystem::path running_executable();

// The identity of a Lorvane.app folder (Contents/Info.plist, XML or binary,
// and an executable Contents/MacOS/Lorvane); with a version the short
// version must equal it. Returns the identifier, executable and version read.
struct BundleIdentity {
    std::string identifier;
    std::string executable;
    std::string version;
};
BundleIdentity bundle_identity(const std::filesystem::path& app, std::optional<std::string_view> version = {});

// The install folder of the Windows installer.
[[nodiscard]] std::filesystem::path windows_install_directory(const InstallEnvironment& env);
// The bundle a macOS update replaces or creates.
[[nodiscard]] std::filesystem::path macos_install_directory(const InstallEnvironment& env);
// Fails on the first rule the zip's central directory breaks.
void validate_macos_archive(const std::filesystem::path& zip);

// The plan for a downloaded, verified file.
[[nodiscard]] InstallPlan prepare_install(const std::filesystem::path& path, const Value& release,
                                          const std::filesystem::path& folder, const InstallEnvironment& env);

// One argument quoted for a Windows command line (CommandLineToArgvW rules).
[[nodiscard]] std::string windows_quote(std::string_view argument);
// The installer's command line: every argument quoted as needed except a last
// "/D=" folder, which the installer reads verbatim to the end of the line.
[[nodiscard]] std::string windows_command_line(const InstallPlan& plan);

}  // namespace lorvane::update
