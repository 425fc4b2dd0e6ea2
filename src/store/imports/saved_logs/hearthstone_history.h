#pragma once

// read_hearthstone_history: the game's saved log sessions replayed through
// the live capture's own coordinator, every finished Ranked Standard game as
// a normalised local record (the source report). The game's files are read
// only up to the size they had when their folder's turn came; nothing is
// written and no server is contacted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "capture/encoding/hero_classes.h"
#include "runtime/profile/artwork_assets.h"

namespace lorvane::store {

inline constexpr std::string_view NO_READABLE_POWER_LOGS = "No readable Hearthstone Power logs found";
inline constexpr std::string_view NO_QUEUE_DECK_CODE = "No queue deck code was recorded for this match";
inline constexpr std::string_view SAVED_LOG_SOURCE = "hearthstone-local";
inline constexpr std::string_view SAVED_LOG_CLASSIFICATION_STATUS = "local-import";
inline constexpr std::string_view SAVED_LOG_DEFAULT_DECK = "Hearthstone history";
inline constexpr std::string_view SAVED_LOG_GAME_MODE = "Ranked";
// The Decks.log that the game rotated away, read before Decks.log.
inline constexpr std::string_view ROTATED_DECKS_LOG = "Decks_old.log";
// The most copies of one card counted in a record's opponent card list.
inline constexpr std::int64_t MAX_OPPONENT_CARD_COPIES = 2;

struct SavedLogOptions {
    // The hero class table, read afresh at every call.
    std::filesystem::path hero_classes = runtime::asset_path(capture::HERO_CLASSES_FILE);
};

struct SavedLogSourceReport {
    // One per record id, newest first by played_at_utc.
    std::vector<Value> records;
    // "<game key>: <text>" per failed game, "<folder name>: <text>" per failed
    // folder, in the order met.
    std::vector<std::string> errors;
    // The Power files in the order their replay began.
    std::vector<std::string> files;
    // Distinct finished game keys.
    std::int64_t scanned_games = 0;
    // Finished games that started before the cutoff.
    std::int64_t skipped_before_bootstrap = 0;
    // Started game keys that never finished.
    std::int64_t incomplete_games = 0;

    // {"records", "errors", "files", "scanned_games",
    // "skipped_before_bootstrap", "incomplete_games"}.
    [[nodiscard]] Value to_value() const;
};

// The sessions of an install folder, its Logs folder or one Hearthstone_…
// folder ("~" expanded), in path order. min_played_at is the Bootstrap-0
// start as ISO text with an offset, or nothing for no cutoff.
//
// Fails whole, before any log is opened, for a path that is no folder
// (LOG_FOLDER_NOT_FOUND), a hero class table that cannot be read, or a
// cutoff that cannot be read; afterwards with NO_READABLE_POWER_LOGS when
// no Power file's replay began, and with the ISO reader's error for a
// finished game whose UTC time is not ISO text. A failed game or folder only
// adds its error line.
[[nodiscard]] SavedLogSourceReport read_hearthstone_history(std::string_view path,
                                                            std::optional<std::string> min_played_at = std::nullopt,
                                                            SavedLogOptions options = {});

}  // namespace lorvane::store
