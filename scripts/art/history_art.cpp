// Draws the Match History artwork with QPainter only (no outside images or
// fonts): the atlas's plates, materials, texture, boat and frame borders, the
// ledger keeper's banner, the scribe's panorama, the day volumes' paper and
// the table's check mark, and the rank badges' frames, portraits and Legend
// crest. Deterministic: the same build of Qt writes the same
// files.
//
//   history_art <assets folder>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

const QColor NAVY(6, 26, 41);
const QColor DEEP(3, 14, 24);
const QColor GOLD(196, 162, 97);
const QColor PALE(236, 211, 160);

// Small linear congruential generator for the scattered details. Each picture that uses one seeds
// its own with a fixed number, so a rerun repeats the same pattern and one picture's draws never
// shift another's. Adding or removing a call to next() changes everything drawn after it in that
// picture.
struct Lcg {
    std::uint32_t state;
    // Unsigned overflow gives the modulus of 2^32 for free. The low 8 bits, the least random in
    // such a generator, are dropped, and the remaining 24 are divided by 2^24, so the result lies
    // in 0 to just under 1. Seed 71 gives about 0.2636 first, which puts the first texture speck
    // at x = 33.7.
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

// A new QImage holds undefined pixels, so it must be cleared before shapes that leave gaps are
// painted on it.
QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Reports a failure and returns it instead of stopping, so main can try the remaining pictures.
// The target folder must already exist, because QImage::save does not create one.
bool save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A rounded plate with a vertical gradient, a gold rim and a soft top sheen.
QImage plate(int w, int h, QColor top, QColor bottom, QColor rim, double radius) {
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(QPen(rim, 1.4));
    // The pen is centred on the outline, so 0.7 px of the 1.4 px rim falls outside the rectangle.
    // The 1 px inset keeps it from being cut off at the image border.
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), radius, radius);
    // The sheen reaches zero alpha at half height, just before its rectangle ends: for h = 40 it
    // fades out at y = 20 and the shape ends at 21, so no lower edge shows. Being 2 px further in
    // than the rim, it uses a radius smaller by 2 to keep the corners parallel, which needs a
    // radius above 2.
    QLinearGradient sheen(0, 0, 0, h / 2.0);
    sheen.setColorAt(0, QColor(255, 240, 200, 50));
    sheen.setColorAt(1, QColor(255, 240, 200, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    p.drawRoundedRect(QRectF(3, 3, w - 6, h / 2.0 - 2), radius - 2, radius - 2);
    return image;
}

QImage texture() {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(NAVY);
    QPainter p(&image);
    Lcg rng{71};
    for (int i = 0; i < 900; ++i) {
        const double x = rng.next() * 128;
        const double y = rng.next() * 128;
        // The cast truncates, so alpha runs from 6 to 21. The black specks add 10 and run from 16
        // to 31.
        const int a = 6 + static_cast<int>(rng.next() * 16);
        p.fillRect(QRectF(x, y, 1.2, 1.2), rng.next() < 0.5 ? QColor(70, 110, 140, a) : QColor(0, 0, 0, a + 10));
    }
    p.setPen(QPen(QColor(120, 150, 170, 14), 1));
    for (int y = 0; y < 128; y += 8) p.drawLine(0, y, 128, y + 4);
    return image;
}

QImage boat() {
    QImage image = blank(300, 120);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(196, 162, 97, 160), 1.2));
    // The waves go first so that the hull covers them. No brush is set yet, so each path is only
    // stroked, not filled.
    for (int i = 0; i < 4; ++i) {
        QPainterPath wave;
        const double y = 96 + i * 6;
        wave.moveTo(0, y);
        // Each curve starts where the last one ended. The control point sits 4 px up, which lifts
        // the middle of the curve by 2 px. The last pass starts at x = 300 and falls outside the
        // image, where it is clipped.
        for (int x = 0; x <= 300; x += 20) wave.quadTo(x + 10, y - 4, x + 20, y);
        p.drawPath(wave);
    }
    QPainterPath hull;
    hull.moveTo(70, 82);
    hull.lineTo(230, 82);
    hull.quadTo(215, 100, 190, 102);
    hull.lineTo(110, 102);
    hull.quadTo(85, 100, 70, 82);
    p.setBrush(QColor(40, 52, 60));
    p.setPen(QPen(GOLD, 1.5));
    p.drawPath(hull);
    // The mast keeps the hull's gold pen, as do both sails after it. The sails stop 4 px either
    // side of the mast at x = 150, at 154 and 146.
    p.drawLine(QPointF(150, 82), QPointF(150, 14));
    QPainterPath sail;
    sail.moveTo(154, 18);
    sail.quadTo(200, 46, 204, 76);
    sail.lineTo(154, 76);
    sail.closeSubpath();
    p.setBrush(QColor(226, 205, 160, 170));
    p.drawPath(sail);
    QPainterPath jib;
    jib.moveTo(146, 24);
    jib.lineTo(146, 76);
    jib.lineTo(108, 76);
    jib.closeSubpath();
    p.setBrush(QColor(200, 180, 140, 140));
    p.drawPath(jib);
    return image;
}

