/*
 * Paints a ring of tinted glass slices around a centre disc, and lifts, reports and selects slices
 * under the pointer. A model comes in through set_model or set_selection, which keep the end
 * angles for hit testing in step with it. Pointer moves go through index_at to set_hovered, which
 * starts a lift animation; its steps write offsets_ and ask for a repaint. The wheel is at rest
 * when hovered_, offsets_ and animations_ are all empty, and paint_kept then works with stored
 * pixels. Slice indexes in these three refer to the current segments, so set_model clears them
 * when the picture changes.
 */
#include "ui/advisor/wheel/premium_donut_view.h"

#include <QApplication>
#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/rounding.h"
#include "base/text.h"
#include "base/value.h"
#include "cards/classes/class_colors.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/fonts.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {
namespace {

constexpr double WHEEL_DEGREES = 180.0 / std::numbers::pi;

// Angles run counterclockwise from three o'clock, as QPainterPath::arcTo takes them, and y is
// subtracted because it grows downwards on screen: centre (200, 200), radius 100 and 90 degrees
// give (200, 100).
QPointF wheel_point(const QPointF& centre, double radius, double degrees) {
    const double a = degrees / WHEEL_DEGREES;
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

QRectF wheel_rect(const advisor::WheelSquare& square) { return {square.x, square.y, square.width, square.height}; }

// Rounds half to even, then clamps to 0..255, since QColor treats a channel outside that range as
// invalid: 167.5 becomes 168.
int wheel_alpha(double value) { return static_cast<int>(std::clamp<std::int64_t>(round_half_even(value), 0, 255)); }

QColor wheel_colour(std::string_view hex, int alpha = 255) {
    QColor colour(QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())));
    colour.setAlpha(alpha);
    return colour;
}

QColor wheel_rgba(int r, int g, int b, double alpha) { return QColor(r, g, b, wheel_alpha(alpha)); }

const Value& wheel_class_colours(std::string_view class_key) { return cards::class_theme(class_key); }

QColor wheel_accent(std::string_view class_key, int alpha = 255) {
    return wheel_colour(wheel_class_colours(class_key)["accent"].as_string(), alpha);
}

std::string wheel_row_class(const Value& row) {
    const Value& value = row["_deck_class"];
    return value.is_string() ? value.as_string() : std::string();
}

QString wheel_qt_text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont wheel_font(double points, QFont::Weight weight, double spacing) {
    QFont font(QStringLiteral("Bahnschrift"));
    font.setPointSizeF(points);
    font.setWeight(weight);
    if (spacing != 0.0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// The class icons of every wheel, by file name, for as long as the
// application object lives.
class WheelIconStore : public QObject {
public:
    explicit WheelIconStore(QObject* parent) : QObject(parent) {}
    std::unordered_map<std::string, QPixmap> icons;
};

// The store is a child of the application object, so its pixmaps go when that object goes, and the
// QPointer then reads null. Without an application the result is null and callers must do without
// the store.
WheelIconStore* wheel_icon_store() {
    static QPointer<WheelIconStore> store;
    if (!store) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return nullptr;
        store = new WheelIconStore(application);
    }
    return store.data();
}

void wheel_ensure_fonts() {
    static bool done = false;
    if (done) return;
    done = true;
    ensure_system_fonts({{QStringLiteral("Bahnschrift"), {QStringLiteral("bahnschrift.ttf")}}});
}

}  // namespace

