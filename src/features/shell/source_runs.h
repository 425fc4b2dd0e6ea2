#pragma once

// Development runs from the source tree: local extension pages found through
// plugin.json manifests, and the launch guard. Whether a client is packaged
// is fixed by its build; a packaged client discovers and loads no extension.
//
// This header is also compiled into extension modules, which link none of
// the application's libraries: what they may call of it is inline.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::shell {

// The folder of extensions in the profile root.
inline constexpr std::string_view PROFILE_EXTENSION_FOLDER = "private_plugins";
// The folder of extensions beside the project's source tree.
inline constexpr std::string_view DEVELOPMENT_EXTENSION_FOLDER = ".private-plugins";
inline constexpr std::string_view EXTENSION_MANIFEST = "plugin.json";
inline constexpr std::string_view EXTENSION_RUNTIME_FOLDER = "runtime";
inline constexpr std::string_view EXTENSION_ID_PATTERN = "[a-z][a-z0-9_]*";
inline constexpr std::string_view EXTENSION_ENTRY_POINT_PATTERN = "[a-z][a-z0-9_]*:[A-Za-z][A-Za-z0-9_]*";
inline constexpr std::uintmax_t EXTENSION_MANIFEST_LIMIT = 1024 * 1024;
inline constexpr std::string_view SOURCE_LOAD_PREFIX = "lorvane_local_ext_";

// The file name ending of a loadable module on this platform.
#if defined(_WIN32)
inline constexpr std::string_view SOURCE_MODULE_SUFFIX = ".dll";
#elif defined(__APPLE__)
inline constexpr std::string_view SOURCE_MODULE_SUFFIX = ".dylib";
#else
inline constexpr std::string_view SOURCE_MODULE_SUFFIX = ".so";
#endif

// One accepted extension.
class PluginLocation {
public:
    PluginLocation(std::filesystem::path directory, std::string version, std::string identifier = {},
                   std::string title = {}, std::string description = {}, std::string entry_point = {})
        : directory_(std::move(directory)),
          version_(std::move(version)),
          identifier_(std::move(identifier)),
          title_(std::move(title)),
          description_(std::move(description)),
          entry_point_(std::move(entry_point)) {}

    [[nodiscard]] const std::filesystem::path& directory() const noexcept { return directory_; }
    [[nodiscard]] const std::string& version() const noexcept { return version_; }
    [[nodiscard]] const std::string& identifier() const noexcept { return identifier_; }
    [[nodiscard]] const std::string& title() const noexcept { return title_; }
    [[nodiscard]] const std::string& description() const noexcept { return description_; }
    // "module:PageClass".
    [[nodiscard]] const std::string& entry_point() const noexcept { return entry_point_; }
    // The entry point before its colon, and after it.
    [[nodiscard]] std::string module() const { return entry_point_.substr(0, entry_point_.find(':')); }
    [[nodiscard]] std::string page_class() const {
        const std::size_t colon = entry_point_.find(':');
        return colon == std::string::npos ? std::string() : entry_point_.substr(colon + 1);
    }

    friend bool operator==(const PluginLocation&, const PluginLocation&) = default;

private:
    std::filesystem::path directory_;
    std::string version_;
    std::string identifier_;
    std::string title_;
    std::string description_;
    std::string entry_point_;
};

// True in a packaged (not a development) build.
[[nodiscard]] bool compiled_client() noexcept;

// ".private-plugins" beside the source tree in a development build; none in
// a packaged one.
[[nodiscard]] std::optional<std::filesystem::path> development_extension_folder();

// The accepted extensions of "private_plugins" in the profile root, then of
// the development folder, each root's folders in ascending byte order of
// their names; a later folder with an id already accepted is skipped, and so
// is every folder whose manifest, runtime folder or assets fail a check.
// Nothing in a packaged client. Never throws for what it finds on disk.
[[nodiscard]] std::vector<PluginLocation> discover_source_extensions(
    const std::filesystem::path& profile_root,
    const std::optional<std::filesystem::path>& dev_folder = development_extension_folder(),
    bool packaged = compiled_client());

// The name an extension's code is loaded under: "lorvane_local_ext_" and the
// first 16 hex digits of the SHA-256 of the resolved runtime folder's path,
// so one folder is loaded once however often it is asked for.
[[nodiscard]] std::string source_load_name(const std::filesystem::path& runtime_folder);

// The launch guard keeps a development run of a Store-installed interpreter
// from writing the profile into that package's private folder. A compiled
// program never runs inside such an interpreter, so there is nothing to
// guard and it returns at once.
inline void development_launch_guard() noexcept {}

}  // namespace lorvane::shell
