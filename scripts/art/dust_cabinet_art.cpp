// Draws the "I need dust" cabinet's artwork with QPainter only (no outside
// images): the reference sheet (the whole cabinet on its 1460 x 936 canvas
// with its top-left corner at (66, 18) of a 1524 x 954 sheet: frame, header
// band with its lettering and close mark, brief band edges, medallion and the
// three card frames), the full-dialog chrome used without the sheet, and the
// header art used without either. The lettering uses a serif face of the
// system (Georgia where installed). Deterministic: the same build of Qt and
// the same fonts write the same files.
//
//   dust_cabinet_art <assets folder>

#include <QFont>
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

// Drawing code below works in canvas coordinates; the offsets are applied once, by the painter's
// translation in main. The canvas would end at x = 1526 on the 1524 wide sheet, but the body stops
// at 1456, which lands on 1522.
constexpr int CANVAS_W = 1460;
constexpr int CANVAS_H = 936;
constexpr int SHEET_W = 1524;
constexpr int SHEET_H = 954;
constexpr int OFFSET_X = 66;
constexpr int OFFSET_Y = 18;

const QColor GOLD(0xd0, 0xab, 0x64);
const QColor GOLD_DEEP(0x9b, 0x80, 0x50);
const QColor GOLD_DARK(0x65, 0x53, 0x38);
const QColor IVORY(0xf3, 0xdf, 0xb5);

