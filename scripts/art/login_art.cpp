// Draws the sign-in dialog's artwork with QPainter only (no outside images or
// fonts): the crest, the window mark and the hero splash. Deterministic: the
// same build of Qt writes the same files.
//
//   login_art <assets folder>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstdint>

namespace {

// The palette is shared, so one change recolours several pictures: DEEP, for example, ends the
// gradient of the crest's field and of the mark's disc and starts the splash's sky.
const QColor NAVY(14, 24, 46);
const QColor DEEP(7, 12, 26);
const QColor GOLD(222, 182, 98);
const QColor PALE_GOLD(246, 223, 164);

// A small linear congruential generator, so the stars land in the same
// places on every run.
struct Lcg {
    std::uint32_t state;
    double next() {
        // Unsigned arithmetic wraps modulo 2^32, which serves as the generator's modulus.
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves a 24-bit number, so the result lies in [0, 1) and never
        // reaches 1.
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

// A four-pointed star centred at c with outer radius r.
QPainterPath star(QPointF c, double r, double waist = 0.28) {
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        // The angle starts at -90 degrees because y grows downwards, which puts the first point at
        // the top. Even corners lie on r and odd ones on r * waist: with r = 20 the inner corners
        // sit 5.6 from the centre.
        const double angle = -M_PI / 2 + i * M_PI / 4;
        const double radius = (i % 2 == 0) ? r : r * waist;
        const QPointF p(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0) {
            path.moveTo(p);
        } else {
            path.lineTo(p);
        }
    }
    path.closeSubpath();
    return path;
}

// The letter L as a polygon inside the box (x, y, w, h).
QPainterPath letter_l(double x, double y, double w, double h) {
    const double stem = w * 0.34;
    const double foot = h * 0.22;
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x + stem, y);
    path.lineTo(x + stem, y + h - foot);
    path.lineTo(x + w, y + h - foot);
    path.lineTo(x + w, y + h);
    path.lineTo(x, y + h);
    path.closeSubpath();
    return path;
}

// A heater shield filling the box.
QPainterPath shield(const QRectF& box) {
    QPainterPath path;
    const double l = box.left();
    const double r = box.right();
    const double t = box.top();
    const double b = box.bottom();
    const double mid = box.center().x();
    path.moveTo(l, t);
    path.lineTo(r, t);
    // The sides run straight for 45% of the height, then two mirrored curves meet at the bottom
    // centre. For the crest's outer box (top 26, height 252) the bend starts at y = 139.4 and the
    // tip is at (150, 278).
    path.lineTo(r, t + box.height() * 0.45);
    path.cubicTo(r, t + box.height() * 0.78, mid + box.width() * 0.2, b - box.height() * 0.08, mid, b);
    path.cubicTo(mid - box.width() * 0.2, b - box.height() * 0.08, l, t + box.height() * 0.78, l,
                 t + box.height() * 0.45);
    path.closeSubpath();
    return path;
}

bool crest(const QString& file) {
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the ground must be cleared before shapes are
    // blended onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QPainterPath outer = shield(QRectF(40, 26, 220, 252));
    QLinearGradient rim(0, 26, 0, 278);
    rim.setColorAt(0, PALE_GOLD);
    rim.setColorAt(1, GOLD.darker(140));
    p.fillPath(outer, rim);

    // The inner box leaves a gold rim 12 pixels wide at the top and the straight sides, and 14
    // pixels deep at the tip. It has to be painted after the outer shield.
    const QPainterPath inner = shield(QRectF(52, 38, 196, 226));
    QLinearGradient field(0, 38, 0, 264);
    field.setColorAt(0, QColor(30, 52, 96));
    field.setColorAt(1, DEEP);
    p.fillPath(inner, field);

    // A chevron of light across the field.
    QPainterPath chevron;
    chevron.moveTo(60, 200);
    chevron.lineTo(150, 130);
    chevron.lineTo(240, 200);
    chevron.lineTo(240, 216);
    chevron.lineTo(150, 146);
    chevron.lineTo(60, 216);
    chevron.closeSubpath();
    // The chevron's lower ends at x = 60 and 240 reach past the narrowing shield, so the clip
    // keeps them off the rim.
    p.setClipPath(inner);
    // These are GOLD's numbers with an alpha of 70; changing GOLD does not change them.
    p.fillPath(chevron, QColor(222, 182, 98, 70));
    p.setClipping(false);

    QLinearGradient gold(0, 70, 0, 210);
    gold.setColorAt(0, PALE_GOLD);
    gold.setColorAt(1, GOLD);
    p.fillPath(letter_l(112, 72, 78, 134), gold);
    p.fillPath(star(QPointF(196, 84), 20), PALE_GOLD);
    p.fillPath(star(QPointF(214, 118), 8), PALE_GOLD);
    // Painting is ended here because the painter would otherwise stay active on the image while it
    // is being saved.
    p.end();
    return image.save(file, "PNG");
}

bool mark(const QString& file) {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient disc(QPointF(52, 44), 80);
    disc.setColorAt(0, QColor(38, 64, 116));
    disc.setColorAt(1, DEEP);
    p.setPen(QPen(GOLD, 6));
    p.setBrush(disc);
    // The 6-pixel pen straddles the ellipse's edge, so the ring spans 3 to 125 and stays inside
    // the 128-pixel image.
    p.drawEllipse(QRectF(6, 6, 116, 116));
    p.fillPath(letter_l(44, 30, 44, 68), PALE_GOLD);
    p.fillPath(star(QPointF(88, 38), 11), PALE_GOLD);
    p.end();
    return image.save(file, "PNG");
}

bool splash(const QString& file) {
    const int w = 1200;
    const int h = 440;
    // No transparent fill is needed here: the format has no alpha and the sky covers every pixel.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, DEEP);
    sky.setColorAt(0.6, NAVY);
    sky.setColorAt(1, QColor(52, 44, 78));
    p.fillRect(image.rect(), sky);

    // A low glow where the sun has set.
    QRadialGradient glow(QPointF(w * 0.72, h * 1.05), h * 0.9);
    glow.setColorAt(0, QColor(222, 150, 90, 150));
    glow.setColorAt(1, QColor(222, 150, 90, 0));
    p.fillRect(image.rect(), glow);

    // Stars, sparkles and mountains draw from this one sequence in turn. Adding or removing a call
    // to next() therefore moves everything drawn after it.
    Lcg random{20240611u};
    for (int i = 0; i < 220; ++i) {
        const QPointF at(random.next() * w, random.next() * h * 0.7);
        const double size = 0.4 + random.next() * 1.4;
        // The alpha runs from 80 to 239.
        const int alpha = 80 + static_cast<int>(random.next() * 160);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 246, 226, alpha));
        p.drawEllipse(at, size, size);
    }
    for (int i = 0; i < 7; ++i) {
        const QPointF at(w * 0.45 + random.next() * w * 0.5, 20 + random.next() * h * 0.4);
        p.fillPath(star(at, 4 + random.next() * 5), QColor(255, 240, 200, 200));
    }

    // Three ranges of mountains, farthest first.
    const QColor ranges[] = {QColor(40, 46, 82), QColor(26, 32, 60), QColor(12, 17, 34)};
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath ridge;
        // Each nearer range starts 48.4 pixels lower (272.8, 321.2, 369.6) and is painted over the
        // one behind it.
        const double base = h * (0.62 + 0.11 * layer);
        ridge.moveTo(0, h);
        ridge.lineTo(0, base);
        double x = 0;
        while (x < w) {
            const double step = 60 + random.next() * 90;
            // Nearer ranges have lower peaks: at most 120, 100 and 80 pixels above their base.
            const double peak = base - (30 + random.next() * (90 - 20 * layer));
            ridge.lineTo(x + step / 2, peak);
            ridge.lineTo(x + step, base - random.next() * 20);
            // The last step may pass the right edge, so the ridge closes outside the image and
            // leaves no gap there.
            x += step;
        }
        ridge.lineTo(w, h);
        ridge.closeSubpath();
        p.fillPath(ridge, ranges[layer]);
    }
    p.end();
    return image.save(file, "JPG", 80);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: login_art <assets folder>\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    // The && stops at the first picture that fails, leaving the later ones unwritten. Saving does
    // not create the folder, so it must already exist.
    const bool written = crest(folder + "lorvane_crest.png") && mark(folder + "lorvane_mark.png") &&
                         splash(folder + "login_splash.jpg");
    if (!written) {
        std::fprintf(stderr, "login_art: could not write the images\n");
        return 1;
    }
    return 0;
}
