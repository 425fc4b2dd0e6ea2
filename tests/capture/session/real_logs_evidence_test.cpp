// The session units over every real Power.log of the shared fixtures, checked
// against the facts of ground-truth.json. Each log is split into games at its
// game-creation lines; every event of a game goes to fresh units, the local
// player resolver of each game starting with the name the previous one knew.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/logs/log_files.h"
#include "capture/logs/power_log.h"
#include "capture/session/entity_origins.h"
#include "capture/session/local_player.h"
#include "capture/session/opponent_evidence.h"
#include "capture/session/starting_class.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

// One game's worth of session units. Observations flow from `origins` into `evidence`, while
// `players` is fed only the names the log announces. Nothing is shared between games except the
// configured name, which goes in through the constructor.
struct GameUnits {
    EntityOriginTracker origins;
    OpponentEvidenceCollector evidence;
    LocalPlayerResolver players;
    explicit GameUnits(std::string configured) : players(std::move(configured)) {}
};

// Runs every game of the log; `configured` is the name the first game's
// resolver starts with.
std::vector<std::unique_ptr<GameUnits>> run_games(const test::LogFile& log, const std::string& configured) {
    std::vector<std::unique_ptr<GameUnits>> games;
    std::vector<Observation> out;
    for (const auto line : log.lines) {
        const auto event = decode_power_line(line);
        if (event->ignored) continue;
        if (event->created_game) {
            // The argument is evaluated before the push, so `games.back()` is still the previous
            // game here. A name learnt in the first game is thus the configured name of the
            // second.
            games.push_back(
                std::make_unique<GameUnits>(games.empty() ? configured : games.back()->players.configured_name()));
        }
        // Lines ahead of the first creation line belong to no game and are dropped. The creation
        // line itself goes on to the units of the game it has just opened.
        if (games.empty()) continue;
        GameUnits& game = *games.back();
        // The buffer is reused for every line. Without the clear, `evidence` would get earlier
        // observations again, even those of the previous game.
        out.clear();
        // `origins` must run first, as it fills the buffer that `evidence` reads on the next line.
        game.origins.observe(*event, out);
        game.evidence.observe(out);
        if (event->player) game.players.observe(event->player->id, event->player->name);
    }
    return games;
}

// Lets a null in the ground truth compare equal to the empty string of a unit that found nothing.
std::string text_or_empty(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

// Replays each log twice, with the friendly name and with none. Wrong facts are collected and
// reported together at the end; only a missing truth entry or a wrong game count stops the test at
// once.
TEST(RealLogsEvidence, AgreeWithTheGroundTruth) {
    const Value truth = parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("power-logs/ground-truth.json")));
    // In `unnamed_logs` no player may be confirmed even with the name configured. In
    // `learning_logs` the friendly player must be confirmed without one. A log in neither set
    // needs the name.
    const std::set<std::string> unnamed_logs = {"20457_new_format.power.log", "88998_async_player_name.power.log"};
    const std::set<std::string> learning_logs = {"176014_friendly_sideboard.power.log", "176014_opponent_sideboard.power.log",
                                                 "186852_hearthstone_access_eoe.power.log", "54613_shuffle_deck.power.log"};
    std::vector<std::string> disagreements;
    std::size_t games_checked = 0;
    const auto disagree = [&](const std::string& file, std::size_t game, std::int64_t player, const std::string& field,
                              const std::string& got, const std::string& want) {
        std::ostringstream text;
        text << file << " game " << game << " player " << player << " " << field << ": got \"" << got << "\", want \""
             << want << "\"";
        disagreements.push_back(text.str());
    };

    for (const auto& log : test::real_power_logs()) {
        const Value* file = nullptr;
        for (const auto& entry : truth["files"].items()) {
            if (entry["path"].as_string() == log.name) file = &entry;
        }
        ASSERT_NE(file, nullptr) << log.name << " has no ground truth";
        const auto& expected_games = (*file)["games"].items();
        // Taken from the first game only, since `run_games` passes the name to the first resolver
        // and later games inherit it.
        const std::string friendly_name = [&] {
            const auto& first = expected_games.at(0);
            for (const auto& p : first["players"].items()) {
                if (p["player_id"].as_int() == first["friendly_player_id"].as_int()) return p["name"].as_string();
            }
            return std::string();
        }();

        const auto named = run_games(log, friendly_name);
        const auto anonymous = run_games(log, "");
        // Guards the indexing by `g` below. It covers `anonymous` too, because the split into
        // games does not depend on the name.
        ASSERT_EQ(named.size(), expected_games.size()) << log.name;
        for (std::size_t g = 0; g < expected_games.size(); ++g) {
            const Value& expected = expected_games[g];
            ++games_checked;
            const bool mercenaries = text_or_empty(expected["game_type"]).starts_with("GT_MERCENARIES");
            const std::int64_t friendly = expected["friendly_player_id"].as_int();
            GameUnits& game = *named[g];
            for (const auto& p : expected["players"].items()) {
                const std::int64_t id = p["player_id"].as_int();
                const auto snapshot = game.evidence.snapshot(id);
                const std::string hero = text_or_empty(p["hero_card_id"]);
                if (snapshot->hero_id != hero) disagree(log.name, g, id, "hero_id", snapshot->hero_id, hero);
                // The truth holds no hero power ids, so only presence is compared: empty is right
                // in Mercenaries and wrong elsewhere. An empty id in another game type gives true
                // != false and is recorded.
                if (snapshot->hero_power_id.empty() != mercenaries) {
                    disagree(log.name, g, id, "hero_power_id", snapshot->hero_power_id,
                             mercenaries ? "" : "a starting hero power");
                }
                // The class worked out from the collected evidence must equal the one derived from
                // the true hero alone; a hero without a family class counts as UNKNOWN_CLASS on
                // the expected side.
                const std::string klass = starting_class(snapshot->hero_power_id, snapshot->hero_id, Value());
                const std::string family(hero_family_class(hero).value_or(UNKNOWN_CLASS));
                if (klass != family) disagree(log.name, g, id, "starting_class", klass, family);
            }

            const auto identity = game.players.snapshot();
            const bool identifiable = !unnamed_logs.contains(log.name);
            const auto want_id = identifiable ? std::optional(friendly) : std::nullopt;
            if (identity.player_id != want_id || identity.confirmed != identifiable) {
                disagree(log.name, g, friendly, "confirmed player (name configured)",
                         identity.player_id ? std::to_string(*identity.player_id) : "none",
                         want_id ? std::to_string(*want_id) : "none");
            }

            const auto learnt = anonymous[g]->players.snapshot();
            const bool learns = learning_logs.contains(log.name);
            // The id is compared only for logs that learn. In the others an unconfirmed guess may
            // be present, as long as it is not confirmed.
            if (learnt.confirmed != learns || (learns && learnt.player_id != friendly)) {
                disagree(log.name, g, friendly, "confirmed player (no name)",
                         learnt.player_id ? std::to_string(*learnt.player_id) : "none",
                         learns ? std::to_string(friendly) : "none");
            }
            // The name must be known by the end of each game of a learning log, and must stay
            // empty in the rest, so that no wrong name is carried into the next game.
            const std::string learnt_name = anonymous[g]->players.configured_name();
            if (learnt_name != (learns ? friendly_name : "")) {
                disagree(log.name, g, friendly, "learnt name", learnt_name, learns ? friendly_name : "");
            }
        }
    }
    EXPECT_EQ(games_checked, 11U);
    std::string all;
    for (const auto& d : disagreements) all += d + "\n";
    EXPECT_TRUE(disagreements.empty()) << all;
}

}  // namespace
}  // namespace lorvane::capture
