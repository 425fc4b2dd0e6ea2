// The live path on real files: every real Power.log written into a fresh
// session folder in chunks of 1 byte to 256 KiB while a HearthstoneReader
// polls it. The finished games must equal, field by field and in order,
// those the saved-log replay yields for the same file, folder and name, and
// reading the file again after it was replaced or rewritten must finish no
// game twice.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/logs/log_files.h"
#include "capture/session/hearthstone_reader.h"
#include "capture/session/replay.h"
#include "capture/session/session_logs.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

const std::string FOLDER = "Hearthstone_2020_01_01_00_00_00";

// The name of each log's friendly player in the ground truth.
std::string live_capture_friendly_name(const Value& truth, const std::string& file) {
    for (const auto& entry : truth["files"].items()) {
        if (entry["path"].as_string() != file) continue;
        const Value& game = entry["games"].at(0);
        for (const auto& p : game["players"].items()) {
            if (p["player_id"] == game["friendly_player_id"]) return p["name"].as_string();
        }
    }
    return {};
}

// The fields in which two games differ.
std::string differences(const DetectedMatchSnapshot& a, const DetectedMatchSnapshot& b) {
    std::string said;
    const auto compare = [&](const char* name, const auto& x, const auto& y) {
        if (x != y) said += std::string(said.empty() ? "" : ", ") + name;
    };
    compare("key", a.key, b.key);
    compare("started_at", a.started_at, b.started_at);
    compare("deck", a.deck, b.deck);
    compare("result", a.result, b.result);
    compare("opponent_cards", a.opponent_cards, b.opponent_cards);
    compare("opponent_name", a.opponent_name, b.opponent_name);
    compare("opponent_class", a.opponent_class, b.opponent_class);
    compare("game_type", a.game_type, b.game_type);
    compare("format_type", a.format_type, b.format_type);
    compare("deck_code", a.deck_code, b.deck_code);
    compare("opponent_card_ids", a.opponent_card_ids, b.opponent_card_ids);
    compare("opponent_hero_id", a.opponent_hero_id, b.opponent_hero_id);
    compare("played_at_utc", a.played_at_utc, b.played_at_utc);
    compare("patch", a.patch, b.patch);
    compare("own_hero_id", a.own_hero_id, b.own_hero_id);
    compare("own_hero_power_id", a.own_hero_power_id, b.own_hero_power_id);
    compare("opponent_hero_power_id", a.opponent_hero_power_id, b.opponent_hero_power_id);
    return said;
}

// Polls until the reader has caught up; the finished games of those polls.
std::vector<DetectedMatchSnapshot> poll_to_end(HearthstoneReader& reader) {
    std::vector<DetectedMatchSnapshot> games;
    for (int polls = 0; polls < 100000; ++polls) {
        const auto batch = reader.poll();
        for (const auto& event : batch.events) {
            if (event.kind == CAPTURE_MATCH) games.push_back(*std::get<std::shared_ptr<const DetectedMatchSnapshot>>(event.payload));
        }
        if (!batch.state->catching_up) return games;
    }
    ADD_FAILURE() << "the reader never caught up";
    return games;
}

// Chunk ends: sizes from 1 byte to 256 KiB, spread evenly over their
// logarithm, and one cut between a CR and its LF when the file has one.
std::vector<std::size_t> cuts(const std::string& bytes, std::mt19937& random) {
    std::vector<std::size_t> ends;
    std::uniform_real_distribution<double> exponent(0.0, 18.0);
    for (std::size_t at = 0; at < bytes.size();) {
        at = std::min(bytes.size(), at + static_cast<std::size_t>(std::exp2(exponent(random))));
        ends.push_back(at);
    }
    const std::size_t pair = bytes.find("\r\n", bytes.size() / 3);
    if (pair != std::string::npos) ends.push_back(pair + 1);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    return ends;
}

TEST(LiveCapture, RealLogsGrownInChunksMatchTheReplay) {
    const Value truth = parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("power-logs/ground-truth.json")));
    std::mt19937 random(20250301);
    std::size_t total_games = 0;
    for (const auto& log : test::real_power_logs()) {
        SCOPED_TRACE(log.name);
        const std::string player = live_capture_friendly_name(truth, log.name);
        ASSERT_FALSE(player.empty());

        test::InstallFolder install;
        const auto folder = install.add_session(FOLDER);
        const auto power = folder / "Power.log";
        HearthstoneReader reader(install.root(), player);
        EXPECT_TRUE(poll_to_end(reader).empty());

        std::vector<DetectedMatchSnapshot> live;
        std::size_t from = 0;
        for (const std::size_t end : cuts(log.bytes, random)) {
            test::append_bytes(power, std::string_view(log.bytes).substr(from, end - from));
            from = end;
            for (auto& game : poll_to_end(reader)) live.push_back(std::move(game));
        }

        const auto source_file = lorvane::test::shared_fixture("power-logs/" + log.name);
        auto run = HearthstoneHistoryReplayReader().games(ReplaySource{folder, {}, {ReplayFile::freeze(source_file)}},
                                                          ReplayOptions{player, {}, {}, {}});
        std::vector<DetectedMatchSnapshot> replayed;
        while (auto game = run.next()) replayed.push_back(std::move(*game));

        ASSERT_EQ(live.size(), replayed.size());
        for (std::size_t i = 0; i < live.size(); ++i) {
            EXPECT_EQ(live[i], replayed[i]) << "game " << i << " differs in " << differences(live[i], replayed[i]);
        }
        total_games += live.size();

        // The same bytes again, in a new file and rewritten in place.
        const auto copy = folder / "Power.log.copy";
        test::write_bytes(copy, log.bytes);
        std::filesystem::rename(copy, power);
        EXPECT_TRUE(poll_to_end(reader).empty()) << "after a new file of the same bytes";
        std::filesystem::resize_file(power, 0);
        EXPECT_TRUE(poll_to_end(reader).empty());
        test::write_bytes(power, log.bytes);
        EXPECT_TRUE(poll_to_end(reader).empty()) << "after truncating and rewriting";
    }
    EXPECT_EQ(total_games, 8U);
}

}  // namespace
}  // namespace lorvane::capture
