#pragma once

// CaptureEncoder: binds the match encoder to the current published card
// universe, the card catalog of the application's data and the hero class
// table.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "capture/encoding/detected_match_encoder.h"

namespace lorvane::cards {
class Catalog;
}

namespace lorvane::capture {

inline constexpr std::string_view UNIVERSE_REQUIRED_FOR_CAPTURE =
    "The current published card universe is required for capture";
inline constexpr std::string_view CACHED_CARD_STATE_NOT_VALIDATED = "Cached card state is not validated";

class CaptureEncoder {
public:
    // An encoder over the universe: its identity index takes the catalog's
    // aliases, dbf map (as metadata dbf ids) and card ids (as known cards),
    // its class rule is the catalog's deck_class, its heroes hero_classes().
    // No catalog: the shipped one (default_catalog). A null universe is a
    // ValueError UNIVERSE_REQUIRED_FOR_CAPTURE; the universe's validation
    // errors pass.
    [[nodiscard]] static std::shared_ptr<const DetectedMatchEncoder> make(
        std::shared_ptr<const cards::Catalog> catalog, const Value& universe,
        std::optional<std::string> patch_id = std::nullopt);

    // make over a card universe registry's "universe" and "patch_id" with the
    // shipped catalog. A registry whose "validated" is not true, or that has
    // no "universe", is a ValueError CACHED_CARD_STATE_NOT_VALIDATED.
    [[nodiscard]] static std::shared_ptr<const DetectedMatchEncoder> from_registry(const Value& registry);

    // The catalog of the shipped card data, read on first need and shared
    // read-only by the whole process. Its read errors pass (and the next call
    // tries again).
    [[nodiscard]] static std::shared_ptr<const cards::Catalog> default_catalog();
};

}  // namespace lorvane::capture
