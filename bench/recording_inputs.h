// The inputs of the recording benchmarks: the validated registry of the real
// card universe of build 240397 (built as the card-registry command builds it)
// and the ranked Standard game of the real-log recording test, replayed once.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "account/published/card_collection_sync.h"
#include "base/json.h"
#include "base/text.h"
#include "base/uuid.h"
#include "capture/logs/session_locator.h"
#include "capture/session/replay.h"
#include "cards/universe/universe_validation.h"
#include "support/fixtures.h"

namespace lorvane::bench {

namespace fs = std::filesystem;

inline constexpr const char* SESSION = "session/Hearthstone_2026_04_23_08_43_35";
inline constexpr const char* FOLDER = "Hearthstone_2023_05_15_14_00_00";

inline const Value& bench_registry() {
    static const Value registry = [] {
        const Value list =
            parse_json(test::read_file(test::shared_fixture("cards/build-240397/cards.collectible.json")));
        std::vector<std::pair<std::int64_t, std::string>> cards;
        for (const Value& row : list.items()) {
            if (!(row["collectible"] == Value(true))) continue;
            cards.emplace_back(read_int(row["dbfId"]).value_or(0), row["id"].as_string());
        }
        std::stable_sort(cards.begin(), cards.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> ids;
        for (auto& card : cards) ids.push_back(std::move(card.second));
        const std::string hash = cards::collection_hash(ids);
        const auto count = static_cast<std::int64_t>(ids.size());
        const Value payload = Value::map({
            {"ok", true},
            {"active_universe", Value::map({{"universe_id", 240397}, {"universe_uid", "bench"},
                                            {"type", "active_universe"}})},
            {"active_patch", Value::map({{"universe_id", 240397},
                                         {"type", "active_patch"},
                                         {"patch_number", "35.2.0.0"},
                                         {"card_count", count},
                                         {"collection_hash", hash},
                                         {"collection_key", "universes/240397/cards/patches/35.2.0.0/collection.json"}})},
            {"collection", Value::map({{"type", "patch_collection"},
                                       {"universe_id", 240397},
                                       {"patch_number", "35.2.0.0"},
                                       {"card_count", count},
                                       {"collection_hash", hash},
                                       {"cards", Value::list(Value::Items(ids.begin(), ids.end()))}})},
        });
        return account::build_card_registry(cards::validate_patch_collection(payload), Value(),
                                            account::capture_metadata_index(std::nullopt));
    }();
    return registry;
}

// A fresh folder below the temporary folder, removed at exit.
struct Scratch {
    Scratch() : path(fs::temp_directory_path() / ("lorvane-recording-bench-" + uuid4())) {
        fs::create_directories(path);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

inline Scratch& scratch() {
    static Scratch folder;
    return folder;
}

// The ranked Standard game of the real-log recording test.
inline const capture::DetectedMatchSnapshot& bench_game() {
    static const capture::DetectedMatchSnapshot game = [] {
        const fs::path folder = scratch().path / "logs" / FOLDER;
        fs::create_directories(folder);
        fs::copy_file(test::shared_fixture("power-logs/176014_opponent_sideboard.power.log"), folder / "Power.log");
        fs::copy_file(test::shared_fixture(std::string(SESSION) + "/Hearthstone.log"), folder / "Hearthstone.log");
        std::istringstream lines(test::read_file(test::shared_fixture(std::string(SESSION) + "/Decks.log")));
        std::string line;
        std::string decks;
        for (int number = 1; std::getline(lines, line); ++number) {
            if (number >= 18 && number <= 21) decks += "I 14:55:00.0000000" + line.substr(18) + "\n";
        }
        std::ofstream(folder / "Decks.log", std::ios::binary) << decks;
        capture::ReplaySource source;
        source.folder = folder;
        source.decks.push_back(capture::ReplayFile::freeze(folder / "Decks.log"));
        source.powers.push_back(capture::ReplayFile::freeze(folder / "Power.log"));
        source.patch = capture::LogSessionLocator().read_patch(folder);
        capture::ReplayRun run = capture::HearthstoneHistoryReplayReader().games(source);
        const auto found = run.next();
        if (!found) throw std::runtime_error("the bench game was not replayed");
        return *found;
    }();
    return game;
}

}  // namespace lorvane::bench
