/*
 * Runs the helper once for a rank and sorts the outcome into a full observation, a bare region or
 * an error. The program is located and checked first, then run, then its output is decoded; each
 * stage has its own failure text, so the message tells how far the read got.
 */
#include "tracking/rank/standard_rank_read.h"

#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "contract/regions.h"
#include "tracking/rank/rank_payload.h"
#include "tracking/reader/native_response.h"

namespace lorvane::tracking {

namespace {

// A missing key and a non-string value both give empty text, which makes the callers below use
// their fallbacks.
std::string envelope_text(const Value& envelope, std::string_view key) {
    const Value* value = envelope.find(key);
    if (value == nullptr || !value->is_string()) return {};
    return value->as_string();
}

}  // namespace

Value read_standard_rank(NativeReaderGateway& gateway, const NativeReaderExecutableLocator& locator,
                         double limit_seconds) {
    const NativeReaderLocation location = locator.locate();
    if (!gateway.available(location.executable)) throw Error(std::string(RANK_READER_MISSING));

    CompletedNativeProcess process;
    try {
        process = gateway.read(location.executable, RANK_READ_COMMAND, limit_seconds);
    } catch (const NativeReaderTimeout&) {
        throw Error(std::string(RANK_READER_UNAVAILABLE));
    } catch (const std::system_error&) {
        throw Error(std::string(RANK_READER_UNAVAILABLE));
    }

    const NativeReadResponse response = decode_native_result(process);
    if (response.status == NATIVE_STATUS_INVALID) throw Error(std::string(RANK_READER_INVALID));

    const Value& envelope = response.payload;
    const std::string region = contract::normalize_region(envelope["region"]);
    if (!response.ready()) {
        // A known region outranks the helper's error text: the error is dropped and the region
        // returned, so region tracking goes on while no rank can be read.
        if (region != contract::UNKNOWN_REGION) {
            return Value::map({{"region", Value(region)}, {"region_only", Value(true)}});
        }
        const std::string error = envelope_text(envelope, "error");
        throw Error(error.empty() ? std::string(RANK_READER_UNAVAILABLE) : error);
    }

    const Value* current = envelope.find("current");
    const Value decoded = decode_rank(current == nullptr ? Value::map({}) : *current);
    std::vector<Value::Entry> entries = decoded.as_map().entries();
    std::string source = envelope_text(envelope, "source");
    if (source.empty()) source = RANK_SOURCE_FALLBACK;
    entries.emplace_back("source", Value(std::move(source)));
    // May still be the unknown region: a ready rank is returned without one, and
    // validated_game_rank later refuses it as evidence.
    entries.emplace_back("region", Value(region));
    return Value::map(std::move(entries));
}

}  // namespace lorvane::tracking
