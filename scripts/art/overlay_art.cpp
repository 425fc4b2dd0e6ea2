// Draws the overlay panels' artwork with QPainter only (no outside images or
// fonts): the night panel skin, the reference sheet whose pieces dress the
// panels, the header picture, the mana crystal and the card popup's navy
// related-cards frame. Deterministic: the same
// build of Qt writes the same files.
//
//   overlay_art <assets folder>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The translucent tones are written out where they are drawn and do not follow these constants.
// The title rules in navy_frame, for example, repeat GOLD's 199, 164, 106 with alpha 200, and the
// bottom strips of the reference sheet repeat NIGHT's numbers with alpha 0. A change to the
// palette has to be carried to those literals too.
const QColor NIGHT(5, 22, 28);
const QColor DEEP(3, 13, 18);
const QColor TEAL(14, 52, 60);
const QColor GOLD(199, 164, 106);
const QColor PALE_GOLD(236, 214, 160);
const QColor BRONZE(119, 99, 63);

// A linear congruential generator that relies on unsigned 32-bit wraparound as its modulus. The
// sequence depends on nothing but the starting state, which is what makes the grain the same on
// each run. Any seed works, zero included: state 0 steps to 1013904223, whose upper 24 bits are
// 3960563, and next() returns about 0.236.
struct Lcg {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits because in a generator with a power-of-two modulus they repeat
        // after short cycles. The 24 bits left are divided by 2^24, so the result can be 0 but
        // stays below 1.
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

// Faint seeded grain over a rectangle.
void grain(QPainter& p, const QRectF& area, std::uint32_t seed, int count, int alpha) {
    // The generator is local, so a call's dots depend on its seed and not on earlier calls. Each
    // dot takes three draws in the order x, y, alpha; adding or moving a draw shifts every later
    // dot.
    Lcg rng{seed};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const double x = area.left() + rng.next() * area.width();
        const double y = area.top() + rng.next() * area.height();
        // next() stays below 1 and the cast truncates, so a positive alpha is an exclusive upper
        // limit: 60 gives dots with alpha 0 to 59.
        const int a = static_cast<int>(rng.next() * alpha);
        p.setBrush(QColor(220, 236, 230, a));
        p.drawEllipse(QPointF(x, y), 0.6, 0.6);
    }
}

// Draws the line in gold, then a translucent highlight one pixel lower at half the width, which
// makes it look raised. The default 1.4 gives a highlight 0.7 wide. The highlight's pen stays set
// on the painter, so callers choose a new pen before the next outline.
void gold_rule(QPainter& p, QPointF a, QPointF b, double width = 1.4) {
    p.setPen(QPen(GOLD, width));
    p.drawLine(a, b);
    p.setPen(QPen(QColor(255, 238, 190, 70), width * 0.5));
    p.drawLine(a + QPointF(0, 1), b + QPointF(0, 1));
}

// A header band: teal sky with a wave line and a gold bottom edge.
void header_band(QPainter& p, const QRectF& band, std::uint32_t seed) {
    QLinearGradient sky(band.topLeft(), band.bottomLeft());
    sky.setColorAt(0, QColor(24, 74, 82));
    sky.setColorAt(0.6, TEAL);
    sky.setColorAt(1, QColor(8, 30, 36));
    p.fillRect(band, sky);
    QPainterPath wave;
    // The dark area's upper edge starts at 30% of the band's height above the bottom and then
    // swings by up to 8% either way, so it stays between 22% and 38%. In a 190-pixel band the
    // first step gives 0.3 + 0.08 * sin(1.3), about 0.377, or 71.6 pixels above the bottom edge.
    wave.moveTo(band.left(), band.bottom() - band.height() * 0.3);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        const double x = band.left() + band.width() * i / steps;
        const double y = band.bottom() - band.height() * (0.3 + 0.08 * std::sin(i * 1.3));
        wave.lineTo(x, y);
    }
    // Runs down to the two bottom corners so that the open wave line becomes a closed area that
    // can be filled.
    wave.lineTo(band.bottomRight());
    wave.lineTo(band.bottomLeft());
    wave.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(4, 20, 26, 190));
    p.drawPath(wave);
    // One dot per 60 square pixels keeps the density equal for bands of different sizes: 360 x 190
    // gets 1140 dots, 900 x 400 gets 6000. The grain goes over sky and wave alike, and the gold
    // rule comes last so that no dot falls on it.
    grain(p, band, seed, static_cast<int>(band.width() * band.height() / 60), 60);
    gold_rule(p, band.bottomLeft() - QPointF(0, 1), band.bottomRight() - QPointF(0, 1));
}

