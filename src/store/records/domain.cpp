#include "store/records/domain.h"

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

std::optional<std::string> classification_evidence(const Value& record) { return EVIDENCE_POLICY.matchup(record); }

bool recorded_own_result(const Value& record) { return EVIDENCE_POLICY.own_result(record); }

}  // namespace lorvane::store
