#pragma once

// Everything the overlay shows as text for one snapshot, in one immutable
// value: the local player's card sections with the deck and hand counts, the
// visible insights and the secret candidates. The builder belongs to one
// owner (the overlay, on the GUI thread) and takes no lock: it hands back its
// previous result while the same snapshot and metadata values come back with
// equal options, and rebuilds the Standard secret pool only for a new
// metadata value.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "capture/live/card_sections.h"
#include "capture/live/overlay_snapshot.h"
#include "capture/live/secret_candidates.h"
#include "capture/live/tracker_insights.h"

namespace lorvane::capture {

struct TrackerPresentation {
    std::vector<CardSection> own_sections;
    std::int64_t deck_count = 0;  // the sum of the "deck" section's counts
    std::int64_t hand_count = 0;  // the local player's cards in HAND
    std::vector<TrackerInsight> insights;
    std::vector<SecretCandidates> secrets;
    friend bool operator==(const TrackerPresentation&, const TrackerPresentation&) = default;
};

class TrackerPresentationBuilder {
public:
    // The secret pool of the shipped generation policy, as of each call's date.
    TrackerPresentationBuilder();
    // A fixed date ("YYYY-MM-DD"; empty: the date of each call) and policy
    // file for the secret pool and candidates.
    TrackerPresentationBuilder(std::string today, std::optional<std::filesystem::path> policy);

    // A null snapshot reads as the empty one.
    [[nodiscard]] std::shared_ptr<const TrackerPresentation> build(std::shared_ptr<const OverlaySnapshot> snapshot,
                                                                   const Value& metadata,
                                                                   const InsightPreferences& preferences,
                                                                   const ManualExclusions& manual);

    // The pool kept for the last metadata value (null before the first build).
    [[nodiscard]] const SecretPool& pool() const noexcept { return pool_; }

private:
    std::string today_;
    std::optional<std::filesystem::path> policy_;

    std::shared_ptr<const OverlaySnapshot> last_snapshot_;
    Value last_metadata_;
    InsightPreferences last_preferences_;
    ManualExclusions last_manual_;
    std::shared_ptr<const TrackerPresentation> last_;

    Value pool_metadata_;
    SecretPool pool_;
};

}  // namespace lorvane::capture
