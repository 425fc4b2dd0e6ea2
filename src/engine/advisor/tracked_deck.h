#pragma once

// The tracked deck: the exact list the player pinned as the current deck,
// validated and reduced to a self-contained JSON value that the Advisor page
// keeps in its settings under "current_deck", and the page's rules around it
// as a Qt-free controller over a small settings port.
//
// The value is a map of, in this order: "name" (the payload's, else "Your
// deck"), "archetype" (the payload's archetype, else its name, else "Your
// deck"), "deck_class" (text, possibly empty), "identity" (the payload's,
// else the lower-case SHA-256 hex of the deck code) and "visual" with
// "cards" (the card rows, at most 100), "deck_code" (trimmed), "mask" and
// "anchor" (copied from the payload's visual, or null).

#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::engine {

inline constexpr std::string_view TRACKED_DECK_INVALID = "A complete deck list and valid deck code are required";
inline constexpr std::string_view TRACKED_DECK_DEFAULT_NAME = "Your deck";
// Follows the deck name in the status line after tracking it.
inline constexpr std::string_view TRACKED_DECK_NOW_CURRENT = " is now your current deck.";
inline constexpr std::size_t TRACKED_DECK_MAX_ROWS = 100;

// The settings keys of the Advisor page.
inline constexpr std::string_view CURRENT_DECK_KEY = "current_deck";
inline constexpr std::string_view BUDGET_FILTER_KEY = "budget_filter";

// The tracked deck of a track payload ("name", "archetype", "deck_class",
// "identity", "visual" with "cards", "deck_code" or "code", "mask",
// "anchor"). ValueError TRACKED_DECK_INVALID when the code does not decode to
// a main deck, when "cards" is not a non-empty list or holds more than 100
// rows; the JSON writer's errors for a non-finite number (ValueError
// FLOAT_NOT_JSON) or a value without a JSON form (TypeError). The answer is a
// plain JSON tree.
[[nodiscard]] Value tracked_deck(const Value& payload);

// The settings text of a tracked deck: JSON with ", " and ": " and
// everything outside ASCII escaped.
[[nodiscard]] std::string tracked_deck_text(const Value& tracked);

// The tracked deck read back from its settings text ("" reads as "null").
// Text that does not parse, a value that is empty, not a map or lacks "name"
// or "visual", and any rejection give nothing; never throws.
[[nodiscard]] std::optional<Value> load_tracked(std::string_view text) noexcept;

// The Advisor page's settings file and status bar.
class TrackedDeckPort {
public:
    virtual ~TrackedDeckPort() = default;
    // The stored text of the key, nothing when absent.
    [[nodiscard]] virtual std::optional<std::string> read(std::string_view key) = 0;
    virtual void write(std::string_view key, std::string_view text) = 0;
    virtual void remove(std::string_view key) = 0;
    virtual void show_status(std::string_view text) = 0;
};

// The Advisor page's rules for the tracked deck and the budget filter.
class TrackedDeckController {
public:
    // `port` must outlive the controller.
    explicit TrackedDeckController(TrackedDeckPort& port) : port_(port) {}

    // Reads "current_deck"; a damaged value reads as no tracked deck.
    const std::optional<Value>& load();
    [[nodiscard]] const std::optional<Value>& current() const noexcept { return current_; }

    // Tracks the payload's deck: stores it under "current_deck" and shows
    // "<name> is now your current deck.". A rejected payload shows the error
    // text and keeps the deck tracked before. True when the deck was tracked.
    bool track(const Value& payload);
    // Forgets the tracked deck and removes its key.
    void clear();

    // The stored budget filter; an unknown or missing one reads "all".
    [[nodiscard]] std::string mode();
    // Stores the filter; an unknown one is stored as "all".
    void set_mode(std::string_view mode);

    // Whether applying `mode` needs the background calculation: always for
    // "owned" and "dust"; for "all" only when a deck is tracked whose code is
    // that of no ranking row's representative in `visuals` and a ticket and a
    // non-empty distribution exist.
    [[nodiscard]] bool needs_calculation(std::string_view mode, const Value& rankings, const Value& visuals,
                                         const Value& ticket, const Value& distribution) const;

private:
    TrackedDeckPort& port_;
    std::optional<Value> current_;
};

}  // namespace lorvane::engine
