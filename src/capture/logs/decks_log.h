#pragma once

// The Decks.log lines that matter: the start of a queue, the queued deck's
// name and its deck code.

#include <memory>
#include <string>
#include <string_view>

namespace lorvane::capture {

inline constexpr std::string_view QUEUE_START_TEXT = "Finding Game With Deck:";

struct DeckLogEvent {
    bool queue_started = false;
    std::string deck_name;
    std::string deck_code;

    bool operator==(const DeckLogEvent&) const = default;

    // Shared constant events: only `queue_started` set, and all defaults.
    [[nodiscard]] static const std::shared_ptr<const DeckLogEvent>& queue();
    [[nodiscard]] static const std::shared_ptr<const DeckLogEvent>& empty();
};

// Decodes one line without its terminator: the queue event for a line that
// contains "Finding Game With Deck:", else an event with the deck name ("###"
// and the name) or the deck code (the game's base64 text, longer than 20
// characters) the line holds, else the empty event. Never fails.
[[nodiscard]] std::shared_ptr<const DeckLogEvent> decode_deck_line(std::string_view line);

}  // namespace lorvane::capture