// A border piece: a gold double line along the inner edge for edges, a
// knotted corner for corners.
QImage border_piece(const QString& piece, QColor line, QColor glow) {
    // The length of the name tells the kinds apart: corners have two letters (tl, tr, bl, br) and
    // edges are whole words. Any longer word that is not top, bottom or right is drawn as a left
    // edge.
    const bool corner = piece.size() == 2;
    const bool horizontal = piece == "top" || piece == "bottom";
    QImage image = corner ? blank(24, 24) : (horizontal ? blank(64, 8) : blank(8, 64));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (corner) {
        // Only the top left corner is described below. The others are the same drawing turned
        // clockwise about the tile's centre: for tr, the point (2, 2) lands on (22, 2). The
        // rotation has to sit between the two translations, or the drawing would swing out of the
        // tile.
        p.translate(12, 12);
        if (piece == "tr") p.rotate(90);
        if (piece == "br") p.rotate(180);
        if (piece == "bl") p.rotate(270);
        p.translate(-12, -12);
        p.setPen(QPen(line, 2));
        p.drawLine(QPointF(2, 24), QPointF(2, 6));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // quarter runs from (6, 2) to (2, 6), exactly where the two straight lines begin.
        p.drawArc(QRectF(2, 2, 8, 8), 90 * 16, 90 * 16);
        p.drawLine(QPointF(6, 2), QPointF(24, 2));
        p.setPen(QPen(glow, 1));
        p.drawLine(QPointF(6, 24), QPointF(6, 8));
        p.drawLine(QPointF(8, 6), QPointF(24, 6));
        // The diamond is centred on (7, 7) and painted last, so it covers the near ends of both
        // thin lines.
        p.setBrush(line);
        p.setPen(Qt::NoPen);
        QPainterPath diamond;
        diamond.moveTo(7, 3);
        diamond.lineTo(11, 7);
        diamond.lineTo(7, 11);
        diamond.lineTo(3, 7);
        diamond.closeSubpath();
        p.drawPath(diamond);
    } else {
        const bool far = piece == "bottom" || piece == "right";
        // Far edges mirror near ones across the 8 px thickness: 2 becomes 6 and 5.5 becomes 2.5.
        // The thick line is thus 2 px from the outer side on every edge, the same distance as in
        // the corner tiles, and the two must change together.
        const double outer = far ? 6 : 2;
        const double inner = far ? 2.5 : 5.5;
        p.setPen(QPen(line, 2));
        if (horizontal) {
            p.drawLine(QPointF(0, outer), QPointF(64, outer));
            p.setPen(QPen(glow, 1));
            p.drawLine(QPointF(0, inner), QPointF(64, inner));
        } else {
            p.drawLine(QPointF(outer, 0), QPointF(outer, 64));
            p.setPen(QPen(glow, 1));
            p.drawLine(QPointF(inner, 0), QPointF(inner, 64));
        }
    }
    return image;
}

QImage toggle() {
    QImage image = plate(62, 56, QColor(28, 50, 66), QColor(10, 28, 42), QColor(161, 139, 95), 12);
    return image;
}