// Traces the outline as outer arc, end side, inner arc backwards and start side, with a rounded
// corner at each of the four joints. Angles are in degrees and the sign of span gives the
// direction. A span close to zero yields an empty path.
QPainterPath wheel_segment_path(const QRectF& outer, const QRectF& inner, double start, double span) {
    QPainterPath path;
    // A lone slice covering the whole ring has no sides. Two ellipses under the path's default
    // odd-even fill leave the hole open.
    if (std::abs(span) >= 359.999) {
        path.addEllipse(outer);
        path.addEllipse(inner);
        return path;
    }
    if (std::abs(span) < 0.0001) return path;
    // The gap is cut from both ends in the direction of travel. With start 90, span -90 and a gap
    // of 1, the slice starts at 89, spans -88 and ends at 1.
    const double d = span > 0 ? 1.0 : -1.0;
    const double gap = advisor::slice_gap(span);
    start += d * gap;
    span -= d * 2.0 * gap;
    const double end = start + span;
    const double R = outer.width() / 2.0;
    const double r = inner.width() / 2.0;
    const QPointF c = outer.center();
    // The rounding is a length, so it covers a wider angle on the inner circle than on the outer
    // one: 4 pixels turn about 2.3 degrees at radius 100 and 4.6 at radius 50. It is computed from
    // the span left after the gap.
    const double rounding = advisor::corner_rounding(outer.width(), R, r, span);
    const double outer_turn = rounding / R * WHEEL_DEGREES;
    const double inner_turn = r > 0.0 ? rounding / r * WHEEL_DEGREES : 0.0;

    // Each arc is shortened by its corner angle at both ends, and each quadTo uses the sharp
    // corner as control point to bend between arc and side. The inner arc sweeps against the outer
    // one, so the outline closes without crossing itself.
    path.moveTo(wheel_point(c, R, start + d * outer_turn));
    path.arcTo(outer, start + d * outer_turn, span - d * 2.0 * outer_turn);
    path.quadTo(wheel_point(c, R, end), wheel_point(c, R - rounding, end));
    path.lineTo(wheel_point(c, r + rounding, end));
    path.quadTo(wheel_point(c, r, end), wheel_point(c, r, end - d * inner_turn));
    path.arcTo(inner, end - d * inner_turn, -span + d * 2.0 * inner_turn);
    path.quadTo(wheel_point(c, r, start), wheel_point(c, r + rounding, start));
    path.lineTo(wheel_point(c, R - rounding, start));
    path.quadTo(wheel_point(c, R, start), wheel_point(c, R, start + d * outer_turn));
    path.closeSubpath();
    return path;
}

PremiumDonutView::PremiumDonutView(const std::filesystem::path& texture_path, QWidget* parent)
    : QWidget(parent),
      texture_(shared_pixmap_cache().from_file(texture_path.string())),
      model_(advisor::opponent_wheel_model(Value::list({}))) {
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    motion_ = new MotionLifecycleController(this, {}, true, [this] { stop_motion(); });
}

PremiumDonutView::~PremiumDonutView() {
    // The widget hides as its base class ends; by then nothing of the wheel
    // is left to settle.
    delete motion_;
    motion_ = nullptr;
    dispose_animations();
}

namespace {

// Whether two wheel models paint the same picture: the selected deck's own
// record (whose estimate may hold objects compared by identity) is not drawn,
// only the centre caption made from it.
bool donut_same_picture(const advisor::OpponentWheelModel& a, const advisor::OpponentWheelModel& b) {
    return a.segments == b.segments && a.total == b.total && a.arcs == b.arcs && a.center == b.center &&
           a.hovered_centers == b.hovered_centers;
}

}  // namespace

void PremiumDonutView::set_model(const advisor::OpponentWheelModel& model) {
    // The same wheel at rest stays as it is painted.
    if (donut_same_picture(model, model_) && animations_.empty() && offsets_.empty() && !hovered_) {
        // The model is stored even though nothing is redrawn, because it may differ in the parts
        // the comparison leaves out. The arcs are equal, so end_angles_ still fits.
        model_ = model;
        return;
    }
    // Lifts and hover belong to slice indexes of the old model, so they end before the new one is
    // stored. The slices drop back at once, and no segmentHovered signal is emitted for the one
    // that was hovered.
    dispose_animations();
    offsets_.clear();
    hovered_.reset();
    model_ = model;
    end_angles_.clear();
    for (const advisor::WheelArc& arc : model_.arcs) end_angles_.push_back(arc.end_angle);
    update();
}

// Changes the selection without disturbing hover or running lifts, which is possible because the
// segments must equal the current ones and every index keeps its meaning. Another distribution
// throws before anything is changed.
void PremiumDonutView::set_selection(const advisor::OpponentWheelModel& model) {
    if (!(model.segments == model_.segments)) throw ValueError(WHEEL_SELECTION_OTHER_DISTRIBUTION);
    const bool same = donut_same_picture(model, model_);
    model_ = model;
    end_angles_.clear();
    for (const advisor::WheelArc& arc : model_.arcs) end_angles_.push_back(arc.end_angle);
    if (!same) update();
}

advisor::WheelGeometry PremiumDonutView::wheel_geometry() const {
    return advisor::wheel_geometry(static_cast<double>(width()), static_cast<double>(height()));
}

double PremiumDonutView::offset(int index) const {
    const auto found = offsets_.find(index);
    return found == offsets_.end() ? 0.0 : found->second;
}

std::size_t PremiumDonutView::lifted_count() const {
    return static_cast<std::size_t>(
        std::count_if(offsets_.begin(), offsets_.end(), [](const auto& entry) { return entry.second != 0.0; }));
}

std::size_t PremiumDonutView::running_animation_count() const {
    return static_cast<std::size_t>(std::count_if(animations_.begin(), animations_.end(), [](const auto& entry) {
        return entry.second && entry.second->state() == QAbstractAnimation::Running;
    }));
}

