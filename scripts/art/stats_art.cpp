// Draws the recorded-results banner's background, a war room seen from its
// doorway: vaulted arches, a map table under hanging lanterns and banners
// along the walls. QPainter only (no outside images or fonts); the same build
// of Qt writes the same file.
//
//   stats_art <assets folder>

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

struct StatsArtLcg {
    std::uint32_t state;
    // The unsigned product wraps modulo 2^32, which serves as the generator's modulus. The lowest
    // bits of such a sequence repeat after short cycles, so eight of them are dropped; the other
    // 24, divided by 2^24, give a value from 0 up to but not including 1.
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

// Leaves the painter with no pen and the glow as its brush, so a caller has to set both again
// before it draws an outlined shape.
void stats_art_glow(QPainter& painter, QPointF centre, double radius, QColor colour) {
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, colour);
    // The rim keeps the colour's red, green and blue and loses only its alpha, so the light fades
    // out without a shift in hue.
    QColor edge = colour;
    edge.setAlpha(0);
    glow.setColorAt(1, edge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius, radius);
}

void stats_art_arch(QPainter& painter, double x, double width, double top, double bottom) {
    QPainterPath path;
    path.moveTo(x, bottom);
    path.lineTo(x, top + width / 2);
    // Qt counts positive angles anticlockwise, so this sweeps half a turn clockwise from the
    // circle's leftmost point over the top. With top 40 and width 300 it starts at y 190, just
    // where the left side ended. The path stays open at the foot: the fill closes it, but no
    // outline is drawn there.
    path.arcTo(QRectF(x, top, width, width), 180, -180);
    path.lineTo(x + width, bottom);
    QLinearGradient fill(0, top, 0, bottom);
    fill.setColorAt(0, QColor(22, 38, 62));
    fill.setColorAt(1, QColor(10, 18, 32));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(120, 98, 62), 3));
    painter.drawPath(path);
}

void stats_art_banner(QPainter& painter, double x, double top, QColor colour) {
    QPainterPath cloth;
    cloth.moveTo(x, top);
    cloth.lineTo(x + 46, top);
    cloth.lineTo(x + 46, top + 150);
    // The middle of the hem sits 22 pixels above its corners (128 against 150), which cuts the
    // swallowtail.
    cloth.lineTo(x + 23, top + 128);
    cloth.lineTo(x, top + 150);
    cloth.closeSubpath();
    QLinearGradient fill(x, 0, x + 46, 0);
    fill.setColorAt(0, colour.darker(160));
    fill.setColorAt(0.5, colour);
    fill.setColorAt(1, colour.darker(180));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(204, 171, 104), 2));
    painter.drawPath(cloth);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(x + 23, top + 56), 12, 12);
    painter.drawLine(QPointF(x - 6, top), QPointF(x + 52, top));
}

