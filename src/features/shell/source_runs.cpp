/*
 * Finds plugin folders that can run from source and gives a location for each one that passes
 * every check. discover_source_extensions goes through the profile's folder, then the development
 * folder, and hands each entry to check_extension_folder. A failed check or an exception drops
 * that entry alone. The identifiers found so far travel along in a set, so the first holder of an
 * identifier wins and the profile goes before the development folder. Containment is judged on
 * resolved paths, so an asset, runtime folder or module that a link leads out of its parent is
 * refused.
 */
#include "features/shell/source_runs.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "base/file_read.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/value.h"

namespace lorvane::shell {

namespace {

namespace fs = std::filesystem;

// The resolved form of a path (links followed as far as they exist), or
// nothing when even that fails.
std::optional<fs::path> resolved_extension_path(const fs::path& path) {
    std::error_code failed;
    // Made absolute first, because weakly_canonical can leave a relative path relative when none
    // of its parts exist.
    fs::path absolute = fs::absolute(path, failed);
    if (failed) return std::nullopt;
    fs::path resolved = fs::weakly_canonical(absolute, failed);
    if (failed) return std::nullopt;
    return resolved;
}

// True when `inner` lies below `outer` (both resolved), not at it.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
    // Compared part by part, not as text: "/a/bc" is not inside "/a/b", though the text begins
    // alike. For "/a/b/c" the part "c" is left over and the answer is true; for "/a/b/" only an
    // empty part is left, so it is false.
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        // A trailing empty part ("folder/") says nothing.
        if (out->empty() && std::next(out) == outer.end()) break;
        if (in == inner.end() || *in != *out) return false;
    }
    for (; in != inner.end(); ++in) {
        if (!in->empty()) return true;
    }
    return false;
}

bool is_regular_file_at(const fs::path& path) {
    // The error code form turns a missing or unreadable path into false instead of an exception.
    std::error_code failed;
    return fs::is_regular_file(path, failed) && !failed;
}

bool is_folder_at(const fs::path& path) {
    std::error_code failed;
    return fs::is_directory(path, failed) && !failed;
}

// The manifest's map, or nothing when it is too large, unreadable, not
// UTF-8 JSON or no object.
std::optional<Value> read_extension_manifest(const fs::path& file) {
    if (!is_regular_file_at(file)) return std::nullopt;
    std::error_code failed;
    const std::uintmax_t size = fs::file_size(file, failed);
    // Checked before reading, so that an oversized file is not loaded at all. The size is checked
    // again on the bytes read, since the file can grow in between.
    if (failed || size > EXTENSION_MANIFEST_LIMIT) return std::nullopt;
    const FileContent content = read_whole_file(file);
    if (!content.ok() || content.bytes.size() > EXTENSION_MANIFEST_LIMIT) return std::nullopt;
    if (!is_valid_utf8(content.bytes)) return std::nullopt;
    Value manifest = parse_json(content.bytes);
    if (!manifest.is_map()) return std::nullopt;
    return manifest;
}

// A required asset: relative, without "..", and a regular file strictly
// inside the resolved extension folder once its links are followed.
bool asset_inside(const fs::path& folder, const fs::path& resolved_folder, const std::string& relative) {
    if (relative.empty()) return false;
    const fs::path asset(relative);
    // On Windows a path can have a root without being absolute, such as "\x" or "C:x", and joining
    // it could discard the folder, so both are tested.
    if (asset.is_absolute() || asset.has_root_path()) return false;
    for (const fs::path& part : asset) {
        // Refused wherever it stands, so "img/../icon.png" fails even though it would resolve to a
        // place inside the folder.
        if (part == "..") return false;
    }
    const std::optional<fs::path> resolved = resolved_extension_path(folder / asset);
    return resolved && strictly_inside(*resolved, resolved_folder) && is_regular_file_at(*resolved);
}

// The patterns are never destroyed: a worker may still check an extension
// while the process ends through exit().
const RE2& extension_id_pattern() {
    static const RE2& pattern = *new RE2(std::string(EXTENSION_ID_PATTERN));
    return pattern;
}

const RE2& extension_entry_pattern() {
    static const RE2& pattern = *new RE2(std::string(EXTENSION_ENTRY_POINT_PATTERN));
    return pattern;
}

