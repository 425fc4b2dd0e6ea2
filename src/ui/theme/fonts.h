#pragma once

// Font families that painted pages name, made available from font files
// that already exist on the computer. The application ships no font files.

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace lorvane::ui {

// One successful registration: Qt's id and the families of the file.
struct RegisteredFont {
    int handle = -1;
    QStringList families;
};

// A family and the files (in the system font folder) that provide it.
struct FontSpec {
    QString family;
    std::vector<QString> files;
};

struct FontFiles {
    std::string_view family;
    std::array<std::string_view, 3> files;  // empty names unused
};

// The families the application asks for, and their files.
inline constexpr std::array<FontFiles, 7> APPLICATION_FONT_FILES{{
    {"Segoe UI", {"segoeui.ttf", "segoeuib.ttf", "segoeuii.ttf"}},
    {"Georgia", {"georgia.ttf", "georgiab.ttf", "georgiai.ttf"}},
    {"Times New Roman", {"times.ttf", "timesbd.ttf", "timesi.ttf"}},
    {"Bahnschrift", {"bahnschrift.ttf", "", ""}},
    {"Segoe Print", {"segoepr.ttf", "", ""}},
    {"Segoe Script", {"segoesc.ttf", "", ""}},
    {"Segoe UI Symbol", {"seguisym.ttf", "", ""}},
}};

// APPLICATION_FONT_FILES as specs.
[[nodiscard]] std::vector<FontSpec> application_font_specs();

// Adds the file to Qt's application fonts once per unchanged file (keyed by
// its resolved path, size and modification time); nothing when the file is
// missing, unreadable or no font. Off the application's thread, or before an
// application exists, a StateError.
[[nodiscard]] std::optional<RegisteredFont> register_font(const std::filesystem::path& path);

// Off the application's thread, or before an application exists, a
// StateError.
void check_font_thread();

// The system font folder: $WINDIR/Fonts, else C:/Windows/Fonts.
[[nodiscard]] std::filesystem::path system_font_folder();

// Registers, from the system font folder, the files of every family that is not installed.
// Missing files are skipped; installed families are left alone.
void ensure_system_fonts(const std::vector<FontSpec>& specs);

// How many files this application has registered.
[[nodiscard]] std::size_t registered_font_count();

}  // namespace lorvane::ui
