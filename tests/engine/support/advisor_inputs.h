#pragma once

// The Advisor inputs in their stored and published forms, run as the test
// tool runs them: one request built and calculated on a private cache, and
// the one line the tool prints of it.

#include <memory>

#include "base/value.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_input.h"

namespace lorvane::test {

struct AdvisorRun {
    std::shared_ptr<const engine::AdvisorRequest> request;
    Value result;
};

// The builder's inputs of a document {"recipe" (the persisted recipe),
// "user_id", "friends" (the fealted ids are those of status "accepted"),
// "rank_context" (a to_dict form), "region", "now", "global_snapshot" ({}
// for none), optional "observer" and "patches"}.
[[nodiscard]] engine::BuildInputs advisor_build_inputs(const Value& document);

// build of the document's "personal" and "fealt_records", then calculate,
// on a fresh cache, builder and calculator.
[[nodiscard]] AdvisorRun run_advisor(const Value& document);

// {"recipe", "target_group", "pool_size", "risk_acceptance",
// "available_risk", the counts, "legacy_global", "global_used",
// "distribution", "rankings", "top_rankings", "matrix" (every vote by key
// pair), "default_matchup", "default_mirror_matchup", "archetypes"}.
[[nodiscard]] Value advisor_line(const AdvisorRun& run);

}  // namespace lorvane::test
