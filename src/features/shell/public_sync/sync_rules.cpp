/*
 * Stateless decisions over registry and snapshot values; the time comes in as an argument.
 * global_load_due builds on global_snapshot_fresh, which judges age, format and rank context.
 * global_snapshot_stale compares a snapshot with a registry and looks at no time, so neither
 * answer implies the other.
 */
#include "features/shell/public_sync/sync_rules.h"

#include <cstdint>
#include <optional>

#include "base/text.h"
#include "features/shell/public_sync/registry_identity.h"

namespace lorvane::shell {
namespace {

// A null or unreadable revision counts as missing, and the caller chooses what missing means.
std::int64_t revision_of(const Value& value, std::int64_t missing) {
    const Value* revision = value.find("archetype_catalog_revision");
    if (revision == nullptr || revision->is_null()) return missing;
    return read_int(*revision).value_or(missing);
}

// Two universe numbers are one when both read as the same integer; otherwise
// they compare as values.
bool same_universe_number(const Value& a, const Value& b) {
    const std::optional<std::int64_t> x = read_int(a);
    const std::optional<std::int64_t> y = read_int(b);
    if (x && y) return *x == *y;
    return a == b;
}

}  // namespace

bool cards_changed(bool force, const Value& registry, const Value& cached) {
    if (force) return true;
    if (card_registry_identity(registry) != card_registry_identity(cached)) return true;
    // Anything but a boolean true reports a change, even when both identities match.
    const Value& validated = cached["validated"];
    return !(validated.is_bool() && validated.as_bool());
}

bool fealt_scope_invalidates(const Value& scope_id, std::string_view scope_uid, const Value& registry) {
    const UniverseScopeOf next = universe_scope_of(registry);
    if (!is_empty_value(scope_id) && !same_universe_number(scope_id, next.universe_id)) return true;
    return !scope_uid.empty() && scope_uid != next.universe_uid;
}

bool global_snapshot_stale(const Value& snapshot, const Value& registry) {
    // The two defaults differ on purpose of the comparison: a snapshot without a revision gives -1
    // against a registry's 0, so it is stale even when both lack one.
    if (revision_of(snapshot, -1) != revision_of(registry, 0)) return true;
    if (snapshot["data_version"] != registry["data_version"]) return true;
    return snapshot["publication_id"] != registry["publication_id"];
}

bool global_snapshot_fresh(const Value& snapshot, double now, const Value& context_map) {
    const Value& fetched_at = snapshot["fetched_at"];
    if (!fetched_at.is_number()) return false;
    const double age = now - fetched_at.as_double();
    // The negated range also rejects a NaN age. A fetch time in the future fails too: now 100 and
    // fetched 130 give -30.
    if (!(age >= 0.0 && age <= GLOBAL_SNAPSHOT_FRESH_SECONDS)) return false;
    const Value& format = snapshot["format"];
    if (!format.is_string() || format.as_string() != GLOBAL_SNAPSHOT_FORMAT) return false;
    return snapshot["context"] == context_map;
}

bool global_load_due(const Value& snapshot, double now, const publications::RankContext& context,
                     double attempt_at) {
    if (global_snapshot_fresh(snapshot, now, context.to_dict())) return false;
    if (context.rank() != "Legend" || !context.legend_position()) return false;
    // After an attempt at 1000 the next load is due from 1060 on.
    return now - attempt_at >= GLOBAL_LOAD_RETRY_SECONDS;
}

}  // namespace lorvane::shell