// Paints from back to front, so moving a step changes what hides what. The loops share one random
// sequence: adding or removing a draw in one of them shifts the values that all later ones get.
QImage stats_art_chamber() {
    const int width = 1600;
    const int height = 420;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient wall(0, 0, 0, height);
    wall.setColorAt(0, QColor(9, 16, 30));
    wall.setColorAt(0.65, QColor(18, 30, 50));
    wall.setColorAt(1, QColor(12, 18, 28));
    // A new image's pixels are uninitialised, so this fill has to cover the whole of it.
    painter.fillRect(image.rect(), wall);

    // Stone courses on the back wall.
    StatsArtLcg random{20181105u};
    painter.setPen(QPen(QColor(40, 56, 82, 120), 1));
    for (int row = 0; row < 12; ++row) {
        const double y = 20 + row * 24;
        painter.drawLine(QPointF(0, y), QPointF(width, y));
        // Odd rows start 40 pixels in, half the shortest stone, which staggers their first joint.
        const double offset = (row % 2) * 40;
        // The step is drawn anew for each joint, so stones are from 80 to just under 100 pixels
        // wide.
        for (double x = offset; x < width; x += 80 + random.next() * 20)
            painter.drawLine(QPointF(x, y), QPointF(x, y + 24));
    }

    // Three arches with a night sky behind the middle one.
    stats_art_arch(painter, 160, 300, 40, 330);
    stats_art_arch(painter, 650, 300, 20, 330);
    stats_art_arch(painter, 1140, 300, 40, 330);
    for (int i = 0; i < 60; ++i) {
        const QPointF star(670 + random.next() * 260, 60 + random.next() * 180);
        painter.setPen(Qt::NoPen);
        // The alpha runs from 90 to 229, so some stars look fainter than others.
        painter.setBrush(QColor(236, 226, 196, static_cast<int>(90 + random.next() * 140)));
        painter.drawEllipse(star, 1.2, 1.2);
    }

    stats_art_banner(painter, 80, 60, QColor(120, 36, 44));
    stats_art_banner(painter, 520, 50, QColor(34, 82, 96));
    stats_art_banner(painter, 1030, 50, QColor(34, 82, 96));
    stats_art_banner(painter, 1474, 60, QColor(120, 36, 44));

    // Floor.
    QLinearGradient floor(0, 330, 0, height);
    floor.setColorAt(0, QColor(30, 32, 40));
    floor.setColorAt(1, QColor(8, 10, 16));
    painter.setPen(Qt::NoPen);
    painter.setBrush(floor);
    painter.drawRect(QRectF(0, 330, width, height - 330));
    painter.setPen(QPen(QColor(60, 62, 72, 140), 1));
    // The boards fan out from the wall for perspective: 30 pixels apart at y 330 and 140 apart at
    // the bottom. The outermost ones end at x -880 and 2480, and the image's edge clips them.
    for (int i = -12; i <= 12; ++i) painter.drawLine(QPointF(800 + i * 30, 330), QPointF(800 + i * 140, height));

    // The map table.
    painter.setPen(QPen(QColor(92, 64, 38), 4));
    painter.setBrush(QColor(58, 38, 24));
    painter.drawEllipse(QRectF(480, 300, 640, 110));
    // The radius is slightly more than the parchment's half width of 270, so the rim stops just
    // short of the darkest colour.
    QRadialGradient parchment(QPointF(800, 352), 280);
    parchment.setColorAt(0, QColor(214, 186, 132));
    parchment.setColorAt(1, QColor(150, 118, 72));
    painter.setPen(Qt::NoPen);
    painter.setBrush(parchment);
    painter.drawEllipse(QRectF(530, 314, 540, 80));
    painter.setPen(QPen(QColor(96, 66, 40, 180), 2));
    for (int i = 0; i < 7; ++i) {
        QPainterPath coast;
        coast.moveTo(560 + i * 70, 330 + random.next() * 20);
        coast.cubicTo(580 + i * 70, 360, 620 + i * 70, 330 + random.next() * 40, 640 + i * 70, 370);
        painter.drawPath(coast);
    }
    for (int i = 0; i < 9; ++i) {
        const QPointF piece(580 + random.next() * 440, 330 + random.next() * 50);
        painter.setPen(QPen(QColor(40, 24, 14), 1));
        painter.setBrush(i % 2 ? QColor(160, 40, 48) : QColor(50, 110, 130));
        painter.drawEllipse(piece, 6, 4);
    }

    // Lanterns and their light.
    for (const double x : {330.0, 800.0, 1290.0}) {
        painter.setPen(QPen(QColor(90, 80, 60), 2));
        painter.drawLine(QPointF(x, 0), QPointF(x, 120));
        // The glow goes under the lantern's body, which therefore keeps its full colour; the pen
        // and brush are set again afterwards because the glow replaced them.
        stats_art_glow(painter, QPointF(x, 140), 190, QColor(255, 196, 110, 70));
        painter.setPen(QPen(QColor(150, 120, 70), 2));
        painter.setBrush(QColor(255, 214, 140));
        painter.drawRoundedRect(QRectF(x - 12, 120, 24, 36), 5, 5);
    }
    // Comes last so that its light also tints the map and the pieces on it.
    stats_art_glow(painter, QPointF(800, 350), 320, QColor(255, 190, 110, 50));
    // Detaches the painter before the image is handed back, so that it is no longer being painted
    // on when the return value is formed.
    painter.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    // QGuiApplication takes argc by reference and removes the options it recognises, so this
    // counts only what is left.
    if (argc < 2) {
        std::fprintf(stderr, "usage: stats_art <assets folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/stats");
    // The .png suffix selects the format. Saving creates no directories, so the stats folder must
    // already exist; otherwise the program reports it and exits with 1.
    if (!stats_art_chamber().save(folder + QStringLiteral("/strategy_chamber.png"))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(folder));
        return 1;
    }
    return 0;
}
