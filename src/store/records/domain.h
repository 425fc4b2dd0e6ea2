#pragma once

// The one entry point that turns a raw match row into a stored match record
// with the real clock, and the record vocabulary other parts take from one
// place (also gathered in namespace store::domain). No state, no datasets.

#include <optional>
#include <span>
#include <string>

#include "base/value.h"
#include "contract/clock.h"
#include "store/records/match_record.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::store {

// normalize_match under the context of the clock's wall time in the zone (the
// local zone when none is given): today is the later of the local and the UTC
// date, and a row without an id (absent or empty) gets a fresh random id.
// The record comes back frozen; a caller that edits it takes thaw(record).
[[nodiscard]] Value normalize_record(const Value& raw, const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK,
                                     const date::time_zone* zone = nullptr);

// normalize_record of `record` with the members of `changes` set, through
// normalize_edited_match: for a record normalize_record made, only what the
// changes touch is checked again.
[[nodiscard]] Value normalize_edited_record(const Value& record, std::span<const Value::Entry> changes,
                                            const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK,
                                            const date::time_zone* zone = nullptr);

// The matchup evidence kind of a stored record (an EVIDENCE_* kind of the
// classification evidence policy), or none.
[[nodiscard]] std::optional<std::string> classification_evidence(const Value& record);

// Whether a stored record's own result counts in the player's own results.
[[nodiscard]] bool recorded_own_result(const Value& record);

namespace domain {
using store::classification_evidence;
using store::clean_text;
using store::MatchNormalizationContext;
using store::MatchNormalizer;
using store::normalize_record;
using store::RANKS;
using store::recorded_own_result;
}  // namespace domain

}  // namespace lorvane::store
