#pragma once

// VotingInspectorCore: the bookkeeping of the Global voting inspector. It
// holds the Global snapshot's voting payload, the detected target and the
// provenance of the Advisor result last handed in, and recalculates the
// 300-citizen pools of every published archetype pair through its channel
// (the preview itself runs on the channel's worker). Provenance that no
// longer holds never produces pools: the core asks once, through `refresh`,
// for fresh evidence and waits for the next snapshot. Owner's thread only;
// after close every entry returns at once.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/voting/voting_preview.h"
#include "features/advisor/controller/calculation_channel.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"

namespace lorvane::advisor {

// ValueError of calculation inputs without the gate of their own registry.
inline constexpr std::string_view GLOBAL_PREVIEW_AUTHORITY = "Global preview requires the shared version authority";
// The page query key and the calculation section of the inspector.
inline constexpr std::string_view GLOBAL_VOTING_SECTION = "global-voting";
inline constexpr int GLOBAL_VOTING_PRIORITY = 2;
// The first target item's texts.
inline constexpr std::string_view AUTO_TARGET_TEXT = "Auto · your rank";
inline constexpr std::string_view AUTO_UNKNOWN_TARGET_TEXT = "Auto · unknown rank, Top 100 health";
inline constexpr std::string_view DEFAULT_DETECTED_TARGET = "Top 100";

class VotingInspectorCore {
public:
    using Refresh = std::function<void()>;

    // Without a builder the inspector calculates untracked; a builder needs
    // the gate of its own registry (GLOBAL_PREVIEW_AUTHORITY otherwise). A
    // null query store: a private one. The preview calculator shares the
    // given cache, else keeps a private one. The channel's handlers are
    // taken here.
    explicit VotingInspectorCore(CalculationChannel& channel,
                                 std::shared_ptr<runtime::CalculationRequestBuilder> builder = nullptr,
                                 std::shared_ptr<const runtime::CalculationResultGate> gate = nullptr,
                                 runtime::QueryStateStore* query_state = nullptr,
                                 std::shared_ptr<runtime::DerivedResultCache> derived_results = nullptr,
                                 Refresh refresh = {});
    VotingInspectorCore(const VotingInspectorCore&) = delete;
    VotingInspectorCore& operator=(const VotingInspectorCore&) = delete;

    // The Global snapshot ("voting", "publication_id"), the detected rank
    // label and the Advisor result's provenance. An unknown rank label is
    // the engine's "Unknown target rank group".
    void set_snapshot(const Value& snapshot, const std::optional<std::string>& target_label = std::nullopt,
                      const std::optional<runtime::CalculationContext>& context = std::nullopt);
    // The accepted Advisor result, or none while its inputs change.
    void set_result(const std::optional<Value>& result);
    // Recalculates for the selector's data (none: the detected target).
    void calculate(const std::optional<std::string>& selected);
    // Keeps the selector's data for the next calculation.
    void select(const std::optional<std::string>& selected) { selected_ = selected; }
    // Whether the held provenance (and the retained pools) still hold.
    bool current();
    void close();

    [[nodiscard]] std::string auto_item_text() const;
    [[nodiscard]] const std::string& detected_target() const noexcept { return detected_target_; }
    // The held preview's pools, or null.
    [[nodiscard]] std::shared_ptr<const engine::PoolBatch> pools() const;
    [[nodiscard]] std::map<std::int64_t, std::string> names() const;
    [[nodiscard]] std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> opponents() const;
    [[nodiscard]] const Value& final_votes() const noexcept { return final_votes_; }
    [[nodiscard]] bool refresh_pending() const noexcept { return refresh_pending_; }
    [[nodiscard]] bool closed() const noexcept { return closed_; }
    // (publication id, payload serial), null without a payload.
    [[nodiscard]] const Value& identity() const noexcept { return identity_; }
    [[nodiscard]] runtime::QueryStateStore& query_state() const noexcept { return *query_state_; }

private:
    void request_evidence();
    void take_result(const Value& value, const std::string& error);
    [[nodiscard]] bool accepted_now(const runtime::CalculationContext& context) const;
    void clear_preview();

    CalculationChannel& channel_;
    std::shared_ptr<runtime::CalculationRequestBuilder> builder_;
    std::shared_ptr<const runtime::CalculationResultGate> gate_;
    std::unique_ptr<runtime::QueryStateStore> own_query_state_;
    runtime::QueryStateStore* query_state_ = nullptr;
    std::shared_ptr<engine::VotingPreviewCalculator> calculator_;
    Refresh refresh_;

    std::optional<runtime::CalculationContext> context_;
    bool refresh_pending_ = false;
    bool closed_ = false;
    Value payload_;
    Value identity_;
    std::int64_t payload_serial_ = 0;
    std::optional<std::string> selected_;
    std::optional<std::string> last_label_;
    std::string detected_target_{DEFAULT_DETECTED_TARGET};
    std::shared_ptr<const engine::VotingPreview> preview_;
    Value final_votes_ = Value::map({});
};

}  // namespace lorvane::advisor
