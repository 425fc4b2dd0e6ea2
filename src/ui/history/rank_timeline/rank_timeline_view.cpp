/*
 * Draws a rank history as one custom-painted widget and tracks which of its points the mouse is
 * on. The setters store their input and lead to rebuild, which derives a new timeline and drops
 * the laid-out points and the hover. The next paint lays the points out for the current widget
 * size and keeps them in screen_points_, and mouse moves are tested against that same list, so the
 * hover follows what was last painted. One hover index serves both the timeline points and the
 * screen points, which relies on the two lists having the same order.
 */
#include "ui/history/rank_timeline/rank_timeline_view.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "base/error.h"
#include "store/history/history_query.h"
#include "ui/theme/fonts.h"

namespace lorvane::ui {

namespace {

QString chart_qs(const std::string& value) { return QString::fromStdString(value); }

QRectF chart_qrect(const history::ChartRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

QFont chart_font(const char* family, double points, QFont::Weight weight, double spacing = 0) {
    QFont font(QString::fromUtf8(family));
    font.setPointSizeF(points);
    font.setWeight(weight);
    if (spacing > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// The font stepped down in half points until the text fits the width, so
// that a wider substitute family never clips a caption; the chart's own
// families fit at the given sizes.
QFont chart_fit(QFont font, const QString& text, double width) {
    // Both conditions are tested before each step, so text that fits keeps its size, and the
    // shrinking ends at 5 points even if the text is still too wide. A 7 point caption can thus
    // take four steps: 6.5, 6, 5.5 and 5.
    while (font.pointSizeF() > 5 && QFontMetricsF(font).horizontalAdvance(text) > width) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    return font;
}

// Draws with whatever pen is current, so callers set the colour first; the fitted font stays set
// on the painter afterwards. Only the box's width limits the font, while its height serves to
// centre the text.
void chart_text(QPainter& painter, const QFont& font, const QRectF& box, Qt::Alignment align, const QString& text) {
    painter.setFont(chart_fit(font, text, box.width()));
    painter.drawText(box, align | Qt::AlignVCenter, text);
}

// The match is exact, so a result other than these two strings, an empty one included, takes the
// third colour.
QColor chart_result_colour(const std::string& result) {
    if (result == "WIN") return {0x72, 0xd0, 0xaf};
    if (result == "LOSS") return {0xdf, 0x81, 0x78};
    return {0xd4, 0xbd, 0x82};
}

// Needs at least one point, because front() on an empty vector is undefined; paintEvent calls it
// with two or more. Each segment goes on from where the path last ended, so the segments must
// arrive in point order.
QPainterPath chart_curve(const std::vector<history::ChartPoint>& points) {
    QPainterPath path(QPointF(points.front().x, points.front().y));
    for (const history::ChartSegment& segment : history::spline(points)) {
        path.cubicTo(QPointF(segment.c1.x, segment.c1.y), QPointF(segment.c2.x, segment.c2.y),
                     QPointF(segment.end.x, segment.end.y));
    }
    return path;
}

}  // namespace

RankTimelineView::RankTimelineView(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(history::CHART_MINIMUM_HEIGHT);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends move events only while a button is held, and the hover would not
    // follow a free mouse.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Rank timeline"));
    ensure_system_fonts({FontSpec{QStringLiteral("Bahnschrift"), {QStringLiteral("bahnschrift.ttf")}},
                         FontSpec{QStringLiteral("Segoe UI Variable"), {QStringLiteral("SegUIVar.ttf")}}});
    // Builds a timeline from the default league and window with no records, so the accessors and
    // the first paint have one before set_records is called.
    rebuild();
}

void RankTimelineView::set_records(std::span<const Value> records, const std::optional<std::string>& region) {
    // The very records again for the same region draw the same timeline.
    const bool same = region == region_ && records.size() == records_.size() &&
                      std::equal(records.begin(), records.end(), records_.begin(),
                                 [](const Value& x, const Value& y) { return x.same(y); });
    // Empty records without a region equal the initial state, so built_ is what lets the very
    // first call through.
    if (same && built_) return;
    built_ = true;
    records_.assign(records.begin(), records.end());
    region_ = region;
    rebuild();
}

void RankTimelineView::set_league(const std::string& league) {
    // The league is taken as given, and setting the same one again still rebuilds and drops the
    // hover.
    league_ = league;
    rebuild();
}

void RankTimelineView::set_window(const std::string& window) {
    const bool known = std::any_of(store::HISTORY_WINDOWS.begin(), store::HISTORY_WINDOWS.end(),
                                   [&window](const auto& entry) { return entry.second == window; });
    if (!known) throw ValueError(std::string(store::UNKNOWN_HISTORY_WINDOW));
    // The window shown already (another setting saved with it): the chart
    // and its hover stay.
    if (window == window_) return;
    window_ = window;
    rebuild();
}

// Recomputes the timeline from the four inputs and drops everything derived from the old one.
// Screen positions depend on the widget size, so they stay empty until the next paint. The hover
// has to go as well, since its index could mean another match in the new timeline.
void RankTimelineView::rebuild() {
    timeline_ = history::build_rank_timeline(records_, league_, region_, window_);
    screen_points_.clear();
    hovered_.reset();
    setCursor(Qt::ArrowCursor);
    update();
}

std::optional<history::BubbleTexts> RankTimelineView::hover_texts() const {
    // The range check guards the index used on the next line.
    if (!hovered_ || *hovered_ >= timeline_.points.size()) return std::nullopt;
    return history::bubble_texts(timeline_.points[*hovered_], *hovered_, timeline_.points.size());
}

// Paints from back to front, so each numbered step lies over the ones before it. The geometry is
// worked out again on each paint from the current width and height, so a resize needs no handling
// of its own.
void RankTimelineView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const history::ChartRect card = history::card_rect(width(), height());
    const QRectF card_box = chart_qrect(card);

    // 1. Card.
    QLinearGradient fill(card_box.topLeft(), card_box.bottomRight());
    fill.setColorAt(0, QColor(0x10, 0x1a, 0x29));
    fill.setColorAt(0.55, QColor(0x0b, 0x14, 0x21));
    fill.setColorAt(1, QColor(0x12, 0x11, 0x1e));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(77, 97, 127, 120), 1));
    painter.drawRoundedRect(card_box, 18, 18);

