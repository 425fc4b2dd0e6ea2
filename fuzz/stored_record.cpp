// Stored match record bodies: any JSON text goes through the record codec and
// the normaliser. A record that normalises normalises again to itself, and its
// stored text reads back to the same record.

#include <chrono>

#include "fuzz_input.h"
#include "store/records/match_record.h"
#include "store/records/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono;
    namespace store = lorvane::store;
    const std::string_view body = lorvane::fuzz::as_text(data, size);
    // 2024-06-01T00:00:00Z, the day every date is checked against.
    static const store::MatchNormalizationContext context{year_month_day{year{2024}, month{6}, day{1}}, 1717200000.0,
                                                          "00000000-0000-4000-8000-000000000000"};
    lorvane::fuzz::refusable([&] {
        const lorvane::Value raw = store::HistoryRecordCodec::decode(body);
        const lorvane::Value record = store::normalize_match(raw, context).payload;
        lorvane::fuzz::require(store::normalize_match(record, context).payload == record,
                               "a normalised record normalises to itself");
        const lorvane::Value stored = store::HistoryRecordCodec::decode(store::HistoryRecordCodec::encode(record));
        lorvane::fuzz::require(stored == record, "a stored record reads back equal");
    });
    return 0;
}
