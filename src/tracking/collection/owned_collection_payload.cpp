/*
 * Builds the empty owned-collection payload, formats capture times and makes changed copies of
 * payload maps, leaving the inputs as they are.
 */
#include "tracking/collection/owned_collection_payload.h"

namespace lorvane::tracking {

Value empty_collection_payload() {
    return Value::map({{"version", Value(OWNED_COLLECTION_VERSION)},
                       {"captured_at", Value("")},
                       {"source", Value(EMPTY_SOURCE)},
                       {"dust", Value()},
                       {"gold", Value()},
                       {"cards", Value::list({})}});
}

std::string captured_at_text(UtcTime instant) {
    std::string text = iso_utc_text(instant);
    constexpr std::string_view offset = "+00:00";
    // "2026-04-23T08:44:04+00:00" becomes "2026-04-23T08:44:04Z"; text with another ending is
    // kept.
    if (text.ends_with(offset)) text.replace(text.size() - offset.size(), offset.size(), "Z");
    return text;
}

// A value that is not a map counts as an empty one, so the result then holds just this member.
Value with_member(const Value& map, std::string_view key, Value value) {
    // A repeated key keeps its first place and takes the later value.
    std::vector<Value::Entry> entries = map.is_map() ? map.as_map().entries() : std::vector<Value::Entry>{};
    entries.emplace_back(std::string(key), std::move(value));
    return Value::map(std::move(entries));
}

}  // namespace lorvane::tracking
