/*
 * Computes the card panel's height and builds the overlay's short texts from plain numbers and
 * flags. The functions keep no state, so they need no order of calls. Clock texts go through
 * clock_text, which timer_text and turn_clock_detail reach by way of clock_padded and
 * clock_unpadded. session_text reads its tallies through count_of, and hand_marker and hand_detail
 * rank a card's origin flags in the same order.
 */
#include "features/overlay/panel_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "features/overlay/panel_geometry.h"

namespace lorvane::overlay {

namespace {

int count_of(const std::map<std::string, int, std::less<>>& counts, std::string_view key) {
  const auto found = counts.find(key);
  return found == counts.end() ? 0 : found->second;
}

// Negative input counts as 0, and minutes are not folded into hours: 3725 seconds print as 62:05
// in either format. The format must take two ints, minutes and then seconds.
std::string clock_text(int seconds, const char* format) {
  const int total = std::max(0, seconds);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, total / 60, total % 60);
  return buffer;
}

}  // namespace

double card_panel_height(double content_top, double content, double bottom_reserve, double strip,
                         double canvas_height) noexcept {
  const double desired = content_top + content + bottom_reserve + strip;
  // The cap is applied after the minimum and wins over it: on a canvas 250 high the cap is
  // max(240, 230) = 240, so the panel is 240 high and not 300.
  return std::min(std::max(PANEL_MIN_HEIGHT, desired),
                  std::max(PANEL_MAX_HEIGHT_FLOOR, PANEL_MAX_HEIGHT_SHARE * canvas_height));
}

std::string session_text(const std::map<std::string, int, std::less<>>& counts) {
  const int wins = count_of(counts, RESULT_WON);
  const int losses = count_of(counts, RESULT_LOST);
  std::string out = std::to_string(wins);
  out += EN_DASH;
  out += std::to_string(losses);
  out += SEPARATOR;
  if (wins + losses == 0) {
    out += NO_RATE;
  } else {
    // The branch above keeps the divisor from being zero. One win and seven losses give 12.5,
    // which nearbyint turns into 12 in the default rounding mode.
    const double rate = 100.0 * wins / static_cast<double>(wins + losses);
    out += std::to_string(static_cast<long long>(std::nearbyint(rate)));
    out += '%';
  }
  return out;
}

int elapsed_seconds(std::optional<double> start, double now) noexcept {
  if (!start || !std::isfinite(*start) || !std::isfinite(now)) return 0;
  const double elapsed = std::floor(now - *start);
  if (elapsed <= 0) return 0;
  // Capped before the cast, because converting a double beyond the range of int is undefined
  // behaviour.
  return elapsed >= 1e9 ? 1000000000 : static_cast<int>(elapsed);
}

std::string clock_padded(int seconds) { return clock_text(seconds, "%02d:%02d"); }
std::string clock_unpadded(int seconds) { return clock_text(seconds, "%d:%02d"); }

std::string_view timer_label(bool local_turn_running, bool any_player_active) noexcept {
  if (local_turn_running) return LABEL_YOUR_TURN;
  return any_player_active ? LABEL_OPPONENT_TURN : LABEL_WAITING;
}

std::string timer_text(std::string_view label, int turn_seconds) {
  std::string out(label);
  out += SEPARATOR;
  out += clock_padded(turn_seconds);
  return out;
}

std::string turn_clock_detail(int turn, int match_seconds, int yours, int theirs) {
  return "Turn " + std::to_string(turn) + " \u00b7 Match " + clock_unpadded(match_seconds) + "\nYour turns " +
         clock_unpadded(yours) + " \u00b7 Opponent turns " + clock_unpadded(theirs) + "\n" +
         std::string(TURN_CLOCK_NOTE);
}

// The first flag set wins, so a card both returned and generated shows the returned mark. A card
// with no flag gets an empty view.
std::string_view hand_marker(HandCardOrigin origin) noexcept {
  if (origin.returned) return MARK_RETURNED;
  if (origin.generated) return MARK_GENERATED;
  if (origin.mulligan) return MARK_MULLIGAN;
  return {};
}

int hand_age(int turn, int entered_turn) noexcept { return std::max(0, turn - entered_turn); }

std::string hand_detail(int age, HandCardOrigin origin) {
  std::string_view line = HAND_DRAWN;
  if (origin.returned) {
    line = HAND_RETURNED;
  } else if (origin.generated) {
    line = HAND_GENERATED;
  } else if (origin.mulligan) {
    line = HAND_MULLIGAN;
  }
  return "In hand for " + std::to_string(age) + " turns.\n" + std::string(line);
}

std::string hand_footer(int active_secrets, int fatigue) {
  std::string out;
  if (active_secrets > 0) {
    out = std::to_string(active_secrets) + " active secret" + (active_secrets == 1 ? "" : "s");
  } else {
    out = HAND_LEGEND;
  }
  if (fatigue > 0) out += " \u00b7 Fatigue " + std::to_string(fatigue + 1) + " next";
  return out;
}

}  // namespace lorvane::overlay
