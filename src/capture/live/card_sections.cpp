/*
 * Turns a game snapshot into titled lists of card rows for the overlay. The snapshot is first
 * filtered by card type, then cut into deck, hand, effect and other sections. Deck counts come
 * ready-made from remaining_cards, while hand and other cards are grouped here, so matching cards
 * share one row with a count. Those three sections are then sorted, partly by the cost text
 * written into a row's status, which ties the status wording to the order. No state is kept
 * between calls.
 */
#include "capture/live/card_sections.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "capture/live/card_fields.h"
#include "capture/live/card_variants.h"
#include "capture/live/deck_tracking.h"
#include "capture/logs/log_text.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view HAND_ZONE = "HAND";
constexpr std::string_view PLAY_ZONE = "PLAY";
constexpr std::string_view GRAVEYARD_ZONE = "GRAVEYARD";
constexpr std::string_view REMOVED_ZONE = "REMOVEDFROMGAME";
constexpr std::string_view SECRET_ZONE = "SECRET";
constexpr std::string_view COST_MARK = "Cost: ";

// Gives unidentified cards one common non-empty id, so they group together and match the id that
// the deck counts use.
std::string row_id(const std::string& card_id) { return card_id.empty() ? std::string(UNKNOWN_CARD_ID) : card_id; }

