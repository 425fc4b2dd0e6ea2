/*
 * Works out which cards remain in the local player's deck, and drops cards of non-playable types
 * from a snapshot. The remaining counts start from the decoded deck code and are adjusted by the
 * tracked cards; when there is no usable list, or the result contradicts what is tracked, the
 * tracked deck cards are counted directly. Filtering and counting are separate calls, so a caller
 * that wants filtered counts must filter first.
 */
#include "capture/live/deck_tracking.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "capture/live/card_fields.h"
#include "capture/live/main_deck.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view DECK_ZONE = "DECK";
constexpr std::string_view DBF_PREFIX = "DBF:";

std::string_view text_field(const Value& metadata, std::string_view card_id, std::string_view field) noexcept {
    return card_fields::text(metadata, card_id, field);
}

// Kept when the type is empty or playable.
bool keeps(std::string_view type) noexcept { return type.empty() || is_playable_card_type(type); }

// Counts in the order first counted.
class Counts {
public:
    // The returned reference lasts until the next new id, because adding an entry can move the
    // vector's storage.
    std::int64_t& operator[](const std::string& id) {
        const auto [at, added] = index_.try_emplace(id, entries_.size());
        if (added) entries_.emplace_back(id, 0);
        return entries_[at->second].second;
    }
    [[nodiscard]] std::int64_t total() const noexcept {
        std::int64_t sum = 0;
        for (const auto& entry : entries_) sum += entry.second;
        return sum;
    }
    std::vector<std::pair<std::string, std::int64_t>> take() { return std::move(entries_); }
    std::vector<std::pair<std::string, std::int64_t>>& entries() noexcept { return entries_; }

private:
    std::vector<std::pair<std::string, std::int64_t>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

// A null or unaffected snapshot comes back as the same pointer, without a copy; otherwise the
// caller gets a filtered copy and the input stays untouched.
std::shared_ptr<const OverlaySnapshot> filter_card_snapshot(const std::shared_ptr<const OverlaySnapshot>& snapshot,
                                                            const Value& metadata) {
    if (!snapshot) return snapshot;
    const OverlaySnapshot& s = *snapshot;
    const auto card_kept = [&](const TrackedCard& card) {
        return keeps(!card.card_type.empty() ? std::string_view(card.card_type)
                                             : text_field(metadata, card.card_id, "type"));
    };
    // Lets an observed row use the type of the tracked card with the same entity id before the
    // metadata type.
    std::unordered_map<std::int64_t, std::string_view> live_types;
    for (const TrackedCard& card : s.cards) {
        if (!card.card_type.empty()) live_types.emplace(card.entity_id, card.card_type);
    }
    const auto observed_kept = [&](const ObservedCard& row) {
        const auto live = live_types.find(row.entity_id);
        return keeps(live != live_types.end() ? live->second : text_field(metadata, row.card_id, "type"));
    };
    const auto evidence_kept = [&](const std::string& card_id) { return keeps(text_field(metadata, card_id, "type")); };

    const bool unchanged = std::all_of(s.cards.begin(), s.cards.end(), card_kept) &&
                           std::all_of(s.observed.begin(), s.observed.end(), observed_kept) &&
                           std::all_of(s.opponent_evidence.begin(), s.opponent_evidence.end(), evidence_kept);
    if (unchanged) return snapshot;

    auto copy = std::make_shared<OverlaySnapshot>(s);
    // live_types views the strings of s, not of the copy, so erasing cards here does not disturb
    // the check of the observed rows below.
    std::erase_if(copy->cards, [&](const TrackedCard& c) { return !card_kept(c); });
    std::erase_if(copy->observed, [&](const ObservedCard& c) { return !observed_kept(c); });
    std::erase_if(copy->opponent_evidence, [&](const std::string& c) { return !evidence_kept(c); });
    return copy;
}

std::vector<std::pair<std::string, std::int64_t>> remaining_cards(const OverlaySnapshot& snapshot,
                                                                  const Value& metadata) {
    const std::int64_t local = snapshot.local_player;
    // Cards whose metadata names the same art_id are counted under that one id.
    const auto display = [&](const std::string& card_id) -> std::string {
        const std::string_view art = text_field(metadata, card_id, "art_id");
        return art.empty() ? card_id : std::string(art);
    };
    // The original owner counts too, so a starting card that passed to another player is still
    // taken off the list.
    const auto is_own = [&](const TrackedCard& c) { return local != 0 && (c.player == local || c.original_owner == local); };
    const auto in_deck = [&](const TrackedCard& c) { return local != 0 && c.player == local && c.zone == DECK_ZONE; };
    const auto physical_count = [&] {
        Counts counts;
        for (const TrackedCard& c : snapshot.cards) {
            if (is_own(c) && in_deck(c)) {
                ++counts[c.card_id.empty() ? std::string(UNKNOWN_CARD_ID) : display(c.card_id)];
            }
        }
        return counts.take();
    };

    const auto deck = decode_main_deck(snapshot.deck_code);
    if (deck.empty()) return physical_count();

    std::unordered_map<std::int64_t, std::string> by_dbf;
    if (metadata.is_map()) {
        for (const auto& [card_id, record] : metadata.as_map()) {
            // The map leads straight to display ids, so list entries and tracked cards meet under
            // the same key.
            if (const auto dbf = card_fields::dbf_id(record)) by_dbf[*dbf] = display(card_id);
        }
    }
    const auto dbf_display = [&](std::int64_t dbf) -> std::string {
        const auto found = by_dbf.find(dbf);
        return found != by_dbf.end() ? found->second : std::string(DBF_PREFIX) + std::to_string(dbf);
    };

    Counts counts;
    std::int64_t starting_size = 0;
    for (const auto& [dbf, copies] : deck) {
        counts[dbf_display(dbf)] = copies;  // two entries on one display id: the later count stands
        starting_size += copies;
    }

    std::int64_t starting_cards = 0;
    std::int64_t own_in_deck = 0;
    for (const TrackedCard& c : snapshot.cards) {
        if (!is_own(c)) continue;
        const std::int64_t owner = c.original_owner != 0 ? c.original_owner : c.player;
        const bool starting = c.original && owner == local;
        const bool deck_card = in_deck(c);
        if (starting) ++starting_cards;
        if (deck_card) ++own_in_deck;

        std::string original_id;
        if (const auto found = by_dbf.find(c.original_dbf); c.original_dbf != 0 && found != by_dbf.end()) {
            original_id = found->second;
        } else {
            original_id = display(!c.original_card_id.empty() ? c.original_card_id : c.card_id);
        }
        const std::string current_id = display(c.card_id);
        // A listed card that leaves the deck lowers its count by one, an added card raises its
        // own, and one transformed in the deck does both. A starting card still unrevealed in the
        // deck, with no ids and no original dbf, has two equal ids here and changes nothing.
        const bool unchanged = starting && deck_card && original_id == current_id;
        if (starting && !unchanged && !original_id.empty()) --counts[original_id];
        if (deck_card && !unchanged) ++counts[c.card_id.empty() ? std::string(UNKNOWN_CARD_ID) : current_id];
    }
    for (auto& entry : counts.entries()) entry.second = std::max<std::int64_t>(0, entry.second);

    // Once as many starting cards are tracked as the list holds, the counts should add up to the
    // tracked deck cards; 25 against 24 means the list is off, so the direct count is used. With
    // fewer tracked, a difference is expected and the list stands.
    if (starting_cards >= starting_size && counts.total() != own_in_deck) return physical_count();
    return counts.take();
}

// Gives the chance of at least one copy, as one minus the chance that the draws, without
// replacement, all miss. For 2 copies in 30 cards and 3 draws, 28/30 * 27/29 * 26/28 is about
// 0.807, giving 0.193. Capping the steps at the deck size keeps the divisor at 1 or more.
double draw_probability(std::int64_t copies, std::int64_t deck_size, std::int64_t draws) noexcept {
    if (copies < 1 || deck_size < 1 || draws < 1) return 0;
    double miss = 1;
    const std::int64_t steps = std::min(draws, deck_size);
    for (std::int64_t i = 0; i < steps && miss > 0; ++i) {
        const auto misses_left = static_cast<double>(std::max<std::int64_t>(0, deck_size - copies - i));
        miss *= misses_left / static_cast<double>(deck_size - i);
    }
    return 1 - miss;
}

}  // namespace lorvane::capture
