/*
 * Paints the catalogue's book spines and its framed panels. paint_book_spine is the entry for
 * spines: with a skin sheet it stretches a row of that image, and without one it draws a leather
 * spine from gradients and lines. The panels take their artwork from the shared pixmap cache and
 * leave most placement arithmetic to the shell geometry functions. A null pixmap is the common
 * sign of a missing image and selects the plainer drawing. The parchment panel keeps pointers to a
 * header, a bar and two pickers, and lays the last three out again on each change or resize.
 */
#include "ui/widgets/catalog_panels.h"

#include <QLayout>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rounding.h"
#include "features/shell/catalog_geometry.h"
#include "ui/theme/fonts.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

QRect catalog_panel_region(const shell::Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

QRectF catalog_panel_rectf(const shell::RectF& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// Qt rejects a pixel size of zero or less, hence the lower limit of 1.
QFont catalog_spine_font(int pixels) {
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(std::max(1, pixels));
    return font;
}

// The title centred in the area, elided at the right: a dark shadow one
// pixel lower, then the title itself.
void paint_spine_title(QPainter& painter, const QRectF& area, const QString& title, const QFont& font,
                       const QColor& shadow, const QColor& colour) {
    painter.setFont(font);
    // Room taken by an icon and an arrow can leave a narrow spine with a negative width, so the
    // elision works with at least one pixel.
    const QString text = QFontMetricsF(font).elidedText(title, Qt::ElideRight, std::max(1.0, area.width()));
    painter.setPen(shadow);
    painter.drawText(area.translated(0, 1), Qt::AlignCenter, text);
    painter.setPen(colour);
    painter.drawText(area, Qt::AlignCenter, text);
}

// y grows downwards, so the outer points lie above the middle one and the mark points down. At x
// 100, y 20 with half width 3 and depth 2 it runs (97,18), (100,22), (103,18): its height is twice
// the depth.
void paint_spine_chevron(QPainter& painter, double x, double y, double half_width, double depth, double pen) {
    painter.setPen(QPen(QColor(0xd6, 0xbd, 0x84), pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(x - half_width, y - depth), QPointF(x, y + depth),
                                    QPointF(x + half_width, y - depth)}));
}

struct LeatherColours {
    QColor top;
    QColor middle;
    QColor bottom;
};

// Navy leaves the switch for the final return, which also serves a value that matches no case.
LeatherColours leather_colours(SpineTone tone) {
    switch (tone) {
        case SpineTone::wine:
            return {QColor(0x44, 0x30, 0x39), QColor(0x28, 0x18, 0x21), QColor(0x16, 0x0f, 0x18)};
        case SpineTone::teal:
            return {QColor(0x25, 0x3d, 0x3b), QColor(0x14, 0x2a, 0x2b), QColor(0x0b, 0x19, 0x1f)};
        case SpineTone::navy:
            break;
    }
    return {QColor(0x25, 0x36, 0x4b), QColor(0x11, 0x1d, 0x30), QColor(0x08, 0x0f, 0x1d)};
}

// A plain cast rounds towards zero, so -0.5 would become 0; floor gives -1 and treats both sides
// of zero alike.
int catalog_floor(double value) { return static_cast<int>(std::floor(value)); }

// Paints from back to front: shadow, leather, grain, metal bands, label frame, icon, title, arrow.
// Most lengths are multiples of s, while a few insets stay in plain pixels. Pen, brush and font
// are left changed, so the caller saves and restores the painter.
void paint_leather_spine(QPainter& painter, const QRectF& rect, const QString& title, const QIcon& icon,
                         bool active, bool hovered, bool arrow, double s, SpineTone tone) {
    // The inset leaves room for the shadow, which is drawn 2 * s lower: at s = 1 it ends exactly
    // on the bottom edge of rect. An active spine is also drawn 2 * s narrower on each side.
    QRectF r = rect.adjusted(2, 2, -2, -2);
    if (active) r.adjust(2 * s, 0, -2 * s, 0);
    const double radius = 5 * s;
    const bool lit = active || hovered;

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 80));
    painter.drawRoundedRect(r.translated(0, 2 * s), radius, radius);

    const LeatherColours colours = leather_colours(tone);
    QLinearGradient leather(r.topLeft(), r.bottomLeft());
    // A hovered spine brightens only the top colour, while an active one also brightens the stop
    // at 0.28, so the two states can be told apart.
    leather.setColorAt(0, lit ? colours.top.lighter(118) : colours.top);
    leather.setColorAt(0.28, active ? colours.middle.lighter(118) : colours.middle);
    leather.setColorAt(0.72, colours.middle);
    leather.setColorAt(1, colours.bottom);
    painter.setPen(QPen(lit ? QColor(0xc5, 0xa5, 0x6b) : QColor(0x80, 0x70, 0x4d), 0.8 * s));
    painter.setBrush(leather);
    painter.drawRoundedRect(r, radius, radius);

    // The save and restore limit the rounded clip to the grain. Intersecting keeps a clip the
    // caller has already set.
    painter.save();
    QPainterPath outline;
    outline.addRoundedRect(r, radius, radius);
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.setPen(QPen(QColor(214, 190, 139, 10), 0.6));
    const double grain_height = std::max(1.0, r.height() - 8);
    for (int x = catalog_floor(r.left() + 8); x < catalog_floor(r.right()); x += 9) {
        // Scatters the dashes without random numbers, so each repaint puts them in the same
        // places. x = 10 gives 70 % 17 = 2 and x = 19 gives 133 % 17 = 14. The added 17 handles
        // negative x: -1 gives -7, then 10.
        const int phase = ((7 * x) % 17 + 17) % 17;
        const double y = r.top() + 4 + (phase / 17.0) * grain_height;
        painter.drawLine(QPointF(x, y), QPointF(x + 2, y + 0.6));
    }
    painter.restore();

    const double band_width = 12 * s;
    // Both bands sit 11 * s from their edge: the right one starts 23 * s in and is 12 * s wide.
    for (const double band_x : {r.left() + 11 * s, r.right() - 23 * s}) {
        const QRectF band(band_x, r.top() + 1, band_width, r.height() - 2);
        QLinearGradient metal(band.topLeft(), band.topRight());
        metal.setColorAt(0, QColor(0x4b, 0x3a, 0x22));
        metal.setColorAt(0.23, QColor(0xae, 0x8f, 0x52));
        metal.setColorAt(0.43, QColor(0xe4, 0xcc, 0x87));
        metal.setColorAt(0.61, QColor(0x80, 0x60, 0x37));
        metal.setColorAt(1, QColor(0x37, 0x2b, 0x20));
        painter.setPen(Qt::NoPen);
        painter.setBrush(metal);
        painter.drawRect(band);
        painter.setPen(QPen(QColor(0xf1, 0xd9, 0x93), 0.6 * s));
        painter.drawLine(QPointF(band_x + 3 * s, band.top() + 2 * s), QPointF(band_x + 3 * s, band.bottom() - 2 * s));
    }

    // The bands end 23 * s from the edges, so an inset of 34 * s leaves 11 * s between metal and
    // label.
    QRectF text_area = r.adjusted(34 * s, 4 * s, -34 * s, -4 * s);
    painter.setPen(QPen(QColor(217, 185, 112, 50), 0.6 * s));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(text_area.adjusted(-4, -1, 4, 1), 3, 3);

    if (!icon.isNull()) {
        const double side = 18 * s;
        icon.paint(&painter, QRectF(text_area.left(), text_area.center().y() - side / 2, side, side).toRect());
        text_area.setLeft(text_area.left() + side + 6 * s);
    }
    // The arrow's room runs from 47 * s to 34 * s before the right edge. The chevron is centred at
    // 39 * s and reaches 3 * s to each side, so it stays clear of the title.
    if (arrow) text_area.setRight(text_area.right() - 13 * s);

    // Never below 11 pixels: s = 0.8 gives 10.4, rounds to 10 and becomes 11. A half goes to the
    // even number, so s = 1.5 gives 19.5 and then 20.
    const int pixels = std::max(11, static_cast<int>(round_half_even(13 * s)));
    paint_spine_title(painter, text_area, title, catalog_spine_font(pixels), QColor(0x05, 0x0c, 0x16),
                      lit ? QColor(0xf0, 0xdc, 0xa4) : QColor(0xd3, 0xbd, 0x89));

    if (arrow) paint_spine_chevron(painter, r.right() - 39 * s, r.center().y(), 3 * s, 2 * s, 1.1 * s);
}

}  // namespace

