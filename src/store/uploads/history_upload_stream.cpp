#include "store/uploads/history_upload_stream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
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

// The map with the given members set (one it holds keeps its place, a new one
// goes at the end, in the order given) and the named members left out: the
// map that editing a thawed copy and freezing it makes, sharing every other
// member instead of copying it. TypeError when the value is no map.
Value stream_map_with(const Value& map, std::span<const std::pair<std::string_view, Value>> set,
                      std::initializer_list<std::string_view> removed) {
    if (!map.is_map()) throw TypeError("Expected a map");
    const std::vector<Value::Entry>& held = map.as_map().entries();
    std::vector<Value::Entry> entries;
    entries.reserve(held.size() + set.size());
    bool same_keys = true;
    for (const Value::Entry& entry : held) {
        if (std::find(removed.begin(), removed.end(), entry.first) != removed.end()) {
            same_keys = false;
            continue;
        }
        entries.push_back(entry);
    }
    for (const auto& [key, value] : set) {
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [&wanted = key](const Value::Entry& entry) { return entry.first == wanted; });
        if (at != entries.end()) {
            at->second = value;
        } else {
            entries.emplace_back(std::string(key), value);
            same_keys = false;
        }
    }
    // With the very keys of the map in order, the new map shares its index.
    return same_keys ? Value::map_like(map, std::move(entries)) : Value::map(std::move(entries));
}

// The texts of the record that memory indexes it by (its id and deck), taken
// from the version memory holds when they read the same: the record written
// back then holds those texts once with its index, not twice.
void stream_share_held_texts(const PersistentDataManager& store, const std::string& id, const Value& record,
                             std::vector<std::pair<std::string_view, Value>>& set) {
    const std::shared_ptr<const HistorySnapshot> memory = store.snapshot();
    const Value* held = memory ? memory->find(id) : nullptr;
    if (held == nullptr || !held->is_map()) return;
    for (const std::string_view field : {std::string_view("id"), std::string_view("deck")}) {
        const Value* kept = held->find(field);
        const Value* mine = record.find(field);
        if (kept == nullptr || mine == nullptr || !kept->is_string() || !mine->is_string()) continue;
        if (kept->identity() != mine->identity() && *kept == *mine) set.emplace_back(field, *kept);
    }
}

void count(MutableValue& counters, const std::string& key) {
    MutableValue& slot = counters[key];
    const std::optional<std::int64_t> current = slot.is_leaf() ? read_int(slot.leaf()) : std::nullopt;
    slot = MutableValue(current.value_or(0) + 1);
}

}  // namespace

namespace {

// The 16 bytes of an id written exactly as the canonical lower-case
// 8-4-4-4-12 UUID form (so that equal bytes mean equal texts); none for any
// other text.
std::optional<std::array<std::uint8_t, 16>> met_uuid_bytes(std::string_view id) noexcept {
    if (id.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t out = 0;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < id.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (id[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = digit(id[i]);
        const int low = digit(id[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

// Tables are kept at most three quarters full.
std::size_t met_slots_for(std::size_t count) {
    std::size_t slots = 16;
    while (slots / 4 * 3 < count) slots *= 2;
    return slots;
}

}  // namespace

void MetRecordIds::reserve(std::size_t count) {
    // A hint beyond any real history is not taken.
    count = std::min<std::size_t>(count, std::size_t{1} << 24);
    if (met_slots_for(count) > slots_.size()) rehash(met_slots_for(count));
    uuids_.reserve(count);
}

bool MetRecordIds::insert(std::string_view id) {
    if (size() + 1 >= TEXT_ENTRY) throw std::length_error("Too many record ids");
    if (met_slots_for(size() + 1) > slots_.size()) rehash(met_slots_for(size() + 1));
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(id));
    const std::optional<std::array<std::uint8_t, 16>> uuid = met_uuid_bytes(id);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.entry == 0) {
            if (uuid) {
                uuids_.push_back(*uuid);
                slot = Slot{.hash = hash, .entry = static_cast<std::uint32_t>(uuids_.size())};
            } else {
                texts_.emplace_back(id);
                slot = Slot{.hash = hash, .entry = TEXT_ENTRY | static_cast<std::uint32_t>(texts_.size())};
            }
            return true;
        }
        if (slot.hash != hash) continue;
        const bool text_entry = (slot.entry & TEXT_ENTRY) != 0;
        const std::size_t place = (slot.entry & ~TEXT_ENTRY) - 1;
        if (uuid ? !text_entry && uuids_[place] == *uuid : text_entry && texts_[place] == id) return false;
    }
}

void MetRecordIds::rehash(std::size_t slots) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slots, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.entry == 0) continue;
        std::size_t at = slot.hash & mask;
        while (slots_[at].entry != 0) at = (at + 1) & mask;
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
    if (total_ > 0) met_.reserve(static_cast<std::size_t>(total_));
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
            const std::array<std::pair<std::string_view, Value>, 1> played{{{"played_at", record["played_at_utc"]}}};
            object = stream_map_with(build_match_wire_payload(canonical, registry_, clock_()), played,
                                     {"source", "client_match_id"});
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
        const Value& patch_number = patch["patch_number"];
        std::vector<std::pair<std::string_view, Value>> upload_fields{
            {"patch", patch_number},
            {"server_patch_id", patch_number},
            {"classification_status", Value(HISTORICAL_UPLOADING_STATUS)},
            {"history_eligible", Value(true)},
            {"history_filter_reason", Value(std::string())}};
        stream_share_held_texts(*store_, id, record, upload_fields);
        queued_.push_back(stream_map_with(record, upload_fields, {}));
        if (queued_.size() >= HISTORY_UPDATE_CHUNK) flush();
        return object;
    }
    finish();
    return std::nullopt;
}

}  // namespace lorvane::store
