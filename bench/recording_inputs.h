// The inputs of the recording and HDT benchmarks: the validated registry of the real
// card universe of build 240397 (built as the card-registry command builds it)
// and the ranked Standard game of the real-log recording test, replayed once.
#pragma once

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "account/published/card_collection_sync.h"
#include "base/json.h"
#include "base/text.h"
#include "base/uuid.h"
#include "capture/session/replay.h"
#include "cards/universe/universe_validation.h"
#include "support/fixtures.h"
#include "tracking/recovery/recovery_fixtures.h"

namespace lorvane::bench {

namespace fs = std::filesystem;

// Builds each input on first use in a function-local static and hands out a reference, so a
// benchmark that asks for it before its timing loop keeps that cost out of the loop. The registry
// comes from a JSON card list, wrapped in a patch payload that is validated and then built. The
// game comes from logs written below the scratch folder and replayed. Building it calls scratch(),
// so the folder is finished first and, as statics are destroyed in reverse order, removed after
// the snapshot is gone.
inline const Value& bench_registry() {
    static const Value registry = [] {
        const Value list =
            parse_json(test::read_file(test::shared_fixture("cards/build-240397/cards.collectible.json")));
        std::vector<std::pair<std::int64_t, std::string>> cards;
        for (const Value& row : list.items()) {
            if (!(row["collectible"] == Value(true))) continue;
            cards.emplace_back(read_int(row["dbfId"]).value_or(0), row["id"].as_string());
        }
        // Compares numbers, not text: 97 comes before 1004. Stability keeps cards with equal dbfId
        // in file order, so the id list and the hash taken from it come out the same on every run.
        std::stable_sort(cards.begin(), cards.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> ids;
        for (auto& card : cards) ids.push_back(std::move(card.second));
        // Hash and count come from the very list that becomes the cards field, and both go into
        // active_patch and collection alike, so the two sections agree.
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
    // The uuid keeps benchmark processes that run side by side out of each other's folders.
    Scratch() : path(fs::temp_directory_path() / ("lorvane-recording-bench-" + uuid4())) {
        fs::create_directories(path);
    }
    // Takes the error_code overload because an exception leaving a destructor would end the
    // program; a folder that cannot be removed stays behind.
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
    // If this throws, the static stays unset and the next call runs it again; create_directories
    // accepts a logs folder left from the first try.
    static const capture::DetectedMatchSnapshot game = [] {
        const fs::path logs = scratch().path / "logs";
        fs::create_directories(logs);
        const fs::path folder = tracking::recovery_fixture::make_folder(logs);
        capture::ReplayRun run =
            capture::HearthstoneHistoryReplayReader().games(tracking::recovery_fixture::source_of(folder));
        const auto found = run.next();
        if (!found) throw std::runtime_error("the bench game was not replayed");
        return *found;
    }();
    return game;
}

}  // namespace lorvane::bench
