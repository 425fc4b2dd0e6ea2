#include "base/shared_json_file.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/file_read.h"
#include "base/file_signature.h"
#include "base/json.h"
#include "base/text.h"

namespace lorvane {

namespace {

// How many files are held; the process reads one (the shipped catalogue).
constexpr std::size_t HELD_FILES = 4;

struct HeldFile {
    std::filesystem::path path;
    FileSignature signature;
    Value tree;
};

struct HeldFiles {
    std::mutex lock;
    // The most recently read first.
    std::deque<HeldFile> files;
};

HeldFiles& held_files() {
    // Never destroyed: a reader may still ask while the process ends.
    static HeldFiles& files = *new HeldFiles();
    return files;
}

}  // namespace

std::optional<Value> shared_json_file(const std::filesystem::path& path) {
    HeldFiles& held = held_files();
    // Held through the read: a second reader of the file waits for this
    // parse rather than making its own.
    const std::lock_guard guard(held.lock);
    const std::optional<FileSignature> before = file_signature(path);
    if (!before) return std::nullopt;
    for (auto file = held.files.begin(); file != held.files.end(); ++file) {
        if (file->path != path) continue;
        if (file->signature == *before) return file->tree;
        held.files.erase(file);
        break;
    }
    const FileContent content = read_whole_file(path);
    if (!content.ok() || !is_valid_utf8(content.bytes)) return std::nullopt;
    Value tree;
    try {
        tree = parse_json(content.bytes);
    } catch (const ValueError&) {
        return std::nullopt;
    }
    // A file changed while it was read is answered but not held.
    if (file_signature(path) == before) {
        held.files.push_front(HeldFile{path, *before, tree});
        if (held.files.size() > HELD_FILES) held.files.pop_back();
    }
    return tree;
}

}  // namespace lorvane