// Small repeatable noise source whose values lie from 0 up to, but not including, 1. The swell
// lines use it, and each picture seeds its own, so one can change without disturbing another.
struct DustLcg {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

QFont serif(int px, bool bold) {
    QFont font(QStringLiteral("Georgia"));
    // The hint guides Qt's choice of a substitute when none of the listed families is installed.
    font.setStyleHint(QFont::Serif);
    font.setFamilies({QStringLiteral("Georgia"), QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")});
    // A size in pixels rather than points keeps the lettering independent of the screen's
    // resolution.
    font.setPixelSize(px);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return font;
}

// A corner flourish: a cubic from (0, 23) over (9, 22) and (4, 6) to (23, 0),
// mirrored by the signs.
void flourish(QPainter& p, QPointF at, double sx, double sy, double scale) {
    // The sign pair picks the corner: 1, 1 opens right and down from the given point, -1, -1 left
    // and up. At scale 0.9 the arms reach 20.7 pixels. drawPath would also fill the open curve, so
    // callers clear the brush first.
    QPainterPath path;
    path.moveTo(at + QPointF(0, 23 * sy * scale));
    path.cubicTo(at + QPointF(9 * sx * scale, 22 * sy * scale), at + QPointF(4 * sx * scale, 6 * sy * scale),
                 at + QPointF(23 * sx * scale, 0));
    p.drawPath(path);
}

void body(QPainter& p) {
    QLinearGradient fill(0, 38, CANVAS_W, CANVAS_H);
    fill.setColorAt(0, QColor(0x06, 0x19, 0x25));
    fill.setColorAt(1, QColor(0x03, 0x13, 0x1f));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Starts at y = 38, which leaves the strip above transparent for the medallion to rise into.
    p.drawRoundedRect(QRectF(4, 38, 1452, 895), 14, 14);
}

void frame(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(GOLD, 3));
    // The half-pixel position lets the 3 pixel stroke cover whole pixels: centred on 5.5 it fills
    // x = 4 to 7, flush with the body's left edge.
    p.drawRoundedRect(QRectF(5.5, 41.5, 1447, 889), 14, 14);
    p.setPen(QPen(GOLD_DARK, 1.2));
    p.drawRoundedRect(QRectF(12.5, 48.5, 1433, 875), 10, 10);
    p.setPen(QPen(GOLD, 1.6));
    flourish(p, QPointF(14, 51), 1, 1, 0.9);
    flourish(p, QPointF(CANVAS_W - 16, 51), -1, 1, 0.9);
    flourish(p, QPointF(14, 921), 1, -1, 0.9);
    flourish(p, QPointF(CANVAS_W - 16, 921), -1, -1, 0.9);
    // Studs along the top and bottom edges.
    p.setPen(Qt::NoPen);
    p.setBrush(GOLD_DEEP);
    for (int x = 120; x < CANVAS_W - 100; x += 160) {
        // Leaves a gap around the medallion. Of the positions 120, 280 and so on to 1240, only 760
        // is within 90 of the centre at 730, and it is skipped on the bottom edge too.
        if (std::abs(x - 730) < 90) continue;
        p.drawEllipse(QPointF(x, 45), 2.2, 2.2);
        p.drawEllipse(QPointF(x, 927), 2.2, 2.2);
    }
}

void header_band(QPainter& p, DustLcg& noise) {
    const QRectF band(14, 50, 1428, 190);
    QLinearGradient fill(band.topLeft(), band.bottomLeft());
    fill.setColorAt(0, QColor(0x0c, 0x26, 0x37));
    fill.setColorAt(0.65, QColor(0x08, 0x1c, 0x2a));
    fill.setColorAt(1, QColor(0x05, 0x15, 0x21));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(band, 9, 9);
    // Faint swell lines of a harbour chart.
    p.save();
    // Keeps the swell lines off the band's border; the matching restore also drops this clip for
    // what follows.
    p.setClipRect(band.adjusted(2, 2, -2, -2));
    for (int line = 0; line < 9; ++line) {
        QPainterPath swell;
        const double base = band.top() + 30 + line * 19;
        swell.moveTo(band.left(), base);
        for (double x = band.left(); x <= band.right(); x += 24) {
            swell.lineTo(x, base + 4 * std::sin((x + line * 37) / 61.0) + 2 * (noise.next() - 0.5));
        }
        p.setPen(QPen(QColor(0x3a, 0x5b, 0x70, 26 + line * 3), 1));
        p.drawPath(swell);
    }
    p.restore();
    // The compass rose behind the close mark's side.
    p.setPen(QPen(QColor(0x9b, 0x80, 0x50, 70), 1));
    for (int ray = 0; ray < 16; ++ray) {
        const double angle = ray * M_PI / 8;
        const double length = ray % 2 == 0 ? 70 : 40;
        p.drawLine(QPointF(1200, 150), QPointF(1200 + length * std::cos(angle), 150 + length * std::sin(angle)));
    }
    p.drawEllipse(QPointF(1200, 150), 52, 52);
    // Lettering.
    p.setPen(QColor(0xfa, 0xe8, 0xbd));
    p.setFont(serif(72, true));
    // Vertical centring places the text by its box and not by a baseline, so a substitute font
    // with other metrics stays in position.
    p.drawText(QRectF(56, 64, 900, 100), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("I need dust"));
    p.setPen(QColor(0xb9, 0xc8, 0xd5));
    p.setFont(serif(25, false));
    p.drawText(QRectF(58, 166, 1000, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Get rid of low-use cards to complete your deck."));
    // The close mark.
    const QRectF close(1380, 60, 56, 54);
    p.setPen(QPen(QColor(0xa9, 0x8a, 0x50), 1.4));
    p.setBrush(QColor(0x0c, 0x22, 0x33));
    p.drawRoundedRect(close.adjusted(4, 4, -4, -4), 7, 7);
    p.setPen(QPen(IVORY, 3, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = close.center();
    p.drawLine(c + QPointF(-9, -9), c + QPointF(9, 9));
    p.drawLine(c + QPointF(-9, 9), c + QPointF(9, -9));
    // The band's lower rule.
    p.setPen(QPen(GOLD_DEEP, 1.5));
    p.drawLine(QPointF(30, 236), QPointF(1426, 236));
    p.setPen(QPen(GOLD, 1));
    p.setBrush(GOLD);
    // Sits at the middle of the rule: (30 + 1426) / 2 = 728.
    p.drawEllipse(QPointF(728, 236), 3, 3);
}

void brief_band(QPainter& p) {
    const QRectF band(12, 245, 1430, 102);
    // Outlines only, so the body painted earlier shows through the band.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(GOLD_DEEP, 2));
    p.drawRoundedRect(band.adjusted(3, 3, -3, -3), 8, 8);
    p.setPen(QPen(GOLD_DARK, 1));
    p.drawRoundedRect(band.adjusted(8, 7, -8, -7), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(GOLD);
    for (const QPointF corner : {QPointF(18, 251), QPointF(1436, 251), QPointF(18, 341), QPointF(1436, 341)}) {
        p.drawEllipse(corner, 3, 3);
    }
}

void medallion(QPainter& p) {
    // Centred on (730, 45.5), half the canvas width. It reaches from y = 0 down to 91 and so
    // overlaps both the frame and the header band, and has to be painted after them.
    const QRectF outer(681, 0, 98, 91);
    const QPointF centre = outer.center();
    // The light is shifted up and to the left of the centre, which makes the disc look domed.
    QRadialGradient glow(centre + QPointF(-10, -12), 62);
    glow.setColorAt(0, QColor(0x1d, 0x37, 0x44));
    glow.setColorAt(1, QColor(0x04, 0x0f, 0x1b));
    p.setBrush(glow);
    p.setPen(QPen(QColor(0xd7, 0xb6, 0x77), 3));
    p.drawEllipse(outer.adjusted(3, 3, -3, -3));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x6c, 0x58, 0x36), 1.4));
    p.drawEllipse(outer.adjusted(10, 10, -10, -10));
    // The anchor, drawn on the 68 x 68 medallion design scaled to fit.
    p.save();
    // Moves the design's own centre (34, 34) onto the medallion's centre once the scale below is
    // applied: 34 * 1.2 is taken off here and added back by the scaling. Swapping the two calls
    // would scale the shift as well.
    p.translate(centre.x() - 34 * 1.2, centre.y() - 34 * 1.15);
    p.scale(1.2, 1.15);
    p.setPen(QPen(QColor(0xf1, 0xd3, 0x93), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawEllipse(QRectF(31, 14, 6, 6));
    p.drawLine(QPointF(34, 20), QPointF(34, 52));
    p.drawLine(QPointF(23, 28), QPointF(45, 28));
    QPainterPath arms;
    arms.moveTo(17, 38);
    arms.cubicTo(19, 49, 27, 54, 34, 54);
    arms.cubicTo(41, 54, 49, 49, 51, 38);
    p.drawPath(arms);
    p.drawLine(QPointF(17, 38), QPointF(15, 45));
    p.drawLine(QPointF(17, 38), QPointF(24, 42));
    p.drawLine(QPointF(51, 38), QPointF(44, 42));
    p.drawLine(QPointF(51, 38), QPointF(53, 45));
    // Without this the card frames drawn next would inherit the anchor's shift and scale.
    p.restore();
}

// Strokes two nested borders and leaves the inside unfilled. Flourishes go on the upper corners
// alone, and a stud marks the middle of the top edge.
void card_frame(QPainter& p, const QRectF& tile) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xb4, 0x93, 0x58), 2));
    p.drawRoundedRect(tile.adjusted(3, 3, -3, -3), 11, 11);
    p.setPen(QPen(GOLD_DARK, 1));
    p.drawRoundedRect(tile.adjusted(9, 9, -9, -6), 7, 7);
    p.setPen(QPen(GOLD, 1.3));
    flourish(p, tile.topLeft() + QPointF(5, 5), 1, 1, 0.45);
    flourish(p, tile.topRight() + QPointF(-6, 5), -1, 1, 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(GOLD);
    p.drawEllipse(QPointF(tile.center().x(), tile.top() + 3.5), 2.5, 2.5);
}

// Shared by the sheet and the chrome. Without the sheet pieces it stops after the body and frame,
// and no noise is drawn. The body is opaque and must come first.
void draw_cabinet(QPainter& p, bool with_sheet_pieces) {
    DustLcg noise{0x5eed1234u};
    body(p);
    frame(p);
    if (with_sheet_pieces) {
        header_band(p, noise);
        brief_band(p);
        medallion(p);
        // The three tiles leave gaps of 12 between them: 31 to 495, 507 to 951 and 963 to 1427.
        // The middle one is 20 narrower than its neighbours.
        card_frame(p, QRectF(31, 442, 464, 434));
        card_frame(p, QRectF(507, 442, 444, 434));
        card_frame(p, QRectF(963, 442, 464, 434));
    }
}

// Reports the path on failure and returns false. QImage doesn't create directories, so the folder
// has to exist already.
bool save(const QImage& image, const char* folder, const char* name) {
    const QString path = QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Created before the count is checked: Qt takes its own options out of argc, so they don't
    // count as arguments. Fonts need this object too.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dust_cabinet_art <assets folder>\n");
        return 2;
    }
    QImage sheet(SHEET_W, SHEET_H, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    {
        // The inner block ends the painter's life before the image is saved; the two pictures
        // below use the same pattern.
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(OFFSET_X, OFFSET_Y);
        draw_cabinet(p, true);
    }
    // The chrome: frame and body with a transparent margin, trimmed at load.
    QImage chrome(CANVAS_W + 24, CANVAS_H + 24, QImage::Format_ARGB32_Premultiplied);
    chrome.fill(Qt::transparent);
    {
        QPainter p(&chrome);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(12, 12 - 36);
        // Stretches the height by 936 / 900 = 1.04 and leaves the width alone. With the shift
        // above, the body's top at 38 lands on 15.52 and its bottom at 933 on 946.32, inside the
        // 960 high image.
        p.scale(1.0, static_cast<double>(CANVAS_H) / (CANVAS_H - 36));
        draw_cabinet(p, false);
    }
    // The header art: a harbour band, wide enough for any cabinet.
    QImage header(1460, 300, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&header);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, 300);
        sky.setColorAt(0, QColor(0x0d, 0x29, 0x3b));
        sky.setColorAt(1, QColor(0x04, 0x13, 0x1e));
        // Covers every pixel with opaque colour, which is why this image needs no clearing
        // beforehand.
        p.fillRect(header.rect(), sky);
        DustLcg noise{0x0badcafeu};
        for (int line = 0; line < 14; ++line) {
            QPainterPath swell;
            const double base = 40 + line * 18;
            swell.moveTo(0, base);
            // 1460 is a multiple of 20, so the last point falls exactly on the right edge.
            for (double x = 0; x <= 1460; x += 20) {
                swell.lineTo(x, base + 5 * std::sin((x + line * 41) / 70.0) + 2 * (noise.next() - 0.5));
            }
            p.setPen(QPen(QColor(0x3a, 0x5b, 0x70, 30 + line * 4), 1.2));
            p.drawPath(swell);
        }
    }
    // Saving stops at the first failure, and save has then already named the file.
    const bool ok = save(sheet, argv[1], "dust_cabinet_admiralty_reference.png") &&
                    save(chrome, argv[1], "dust_cabinet_chrome.png") &&
                    save(header, argv[1], "dust_cabinet_header.png");
    return ok ? 0 : 1;
}
