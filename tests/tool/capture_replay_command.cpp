// capture replay POWER_LOG... [--decks DECKS_LOG]... [--player NAME]
//   [--folder PATH] [--patch TEXT]: every file frozen at its current size and
// replayed as one saved log folder (the folder's name: --folder, else the
// first Power.log's parent folder; the patch: --patch, else "Unknown"), with
// the player name as the local player's.
//
// One compact JSON line per game the replay started, in start order, keys:
// key, started_at, completed, result, game_type, format_type, route, build,
// friendly, opponent, own_hero_id, opponent_hero_id, own_hero_power_id,
// opponent_hero_power_id, turns, played_at_utc, patch, deck, deck_code,
// queue_token, opponent_cards, opponent_card_ids.
//   - a finished game: its snapshot's fields, the local player and the
//     opponent as {"player_id":…,"name":…} from the game's player resolver,
//     "turns" the projection's turn;
//   - a game still running at the end: the same read from its state, with
//     "completed" false and "result" ""; the players and the four hero fields
//     null while the local player is unknown;
//   - a game replaced by a later one before it finished: key, started_at,
//     completed false, result "", deck and queue_token; the rest null.
// "build" is the number of the first "GameState.DebugPrintGame() -
// BuildNumber=" line after the game's creation line and before the next one,
// or null. Then {"games":N,"completed":C}. A replay error prints its text on
// standard error and exits 1.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/logs/power_log.h"
#include "capture/session/detected_match.h"
#include "capture/session/match_session_tracker.h"
#include "capture/session/replay.h"
#include "tool/capture_commands.h"
#include "tool/log_lines.h"

namespace {

using lorvane::Value;
namespace capture = lorvane::capture;

constexpr const char* CAPTURE_REPLAY_USAGE =
    "replay POWER_LOG... [--decks DECKS_LOG]... [--player NAME] [--folder PATH] [--patch TEXT]";
constexpr std::string_view BUILD_MARK = "GameState.DebugPrintGame() - BuildNumber=";

// A game the replay started, as its start callback told it.
struct Started {
    std::string key;
    std::string started_at;
    std::string deck;
    std::string queue_token;
    bool finished = false;
};

// The build number of each game, by the time of its creation line.
std::map<std::string, std::int64_t> builds_of(const std::vector<std::filesystem::path>& files) {
    std::map<std::string, std::int64_t> builds;
    for (const auto& file : files) {
        std::optional<std::string> game;
        for (const auto& line : lorvane::tool::read_log_lines(file)) {
            const auto event = capture::decode_power_line(line);
            if (!event->ignored && event->created_game) {
                game = event->time_text;
                continue;
            }
            if (!game || builds.contains(*game)) continue;
            const std::size_t at = line.find(BUILD_MARK);
            if (at == std::string::npos) continue;
            const char* begin = line.data() + at + BUILD_MARK.size();
            std::int64_t build = 0;
            const auto [end, error] = std::from_chars(begin, line.data() + line.size(), build);
            if (error == std::errc() && end != begin) builds.emplace(*game, build);
        }
    }
    return builds;
}

Value capture_replay_texts(const std::vector<std::string>& items) {
    Value::Items values;
    values.reserve(items.size());
    for (const auto& item : items) values.emplace_back(item);
    return Value::list(std::move(values));
}

Value player(std::int64_t id, const lorvane::capture::LocalPlayerIdentity& identity) {
    std::string name;
    for (const auto& [known, known_name] : identity.players) {
        if (known == id) name = known_name;
    }
    return Value::map({{"player_id", id}, {"name", name}});
}

struct Row {
    const Started& game;
    bool completed = false;
    Value result = std::string();
    Value game_type;
    Value format_type;
    Value route;
    Value build;
    Value friendly;
    Value opponent;
    Value own_hero_id;
    Value opponent_hero_id;
    Value own_hero_power_id;
    Value opponent_hero_power_id;
    Value turns;
    Value played_at_utc;
    Value patch;
    Value deck;
    Value deck_code;
    Value queue_token;
    Value opponent_cards;
    Value opponent_card_ids;

