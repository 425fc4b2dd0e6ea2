/*
 * Paints a finished overlay layout: the boxes, texts and flags arrive computed, and the code here
 * turns them into draw calls without moving anything. paint_lodge_overlay scales the painter once,
 * then sends each panel rectangle to the card panel painter or to a plain framed box. A card panel
 * is painted from back to front: glass, header, clipped groups and rows, insights, hand rail.
 * Textures and emblems come from LodgeArt, card pictures from the ArtSource callback, which may be
 * empty or return a null pixmap. Hover state and the own panel's box are passed down to the rows,
 * which decide on their own highlights.
 */
#include "ui/overlay/panel_painter.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/overlay/overlay_glyphs.h"

namespace lorvane::ui {

namespace {

using overlay::Box;
using overlay::CardPanelLayout;
using overlay::CardRowLayout;
using overlay::GroupLayout;
using overlay::TextBox;

QRectF painter_rect(const Box& box) { return QRectF(box.x, box.y, box.width, box.height); }

QString painter_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Draws a layout line in the box that came with it; text() elides what doesn't fit.
void painter_line(QPainter& painter, const TextBox& line, double size, const QColor& colour, TextOptions options = {}) {
  text(painter, painter_rect(line.box), painter_text(line.text), size, colour, options);
}

const QColor PAINTER_GOLD{0xe3, 0xc7, 0x8c};
const QColor PAINTER_TITLE{0xf3, 0xe6, 0xc5};
const QColor PAINTER_ROW_TEXT{0xff, 0xf8, 0xe8};

void painter_chevron(QPainter& painter, const Box& box, bool down) {
  const double cx = box.x + box.width / 2;
  const double cy = box.y + box.height / 2;
  // Painter y grows downwards, so a positive offset puts the tip below the ends. For a downward
  // chevron the ends sit at cy - 4 and the tip at cy + 4; a negative offset flips both.
  const double dy = down ? 4.0 : -4.0;
  QPainterPath path(QPointF(cx - 8, cy - dy));
  path.lineTo(QPointF(cx, cy + dy));
  path.lineTo(QPointF(cx + 8, cy - dy));
  // The same path is stroked twice: a wide dark line first, then a thin gold one on top, which
  // leaves a dark edge on both sides.
  for (const auto& [colour, width] : {std::pair{QColor(0x71, 0x57, 0x35), 4.0}, std::pair{QColor(0xd4, 0xb7, 0x7b), 1.1}}) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
}

void painter_star(QPainter& painter, const Box& badge) {
  // The star follows the badge's height up to a limit: a height of 20 gives an outer radius of 7.2
  // and an inner one of 3.24, while 30 would give 10.8 and is held at 8.
  const double outer = std::min(8.0, 0.36 * badge.height);
  const double inner = 0.45 * outer;
  const QPointF centre(badge.x + badge.width / 2, badge.y + badge.height / 2);
  QPolygonF star;
  for (int i = 0; i < 10; ++i) {
    const double radius = i % 2 == 0 ? outer : inner;
    // Ten points, 36 degrees apart, alternate between the outer and the inner radius. Starting at
    // minus 90 degrees puts the first outer point at the top.
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    star << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xea, 0xd3, 0xa1));
  painter.drawPolygon(star);
}

void painter_group_header(QPainter& painter, const GroupLayout& group, LodgeArt& art) {
  const QRectF header = painter_rect(group.header);
  // The mark belongs to the plate: a group without one shows just its label and, where wanted, its
  // chevron.
  if (group.plate) {
    QLinearGradient plate(header.topLeft(), header.bottomRight());
    plate.setColorAt(0, QColor(9, 28, 33, 160));
    plate.setColorAt(1, QColor(4, 20, 27, 190));
    painter.setBrush(plate);
    painter.setPen(QPen(QColor(134, 150, 130, 100), 0.7));
    painter.drawRoundedRect(header, 2, 2);
    art.mark(painter, painter_rect(group.mark_box),
             group.estimated_mark ? MarkKind::estimated : MarkKind::section);
  }
  text(painter, painter_rect(group.label_box), painter_text(group.label), 16, QColor(0xee, 0xe7, 0xd5),
       {.bold = true, .serif = true});
  if (group.chevron) painter_chevron(painter, group.chevron_box, group.chevron_down);
}

void painter_header(QPainter& painter, const CardPanelLayout& panel, LodgeArt& art) {
  const bool opponent = panel.kind == overlay::KIND_OPPONENT;
  const Box& r = panel.rect;
  // The banner and ornaments go down first, because the brand, button text and emblem are drawn
  // over them.
  art.banner(painter, QRectF(r.x, r.y, r.width, 32), opponent);
  art.ornaments(painter, painter_rect(r), opponent);
  painter_line(painter, panel.brand, 11, PAINTER_GOLD, {.bold = true, .serif = true});
  text(painter, painter_rect(panel.insights_button), painter_text(overlay::INSIGHTS_BUTTON_TEXT), 18, PAINTER_GOLD,
       {.alignment = Qt::AlignCenter});
  art.emblem(painter, painter_rect(panel.emblem), panel.player_class);
  // The own panel ends after its subtitle. The optional note is drawn for the opponent's panel
  // alone, so a note set on the own panel wouldn't appear.
  if (!opponent) {
    painter_line(painter, panel.title, 18, PAINTER_TITLE, {.bold = true, .serif = true});
    painter_line(painter, panel.subtitle, 12, QColor(0x8f, 0xd9, 0xe5));
    return;
  }
  painter_line(painter, panel.title, 17, PAINTER_TITLE, {.bold = true, .serif = true});
  painter_line(painter, panel.subtitle, 14, QColor(0xb8, 0xd9, 0xe2), {.serif = true});
  if (panel.note) painter_line(painter, *panel.note, 10, QColor(0xa1, 0xb8, 0xc5));
}

void painter_insights(QPainter& painter, const CardPanelLayout& panel) {
  // The secret button and the chips exclude each other: when the button is present, the chips
  // aren't drawn even if the layout holds some.
  if (panel.secret_button) {
    const QRectF area = painter_rect(panel.secret_button->box);
    painter.setBrush(QColor(0x13, 0x28, 0x3c));
    painter.setPen(QPen(QColor(0xb7, 0x9c, 0x67), 1));
    painter.drawRoundedRect(area, 4, 4);
    text(painter, area.adjusted(9, 0, -8, 0), painter_text(panel.secret_button->text), 12, QColor(0xe8, 0xd0, 0x9b),
         {.bold = true});
    return;
  }
  for (const auto& chip : panel.chips) {
    const QRectF box = painter_rect(chip.box);
    painter.setBrush(QColor(0x10, 0x2a, 0x3d));
    painter.setPen(QPen(QColor(0x60, 0x7b, 0x88), 0.8));
    painter.drawRoundedRect(box, 4, 4);
    text(painter, box.adjusted(7, 0, -7, 0), painter_text(chip.text), 11, QColor(0xcc, 0xe6, 0xeb),
         {.alignment = Qt::AlignCenter});
  }
}

void painter_hand_rail(QPainter& painter, const CardPanelLayout& panel, const ArtSource& card_art) {
  // Without a hand rail the footer is skipped too, since it is drawn at the end of this method.
  if (!panel.hand_rail) return;
  const Box& r = panel.rect;
  painter.setPen(QPen(QColor(0x4d, 0x65, 0x5e), 0.7));
  // The dividing line sits 6 units above the rail and stops 12 units short of each panel edge.
  painter.drawLine(QPointF(r.x + 12, panel.rail_top - 6), QPointF(r.right() - 12, panel.rail_top - 6));
  painter_line(painter, panel.rail_title, 9, QColor(0xa6, 0xbd, 0xb5));
  for (const auto& slot : panel.slots) {
    const QRectF box = painter_rect(slot.box);
    painter.setBrush(QColor(0x0a, 0x22, 0x2b));
    painter.setPen(QPen(slot.is_public ? QColor(0xba, 0x9b, 0x63) : QColor(0x53, 0x6d, 0x66), 0.8));
    painter.drawRoundedRect(box, 3, 3);
    // The picture covers the slot's fill but leaves a border of 2 units, so the outline stays
    // visible. Unknown cards, and cards whose picture is null, keep the dark fill, and the slot
    // text is drawn in either case.
    if (slot.known && card_art) {
      const QPixmap picture = card_art(slot.card_id);
      if (!picture.isNull()) painter.drawPixmap(box.adjusted(2, 2, -2, -2), picture, QRectF(picture.rect()));
    }
    text(painter, box, painter_text(slot.text), 10, QColor(0xe7, 0xdf, 0xc4), {.bold = true, .alignment = Qt::AlignCenter});
  }
  painter_line(painter, panel.footer, 10, panel.footer_secrets ? QColor(0xd4, 0xbe, 0x8f) : QColor(0x91, 0xaa, 0xa4));
}

void painter_card_panel(QPainter& painter, const CardPanelLayout& panel, double opacity, LodgeArt& art,
                        const ArtSource& card_art, const OverlayHover& hover, const Box* own_panel) {
  const bool opponent = panel.kind == overlay::KIND_OPPONENT;
  // The glass has to be first, as everything after it lies on top. The rows restore their clip
  // before the insights and the rail are painted, so those may lie outside the scrolling content.
  art.panel(painter, painter_rect(panel.rect), opacity, opponent);
  painter_header(painter, panel, art);
  paint_group_rows(painter, panel, art, card_art, hover, own_panel);
  painter_insights(painter, panel);
  painter_hand_rail(painter, panel, card_art);
  if (panel.empty_text) painter_line(painter, *panel.empty_text, 11, QColor(0xa8, 0xbd, 0xb3));
}

}  // namespace

