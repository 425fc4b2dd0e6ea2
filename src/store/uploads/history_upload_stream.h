#pragma once

// One streaming pass over the store's eligible imported records: each record
// becomes the match object of an upload part (the /match body less `source`
// and `client_match_id`, played at its UTC time), checked against the
// history timeline; the counters say what became of every record, and each
// produced record is marked "historical-uploading" in the store (its other
// fields as stored), 200 updates at a time. Deleted records are not
// eligible: they are counted as skipped, never converted or updated.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"
#include "store/database/history_record_repository.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::capture {
class DetectedMatchEncoder;
}  // namespace lorvane::capture

namespace lorvane::store {

class PersistentDataManager;
class HistoricalMatchValidator;

inline constexpr std::int64_t HISTORY_STREAM_PAGE = 500;
inline constexpr std::size_t HISTORY_UPDATE_CHUNK = 200;
inline constexpr std::string_view HISTORICAL_UPLOADING_STATUS = "historical-uploading";

using HistoryProgress = std::function<void(const std::string& text)>;
using WallClock = std::function<double()>;

// A set of ids that only grows, held compactly: an id in the canonical
// lower-case UUID form (what record ids are) as its 16 bytes, any other id as
// its text, each found through an open-addressed table of 8-byte slots (about
// a third of what texts end to end with a 16-byte slot each held).
class MetRecordIds {
public:
    // Room for this many ids without growing (a hint).
    void reserve(std::size_t count);
    // True when the id was not met before; it is kept from then on.
    bool insert(std::string_view id);
    [[nodiscard]] std::size_t size() const noexcept { return uuids_.size() + texts_.size(); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        // 0 in a free slot; else 1 + the place in uuids_ (TEXT_ENTRY clear)
        // or in texts_ (TEXT_ENTRY set).
        std::uint32_t entry = 0;
    };
    static constexpr std::uint32_t TEXT_ENTRY = 0x80000000u;

    void rehash(std::size_t slots);

    std::vector<std::array<std::uint8_t, 16>> uuids_;
    std::vector<std::string> texts_;
    std::vector<Slot> slots_;
};

class HistoryUploadPayloadStream {
public:
    // `counters` must outlive the stream; its "found" is the total of the
    // progress texts.
    HistoryUploadPayloadStream(std::shared_ptr<PersistentDataManager> store, Value registry, Value timeline,
                               MutableValue& counters, HistoryProgress progress, WallClock clock);
    // Commits the queued updates of an abandoned stream; a failure is
    // reported on standard error, never thrown.
    ~HistoryUploadPayloadStream();
    HistoryUploadPayloadStream(const HistoryUploadPayloadStream&) = delete;
    HistoryUploadPayloadStream& operator=(const HistoryUploadPayloadStream&) = delete;

    // The next match object; none at the end (the queued updates are then
    // committed).
    [[nodiscard]] std::optional<Value> next();
    // Commits the queued record updates.
    void finish();

private:
    void flush();

    std::shared_ptr<PersistentDataManager> store_;
    Value registry_;
    MutableValue& counters_;
    HistoryProgress progress_;
    WallClock clock_;
    // clock_ as the record conversion reads it.
    contract::TimeBucketClock bucket_clock_;
    std::shared_ptr<const capture::DetectedMatchEncoder> encoder_;
    std::unique_ptr<HistoricalMatchValidator> validator_;
    std::optional<EligibleRecordCursor> cursor_;
    std::vector<Value> page_;
    // The host's zone as the page's records are read in.
    const date::time_zone* zone_ = nullptr;
    std::size_t position_ = 0;
    std::int64_t scanned_ = 0;
    std::int64_t total_ = 0;
    bool ended_ = false;
    // The ids met so far: each record is counted once.
    MetRecordIds met_;
    std::vector<Value> queued_;
};

}  // namespace lorvane::store
