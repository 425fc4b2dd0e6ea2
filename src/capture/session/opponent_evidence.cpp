/*
 * Folds a stream of observations into one evidence record per player and hands out copies as
 * snapshots. observe() passes each observation to apply(); one that changed something raises the
 * collector's and the player's revision and drops the player's cached snapshot, which snapshot()
 * rebuilds on request. The set of counted entities is shared by all players, so an entity belongs
 * to the player it was first seen with.
 */
#include "capture/session/opponent_evidence.h"

#include <type_traits>

namespace lorvane::capture {

OpponentEvidenceCollector::PlayerEvidence& OpponentEvidenceCollector::player(std::int64_t id) {
    auto [at, added] = players_.try_emplace(id);
    // The map has no order of its own, so named_players() relies on this list. An observation that
    // changes nothing still creates the player's record.
    if (added) order_.push_back(id);
    return at->second;
}

void OpponentEvidenceCollector::observe(std::span<const Observation> observations) {
    for (const auto& observation : observations) {
        if (!apply(observation)) continue;
        const std::int64_t id = std::visit([](const auto& o) { return o.player; }, observation);
        // at() finds the record because apply() created it through player(), even for an id never
        // seen before.
        PlayerEvidence& evidence = players_.at(id);
        ++revision_;
        ++evidence.revision;
        evidence.cached.reset();
    }
}

bool OpponentEvidenceCollector::apply(const Observation& observation) {
    return std::visit(
        [&](const auto& o) -> bool {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, OriginalCardObserved>) {
                return add_card(o);
            } else {
                PlayerEvidence& evidence = player(o.player);
                std::string& held = std::is_same_v<T, HeroObserved> ? evidence.hero_id : evidence.hero_power_id;
                // An empty string means not yet known, so an empty id never fills the slot and the
                // first real one stays.
                if (!held.empty() || o.card_id.empty()) return false;
                held = o.card_id;
                return true;
            }
        },
        observation);
}

bool OpponentEvidenceCollector::add_card(const OriginalCardObserved& card) {
    PlayerEvidence& evidence = player(card.player);
    bool changed = false;
    // An entity counted before is skipped even if it now comes with another card id or player;
    // only its name below can still be new.
    if (entities_.insert(card.identity).second) {
        evidence.entities.push_back(card.identity);
        evidence.card_ids.push_back(card.card_id);
        // The place offered is the one the next append will get. Card ids A, B, A take places 0
        // and 1, then find A at 0 again, giving counts of A 2 and B 1.
        const auto [at, added] = evidence.count_at.try_emplace(card.card_id, evidence.counts.size());
        if (added) {
            evidence.counts.emplace_back(card.card_id, 1);
        } else {
            ++evidence.counts[at->second].second;
        }
        changed = true;
    }
    if (!card.name.empty() && evidence.names.insert(card.name).second) changed = true;
    return changed;
}

std::vector<std::int64_t> OpponentEvidenceCollector::named_players() const {
    std::vector<std::int64_t> named;
    for (const std::int64_t id : order_) {
        if (!players_.at(id).names.empty()) named.push_back(id);
    }
    return named;
}

std::shared_ptr<const OpponentEvidenceSnapshot> OpponentEvidenceCollector::snapshot(std::optional<std::int64_t> player) {
    // Never destroyed: the capture thread may still copy it while the process
    // ends through exit() (Qt calls it when the display connection breaks).
    static const auto& empty =
        *new std::shared_ptr<const OpponentEvidenceSnapshot>(std::make_shared<const OpponentEvidenceSnapshot>());
    if (!player) return empty;
    const auto found = players_.find(*player);
    if (found == players_.end()) return empty;
    PlayerEvidence& evidence = found->second;
    // A later change replaces only this pointer; snapshots already handed out stay as they were.
    if (!evidence.cached) evidence.cached = std::make_shared<const OpponentEvidenceSnapshot>(make_snapshot(evidence));
    return evidence.cached;
}

OpponentEvidenceSnapshot OpponentEvidenceCollector::make_snapshot(const PlayerEvidence& evidence) {
    // The values follow the field order of the struct, where the hero power comes last, after the
    // revision.
    return OpponentEvidenceSnapshot{
        {evidence.names.begin(), evidence.names.end()},
        evidence.card_ids,
        evidence.counts,
        evidence.hero_id,
        evidence.revision,
        evidence.hero_power_id,
    };
}

OpponentEvidenceSnapshot OpponentEvidenceCollector::current_snapshot(std::optional<std::int64_t> player) const {
    if (!player) return {};
    const auto found = players_.find(*player);
    return found != players_.end() ? make_snapshot(found->second) : OpponentEvidenceSnapshot{};
}

std::string OpponentEvidenceCollector::hero_id(std::int64_t player) const {
    const auto found = players_.find(player);
    return found != players_.end() ? found->second.hero_id : std::string();
}

std::vector<std::string> OpponentEvidenceCollector::public_original_cards(
    std::int64_t player, const std::unordered_map<std::int64_t, std::set<std::string>>& public_ids) const {
    std::vector<std::string> cards;
    const auto found = players_.find(player);
    if (found == players_.end()) return cards;
    const PlayerEvidence& evidence = found->second;
    // Both lists grow together in add_card(), so one index serves them. Two shown entities of the
    // same card give its id twice.
    for (std::size_t i = 0; i < evidence.entities.size(); ++i) {
        const auto shown = public_ids.find(evidence.entities[i]);
        if (shown != public_ids.end() && shown->second.contains(evidence.card_ids[i])) cards.push_back(evidence.card_ids[i]);
    }
    return cards;
}

}  // namespace lorvane::capture
