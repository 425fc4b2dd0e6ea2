// Draws the collection keeper's picture with QPainter only (no outside
// images or fonts): a robed keeper among shelves of books, lamplit from the
// right. The keeper's face sits near 0.785 of the width, between 0.2 and
// 0.62 of the height, where the cameo crops it. Deterministic: the same
// build of Qt writes the same file.
//
//   collection_art <assets folder>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdint>
#include <cstdio>

namespace {

// The wall, the grade and the keeper's centre follow these sizes, but the shelf spacing and the
// figure's outlines are fixed pixels, so a new size moves the keeper without rescaling it.
constexpr int KEEPER_W = 960;
constexpr int KEEPER_H = 540;

// A linear congruential generator: the unsigned state wraps modulo 2^32, so one seed gives the
// same sequence on every platform.
struct KeeperLcg {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        // The low 8 bits, which repeat soonest in such a generator, are dropped; the other 24
        // divided by 2^24 give a value from 0 up to, but not including, 1.
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

// Both stops share one colour and differ in alpha alone, so the light fades without changing hue.
// The square's corners lie beyond the radius and take the transparent last stop, so no edge shows.
void keeper_glow(QPainter& p, QPointF at, double radius, QColor colour, int alpha) {
    QRadialGradient light(at, radius);
    QColor inner = colour;
    inner.setAlpha(alpha);
    QColor outer = colour;
    outer.setAlpha(0);
    light.setColorAt(0, inner);
    light.setColorAt(1, outer);
    p.fillRect(QRectF(at.x() - radius, at.y() - radius, radius * 2, radius * 2), light);
}

// Shelves across the whole wall, each filled with book spines of varied
// height and colour.
void shelves(QPainter& p, KeeperLcg& random) {
    QLinearGradient wall(0, 0, KEEPER_W, 0);
    wall.setColorAt(0, QColor(14, 12, 16));
    wall.setColorAt(1, QColor(40, 28, 22));
    p.fillRect(QRect(0, 0, KEEPER_W, KEEPER_H), wall);
    const QColor spines[] = {QColor(92, 32, 30), QColor(30, 58, 82), QColor(44, 70, 46), QColor(110, 78, 34),
                             QColor(68, 40, 76), QColor(120, 100, 70)};
    p.setPen(Qt::NoPen);
    for (int shelf = 0; shelf < 5; ++shelf) {
        // The bases run 100, 210, 320, 430, 540; the last equals the canvas height, so that
        // shelf's board falls below the picture and just its books show.
        const double base = 100 + shelf * 110.0;
        p.setBrush(QColor(58, 38, 24));
        p.drawRect(QRectF(0, base, KEEPER_W, 12));
        double x = 6;
        while (x < KEEPER_W) {
            // Each book takes three draws in the order width, height, colour. Adding or reordering
            // a draw changes every later book.
            const double width = 12 + random.next() * 18;
            const double height = 60 + random.next() * 30;
            QColor spine = spines[static_cast<int>(random.next() * 6) % 6];
            // A factor below 100 darkens: it starts at 70 on the left, passes 100 near x = 412 and
            // ends at 139 at most, which puts the light on the right.
            spine = spine.lighter(70 + static_cast<int>(x / KEEPER_W * 70));
            p.setBrush(spine);
            p.drawRect(QRectF(x, base - height, width - 2, height));
            p.setBrush(QColor(214, 180, 110, 70));
            p.drawRect(QRectF(x + 2, base - height + 10, width - 6, 3));
            x += width;
        }
    }
}

// The keeper: a hooded robe, a lit face and a book held open.
void keeper(QPainter& p) {
    const double cx = 0.785 * KEEPER_W;
    // Painted before the robe, so it brightens the books behind the keeper and not the figure.
    keeper_glow(p, QPointF(cx + 60, 150), 360, QColor(255, 196, 120), 120);

    QPainterPath robe;
    robe.moveTo(cx - 150, KEEPER_H);
    robe.cubicTo(cx - 140, 380, cx - 110, 300, cx - 70, 270);
    robe.lineTo(cx + 70, 270);
    robe.cubicTo(cx + 110, 300, cx + 140, 380, cx + 150, KEEPER_H);
    robe.closeSubpath();
    QLinearGradient cloth(cx - 150, 0, cx + 150, 0);
    cloth.setColorAt(0, QColor(22, 34, 58));
    cloth.setColorAt(1, QColor(58, 74, 110));
    p.setBrush(cloth);
    // This gold pen also outlines the hood below; it lasts until the face switches it off.
    p.setPen(QPen(QColor(196, 164, 100), 3));
    p.drawPath(robe);

    QPainterPath hood;
    hood.moveTo(cx - 95, 300);
    hood.cubicTo(cx - 110, 160, cx - 60, 95, cx, 92);
    hood.cubicTo(cx + 60, 95, cx + 110, 160, cx + 95, 300);
    hood.closeSubpath();
    p.setBrush(QColor(30, 44, 72));
    p.drawPath(hood);

    QRadialGradient skin(QPointF(cx + 10, 190), 70);
    skin.setColorAt(0, QColor(236, 196, 152));
    skin.setColorAt(1, QColor(150, 104, 76));
    p.setPen(Qt::NoPen);
    p.setBrush(skin);
    p.drawEllipse(QPointF(cx, 200), 52, 66);
    p.setBrush(QColor(40, 26, 20));
    p.drawEllipse(QPointF(cx - 19, 188), 6, 4);
    p.drawEllipse(QPointF(cx + 19, 188), 6, 4);
    p.setPen(QPen(QColor(120, 70, 56), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so 200 to 340
    // degrees passes the bottom and curves as a smile.
    p.drawArc(QRectF(cx - 16, 218, 32, 18), 200 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    QPainterPath beard;
    beard.moveTo(cx - 40, 230);
    // A quadratic curve goes halfway to its control point: at the centre the beard spans y = 246
    // to 280, just clear of the mouth, which bottoms out at 236.
    beard.quadTo(cx, 330, cx + 40, 230);
    beard.quadTo(cx, 262, cx - 40, 230);
    p.setBrush(QColor(214, 208, 196));
    p.drawPath(beard);

    QPainterPath book;
    book.moveTo(cx - 120, 400);
    book.lineTo(cx, 420);
    book.lineTo(cx + 120, 400);
    book.lineTo(cx + 120, 460);
    book.lineTo(cx, 480);
    book.lineTo(cx - 120, 460);
    book.closeSubpath();
    p.setBrush(QColor(240, 226, 196));
    p.setPen(QPen(QColor(120, 70, 40), 4));
    p.drawPath(book);
    p.drawLine(QPointF(cx, 420), QPointF(cx, 480));
}

bool keeper_picture(const QString& file) {
    QImage image(KEEPER_W, KEEPER_H, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    KeeperLcg random{0x5eed1234u};
    shelves(p, random);
    keeper(p);
    // Laid over the finished scene, so it dims the keeper too, though at his place its alpha is
    // only about 17 of 255.
    QLinearGradient grade(0, 0, KEEPER_W, 0);
    grade.setColorAt(0, QColor(6, 10, 20, 150));
    grade.setColorAt(0.5, QColor(6, 10, 20, 40));
    grade.setColorAt(1, QColor(6, 10, 20, 0));
    p.fillRect(QRect(0, 0, KEEPER_W, KEEPER_H), grade);
    // The painter has to let go of the image before it is saved.
    p.end();
    return image.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: collection_art <assets folder>\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    if (!keeper_picture(folder + "catalog_riraz_books.png")) {
        std::fprintf(stderr, "collection_art: could not write the image\n");
        return 1;
    }
    return 0;
}
