/*
 * Works out from Power log events which entities started in whose deck, and which heroes and
 * starting hero powers the players have. A creation stays open in pending_ while its tag lines
 * arrive, and pending_tag records deck origins from them. Later entity and reveal events are
 * reported as original cards only if is_original confirms them against those origins, so events
 * must be fed in log order.
 */
#include "capture/session/entity_origins.h"

#include "capture/logs/log_text.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view ORIGIN_HERO_CARD_PREFIX = "HERO_";
constexpr std::string_view UNKNOWN_ENTITY = "UNKNOWN ENTITY";
constexpr std::string_view ZONE_TAG = "ZONE";
constexpr std::string_view CONTROLLER_TAG = "CONTROLLER";
constexpr std::string_view CARDTYPE_TAG = "CARDTYPE";
constexpr std::string_view ORIGIN_DECK_ZONE = "DECK";
constexpr std::string_view ORIGIN_PLAY_ZONE = "PLAY";
constexpr std::string_view HERO_TYPE = "HERO";
constexpr std::string_view HERO_POWER_TYPE = "HERO_POWER";
// The card type of a hero power is accepted as text or as this number.
constexpr std::string_view HERO_POWER_TYPE_NUMBER = "10";

}  // namespace

void EntityOriginTracker::observe(const PowerLogEvent& event, std::vector<Observation>& out) {
    if (event.ignored) return;

    if (event.running) {
        // From here on, new creations no longer count as initial, so they record no deck origin
        // and no starting hero power.
        initial_setup_ = false;
        pending_.active = false;
    }
    // Noted before the entity and reveal checks below, so a change already counts for the event
    // that carries it.
    if (event.changed_entity) transformed_.insert(*event.changed_entity);
    if (event.created_entity) {
        // A new creation replaces one still open, and each field is set afresh so that no tag of
        // the previous entity carries over.
        pending_.active = true;
        pending_.identity = *event.created_entity;
        pending_.initial = initial_setup_;
        pending_.card_id = event.created_card_id;
        pending_.zone.clear();
        pending_.card_type.clear();
        pending_.has_controller = false;
        pending_.controller = 0;
        return;
    }
    if (pending_.active) {
        // Only the creation's own tag lines carry a tag without a target.
        if (!event.tag || !event.tag_target.empty()) {
            pending_.active = false;
        } else {
            pending_tag(*event.tag, out);
        }
    }

    if (event.entity) {
        const EntityObservation& entity = *event.entity;
        if (entity.card_id.starts_with(ORIGIN_HERO_CARD_PREFIX)) out.emplace_back(HeroObserved{entity.player, entity.card_id});
        if (!entity.card_id.empty() && !entity.name.empty() && entity.name.find(UNKNOWN_ENTITY) == std::string::npos &&
            is_original(entity.identity, entity.player)) {
            out.emplace_back(OriginalCardObserved{entity.identity, entity.player, entity.card_id, entity.name});
        }
    }

    if (event.reveal) {
        const CardReveal& reveal = *event.reveal;
        std::int64_t player = reveal.player;
        // Player 0 falls back to the recorded deck owner; an entity without a recorded origin is
        // dropped.
        if (player == 0) {
            const auto origin = origins_.find(reveal.identity);
            if (origin == origins_.end()) return;
            player = origin->second;
        }
        if (is_original(reveal.identity, player)) {
            out.emplace_back(OriginalCardObserved{reveal.identity, player, reveal.card_id, {}});
        }
    }
}

// Tags may come in any order, so the conditions are tested again after each one. With ZONE=DECK
// and then CONTROLLER=1, the first tag yields nothing and the second records player 1 as the
// origin. Further tags of the same creation can emit the same observation again.
void EntityOriginTracker::pending_tag(const PowerTag& tag, std::vector<Observation>& out) {
    Pending& p = pending_;
    if (tag.name == ZONE_TAG) {
        p.zone = tag.value;
    } else if (tag.name == CONTROLLER_TAG) {
        const auto controller = log_text::read_digits(tag.value);
        p.has_controller = controller.has_value();
        p.controller = controller.value_or(0);
    } else if (tag.name == CARDTYPE_TAG) {
        p.card_type = tag.value;
    }

    if (!p.has_controller) return;
    // A hero card can also be created in a deck or set aside; the hero a
    // player starts with is the one created into play.
    if (p.card_type == HERO_TYPE && p.zone == ORIGIN_PLAY_ZONE && !p.card_id.empty()) {
        out.emplace_back(HeroObserved{p.controller, p.card_id});
    }
    if (p.initial && (p.card_type == HERO_POWER_TYPE || p.card_type == HERO_POWER_TYPE_NUMBER) && !p.card_id.empty()) {
        out.emplace_back(StartingHeroPowerObserved{p.controller, p.card_id});
    }
    if (p.initial && p.zone == ORIGIN_DECK_ZONE) {
        origins_[p.identity] = p.controller;
        if (!p.card_id.empty()) out.emplace_back(OriginalCardObserved{p.identity, p.controller, p.card_id, {}});
    }
}

bool EntityOriginTracker::is_original(std::int64_t entity_id, std::int64_t player) const noexcept {
    const auto origin = origins_.find(entity_id);
    // With entity 34 recorded for player 1, the answer is true for player 1, false for player 2,
    // and false for both once 34 has been transformed.
    return origin != origins_.end() && origin->second == player && !transformed_.contains(entity_id);
}

}  // namespace lorvane::capture
