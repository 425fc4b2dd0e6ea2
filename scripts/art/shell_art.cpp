// Draws the shell's artwork with QPainter only (no outside images, no text
// glyphs): the glass wheel ring, the class emblems, the constellation atlas,
// the vault frames, the catalog's glass atlas, bookmark band and spines, the
// dust icon, the workshop picture, the two bridge panoramas and the
// Tournament Lab's statistics room.
// Deterministic: the same build of Qt writes the same files.
//
//   shell_art <assets folder>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Translucent versions of these colours are written as literals, such as 222, 182, 98 for GOLD in
// the glass ring and the frames and 246, 223, 164 for PALE_GOLD in the harbour's reflections. They
// have to be changed by hand along with the constants.
const QColor NAVY(14, 24, 46);
const QColor DEEP(7, 12, 26);
const QColor GOLD(222, 182, 98);
const QColor PALE_GOLD(246, 223, 164);
const QColor GLASS(150, 200, 235);

// Gives repeatable noise: the state advances modulo 2^32 through unsigned wraparound, and the
// upper 24 bits become a number from 0 up to but not including 1. With seed 77 the first state is
// 1142072648 and the first result about 0.2659. Every draw moves the sequence on, so inserting one
// changes all that follow from the same generator.
struct Lcg {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

// Premultiplied alpha is the format QPainter blends into most directly. An opaque canvas starts
// out filled with DEEP, so a pixel that a scene leaves bare or half covered at an edge still ends
// up solid.
QImage canvas(int w, int h, bool transparent = true) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(transparent ? Qt::transparent : DEEP);
    return image;
}

