#pragma once

// The texts and sizes the overlay's panels show, decided without Qt so that
// they are tested without pixels: the card panel height rule, the session
// record, the turn timer and its detail, and the opponent hand rail's
// markers, details and footer.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "capture/live/card_sections.h"
#include "capture/live/overlay_snapshot.h"
#include "capture/live/secret_candidates.h"
#include "capture/live/tracker_insights.h"
#include "capture/live/tracker_presentation.h"
#include "features/overlay/opponent_estimate.h"
#include "features/overlay/panel_geometry.h"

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

// Fixed texts of the panels.
inline constexpr std::string_view OWN_EMPTY_TEXT = "Waiting for your deck\u2026";
inline constexpr std::string_view OPPONENT_EMPTY_TEXT = "Cards appear when revealed";
inline constexpr std::string_view PREVIEW_CAPTION = "SAMPLE MATCH \u00b7 Drag headers to arrange";
inline constexpr std::string_view BRAND_TEXT = "LORVANE";
inline constexpr std::string_view INSIGHTS_BUTTON_TEXT = "\u00b7\u00b7\u00b7";
inline constexpr std::string_view TITLE_MATCH_INSIGHTS = "Match insights";
inline constexpr std::string_view MATCH_INSIGHTS_DETAIL =
    "All available counters and their Auto / Always / Never preferences.";
inline constexpr std::string_view OWN_DECK_FALLBACK = "YOUR DECK";
inline constexpr std::string_view OPPONENT_FALLBACK = "OPPONENT";
inline constexpr std::string_view IDENTIFYING_DECK = "Identifying deck";
inline constexpr std::string_view ESTIMATED_REFERENCE_NOTE = "Estimated reference \u00b7 not revealed";
inline constexpr std::string_view TITLE_DECK_IDENTIFICATION = "Deck identification";
inline constexpr std::string_view COMPATIBLE_CARDS_MIDDLE = " compatible original cards out of ";
inline constexpr std::string_view COMPATIBLE_CARDS_END = " observed.";
inline constexpr std::string_view ESTIMATE_DISCLAIMER =
    "Estimated cards are a published reference, not a view of the opponent\u2019s hand.";
inline constexpr std::string_view SESSION_LABEL = "SESSION";
inline constexpr std::string_view TITLE_FATIGUE = "Fatigue";
inline constexpr std::string_view SECRET_BUTTON_SUFFIX = " ACTIVE SECRETS \u00b7 Inspect";
inline constexpr std::string_view TITLE_SECRET_NOTEBOOK = "Secret notebook";
inline constexpr std::string_view SECRET_BUTTON_DETAIL =
    "Candidate Standard secrets, never known identities. Click to inspect or exclude a candidate.";
inline constexpr std::string_view CHIP_DETAIL_SUFFIX = "\nClick for all counters and display settings.";
inline constexpr std::string_view HAND_RAIL_TITLE = "OPPONENT HAND";
inline constexpr std::string_view HAND_POSITION_PREFIX = "Hand position ";
inline constexpr std::string_view KNOWN_HAND_PREFIX = "Known opponent hand \u00b7 ";
inline constexpr std::string_view TITLE_ACTIVE_SECRETS = "Active secrets";
inline constexpr std::string_view ACTIVE_SECRETS_DETAIL = " unrevealed secrets are in play. Their identities are unknown.";
inline constexpr std::string_view UNKNOWN_CARD_NAME = "Unknown card";
inline constexpr std::string_view NO_COST = "?";
inline constexpr std::string_view ACTION_INSIGHTS = "insights";
inline constexpr std::string_view ACTION_SECRETS = "secrets";

// Opponent group keys and texts.
inline constexpr std::string_view OPPONENT_PREFIX = "opp_";
inline constexpr std::string_view OPP_SEEN = "opp_seen";
inline constexpr std::string_view OPP_SEEN_TITLE = "Seen cards";
inline constexpr std::string_view OPP_ESTIMATED = "opp_estimated";
inline constexpr std::string_view OPP_ESTIMATED_TITLE = "Estimated deck";
inline constexpr std::string_view REVEALED_STATUS = "Revealed opponent card";
inline constexpr std::string_view ESTIMATED_STATUS = "Estimated from likely deck \u00b7 not revealed";