// The diagonal fill and grain that lie under a whole panel. At one dot per 90 square pixels and a
// lower alpha the grain is calmer than a header's; a 360 x 720 panel gets 2880 dots. It paints
// square corners, so a rounded panel needs its clip set before the call.
void body(QPainter& p, const QRectF& rect, std::uint32_t seed) {
    QLinearGradient fill(rect.topLeft(), rect.bottomRight());
    fill.setColorAt(0, QColor(9, 33, 38));
    fill.setColorAt(0.55, NIGHT);
    fill.setColorAt(1, QColor(5, 18, 25));
    p.fillRect(rect, fill);
    grain(p, rect, seed, static_cast<int>(rect.width() * rect.height() / 90), 40);
}

// The shape is designed around the origin in units where a size of 24 is drawn at scale 1, then
// moved to c and scaled. The pen scales along with it: size 34 turns the 1.8 stroke into 2.55. The
// save and restore pair gives the caller back its transform, pen and brush.
void anchor(QPainter& p, QPointF c, double size, const QColor& colour) {
    p.save();
    p.translate(c);
    p.scale(size / 24.0, size / 24.0);
    QPen pen(colour, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, -8), 2.5, 2.5);
    p.drawLine(QPointF(0, -5.5), QPointF(0, 10));
    p.drawLine(QPointF(-5, -1), QPointF(5, -1));
    // Both curves share the point (0, 10), where the shank ends, so the arms join it without a
    // gap.
    QPainterPath arms(QPointF(-9, 3));
    arms.cubicTo(QPointF(-8, 11), QPointF(-2, 12), QPointF(0, 10));
    arms.cubicTo(QPointF(2, 12), QPointF(8, 11), QPointF(9, 3));
    p.drawPath(arms);
    p.restore();
}

