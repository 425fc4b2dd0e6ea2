#pragma once

// The decks of the recorded ranked Standard games in the shared power logs,
// as the capture itself sees them: each finished game replayed through the
// capture's saved-log replay with its recorded local player, then both
// sides' starting-deck cards that became known and their classes.

#include <string>
#include <vector>

namespace lorvane::capture {
class DetectedMatchEncoder;
}

namespace lorvane::devserver {

struct RecordedDeck {
    std::string log;         // the power log's file name
    bool opponent = false;   // the recorded player's opponent, else the recorded player
    std::string class_name;  // class key ("DEATHKNIGHT")
    // The canonical ids of the universe, as the capture encodes them: one
    // per known starting-deck card (at most two of a card), first seen first.
    std::vector<std::string> card_ids;
};

// Both sides of every complete ranked Standard game of the power logs'
// ground truth, in its file order, recorded player first, their cards made
// canonical by the capture's encoder of the universe. A log that cannot be
// replayed is skipped.
[[nodiscard]] std::vector<RecordedDeck> recorded_game_decks(const capture::DetectedMatchEncoder& encoder);

}  // namespace lorvane::devserver
