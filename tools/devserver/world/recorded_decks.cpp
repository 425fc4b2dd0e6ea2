/*
 * Replays recorded game logs and collects the cards seen on both sides of ranked Standard games as
 * decks. The ground-truth list names the logs and, through recorded_player_of, the local player
 * each replay is given; every finished game that qualifies then yields two entries, the player's
 * side first and the opponent's second. The list is read outside the try block, so a failure there
 * reaches the caller.
 */
#include "devserver/world/recorded_decks.h"

#include "base/error.h"
#include "base/json.h"
#include "capture/encoding/detected_match_encoder.h"
#include "capture/session/match_session_tracker.h"
#include "capture/session/replay.h"
#include "capture/session/starting_class.h"
#include "support/fixtures.h"

namespace lorvane::devserver {

namespace {

constexpr const char* RECORDED_GROUND_TRUTH = "power-logs/ground-truth.json";

// The recorded player's name of a complete ranked Standard game, or "".
std::string recorded_player_of(const Value& game) {
    if (!(game["game_type"] == Value("GT_RANKED")) || !(game["format_type"] == Value("FT_STANDARD")) ||
        !(game["complete"] == Value(true))) {
        return {};
    }
    for (const Value& player : game["players"].items()) {
        if (player["friendly"] == Value(true) && player["name"].is_string()) return player["name"].as_string();
    }
    return {};
}

RecordedDeck recorded_side(const capture::DetectedMatchEncoder& encoder, const std::string& log, bool opponent,
                           const capture::OpponentEvidenceSnapshot& seen) {
    std::vector<std::string> excluded;
    return RecordedDeck{log, opponent, capture::starting_class(seen.hero_power_id, seen.hero_id, Value::map({})),
                        encoder.opponent_cards(seen.card_ids, excluded)};
}

}  // namespace

std::vector<RecordedDeck> recorded_game_decks(const capture::DetectedMatchEncoder& encoder) {
    const Value truth = parse_json(test::read_file(test::shared_fixture(RECORDED_GROUND_TRUTH)));
    std::vector<RecordedDeck> decks;
    for (const Value& file : truth["files"].items()) {
        const std::string log = file["path"].as_string();
        std::string player;
        for (const Value& game : file["games"].items()) {
            // The first game that yields a name settles it for the whole log; a log with none is
            // skipped without a replay.
            if (player.empty()) player = recorded_player_of(game);
        }
        if (player.empty()) continue;
        try {
            const std::filesystem::path path = test::shared_fixture("power-logs/" + log);
            capture::ReplaySource source;
            source.folder = path.parent_path();
            source.powers.push_back(capture::ReplayFile::freeze(path));
            capture::ReplayRun replay =
                capture::HearthstoneHistoryReplayReader().games(source, {.local_player_name = player});
            while (const auto finished = replay.next()) {
                // Checked again here, because the name comes from one game while the replay can
                // return the log's other games too.
                if (finished->game_type != "GT_RANKED" || finished->format_type != "FT_STANDARD") continue;
                const capture::MatchState& state = replay.coordinator().game();
                const auto identity = state.identity.snapshot();
                const auto rival = capture::opponent_player_id(state);
                // Both sides must be known, so decks are added in pairs or not at all.
                if (!identity.player_id || !rival) continue;
                decks.push_back(recorded_side(encoder, log, false, state.evidence.current_snapshot(identity.player_id)));
                decks.push_back(recorded_side(encoder, log, true, state.evidence.current_snapshot(rival)));
            }
        } catch (const Error&) {
            // Gives up on this log only: decks from games finished before the error stay in the
            // result, and the next log is tried.
            continue;
        }
    }
    return decks;
}

}  // namespace lorvane::devserver
