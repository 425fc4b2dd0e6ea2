#pragma once

// The overlay window's pointer decisions without Qt: what a point under the
// pointer shows (an insight chip's cards, a card row, an info zone or
// nothing), the texts and related pool a hovered card presents, where a
// press goes (action zone, group header or panel drag), where a dragged
// panel lands and which window pixels a canvas box covers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "capture/live/tracker_insights.h"
#include "features/overlay/panel_geometry.h"
#include "features/overlay/panel_layout.h"
#include "features/overlay/related_cards.h"

namespace lorvane::overlay {

inline constexpr std::string_view CTHUN_KEY = "cthun";
inline constexpr std::string_view CTHUN_CARD = "BE_013";
inline constexpr std::string_view ASSEMBLED_MARK = "Assembled:";
inline constexpr std::string_view TITLE_ASSEMBLED_COMPONENTS = "Assembled components";
inline constexpr std::string_view NEXT_DRAW = "Next draw: ";
inline constexpr std::string_view NEXT_DRAW_MARK = "Next draw:";
inline constexpr std::string_view NEXT_TWO_DRAWS_LINE = "Next 2 draws: ";
inline constexpr std::string_view NEXT_TWO_DRAWS_JOIN = " \u00b7 Next 2 draws: ";
inline constexpr std::string_view ATLAS_DETAIL_PREFIX = "Atlas \u00b7";
inline constexpr std::string_view INFO_CARD_ID = "info";
inline constexpr double DRAG_ZONE_HEIGHT = 80.0;
inline constexpr double MIN_SCALE = 0.1;

// What identifies a hovered insight chip's popup.
struct InsightSignature {
  std::string key;
  std::int64_t player = 0;
  std::string value;
  std::vector<std::string> cards;
  friend bool operator==(const InsightSignature&, const InsightSignature&) = default;
};

// The zone whose popup is shown: none, an info zone or an insight chip.
using HoverInfo = std::variant<std::monostate, HitInfo, InsightSignature>;

struct HoverState {
  bool dragging = false;
  bool popup_visible = false;
  std::optional<HitRow> hovered;
  HoverInfo info;
};

enum class HoverAction {
  nothing,          // leave the popup as it is
  hide,             // hide the popup
  present_insight,  // the chip's cards in the reference layout
  present_info,     // an info popup of the zone
  present_card,     // the hovered row's card
};

struct HoverDecision {
  HoverAction action = HoverAction::nothing;
  // The hover state afterwards.
  std::optional<HitRow> hovered;
  HoverInfo info;
  bool clear_related = false;
  bool repaint = false;
  bool restart_animation = false;
  // What to present: the card ("info" for a zone), the detail text, the
  // anchor box, the chip's pool and, for a row, whether it is the player's own.
  std::string card_id;
  std::string title;  // an info zone's title
  std::string detail;
  Box anchor;
  std::optional<RelatedPool> pool;
  bool own = false;
};

// Resolving a logical point over the last frame.
[[nodiscard]] HoverDecision resolve_hover(const OverlayFrame& frame, double x, double y, const HoverState& state);

// "Dead minion · 2 copies", then with a total the lines "Next draw: 12.5%"
// and "Next 2 draws: 24.2%".
[[nodiscard]] std::string row_detail(std::string_view status, std::int64_t copies, std::int64_t total);

// A chance as a percentage with one decimal: "12.5%".
[[nodiscard]] std::string chance_percent(double probability);

// The chip's pool: its title, its distinct cards with their counts in order
// of first appearance, its detail as note; complete.
[[nodiscard]] RelatedPool insight_pool(const capture::TrackerInsight& insight);
// "BE_013" for the C'Thun counter, else the insight's first card (empty without).
[[nodiscard]] std::string insight_source_card(const capture::TrackerInsight& insight);

struct CardPresentation {
  RelatedPool pool;
  std::string detail;
  std::vector<std::string> related_ids;
};

// The related pool and detail text a hovered card presents: the relations'
// pool, replaced by the assembled components when the detail names a recipe
// of one of the side's tracked cards; the player's own card still in the deck
// gets the draw chances appended.
[[nodiscard]] CardPresentation card_presentation(std::string_view card_id, std::string_view detail, bool own,
                                                 const capture::OverlaySnapshot& snapshot, const Value& metadata,
                                                 const CardRelations& relations);

// A dragged panel's stored corner: the logical point less the grab offset,
// scaled to window pixels and divided by the window size, each in [0, 1].
[[nodiscard]] geometry::PointF drag_position(geometry::PointF point, geometry::PointF grab, std::optional<double> scale,
                                             double width, double height);

// The window pixels of a logical box: corner and size rounded half to even,
// the size at least 1; the scale is at least 0.1 and 1 before the first paint.
[[nodiscard]] PixelRect global_box(const Box& box, std::optional<double> scale);

// max(0.1, scale), 1 before the first paint.
[[nodiscard]] double effective_scale(std::optional<double> scale) noexcept;

struct PressAction {
  ActionHit hit;
};
struct PressHeader {
  std::string key;
};
struct PressDrag {
  std::string kind;
  // The pressed point less the panel's corner.
  geometry::PointF grab;
};
using PressTarget = std::variant<std::monostate, PressAction, PressHeader, PressDrag>;

// Where a left press at the logical point goes: the first action zone, else
// the first group header, else (unless locked) a drag of the first panel
// whose top min(80, height) units hold the point; else nowhere.
[[nodiscard]] PressTarget press_target(const OverlayFrame& frame, double x, double y, bool locked);

}  // namespace lorvane::overlay
