/*
 * Loads the exact lists of one archetype for one group and matches the answer to what is on
 * screen. `load` remembers result, group token and scope, ties the leased datasets to the result's
 * provenance and submits the engine call to the channel. `answer` compares that remembered context
 * with the current result and the page's groups, so a late answer is ignored. Only one context is
 * held: a newer load replaces the older one.
 */
#include "features/advisor/controller/variations.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/voting/exact_deck_estimator.h"
#include "features/advisor/controller/calculation_channel.h"
#include "features/advisor/controller/deck_preferences.h"
#include "features/advisor/controller/result_checks.h"
#include "runtime/calculation/result_gate.h"

namespace lorvane::advisor {

VariationScope variation_scope(const runtime::CalculationRequestBuilder& builder, std::int64_t global_serial) {
    const runtime::CalculationRequest request = builder.capture(
        "variation-scope", {std::string("metadata"), std::string(engine::CATALOG_EDITIONS_DATASET)}, Value(),
        std::string("ALL"));
    VariationScope scope;
    scope.global_serial = global_serial;
    // A dataset without a stamp in the lease leaves its revision at 0.
    for (const runtime::DatasetStamp& stamp : request.inputs()->versions().stamps()) {
        if (stamp.key().dataset() == "metadata") scope.metadata_revision = stamp.revision();
        if (stamp.key().dataset() == engine::CATALOG_EDITIONS_DATASET) scope.editions_revision = stamp.revision();
    }
    return scope;
}

Value scope_value(const VariationScope& scope) {
    return Value::tuple({Value(scope.global_serial), Value(scope.metadata_revision), Value(scope.editions_revision)});
}

// A missing or null version on either side never matches, so an edition without a version cannot
// be paired with a catalog that lacks one. Entries that are not maps are skipped.
Value catalog_edition_for(const Value& editions, const Value& published_deck_catalog) {
    if (!editions.is_sequence() || !published_deck_catalog.is_map()) return Value::map({});
    const Value* version = published_deck_catalog.find("classifier_version");
    if (version == nullptr || version->is_null()) return Value::map({});
    const std::string wanted = text_form(*version);
    for (const Value& edition : editions.items()) {
        if (!edition.is_map()) continue;
        const Value* candidate = edition.find("version");
        if (candidate != nullptr && !candidate->is_null() && text_form(*candidate) == wanted) return edition;
    }
    return Value::map({});
}

namespace {

// Gives a shared null for a missing key or a value that is no map, so lookups can be chained
// without checks. A found member is a reference into `map` and is valid only as long as that map
// is.
const Value& variation_member(const Value& map, std::string_view key) {
    static const Value none;
    if (!map.is_map()) return none;
    const Value* found = map.find(key);
    return found != nullptr ? *found : none;
}

// Callers can take `items()` of the outcome without checking the type first.
Value variation_seq(const Value& value) { return value.is_sequence() ? value : Value::list({}); }

// Integers are read directly, without a detour through double. Other numbers lose their fraction,
// so 2.9 becomes 2; anything else counts as 0.
std::int64_t variation_risk(const Value& result) {
    const Value& risk = variation_member(result, "risk_acceptance");
    if (risk.is_int()) return risk.as_int();
    if (risk.is_number()) return static_cast<std::int64_t>(risk.as_double());
    return 0;
}

}  // namespace

VariationController::VariationController(Services services) : services_(std::move(services)) {}

Value VariationController::scope(const Value& global_snapshot) {
    // Only the latest snapshot is held. For two different objects handed in as A, A, B, A, the
    // serial goes 1, 1, 2, 3: coming back to A raises it again.
    if (!global_snapshot.same(held_global_)) {
        held_global_ = global_snapshot;
        ++global_serial_;
    }
    return scope_value(variation_scope(services_.builder, global_serial_));
}

void VariationController::load(const Value& result, std::int64_t token, const std::string& deck,
                               const Value& global_snapshot) {
    if (closed_) return;
    const Value& ticket = variation_member(result, "_exact_query_id");
    if (!ticket.is_int()) return;
    const Value now_scope = scope(global_snapshot);
    // A repeat is dropped only while the channel is still running. Once it has finished, the same
    // request loads again.
    if (context_ && context_->result.same(result) && context_->token == token && context_->scope == now_scope &&
        services_.channel.running()) {
        return;
    }
    // Set before anything is submitted, so an answer to an earlier load is from now on judged
    // against this group and result.
    context_ = Context{result, token, now_scope};

    const std::optional<runtime::CalculationContext> provenance = result_provenance(result);
    // The datasets are leased for the region the result was calculated in; without input versions,
    // for "ALL".
    const std::string region = provenance && provenance->input_versions()
                                   ? provenance->input_versions()->scope().region_scope()
                                   : std::string("ALL");
    std::optional<runtime::CalculationRequest> request;
    request.emplace(services_.builder.capture(std::string(ADVISOR_VARIATIONS_KEY),
                                              {std::string("account"), std::string("universe"),
                                               std::string("metadata"), std::string(engine::CATALOG_EDITIONS_DATASET)},
                                              Value(), region));
    if (provenance) {
        // Dropping the context makes `answer` ignore whatever an earlier load still delivers, and
        // keeps the next `load` from taking this one for a repeat.
        const auto refuse = [this] {
            context_.reset();
            services_.port.request_derived_sources();
        };
        try {
            // Ties the datasets leased just now to the versions the result was built from; a
            // conflict means the two cannot be combined.
            runtime::CalculationRequest joined = services_.builder.inherit(*request, *provenance);
            request.emplace(std::move(joined));
        } catch (const runtime::ProjectionConflict&) {
            refuse();
            return;
        }
        const auto& versions = request->context().input_versions();
        // A join can succeed and still be out of date or past its deadline, so the gate is asked
        // before any work is submitted.
        if (!services_.gate.check(versions ? &*versions : nullptr, services_.now(), request->context().valid_until())
                 .accepted) {
            refuse();
            return;
        }
    }
    const auto editions = request->inputs()
                              ->source(std::string(engine::CATALOG_EDITIONS_DATASET))
                              .object_as<engine::CatalogEditionSnapshot>();
    // With no editions or no matching one, the lookup ends in an empty map and the entries in an
    // empty list. The work is still submitted, with nothing from the catalog.
    const Value edition = catalog_edition_for(editions ? editions->editions : Value::list({}),
                                              variation_member(result, "published_deck_catalog"));
    const Value extended = variation_seq(variation_member(edition, "extended_entries"));
    std::vector<Value> entries =
        engine::archetype_variations(std::span<const Value>(extended.items().data(), extended.size()), deck);
    const Value distribution = variation_seq(variation_member(result, "distribution"));
    const std::int64_t risk = variation_risk(result);
    const std::int64_t held_ticket = ticket.as_int();
    std::shared_ptr<engine::AdvisorCalculator> core = services_.calculator;
    // The work owns its inputs and does not capture `this`, so it never touches the controller,
    // which belongs to the owner's thread. The span passed on below points into the captured
    // `distribution`, which lives as long as the closure.
    runtime::ChannelOperation work = [core, held_ticket, entries = std::move(entries), distribution, risk]() -> Value {
        return core->variation_choices(held_ticket, entries,
                                       std::span<const Value>(distribution.items().data(), distribution.size()), risk);
    };
    if (provenance) {
        services_.channel.submit(std::move(work), request->context().input_versions(),
                                 request->context().valid_until());
    } else {
        // A result without provenance has no versions or deadline to hold the answer against.
        services_.channel.submit(std::move(work), std::nullopt, std::nullopt);
    }
}

VariationAnswer VariationController::answer(const Value& choices, const std::string& error,
                                            const Value& current_result) {
    VariationAnswer answer;
    if (closed_ || !context_) return answer;
    // Checked before the error, so a failure for a replaced result or a vanished group is ignored
    // too and sets no status.
    if (!context_->result.same(current_result) || !services_.port.has_group(context_->token)) return answer;
    if (!error.empty()) {
        answer.kind = VariationAnswer::Kind::failed;
        answer.status = std::string(VARIATIONS_FAILED) + error;
        return answer;
    }
    answer.kind = VariationAnswer::Kind::choices;
    answer.token = context_->token;
    answer.scope = context_->scope;
    // Anything but a sequence is handed on as an empty list.
    answer.choices = variation_seq(choices);
    return answer;
}

}  // namespace lorvane::advisor
