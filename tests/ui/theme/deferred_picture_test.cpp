// A packaged picture read ahead on a thread of its own: the first get() takes
// that thread's picture, equal to one read directly, and before it is in the
// GUI thread reads the picture itself without waiting for the thread.
#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/fixtures.h"
#include "ui/theme/deferred_picture.h"

namespace lorvane::ui {
namespace {

// A 300 x 200 picture with a gradient and a translucent corner, as a PNG.
QString write_picture(const std::filesystem::path& folder) {
    QImage image(300, 200, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgba(x % 256, y, (x * y) % 256, x < 40 && y < 40 ? 90 : 255));
        }
    }
    const QString path = QString::fromStdString((folder / "sky.png").string());
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

TEST(DeferredPicture, ReadAheadIsTakenByTheFirstGetAndEqualsADirectRead) {
    const test::TempDir folder;
    const QString path = write_picture(folder.path());
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> worker_reads = 0;
    std::atomic<int> gui_reads = 0;
    DeferredPicture<QImage> picture([&] {
        ++(std::this_thread::get_id() == gui ? gui_reads : worker_reads);
        return QImage(path);
    });
    picture.read_ahead();
    picture.read_ahead();  // once
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.read_ahead_ready(); }, 30000));
    const QImage direct(path);
    ASSERT_FALSE(direct.isNull());
    EXPECT_EQ(picture.get(), direct);
    EXPECT_EQ(picture.get().format(), direct.format());
    EXPECT_EQ(worker_reads.load(), 1);
    EXPECT_EQ(gui_reads.load(), 0);
    EXPECT_FALSE(picture.read_ahead_ready());
    // A picture already read is not read ahead again.
    picture.read_ahead();
    EXPECT_FALSE(picture.read_ahead_ready());
    EXPECT_EQ(picture.get(), direct);
    EXPECT_EQ(worker_reads.load(), 1);
}

TEST(DeferredPicture, GetBeforeTheReadAheadIsInReadsItselfWithoutWaiting) {
    const test::TempDir folder;
    const QString path = write_picture(folder.path());
    const std::thread::id gui = std::this_thread::get_id();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> worker_started = false;
    std::atomic<bool> worker_done = false;
    int gui_reads = 0;
    {
        DeferredPicture<QImage> picture([&, released] {
            if (std::this_thread::get_id() == gui) {
                ++gui_reads;
                return QImage(path);
            }
            worker_started = true;
            released.wait();
            QImage image(path);
            worker_done = true;
            return image;
        });
        picture.read_ahead();
        ASSERT_TRUE(QTest::qWaitFor([&] { return worker_started.load(); }, 30000));
        EXPECT_EQ(picture.get(), QImage(path));
        EXPECT_EQ(gui_reads, 1);
        EXPECT_FALSE(worker_done.load());
    }
    // The thread ends on its own after its picture is gone.
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker_done.load(); }, 30000));
}

TEST(DeferredPicture, AReadAheadThatFailsIsReadAgainOnTheGuiThread) {
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> worker_attempts = 0;
    DeferredPicture<QImage> picture([&] {
        if (std::this_thread::get_id() != gui) {
            ++worker_attempts;
            throw std::runtime_error("the file is busy");
        }
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    });
    picture.read_ahead();
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker_attempts.load() == 1; }, 30000));
    EXPECT_FALSE(picture.read_ahead_ready());
    EXPECT_EQ(picture.get().pixel(1, 1), QColor(Qt::darkCyan).rgb());
}

}  // namespace
}  // namespace lorvane::ui
