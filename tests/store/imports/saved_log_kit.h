#pragma once

// The saved-log install of the import tests, built from the real logs of the
// shared fixtures: four sessions with Power logs and one real session
// without one.
//
//   Hearthstone_2019_06_01_11_00_00/Power_old.log  a vs AI, a Ranked Wild and an
//                                                  unfinished game, both names shown
//   Hearthstone_2020_01_05_17_00_00/Power.log      a Ranked Standard game, no Decks.log
//   Hearthstone_2021_02_10_16_00_00/               a Ranked Standard game with its queue,
//                                                  neither player's name shown
//   Hearthstone_2023_05_23_14_50_00/               the same, and the real Hearthstone.log
//   Hearthstone_2026_04_23_08_43_35/               the real session, no Power log

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/fixtures.h"

namespace lorvane::store::saved_log_kit {

namespace fs = std::filesystem;

inline constexpr std::string_view DECK_NAME = "龙战";
inline constexpr std::string_view DECK_CODE =
    "AAECAYwWAougBNCyBw7j5gaq/Aar/AbohwfSlwe3rQePsQfssgeEvQe1wAeVwgebwgecwgf5wwcAAA==";
inline constexpr std::string_view REAL_SESSION = "Hearthstone_2026_04_23_08_43_35";
inline constexpr std::string_view SESSION_2019 = "Hearthstone_2019_06_01_11_00_00";
inline constexpr std::string_view SESSION_2020 = "Hearthstone_2020_01_05_17_00_00";
inline constexpr std::string_view SESSION_2021 = "Hearthstone_2021_02_10_16_00_00";
inline constexpr std::string_view SESSION_2023 = "Hearthstone_2023_05_23_14_50_00";
inline constexpr std::string_view KEY_2020 = "Hearthstone_2020_01_05_17_00_00|17:20:56";
inline constexpr std::string_view KEY_2021 = "Hearthstone_2021_02_10_16_00_00|16:29:43";
inline constexpr std::string_view KEY_2023 = "Hearthstone_2023_05_23_14_50_00|15:03:14";
// UUIDv5 of the URL name space and "hearthstone-real-history:" + the key.
inline constexpr const char* ID_2023 = "a9e480ef-c87e-5264-8c6e-41ab25ef5a80";

inline fs::path real_session() { return test::shared_fixture("session/" + std::string(REAL_SESSION)); }
inline fs::path power_log(const std::string& name) { return test::shared_fixture("power-logs/" + name); }

// The real session's "Finding Game With Deck:" block of the deck, its four
// lines stamped with the given clock time (HH:MM:SS).
inline std::string queue_block(std::string_view clock) {
    std::istringstream in(test::read_file(real_session() / "Decks.log"));
    std::string line;
    std::string previous;
    std::string block;
    int taking = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (taking == 0 && previous.find("Finding Game With Deck:") != std::string::npos &&
            line.find(std::string("### ") + std::string(DECK_NAME)) != std::string::npos) {
            block = previous.replace(2, 8, clock) + "\n";
            taking = 3;
        }
        if (taking > 0) {
            block += std::string(line).replace(2, 8, clock) + "\n";
            if (--taking == 0) break;
        }
        previous = line;
    }
    return block;
}

inline void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline void copy_into(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Builds <root>/install/Logs with the five sessions; answers the install folder.
inline fs::path build_install(const fs::path& root) {
    const fs::path logs = root / "install" / "Logs";
    fs::create_directories(logs);
    copy_into(power_log("23576_debugprintgame.power.log"), logs / SESSION_2019 / "Power_old.log");
    copy_into(power_log("54613_shuffle_deck.power.log"), logs / SESSION_2020 / "Power.log");
    copy_into(power_log("88998_async_player_name.power.log"), logs / SESSION_2021 / "Power.log");
    write_text(logs / SESSION_2021 / "Decks.log", queue_block("16:27:43"));
    copy_into(power_log("176014_opponent_sideboard.power.log"), logs / SESSION_2023 / "Power.log");
    write_text(logs / SESSION_2023 / "Decks.log", queue_block("15:01:14"));
    copy_into(real_session() / "Hearthstone.log", logs / SESSION_2023 / "Hearthstone.log");
    fs::copy(real_session(), logs / REAL_SESSION, fs::copy_options::recursive);
    return root / "install";
}

}  // namespace lorvane::store::saved_log_kit