// The comparison is exact, including case; an empty, unknown or non-text value gives navy.
SpineTone spine_tone(const QVariant& value) {
    const QString text = value.toString();
    if (text == QLatin1String("wine")) return SpineTone::wine;
    if (text == QLatin1String("teal")) return SpineTone::teal;
    return SpineTone::navy;
}

// Returns a null pixmap when the atlas cannot be loaded, and the callers have to test for it.
QPixmap glass_art(const QRect& region, const std::optional<std::filesystem::path>& assets_root) {
    ImagePixmapCache& cache = shared_pixmap_cache();
    const QPixmap atlas = cache.from_file(package_asset("catalog_glass_atlas.png", assets_root).string());
    if (atlas.isNull()) return {};
    const shell::Rect cut = shell::glass_region(region.x(), region.y(), region.width(), region.height(),
                                                atlas.width(), atlas.height());
    // The key holds the final cut and the atlas's own cache key. Requests that end in the same cut
    // share one pixmap, and an atlas from another assets folder does not pick up the pieces of
    // this one.
    const StyleKey key(std::vector<StyleKey::Part>{std::string("catalog-glass"), static_cast<std::int64_t>(atlas.cacheKey()),
                                                   std::int64_t{cut.x}, std::int64_t{cut.y}, std::int64_t{cut.width},
                                                   std::int64_t{cut.height}});
    return cache.generated(key, [&] { return atlas.copy(cut.x, cut.y, cut.width, cut.height); });
}

