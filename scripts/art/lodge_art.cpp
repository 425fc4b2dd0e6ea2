// Draws the lodge's pictures with QPainter only (no outside images or fonts).
// The welcome dialog's picture is a lantern-lit lodge hall at night. The
// left third stays dim, where the dialog lays its text column; the right two thirds carry the light of
// the hearth, the hanging lanterns and the tall windows. The help book's six
// story pictures follow (story_*.png). Deterministic: the same build of Qt
// writes the same files.
//
//   lodge_art <assets folder>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Many positions further down are literal pixels laid out for this size, such as the windows, the
// chimney and the table. Changing the size stretches the wall, the floor fill and the grading but
// leaves those where they are.
constexpr int HALL_W = 1920;
constexpr int HALL_H = 1080;
// Where the far wall meets the floor.
constexpr double FLOOR_Y = 760;

// These shades are shared by the hall and, for some, by the story pictures, so a change here shows
// in several files. The drawing code takes variants with lighter() and darker(), whose argument is
// a percentage: STONE.lighter(125) raises its strongest channel from 52 to 65, and darker(120)
// divides by 1.2.
const QColor NIGHT(6, 11, 24);
const QColor STONE(30, 36, 52);
const QColor STONE_DARK(17, 21, 34);
const QColor TIMBER(58, 38, 26);
const QColor TIMBER_DARK(30, 20, 15);
const QColor EMBER(255, 178, 92);
const QColor FLAME(255, 220, 150);
const QColor GLASS(40, 62, 104);

