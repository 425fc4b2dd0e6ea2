#pragma once

// The Cards page's motion switch, kept in the profile's card_collection
// folder as an INI file that Qt's settings class reads and writes too.

#include <filesystem>
#include <string>

namespace lorvane::collection {

inline constexpr const char* PREFERENCES_FILE_NAME = "preferences.ini";
inline constexpr const char* MOTION_KEY = "motion";

class MotionPreference {
public:
    // The file below the profile root: card_collection/preferences.ini.
    explicit MotionPreference(const std::filesystem::path& root);

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // On unless the general section's motion key holds false (in any case).
    // A missing or unreadable file or key means on.
    [[nodiscard]] bool read() const;

    // Replaces the file whole with the key set, keeping its other lines and
    // adding the general section when it is missing.
    void write(bool motion) const;

private:
    std::filesystem::path path_;
};

}  // namespace lorvane::collection
