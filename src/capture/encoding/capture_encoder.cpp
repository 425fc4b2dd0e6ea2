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
    if (!catalog) catalog = std::make_shared<const cards::Catalog>();
    return catalog;
}

std::shared_ptr<const DetectedMatchEncoder> CaptureEncoder::make(std::shared_ptr<const cards::Catalog> catalog,
                                                                 const Value& universe,
                                                                 std::optional<std::string> patch_id) {
    if (universe.is_null()) throw ValueError(std::string(UNIVERSE_REQUIRED_FOR_CAPTURE));
    if (!catalog) catalog = default_catalog();
    auto identities =
        std::make_shared<const cards::CardIdentityIndex>(universe, catalog->aliases, catalog->dbf, catalog->card_ids);
    cards::DeckClassResolver deck_class = [catalog](const std::vector<std::string>& cards, std::int64_t hero_dbf) {
        return catalog->deck_class(cards, hero_dbf);
    };
    return std::make_shared<const DetectedMatchEncoder>(std::move(identities), std::move(deck_class), hero_classes(),
                                                        std::move(patch_id));
}

std::shared_ptr<const DetectedMatchEncoder> CaptureEncoder::from_registry(const Value& registry) {
    const Value* universe = registry.find("universe");
    if (!(registry["validated"] == Value(true)) || universe == nullptr || universe->is_null()) {
        throw ValueError(std::string(CACHED_CARD_STATE_NOT_VALIDATED));
    }
    const Value& patch = registry["patch_id"];
    std::optional<std::string> patch_id;
    if (patch.is_string() || patch.is_int()) patch_id = text_form(patch);
    return make({}, *universe, std::move(patch_id));
}

}  // namespace lorvane::capture
