/*
 * Turns an art key into a canvas-sized pixmap and, for a role, into a feathered cut-out of that
 * pixmap, then stacks them in paint(). A request runs from paint() through layer() to
 * atlas_of_key(), and the last two look in their own hash before doing any work. Entries are never
 * dropped, so a picture file that changes while the source lives is not read again.
 */
#include "ui/fealt/book_artwork_source.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRadialGradient>
#include <QThread>

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "features/fealt/directory/fealt_artwork.h"

namespace lorvane::ui {
namespace {

void book_art_expect_gui_thread() {
#ifndef NDEBUG
    const auto* app = QCoreApplication::instance();
    Q_ASSERT(app == nullptr || QThread::currentThread() == app->thread());
#endif
}

struct BookZone {
    QRect bounds;
    QPainterPath clip;
};

// Bounds and clip are both in canvas units, not relative to the zone; layer() shifts them to the
// image's origin.
BookZone book_zone_of(std::string_view role) {
    if (role == "hero") {
        const QPolygon polygon({QPoint(100, 55), QPoint(780, 55), QPoint(875, 150), QPoint(875, 475),
                                QPoint(780, 495), QPoint(720, 465), QPoint(720, 375), QPoint(100, 375)});
        QPainterPath clip;
        clip.addPolygon(QPolygonF(polygon));
        clip.closeSubpath();
        // The bounds are the polygon's own extent: x from 100 to 875 gives 775 and y from 55 to
        // 495 gives 440. They must follow a moved corner, because layer() sizes its image from
        // them.
        return {QRect(100, 55, 775, 440), clip};
    }
    if (role == "props") {
        QPainterPath clip;
        clip.addRect(QRectF(0, 685, 780, 280));
        return {QRect(0, 685, 780, 280), clip};
    }
    if (role == "compass") {
        const QRect bounds(860, 70, 545, 465);
        QPainterPath whole;
        whole.addRect(QRectF(bounds));
        QPainterPath aperture;
        aperture.addEllipse(QRectF(COMPASS_CENTER));
        // The hole keeps the compass art off the aperture, so the shade that paint() draws earlier
        // stays visible there.
        return {bounds, whole.subtracted(aperture)};
    }
    std::string text(UNKNOWN_BOOK_ARTWORK_ROLE);
    text.append(role);
    throw ValueError(text);
}

// Multiplies the image's alpha by a ramp 0 -> 1 -> 1 -> 0 along one axis,
// fading each edge over 16 units and at most a fifth of the size.
void book_feather(QPainter& painter, const QSize& size, bool horizontal) {
    // Needs DestinationIn set by the caller; in the default mode the ramp would paint black over
    // the picture instead of scaling its alpha.
    const double extent = horizontal ? size.width() : size.height();
    if (extent <= 0) return;
    // A width of 775 gives about 0.021. Below 80 units the 0.2 cap takes over, which keeps the two
    // opaque stops in order.
    const double e = std::min(16.0 / extent, 0.2);
    QLinearGradient ramp = horizontal ? QLinearGradient(0, 0, extent, 0) : QLinearGradient(0, 0, 0, extent);
    ramp.setColorAt(0.0, QColor(0, 0, 0, 0));
    ramp.setColorAt(e, QColor(0, 0, 0, 255));
    ramp.setColorAt(1.0 - e, QColor(0, 0, 0, 255));
    ramp.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.fillRect(QRect(QPoint(0, 0), size), ramp);
}

}  // namespace

BookArtworkSource::BookArtworkSource(std::filesystem::path assets)
    : modular_(std::move(assets) / "fealt_book" / "modular") {}

QPixmap BookArtworkSource::atlas_of_key(const std::string& key) {
    book_art_expect_gui_thread();
    const QString name = QString::fromStdString(key);
    if (const auto found = atlases_.constFind(name); found != atlases_.constEnd()) return found.value();
    QPixmap pixmap;
    const std::filesystem::path file = modular_ / (ascii_lower(key) + ".png");
    QImage image(QString::fromStdString(file.string()));
    if (!image.isNull()) {
        // Stretching to the canvas makes the fixed zone coordinates fit a file of whatever size.
        pixmap = QPixmap::fromImage(image.scaled(BOOK_CANVAS_WIDTH, BOOK_CANVAS_HEIGHT, Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation));
    }
    // A null pixmap is stored too, so a missing file is tried only once per key.
    atlases_.insert(name, pixmap);
    return pixmap;
}

QPixmap BookArtworkSource::atlas(const Value& value) { return atlas_of_key(fealt::book_art_class(value)); }

std::optional<BookLayer> BookArtworkSource::layer(std::string_view role, const Value& value) {
    book_art_expect_gui_thread();
    const std::string key = fealt::book_art_class(value);
    QString cache_key = QString::fromUtf8(role.data(), static_cast<qsizetype>(role.size()));
    cache_key.append(QLatin1Char('\n')).append(QString::fromStdString(key));
    if (const auto found = layers_.constFind(cache_key); found != layers_.constEnd()) return found.value();
    if (key == fealt::BOOK_ART_NEUTRAL) return std::nullopt;
    const QPixmap source = atlas_of_key(key);
    if (source.isNull()) return std::nullopt;
    const BookZone zone = book_zone_of(role);

    QImage image(zone.bounds.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and those outside the clip are not drawn over.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the layer.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.translate(-zone.bounds.x(), -zone.bounds.y());
        painter.setClipPath(zone.clip);
        painter.drawPixmap(0, 0, source);
        // The ramps run from 0 to the image's size, so the canvas shift and the clip must be gone
        // before feathering.
        painter.setClipping(false);
        painter.resetTransform();
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        book_feather(painter, image.size(), true);
        book_feather(painter, image.size(), false);
    }
    BookLayer made{zone.bounds, std::move(image)};
    layers_.insert(cache_key, made);
    return made;
}

void BookArtworkSource::paint(QPainter& painter, const std::array<std::string, 3>& signature) {
    book_art_expect_gui_thread();
    const QPixmap neutral = atlas_of_key(std::string(fealt::BOOK_ART_NEUTRAL));
    if (!neutral.isNull()) painter.drawPixmap(0, 0, neutral);

    painter.save();
    QPainterPath aperture;
    aperture.addEllipse(QRectF(COMPASS_CENTER));
    // Intersecting respects a clip the caller has set; the restore below lifts the aperture clip
    // again, or it would cut the zones.
    painter.setClipPath(aperture, Qt::IntersectClip);
    QRadialGradient shade(QPointF(1135, 320), 125);
    shade.setColorAt(0.0, QColor(QStringLiteral("#0c1b2d")));
    shade.setColorAt(1.0, QColor(QStringLiteral("#091320")));
    painter.fillRect(COMPASS_CENTER, shade);
    painter.restore();

    // The order must match the signature's: hero, props, compass.
    static constexpr std::array<std::string_view, 3> roles = {"hero", "props", "compass"};
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const auto zone = layer(roles[i], Value(signature[i]));
        if (zone) painter.drawImage(zone->bounds.topLeft(), zone->image);
    }
}

}  // namespace lorvane::ui
