#pragma once

// The texts and sizes the overlay's panels show, decided without Qt so that
// they are tested without pixels: the card panel height rule, the session
// record, the turn timer and its detail, and the opponent hand rail's
// markers, details and footer.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::overlay {

inline constexpr std::string_view RESULT_WON = "WON";
inline constexpr std::string_view RESULT_LOST = "LOST";
inline constexpr std::string_view NO_RATE = "\u2014";
inline constexpr std::string_view EN_DASH = "\u2013";
inline constexpr std::string_view SEPARATOR = "  \u00b7  ";
inline constexpr std::string_view LABEL_YOUR_TURN = "YOUR TURN";
inline constexpr std::string_view LABEL_OPPONENT_TURN = "OPPONENT TURN";
inline constexpr std::string_view LABEL_WAITING = "WAITING";
inline constexpr std::string_view TITLE_TURN_CLOCK = "Turn clock";
inline constexpr std::string_view TURN_CLOCK_NOTE = "Elapsed turn time; this does not predict the rope.";
inline constexpr std::string_view TITLE_SESSION = "Session results";
inline constexpr std::string_view SESSION_DETAIL =
    "Wins and losses recorded by this tracker during this app session.\nDraws are excluded from the win rate.";
inline constexpr std::string_view MARK_RETURNED = "\u21a9";
inline constexpr std::string_view MARK_GENERATED = "G";
inline constexpr std::string_view MARK_MULLIGAN = "M";
inline constexpr std::string_view HAND_RETURNED = "Returned to hand.";
inline constexpr std::string_view HAND_GENERATED = "Generated card.";
inline constexpr std::string_view HAND_MULLIGAN = "Received during mulligan replacement.";
inline constexpr std::string_view HAND_DRAWN = "Drawn card.";
inline constexpr std::string_view HAND_UNKNOWN = "The hidden card identity is unknown.";
inline constexpr std::string_view HAND_LEGEND = "Turns held \u00b7 G generated \u00b7 \u21a9 returned";

// The own or opponent card panel's height: its desired height kept at least
// 300 and at most the larger of 240 and 0.92 of the canvas height.
[[nodiscard]] double card_panel_height(double content_top, double content, double bottom_reserve, double strip,
                                       double canvas_height) noexcept;

// "1–1  ·  50%": wins, losses and the whole-percent rate (halves to even), or
// "—" for the rate while no game is decided. Ties count for neither.
[[nodiscard]] std::string session_text(const std::map<std::string, int, std::less<>>& counts);

// Whole seconds from start to now, never below 0; 0 without a start.
[[nodiscard]] int elapsed_seconds(std::optional<double> start, double now) noexcept;
// "01:05" and "1:05".
[[nodiscard]] std::string clock_padded(int seconds);
[[nodiscard]] std::string clock_unpadded(int seconds);

[[nodiscard]] std::string_view timer_label(bool local_turn_running, bool any_player_active) noexcept;
// "YOUR TURN  ·  01:05".
[[nodiscard]] std::string timer_text(std::string_view label, int turn_seconds);
[[nodiscard]] std::string turn_clock_detail(int turn, int match_seconds, int yours, int theirs);

struct HandCardOrigin {
  bool returned = false;
  bool generated = false;
  bool mulligan = false;
};
[[nodiscard]] std::string_view hand_marker(HandCardOrigin origin) noexcept;
[[nodiscard]] int hand_age(int turn, int entered_turn) noexcept;
// "In hand for 2 turns." and the line of the card's origin.
[[nodiscard]] std::string hand_detail(int age, HandCardOrigin origin);
// "2 active secrets" or the legend, then " · Fatigue 3 next" while fatigue is above 0.
[[nodiscard]] std::string hand_footer(int active_secrets, int fatigue);

}  // namespace lorvane::overlay
