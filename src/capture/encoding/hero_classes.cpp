#include "capture/encoding/hero_classes.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "runtime/profile/artwork_assets.h"

namespace lorvane::capture {

namespace {

[[noreturn]] void cannot_read(const std::filesystem::path& path, std::string_view reason) {
    throw ValueError(std::string(CANNOT_READ_HERO_CLASSES) + path.string() + ": " + std::string(reason));
}

}  // namespace

Value read_hero_classes(const std::filesystem::path& path) {
    const FileContent content = read_whole_file(path);
    if (!content.ok()) cannot_read(path, std::strerror(content.error));
    if (!is_valid_utf8(content.bytes)) cannot_read(path, TEXT_NOT_UTF8);
    Value table;
    try {
        table = parse_json(content.bytes);
    } catch (const ValueError& error) {
        cannot_read(path, error.what());
    }
    if (!table.is_map()) cannot_read(path, HERO_CLASSES_NOT_OBJECT);
    return table;
}

const Value& hero_classes() {
    // call_once retries when the reading call throws, so a missing file
    // fails every call instead of leaving an empty table behind. The table is
    // never destroyed: the capture thread may still read it while the process
    // ends through exit() (Qt calls it when the display connection breaks).
    static std::once_flag once;
    static std::optional<Value>& table = *new std::optional<Value>();
    std::call_once(once, [] { table = read_hero_classes(runtime::asset_path(HERO_CLASSES_FILE)); });
    return *table;
}

}  // namespace lorvane::capture
