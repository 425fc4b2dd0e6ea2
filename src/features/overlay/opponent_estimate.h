#pragma once

// The display-only estimate of the opponent's deck: the revealed original
// copies of the opponent against the published deck masks of the current
// catalog, with the identified deck's unseen cards.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "cards/classifier/classifier_model.h"

namespace lorvane::overlay {

inline constexpr std::string_view READ_WAITING = "Waiting for revealed cards";
inline constexpr std::string_view READ_NO_HERO = "Waiting for opponent hero";
inline constexpr std::string_view READ_OTHER_FORMAT = "No deck catalog for this format";
inline constexpr std::string_view READ_NO_CATALOG = "Deck catalog not available yet";
inline constexpr std::string_view READ_REVEAL_PREFIX = "Reveal ";
inline constexpr std::string_view READ_REVEAL_SUFFIX = " more original cards";
inline constexpr std::string_view READ_NO_MATCH = "No published deck matches yet";
inline constexpr std::string_view READ_ALTERNATIVES_SUFFIX = " decks still match · reveal more cards";
inline constexpr std::string_view READ_MATCH_SUFFIX = " revealed copies match";

struct OpponentRead {
    std::string class_name;
    std::string name;
    std::string message = std::string(READ_WAITING);
    std::int64_t seen = 0;
    std::int64_t matched = 0;
    std::int64_t alternatives = 0;
    std::vector<std::pair<std::string, std::int64_t>> inferred;
    friend bool operator==(const OpponentRead&, const OpponentRead&) = default;
};

class OpponentIdentifier {
public:
    OpponentIdentifier(Value registry, Value metadata);

    // The metadata enriched with the universe's cards it lacks; the same
    // value on every call.
    [[nodiscard]] const Value& metadata() const noexcept { return metadata_; }
    [[nodiscard]] const Value& registry() const noexcept { return registry_; }

    // Fails only when the hero class table cannot be read.
    [[nodiscard]] OpponentRead identify(const capture::OverlaySnapshot& snapshot) const;

private:
    Value registry_;
    Value metadata_;
    std::shared_ptr<const cards::ClassifierModelIndex> index_;
    std::unordered_map<std::string, std::size_t> card_index_;
    std::unordered_map<std::string, std::size_t> dbf_index_;
};

}  // namespace lorvane::overlay