// The number after "Cost: " in a status, when there is one.
std::optional<std::int64_t> status_cost(std::string_view status) {
    // Searching from the end picks the cost suffix, which variant_status appends last, even if a
    // label before it contains the same mark: "In hand · Cost: 3" gives 3.
    const std::size_t at = status.rfind(COST_MARK);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = status.substr(at + COST_MARK.size());
    const bool negative = !rest.empty() && rest[0] == '-';
    if (negative) rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    const auto value = log_text::read_digits(rest.substr(0, digits));
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

// Works out both sort keys once per row, sorts, then refills the same vector. The cost in the
// status wins over the metadata cost, so a hand card is placed by its own current cost. The stable
// sort keeps rows with equal cost and name in the order they came in.
void order_rows(std::vector<SectionRow>& rows, const Value& metadata) {
    struct Keyed {
        std::int64_t cost;
        std::string name;
        SectionRow row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (SectionRow& row : rows) {
        auto cost = status_cost(row.status);
        if (!cost) cost = card_fields::number(metadata, row.card_id, "cost");
        // The name may be a view into row.card_id, so it is copied before the row is moved away on
        // the next line.
        std::string name(card_fields::name_or_id(metadata, row.card_id));
        keyed.push_back(Keyed{cost.value_or(UNKNOWN_ROW_COST), std::move(name), std::move(row)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.cost, a.name) < std::tie(b.cost, b.name);
    });
    rows.clear();
    for (Keyed& k : keyed) rows.push_back(std::move(k.row));
}

// Rows grouped by a key, in the order each group was first seen.
template <class Key>
class Groups {
public:
    // The first card of a key creates the row and fixes its status; later cards with that key
    // raise the count and their status is dropped.
    void add(Key key, std::string card_id, std::string status) {
        const auto [at, added] = index_.try_emplace(std::move(key), rows_.size());
        if (added) {
            rows_.push_back(SectionRow{std::move(card_id), 0, std::move(status)});
        }
        ++rows_[at->second].count;
    }
    [[nodiscard]] bool has(const Key& key) const { return index_.contains(key); }
    // index_ keeps the positions of rows that have been moved out, so the object must not be added
    // to after this call.
    std::vector<SectionRow> take() { return std::move(rows_); }

private:
    std::map<Key, std::size_t> index_;
    std::vector<SectionRow> rows_;
};

// The order of the tests matters: burned and died outrank the zone, so a dead minion in the
// graveyard reads as dead and not as played. For the zones that own_card_sections lets through,
// the last line is reached by SECRET alone.
std::string_view other_state(const TrackedCard& card) {
    if (card.burned) return BURNED_STATUS;
    if (card.died) return DEAD_MINION_STATUS;
    if (card.zone == SECRET_ZONE && card.secret == false) return QUEST_STATUS;
    if (card.zone == PLAY_ZONE) return ON_BOARD_STATUS;
    if (card.zone == GRAVEYARD_ZONE) return PLAYED_STATUS;
    if (card.zone == REMOVED_ZONE) return REMOVED_STATUS;
    return SECRET_STATUS;
}

}  // namespace

std::vector<CardSection> effect_card_sections(const std::vector<TrackedEffect>& effects, const Value& metadata,
                                              std::string_view prefix) {
    std::vector<CardSection> sections;
    CardSection described{std::string(prefix) + std::string(EFFECTS_SECTION), std::string(EFFECTS_SECTION_TITLE), {}};
    for (const TrackedEffect& effect : effects) {
        if (!effect.description.empty()) {
            described.rows.push_back(SectionRow{effect.source_card_id, 1, effect.description});
            continue;
        }
        CardSection atlas{std::string(prefix) + std::string(ATLAS_SECTION),
                          std::string(effect.ambiguous ? ATLAS_CANDIDATES_TITLE : ATLAS_RANDOM_RETURN_TITLE),
                          {}};
        for (const StoredEffectCard& card : effect.cards) {
            std::string status(ATLAS_RETURN_STATUS);
            status += effect.ambiguous ? ATLAS_POSSIBLE_SUFFIX : ATLAS_SPACE_SUFFIX;
            std::optional<std::int64_t> cost = card.cost;
            if (!cost) {
                if (const auto catalog = card_fields::number(metadata, card.card_id, "cost")) {
                    // A stored card without a known cost is shown at one below its metadata cost,
                    // but not below zero: 4 gives 3 and 0 stays 0. With no metadata cost either,
                    // no cost is added.
                    cost = std::max<std::int64_t>(0, *catalog - 1);
                }
            }
            if (cost) status += std::string(COST_SUFFIX_PREFIX) + std::to_string(*cost);
            atlas.rows.push_back(SectionRow{row_id(card.card_id), 1, std::move(status)});
        }
        sections.push_back(std::move(atlas));
    }
    if (!described.rows.empty()) sections.push_back(std::move(described));
    return sections;
}

std::vector<CardSection> own_card_sections(const OverlaySnapshot& snapshot, const Value& metadata) {
    // A view of the caller's snapshot that owns nothing; a filtered copy owns itself.
    const std::shared_ptr<const OverlaySnapshot> view(std::shared_ptr<const void>(), &snapshot);
    // The result is either the same view or a new copy, so filtered_ptr has to outlive s and the
    // references taken from it.
    const std::shared_ptr<const OverlaySnapshot> filtered_ptr = filter_card_snapshot(view, metadata);
    const OverlaySnapshot& s = *filtered_ptr;
    const std::int64_t local = s.local_player;
    // While the local player is 0 no card is own, so the hand and other sections come out empty
    // but are still returned.
    const auto own = [&](const TrackedCard& card) { return local != 0 && card.player == local; };

    std::vector<CardSection> sections;

    CardSection deck{std::string(DECK_SECTION), std::string(DECK_SECTION_TITLE), {}};
    for (auto& [card_id, count] : remaining_cards(s, metadata)) {
        if (count <= 0) continue;
        std::string status(card_id == UNKNOWN_CARD_ID ? UNREVEALED_STATUS : std::string_view());
        deck.rows.push_back(SectionRow{card_id, count, std::move(status)});
    }
    order_rows(deck.rows, metadata);
    sections.push_back(std::move(deck));

    using HandKey = std::tuple<std::string, std::optional<std::int64_t>, std::vector<std::string>,
                               std::pair<std::int64_t, std::int64_t>>;
    Groups<HandKey> hand_groups;
    for (const TrackedCard& card : s.cards) {
        if (!own(card) || card.zone != HAND_ZONE) continue;
        std::string id = row_id(card.card_id);
        // Copies that differ in cost, flags or halves get separate rows: two copies at 3 and one
        // at 2 give a row of two and a row of one.
        HandKey key{id, card.cost, card.state_flags, card.assembled_halves};
        std::string status = hand_groups.has(key)
                                 ? std::string()
                                 : variant_status(id, card.cost, card.state_flags, card.assembled_halves, metadata);
        hand_groups.add(std::move(key), std::move(id), std::move(status));
    }
    CardSection hand{std::string(HAND_SECTION), std::string(HAND_SECTION_TITLE), hand_groups.take()};
    order_rows(hand.rows, metadata);
    sections.push_back(std::move(hand));

    std::vector<TrackedEffect> own_effects;
    std::set<std::int64_t> replaced;
    for (const TrackedEffect& effect : s.effects) {
        if (local == 0 || effect.player != local) continue;
        own_effects.push_back(effect);
        replaced.insert(effect.replaced_entities.begin(), effect.replaced_entities.end());
    }
    for (CardSection& section : effect_card_sections(own_effects, metadata)) sections.push_back(std::move(section));

    // The key can hold a view because other_state returns constants that live as long as the
    // program.
    Groups<std::pair<std::string, std::string_view>> other_groups;
    for (const TrackedCard& card : s.cards) {
        if (!own(card)) continue;
        if (card.zone != PLAY_ZONE && card.zone != GRAVEYARD_ZONE && card.zone != REMOVED_ZONE &&
            card.zone != SECRET_ZONE) {
            continue;
        }
        if (replaced.contains(card.entity_id)) continue;
        std::string id = row_id(card.card_id);
        const std::string_view state = other_state(card);
        other_groups.add({id, state}, id, std::string(state));
    }
    CardSection other{std::string(OTHER_SECTION), std::string(OTHER_SECTION_TITLE), other_groups.take()};
    order_rows(other.rows, metadata);
    sections.push_back(std::move(other));
    return sections;
}

}  // namespace lorvane::capture
