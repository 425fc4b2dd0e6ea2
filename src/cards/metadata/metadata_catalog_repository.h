#pragma once

// MetadataCatalogRepository: the one owner of a profile root's card-metadata
// files. It reads the four metadata sources (the shipped related catalog and
// card catalog, the downloaded display list and the approved list beside it),
// commits them as layers into its CardMetadataStateStore, writes a freshly
// downloaded display list together with the receipt naming its address, and
// hands out the refresh lock that keeps card-list downloads of one root to
// one at a time.
//
// A file is read again only when its signature (device, inode, modification
// time, size) changed: unchanged files give the very same layer objects, so a
// reload without changes costs at most five status calls and publishes
// nothing. Files that are missing or malformed count as empty layers; a file
// that could not be opened is tried again at the next reload, a file that did
// not parse only once it changes.
//
// Lock order: the repository's lock, then the store's, then the registry's.
// The refresh lock is independent and never waited for.

#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/file_signature.h"
#include "cards/metadata/card_metadata.h"
#include "cards/metadata/card_metadata_store.h"
#include "runtime/versions/dataset_registry.h"

namespace lorvane::cards {

inline constexpr std::string_view COLLECTION_FOLDER = "card_collection";
inline constexpr std::string_view DISPLAY_FILE = "cards.display.json";
inline constexpr std::string_view APPROVED_FILE = "cards.collectible.json";
inline constexpr std::string_view RECEIPT_FILE = "metadata_state.json";
inline constexpr std::string_view NO_PROFILE_ROOT = "Metadata catalog repository has no profile root";

// The receipt of a display list: {"source": <address as an ASCII-only JSON
// string>}, one blank after the colon, no line feed. ValueError
// TEXT_NOT_UTF8 for an address that is not UTF-8.
[[nodiscard]] std::string metadata_receipt(std::string_view source);

class MetadataCatalogRepository {
public:
    // Without a store, a new CardMetadataStateStore is made for the root's text
    // (empty without a root) on `versions` (a private registry when none is
    // given). The shipped files default to the package assets. Nothing is read
    // here.
    explicit MetadataCatalogRepository(std::optional<std::filesystem::path> root,
                                       std::shared_ptr<CardMetadataStateStore> store = {},
                                       std::optional<std::filesystem::path> bundled_path = {},
                                       std::optional<std::filesystem::path> related_path = {},
                                       std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    MetadataCatalogRepository(const MetadataCatalogRepository&) = delete;
    MetadataCatalogRepository& operator=(const MetadataCatalogRepository&) = delete;

    [[nodiscard]] const std::shared_ptr<CardMetadataStateStore>& store() const noexcept { return store_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& root() const noexcept { return root_; }
    // The source path of each layer in SOURCE_ORDER; display and approved are
    // nothing without a root.
    [[nodiscard]] const std::array<std::optional<std::filesystem::path>, 4>& paths() const noexcept {
        return paths_;
    }
    // card_collection/metadata_state.json, nothing without a root.
    [[nodiscard]] const std::optional<std::filesystem::path>& source_receipt() const noexcept {
        return source_receipt_;
    }

    // Reads the layers (the related file only when `related`; otherwise the
    // current snapshot's related layer is kept) and commits them, first
    // dropping the named overrides. Returns the current snapshot.
    std::shared_ptr<const CardMetadataSnapshot> reload(bool related = true,
                                                       std::span<const std::string> clear_views = {});

    // Reads the related file into what the next reload(true) takes, when it
    // changed since it was last read, and commits nothing. The file is read
    // and decoded outside the repository's lock, so reloads without the
    // related layer go on meanwhile.
    void read_related_ahead();

    // True when the refresh lock was free and is now held by the caller; false
    // at once otherwise.
    [[nodiscard]] bool begin_refresh() noexcept;
    // Releases the refresh lock; called by its holder, from any thread.
    void end_refresh() noexcept;

    // Writes the body to the display file and the receipt of `source` to
    // `receipt_path`, each atomically and synced, then reloads without the
    // related layer, dropping the "public" override. A failing write passes
    // its FileError; a display file already written stays and is read at the
    // next reload. StateError NO_PROFILE_ROOT without a root.
    std::shared_ptr<const CardMetadataSnapshot> publish_display(std::string_view body, std::string_view source,
                                                                const std::filesystem::path& receipt_path);

private:
    // What a layer was read under: the file's signature and, for "display",
    // the receipt's.
    struct SourceSignature {
        std::optional<FileSignature> file;
        std::optional<FileSignature> receipt;
        friend bool operator==(const SourceSignature&, const SourceSignature&) = default;
    };
    struct MemoEntry {
        SourceSignature signature;
        std::shared_ptr<const MetadataLayer> layer;
    };

    // A layer as read from its files: the signature it was read under, and
    // whether it is to be read again next time (a file that could not be
    // opened).
    struct SourceRead {
        SourceSignature signature;
        std::shared_ptr<const MetadataLayer> layer;
        bool retry = false;
    };

    [[nodiscard]] SourceSignature source_signature(std::size_t position) const;
    // Reads and decodes the layer's files; touches nothing of the repository.
    [[nodiscard]] SourceRead read_source(std::size_t position, SourceSignature signature) const;
    // Holds lock_.
    void remember(std::size_t position, const SourceRead& read);
    // Holds lock_.
    std::shared_ptr<const MetadataLayer> read_layer(std::size_t position);

    const std::optional<std::filesystem::path> root_;
    const std::shared_ptr<CardMetadataStateStore> store_;
    const std::array<std::optional<std::filesystem::path>, 4> paths_;
    const std::optional<std::filesystem::path> source_receipt_;

    std::recursive_mutex lock_;
    std::map<std::string, MemoEntry, std::less<>> memo_;  // guarded by lock_
    // Released by whichever thread ends the refresh, so not a mutex.
    std::atomic<bool> refreshing_{false};
};

}  // namespace lorvane::cards
