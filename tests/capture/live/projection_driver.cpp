/*
 * Feeds decoded log events to the units of one game at a time and reduces a game's snapshot to a
 * map of counts. A creation event replaces the current game, and later events go into the new one
 * until the next creation event. A snapshot combines the overlay with what the identity resolver
 * and evidence collector have learned so far, so a finished game's result must be taken before the
 * next creation event is passed on.
 */
#include "capture/live/projection_driver.h"

#include <map>
#include <string_view>

namespace lorvane::capture::test {

ProjectionGame::ProjectionGame(std::string configured_player, std::string started)
    : started_at(std::move(started)), identity(std::move(configured_player)) {}

void ProjectionGame::observe(const PowerLogEvent& event, std::optional<UtcTime> stamp) {
    if (event.ignored) return;
    // The buffer is reused between events. It is emptied first, then filled by the origins and
    // read by the evidence, so an observation is not handed over again with the next event.
    observations_.clear();
    origins.observe(event, observations_);
    evidence.observe(observations_);
    if (event.player) identity.observe(event.player->id, event.player->name);
    if (!event.game_type.empty()) game_type = event.game_type;
    if (!event.format_type.empty()) format_type = event.format_type;
    overlay.observe(event, stamp);
}

std::shared_ptr<const OverlaySnapshot> ProjectionGame::snapshot() const {
    return overlay.snapshot(OverlayMatchView{started_at, {}, {}, format_type, game_type, false, {}, {}, identity, evidence});
}

ProjectionDriver::ProjectionDriver(std::string player) : player_(std::move(player)) {}

void ProjectionDriver::observe(const PowerLogEvent& event) {
    if (event.ignored) return;
    if (event.created_game) {
        // The name is copied out before the assignment below destroys the old game together with
        // its resolver.
        std::string configured = game_ ? game_->identity.configured_name() : player_;
        game_ = std::make_unique<ProjectionGame>(std::move(configured), event.time_text);
        ++games_;
        return;
    }
    if (game_) game_->observe(event);
}

Value projection_summary(std::size_t index, const ProjectionGame& game) {
    const auto snapshot = game.snapshot();
    std::map<std::string, std::map<std::int64_t, std::int64_t>> zones;
    std::map<std::int64_t, std::int64_t> blank;
    std::map<std::int64_t, std::int64_t> shown;
    for (const TrackedCard& card : snapshot->cards) {
        ++zones[card.zone][card.player];
        // Adding zero still creates the entry, so a player whose cards all have ids is listed with
        // 0 instead of being absent.
        blank[card.player] += card.card_id.empty() ? 1 : 0;
        shown[card.player] += card.public_ ? 1 : 0;
    }
    const auto by_player = [](const std::map<std::int64_t, std::int64_t>& counts) {
        std::vector<Value::Entry> entries;
        // The keys are still numbers here, so player 2 comes before player 10; sorting them as
        // text would reverse that.
        for (const auto& [player, count] : counts) entries.emplace_back(std::to_string(player), count);
        return Value::map(std::move(entries));
    };
    std::vector<Value::Entry> zone_entries;
    for (const auto& [zone, counts] : zones) zone_entries.emplace_back(zone, by_player(counts));

    return Value::map({
        {"index", static_cast<std::int64_t>(index)},
        {"started_at", game.started_at},
        {"local_player", snapshot->local_player},
        {"opponent", snapshot->opponent},
        {"turn", snapshot->turn},
        {"entities", static_cast<std::int64_t>(game.overlay.entity_count())},
        {"cards", static_cast<std::int64_t>(snapshot->cards.size())},
        {"zones", Value::map(std::move(zone_entries))},
        {"blank", by_player(blank)},
        {"public", by_player(shown)},
        {"observed", static_cast<std::int64_t>(snapshot->observed.size())},
        {"played", static_cast<std::int64_t>(snapshot->played_cards.size())},
        {"dead", static_cast<std::int64_t>(snapshot->dead_minions.size())},
        {"local_hero_id", snapshot->local_hero_id},
        {"opponent_hero_id", snapshot->opponent_hero_id},
        {"opponent_evidence", static_cast<std::int64_t>(snapshot->opponent_evidence.size())},
    });
}

}  // namespace lorvane::capture::test
