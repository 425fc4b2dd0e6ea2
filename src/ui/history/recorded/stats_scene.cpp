/*
 * Draws a banner of result figures over scaled artwork, with a bar for the share of games won. New
 * rows replace the hero model, and the paint handler reads that model together with progress_, a
 * fraction that scales the bar. The animation moves progress_ from 0 to 1, and settle() puts it
 * straight at 1 when the widget hides or motion is turned off. Resize, hide and paint run their
 * bodies through run_guarded.
 */
#include "ui/history/recorded/stats_scene.h"

#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

#include "features/history/recorded_geometry.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/theme/theme.h"

namespace lorvane::ui {
namespace {

// A spacing of 0 leaves the font's own letter spacing untouched instead of setting an absolute
// one.
QFont stats_hero_font(double points, bool bold, double spacing) {
    QFont font(QStringLiteral("Bahnschrift"));
    font.setPointSizeF(points);
    font.setBold(bold);
    if (spacing > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

QRectF stats_hero_rect(const geometry::RectF& box) { return {box.x, box.y, box.width, box.height}; }

}  // namespace

// The model is first built from empty rows, so painting and the accessible description have
// content before set_rows() is called.
StatsHero::StatsHero(QWidget* parent, std::optional<std::filesystem::path> assets_root) : QFrame(parent) {
    setAccessibleName(QStringLiteral("Recorded player statistics"));
    setFixedHeight(142);
    model_ = history::recorded_hero_model({});
    setAccessibleDescription(QString::fromStdString(model_.description));
    art_ = shared_pixmap_cache().from_file(package_asset("stats/strategy_chamber.png", assets_root).string());

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(380);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    // Each tick stores the new fraction and asks for a repaint; paintEvent() does the scaling.
    connect(animation_, &QVariantAnimation::valueChanged, this,
            guarded("stats hero bar", [this](const QVariant& value) {
                progress_ = value.toDouble();
                update();
            }));
    // Created after animation_, because the settle() callback handed over here uses that pointer.
    // The other callback reads motion_enabled_ when it is called, so it gives the current setting.
    motion_ = new MotionLifecycleController(this, [this] { return motion_enabled_; }, true, [this] { settle(); });
    motion_->watch_animation(animation_);
}

// The controller's callbacks read this object's members, so it is deleted here, while those
// members still exist.
StatsHero::~StatsHero() {
    delete motion_;
    motion_ = nullptr;
}

// The animation is stopped before progress_ is set, since a later tick would overwrite the final
// value.
void StatsHero::settle() {
    animation_->stop();
    progress_ = 1;
    update();
}

// A ready presentation supplies the hero model; without one it is computed from the rows. That
// must happen before the rows are moved into rows_, which leaves the parameter empty or
// unspecified.
void StatsHero::set_rows(engine::ResultRows rows, std::shared_ptr<const history::RecordedPresentation> presentation) {
    model_ = presentation != nullptr ? presentation->hero : history::recorded_hero_model(rows);
    rows_ = std::move(rows);
    wins_ = model_.wins;
    games_ = model_.games;
    decks_ = model_.decks;
    // A run still in progress is ended first, so the bar restarts from 0 for the new figures. When
    // the banner is hidden or motion is off, the bar takes its full length at once.
    animation_->stop();
    if (motion_enabled_ && isVisible()) {
        progress_ = 0;
        animation_->start();
    } else {
        progress_ = 1;
    }
    setAccessibleDescription(QString::fromStdString(model_.description));
    update();
}

// The flag is stored before sync(), so the controller's callback already returns the new setting.
void StatsHero::set_motion(bool enabled) {
    motion_enabled_ = enabled;
    if (!enabled) settle();
    motion_->sync();
}

// The height comes from the top-level window and not from the banner itself. The further resize
// that setFixedHeight() can cause therefore asks with the same input as long as the window's
// height is unchanged.
void StatsHero::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    auto body = [this] {
        const QWidget* top = window();
        setFixedHeight(history::hero_height(top != nullptr ? top->height() : height()));
    };
    run_guarded("stats hero resize", body);
}

void StatsHero::hideEvent(QHideEvent* event) {
    auto body = [this] { settle(); };
    run_guarded("stats hero hide", body);
    QFrame::hideEvent(event);
}

void StatsHero::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Inset by one pixel on each side, so the antialiased border stays inside the widget.
        const QRectF rect = QRectF(this->rect()).adjusted(1, 1, -1, -1);
        const bool compact = history::hero_compact(height());
        QPainterPath outline;
        outline.addRoundedRect(rect, 18, 18);
        painter.save();
        painter.setClipPath(outline);
        paint_glass(painter, rect, true, 18);
        if (!art_.isNull() && rect.width() > 0 && rect.height() > 0) {
            // The larger ratio makes the art cover the whole banner, and the overflow is cropped
            // equally on both sides. For an 800 by 140 rect and 1600 by 900 art the ratios are 0.5
            // and about 0.16, so the scale is 0.5, the source is 1600 by 280 and it starts 310
            // pixels down.
            const double scale = std::max(rect.width() / art_.width(), rect.height() / art_.height());
            const double source_w = rect.width() / scale;
            const double source_h = rect.height() / scale;
            const QRectF source((art_.width() - source_w) / 2, (art_.height() - source_h) / 2, source_w, source_h);
            painter.setOpacity(0.32);
            painter.drawPixmap(rect, art_, source);
            // Opacity is painter state, so without this reset the text and bar below would be
            // drawn faint too.
            painter.setOpacity(1);
            painter.fillRect(rect, QColor(5, 12, 22, 100));
        }
        const history::HeroLayout layout =
            history::hero_layout({rect.x(), rect.y(), rect.width(), rect.height()}, compact);
        painter.setFont(stats_hero_font(8, false, 2));
        painter.setPen(QColor(0xd7, 0xbc, 0x83));
        painter.drawText(stats_hero_rect(layout.title), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("THE WAR ROOM  /  RECORDED RESULTS"));
        for (std::size_t i = 0; i < layout.columns.size() && i < model_.values.size(); ++i) {
            const history::HeroColumnBoxes& column = layout.columns[i];
            const history::RecordedHeroValue& value = model_.values[i];
            painter.setFont(stats_hero_font(8, false, 0.6));
            painter.setPen(QColor(0xa7, 0xb3, 0xc5));
            painter.drawText(stats_hero_rect(column.caption), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(value.caption));
            painter.setFont(stats_hero_font(compact ? 18 : 23, true, 0));
            painter.setPen(QColor(QString::fromStdString(value.color)));
            painter.drawText(stats_hero_rect(column.value), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(value.value));
            if (column.separator) {
                painter.setPen(QPen(QColor(204, 171, 104, 44), 1));
                painter.drawLine(QPointF(column.separator->x, column.separator->y),
                                 QPointF(column.separator->x, column.separator->bottom()));
            }
        }
        const QRectF bar = stats_hero_rect(layout.bar);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x29, 0x33, 0x45));
        painter.drawRoundedRect(bar, 2, 2);
        // With no games there is no share to divide out, and only the empty track shows. With 30
        // wins in 40 games, a 200-pixel bar and progress 0.5, the filled length is 200 * 0.75 *
        // 0.5 = 75.
        if (games_ > 0) {
            const double share = static_cast<double>(wins_) / static_cast<double>(games_);
            const double length = bar.width() * share * std::clamp(progress_, 0.0, 1.0);
            if (length > 0) {
                painter.setBrush(QColor(0x77, 0xcb, 0xae));
                painter.drawRoundedRect(QRectF(bar.x(), bar.y(), length, bar.height()), 2, 2);
            }
        }
        // Drops the rounded clip, which would otherwise cut off the outer half of the border
        // stroke.
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0x71, 0x60, 0x43), 1));
        painter.drawRoundedRect(rect, 18, 18);
    };
    run_guarded("stats hero paint", body);
}

}  // namespace lorvane::ui
