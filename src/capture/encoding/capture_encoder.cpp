/*
 * Builds match encoders from a card universe and a catalog. Each route ends in make_prepared,
 * which picks between an identity index built earlier by prepare_universe and a new one built on
 * the spot. Indexing can thus be done ahead of time, while its errors still surface only when the
 * encoder is made. Callers that pass no catalog share one process-wide instance, created under a
 * lock on first use.
 */
#include "capture/encoding/capture_encoder.h"

#include <mutex>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "capture/encoding/hero_classes.h"
#include "cards/catalog/catalog.h"

namespace lorvane::capture {

std::shared_ptr<const cards::Catalog> CaptureEncoder::default_catalog() {
    static std::mutex lock;
    // Never destroyed: the capture thread may still copy it while the process
    // ends through exit() (Qt calls it when the display connection breaks).
    static std::shared_ptr<const cards::Catalog>& catalog = *new std::shared_ptr<const cards::Catalog>();
    const std::lock_guard guard(lock);
    // If construction throws, the pointer stays null and the next call tries again. The returned
    // copy is made while the lock is still held.
    if (!catalog) catalog = std::make_shared<const cards::Catalog>();
    return catalog;
}

namespace {

// The universe a registry's encoder is made over; CACHED_CARD_STATE_NOT_VALIDATED
// when it has none or is not validated.
const Value& registry_universe(const Value& registry) {
    const Value* universe = registry.find("universe");
    // Only the boolean true passes: a missing member reads as null, and an integer 1 never equals
    // a bool. The returned reference points into the registry, which must outlive its use.
    if (!(registry["validated"] == Value(true)) || universe == nullptr || universe->is_null()) {
        throw ValueError(std::string(CACHED_CARD_STATE_NOT_VALIDATED));
    }
    return *universe;
}

std::optional<std::string> registry_patch_id(const Value& registry) {
    const Value& patch = registry["patch_id"];
    // A patch id of any other kind, or none at all, leaves the encoder without one instead of
    // failing.
    if (patch.is_string() || patch.is_int()) return text_form(patch);
    return std::nullopt;
}

}  // namespace

std::shared_ptr<const DetectedMatchEncoder> CaptureEncoder::make(std::shared_ptr<const cards::Catalog> catalog,
                                                                 const Value& universe,
                                                                 std::optional<std::string> patch_id) {
    return make_prepared(std::move(catalog), universe, std::move(patch_id), PreparedUniverse());
}

std::shared_ptr<const DetectedMatchEncoder> CaptureEncoder::make_prepared(std::shared_ptr<const cards::Catalog> catalog,
                                                                          const Value& universe,
                                                                          std::optional<std::string> patch_id,
                                                                          PreparedUniverse prepared) {
    if (universe.is_null()) throw ValueError(std::string(UNIVERSE_REQUIRED_FOR_CAPTURE));
    if (!catalog) catalog = default_catalog();
    std::shared_ptr<const cards::CardIdentityIndex> identities;
    // The match is by identity, not content: an equal universe held in another container gets a
    // fresh index. A default PreparedUniverse has neither index nor failure, so it also takes the
    // other branch.
    if (prepared.universe_.same(universe) && (prepared.index_ || prepared.failure_)) {
        if (prepared.failure_) std::rethrow_exception(prepared.failure_);
        // The prepared index is handed over as an rvalue and may be emptied, so a
        // PreparedUniverse, or a copy sharing its index, should serve one encoder only.
        identities = std::make_shared<const cards::CardIdentityIndex>(
            std::move(*prepared.index_).with_catalog(catalog->aliases, catalog->dbf, catalog->card_ids));
    } else {
        identities = std::make_shared<const cards::CardIdentityIndex>(universe, catalog->aliases, catalog->dbf,
                                                                      catalog->card_ids);
    }
    // Capturing the shared pointer by value keeps the catalog alive as long as the resolver.
    cards::DeckClassResolver deck_class = [catalog](const std::vector<std::string>& cards, std::int64_t hero_dbf) {
        return catalog->deck_class(cards, hero_dbf);
    };
    return std::make_shared<const DetectedMatchEncoder>(std::move(identities), std::move(deck_class), hero_classes(),
                                                        std::move(patch_id));
}

std::shared_ptr<const DetectedMatchEncoder> CaptureEncoder::from_registry(const Value& registry) {
    return from_registry(registry, PreparedUniverse());
}

CaptureEncoder::PreparedUniverse CaptureEncoder::prepare_universe(const Value& registry) noexcept {
    PreparedUniverse prepared;
    const Value* universe = registry.find("universe");
    // A registry from_registry refuses first, or a null universe, is left to it.
    if (!(registry["validated"] == Value(true)) || universe == nullptr || universe->is_null()) return prepared;
    // Holding the universe keeps its container alive, so its address cannot be reused by another
    // one before make_prepared compares identities.
    prepared.universe_ = *universe;
    try {
        prepared.index_ = std::make_shared<cards::CardIdentityIndex>(*universe);
    } catch (...) {
        // This function is noexcept, so an escaping exception would end the process. It is stored
        // instead, and make_prepared rethrows it to whoever asks for the encoder.
        prepared.failure_ = std::current_exception();
    }
    return prepared;
}

std::shared_ptr<const DetectedMatchEncoder> CaptureEncoder::from_registry(const Value& registry,
                                                                          PreparedUniverse prepared) {
    // Validation comes first, so a refused registry raises its own error before any prepared
    // failure can.
    const Value& universe = registry_universe(registry);
    return make_prepared({}, universe, registry_patch_id(registry), std::move(prepared));
}

}  // namespace lorvane::capture
