/*
 * Turns short script text into prefixed log lines and plays them through one game. The builders
 * return script fragments that tests join together, so those producing whole lines end with a
 * newline, while bracket() gives an inline entity reference. feed() splits the script, decodes and
 * observes each line in order, then keeps one snapshot of the final state. card() searches that
 * stored snapshot, so it finds nothing before the first feed.
 */
#include "capture/live/scripted_game.h"

#include <chrono>

#include "capture/logs/power_log.h"

namespace lorvane::capture::test {

std::vector<std::string> script_lines(std::string_view script) {
    constexpr std::string_view CLOCK = "D 10:00:00.0000000 ";
    std::vector<std::string> lines;
    while (!script.empty()) {
        const std::size_t end = script.find('\n');
        // Without a final newline, end is npos: substr then takes the whole rest, and the next
        // statement empties the script to end the loop.
        std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (line.find_first_not_of(' ') == std::string_view::npos) continue;
        std::string stream = "GameState.DebugPrintPower() - ";
        // Markers count only at the very start of a line. Leading spaces are kept in the output,
        // so indented tag lines stay nested under their entity.
        if (line.starts_with("@game ")) {
            stream = "GameState.DebugPrintGame() - ";
            line.remove_prefix(6);
        } else if (line.starts_with("@choices ")) {
            stream = "GameState.DebugPrintChoices() - ";
            line.remove_prefix(9);
        } else if (line.starts_with("@chosen ")) {
            stream = "GameState.DebugPrintEntitiesChosen() - ";
            line.remove_prefix(8);
        }
        lines.push_back(std::string(CLOCK) + stream + std::string(line));
    }
    return lines;
}

std::string bracket(std::int64_t id, std::string_view zone, std::int64_t player, std::string_view card_id,
                    std::string_view name) {
    return "[entityName=" + std::string(name) + " id=" + std::to_string(id) + " zone=" + std::string(zone) +
           " zonePos=0 cardId=" + std::string(card_id) + " player=" + std::to_string(player) + "]";
}

std::string create(std::int64_t id, std::int64_t player, std::string_view zone, std::string_view card_id,
                   std::string_view type) {
    return "FULL_ENTITY - Creating ID=" + std::to_string(id) + " CardID=" + std::string(card_id) +
           "\n    tag=ZONE value=" + std::string(zone) + "\n    tag=CONTROLLER value=" + std::to_string(player) +
           "\n    tag=CARDTYPE value=" + std::string(type) + "\n";
}

// Entity ids 1 to 3 are taken here, so cards created by a script need other ids.
std::string game_header() {
    return "GameEntity EntityID=1\n"
           "    tag=CARDTYPE value=GAME\n"
           "    tag=ZONE value=PLAY\n"
           "Player EntityID=2 PlayerID=1 GameAccountId=[hi=1 lo=1]\n"
           "    tag=CONTROLLER value=1\n"
           "    tag=CARDTYPE value=PLAYER\n"
           "Player EntityID=3 PlayerID=2 GameAccountId=[hi=1 lo=2]\n"
           "    tag=CONTROLLER value=2\n"
           "    tag=CARDTYPE value=PLAYER\n"
           "@game GameType=GT_RANKED\n"
           "@game FormatType=FT_STANDARD\n"
           "@game PlayerID=1, PlayerName=Alice\n"
           "@game PlayerID=2, PlayerName=Bob\n";
}

void ScriptedGame::feed(std::string_view script, std::optional<std::int64_t> seconds) {
    std::optional<UtcTime> stamp;
    if (seconds) stamp = UtcTime(std::chrono::seconds(*seconds));
    for (const auto& line : script_lines(script)) game_.observe(*decode_power_line(line), stamp);
    last_ = game_.snapshot();
}

// The pointer refers into last_, so hold it no longer than until the next feed(), which replaces
// that snapshot.
const TrackedCard* ScriptedGame::card(std::int64_t entity_id) const {
    if (!last_) return nullptr;
    for (const TrackedCard& c : last_->cards) {
        if (c.entity_id == entity_id) return &c;
    }
    return nullptr;
}

}  // namespace lorvane::capture::test
