/*
 * Turns mouse positions over a scaled drawing into the host's item indexes, and paints that
 * drawing through the same transform. A new model enters through set_model, which unpacks it into
 * targets_, extra_ and selected_; hit testing, painting and the canvas height read those copies.
 * Mouse moves store their hit in hovered_, from which painting takes the glow, the lit square and
 * the caption. A press works out its own hit and leaves hovered_ alone.
 */
#include "ui/catalog/tactical/astral_wheel.h"

#include <QEnterEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

QFont astral_font(int px) {
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(px);
    return font;
}

QRectF astral_qrect(const catalog::DesignRect& r) { return {r.x, r.y, r.width, r.height}; }

// Keeps integer entries alone: anything but a map gives an empty result, and a key with another
// kind of value is dropped, so its sign counts as unassigned.
std::map<std::string, std::int64_t> astral_targets(const Value& targets) {
    std::map<std::string, std::int64_t> out;
    if (!targets.is_map()) return out;
    for (const auto& [key, value] : targets.as_map()) {
        if (value.is_int()) out[key] = value.as_int();
    }
    return out;
}

// Skipped items leave no gap: a sequence of 4, a text and 7 becomes {4, 7}, and 7 then has
// position 1. Hit positions for the extra squares refer to this filtered list.
std::vector<std::int64_t> astral_extra(const Value& extra) {
    std::vector<std::int64_t> out;
    if (!extra.is_sequence()) return out;
    for (const Value& value : extra.items()) {
        if (value.is_int()) out.push_back(value.as_int());
    }
    return out;
}

}  // namespace

AstralWheel::AstralWheel(IconProvider icons, QWidget* parent) : QWidget(parent), icons_(std::move(icons)) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would
    // preview nothing.
    setMouseTracking(true);
    setMinimumHeight(200);
    setAccessibleName(QStringLiteral("Astral deck affinities. Hover to preview; click to select. Monk reserved."));
    // Takes the same path as later models, with no targets, no extras and index 0 selected;
    // nothing is lit, because no target or extra carries that index.
    set_model(advisor::astral_wheel_model(Value::map({}), Value::list({}), 0));
}

void AstralWheel::set_targets(const std::map<std::string, std::int64_t>& targets,
                              const std::vector<std::int64_t>& extra, std::int64_t selected) {
    // The plain containers are wrapped as Value objects because astral_wheel_model takes that
    // form; set_model unpacks its result again.
    std::vector<Value::Entry> mapped;
    for (const auto& [key, index] : targets) mapped.emplace_back(key, Value(index));
    Value::Items listed;
    listed.reserve(extra.size());
    for (const std::int64_t index : extra) listed.emplace_back(index);
    set_model(advisor::astral_wheel_model(Value::map(std::move(mapped)), Value::list(std::move(listed)), selected));
}

void AstralWheel::set_model(const advisor::AstralWheelModel& model) {
    // The model and its unpacked copies must change together: the caption reads labels from
    // model_, while hits and glows go by targets_ and extra_.
    model_ = model;
    targets_ = astral_targets(model.targets);
    extra_ = astral_extra(model.extra);
    selected_ = model.selected_index;
    update();
}

// The height depends on the number of extras, so a new model can change the transform although the
// widget keeps its size.
double AstralWheel::design_height() const noexcept {
    return catalog::astral_design_height(static_cast<std::int64_t>(extra_.size()));
}

catalog::AstralTransform AstralWheel::transform() const noexcept {
    return catalog::astral_transform(width(), height(), design_height());
}

// Being in the map is what counts, not the index: a sign mapped to item 0 is assigned too. The
// result has twelve slots, so SIGNS must not grow beyond twelve.
std::array<bool, 12> AstralWheel::assigned() const {
    std::array<bool, 12> out{};
    for (std::size_t i = 0; i < catalog::SIGNS.size(); ++i)
        out[i] = targets_.contains(std::string(catalog::SIGNS[i]));
    return out;
}

// The position arrives in widget pixels and is converted to canvas units first, the units in which
// the signs and squares are painted.
catalog::AstralHit AstralWheel::hit_at(QPointF position) const {
    return catalog::astral_hit(transform().to_canvas(position.x(), position.y()), assigned(),
                               static_cast<std::int64_t>(extra_.size()));
}

