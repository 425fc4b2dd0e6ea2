#pragma once

// The hero class table: the shipped file "hero_classes.json", a JSON object
// of hero card ids to class keys. It does not depend on the active card
// universe; the standard hero families need no entry (starting_class.h).

#include <filesystem>
#include <string_view>

#include "base/value.h"

namespace lorvane::capture {

inline constexpr std::string_view HERO_CLASSES_FILE = "hero_classes.json";
// Followed by the path, ": " and the reason.
inline constexpr std::string_view CANNOT_READ_HERO_CLASSES = "Cannot read hero class table: ";
// Reason of a file whose top level is not an object.
inline constexpr std::string_view HERO_CLASSES_NOT_OBJECT = "expected an object";

// Reads a table file as UTF-8 JSON into a frozen map. A missing or unreadable
// file, bytes that are not UTF-8, invalid JSON or a top level that is not an
// object is a ValueError CANNOT_READ_HERO_CLASSES + path + ": " + reason.
[[nodiscard]] Value read_hero_classes(const std::filesystem::path& path);

// The shipped table (asset_path(HERO_CLASSES_FILE)), read once per process on
// first use and never reloaded; shared read-only by every thread. A file that
// cannot be read fails as read_hero_classes (and again on the next call).
[[nodiscard]] const Value& hero_classes();

}  // namespace lorvane::capture
