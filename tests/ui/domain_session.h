#pragma once

// A signed-in session for the domain-change tests: a real registry in region
// EU with one owner per dataset the tests commit, a gate on a fixed clock,
// the window's result buffer, and a small window that records what the plan
// dispatcher calls and owns real calculation channels.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/registry_owner.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/domain_changes.h"
#include "ui/core/domain_plan_dispatch.h"
#include "ui/core/latest_calculation.h"

namespace lorvane::ui::test {

using runtime::test::TestOwner;

inline constexpr double NOW = 1'700'000'000.0;
inline constexpr double DEADLINE = NOW + 3600;

// Runs the event loop until the condition holds; false after ten seconds.
inline bool wait_until(const std::function<bool()>& done) {
    QTimer tick;
    tick.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10'000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Session {
    Session() { registry->bind_scope({.region_scope = "EU"}); }

    [[nodiscard]] runtime::DataVersionVector current() const { return registry->vector(); }

    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/p");
    TestOwner matches{registry, "matches"};
    TestOwner rank{registry, "rank"};
    TestOwner collection_eu{registry, "owned_collection", "EU"};
    TestOwner metadata{registry, "metadata"};
    TestOwner stats{registry, "stats"};
    TestOwner observer{registry, "observer"};
    // A dataset that no node of the window's graph reads.
    TestOwner unread{registry, "replay_cache"};
    std::shared_ptr<runtime::CalculationResultGate> gate =
        std::make_shared<runtime::CalculationResultGate>(registry, [] { return NOW; });
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    runtime::DomainChangeRouter router{runtime::APPLICATION_DEPENDENCIES()};
};

class TestWindow final : public DomainPlanWindow {
public:
    explicit TestWindow(Session& session) : session_(session) {}
    ~TestWindow() override {
        // Jobs still running finish on their threads; their completions are
        // taken here so nothing of this window is left for the next test.
        const bool idle = wait_until([this] {
            for (const auto& entry : channels_) {
                if (entry.second->running()) return false;
            }
            return true;
        });
        EXPECT_TRUE(idle) << "a calculation channel did not finish";
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // A real channel of the section on the session's buffer and gate.
    LatestCalculation& add_channel(const std::string& section) {
        auto channel = std::make_unique<LatestCalculation>(nullptr, session_.buffer, section, session_.gate);
        LatestCalculation& added = *channel;
        channels_[section] = std::move(channel);
        return added;
    }
    // A request tracked at the registry's versions of this instant.
    void submit_now(const std::string& section) {
        channels_.at(section)->submit([] { return Value(1); }, session_.current(), DEADLINE);
    }

    // What the window reads.
    bool is_closed = false;
    bool active = true;
    runtime::HistoryStamps stamps{3, 7};
    std::optional<runtime::HistoryStamps> rendered = runtime::HistoryStamps{3, 7};
    bool importing = false;
    runtime::QuerySnapshotPtr advisor_query;
    // A rank context as a selector holds it: (rank, Legend rank, floor).
    Value context = Value::tuple({"Diamond 5", nullptr, "All"});
    std::string region = "EU";
    std::optional<runtime::CalculationContext> advisor_result;
    bool inspector_statistics = false;
    // A call of this name records itself, then throws.
    std::string failing_call;

    std::vector<std::string> calls;

    bool closed() const override { return is_closed; }
    bool session_active() const override { return active; }
    runtime::HistoryStamps history_stamps() const override { return stamps; }
    std::optional<runtime::HistoryStamps> rendered_history_stamps() const override { return rendered; }
    bool history_import_in_progress() const override { return importing; }
    runtime::QuerySnapshotPtr applied_advisor_query() const override { return advisor_query; }
    Value rank_context() const override { return context; }
    std::string active_region() const override { return region; }
    LatestCalculation* channel(std::string_view section) const override {
        const auto found = channels_.find(section);
        return found == channels_.end() ? nullptr : found->second.get();
    }
    const runtime::CalculationResultGate& gate() const override { return *session_.gate; }
    double now() const override { return NOW; }
    std::optional<runtime::CalculationContext> last_advisor_result() const override { return advisor_result; }
    bool inspector_shows_statistics() const override { return inspector_statistics; }

    void request_advisor() override { record("request_advisor"); }
    void refresh_local_history() override { record("refresh_local_history"); }
    void refresh_directory() override { record("refresh_directory"); }
    void refresh_global_ledger() override { record("refresh_global_ledger"); }
    void show_publication_in_inspector() override { record("show_publication_in_inspector"); }
    void refresh_deck_preferences() override { record("refresh_deck_preferences"); }
    void request_collection_query() override { record("request_collection_query"); }
    void request_observer_query() override { record("request_observer_query"); }
    void tournament_source_outdated() override { record("tournament_source_outdated"); }

private:
    void record(std::string name) {
        calls.push_back(name);
        if (name == failing_call) throw ValueError(name + " failed");
    }

    Session& session_;
    std::map<std::string, std::unique_ptr<LatestCalculation>, std::less<>> channels_;
};

// The applied Advisor query with these selectors.
inline runtime::QuerySnapshotPtr advisor_query(const Value& context, const std::string& region) {
    return std::make_shared<const runtime::QuerySnapshot>(
        "advisor", 1, runtime::PageQuery::make({{"context", context}, {"region", Value(region)}}));
}

}  // namespace lorvane::ui::test