// A small linear congruential generator, so every speck lands in the same
// place on every run.
struct LodgeLcg {
    // The whole generator is this one number. Each picture seeds its own instance and passes it by
    // reference, so one more or one fewer draw in an early step moves all the random detail
    // painted after it in that picture.
    std::uint32_t state;
    // Returns a value from 0 up to but not including 1, so next() * n truncated to an int stays
    // within 0 to n - 1.
    double next() {
        // The unsigned product wraps at 32 bits, which is the generator's modulus. The multiplier
        // is one more than a multiple of 4 and the increment is odd, so the state runs through all
        // 2^32 values before it repeats.
        state = state * 1664525u + 1013904223u;
        // The low bits of a generator with a power-of-two modulus repeat after short cycles, so
        // the bottom eight are dropped. The 24 bits left are divided by 2^24, which makes the
        // largest result 16777215 / 16777216.
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

// Paints a soft round light over what is already there. It uses fillRect alone, so the caller's
// pen and brush stay as they were. The centre is in the painter's current coordinates, and any
// transform, clip or opacity in force applies to it.
void glow(QPainter& p, QPointF at, double radius, QColor colour, int alpha) {
    QRadialGradient light(at, radius);
    QColor inner = colour;
    inner.setAlpha(alpha);
    QColor middle = colour;
    // A third of the strength at 35 percent of the radius gives a bright core with a long faint
    // skirt. An alpha of 120 falls to 40 there, and 200 falls to 66 by integer division.
    middle.setAlpha(alpha / 3);
    QColor outer = colour;
    outer.setAlpha(0);
    light.setColorAt(0, inner);
    light.setColorAt(0.35, middle);
    light.setColorAt(1, outer);
    // The square's corners lie outside the circle. The gradient repeats its last stop there, which
    // is fully transparent, so no square edge shows.
    p.fillRect(QRectF(at.x() - radius, at.y() - radius, radius * 2, radius * 2), light);
}

// The back wall: stone courses with uneven joints, lit from the right.
void wall(QPainter& p, LodgeLcg& random) {
    QLinearGradient base(0, 0, HALL_W, 0);
    base.setColorAt(0, STONE_DARK.darker(140));
    base.setColorAt(0.4, STONE_DARK);
    base.setColorAt(1, STONE);
    p.fillRect(QRectF(0, 0, HALL_W, FLOOR_Y), base);

    // The stones have no outline. The base wall showing through the gaps between them makes the
    // joints.
    p.setPen(Qt::NoPen);
    double y = 0;
    int course = 0;
    // Courses are 46 to 62 pixels high, and the last one usually runs past FLOOR_Y. The overhang
    // is hidden because floor_planks later fills everything below that line with an opaque colour.
    while (y < FLOOR_Y) {
        const double height = 46 + random.next() * 16;
        // Odd courses start 40 to 80 pixels outside the left edge, so their upright joints do not
        // line up with those of the even courses.
        double x = (course % 2 == 0) ? 0 : -40 - random.next() * 40;
        while (x < HALL_W) {
            const double width = 90 + random.next() * 70;
            const double shade = random.next();
            // The clamp matters for the first stone of an odd course, where x is negative and
            // would otherwise give a negative light.
            const double light = std::clamp(x / HALL_W, 0.0, 1.0);
            // The factor runs from 92 to 131. Under 100, lighter() darkens, so the dimmest stones
            // on the left come out a little below STONE and the brightest on the right well above
            // it.
            QColor block = STONE.lighter(92 + static_cast<int>(shade * 22 + light * 18));
            // Stones on the left are also more transparent, with alpha from 70 at the left edge to
            // 159 at the right, so the dark base swallows them where the dialog's text lies.
            block.setAlpha(70 + static_cast<int>(light * 90));
            p.setBrush(block);
            // The 3 pixel inset on each side leaves a joint 6 pixels wide between neighbours.
            p.drawRoundedRect(QRectF(x + 3, y + 3, width - 6, height - 6), 5, 5);
            x += width;
        }
        y += height;
        ++course;
    }
    // Specks of grit over the stones.
    for (int i = 0; i < 2600; ++i) {
        const QPointF at(random.next() * HALL_W, random.next() * FLOOR_Y);
        const int alpha = 10 + static_cast<int>(random.next() * 30);
        // The pale grit gets half the alpha of the dark grit, because light specks stand out more
        // on this dark wall.
        p.setBrush(random.next() < 0.5 ? QColor(0, 0, 0, alpha) : QColor(255, 230, 190, alpha / 2));
        const double size = 0.6 + random.next() * 1.6;
        // This overload takes radii, not a width and height, so the specks are about 1.2 to 4.4
        // pixels across.
        p.drawEllipse(at, size, size);
    }
}

// Tall arched windows onto the night, with a few stars and mullions.
void windows(QPainter& p, LodgeLcg& random) {
    const double lefts[] = {760, 1540};
    for (const double left : lefts) {
        const QRectF frame(left, 196, 190, 360);
        QPainterPath arch;
        arch.moveTo(frame.left(), frame.bottom());
        arch.lineTo(frame.left(), frame.top() + 95);
        // The arc starts at the left (180 degrees) and sweeps clockwise over the top to the right.
        // Its box is 190 pixels square, the same as the frame's width, so the curve has a radius
        // of 95 and meets both straight sides at top + 95.
        arch.arcTo(QRectF(frame.left(), frame.top(), frame.width(), 190), 180, -180);
        arch.lineTo(frame.right(), frame.bottom());
        arch.closeSubpath();
        p.fillPath(arch, TIMBER_DARK);
        const QPainterPath pane = arch.translated(0, 0);
        QTransform inset;
        // QTransform applies the call made last to the point first, so these three lines move the
        // centre to the origin, shrink, and move back. The glass shrinks evenly toward the middle
        // and leaves a wooden border of about 11 pixels at the sides and 13 at the top and bottom.
        inset.translate(frame.center().x(), frame.center().y());
        inset.scale(0.88, 0.93);
        inset.translate(-frame.center().x(), -frame.center().y());
        const QPainterPath glass = inset.map(pane);
        QLinearGradient sky(0, frame.top(), 0, frame.bottom());
        sky.setColorAt(0, NIGHT);
        sky.setColorAt(0.7, GLASS);
        sky.setColorAt(1, QColor(74, 70, 110));
        p.fillPath(glass, sky);
        p.save();
        // Stars are scattered over a plain rectangle, and the clip cuts off those that would land
        // on the frame beside the arch. The restore below lifts the clip again, because the bars
        // and the outline must run over the wood too.
        p.setClipPath(glass);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 26; ++i) {
            const QPointF at(frame.left() + random.next() * frame.width(), frame.top() + random.next() * 260);
            p.setBrush(QColor(255, 246, 226, 90 + static_cast<int>(random.next() * 150)));
            const double size = 0.6 + random.next() * 1.4;
            p.drawEllipse(at, size, size);
        }
        p.restore();
        p.setPen(QPen(TIMBER_DARK, 7));
        p.drawLine(QPointF(frame.center().x(), frame.top() + 12), QPointF(frame.center().x(), frame.bottom()));
        p.drawLine(QPointF(frame.left(), frame.top() + 230), QPointF(frame.right(), frame.top() + 230));
        p.setPen(QPen(TIMBER.lighter(130), 3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arch);
        // The sill catches the hall's light.
        p.fillRect(QRectF(frame.left() - 14, frame.bottom(), frame.width() + 28, 16), TIMBER.lighter(120));
    }
}

// The great hearth on the right of the far wall, with its fire.
void hearth(QPainter& p, LodgeLcg& random) {
    // The chimney starts at y 150, exactly where the lower roof beam ends (20 + 96 + 34), so it
    // seems to pass up behind the beam.
    const QRectF chimney(1130, 150, 320, FLOOR_Y - 150);
    QLinearGradient stack(chimney.left(), 0, chimney.right(), 0);
    stack.setColorAt(0, STONE.darker(120));
    stack.setColorAt(0.5, STONE.lighter(125));
    stack.setColorAt(1, STONE.darker(110));
    p.fillRect(chimney, stack);
    p.setPen(QPen(STONE_DARK, 3));
    // The joints run from y 190 in steps of 52 to 554. That stops them short of the fire opening,
    // whose curved top peaks at y 574. The joint at 502 is covered by the mantel drawn next.
    for (double y = chimney.top() + 40; y < FLOOR_Y - 200; y += 52) {
        p.drawLine(QPointF(chimney.left(), y), QPointF(chimney.right(), y));
    }
    // Mantel beam.
    p.setPen(Qt::NoPen);
    QLinearGradient mantel(0, 500, 0, 532);
    mantel.setColorAt(0, TIMBER.lighter(150));
    mantel.setColorAt(1, TIMBER_DARK);
    p.fillRect(QRectF(1100, 500, 380, 32), mantel);
    // The opening and its fire.
    QPainterPath opening;
    opening.moveTo(1180, FLOOR_Y);
    opening.lineTo(1180, 600);
    // The control point at y 548 is not on the curve. A quadratic curve with both ends at 600
    // reaches only halfway toward it, so the arch tops out at 574.
    opening.quadTo(1290, 548, 1400, 600);
    opening.lineTo(1400, FLOOR_Y);
    opening.closeSubpath();
    p.fillPath(opening, QColor(20, 10, 8));
    p.save();
    // The glow reaches 190 pixels from x 1290, well beyond the opening's 110 on each side. The
    // clip keeps the fire's light from painting over the chimney front.
    p.setClipPath(opening);
    glow(p, QPointF(1290, FLOOR_Y - 20), 190, EMBER, 255);
    for (int i = 0; i < 9; ++i) {
        // The nine tongues stand 20 pixels apart with up to 10 pixels of jitter, and each is 36
        // wide at the foot, so neighbours overlap and their translucent fills build up into one
        // fire.
        const double x = 1210 + i * 20 + random.next() * 10;
        // A smaller y is higher on the picture, so a random value near 1 gives the tallest flame,
        // with its tip near y 610. The lowest tip is at y 700.
        const double top = FLOOR_Y - 60 - random.next() * 90;
        QPainterPath tongue;
        tongue.moveTo(x - 18, FLOOR_Y - 20);
        tongue.cubicTo(x - 22, FLOOR_Y - 60, x - 4, top + 30, x + random.next() * 8 - 4, top);
        tongue.cubicTo(x + 8, top + 40, x + 24, FLOOR_Y - 60, x + 18, FLOOR_Y - 20);
        tongue.closeSubpath();
        // Each tongue has a gradient of its own that starts at its tip, so tall and short flames
        // alike fade out at the top and turn deep orange at the foot.
        QLinearGradient fire(0, top, 0, FLOOR_Y);
        fire.setColorAt(0, QColor(255, 240, 190, 40));
        fire.setColorAt(0.4, QColor(255, 196, 96, 200));
        fire.setColorAt(1, QColor(214, 86, 30, 240));
        p.fillPath(tongue, fire);
    }
    // The log is drawn after the flames and covers y 734 to 748, which hides the flat ends of the
    // tongues at y 740.
    p.fillRect(QRectF(1200, FLOOR_Y - 26, 180, 14), QColor(70, 34, 20));
    p.restore();
}

// Roof beams across the top and two posts framing the hall.
void beams(QPainter& p) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 2; ++i) {
        const double y = 20 + i * 96;
        QLinearGradient beam(0, y, 0, y + 34);
        beam.setColorAt(0, TIMBER.lighter(120));
        beam.setColorAt(1, TIMBER_DARK);
        p.fillRect(QRectF(0, y, HALL_W, 34), beam);
    }
    // The left post begins at x 640, one third of the width, and so marks the border between the
    // dim text side and the lit side. Both windows and the hearth stand between the two posts.
    const double posts[] = {640, 1760};
    for (const double x : posts) {
        QLinearGradient post(x, 0, x + 64, 0);
        post.setColorAt(0, TIMBER_DARK);
        post.setColorAt(0.45, TIMBER.lighter(130));
        post.setColorAt(1, TIMBER_DARK);
        // The posts reach 30 pixels below FLOOR_Y so that they stand on the boards. For that to
        // show, this function has to run after floor_planks.
        p.fillRect(QRectF(x, 0, 64, FLOOR_Y + 30), post);
    }
}

// One hanging lantern: chain, cap, glass cage and flame.
void lantern(QPainter& p, QPointF at, double scale) {
    // All measures, line widths included, are multiplied by scale by hand instead of scaling the
    // painter, because the chain has to start at the picture's top edge whatever the lantern's
    // size.
    p.setPen(QPen(QColor(20, 16, 14), 2.5 * scale));
    // The chain ends 40 units above the centre and the cap's point is at 48, so the cap covers the
    // chain's end. With the centre at y 360 and a scale of 0.7, the chain ends at y 332.
    p.drawLine(QPointF(at.x(), 0), QPointF(at.x(), at.y() - 40 * scale));
    // A wide amber glow and a tight bright one are laid over each other before the cap and cage,
    // so the metal stays crisp against its own light.
    glow(p, at, 320 * scale, EMBER, 120);
    glow(p, at, 90 * scale, FLAME, 200);
    p.setPen(Qt::NoPen);
    QPainterPath cap;
    cap.moveTo(at.x() - 26 * scale, at.y() - 30 * scale);
    cap.lineTo(at.x(), at.y() - 48 * scale);
    cap.lineTo(at.x() + 26 * scale, at.y() - 30 * scale);
    cap.closeSubpath();
    p.fillPath(cap, QColor(36, 28, 22));
    const QRectF cage(at.x() - 20 * scale, at.y() - 30 * scale, 40 * scale, 58 * scale);
    QLinearGradient light(0, cage.top(), 0, cage.bottom());
    light.setColorAt(0, QColor(255, 236, 180, 230));
    light.setColorAt(1, QColor(240, 150, 70, 230));
    p.fillRect(cage, light);
    p.setPen(QPen(QColor(36, 28, 22), 3 * scale));
    // The pen and brush are changed here without a save. On return the painter has no pen and no
    // brush, so a caller must set both before it draws shapes that need them.
    p.setBrush(Qt::NoBrush);
    p.drawRect(cage);
    p.drawLine(QPointF(at.x(), cage.top()), QPointF(at.x(), cage.bottom()));
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(cage.left() - 4 * scale, cage.bottom(), cage.width() + 8 * scale, 6 * scale),
               QColor(36, 28, 22));
}

