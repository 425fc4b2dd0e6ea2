// Draws the catalog dossier's artwork with QPainter only (no outside images
// or fonts): the bookmark sprite sheet, the matchup dossier page inside the
// glass atlas's dossier region when that region is still plain glass, and the
// tactical dossier's four aligned 1536 x 1024 pictures (reference, clean,
// inactive, wheel), the catalog book's two volume spines and its cover.
// Deterministic: the same build of Qt writes the same files.
//
//   catalog_art <assets folder>

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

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
    // The chip slots and the paging buttons stay plain glass: each chip and
    // arrow paints its own plate, so a page with fewer archetypes shows no
    // empty seats.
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


// ---- The tactical dossier: four aligned 1536 x 1024 pictures ----
//
// "reference" carries the sample state's texts, "clean" is the same artwork
// without any text, "inactive" shows every selectable plaque unselected and
// "wheel" is the opposing-class wheel without values. The rectangles the
// dossier addresses (plaques, bands, frames) are drawn at the same places in
// all four.

enum class Tactical { reference, clean, inactive, wheel };

QFont tactical_serif(int px, bool bold = false) {
    QFont font(QStringLiteral("Georgia"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(px);
    font.setBold(bold);
    return font;
}

// A line wider than its box in the family at hand is set smaller (down to
// four fifths of its size) before it is elided.
void tactical_text(QPainter& p, const QRectF& r, const QString& text, int px, const QColor& colour,
                   int flags = Qt::AlignCenter, bool bold = false) {
    QFont font = tactical_serif(px, bold);
    for (int smaller = px; smaller >= px * 4 / 5 && !text.contains(QLatin1Char('\n')); --smaller) {
        font.setPixelSize(smaller);
        if (QFontMetricsF(font).horizontalAdvance(text) <= r.width()) break;
    }
    p.setFont(font);
    p.setPen(colour);
    const bool wraps = (flags & Qt::TextWordWrap) != 0 || text.contains(QLatin1Char('\n'));
    p.drawText(r, flags, wraps ? text : QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(r.width())));
}

// A plaque: a rounded glass body with a gold rim; `lit` is the selected look.
// A hollow plaque keeps the ground inside its outline: a nine-slice frame
// never draws its centre, so a filled body would show as a lighter rim
// around a dark box wherever the plaque is framed to another size.
void tactical_plaque(QPainter& p, const QRectF& r, double radius, bool lit, bool hollow = false) {
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0, lit ? QColor(52, 62, 58) : QColor(18, 38, 52));
    body.setColorAt(1, lit ? QColor(34, 44, 44) : QColor(11, 26, 38));
    if (hollow)
        p.setBrush(Qt::NoBrush);
    else
        p.setBrush(body);
    p.setPen(QPen(lit ? QColor(237, 203, 131) : QColor(70, 90, 100), lit ? 1.6 : 1.0));
    p.drawRoundedRect(r, radius, radius);
    if (lit) {
        p.setPen(QPen(QColor(248, 211, 125, 70), 4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), radius - 1, radius - 1);
    }
}

// An ornate frame with corner studs (nine-slice friendly: the corners stay
// within 12 x 18 at the top and 8 x 16 at the bottom).
void tactical_frame(QPainter& p, const QRectF& r) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(124, 100, 58), 3));
    p.drawRoundedRect(r.adjusted(3, 5, -3, -4), 8, 8);
    p.setPen(QPen(GOLD, 1.2));
    p.drawRoundedRect(r.adjusted(6, 9, -5, -7), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(PALE_GOLD);
    for (const QPointF c : {r.topLeft() + QPointF(6, 9), r.topRight() + QPointF(-5, 9), r.bottomLeft() + QPointF(6, -7),
                            r.bottomRight() + QPointF(-5, -7)})
        p.drawEllipse(c, 3, 3);
}

