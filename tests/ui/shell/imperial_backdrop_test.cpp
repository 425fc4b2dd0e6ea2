// The content column's backdrop paints the same pixels whether a paint
// copies its kept picture (at the device's own pixels) or paints it directly
// (under a scale); a part repainted shows the pixels of the whole picture
// there and none outside it; one picture is kept, painted again only for a
// new size or place on the device.
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include "ui/shell/imperial_backdrop.h"

namespace lorvane::ui {
namespace {

// What the widget paints, painted straight onto an image under `transform`.
QImage painted_directly(QSize size, QSize canvas, const QTransform& transform) {
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x08, 0x0f, 0x19));
    QPainter painter(&image);
    painter.setTransform(transform);
    ImperialBackdrop widget;
    widget.resize(size);
    paint_imperial_backdrop(widget, painter);
    painter.end();
    return image;
}

// The whole picture's pixels inside `part`, the untouched canvas outside it.
QImage whole_inside(QSize size, QSize canvas, const QRegion& part) {
    const QImage whole = painted_directly(size, canvas, QTransform());
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x08, 0x0f, 0x19));
    QPainter painter(&image);
    for (const QRect& rect : part) painter.drawImage(rect.topLeft(), whole, rect);
    painter.end();
    return image;
}

QImage rendered(ImperialBackdrop& backdrop, QSize canvas, const QTransform& transform, const QRegion& region = {}) {
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x08, 0x0f, 0x19));
    QPainter painter(&image);
    painter.setTransform(transform);
    // As the canvas renders an exposed part: at the part's own place.
    const QRegion part = region.isEmpty() ? QRegion(backdrop.rect()) : region;
    backdrop.render(&painter, part.boundingRect().topLeft(), part);
    painter.end();
    return image;
}

TEST(ImperialBackdrop, AKeptPictureCopyIsTheDirectPaintAtEverySizeAndPart) {
    ImperialBackdrop backdrop;
    backdrop.resize(1372, 846);
    const QSize canvas(1400, 880);
    struct Case {
        const char* name;
        QTransform transform;
        int renders;
    };
    const Case cases[] = {
        {"at the device's pixels", QTransform(), 1},
        {"moved by whole pixels", QTransform::fromTranslate(14, 9), 2},
        {"scaled by a half", QTransform::fromScale(0.5, 0.5), 2},
        {"scaled", QTransform::fromScale(0.8, 0.8), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rendered(backdrop, canvas, c.transform), painted_directly(backdrop.size(), canvas, c.transform));
        EXPECT_EQ(backdrop.picture().renders(), c.renders);
    }

    // A part of the widget: the whole picture's pixels there, none outside it.
    const QRegion part = QRegion(QRect(200, 120, 333, 211)) + QRegion(QRect(900, 500, 120, 300));
    EXPECT_EQ(rendered(backdrop, canvas, QTransform(), part), whole_inside(backdrop.size(), canvas, part));
    EXPECT_EQ(rendered(backdrop, canvas, QTransform(), part), whole_inside(backdrop.size(), canvas, part));
    EXPECT_EQ(backdrop.picture().renders(), 3);

    // A new size paints a new picture once.
    backdrop.resize(1600, 900);
    const QSize wide(1600, 900);
    EXPECT_EQ(rendered(backdrop, wide, QTransform()), painted_directly(backdrop.size(), wide, QTransform()));
    EXPECT_EQ(rendered(backdrop, wide, QTransform()), painted_directly(backdrop.size(), wide, QTransform()));
    EXPECT_EQ(backdrop.picture().renders(), 4);
}

}  // namespace
}  // namespace lorvane::ui
