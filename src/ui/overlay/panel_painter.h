#pragma once

// Paints one overlay frame exactly as the layout pass decided it: the preview
// backdrop and caption, the own and opponent card panels with their headers,
// card groups, rows, insight strips and hand rail, the turn timer and the
// session record. Draws in canvas units on a painter the caller has begun;
// a failure leaves the painter to its owner and reaches the caller.

#include <QPainter>
#include <QPixmap>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "features/overlay/panel_layout.h"
#include "ui/overlay/lodge_art.h"

namespace lorvane::ui {

// A card's art picture, empty when none is loaded.
using ArtSource = std::function<QPixmap(std::string_view card_id)>;

// The window's hover state the rows light up for.
struct OverlayHover {
  std::optional<overlay::HitRow> hovered;
  double highlight = 1.0;
  std::set<std::string, std::less<>> related_ids;
};

void paint_lodge_overlay(QPainter& painter, overlay::OverlayDisplay& display, const overlay::OverlayFrame& frame,
                         LodgeArt& art, const ArtSource& card_art, const OverlayHover& hover = {});

// One panel's group headings and card rows, clipped to its content area.
// `own_panel` is the own panel's rectangle, for the related-card border.
void paint_group_rows(QPainter& painter, const overlay::CardPanelLayout& panel, LodgeArt& art,
                      const ArtSource& card_art, const OverlayHover& hover, const overlay::Box* own_panel);

// One card row.
void paint_card_row(QPainter& painter, const overlay::CardRowLayout& row, LodgeArt& art, const ArtSource& card_art,
                    const OverlayHover& hover, const overlay::Box* own_panel);

}  // namespace lorvane::ui