// A header band with pointed ends (ends within 45 and 30 pixels). The panels
// frame it without its centre, so its inside is left to the ground.
void tactical_band(QPainter& p, const QRectF& r) {
    QPainterPath band;
    band.moveTo(r.left() + 4, r.center().y());
    band.lineTo(r.left() + 26, r.top() + 3);
    band.lineTo(r.right() - 18, r.top() + 3);
    band.lineTo(r.right() - 3, r.center().y());
    band.lineTo(r.right() - 18, r.bottom() - 3);
    band.lineTo(r.left() + 26, r.bottom() - 3);
    band.closeSubpath();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(GOLD, 1.3));
    p.drawPath(band);
    p.setBrush(PALE_GOLD);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(r.left() + 14, r.center().y()), 3, 3);
    p.drawEllipse(QPointF(r.right() - 11, r.center().y()), 3, 3);
}

// A round socket for a class icon.
void tactical_socket(QPainter& p, const QPointF& c, double radius) {
    QRadialGradient fill(c, radius);
    fill.setColorAt(0, QColor(16, 34, 48));
    fill.setColorAt(1, QColor(8, 20, 30));
    p.setBrush(fill);
    p.setPen(QPen(QColor(150, 124, 76), 1.5));
    p.drawEllipse(c, radius, radius);
}

const char* const TACTICAL_RAIL[11] = {"Warrior", "Paladin", "Hunter",      "Rogue",        "Priest", "Shaman",
                                       "Mage",    "Warlock", "Demon Hunter", "Death Knight", "Druid"};

void tactical_background(QPainter& p) {
    QLinearGradient sky(0, 0, 0, 1024);
    sky.setColorAt(0, QColor(9, 22, 34));
    sky.setColorAt(0.5, QColor(7, 18, 31));
    sky.setColorAt(1, QColor(6, 14, 24));
    p.fillRect(QRectF(0, 0, 1536, 1024), sky);
    // A fixed scatter of faint stars.
    std::uint32_t seed = 20260423u;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 420; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double x = (seed >> 8) % 1536;
        seed = seed * 1664525u + 1013904223u;
        const double y = 100 + (seed >> 8) % 850;
        seed = seed * 1664525u + 1013904223u;
        const int alpha = 30 + static_cast<int>((seed >> 8) % 90);
        p.setBrush(QColor(220, 226, 236, alpha));
        p.drawEllipse(QPointF(x, y), 0.8, 0.8);
    }
    // Header and footer bands with frame lines that continue sideways.
    QLinearGradient head(0, 0, 0, 92);
    head.setColorAt(0, QColor(16, 30, 42));
    head.setColorAt(1, QColor(10, 22, 33));
    p.fillRect(QRectF(0, 0, 1536, 92), head);
    p.fillRect(QRectF(0, 962, 1536, 62), QColor(10, 22, 33));
    p.setPen(QPen(QColor(124, 100, 58), 2));
    p.drawLine(QPointF(0, 6), QPointF(1536, 6));
    p.drawLine(QPointF(0, 92), QPointF(1536, 92));
    p.drawLine(QPointF(0, 962), QPointF(1536, 962));
    p.drawLine(QPointF(0, 1018), QPointF(1536, 1018));
    p.setPen(QPen(GOLD, 1));
    p.drawLine(QPointF(0, 10), QPointF(1536, 10));
    p.drawLine(QPointF(0, 96), QPointF(1536, 96));
    p.drawLine(QPointF(0, 966), QPointF(1536, 966));
    // The caption rule stops at the wheel, so it never runs through a node.
    p.drawLine(QPointF(0, 190), QPointF(430, 190));
    p.drawLine(QPointF(1172, 190), QPointF(1536, 190));
}

