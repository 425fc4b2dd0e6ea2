// A picture decoded ahead into the form a raster pixmap keeps: the pixmap
// made from it on the GUI thread shows the pixels, in the format, of the
// pixmap the file gives, and takes the decoded pixels without a copy.
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/fixtures.h"
#include "ui/theme/deferred_pixmap.h"

namespace lorvane::ui {
namespace {

struct PictureKind {
    const char* name;
    QImage::Format format;
    // Every 40th pixel translucent, where the format has an alpha channel.
    bool translucent;
};

QString write_kind(const std::filesystem::path& folder, const PictureKind& kind) {
    QImage image(240, 160, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = kind.translucent && (x + y * image.width()) % 40 == 0 ? (x * 7) % 255 : 255;
            image.setPixel(x, y, qRgba(x % 256, (y * 3) % 256, (x * y) % 256, alpha));
        }
    }
    const QImage written = image.convertToFormat(kind.format);
    const QString path = QString::fromStdString((folder / (std::string(kind.name) + ".png")).string());
    EXPECT_TRUE(written.save(path, "PNG"));
    return path;
}

constexpr PictureKind PICTURE_KINDS[] = {
    {"opaque_with_alpha_channel", QImage::Format_ARGB32, false},
    {"translucent", QImage::Format_ARGB32, true},
    {"opaque", QImage::Format_RGB32, false},
    {"grey", QImage::Format_Grayscale8, false},
    {"palette", QImage::Format_Indexed8, false},
};

TEST(PixmapReadyImage, APixmapOfTheReadyImageIsThePixmapOfTheFile) {
    const test::TempDir folder;
    for (const PictureKind& kind : PICTURE_KINDS) {
        SCOPED_TRACE(kind.name);
        const QString path = write_kind(folder.path(), kind);
        QPixmap direct;
        ASSERT_TRUE(direct.load(path));
        const QImage ready = pixmap_ready_image(QImageReader(path).read());
        const QPixmap adopted = QPixmap::fromImage(ready);
        EXPECT_EQ(adopted.toImage().format(), direct.toImage().format());
        EXPECT_EQ(adopted.toImage(), direct.toImage());
        EXPECT_EQ(adopted.devicePixelRatio(), direct.devicePixelRatio());
        EXPECT_EQ(adopted.hasAlphaChannel(), direct.hasAlphaChannel());
        if (ready.depth() == 32) {
            // The pixmap holds the decoded pixels themselves.
            EXPECT_EQ(adopted.toImage().constBits(), ready.constBits());
        }
    }
    EXPECT_TRUE(pixmap_ready_image(QImage()).isNull());
}

TEST(DeferredPixmap, AReadAheadGivesThePixmapOfTheFileAndAMissingFileNone) {
    const test::TempDir folder;
    const QString path = write_kind(folder.path(), PICTURE_KINDS[1]);
    QPixmap direct;
    ASSERT_TRUE(direct.load(path));
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> worker_reads = 0;
    std::atomic<int> gui_reads = 0;
    DeferredPixmap ahead([&] {
        ++(std::this_thread::get_id() == gui ? gui_reads : worker_reads);
        return QImageReader(path).read();
    });
    ahead.read_ahead("Lorvane picture test");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ahead.read_ahead_ready(); }, 30000));
    EXPECT_EQ(ahead.get().toImage(), direct.toImage());
    EXPECT_EQ(ahead.get().toImage().format(), direct.toImage().format());
    EXPECT_EQ(&ahead.get(), &ahead.get());
    EXPECT_EQ(worker_reads.load(), 1);
    EXPECT_EQ(gui_reads.load(), 0);

    // Read on the GUI thread when nothing was read ahead.
    DeferredPixmap at_once([&] { return QImageReader(path).read(); });
    EXPECT_EQ(at_once.get().toImage(), direct.toImage());

    // The read may still run after the test: it holds its own copy of the path.
    DeferredPixmap missing([none = QString::fromStdString((folder.path() / "none.png").string())] {
        return QImageReader(none).read();
    });
    missing.read_ahead();
    EXPECT_TRUE(missing.isNull());
}

}  // namespace
}  // namespace lorvane::ui