bool PremiumDonutView::valid_index(std::optional<int> index) const {
    return index && *index >= 0 && static_cast<std::size_t>(*index) < model_.arcs.size() &&
           static_cast<std::size_t>(*index) < model_.segments.size();
}

// Moves the slice outwards along its middle angle: a distance of 10 at 90 degrees goes 10 pixels
// up. At rest the point is exactly zero, which paint_wheel tests to reuse the stored outline.
QPointF PremiumDonutView::lift_shift(int index) const {
    const double distance = offset(index);
    if (distance == 0.0 || index < 0 || static_cast<std::size_t>(index) >= model_.arcs.size()) return {};
    const double m = model_.arcs[static_cast<std::size_t>(index)].middle / WHEEL_DEGREES;
    return {std::cos(m) * distance, -std::sin(m) * distance};
}

std::optional<int> PremiumDonutView::index_at(const QPointF& position) const {
    if (model_.total <= 0.0 || model_.arcs.empty()) return std::nullopt;
    const advisor::WheelGeometry geometry = wheel_geometry();
    const double dx = position.x() - geometry.outer.centre().x;
    const double dy = position.y() - geometry.outer.centre().y;
    const double rho = std::hypot(dx, dy);
    const double R = geometry.outer.width / 2.0;
    const double r = geometry.inner.width / 2.0;
    // Within the ring the angle alone decides, and lifts are ignored. A slice that has moved away
    // from under the pointer near the hole thus stays hovered instead of dropping and rising
    // again.
    if (r <= rho && rho <= R) {
        if (const auto slice = advisor::ring_slice(advisor::clockwise_angle(dx, dy), end_angles_)) {
            return static_cast<int>(*slice);
        }
        return std::nullopt;
    }
    const QRectF outer = wheel_rect(geometry.outer);
    const QRectF inner = wheel_rect(geometry.inner);
    // Outside the ring, a lifted slice can still be hit where it sticks out: with outer radius 100
    // and a lift of 10, a pointer 105 from the centre may lie on it.
    for (std::size_t i = 0; i < model_.arcs.size(); ++i) {
        // A slice at rest lies within the ring, which the test above covers.
        if (offset(static_cast<int>(i)) == 0.0) continue;
        const advisor::WheelArc& arc = model_.arcs[i];
        const QPainterPath path =
            wheel_segment_path(outer, inner, arc.start, arc.span).translated(lift_shift(static_cast<int>(i)));
        if (path.contains(position)) return static_cast<int>(i);
    }
    return std::nullopt;
}

// Gives the icon without scaling it, since paint_center does that later. The key is upper-cased
// for the lookup, a class without an icon path gives a null pixmap, and loaded icons are shared by
// all wheels through the store.
QPixmap PremiumDonutView::class_icon(std::string_view class_key, int /*size*/) {
    const auto path = class_icon_path(ascii_upper(class_key));
    if (!path) return QPixmap();
    WheelIconStore* store = wheel_icon_store();
    const std::string file = path->filename().string();
    if (store != nullptr) {
        if (const auto found = store->icons.find(file); found != store->icons.end()) return found->second;
    }
    const QPixmap icon = shared_pixmap_cache().from_file(path->string());
    if (store != nullptr) store->icons.emplace(file, icon);
    return icon;
}

QPixmap PremiumDonutView::center_mark(int size) {
    if (const auto found = marks_.find(size); found != marks_.end()) return found->second;
    const QPixmap source = shared_pixmap_cache().from_file(package_asset("lorvane_mark.png").string());
    QPixmap mark;
    if (!source.isNull()) mark = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    marks_.emplace(size, mark);
    return mark;
}

QPixmap PremiumDonutView::tinted_surface(const std::string& class_key, int size, bool hovered) {
    TextureKey key{class_key, size, hovered};
    if (const auto found = textures_.find(key); found != textures_.end()) return found->second;
    const QPixmap scaled = texture_.isNull()
                               ? QPixmap()
                               : texture_.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends this painter before the image is moved into a pixmap, since an image must
        // not be taken while it is still being painted on.
        QPainter painter(&image);
        const QColor base = wheel_colour(wheel_class_colours(class_key)["base"].as_string());
        const QRect whole(0, 0, size, size);
        if (!scaled.isNull()) painter.drawPixmap(0, 0, scaled);
        // Multiply darkens the glass towards the class colour, SourceAtop adds a thin coat without
        // changing the alpha, and Screen lays the texture on again to bring its highlights back.
        // Hover strengthens all three, for example the first from 0.48 to 0.64.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.setOpacity(hovered ? 0.64 : 0.48);
        painter.fillRect(whole, base);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.setOpacity(hovered ? 0.22 : 0.10);
        painter.fillRect(whole, base);
        painter.setCompositionMode(QPainter::CompositionMode_Screen);
        painter.setOpacity(hovered ? 0.24 : 0.12);
        if (!scaled.isNull()) painter.drawPixmap(0, 0, scaled);
    }
    QPixmap surface = QPixmap::fromImage(std::move(image));
    textures_.emplace(key, surface);
    // On overflow the cache is emptied apart from the surface just made. Pixmaps share their data
    // and are returned by value, so one a caller still holds stays valid.
    if (textures_.size() > WHEEL_TEXTURE_CACHE_LIMIT) {
        textures_.clear();
        textures_.emplace(std::move(key), surface);
    }
    return surface;
}

