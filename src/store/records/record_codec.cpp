/*
 * Turns match records into JSON text and back. Each direction checks the schema number before it
 * touches its input, so a wrong schema is reported even when the body is malformed too. Both
 * readings then demand a map at the top: [1] parses and is still refused.
 */
#include "store/records/record_codec.h"

#include "base/error.h"
#include "base/json.h"
#include "base/json_read_pool.h"

namespace lorvane::store {

namespace {

void check_schema(int schema) {
    if (schema != SCHEMA_VERSION) throw ValueError(std::string(UNSUPPORTED_RECORD_SCHEMA));
}

}  // namespace

std::string HistoryRecordCodec::encode(const Value& record, int schema) {
    check_schema(schema);
    return write_json(record);
}

Value HistoryRecordCodec::decode(std::string_view body, int schema) {
    check_schema(schema);
    Value record = parse_json(body);
    if (!record.is_map()) throw ValueError(std::string(RECORD_NOT_OBJECT));
    return record;
}

Value HistoryRecordCodec::decode(std::string_view body, JsonReadPool& pool, int schema) {
    check_schema(schema);
    Value record = pool.parse(body);
    if (!record.is_map()) throw ValueError(std::string(RECORD_NOT_OBJECT));
    return record;
}

}  // namespace lorvane::store