// The location an extension folder gives, or nothing when a check fails.
std::optional<PluginLocation> check_extension_folder(const fs::path& folder, const std::set<std::string>& taken) {
    if (!is_folder_at(folder)) return std::nullopt;
    const std::optional<Value> read = read_extension_manifest(folder / EXTENSION_MANIFEST);
    if (!read) return std::nullopt;
    const Value& manifest = *read;

    const Value* api = manifest.find("api_version");
    // A version given as the text "1" fails, as does any integer but 1.
    if (api == nullptr || !api->is_int() || api->as_int() != 1) return std::nullopt;

    const Value* id = manifest.find("id");
    if (id == nullptr || !id->is_string() || !RE2::FullMatch(id->as_string(), extension_id_pattern())) {
        return std::nullopt;
    }
    // Only tested here. The caller adds the identifier once the whole folder has passed, so a
    // broken extension does not block a later one with the same identifier.
    if (taken.contains(id->as_string())) return std::nullopt;

    const Value* entry = manifest.find("entry_point");
    if (entry == nullptr || !entry->is_string() || !RE2::FullMatch(entry->as_string(), extension_entry_pattern())) {
        return std::nullopt;
    }

    const std::optional<fs::path> resolved_folder = resolved_extension_path(folder);
    if (!resolved_folder) return std::nullopt;

    // The list may be missing, but when it is present, one bad item refuses the whole extension.
    if (const Value* assets = manifest.find("required_assets"); assets != nullptr) {
        if (!assets->is_list()) return std::nullopt;
        for (const Value& asset : assets->items()) {
            if (!asset.is_string() || !asset_inside(folder, *resolved_folder, asset.as_string())) return std::nullopt;
        }
    }

    // The code: the runtime folder inside the extension, holding the module
    // that the entry point names.
    const std::optional<fs::path> runtime = resolved_extension_path(folder / EXTENSION_RUNTIME_FOLDER);
    if (!runtime || !strictly_inside(*runtime, *resolved_folder) || !is_folder_at(*runtime)) return std::nullopt;
    const std::string& entry_point = entry->as_string();
    // An entry point such as "tool:run" gives "tool", to which the module suffix is added.
    std::string module_file = entry_point.substr(0, entry_point.find(':'));
    module_file.append(SOURCE_MODULE_SUFFIX);
    const std::optional<fs::path> module = resolved_extension_path(*runtime / module_file);
    // Measured against the runtime folder, so a link to a file elsewhere in the extension fails
    // too.
    if (!module || !strictly_inside(*module, *runtime) || !is_regular_file_at(*module)) return std::nullopt;

    const Value* version = manifest.find("version");
    const Value* title = manifest.find("title");
    const Value* description = manifest.find("description");
    // The location keeps the folder as it was listed, not its resolved form. A missing version
    // becomes "1", and an empty title falls back to the identifier. The title and description
    // pointers can be null here, so is_empty_value has to answer true for null before text_form
    // reads them.
    return PluginLocation(folder, version != nullptr ? text_form(*version) : std::string("1"), id->as_string(),
                          is_empty_value(title) ? id->as_string() : text_form(*title),
                          is_empty_value(description) ? std::string() : text_form(*description), entry_point);
}

// The entries of a root, in ascending byte order of their names.
std::vector<fs::path> root_entries(const fs::path& root) {
    std::vector<fs::path> entries;
    if (!is_folder_at(root)) return entries;
    std::error_code failed;
    fs::directory_iterator it(root, failed);
    if (failed) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(failed)) {
        // A failure midway keeps the entries read so far.
        if (failed) break;
        entries.push_back(it->path());
    }
    // Directory iteration has no fixed order; sorting makes it repeatable which of two folders
    // with the same identifier wins.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return entries;
}

}  // namespace

// A build that leaves the development macro undefined or sets it to 0 counts as compiled.
bool compiled_client() noexcept {
#if defined(LORVANE_DEVELOPMENT_BUILD) && LORVANE_DEVELOPMENT_BUILD
    return false;
#else
    return true;
#endif
}

// Needs the source folder macro as well as the development one; the path is fixed when the program
// is built.
std::optional<std::filesystem::path> development_extension_folder() {
#if defined(LORVANE_DEVELOPMENT_BUILD) && LORVANE_DEVELOPMENT_BUILD && defined(LORVANE_SOURCE_DIR)
    return std::filesystem::path(LORVANE_SOURCE_DIR) / DEVELOPMENT_EXTENSION_FOLDER;
#else
    return std::nullopt;
#endif
}

std::vector<PluginLocation> discover_source_extensions(const std::filesystem::path& profile_root,
                                                       const std::optional<std::filesystem::path>& dev_folder,
                                                       bool packaged) {
    std::vector<PluginLocation> found;
    // Returns before any folder is read, so a packaged client finds no source extensions.
    if (packaged) return found;
    std::vector<fs::path> roots{profile_root / PROFILE_EXTENSION_FOLDER};
    if (dev_folder) roots.push_back(*dev_folder);
    std::set<std::string> taken;
    for (const fs::path& root : roots) {
        std::vector<fs::path> entries;
        // Guarded apart from the entries below, so a root that throws does not keep the next one
        // from being searched.
        try {
            entries = root_entries(root);
        } catch (...) {
            continue;
        }
        for (const fs::path& entry : entries) {
            try {
                std::optional<PluginLocation> location = check_extension_folder(entry, taken);
                if (!location) continue;
                taken.insert(location->identifier());
                found.push_back(std::move(*location));
            } catch (...) {
                // A folder that cannot be read or checked is skipped.
            }
        }
    }
    return found;
}

std::string source_load_name(const std::filesystem::path& runtime_folder) {
    // Resolving first gives one folder the same name through whichever link it is reached; if that
    // fails, the path is hashed as given.
    const fs::path resolved = resolved_extension_path(runtime_folder).value_or(runtime_folder);
    std::string name(SOURCE_LOAD_PREFIX);
    // The first 16 hex digits carry 64 bits of the hash, which keeps the name short and of fixed
    // length.
    name.append(sha256_hex(resolved.string()).substr(0, 16));
    return name;
}

}  // namespace lorvane::shell
