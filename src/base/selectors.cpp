/*
 * Checks a query value by walking it depth first and throws at the first part that is not allowed.
 * validate_selector starts with an empty path, and walk recurses into tuple items and record
 * fields. The path holds only the containers still open, so a value shared by two siblings passes
 * while one inside itself fails.
 */
#include "base/selectors.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/error.h"

namespace lorvane {

namespace {

void walk(const Value& value, std::vector<const void*>& path) {
    switch (value.kind()) {
        case Value::Kind::null:
        case Value::Kind::boolean:
        case Value::Kind::integer:
        case Value::Kind::string: return;
        case Value::Kind::real:
            if (!std::isfinite(value.as_double())) throw ValueError(std::string(QUERY_NUMBERS_FINITE));
            return;
        case Value::Kind::tuple:
        case Value::Kind::object: {
            std::optional<std::vector<Value>> fields;
            if (value.is_object()) {
                fields = value.as_object()->record_fields();
                // No field list means no record, so the break leads to the TypeError below.
                if (!fields) break;
            }
            const void* id = value.identity();
            for (const void* ancestor : path) {
                if (ancestor == id) throw ValueError(std::string(CYCLIC_QUERY));
            }
            path.push_back(id);
            for (const auto& item : value.is_tuple() ? value.items() : *fields) walk(item, path);
            path.pop_back();
            return;
        }
        default: break;
    }
    throw TypeError(std::string(IMMUTABLE_SELECTORS_ONLY));
}

}  // namespace

void validate_selector(const Value& value) {
    std::vector<const void*> path;
    walk(value, path);
}

}  // namespace lorvane