// Floor planks in perspective toward the far wall.
void floor_planks(QPainter& p, LodgeLcg& random) {
    QLinearGradient boards(0, FLOOR_Y, 0, HALL_H);
    boards.setColorAt(0, TIMBER_DARK);
    boards.setColorAt(1, QColor(44, 28, 20));
    p.fillRect(QRectF(0, FLOOR_Y, HALL_W, HALL_H - FLOOR_Y), boards);
    // The planks' seams all aim at this point. It lies above the floor line, at y 420, so the
    // seams never meet within the picture.
    const QPointF vanish(1250, 420);
    p.setPen(QPen(QColor(16, 10, 8, 190), 2));
    for (int i = -14; i <= 30; ++i) {
        const double x = vanish.x() + i * 150.0;
        // The share of the distance from the vanishing point to the bottom edge at which the floor
        // line lies: 340 / 660, about 0.515. Seams 150 pixels apart at the bottom are therefore
        // about 77 apart at the wall.
        const double t = (FLOOR_Y - vanish.y()) / (HALL_H - vanish.y());
        const QPointF bottom(x, HALL_H);
        // The seam is cut off at the floor line by this share. For i = 2 the bottom end is at x
        // 1550 and the top end near x 1405.
        const QPointF top(vanish.x() + (x - vanish.x()) * t, FLOOR_Y);
        p.drawLine(top, bottom);
    }
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 900; ++i) {
        const QPointF at(random.next() * HALL_W, FLOOR_Y + random.next() * (HALL_H - FLOOR_Y));
        p.setBrush(QColor(0, 0, 0, 20 + static_cast<int>(random.next() * 30)));
        // The spots are mostly wider than they are tall, which suits a floor seen at a low angle.
        p.drawEllipse(at, 1 + random.next() * 3, 0.6 + random.next());
    }
    // The hearth's light pooled on the boards.
    QRadialGradient pool(QPointF(1290, FLOOR_Y + 60), 520);
    pool.setColorAt(0, QColor(255, 170, 90, 120));
    pool.setColorAt(1, QColor(255, 170, 90, 0));
    // Only the floor is filled, though the gradient's circle reaches above FLOOR_Y, so the warm
    // pool does not spill up the wall.
    p.fillRect(QRectF(0, FLOOR_Y, HALL_W, HALL_H - FLOOR_Y), pool);
}

// A long table with benches, candles and a few cards laid out.
void table(QPainter& p) {
    QPainterPath top;
    top.moveTo(820, 850);
    top.lineTo(1700, 850);
    top.lineTo(1780, 930);
    top.lineTo(740, 930);
    top.closeSubpath();
    QLinearGradient wood(0, 850, 0, 930);
    wood.setColorAt(0, TIMBER.lighter(170));
    wood.setColorAt(1, TIMBER);
    p.fillPath(top, wood);
    // The front edge starts where the table top ends, at y 930, and the legs start where this edge
    // ends, at 952, and run to the picture's bottom. Moving the table means moving all three
    // together.
    p.fillRect(QRectF(740, 930, 1040, 22), TIMBER_DARK);
    for (const double x : {780.0, 1730.0}) p.fillRect(QRectF(x, 952, 30, 128), TIMBER_DARK);
    // Cards, face down, in a loose fan.
    for (int i = 0; i < 5; ++i) {
        // Each card is moved and turned inside its own save and restore, otherwise the moves would
        // add up from card to card. The angles run from -16 to 16 degrees, so the middle card, at
        // x 1172, lies straight.
        p.save();
        p.translate(1080 + i * 46, 888);
        p.rotate(-16 + i * 8);
        p.setPen(QPen(QColor(213, 182, 119), 2));
        p.setBrush(QColor(48, 70, 101));
        p.drawRoundedRect(QRectF(-16, -24, 32, 44), 4, 4);
        p.restore();
    }
    // Candles.
    for (const double x : {930.0, 1500.0}) {
        p.fillRect(QRectF(x - 8, 810, 16, 44), QColor(230, 214, 180));
        glow(p, QPointF(x, 800), 120, EMBER, 170);
        QPainterPath flame;
        flame.moveTo(x, 782);
        flame.quadTo(x + 8, 798, x, 810);
        flame.quadTo(x - 8, 798, x, 782);
        p.fillPath(flame, FLAME);
    }
}

// Warmth over everything right of the text column, darkness on the left.
void grade(QPainter& p) {
    // The tint is a cold blue at the left edge, has vanished by 36 percent of the width (about x
    // 691, just past the left post's near edge), and becomes a faint amber that peaks at 70
    // percent.
    QLinearGradient warmth(0, 0, HALL_W, 0);
    warmth.setColorAt(0, QColor(4, 8, 20, 170));
    warmth.setColorAt(0.3, QColor(4, 8, 20, 60));
    warmth.setColorAt(0.36, QColor(255, 170, 90, 0));
    warmth.setColorAt(0.7, QColor(255, 170, 90, 26));
    warmth.setColorAt(1, QColor(255, 170, 90, 10));
    p.fillRect(QRectF(0, 0, HALL_W, HALL_H), warmth);
    // The centre sits right of the middle, so the darkening falls mainly on the left. At
    // mid-height the left edge gets a black of alpha about 92, while the right edge lies inside
    // the clear 55 percent and gets none.
    QRadialGradient vignette(QPointF(HALL_W * 0.62, HALL_H * 0.5), HALL_W * 0.75);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(QRectF(0, 0, HALL_W, HALL_H), vignette);
}