bool save(const QImage& image, const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    // Some names carry a subfolder, such as card_vault/vault_frame.png, and QImage does not create
    // folders. The result of mkpath is not looked at; a folder that could not be made shows up as
    // a failed save on the next line.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A four-pointed star built from eight corners 45 degrees apart, starting at the top. Even corners
// lie at r, odd ones at r * waist: with r 10 and waist 0.3 the first two are (0, -10) and about
// (2.1, -2.1) from the centre. A larger waist makes a fuller star, and near 0.71 the notches
// vanish and a plain diamond is left.
QPainterPath star(QPointF c, double r, double waist = 0.3) {
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 4;
        const double radius = (i % 2 == 0) ? r : r * waist;
        const QPointF p(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0) path.moveTo(p); else path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// Centres fall inside the area, but a star's radius runs from 0.4 to 1.8, so its edge can stick
// out by that much; callers that need a clean border pass a smaller area. The painter is left
// without a pen and with the last star's brush.
void starfield(QPainter& p, QRectF area, int count, std::uint32_t seed, double alpha = 1.0) {
    Lcg rng{seed};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF c(area.left() + rng.next() * area.width(), area.top() + rng.next() * area.height());
        const double r = 0.4 + rng.next() * 1.4;
        QColor color = PALE_GOLD;
        // The strength varies from 0.25 to 0.85 of the given alpha, so no star vanishes
        // completely. An alpha argument from 0 to 1 keeps the product within what setAlphaF
        // accepts.
        color.setAlphaF(alpha * (0.25 + 0.6 * rng.next()));
        p.setBrush(color);
        p.drawEllipse(c, r, r);
    }
}

// ---- the glass wheel ring --------------------------------------------------

QImage opponent_mix_glass() {
    QImage image = canvas(512, 512);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(256, 256);
    QRadialGradient ring(c, 250);
    ring.setColorAt(0.0, Qt::transparent);
    // Everything inside 0.55 of the radius, about 137 pixels, stays transparent, so the picture is
    // a ring with an open middle. The glass begins at 0.58, or 145 pixels, and the gold circle of
    // radius 142 drawn at the end covers that transition.
    ring.setColorAt(0.55, Qt::transparent);
    ring.setColorAt(0.58, QColor(120, 170, 220, 70));
    ring.setColorAt(0.75, QColor(200, 230, 255, 120));
    ring.setColorAt(0.92, QColor(90, 140, 200, 90));
    ring.setColorAt(0.97, QColor(222, 182, 98, 200));
    ring.setColorAt(1.0, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(c, 250, 250);
    // Highlights: arcs of pale light on the upper left.
    QPen shine(QColor(255, 255, 255, 90), 10, Qt::SolidLine, Qt::RoundCap);
    p.setPen(shine);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This arc
    // runs from 100 to 170 degrees on the upper left; the thinner one below runs from 200 to 240
    // degrees on the lower left. The brush was cleared first because the two gold circles would
    // otherwise be filled with the ring's gradient again.
    p.drawArc(QRectF(40, 40, 432, 432), 100 * 16, 70 * 16);
    p.setPen(QPen(QColor(255, 255, 255, 50), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(70, 70, 372, 372), 200 * 16, 40 * 16);
    p.setPen(QPen(GOLD, 3));
    p.drawEllipse(c, 244, 244);
    p.drawEllipse(c, 142, 142);
    return image;
}

// ---- class emblems -----------------------------------------------------------

struct ClassArt {
    // The file name inside the class_icons folder, extension included.
    const char* file;
    QColor base;
    QColor accent;
    // Draws the symbol in the given colour, in the coordinates of a 128 x 128 picture. It gets a
    // fresh painter on a transparent layer, with no brush set, and may leave any pen or brush
    // behind because that painter is not used again.
    std::function<void(QPainter&, QColor)> emblem;
};

// Fills a slim triangle with its base centred on from and its tip at to, using the painter's
// current pen and brush. For (64, 84) to (64, 18) at width 10 the half-width vector n is (5, 0),
// so the base runs from x 59 to 69. The two points must differ, since n is divided by the distance
// between them.
void blade(QPainter& p, QPointF from, QPointF to, double width) {
    const QLineF line(from, to);
    const QPointF n = QPointF(-line.dy(), line.dx()) / line.length() * (width / 2);
    QPainterPath path;
    path.moveTo(from + n);
    path.lineTo(to);
    path.lineTo(from - n);
    path.closeSubpath();
    p.drawPath(path);
}

std::vector<ClassArt> class_art() {
    // The emblem functions outlive this call, so they capture this helper by value; a capture by
    // reference would dangle. It leaves the brush alone, and the emblems that stroke open paths
    // rely on the brush being empty.
    const auto pen = [](QPainter& p, QColor c, double w) {
        p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    return {
        {"death-knight.png", QColor("#354B5C"), QColor("#83A9BC"),
         [=](QPainter& p, QColor c) {  // an axe on a haft
             pen(p, c, 6);
             p.drawLine(QPointF(64, 26), QPointF(64, 104));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             QPainterPath head;
             head.moveTo(64, 34);
             head.cubicTo(96, 30, 100, 60, 96, 72);
             head.cubicTo(86, 62, 74, 60, 64, 62);
             // Closes the head along x 64, the haft's centre line, so the blade sits on the haft
             // without a gap.
             head.closeSubpath();
             p.drawPath(head);
         }},
        {"demon-hunter.png", QColor("#204611"), QColor("#6FCF4B"),
         [=](QPainter& p, QColor c) {  // two crescents back to back
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // Each crescent is a circle of radius 30 with a circle of radius 26, shifted 12
             // further outward, cut away. For side 1 the circle starts at x 48 and the cut at x
             // 64, which leaves 16 pixels at the thickest point; side -1 mirrors this and keeps x
             // 64 to 80.
             for (int side : {-1, 1}) {
                 QPainterPath moon;
                 moon.addEllipse(QPointF(64 + side * 14, 64), 30, 30);
                 QPainterPath bite;
                 bite.addEllipse(QPointF(64 + side * 26, 64), 26, 26);
                 p.drawPath(moon.subtracted(bite));
             }
         }},
        {"druid.png", QColor("#653C24"), QColor("#D89A62"),
         [=](QPainter& p, QColor c) {  // antlers
             pen(p, c, 6);
             // Offsets from x 64 are multiplied by side, so one set of numbers draws both antlers
             // as exact mirror images.
             for (int side : {-1, 1}) {
                 QPainterPath a;
                 a.moveTo(64 + side * 6, 96);
                 a.cubicTo(64 + side * 10, 70, 64 + side * 36, 60, 64 + side * 34, 28);
                 p.drawPath(a);
                 p.drawLine(QPointF(64 + side * 22, 64), QPointF(64 + side * 44, 50));
                 p.drawLine(QPointF(64 + side * 30, 46), QPointF(64 + side * 22, 30));
             }
         }},
        {"hunter.png", QColor("#256121"), QColor("#72D06C"),
         [=](QPainter& p, QColor c) {  // a bow with an arrow
             pen(p, c, 6);
             // Covers 70 degrees above and below three o'clock, the right side of the ellipse. Its
             // ends fall near x 68, which is why the string stands at x 69.
             p.drawArc(QRectF(28, 24, 60, 80), -70 * 16, 140 * 16);
             pen(p, c, 2);
             p.drawLine(QPointF(69, 30), QPointF(69, 98));
             pen(p, c, 4);
             p.drawLine(QPointF(36, 64), QPointF(102, 64));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             blade(p, QPointF(94, 64), QPointF(110, 64), 14);
         }},
        {"mage.png", QColor("#657AAD"), QColor("#A9BDF2"),
         [=](QPainter& p, QColor c) {  // a faceted prism
             p.setPen(QPen(c.lighter(130), 2));
             p.setBrush(c);
             QPolygonF gem({QPointF(64, 22), QPointF(96, 52), QPointF(64, 106), QPointF(32, 52)});
             p.drawPolygon(gem);
             p.drawLine(QPointF(32, 52), QPointF(96, 52));
             p.drawLine(QPointF(64, 22), QPointF(64, 106));
         }},
        {"paladin.png", QColor("#C68C1D"), QColor("#F1C75D"),
         [=](QPainter& p, QColor c) {  // a hammer
             pen(p, c, 7);
             p.drawLine(QPointF(64, 48), QPointF(64, 106));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(34, 26, 60, 26), 5, 5);
         }},
        {"priest.png", QColor("#FFFFFF"), QColor("#E4EAF2"),
         [=](QPainter& p, QColor c) {  // a raised hand of light: a halo with rays
             pen(p, c, 5);
             p.drawEllipse(QPointF(64, 64), 20, 20);
             // Twelve rays at 30-degree steps, from radius 28 to 40. The halo's stroke ends at
             // 22.5 and a ray's round cap starts at 25.5, so a thin gap separates them.
             for (int i = 0; i < 12; ++i) {
                 const double a = i * M_PI / 6;
                 p.drawLine(QPointF(64 + 28 * std::cos(a), 64 + 28 * std::sin(a)),
                            QPointF(64 + 40 * std::cos(a), 64 + 40 * std::sin(a)));
             }
         }},
        {"rogue.png", QColor("#3B3B41"), QColor("#A9ADB8"),
         [=](QPainter& p, QColor c) {  // crossed daggers
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             blade(p, QPointF(40, 96), QPointF(96, 28), 12);
             blade(p, QPointF(88, 96), QPointF(32, 28), 12);
             pen(p, c, 6);
             // The guards are centred on the blades' base points, (40, 96) and (88, 96). They are
             // drawn second so that they cover the flat ends of the blades.
             p.drawLine(QPointF(30, 86), QPointF(50, 106));
             p.drawLine(QPointF(98, 86), QPointF(78, 106));
         }},
        {"shaman.png", QColor("#162874"), QColor("#5F7FE3"),
         [=](QPainter& p, QColor c) {  // a mask
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             QPainterPath mask;
             mask.moveTo(36, 34);
             mask.lineTo(92, 34);
             mask.cubicTo(96, 70, 84, 98, 64, 106);
             mask.cubicTo(44, 98, 32, 70, 36, 34);
             QPainterPath eyes;
             eyes.addEllipse(QPointF(52, 58), 7, 5);
             eyes.addEllipse(QPointF(76, 58), 7, 5);
             eyes.addRect(QRectF(54, 80, 20, 5));
             // The eyes and mouth are cut out as real holes, so the icon's disc shows through
             // them.
             p.drawPath(mask.subtracted(eyes));
         }},
        {"warlock.png", QColor("#54355F"), QColor("#B18AC0"),
         [=](QPainter& p, QColor c) {  // a flame above an eye
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             QPainterPath flame;
             flame.moveTo(64, 20);
             flame.cubicTo(86, 46, 92, 70, 64, 86);
             flame.cubicTo(36, 70, 42, 46, 64, 20);
             p.drawPath(flame);
             p.setBrush(c.darker(200));
             p.drawEllipse(QPointF(64, 64), 8, 8);
             pen(p, c, 4);
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(30, 84, 68, 26), 20 * 16, 140 * 16);
         }},
        {"warrior.png", QColor("#801B11"), QColor("#E06454"),
         [=](QPainter& p, QColor c) {  // a sword over a shield
             p.setPen(QPen(c, 4));
             p.setBrush(Qt::NoBrush);
             QPainterPath shield;
             shield.moveTo(38, 40);
             shield.lineTo(90, 40);
             shield.cubicTo(90, 76, 78, 96, 64, 104);
             shield.cubicTo(50, 96, 38, 76, 38, 40);
             p.drawPath(shield);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // The parts of the sword overlap: the blade starts at 84 inside the guard, which
             // spans 82 to 87, and the grip starts at 86. Edges that merely touched could show a
             // faint seam under antialiasing.
             blade(p, QPointF(64, 84), QPointF(64, 18), 10);
             p.drawRect(QRectF(50, 82, 28, 5));
             p.drawRect(QRectF(61, 86, 6, 16));
         }},
    };
}

// Builds the icon from the bottom up: shaded disc, gold ring, shadow, emblem. The emblem is drawn
// once on a layer of its own, because its shape is needed a second time in the shadow's colour.
QImage class_icon(const ClassArt& art) {
    QImage image = canvas(128, 128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The light spot sits up and to the left of the disc's centre. The farthest point of the disc
    // is about 79.6 pixels away from it, so a radius of 80 just spans the disc and the darkest
    // tone falls on the lower right rim.
    QRadialGradient disc(QPointF(52, 46), 80);
    disc.setColorAt(0, art.base.lighter(150));
    disc.setColorAt(1, art.base.darker(170));
    p.setPen(QPen(art.accent, 4));
    p.setBrush(disc);
    p.drawEllipse(QPointF(64, 64), 58, 58);
    p.setPen(QPen(GOLD, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(64, 64), 52, 52);
    // The emblem with a dark drop shadow, so a pale one stays readable.
    QImage layer = canvas(128, 128);
    {
        QPainter e(&layer);
        e.setRenderHint(QPainter::Antialiasing);
        art.emblem(e, art.accent);
    }
    // The inner block has ended the layer's painter by now, so the copy holds the finished emblem.
    // QImage shares its pixels until one copy is written to; painting the shadow detaches it and
    // leaves the layer's colours alone.
    QImage shadow = layer;
    {
        QPainter s(&shadow);
        // SourceIn replaces the colour and multiplies the new alpha by what was there. Empty
        // pixels stay empty and a half-covered edge gets about 100 of the 200, so the fill below
        // recolours just the emblem's shape.
        s.setCompositionMode(QPainter::CompositionMode_SourceIn);
        s.fillRect(shadow.rect(), QColor(8, 10, 20, 200));
    }
    p.drawImage(QPointF(2, 3), shadow);
    p.drawImage(QPointF(0, 0), layer);
    return image;
}

// ---- constellation atlas -----------------------------------------------------

// Star positions of each constellation in a unit cell, and the lines between them.
struct Constellation {
    // Coordinates run from 0 to 1 with y pointing down. A star need not belong to a line; the two
    // eyes of the mask stand alone.
    std::vector<QPointF> stars;
    // Pairs of indices into stars. The atlas uses them without a bounds check, so each must be
    // below the number of stars in the same entry.
    std::vector<std::pair<int, int>> lines;
};

// The order counts: entry i is drawn in atlas cell i with ATLAS_ACCENTS[i]. The atlas loops over a
// fixed 12, so both lists need at least that many entries and must be reordered together.
std::vector<Constellation> constellations() {
    return {
        {{{0.5, 0.12}, {0.5, 0.62}, {0.3, 0.62}, {0.7, 0.62}, {0.5, 0.86}}, {{0, 1}, {2, 3}, {1, 4}}},  // sword
        {{{0.25, 0.2}, {0.75, 0.2}, {0.75, 0.38}, {0.25, 0.38}, {0.5, 0.38}, {0.5, 0.88}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}}},  // hammer
        {{{0.35, 0.12}, {0.62, 0.5}, {0.35, 0.88}, {0.2, 0.5}, {0.85, 0.5}}, {{0, 1}, {1, 2}, {0, 2}, {3, 4}}},  // bow
        {{{0.2, 0.15}, {0.8, 0.85}, {0.8, 0.15}, {0.2, 0.85}, {0.5, 0.5}}, {{0, 4}, {4, 1}, {2, 4}, {4, 3}}},  // daggers
        {{{0.5, 0.85}, {0.3, 0.45}, {0.4, 0.2}, {0.5, 0.15}, {0.6, 0.2}, {0.72, 0.4}},
         {{0, 1}, {1, 2}, {0, 3}, {0, 4}, {0, 5}}},  // hand
        {{{0.2, 0.25}, {0.8, 0.25}, {0.72, 0.7}, {0.5, 0.88}, {0.28, 0.7}, {0.38, 0.45}, {0.62, 0.45}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}},  // mask
        {{{0.5, 0.12}, {0.82, 0.45}, {0.5, 0.88}, {0.18, 0.45}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}},  // prism
        {{{0.5, 0.15}, {0.8, 0.4}, {0.68, 0.72}, {0.32, 0.72}, {0.2, 0.4}, {0.4, 0.45}, {0.6, 0.45}, {0.5, 0.88}},
         {{0, 1}, {1, 2}, {2, 7}, {7, 3}, {3, 4}, {4, 0}}},  // skull
        {{{0.25, 0.15}, {0.12, 0.5}, {0.25, 0.85}, {0.75, 0.15}, {0.88, 0.5}, {0.75, 0.85}},
         {{0, 1}, {1, 2}, {3, 4}, {4, 5}}},  // crescents
        {{{0.5, 0.1}, {0.5, 0.9}, {0.78, 0.2}, {0.85, 0.45}, {0.5, 0.4}}, {{0, 1}, {0, 2}, {2, 3}, {3, 4}}},  // axe
        {{{0.45, 0.9}, {0.3, 0.5}, {0.15, 0.15}, {0.12, 0.45}, {0.55, 0.9}, {0.7, 0.5}, {0.85, 0.15}, {0.88, 0.45}},
         {{0, 1}, {1, 2}, {1, 3}, {4, 5}, {5, 6}, {5, 7}}},  // antlers
        {{{0.5, 0.2}, {0.25, 0.5}, {0.75, 0.5}, {0.1, 0.7}, {0.9, 0.7}, {0.5, 0.8}},
         {{0, 1}, {0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 5}, {1, 5}, {2, 5}}},  // lotus
    };
}

// WARRIOR PALADIN HUNTER ROGUE PRIEST SHAMAN MAGE WARLOCK DEMONHUNTER DEATHKNIGHT DRUID, then MONK.
const std::vector<QColor> ATLAS_ACCENTS = {QColor("#E06454"), QColor("#F1C75D"), QColor("#72D06C"),
                                           QColor("#A9ADB8"), QColor("#E4EAF2"), QColor("#5F7FE3"),
                                           QColor("#A9BDF2"), QColor("#B18AC0"), QColor("#6FCF4B"),
                                           QColor("#83A9BC"), QColor("#D89A62"), QColor("#7FD6C2")};

QImage affinity_atlas() {
    QImage image = canvas(512, 384);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const auto all = constellations();
    for (int i = 0; i < 12; ++i) {
        // Four columns and three rows, with i / 4 as integer division. Index 6 gives column 2 and
        // row 1, so its cell starts at (256, 128).
        const QRectF cell((i % 4) * 128, (i / 4) * 128, 128, 128);
        QRadialGradient glow(cell.center(), 64);
        glow.setColorAt(0, QColor(40, 60, 110, 200));
        glow.setColorAt(1, QColor(10, 16, 34, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        // A radius of 62 keeps the glow 2 pixels inside the cell, so cutting a cell out of the
        // atlas brings nothing of its neighbours along.
        p.drawEllipse(cell.center(), 62, 62);
        // The seed differs per cell, so no two cells repeat the same background. The 8-pixel inset
        // is more than a star's largest radius of 1.8.
        starfield(p, cell.adjusted(8, 8, -8, -8), 18, 900u + static_cast<std::uint32_t>(i), 0.6);
        // Maps unit coordinates to the middle 100 pixels of the cell, with 14 free on every side,
        // enough for the stars' radius of 6. In the first cell (0.5, 0.12) becomes (64, 26).
        const auto at = [&](QPointF u) { return QPointF(cell.left() + 14 + u.x() * 100, cell.top() + 14 + u.y() * 100); };
        // The first eleven accents are the same colours that class_art gives its emblems. They are
        // written out in both places, so a class colour has to be changed twice.
        QColor line = ATLAS_ACCENTS[static_cast<std::size_t>(i)];
        line.setAlpha(170);
        p.setPen(QPen(line, 2));
        for (const auto& [a, b] : all[static_cast<std::size_t>(i)].lines) {
            p.drawLine(at(all[static_cast<std::size_t>(i)].stars[static_cast<std::size_t>(a)]),
                       at(all[static_cast<std::size_t>(i)].stars[static_cast<std::size_t>(b)]));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(PALE_GOLD);
        // The stars come after the lines so that they cover the joints.
        for (const auto& s : all[static_cast<std::size_t>(i)].stars) p.drawPath(star(at(s), 6));
    }
    return image;
}

// ---- nine-slice frames ----------------------------------------------------------

void corner_ornament(QPainter& p, QPointF c, double r) {
    p.setPen(QPen(GOLD, 2));
    p.setBrush(NAVY);
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(PALE_GOLD);
    p.drawPath(star(c, r * 0.75));
}

// Draws a frame whose corner pieces fit into squares of corner x corner pixels, so that a
// nine-slice cut at that distance does not split an ornament. Each is centred at half of corner
// with radius 0.42 of it plus 1 pixel of stroke: for 48 it reaches 24 + 20.16 + 1, about 45.2.
QImage frame(int w, int h, double corner, double border) {
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, QColor(24, 38, 70, 235));
    fill.setColorAt(1, QColor(10, 16, 34, 235));
    p.setPen(QPen(GOLD, border));
    p.setBrush(fill);
    // Inset by the full border width, of which the stroke uses half outward. At border 3 the gold
    // line covers 1.5 to 4.5 pixels from the edge and is not cut by the picture.
    const QRectF box(border, border, w - 2 * border, h - 2 * border);
    p.drawRoundedRect(box, corner * 0.5, corner * 0.5);
    p.setPen(QPen(QColor(222, 182, 98, 120), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(border * 2, border * 2, -border * 2, -border * 2), corner * 0.35, corner * 0.35);
    const double r = corner * 0.42;
    for (const QPointF c : {QPointF(corner * 0.5, corner * 0.5), QPointF(w - corner * 0.5, corner * 0.5),
                            QPointF(corner * 0.5, h - corner * 0.5), QPointF(w - corner * 0.5, h - corner * 0.5)}) {
        corner_ornament(p, c, r);
    }
    return image;
}

// ---- catalog art ---------------------------------------------------------------

QImage catalog_glass_atlas() {
    // The places and sizes are fixed pixel positions on a 1672 x 941 canvas. Whatever cuts pieces
    // out of this picture depends on them, so moving a rectangle here means changing its user as
    // well.
    QImage image = canvas(1672, 941);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The glass panel behind everything.
    QLinearGradient glass(0, 0, 0, 941);
    glass.setColorAt(0, QColor(30, 52, 92, 210));
    glass.setColorAt(1, QColor(12, 20, 40, 230));
    p.setPen(QPen(GOLD, 4));
    p.setBrush(glass);
    p.drawRoundedRect(QRectF(8, 8, 1656, 925), 28, 28);
    starfield(p, QRectF(30, 30, 1612, 300), 160, 4242u, 0.5);
    // The parchment.
    const QRectF parchment(289, 415, 860, 476);
    QLinearGradient paper(parchment.topLeft(), parchment.bottomRight());
    paper.setColorAt(0, QColor(238, 222, 186));
    paper.setColorAt(1, QColor(212, 188, 142));
    p.setPen(QPen(QColor(140, 104, 52), 3));
    p.setBrush(paper);
    p.drawRect(parchment);
    // Ruled lines over the bookmark and header zones only: the card list
    // below them (from 180 of the 476) rules its own lines between its rows.
    p.setPen(QPen(QColor(150, 116, 64, 110), 2));
    // Three lines, each a ninth of 476 or about 52.9 pixels further down. The last lies 158.7
    // below the parchment's top, inside the 180 limit; a fourth would fall at 211.6, in the card
    // list's zone.
    for (int i = 1; i < 4; ++i) {
        const double y = parchment.top() + i * parchment.height() / 9;
        p.drawLine(QPointF(parchment.left() + 40, y), QPointF(parchment.right() - 40, y));
    }
    // The three glass symbols (39 x 29 each).
    const std::vector<double> xs = {346, 651, 988};
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const QRectF cell(xs[i], 370, 39, 29);
        QLinearGradient g(cell.topLeft(), cell.bottomLeft());
        g.setColorAt(0, QColor(210, 236, 255, 230));
        g.setColorAt(1, QColor(90, 140, 200, 230));
        p.setPen(QPen(GOLD, 1.5));
        p.setBrush(g);
        if (i == 0) {
            // Taking 5 pixels off each side turns the 39 x 29 cell into a 29 x 29 square, so the
            // ellipse becomes a true circle. The star's radius of 14.5 comes from the same height.
            p.drawEllipse(cell.adjusted(5, 0, -5, 0));
        } else if (i == 1) {
            p.drawPolygon(QPolygonF({QPointF(cell.center().x(), cell.top()), cell.bottomRight(), cell.bottomLeft()}));
        } else {
            p.drawPath(star(cell.center(), 14.5, 0.45));
        }
    }
    return image;
}

// A ribbon with a square left end and a point on the right, from x 616 to the tip at 640. The
// dashed stitching keeps 6 pixels from the long edges and ends at 610, before the outline starts
// to narrow.
QImage bookmark_band() {
    QImage image = canvas(640, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, 0, 48);
    band.setColorAt(0, QColor(122, 28, 40));
    band.setColorAt(1, QColor(72, 14, 24));
    QPainterPath path;
    path.moveTo(0, 4);
    path.lineTo(616, 4);
    path.lineTo(640, 24);
    path.lineTo(616, 44);
    path.lineTo(0, 44);
    path.closeSubpath();
    p.setPen(QPen(GOLD, 2));
    p.setBrush(band);
    p.drawPath(path);
    p.setPen(QPen(QColor(222, 182, 98, 140), 1, Qt::DashLine));
    p.drawLine(QPointF(6, 10), QPointF(610, 10));
    p.drawLine(QPointF(6, 38), QPointF(610, 38));
    return image;
}

QImage book_spines() {
    const int w = 600;
    const int h = 300;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const std::vector<QColor> colors = {QColor(22, 36, 78), QColor(104, 24, 40), QColor(18, 92, 96)};
    const double cap = 0.17 * w;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // The spines lie in rows of 100 pixels, each 88 high after a 6-pixel margin: 6 to 94, 106
        // to 194 and 206 to 294. A row can be cut out at multiples of 100 without touching the
        // next spine.
        const QRectF band(0, static_cast<double>(i) * 100 + 6, w, 88);
        QLinearGradient leather(band.topLeft(), band.bottomLeft());
        leather.setColorAt(0, colors[i].lighter(135));
        leather.setColorAt(0.5, colors[i]);
        leather.setColorAt(1, colors[i].darker(160));
        p.setPen(Qt::NoPen);
        p.setBrush(leather);
        p.drawRect(band);
        // End caps of 0.17 of the width at both ends.
        for (const QRectF c : {QRectF(band.left(), band.top(), cap, band.height()),
                               QRectF(band.right() - cap, band.top(), cap, band.height())}) {
            QLinearGradient metal(c.topLeft(), c.bottomLeft());
            metal.setColorAt(0, PALE_GOLD);
            metal.setColorAt(1, QColor(150, 110, 50));
            p.setBrush(metal);
            p.drawRect(c);
            p.setPen(QPen(colors[i].darker(140), 2));
            p.drawLine(QPointF(c.left() + 8, c.center().y()), QPointF(c.right() - 8, c.center().y()));
            // Drops the pen again because the next cap's rectangle must be filled without an
            // outline.
            p.setPen(Qt::NoPen);
        }
        p.setPen(QPen(GOLD, 1.5));
        p.drawLine(QPointF(cap + 10, band.top() + 14), QPointF(w - cap - 10, band.top() + 14));
        p.drawLine(QPointF(cap + 10, band.bottom() - 14), QPointF(w - cap - 10, band.bottom() - 14));
    }
    return image;
}

// A glow that fades to nothing at its own radius, a narrow star and 14 sparks around it. The
// sparks lie 14 to 38 pixels from the centre, inside the glow's 46, and are filled with the star's
// near-white brush, which is still set.
QImage arcane_dust() {
    QImage image = canvas(96, 96);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(QPointF(48, 48), 46);
    glow.setColorAt(0, QColor(190, 150, 255, 230));
    glow.setColorAt(0.6, QColor(110, 70, 220, 150));
    glow.setColorAt(1, QColor(60, 30, 140, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(48, 48), 46, 46);
    p.setBrush(QColor(245, 235, 255));
    p.drawPath(star(QPointF(48, 48), 22, 0.25));
    Lcg rng{77u};
    for (int i = 0; i < 14; ++i) {
        const double a = rng.next() * 2 * M_PI;
        const double d = 14 + rng.next() * 24;
        p.drawEllipse(QPointF(48 + d * std::cos(a), 48 + d * std::sin(a)), 1.5, 1.5);
    }
    return image;
}

// ---- scenes ------------------------------------------------------------------------

void night_sky(QPainter& p, QRectF area, std::uint32_t seed) {
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, DEEP);
    sky.setColorAt(0.7, NAVY);
    sky.setColorAt(1, QColor(40, 54, 90));
    p.fillRect(area, sky);
    starfield(p, area.adjusted(0, 0, 0, -area.height() * 0.35), static_cast<int>(area.width() / 6), seed);
}

// The workshop is drawn at the height the page shows it (420) and much wider
// than any workshop, so that the picture, centred, always reaches both ends;
// the bench and the vessels stand right of the middle, clear of the text
// column on the left at every width from 900 to 1600.
QImage workshop() {
    const double w = 2400, h = 420;
    // Drawn around the middle at x 1200. On a page 900 wide the centred picture shows x 750 to
    // 1650, and 1650 is exactly where the bench ends; moving the bench further right would cut it
    // there.
    QImage image = canvas(static_cast<int>(w), static_cast<int>(h), false);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    night_sky(p, QRectF(0, 0, w, h), 31u);
    // A workbench and three glass vessels on it.
    const double bench = 330;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 38, 22));
    p.drawRect(QRectF(1130, bench, 520, 24));
    p.drawRect(QRectF(1160, bench + 24, 20, h - bench - 24));
    p.drawRect(QRectF(1600, bench + 24, 20, h - bench - 24));
    const std::vector<QColor> liquids = {QColor(90, 200, 240, 200), QColor(230, 170, 80, 200),
                                         QColor(170, 110, 230, 200)};
    for (std::size_t i = 0; i < 3; ++i) {
        const double x = 1240 + static_cast<double>(i) * 150;
        const double top = bench - 120;
        QPainterPath flask;
        flask.moveTo(x - 12, top);
        flask.lineTo(x + 12, top);
        flask.lineTo(x + 12, top + 40);
        // Two mirrored curves from the neck to one point on the bench form the round belly. They
        // swing out to about 46 pixels from x, so the liquid's half-width of 36 stays inside the
        // glass.
        flask.cubicTo(x + 60, top + 60, x + 60, bench, x, bench);
        flask.cubicTo(x - 60, bench, x - 60, top + 60, x - 12, top + 40);
        flask.closeSubpath();
        p.setPen(QPen(QColor(200, 230, 255, 180), 3));
        p.setBrush(QColor(200, 230, 255, 40));
        p.drawPath(flask);
        p.setPen(Qt::NoPen);
        p.setBrush(liquids[i]);
        p.drawEllipse(QPointF(x, bench - 32), 36, 28);
    }
    return image;
}

// Paints the scene from back to front: sky, water, hills, lighthouse, ships, reflections. The
// horizon and horizontal positions scale with the area, but ships and lighthouse have fixed pixel
// sizes: the lamp's top lies 105 pixels above the water. In a 234-pixel picture the water starts
// at 159, which leaves room for it.
void harbour(QPainter& p, QRectF area, std::uint32_t seed, bool lanterns) {
    night_sky(p, area, seed);
    const double water = area.top() + area.height() * 0.68;
    QLinearGradient sea(QPointF(0, water), QPointF(0, area.bottom()));
    sea.setColorAt(0, QColor(20, 40, 74));
    sea.setColorAt(1, QColor(6, 12, 26));
    p.fillRect(QRectF(area.left(), water, area.width(), area.bottom() - water), sea);
    // Hills and a lighthouse on the far shore.
    Lcg rng{seed * 7u + 1u};
    QPainterPath hills;
    hills.moveTo(area.left(), water);
    for (double x = area.left(); x <= area.right(); x += area.width() / 24) {
        // Each point rises 18 pixels plus up to 18% of the area's height above the water; in a
        // 288-pixel scene that is 18 to about 70.
        hills.lineTo(x, water - 18 - rng.next() * area.height() * 0.18);
    }
    // Brings the shore back to the water at the right edge, whether or not the last step of the
    // loop landed exactly on it.
    hills.lineTo(area.right(), water);
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(12, 20, 38));
    p.drawPath(hills);
    const double lx = area.left() + area.width() * 0.72;
    p.setBrush(QColor(180, 170, 150));
    p.drawRect(QRectF(lx, water - 90, 16, 90));
    p.setBrush(PALE_GOLD);
    p.drawEllipse(QPointF(lx + 8, water - 96), 9, 9);
    // Ships at anchor, right of the bridge's text panel and of the Spy
    // Reports button (the strip's x 516 to 772 of 1900), so that neither
    // covers a ship.
    for (const double at : {0.45, 0.58, 0.83, 0.95}) {
        // On a 1900-pixel picture the first ship stands at 855 and its hull runs from 815 to 895,
        // to the right of the 772 named above. The hull is 80 pixels wide at any picture width.
        const double x = area.left() + area.width() * at;
        QPainterPath hull;
        hull.moveTo(x - 40, water + 6);
        hull.lineTo(x + 40, water + 6);
        hull.lineTo(x + 28, water + 20);
        hull.lineTo(x - 28, water + 20);
        hull.closeSubpath();
        p.setBrush(QColor(40, 28, 20));
        p.drawPath(hull);
        p.setPen(QPen(QColor(90, 70, 50), 3));
        p.drawLine(QPointF(x, water + 6), QPointF(x, water - 50));
        // Only the mast is a stroke; the sail, the lantern and the next hull are filled without an
        // outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 214, 196, 200));
        p.drawPolygon(QPolygonF({QPointF(x + 2, water - 48), QPointF(x + 30, water - 4), QPointF(x + 2, water - 4)}));
        // The lanterns take no random numbers, so switching them on or off leaves the reflections
        // where they are.
        if (lanterns) {
            p.setBrush(QColor(255, 200, 110, 220));
            p.drawEllipse(QPointF(x - 30, water + 2), 3, 3);
        }
    }
    // Reflections.
    p.setPen(QPen(QColor(246, 223, 164, 60), 2));
    for (int i = 0; i < 30; ++i) {
        // Starts 24 pixels below the waterline, under the hulls, which end at 20, and stops 4
        // pixels above the bottom. A streak is 20 to 60 pixels long and may run past the right
        // edge, where the picture cuts it.
        const double y = water + 24 + rng.next() * (area.bottom() - water - 28);
        const double x = area.left() + rng.next() * area.width();
        p.drawLine(QPointF(x, y), QPointF(x + 20 + rng.next() * 40, y));
    }
}

QImage silent_harbor() {
    QImage image = canvas(1920, 288, false);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    harbour(p, QRectF(0, 0, 1920, 288), 1201u, true);
    p.setPen(QPen(GOLD, 3));
    p.setBrush(Qt::NoBrush);
    // The frame encloses 1900 x 234 pixels, the size of the picture that mira_panorama draws. The
    // scene itself covers the whole canvas, so it continues outside the gold line.
    p.drawRect(QRectF(10, 44, 1900, 234));
    return image;
}

QImage mira_panorama() {
    QImage image = canvas(1900, 234, false);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    harbour(p, QRectF(0, 0, 1900, 234), 555u, false);
    return image;
}

}  // namespace

