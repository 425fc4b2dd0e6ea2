// Draws the welcome dialog's picture with QPainter only (no outside images or
// fonts): a lantern-lit lodge hall at night. The left third stays dim, where
// the dialog lays its text column; the right two thirds carry the light of
// the hearth, the hanging lanterns and the tall windows. Deterministic: the
// same build of Qt writes the same file.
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

constexpr int HALL_W = 1920;
constexpr int HALL_H = 1080;
// Where the far wall meets the floor.
constexpr double FLOOR_Y = 760;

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
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

void glow(QPainter& p, QPointF at, double radius, QColor colour, int alpha) {
    QRadialGradient light(at, radius);
    QColor inner = colour;
    inner.setAlpha(alpha);
    QColor middle = colour;
    middle.setAlpha(alpha / 3);
    QColor outer = colour;
    outer.setAlpha(0);
    light.setColorAt(0, inner);
    light.setColorAt(0.35, middle);
    light.setColorAt(1, outer);
    p.fillRect(QRectF(at.x() - radius, at.y() - radius, radius * 2, radius * 2), light);
}

// The back wall: stone courses with uneven joints, lit from the right.
void wall(QPainter& p, LodgeLcg& random) {
    QLinearGradient base(0, 0, HALL_W, 0);
    base.setColorAt(0, STONE_DARK.darker(140));
    base.setColorAt(0.4, STONE_DARK);
    base.setColorAt(1, STONE);
    p.fillRect(QRectF(0, 0, HALL_W, FLOOR_Y), base);

    p.setPen(Qt::NoPen);
    double y = 0;
    int course = 0;
    while (y < FLOOR_Y) {
        const double height = 46 + random.next() * 16;
        double x = (course % 2 == 0) ? 0 : -40 - random.next() * 40;
        while (x < HALL_W) {
            const double width = 90 + random.next() * 70;
            const double shade = random.next();
            const double light = std::clamp(x / HALL_W, 0.0, 1.0);
            QColor block = STONE.lighter(92 + static_cast<int>(shade * 22 + light * 18));
            block.setAlpha(70 + static_cast<int>(light * 90));
            p.setBrush(block);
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
        p.setBrush(random.next() < 0.5 ? QColor(0, 0, 0, alpha) : QColor(255, 230, 190, alpha / 2));
        const double size = 0.6 + random.next() * 1.6;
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
        arch.arcTo(QRectF(frame.left(), frame.top(), frame.width(), 190), 180, -180);
        arch.lineTo(frame.right(), frame.bottom());
        arch.closeSubpath();
        p.fillPath(arch, TIMBER_DARK);
        const QPainterPath pane = arch.translated(0, 0);
        QTransform inset;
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
    const QRectF chimney(1130, 150, 320, FLOOR_Y - 150);
    QLinearGradient stack(chimney.left(), 0, chimney.right(), 0);
    stack.setColorAt(0, STONE.darker(120));
    stack.setColorAt(0.5, STONE.lighter(125));
    stack.setColorAt(1, STONE.darker(110));
    p.fillRect(chimney, stack);
    p.setPen(QPen(STONE_DARK, 3));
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
    opening.quadTo(1290, 548, 1400, 600);
    opening.lineTo(1400, FLOOR_Y);
    opening.closeSubpath();
    p.fillPath(opening, QColor(20, 10, 8));
    p.save();
    p.setClipPath(opening);
    glow(p, QPointF(1290, FLOOR_Y - 20), 190, EMBER, 255);
    for (int i = 0; i < 9; ++i) {
        const double x = 1210 + i * 20 + random.next() * 10;
        const double top = FLOOR_Y - 60 - random.next() * 90;
        QPainterPath tongue;
        tongue.moveTo(x - 18, FLOOR_Y - 20);
        tongue.cubicTo(x - 22, FLOOR_Y - 60, x - 4, top + 30, x + random.next() * 8 - 4, top);
        tongue.cubicTo(x + 8, top + 40, x + 24, FLOOR_Y - 60, x + 18, FLOOR_Y - 20);
        tongue.closeSubpath();
        QLinearGradient fire(0, top, 0, FLOOR_Y);
        fire.setColorAt(0, QColor(255, 240, 190, 40));
        fire.setColorAt(0.4, QColor(255, 196, 96, 200));
        fire.setColorAt(1, QColor(214, 86, 30, 240));
        p.fillPath(tongue, fire);
    }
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
    const double posts[] = {640, 1760};
    for (const double x : posts) {
        QLinearGradient post(x, 0, x + 64, 0);
        post.setColorAt(0, TIMBER_DARK);
        post.setColorAt(0.45, TIMBER.lighter(130));
        post.setColorAt(1, TIMBER_DARK);
        p.fillRect(QRectF(x, 0, 64, FLOOR_Y + 30), post);
    }
}

// One hanging lantern: chain, cap, glass cage and flame.
void lantern(QPainter& p, QPointF at, double scale) {
    p.setPen(QPen(QColor(20, 16, 14), 2.5 * scale));
    p.drawLine(QPointF(at.x(), 0), QPointF(at.x(), at.y() - 40 * scale));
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
    const QPointF vanish(1250, 420);
    p.setPen(QPen(QColor(16, 10, 8, 190), 2));
    for (int i = -14; i <= 30; ++i) {
        const double x = vanish.x() + i * 150.0;
        const double t = (FLOOR_Y - vanish.y()) / (HALL_H - vanish.y());
        const QPointF bottom(x, HALL_H);
        const QPointF top(vanish.x() + (x - vanish.x()) * t, FLOOR_Y);
        p.drawLine(top, bottom);
    }
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 900; ++i) {
        const QPointF at(random.next() * HALL_W, FLOOR_Y + random.next() * (HALL_H - FLOOR_Y));
        p.setBrush(QColor(0, 0, 0, 20 + static_cast<int>(random.next() * 30)));
        p.drawEllipse(at, 1 + random.next() * 3, 0.6 + random.next());
    }
    // The hearth's light pooled on the boards.
    QRadialGradient pool(QPointF(1290, FLOOR_Y + 60), 520);
    pool.setColorAt(0, QColor(255, 170, 90, 120));
    pool.setColorAt(1, QColor(255, 170, 90, 0));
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
    p.fillRect(QRectF(740, 930, 1040, 22), TIMBER_DARK);
    for (const double x : {780.0, 1730.0}) p.fillRect(QRectF(x, 952, 30, 128), TIMBER_DARK);
    // Cards, face down, in a loose fan.
    for (int i = 0; i < 5; ++i) {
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
    QLinearGradient warmth(0, 0, HALL_W, 0);
    warmth.setColorAt(0, QColor(4, 8, 20, 170));
    warmth.setColorAt(0.3, QColor(4, 8, 20, 60));
    warmth.setColorAt(0.36, QColor(255, 170, 90, 0));
    warmth.setColorAt(0.7, QColor(255, 170, 90, 26));
    warmth.setColorAt(1, QColor(255, 170, 90, 10));
    p.fillRect(QRectF(0, 0, HALL_W, HALL_H), warmth);
    QRadialGradient vignette(QPointF(HALL_W * 0.62, HALL_H * 0.5), HALL_W * 0.75);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(QRectF(0, 0, HALL_W, HALL_H), vignette);
}

bool welcome_hall(const QString& file) {
    QImage image(HALL_W, HALL_H, QImage::Format_RGB32);
    image.fill(NIGHT);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LodgeLcg random{20260301u};
    wall(p, random);
    windows(p, random);
    hearth(p, random);
    floor_planks(p, random);
    beams(p);
    table(p);
    lantern(p, QPointF(900, 330), 1.0);
    lantern(p, QPointF(1560, 300), 1.1);
    lantern(p, QPointF(1870, 380), 0.8);
    lantern(p, QPointF(300, 360), 0.7);
    grade(p);
    p.end();
    return image.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lodge_art <assets folder>\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    if (!welcome_hall(folder + "orsendi_welcome_hall.png")) {
        std::fprintf(stderr, "lodge_art: could not write the images\n");
        return 1;
    }
    return 0;
}
