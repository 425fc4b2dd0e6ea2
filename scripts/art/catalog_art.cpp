// Draws the catalog dossier's artwork with QPainter only (no outside images
// or fonts): the bookmark sprite sheet, and the matchup dossier page inside
// the glass atlas's dossier region when that region is still plain glass.
// Deterministic: the same build of Qt writes the same files.
//
//   catalog_art <assets folder>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace {

const QColor GOLD(222, 182, 98);
const QColor PALE_GOLD(246, 223, 164);

QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool save(const QImage& image, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The bookmark outline in frame coordinates (132 x 194).
QPainterPath bookmark_outline() {
    QPainterPath path;
    path.moveTo(20, 6);
    path.lineTo(52, 6);
    path.lineTo(65, 0);
    path.lineTo(79, 6);
    path.lineTo(109, 6);
    path.quadTo(129, 6, 129, 25);
    path.lineTo(129, 157);
    path.quadTo(129, 164, 122, 168);
    path.lineTo(67, 191);
    path.lineTo(10, 166);
    path.quadTo(1, 164, 1, 155);
    path.lineTo(1, 25);
    path.quadTo(1, 6, 20, 6);
    path.closeSubpath();
    return path;
}

// A crossed-swords emblem in the socket: the upright warrior bookmark shows it.
void emblem(QPainter& p, QPointF c, const QColor& tone) {
    p.save();
    p.setPen(QPen(tone, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-26, -26), c + QPointF(26, 26));
    p.drawLine(c + QPointF(26, -26), c + QPointF(-26, 26));
    p.setPen(QPen(tone.darker(140), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-30, 14), c + QPointF(-14, 30));
    p.drawLine(c + QPointF(30, 14), c + QPointF(14, 30));
    p.restore();
}

// One 132 x 194 frame in a tone: leather body, gold rim, the socket ring.
void bookmark_frame(QPainter& p, QPointF origin, const QColor& top, const QColor& bottom, const QColor& rim,
                    double glow) {
    p.save();
    p.translate(origin);
    const QPainterPath outline = bookmark_outline();
    QLinearGradient body(0, 0, 0, 194);
    body.setColorAt(0, top);
    body.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(outline);
    p.setClipPath(outline);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    for (int y = 14; y < 194; y += 9) p.drawLine(QPointF(4, y), QPointF(128, y + 3));
    p.setClipping(false);
    p.setPen(QPen(rim, 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.setPen(QPen(QColor(rim.red(), rim.green(), rim.blue(), 120), 1.5, Qt::DashLine));
    p.drawLine(QPointF(10, 20), QPointF(122, 20));
    p.drawLine(QPointF(12, 156), QPointF(66, 180));
    p.drawLine(QPointF(120, 156), QPointF(66, 180));
    const QRectF socket(16, 47, 100, 100);
    QRadialGradient well(socket.center(), 52);
    well.setColorAt(0, QColor(28, 44, 70));
    well.setColorAt(1, QColor(8, 14, 26));
    p.setPen(QPen(rim, 4));
    p.setBrush(well);
    p.drawEllipse(socket);
    if (glow > 0) {
        QRadialGradient halo(socket.center(), 60);
        halo.setColorAt(0.75, QColor(246, 223, 164, 0));
        halo.setColorAt(0.9, QColor(246, 223, 164, static_cast<int>(120 * glow)));
        halo.setColorAt(1, QColor(246, 223, 164, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(socket.adjusted(-10, -10, 10, 10));
    }
    emblem(p, socket.center(), rim);
    p.restore();
}

QImage bookmark_sheet() {
    QImage image = canvas(978, 222);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    bookmark_frame(p, QPointF(32, 14), QColor(96, 26, 36), QColor(54, 12, 20), GOLD, 0);
    bookmark_frame(p, QPointF(423, 14), QColor(124, 36, 48), QColor(70, 18, 28), PALE_GOLD, 0.5);
    bookmark_frame(p, QPointF(813, 14), QColor(150, 44, 54), QColor(88, 22, 32), QColor(255, 226, 150), 1.0);
    return image;
}

bool plain_region(const QImage& atlas, const QRect& region) {
    // Plain glass: no bright pixel inside the region's inner part.
    const QRect inner = region.adjusted(30, 30, -30, -30);
    for (int y = inner.top(); y <= inner.bottom(); y += 3) {
        for (int x = inner.left(); x <= inner.right(); x += 3) {
            const QColor c = atlas.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 170) return false;
        }
    }
    return true;
}

void inset(QPainter& p, const QRectF& r, double radius, const QColor& fill, const QColor& rim) {
    p.setPen(QPen(rim, 1.5));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

// The dossier page in its 412 x 476 reference, at the region's corner.
void dossier_page(QPainter& p, QPointF origin) {
    p.save();
    p.translate(origin);
    QLinearGradient smoke(0, 0, 0, 476);
    smoke.setColorAt(0, QColor(22, 40, 62, 240));
    smoke.setColorAt(1, QColor(8, 16, 28, 245));
    p.setPen(QPen(GOLD, 2.5));
    p.setBrush(smoke);
    p.drawRoundedRect(QRectF(2, 2, 408, 472), 18, 18);
    p.setPen(QPen(QColor(222, 182, 98, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 8, 396, 460), 14, 14);
    // The rail backing.
    inset(p, QRectF(16, 18, 51, 441), 8, QColor(16, 29, 45), QColor(66, 80, 90));
    // The title band.
    p.setPen(QPen(QColor(222, 182, 98, 140), 1));
    p.drawLine(QPointF(96, 64), QPointF(364, 64));
    // The search plaque.
    inset(p, QRectF(88, 74, 282, 33), 9, QColor(10, 22, 34, 235), QColor(70, 96, 118));
    p.setPen(QPen(QColor(150, 176, 200), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(348, 83, 11, 11));
    p.drawLine(QPointF(357, 93), QPointF(363, 99));
    // The class socket and heading plaque.
    inset(p, QRectF(86, 114, 46, 46), 23, QColor(10, 20, 32), GOLD);
    inset(p, QRectF(137, 117, 239, 31), 6, QColor(12, 24, 36, 200), QColor(52, 72, 90));
    // The seven chip slots.
    const QRectF chip_slots[] = {{134, 158, 123, 24}, {263, 158, 110, 24}, {86, 188, 94, 24}, {185, 188, 92, 24},
                            {281, 188, 92, 24},  {86, 219, 142, 24},  {233, 219, 140, 24}};
    for (const QRectF& slot : chip_slots) inset(p, slot.adjusted(1, 1, -1, -1), 5, QColor(11, 24, 37), QColor(44, 64, 84));
    // The paging buttons' beds.
    inset(p, QRectF(331, 246, 20, 12), 3, QColor(11, 24, 37), QColor(44, 64, 84));
    inset(p, QRectF(354, 246, 20, 12), 3, QColor(11, 24, 37), QColor(44, 64, 84));
    // The statistics plate with its five bar tracks.
    p.translate(82, 258);
    inset(p, QRectF(0, 0, 304, 204), 10, QColor(9, 19, 30, 240), QColor(94, 84, 58));
    p.setPen(QPen(QColor(222, 182, 98, 110), 1));
    p.drawLine(QPointF(20, 27), QPointF(284, 27));
    for (const int y : {39, 70, 101, 132, 163}) {
        QLinearGradient groove(0, y, 0, y + 8);
        groove.setColorAt(0, QColor(4, 8, 14));
        groove.setColorAt(1, QColor(26, 40, 54));
        p.setPen(QPen(QColor(46, 64, 80), 1));
        p.setBrush(groove);
        p.drawRoundedRect(QRectF(40, y, 191, 8), 4, 4);
    }
    p.restore();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: catalog_art <assets folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = save(bookmark_sheet(), out, "catalog_bookmark_reference.png");
    const QString atlas_path = QDir(out).filePath("catalog_glass_atlas.png");
    QImage atlas(atlas_path);
    const QRect region(1236, 415, 412, 476);
    if (atlas.isNull() || atlas.width() < region.right() + 1 || atlas.height() < region.bottom() + 1) {
        std::fprintf(stderr, "the glass atlas is missing; draw it with make-shell-art first\n");
        return 1;
    }
    if (plain_region(atlas, region)) {
        atlas = atlas.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&atlas);
        p.setRenderHint(QPainter::Antialiasing);
        dossier_page(p, region.topLeft());
        p.end();
        ok = save(atlas, out, "catalog_glass_atlas.png") && ok;
    }
    return ok ? 0 : 1;
}
