/*
 * Turns a pointer position over the last painted frame into a decision the window can carry out:
 * which popup to present, hide or leave alone, and what a press starts. resolve_hover keeps no
 * state of its own; it reads the caller's HoverState and returns the next hovered row and info,
 * which the caller passes in again on the next move. For a row, its detail text can then go
 * through card_presentation, which picks the related pool and adds draw chances where the text has
 * none. The geometry helpers share effective_scale, so dragging and popup anchoring convert
 * logical units alike.
 */
#include "features/overlay/overlay_hover.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "capture/live/card_variants.h"
#include "capture/live/deck_tracking.h"

namespace lorvane::overlay {

namespace {

bool hover_contains(const Box& box, double x, double y) noexcept { return box.contains({x, y}); }

// Title and detail stay out of the signature, so a chip whose detail text alone changes still
// counts as the one already shown.
InsightSignature hover_signature(const capture::TrackerInsight& insight) {
  return InsightSignature{insight.key, insight.player, insight.value, insight.cards};
}

bool hover_same_row(const std::optional<HitRow>& a, const HitRow& b) { return a && *a == b; }

}  // namespace

// The probability is a fraction: 0.125 gives "12.5%". snprintf cuts at the buffer size, so an
// absurdly large value is shortened instead of overrunning it.
std::string chance_percent(double probability) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f%%", 100.0 * probability);
  return buffer;
}

std::string row_detail(std::string_view status, std::int64_t copies, std::int64_t total) {
  std::string detail(status);
  detail.append(" \u00b7 ").append(std::to_string(copies)).append(copies == 1 ? " copy" : " copies");
  // A total of 0 means the deck size is unknown or not relevant, so only the status line remains.
  // With 2 copies in 16 cards the added lines read 12.5% and 24.2%.
  if (total > 0) {
    detail.append("\n").append(NEXT_DRAW).append(chance_percent(capture::draw_probability(copies, total, 1)));
    detail.append("\n").append(NEXT_TWO_DRAWS_LINE).append(chance_percent(capture::draw_probability(copies, total, 2)));
  }
  return detail;
}

RelatedPool insight_pool(const capture::TrackerInsight& insight) {
  RelatedPool pool;
  pool.title = insight.title;
  for (const std::string& card : insight.cards) {
    // A linear search keeps the cards in order of first appearance, which a sorted map would lose:
    // A, B, A becomes (A, 2), (B, 1).
    auto found = std::find_if(pool.cards.begin(), pool.cards.end(), [&](const auto& row) { return row.first == card; });
    if (found == pool.cards.end()) {
      pool.cards.emplace_back(card, 1);
    } else {
      ++found->second;
    }
  }
  pool.note = insight.detail;
  pool.complete = true;
  return pool;
}

std::string insight_source_card(const capture::TrackerInsight& insight) {
  // The key is tested before the list, so this counter yields its card even when the insight has
  // no cards.
  if (insight.key == CTHUN_KEY) return std::string(CTHUN_CARD);
  return insight.cards.empty() ? std::string() : insight.cards.front();
}

HoverDecision resolve_hover(const OverlayFrame& frame, double x, double y, const HoverState& state) {
  HoverDecision decision;
  // Starting from the current state with the action "nothing" means an early return leaves both
  // the popup and the remembered hover as they were.
  decision.hovered = state.hovered;
  decision.info = state.info;
  if (state.dragging) {
    decision.action = HoverAction::hide;
    return decision;
  }
  // Chips win over rows, and rows over info zones. A chip without cards is passed over, so
  // whatever lies beneath it can still answer.
  for (const HitInsight& chip : frame.hit_insights) {
    if (!hover_contains(chip.box, x, y) || chip.insight.cards.empty()) continue;
    InsightSignature signature = hover_signature(chip.insight);
    const auto* shown = std::get_if<InsightSignature>(&state.info);
    // Moving within the same chip must not present it again. Visibility is checked too, because a
    // popup hidden in the meantime has to come back even though the signature still matches.
    if (shown != nullptr && *shown == signature && state.popup_visible) return decision;
    decision.info = std::move(signature);
    decision.hovered.reset();
    decision.action = HoverAction::present_insight;
    decision.card_id = insight_source_card(chip.insight);
    decision.detail = chip.insight.detail;
    decision.anchor = chip.box;
    decision.pool = insight_pool(chip.insight);
    return decision;
  }
  const HitRow* row = nullptr;
  for (const HitRow& candidate : frame.hit_rows) {
    if (hover_contains(candidate.box, x, y)) {
      row = &candidate;
      break;
    }
  }
  if (row == nullptr) {
    decision.clear_related = true;
    const bool had_row = state.hovered.has_value();
    decision.hovered.reset();
    // Only leaving a row changes what is painted here; moving across empty canvas asks for no
    // repaint.
    decision.repaint = had_row;
    for (const HitInfo& info : frame.hit_info) {
      if (!hover_contains(info.box, x, y)) continue;
      const auto* shown = std::get_if<HitInfo>(&state.info);
      if (shown != nullptr && *shown == info && state.popup_visible) return decision;
      decision.info = info;
      decision.action = HoverAction::present_info;
      decision.card_id = std::string(INFO_CARD_ID);
      decision.title = info.title;
      decision.detail = info.detail;
      decision.anchor = info.box;
      return decision;
    }
    // Forgetting the zone along with hiding lets the same zone present again when the pointer
    // returns.
    decision.info = std::monostate{};
    decision.action = HoverAction::hide;
    return decision;
  }
  // A row replaces any zone popup, so the remembered zone is dropped even when the row itself is
  // unchanged.
  decision.info = std::monostate{};
  if (hover_same_row(state.hovered, *row) && state.popup_visible) return decision;
  decision.hovered = *row;
  decision.restart_animation = true;
  decision.repaint = true;
  decision.action = HoverAction::present_card;
  decision.card_id = row->card_id;
  decision.detail = row_detail(row->status, row->copies, row->total);
  decision.anchor = row->box;
  // The side is decided by the row's centre instead of the pointer, so every point of a row gives
  // the same answer. Without an own panel in the frame the row counts as not own.
  const Box* own = frame.rect(KIND_OWN);
  const double cx = row->box.x + row->box.width / 2;
  const double cy = row->box.y + row->box.height / 2;
  decision.own = own != nullptr && own->contains({cx, cy});
  return decision;
}