// The ledger keeper's banner: a lamp-lit study with shelves, a desk, a huge
// ledger and a broad-shouldered figure in a hood on the right half.
QImage banner() {
    const int w = 1800;
    const int h = 900;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(12, 22, 36));
    sky.setColorAt(1, QColor(24, 30, 40));
    // The image is not cleared beforehand, so this fill must cover every pixel. After it the scene
    // is painted from back to front, and the order of the blocks decides what hides what.
    p.fillRect(image.rect(), sky);
    // Shelves of books.
    Lcg rng{5};
    for (int shelf = 0; shelf < 5; ++shelf) {
        const double y = 200 + shelf * 100;
        p.fillRect(QRectF(700, y + 84, 1100, 10), QColor(60, 42, 28));
        double x = 700;
        // Each book advances x by at least 14, so the loop ends. The last one may run past 1800,
        // where the image clips it.
        while (x < 1800) {
            const double bw = 14 + rng.next() * 22;
            const double bh = 56 + rng.next() * 26;
            const QColor c = QColor::fromHsv(static_cast<int>(rng.next() * 50) + 10, 120, 60 + static_cast<int>(rng.next() * 60));
            // Books stand on the board at y + 84 and are drawn 2 px narrower than their step,
            // which leaves a gap. Heights stay below 82, so the tallest still clears the board
            // above, whose underside is at y - 6.
            p.fillRect(QRectF(x, y + 84 - bh, bw - 2, bh), c);
            p.fillRect(QRectF(x + 2, y + 84 - bh + 10, bw - 6, 2), QColor(196, 162, 97, 120));
            x += bw;
        }
    }
    // Lamp glow.
    QRadialGradient glow(QPointF(1180, 470), 520);
    glow.setColorAt(0, QColor(255, 196, 110, 150));
    glow.setColorAt(0.5, QColor(200, 130, 60, 50));
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(image.rect(), glow);
    // Figure: hooded shoulders and a beard.
    QPainterPath body;
    body.moveTo(1260, 760);
    body.cubicTo(1270, 560, 1330, 470, 1450, 450);
    body.cubicTo(1570, 470, 1630, 560, 1640, 760);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(46, 38, 34));
    p.drawPath(body);
    p.setBrush(QColor(176, 128, 92));
    p.drawEllipse(QPointF(1450, 400), 62, 70);
    QPainterPath beard;
    beard.moveTo(1392, 410);
    beard.cubicTo(1400, 540, 1500, 540, 1508, 410);
    beard.cubicTo(1480, 450, 1420, 450, 1392, 410);
    p.setBrush(QColor(150, 96, 58));
    p.drawPath(beard);
    // The path goes out along a high curve and returns along a lower one, which makes a band with
    // the face left open. At the centre, x = 1450, it covers about y = 332 to 370.
    QPainterPath hood;
    hood.moveTo(1370, 430);
    hood.cubicTo(1360, 300, 1540, 300, 1530, 430);
    hood.cubicTo(1520, 350, 1380, 350, 1370, 430);
    p.setBrush(QColor(70, 52, 40));
    p.drawPath(hood);
    // Desk and the open ledger.
    p.fillRect(QRectF(900, 700, 900, 200), QColor(52, 34, 22));
    QPainterPath book;
    book.moveTo(1000, 700);
    book.lineTo(1180, 680);
    book.lineTo(1360, 700);
    book.lineTo(1360, 720);
    book.lineTo(1180, 702);
    book.lineTo(1000, 720);
    book.closeSubpath();
    p.setBrush(QColor(232, 214, 176));
    p.drawPath(book);
    p.setPen(QPen(QColor(120, 90, 60), 1.5));
    // The lines climb to the right to follow the slope of the left page, and the lowest still ends
    // inside the page's lower edge.
    for (int i = 0; i < 5; ++i) p.drawLine(QPointF(1020, 704 + i * 3), QPointF(1160, 690 + i * 3));
    // Lamp.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 214, 140));
    p.drawEllipse(QPointF(1180, 600), 26, 34);
    p.setBrush(QColor(110, 84, 50));
    p.drawRect(QRectF(1166, 630, 28, 70));
    // A gold rule under the scene.
    p.setPen(QPen(QColor(180, 152, 92), 3));
    p.drawLine(QPointF(0, 690), QPointF(w, 690));
    return image;
}

