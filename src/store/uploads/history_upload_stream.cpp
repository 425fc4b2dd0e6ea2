#include "store/uploads/history_upload_stream.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "capture/encoding/capture_encoder.h"
#include "contract/clock.h"
#include "contract/timestamps.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/import_report.h"
#include "store/persistent_data.h"
#include "store/uploads/match_wire_payload.h"

namespace lorvane::store {
namespace {

bool stream_is_deleted(const Value& record) {
    const Value& deleted = record["deleted"];
    if (deleted.is_bool()) return deleted.as_bool();
    return deleted.is_number() && deleted.as_double() == 1.0;
}

std::string stream_id_of(const Value& record) {
    const Value& id = record["id"];
    return id.is_string() ? id.as_string() : text_form(id);
}

void count(MutableValue& counters, const std::string& key) {
    MutableValue& slot = counters[key];
    const std::optional<std::int64_t> current = slot.is_leaf() ? read_int(slot.leaf()) : std::nullopt;
    slot = MutableValue(current.value_or(0) + 1);
}

}  // namespace

bool MetRecordIds::insert(std::string_view id) {
    if (id.size() >= EMPTY_SLOT) throw std::length_error("Record id too long");
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(id));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.length == EMPTY_SLOT) {
            slot = Slot{.offset = texts_.size(), .length = static_cast<std::uint32_t>(id.size()), .hash = hash};
            texts_.append(id);
            ++count_;
            return true;
        }
        if (slot.hash == hash && text(slot) == id) return false;
    }
}

void MetRecordIds::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{.offset = 0, .length = EMPTY_SLOT, .hash = 0});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.length == EMPTY_SLOT) continue;
        std::size_t at = slot.hash & mask;
        while (slots_[at].length != EMPTY_SLOT) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

HistoryUploadPayloadStream::HistoryUploadPayloadStream(std::shared_ptr<PersistentDataManager> store, Value registry,
                                                       Value timeline, MutableValue& counters,
                                                       HistoryProgress progress, WallClock clock)
    : store_(std::move(store)),
      registry_(std::move(registry)),
      counters_(counters),
      progress_(std::move(progress)),
      clock_(std::move(clock)),
      bucket_clock_(clock_),
      encoder_(capture::CaptureEncoder::from_registry(registry_)),
      validator_(std::make_unique<HistoricalMatchValidator>(timeline)) {
    const MutableValue* found = counters_.find("found");
    if (found != nullptr && found->is_leaf()) total_ = read_int(found->leaf()).value_or(0);
}

HistoryUploadPayloadStream::~HistoryUploadPayloadStream() {
    try {
        finish();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "History upload record updates were not committed: %s\n", error.what());
    }
}

void HistoryUploadPayloadStream::flush() {
    if (queued_.empty()) return;
    std::vector<Value> rows = std::move(queued_);
    queued_.clear();
    store_->update_existing_many(rows);
}

void HistoryUploadPayloadStream::finish() { flush(); }

std::optional<Value> HistoryUploadPayloadStream::next() {
    while (!ended_) {
        if (position_ >= page_.size()) {
            if (!cursor_) cursor_.emplace(store_->iter_eligible_history(HISTORY_STREAM_PAGE));
            // The read page is let go before the next one is read, so that
            // two pages are never held at once.
            page_.clear();
            page_ = cursor_->next_page();
            position_ = 0;
            // The host's zone, found once a page (finding it reads the
            // system's zone setting).
            if (!page_.empty()) zone_ = contract::local_time_zone();
            if (page_.empty()) {
                ended_ = true;
                break;
            }
        }
        // Taken out of the page: the record is let go once it is converted.
        const Value record = std::move(page_[position_++]);
        // A record saved again during the scan is met a second time under
        // its new row: it was counted (and perhaps produced) already.
        const std::string id = stream_id_of(record);
        if (!met_.insert(id)) continue;
        // A deleted record is not eligible: it is not among those found, so
        // it is counted apart from the progress.
        if (stream_is_deleted(record)) {
            count(counters_, "skipped_deleted");
            continue;
        }
        ++scanned_;
        if (progress_) {
            if (auto text = HistoryImportReportBuilder::preparing_upload(scanned_, total_)) progress_(*text);
        }
        Value object;
        Value canonical;
        Value patch;
        try {
            canonical = build_imported_match_record(record, registry_, encoder_, bucket_clock_, zone_);
            MutableValue payload = thaw(build_match_wire_payload(canonical, registry_, clock_()));
            payload["played_at"] = MutableValue(record["played_at_utc"]);
            payload.erase("source");
            payload.erase("client_match_id");
            object = freeze(std::move(payload));
            patch = validator_->validate(object, clock_());
        } catch (const ValueError& error) {
            count(counters_, HistoryImportReportBuilder::reason_key(error.what(), freeze(counters_)));
            continue;
        } catch (const MissingKeyError& error) {
            count(counters_, HistoryImportReportBuilder::reason_key(error.what(), freeze(counters_)));
            continue;
        } catch (const TypeError& error) {
            count(counters_, HistoryImportReportBuilder::reason_key(error.what(), freeze(counters_)));
            continue;
        }
        count(counters_, "eligible");
        // The stored record with the upload fields only: its labels and
        // everything else stay as stored.
        MutableValue updated = thaw(record);
        updated["patch"] = MutableValue(patch["patch_number"]);
        updated["server_patch_id"] = MutableValue(patch["patch_number"]);
        updated["classification_status"] = MutableValue(std::string(HISTORICAL_UPLOADING_STATUS));
        updated["history_eligible"] = MutableValue(true);
        updated["history_filter_reason"] = MutableValue(std::string());
        queued_.push_back(freeze(std::move(updated)));
        if (queued_.size() >= HISTORY_UPDATE_CHUNK) flush();
        return object;
    }
    finish();
    return std::nullopt;
}

}  // namespace lorvane::store