// Card row geometry.
inline constexpr double ROW_NAME_LEFT = 46.0;
inline constexpr double ROW_NAME_LEFT_MARKED = 58.0;
inline constexpr double ROW_CHANCE_WIDTH = 46.0;
inline constexpr double ROW_BADGE_WIDTH = 24.0;
inline constexpr double CONTENT_INSET = 11.0;

// Which panels and features show, in the order own, opponent, timer, secrets,
// session, hand.
struct PanelSections {
  bool own = true;
  bool opponent = true;
  bool timer = true;
  bool secrets = true;
  bool session = true;
  bool hand = false;
  [[nodiscard]] bool shown(std::string_view kind) const noexcept;
  // False for an unknown kind.
  bool set(std::string_view kind, bool value) noexcept;
  friend bool operator==(const PanelSections&, const PanelSections&) = default;
};
inline constexpr std::array<std::string_view, 6> SECTION_KINDS{"own", "opponent", "timer", "secrets", "session", "hand"};

// What the overlay window shows and what it keeps between paints.
struct OverlayDisplay {
  OverlayDisplay() = default;
  explicit OverlayDisplay(capture::TrackerPresentationBuilder builder) : presentation_builder(std::move(builder)) {}

  std::shared_ptr<const capture::OverlaySnapshot> snapshot = capture::OverlaySnapshot::empty();
  Value metadata;
  bool preview = false;
  double opacity = 0.9;
  double zoom = DEFAULT_PANEL_SCALE;
  PanelSections sections;
  std::array<PanelPosition, 4> positions = DEFAULT_POSITIONS;
  bool locked = false;
  std::set<std::string, std::less<>> collapsed{"other", "opp_estimated"};
  capture::InsightPreferences counter_preferences;
  std::map<std::string, int, std::less<>> session;
  OpponentRead opponent_read;

  capture::TrackerPresentationBuilder presentation_builder;
  capture::ManualExclusions secret_manual;
  std::string interaction_game;
  std::vector<PixelRect> mask_key;

  // The stored corner of a panel kind; (0, 0) for an unknown kind.
  [[nodiscard]] PanelPosition position(std::string_view kind) const noexcept;
};

struct HitRow {
  Box box;
  std::string card_id;
  std::int64_t copies = 0;
  std::int64_t total = 0;
  std::string status;
  friend bool operator==(const HitRow&, const HitRow&) = default;
};
struct HitHeader {
  Box box;  // the part of the header inside its content area
  std::string key;
  friend bool operator==(const HitHeader&, const HitHeader&) = default;
};
struct HitInfo {
  Box box;
  std::string title;
  std::string detail;
  friend bool operator==(const HitInfo&, const HitInfo&) = default;
};
struct ActionHit {
  Box box;
  std::string kind;  // "insights" or "secrets"
  friend bool operator==(const ActionHit&, const ActionHit&) = default;
};
struct HitInsight {
  Box box;
  capture::TrackerInsight insight;
};

struct TextBox {
  Box box;
  std::string text;
};

// One card row as `_card_row` paints it.
struct CardRowLayout {
  Box box;
  std::string card_id;
  std::int64_t copies = 0;
  std::int64_t total = 0;
  std::string status;          // the row's status, else its group's title
  std::string name;            // the card's name, else "Unknown card"
  std::string cost;            // the live or catalog cost, else "?"
  std::string state;           // "Dead minion", "Burned" or empty
  bool known = true;           // not the unknown-card id
  bool legendary = false;      // a single copy of a legendary card
  Box name_box;
  std::optional<Box> chance_box;
  std::string chance;          // "23%" when there is a chance column
  Box badge;
  bool estimated = false;      // the status begins with "Estimated"
  bool assembled = false;      // the status holds "Assembled:"
};