// The scribe's panorama: a night desk with a quill, candles and a small
// figure with a pointed hat.
QImage panorama() {
    const int w = 1400;
    const int h = 360;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(14, 26, 44));
    sky.setColorAt(1, QColor(32, 36, 44));
    p.fillRect(image.rect(), sky);
    Lcg rng{17};
    for (int i = 0; i < 160; ++i) {
        const double x = rng.next() * w;
        // The factor 0.6 keeps the stars in the upper part, above y = 216, clear of the desk at
        // 280.
        const double y = rng.next() * h * 0.6;
        p.fillRect(QRectF(x, y, 1.5, 1.5), QColor(220, 226, 240, 60 + static_cast<int>(rng.next() * 120)));
    }
    QRadialGradient glow(QPointF(1000, 240), 380);
    glow.setColorAt(0, QColor(255, 200, 120, 140));
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(image.rect(), glow);
    // The small scribe sits behind the desk, which hides the lower robe.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 72, 110));
    QPainterPath robe;
    robe.moveTo(1076, 300);
    robe.cubicTo(1090, 210, 1120, 190, 1140, 190);
    robe.cubicTo(1160, 190, 1190, 210, 1204, 300);
    robe.closeSubpath();
    p.drawPath(robe);
    // The desk runs out of the dark on the left instead of ending in an edge.
    QLinearGradient desk(380, 0, 720, 0);
    desk.setColorAt(0, QColor(62, 40, 26, 0));
    desk.setColorAt(1, QColor(62, 40, 26, 255));
    p.fillRect(QRectF(380, 280, 1020, 80), desk);
    QLinearGradient lip(380, 0, 720, 0);
    lip.setColorAt(0, QColor(122, 86, 56, 0));
    lip.setColorAt(1, QColor(122, 86, 56, 255));
    p.fillRect(QRectF(380, 280, 1020, 3), lip);
    // Scrolls and books on the desk.
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor::fromHsv(20 + i * 7, 110, 90 + i * 12));
        p.setPen(Qt::NoPen);
        // Top and height change by opposite amounts, so every book ends on the desk line: 200 +
        // 80, 206 + 74 and 212 + 68 are all 280.
        p.drawRect(QRectF(640 + i * 34, 200 + (i % 3) * 6, 30, 80 - (i % 3) * 6));
    }
    p.setBrush(QColor(234, 218, 182));
    p.drawEllipse(QRectF(880, 262, 160, 26));
    // The scribe's head and hat.
    p.setBrush(QColor(214, 172, 138));
    p.drawEllipse(QPointF(1140, 170), 22, 24);
    QPainterPath hat;
    hat.moveTo(1108, 156);
    hat.lineTo(1172, 156);
    hat.lineTo(1150, 92);
    hat.closeSubpath();
    p.setBrush(QColor(80, 60, 130));
    p.drawPath(hat);
    p.setPen(QPen(QColor(240, 230, 210), 3));
    p.drawLine(QPointF(1100, 240), QPointF(1060, 200));
    for (int c = 0; c < 2; ++c) {
        const double x = 800 + c * 300;
        // The stroke before the loop left a wide pen set. Without this the candles and flames
        // would be outlined.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(238, 228, 200));
        p.drawRect(QRectF(x, 230, 14, 50));
        p.setBrush(QColor(255, 208, 120));
        p.drawEllipse(QPointF(x + 7, 222), 6, 10);
    }
    return image;
}

// Warm paper with faint rules and fibres.
QImage manual_paper() {
    const int w = 640;
    const int h = 480;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 212, 164));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The radius of 448 is a little more than the 400 px from the centre to a corner, so the
    // corners reach about 89% of the way to the brown stop.
    QRadialGradient shade(QPointF(w / 2.0, h / 2.0), w * 0.7);
    shade.setColorAt(0, QColor(255, 240, 206, 90));
    shade.setColorAt(1, QColor(120, 84, 40, 90));
    p.fillRect(image.rect(), shade);
    Lcg rng{29};
    for (int i = 0; i < 1400; ++i) {
        const double x = rng.next() * w;
        const double y = rng.next() * h;
        // Fibres are 2 to 6 px long and one high, with alpha from 18 to 39.
        p.fillRect(QRectF(x, y, 2 + rng.next() * 4, 1), QColor(130, 96, 52, 18 + static_cast<int>(rng.next() * 22)));
    }
    p.setPen(QPen(QColor(150, 120, 80, 60), 1));
    // Twenty rules, from y = 40 to 458. The next would fall on 480, just outside the image.
    for (int y = 40; y < h; y += 22) p.drawLine(QPointF(20, y), QPointF(w - 20, y));
    return image;
}