QPixmap book_spine_sheet(const std::optional<std::filesystem::path>& assets_root) {
    return shared_pixmap_cache().from_file(package_asset("catalog_book_spines.png", assets_root).string());
}

// The spine painters call this on every paint, so the work is done once per process and later
// calls only test the flag. The flag is set last: if loading throws, the next call tries again.
// Nothing guards it between threads.
void ensure_catalog_fonts() {
    static bool ensured = false;
    if (ensured) return;
    std::vector<FontSpec> wanted;
    for (FontSpec& spec : application_font_specs())
        if (spec.family == QLatin1String("Georgia") || spec.family == QLatin1String("Bahnschrift"))
            wanted.push_back(std::move(spec));
    ensure_system_fonts(wanted);
    ensured = true;
}

NavyPanel::NavyPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("catalogPanel"));
    setStyleSheet(QString::fromLatin1(NAVY_PANEL_STYLE));
}

void NavyPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // The line keeps 18 pixels free at each end, so at 36 or less nothing remains. At a width of
    // 100 it runs from 18 to 82 and is brightest at 43.6, four tenths of the way.
    if (width() <= 36) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF from(18, 1);
    const QPointF to(width() - 18, 1);
    QLinearGradient sheen(from, to);
    sheen.setColorAt(0, QColor(213, 188, 131, 0));
    sheen.setColorAt(0.4, QColor(213, 188, 131, 85));
    sheen.setColorAt(1, QColor(213, 188, 131, 0));
    painter.setPen(QPen(QBrush(sheen), 1));
    painter.drawLine(from, to);
}

// Both images are fetched once here and kept, so painting does not go back to the cache.
ParchmentPanel::ParchmentPanel(QWidget* parent, const std::optional<std::filesystem::path>& assets_root)
    : QFrame(parent) {
    setObjectName(QStringLiteral("catalogDeckManual"));
    setStyleSheet(QString::fromLatin1(PARCHMENT_PANEL_STYLE));
    artwork_ = glass_art(catalog_panel_region(shell::GLASS_REGIONS.parchment), assets_root);
    band_ = shared_pixmap_cache().from_file(package_asset("catalog_bookmark_band.png", assets_root).string());
}

// The header affects only how the artwork is cut, so a repaint is enough; the bar and the pickers
// need a new layout instead.
void ParchmentPanel::set_header_frame(QWidget* frame) {
    header_ = frame;
    update();
}