    [[nodiscard]] std::string json() const {
        return lorvane::write_json(
            Value::map({
                {"key", game.key},
                {"started_at", game.started_at},
                {"completed", completed},
                {"result", result},
                {"game_type", game_type},
                {"format_type", format_type},
                {"route", route},
                {"build", build},
                {"friendly", friendly},
                {"opponent", opponent},
                {"own_hero_id", own_hero_id},
                {"opponent_hero_id", opponent_hero_id},
                {"own_hero_power_id", own_hero_power_id},
                {"opponent_hero_power_id", opponent_hero_power_id},
                {"turns", turns},
                {"played_at_utc", played_at_utc},
                {"patch", patch},
                {"deck", deck},
                {"deck_code", deck_code},
                {"queue_token", queue_token},
                {"opponent_cards", opponent_cards},
                {"opponent_card_ids", opponent_card_ids},
            }),
            lorvane::JsonFormat::compact());
    }
};

Value build_of(const std::map<std::string, std::int64_t>& builds, const std::string& started_at) {
    const auto found = builds.find(started_at);
    return found != builds.end() ? Value(found->second) : Value();
}

// The fields every game read from its state has.
void state_fields(Row& row, const capture::MatchState& state, const capture::LogCaptureCoordinator& coordinator,
                  const std::map<std::string, std::int64_t>& builds) {
    row.game_type = state.game_type;
    row.format_type = state.format_type;
    row.route = std::string(capture::game_route(state.game_type, state.format_type));
    row.build = build_of(builds, row.game.started_at);
    row.turns = state.overlay_snapshot()->turn;
    row.played_at_utc = state.played_at_utc;
    row.patch = coordinator.patch();
    row.deck = state.deck;
    row.deck_code = state.deck_code;
    row.queue_token = state.queue_token;
}

int capture_replay_command(const lorvane::tool::Args& args) {
    std::vector<std::filesystem::path> powers;
    std::vector<std::filesystem::path> decks;
    std::string player_name;
    std::optional<std::filesystem::path> folder;
    std::string patch(capture::UNKNOWN_PATCH);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            powers.emplace_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) return lorvane::tool::capture_usage(CAPTURE_REPLAY_USAGE);
        const std::string& value = args[++i];
        if (arg == "--decks") {
            decks.emplace_back(value);
        } else if (arg == "--player") {
            player_name = value;
        } else if (arg == "--folder") {
            folder = value;
        } else if (arg == "--patch") {
            patch = value;
        } else {
            return lorvane::tool::capture_usage(CAPTURE_REPLAY_USAGE);
        }
    }
    if (powers.empty()) return lorvane::tool::capture_usage(CAPTURE_REPLAY_USAGE);

    capture::ReplaySource source;
    source.folder = folder ? *folder : std::filesystem::absolute(powers.front()).parent_path();
    source.patch = patch;
    for (const auto& file : decks) source.decks.push_back(capture::ReplayFile::freeze(file));
    for (const auto& file : powers) source.powers.push_back(capture::ReplayFile::freeze(file));
    const auto builds = builds_of(powers);

    std::vector<Started> started;
    std::int64_t completed = 0;
    const capture::ReplayRun* replay = nullptr;
    const auto print_replaced = [](const Started& game) {
        Row row{game};
        row.deck = game.deck;
        row.queue_token = game.queue_token;
        std::cout << row.json() << '\n';
    };

    capture::ReplayOptions options;
    options.local_player_name = player_name;
    options.on_game_start = [&](std::string_view key, std::string_view deck, std::string_view token) {
        if (!started.empty() && !started.back().finished) print_replaced(started.back());
        started.push_back({std::string(key), replay->coordinator().game().started_at, std::string(deck),
                           std::string(token)});
    };
    capture::ReplayRun capture_replay_command = capture::HearthstoneHistoryReplayReader().games(source, std::move(options));
    replay = &capture_replay_command;

    while (const auto game = capture_replay_command.next()) {
        const capture::MatchState& state = capture_replay_command.coordinator().game();
        const auto identity = state.identity.snapshot();
        Row row{started.back()};
        started.back().finished = true;
        ++completed;
        state_fields(row, state, capture_replay_command.coordinator(), builds);
        row.completed = true;
        row.result = game->result;
        row.game_type = game->game_type;
        row.format_type = game->format_type;
        row.route = std::string(capture::game_route(game->game_type, game->format_type));
        row.friendly = player(identity.player_id.value_or(0), identity);
        if (const auto opponent = capture::opponent_player_id(state)) row.opponent = player(*opponent, identity);
        row.own_hero_id = game->own_hero_id;
        row.opponent_hero_id = game->opponent_hero_id;
        row.own_hero_power_id = game->own_hero_power_id;
        row.opponent_hero_power_id = game->opponent_hero_power_id;
        row.played_at_utc = game->played_at_utc;
        row.patch = game->patch;
        row.deck = game->deck;
        row.deck_code = game->deck_code;
        row.opponent_cards = capture_replay_texts(game->opponent_cards);
        row.opponent_card_ids = capture_replay_texts(game->opponent_card_ids);
        std::cout << row.json() << '\n';
    }

    if (!started.empty() && !started.back().finished) {
        const capture::MatchState& state = capture_replay_command.coordinator().game();
        const auto identity = state.identity.snapshot();
        Row row{started.back()};
        state_fields(row, state, capture_replay_command.coordinator(), builds);
        const auto opponent = capture::opponent_player_id(state);
        const auto theirs = state.evidence.current_snapshot(opponent);
        if (identity.confirmed && identity.player_id) {
            const auto ours = state.evidence.current_snapshot(identity.player_id);
            row.friendly = player(*identity.player_id, identity);
            if (opponent) row.opponent = player(*opponent, identity);
            row.own_hero_id = ours.hero_id;
            row.opponent_hero_id = theirs.hero_id;
            row.own_hero_power_id = ours.hero_power_id;
            row.opponent_hero_power_id = theirs.hero_power_id;
        }
        row.opponent_cards = capture_replay_texts(theirs.names);
        row.opponent_card_ids = capture_replay_texts(theirs.card_ids);
        std::cout << row.json() << '\n';
    }

    std::cout << lorvane::write_json(Value::map({{"games", static_cast<std::int64_t>(started.size())}, {"completed", completed}}),
                                     lorvane::JsonFormat::compact())
              << '\n';
    return 0;
}

}  // namespace

LORVANE_CAPTURE_SUBCOMMAND("replay", capture_replay_command);