// Written to disk as it stands by main, not rendered here. With its 2 px stroke and round ends the
// mark spans x = 2.5 to 13.5, inside the 16 px box.
const char* const CHECK_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">\n"
    "  <path d=\"M3.5 8.5 L6.5 11.5 L12.5 4.5\" fill=\"none\" stroke=\"#1a2330\" stroke-width=\"2\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
    "</svg>\n";

}  // namespace

// The rank pictures of the journal's badges: each ladder league's frame (a
// metal hexagon ring over a transparent centre, 512 x 512), its ten level
// portraits (332 x 362, drawn to fill the window the frame leaves) and the
// Legend crest.
struct League {
    // Becomes part of the file names unchanged, so renaming a league renames its eleven pictures.
    const char* name;
    // The base tone. Highlights and shadows are derived from it with lighter() and darker(), so
    // one change recolours frame, gem, rays and pips together.
    QColor metal;
    // The dark partner, used for outlines and for the outer part of the portrait background.
    QColor deep;
};

const League LEAGUES[] = {{"bronze", QColor(184, 118, 70), QColor(58, 30, 18)},
                          {"silver", QColor(196, 204, 216), QColor(44, 52, 66)},
                          {"gold", QColor(232, 190, 92), QColor(70, 46, 14)},
                          {"platinum", QColor(150, 214, 222), QColor(20, 58, 70)},
                          {"diamond", QColor(124, 176, 252), QColor(18, 30, 84)}};

// An upright hexagon with points at top and bottom and vertical sides at cx - rx and cx + rx. The
// first point is repeated at the end because QPainterPath::addPolygon does not close a shape by
// itself. For (256, 256, 176, 202) the top is (256, 54) and the right side runs from y = 155 to
// 357.
QPolygonF rank_hexagon(double cx, double cy, double rx, double ry) {
    return QPolygonF({QPointF(cx, cy - ry), QPointF(cx + rx, cy - ry / 2), QPointF(cx + rx, cy + ry / 2),
                      QPointF(cx, cy + ry), QPointF(cx - rx, cy + ry / 2), QPointF(cx - rx, cy - ry / 2),
                      QPointF(cx, cy - ry)});
}

QImage rank_frame(const League& league) {
    QImage image = blank(512, 512);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath ring;
    ring.addPolygon(rank_hexagon(256, 256, 176, 202));
    QPainterPath inner;
    inner.addPolygon(rank_hexagon(256, 256, 150, 176));
    // Cutting the inner hexagon out, instead of painting over it, is what leaves the window
    // transparent. The hole measures 300 x 352 before the outline, less than a portrait's 332 x
    // 362 both ways, so keep the two sizes in step.
    ring = ring.subtracted(inner);
    QLinearGradient metal(0, 40, 0, 472);
    metal.setColorAt(0, league.metal.lighter(135));
    metal.setColorAt(0.5, league.metal);
    metal.setColorAt(1, league.metal.darker(170));
    p.setPen(QPen(league.deep, 5));
    p.setBrush(metal);
    p.drawPath(ring);
    p.setPen(QPen(league.metal.lighter(150), 2));
    p.setBrush(Qt::NoBrush);
    // Radii 163 and 189 lie halfway between the ring's outer and inner hexagons, so this highlight
    // and the studs sit on the middle of the metal.
    p.drawPolygon(rank_hexagon(256, 256, 163, 189));
    // Studs at the six corners and a crest at the top.
    const QPolygonF corners = rank_hexagon(256, 256, 163, 189);
    // Stops at six because the seventh point repeats the first, which would draw the top stud
    // twice.
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(league.deep, 2));
        p.setBrush(league.metal.lighter(120));
        p.drawEllipse(corners[i], 9, 9);
    }
    QPolygonF crest({QPointF(256, 24), QPointF(286, 62), QPointF(256, 84), QPointF(226, 62)});
    p.setPen(QPen(league.deep, 3));
    // The same gradient still runs in picture coordinates from y = 40 to 472, so the crest, at y =
    // 24 to 84, takes its light end.
    p.setBrush(metal);
    p.drawPolygon(crest);
    return image;
}