// Discards the stored pictures but keeps textures and outlines, which are keyed by their own
// inputs. The counter picture_ is not reset here, so later pictures get new numbers.
void PremiumDonutView::repicture() {
    kept_models_.clear();
    kept_.forget();
}

void PremiumDonutView::drop_paint_caches() {
    repicture();
    textures_.clear();
    path_key_.reset();
    paths_.clear();
}

// Holds the outlines at rest, rebuilt when the geometry or the arcs differ from those they were
// made for. Lifts are not part of the key because paint_wheel translates a copy. The contents
// behind the reference last until the next rebuild.
const std::vector<QPainterPath>& PremiumDonutView::slice_paths(const advisor::WheelGeometry& geometry) {
    PathKey key{geometry.outer, geometry.inner, model_.arcs};
    if (!path_key_ || !(*path_key_ == key)) {
        paths_.clear();
        const QRectF outer = wheel_rect(geometry.outer);
        const QRectF inner = wheel_rect(geometry.inner);
        for (const advisor::WheelArc& arc : model_.arcs) {
            paths_.push_back(wheel_segment_path(outer, inner, arc.start, arc.span));
        }
        path_key_ = std::move(key);
    }
    return paths_;
}

void PremiumDonutView::paintEvent(QPaintEvent* /*event*/) {
    auto body = [this] {
        QPainter painter(this);
        paint_kept(painter, [this](QPainter& on) { paint_wheel(on); });
    };
    run_guarded("glass wheel paint", body);
}

void PremiumDonutView::paint_kept(QPainter& painter, const KeptLayer::Paint& paint) {
    if (hovered_ || !offsets_.empty() || !animations_.empty()) {
        kept_.forget();
        paint(painter);
        return;
    }
    // The picture at rest is its model's: a model that paints as a kept one
    // (a selection cleared and made again) shows its kept pixels.
    auto same = std::find_if(kept_models_.begin(), kept_models_.end(), [this](const auto& entry) {
        return donut_same_picture(entry.first, model_);
    });
    // A picture not in the list gets a fresh number, and the oldest entry gives way once KEPT is
    // reached. Showing models A, B and A again yields the numbers n, n + 1 and n if A is still
    // listed.
    if (same == kept_models_.end()) {
        if (kept_models_.size() >= KeptLayer::KEPT) kept_models_.erase(kept_models_.begin());
        kept_models_.emplace_back(model_, ++picture_);
        same = std::prev(kept_models_.end());
    }
    kept_.paint(*this, painter, same->second, paint);
}

