#pragma once

// What the Tournament Lab page and simulator tests and pictures share: the
// window's calculation services on one version registry (builder, gate,
// result buffer with its shared scheduler, applied-query store), a way to
// make the held evidence stale, a job that holds the shared low-priority
// budget until released, and catalog entries with their matchup matrix: the
// worked lineups a1…a3 against b1…b3 and decks of given classes.

#include <QCoreApplication>
#include <QtCore/qtestsupport_core.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/uuid.h"
#include "base/value.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"
#include "ui/core/latest_calculation.h"

namespace lorvane::ui::lab_page_kit {

inline constexpr int LAB_PAGE_WAIT_MS = 120'000;

struct LabServices {
    explicit LabServices(bool with_builder = true) {
        (void)registry->bind_scope({.session_epoch = 1,
                                    .account_id = std::optional<std::string>("account-1"),
                                    .session_owner_id = "owner",
                                    .universe_epoch = 1,
                                    .universe_uid = "universe-1",
                                    .universe_owner_id = "owner",
                                    .region_scope = "EU"});
        key = registry->register_dataset(std::string("universe"), uuid4());
        commit_evidence();
        std::map<runtime::DatasetRef, runtime::SourceReader> readers;
        readers.emplace(std::string("universe"), [] { return Value(); });
        leases = std::make_shared<runtime::SnapshotLeaseProvider>(registry, std::move(readers));
        if (with_builder) builder = std::make_shared<runtime::CalculationRequestBuilder>(leases, [] { return 1'000.0; });
        gate = std::make_shared<const runtime::CalculationResultGate>(registry, [] { return 1'000.0; });
    }

    // A new stamp of the evidence: contexts captured before are stale.
    void commit_evidence() { (void)registry->publish({*key}, [](const std::vector<runtime::DatasetStamp>&) {}); }
    // The current stamps as a calculation context.
    [[nodiscard]] runtime::CalculationContext current_context() const {
        runtime::CalculationRequestBuilder capture(leases, [] { return 1'000.0; });
        return capture.capture("advisor", {std::string("universe")}).context();
    }
    [[nodiscard]] Value current_context_value() const {
        return Value::of(std::make_shared<const runtime::CalculationContext>(current_context()));
    }

    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/lab-page");
    std::optional<runtime::DatasetKey> key;
    std::shared_ptr<runtime::SnapshotLeaseProvider> leases;
    std::shared_ptr<runtime::CalculationRequestBuilder> builder;
    std::shared_ptr<const runtime::CalculationResultGate> gate;
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    runtime::QueryStateStore query_state;
};

// A priority-0 job on the buffer's shared scheduler that runs until
// released, so the low-priority jobs submitted after it wait.
class BudgetHold {
public:
    explicit BudgetHold(const std::shared_ptr<runtime::ResultBuffer>& buffer)
        : channel_(nullptr, buffer, "lab-page-kit.hold", nullptr, nullptr, 0) {
        channel_.submit([released = released_, started = started_]() -> Value {
            started->store(true);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LAB_PAGE_WAIT_MS);
            while (!released->load() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return Value();
        });
        (void)QTest::qWaitFor([this] { return started_->load(); }, LAB_PAGE_WAIT_MS);
    }
    ~BudgetHold() { release(); }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;
    void release() { released_->store(true); }
    [[nodiscard]] bool started() const { return started_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> started_ = std::make_shared<std::atomic<bool>>(false);
    LatestCalculation channel_;
};

// A playable catalog entry of one deck.
inline Value lab_entry(const std::string& key, const std::string& cls, const std::string& name = {}) {
    return Value::map({{"key", key},
                       {"name", name.empty() ? key : name},
                       {"cls", cls},
                       {"code", "CODE-" + key},
                       {"cards", Value::list({Value::map({{"card_id", "CS2_029"}, {"copies", 2}, {"name", "Fireball"}}),
                                              Value::map({{"card_id", "CS2_024"}, {"copies", 2}})})}});
}

// (x, y) p and (y, x) 1 − p as matrix rows [row, column, vote].
inline Value lab_games(std::initializer_list<std::tuple<std::string, std::string, double>> rows) {
    Value::Items items;
    for (const auto& [x, y, p] : rows) {
        items.push_back(Value::list({x, y, Value::map({{"opinion", p}, {"population", 1}})}));
        items.push_back(Value::list({y, x, Value::map({{"opinion", 1.0 - p}, {"population", 1}})}));
    }
    return Value::list(std::move(items));
}

// The worked lineups: a1 Mage, a2 Rogue, a3 Priest against b1 Druid,
// b2 Hunter, b3 Shaman.
inline Value worked_entries() {
    return Value::list({lab_entry("a1", "MAGE"), lab_entry("a2", "ROGUE"), lab_entry("a3", "PRIEST"),
                        lab_entry("b1", "DRUID"), lab_entry("b2", "HUNTER"), lab_entry("b3", "SHAMAN")});
}

inline Value worked_matrix() {
    return lab_games({{"a1", "b1", 0.7},
                      {"a1", "b2", 0.4},
                      {"a1", "b3", 0.6},
                      {"a2", "b1", 0.5},
                      {"a2", "b2", 0.8},
                      {"a2", "b3", 0.3},
                      {"a3", "b1", 0.4},
                      {"a3", "b2", 0.6},
                      {"a3", "b3", 0.5}});
}

}  // namespace lorvane::ui::lab_page_kit
