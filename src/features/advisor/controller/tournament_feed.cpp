/*
 * Starts from the catalog alone and keeps the result's matrix only if both provenances join and
 * the gate accepts the joined context.
 */
#include "features/advisor/controller/tournament_feed.h"

#include "base/text.h"
#include "features/advisor/controller/advisor_texts.h"
#include "features/advisor/controller/result_checks.h"

namespace lorvane::advisor {

TournamentFeed plan_tournament_feed(const tournament::TournamentCatalog& catalog, const Value& result, bool pending,
                                    std::string_view target_text, const TournamentJoin& join,
                                    const runtime::CalculationResultGate& gate, double now) {
    TournamentFeed feed;
    feed.context = catalog.context;
    feed.pending = pending;
    if (!pending) {
        const Value* matrix = result.find("matchup_matrix");
        if (matrix != nullptr && !is_empty_value(*matrix)) feed.matrix = *matrix;
    }
    // Without a matrix there is nothing to verify: the catalog's own context stays, and no refresh
    // is asked for.
    if (!feed.matrix.is_null()) {
        bool joined_ok = false;
        try {
            runtime::CalculationContext joined = join(catalog.context, result_provenance(result));
            const auto& versions = joined.input_versions();
            if (gate.check(versions ? &*versions : nullptr, now, joined.valid_until()).accepted) {
                feed.context = std::move(joined);
                joined_ok = true;
            }
        } catch (const runtime::ProjectionConflict&) {
            joined_ok = false;
        }
        // A conflict and a refusal by the gate end alike. Matrix and context go back together, so
        // the catalog is never shown under a provenance that was refused.
        if (!joined_ok) {
            feed.matrix = Value();
            feed.context = catalog.context;
            feed.pending = true;
            feed.refresh_needed = true;
        }
    }
    // Uses the feed's flag, not the argument, because a failed join may have just set it.
    feed.caption = tournament_caption(feed.pending, target_text);
    return feed;
}

}  // namespace lorvane::advisor