    // 2. Title.
    painter.setPen(QColor(0x9c, 0xab, 0xc1));
    chart_text(painter, chart_font("Bahnschrift", 8, QFont::DemiBold, 1.5), QRectF(card.x + 24, card.y + 17, 330, 18),
               Qt::AlignLeft, chart_qs(history::chart_title(league_)));

    // 3. Empty state.
    if (timeline_.points.empty()) {
        // Without points, the card, the title and this text are the whole picture. The early
        // return also protects the back() call below, which needs at least one point.
        painter.setFont(chart_font("Segoe UI Variable", 14, QFont::DemiBold));
        painter.setPen(QColor(0xd9, 0xe0, 0xea));
        painter.drawText(card_box, Qt::AlignCenter, chart_qs(history::chart_empty_text(league_)));
        return;
    }

    // 4. Current rank.
    painter.setPen(QColor(0xf1, 0xdd, 0xb0));
    chart_text(painter, chart_font("Bahnschrift", 23, QFont::Bold), QRectF(card.x + 24, card.y + 38, 320, 34),
               Qt::AlignLeft, chart_qs(history::rank_label(timeline_.points.back().record)));

    // 5. Counters.
    const double right = card.x + card.width;
    const QFont counter = chart_font("Bahnschrift", 8, QFont::Normal, 0.8);
    painter.setPen(QColor(0x82, 0x90, 0xa5));
    // Both counter boxes start 280 left of the card's right edge and are 252 wide, so their
    // right-aligned text ends 28 short of that edge.
    chart_text(painter, counter, QRectF(right - 280, card.y + 23, 252, 18), Qt::AlignRight,
               chart_qs(history::chart_match_counter(timeline_, league_)));
    painter.setPen(QColor(0x75, 0xcd, 0xb0));
    chart_text(painter, counter, QRectF(right - 280, card.y + 47, 252, 18), Qt::AlignRight,
               chart_qs(history::chart_win_counter(timeline_)));

    // 6. Scale.
    const history::ChartRect plot = history::plot_rect(card, league_);
    const double column = history::label_column(league_);
    const QFont tick_font = chart_font("Bahnschrift", 7, QFont::Normal);
    for (const history::ChartTick& tick : history::ticks(timeline_, league_)) {
        // Only y is taken from the mapped point, because the grid line spans the full width of the
        // plot.
        const double y = history::point_at(0, 1, tick.value, timeline_, plot).y;
        painter.setPen(QPen(QColor(92, 111, 140, 35), 0.8));
        painter.drawLine(QPointF(plot.x, y), QPointF(plot.x + plot.width, y));
        painter.setPen(QColor(0x71, 0x80, 0x96));
        // The box starts 8 above y and is 16 high, which centres the label on its grid line.
        chart_text(painter, tick_font, QRectF(card.x + 17, y - 8, column, 16), Qt::AlignRight, chart_qs(tick.label));
    }

    // 7. Points.
    screen_points_ = history::layout_points(timeline_, plot);

