/*
 * Paints the banner in layers and animates its sparkles through a single phase value. The
 * constructor loads the art and prepares the timer, show and hide events start or stop the motion,
 * and a tick moves the phase and asks for a repaint. The accent, the phase and the scaled copy of
 * the art are the state the painting reads. The scaled copy is rebuilt only when the size or the
 * device ratio no longer fits, so a tick stays cheap.
 */
#include "ui/advisor/advisor_hero.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "cards/classes/class_colors.h"
#include "features/advisor/geometry/row_metrics.h"
#include "runtime/error_report.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/theme/theme.h"

namespace lorvane::ui {

namespace {

constexpr std::string_view HERO_WHERE = "advisor hero";

// A sparkle: its centre from a corner of the inner rectangle (positive dx
// from the left edge, negative from the right; the same for dy from the top
// or bottom), its phase centre and its radius.
struct HeroTwinkle {
    double dx;
    bool from_right;
    double dy;
    bool from_bottom;
    double centre;
    double radius;
};
constexpr std::array<HeroTwinkle, 3> HERO_TWINKLES{{
    {20, true, 18, false, 0.08, 7},
    {44, true, 34, false, 0.22, 4},
    {20, false, 18, true, 0.55, 6},
}};

// A load failure is reported and then treated like a hero without art: the null pixmap makes paint
// skip both the artwork and its veil.
QPixmap hero_load_art(std::string_view asset, const std::optional<std::filesystem::path>& root) {
    if (asset.empty()) return {};
    try {
        const std::filesystem::path path = package_asset(asset, root);
        return shared_pixmap_cache().from_file(path.string());
    } catch (...) {
        runtime::report_uncaught(HERO_WHERE, std::current_exception());
        return {};
    }
}

// The art scaled to cover `size` at the device ratio, its overflow cut
// evenly on both sides.
QPixmap hero_cover(const QPixmap& art, const QSizeF& size, double ratio) {
    // The larger ratio fills both directions. Art of 400 by 200 in an area of 200 by 150 gives
    // ratios 0.5 and 0.75, so 0.75 is used and about 267 of the 400 columns stay visible. The art
    // must not be null, since its sides are divisors; paint checks that first.
    const double scale = std::max(size.width() / art.width(), size.height() / art.height());
    const QSizeF part(size.width() / scale, size.height() / scale);
    const QRectF source(QPointF((art.width() - part.width()) / 2, (art.height() - part.height()) / 2), part);
    // The pixmap is sized in device pixels. Setting its ratio before the painter opens lets the
    // drawing below use logical coordinates.
    QPixmap cover((size * ratio).toSize());
    cover.setDevicePixelRatio(ratio);
    cover.fill(Qt::transparent);
    QPainter painter(&cover);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(QPointF(0, 0), size), art, source);
    return cover;
}

// Values that are not text and colour names Qt cannot read both lead to the fallback.
QColor hero_colour(const Value& value, const char* fallback) {
    const QColor colour(value.is_string() ? QString::fromStdString(value.as_string()) : QString());
    return colour.isValid() ? colour : QColor(QString::fromLatin1(fallback));
}

QColor hero_alpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

}  // namespace

AdvisorHero::AdvisorHero(QWidget* parent, std::string_view asset, int minimum_height,
                         const std::optional<std::filesystem::path>& assets_root)
    : QFrame(parent),
      asset_(asset),
      art_(hero_load_art(asset, assets_root)),
      accent_(QString::fromLatin1(HERO_START_ACCENT)),
      twinkle_(new QTimer(this)) {
    setObjectName(QString::fromLatin1(ADVISOR_HERO_NAME));
    setMinimumHeight(minimum_height);
    // Decoration: nothing for assistive technology to announce.
    setAccessibleName(QString());
    twinkle_->setInterval(TWINKLE_INTERVAL_MS);
    connect(twinkle_, &QTimer::timeout, this, guarded(HERO_WHERE, [this] {
                phase_ = std::fmod(phase_ + TWINKLE_STEP, 1.0);
                update();
            }));
    // The timer is handed to the motion controller and not started here, so a hero that has never
    // been shown does not tick.
    motion_ = new MotionLifecycleController(this);
    motion_->watch_timer(twinkle_);
}

AdvisorHero::~AdvisorHero() = default;

void AdvisorHero::set_class(std::string_view class_key) {
    accent_ = hero_colour(cards::class_theme(class_key)["accent"], HERO_START_ACCENT);
    update();
}

void AdvisorHero::set_phase(double phase) {
    // fmod keeps the sign of its input, so a negative phase needs one more turn: -0.25 stays -0.25
    // here and becomes 0.75 on the next line.
    phase_ = std::fmod(phase, 1.0);
    if (phase_ < 0) phase_ += 1.0;
    update();
}

