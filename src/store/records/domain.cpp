/*
 * Puts the wall clock, the time zone and, if needed, a random id into a normalisation context,
 * hands the row to the normaliser and returns the resulting payload. A raw row and an edited
 * record go to different normalisers but build their context in the same way. Two further
 * functions pass a stored record to one shared evidence policy.
 */
#include "store/records/domain.h"

#include <algorithm>

#include "base/text.h"
#include "base/uuid.h"
#include "cards/classifier/classification_evidence.h"

namespace lorvane::store {

namespace {

const cards::ClassificationEvidencePolicy EVIDENCE_POLICY;

}  // namespace

Value normalize_record(const Value& raw, const contract::TimeBucketClock& clock, const date::time_zone* zone) {
    std::string fallback_id = is_empty_value(raw.find("id")) ? uuid4() : std::string();
    const MatchNormalizationContext context = MatchNormalizationContext::at(clock.wall_time(), zone, std::move(fallback_id));
    return MatchNormalizer::normalize(raw, context).payload;
}

Value normalize_edited_record(const Value& record, std::span<const Value::Entry> changes,
                              const contract::TimeBucketClock& clock, const date::time_zone* zone) {
    // An id among the changes decides over the record's own id: a change that sets it empty leads
    // to a fresh uuid even if the record had one.
    const auto id_change = std::find_if(changes.begin(), changes.end(), [](const Value::Entry& e) { return e.first == "id"; });
    const bool without_id = id_change != changes.end() ? is_empty_value(id_change->second) : is_empty_value(record.find("id"));
    std::string fallback_id = without_id ? uuid4() : std::string();
    const MatchNormalizationContext context = MatchNormalizationContext::at(clock.wall_time(), zone, std::move(fallback_id));
    return normalize_edited_match(record, changes, context).payload;
}

std::optional<std::string> classification_evidence(const Value& record) { return EVIDENCE_POLICY.matchup(record); }

bool recorded_own_result(const Value& record) { return EVIDENCE_POLICY.own_result(record); }

}  // namespace lorvane::store
