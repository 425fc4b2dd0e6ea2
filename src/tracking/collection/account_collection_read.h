#pragma once

// One account collection read at a time: the decoder that turns the helper's
// card rows into owned-collection rows, and the coordinator that runs a read
// and refuses to store a result that belongs to a region other than the
// current one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "contract/clock.h"
#include "tracking/reader/native_reader.h"

namespace lorvane::tracking {

inline constexpr double COLLECTION_READ_LIMIT = 25.0;
inline constexpr std::string_view NATIVE_COLLECTION_COMMAND = "collection";

inline constexpr std::string_view REGION_CHANGED_TEXT =
    "Hearthstone region changed; waiting for the active region collection.";
inline constexpr std::string_view COLLECTION_UNSUPPORTED_TEXT =
    "Automatic account collection capture is not supported on this platform.";
inline constexpr std::string_view COLLECTION_READER_MISSING_TEXT = "The Lorvane native collection reader is missing.";
inline constexpr std::string_view COLLECTION_CAPTURE_FAILED_PREFIX = "Collection capture failed: ";
inline constexpr std::string_view COLLECTION_NOT_READY_DEFAULT = "Hearthstone collection is not ready";
inline constexpr std::string_view OPEN_HEARTHSTONE_TEXT = "Open Hearthstone, wait for the main menu, then refresh again.";
inline constexpr std::string_view OPEN_MY_COLLECTION_TEXT =
    "Open My Collection in Hearthstone once, wait for the cards to appear, then refresh again.";
inline constexpr std::string_view COLLECTION_NOT_READY_YET_TEXT = "Hearthstone collection is not ready yet.";

class AccountCollectionDecoder {
public:
    // The owned-collection rows of the helper's rows, in their order;
    // `native_by_id` maps text card ids to database ids. Rows that are not
    // maps, whose numbers cannot be read, that name no card or own none are
    // skipped.
    [[nodiscard]] static Value decode(const Value& rows, const Value& native_by_id);

    // The envelope's member when it is an integer of at least 0, else the
    // cached payload's member (null when absent).
    [[nodiscard]] static Value balance(const Value& envelope, std::string_view key, const Value& cached);
};

struct CollectionCaptureRequest {
    std::string region;
    std::optional<std::filesystem::path> executable;  // none: no helper on this platform
    std::string install_dir;
    friend bool operator==(const CollectionCaptureRequest&, const CollectionCaptureRequest&) = default;
};

struct CollectionCaptureContext {
    std::string region;
    std::int64_t epoch = 0;
    std::int64_t generation = 0;
    friend bool operator==(const CollectionCaptureContext&, const CollectionCaptureContext&) = default;
};

struct CollectionCaptureResult {
    Value payload;
    std::string message;
    CollectionCaptureContext context;
    bool stored = false;
    friend bool operator==(const CollectionCaptureResult&, const CollectionCaptureResult&) = default;
};

// The input and output of one read.
struct CollectionReadAdapters {
    std::function<Value()> load;                                                   // the cached payload
    std::function<std::optional<std::int64_t>(const std::string&)> read_dust;     // game folder → dust
    std::function<Value(const Value&)> normalise;                                  // helper rows → rows
    std::function<void(const Value&)> save;                                        // stores a payload
    NativeReaderGateway& gateway;
    contract::TimeBucketClock clock;
    double limit = COLLECTION_READ_LIMIT;
};

class AccountCollectionReadCoordinator {
public:
    // Normalises the region; a change raises the epoch, so a read started
    // for the old region can no longer be saved.
    void bind(std::string_view region);
    [[nodiscard]] std::string region() const;
    [[nodiscard]] bool is_current(const CollectionCaptureContext& context) const;

    // One read; a second caller waits for the first to end. Failures return
    // the cached payload with their message; errors of `save` propagate.
    [[nodiscard]] CollectionCaptureResult refresh(const CollectionCaptureRequest& request,
                                                  const CollectionReadAdapters& adapters);

private:
    CollectionCaptureResult read(const CollectionCaptureRequest& request, const CollectionReadAdapters& adapters,
                                 const CollectionCaptureContext& context);

    mutable std::recursive_mutex state_;
    std::string region_ = "UNKNOWN";
    std::int64_t epoch_ = 1;
    std::int64_t generation_ = 0;
    std::optional<CollectionCaptureContext> active_;
    std::mutex read_;
};

}  // namespace lorvane::tracking
