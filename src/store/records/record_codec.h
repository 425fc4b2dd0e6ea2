#pragma once

// HistoryRecordCodec: the stored text of a match record, schema version 1.
// A record is written as one JSON object with its fields in the record's own
// order, a blank after every comma and colon and everything outside ASCII as
// \uXXXX escapes; this text is the body of the record's row and of its upload
// outbox row. The codec does not validate: normalize_match does.

#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane {
class JsonReadPool;
}

namespace lorvane::store {

inline constexpr int SCHEMA_VERSION = 1;

inline constexpr std::string_view UNSUPPORTED_RECORD_SCHEMA = "Unsupported record schema";
inline constexpr std::string_view RECORD_NOT_OBJECT = "Stored match record is not a JSON object";

class HistoryRecordCodec {
public:
    // ValueError UNSUPPORTED_RECORD_SCHEMA for another schema; the JSON
    // writer's errors (text that is not UTF-8, non-finite numbers, values
    // without a JSON form) before anything is returned.
    [[nodiscard]] static std::string encode(const Value& record, int schema = SCHEMA_VERSION);
    // Any JSON object text, whatever its spacing. ValueError
    // UNSUPPORTED_RECORD_SCHEMA, the JSON reader's errors, or
    // RECORD_NOT_OBJECT for JSON that is no object.
    [[nodiscard]] static Value decode(std::string_view body, int schema = SCHEMA_VERSION);
    // The same record, its repeated texts held once through the pool of a
    // read of many records.
    [[nodiscard]] static Value decode(std::string_view body, JsonReadPool& pool, int schema = SCHEMA_VERSION);
};

}  // namespace lorvane::store