// Expects a level from 1 to 10, with 1 the highest: the background brightens and the gem grows as
// the number falls, while the count of pips equals the level.
QImage rank_portrait(const League& league, int level) {
    QImage image(332, 362, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient back(166, 150, 240);
    // In darker() 100 means unchanged. Level 1 gives 112, nearly the plain metal, and level 10
    // gives 220, less than half as bright.
    back.setColorAt(0, league.metal.darker(100 + level * 12));
    back.setColorAt(1, league.deep);
    p.fillRect(image.rect(), back);
    // Rays behind the gem.
    Lcg rng{static_cast<std::uint32_t>(level * 97 + league.metal.red())};
    for (int i = 0; i < 18; ++i) {
        // Rays are 20 degrees apart and the jitter stays below 0.1 radian, about 6 degrees, so
        // they look uneven but never change places.
        const double angle = i * 3.14159265 / 9 + rng.next() * 0.1;
        QColor ray = league.metal.lighter(140);
        ray.setAlpha(28);
        p.setPen(QPen(ray, 10));
        p.drawLine(QPointF(166, 160), QPointF(166 + 260 * std::cos(angle), 160 + 260 * std::sin(angle)));
    }
    // The gem grows towards level 1.
    const double size = 64 + (10 - level) * 5;
    QPolygonF gem({QPointF(166, 160 - size), QPointF(166 + size * 0.8, 160), QPointF(166, 160 + size),
                   QPointF(166 - size * 0.8, 160)});
    QLinearGradient shine(166 - size, 160 - size, 166 + size, 160 + size);
    shine.setColorAt(0, league.metal.lighter(170));
    shine.setColorAt(0.5, league.metal);
    shine.setColorAt(1, league.metal.darker(190));
    p.setPen(QPen(league.deep, 4));
    p.setBrush(shine);
    p.drawPolygon(gem);
    p.setPen(QPen(league.metal.lighter(180), 2));
    p.drawLine(QPointF(166, 160 - size), QPointF(166, 160 + size));
    p.drawLine(QPointF(166 - size * 0.8, 160), QPointF(166 + size * 0.8, 160));
    // One pip per level below the gem, in two rows of five.
    for (int i = 0; i < level; ++i) {
        // The remainder picks the column and the integer division the row. Level 7 fills x = 114
        // to 218 at y = 282, then puts two pips at 114 and 140 on the row at 306.
        const double x = 166 + ((i % 5) - 2) * 26;
        const double y = 282 + (i / 5) * 24;
        p.setPen(QPen(league.deep, 2));
        p.setBrush(league.metal.lighter(130));
        p.drawEllipse(QPointF(x, y), 8, 8);
    }
    return image;
}

// Uses the same two hexagons as rank_frame, so the crest has the outline of a framed badge, but it
// is filled and has no window.
QImage legend_crest() {
    QImage image = blank(512, 512);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient fill(256, 240, 230);
    fill.setColorAt(0, QColor(255, 196, 96));
    fill.setColorAt(0.6, QColor(214, 112, 40));
    fill.setColorAt(1, QColor(96, 36, 18));
    p.setPen(QPen(QColor(60, 24, 10), 8));
    p.setBrush(fill);
    p.drawPolygon(rank_hexagon(256, 256, 176, 202));
    p.setPen(QPen(QColor(255, 226, 150), 4));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(rank_hexagon(256, 256, 150, 176));
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart, with the radius alternating between 120 and 50. Since y
        // grows downwards, -pi/2 is straight up: point 0 is (256, 136) and point 5, an inner one,
        // is (256, 306). drawPolygon joins the last point to the first.
        const double angle = -3.14159265 / 2 + i * 3.14159265 / 5;
        const double r = i % 2 == 0 ? 120 : 50;
        star << QPointF(256 + r * std::cos(angle), 256 + r * std::sin(angle));
    }
    p.setPen(QPen(QColor(90, 34, 12), 5));
    p.setBrush(QColor(255, 236, 170));
    p.drawPolygon(star);
    return image;
}

