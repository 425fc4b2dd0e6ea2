/*
 * Reads the account's card collection through the native helper and stores it only if the bound
 * region has not changed meanwhile. refresh admits one read at a time and gives it a context of
 * region, epoch and generation; read then takes the cached payload, the dust from the game's log
 * folder and the helper's answer in turn, testing the context between steps. bind may run during a
 * read and makes its context stale by raising the epoch. Handled failures return the cached
 * payload with a message and save nothing. The decoder is separate and stateless, and supplies the
 * balances used in the new payload.
 */
#include "tracking/collection/account_collection_read.h"

#include <chrono>
#include <cmath>
#include <system_error>

#include "base/text.h"
#include "contract/regions.h"
#include "tracking/collection/owned_collection_payload.h"
#include "tracking/reader/native_response.h"

namespace lorvane::tracking {
namespace {

bool contains_folded(std::string_view text, std::string_view phrase) {
    return ascii_lower(text).find(ascii_lower(phrase)) != std::string::npos;
}

// The first member of the names that is present and not null.
const Value* first_present(const Value& row, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        const Value* value = row.find(name);
        if (value != nullptr && !value->is_null()) return value;
    }
    return nullptr;
}

// Numeric ids are accepted as text; other kinds give an empty text, which makes the decoder try
// the next id name.
std::string text_of(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    if (value.is_int()) return std::to_string(value.as_int());
    return {};
}

// An integer field: absent or null reads as 0; nothing when it cannot be read.
std::optional<std::int64_t> int_field(const Value* value) {
    if (value == nullptr || value->is_null()) return 0;
    return read_int(*value);
}

// Without a reading the cached dust stays. The changed copy is only returned to the caller, not
// saved.
Value with_dust(const Value& cached, std::optional<std::int64_t> dust) {
    if (!dust) return cached;
    return with_member(cached, "dust", Value(*dust));
}

UtcTime utc_of(double seconds) {
    return UtcTime(IsoMicroseconds(static_cast<std::int64_t>(std::llround(seconds * 1e6))));
}

}  // namespace

Value AccountCollectionDecoder::decode(const Value& rows, const Value& native_by_id) {
    Value::Items out;
    if (!rows.is_list() && rows.kind() != Value::Kind::tuple) return Value::list({});
    for (const Value& row : rows.items()) {
        if (!row.is_map()) continue;
        std::string card_id;
        for (std::string_view name : {"id", "card_id", "cardId"}) {
            const Value* value = row.find(name);
            if (value == nullptr) continue;
            std::string text = text_of(*value);
            if (!text.empty()) {
                card_id = std::move(text);
                break;
            }
        }
        const auto dbf = int_field(first_present(row, {"dbf_id", "dbfId"}));
        const auto count = int_field(row.find("count"));
        // "premium_type" hides "premium" as soon as the key exists, even when it is null, which
        // then reads as 0.
        const Value* premium_value = row.contains("premium_type") ? row.find("premium_type") : row.find("premium");
        const auto premium = int_field(premium_value);
        const auto trial = int_field(row.find("trial_count"));
        // Absent numbers have already become 0, so this drops only rows with a number that is
        // present but unreadable.
        if (!dbf || !count || !premium || !trial) continue;
        std::int64_t dbf_id = *dbf;
        // The text id is looked up only when the row has no positive database id. A row with id
        // "X", count 2 and no mapping is still kept, with dbf_id 0 and its text id.
        if (dbf_id <= 0) {
            dbf_id = 0;
            if (!card_id.empty()) {
                if (const Value* mapped = native_by_id.find(card_id); mapped != nullptr) {
                    dbf_id = read_int(*mapped).value_or(0);
                }
            }
        }
        const std::int64_t owned = std::max<std::int64_t>(*count, 0);
        // Trial copies do not count as owned: a row with count 0 is dropped whatever its
        // trial_count.
        if ((dbf_id <= 0 && card_id.empty()) || owned == 0) continue;
        std::vector<Value::Entry> entries{{"dbf_id", Value(std::max<std::int64_t>(dbf_id, 0))},
                                          {"count", Value(owned)},
                                          {"premium_type", Value(*premium)},
                                          {"trial_count", Value(std::max<std::int64_t>(*trial, 0))}};
        if (!card_id.empty()) entries.emplace_back("id", Value(card_id));
        out.push_back(Value::map(std::move(entries)));
    }
    return Value::list(std::move(out));
}

Value AccountCollectionDecoder::balance(const Value& envelope, std::string_view key, const Value& cached) {
    // A balance of 0 is a real value and replaces the cached one; a negative or non-integer value
    // does not.
    const Value* value = envelope.find(key);
    if (value != nullptr && value->is_int() && value->as_int() >= 0) return *value;
    return cached[key];
}

void AccountCollectionReadCoordinator::bind(std::string_view region) {
    std::string normalised = contract::normalize_region(region);
    std::lock_guard lock(state_);
    // Binding the same region again leaves the epoch alone, so it does not spoil a running read.
    // Going to another region and back raises it twice, and a read begun before stays stale
    // although the region matches again.
    if (normalised != region_) {
        region_ = std::move(normalised);
        ++epoch_;
    }
}

std::string AccountCollectionReadCoordinator::region() const {
    std::lock_guard lock(state_);
    return region_;
}

bool AccountCollectionReadCoordinator::is_current(const CollectionCaptureContext& context) const {
    std::lock_guard lock(state_);
    return active_ && *active_ == context && context.region == region_ && context.epoch == epoch_;
}