// Labels are looked up by sign position. An extra square, no hit or a position outside the labels
// gives the hint text instead.
QString AstralWheel::hover_label() const {
    if (hovered_.kind == catalog::AstralHitKind::sign && hovered_.position >= 0 &&
        static_cast<std::size_t>(hovered_.position) < model_.labels.size())
        return QString::fromStdString(model_.labels[static_cast<std::size_t>(hovered_.position)]);
    return QStringLiteral("Hover to explore");
}

void AstralWheel::mouseMoveEvent(QMouseEvent* event) {
    auto body = [&] {
        const catalog::AstralHit hit = hit_at(event->position());
        // Moves that stay on the same hit end here, so the host gets one signal per change and not
        // one per mouse event.
        if (hit == hovered_) return;
        hovered_ = hit;
        // The new hit is already stored, even if it leads to no item: the caption may still change
        // on the repaint, while the host is told cleared.
        const auto item = catalog::hit_item(hit, targets_, extra_);
        setCursor(item ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
        if (item)
            Q_EMIT preview(static_cast<int>(*item));
        else
            Q_EMIT cleared();
    };
    run_guarded("AstralWheel.move", body);
}

void AstralWheel::mousePressEvent(QMouseEvent* event) {
    auto body = [&] {
        if (event->button() != Qt::LeftButton) return;
        // Tested afresh from the press position, so a press works even when no move has set
        // hovered_ before it. The base handler is not called, so the event stays accepted and does
        // not pass on to the parent.
        const auto item = catalog::hit_item(hit_at(event->position()), targets_, extra_);
        if (item) Q_EMIT chosen(static_cast<int>(*item));
    };
    run_guarded("AstralWheel.press", body);
}

void AstralWheel::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    auto body = [&] {
        hovered_ = {};
        update();
        // Sent whether or not an item was hovered, so the host can get cleared twice in a row:
        // once on moving off an item and again on leaving the widget.
        Q_EMIT cleared();
    };
    run_guarded("AstralWheel.leave", body);
}

void AstralWheel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding drops the hover so that the wheel does not reappear with an old glow. Unlike leaving,
    // it sends no cleared.
    hovered_ = {};
}

void AstralWheel::paintEvent(QPaintEvent*) {
    auto body = [&] {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const catalog::AstralTransform t = transform();
        // The shift comes before the scale because t.dx and t.dy are widget pixels; the other way
        // round they would be multiplied by the scale.
        painter.translate(t.dx, t.dy);
        painter.scale(t.scale, t.scale);
        paint_canvas(painter);
    };
    run_guarded("AstralWheel.paint", body);
}