void PremiumDonutView::paint_wheel(QPainter& painter) {
    wheel_ensure_fonts();
    const advisor::WheelGeometry geometry = wheel_geometry();
    // Without slices or texture nothing is drawn, not even the centre disc, so a subclass that
    // wants the disc on an empty wheel must paint it itself.
    if (model_.total <= 0.0 || texture_.isNull()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const std::vector<QPainterPath>& paths = slice_paths(geometry);
    const QRectF outer = wheel_rect(geometry.outer);
    // At least 1, because the brush transform below divides by the surface's width and height.
    const int size = static_cast<int>(std::max<std::int64_t>(1, round_half_even(geometry.edge)));
    const std::size_t count = std::min({paths.size(), model_.arcs.size(), model_.segments.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        const double distance = offset(index);
        // Goes from 0 at rest to 1 fully raised and strengthens light and edges with it: at 0.5
        // the top sheen has alpha 44 and the edge line is 1.225 pixels wide.
        const double lift = std::min(1.0, distance / WHEEL_LIFT);
        const QPointF shift = lift_shift(index);
        const QPainterPath path = shift.isNull() ? paths[i] : paths[i].translated(shift);
        const std::string deck_class = wheel_row_class(model_.segments.at(i));
        const QColor accent = wheel_accent(deck_class);

        // Drawn first so that the glass lies over the inner half of the 7-pixel line, leaving
        // about 3.5 pixels of glow outside the outline.
        if (lift > 0.0) {
            QColor halo = accent;
            halo.setAlpha(wheel_alpha(24.0 * lift));
            painter.setPen(QPen(halo, 7.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }

        // The slice's part of the tinted glass: the texture laid over the
        // outer square (moved with the slice) and cut by the outline.
        const QPixmap glass = tinted_surface(deck_class, size, hovered_ == index);
        QBrush texture(glass);
        const QRectF placed = outer.translated(shift);
        QTransform fit = QTransform::fromTranslate(placed.x(), placed.y());
        fit.scale(placed.width() / glass.width(), placed.height() / glass.height());
        texture.setTransform(fit);
        painter.fillPath(path, texture);
        // The gradient spans the whole wheel rather than the slice, so the slices look lit from
        // one side: those at the top catch the pale light, those at the bottom their class colour.
        QLinearGradient sheen(outer.topLeft(), outer.bottomLeft());
        sheen.setColorAt(0.0, wheel_rgba(237, 247, 255, 34.0 + 20.0 * lift));
        sheen.setColorAt(0.36, wheel_rgba(219, 237, 255, 7.0));
        sheen.setColorAt(0.62, wheel_rgba(219, 237, 255, 0.0));
        QColor low = accent;
        low.setAlpha(wheel_alpha(15.0 + 18.0 * lift));
        sheen.setColorAt(1.0, low);
        painter.fillPath(path, sheen);

        QLinearGradient edge(outer.topLeft(), outer.bottomLeft());
        edge.setColorAt(0.0, wheel_rgba(233, 245, 255, 135.0 + 65.0 * lift));
        QColor middle = accent;
        middle.setAlpha(wheel_alpha(62.0 + 95.0 * lift));
        edge.setColorAt(0.42, middle);
        QColor bottom = accent;
        bottom.setAlpha(wheel_alpha(100.0 + 90.0 * lift));
        edge.setColorAt(1.0, bottom);
        painter.setPen(QPen(QBrush(edge), 1.05 + 0.35 * lift));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    paint_center(painter, wheel_rect(geometry.inner));
}

void PremiumDonutView::paint_center(QPainter& painter, const QRectF& inner) {
    wheel_ensure_fonts();
    // The painter belongs to the caller, so its state is saved here and both ways out must restore
    // it.
    painter.save();
    const QRectF detail = inner.adjusted(2.5, 2.5, -2.5, -2.5);
    const QPointF c = detail.center();
    const double W = detail.width();
    const double H = detail.height();

    QRadialGradient disc(c, W / 2.0);
    disc.setColorAt(0.0, QColor(0x15, 0x1f, 0x30));
    disc.setColorAt(0.68, QColor(0x10, 0x18, 0x27));
    disc.setColorAt(1.0, QColor(0x0b, 0x12, 0x1e));
    painter.setPen(QPen(QColor(120, 141, 173, 72), 0.8));
    painter.setBrush(disc);
    painter.drawEllipse(detail);
    QLinearGradient sheen(detail.topLeft(), detail.bottomLeft());
    sheen.setColorAt(0.0, QColor(218, 232, 255, 26));
    sheen.setColorAt(0.38, QColor(190, 212, 240, 5));
    sheen.setColorAt(1.0, QColor(190, 212, 240, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sheen);
    painter.drawEllipse(detail);

    const advisor::WheelCenter& center = valid_index(hovered_) &&
                                                 static_cast<std::size_t>(*hovered_) < model_.hovered_centers.size()
                                             ? model_.hovered_centers[static_cast<std::size_t>(*hovered_)]
                                             : model_.center;

    if (!center.has_selection) {
        const int size = std::max(42, static_cast<int>(0.25 * W));
        const QPixmap mark = center_mark(size);
        if (!mark.isNull()) {
            const QPointF at(c.x() - mark.width() / 2.0, c.y() - 8.0 - mark.height() / 2.0);
            painter.drawPixmap(QPoint(static_cast<int>(round_half_even(at.x())), static_cast<int>(round_half_even(at.y()))),
                               mark);
        }
        painter.setFont(wheel_font(8, QFont::DemiBold, 1.1));
        painter.setPen(QColor(0x97, 0xa5, 0xba));
        painter.drawText(QRectF(detail.left() + 16, c.y() + 34, W - 32, 18), Qt::AlignCenter,
                         QStringLiteral("SELECT A DECK"));
        painter.restore();
        return;
    }

    const double s = std::max(52, static_cast<int>(0.27 * W));
    const QPixmap selected_icon = class_icon(center.selected_class, static_cast<int>(s));
    QPixmap target_icon;
    if (center.target_icon) target_icon = class_icon(center.target_class, static_cast<int>(s));
    // The opponent's icon needs both the model's target_icon flag and an image that loads.
    // Otherwise the selected class stands alone in the middle, without the VS row.
    const bool opponent_shown = !target_icon.isNull();
    const QColor selected_accent = wheel_accent(center.selected_class);
    const QColor target_accent =
        center.target_class.empty() ? QColor(0xd8, 0xb9, 0x6f) : wheel_accent(center.target_class);
    const double icon_y = detail.top() + 0.3 * H;
    const QPointF left_at(opponent_shown ? c.x() - 0.225 * W : c.x(), icon_y);
    const QPointF right_at(c.x() + 0.225 * W, icon_y);

    auto glow = [&painter, s](const QPointF& at, const QColor& accent) {
        const double radius = 0.72 * s;
        QRadialGradient gradient(at, radius);
        QColor inside = accent;
        inside.setAlpha(58);
        QColor outside = accent;
        outside.setAlpha(0);
        gradient.setColorAt(0.0, inside);
        gradient.setColorAt(1.0, outside);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(at, radius, radius);
    };
    auto icon = [&painter, s](const QPointF& at, const QPixmap& pixmap) {
        if (pixmap.isNull()) return;
        const int side = static_cast<int>(s);
        const QPixmap scaled = shared_pixmap_cache().scaled(pixmap, side, side, StyleKey("glass-wheel-icon"));
        const QSizeF fitted = QSizeF(scaled.size()).scaled(QSizeF(s, s), Qt::KeepAspectRatio);
        painter.drawPixmap(QRectF(at.x() - fitted.width() / 2.0, at.y() - fitted.height() / 2.0, fitted.width(),
                                  fitted.height()),
                           scaled, QRectF(scaled.rect()));
    };
    glow(left_at, selected_accent);
    icon(left_at, selected_icon);
    if (opponent_shown) {
        glow(right_at, target_accent);
        icon(right_at, target_icon);
        painter.setPen(QPen(QColor(0xc4, 0xa7, 0x66, 105), 0.8));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(left_at.x() + 0.52 * s, icon_y), QPointF(c.x() - 18, icon_y));
        painter.drawLine(QPointF(c.x() + 18, icon_y), QPointF(right_at.x() - 0.52 * s, icon_y));
        painter.setFont(wheel_font(8, QFont::Bold, 1.0));
        painter.setPen(QColor(0xe7, 0xd3, 0xa0));
        painter.drawText(QRectF(c.x() - 18, icon_y - 9, 36, 18), Qt::AlignCenter, QStringLiteral("VS"));
    }

    // The eyebrow sits near the top of the centre disc, where the disc is
    // narrowest: a wider substitute font tightens its spacing, then its size,
    // until the line fits inside the disc.
    const QString eyebrow = wheel_qt_text(center.eyebrow);
    const double disc_radius = detail.width() / 2.0;
    const double from_top = 17.0;
    // The 17 pixels are the middle of the text box below, which starts 10 down and is 14 high. At
    // a disc radius of 100 the chord there is about 112, leaving the eyebrow about 100 after the
    // margin.
    const double chord =
        2.0 * std::sqrt(std::max(0.0, disc_radius * disc_radius - (disc_radius - from_top) * (disc_radius - from_top)));
    QFont eyebrow_font = wheel_font(7, QFont::DemiBold, 1.2);
    for (double points = 7.0; points >= 5.5; points -= 0.5) {
        eyebrow_font = wheel_font(points, QFont::DemiBold, points == 7.0 ? 1.2 : 0.4);
        if (QFontMetricsF(eyebrow_font).horizontalAdvance(eyebrow) <= chord - 12.0) break;
    }
    painter.setFont(eyebrow_font);
    painter.setPen(QColor(0x91, 0xa0, 0xb6));
    painter.drawText(QRectF(detail.left() + 18, detail.top() + 10, W - 36, 14), Qt::AlignCenter, eyebrow);

    const auto caption_font = [&center](double size, double spacing) {
        QFont font(QStringLiteral("Bahnschrift"));
        if (center.recorded) {
            font.setPixelSize(static_cast<int>(size));
        } else {
            font.setPointSizeF(size);
            font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        }
        return font;
    };
    const QString caption_text = wheel_qt_text(center.caption);

    // The disc's width across a band of lines: the chord at the band's edge
    // farther from the centre.
    const auto chord_across = [&c, disc_radius](double top, double bottom) {
        // Takes the edge farther from the centre, on either side of it. With radius 100, a band
        // from 60 to 71 below the centre has a depth of 71 and a chord of about 141.
        const double depth = std::max({0.0, bottom - c.y(), c.y() - top});
        return 2.0 * std::sqrt(std::max(0.0, disc_radius * disc_radius - depth * depth));
    };
    // The names, the figure and the caption stand 71 pixels tall from t. On a
    // small wheel that stack runs past the disc's rim: it moves up (never into
    // the icons) until the caption's line is wide enough for the caption, the
    // caption then closes up to the figure by up to 2 pixels, and a caption
    // still too wide tightens its spacing, then its size. It is elided only
    // when no smaller form fits.
    QFont caption = center.recorded ? caption_font(8, 0) : caption_font(6, 1.0);
    // The caption is measured once per form, not once per tried position.
    double caption_width = QFontMetricsF(caption).horizontalAdvance(caption_text);
    const auto caption_fits = [&](double top) { return caption_width + 8.0 <= chord_across(top, top + 11); };
    const double highest = icon_y + 0.5 * s + 4.0;
    // For a disc 200 wide with icons of 54, t starts 108 below the top and may rise to 91. The
    // caption's chord grows on the way from about 123 to 157.
    double t = detail.top() + 0.54 * H;
    double caption_top = 60;
    while (t > highest && !caption_fits(t + caption_top)) t -= 1.0;
    while (caption_top > 58 && !caption_fits(t + caption_top)) caption_top -= 1.0;
    // The position is now fixed and the font gives way. Each candidate replaces the one before it
    // after that one failed, so the smallest remains even if it does not fit either.
    if (!caption_fits(t + caption_top)) {
        const std::vector<QFont> tighter_captions =
            center.recorded ? std::vector<QFont>{caption_font(7, 0), caption_font(6, 0)}
                            : std::vector<QFont>{caption_font(6, 0.4), caption_font(5.5, 0.3), caption_font(5, 0.2)};
        for (const QFont& smaller : tighter_captions) {
            if (caption_fits(t + caption_top)) break;
            caption = smaller;
            caption_width = QFontMetricsF(caption).horizontalAdvance(caption_text);
        }
    }

    // The two name lines, smaller before they are elided.
    const QString first_line = wheel_qt_text(center.selected_name).toUpper();
    const QString second_line = QStringLiteral("VS ") + wheel_qt_text(center.target_name).toUpper();
    const double first_width = std::min(W - 34, chord_across(t, t + 15) - 10);
    const double second_width = std::min(W - 48, chord_across(t + 15, t + 29) - 10);
    QFont names = wheel_font(8, QFont::DemiBold, 0.55);
    for (const auto& [points, spacing] :
         {std::pair{7.5, 0.3}, std::pair{7.0, 0.2}, std::pair{6.5, 0.1}, std::pair{6.0, 0.0}, std::pair{5.5, 0.0}}) {
        // Both lines share one font, so both must fit before the search ends. The last size, 5.5,
        // is taken untested, and elision handles what is still too long.
        const QFontMetricsF fitted(names);
        if (fitted.horizontalAdvance(first_line) <= first_width && fitted.horizontalAdvance(second_line) <= second_width) {
            break;
        }
        names = wheel_font(points, QFont::DemiBold, spacing);
    }
    painter.setFont(names);
    const QFontMetrics metrics(names);
    painter.setPen(selected_accent);
    painter.drawText(QRectF(detail.left() + 17, t, W - 34, 15), Qt::AlignCenter,
                     metrics.elidedText(first_line, Qt::ElideRight, static_cast<int>(first_width)));
    painter.setPen(target_accent);
    painter.drawText(QRectF(detail.left() + 24, t + 15, W - 48, 14), Qt::AlignCenter,
                     metrics.elidedText(second_line, Qt::ElideRight, static_cast<int>(second_width)));

    painter.setFont(wheel_font(22, QFont::Bold, 0.0));
    painter.setPen(wheel_colour(center.value_color));
    painter.drawText(QRectF(detail.left() + 20, t + 31, W - 40, 31), Qt::AlignCenter, wheel_qt_text(center.value_text));

    painter.setFont(caption);
    painter.setPen(QColor(0x7f, 0x8d, 0xa2));
    // The width limit repeats the test of caption_fits, so a caption that passed has room to be
    // drawn whole, and it stays at 1 or more even when the chord is gone.
    painter.drawText(QRectF(detail.left() + 16, t + caption_top, W - 32, 11), Qt::AlignCenter,
                     QFontMetricsF(caption).elidedText(caption_text, Qt::ElideRight,
                                                       std::max(1.0, chord_across(t + caption_top, t + caption_top + 11) - 8.0)));
    painter.restore();
}

void PremiumDonutView::mouseMoveEvent(QMouseEvent* event) {
    auto body = [this, event] { set_hovered(index_at(event->position())); };
    run_guarded("glass wheel hover", body);
    QWidget::mouseMoveEvent(event);
}

// A left press on a slice is accepted and reported with its row. Any other press, such as one on
// the centre disc, goes to QWidget, whose handler ignores it so that the parent can receive it.
void PremiumDonutView::mousePressEvent(QMouseEvent* event) {
    bool taken = false;
    auto body = [this, event, &taken] {
        if (event->button() != Qt::LeftButton) return;
        const auto index = index_at(event->position());
        if (!valid_index(index)) return;
        taken = true;
        event->accept();
        Q_EMIT segmentSelected(QVariant::fromValue(model_.segments.at(static_cast<std::size_t>(*index))));
    };
    run_guarded("glass wheel press", body);
    if (!taken) QWidget::mousePressEvent(event);
}

void PremiumDonutView::leaveEvent(QEvent* event) {
    auto body = [this] { set_hovered(std::nullopt); };
    run_guarded("glass wheel leave", body);
    QWidget::leaveEvent(event);
}

// On a change from one slice to another, the old one sinks and is reported with false before the
// new one rises and is reported with true. Moves within one slice return early and do not restart
// its animation.
void PremiumDonutView::set_hovered(std::optional<int> index) {
    if (index == hovered_) return;
    const std::optional<int> previous = hovered_;
    hovered_ = index;
    if (valid_index(previous)) {
        animate_offset(*previous, 0.0);
        Q_EMIT segmentHovered(false, QVariant::fromValue(model_.segments.at(static_cast<std::size_t>(*previous))));
    }
    if (valid_index(index)) {
        animate_offset(*index, WHEEL_LIFT);
        Q_EMIT segmentHovered(true, QVariant::fromValue(model_.segments.at(static_cast<std::size_t>(*index))));
    }
    update();
}

// Replaces a lift in progress with one that starts from the slice's present offset, so a reversal
// does not jump: left at 6 pixels on the way up, the slice sinks from 6.
void PremiumDonutView::animate_offset(int index, double target) {
    if (const auto found = animations_.find(index); found != animations_.end()) {
        if (QVariantAnimation* running = found->second.data()) {
            running->stop();
            running->deleteLater();
        }
        animations_.erase(found);
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(WHEEL_LIFT_MS);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(offset(index));
    animation->setEndValue(target);
    QPointer<QVariantAnimation> weak(animation);
    // A step counts while its animation is still the one registered for the slice. This keeps a
    // replaced animation, which awaits deletion, from writing to offsets_.
    connect(animation, &QVariantAnimation::valueChanged, this,
            guarded("glass wheel lift step", [this, index, weak](const QVariant& value) {
                if (!weak) return;
                const auto found = animations_.find(index);
                if (found == animations_.end() || found->second.data() != weak.data()) return;
                const double distance = value.toDouble();
                // Zero is erased rather than stored, so an empty offsets_ means that no slice is
                // lifted.
                if (distance == 0.0) {
                    offsets_.erase(index);
                } else {
                    offsets_[index] = distance;
                }
                update();
            }));
    // Removing the finished entry is what lets set_model and paint_kept see the wheel as resting
    // again. The identity test protects a newer animation on the same slice.
    connect(animation, &QAbstractAnimation::finished, this, guarded("glass wheel lift end", [this, index, weak] {
                if (!weak) return;
                const auto found = animations_.find(index);
                if (found != animations_.end() && found->second.data() == weak.data()) animations_.erase(found);
                weak->deleteLater();
            }));
    // Registered before start, because the step slot drops values of an animation that is not in
    // the map.
    animations_[index] = animation;
    motion_->watch_animation(animation);
    animation->start();
}

void PremiumDonutView::dispose_animations() {
    // The map is moved out and emptied first, so a slot that runs during stop finds no registered
    // animation. Deferred deletion also allows a call from within one of the animation's own
    // signals.
    const auto animations = std::move(animations_);
    animations_.clear();
    for (const auto& [index, animation] : animations) {
        if (!animation) continue;
        animation->stop();
        animation->deleteLater();
    }
}

// The callback given to motion_: slices drop to rest at once and the hover is forgotten without a
// signal, so the next move over a slice lifts it anew.
void PremiumDonutView::stop_motion() {
    dispose_animations();
    offsets_.clear();
    hovered_.reset();
    update();
}

}  // namespace lorvane::ui