CollectionCaptureResult AccountCollectionReadCoordinator::refresh(const CollectionCaptureRequest& request,
                                                                  const CollectionReadAdapters& adapters) {
    // Held for the whole read, while state_ is taken only for short steps, so bind and region need
    // not wait for the helper.
    std::lock_guard whole_read(read_);
    CollectionCaptureContext context;
    {
        std::lock_guard lock(state_);
        ++generation_;
        // The region comes from the request, not from region_. If the two differ, the first
        // is_current test in read already gives up.
        context = {contract::normalize_region(request.region), epoch_, generation_};
        active_ = context;
    }
    // Clears the active context on return and on exceptions alike. Being declared after the read_
    // lock, it runs before that lock is released, so the next read cannot have set its own context
    // yet.
    struct ClearActive {
        AccountCollectionReadCoordinator& owner;
        const CollectionCaptureContext& context;
        ~ClearActive() {
            std::lock_guard lock(owner.state_);
            if (owner.active_ && *owner.active_ == context) owner.active_.reset();
        }
    } clear{*this, context};
    return read(request, adapters, context);
}

CollectionCaptureResult AccountCollectionReadCoordinator::read(const CollectionCaptureRequest& request,
                                                               const CollectionReadAdapters& adapters,
                                                               const CollectionCaptureContext& context) {
    const Value cached = adapters.load();
    auto give_up = [&](const Value& payload, std::string_view message) {
        return CollectionCaptureResult{payload, std::string(message), context, false};
    };
    // Repeated after the adapter calls, since a region change can arrive while one of them runs.
    if (!is_current(context)) return give_up(cached, REGION_CHANGED_TEXT);
    const std::optional<std::int64_t> log_dust = adapters.read_dust(request.install_dir);
    if (!is_current(context)) return give_up(cached, REGION_CHANGED_TEXT);
    if (!request.executable) return give_up(with_dust(cached, log_dust), COLLECTION_UNSUPPORTED_TEXT);
    if (!adapters.gateway.available(*request.executable)) return give_up(cached, COLLECTION_READER_MISSING_TEXT);

    NativeReadResponse response;
    // Only a timeout and system errors become a message here; other exceptions leave refresh, with
    // the active context still cleared.
    try {
        response = decode_native_result(
            adapters.gateway.read(*request.executable, NATIVE_COLLECTION_COMMAND, adapters.limit));
    } catch (const NativeReaderTimeout& e) {
        return give_up(with_dust(cached, log_dust), std::string(COLLECTION_CAPTURE_FAILED_PREFIX) + e.what());
    } catch (const std::system_error& e) {
        return give_up(with_dust(cached, log_dust), std::string(COLLECTION_CAPTURE_FAILED_PREFIX) + e.what());
    }
    if (response.status == NATIVE_STATUS_INVALID) {
        return give_up(with_dust(cached, log_dust), std::string(COLLECTION_CAPTURE_FAILED_PREFIX) + response.error);
    }
    const Value& envelope = response.payload;
    if (!response.ready()) {
        // The helper's own words: the gateway's fill-ins for an envelope
        // without an error say nothing about the collection.
        const Value& own_error = envelope["error"];
        std::string message = own_error.is_string() && !own_error.as_string().empty()
                                  ? own_error.as_string()
                                  : std::string(COLLECTION_NOT_READY_DEFAULT);
        // The default message contains the second phrase too, so a helper that gives no error text
        // of its own ends in the advice to open the collection.
        if (contains_folded(message, "process not found")) {
            message = OPEN_HEARTHSTONE_TEXT;
        } else if (contains_folded(message, "collection is not ready")) {
            message = OPEN_MY_COLLECTION_TEXT;
        }
        return give_up(with_dust(cached, log_dust), message);
    }
    const Value rows = adapters.normalise(envelope["cards"]);
    const std::string envelope_region = contract::normalize_region(envelope["region"]);
    // With a known region the helper must report that same region. An unknown one accepts whatever
    // region it reports, and that region is what the payload carries.
    if (!is_current(context) || (context.region != contract::UNKNOWN_REGION && envelope_region != context.region)) {
        return give_up(cached, REGION_CHANGED_TEXT);
    }
    // An empty result is treated as not loaded yet, so it cannot overwrite a good cached
    // collection.
    if (rows.size() == 0) return give_up(cached, COLLECTION_NOT_READY_YET_TEXT);

    const double wall = adapters.clock.wall_time();
    const Value payload = Value::map(
        {{"version", Value(OWNED_COLLECTION_VERSION)},
         {"region", Value(envelope_region)},
         {"captured_at", Value(captured_at_text(utc_of(wall)))},
         {"source", Value(NATIVE_READER_SOURCE)},
         {"dust", log_dust ? Value(*log_dust) : AccountCollectionDecoder::balance(envelope, "dust", cached)},
         {"gold", AccountCollectionDecoder::balance(envelope, "gold", cached)},
         {"cards", rows},
         {"checked_at", Value(static_cast<std::int64_t>(std::trunc(wall)))}});
    if (!is_current(context)) return give_up(cached, REGION_CHANGED_TEXT);
    // Reached only with non-empty rows and a context that is still current; an exception from save
    // leaves the function, so `stored` is true only after save has returned.
    adapters.save(payload);
    return CollectionCaptureResult{payload, "", context, true};
}

}  // namespace lorvane::tracking
