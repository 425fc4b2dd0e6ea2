/*
 * Assembles what the overlay shows from a snapshot, metadata, preferences and manual exclusions.
 * The last result is returned again while these inputs match, and the secret pool has its own
 * cache tied to the metadata, so a new snapshot alone does not rebuild it.
 */
#include "capture/live/tracker_presentation.h"

#include <utility>

namespace lorvane::capture {

namespace {

constexpr std::string_view PRESENTATION_HAND_ZONE = "HAND";

}  // namespace

TrackerPresentationBuilder::TrackerPresentationBuilder() = default;

TrackerPresentationBuilder::TrackerPresentationBuilder(std::string today, std::optional<std::filesystem::path> policy)
    : today_(std::move(today)), policy_(std::move(policy)) {}

std::shared_ptr<const TrackerPresentation> TrackerPresentationBuilder::build(
    std::shared_ptr<const OverlaySnapshot> snapshot, const Value& metadata, const InsightPreferences& preferences,
    const ManualExclusions& manual) {
    if (!snapshot) snapshot = OverlaySnapshot::empty();
    // Snapshots are compared by pointer, so changed contents must arrive in a new object.
    if (last_ && snapshot == last_snapshot_ && metadata.same(last_metadata_) && preferences == last_preferences_ &&
        manual == last_manual_) {
        return last_;
    }

    const std::string today = today_.empty() ? local_date_today() : today_;
    if (!pool_ || !metadata.same(pool_metadata_)) {
        pool_ = policy_ ? standard_secret_pool(metadata, today, *policy_) : standard_secret_pool(metadata, today);
        pool_metadata_ = metadata;
    }

    const OverlaySnapshot& s = *snapshot;
    auto presentation = std::make_shared<TrackerPresentation>();
    presentation->own_sections = own_card_sections(s, metadata);
    for (const CardSection& section : presentation->own_sections) {
        if (section.key != DECK_SECTION) continue;
        // Sums copies, not rows: rows of 2 and 1 add 3.
        for (const SectionRow& row : section.rows) presentation->deck_count += row.count;
    }
    // Without this check, cards with player 0 would count as the hand while the local player is
    // unknown.
    if (s.local_player != 0) {
        for (const TrackedCard& card : s.cards) {
            if (card.player == s.local_player && card.zone == PRESENTATION_HAND_ZONE) ++presentation->hand_count;
        }
    }
    presentation->insights = visible_insights(build_tracker_insights(s, metadata), preferences, s.local_player);
    presentation->secrets = standard_secret_candidates(s, metadata, manual, pool_, today);

    // Stored only once everything is built, so an exception earlier leaves the previous inputs and
    // result paired.
    last_snapshot_ = std::move(snapshot);
    last_metadata_ = metadata;
    last_preferences_ = preferences;
    last_manual_ = manual;
    last_ = std::move(presentation);
    return last_;
}

}  // namespace lorvane::capture