// Paints the whole hall back to front and returns false if the file cannot be written.
bool welcome_hall(const QString& file) {
    QImage image(HALL_W, HALL_H, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is blended onto it.
    image.fill(NIGHT);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LodgeLcg random{20260301u};
    // The order of these calls is the paint order, and it is also the order in which the shared
    // generator is used up. Swapping two of the calls that take random would change the scatter of
    // both as well as their overlap.
    wall(p, random);
    windows(p, random);
    hearth(p, random);
    floor_planks(p, random);
    beams(p);
    table(p);
    // The two larger lanterns hang in front of the windows, and the one at x 300 is the only light
    // on the text side. They come after the beams, so their chains cross in front of the timber.
    lantern(p, QPointF(900, 330), 1.0);
    lantern(p, QPointF(1560, 300), 1.1);
    lantern(p, QPointF(1870, 380), 0.8);
    lantern(p, QPointF(300, 360), 0.7);
    // The grading has to come last, since it tints and darkens everything drawn so far.
    grade(p);
    // The painter is closed before the image is saved, so no drawing is still open on it.
    p.end();
    return image.save(file, "PNG");
}


// ---------------------------------------------------------------------------
// The help book's six story pictures (1200 x 800): warm, storybook scenes of
// the voyage, drawn with gradients, paths and seeded specks only.

constexpr int STORY_W = 1200;
// As in the hall, most positions in the story scenes are literal pixels for this size.
constexpr int STORY_H = 800;

// The blue, purple and teal colour both the flasks and the crystals in one scene, so the two
// match.
const QColor STORY_INK(18, 22, 36);
const QColor STORY_PAPER(236, 218, 178);
const QColor STORY_GOLD(222, 182, 110);
const QColor STORY_BLUE(86, 156, 238);
const QColor STORY_PURPLE(166, 104, 226);
const QColor STORY_TEAL(62, 204, 186);

// Gives each scene an opaque canvas already filled with the ink colour, as a new QImage has
// undefined contents.
QImage story_canvas() {
    QImage image(STORY_W, STORY_H, QImage::Format_RGB32);
    image.fill(STORY_INK);
    return image;
}

// A soft vignette that frames every story picture the same way.
void story_vignette(QPainter& p) {
    // The circle's radius is 864 pixels and it stays clear out to 60 percent, about 518. The
    // corners, 721 from the centre, get an alpha of about 82, and the middle of the top and bottom
    // edges gets none. Each scene calls this as its last drawing step.
    QRadialGradient frame(QPointF(STORY_W * 0.5, STORY_H * 0.5), STORY_W * 0.72);
    frame.setColorAt(0.6, QColor(0, 0, 0, 0));
    frame.setColorAt(1, QColor(0, 0, 0, 140));
    p.fillRect(QRectF(0, 0, STORY_W, STORY_H), frame);
}

// Scatters count stars whose centres lie within area. Nothing is clipped here, so a caller with a
// shaped opening sets the clip first. Each star uses four random values, so changing count also
// shifts everything random that is drawn afterwards.
void story_stars(QPainter& p, LodgeLcg& random, QRectF area, int count) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF at(area.left() + random.next() * area.width(), area.top() + random.next() * area.height());
        const double size = 0.5 + random.next() * 1.6;
        p.setBrush(QColor(255, 246, 226, 70 + static_cast<int>(random.next() * 170)));
        p.drawEllipse(at, size, size);
    }
}

void story_moon(QPainter& p, QPointF at, double radius) {
    glow(p, at, radius * 6, QColor(190, 210, 255), 90);
    // The bright spot is moved up and to the left. The far rim is about 1.42 radii from that spot
    // and the gradient ends at 1.3, so the lower right edge reaches the full cool grey and the
    // disc looks round.
    QRadialGradient face(at - QPointF(radius * 0.3, radius * 0.3), radius * 1.3);
    face.setColorAt(0, QColor(255, 252, 238));
    face.setColorAt(1, QColor(214, 220, 230));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawEllipse(at, radius, radius);
}

// A night sky over a sea from the horizon down, with a moonlit path.
void story_sea(QPainter& p, LodgeLcg& random, double horizon, QPointF moon) {
    // Sky and water are opaque fills that together cover the canvas, so this must be a scene's
    // first drawing step.
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, QColor(8, 14, 34));
    sky.setColorAt(0.7, QColor(28, 44, 86));
    sky.setColorAt(1, QColor(70, 78, 120));
    p.fillRect(QRectF(0, 0, STORY_W, horizon), sky);
    // The stars stop at 80 percent of the sky's height, y 376 for a horizon at 470, which leaves
    // the hazy band above the water empty. The moon is drawn after them and covers those behind
    // it.
    story_stars(p, random, QRectF(0, 0, STORY_W, horizon * 0.8), 320);
    story_moon(p, moon, 34);
    QLinearGradient water(0, horizon, 0, STORY_H);
    water.setColorAt(0, QColor(36, 54, 92));
    water.setColorAt(0.3, QColor(16, 30, 58));
    water.setColorAt(1, QColor(6, 12, 28));
    p.fillRect(QRectF(0, horizon, STORY_W, STORY_H - horizon), water);
    // Moonlight glitter on the waves, wider toward the viewer.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 520; ++i) {
        const double depth = random.next();
        // Squaring depth crowds the glints near the horizon, as distance would. With the horizon
        // at 470, a depth of 0.5 gives y 555.5, only a quarter of the way down, and a spread of
        // 160 pixels to either side of the moon's x.
        const double y = horizon + 4 + depth * depth * (STORY_H - horizon - 4);
        const double spread = 30 + depth * 260;
        const double x = moon.x() + (random.next() - 0.5) * 2 * spread;
        const double length = 4 + depth * 40 * random.next();
        // Near glints are larger but fainter: the random part of the alpha shrinks from 120 at the
        // horizon to 48 at the bottom.
        p.setBrush(QColor(230, 236, 255, 40 + static_cast<int>(random.next() * 120 * (1 - depth * 0.6))));
        p.drawRoundedRect(QRectF(x - length / 2, y, length, 1.2 + depth * 2.4), 1, 1);
    }
    // Swell lines across the whole sea.
    for (int i = 0; i < 60; ++i) {
        const double depth = random.next();
        const double y = horizon + 6 + depth * (STORY_H - horizon);
        const double x = random.next() * STORY_W;
        const double length = 40 + depth * 180;
        QPainterPath swell;
        swell.moveTo(x, y);
        swell.quadTo(x + length / 2, y - 3 - depth * 6, x + length, y);
        p.setPen(QPen(QColor(120, 150, 210, 30 + static_cast<int>(depth * 40)), 1 + depth * 2));
        // The swells are open curves. Without clearing the brush left by the glints, drawPath
        // would fill them. The painter returns with the last swell's pen and no brush.
        p.setBrush(Qt::NoBrush);
        p.drawPath(swell);
    }
}