void AdvisorHero::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Qt does not support exceptions leaving an event handler, so the handlers of this class pass
    // their own work through run_guarded.
    auto motion = [this] { motion_->sync(); };
    run_guarded(HERO_WHERE, motion);
}

void AdvisorHero::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    auto stop = [this] { twinkle_->stop(); };
    run_guarded(HERO_WHERE, stop);
}

void AdvisorHero::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    auto draw = [this] { paint(); };
    run_guarded(HERO_WHERE, draw);
}

// Layers go from back to front: glass, art with its veil, accent light, sheen, outline, sparkles.
// Moving one changes what covers it.
void AdvisorHero::paint() {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paint_glass(painter, QRectF(rect()), true, 20);

    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    // A widget of 4 pixels or less in either direction leaves no inner area, and only the glass is
    // drawn.
    if (r.width() <= 0 || r.height() <= 0) return;
    QPainterPath clip;
    clip.addRoundedRect(r, 18, 18);
    painter.save();
    painter.setClipPath(clip);
    if (!art_.isNull()) {
        // The twinkle repaints often: the art is scaled once per size.
        const double ratio = devicePixelRatioF();
        // The device ratio is compared as well as the size, because moving the window to a screen
        // with another scale changes the ratio while the logical size stays the same.
        if (cover_.isNull() || cover_size_ != r.size() || cover_.devicePixelRatio() != ratio) {
            cover_ = hero_cover(art_, r.size(), ratio);
            cover_size_ = r.size();
        }
        painter.setOpacity(0.34);
        painter.drawPixmap(r.topLeft(), cover_);
        // Full opacity has to return before the veil, or the veil and the lights after it would be
        // painted at about a third of their strength.
        painter.setOpacity(1.0);
        QLinearGradient veil(r.topLeft(), r.topRight());
        veil.setColorAt(0, QColor(8, 13, 21, 120));
        veil.setColorAt(0.55, QColor(8, 13, 21, 95));
        veil.setColorAt(1, QColor(8, 13, 21, 115));
        painter.fillRect(r, veil);
    }
    QRadialGradient light(QPointF(r.left() + 55, r.center().y()), 0.45 * r.width());
    light.setColorAt(0, hero_alpha(accent_, 38));
    light.setColorAt(1, hero_alpha(accent_, 0));
    painter.fillRect(r, light);
    QLinearGradient sheen(r.topLeft(), r.bottomRight());
    sheen.setColorAt(0, QColor(255, 255, 255, 20));
    sheen.setColorAt(0.3, QColor(255, 255, 255, 0));
    sheen.setColorAt(0.55, QColor(255, 255, 255, 8));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(r, sheen);
    // Restoring removes the rounded clip. With the clip still set, the outer half of the outline's
    // stroke would be cut off.
    painter.restore();

    QLinearGradient outline(r.topLeft(), r.topRight());
    outline.setColorAt(0, QColor(QString::fromLatin1(HERO_START_ACCENT)));
    outline.setColorAt(0.5, accent_);
    outline.setColorAt(1, QColor(158, 187, 197, 55));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(outline), 1.2));
    painter.drawRoundedRect(r, 18, 18);

    for (const HeroTwinkle& twinkle : HERO_TWINKLES) {
        const double amount = advisor::twinkle_amount(phase_, twinkle.centre);
        // A sparkle with no light at this phase is skipped, glow and cross alike.
        if (amount <= 0) continue;
        const QPointF centre(twinkle.from_right ? r.right() - twinkle.dx : r.left() + twinkle.dx,
                             twinkle.from_bottom ? r.bottom() - twinkle.dy : r.top() + twinkle.dy);
        QRadialGradient glow(centre, 2 * twinkle.radius);
        glow.setColorAt(0, QColor(244, 221, 177, static_cast<int>(85 * amount)));
        glow.setColorAt(1, QColor(244, 221, 177, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, 2 * twinkle.radius, 2 * twinkle.radius);
        // The cross grows with its light from 40 percent of the radius to the full radius. For a
        // radius of 7 and an amount of 0.5 the arms reach 7 * 0.7 = 4.9.
        const double reach = twinkle.radius * (0.4 + 0.6 * amount);
        QPen cross(QColor(255, 248, 234, static_cast<int>(220 * amount)), 1.2);
        cross.setCapStyle(Qt::RoundCap);
        painter.setPen(cross);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(centre.x() - reach, centre.y()), QPointF(centre.x() + reach, centre.y()));
        painter.drawLine(QPointF(centre.x(), centre.y() - reach), QPointF(centre.x(), centre.y() + reach));
    }
}

}  // namespace lorvane::ui
