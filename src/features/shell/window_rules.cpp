/*
 * Decides whether a cached snapshot is recent enough to reuse and whether a stored stamp needs
 * writing back; both decisions take the clock as an argument and write nothing themselves.
 */
#include "features/shell/window_rules.h"

#include "store/records/record_identity.h"

namespace lorvane::shell {

Value restored_global_snapshot(const Value& cached, double now) {
    if (!cached.is_map()) return Value::map({});
    const Value* history = cached.find("history");
    if (history == nullptr || !history->is_string() || history->as_string() != "relevant") return Value::map({});
    double fetched_at = 0.0;
    if (const Value* fetched = cached.find("fetched_at"); fetched != nullptr && !fetched->is_null()) {
        if (!fetched->is_number()) return Value::map({});
        fetched_at = fetched->as_double();
    }
    const double age = now - fetched_at;
    // The negated range also refuses a NaN age. At now = 10000, a fetch at 7000 passes and one at
    // 6000 is too old; a fetch time in the future is refused.
    if (!(age >= 0.0 && age <= GLOBAL_SNAPSHOT_MAX_AGE)) return Value::map({});
    return cached;
}

std::optional<Value> refreshed_participation(const Value& stored, double now) {
    Value fresh = store::CaptureConsentSnapshotter::snapshot(stored, now);
    if (fresh == stored) return std::nullopt;
    return fresh;
}

}  // namespace lorvane::shell