// A sailing ship seen from the side: hull, three masts and bellied sails.
void story_ship(QPainter& p, QPointF keel, double scale, QColor sail, QColor hull) {
    p.save();
    // From here on the ship is drawn around its own origin, with the bow to the right and negative
    // y upward. The keel argument is that origin, and the hull's bottom lies 22 units below it.
    // The pen widths scale along with the ship.
    p.translate(keel);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    QPainterPath body;
    body.moveTo(-230, -40);
    body.lineTo(250, -52);
    body.quadTo(232, 0, 180, 22);
    body.lineTo(-170, 22);
    body.quadTo(-214, 0, -230, -40);
    body.closeSubpath();
    QLinearGradient planks(0, -52, 0, 22);
    planks.setColorAt(0, hull.lighter(150));
    planks.setColorAt(1, hull.darker(160));
    p.fillPath(body, planks);
    p.setPen(QPen(hull.lighter(190), 3));
    p.drawLine(QPointF(-214, -28), QPointF(236, -38));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        p.setBrush(QColor(255, 206, 120, 200));
        p.drawRect(QRectF(-150 + i * 48, -22, 10, 8));
    }
    // Bowsprit, masts and yards.
    p.setPen(QPen(hull.darker(130), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(240, -50), QPointF(340, -96));
    const double masts[] = {-120, 20, 150};
    const double heights[] = {300, 360, 280};
    // All three masts are drawn before any sail, so the cloth hangs in front of the wood.
    for (int m = 0; m < 3; ++m) {
        p.setPen(QPen(hull.darker(130), 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(masts[m], -44), QPointF(masts[m], -44 - heights[m]));
    }
    for (int m = 0; m < 3; ++m) {
        for (int s = 0; s < 3; ++s) {
            // The sails start at even steps of a 3.2th of the mast and are a 3.4th tall, which
            // leaves a gap between them. On the 360 unit main mast the tops are at -388, -275.5
            // and -163, each sail drops about 106, and the lowest ends near -57, above the deck.
            const double top = -44 - heights[m] + 16 + s * heights[m] / 3.2;
            // Each lower sail is 4 units narrower per side, and the fore and aft masts carry sails
            // 12 narrower per side than the main mast.
            const double half = 78 - s * 4 - (m == 1 ? 0 : 12);
            const double drop = heights[m] / 3.4;
            QPainterPath canvas;
            canvas.moveTo(masts[m] - half, top);
            canvas.lineTo(masts[m] + half, top);
            // Both side edges bend to the right, this one outward and the left one inward, so the
            // whole sail seems filled by a wind blowing toward the bow.
            canvas.quadTo(masts[m] + half + 16, top + drop * 0.5, masts[m] + half - 6, top + drop);
            canvas.lineTo(masts[m] - half + 6, top + drop);
            canvas.quadTo(masts[m] - half + 22, top + drop * 0.5, masts[m] - half, top);
            canvas.closeSubpath();
            QLinearGradient cloth(masts[m] - half, 0, masts[m] + half, 0);
            cloth.setColorAt(0, sail.darker(135));
            cloth.setColorAt(0.6, sail);
            cloth.setColorAt(1, sail.darker(115));
            p.fillPath(canvas, cloth);
            p.setPen(QPen(hull.darker(140), 3));
            p.drawLine(QPointF(masts[m] - half - 6, top), QPointF(masts[m] + half + 6, top));
            p.setPen(Qt::NoPen);
        }
    }
    // A pennant at the main top.
    QPainterPath flag;
    // The pennant's corner is the main mast's tip: x 20 and -44 - 360 = -404. It is written as
    // plain numbers, so it has to be moved by hand if that mast changes.
    flag.moveTo(20, -404);
    flag.quadTo(60, -412, 96, -398);
    flag.quadTo(60, -392, 20, -388);
    flag.closeSubpath();
    p.fillPath(flag, STORY_GOLD);
    p.restore();
}

bool story_voyage(const QString& file) {
    QImage image = story_canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LodgeLcg random{20261201u};
    const double horizon = 470;
    story_sea(p, random, horizon, QPointF(880, 170));
    // The ship's reflection first, then the ship.
    p.save();
    p.setOpacity(0.18);
    // Together these two calls map y to 1240 - y, a mirror about y 620, where the ship's origin
    // lies. The ship must therefore be drawn with the same position here as below, or image and
    // reflection come apart.
    p.translate(0, 2 * (horizon + 150));
    p.scale(1, -1);
    // The reflection is painted first so that the real hull covers the part of it that lies above
    // the waterline.
    story_ship(p, QPointF(520, horizon + 150), 0.85, QColor(236, 226, 200), QColor(92, 58, 36));
    p.restore();
    story_ship(p, QPointF(520, horizon + 150), 0.85, QColor(236, 226, 200), QColor(92, 58, 36));
    glow(p, QPointF(700, horizon + 120), 60, QColor(255, 190, 110), 120);
    // Foam along the waterline.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 160; ++i) {
        const double x = 330 + random.next() * 420;
        // The foam falls between y 632 and 646. The scaled hull ends at about 639 (620 + 22 *
        // 0.85), so the specks cover its flat bottom edge and set the ship into the water.
        const double y = horizon + 162 + random.next() * 14;
        p.setBrush(QColor(230, 240, 255, 40 + static_cast<int>(random.next() * 80)));
        p.drawEllipse(QPointF(x, y), 2 + random.next() * 6, 1 + random.next() * 2);
    }
    story_vignette(p);
    p.end();
    return image.save(file, "PNG");
}

// Draws a gem standing on base as two facets that share the foot, the tip and a point on the ridge
// between them. The lit left facet and the darker right one make the ridge visible. The painter is
// left with no pen and no brush.
void story_crystal(QPainter& p, QPointF base, double height, QColor colour) {
    // The halo has a radius of 1.4 times the height, 322 pixels for a height of 230, which is more
    // than the 270 between the crystals on the bench. Each later crystal therefore also tints the
    // one before it.
    glow(p, base - QPointF(0, height * 0.45), height * 1.4, colour, 150);
    const double half = height * 0.28;
    QPainterPath left;
    left.moveTo(base.x(), base.y());
    left.lineTo(base.x() - half, base.y() - height * 0.62);
    left.lineTo(base.x() - half * 0.2, base.y() - height);
    left.lineTo(base.x() + half * 0.05, base.y() - height * 0.58);
    left.closeSubpath();
    QPainterPath right;
    right.moveTo(base.x(), base.y());
    right.lineTo(base.x() + half * 0.05, base.y() - height * 0.58);
    right.lineTo(base.x() - half * 0.2, base.y() - height);
    right.lineTo(base.x() + half, base.y() - height * 0.66);
    right.closeSubpath();
    QLinearGradient lit(base.x() - half, 0, base.x() + half, 0);
    lit.setColorAt(0, colour.lighter(170));
    lit.setColorAt(1, colour);
    p.fillPath(left, lit);
    p.fillPath(right, colour.darker(150));
    p.setPen(QPen(colour.lighter(190), 1.6));
    p.setBrush(Qt::NoBrush);
    // The two facets are joined first so that the bright line follows the outside of the gem.
    p.drawPath(left.united(right));
    p.setPen(Qt::NoPen);
    // A glint near the tip.
    glow(p, QPointF(base.x() - half * 0.3, base.y() - height * 0.82), 18, QColor(255, 255, 255), 220);
}

bool story_derazaz(const QString& file) {
    QImage image = story_canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LodgeLcg random{20261202u};
    // Workshop wall of dark panelling with a round window.
    QLinearGradient wall(0, 0, 0, 560);
    wall.setColorAt(0, QColor(24, 20, 30));
    wall.setColorAt(1, QColor(58, 42, 36));
    p.fillRect(QRectF(0, 0, STORY_W, 560), wall);
    p.setPen(QPen(QColor(18, 14, 16, 180), 4));
    for (int x = 60; x < STORY_W; x += 140) p.drawLine(QPointF(x, 0), QPointF(x, 560));
    p.setPen(Qt::NoPen);
    QPainterPath porthole;
    porthole.addEllipse(QPointF(980, 190), 96, 96);
    QLinearGradient night(0, 94, 0, 286);
    night.setColorAt(0, QColor(10, 18, 44));
    night.setColorAt(1, QColor(40, 58, 108));
    p.fillPath(porthole, night);
    p.save();
    // The stars are spread over the square around the porthole, and the clip trims them to the
    // circle. The brass ring is drawn after the clip is lifted, and covers the edge of the glass
    // by 6 pixels on each side.
    p.setClipPath(porthole);
    story_stars(p, random, QRectF(884, 94, 192, 192), 40);
    p.restore();
    p.setPen(QPen(QColor(160, 120, 64), 12));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(980, 190), 96, 96);
    // Shelf of flasks on the left wall.
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(70, 230, 420, 16), TIMBER.lighter(140));
    for (int i = 0; i < 7; ++i) {
        const double x = 100 + i * 56;
        // The flasks are 40 to 90 pixels tall and are measured up from y 230, the top of the
        // shelf, so all of them stand on it whatever their height.
        const double h = 40 + random.next() * 50;
        QColor tint = (i % 3 == 0) ? STORY_BLUE : (i % 3 == 1 ? STORY_PURPLE : STORY_TEAL);
        tint.setAlpha(150);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(x, 230 - h, 30, h), 8, 8);
        p.setBrush(QColor(200, 180, 150, 160));
        // The stopper is 14 tall but starts only 12 above the flask, so it sinks 2 pixels into the
        // neck and leaves no gap.
        p.drawRect(QRectF(x + 10, 230 - h - 12, 10, 14));
    }
    // The bench, over the floor's shadow.
    p.fillRect(QRectF(0, 560, STORY_W, 100), QColor(38, 26, 20));
    // The bench top is narrower at the back, from x 40 to 1160, than at the front. The dark strip
    // filled just before stays visible in the two slanted corners.
    QPainterPath bench;
    bench.moveTo(40, 560);
    bench.lineTo(1160, 560);
    bench.lineTo(1200, 660);
    bench.lineTo(0, 660);
    bench.closeSubpath();
    QLinearGradient wood(0, 560, 0, 660);
    wood.setColorAt(0, QColor(140, 96, 58));
    wood.setColorAt(1, QColor(78, 50, 32));
    p.fillPath(bench, wood);
    p.fillRect(QRectF(0, 660, STORY_W, 140), QColor(44, 28, 20));
    p.setPen(QPen(QColor(60, 38, 24, 160), 2));
    for (int i = 0; i < 14; ++i) {
        const double y = 570 + random.next() * 84;
        p.drawLine(QPointF(20 + random.next() * 200, y), QPointF(600 + random.next() * 560, y + random.next() * 4));
    }
    p.setPen(Qt::NoPen);
    // Three crystals on brass stands: blue, purple and teal.
    const QColor colours[] = {STORY_BLUE, STORY_PURPLE, STORY_TEAL};
    for (int i = 0; i < 3; ++i) {
        const QPointF base(330 + i * 270, 590);
        // The brush is set anew on each pass because story_crystal clears it.
        p.setBrush(QColor(176, 132, 66));
        p.drawEllipse(QRectF(base.x() - 70, base.y() - 12, 140, 30));
        p.setBrush(QColor(120, 86, 40));
        p.drawRect(QRectF(base.x() - 44, base.y() - 34, 88, 26));
        // The gem's foot is raised 30 pixels to y 560, within the stand's block, which covers 556
        // to 582. The middle crystal is 260 tall, the outer two 230.
        story_crystal(p, base - QPointF(0, 30), 230 - (i == 1 ? -30 : 0), colours[i]);
    }
    // A notebook and a quill at the front of the bench.
    p.save();
    p.translate(170, 620);
    p.rotate(-6);
    p.setBrush(QColor(226, 206, 164));
    p.drawRect(QRectF(-70, -22, 140, 44));
    p.setPen(QPen(QColor(120, 96, 70), 2));
    p.drawLine(QPointF(0, -22), QPointF(0, 22));
    for (int i = 0; i < 4; ++i) {
        p.drawLine(QPointF(-60, -12 + i * 8), QPointF(-10, -12 + i * 8));
        p.drawLine(QPointF(10, -12 + i * 8), QPointF(60, -12 + i * 8));
    }
    p.restore();
    story_vignette(p);
    p.end();
    return image.save(file, "PNG");
}

