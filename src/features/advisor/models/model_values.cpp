/*
 * Reads loosely typed values without throwing on a wrong type: each reader checks the type first
 * and gives an empty result or a fallback. The percent helpers turn fractions into display text,
 * and the map helpers build new values instead of changing their argument. The other model
 * builders rely on this to chain lookups without their own type checks.
 */
#include "features/advisor/models/model_values.h"

#include <cmath>
#include <cstdio>

namespace lorvane::advisor::detail {

std::optional<double> number(const Value& value) {
    if (value.is_number()) return value.as_double();
    return std::nullopt;
}

double number_or(const Value& value, double fallback) { return number(value).value_or(fallback); }

std::optional<std::int64_t> whole(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double d = value.as_double();
        // The bounds lie just inside the 64-bit range, because casting a double beyond it is
        // undefined behaviour.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

bool flag(const Value& value) {
    if (value.is_bool()) return value.as_bool();
    if (value.is_number()) return value.as_double() != 0.0;
    return false;
}

std::vector<Value> items(const Value& value) {
    if (!value.is_sequence()) return {};
    return value.items();
}

std::string percent_text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", value * 100.0);
    return buffer;
}

std::string whole_percent(double value) {
    const double rounded = std::nearbyint(value * 100.0);
    char buffer[64];
    // A value such as -0.004 rounds to negative zero, which would print as "-0%"; the comparison
    // swaps in a plain zero.
    std::snprintf(buffer, sizeof buffer, "%.0f%%", rounded == 0.0 ? 0.0 : rounded);
    return buffer;
}

Value with_member(const Value& map, std::string_view key, Value member) {
    std::vector<Value::Entry> entries;
    bool replaced = false;
    if (map.is_map()) {
        for (const auto& [k, v] : map.as_map()) {
            if (k == key) {
                // Copied, not moved, because the loop continues and could match again.
                entries.emplace_back(k, member);
                replaced = true;
            } else {
                entries.emplace_back(k, v);
            }
        }
    }
    if (!replaced) entries.emplace_back(std::string(key), std::move(member));
    return Value::map(std::move(entries));
}

Value map_or_empty(const Value& value) { return value.is_map() ? value : Value::map({}); }

std::string erase_all(std::string text, std::string_view what) {
    // An empty pattern is found at every position and erases nothing, so the loop below would
    // never end.
    if (what.empty()) return text;
    // The search resumes at the cut, so a match formed across it stays: erasing "ab" from "aabb"
    // leaves "ab".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
    return text;
}

}  // namespace lorvane::advisor::detail