struct GroupLayout {
  std::string key;
  std::string title;
  bool collapsed = false;
  Box header;        // the whole header box
  std::string label; // "In deck · 30"
  Box label_box;
  bool plate = false;    // header plate and mark
  Box mark_box;
  bool estimated_mark = false;
  bool chevron = false;
  bool chevron_down = false;
  Box chevron_box;
  std::vector<CardRowLayout> rows;
};

struct ChipLayout {
  Box box;
  std::string text;
};

struct HandSlotLayout {
  Box box;
  std::string text;     // marker and age
  std::string card_id;  // a known card's id, else empty
  bool known = false;
  bool is_public = false;
};

// One own or opponent panel.
struct CardPanelLayout {
  std::string kind;
  Box rect;
  Box content;
  double extras = 0.0;
  double bottom_reserve = 0.0;
  std::string player_class;  // for the emblem
  TextBox brand;
  Box insights_button;
  Box emblem;
  TextBox title;     // deck name or class
  TextBox subtitle;  // counts, or the read's deck name
  std::optional<TextBox> note;  // opponent only
  std::vector<GroupLayout> groups;
  std::optional<TextBox> empty_text;
  // The insight strip: a secret button, or up to three chips.
  std::optional<TextBox> secret_button;
  std::vector<ChipLayout> chips;
  // The opponent's hand rail.
  bool hand_rail = false;
  double rail_top = 0.0;
  TextBox rail_title;
  std::vector<HandSlotLayout> slots;
  TextBox footer;
  bool footer_secrets = false;
};

struct TimerLayout {
  Box rect;
  TextBox line;
  bool local_turn = false;
};

struct SessionLayout {
  Box rect;
  TextBox label;
  TextBox record;
};

// What one paint decided, in canvas units.
struct OverlayFrame {
  double scale = 1.0;
  geometry::SizeF canvas;
  bool preview = false;
  double opacity = 0.9;
  // The game changed since the last frame: the manual exclusions were
  // emptied; the window hides the details popup.
  bool new_game = false;
  std::shared_ptr<const capture::TrackerPresentation> presentation;

  std::vector<std::pair<std::string, Box>> rects;  // own, opponent, timer, session
  std::vector<std::pair<std::string, Box>> content_areas;
  std::vector<std::pair<std::string, double>> panel_extras;
  std::vector<HitRow> hit_rows;
  std::vector<HitHeader> hit_headers;
  std::vector<HitInfo> hit_info;
  std::vector<ActionHit> action_hits;
  std::vector<HitInsight> hit_insights;

  std::optional<CardPanelLayout> own;
  std::optional<CardPanelLayout> opponent;
  std::optional<TimerLayout> timer;
  std::optional<SessionLayout> session;
  std::optional<TextBox> caption;

  // The live overlay's input mask: its pixel rectangles (the key), and
  // whether they differ from the last mask set.
  std::vector<PixelRect> mask_rects;
  bool mask_changed = false;

  [[nodiscard]] const Box* rect(std::string_view kind) const noexcept;
};

// Lays out one frame of a window of that size at the wall-clock time `now`
// (epoch seconds): updates the display's interaction game, manual
// exclusions and mask key.
[[nodiscard]] OverlayFrame layout_overlay(OverlayDisplay& display, double window_width, double window_height,
                                          double now);

// The local player's most frequent class key ("classes", else "cardClass" or
// "card_class" of each card's record; NEUTRAL and INVALID skipped); empty
// when none is counted.
[[nodiscard]] std::string own_class(const capture::OverlaySnapshot& snapshot, const Value& metadata);

// "opp_seen", the opponent's effect groups and, with inferred cards,
// "opp_estimated".
[[nodiscard]] std::vector<capture::CardSection> opponent_groups(const capture::OverlaySnapshot& snapshot,
                                                                const Value& metadata, const OpponentRead& read);

// The opponent header's class line: "DEATH KNIGHT", "DEMON HUNTER", the key, else "OPPONENT".
[[nodiscard]] std::string opponent_class_title(std::string_view class_key);
// The deck identification detail, ending in the deck and hand counts.
[[nodiscard]] std::string deck_identification_detail(const OpponentRead& read, std::int64_t in_deck,
                                                     std::int64_t in_hand);

}  // namespace lorvane::overlay