// One deck, face down, seen from above: a squared stack of cards.
void story_deck(QPainter& p, QPointF centre, double angle, QColor back) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(QRectF(-58, -80, 128, 172), 10, 10);
    // The six sheets are shifted in small steps from i = 5 at the upper right to i = 0 at the
    // lower left. The card back drawn over them leaves about 10 pixels of paper showing below it
    // and 5 on the right, which gives the deck its thickness.
    for (int i = 5; i >= 0; --i) {
        p.setBrush(QColor(222, 206, 170));
        p.drawRoundedRect(QRectF(-64 + i * 1.5, -86 - i * 2.0, 124, 168), 9, 9);
    }
    QLinearGradient face(0, -96, 0, 72);
    face.setColorAt(0, back.lighter(140));
    face.setColorAt(1, back.darker(130));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(-62, -96, 124, 168), 9, 9);
    p.setPen(QPen(STORY_GOLD, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-52, -86, 104, 148), 6, 6);
    QPainterPath diamond;
    diamond.moveTo(0, -50);
    diamond.lineTo(28, -12);
    diamond.lineTo(0, 26);
    diamond.lineTo(-28, -12);
    diamond.closeSubpath();
    p.drawPath(diamond);
    p.restore();
}

bool story_choice(const QString& file) {
    QImage image = story_canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LodgeLcg random{20261203u};
    // The table top fills the picture.
    QLinearGradient wood(0, 0, STORY_W, STORY_H);
    wood.setColorAt(0, QColor(92, 60, 36));
    wood.setColorAt(1, QColor(52, 32, 20));
    p.fillRect(QRectF(0, 0, STORY_W, STORY_H), wood);
    p.setPen(QPen(QColor(40, 24, 14, 120), 2));
    for (int i = 0; i < 40; ++i) {
        const double y = random.next() * STORY_H;
        QPainterPath grain;
        grain.moveTo(0, y);
        // Both ends of a grain line have the same y and only the two control points wander, by up
        // to 10 pixels, so the lines stay nearly level.
        grain.cubicTo(400, y + random.next() * 20 - 10, 800, y + random.next() * 20 - 10, STORY_W, y);
        p.drawPath(grain);
    }
    // The chart, slightly turned, with coasts, a route and a compass rose.
    p.save();
    // The chart's parts are placed relative to its centre, so the grid, coast, route and compass
    // all turn with it by the same 3 degrees.
    p.translate(600, 380);
    p.rotate(-3);
    const QRectF chart(-470, -300, 940, 600);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawRect(chart.translated(10, 14));
    QRadialGradient parchment(QPointF(0, 0), 620);
    parchment.setColorAt(0, STORY_PAPER);
    parchment.setColorAt(1, QColor(196, 160, 106));
    p.setBrush(parchment);
    p.drawRect(chart);
    p.setPen(QPen(QColor(150, 116, 70, 90), 1));
    for (double x = chart.left() + 60; x < chart.right(); x += 80) p.drawLine(QPointF(x, chart.top()), QPointF(x, chart.bottom()));
    for (double y = chart.top() + 60; y < chart.bottom(); y += 80) p.drawLine(QPointF(chart.left(), y), QPointF(chart.right(), y));
    QPainterPath coast;
    coast.moveTo(chart.left(), -120);
    coast.cubicTo(-380, -160, -330, -40, -260, -70);
    coast.cubicTo(-200, -100, -220, -220, -150, chart.top());
    coast.lineTo(chart.left(), chart.top());
    coast.closeSubpath();
    p.setPen(QPen(QColor(120, 86, 50), 2));
    p.setBrush(QColor(176, 150, 96, 160));
    p.drawPath(coast);
    QPainterPath route;
    route.moveTo(-300, 220);
    route.cubicTo(-120, 120, 100, 240, 340, -180);
    p.setPen(QPen(QColor(150, 60, 40, 200), 3, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPath(route);
    // Compass rose.
    p.translate(400, 232);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        QPainterPath point;
        const double length = i % 2 == 0 ? 70 : 40;
        point.moveTo(0, 0);
        point.lineTo(-9, -12);
        point.lineTo(0, -length);
        point.lineTo(9, -12);
        point.closeSubpath();
        p.setBrush(i % 2 == 0 ? QColor(120, 70, 40) : QColor(170, 130, 80));
        p.drawPath(point);
        // The turns add up: eight steps of 45 degrees make a full circle. Even steps draw the long
        // points and odd ones the short points between them.
        p.rotate(45);
    }
    p.restore();
    // Three decks laid out across the chart.
    story_deck(p, QPointF(330, 440), -8, QColor(54, 84, 140));
    story_deck(p, QPointF(600, 420), 2, QColor(112, 64, 150));
    story_deck(p, QPointF(870, 440), 9, QColor(38, 124, 118));
    // A candle's warm light from the top left.
    glow(p, QPointF(110, 90), 420, QColor(255, 190, 110), 90);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 222, 190));
    p.drawRect(QRectF(96, 60, 28, 70));
    QPainterPath flame;
    flame.moveTo(110, 26);
    flame.quadTo(124, 44, 110, 60);
    flame.quadTo(96, 44, 110, 26);
    p.fillPath(flame, FLAME);
    glow(p, QPointF(110, 44), 60, FLAME, 200);
    story_vignette(p);
    p.end();
    return image.save(file, "PNG");
}

