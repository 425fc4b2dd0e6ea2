#pragma once

// The player's dust balance as the game's own network log last reported it.
// The reader looks at the Net.log of every session folder below the game
// installations it is given, newest first, and reads only the tail of each.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace lorvane::cards {

// The most bytes read from the end of one log.
inline constexpr std::size_t TAIL_BYTES = 262144;
inline constexpr std::string_view NET_LOG_NAME = "Net.log";
inline constexpr std::string_view LOGS_FOLDER_NAME = "Logs";
inline constexpr std::string_view SESSION_FOLDER_PREFIX = "Hearthstone_";

struct DustBalanceObservation {
    std::int64_t amount = 0;
    // The log file the balance came from.
    std::filesystem::path path;
    // The log's modification time in nanoseconds.
    std::int64_t modified_at_ns = 0;
    friend bool operator==(const DustBalanceObservation&, const DustBalanceObservation&) = default;
};

// The last balance of a log text: the number after the last
// "ArcaneDustBalance:" (ASCII letters in any case), Unicode white space and
// ASCII digits. A number beyond the integer range is no balance. Bytes that
// are not UTF-8 count as U+FFFD.
[[nodiscard]] std::optional<std::int64_t> last_dust_balance(std::string_view text) noexcept;

class DustLogReader {
public:
    // The balance of the newest log that holds one. The logs are the files
    // "Logs/<folder beginning "Hearthstone_">/Net.log" of the installation
    // folders, ordered by modification time (-1 when it cannot be read) and
    // then folder name, both descending; of each only the last TAIL_BYTES
    // bytes are read. Folders that cannot be listed and files that cannot be
    // read are passed over; nothing when no log holds a balance. Never throws.
    [[nodiscard]] std::optional<DustBalanceObservation> read(
        std::span<const std::filesystem::path> install_candidates) const noexcept;
};

}  // namespace lorvane::cards
