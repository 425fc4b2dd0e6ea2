/*
 * Builds the deck catalog from the two sources a request captured, joins its context with that of
 * a recipe result, and makes requests the gate has accepted. The results fit together in that
 * order: a catalog's context feeds tournament_context, a context feeds tournament_request, and the
 * accepted request feeds tournament_submit_options. The only state kept between calls is the
 * edition in TournamentCatalogCache. Refusals leave as exceptions, a TypeError for a request
 * without captured inputs and a ProjectionConflict for provenance or the gate.
 */
#include "features/tournament/tournament_inputs.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "account/published/published_artifact_state.h"
#include "base/text.h"
#include "cards/decks/representative_decks.h"
#include "cards/metadata/card_metadata.h"
#include "engine/catalog/catalog_editions.h"

namespace lorvane::tournament {
namespace {

// The edition's inputs from one captured request only.
engine::EditionDecks captured_resolver(Value registry, const cards::CardMetadataSnapshot* metadata) {
    // Both maps start empty, so null metadata or metadata without a deck view still gives a
    // resolver; nothing is refused here.
    engine::EditionDecks decks;
    Value cards_by_id = Value::map({});
    Value heroes = Value::map({});
    if (metadata != nullptr) {
        if (metadata->deck) cards_by_id = metadata->deck->cards;
        if (metadata->heroes.is_map()) heroes = metadata->heroes;
    }
    decks.metadata = cards_by_id;
    for (const auto& [class_name, hero] : heroes.as_map()) {
        // A hero whose value does not read as an integer is left out, so its class has no entry.
        if (const std::optional<std::int64_t> dbf = read_int(hero)) decks.heroes_by_class.emplace(class_name, *dbf);
    }
    // The lambda holds the registry, cards and heroes by value because it outlives this call;
    // references would dangle once decks is returned.
    decks.resolve = [registry = std::move(registry), cards_by_id, heroes](std::string_view name) -> Value {
        std::optional<cards::DeckCandidate> candidate = cards::real_candidate(name, registry);
        // The seed candidate is asked only when there is no real one. An empty Value means the
        // name has no deck.
        if (!candidate) candidate = cards::seed_candidate(name, registry);
        if (!candidate) return {};
        const cards::RepresentativePtr deck = cards::build_representative(candidate, registry, cards_by_id, heroes);
        if (!deck) return {};
        return Value::map({{"cards", deck->cards},
                           {"deck_code", deck->deck_code ? Value(*deck->deck_code) : Value()},
                           {"class_name", deck->class_name}});
    };
    return decks;
}

}  // namespace

TournamentCatalog tournament_catalog(const runtime::CalculationRequest& request) {
    if (!request.inputs()) throw TypeError(std::string(runtime::EXPECTED_VERSIONED_INPUT_SOURCES));
    const runtime::SnapshotLease& lease = *request.inputs();
    const Value registry = account::PublishedSnapshots::of(lease.source(std::string("universe"))).registry;
    const auto metadata = lease.source(std::string("metadata")).object_as<cards::CardMetadataSnapshot>();
    const Value edition = engine::edition_from_registry(registry, captured_resolver(registry, metadata.get()));
    return TournamentCatalog{edition["entries"], edition["version"], request.context()};
}

TournamentCatalog TournamentCatalogCache::catalog(const runtime::CalculationRequest& request) {
    if (!request.inputs()) throw TypeError(std::string(runtime::EXPECTED_VERSIONED_INPUT_SOURCES));
    const runtime::SnapshotLease& lease = *request.inputs();
    const Value registry = account::PublishedSnapshots::of(lease.source(std::string("universe"))).registry;
    auto metadata = lease.source(std::string("metadata")).object_as<cards::CardMetadataSnapshot>();
    // Metadata is compared by pointer, and holding the shared_ptr keeps its address from being
    // reused by a newer snapshot. held_ is needed because null metadata would otherwise equal the
    // member's initial null.
    if (!held_ || !registry.same(registry_) || metadata != metadata_) {
        const Value edition = engine::edition_from_registry(registry, captured_resolver(registry, metadata.get()));
        // The members change only after the edition was built, so a build that throws leaves the
        // previous edition with its own keys.
        registry_ = registry;
        metadata_ = std::move(metadata);
        entries_ = edition["entries"];
        version_ = edition["version"];
        held_ = true;
        ++builds_;
    }
    return TournamentCatalog{entries_, version_, request.context()};
}

runtime::CalculationContext tournament_context(const runtime::CalculationContext& catalog,
                                               const std::optional<runtime::CalculationContext>& recipe) {
    if (!recipe || !recipe->input_versions()) throw runtime::ProjectionConflict(std::string(RECIPE_PROVENANCE_MISSING));
    std::vector<std::string> datasets;
    std::set<std::string> seen;
    for (const runtime::DatasetStamp& stamp : recipe->input_versions()->stamps()) {
        // Several stamps may name one dataset: A, B, A gives A, B in first-seen order.
        if (seen.insert(stamp.key().dataset()).second) datasets.push_back(stamp.key().dataset());
    }
    const std::optional<runtime::CalculationContext> projected = runtime::project_context(recipe, datasets, "ALL");
    return runtime::combine_contexts({catalog, *projected});
}

std::optional<runtime::CalculationRequest> tournament_request(const runtime::CalculationRequestBuilder* builder,
                                                              const runtime::CalculationResultGate& gate,
                                                              std::string section,
                                                              const std::optional<runtime::CalculationContext>& context,
                                                              const Value& query) {
    if (builder == nullptr) return std::nullopt;
    runtime::CalculationRequest request =
        builder->tournament(std::move(section), context.value_or(runtime::CalculationContext()), query);
    const std::optional<runtime::DataVersionVector>& versions = request.context().input_versions();
    // The gate gets the clock's reading at this moment, and a null pointer when the context
    // carries no versions.
    const runtime::CalculationGateDecision decision =
        gate.check(versions ? &*versions : nullptr, builder->clock()(), request.context().valid_until());
    if (!decision.accepted) throw runtime::ProjectionConflict(decision.reason);
    return request;
}

SubmitOptions tournament_submit_options(const std::optional<runtime::CalculationRequest>& request) {
    // Without a request all three fields stay unset, the state empty() reports.
    if (!request) return {};
    return SubmitOptions{request->context().input_versions(), request->context().valid_until(), request->priority()};
}

}  // namespace lorvane::tournament