// The statistics room behind the Tournament Lab's banner: a long vaulted hall
// with arched windows on a night sky, chart boards with bars and lines between
// them, lanterns, and a map table in front. Wide and low; the left half stays
// dark enough for the banner's text.
QImage statistics_room() {
    const int w = 1600, h = 420;
    QImage image = canvas(w, h, false);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, 0, h);
    wall.setColorAt(0, QColor(18, 30, 44));
    wall.setColorAt(0.75, QColor(30, 44, 58));
    wall.setColorAt(1, QColor(12, 20, 30));
    p.fillRect(QRectF(0, 0, w, h), wall);
    // Arched windows with the night outside.
    for (int i = 0; i < 6; ++i) {
        // Windows are 110 wide and repeat every 260 pixels. The first ends at 200 and the next
        // starts at 350, and the chart board from 222 to 330 stands between them; change both
        // loops together.
        const double x = 90 + i * 260.0;
        QPainterPath arch;
        arch.moveTo(x, 300);
        arch.lineTo(x, 120);
        // Starts at 180 degrees, the point (x, 120) where the path already is, and sweeps by -180
        // over the top to the right side. A positive sweep would bend the arch downward.
        arch.arcTo(QRectF(x, 60, 110, 120), 180, -180);
        arch.lineTo(x + 110, 300);
        arch.closeSubpath();
        p.save();
        p.setClipPath(arch);
        night_sky(p, QRectF(x, 60, 110, 240), 101u + static_cast<std::uint32_t>(i));
        // Lifts the arch's clip, which would otherwise cut off the outer half of the frame's
        // stroke and everything drawn later.
        p.restore();
        p.setPen(QPen(QColor(120, 98, 60), 5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arch);
        p.setPen(QPen(QColor(90, 74, 48), 3));
        p.drawLine(QPointF(x + 55, 64), QPointF(x + 55, 300));
        p.drawLine(QPointF(x, 190), QPointF(x + 110, 190));
    }
    // Chart boards between the windows: bars, a rising line and a frame.
    Lcg random{77u};
    for (int i = 0; i < 5; ++i) {
        const QRectF board(222 + i * 260.0, 110, 108, 150);
        p.setPen(QPen(QColor(160, 128, 72), 3));
        p.setBrush(QColor(22, 44, 52));
        p.drawRoundedRect(board, 6, 6);
        p.setPen(Qt::NoPen);
        for (int bar = 0; bar < 5; ++bar) {
            // Between 20 and 100 pixels. The first number from seed 77 is about 0.2659, so the
            // first bar is 41.3 high and, standing on y 246, starts near y 204.7. The tallest bar
            // still stays 36 pixels below the board's top.
            const double height = 20 + random.next() * 80;
            p.setBrush(bar % 2 == 0 ? QColor(66, 136, 122) : QColor(205, 177, 122));
            p.drawRect(QRectF(board.left() + 12 + bar * 18, board.bottom() - 14 - height, 11, height));
        }
        QPainterPath line;
        line.moveTo(board.left() + 10, board.top() + 60);
        for (int k = 1; k <= 6; ++k) {
            // Climbs 6 pixels per step with a zigzag of +10 or -4 on top. From y 170 the points go
            // 160, 168, 148, 156, 136, 144, so the line rises overall while every second step
            // falls back.
            line.lineTo(board.left() + 10 + k * 15, board.top() + 60 - k * 6 + (k % 2 == 0 ? 10 : -4));
        }
        p.setPen(QPen(QColor(220, 163, 149), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
    }
    // Lanterns with their glow.
    for (int i = 0; i < 7; ++i) {
        const QPointF c(60 + i * 250.0, 70);
        QRadialGradient glow(c, 90);
        glow.setColorAt(0, QColor(255, 200, 120, 120));
        glow.setColorAt(1, QColor(255, 200, 120, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 90, 90);
        p.setPen(QPen(QColor(90, 70, 40), 2));
        p.drawLine(QPointF(c.x(), 0), QPointF(c.x(), c.y() - 14));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 214, 140));
        p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 14, 16, 26), 4, 4);
    }
    // Floor and the map table with tokens on it.
    p.fillRect(QRectF(0, 300, w, 120), QColor(24, 18, 16));
    p.setPen(QPen(QColor(60, 44, 30), 2));
    for (int i = 0; i < 16; ++i) p.drawLine(QPointF(i * 110.0, 300), QPointF(i * 140.0 - 200, h));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 46, 26));
    QPainterPath table;
    table.moveTo(300, 330);
    table.lineTo(1300, 330);
    table.lineTo(1420, 400);
    table.lineTo(180, 400);
    table.closeSubpath();
    p.drawPath(table);
    p.setBrush(QColor(196, 170, 118));
    QPainterPath map;
    map.moveTo(360, 336);
    map.lineTo(1240, 336);
    map.lineTo(1330, 392);
    map.lineTo(270, 392);
    map.closeSubpath();
    p.drawPath(map);
    for (int i = 0; i < 14; ++i) {
        p.setBrush(i % 3 == 0 ? QColor(131, 204, 184) : i % 3 == 1 ? QColor(215, 167, 176) : QColor(60, 90, 120));
        // Keeps the tokens on the map: x lies between 420 and 1246 and y between 350 and 384,
        // while at y 350 the slanted map reaches from 337 to 1262.
        p.drawEllipse(QPointF(420 + i * 62.0 + random.next() * 20, 350 + random.next() * 34), 7, 5);
    }
    // Darkens the left side under the text.
    QLinearGradient shade(0, 0, w, 0);
    shade.setColorAt(0, QColor(6, 14, 22, 150));
    shade.setColorAt(0.5, QColor(6, 14, 22, 40));
    shade.setColorAt(1, QColor(6, 14, 22, 0));
    // Comes last because it has to darken the finished scene. The alpha falls from 150 at the left
    // edge to 40 in the middle and 0 on the right, about 95 a quarter of the way across.
    p.fillRect(QRectF(0, 0, w, h), shade);
    return image;
}