// A small boat with one sail and a lantern, far off.
void story_scout_boat(QPainter& p, QPointF at, double scale) {
    p.save();
    p.translate(at);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    QPainterPath hull;
    hull.moveTo(-40, 0);
    hull.lineTo(44, 0);
    hull.quadTo(30, 14, 0, 14);
    hull.quadTo(-30, 14, -40, 0);
    hull.closeSubpath();
    p.fillPath(hull, QColor(16, 18, 30));
    p.setPen(QPen(QColor(16, 18, 30), 3));
    p.drawLine(QPointF(0, 0), QPointF(0, -70));
    p.setPen(Qt::NoPen);
    QPainterPath sail;
    sail.moveTo(3, -66);
    sail.quadTo(40, -34, 36, -6);
    sail.lineTo(3, -6);
    sail.closeSubpath();
    p.fillPath(sail, QColor(40, 46, 70));
    p.restore();
    // The lamp is drawn after the restore, in the caller's coordinates, so its offset and radius
    // are scaled by hand. At a scale of 0.55 it lies 16.5 left of and 4.4 above the boat's origin,
    // with a radius of 13.2.
    glow(p, at + QPointF(-30 * scale, -8 * scale), 24 * scale, QColor(255, 196, 110), 230);
}

bool story_spies(const QString& file) {
    QImage image = story_canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LodgeLcg random{20261204u};
    const double horizon = 400;
    story_sea(p, random, horizon, QPointF(260, 150));
    // A band of dawn along the horizon, where the scouts are.
    QLinearGradient dawn(0, horizon - 90, 0, horizon + 10);
    dawn.setColorAt(0, QColor(255, 170, 110, 0));
    // The glow is strongest at 80 percent of the band, y 390, just above the horizon at 400, and
    // fades to nothing 10 pixels below it, so the band shows no hard edges on sky or water.
    dawn.setColorAt(0.8, QColor(255, 170, 110, 70));
    dawn.setColorAt(1, QColor(255, 170, 110, 0));
    p.fillRect(QRectF(0, horizon - 90, STORY_W, 100), dawn);
    const double xs[] = {520, 640, 760, 900, 1040};
    const double sizes[] = {0.55, 0.42, 0.6, 0.38, 0.5};
    // Boats with an odd index sit 6 pixels lower, at y 408 instead of 402, so the line of boats is
    // not perfectly straight. The two arrays must hold five entries each to match the loop.
    for (int i = 0; i < 5; ++i) story_scout_boat(p, QPointF(xs[i], horizon + 2 + i % 2 * 6), sizes[i]);
    // A distant island to the right.
    QPainterPath island;
    island.moveTo(1080, horizon);
    island.quadTo(1130, horizon - 40, 1200, horizon - 26);
    island.lineTo(1200, horizon);
    island.closeSubpath();
    p.fillPath(island, QColor(20, 26, 44));
    // The ship's rail and a spyglass in the foreground.
    p.setPen(Qt::NoPen);
    QLinearGradient rail(0, 640, 0, 800);
    rail.setColorAt(0, TIMBER.lighter(150));
    rail.setColorAt(1, TIMBER_DARK);
    p.fillRect(QRectF(0, 660, STORY_W, 140), rail);
    // The handrail ends at y 662 and overlaps the panel, which starts at 660, so no sea shows
    // between them.
    p.fillRect(QRectF(0, 640, STORY_W, 22), TIMBER.lighter(180));
    for (int x = 40; x < STORY_W; x += 160) p.fillRect(QRectF(x, 662, 18, 138), TIMBER_DARK);
    p.save();
    p.translate(300, 620);
    p.rotate(-12);
    QLinearGradient brass(0, -22, 0, 22);
    brass.setColorAt(0, QColor(250, 214, 140));
    brass.setColorAt(0.5, QColor(190, 140, 60));
    brass.setColorAt(1, QColor(110, 74, 30));
    p.setBrush(brass);
    // The three tubes meet at x 10 and 130 and grow from 32 to 52 in height. They share one
    // gradient laid across the tube, so the highlight runs along the whole spyglass.
    p.drawRoundedRect(QRectF(-150, -16, 160, 32), 6, 6);
    p.drawRoundedRect(QRectF(10, -20, 120, 40), 6, 6);
    p.drawRoundedRect(QRectF(130, -26, 70, 52), 8, 8);
    p.restore();
    story_vignette(p);
    p.end();
    return image.save(file, "PNG");
}

