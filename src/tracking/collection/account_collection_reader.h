#pragma once

// AccountCollectionReader: the account collection read with its local input
// and output: the profile's card_collection folder and its per-region
// snapshot files, the dust of the game's newest Net.log, the card metadata
// and the reader helper's gateway.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"
#include "tracking/collection/account_collection_read.h"
#include "tracking/reader/native_reader.h"

namespace lorvane::cards {
class MetadataCatalogRepository;
}

namespace lorvane::tracking {

struct AccountCollectionReaderOptions {
    // Empty: the running platform's.
    std::optional<NativeReaderExecutableLocator> locator;
    // Null: native_reader().
    NativeReaderGateway* gateway = nullptr;
    double limit = COLLECTION_READ_LIMIT;
    // The folders whose "owned_collection.json" predates the profile folder;
    // empty: card_collection beside the package, then the working directory.
    std::optional<std::vector<std::filesystem::path>> legacy_folders;
    contract::TimeBucketClock clock;
};

class AccountCollectionReader {
public:
    explicit AccountCollectionReader(std::filesystem::path profile_root,
                                     std::shared_ptr<cards::MetadataCatalogRepository> metadata = {},
                                     AccountCollectionReaderOptions options = {});
    ~AccountCollectionReader();
    AccountCollectionReader(const AccountCollectionReader&) = delete;
    AccountCollectionReader& operator=(const AccountCollectionReader&) = delete;

    void set_region(std::string_view region);
    [[nodiscard]] std::string region() const;
    [[nodiscard]] const std::filesystem::path& collection_folder() const noexcept { return folder_; }
    // The snapshot file of the current region.
    [[nodiscard]] std::filesystem::path snapshot_path() const;
    // The best stored payload, else the empty payload.
    [[nodiscard]] Value load() const;
    // One read; the payload to show and the message (empty on success).
    [[nodiscard]] CollectionCaptureResult refresh(const std::string& install_dir = {});
    [[nodiscard]] static Value empty();

    [[nodiscard]] AccountCollectionReadCoordinator& coordinator() noexcept { return coordinator_; }

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_;
    std::optional<std::filesystem::path> executable_;
    NativeReaderGateway* gateway_;
    double limit_;
    std::vector<std::filesystem::path> legacy_folders_;
    contract::TimeBucketClock clock_;
    AccountCollectionReadCoordinator coordinator_;
};

}  // namespace lorvane::tracking
