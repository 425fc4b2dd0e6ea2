/*
 * Draws a chart of shares on a 0% to 100% grid, with joined dots, bars and text labels, from a
 * prepared model. New points are turned into a model, which is stored along with its accessible
 * text and tooltip before a repaint is queued. Each paint works out the plot area and marks again
 * from the current widget size, so no geometry is kept between paints.
 */
#include "ui/history/recorded/recorded_timeline.h"

#include <QPainter>

#include <utility>

#include "features/history/recorded_geometry.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

LedgerTimeline::LedgerTimeline(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(120);
    // An empty point list still yields a model, so the accessible name and tooltip are set before
    // any data arrives.
    set_model(history::recorded_timeline_model({}));
}

void LedgerTimeline::set_model(history::RecordedTimelineModel model) {
    // The argument is moved from here, so the texts below must be read from the member.
    model_ = std::move(model);
    setAccessibleName(QString::fromStdString(model_.description));
    setToolTip(QString::fromStdString(model_.tooltip));
    update();
}

void LedgerTimeline::set_points(std::vector<history::RecordedTimelinePoint> points, const std::string& mode) {
    set_model(history::recorded_timeline_model(points, mode));
}

void LedgerTimeline::paintEvent(QPaintEvent*) {
    // The painter is local to this lambda, so the early return or an exception also ends painting
    // on the widget.
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font(QStringLiteral("Segoe UI"));
        font.setPointSizeF(9);
        painter.setFont(font);
        const geometry::RectF plot = history::timeline_plot(width(), height());
        const QRectF area(plot.x, plot.y, plot.width, plot.height);
        const QColor label_ink(0xa5, 0xb7, 0xc1);
        const std::pair<double, const char*> grid[] = {{0.0, "0%"}, {0.5, "50%"}, {1.0, "100%"}};
        for (const auto& [share, text] : grid) {
            // Widget y grows downwards, so the share is taken off the bottom: with bottom 100 and
            // height 80, 0.5 gives y = 60.
            const double y = plot.bottom() - plot.height * share;
            painter.setPen(QPen(QColor(0x35, 0x47, 0x53), 1));
            painter.drawLine(QPointF(plot.x, y), QPointF(plot.right(), y));
            painter.setPen(label_ink);
            painter.drawText(QRectF(0, y - 8.5, 37, 17), Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(text));
        }
        // The grid is already drawn, so an empty chart keeps its scale behind the message.
        if (model_.points.empty()) {
            painter.setPen(label_ink);
            painter.drawText(area, Qt::AlignCenter, QStringLiteral("No recorded results for this matchup."));
            return;
        }
        const history::TimelineMarks marks = history::timeline_points(model_, plot);
        const QColor gold(0xe3, 0xc5, 0x8c);
        const QPen line_pen(gold, 2);
        for (const history::TimelineLine& line : marks.lines) {
            painter.setPen(line_pen);
            painter.drawLine(QPointF(line.start.x, line.start.y), QPointF(line.end.x, line.end.y));
        }
        // Dots come after the lines to cover their joints.
        for (const history::TimelineDot& dot : marks.dots) {
            painter.setPen(line_pen);
            painter.setBrush(gold);
            painter.drawEllipse(QPointF(dot.centre.x, dot.centre.y), 3, 3);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xb6, 0x9b, 0x63));
        for (const history::TimelineBar& bar : marks.bars)
            painter.drawRect(QRectF(bar.box.x, bar.box.y, bar.box.width, bar.box.height));
        // Text is drawn with the pen, so the bars' NoPen must be replaced first.
        painter.setPen(QColor(0xb3, 0xbf, 0xca));
        for (const history::TimelineLabel& label : marks.labels)
            painter.drawText(QRectF(label.box.x, label.box.y, label.box.width, label.box.height), Qt::AlignCenter,
                             QString::fromStdString(label.text));
    };
    run_guarded("ledger timeline paint", body);
}

}  // namespace lorvane::ui
