#pragma once

// Loading the code of local extensions and making their pages. Only a
// development build loads any, only on the Qt application's thread, and only
// from the folders that discovery accepted. A loaded module stays loaded for
// the life of the process.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "features/shell/source_runs.h"

class QWidget;

namespace lorvane::runtime {
class ResultBuffer;
}

namespace lorvane::ui {

class SourcePage;

inline constexpr std::string_view SOURCE_EXTENSIONS_UNAVAILABLE =
    "Local source extensions are unavailable in a compiled client";
inline constexpr std::string_view SOURCE_EXTENSIONS_NEED_UI_THREAD = "Source extension pages require the Qt UI thread";
// Followed by the loader's text.
inline constexpr std::string_view SOURCE_MODULE_LOAD_FAILED = "Unable to load source extension module: ";
// Followed by the module's path.
inline constexpr std::string_view SOURCE_MODULE_NO_FACTORY = "Source extension module has no page factory: ";
// Followed by the entry point.
inline constexpr std::string_view SOURCE_PAGE_CLASS_NOT_FOUND = "Source extension page class not found: ";

// Loads the extension's module once per process and answers its load name.
// Refuses in a packaged client (StateError SOURCE_EXTENSIONS_UNAVAILABLE),
// then off the Qt application's thread (SOURCE_EXTENSIONS_NEED_UI_THREAD); a
// module that does not load registers nothing and raises
// SOURCE_MODULE_LOAD_FAILED with the loader's text.
std::string load_source_package(const shell::PluginLocation& location, bool packaged = shell::compiled_client());

// Loads the module and makes a page of the entry point's class, its widget
// parented to `parent`. Whatever the module's factory throws propagates.
[[nodiscard]] SourcePage* create_source_page(const shell::PluginLocation& location,
                                             const std::filesystem::path& data_folder,
                                             std::shared_ptr<runtime::ResultBuffer> result_buffer, QWidget* parent);

// How many modules the process has loaded.
[[nodiscard]] std::size_t loaded_source_packages();

}  // namespace lorvane::ui
