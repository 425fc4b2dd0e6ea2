/*
 * Calculates a preview of a snapshot's voting payload for the selected or detected target and
 * withdraws it once its evidence no longer holds. `set_snapshot` stores payload, identity, target
 * and context, and `calculate` projects the context and submits the work; `take_result` keeps the
 * preview and checks it at once through `current`. Failed checks lead to `request_evidence`, which
 * calls the refresh callback once and leaves `refresh_pending_` set until a calculation gets
 * through or the payload is empty. Without a builder, the provenance checks are skipped. After
 * `close`, snapshots, results and answers are ignored.
 */
#include "features/advisor/controller/voting_inspector.h"

#include <set>

#include "base/error.h"
#include "engine/estimation/rank_targets.h"

namespace lorvane::advisor {

namespace {

// Only null and containers without elements are empty; a scalar such as 0 counts as a payload.
bool inspector_payload_empty(const Value& payload) {
    return payload.is_null() || (payload.is_container() && payload.size() == 0);
}

// The provenance a result carries, none without input versions.
std::optional<runtime::CalculationContext> inspector_result_provenance(const Value& result) {
    const Value* held = result.find(runtime::INPUT_VERSIONS_ENTRY);
    if (held == nullptr) return std::nullopt;
    const auto versions = held->object_as<runtime::DataVersionVector>();
    if (!versions) return std::nullopt;
    std::optional<double> valid_until;
    if (const Value* until = result.find(runtime::VALID_UNTIL_ENTRY); until != nullptr && until->is_number()) {
        valid_until = until->as_double();
    }
    return runtime::CalculationContext(*versions, valid_until);
}

}  // namespace

VotingInspectorCore::VotingInspectorCore(CalculationChannel& channel,
                                         std::shared_ptr<runtime::CalculationRequestBuilder> builder,
                                         std::shared_ptr<const runtime::CalculationResultGate> gate,
                                         runtime::QueryStateStore* query_state,
                                         std::shared_ptr<runtime::DerivedResultCache> derived_results, Refresh refresh)
    : channel_(channel), builder_(std::move(builder)), gate_(std::move(gate)), refresh_(std::move(refresh)) {
    // Requests are built by the builder and judged by the gate, so both must refer to the same
    // versions. Without a builder no gate is needed.
    if (builder_ && (!gate_ || gate_->versions() != builder_->versions())) {
        throw ValueError(std::string(GLOBAL_PREVIEW_AUTHORITY));
    }
    // A store passed in is only borrowed and must outlive this object; without one, a private
    // store is created and owned here.
    if (query_state == nullptr) {
        own_query_state_ = std::make_unique<runtime::QueryStateStore>();
        query_state = own_query_state_.get();
    }
    query_state_ = query_state;
    calculator_ = std::make_shared<engine::VotingPreviewCalculator>(std::move(derived_results));
    channel_.on_ready([this](Value value, std::string error) { take_result(value, error); });
    // The reason is not used, since every refusal is answered the same way, by asking for fresh
    // evidence.
    channel_.on_outdated([this](const std::string& /*reason*/) {
        if (!closed_) request_evidence();
    });
}

std::string VotingInspectorCore::auto_item_text() const {
    // The label is the last one given: a snapshot without a label does not change the text.
    return std::string(last_label_ && *last_label_ == "All" ? AUTO_UNKNOWN_TARGET_TEXT : AUTO_TARGET_TEXT);
}

std::shared_ptr<const engine::PoolBatch> VotingInspectorCore::pools() const {
    return preview_ ? preview_->pools : nullptr;
}

std::map<std::int64_t, std::string> VotingInspectorCore::names() const {
    return preview_ ? preview_->names() : std::map<std::int64_t, std::string>{};
}

std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> VotingInspectorCore::opponents() const {
    return preview_ ? preview_->opponents : std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>{};
}

void VotingInspectorCore::clear_preview() { preview_.reset(); }

void VotingInspectorCore::set_snapshot(const Value& snapshot, const std::optional<std::string>& target_label,
                                       const std::optional<runtime::CalculationContext>& context) {
    if (closed_) return;
    if (target_label) last_label_ = target_label;

    const Value* voting = snapshot.find("voting");
    const Value payload = voting != nullptr ? *voting : Value();
    Value identity;
    if (!inspector_payload_empty(payload)) {
        // The held payload keeps its serial; any other object, even an equal
        // copy, is a new payload.
        const bool same_payload = !inspector_payload_empty(payload_) && payload.same(payload_);
        // With serial 3 held, the same object stays at 3 and a copy gets 4. An empty payload
        // leaves the counter alone, so a payload that follows it gets a new serial, even if it is
        // the object held before.
        const std::int64_t serial = same_payload ? payload_serial_ : payload_serial_ + 1;
        identity = Value::tuple({snapshot["publication_id"], serial});
    }
    // Without a label the target detected earlier stays in force.
    const std::string detected =
        target_label ? std::string(engine::target_group(*target_label)) : detected_target_;

    // While a refresh is pending, even identical input must calculate again; otherwise evidence
    // that comes back unchanged would never clear the flag.
    const bool unchanged = context == context_ && !refresh_pending_;
    context_ = context;
    if (unchanged && identity == identity_ && detected == detected_target_) return;

    if (!identity.is_null()) payload_serial_ = identity.at(1).as_int();
    payload_ = inspector_payload_empty(payload) ? Value() : payload;
    identity_ = identity;
    detected_target_ = detected;
    calculate(selected_);
}

// Needs a builder, which callers check first; the constructor guarantees that a gate comes with
// it. The time is taken from the builder's clock.
bool VotingInspectorCore::accepted_now(const runtime::CalculationContext& context) const {
    const std::optional<runtime::DataVersionVector>& versions = context.input_versions();
    const runtime::CalculationGateDecision decision =
        gate_->check(versions ? &*versions : nullptr, builder_->clock()(), context.valid_until());
    return decision.accepted;
}

void VotingInspectorCore::calculate(const std::optional<std::string>& selected) {
    if (closed_) return;
    // Kept for later snapshots, which calculate for the same selection again. None means following
    // the detected target.
    selected_ = selected;
    const std::string target = selected ? *selected : detected_target_;
    // Preview and votes go before any step that can fail, so figures of the previous target or
    // payload do not remain beside the new one.
    clear_preview();
    final_votes_ = Value::map({});
    channel_.invalidate();
    // With no payload there is no evidence to wait for, so a pending refresh is dropped as well.
    if (payload_.is_null()) {
        refresh_pending_ = false;
        return;
    }

    // The query is keyed by the payload's identity, not its content, so a new serial alone makes a
    // different query.
    const runtime::QuerySnapshotPtr query = query_state_->apply(
        std::string(GLOBAL_VOTING_SECTION),
        runtime::PageQuery::make({{"publication", identity_}, {"target", Value(target)}}));

    std::optional<runtime::DataVersionVector> versions;
    std::optional<double> deadline;
    if (builder_) {
        if (!context_) {
            request_evidence();
            return;
        }
        std::optional<runtime::CalculationRequest> request;
        try {
            std::vector<std::string> datasets;
            std::set<std::string> seen;
            if (context_->input_versions()) {
                for (const runtime::DatasetStamp& stamp : context_->input_versions()->stamps()) {
                    // Several stamps may name one dataset, and it is listed once, in order of
                    // first appearance: account, metadata, account gives account, metadata.
                    if (seen.insert(stamp.key().dataset()).second) datasets.push_back(stamp.key().dataset());
                }
            }
            const std::string region =
                context_->input_versions() ? context_->input_versions()->scope().region_scope() : std::string("ALL");
            const std::optional<runtime::CalculationContext> projected =
                runtime::project_context(context_, datasets, region);
            request.emplace(builder_->projection(std::string(GLOBAL_VOTING_SECTION), {*projected},
                                                 Value(std::static_pointer_cast<const Object>(query)),
                                                 GLOBAL_VOTING_PRIORITY));
        } catch (const runtime::ProjectionConflict&) {
            request_evidence();
            return;
        } catch (const TypeError& error) {
            // Only this message stands for missing provenance; other type errors are passed on.
            // The comparison is by text, so the thrown message and the constant must stay equal.
            if (std::string_view(error.what()) != runtime::EXPECTED_PROJECTION_PROVENANCE) throw;
            request_evidence();
            return;
        }
        // A successful projection does not show that the versions are still current, so outdated
        // evidence is caught here before work is spent on it.
        if (!accepted_now(request->context())) {
            request_evidence();
            return;
        }
        versions = request->context().input_versions();
        deadline = request->context().valid_until();
    }

    // Cleared only after the checks have passed. Until then the set flag keeps repeated failures
    // from calling the refresh callback again.
    refresh_pending_ = false;
    // The work captures copies and the shared calculator, not `this`.
    channel_.submit(
        [calculator = calculator_, payload = payload_, identity = identity_, target] {
            return Value::of(calculator->calculate(payload, identity, target));
        },
        std::move(versions), deadline);
}

void VotingInspectorCore::request_evidence() {
    if (closed_ || refresh_pending_) return;
    // Set before the callback runs, so a callback that hands in a snapshot right away finds the
    // refresh pending and gets a new calculation even for unchanged input.
    refresh_pending_ = true;
    channel_.invalidate();
    clear_preview();
    final_votes_ = Value::map({});
    if (refresh_) refresh_();
}

// More than a query: a failed check also drops preview and votes and asks for fresh evidence.
bool VotingInspectorCore::current() {
    if (closed_) return false;
    if (!builder_) return true;
    if (!context_ || !accepted_now(*context_)) {
        request_evidence();
        return false;
    }
    // The preview was submitted with the projected versions and deadline, so the channel's
    // retained result is checked in addition to the snapshot's context.
    if (preview_ && !channel_.retained_status().accepted) {
        request_evidence();
        return false;
    }
    return !refresh_pending_;
}

void VotingInspectorCore::take_result(const Value& value, const std::string& error) {
    if (closed_) return;
    if (!error.empty()) return;
    const auto preview = value.object_as<engine::VotingPreview>();
    if (!preview) return;
    // Stored before the check, so that `current` also covers the retained result and removes the
    // preview again if that is refused.
    preview_ = preview;
    (void)current();
}

void VotingInspectorCore::set_result(const std::optional<Value>& result) {
    if (closed_) return;
    if (result && builder_) {
        const std::optional<runtime::CalculationContext> provenance = inspector_result_provenance(*result);
        // Votes are taken only from a result calculated in exactly the snapshot's context. If both
        // lack provenance they compare equal, but `current` then fails for want of a context.
        if (provenance != context_ || !current()) {
            request_evidence();
            return;
        }
    }
    const Value* matrix = result ? result->find("matchup_matrix") : nullptr;
    final_votes_ = matrix != nullptr && !matrix->is_null() ? *matrix : Value::map({});
    // Also covers a call without a result, which skipped the check above; a failure here empties
    // the votes again.
    if (preview_) (void)current();
}

void VotingInspectorCore::close() {
    if (closed_) return;
    // Set before the channel closes, so a handler that still runs finds the inspector closed and
    // does nothing.
    closed_ = true;
    channel_.close();
}

}  // namespace lorvane::advisor
