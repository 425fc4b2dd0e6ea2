#pragma once

// What the Tournament Lab's tabs need of the page around them: its state,
// its command group, its notice line, its change step and ban planner, its
// simulator, its pool and lock controls, and the calculation services it was
// given. The page implements it; GUI thread only.

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/tournament/lab_state.h"
#include "features/tournament/lab_value.h"

namespace lorvane::runtime {
class CalculationRequestBuilder;
class CalculationResultGate;
class QueryStateStore;
class ResultBuffer;
}  // namespace lorvane::runtime

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::ui {

class UiCommandGroup;

class TournamentLabHost {
public:
    virtual ~TournamentLabHost() = default;

    [[nodiscard]] virtual tournament::LabState& state() = 0;
    // The page's "tournament" group.
    [[nodiscard]] virtual UiCommandGroup& commands() = 0;
    // The account store that keeps the lab value.
    [[nodiscard]] virtual store::PersistentDataManager& store() = 0;
    // Replaces the stored lab value whole; by default straight into the store.
    virtual void write_lab(const Value& value) { tournament::write_lab_value(store(), value); }
    // Shows the text in the page's notice line.
    virtual void notice(const QString& text) = 0;
    // After a lineup edit: cancels the search silently, renders the ban
    // planner and persists the active state.
    virtual void change_step() = 0;
    // Makes the inner tab "Ban planner" current.
    virtual void show_ban_planner() = 0;
    virtual void invalidate_simulator() = 0;
    // Forgets the analysis, empties the ban-scenario table of contents, rows
    // and columns, removes the game-matchup rows and sets the verdict.
    virtual void clear_ban_planner(const QString& verdict) = 0;
    // Cancels the lineup search silently.
    virtual void cancel_search() = 0;
    [[nodiscard]] virtual bool lock_checked() const = 0;
    // The checked pool decks, in pool-list order.
    [[nodiscard]] virtual std::vector<std::string> checked_pool_keys() const = 0;
    // The catalog entry of the pool's current item, if there is one.
    [[nodiscard]] virtual std::optional<Value> current_pool_entry() const = 0;
    // Emits the page's evidenceRefreshRequested.
    virtual void request_evidence_refresh() = 0;
    // Null: no freshness checks, unstamped work.
    [[nodiscard]] virtual const runtime::CalculationRequestBuilder* builder() const = 0;
    [[nodiscard]] virtual std::shared_ptr<const runtime::CalculationResultGate> gate() const = 0;
    [[nodiscard]] virtual runtime::QueryStateStore& query_state() = 0;
    [[nodiscard]] virtual std::shared_ptr<runtime::ResultBuffer> buffer() const = 0;
};

}  // namespace lorvane::ui
