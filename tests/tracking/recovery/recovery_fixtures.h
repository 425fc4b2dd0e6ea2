#pragma once

// A saved log folder of one real ranked Standard game: the real Power.log of
// power-logs/176014_opponent_sideboard, the real Hearthstone.log and the four
// real Decks.log lines of its deck; and a registry of another scope.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/value.h"
#include "capture/logs/session_locator.h"
#include "capture/session/replay.h"
#include "support/fixtures.h"

namespace lorvane::tracking::recovery_fixture {

namespace fs = std::filesystem;
using lorvane::test::read_file;
using lorvane::test::shared_fixture;

inline constexpr const char* SESSION = "session/Hearthstone_2026_04_23_08_43_35";
inline constexpr const char* FOLDER = "Hearthstone_2023_05_15_14_00_00";

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The real ranked Standard game with the four Decks.log lines of its deck.
inline fs::path make_folder(const fs::path& root) {
    const fs::path path = root / FOLDER;
    fs::create_directories(path);
    write_text(path / "Power.log", read_file(shared_fixture("power-logs/176014_opponent_sideboard.power.log")));
    fs::copy_file(shared_fixture(std::string(SESSION) + "/Hearthstone.log"), path / "Hearthstone.log");
    std::istringstream lines(read_file(shared_fixture(std::string(SESSION) + "/Decks.log")));
    const std::string time = "14:55:00.0000000";
    std::string line;
    std::string kept;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (number < 18 || number >= 22) continue;
        kept += line.substr(0, 2) + time + line.substr(2 + time.size()) + "\n";
    }
    write_text(path / "Decks.log", kept);
    return path;
}

inline capture::ReplaySource source_of(const fs::path& folder) {
    capture::ReplaySource source;
    source.folder = folder;
    source.decks.push_back(capture::ReplayFile::freeze(folder / "Decks.log"));
    source.powers.push_back(capture::ReplayFile::freeze(folder / "Power.log"));
    source.patch = capture::LogSessionLocator().read_patch(folder);
    return source;
}

// The registry with another universe uid.
inline Value other_scope(const Value& registry) {
    MutableValue edited = thaw(registry);
    edited["universe_uid"] = MutableValue(Value("u-other"));
    return freeze(std::move(edited));
}

}  // namespace lorvane::tracking::recovery_fixture
