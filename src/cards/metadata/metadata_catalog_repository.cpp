/*
 * Turns the files of a profile root into layers and hands them to the store. A reload takes the
 * signature of a source, reuses the remembered layer when it still matches, and otherwise reads,
 * decodes and remembers a new one; the store then decides whether anything is published. A source
 * is known by its position, which indexes paths_, the layers and SOURCE_ORDER alike. Reloads and
 * reading ahead share memo_, which is touched only under lock_, while the refresh flag works apart
 * from that lock.
 */
#include "cards/metadata/metadata_catalog_repository.h"

#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/shared_json_file.h"
#include "base/text.h"
#include "cards/catalog/catalog.h"
#include "cards/catalog/related_catalog.h"
#include "runtime/profile/artwork_assets.h"

namespace lorvane::cards {

namespace {

constexpr std::size_t RELATED = 0;
constexpr std::size_t BUNDLED = 1;
constexpr std::size_t DISPLAY = 2;

std::array<std::optional<std::filesystem::path>, 4> source_paths(const std::optional<std::filesystem::path>& root,
                                                                 std::optional<std::filesystem::path> bundled,
                                                                 std::optional<std::filesystem::path> related) {
    std::array<std::optional<std::filesystem::path>, 4> paths;
    paths[RELATED] = related ? std::move(*related) : runtime::asset_path(RELATED_CATALOG_FILE);
    paths[BUNDLED] = bundled ? std::move(*bundled) : runtime::asset_path(CATALOG_FILE);
    if (root) {
        paths[DISPLAY] = *root / COLLECTION_FOLDER / DISPLAY_FILE;
        paths[3] = *root / COLLECTION_FOLDER / APPROVED_FILE;
    }
    return paths;
}

// JSON of a file, or nothing when it is not UTF-8 JSON.
std::optional<Value> parsed(const std::string& bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    try {
        return parse_json(bytes);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string metadata_receipt(std::string_view source) {
    // The default format: ", " and ": " separators, everything outside ASCII
    // escaped, "/" kept.
    return write_json(Value::map({{"source", Value(source)}}));
}

// `versions` matters only when no store is given; a given store keeps publishing to its own
// registry. root_ is declared first because the members after it are built from it.
MetadataCatalogRepository::MetadataCatalogRepository(std::optional<std::filesystem::path> root,
                                                     std::shared_ptr<CardMetadataStateStore> store,
                                                     std::optional<std::filesystem::path> bundled_path,
                                                     std::optional<std::filesystem::path> related_path,
                                                     std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : root_(std::move(root)),
      store_(store ? std::move(store)
                   : std::make_shared<CardMetadataStateStore>(root_ ? root_->string() : std::string(),
                                                              std::move(versions))),
      paths_(source_paths(root_, std::move(bundled_path), std::move(related_path))),
      source_receipt_(root_ ? std::optional<std::filesystem::path>(*root_ / COLLECTION_FOLDER / RECEIPT_FILE)
                            : std::nullopt) {}

MetadataCatalogRepository::SourceSignature MetadataCatalogRepository::source_signature(std::size_t position) const {
    SourceSignature signature;
    if (const std::optional<std::filesystem::path>& path = paths_[position]) signature.file = file_signature(*path);
    // The receipt counts only for the display list, so a new receipt beside an unchanged list
    // makes that layer be read again with its new address.
    if (position == DISPLAY && source_receipt_) signature.receipt = file_signature(*source_receipt_);
    return signature;
}

// The caller takes the signature before this read. If the file changes in between, the layer is
// kept under the older signature, the next comparison fails and the file is read again; with a
// signature taken afterwards, old content could pass for the new file.
MetadataCatalogRepository::SourceRead MetadataCatalogRepository::read_source(std::size_t position,
                                                                              SourceSignature signature) const {
    const std::string_view name = SOURCE_ORDER[position];
    const std::optional<std::filesystem::path>& path = paths_[position];
    // The empty list stands when the file is missing, cannot be opened or does not parse, so the
    // decoder still gets a document.
    Value raw = Value::list({});
    bool retry = false;
    if (signature.file) {
        // The shipped catalogue is read by match capture's catalogue too: both
        // hold the one tree of it.
        std::optional<Value> shared = position == BUNDLED ? shared_json_file(*path) : std::nullopt;
        if (shared) {
            raw = std::move(*shared);
        } else if (const FileContent content = read_whole_file(*path); !content.ok()) {
            retry = true;  // vanished or cannot be opened: try again next time
        } else if (position == RELATED) {
            raw = decode_related_catalog(content.bytes);
        } else if (std::optional<Value> value = parsed(content.bytes)) {
            raw = std::move(*value);
        }
    }
    std::string remote_url;
    if (signature.receipt) {
        const FileContent content = read_whole_file(*source_receipt_);
        if (!content.ok()) {
            // The list itself may have been read, but the layer lacks its address; remembering it
            // would keep it that way until one of the two files changed.
            retry = true;
        } else if (const std::optional<Value> receipt = parsed(content.bytes)) {
            if (const Value& source = (*receipt)["source"]; source.is_string()) remote_url = source.as_string();
        }
    }
    return SourceRead{signature,
                      decode_metadata_layer(name, raw, path ? path->string() : std::string(), std::move(remote_url)),
                      retry};
}

void MetadataCatalogRepository::remember(std::size_t position, const SourceRead& read) {
    const std::string_view name = SOURCE_ORDER[position];
    if (read.retry) {
        // With the entry gone, read_layer() has nothing to match and reads the file again even
        // under the same signature.
        if (const auto held = memo_.find(name); held != memo_.end()) memo_.erase(held);
    } else {
        memo_.insert_or_assign(std::string(name), MemoEntry{read.signature, read.layer});
    }
}

std::shared_ptr<const MetadataLayer> MetadataCatalogRepository::read_layer(std::size_t position) {
    const SourceSignature signature = source_signature(position);
    // A match returns the same object as before, which lets the store recognise an unchanged layer
    // by its pointer.
    if (const auto held = memo_.find(SOURCE_ORDER[position]); held != memo_.end() && held->second.signature == signature) {
        return held->second.layer;
    }
    SourceRead read = read_source(position, signature);
    remember(position, read);
    return std::move(read.layer);
}

void MetadataCatalogRepository::read_related_ahead() {
    const SourceSignature signature = source_signature(RELATED);
    {
        std::lock_guard lock(lock_);
        if (const auto held = memo_.find(SOURCE_ORDER[RELATED]); held != memo_.end() && held->second.signature == signature) {
            return;
        }
    }
    // No lock is held during this read, so a reload may remember the related layer meanwhile.
    // remember() then replaces that entry; if this reading is the older one, its signature no
    // longer matches and the next reload(true) reads the file again.
    const SourceRead read = read_source(RELATED, signature);
    std::lock_guard lock(lock_);
    remember(RELATED, read);
}

std::shared_ptr<const CardMetadataSnapshot> MetadataCatalogRepository::reload(bool related,
                                                                              std::span<const std::string> clear_views) {
    // Held through the commit, so the layers of one reload cannot be committed after those of a
    // later one.
    std::lock_guard lock(lock_);
    MetadataLayers layers;
    for (std::size_t position = 0; position < layers.size(); ++position) {
        if (position == RELATED && !related) {
            // The related file is not even checked here, so a change to it waits for the next
            // reload(true).
            layers[position] = store_->snapshot()->layers[RELATED];
        } else {
            layers[position] = read_layer(position);
        }
    }
    return store_->commit(layers, std::vector<std::string>(clear_views.begin(), clear_views.end()));
}

bool MetadataCatalogRepository::begin_refresh() noexcept {
    bool expected = false;
    // The strong form does not fail spuriously, so false means that the flag was really set.
    return refreshing_.compare_exchange_strong(expected, true);
}

void MetadataCatalogRepository::end_refresh() noexcept { refreshing_.store(false); }

std::shared_ptr<const CardMetadataSnapshot> MetadataCatalogRepository::publish_display(
    std::string_view body, std::string_view source, const std::filesystem::path& receipt_path) {
    if (!root_) throw StateError(std::string(NO_PROFILE_ROOT));
    // Built first: an address the receipt cannot hold fails before any write.
    const std::string receipt = metadata_receipt(source);
    // One lock covers both writes and the reload, so no other reload through this repository pairs
    // the new list with the old receipt. reload() takes it again, which the recursive mutex
    // allows.
    std::lock_guard lock(lock_);
    write_file_atomically(*paths_[DISPLAY], body, {.create_parents = true});
    write_file_atomically(receipt_path, receipt, {.create_parents = true});
    // The span only points at this string, which therefore has to live through the call.
    static const std::string public_view = "public";
    return reload(false, std::span<const std::string>(&public_view, 1));
}

}  // namespace lorvane::cards
