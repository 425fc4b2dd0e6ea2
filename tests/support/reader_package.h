#pragma once

// A temporary application package with the built reader helper linked in as
// native_reader/macos/lorvane-reader, and the fake mirror's scenario file the
// helper reads. A scenario is replaced whole (written beside it, then
// renamed), so a helper that starts meanwhile reads the old answer or the new
// one, never half of one.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace lorvane::test {

// Account "hi" words of the fake mirror: the region byte is bits 32 to 39.
inline constexpr std::int64_t ACCOUNT_HI_US = 4294967296;   // 1 << 32
inline constexpr std::int64_t ACCOUNT_HI_EU = 8589934592;   // 2 << 32
inline constexpr std::int64_t ACCOUNT_HI_BYTE_4 = 17179869184;  // 4 << 32, no known region

// A running game whose local player has the Standard medal.
inline std::string rank_scenario(std::int64_t star_level, std::int64_t legend_rank = 0,
                                 std::int64_t account_hi = ACCOUNT_HI_EU) {
    return R"({"running_applications": [{"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242, "cpu_type": 16777228}],
 "acquireTaskportRight": 0, "task_for_pid": true,
 "getLogSessionDir": "/Users/p/Library/Logs/Hearthstone/Hearthstone_2025_03_01_18_02_11",
 "getAccountId": {"hi": )" +
           std::to_string(account_hi) + R"(},
 "getMatchInfo": {"localPlayer": {"standardMedalInfo": {"StarLevel": )" +
           std::to_string(star_level) + R"(, "LegendRank": )" + std::to_string(legend_rank) +
           R"(}}, "gameType": 7, "formatType": 2}})";
}

class ReaderPackage {
public:
    // `reader` is the built helper; nothing is linked when it is empty.
    explicit ReaderPackage(const std::filesystem::path& reader) {
        std::filesystem::create_directories(folder());
        if (!reader.empty()) std::filesystem::create_symlink(reader, executable());
    }

    [[nodiscard]] std::filesystem::path package() const { return dir_.path() / "package dir"; }
    [[nodiscard]] std::filesystem::path folder() const { return package() / "native_reader" / "macos"; }
    [[nodiscard]] std::filesystem::path executable() const { return folder() / "lorvane-reader"; }
    [[nodiscard]] std::filesystem::path scenario() const { return dir_.path() / "scenario.json"; }
    // The environment that points the fake mirror at the scenario file.
    [[nodiscard]] std::vector<std::string> environment() const {
        return {"LORVANE_READER_FAKE_MIRROR=" + scenario().string()};
    }

    // Replaces the scenario atomically.
    void answer(const std::string& scenario_text) const {
        const std::filesystem::path next = dir_.path() / "scenario.json.next";
        {
            std::ofstream out(next, std::ios::binary | std::ios::trunc);
            out << scenario_text;
        }
        std::filesystem::rename(next, scenario());
    }

    // Puts a script of its own in place of the helper.
    void script(const std::string& body, bool executable_bit = true) const {
        std::filesystem::remove(executable());
        {
            std::ofstream out(executable(), std::ios::binary | std::ios::trunc);
            out << "#!/bin/sh\n" << body << "\n";
        }
        std::filesystem::permissions(executable(), executable_bit
                                                        ? std::filesystem::perms::owner_all
                                                        : std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
    }

private:
    TempDir dir_;
};

}  // namespace lorvane::test