int main(int argc, char** argv) {
    // Created before the arguments are counted: Qt takes its own options out of argc and argv
    // here, so they can be given along with the folder.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: shell_art <assets folder>\n");
        return 2;
    }
    // The command line arrives in the system's local encoding, so it is decoded that way to keep
    // folder names with other than ASCII letters intact.
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = save(opponent_mix_glass(), out, "opponent_mix_glass.png");
    // The save stands to the left of && on purpose here and in the lines below: it runs even after
    // an earlier failure, so one bad file does not hold back the others, and ok stays false once
    // it has become false. Writing ok first would skip the remaining pictures.
    for (const auto& art : class_art()) ok = save(class_icon(art), out, QString("class_icons/") + art.file) && ok;
    ok = save(affinity_atlas(), out, "astral_zodiac/affinity-atlas.png") && ok;
    ok = save(frame(256, 256, 48, 3), out, "card_vault/vault_frame.png") && ok;
    ok = save(frame(192, 64, 28, 2), out, "card_vault/vault_button.png") && ok;
    ok = save(catalog_glass_atlas(), out, "catalog_glass_atlas.png") && ok;
    ok = save(bookmark_band(), out, "catalog_bookmark_band.png") && ok;
    ok = save(book_spines(), out, "catalog_book_spines.png") && ok;
    ok = save(arcane_dust(), out, "arcane_dust.png") && ok;
    ok = save(workshop(), out, "derazaz_glass_installed.png") && ok;
    ok = save(silent_harbor(), out, "advisor_silent_harbor_reference.png") && ok;
    ok = save(mira_panorama(), out, "advisor_mira_panorama.png") && ok;
    ok = save(statistics_room(), out, "advisor_statistics_room.png") && ok;
    return ok ? 0 : 1;
}
