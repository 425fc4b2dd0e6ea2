#include "store/records/record_order.h"

#include "base/text.h"

namespace lorvane::store {

namespace {

std::string order_text(const Value& record, std::string_view field) {
    const Value* value = record.find(field);
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return value->as_string();
    return text_form(*value);
}

}  // namespace

RecordOrder record_order(const Value& record) {
    return {order_text(record, "played_at"), order_text(record, "played_at_utc"), order_text(record, "id")};
}

}  // namespace lorvane::store
