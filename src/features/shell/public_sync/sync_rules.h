#pragma once

// The decisions of the window's synchronisation that need no window: whether
// an applied registry changes the cards, whether it moves the Fealt state to
// another universe, whether the held Global snapshot still belongs to it,
// and when the full synchronisation loads the Global statistics again.

#include <string_view>

#include "base/value.h"
#include "publications/rank_context.h"

namespace lorvane::shell {

// A Global snapshot is fresh this long after it was fetched.
inline constexpr double GLOBAL_SNAPSHOT_FRESH_SECONDS = 3600.0;
// An automatic Global load waits this long after the previous attempt.
inline constexpr double GLOBAL_LOAD_RETRY_SECONDS = 60.0;
inline constexpr std::string_view GLOBAL_SNAPSHOT_FORMAT = "Standard";

// Forced, or the registry identities differ, or the cached registry's
// "validated" is not true.
[[nodiscard]] bool cards_changed(bool force, const Value& registry, const Value& cached);

// The Fealt state's scope (id, uid) belongs to another universe than the
// registry: the scope has an id that differs from the registry's
// ("universe_id", else "card_universe_version"), or a uid that differs from
// its "universe_uid". A scope without id or uid never invalidates by it.
[[nodiscard]] bool fealt_scope_invalidates(const Value& scope_id, std::string_view scope_uid,
                                           const Value& registry);

// The snapshot's "archetype_catalog_revision" (an integer, -1 when missing)
// differs from the registry's (0 when missing), or its "data_version" or
// "publication_id" differs from the registry's.
[[nodiscard]] bool global_snapshot_stale(const Value& snapshot, const Value& registry);

// Fetched between 0 and 3600 seconds before now, format "Standard" and
// decoded for this rank context's map.
[[nodiscard]] bool global_snapshot_fresh(const Value& snapshot, double now, const Value& context_map);

// Not fresh, the rank is "Legend" with a known position, and at least 60
// seconds passed since the previous attempt.
[[nodiscard]] bool global_load_due(const Value& snapshot, double now, const publications::RankContext& context,
                                   double attempt_at);

}  // namespace lorvane::shell