// The bar and the pickers may be set in any order: without a bar the layout does nothing, and each
// setter runs it again.
void ParchmentPanel::set_bookmark_bar(QWidget* bar) {
    bar_ = bar;
    place_bookmarks();
}

void ParchmentPanel::set_period_picker(QWidget* picker) {
    period_ = picker;
    place_bookmarks();
}

void ParchmentPanel::set_rank_picker(QWidget* picker) {
    rank_ = picker;
    place_bookmarks();
}

// mapTo works only towards an ancestor. A header inside this panel, at whatever depth, is mapped
// to panel coordinates; one outside it gives the top within its own parent.
int ParchmentPanel::header_top() const {
    if (!header_) return 0;
    if (isAncestorOf(header_)) return header_->mapTo(this, QPoint(0, 0)).y();
    return header_->geometry().top();
}

// Without artwork the panel is a flat fill, and the bookmark band and the wash are left out too.
// Otherwise the order is artwork, band, wash.
void ParchmentPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (artwork_.isNull()) {
        painter.fillRect(rect(), QColor(0x10, 0x1d, 0x2d));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double panel_width = width();
    const double panel_height = height();
    const int top = header_ ? header_top() : 0;
    const std::vector<shell::BandPair> bands =
        shell::parchment_bands(panel_height, top, header_ ? header_->height() : 0, artwork_.height());
    // With no bands to keep apart, the whole image is stretched over the panel. Otherwise each
    // strip is stretched on its own, from its source rows to its target rows and across the full
    // width.
    if (bands.empty()) {
        painter.drawPixmap(QRectF(rect()), artwork_, QRectF(artwork_.rect()));
    } else {
        for (const shell::BandPair& band : bands) {
            if (band.target.height <= 0 || band.source.height <= 0) continue;
            painter.drawPixmap(QRectF(0, band.target.top, panel_width, band.target.height), artwork_,
                               QRectF(0, band.source.top, artwork_.width(), band.source.height));
        }
    }
    if (!band_.isNull()) {
        const shell::RectF place = shell::bookmark_band_rect(panel_width, panel_height, bands.empty() ? 0 : top);
        painter.drawPixmap(catalog_panel_rectf(place), band_, QRectF(band_.rect()));
    }
    // Drawn last so that it darkens the artwork and the band together, at 55 of 255 opacity. Child
    // widgets paint after their parent and are not dimmed.
    painter.fillRect(catalog_panel_rectf(shell::parchment_wash(panel_width, panel_height)), QColor(9, 20, 31, 55));
}

void ParchmentPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    place_bookmarks();
}

// Needs the bar; a picker is placed only when it is set and the layout has a rectangle for it.
// Raising the pickers keeps them above the bar where they overlap. Buttons added to the bar later
// get their size at the next call.
void ParchmentPanel::place_bookmarks() {
    if (!bar_) return;
    const shell::BookmarkLayout layout = shell::bookmark_layout(width(), period_ != nullptr, rank_ != nullptr);
    bar_->setGeometry(layout.bar.x, layout.bar.y, layout.bar.width, layout.bar.height);
    if (period_ && layout.period) {
        period_->setGeometry(layout.period->x, layout.period->y, layout.period->width, layout.period->height);
        period_->raise();
    }
    if (rank_ && layout.rank) {
        rank_->setGeometry(layout.rank->x, layout.rank->y, layout.rank->width, layout.rank->height);
        rank_->raise();
    }
    if (QLayout* bar_layout = bar_->layout(); bar_layout && bar_layout->spacing() != layout.spacing)
        bar_layout->setSpacing(layout.spacing);
    // Each arg call replaces every occurrence of its marker, so the width fills both %1 places and
    // the height both %2 places.
    const QString style = QStringLiteral(
                              "QPushButton{min-width:%1px;max-width:%1px;min-height:%2px;max-height:%2px;"
                              "background:transparent;border:0;padding:0;margin:0;}")
                              .arg(layout.button.width)
                              .arg(layout.button.height);
    const QSize size(layout.button.width, layout.button.height);
    // The search also reaches nested buttons. Size and style are written only when they differ,
    // which spares needless relayout and restyling on every resize step.
    for (QPushButton* button : bar_->findChildren<QPushButton*>()) {
        if (button->minimumSize() != size || button->maximumSize() != size) button->setFixedSize(size);
        if (button->styleSheet() != style) button->setStyleSheet(style);
    }
}

