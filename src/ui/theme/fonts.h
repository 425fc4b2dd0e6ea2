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

// The families a text falls back to, in order, for a character that its own
// family lacks, so that a player's or a card's name in any script, and the
// symbols of the pages, never show as boxes: the Debian fonts that
// scripts/install-deps installs (DejaVu first, whose metrics the pages'
// fixed boxes are laid out for on Linux, then Noto with its CJK, Thai and
// symbol families for every script DejaVu lacks), then the families of
// Windows and macOS that cover the same scripts. Serif families (Georgia,
// Times New Roman) try the serif forms first.
inline constexpr std::array<std::string_view, 18> SANS_FALLBACK_FAMILIES{
    "DejaVu Sans",     "Noto Sans",         "Noto Sans CJK SC", "Noto Sans CJK JP",    "Noto Sans CJK KR",
    "Noto Sans Thai",  "Noto Sans Symbols", "Noto Sans Symbols2", "Segoe UI Symbol", "Microsoft YaHei UI",
    "Yu Gothic UI",    "Malgun Gothic",     "Leelawadee UI",    "PingFang SC",         "Hiragino Sans",
    "Apple SD Gothic Neo", "Thonburi",      "Apple Symbols",
};
inline constexpr std::array<std::string_view, 6> SERIF_FALLBACK_FAMILIES{
    "DejaVu Serif", "Noto Serif", "Noto Serif CJK SC", "Noto Serif CJK JP", "Noto Serif CJK KR", "Noto Serif Thai",
};

// The fallbacks of one family the application names: for a serif family
// SERIF_FALLBACK_FAMILIES followed by SANS_FALLBACK_FAMILIES, else the sans
// list alone.
[[nodiscard]] QStringList font_fallbacks(const QString& family);

// Makes font_fallbacks the substitutes of every family the application names
// (its style sheet's "Segoe UI Variable" and the families of
// APPLICATION_FONT_FILES): Qt then tries them, in order, for a family that is
// not installed and for every character the chosen family cannot draw. Once
// per process, on the application's thread.
void install_font_fallbacks();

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
