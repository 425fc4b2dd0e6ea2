#pragma once

// The scoped selection of fealted players' evidence: the Fealt rules' scope
// check in front of the common evidence selection. It lives above the store
// because the selection does; the store only uses the rules themselves.

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/value.h"
#include "engine/estimation/evidence_selection.h"
#include "store/records/fealt_evidence_rules.h"

namespace lorvane::engine {

class FealtEvidenceFilter : public store::FealtEvidenceRules {
public:
    // Looks at the rows in input order and hands each row in scope, without
    // copying it, to one selector of the context with the fealt source,
    // passing every item it yields to the sink. A row whose scope check fails
    // (a value or type error) is out of scope, not an error.
    template <class Sink>
    static void select(std::span<const Value> rows, const std::optional<std::string>& region,
                       const std::optional<Value>& universe_id, SelectionContext context, Sink&& sink) {
        context.source = EvidenceSource::fealt;
        EvidenceSelector selector(std::move(context));
        for (std::size_t at = 0; at < rows.size(); ++at) {
            prefetch_record(rows, at + RECORD_PREFETCH_DISTANCE);
            const Value& row = rows[at];
            if (!scoped(row, region, universe_id)) continue;
            if (std::optional<SelectionItem> item = selector.step(row)) sink(std::move(*item));
        }
    }

private:
    [[nodiscard]] static bool scoped(const Value& row, const std::optional<std::string>& region,
                                     const std::optional<Value>& universe_id) {
        try {
            return in_scope(row, region, universe_id);
        } catch (const ValueError&) {
            return false;
        } catch (const TypeError&) {
            return false;
        }
    }
};

}  // namespace lorvane::engine