    // 8. Area and curve.
    if (screen_points_.size() >= 2) {
        const QPainterPath curve = chart_curve(screen_points_);
        QPainterPath area = curve;
        const double bottom = plot.y + plot.height;
        // The area is the curve closed along the plot's bottom: down from the last point, back to
        // below the first, then up to the start.
        area.lineTo(QPointF(screen_points_.back().x, bottom));
        area.lineTo(QPointF(screen_points_.front().x, bottom));
        area.closeSubpath();
        QLinearGradient shade(QPointF(0, plot.y), QPointF(0, bottom));
        shade.setColorAt(0, QColor(105, 205, 177, 72));
        shade.setColorAt(1, QColor(78, 104, 151, 4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawPath(area);
        // The brush is cleared because drawPath would otherwise fill the open curve too.
        painter.setBrush(Qt::NoBrush);
        // The curve is stroked twice, first wide and faint as a glow, then thin with the gradient
        // on top.
        painter.setPen(QPen(QColor(89, 213, 181, 38), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(curve);
        QLinearGradient line(QPointF(plot.x, 0), QPointF(plot.x + plot.width, 0));
        line.setColorAt(0, QColor(0x66, 0x87, 0xc8));
        line.setColorAt(0.55, QColor(0x69, 0xd0, 0xb1));
        line.setColorAt(1, QColor(0xe2, 0xbf, 0x72));
        painter.setPen(QPen(QBrush(line), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(curve);
    }

    // 9. Dots.
    for (std::size_t i = 0; i < screen_points_.size(); ++i) {
        // An empty hovered_ compares unequal to each index, so without a hover all dots stay
        // small.
        const double radius = hovered_ == i ? 5.5 : 2.7;
        // The result is looked up by the screen point's index, so layout_points has to give one
        // point per timeline point, in the same order.
        painter.setBrush(chart_result_colour(timeline_.points[i].result));
        painter.setPen(QPen(QColor(8, 14, 23, 210), 1.4));
        painter.drawEllipse(QPointF(screen_points_[i].x, screen_points_[i].y), radius, radius);
    }

    // 10. Hover bubble.
    if (hovered_ && *hovered_ < screen_points_.size()) {
        const history::ChartPoint& at = screen_points_[*hovered_];
        QPen guide(QColor(226, 196, 126, 55), 0.8, Qt::DashLine);
        painter.setPen(guide);
        painter.drawLine(QPointF(at.x, plot.y), QPointF(at.x, plot.y + plot.height));
        const QRectF box = chart_qrect(history::bubble_rect(at, card));
        painter.setBrush(QColor(10, 18, 30, 245));
        painter.setPen(QPen(QColor(104, 127, 161, 150), 1));
        painter.drawRoundedRect(box, 10, 10);
        const history::BubbleTexts texts =
            history::bubble_texts(timeline_.points[*hovered_], *hovered_, timeline_.points.size());
        const QFont heading = chart_font("Bahnschrift", 9, QFont::Bold);
        painter.setPen(chart_result_colour(texts.result));
        chart_text(painter, heading, QRectF(box.left() + 12, box.top() + 8, 52, 18), Qt::AlignLeft,
                   chart_qs(texts.result));
        painter.setPen(QColor(0xf0, 0xdd, 0xb1));
        chart_text(painter, heading, QRectF(box.right() - 12 - 116, box.top() + 8, 116, 18), Qt::AlignRight,
                   chart_qs(texts.rank));
        const QFont matchup = chart_font("Segoe UI Variable", 9, QFont::DemiBold);
        painter.setFont(matchup);
        painter.setPen(QColor(0xe7, 0xec, 0xf4));
        // The matchup keeps its font size and is cut with an ellipsis at 256, where chart_text
        // would shrink it instead.
        painter.drawText(QRectF(box.left() + 12, box.top() + 28, 256, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(matchup).elidedText(chart_qs(texts.matchup), Qt::ElideRight, 256));
        painter.setPen(QColor(0x82, 0x90, 0xa4));
        chart_text(painter, chart_font("Bahnschrift", 7, QFont::Normal), QRectF(box.left() + 12, box.top() + 47, 256, 13),
                   Qt::AlignLeft, chart_qs(texts.footer));
    }

    // 11. Axis captions.
    const auto [first, last] = history::chart_axis_captions(screen_points_.size());
    const QFont caption = chart_font("Bahnschrift", 7, QFont::Normal);
    painter.setPen(QColor(0x66, 0x75, 0x8b));
    const double caption_top = plot.y + plot.height + 16;
    chart_text(painter, caption, QRectF(plot.x, caption_top, 120, 14), Qt::AlignLeft, chart_qs(first));
    // Starts 120 left of the plot's right edge, so the right-aligned caption ends exactly on it.
    chart_text(painter, caption, QRectF(plot.x + plot.width - 120, caption_top, 120, 14), Qt::AlignRight,
               chart_qs(last));
}

// The event position and the stored points share the widget's coordinates, so they compare
// directly. Cursor and picture change only when the hit differs from the last one, so moving about
// on one point causes no repaint.
void RankTimelineView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const std::optional<std::size_t> found = history::hit_test(screen_points_, {at.x(), at.y()});
    if (found != hovered_) {
        hovered_ = found;
        if (found) {
            setCursor(Qt::PointingHandCursor);
        } else {
            setCursor(Qt::ArrowCursor);
        }
        update();
    }
    QWidget::mouseMoveEvent(event);
}

// No more moves arrive once the mouse is outside, so the hover has to be dropped here or its
// bubble would stay.
void RankTimelineView::leaveEvent(QEvent* event) {
    if (hovered_) {
        hovered_.reset();
        update();
    }
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

}  // namespace lorvane::ui