void AstralWheel::paint_canvas(QPainter& p) {
    const QPointF centre(catalog::ASTRAL_CENTRE.x, catalog::ASTRAL_CENTRE.y);
    // 1. Rings.
    p.setBrush(Qt::NoBrush);
    const std::array<std::pair<double, QColor>, 3> rings{{{146, QColor(0x8d, 0x77, 0x4e)},
                                                          {139, QColor(0x34, 0x44, 0x50)},
                                                          {92, QColor(0x59, 0x4c, 0x36)}}};
    for (const auto& [radius, colour] : rings) {
        p.setPen(QPen(colour, 0.8));
        p.drawEllipse(centre, radius, radius);
    }
    // 2. Ticks and dots.
    for (int i = 0; i < 12; ++i) {
        const catalog::AstralStroke tick = catalog::astral_tick(i);
        p.setPen(QPen(QColor(0x9c, 0x83, 0x54), 0.7));
        p.drawLine(QPointF(tick.from.x, tick.from.y), QPointF(tick.to.x, tick.to.y));
        const double radians = catalog::sign_angle(i) * std::numbers::pi / 180.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xdc, 0xc3, 0x8a));
        // The dot sits on the outer ring of radius 146. As y grows downwards, an angle of 0 puts
        // it at the right of the ring and 90 at the bottom.
        p.drawEllipse(QPointF(centre.x() + 146 * std::cos(radians), centre.y() + 146 * std::sin(radians)), 1.5, 1.5);
    }
    // 3. Glows and signs.
    const std::array<bool, 12> taken = assigned();
    for (int i = 0; i < 12; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::string key(catalog::SIGNS[index]);
        const QRectF square = astral_qrect(catalog::sign_rect(i));
        const bool hovered = hovered_.kind == catalog::AstralHitKind::sign && hovered_.position == i;
        const auto target = targets_.find(key);
        // The lookup must succeed first, so a sign without a target is never selected. Signs
        // mapped to the same index glow together.
        const bool selected = target != targets_.end() && target->second == selected_;
        if (hovered || selected) {
            QRadialGradient glow(square.center(), 35);
            // Hover outweighs selection, with alpha 110 against 55. The glow fades to nothing at
            // radius 35, where the circle ends, so no rim shows.
            glow.setColorAt(0, QColor(248, 211, 125, hovered ? 110 : 55));
            glow.setColorAt(1, QColor(248, 211, 125, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(square.center(), 35, 35);
        }
        // This check follows the glow, so without an icon provider hover and selection remain
        // visible.
        if (!icons_) continue;
        const QIcon icon = icons_(QString::fromStdString(key), !taken[index]);
        if (icon.isNull()) continue;
        const QRectF grown = square.adjusted(-5, -5, 5, 5);
        // m11 is the painter's horizontal scale, so the pixmap is requested at the size it will
        // cover. At scale 1.5, a square 50 units wide grows to 60 and asks for 90 pixels. The
        // lower bound of 1 keeps the request from being empty on a collapsed widget.
        const qreal device = p.transform().m11();
        const QSize size(std::max(1, static_cast<int>(std::ceil(grown.width() * device))),
                         std::max(1, static_cast<int>(std::ceil(grown.height() * device))));
        p.setOpacity(taken[index] ? 1.0 : 0.3);
        // Qt takes an empty source rectangle as the whole pixmap, so an icon returned smaller than
        // requested still fills the square. Opacity is reset afterwards, or the next sign's glow
        // would be faded too.
        p.drawPixmap(grown, icon.pixmap(size), QRectF());
        p.setOpacity(1.0);
    }
    // 4-5. Captions.
    p.setBrush(Qt::NoBrush);
    p.setFont(astral_font(15));
    p.setPen(QColor(0xef, 0xd6, 0xa1));
    p.drawText(QRectF(105, 118, 90, 35), Qt::AlignCenter | Qt::TextDontClip, QStringLiteral("ARCHETYPE"));
    p.setFont(astral_font(11));
    p.setPen(QColor(0x9f, 0xb7, 0xc7));
    p.drawText(QRectF(91, 151, 118, 39), Qt::TextWordWrap | Qt::AlignCenter, hover_label());
    // 6. Extra squares.
    if (extra_.empty()) return;
    // The heading uses the font and pen left by the caption above it, so a change to those changes
    // it as well.
    p.drawText(QRectF(20, 305, 260, 22), Qt::AlignCenter | Qt::TextDontClip, QStringLiteral("OTHER DECKS"));
    const auto count = static_cast<std::int64_t>(extra_.size());
    for (std::int64_t i = 0; i < count; ++i) {
        const catalog::DesignRect r = catalog::extra_rect(i, count);
        // Hover compares list positions but selection compares item indexes: with extra_ {4, 7}
        // and selected_ 7, the square at position 1 is lit.
        const bool lit = (hovered_.kind == catalog::AstralHitKind::extra && hovered_.position == i) ||
                         extra_[static_cast<std::size_t>(i)] == selected_;
        const QColor pen = lit ? QColor(0xe7, 0xc8, 0x7d) : QColor(0x52, 0x6b, 0x79);
        p.setPen(QPen(pen, 1));
        p.setBrush(lit ? QColor(0x27, 0x44, 0x50) : QColor(0x0d, 0x25, 0x33));
        p.drawRoundedRect(astral_qrect(r), 4, 4);
        const catalog::AstralStroke stroke = catalog::extra_stroke(r);
        p.drawLine(QPointF(stroke.from.x, stroke.from.y), QPointF(stroke.to.x, stroke.to.y));
    }
}

}  // namespace lorvane::ui
