#pragma once

// One parse of a JSON file that several readers of the process load whole
// (the shipped card catalogue: match capture's catalogue and the card
// metadata's bundled layer each read it), so that they share one tree of it
// instead of each holding its own.

#include <filesystem>
#include <optional>

#include "base/value.h"

namespace lorvane {

// The file's JSON when it can be read and is UTF-8 JSON, else nothing (the
// caller reads the file itself to say why). While the file stays the same
// (its signature: identity, size, modification time) every call answers the
// same tree, made by the first; a changed file is read again. Readers on
// several threads at once wait for one parse. The last few files read are
// held, so a tree outlives its readers until the file changes or others
// take its place.
[[nodiscard]] std::optional<Value> shared_json_file(const std::filesystem::path& path);

}  // namespace lorvane
