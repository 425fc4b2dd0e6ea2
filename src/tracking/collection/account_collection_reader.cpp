/*
 * Serves the account collection of one region at a time from stored snapshots, and refreshes it by
 * wiring local inputs into the read coordinator. The coordinator holds the region: load() and
 * snapshot_path() ask it on each call, so set_region() comes before them. load() walks a list of
 * files and returns the first readable payload, while refresh() passes load(), the dust lookup,
 * the row decoder and the store write as callbacks. Migrated and freshly read payloads go through
 * the same repository into the profile's collection folder.
 */
#include "tracking/collection/account_collection_reader.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "capture/logs/install_locator.h"
#include "cards/collection/dust_log.h"
#include "cards/metadata/card_metadata.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "contract/regions.h"
#include "runtime/profile/artwork_assets.h"
#include "runtime/profile/profile_paths.h"
#include "store/database/collection_snapshot_repository.h"
#include "tracking/collection/owned_collection_payload.h"

namespace lorvane::tracking {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view LEGACY_FILE = "owned_collection.json";

// The path as compared against the others: absolute, normal, and case-folded
// where the file system folds case.
std::string comparable(const fs::path& path) {
    // The error code overload keeps an unresolvable path from throwing; it is then compared as
    // given. Normalising works on the text alone, so "a/../b" and "b" become equal, but symbolic
    // links are not followed.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    std::string text = absolute.lexically_normal().string();
#ifdef _WIN32
    text = ascii_lower(text);
#endif
    return text;
}

std::vector<fs::path> default_legacy_folders() {
    // The order counts, because load() stops at the first readable file: the folder beside the
    // package wins over the working directory, which is left out when it cannot be determined.
    std::vector<fs::path> folders{runtime::package_assets_folder().parent_path() / "card_collection"};
    std::error_code error;
    fs::path working = fs::current_path(error);
    if (!error) folders.push_back(working);
    return folders;
}

std::optional<fs::path> helper_path(const std::optional<NativeReaderExecutableLocator>& locator) {
    try {
        // Only a StateError becomes an absent path, which lets the reader be built without a
        // helper. Other exceptions leave the constructor.
        return (locator ? *locator : NativeReaderExecutableLocator()).locate().executable;
    } catch (const StateError&) {
        return std::nullopt;
    }
}

}  // namespace

// Members are initialised in their declared order, and profile_root is moved from first, so the
// folder and the default metadata repository must be built from root_.
AccountCollectionReader::AccountCollectionReader(fs::path profile_root,
                                                 std::shared_ptr<cards::MetadataCatalogRepository> metadata,
                                                 AccountCollectionReaderOptions options)
    : root_(std::move(profile_root)),
      folder_(runtime::ProfilePaths(root_, fs::path()).collection()),
      metadata_(metadata ? std::move(metadata) : std::make_shared<cards::MetadataCatalogRepository>(root_)),
      executable_(helper_path(options.locator)),
      gateway_(options.gateway != nullptr ? options.gateway : &native_reader()),
      limit_(options.limit),
      legacy_folders_(options.legacy_folders ? std::move(*options.legacy_folders) : default_legacy_folders()),
      clock_(std::move(options.clock)) {
    // An existing folder is accepted; one that cannot be created throws, and no reader comes into
    // being.
    fs::create_directories(folder_);
    (void)metadata_->reload(false);
}

AccountCollectionReader::~AccountCollectionReader() = default;

void AccountCollectionReader::set_region(std::string_view region) { coordinator_.bind(region); }

std::string AccountCollectionReader::region() const { return coordinator_.region(); }

fs::path AccountCollectionReader::snapshot_path() const {
    // A map with just the region is enough for the repository to name the file, which keeps the
    // naming rule in one place.
    return folder_ / store::CollectionSnapshotRepository::file_name(Value::map({{"region", Value(region())}}));
}

Value AccountCollectionReader::empty() { return empty_collection_payload(); }

Value AccountCollectionReader::load() const {
    const fs::path own = snapshot_path();
    std::vector<fs::path> candidates{own};
    // Legacy files are considered only while the region is unknown. With a known region, an
    // unreadable own file leads straight to the empty payload.
    if (region() == contract::UNKNOWN_REGION) {
        std::vector<std::string> seen{comparable(own)};
        for (const fs::path& folder : legacy_folders_) {
            const fs::path candidate = folder / LEGACY_FILE;
            std::string key = comparable(candidate);
            // Drops repeats, for instance when the working directory is also the folder beside the
            // package. Seeding the list with the own path keeps that file from counting as legacy.
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(std::move(key));
            candidates.push_back(candidate);
        }
    }
    const store::CollectionSnapshotRepository files;
    for (const fs::path& candidate : candidates) {
        Value payload;
        try {
            payload = files.read(candidate).payload;
        } catch (const std::exception&) {
            // Whatever the read throws, the next candidate gets its turn.
            continue;
        }
        // The source matches in any letter case and at any position. LEGACY_SOURCE does not
        // contain the word, so a relabelled payload is not relabelled again.
        const bool relabel = payload["source"].is_string() &&
                             ascii_lower(payload["source"].as_string()).find("hearthmirror") != std::string::npos;
        if (relabel) payload = with_member(payload, "source", Value(LEGACY_SOURCE));
        // Every candidate after the own file is a legacy file, already told
        // apart from the own one above: it is copied into the profile.
        if (relabel || candidate != own) {
            try {
                files.put(folder_, {store::OWNED_COLLECTION_KEY, payload});
            } catch (const std::exception&) {
                // The payload is still the best one there is.
            }
        }
        // The first readable candidate ends the search; capture times are not compared.
        return payload;
    }
    return empty_collection_payload();
}

CollectionCaptureResult AccountCollectionReader::refresh(const std::string& install_dir) {
    const CollectionCaptureRequest request{region(), executable_, install_dir};
    // The callbacks hold this, so the reader must outlive the call. The load callback asks for the
    // region again when it runs. A failed write in the store callback passes on to the
    // coordinator, whereas load() swallows its own.
    CollectionReadAdapters adapters{
        [this] { return load(); },
        [](const std::string& game) -> std::optional<std::int64_t> {
            const auto candidates = capture::HearthstoneInstallLocator().candidates(game);
            const auto observed = cards::DustLogReader().read(candidates);
            // No reading stays distinct from a dust amount of 0.
            if (!observed) return std::nullopt;
            return observed->amount;
        },
        [this](const Value& rows) {
            const auto snapshot = metadata_->reload(false);
            return AccountCollectionDecoder::decode(rows, snapshot->native_by_id);
        },
        [this](const Value& payload) { store::CollectionSnapshotRepository().put(folder_, {store::OWNED_COLLECTION_KEY, payload}); },
        *gateway_,
        clock_,
        limit_};
    return coordinator_.refresh(request, adapters);
}

}  // namespace lorvane::tracking
