/*
 * Turns an archetype name into a representative deck and remembers the answer. The resolver
 * combines a registry it holds itself with card and hero data read from the repository's current
 * snapshot. Cached answers depend on both, so a new registry clears the cache directly, while a
 * metadata change is noticed in resolve by comparing revisions.
 */
#include "cards/decks/deck_tools.h"

#include <array>
#include <utility>

#include "base/words.h"

namespace lorvane::cards {

namespace {

const std::array<std::string, 2> RESOLVER_CLEARED_VIEWS{"deck", "heroes"};

std::shared_ptr<MetadataCatalogRepository> repository_or_new(const std::filesystem::path& root,
                                                             std::shared_ptr<MetadataCatalogRepository> repository) {
    return repository ? std::move(repository) : std::make_shared<MetadataCatalogRepository>(root);
}

Value registry_or_empty(Value registry) { return registry.is_null() ? Value::map({}) : std::move(registry); }

}  // namespace

// repository_ is built from root_, which works because root_ is declared, and so initialised,
// first.
DeckResolver::DeckResolver(std::filesystem::path root, Value registry,
                           std::shared_ptr<MetadataCatalogRepository> repository)
    : root_(std::move(root)),
      registry_(registry_or_empty(std::move(registry))),
      repository_(repository_or_new(root_, std::move(repository))) {
    reload_metadata();
}

void DeckResolver::set_registry(Value registry) {
    registry_ = registry_or_empty(std::move(registry));
    // The snapshot revision says nothing about the registry, so resolve would not notice this
    // change by itself.
    cache_.clear();
}

void DeckResolver::reload_metadata() {
    const auto snapshot = repository_->reload(true, RESOLVER_CLEARED_VIEWS);
    cache_.clear();
    // Recording the revision of the reloaded snapshot spares the next resolve a needless clearing.
    revision_ = snapshot->revision;
}

Value DeckResolver::metadata() const { return repository_->store()->snapshot()->deck->cards; }

// The cache is left alone; resolve drops it once the snapshot shows another revision.
void DeckResolver::set_metadata(const Value& cards) { (void)repository_->store()->replace_view("deck", cards); }

Value DeckResolver::heroes_by_class() const { return repository_->store()->snapshot()->heroes; }

void DeckResolver::set_heroes_by_class(const Value& heroes) { (void)repository_->store()->replace_heroes(heroes); }

RepresentativePtr DeckResolver::resolve(std::string_view name) {
    // One snapshot serves the whole call, so the revision check, cards and heroes agree.
    const auto snapshot = repository_->store()->snapshot();
    if (snapshot->revision != revision_) {
        cache_.clear();
        revision_ = snapshot->revision;
    }
    std::string key = name_key(name);
    if (key.empty()) return nullptr;
    if (const auto cached = cache_.find(key); cached != cache_.end()) return cached->second;

    std::optional<DeckCandidate> candidate = real_candidate(name, registry_);
    // Seeds are tried only when no real candidate exists. A real one whose mask fails to build
    // gives null, not the seed.
    if (!candidate) candidate = seed_candidate(name, registry_);
    RepresentativePtr representative =
        build_representative(candidate, registry_, snapshot->deck->cards, snapshot->heroes);
    cache_.emplace(std::move(key), representative);
    return representative;
}

LoadedCardMetadata load_card_metadata(const std::filesystem::path& root,
                                      std::shared_ptr<MetadataCatalogRepository> repository) {
    const auto snapshot = repository_or_new(root, std::move(repository))->reload();
    return {snapshot->deck->cards, snapshot->heroes};
}

}  // namespace lorvane::cards
