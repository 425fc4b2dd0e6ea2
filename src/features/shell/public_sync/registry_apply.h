#pragma once

// Installing a card-universe registry in the window: the fixed sequence of
// its effects on the local store, the deck resolver, capture, the pages and
// the Fealt state, each effect behind the window's port, with the operation
// log lines written here. GUI thread only.

#include <filesystem>
#include <string>

#include "base/value.h"

namespace lorvane::shell {

class RegistryApplyPort {
public:
    virtual ~RegistryApplyPort() = default;

    [[nodiscard]] virtual std::filesystem::path profile_root() const = 0;
    // Card numbers filled in from the local card index.
    [[nodiscard]] virtual Value hydrate(const Value& registry) = 0;
    // The Fealt state's scope and its binding.
    [[nodiscard]] virtual Value fealt_scope_id() const = 0;
    [[nodiscard]] virtual std::string fealt_scope_uid() const = 0;
    virtual void invalidate_fealt_refresh() = 0;
    virtual void bind_fealt_scope(const Value& universe_id, const std::string& universe_uid) = 0;
    // Commits the registry to the publication state (not coherent) and
    // answers the committed, frozen registry.
    [[nodiscard]] virtual Value commit_registry(const Value& registry) = 0;
    // The account store's cached registry, and its replacement.
    [[nodiscard]] virtual Value cached_registry() const = 0;
    virtual void cache_registry(const Value& registry) = 0;
    // Recovery of stored capture errors, and the store's patch re-check.
    virtual void retry_capture_errors(const Value& registry) = 0;
    virtual void recheck_patch_invalidations(const Value& registry) = 0;
    // Stored history relabelled and display classifications refreshed.
    virtual void relabel_history(const Value& registry) = 0;
    virtual void set_resolver_registry(const Value& registry) = 0;
    // The tournament planner's evidence marked pending, its work cancelled.
    virtual void pause_tournament_planner() {}
    // Every extension page gets the current Advisor result and the registry.
    virtual void update_extensions(const Value& registry) { (void)registry; }
    // A new capture encoder and the resolver's metadata reloaded.
    virtual void rebuild_card_runtime(const Value& registry) = 0;
    // The catalog library and the tournament planner, where they exist.
    virtual void update_catalog_and_planner(const Value& registry) { (void)registry; }
    [[nodiscard]] virtual Value global_snapshot() const = 0;
    // The Global snapshot forgotten and "global_cascade" cached as {}.
    virtual void drop_global_snapshot() = 0;
    // The Cards page: rebuilt for changed cards, else its deck analysis.
    virtual void rebuild_cards_page(const Value& registry) { (void)registry; }
    virtual void update_cards_deck_analysis(const Value& registry) { (void)registry; }
    // The publication inspector, when it exists.
    [[nodiscard]] virtual bool has_published_meta() const { return false; }
    virtual void published_meta_registry(const Value& registry) { (void)registry; }
    // Whether the universe boundary awaits setup for this registry, and the
    // 0 ms reopening of the setup.
    [[nodiscard]] virtual bool setup_ready(const Value& registry) const = 0;
    virtual void schedule_universe_setup() = 0;
};

// The registry installed in order (an empty or missing one is ignored);
// answers whether the cards changed. Failures of the port propagate.
bool apply_registry(RegistryApplyPort& port, const Value& registry, bool force_card_refresh = false);

}  // namespace lorvane::shell