void paint_card_row(QPainter& painter, const CardRowLayout& row, LodgeArt& art, const ArtSource& card_art,
                    const OverlayHover& hover, const Box* own_panel) {
  const QRectF box = painter_rect(row.box);
  // Besides skipping invisible rows, this protects the picture crop below, which divides by the
  // box's width.
  if (box.width() <= 0 || box.height() <= 0) return;
  PainterStateGuard guard(painter);
  QPainterPath outline;
  outline.addRoundedRect(box, 3, 3);
  // Intersecting keeps the clip the caller has set, so a row scrolled halfway out of the content
  // area is still cut there. Replacing the clip would let it paint over the rest of the panel.
  painter.setClipPath(outline, Qt::IntersectClip);
  painter.fillRect(box, QColor(0x17, 0x37, 0x3c));

  if (row.known && card_art) {
    const QPixmap picture = card_art(row.card_id);
    if (!picture.isNull()) {
      // Takes the middle 78 percent of the picture's width and a strip of the row's own
      // proportions, so nothing is stretched. The strip is centred 30 percent down the picture.
      // For a 200 by 300 picture in a 240 by 24 row, it is 156 by 15.6, starting at (22, 82.2).
      const double width = 0.78 * picture.width();
      const double height = width * box.height() / box.width();
      const QRectF source(0.11 * picture.width(), 0.3 * picture.height() - height / 2, width, height);
      painter.drawPixmap(box, picture, source);
    }
  }
  // The shade is darkest at the left, under the cost and the name, and lightest at 70 percent of
  // the width, where the art shows best. It also covers the plain fill of a row without art.
  QLinearGradient shade(box.topLeft(), box.topRight());
  shade.setColorAt(0, QColor(3, 16, 23, 235));
  shade.setColorAt(0.32, QColor(3, 16, 23, 190));
  shade.setColorAt(0.7, QColor(3, 16, 23, 45));
  shade.setColorAt(1, QColor(3, 16, 23, 100));
  painter.fillRect(box, shade);
  if (row.estimated) painter.fillRect(box, QColor(7, 26, 31, 95));

  // Both the card and its status must match, so when a card is listed twice with different
  // statuses, only the row with the hovered status lights up.
  const bool hovered = hover.hovered && hover.hovered->card_id == row.card_id && hover.hovered->status == row.status;
  if (hovered) {
    QLinearGradient light(box.topLeft(), box.topRight());
    // The highlight value drives the strength of the left end: 0 gives an alpha of 32, 0.5 gives
    // 49.5, rounded to 50, and 1 gives 67.
    light.setColorAt(0, QColor(219, 184, 110, half_even(32 + 35 * hover.highlight)));
    light.setColorAt(1, QColor(208, 231, 225, 25));
    painter.fillRect(box, light);
  }
  painter.setBrush(Qt::NoBrush);
  // Hovering wins over the assembled outline, so a row that is both gets the bright, wider border.
  if (hovered) {
    painter.setPen(QPen(QColor(0xf3, 0xe6, 0xc4), 1.4));
  } else if (row.assembled) {
    painter.setPen(QPen(QColor(0xc7, 0xa8, 0x6c), 0.6));
  } else {
    painter.setPen(QPen(QColor(174, 180, 155, 85), 0.6));
  }
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  const QPointF centre = box.center();
  // Related cards are outlined only in the player's own panel, which is judged by the row's centre
  // point. A row with the same card in another place stays unmarked, and a null own_panel turns
  // the outline off.
  if (own_panel != nullptr && hover.related_ids.contains(row.card_id) && own_panel->contains({centre.x(), centre.y()})) {
    painter.setPen(QPen(QColor(0xd9, 0xbd, 0x78), 1.5));
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
  }
  // A wide, faint stroke over the bright border gives the hovered row its glow. It is drawn last
  // so that it also lies over a related card's outline.
  if (hovered) {
    painter.setPen(QPen(QColor(227, 196, 127, 65), 4));
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
  }

  // The gem is two units wider than the row is high, up to 36: a row of 24 gives 26, a row of 40
  // gives 36. Its centre stays 16 units from the left edge at any width, and the row's clip cuts
  // what reaches over the edge.
  const double gem_width = std::min(36.0, box.height() + 2);
  art.gem(painter, QRectF(box.left() + 16 - gem_width / 2, box.top() - 1, gem_width, box.height() + 2),
          painter_text(row.cost));
  if (!row.state.empty()) {
    card_state_mark(painter, QRectF(box.left() + 38, centre.y() - 8, 16, 16), row.state);
  }
  // The name grows with the row between 6 and 15: a height of 24 gives 14.88, a height of 30 would
  // give 18.6 and is held at 15, and a height of 8 is raised from 4.96 to 6. The chance and the
  // count below follow the same pattern with their own factors.
  text(painter, painter_rect(row.name_box), painter_text(row.name), std::min(15.0, std::max(6.0, 0.62 * box.height())),
       PAINTER_ROW_TEXT, {.bold = true, .serif = true});
  if (row.chance_box) {
    text(painter, painter_rect(*row.chance_box), painter_text(row.chance),
         std::min(12.0, std::max(6.0, 0.48 * box.height())), QColor(0xe8, 0xd0, 0x9b),
         {.alignment = Qt::AlignRight | Qt::AlignVCenter});
  }
  const QRectF badge = painter_rect(row.badge);
  painter.fillRect(badge, QColor(3, 15, 22, 205));
  // A legendary row shows the star in place of the number, so its copies value isn't drawn.
  if (row.legendary) {
    painter_star(painter, row.badge);
  } else {
    text(painter, badge, QString::number(row.copies), std::min(16.0, std::max(6.0, 0.65 * box.height())),
         PAINTER_ROW_TEXT, {.alignment = Qt::AlignCenter, .serif = true});
  }
}

