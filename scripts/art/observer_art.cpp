// Draws the Spy Reports chart artwork with QPainter only (no outside images
// or fonts): the water caustics tiled inside the glass chart's bands, the
// shallow-water voyage strip behind the rank map and the five rank emblems of
// the compact rank tiles. Deterministic: the same build of Qt writes the
// same files.
//
//   observer_art <assets folder>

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

constexpr double PI = 3.14159265358979323846;

struct Lcg {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

bool save(const QImage& image, const std::string& folder, const char* name) {
    const std::string path = folder + "/" + name;
    if (!image.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// A tileable web of bright caustic ribbons on black (drawn in Screen mode by
// the chart, so black adds nothing).
QImage caustics() {
    const int w = 768;
    const int h = 192;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Lcg rng{9120};
    for (int band = 0; band < 26; ++band) {
        const double y0 = rng.next() * h;
        const double amplitude = 6 + rng.next() * 18;
        const double waves = 1 + std::floor(rng.next() * 4);  // whole waves keep the tile seamless
        const double phase = rng.next() * 2 * PI;
        QPainterPath path;
        for (int x = 0; x <= w; x += 4) {
            const double y = y0 + amplitude * std::sin(phase + waves * 2 * PI * x / w) +
                             amplitude * 0.4 * std::sin(phase * 1.7 + 2 * waves * 2 * PI * x / w);
            if (x == 0) {
                path.moveTo(x, y);
            } else {
                path.lineTo(x, y);
            }
        }
        const int alpha = 60 + static_cast<int>(rng.next() * 120);
        for (int copy = -1; copy <= 1; ++copy) {
            const QPainterPath moved = path.translated(0, copy * h);
            p.setPen(QPen(QColor(120, 200, 230, alpha / 3), 5));
            p.drawPath(moved);
            p.setPen(QPen(QColor(210, 245, 255, alpha), 1.4));
            p.drawPath(moved);
        }
    }
    return image;
}

// The voyage strip: night sky above, the shallow sea with its five stages
// in the lower band (y 188 to 568), islands and a dotted course between them.
QImage voyage() {
    const int w = 2022;
    const int h = 568;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 188);
    sky.setColorAt(0, QColor(4, 10, 22));
    sky.setColorAt(1, QColor(10, 28, 48));
    p.fillRect(QRectF(0, 0, w, 188), sky);
    QLinearGradient sea(0, 188, 0, h);
    sea.setColorAt(0, QColor(16, 58, 78));
    sea.setColorAt(0.55, QColor(12, 44, 64));
    sea.setColorAt(1, QColor(6, 22, 38));
    p.fillRect(QRectF(0, 188, w, 380), sea);
    // Moonlit swell lines.
    Lcg rng{4711};
    for (int i = 0; i < 140; ++i) {
        const double y = 200 + rng.next() * 300;
        const double x = rng.next() * w;
        const double len = 30 + rng.next() * 120;
        p.setPen(QPen(QColor(150, 200, 215, 20 + static_cast<int>(rng.next() * 50)), 1.2));
        p.drawLine(QPointF(x, y), QPointF(x + len, y + rng.next() * 2));
    }
    // Stage islands: one per zone, centred in its share of the strip.
    const double bounds[] = {0, 0.24, 0.42, 0.6, 0.79, 1};
    const QColor sand(196, 170, 116);
    QPointF previous;
    for (int i = 0; i < 5; ++i) {
        const double cx = (bounds[i] + bounds[i + 1]) / 2 * w;
        const double cy = 188 + 170 + (i % 2 == 0 ? 18 : -22);
        const double rx = 70 + i * 6;
        QRadialGradient shallow(cx, cy, rx * 1.9);
        shallow.setColorAt(0, QColor(60, 140, 150, 150));
        shallow.setColorAt(1, QColor(60, 140, 150, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(shallow);
        p.drawEllipse(QPointF(cx, cy), rx * 1.9, rx * 0.9);
        QRadialGradient land(cx - rx * 0.3, cy - 10, rx);
        land.setColorAt(0, sand.lighter(120));
        land.setColorAt(1, sand.darker(160));
        p.setBrush(land);
        p.drawEllipse(QPointF(cx, cy), rx, rx * 0.42);
        // A tower that grows with the stage.
        const double tower = 26 + i * 14;
        p.setBrush(QColor(40, 52, 66));
        p.drawRect(QRectF(cx - 9, cy - tower, 18, tower));
        p.setBrush(QColor(255, 214, 140));
        p.drawEllipse(QPointF(cx, cy - tower - 4), 6, 6);
        if (i > 0) {
            QPen course(QColor(236, 214, 160, 170), 2.2, Qt::DotLine);
            p.setPen(course);
            p.setBrush(Qt::NoBrush);
            QPainterPath path(previous);
            path.quadTo(QPointF((previous.x() + cx) / 2, 188 + 300), QPointF(cx - rx, cy));
            p.drawPath(path);
        }
        previous = QPointF(cx + rx, cy);
    }
    // Stars over the sky band.
    for (int i = 0; i < 220; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 236, 255, 40 + static_cast<int>(rng.next() * 150)));
        p.drawEllipse(QPointF(rng.next() * w, rng.next() * 180), 0.9, 0.9);
    }
    return image;
}

// Five emblems side by side on a transparent ground, each in its own fifth:
// a shield, a diamond, a crown, a star and a laurel crest.
QImage emblems() {
    const int cell = 120;
    QImage image(cell * 5, cell, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor gold(226, 192, 122);
    const QColor deep(24, 52, 74);
    for (int i = 0; i < 5; ++i) {
        const QPointF c(cell * i + cell / 2.0, cell / 2.0);
        QPainterPath shape;
        switch (i) {
        case 0:
            shape.moveTo(c + QPointF(-34, -38));
            shape.lineTo(c + QPointF(34, -38));
            shape.lineTo(c + QPointF(30, 8));
            shape.quadTo(c + QPointF(0, 40), c + QPointF(0, 44));
            shape.quadTo(c + QPointF(0, 40), c + QPointF(-30, 8));
            shape.closeSubpath();
            break;
        case 1:
            shape.moveTo(c + QPointF(0, -44));
            shape.lineTo(c + QPointF(36, 0));
            shape.lineTo(c + QPointF(0, 44));
            shape.lineTo(c + QPointF(-36, 0));
            shape.closeSubpath();
            break;
        case 2:
            shape.moveTo(c + QPointF(-40, 30));
            shape.lineTo(c + QPointF(-40, -22));
            shape.lineTo(c + QPointF(-20, 0));
            shape.lineTo(c + QPointF(0, -38));
            shape.lineTo(c + QPointF(20, 0));
            shape.lineTo(c + QPointF(40, -22));
            shape.lineTo(c + QPointF(40, 30));
            shape.closeSubpath();
            break;
        case 3:
            for (int k = 0; k < 10; ++k) {
                const double r = k % 2 == 0 ? 44 : 19;
                const double a = -PI / 2 + k * PI / 5;
                const QPointF q = c + QPointF(r * std::cos(a), r * std::sin(a));
                if (k == 0) {
                    shape.moveTo(q);
                } else {
                    shape.lineTo(q);
                }
            }
            shape.closeSubpath();
            break;
        default:
            shape.addEllipse(c, 30, 30);
            for (int k = 0; k < 7; ++k) {
                const double a = PI * 0.75 + k * PI * 0.25;
                shape.addEllipse(c + QPointF(44 * std::cos(a), 44 * std::sin(a)), 8, 5);
                shape.addEllipse(c + QPointF(-44 * std::cos(a), 44 * std::sin(a)), 8, 5);
            }
            break;
        }
        QLinearGradient fill(c + QPointF(0, -44), c + QPointF(0, 44));
        fill.setColorAt(0, gold.lighter(125));
        fill.setColorAt(1, gold.darker(150));
        p.setPen(QPen(deep, 3));
        p.setBrush(fill);
        p.drawPath(shape);
        p.setPen(QPen(QColor(255, 240, 200, 180), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 9, 9);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: observer_art <assets folder>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::string folder = argv[1];
    bool ok = save(caustics(), folder, "observer_water_caustics.png");
    ok = save(voyage(), folder, "observer_voyage_shallow.png") && ok;
    ok = save(emblems(), folder, "observer_moonlight_ranks.png") && ok;
    return ok ? 0 : 1;
}