bool story_library(const QString& file) {
    QImage image = story_canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LodgeLcg random{20261205u};
    p.fillRect(QRectF(0, 0, STORY_W, STORY_H), QColor(34, 24, 20));
    const QColor spines[] = {QColor(120, 40, 36), QColor(40, 70, 110), QColor(46, 96, 70), QColor(140, 100, 50),
                             QColor(90, 50, 100), QColor(150, 130, 96), QColor(60, 60, 72)};
    const int shelf_count = 5;
    for (int s = 0; s < shelf_count; ++s) {
        // The shelves are 140 apart and each board is 18 thick, which leaves 122 pixels for the
        // books. The tallest book is 120, so making books taller or boards thicker would run them
        // into the shelf above.
        const double floor = 150 + s * 140;
        double x = 40;
        // The last book may start just short of x 1140 and be up to 68 wide. The right upright,
        // drawn later over x 1170 to 1200, hides its end.
        while (x < STORY_W - 60) {
            const bool ledger = random.next() < 0.18;
            const double w = ledger ? 48 + random.next() * 20 : 18 + random.next() * 22;
            const double h = ledger ? 120 : 80 + random.next() * 40;
            // The multiplier and the remainder must both equal the number of colours in spines. As
            // next() stays below 1, the index runs from 0 to 6.
            QColor colour = spines[static_cast<int>(random.next() * 7) % 7];
            if (random.next() < 0.08) {
                // A book leaning on its neighbour.
                p.save();
                // The pivot is the book's lower right corner. Turning it by -14 degrees tips the
                // top to the left, over the previous book, and pushes the lower left corner below
                // the shelf line by about a quarter of the width. That is at most 16.5 pixels for
                // a 68 wide ledger, so the 18 pixel board drawn later covers it.
                p.translate(x + w, floor);
                p.rotate(-14);
                p.fillRect(QRectF(-w, -h, w, h), colour.darker(120));
                p.restore();
                // The position has to move on before the continue, or the loop would not advance
                // past this book.
                x += w + 20;
                continue;
            }
            QLinearGradient spine(x, 0, x + w, 0);
            spine.setColorAt(0, colour.darker(150));
            spine.setColorAt(0.4, colour.lighter(115));
            spine.setColorAt(1, colour.darker(170));
            p.fillRect(QRectF(x, floor - h, w, h), spine);
            p.fillRect(QRectF(x + 2, floor - h + 14, w - 4, 4), STORY_GOLD.darker(120));
            p.fillRect(QRectF(x + 2, floor - 22, w - 4, 3), STORY_GOLD.darker(140));
            x += w + 2;
        }
        QLinearGradient board(0, floor, 0, floor + 18);
        board.setColorAt(0, TIMBER.lighter(170));
        board.setColorAt(1, TIMBER_DARK);
        // The board is painted after its row of books, so that it hides whatever dips below the
        // shelf line.
        p.fillRect(QRectF(0, floor, STORY_W, 18), board);
    }
    // Uprights of the case.
    for (const double x : {0.0, 1170.0}) {
        QLinearGradient post(x, 0, x + 30, 0);
        post.setColorAt(0, TIMBER_DARK);
        post.setColorAt(0.5, TIMBER.lighter(140));
        post.setColorAt(1, TIMBER_DARK);
        p.fillRect(QRectF(x, 0, 30, STORY_H), post);
    }
    // A library ladder leaning on the shelves.
    p.setPen(QPen(TIMBER.lighter(160), 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(780, 800), QPointF(860, 20));
    p.drawLine(QPointF(880, 800), QPointF(960, 20));
    p.setPen(QPen(TIMBER.lighter(140), 7, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i < 10; ++i) {
        // The rails climb 780 pixels while shifting 80 to the right, and each rung's ends use the
        // same share t of both, so they land on the rails. The fifth rung, t = 0.5, runs from x
        // 820 to 920 at y 410.
        const double t = i / 10.0;
        p.drawLine(QPointF(780 + 80 * t, 800 - 780 * t), QPointF(880 + 80 * t, 800 - 780 * t));
    }
    // Lantern light and dust in the air.
    lantern(p, QPointF(420, 120), 0.8);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 260; ++i) {
        const QPointF at(200 + random.next() * 500, 60 + random.next() * 500);
        p.setBrush(QColor(255, 230, 180, 20 + static_cast<int>(random.next() * 60)));
        p.drawEllipse(at, 1.2, 1.2);
    }
    story_vignette(p);
    p.end();
    return image.save(file, "PNG");
}

// A seated figure seen from behind or the side: head, shoulders and arms.
void story_figure(QPainter& p, QPointF seat, double scale, QColor coat, bool facing) {
    p.save();
    // The origin is the middle of the body's lower edge. The figure rises from there to the top of
    // the head at -212, so a figure at scale 1.3 stands about 276 pixels tall.
    p.translate(seat);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    QPainterPath body;
    body.moveTo(-70, 0);
    body.cubicTo(-72, -90, -44, -130, 0, -132);
    body.cubicTo(44, -130, 72, -90, 70, 0);
    body.closeSubpath();
    QLinearGradient cloth(-70, 0, 70, 0);
    cloth.setColorAt(0, coat.darker(160));
    cloth.setColorAt(0.5, coat);
    cloth.setColorAt(1, coat.darker(180));
    p.fillPath(body, cloth);
    QRadialGradient face(QPointF(facing ? -10 : 0, -176), 44);
    // The facing flag changes only the head's shading: warm skin tones with an off-centre
    // highlight for a face, dark tones for the back of a head. The outline and the hair are the
    // same either way.
    face.setColorAt(0, facing ? QColor(226, 176, 130) : QColor(60, 40, 30));
    face.setColorAt(1, facing ? QColor(150, 100, 70) : QColor(30, 20, 16));
    p.setBrush(face);
    p.drawEllipse(QPointF(0, -170), 38, 42);
    p.setBrush(QColor(44, 30, 24));
    QPainterPath hair;
    hair.moveTo(-40, -170);
    hair.cubicTo(-40, -222, 40, -222, 40, -170);
    hair.cubicTo(20, -196, -20, -196, -40, -170);
    p.drawPath(hair);
    p.restore();
}

// An open journal lying on the table.
void story_journal(QPainter& p, QPointF centre, double angle) {
    p.save();
    p.translate(centre);
    p.rotate(angle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 80));
    p.drawRect(QRectF(-86, -46, 180, 100));
    p.setBrush(QColor(110, 54, 36));
    p.drawRect(QRectF(-92, -52, 184, 104));
    p.setBrush(STORY_PAPER);
    // The two pages leave 4 pixels of the cover showing between them as the spine, and a 6 pixel
    // border around the outside.
    p.drawRect(QRectF(-86, -46, 84, 92));
    p.drawRect(QRectF(2, -46, 84, 92));
    p.setPen(QPen(QColor(110, 90, 70, 160), 1.5));
    for (int i = 0; i < 7; ++i) {
        p.drawLine(QPointF(-78, -34 + i * 12), QPointF(-10, -34 + i * 12));
        p.drawLine(QPointF(10, -34 + i * 12), QPointF(78, -34 + i * 12));
    }
    p.restore();
}

bool story_crew(const QString& file) {
    QImage image = story_canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LodgeLcg random{20261206u};
    // A cabin of timber walls.
    QLinearGradient wall(0, 0, 0, 460);
    wall.setColorAt(0, QColor(30, 22, 20));
    wall.setColorAt(1, QColor(70, 46, 32));
    // The fill covers the whole canvas although the gradient ends at y 460. Below that it keeps
    // its last colour, and the table and floor cover most of it.
    p.fillRect(QRectF(0, 0, STORY_W, STORY_H), wall);
    p.setPen(QPen(QColor(20, 14, 12, 160), 3));
    for (int y = 40; y < 460; y += 46) p.drawLine(QPointF(0, y + random.next() * 4), QPointF(STORY_W, y));
    p.setPen(Qt::NoPen);
    // The lantern comes before the figures, so its wide glow lights the wall behind them and does
    // not wash over their heads.
    lantern(p, QPointF(600, 150), 0.9);
    // Figures behind the table.
    story_figure(p, QPointF(330, 470), 1.0, QColor(60, 80, 120), true);
    story_figure(p, QPointF(600, 450), 1.05, QColor(120, 60, 50), true);
    story_figure(p, QPointF(870, 470), 1.0, QColor(60, 100, 80), true);
    // The table, in front of them.
    QPainterPath top;
    top.moveTo(130, 470);
    top.lineTo(1070, 470);
    top.lineTo(1180, 650);
    top.lineTo(20, 650);
    top.closeSubpath();
    QLinearGradient wood(0, 470, 0, 650);
    wood.setColorAt(0, QColor(150, 100, 60));
    wood.setColorAt(1, QColor(96, 60, 36));
    p.fillPath(top, wood);
    p.fillRect(QRectF(20, 650, 1160, 26), QColor(60, 38, 24));
    p.fillRect(QRectF(0, 676, STORY_W, 124), QColor(30, 20, 14));
    // Two figures at the front, seen from behind.
    story_figure(p, QPointF(180, 820), 1.3, QColor(50, 56, 70), false);
    story_figure(p, QPointF(1030, 820), 1.3, QColor(86, 60, 44), false);
    // Journals and a candle on the table.
    story_journal(p, QPointF(360, 540), -8);
    story_journal(p, QPointF(610, 560), 3);
    story_journal(p, QPointF(850, 535), 10);
    p.setBrush(QColor(236, 222, 190));
    p.drawRect(QRectF(480, 480, 16, 40));
    glow(p, QPointF(488, 470), 160, EMBER, 160);
    QPainterPath flame;
    flame.moveTo(488, 454);
    flame.quadTo(497, 467, 488, 480);
    flame.quadTo(479, 467, 488, 454);
    p.fillPath(flame, FLAME);
    story_vignette(p);
    p.end();
    return image.save(file, "PNG");
}

}  // namespace

// Returns 0 when all pictures were written, 1 when one could not be, and 2 for a wrong number of
// arguments.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lodge_art <assets folder>\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    // The pictures are drawn one after another, and && stops at the first that fails. Those
    // already written stay in the folder and the later ones are not attempted. The folder must
    // already exist, since saving an image does not create it.
    const bool drawn = welcome_hall(folder + "orsendi_welcome_hall.png") && story_voyage(folder + "story_voyage.png") &&
                       story_derazaz(folder + "story_derazaz.png") && story_choice(folder + "story_choice.png") &&
                       story_spies(folder + "story_spies.png") && story_library(folder + "story_library.png") &&
                       story_crew(folder + "story_crew.png");
    if (!drawn) {
        std::fprintf(stderr, "lodge_art: could not write the images\n");
        return 1;
    }
    return 0;
}