void paint_group_rows(QPainter& painter, const CardPanelLayout& panel, LodgeArt& art, const ArtSource& card_art,
                      const OverlayHover& hover, const Box* own_panel) {
  PainterStateGuard guard(painter);
  // Confines headers and rows to the content area, so scrolled groups can't cover the panel's
  // header or rail. The guard lifts the clip again on return.
  painter.setClipRect(painter_rect(panel.content), Qt::IntersectClip);
  for (const GroupLayout& group : panel.groups) {
    painter_group_header(painter, group, art);
    for (const CardRowLayout& row : group.rows) paint_card_row(painter, row, art, card_art, hover, own_panel);
  }
}

void paint_lodge_overlay(QPainter& painter, overlay::OverlayDisplay& display, const overlay::OverlayFrame& frame,
                         LodgeArt& art, const ArtSource& card_art, const OverlayHover& hover) {
  PainterStateGuard guard(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (frame.preview) {
    // The backdrop is painted before the painter is scaled, so its size is multiplied out here: a
    // 1600 by 900 canvas at a scale of 0.5 fills 800 by 450. Moved below the scale call, it would
    // be scaled twice.
    const QRectF window(0, 0, frame.canvas.width * frame.scale, frame.canvas.height * frame.scale);
    QLinearGradient backdrop(window.topLeft(), window.bottomRight());
    backdrop.setColorAt(0, QColor(0x18, 0x34, 0x3b));
    backdrop.setColorAt(0.55, QColor(0x0b, 0x1b, 0x25));
    backdrop.setColorAt(1, QColor(0x29, 0x43, 0x4a));
    painter.fillRect(window, backdrop);
  }
  // From here on coordinates are canvas units, the ones the layout boxes use.
  painter.scale(frame.scale, frame.scale);
  const double opacity = display.opacity;
  // Looked up once before the loop, so the rows of either card panel can be tested against the own
  // panel's box.
  const Box* own_panel = frame.rect(overlay::KIND_OWN);
  // Panels are painted in the order of the rectangles, so a later one covers an earlier one where
  // they overlap. A rectangle whose layout is absent is passed over without drawing.
  for (const auto& [kind, rect] : frame.rects) {
    if (kind == overlay::KIND_OWN && frame.own) {
      painter_card_panel(painter, *frame.own, opacity, art, card_art, hover, own_panel);
    } else if (kind == overlay::KIND_OPPONENT && frame.opponent) {
      painter_card_panel(painter, *frame.opponent, opacity, art, card_art, hover, own_panel);
    } else if (kind == overlay::KIND_TIMER && frame.timer) {
      // The qualifier is needed because the parameter named frame hides the function of that name.
      // The small panels leave out the corner flourishes.
      ui::frame(painter, painter_rect(rect), opacity, false);
      painter_line(painter, frame.timer->line, 12,
                   frame.timer->local_turn ? QColor(0xea, 0xdb, 0xb3) : QColor(0xc3, 0xd6, 0xd3),
                   {.bold = true, .alignment = Qt::AlignCenter});
    } else if (kind == overlay::KIND_SESSION && frame.session) {
      ui::frame(painter, painter_rect(rect), opacity, false);
      painter_line(painter, frame.session->label, 9, QColor(0xb5, 0xc7, 0xc2));
      painter_line(painter, frame.session->record, 13, QColor(0xf2, 0xe7, 0xce),
                   {.bold = true, .alignment = Qt::AlignRight | Qt::AlignVCenter});
    }
  }
  // The caption comes after the panels, so it stays readable where one of them reaches into its
  // box.
  if (frame.caption) {
    painter_line(painter, *frame.caption, 11, QColor(0xb3, 0xc9, 0xbf), {.alignment = Qt::AlignCenter});
  }
}

}  // namespace lorvane::ui