void tactical_wheel(QPainter& p, Tactical kind) {
    const QPointF c(764, 515);
    p.setBrush(Qt::NoBrush);
    QRadialGradient glow(c, 360);
    glow.setColorAt(0, QColor(24, 44, 60, 200));
    glow.setColorAt(1, QColor(8, 18, 28, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 360, 360);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(124, 100, 58), 2));
    p.drawEllipse(c, 305, 305);
    p.setPen(QPen(QColor(52, 68, 80), 1));
    p.drawEllipse(c, 292, 292);
    p.drawEllipse(c, 318, 318);
    p.setPen(QPen(QColor(89, 76, 54), 1));
    p.drawEllipse(c, 190, 190);
    // Spokes between the centre and the nodes.
    for (int i = 0; i < 11; ++i) {
        const double a = (-90.0 + i * 360.0 / 11.0) * M_PI / 180.0;
        p.setPen(QPen(QColor(60, 76, 86, 150), 1));
        p.drawLine(c + QPointF(126 * std::cos(a), 126 * std::sin(a)), c + QPointF(262 * std::cos(a), 262 * std::sin(a)));
    }
    // The centre medallion.
    tactical_socket(p, c + QPointF(0, 6), 122);
    p.setPen(QPen(GOLD, 1.2));
    p.drawEllipse(c + QPointF(0, 6), 114, 114);
    tactical_socket(p, QPointF(763, 472), 54);
    // Node sockets.
    for (int i = 0; i < 11; ++i) {
        const double a = (-90.0 + i * 360.0 / 11.0) * M_PI / 180.0;
        const QPointF n = c + QPointF(305 * std::cos(a), 305 * std::sin(a));
        tactical_socket(p, n, 36);
        if (kind == Tactical::reference) {
            // The sample values stay inside the wheel's area, which the
            // wheel picture covers.
            p.save();
            p.setClipRect(QRectF(435, 185, 733, 769));
            tactical_text(p, QRectF(n.x() - 75, n.y() + 38, 150, 25), QString::fromLatin1(TACTICAL_RAIL[i]), 18,
                          QColor(223, 235, 242));
            tactical_text(p, QRectF(n.x() - 75, n.y() + 61, 150, 25), QStringLiteral("%1.%2%").arg(48 + i).arg(i % 10),
                          22, QColor(246, 214, 138));
            tactical_text(p, QRectF(n.x() - 75, n.y() + 86, 150, 25), QStringLiteral("(%1)").arg(300 + 37 * i), 15,
                          QColor(167, 190, 205));
            p.restore();
        }
    }
    if (kind == Tactical::reference) {
        tactical_text(p, QRectF(688, 522, 158, 30), QStringLiteral("Attack Druid"), 20, QColor(224, 237, 247));
        tactical_text(p, QRectF(697, 551, 146, 36), QStringLiteral("55.2%"), 31, QColor(246, 214, 138));
        tactical_text(p, QRectF(724, 605, 104, 22), QStringLiteral("(4,872)"), 16, QColor(224, 237, 247));
    }
}

// The row frame of the opposing-archetype list: an icon socket on the left
// (inside the 64-pixel crop), a plaque to the right.
void tactical_row_frame(QPainter& p, const QRectF& r, bool lit) {
    tactical_plaque(p, r.adjusted(1, 1, -1, -1), 6, lit);
    p.setPen(QPen(lit ? GOLD : QColor(70, 90, 100), 1));
    p.drawLine(QPointF(r.left() + 52, r.top() + 8), QPointF(r.left() + 52, r.bottom() - 8));
}