// The skin: a 24-pixel transparent margin, then a panel with a 190-pixel
// header band and 24-pixel borders.
QImage night_skin() {
    constexpr int margin = 24;
    constexpr int w = 360;
    constexpr int h = 720;
    QImage image(w + 2 * margin, h + 2 * margin, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(margin, margin, w, h);
    QPainterPath outline;
    outline.addRoundedRect(panel, 22, 22);
    // The clip cuts the square corners of the body and the header band to the panel's rounded
    // outline. It is switched off again before the borders so that their strokes are not cut.
    p.setClipPath(outline);
    body(p, panel, 11);
    header_band(p, QRectF(margin, margin, w, 190), 12);
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so a width of 6 inset by 3 fills exactly the outer 6 pixels
    // of the panel and covers the clipped edge. The gold line inset by 8 then covers 6.8 to 9.2,
    // and the faint one inset by 16 covers 15.4 to 16.6, well inside the 24-pixel border.
    p.setPen(QPen(BRONZE, 6));
    p.drawRoundedRect(panel.adjusted(3, 3, -3, -3), 20, 20);
    p.setPen(QPen(GOLD, 2.4));
    p.drawRoundedRect(panel.adjusted(8, 8, -8, -8), 16, 16);
    p.setPen(QPen(QColor(241, 220, 166, 60), 1.2));
    p.drawRoundedRect(panel.adjusted(16, 16, -16, -16), 10, 10);
    return image;
}

// Reuses the band at full picture size and sets the moon on top of its grain. The wave reaches at
// most 38% of 400 above the bottom, which is y 248, while the moon ends at y 180, so the two do
// not touch.
QImage header_picture() {
    QImage image(900, 400, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    header_band(p, QRectF(0, 0, 900, 400), 21);
    QRadialGradient moon(QPointF(690, 110), 70);
    moon.setColorAt(0, QColor(250, 240, 210, 230));
    // The glow reaches alpha 0 at radius 70, the same radius as the ellipse below, so the moon has
    // no hard rim. Change both radii together.
    moon.setColorAt(1, QColor(250, 240, 210, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(moon);
    p.drawEllipse(QPointF(690, 110), 70, 70);
    return image;
}

// The outline is mirrored about x 64: the upper shoulders lie 54 pixels from it and the lower ones
// 48. The facet lines meet at (40, 64) and (88, 64) and stop 4 pixels short of the top and bottom
// tips, pale above and dark below, which gives the flat fill its cut look.
QImage mana_crystal() {
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath gem;
    gem.moveTo(64, 4);
    gem.lineTo(118, 36);
    gem.lineTo(112, 100);
    gem.lineTo(64, 124);
    gem.lineTo(16, 100);
    gem.lineTo(10, 36);
    gem.closeSubpath();
    QLinearGradient fill(QPointF(10, 4), QPointF(118, 124));
    fill.setColorAt(0, QColor(0xbf, 0xe8, 0xff));
    fill.setColorAt(0.35, QColor(0x4b, 0x9e, 0xd6));
    fill.setColorAt(0.7, QColor(0x14, 0x50, 0x83));
    fill.setColorAt(1, QColor(0x8b, 0xbf, 0xe7));
    p.setBrush(fill);
    p.setPen(QPen(QColor(0xac, 0xd7, 0xef), 3));
    p.drawPath(gem);
    p.setPen(QPen(QColor(224, 247, 255, 150), 2));
    p.drawLine(QPointF(64, 8), QPointF(40, 64));
    p.drawLine(QPointF(64, 8), QPointF(88, 64));
    p.setPen(QPen(QColor(8, 40, 80, 120), 2));
    p.drawLine(QPointF(40, 64), QPointF(64, 120));
    p.drawLine(QPointF(88, 64), QPointF(64, 120));
    return image;
}

// The reference sheet: each piece at its place on the 1672 x 941 canvas.
QImage reference_sheet() {
    QImage image(1672, 941, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Banners.
    header_band(p, QRectF(2, 30, 330, 97), 31);
    header_band(p, QRectF(1338, 12, 330, 115), 32);
    // Edge strips.
    const auto strip = [&](const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, BRONZE);
        g.setColorAt(0.5, PALE_GOLD);
        g.setColorAt(1, BRONZE);
        p.fillRect(r, g);
    };
    strip(QRectF(2, 132, 10, 588));
    strip(QRectF(326, 132, 4, 588));
    strip(QRectF(1338, 128, 9, 530));
    strip(QRectF(1658, 128, 9, 530));
    // Bottom strips.
    const auto bottom = [&](const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        // Starts fully transparent, so the strip fades in from its top edge instead of beginning
        // with a visible line.
        g.setColorAt(0, QColor(5, 22, 28, 0));
        g.setColorAt(0.7, QColor(12, 40, 46, 220));
        g.setColorAt(1, BRONZE);
        p.fillRect(r, g);
        gold_rule(p, QPointF(r.left(), r.bottom() - 2), QPointF(r.right(), r.bottom() - 2));
    };
    bottom(QRectF(2, 720, 330, 40));
    bottom(QRectF(1338, 658, 329, 40));
    // Lower backdrop: a misty harbour.
    {
        const QRectF r(1351, 515, 300, 145);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(8, 32, 40));
        g.setColorAt(1, QColor(24, 70, 74));
        p.fillRect(r, g);
        grain(p, r, 41, 900, 90);
    }
    // Ornament: a gold ring with an anchor.
    {
        // This piece overlaps the left banner, which begins at y 30, so it has to be drawn after
        // it.
        const QRectF r(7, 4, 55, 58);
        QRadialGradient g(r.center(), 29);
        g.setColorAt(0, TEAL);
        g.setColorAt(1, DEEP);
        p.setBrush(g);
        p.setPen(QPen(GOLD, 3));
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        anchor(p, r.center(), 34, PALE_GOLD);
    }
    // Emblem backdrop.
    {
        const QRectF r(23, 128, 70, 68);
        // The corners lie about 49 pixels from the centre, beyond the gradient's radius of 36.
        // Past its last stop the gradient continues in DEEP, so the square is filled right into
        // its corners.
        QRadialGradient g(r.center(), 36);
        g.setColorAt(0, QColor(30, 80, 88));
        g.setColorAt(1, DEEP);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRect(r);
    }
    // Section and estimated-deck marks.
    {
        const QRectF r(17, 557, 27, 27);
        p.setBrush(QColor(10, 34, 43));
        p.setPen(QPen(GOLD, 1.5));
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        anchor(p, r.center(), 18, PALE_GOLD);
    }
    {
        // The mark's piece reaches 4 pixels into the lower backdrop's; the
        // diamond ends above it, so the backdrop carries no part of it.
        const QRectF r(1360, 494, 24, 20);
        QPainterPath diamond;
        diamond.moveTo(r.center().x(), r.top() + 1);
        diamond.lineTo(r.right() - 1, r.center().y());
        diamond.lineTo(r.center().x(), r.bottom() - 1);
        diamond.lineTo(r.left() + 1, r.center().y());
        diamond.closeSubpath();
        p.setBrush(QColor(40, 58, 70));
        // Half of the 1.4 stroke falls outside the path: the lowest point at 513 grows to 513.7,
        // still above the backdrop's top at 515.
        p.setPen(QPen(QColor(170, 200, 210), 1.4));
        p.drawPath(diamond);
    }
    return image;
}


// The framed related-cards layout of the card popup: a navy plate with a
// gold double border, a medallion at the top, a recess for the card, a
// cartouche for the title line near design height 478 and a well for the
// related cards from design height 519. The design frame (952 x 1284) sits
// at (36, 106) of the picture.
QImage navy_frame() {
    constexpr int w = 988;
    constexpr int h = 1390;
    constexpr double ox = 36;
    constexpr double oy = 106;
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // In design units the plate runs from 3 to 949 across, so its middle is 476, half of the 952
    // design width. The medallion, recess, cartouche and well are centred on that same 476.
    const QRectF plate(ox + 3, oy + 20, 946, 1261);
    QLinearGradient fill(plate.topLeft(), plate.bottomRight());
    fill.setColorAt(0, QColor(12, 28, 54));
    fill.setColorAt(0.5, QColor(8, 20, 40));
    fill.setColorAt(1, QColor(5, 14, 30));
    p.setBrush(fill);
    p.setPen(QPen(GOLD, 3));
    p.drawRoundedRect(plate, 18, 18);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(222, 193, 131, 120), 1.4));
    p.drawRoundedRect(plate.adjusted(10, 10, -10, -10), 12, 12);
    // Corner scrolls.
    for (int corner = 0; corner < 4; ++corner) {
        const bool right = corner % 2 == 1;
        const bool bottom = corner >= 2;
        p.save();
        p.translate(right ? plate.right() : plate.left(), bottom ? plate.bottom() : plate.top());
        p.scale(right ? -1 : 1, bottom ? -1 : 1);
        QPainterPath curl(QPointF(14, 74));
        curl.cubicTo(QPointF(14, 36), QPointF(36, 14), QPointF(74, 14));
        curl.moveTo(QPointF(26, 56));
        curl.cubicTo(QPointF(26, 38), QPointF(38, 26), QPointF(56, 26));
        curl.cubicTo(QPointF(42, 32), QPointF(34, 40), QPointF(36, 48));
        QPen pen(QColor(189, 160, 104), 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawPath(curl);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(224, 196, 140));
        p.drawEllipse(QPointF(36, 48), 3.5, 3.5);
        // Also brings back the empty brush set before the loop. Without it the next corner's open
        // curves would be filled with the dot's colour.
        p.restore();
    }
    // The medallion over the top edge.
    const QPointF medal(ox + 476, oy + 25);
    p.setBrush(QColor(12, 32, 53));
    p.setPen(QPen(QColor(214, 182, 121), 3));
    p.drawEllipse(medal, 23, 23);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(138, 120, 78), 1.4));
    p.drawEllipse(medal, 19, 19);
    anchor(p, medal, 28, QColor(232, 205, 146));
    // The card's recess.
    const QRectF card(ox + 327, oy + 78, 298, 394);
    QRadialGradient glow(card.center(), 260);
    glow.setColorAt(0, QColor(34, 62, 98, 150));
    glow.setColorAt(1, QColor(6, 16, 32, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    // The glow area reaches design height 502 and so runs under the title cartouche, which starts
    // at 476. The recess and the cartouche are therefore drawn after it.
    p.drawRoundedRect(card.adjusted(-40, -30, 40, 30), 30, 30);
    p.setBrush(QColor(4, 12, 26, 120));
    p.setPen(QPen(QColor(185, 157, 97, 150), 1.4));
    p.drawRoundedRect(card, 10, 10);
    // The title cartouche with its rules and diamonds.
    const double title_y = oy + 492;
    p.setPen(QPen(QColor(199, 164, 106, 200), 1.6));
    p.drawLine(QPointF(ox + 60, title_y), QPointF(ox + 170, title_y));
    p.drawLine(QPointF(ox + 782, title_y), QPointF(ox + 892, title_y));
    const QRectF cartouche(ox + 175, oy + 476, 602, 32);
    p.setBrush(QColor(14, 34, 62, 200));
    p.drawRoundedRect(cartouche, 16, 16);
    for (const double x : {ox + 60.0, ox + 892.0}) {
        QPainterPath diamond(QPointF(x, title_y - 6));
        diamond.lineTo(x + 6, title_y);
        diamond.lineTo(x, title_y + 6);
        diamond.lineTo(x - 6, title_y);
        diamond.closeSubpath();
        p.setBrush(QColor(215, 185, 120));
        p.setPen(Qt::NoPen);
        p.drawPath(diamond);
    }
    // The cards' well and the note band.
    const QRectF well(ox + 28, oy + 524, 896, 712);
    p.setBrush(QColor(3, 10, 22, 110));
    p.setPen(QPen(QColor(185, 157, 97, 110), 1.2));
    p.drawRoundedRect(well, 12, 12);
    gold_rule(p, QPointF(ox + 120, oy + 1242), QPointF(ox + 832, oy + 1242), 1.0);
    return image;
}

// Writes PNG data and reports a failure on stderr. QImage does not create folders, so the target
// folder has to exist already.
bool save(const QImage& image, const std::string& folder, const char* name) {
    const std::string path = folder + "/" + name;
    if (!image.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Counted before Qt has seen the arguments, so options meant for Qt itself count too and lead
    // to the usage message.
    if (argc != 2) {
        std::fprintf(stderr, "usage: overlay_art <assets folder>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::string folder = argv[1];
    // The && chain stops at the first failure: later pictures are neither drawn nor written, while
    // files already written stay in place. Exit code 1 means a failed write, 2 a wrong call.
    const bool ok = save(night_skin(), folder, "tracker_standard_night_skin.png") &&
                    save(reference_sheet(), folder, "overlay_lodge_reference.png") &&
                    save(header_picture(), folder, "overlay_captains_lodge_header.png") &&
                    save(mana_crystal(), folder, "hearthstone_mana_crystal.png") &&
                    save(navy_frame(), folder, "overlay_related_navy_frame.png");
    return ok ? 0 : 1;
}
