// Draws the Spy Reports artwork with QPainter only (no outside images or
// fonts): the water caustics tiled inside the glass chart's bands, the
// shallow-water voyage strip behind the rank map, the five rank emblems of
// the compact rank tiles, the page's moonlit backdrop and the drop-down
// chevron (written as SVG text). Deterministic: the same build of Qt writes the
// same files.
//
//   observer_art <assets folder>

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

// The brand emblem (a gold ring round a crescent) with its glow, centred on
// a transparent square of 92 px, drawn over the backdrop at its own aspect
// with its centre at (48, 46) of the backdrop.
QImage moonlight_emblem() {
    const int side = 92;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre(side / 2.0, side / 2.0);
    QRadialGradient glow(centre, 46);
    glow.setColorAt(0, QColor(230, 200, 130, 70));
    glow.setColorAt(1, QColor(230, 200, 130, 0));
    p.setBrush(glow);
    p.drawEllipse(centre, 46, 46);
    p.setBrush(QColor(8, 24, 38));
    p.setPen(QPen(QColor(214, 182, 112), 2.4));
    p.drawEllipse(centre, 30, 30);
    p.setPen(QPen(QColor(150, 124, 72), 1));
    p.drawEllipse(centre, 25, 25);
    QPainterPath crescent;
    crescent.addEllipse(centre + QPointF(-3, 0), 17, 17);
    QPainterPath bite;
    bite.addEllipse(centre + QPointF(5, -5), 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 210, 146));
    p.drawPath(crescent.subtracted(bite));
    for (int i = 0; i < 8; ++i) {
        const double angle = i * PI / 4;
        const QPointF tip = centre + QPointF(std::cos(angle), std::sin(angle)) * 36;
        p.drawEllipse(tip, 1.6, 1.6);
    }
    return image;
}

// The moon and its halo, centred on a transparent square of 520 px (the
// halo's diameter), drawn over the backdrop at its own aspect with its centre
// at (1130, 176) of the backdrop.
QImage moonlight_moon() {
    const int side = 520;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF moon(side / 2.0, side / 2.0);
    QRadialGradient halo(moon, 260);
    halo.setColorAt(0, QColor(236, 222, 180, 90));
    halo.setColorAt(0.3, QColor(180, 190, 200, 36));
    halo.setColorAt(1, QColor(120, 150, 180, 0));
    p.setBrush(halo);
    p.drawEllipse(moon, 260, 260);
    QRadialGradient disc(moon - QPointF(10, 10), 48);
    disc.setColorAt(0, QColor(252, 244, 220));
    disc.setColorAt(1, QColor(214, 200, 160));
    p.setBrush(disc);
    p.drawEllipse(moon, 44, 44);
    return image;
}

// The page backdrop: a moonlit night sea under a starry sky and the moon's
// path on the water; the page stretches it to its own shape.
QImage moonlight_surface() {
    const int w = 1600;
    const int h = 820;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double horizon = 300;
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, QColor(3, 9, 19));
    sky.setColorAt(0.7, QColor(9, 27, 45));
    sky.setColorAt(1, QColor(20, 48, 68));
    p.fillRect(QRectF(0, 0, w, horizon), sky);
    QLinearGradient sea(0, horizon, 0, h);
    sea.setColorAt(0, QColor(14, 44, 62));
    sea.setColorAt(0.35, QColor(8, 29, 45));
    sea.setColorAt(1, QColor(3, 13, 24));
    p.fillRect(QRectF(0, horizon, w, h - horizon), sea);
    Lcg rng{1600820};
    for (int i = 0; i < 420; ++i) {
        const double x = rng.next() * w;
        const double y = rng.next() * (horizon - 20);
        const double r = 0.5 + rng.next() * 1.1;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(226, 234, 255, 30 + static_cast<int>(rng.next() * 160)));
        p.drawEllipse(QPointF(x, y), r, r);
    }
    // The moon itself is a picture of its own (moonlight_moon), which the
    // page lays over this stretched backdrop at one scale in both directions,
    // so that it stays round at every page size; its path on the water is
    // drawn here.
    const QPointF moon(1130, 176);
    // Moonlight path: short strokes that widen towards the viewer. The sea
    // lies behind the chart's plot, so the path is only a faint sheen there,
    // no brighter than the swell, fading out further down, where the lines
    // and their points must read on their own.
    for (int i = 0; i < 900; ++i) {
        const double depth = rng.next();
        const double y = horizon + 4 + depth * depth * (h - horizon - 10);
        const double spread = 30 + depth * 330;
        const double x = moon.x() + (rng.next() - 0.5) * 2 * spread * (0.4 + rng.next() * 0.6);
        const double len = 6 + depth * 46 * rng.next();
        const int alpha = static_cast<int>((1 - std::abs(x - moon.x()) / (spread + 1)) * (26 - depth * 18));
        p.setPen(QPen(QColor(240, 226, 184, std::max(0, alpha)), 1 + depth * 0.8));
        p.drawLine(QPointF(x - len / 2, y), QPointF(x + len / 2, y));
    }
    // Faint swell lines across the whole sea.
    for (int i = 0; i < 260; ++i) {
        const double depth = rng.next();
        const double y = horizon + 8 + depth * (h - horizon - 16);
        const double x = rng.next() * w;
        const double len = 40 + rng.next() * 180;
        p.setPen(QPen(QColor(130, 180, 200, 12 + static_cast<int>(rng.next() * 26)), 1));
        p.drawLine(QPointF(x, y), QPointF(x + len, y + (rng.next() - 0.5) * 2));
    }
    // A far coast along the horizon.
    QPainterPath coast(QPointF(0, horizon));
    for (int x = 0; x <= w; x += 40) {
        coast.lineTo(x, horizon - 6 - 14 * std::pow(std::sin(x * 0.004 + 1.2), 2) - 8 * std::sin(x * 0.017));
    }
    coast.lineTo(w, horizon);
    coast.closeSubpath();
    p.setBrush(QColor(6, 18, 30, 230));
    p.drawPath(coast);
    // Dim the lower edge so the chart reads well.
    QLinearGradient shade(0, 380, 0, h);
    shade.setColorAt(0, QColor(2, 10, 18, 0));
    shade.setColorAt(1, QColor(2, 10, 18, 150));
    p.fillRect(QRectF(0, 380, w, h - 380), shade);
    // The brand emblem is a picture of its own too (moonlight_emblem).
    return image;
}

bool write_chevron(const std::string& folder) {
    const std::string path = folder + "/observer_select_chevron.svg";
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"8\" viewBox=\"0 0 12 8\">"
        "<path d=\"M1.5 1.75 L6 6.25 L10.5 1.75\" fill=\"none\" stroke=\"#d8b773\" stroke-width=\"1.6\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n";
    return file.write(svg) == svg.size();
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
    ok = save(moonlight_surface(), folder, "observer_moonlight_surface.png") && ok;
    ok = save(moonlight_moon(), folder, "observer_moonlight_moon.png") && ok;
    ok = save(moonlight_emblem(), folder, "observer_moonlight_emblem.png") && ok;
    ok = write_chevron(folder) && ok;
    return ok ? 0 : 1;
}
