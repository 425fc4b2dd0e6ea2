#pragma once

// Queue sessions of Decks.log. Each time the player queues, the game writes a
// queue-start line, the deck's name and its deck code; the tracker turns them
// into selections, gives every queue a token that never repeats within the
// tracker, and hands each game at most one selection, found by time.
//
// A reducer fed in log order by its owner: no I/O, no locks, no threads.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/logs/decks_log.h"

namespace lorvane::capture {

inline constexpr std::string_view QUEUE_HISTORY_LIMIT_NOT_POSITIVE = "Queue history limit must be positive";
inline constexpr std::int64_t DEFAULT_QUEUE_HISTORY_LIMIT = 256;
// A game binds to a selection made less than this long before it started.
inline constexpr std::chrono::seconds QUEUE_BIND_WINDOW{1800};

// One queued deck: when the queue started (absent when its line had no usable
// time), the deck's name and code, and the queue's token.
struct QueueSelection {
    std::optional<std::chrono::local_seconds> stamp;
    std::string name;
    std::string code;
    std::string token;
    friend bool operator==(const QueueSelection&, const QueueSelection&) = default;
};

struct QueueSnapshot {
    std::string token;         // the current queue's token, empty when none
    std::string current_deck;  // the last deck name read after a queue start
    bool pending = false;      // a queue started and its deck code is not read yet
    bool expecting_name = false;  // a queue started and its deck name is not read yet
    std::optional<QueueSelection> selection;  // the newest selection
    friend bool operator==(const QueueSnapshot&, const QueueSnapshot&) = default;
};

// "YYYY-MM-DDTHH:MM:SS".
[[nodiscard]] std::string local_stamp_text(std::chrono::local_seconds stamp);

class QueueSessionTracker {
public:
    // Keeps at most `history_limit` selections, dropping the oldest; nullopt
    // keeps every one. A limit below 1 is a ValueError
    // QUEUE_HISTORY_LIMIT_NOT_POSITIVE.
    explicit QueueSessionTracker(std::optional<std::int64_t> history_limit = DEFAULT_QUEUE_HISTORY_LIMIT);

    // One decoded Decks.log line with its local time and the session folder's
    // name. A queue start opens a new queue with a token
    // "<folder>|queue|<YYYY-MM-DDTHH:MM:SS or unknown>|<serial>"; the first
    // deck name after it names the queue, and the first deck code of a named
    // queue makes its selection. Anything else changes nothing.
    QueueSnapshot apply(const DeckLogEvent& event, std::optional<std::chrono::local_seconds> time,
                        std::string_view folder_name);

    // The selection for a game that started at `game_time`: the latest
    // selection at or before it, less than 30 minutes before, the first one
    // recorded of that time; nothing when that one is bound to another game.
    [[nodiscard]] std::optional<QueueSelection> bind(std::string_view game_key,
                                                     std::optional<std::chrono::local_seconds> game_time);

    // Ends the current queue: the token becomes empty.
    void finish() noexcept;
    // Forgets everything but the serial, so later tokens never repeat earlier ones.
    void reset() noexcept;

    [[nodiscard]] QueueSnapshot snapshot() const;
    // Every kept selection, oldest first.
    [[nodiscard]] std::vector<QueueSelection> history() const;
    [[nodiscard]] const std::string& token() const noexcept { return token_; }
    [[nodiscard]] const std::string& current_deck() const noexcept { return current_deck_; }
    // A queue started and its deck code is not read yet.
    [[nodiscard]] bool pending() const noexcept { return pending_; }
    // A queue started and its deck name is not read yet.
    [[nodiscard]] bool expecting_name() const noexcept { return expecting_name_; }
    void set_current_deck(std::string name) noexcept { current_deck_ = std::move(name); }
    [[nodiscard]] std::optional<std::int64_t> history_limit() const noexcept { return limit_; }

private:
    void add_selection(std::string code);
    void trim();

    std::optional<std::int64_t> limit_;
    std::uint64_t serial_ = 0;
    std::string token_;
    std::string current_deck_;
    std::string pending_name_;
    std::optional<std::chrono::local_seconds> pending_stamp_;
    bool pending_ = false;
    bool expecting_name_ = false;
    // Arrival order. A deque keeps the addresses of its elements when it grows
    // at the back or shrinks at the front, so the index may point into it.
    std::deque<QueueSelection> history_;
    // Selections with a time; equal times stay in arrival order.
    std::multimap<std::chrono::local_seconds, const QueueSelection*> by_time_;
    // Selection token to the game key it was given to.
    std::unordered_map<std::string, std::string> bindings_;
};

}  // namespace lorvane::capture
