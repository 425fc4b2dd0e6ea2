/*
 * Draws the collection's decorative widgets: an album background cut from one picture, checkable
 * bookmarks with an accent edge, and a round portrait. The two painted widgets fetch their picture
 * at each paint, from the given assets folder if there is one, and fall back to a plain fill when
 * it cannot be loaded. They keep no state between paints besides that folder.
 */
#include "ui/collection/controls/collection_album.h"

#include <QPainter>
#include <QPainterPath>

#include "features/collection/album_slices.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/catalog_panels.h"

namespace lorvane::ui {
namespace {

QRectF album_rect(const collection::SliceRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

CollectionAlbum::CollectionAlbum(QWidget* parent, std::optional<std::filesystem::path> assets_root)
    : QFrame(parent), assets_root_(std::move(assets_root)) {}

void CollectionAlbum::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap art = glass_art(GLASS_REGION, assets_root_);
    if (art.isNull()) {
        painter.fillRect(rect(), QColor(0x15, 0x22, 0x35));
        return;
    }
    // The slices are worked out from the picture's and the widget's present sizes, so a resize
    // needs no handling of its own.
    const collection::AlbumSlices slices = collection::album_slices(art.width(), art.height(), width(), height());
    painter.drawPixmap(QRectF(rect()), art, album_rect(slices.band));
    // This translucent layer darkens only the band beneath it; the cells are drawn afterwards and
    // keep their full brightness.
    painter.fillRect(rect(), QColor(8, 17, 28, 100));
    for (const collection::SliceCell& cell : slices.cells) {
        // A cell left without width or height has nothing to show.
        if (cell.target.width <= 0 || cell.target.height <= 0) continue;
        painter.drawPixmap(album_rect(cell.target), art, album_rect(cell.source));
    }
}

ClassBookmark::ClassBookmark(const QString& title, const QString& key, const QString& accent, const QIcon& icon,
                             QWidget* parent)
    : QPushButton(title, parent), key_(key) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(33);
    setMinimumWidth(0);
    setAccessibleName(title + QStringLiteral(" cards"));
    setIcon(icon);
    setIconSize(QSize(21, 21));
    // The accent replaces every %1. The hover, checked and disabled rules repeat the left border
    // because their border-color would otherwise recolour that edge too.
    setStyleSheet(QStringLiteral(
                      "QPushButton{text-align:left;padding:3px 5px;color:#dce5ed;font-size:11px;"
                      "border:1px solid #62583e;border-left:3px solid %1;border-radius:4px;"
                      "background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #26354a,stop:1 #101d2e);}"
                      "QPushButton:hover{border-color:#c1a46d;border-left:3px solid %1;color:#fff1d0;}"
                      "QPushButton:checked{color:#ffe9b3;border-color:#d8b46b;border-left:3px solid %1;"
                      "background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #51422a,stop:1 #15253a);}"
                      "QPushButton:disabled{color:#607086;border-color:#2e3945;border-left:3px solid %1;}")
                      .arg(accent));
}

RirazPortrait::RirazPortrait(QWidget* parent, std::optional<std::filesystem::path> assets_root)
    : QWidget(parent), assets_root_(std::move(assets_root)) {
    setFixedSize(44, 44);
    setToolTip(QStringLiteral("Vizud Iraruvazad \u00b7 The Lodge\u2019s collection keeper"));
    setAccessibleName(QStringLiteral("Vizud Iraruvazad"));
}

void RirazPortrait::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The inset of 2 turns the 44 pixel widget into a 40 pixel circle and leaves room for the
    // ring's smoothed edge.
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath disc;
    disc.addEllipse(circle);
    painter.fillPath(disc, QColor(0x15, 0x28, 0x3b));
    const QPixmap painting =
        shared_pixmap_cache().from_file(package_asset("catalog_riraz_books.png", assets_root_).string());
    if (!painting.isNull()) {
        // The crop is a square sized by the picture's height and centred at 78.5% of its width.
        // For a picture 1000 wide and 500 high, side is 210 and the left edge is 785 - 105 = 680.
        // Square to square, the face is not distorted.
        const double side = 0.42 * painting.height();
        const QRectF face(0.785 * painting.width() - side / 2, 0.2 * painting.height(), side, side);
        // The clip is undone before the ring is drawn, since it would cut off the outer half of
        // the line.
        painter.save();
        painter.setClipPath(disc);
        painter.drawPixmap(circle, painting, face);
        painter.restore();
    }
    painter.setPen(QPen(QColor(0xcc, 0xb1, 0x74), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}

}  // namespace lorvane::ui