ParchmentInset::ParchmentInset(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QString::fromLatin1(PARCHMENT_INSET_STYLE));
    setFixedHeight(92);
}

// Draws nothing for a null sheet. The sheet is three rows of equal height, and the tone's numeric
// value picks the row, so the order of SpineTone and the order of the rows must stay in step.
void paint_riraz_spine(QPainter& painter, const QRectF& rect, const QString& title, const QIcon& icon, bool active,
                       bool hovered, bool arrow, SpineTone tone, const QPixmap& sheet) {
    if (sheet.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double sheet_width = sheet.width();
    const double band_height = sheet.height() / 3.0;
    const QRectF band(0, static_cast<int>(tone) * band_height, sheet_width, band_height);
    const QRectF target = rect.adjusted(1, 1, -1, -1);
    // The row is cut into two end caps and a middle, so the ends keep their own width while only
    // the middle stretches with the spine. For a sheet 1000 wide the caps are 170 each and the
    // middle is 660.
    const double source_cap = 0.17 * sheet_width;
    const double cap = shell::spine_cap(target.width(), target.height(), sheet_width, sheet.height());

    painter.drawPixmap(QRectF(target.left(), target.top(), cap, target.height()), sheet,
                       QRectF(band.left(), band.top(), source_cap, band.height()));
    // A target narrower than its two caps would give the middle a negative width; it is held at
    // zero.
    painter.drawPixmap(QRectF(target.left() + cap, target.top(), std::max(0.0, target.width() - 2 * cap),
                              target.height()),
                       sheet, QRectF(source_cap, band.top(), sheet_width - 2 * source_cap, band.height()));
    painter.drawPixmap(QRectF(target.right() - cap, target.top(), cap, target.height()), sheet,
                       QRectF(sheet_width - source_cap, band.top(), source_cap, band.height()));

    QRectF label = target.adjusted(cap + 5, 2, -(cap + 5), -2);
    if (!icon.isNull()) {
        // The icon is at most 18 and keeps 8 pixels of height free: a target 20 high gives 12. At
        // a height of 8 or less no icon is drawn.
        const double side = std::min(18.0, target.height() - 8);
        if (side > 0)
            icon.paint(&painter, QRectF(label.left(), target.center().y() - side / 2, side, side).toRect());
        label.setLeft(label.left() + side + 5);
    }
    if (arrow) label.setRight(label.right() - 12);

    // Has to come before the title, which is set in Georgia.
    ensure_catalog_fonts();
    const bool lit = active || hovered;
    paint_spine_title(painter, label, title, catalog_spine_font(13), QColor(0x06, 0x0a, 0x12),
                      lit ? QColor(0xf1, 0xdd, 0xa7) : QColor(0xd7, 0xbe, 0x88));

    // Sits in the middle of the 12 pixels taken from the label above, covering 3 to 9 of them.
    if (arrow) paint_spine_chevron(painter, label.right() + 6, target.center().y(), 3, 2, 1.1);

    // The outline comes last, over the skin and the label, and is stronger for an active spine
    // than for a hovered one.
    if (lit) {
        painter.setPen(QPen(QColor(228, 204, 147, active ? 110 : 65), 0.7));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(target.adjusted(3, 2, -3, -2), 4, 4);
    }
    painter.restore();
}

// A skin takes precedence, and scale then has no effect: the skinned spine uses fixed pixel sizes.
// The leather branch saves the painter here because paint_leather_spine does not restore it.
void paint_book_spine(QPainter& painter, const QRectF& rect, const QString& title, const QIcon& icon, bool active,
                      bool hovered, bool arrow, double scale, SpineTone tone, const QPixmap& skin) {
    if (!skin.isNull()) {
        paint_riraz_spine(painter, rect, title, icon, active, hovered, arrow, tone, skin);
        return;
    }
    ensure_catalog_fonts();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paint_leather_spine(painter, rect, title, icon, active, hovered, arrow, scale, tone);
    painter.restore();
}

}  // namespace lorvane::ui
