// Draws the Cards page's atlas artwork with QPainter only (no outside
// images or fonts): the open book of the atlas (no lettering, its gutter at
// 48.2 % of the width), the large dust symbol and the header icon sheet (3
// by 2 cells: dust, album, extras, missing, owned, value). Deterministic:
// the same build of Qt writes the same files.
//
//   collection_atlas_art <assets folder>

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

// The sizes and the gutter ratio put the fold at x = 771.2, so the left leaf is about 741 wide and
// the right one about 799.
constexpr int BOOK_W = 1600;
constexpr int BOOK_H = 1000;
constexpr double BOOK_GUTTER = 0.482;

// One instance serves both leaves in turn, so the right leaf's specks depend on how many numbers
// the left one has used.
struct AtlasLcg {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

// Paints one page inside its rectangle. The flag mirrors everything that differs between the outer
// edge and the fold: the gradient, the curve's end heights and the gold rule's margins. The
// generator is taken by reference and moves on by four draws for each speck.
void draw_leaf(QPainter& p, const QRectF& leaf, bool left, AtlasLcg& noise) {
    QLinearGradient paper(leaf.topLeft(), leaf.topRight());
    const QColor edge(0x0c, 0x22, 0x35);
    const QColor middle(0x13, 0x31, 0x4a);
    const QColor fold(0x06, 0x14, 0x22);
    paper.setColorAt(0, left ? edge : fold);
    // The lightest tone sits slightly nearer the fold on both pages: 0.55 with the fold at 1, or
    // 0.45 with the fold at 0.
    paper.setColorAt(left ? 0.55 : 0.45, middle);
    paper.setColorAt(1, left ? fold : edge);
    QPainterPath path;
    // With 14, the top edge starts 14 below the rectangle at the outer side and 22.4 below at the
    // fold. The control point 14 above lifts the middle to (14 - 28 + 22.4) / 4 = 2.1 below, so
    // the page bulges yet stays under the rectangle's top.
    const double sag = 14;
    if (left) {
        path.moveTo(leaf.left(), leaf.top() + sag);
        path.quadTo(leaf.center().x(), leaf.top() - sag, leaf.right(), leaf.top() + sag * 1.6);
        path.lineTo(leaf.right(), leaf.bottom() - sag * 0.6);
        path.quadTo(leaf.center().x(), leaf.bottom() + sag * 0.4, leaf.left(), leaf.bottom() - sag * 0.2);
    } else {
        path.moveTo(leaf.left(), leaf.top() + sag * 1.6);
        path.quadTo(leaf.center().x(), leaf.top() - sag, leaf.right(), leaf.top() + sag);
        path.lineTo(leaf.right(), leaf.bottom() - sag * 0.2);
        path.quadTo(leaf.center().x(), leaf.bottom() + sag * 0.4, leaf.left(), leaf.bottom() - sag * 0.6);
    }
    path.closeSubpath();
    p.fillPath(path, paper);
    // A faint fibre of the paper.
    p.save();
    // Specks are scattered over the whole rectangle, so without the clip some would land on the
    // cover outside the curved edges.
    p.setClipPath(path);
    for (int i = 0; i < 900; ++i) {
        const double x = leaf.left() + noise.next() * leaf.width();
        const double y = leaf.top() + noise.next() * leaf.height();
        // Alpha runs from 6 to 15 of 255, so single specks barely show and only their number gives
        // a texture.
        QColor speck(0x9d, 0xb7, 0xc8, 6 + static_cast<int>(noise.next() * 10));
        p.fillRect(QRectF(x, y, 1 + noise.next() * 2, 1), speck);
    }
    // Gold rule near the leaf's outer edges.
    p.setPen(QPen(QColor(0xb0, 0x90, 0x52, 150), 2));
    p.setBrush(Qt::NoBrush);
    // The margin is 26 at the outer edge and 14 at the fold, on whichever side those lie.
    const QRectF inner = leaf.adjusted(left ? 26 : 14, 34, left ? -14 : -26, -30);
    p.drawRoundedRect(inner, 10, 10);
    p.setPen(QPen(QColor(0xb0, 0x90, 0x52, 70), 1));
    p.drawRoundedRect(inner.adjusted(7, 7, -7, -7), 7, 7);
    p.restore();
    // Drawn after the clip is lifted; inside it, the outer half of this stroke would be cut away.
    p.setPen(QPen(QColor(0x96, 0x79, 0x40), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Paints from back to front: cover, page edges, leaves, gutter shadow, ornaments. Each step hides
// part of the one before, so the order matters. Returns whether the file was written.
bool draw_book(const char* file) {
    QImage image(BOOK_W, BOOK_H, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the area around the rounded cover is never painted,
    // so it must be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    AtlasLcg noise{0x5eed1u};
    const double gutter = BOOK_W * BOOK_GUTTER;
    // Cover behind the leaves.
    QLinearGradient cover(0, 0, 0, BOOK_H);
    cover.setColorAt(0, QColor(0x3a, 0x26, 0x14));
    cover.setColorAt(1, QColor(0x1d, 0x12, 0x0a));
    p.setPen(QPen(QColor(0x8c, 0x6a, 0x35), 3));
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(6, 14, BOOK_W - 12, BOOK_H - 22), 26, 26);
    // Page edges stacked under each leaf.
    for (int layer = 3; layer >= 1; --layer) {
        const double off = layer * 5.0;
        p.setPen(QPen(QColor(0x7f, 0x72, 0x55), 1));
        p.setBrush(QColor(0xc9, 0xbb, 0x94, 60 + layer * 20));
        p.drawRoundedRect(QRectF(26 - off * 0.3, 30 + off, gutter - 26, BOOK_H - 62), 12, 12);
        p.drawRoundedRect(QRectF(gutter, 30 + off, BOOK_W - gutter - 26 + off * 0.3, BOOK_H - 62), 12, 12);
    }
    draw_leaf(p, QRectF(30, 26, gutter - 30, BOOK_H - 66), true, noise);
    draw_leaf(p, QRectF(gutter, 26, BOOK_W - gutter - 30, BOOK_H - 66), false, noise);
    // The gutter's shadow.
    QLinearGradient shade(gutter - 60, 0, gutter + 60, 0);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(0.5, QColor(0, 0, 0, 150));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(gutter - 60, 36, 120, BOOK_H - 84), shade);
    p.setPen(QPen(QColor(0xb0, 0x90, 0x52, 120), 1.5));
    p.drawLine(QPointF(gutter, 40), QPointF(gutter, BOOK_H - 48));
    // Corner ornaments on the cover.
    p.setPen(QPen(QColor(0xd1, 0xb3, 0x73), 2));
    p.setBrush(QColor(0x6d, 0x52, 0x2a));
    for (const QPointF at : {QPointF(20, 28), QPointF(BOOK_W - 20, 28), QPointF(20, BOOK_H - 20),
                             QPointF(BOOK_W - 20, BOOK_H - 20)}) {
        QPainterPath diamond;
        diamond.moveTo(at.x(), at.y() - 12);
        diamond.lineTo(at.x() + 12, at.y());
        diamond.lineTo(at.x(), at.y() + 12);
        diamond.lineTo(at.x() - 12, at.y());
        diamond.closeSubpath();
        p.drawPath(diamond);
    }
    p.end();
    return image.save(file, "PNG");
}

// Every point is a fraction of the box, which lets the same drawing serve the large symbol and the
// small icon. The widest point lies 38 % down, so the lower part is the longer one.
void dust_symbol(QPainter& p, const QRectF& box) {
    // A violet crystal with a spark.
    const double cx = box.center().x();
    QPainterPath crystal;
    crystal.moveTo(cx, box.top() + box.height() * 0.04);
    crystal.lineTo(box.right() - box.width() * 0.12, box.top() + box.height() * 0.38);
    crystal.lineTo(cx, box.bottom() - box.height() * 0.04);
    crystal.lineTo(box.left() + box.width() * 0.12, box.top() + box.height() * 0.38);
    crystal.closeSubpath();
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QColor(0xf1, 0xdc, 0xff));
    fill.setColorAt(0.45, QColor(0xa8, 0x6d, 0xf0));
    fill.setColorAt(1, QColor(0x3d, 0x1c, 0x73));
    // Strokes scale with the box but never go below one pixel: a 56 wide box gives 1.75 here, and
    // the limit takes over under 32.
    p.setPen(QPen(QColor(0xe9, 0xd4, 0xff), std::max(1.0, box.width() / 32)));
    p.setBrush(fill);
    p.drawPath(crystal);
    p.setPen(QPen(QColor(255, 255, 255, 160), std::max(1.0, box.width() / 48)));
    p.drawLine(QPointF(cx, box.top() + box.height() * 0.1), QPointF(cx, box.bottom() - box.height() * 0.1));
}

bool draw_dust(const char* file) {
    QImage image(64, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin of 4 leaves room for the outline, which extends half its width outside the path.
    dust_symbol(p, QRectF(4, 4, 56, 88));
    p.end();
    return image.save(file, "PNG");
}

void icon_album(QPainter& p, const QRectF& c) {
    p.setPen(QPen(QColor(0xe6, 0xc5, 0x7b), c.width() / 24));
    p.setBrush(QColor(0x1b, 0x35, 0x4b));
    const QRectF left(c.left() + c.width() * 0.12, c.top() + c.height() * 0.22, c.width() * 0.38, c.height() * 0.58);
    // The left page spans 12 % to 50 % of the cell and this one starts at the centre, so the two
    // meet there without a gap.
    const QRectF right(c.center().x(), left.top(), left.width(), left.height());
    p.drawRoundedRect(left, 4, 4);
    p.drawRoundedRect(right, 4, 4);
    p.setPen(QPen(QColor(0xe6, 0xc5, 0x7b, 150), c.width() / 40));
    for (int i = 1; i <= 3; ++i) {
        const double y = left.top() + left.height() * i / 4.5;
        p.drawLine(QPointF(left.left() + 6, y), QPointF(left.right() - 6, y));
        p.drawLine(QPointF(right.left() + 6, y), QPointF(right.right() - 6, y));
    }
}

// Draws two overlapping cards, the second shifted right and down and painted on top. The accent
// fills that front card unless missing is set.
void icon_cards(QPainter& p, const QRectF& c, const QColor& accent, bool plus, bool missing) {
    p.setPen(QPen(QColor(0xe6, 0xc5, 0x7b), c.width() / 24));
    for (int i = 0; i < 2; ++i) {
        const QRectF card(c.left() + c.width() * (0.2 + i * 0.16), c.top() + c.height() * (0.18 + i * 0.06),
                          c.width() * 0.42, c.height() * 0.6);
        p.setBrush(i == 0 ? QColor(0x14, 0x2a, 0x3d) : accent);
        if (missing && i == 1) {
            // With no fill, the back card shows through the dashed outline.
            p.setBrush(Qt::NoBrush);
            QPen dashed(QColor(0xe6, 0xc5, 0x7b), c.width() / 24, Qt::DashLine);
            p.setPen(dashed);
        }
        p.drawRoundedRect(card, 5, 5);
    }
    if (plus) {
        p.setPen(QPen(QColor(0xff, 0xf0, 0xc4), c.width() / 14));
        const QPointF at(c.left() + c.width() * 0.75, c.top() + c.height() * 0.78);
        p.drawLine(at + QPointF(-c.width() * 0.1, 0), at + QPointF(c.width() * 0.1, 0));
        // Both arms are measured from the cell's width, so the plus stays even in a cell that
        // isn't square.
        p.drawLine(at + QPointF(0, -c.width() * 0.1), at + QPointF(0, c.width() * 0.1));
    }
}

void icon_value(QPainter& p, const QRectF& c) {
    p.setPen(QPen(QColor(0xe6, 0xc5, 0x7b), c.width() / 20));
    // The gradient's radius is larger than the coin's, 0.36 against 0.32, so the rim stops short
    // of the darkest tone.
    QRadialGradient coin(c.center(), c.width() * 0.36);
    coin.setColorAt(0, QColor(0xff, 0xe0, 0x8c));
    coin.setColorAt(1, QColor(0x9f, 0x6a, 0x22));
    p.setBrush(coin);
    p.drawEllipse(c.center(), c.width() * 0.32, c.width() * 0.32);
    p.setPen(QPen(QColor(0x5a, 0x3b, 0x12), c.width() / 18));
    // The coin brush is still set, but its gradient is fixed to the cell's coordinates, so the
    // refill repeats the same colours and just the ring appears.
    p.drawEllipse(c.center(), c.width() * 0.18, c.width() * 0.18);
}

bool draw_icon_sheet(const char* file) {
    constexpr int cell = 96;
    QImage image(cell * 3, cell * 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps an index to its cell row by row: 4 gives column 1 and row 1, so the cell starts at (96,
    // 96). Nothing clips the icons, so each has to stay within its own cell.
    auto at = [](int index) { return QRectF((index % 3) * cell, (index / 3) * cell, cell, cell); };
    // The insets cut the square cell to 52 by 80, close to the proportions of the large symbol.
    dust_symbol(p, at(0).adjusted(22, 8, -22, -8));
    icon_album(p, at(1));
    icon_cards(p, at(2), QColor(0x6d, 0x35, 0xa4), true, false);
    icon_cards(p, at(3), QColor(0x22, 0x5a, 0x9c), false, true);
    icon_cards(p, at(4), QColor(0x2d, 0x6e, 0x55), false, false);
    icon_value(p, at(5));
    p.end();
    return image.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: collection_atlas_art <assets folder>\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The chain stops at the first failure: later pictures are then not drawn, and those already
    // written stay on disk.
    const bool ok = draw_book(QString(folder + "/collection_atlas_book.png").toLocal8Bit().constData()) &&
                    draw_dust(QString(folder + "/arcane_dust_hd.png").toLocal8Bit().constData()) &&
                    draw_icon_sheet(QString(folder + "/collection_icons_atlas.png").toLocal8Bit().constData());
    return ok ? 0 : 1;
}
