#pragma once

// The duplicate decisions of the history readers, the tracker import and
// capture recovery. Pure: nothing here reads or writes the store, and no rule
// revives a record the player deleted. Callers act on the action; the reason
// is a text for diagnostics.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::store {

struct ImportDuplicateDecision {
    std::string action;
    std::string reason;
    friend bool operator==(const ImportDuplicateDecision&, const ImportDuplicateDecision&) = default;
};

class ImportDuplicateResolver {
public:
    // Two reads of one HDT game: the candidate replaces the kept record only
    // with more entries in its player card list.
    [[nodiscard]] static ImportDuplicateDecision hdt(const Value& candidate, const std::optional<Value>& kept);
    // An imported game against the stored record of its id (an empty map
    // when none): a live capture wins over a saved-log import, a local
    // deletion over any import.
    [[nodiscard]] static ImportDuplicateDecision local(std::string_view provider, const Value& stored);
    [[nodiscard]] static ImportDuplicateDecision replay_key(std::string_view game_key,
                                                            const std::set<std::string>& completed);
    // A recovered game: skipped at or before the cutoff (epoch seconds), when
    // admitted already in this batch, or when the matcher finds it stored. A
    // game whose played_at_utc is empty, naive or not ISO text cannot be
    // placed against the cutoff and is skipped too.
    [[nodiscard]] static ImportDuplicateDecision recovery(const Value& candidate, double cutoff,
                                                          const std::set<std::string>& admitted,
                                                          const std::function<bool(const Value&)>& matches);
    // True when the record read earlier equals the one stored now, field for
    // field; false when it is no longer stored.
    [[nodiscard]] static bool unchanged(const Value& read, const std::optional<Value>& stored);
};

}  // namespace lorvane::store
