/*
 * Reads loosely typed record members, asking is_empty_value first so that a missing member takes
 * the default before anything is dereferenced.
 */
#include "cards/universe/fields.h"

#include "base/error.h"
#include "base/text.h"

namespace lorvane::cards {

std::string field_text(const Value* value) {
    if (is_empty_value(value)) return {};
    return text_form(*value);
}

// A stored 0 counts as empty too: with a fallback of -1 it reads as -1.
std::int64_t field_int(const Value& record, std::string_view key, std::int64_t fallback,
                       std::string_view error_prefix) {
    const Value* value = record.find(key);
    if (is_empty_value(value)) return fallback;
    const auto number = read_int(*value);
    if (!number) throw ValueError(std::string(error_prefix) + std::string(key));
    return *number;
}

}  // namespace lorvane::cards