QImage tactical_picture(Tactical kind) {
    QImage image(1536, 1024, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(7, 18, 31));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool texts = kind == Tactical::reference;
    const bool sample_lit = kind != Tactical::inactive;
    const QColor text(224, 237, 247);
    tactical_background(p);

    // Header.
    tactical_text(p, QRectF(34, 26, 480, 40), QStringLiteral("EXPEDITION LEDGER"), 26, PALE_GOLD,
                  Qt::AlignLeft | Qt::AlignVCenter, true);
    tactical_plaque(p, QRectF(540, 33, 103, 53), 12, sample_lit);
    if (texts) tactical_text(p, QRectF(558, 43, 67, 27), QStringLiteral("Global"), 18, text);
    tactical_plaque(p, QRectF(642, 40, 84, 39), 10, false);
    tactical_text(p, QRectF(642, 40, 84, 39), QStringLiteral("Your\nstatistics"), 15, QColor(214, 226, 236));
    tactical_plaque(p, QRectF(743, 41, 120, 36), 10, false);
    p.setPen(QPen(GOLD, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(757, 56), 6, 6);
    p.drawLine(QPointF(761.5, 60.5), QPointF(767, 66));
    if (texts) tactical_text(p, QRectF(775, 43, 87, 29), QStringLiteral("Find friend"), 17, text);
    for (const QRectF& picker : {QRectF(935, 32, 224, 54), QRectF(1194, 32, 245, 54)}) {
        tactical_plaque(p, picker, 12, false);
        QPainterPath chevron;
        // Right of the pickers' text fields, which end 25 pixels before the plaque's edge.
        chevron.moveTo(picker.right() - 22, picker.center().y() - 3);
        chevron.lineTo(picker.right() - 16, picker.center().y() + 3);
        chevron.lineTo(picker.right() - 10, picker.center().y() - 3);
        p.setPen(QPen(GOLD, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(chevron);
        tactical_socket(p, QPointF(picker.left() + 20, picker.center().y()), 10);
    }
    // The rank picker's socket holds a rank crest, the period picker's a clock.
    {
        const QPointF crest(955, 59);
        QPainterPath shield;
        shield.moveTo(crest.x() - 5, crest.y() - 5);
        shield.lineTo(crest.x() + 5, crest.y() - 5);
        shield.lineTo(crest.x() + 5, crest.y() + 1);
        shield.quadTo(crest.x() + 4, crest.y() + 5, crest.x(), crest.y() + 7);
        shield.quadTo(crest.x() - 4, crest.y() + 5, crest.x() - 5, crest.y() + 1);
        shield.closeSubpath();
        p.setPen(QPen(GOLD, 1.5));
        p.setBrush(QColor(214, 178, 104, 90));
        p.drawPath(shield);
        const QPointF clock(1214, 59);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(clock, 6, 6);
        p.drawLine(clock, clock + QPointF(0, -4));
        p.drawLine(clock, clock + QPointF(3, 2));
    }
    if (texts) {
        tactical_text(p, QRectF(975, 44, 159, 29), QStringLiteral("Diamond + Legend"), 16, text);
        tactical_text(p, QRectF(1234, 44, 171, 29), QStringLiteral("Last 3 days"), 20, text);
    }
    tactical_socket(p, QPointF(1476, 58), 26);
    p.setPen(QPen(GOLD, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(1464, 46, 24, 24), 40 * 16, 280 * 16);
    p.setBrush(GOLD);
    p.setPen(Qt::NoPen);
    QPolygonF head;
    head << QPointF(1490, 45) << QPointF(1491, 56) << QPointF(1481, 52);
    p.drawPolygon(head);
    if (texts) {
        tactical_text(p, QRectF(947, 127, 531, 26), QStringLiteral("Win rates show the selected archetype against each opposing class."),
                      14, QColor(175, 197, 213), Qt::AlignRight | Qt::AlignVCenter);
        tactical_text(p, QRectF(947, 153, 531, 26), QStringLiteral("Select a class to view archetype breakdowns."), 14,
                      QColor(175, 197, 213), Qt::AlignRight | Qt::AlignVCenter);
    }
    tactical_text(p, QRectF(435, 122, 480, 30), QStringLiteral("TACTICAL DOSSIER"), 20, PALE_GOLD,
                  Qt::AlignLeft | Qt::AlignVCenter);
    tactical_text(p, QRectF(435, 150, 480, 24), QStringLiteral("Recorded results by class, archetype and opponent"), 13,
                  QColor(159, 183, 199), Qt::AlignLeft | Qt::AlignVCenter);

    // The class rail.
    tactical_frame(p, QRectF(10, 100, 182, 832));
    for (int i = 0; i < 11; ++i) {
        const QRectF entry(20, 107 + 74.5 * i, 162, 72);
        tactical_plaque(p, entry.adjusted(1, 2, -1, -2), 9, i == 10 && sample_lit);
        tactical_socket(p, QPointF(66, 143 + 74.5 * i), 34);
        if (texts)
            tactical_text(p, QRectF(100, 122 + 74.5 * i, 78, 42), QString::fromLatin1(TACTICAL_RAIL[i]),
                          i == 8 || i == 9 ? 13 : 19, text, Qt::AlignCenter | Qt::TextWordWrap);
    }

    // The archetype picker.
    tactical_frame(p, QRectF(194, 196, 232, 372));
    tactical_socket(p, QPointF(237, 241), 39);
    if (texts) tactical_text(p, QRectF(276, 215, 145, 28), QStringLiteral("Druid archetype"), 16, text);
    for (int i = 0; i < 4; ++i) {
        tactical_plaque(p, QRectF(207, 294 + 52 * i, 202, 46), 8, i == 0 && sample_lit);
        if (texts) {
            static const char* const names[4] = {"Attack Druid", "Chef Druid", "Merithra Druid", "Ramp Druid"};
            tactical_text(p, QRectF(217, 301 + 52 * i, 179, 30), QString::fromLatin1(names[i]), 18, text);
        }
    }
    // The face of the archetype search field.
    // Inside the picker's inner gold line (x 421).
    tactical_plaque(p, QRectF(279, 247, 136, 29), 8, false);
    // The archetype pages' previous and next plaques, each with its chevron.
    for (const auto& [plaque, direction] : {std::pair{QRectF(211, 520, 84, 34), -1.0},
                                            std::pair{QRectF(316, 520, 88, 34), 1.0}}) {
        tactical_plaque(p, plaque, 8, false);
        const QPointF c = plaque.center();
        QPainterPath chevron;
        chevron.moveTo(c.x() - 3 * direction, c.y() - 7);
        chevron.lineTo(c.x() + 4 * direction, c.y());
        chevron.lineTo(c.x() - 3 * direction, c.y() + 7);
        p.setPen(QPen(GOLD, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(chevron);
    }
    // The variant panel's ground under the picker: a soft glow that fades
    // into the sky, so no edge shows; the widened right column also shows it
    // scaled up.
    {
        p.save();
        p.translate(310, 762);
        p.scale(1, 1.7);
        QRadialGradient ground(QPointF(0, 0), 110);
        ground.setColorAt(0, QColor(17, 38, 54, 150));
        ground.setColorAt(1, QColor(17, 38, 54, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawEllipse(QPointF(0, 0), 110, 110);
        p.restore();
    }

    // The opposing-class wheel.
    tactical_wheel(p, kind == Tactical::wheel ? Tactical::clean : kind);

    // The right column: the panels' frames, bands, body, row frame and the
    // Published decks plaque, at the places the panels cut them from.
    p.fillRect(QRectF(1178, 198, 358, 760), QColor(9, 27, 41));
    tactical_frame(p, QRectF(1180, 201, 326, 752));
    tactical_band(p, QRectF(1196, 220, 299, 54));
    p.setPen(QPen(QColor(89, 76, 54), 1.2));
    p.setBrush(QColor(11, 26, 38));
    p.drawRoundedRect(QRectF(1198, 290, 295, 386), 10, 10);
    p.setPen(QPen(GOLD, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1202, 294, 287, 378), 8, 8);
    // The Published decks plaque is cut out of the ground before its outline
    // is drawn: the button frames it without its centre, so the inside of its
    // edge cells must be as open as the centre, and the whole inside then
    // shows whatever lies beneath the button.
    {
        QPainterPath inside;
        inside.addRoundedRect(QRectF(1214, 605, 262, 52), 14, 14);
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(inside, Qt::transparent);
        p.restore();
    }
    tactical_plaque(p, QRectF(1214, 605, 262, 52), 14, true, true);
    tactical_band(p, QRectF(1196, 694, 299, 39));
    tactical_row_frame(p, QRectF(1196, 740, 299, 53), sample_lit);
    if (texts) {
        tactical_text(p, QRectF(1196, 220, 299, 54), QStringLiteral("SELECTED MATCHUP"), 18, text);
        tactical_text(p, QRectF(1272, 605, 158, 52), QStringLiteral("Published decks"), 17, QColor(239, 214, 161));
        tactical_text(p, QRectF(1196, 694, 299, 39), QStringLiteral("ALL ARCHETYPES"), 14, text);
        static const char* const opponents[3] = {"Tempo Mage", "Big Spell Mage", "Discover Mage"};
        for (int i = 0; i < 3; ++i)
            tactical_text(p, QRectF(1250, 800 + 44 * i, 240, 40), QString::fromLatin1(opponents[i]), 16, text,
                          Qt::AlignLeft | Qt::AlignVCenter);
    }
    tactical_text(p, QRectF(20, 975, 600, 34), QStringLiteral("Recorded results \u00b7 never estimated"), 13,
                  QColor(159, 183, 199), Qt::AlignLeft | Qt::AlignVCenter);
    p.end();
    return image;
}

bool tactical_pictures(const QString& out) {
    bool ok = save(tactical_picture(Tactical::reference), out, "global_tactical_reference.png");
    ok = save(tactical_picture(Tactical::clean), out, "global_tactical_clean.png") && ok;
    ok = save(tactical_picture(Tactical::inactive), out, "global_tactical_inactive.png") && ok;
    ok = save(tactical_picture(Tactical::wheel), out, "global_tactical_wheel.png") && ok;
    return ok;
}

}  // namespace

// One leather book spine against the 39 px reference (286 x 39): end caps
// with metal ridges, a plain middle for the lettering.
QImage book_spine(const QColor& top, const QColor& bottom) {
    QImage image = canvas(286, 39);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(1, 1, 284, 37);
    QLinearGradient leather(body.topLeft(), body.bottomLeft());
    leather.setColorAt(0, top.lighter(125));
    leather.setColorAt(0.45, top);
    leather.setColorAt(1, bottom);
    p.setPen(QPen(QColor(20, 14, 8, 200), 1));
    p.setBrush(leather);
    p.drawRoundedRect(body, 5, 5);
    // The gilt caps sit inward of the ends, so the right end stays plain
    // leather under a drop-down's chevron.
    for (const double x : {22.0, 230.0}) {
        const QRectF cap(x, 2, 34, 35);
        QLinearGradient metal(cap.topLeft(), cap.bottomLeft());
        metal.setColorAt(0, PALE_GOLD);
        metal.setColorAt(0.5, GOLD.darker(150));
        metal.setColorAt(1, GOLD);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawRect(cap.adjusted(0, 0, 0, 0));
        for (int ridge = 0; ridge < 3; ++ridge) {
            const QRectF band(cap.left() + 4 + ridge * 10, cap.top() + 1, 6, cap.height() - 2);
            p.setBrush(metal);
            p.drawRoundedRect(band, 2, 2);
        }
    }
    p.setPen(QPen(QColor(GOLD.red(), GOLD.green(), GOLD.blue(), 150), 0.8));
    p.drawLine(QPointF(58, 4.5), QPointF(228, 4.5));
    p.drawLine(QPointF(58, 34.5), QPointF(228, 34.5));
    QLinearGradient sheen(body.topLeft(), body.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 40));
    sheen.setColorAt(0.35, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    p.drawRoundedRect(body, 5, 5);
    p.end();
    return image;
}

// The cover banner against its 1358 x 234 reference: a lamplit library
// with shelves of books on the right and the keeper's silhouette; the two
// spine slots stay a plain shelf board.
QImage riraz_volumes() {
    QImage image(1358, 234, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, 1358, 0);
    wall.setColorAt(0, QColor(9, 20, 34));
    wall.setColorAt(0.55, QColor(16, 33, 52));
    wall.setColorAt(1, QColor(24, 30, 44));
    p.fillRect(image.rect(), wall);
    QRadialGradient lamp(QPointF(560, 70), 360);
    lamp.setColorAt(0, QColor(236, 188, 110, 90));
    lamp.setColorAt(0.4, QColor(180, 130, 70, 35));
    lamp.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(image.rect(), lamp);
    // Shelves of books.
    std::uint32_t seed = 1236;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const QColor tones[5] = {QColor(92, 38, 44), QColor(36, 58, 92), QColor(40, 78, 70), QColor(110, 84, 46),
                             QColor(64, 44, 84)};
    for (int shelf = 0; shelf < 3; ++shelf) {
        const double floor = 70 + shelf * 76;
        p.fillRect(QRectF(560, floor, 798, 7), QColor(58, 40, 26));
        double x = 566;
        while (x < 1350) {
            const double w = 9 + next() % 14;
            const double h = 44 + next() % 22;
            const QRectF spine(x, floor - h, w, h);
            // The slots of the two volume spines keep the plain board.
            if (!spine.intersects(QRectF(680, 100, 320, 95))) {
                QLinearGradient leather(spine.topLeft(), spine.topRight());
                const QColor tone = tones[next() % 5];
                leather.setColorAt(0, tone.lighter(130));
                leather.setColorAt(1, tone.darker(140));
                p.fillRect(spine, leather);
                p.fillRect(QRectF(x, floor - h + 6, w, 2), QColor(GOLD.red(), GOLD.green(), GOLD.blue(), 120));
            }
            x += w + 2;
        }
    }
    p.fillRect(QRectF(682, 104, 316, 88), QColor(16, 26, 40));
    p.setPen(QPen(QColor(GOLD.red(), GOLD.green(), GOLD.blue(), 90), 1));
    p.drawRect(QRectF(682.5, 104.5, 315, 87));
    // The keeper: a hooded silhouette by the lamp.
    QPainterPath keeper;
    keeper.moveTo(1120, 234);
    keeper.quadTo(1130, 150, 1170, 130);
    keeper.quadTo(1150, 80, 1185, 58);
    keeper.quadTo(1222, 48, 1238, 86);
    keeper.quadTo(1246, 118, 1225, 132);
    keeper.quadTo(1268, 150, 1280, 234);
    keeper.closeSubpath();
    QLinearGradient cloak(1120, 50, 1280, 234);
    cloak.setColorAt(0, QColor(30, 42, 60));
    cloak.setColorAt(1, QColor(8, 14, 24));
    p.setPen(QPen(QColor(200, 160, 96, 110), 1.5));
    p.setBrush(cloak);
    p.drawPath(keeper);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(246, 214, 140, 200));
    p.drawEllipse(QPointF(1200, 96), 3, 2);
    p.drawEllipse(QPointF(1218, 96), 3, 2);
    p.end();
    return image;
}

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: catalog_art <assets folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = save(bookmark_sheet(), out, "catalog_bookmark_reference.png");
    ok = tactical_pictures(out) && ok;
    ok = save(book_spine(QColor(30, 52, 84), QColor(12, 24, 42)), out, "catalog_edition_spine.png") && ok;
    ok = save(book_spine(QColor(86, 34, 46), QColor(38, 12, 20)), out, "catalog_extended_spine.png") && ok;
    ok = save(riraz_volumes(), out, "catalog_riraz_volumes.png") && ok;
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
