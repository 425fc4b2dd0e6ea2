// The layout pass of one overlay frame: panel sizes and places, the card
// groups and rows, every text and hit zone and the input mask. The Qt painter
// draws exactly what this decides.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capture/live/card_fields.h"
#include "capture/live/deck_tracking.h"
#include "features/overlay/panel_layout.h"

namespace lorvane::overlay {

namespace {

using capture::CardSection;
using capture::OverlaySnapshot;
using capture::SectionRow;
using capture::TrackedCard;

constexpr std::string_view FRAME_ZONE_DECK = "DECK";
constexpr std::string_view FRAME_ZONE_HAND = "HAND";
constexpr std::string_view FRAME_ZONE_SECRET = "SECRET";
constexpr std::string_view FRAME_COST_MARK = "Cost: ";
// Costs below 99 sort ahead of cards that have none.
constexpr std::int64_t FRAME_NO_COST_ORDER = 99;

// Player 0 stands for no player and is never the opponent. While local_player is still 0, every
// nonzero player counts as one.
bool frame_is_opponent(const OverlaySnapshot& snapshot, std::int64_t player) noexcept {
  return player != 0 && player != snapshot.local_player;
}

// The number after the last "Cost: " of a status.
std::optional<std::int64_t> frame_status_cost(std::string_view status) {
  // Searching from the end makes the last mark win when a status holds several: "Cost: 3, Cost: 1"
  // gives 1.
  const std::size_t at = status.rfind(FRAME_COST_MARK);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = status.substr(at + FRAME_COST_MARK.size());
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  std::int64_t value = 0;
  std::size_t digits = 0;
  // Reading stops at the first non-digit or after 12 digits, which keeps value far inside the
  // 64-bit range. "Cost: -2 now" gives -2.
  while (digits < rest.size() && digits < 12 && rest[digits] >= '0' && rest[digits] <= '9') {
    value = value * 10 + (rest[digits] - '0');
    ++digits;
  }
  // A mark with no digit after it counts as no cost, so card_row can fall back to the catalog.
  if (digits == 0) return std::nullopt;
  return negative ? -value : value;
}

// Boxes that do not overlap give a box of zero width or height, never a negative one.
Box frame_intersect(const Box& a, const Box& b) noexcept {
  const double left = std::max(a.x, b.x);
  const double top = std::max(a.y, b.y);
  const double right = std::min(a.right(), b.right());
  const double bottom = std::min(a.bottom(), b.bottom());
  return Box{left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

// The comparisons are strict, so boxes that only share an edge do not intersect.
bool frame_intersects(const Box& a, const Box& b) noexcept {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

std::string frame_percent(double fraction) {
  return std::to_string(static_cast<long long>(std::nearbyint(fraction * 100.0))) + "%";
}

// Rows of opponent cards ordered by catalog cost (99 without one), then name.
void frame_order_ids(std::vector<std::string>& ids, const Value& metadata) {
  std::stable_sort(ids.begin(), ids.end(), [&metadata](const std::string& a, const std::string& b) {
    const auto cost_a = capture::card_fields::number(metadata, a, "cost").value_or(FRAME_NO_COST_ORDER);
    const auto cost_b = capture::card_fields::number(metadata, b, "cost").value_or(FRAME_NO_COST_ORDER);
    // The tuples hold references, possibly to temporaries that end with this return statement, so
    // they must not be kept in local variables. Ids that compare equal stay in first-seen order
    // because the sort is stable.
    return std::forward_as_tuple(cost_a, capture::card_fields::name_or_id(metadata, a)) <
           std::forward_as_tuple(cost_b, capture::card_fields::name_or_id(metadata, b));
  });
}

// The first entry for the player wins; a player without an entry has fatigue 0.
std::int64_t frame_fatigue(const OverlaySnapshot& snapshot, std::int64_t player) {
  for (const auto& entry : snapshot.fatigue) {
    if (entry.player == player) return entry.value;
  }
  return 0;
}

// Working state for one layout pass. Every member but now is a reference, so the builder must not
// outlive the locals of layout_overlay. Its methods fill the panel they are given and append the
// matching hit zones to frame, so what is drawn and what reacts to the mouse come from the same
// boxes.
struct FrameBuilder {
  OverlayDisplay& display;
  OverlayFrame& frame;
  const OverlaySnapshot& snapshot;
  const capture::TrackerPresentation& presentation;
  double now;

  // Every insight that is not the local player's falls to the opponent side, even one with player
  // 0; this is looser than frame_is_opponent.
  [[nodiscard]] bool insight_of_side(const capture::TrackerInsight& insight, bool own) const {
    return (insight.player == snapshot.local_player) == own;
  }

  // The pointers lead into presentation.insights and hold only while that presentation lives
  // unchanged.
  [[nodiscard]] std::vector<const capture::TrackerInsight*> side_insights(bool own) const {
    std::vector<const capture::TrackerInsight*> out;
    for (const auto& insight : presentation.insights) {
      if (insight_of_side(insight, own)) out.push_back(&insight);
    }
    return out;
  }

  // Lays out one row. The status text drives much of it: it can override the cost, mark the card
  // dead or burned, and flag it as estimated or assembled. A total of 0 means the row shows no
  // draw chance.
  [[nodiscard]] CardRowLayout card_row(const Box& box, const SectionRow& row, std::int64_t total,
                                       const std::string& status) const {
    CardRowLayout out;
    out.box = box;
    out.card_id = row.card_id;
    out.copies = row.count;
    out.total = total;
    out.status = status;
    out.known = row.card_id != capture::UNKNOWN_CARD_ID;
    const Value& metadata = display.metadata;
    // A card the metadata does not name reads "Unknown card" too, never its id.
    const std::string named = out.known ? std::string(capture::card_fields::text(metadata, row.card_id, "name")) : "";
    out.name = named.empty() ? std::string(UNKNOWN_CARD_NAME) : named;
    // A cost written in the status beats the catalog cost. An unknown card can therefore still
    // show a cost, but only from its status.
    auto cost = frame_status_cost(status);
    if (!cost && out.known) cost = capture::card_fields::number(metadata, row.card_id, "cost");
    out.cost = cost ? std::to_string(*cost) : std::string(NO_COST);
    // Only these two exact statuses set a state, and a set state moves the start of the name to
    // ROW_NAME_LEFT_MARKED below.
    if (status == capture::DEAD_MINION_STATUS || status == capture::BURNED_STATUS) out.state = status;
    out.estimated = status.starts_with("Estimated");
    out.assembled = status.find("Assembled:") != std::string::npos;
    // Two or more copies are never marked legendary, whatever the rarity.
    out.legendary = row.count == 1 && capture::card_fields::text(metadata, row.card_id, "rarity") == "LEGENDARY";
    const bool chance = total > 0 && out.known;
    const double name_left = box.x + (out.state.empty() ? ROW_NAME_LEFT : ROW_NAME_LEFT_MARKED);
    // The name gives up ROW_CHANCE_WIDTH only when a chance is shown. In a row from x 0 to 300 the
    // chance box spans 228 to 272, and the name ends at 267 less that width.
    const double name_right = box.right() - 33.0 - (chance ? ROW_CHANCE_WIDTH : 0.0);
    out.name_box = Box{name_left, box.y, std::max(0.0, name_right - name_left), box.height};
    if (chance) {
      out.chance_box = Box{box.right() - 28.0 - 44.0, box.y, 44.0, box.height};
      out.chance = frame_percent(capture::draw_probability(row.count, total));
    }
    out.badge = Box{box.right() - 1.0 - ROW_BADGE_WIDTH, box.y + 1.0, ROW_BADGE_WIDTH, std::max(0.0, box.height - 2.0)};
    return out;
  }

  // Fits all groups into the panel by shrinking the rows; headers keep their full height. It needs
  // panel.rect, bottom_reserve and extras set beforehand, and it sets panel.content, which the
  // empty text relies on later.
  void group_rows(CardPanelLayout& panel, const std::vector<CardSection>& groups, std::int64_t total) {
    const bool own = panel.kind == KIND_OWN;
    const double top_inset = own ? CONTENT_TOP_OWN : CONTENT_TOP_OPPONENT;
    const double bottom_inset = panel.bottom_reserve;
    const Box& rect = panel.rect;
    // The insight strip and the bottom reserve are taken off the height here, so rows never run
    // into the space that insights() and hand_rail() draw in.
    const Box area{rect.x + CONTENT_INSET, rect.y + top_inset, std::max(0.0, rect.width - 2 * CONTENT_INSET),
                   std::max(0.0, rect.height - top_inset - bottom_inset - panel.extras)};
    panel.content = area;
    frame.content_areas.emplace_back(panel.kind, area);

    // Rows of collapsed groups take no space, so they must not make the open rows smaller.
    std::size_t row_count = 0;
    for (const auto& group : groups) {
      if (!display.collapsed.contains(group.key)) row_count += group.rows.size();
    }
    // When the headers alone use up the area, this is 0 and the rows are still laid out, with no
    // height.
    const double rows_room = std::max(0.0, area.height - static_cast<double>(groups.size()) * SECTION_HEIGHT);
    // With room for 300 and 20 open rows, a row gets 15 units, or ROW_HEIGHT if that is less. The
    // floor of 1 avoids dividing by zero when nothing is open.
    const double row_height = std::min(ROW_HEIGHT, rows_room / static_cast<double>(std::max<std::size_t>(1, row_count)));
    // The gap between rows is 2 units from a row height of 25 upwards and 8% of the height below
    // that, so a row of 15 gets a box of 13.8.
    const double row_box_height = std::max(0.0, row_height - std::min(2.0, 0.08 * row_height));

    double y = area.y;
    for (const auto& group : groups) {
      GroupLayout layout;
      layout.key = group.key;
      layout.title = group.title;
      layout.collapsed = display.collapsed.contains(group.key);
      const bool deck = group.key == capture::DECK_SECTION;
      layout.header = Box{area.x, y, area.width, SECTION_HEIGHT - 3.0};
      layout.plate = !deck;
      layout.mark_box = Box{area.x + 4.0, y + 8.0, 23.0, 23.0};
      layout.estimated_mark = group.key == OPP_ESTIMATED;
      std::int64_t copies = 0;
      // The label counts copies, not rows: rows of 2 and 1 copies read as 3. Collapsed groups are
      // counted too, so the number stays when a group is folded.
      for (const auto& row : group.rows) copies += row.count;
      layout.label = group.title + " \u00b7 " + std::to_string(copies);
      const double label_left = area.x + (deck ? 90.0 : 35.0);
      layout.label_box = Box{label_left, y, std::max(0.0, area.right() - 25.0 - label_left), SECTION_HEIGHT - 3.0};
      // An open deck group shows no chevron, though its header is still a hit zone below; once
      // collapsed it shows one like the other groups.
      layout.chevron = !deck || layout.collapsed;
      layout.chevron_down = layout.collapsed;
      layout.chevron_box = Box{area.right() - 27.0, y + 8.0, 19.0, 22.0};
      // Headers past the end of the content area get no hit zone, and those partly inside are
      // clipped to it, so they cannot catch clicks meant for the strip or rail underneath.
      if (frame_intersects(layout.header, area)) {
        frame.hit_headers.push_back(HitHeader{frame_intersect(layout.header, area), group.key});
      }
      y += SECTION_HEIGHT;
      if (!layout.collapsed) {
        // Only the deck group passes a real total, so only its rows carry a draw chance; a total
        // of 0 switches it off in card_row.
        const std::int64_t row_total = deck ? total : 0;
        for (std::size_t i = 0; i < group.rows.size(); ++i) {
          const SectionRow& row = group.rows[i];
          const Box box{area.x, y + static_cast<double>(i) * row_height, area.width, row_box_height};
          // A row without its own status takes the group title, which card_row then scans for a
          // cost or "Estimated" just as it would a status. Both choices are existing strings, so
          // the reference copies nothing.
          const std::string& status = row.status.empty() ? group.title : row.status;
          layout.rows.push_back(card_row(box, row, row_total, status));
          frame.hit_rows.push_back(HitRow{box, row.card_id, row.count, row_total, status});
        }
        y += static_cast<double>(group.rows.size()) * row_height;
      }
      panel.groups.push_back(std::move(layout));
    }
  }

  // Fills the top of a card panel from panel.rect, which must be placed first. The own side
  // returns halfway; the opponent side goes on to add the note line and the zone that explains the
  // deck guess.
  void header(CardPanelLayout& panel, const std::vector<const TrackedCard*>& opponent_cards) {
    const Box& r = panel.rect;
    panel.brand = TextBox{Box{r.x + 15, r.y + 7, r.width - 70, 22}, std::string(BRAND_TEXT)};
    panel.insights_button = Box{r.right() - 48, r.y + 5, 32, 24};
    frame.action_hits.push_back(ActionHit{panel.insights_button, std::string(ACTION_INSIGHTS)});
    frame.hit_info.push_back(
        HitInfo{panel.insights_button, std::string(TITLE_MATCH_INSIGHTS), std::string(MATCH_INSIGHTS_DETAIL)});
    panel.emblem = Box{r.x + 15, r.y + 37, 53, 53};
    if (panel.kind == KIND_OWN) {
      panel.player_class = own_class(snapshot, display.metadata);
      panel.title = TextBox{Box{r.x + 82, r.y + 40, r.width - 94, 26},
                            snapshot.deck.empty() ? std::string(OWN_DECK_FALLBACK) : snapshot.deck};
      panel.subtitle = TextBox{Box{r.x + 83, r.y + 70, r.width - 95, 20},
                               std::to_string(presentation.deck_count) + " in deck  \u00b7  " +
                                   std::to_string(presentation.hand_count) + " in hand"};
      return;
    }
    // An empty read.name means no deck has been identified: the subtitle then says so, and the
    // note carries the read's message instead of the fixed remark about estimates.
    const OpponentRead& read = display.opponent_read;
    panel.player_class = read.class_name;
    panel.title = TextBox{Box{r.x + 82, r.y + 38, r.width - 94, 25}, opponent_class_title(read.class_name)};
    panel.subtitle =
        TextBox{Box{r.x + 83, r.y + 66, r.width - 95, 22}, read.name.empty() ? std::string(IDENTIFYING_DECK) : read.name};
    panel.note = TextBox{Box{r.x + 15, r.y + 102, r.width - 30, 18},
                         read.name.empty() ? read.message : std::string(ESTIMATED_REFERENCE_NOTE)};
    std::int64_t in_deck = 0;
    std::int64_t in_hand = 0;
    for (const TrackedCard* card : opponent_cards) {
      if (card->zone == FRAME_ZONE_DECK) ++in_deck;
      if (card->zone == FRAME_ZONE_HAND) ++in_hand;
    }
    // This zone covers the class title and the deck name together, at the same top and height as
    // the emblem beside them.
    frame.hit_info.push_back(HitInfo{Box{r.x + 78, r.y + 37, r.width - 90, 53}, std::string(TITLE_DECK_IDENTIFICATION),
                                     deck_identification_detail(read, in_deck, in_hand)});
  }

  // Fills the strip that layout_overlay reserved through panel.extras; with nothing reserved there
  // is no place to draw, so it stops at once.
  void insights(CardPanelLayout& panel) {
    if (panel.extras <= 0) return;
    const Box& r = panel.rect;
    // The strip sits right above the bottom reserve, the space that group_rows left free.
    const Box area{r.x + 12, r.bottom() - panel.bottom_reserve - INSIGHT_STRIP_HEIGHT, r.width - 24, 32};
    const bool own = panel.kind == KIND_OWN;
    // On the opponent panel the secrets button takes the whole strip, so no opponent insight chips
    // appear while it is shown.
    if (!own && !presentation.secrets.empty() && display.sections.secrets) {
      panel.secret_button = TextBox{area, std::to_string(presentation.secrets.size()) + std::string(SECRET_BUTTON_SUFFIX)};
      frame.action_hits.push_back(ActionHit{area, std::string(ACTION_SECRETS)});
      frame.hit_info.push_back(HitInfo{area, std::string(TITLE_SECRET_NOTEBOOK), std::string(SECRET_BUTTON_DETAIL)});
      return;
    }
    const auto shown = side_insights(own);
    if (shown.empty()) return;
    // One to three chips share the width. With 300 units and five insights, three chips start 100
    // apart and are 96 wide, and the third ends in "+2" for those left out.
    const double chip_width = area.width / static_cast<double>(std::min<std::size_t>(3, shown.size()));
    for (std::size_t i = 0; i < shown.size() && i < 3; ++i) {
      const capture::TrackerInsight& insight = *shown[i];
      const Box chip{area.x + static_cast<double>(i) * chip_width, area.y, chip_width - 4, 32};
      std::string label = insight.title + "  " + insight.value;
      if (i == 2 && shown.size() > 3) label += " +" + std::to_string(shown.size() - 3);
      panel.chips.push_back(ChipLayout{chip, std::move(label)});
      frame.hit_info.push_back(
          HitInfo{chip, insight.title + " \u00b7 " + insight.value, insight.detail + std::string(CHIP_DETAIL_SUFFIX)});
      frame.action_hits.push_back(ActionHit{chip, std::string(ACTION_INSIGHTS)});
      frame.hit_insights.push_back(HitInsight{chip, insight});
    }
  }

  // Draws the opponent's hand along the bottom edge of the panel. Its height must already be part
  // of bottom_reserve, which layout_overlay ensures by testing the same hand setting for both.
  void hand_rail(CardPanelLayout& panel, const std::vector<const TrackedCard*>& opponent_cards) {
    const Box& r = panel.rect;
    std::vector<const TrackedCard*> hand;
    for (const TrackedCard* card : opponent_cards) {
      if (card->zone == FRAME_ZONE_HAND) hand.push_back(card);
    }
    // The entity id breaks ties, so cards sharing a position keep the same order from frame to
    // frame.
    std::stable_sort(hand.begin(), hand.end(), [](const TrackedCard* a, const TrackedCard* b) {
      return std::tie(a->position, a->entity_id) < std::tie(b->position, b->entity_id);
    });
    const double y = r.bottom() - HAND_RAIL_HEIGHT;
    panel.hand_rail = true;
    panel.rail_top = y;
    panel.rail_title = TextBox{Box{r.x + 14, y, r.width - 28, 14}, std::string(HAND_RAIL_TITLE)};
    for (std::size_t i = 0; i < hand.size() && i < static_cast<std::size_t>(HAND_SLOTS); ++i) {
      const TrackedCard& card = *hand[i];
      HandSlotLayout slot;
      slot.box = Box{r.x + 13 + static_cast<double>(i) * HAND_SLOT_STEP, y + 18, HAND_SLOT_WIDTH, HAND_SLOT_HEIGHT};
      // The second field is the reverse of original: it is true for a card that is not original.
      const HandCardOrigin origin{card.returned, !card.original, card.mulliganed};
      const int age = hand_age(static_cast<int>(snapshot.turn), static_cast<int>(card.entered_turn));
      slot.text = std::string(hand_marker(origin)) + std::to_string(age);
      slot.is_public = card.public_;
      // A public card without an id still counts as unknown. It gets the text zone with its hand
      // position, while a known card gets a row zone that carries its id.
      slot.known = card.public_ && !card.card_id.empty();
      const std::string detail = hand_detail(age, origin);
      if (slot.known) {
        slot.card_id = card.card_id;
        frame.hit_rows.push_back(HitRow{slot.box, card.card_id, 1, 0, std::string(KNOWN_HAND_PREFIX) + detail});
      } else {
        frame.hit_info.push_back(HitInfo{slot.box, std::string(HAND_POSITION_PREFIX) + std::to_string(i + 1),
                                         detail + "\n" + std::string(HAND_UNKNOWN)});
      }
      panel.slots.push_back(std::move(slot));
    }
    int secrets = 0;
    if (display.sections.secrets) {
      for (const TrackedCard* card : opponent_cards) {
        // Comparing with an optional that holds false drops only cards explicitly marked as not
        // secret; a card whose secret is unset still counts.
        if (card->zone == FRAME_ZONE_SECRET && card->secret != std::optional<bool>(false)) ++secrets;
      }
    }
    // The opponent's player number is taken from their first tracked card, so the footer shows
    // fatigue 0 until one exists.
    const std::int64_t fatigue = opponent_cards.empty() ? 0 : frame_fatigue(snapshot, opponent_cards.front()->player);
    panel.footer = TextBox{Box{r.x + 14, y + 49, r.width - 28, 17}, hand_footer(secrets, static_cast<int>(fatigue))};
    panel.footer_secrets = secrets > 0;
    if (secrets > 0) {
      frame.hit_info.push_back(HitInfo{Box{r.x + 12, y + 47, r.width - 24, 22}, std::string(TITLE_ACTIVE_SECRETS),
                                       std::to_string(secrets) + std::string(ACTIVE_SECRETS_DETAIL)});
    }
  }

  // Lays out the turn clock and the detail text with each side's total time. now must come from
  // the same clock as the snapshot's turn_started and started.
  void timer(const Box& rect) {
    TimerLayout out;
    out.rect = rect;
    // Without the zero test, an unknown local player and an unset active player would both be 0
    // and pass for a local turn.
    const bool local_running = snapshot.local_player != 0 && snapshot.active_player == snapshot.local_player;
    out.local_turn = local_running;
    // A start time of 0 means not started and is passed on as an empty value rather than as a
    // moment in time.
    const auto start_of = [](double value) { return value != 0 ? std::optional<double>(value) : std::nullopt; };
    const int turn_seconds = elapsed_seconds(start_of(snapshot.turn_started), now);
    const int match_seconds = elapsed_seconds(start_of(snapshot.started), now);
    out.line = TextBox{Box{rect.x + 10, rect.y, rect.width - 20, rect.height},
                       timer_text(timer_label(local_running, snapshot.active_player != 0), turn_seconds)};
    double yours = 0;
    double theirs = 0;
    const auto add = [&](std::int64_t player, double seconds) {
      if (player == snapshot.local_player) {
        yours += seconds;
      } else {
        theirs += seconds;
      }
    };
    for (const auto& total : snapshot.turn_totals) add(total.player, total.seconds);
    // The running turn is added to the stored totals: 40 stored seconds and 25 on the clock give
    // 65. Both start values must be set, or there is no running turn to add.
    if (snapshot.active_player != 0 && snapshot.turn_started != 0) add(snapshot.active_player, turn_seconds);
    // Converting a double outside the int range is undefined, so the value is held between 0 and
    // 1e9 first, and NaN or infinity becomes 0.
    const auto whole = [](double seconds) {
      return std::isfinite(seconds) ? static_cast<int>(std::clamp(seconds, 0.0, 1e9)) : 0;
    };
    frame.hit_info.push_back(HitInfo{rect, std::string(TITLE_TURN_CLOCK),
                                     turn_clock_detail(static_cast<int>(snapshot.turn), match_seconds, whole(yours),
                                                       whole(theirs))});
    frame.timer = std::move(out);
  }

  void session(const Box& rect) {
    SessionLayout out;
    out.rect = rect;
    out.label = TextBox{Box{rect.x + 12, rect.y, 62, rect.height}, std::string(SESSION_LABEL)};
    out.record = TextBox{Box{rect.x + 79, rect.y, rect.width - 90, rect.height}, session_text(display.session)};
    frame.hit_info.push_back(HitInfo{rect, std::string(TITLE_SESSION), std::string(SESSION_DETAIL)});
    frame.session = std::move(out);
  }
};

// The height the groups would like with rows at full ROW_HEIGHT. If the panel ends up shorter than
// this asks for, group_rows squeezes the rows, so the collapsed test must stay the same in both.
double frame_content_height(const std::vector<CardSection>& groups, const OverlayDisplay& display) {
  double content = 0;
  for (const auto& group : groups) {
    content += SECTION_HEIGHT;
    if (!display.collapsed.contains(group.key)) content += static_cast<double>(group.rows.size()) * ROW_HEIGHT;
  }
  return content;
}

}  // namespace

// Unknown kinds count as hidden. A new section has to be added both here and in set().
bool PanelSections::shown(std::string_view kind) const noexcept {
  if (kind == "own") return own;
  if (kind == "opponent") return opponent;
  if (kind == "timer") return timer;
  if (kind == "secrets") return secrets;
  if (kind == "session") return session;
  if (kind == "hand") return hand;
  return false;
}

// An unknown kind changes nothing and returns false.
bool PanelSections::set(std::string_view kind, bool value) noexcept {
  bool* field = kind == "own"        ? &own
                : kind == "opponent" ? &opponent
                : kind == "timer"    ? &timer
                : kind == "secrets"  ? &secrets
                : kind == "session"  ? &session
                : kind == "hand"     ? &hand
                                     : nullptr;
  if (field == nullptr) return false;
  *field = value;
  return true;
}

// A kind without a stored position falls back to the corner 0, 0.
PanelPosition OverlayDisplay::position(std::string_view kind) const noexcept {
  for (const auto& position : positions) {
    if (position.kind == kind) return position;
  }
  return PanelPosition{kind, {0.0, 0.0}};
}

// Returns null for a panel that was not laid out, such as a hidden one. The pointer leads into
// rects and becomes invalid when that list grows or is destroyed.
const Box* OverlayFrame::rect(std::string_view kind) const noexcept {
  for (const auto& [name, box] : rects) {
    if (name == kind) return &box;
  }
  return nullptr;
}

// Picks the class that occurs most among the local player's cards, leaving out neutral and invalid
// ones. A card with several classes counts once for each listed entry. The result is empty when
// the local player is unknown or no card names a class.
std::string own_class(const capture::OverlaySnapshot& snapshot, const Value& metadata) {
  std::vector<std::pair<std::string, int>> counts;  // in order of first count
  const auto count = [&counts](const std::string& key) {
    if (key.empty() || key == "NEUTRAL" || key == "INVALID") return;
    for (auto& [name, n] : counts) {
      if (name == key) {
        ++n;
        return;
      }
    }
    counts.emplace_back(key, 1);
  };
  for (const TrackedCard& card : snapshot.cards) {
    if (snapshot.local_player == 0 || card.player != snapshot.local_player) continue;
    const Value* record = capture::card_fields::record(metadata, card.card_id);
    if (record == nullptr || !record->is_map()) continue;
    const Value* classes = record->find("classes");
    // A non-empty class list settles the card: the single-class fields below are not read, even if
    // the list holds nothing countable.
    if (classes != nullptr && classes->is_sequence() && classes->size() > 0) {
      for (const Value& item : classes->items()) {
        if (item.is_string()) count(item.as_string());
      }
      continue;
    }
    const Value* single = record->find("cardClass");
    // The second spelling is tried when the first is absent or is not text.
    if (single == nullptr || !single->is_string()) single = record->find("card_class");
    if (single != nullptr && single->is_string()) count(single->as_string());
  }
  std::string best;
  int most = 0;
  for (const auto& [name, n] : counts) {
    // Strictly greater lets the class counted first win a tie: MAGE, ROGUE, ROGUE, MAGE gives
    // MAGE.
    if (n > most) {
      best = name;
      most = n;
    }
  }
  return best;
}

// Builds the opponent's groups in a fixed order: seen cards first, even if there are none, then
// the effect groups, then the estimated cards if the read has any.
std::vector<capture::CardSection> opponent_groups(const capture::OverlaySnapshot& snapshot, const Value& metadata,
                                                  const OpponentRead& read) {
  std::map<std::string, std::int64_t, std::less<>> observed;
  std::vector<std::string> order;
  const auto observe = [&](const std::string& id) {
    // The count is 0 only the first time an id is met, so order lists each id once.
    if (observed[id]++ == 0) order.push_back(id);
  };
  // The observed list replaces the card scan as soon as it has any entry, even if none belongs to
  // the opponent. The scan otherwise counts public cards with an id outside the secret zone.
  if (!snapshot.observed.empty()) {
    for (const auto& entry : snapshot.observed) {
      if (frame_is_opponent(snapshot, entry.player)) observe(entry.card_id);
    }
  } else {
    for (const TrackedCard& card : snapshot.cards) {
      if (frame_is_opponent(snapshot, card.player) && card.public_ && !card.card_id.empty() &&
          card.zone != FRAME_ZONE_SECRET) {
        observe(card.card_id);
      }
    }
  }
  std::vector<std::int64_t> replaced;
  std::vector<capture::TrackedEffect> effects;
  for (const auto& effect : snapshot.effects) {
    if (effect.player == snapshot.local_player) continue;
    // Entities that one of these effects has replaced are skipped in the dead and burned counts
    // below.
    replaced.insert(replaced.end(), effect.replaced_entities.begin(), effect.replaced_entities.end());
    effects.push_back(effect);
  }
  // (card id, state) with its count, in order of first count.
  std::vector<std::tuple<std::string, std::string, std::int64_t>> states;
  for (const TrackedCard& card : snapshot.cards) {
    if (!frame_is_opponent(snapshot, card.player) || !card.public_ || !(card.burned || card.died)) continue;
    if (std::find(replaced.begin(), replaced.end(), card.entity_id) != replaced.end()) continue;
    // A card that both burned and died counts as burned only, so no copy is counted twice.
    const std::string state(card.burned ? capture::BURNED_STATUS : capture::DEAD_MINION_STATUS);
    auto found = std::find_if(states.begin(), states.end(), [&](const auto& entry) {
      return std::get<0>(entry) == card.card_id && std::get<1>(entry) == state;
    });
    if (found == states.end()) {
      states.emplace_back(card.card_id, state, 1);
    } else {
      ++std::get<2>(*found);
    }
  }

  frame_order_ids(order, metadata);
  CardSection seen{std::string(OPP_SEEN), std::string(OPP_SEEN_TITLE), {}};
  for (const std::string& id : order) {
    // Splits the n sightings of a card by state. Seen 3 times with one burned and one dead copy,
    // it gives a revealed row of 1 plus a row of 1 for each state. When the states cover all
    // sightings, the revealed row is dropped. An id that was never observed gets no row here, even
    // if it has a state.
    const std::int64_t n = observed[id];
    std::int64_t m = 0;
    for (const auto& [card, state, copies] : states) {
      if (card == id) m += copies;
    }
    if (n > m) seen.rows.push_back(SectionRow{id, n - m, std::string(REVEALED_STATUS)});
    for (const auto& [card, state, copies] : states) {
      if (card == id) seen.rows.push_back(SectionRow{id, copies, state});
    }
  }
  std::vector<CardSection> groups;
  groups.push_back(std::move(seen));
  for (auto& group : capture::effect_card_sections(effects, metadata, OPPONENT_PREFIX)) groups.push_back(std::move(group));
  if (!read.inferred.empty()) {
    std::vector<std::string> ids;
    std::map<std::string, std::int64_t, std::less<>> copies;
    // Entries with the same id are merged: A 1, B 2, A 1 becomes A 2 and B 2. The sort afterwards
    // orders them like the seen cards.
    for (const auto& [id, n] : read.inferred) {
      if (copies[id] == 0) ids.push_back(id);
      copies[id] += n;
    }
    frame_order_ids(ids, metadata);
    CardSection estimated{std::string(OPP_ESTIMATED), std::string(OPP_ESTIMATED_TITLE), {}};
    for (const auto& id : ids) estimated.rows.push_back(SectionRow{id, copies[id], std::string(ESTIMATED_STATUS)});
    groups.push_back(std::move(estimated));
  }
  return groups;
}

// Only the two keys written as one word need a space; other keys are shown unchanged, and an empty
// one gives the fallback title.
std::string opponent_class_title(std::string_view class_key) {
  if (class_key.empty()) return std::string(OPPONENT_FALLBACK);
  if (class_key == "DEATHKNIGHT") return "DEATH KNIGHT";
  if (class_key == "DEMONHUNTER") return "DEMON HUNTER";
  return std::string(class_key);
}

// With a name, the text gives the name, the message, how many of the seen cards match, and the
// disclaimer; without one, just the message. The deck and hand counts close it in both cases.
std::string deck_identification_detail(const OpponentRead& read, std::int64_t in_deck, std::int64_t in_hand) {
  std::string out;
  if (!read.name.empty()) {
    out.append(read.name).append("\n").append(read.message).append("\n");
    out.append(std::to_string(read.matched)).append(COMPATIBLE_CARDS_MIDDLE).append(std::to_string(read.seen));
    out.append(COMPATIBLE_CARDS_END).append("\n").append(ESTIMATE_DISCLAIMER);
  } else {
    out.append(read.message);
  }
  out.append("\n").append(std::to_string(in_deck)).append(" cards in deck \u00b7 ");
  out.append(std::to_string(in_hand)).append(" in hand");
  return out;
}

// Lays out one frame and also updates display: the game key, the manual secret marks and the last
// mask carry over to the next call. Pass the same display each time, or every frame looks like a
// new game with a new mask.
OverlayFrame layout_overlay(OverlayDisplay& display, double window_width, double window_height, double now) {
  OverlayFrame frame;
  // This pointer keeps the snapshot alive for the whole pass, since the card pointers and the
  // builder refer into it. A missing snapshot is replaced by an empty one, so the code below needs
  // no null checks.
  const std::shared_ptr<const OverlaySnapshot> snapshot_ptr =
      display.snapshot ? display.snapshot : OverlaySnapshot::empty();
  const OverlaySnapshot& snapshot = *snapshot_ptr;
  frame.preview = display.preview;
  frame.opacity = display.opacity;
  frame.scale = panel_scale(window_width, window_height, display.zoom);
  // From here on, lengths are in panel units rather than window units: a 1920 wide window at scale
  // 1.25 gives a canvas of 1536. The scale comes back in only for the mask.
  frame.canvas.width = window_width / frame.scale;
  frame.canvas.height = window_height / frame.scale;

  // Manual secret marks belong to one game. They must be cleared before the presentation is built,
  // because build() takes them as input.
  if (snapshot.key != display.interaction_game) {
    display.secret_manual.clear();
    display.interaction_game = snapshot.key;
    frame.new_game = true;
  }
  frame.presentation = display.presentation_builder.build(snapshot_ptr, display.metadata, display.counter_preferences,
                                                          display.secret_manual);
  const capture::TrackerPresentation& presentation = *frame.presentation;

  std::vector<const TrackedCard*> opponent_cards;
  for (const TrackedCard& card : snapshot.cards) {
    if (frame_is_opponent(snapshot, card.player)) opponent_cards.push_back(&card);
  }
  std::vector<CardSection> own_groups;
  // With no known local player the groups stay empty and the own panel shows its empty text.
  if (snapshot.local_player != 0) own_groups = presentation.own_sections;
  const std::vector<CardSection> opp_groups = opponent_groups(snapshot, display.metadata, display.opponent_read);

  FrameBuilder builder{display, frame, snapshot, presentation, now};
  for (const std::string_view kind : {KIND_OWN, KIND_OPPONENT, KIND_TIMER, KIND_SESSION}) {
    if (!display.sections.shown(kind)) continue;
    const PanelPosition position = display.position(kind);
    // These two panels have a fixed size and no rows, so they skip the height and content steps.
    if (kind == KIND_TIMER || kind == KIND_SESSION) {
      const bool is_timer = kind == KIND_TIMER;
      const Box rect = place_panel(position.corner.x, position.corner.y, is_timer ? TIMER_WIDTH : SESSION_WIDTH,
                                   is_timer ? TIMER_HEIGHT : SESSION_HEIGHT, frame.canvas.width, frame.canvas.height);
      frame.rects.emplace_back(std::string(kind), rect);
      if (is_timer) {
        builder.timer(rect);
      } else {
        builder.session(rect);
      }
      continue;
    }
    const bool own = kind == KIND_OWN;
    const std::vector<CardSection>& groups = own ? own_groups : opp_groups;
    CardPanelLayout panel;
    panel.kind = std::string(kind);
    // The opponent panel reserves the larger foot meant for the hand only when the hand section is
    // on, the same condition under which hand_rail runs.
    panel.bottom_reserve =
        own ? BOTTOM_RESERVE_OWN : (display.sections.hand ? BOTTOM_RESERVE_OPPONENT_HAND : BOTTOM_RESERVE_OPPONENT);
    // These tests must match the ones in insights(). If they differ, the panel keeps an empty
    // strip or loses its button or chips.
    bool strip = !builder.side_insights(own).empty();
    if (!own && !presentation.secrets.empty() && display.sections.secrets) strip = true;
    panel.extras = strip ? INSIGHT_STRIP_HEIGHT : 0.0;
    frame.panel_extras.emplace_back(panel.kind, panel.extras);
    // Height has to be settled before the panel is placed, and the rect before any builder call,
    // since every box is measured from it.
    const double height =
        card_panel_height(own ? CONTENT_TOP_OWN : CONTENT_TOP_OPPONENT, frame_content_height(groups, display),
                          panel.bottom_reserve, panel.extras, frame.canvas.height);
    panel.rect =
        place_panel(position.corner.x, position.corner.y, PANEL_WIDTH, height, frame.canvas.width, frame.canvas.height);
    frame.rects.emplace_back(panel.kind, panel.rect);

    builder.header(panel, opponent_cards);
    builder.group_rows(panel, groups, presentation.deck_count);
    builder.insights(panel);
    if (!own && display.sections.hand) builder.hand_rail(panel, opponent_cards);
    // Rows in collapsed groups count here, so folding every group does not bring up the empty
    // text.
    const bool any_row = std::any_of(groups.begin(), groups.end(), [](const auto& g) { return !g.rows.empty(); });
    // The text sits inside panel.content, which group_rows has set by now.
    if (!any_row) {
      const Box& area = panel.content;
      panel.empty_text = TextBox{Box{area.x + 8, area.y + 35, area.width - 16, 26},
                                 std::string(own ? OWN_EMPTY_TEXT : OPPONENT_EMPTY_TEXT)};
    }
    if (own) {
      // Each fatigue draw deals one more than the last, so a value of 2 announces 3 damage. At 0
      // no zone is added.
      const std::int64_t fatigue = snapshot.local_player != 0 ? frame_fatigue(snapshot, snapshot.local_player) : 0;
      if (fatigue > 0) {
        const Box& r = panel.rect;
        frame.hit_info.push_back(HitInfo{Box{r.x + 14, r.y + 119, r.width - 28, 20}, std::string(TITLE_FATIGUE),
                                         "Next fatigue draw deals " + std::to_string(fatigue + 1) + " damage."});
      }
      frame.own = std::move(panel);
    } else {
      frame.opponent = std::move(panel);
    }
  }

  // A preview frame ends here, without mask rectangles and without touching display.mask_key, so
  // the next live frame is compared with the last live one. The caption is centred: 31% of the
  // canvas is left free on each side of its 38%.
  if (display.preview) {
    frame.caption = TextBox{Box{0.31 * frame.canvas.width, frame.canvas.height - 32, 0.38 * frame.canvas.width, 20},
                            std::string(PREVIEW_CAPTION)};
    return frame;
  }
  for (const auto& [kind, box] : frame.rects) frame.mask_rects.push_back(mask_rect(box, kind == KIND_OWN, frame.scale));
  // The comparison must come before the key is overwritten; a frame whose panels did not move then
  // reports no change.
  frame.mask_changed = frame.mask_rects != display.mask_key;
  if (frame.mask_changed) display.mask_key = frame.mask_rects;
  return frame;
}

}  // namespace lorvane::overlay