CardPresentation card_presentation(std::string_view card_id, std::string_view detail, bool own,
                                   const capture::OverlaySnapshot& snapshot, const Value& metadata,
                                   const CardRelations& relations) {
  CardPresentation result;
  result.detail = std::string(detail);
  result.pool = relations.pool(card_id, &snapshot, own);
  // The search for a recipe runs only when the detail carries the mark; otherwise the pool from
  // the relations stands.
  if (detail.find(ASSEMBLED_MARK) != std::string_view::npos) {
    for (const capture::TrackedCard& card : snapshot.cards) {
      if (card.card_id != card_id) continue;
      const bool local = card.player == snapshot.local_player;
      // For the own side only the local player's cards qualify; for the other side only the
      // opponent's public ones, so a hidden card never lends its recipe.
      if (own ? !local : (local || !card.public_)) continue;
      const auto recipe = capture::assembled_recipe(card, metadata);
      // Several tracked cards can share one card id with different recipes. The title must occur
      // in the detail, so the components belong to the recipe that the text names.
      if (!recipe || detail.find(recipe->title) == std::string_view::npos) continue;
      RelatedPool pool;
      pool.title = std::string(TITLE_ASSEMBLED_COMPONENTS);
      for (const std::string& component : recipe->components) pool.cards.emplace_back(component, 1);
      pool.note = recipe->description;
      pool.complete = recipe->from_components;
      result.pool = std::move(pool);
      break;
    }
  }
  // Text from row_detail with a total already holds the "Next draw:" mark, and the check keeps the
  // chances from being appended twice.
  if (own && card_id != capture::UNKNOWN_CARD_ID && !detail.starts_with(ATLAS_DETAIL_PREFIX) &&
      detail.find(NEXT_DRAW_MARK) == std::string_view::npos) {
    const auto remaining = capture::remaining_cards(snapshot, metadata);
    std::int64_t total = 0;
    std::int64_t copies = 0;
    for (const auto& [id, count] : remaining) {
      // The total covers all remaining cards, not just this one, since it is the denominator of
      // the chance. With no copy left nothing is appended.
      total += count;
      if (id == card_id) copies = count;
    }
    if (copies > 0) {
      result.detail.append("\n").append(NEXT_DRAW).append(chance_percent(capture::draw_probability(copies, total, 1)));
      result.detail.append(NEXT_TWO_DRAWS_JOIN).append(chance_percent(capture::draw_probability(copies, total, 2)));
    }
  }
  // This comes last because the assembled components may have replaced the pool above.
  for (const auto& row : result.pool.cards) result.related_ids.push_back(row.first);
  return result;
}

// The lower bound keeps a zero or negative scale from collapsing or mirroring the boxes.
double effective_scale(std::optional<double> scale) noexcept { return std::max(MIN_SCALE, scale.value_or(1.0)); }

geometry::PointF drag_position(geometry::PointF point, geometry::PointF grab, std::optional<double> scale,
                               double width, double height) {
  const double s = effective_scale(scale);
  const double left = point.x - grab.x;
  const double top = point.y - grab.y;
  // With point x 300, grab x 20, scale 1.5 and width 1920 this is 280 * 1.5 / 1920 = 0.21875. A
  // window without width or height gives 0 instead of a division by zero.
  const double fx = width > 0 ? left * s / width : 0.0;
  const double fy = height > 0 ? top * s / height : 0.0;
  return {std::clamp(fx, 0.0, 1.0), std::clamp(fy, 0.0, 1.0)};
}

PixelRect global_box(const Box& box, std::optional<double> scale) {
  const double s = effective_scale(scale);
  return PixelRect{static_cast<int>(std::nearbyint(box.x * s)), static_cast<int>(std::nearbyint(box.y * s)),
                   std::max(1, static_cast<int>(std::nearbyint(box.width * s))),
                   std::max(1, static_cast<int>(std::nearbyint(box.height * s)))};
}

PressTarget press_target(const OverlayFrame& frame, double x, double y, bool locked) {
  for (const ActionHit& hit : frame.action_hits) {
    if (hit.box.contains({x, y})) return PressAction{hit};
  }
  for (const HitHeader& header : frame.hit_headers) {
    if (header.box.contains({x, y})) return PressHeader{header.key};
  }
  // Locking stops only dragging; action zones and group headers are tried before it and keep
  // working.
  if (locked) return std::monostate{};
  for (const auto& [kind, rect] : frame.rects) {
    // A panel 300 high can be dragged by its top 80 units, one 50 high by its whole area. Pressing
    // (130, 60) on a panel at (100, 50) stores the grab (30, 10), which drag_position later
    // subtracts.
    const Box top{rect.x, rect.y, rect.width, std::min(DRAG_ZONE_HEIGHT, rect.height)};
    if (top.contains({x, y})) return PressDrag{kind, {x - rect.x, y - rect.y}};
  }
  return std::monostate{};
}

}  // namespace lorvane::overlay