int main(int argc, char** argv) {
    // Qt removes the options it knows, such as -platform, from argc and argv here. The count is
    // therefore checked afterwards, and only the folder should remain.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: history_art <assets folder>\n");
        return 2;
    }
    const QString assets = QString::fromLocal8Bit(argv[1]);
    const QString atlas = assets + "/history_atlas";
    // Creates missing parents too, including the assets folder that later files go into directly.
    // If it fails, the saves below report it.
    QDir().mkpath(atlas);
    bool ok = true;
    // The &= does not short-circuit, so every picture is attempted even after a failure, and ok
    // stays false once any save has failed.
    ok &= save(plate(120, 40, QColor(24, 44, 60), QColor(10, 28, 42), QColor(110, 100, 80), 14), atlas + "/period-idle.png");
    ok &= save(plate(120, 40, QColor(96, 74, 38), QColor(50, 36, 18), QColor(226, 192, 118), 14), atlas + "/period-selected.png");
    ok &= save(plate(80, 48, QColor(74, 60, 36), QColor(36, 30, 20), QColor(212, 180, 110), 8), atlas + "/day-selected.png");
    ok &= save(toggle(), atlas + "/toggle.png");
    ok &= save(plate(64, 32, QColor(34, 84, 52), QColor(14, 46, 28), QColor(120, 190, 120), 6), atlas + "/win.png");
    ok &= save(plate(64, 32, QColor(96, 40, 32), QColor(52, 18, 14), QColor(210, 120, 96), 6), atlas + "/loss.png");
    ok &= save(plate(200, 62, QColor(18, 38, 54, 235), QColor(10, 26, 40, 235), QColor(92, 86, 70), 14), atlas + "/row-material.png");
    ok &= save(plate(200, 129, QColor(36, 54, 66, 240), QColor(14, 30, 44, 240), QColor(200, 170, 110), 14), atlas + "/selected-material.png");
    ok &= save(texture(), atlas + "/panel-texture.png");
    ok &= save(boat(), atlas + "/boat.png");
    const struct {
        const char* kind;
        QColor line;
        QColor glow;
    } kinds[] = {{"outer", QColor(196, 162, 97), QColor(120, 100, 64)},
                 {"toolbar", QColor(176, 146, 88), QColor(90, 80, 60)},
                 {"index", QColor(196, 162, 97), QColor(100, 90, 66)},
                 {"session", QColor(206, 172, 104), QColor(110, 96, 70)}};
    // Each string is both the shape passed to border_piece and the end of the file name, as in
    // outer-tl.png. Four kinds with eight pieces give 32 files.
    const char* pieces[] = {"tl", "tr", "bl", "br", "top", "bottom", "left", "right"};
    for (const auto& kind : kinds) {
        for (const char* piece : pieces) {
            ok &= save(border_piece(piece, kind.line, kind.glow),
                       atlas + "/" + kind.kind + "-" + piece + ".png");
        }
    }
    const QString ranks = assets + "/hearthstone_ranks";
    QDir().mkpath(ranks);
    for (const League& league : LEAGUES) {
        ok &= save(rank_frame(league), ranks + "/" + league.name + "_frame.png");
        for (int level = 1; level <= 10; ++level) {
            // The level is padded to two digits, giving bronze_01.png to bronze_10.png.
            ok &= save(rank_portrait(league, level), ranks + QString("/%1_%2.png").arg(league.name).arg(level, 2, 10, QChar('0')));
        }
    }
    ok &= save(legend_crest(), ranks + "/legend.png");
    ok &= save(banner(), assets + "/history_brannoc_banner_v2.png");
    ok &= save(panorama(), assets + "/matches_pip_panorama.png");
    ok &= save(manual_paper(), assets + "/catalog_deck_manual.png");
    QFile svg(assets + "/history_check.svg");
    // The write is tried only if the file opened. Truncating keeps no tail of a longer earlier
    // file.
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) || svg.write(CHECK_SVG) < 0) {
        std::fprintf(stderr, "cannot write history_check.svg\n");
        ok = false;
    }
    // Exit code 1 means at least one file could not be written, though others may have been. A
    // wrong argument count returns 2 before anything is written.
    return ok ? 0 : 1;
}
