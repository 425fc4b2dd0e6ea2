#pragma once

// CaptureEncoder: binds the match encoder to the current published card
// universe, the card catalog of the application's data and the hero class
// table.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "capture/encoding/detected_match_encoder.h"

namespace lorvane::cards {
class Catalog;
class CardIdentityIndex;
}  // namespace lorvane::cards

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

    // A registry's universe indexed ahead of the catalog (on any thread, while
    // the catalog loads), or the error indexing it raised, kept for its place.
    // Used up by the encoder made with it, so it is moved, never copied.
    class PreparedUniverse {
    public:
        PreparedUniverse() = default;
        PreparedUniverse(PreparedUniverse&&) noexcept = default;
        PreparedUniverse& operator=(PreparedUniverse&&) noexcept = default;
        PreparedUniverse(const PreparedUniverse&) = delete;
        PreparedUniverse& operator=(const PreparedUniverse&) = delete;
        ~PreparedUniverse() = default;

    private:
        friend class CaptureEncoder;
        Value universe_;
        std::shared_ptr<cards::CardIdentityIndex> index_;
        std::exception_ptr failure_;
    };
    // Never throws: an error is kept for from_registry to raise.
    [[nodiscard]] static PreparedUniverse prepare_universe(const Value& registry) noexcept;
    // from_registry(registry) with the universe prepared ahead: the same
    // encoder, or the same error at the same step (the universe's own errors
    // after the catalog's). A preparation of another universe is not used.
    [[nodiscard]] static std::shared_ptr<const DetectedMatchEncoder> from_registry(const Value& registry,
                                                                                 PreparedUniverse prepared);

private:
    static std::shared_ptr<const DetectedMatchEncoder> make_prepared(std::shared_ptr<const cards::Catalog> catalog,
                                                                     const Value& universe,
                                                                     std::optional<std::string> patch_id,
                                                                     PreparedUniverse prepared);

public:
    // The catalog of the shipped card data, read on first need and shared
    // read-only by the whole process. Its read errors pass (and the next call
    // tries again).
    [[nodiscard]] static std::shared_ptr<const cards::Catalog> default_catalog();
};

}  // namespace lorvane::capture
