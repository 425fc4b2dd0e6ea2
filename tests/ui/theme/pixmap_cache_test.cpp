// The image cache over real image files in temporary folders, the shared
// instance and the art arrivals of the card-data carrier.
#include <QApplication>
#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "ui/collection/card_data_signals.h"
#include "ui/theme/pixmap_cache.h"

namespace lorvane::ui {
namespace {

using namespace std::chrono_literals;

// The cache records a timing sample under a label for the work it does, so counting samples tells
// a real decode or scale from a hit. The samples are held in a local so that begin and end belong
// to the same container.
std::size_t count_of(const ImagePixmapCache& cache, std::string_view label) {
    const auto samples = cache.timings().samples();
    return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(),
                                                  [&](const auto& sample) { return sample.operation == label; }));
}

// The format is passed explicitly and does not follow from the file name. ASSERT_TRUE may only
// stand in a function returning void, and its failure leaves just this helper: the calling test
// carries on and fails at its next check of the image.
void write_image(const std::filesystem::path& path, int size, QColor colour, const char* format = "PNG") {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format));
}

// Built on demand because a QPixmap needs a running application object, which a namespace-level
// constant would not have yet. Its byte size is the unit in the byte checks below.
QPixmap dot() {
    QPixmap pixmap(1, 1);
    pixmap.fill(Qt::red);
    return pixmap;
}

TEST(ImagePixmapCache, DecodesAFileOnceUntilItIsRewritten) {
    const test::TempDir folder;
    const std::string path = (folder.path() / "art.png").string();
    ImagePixmapCache cache;
    write_image(path, 4, Qt::red);
    EXPECT_EQ(cache.from_file(path).width(), 4);
    EXPECT_EQ(cache.from_file(path).width(), 4);
    EXPECT_EQ(count_of(cache, "pixmap.decode-file"), 1U);
    // Same path, other content: the width of 8 shows that the new pixels arrived, and the second
    // decode sample that they came from the file.
    write_image(path, 8, Qt::blue);
    EXPECT_EQ(cache.from_file(path).width(), 8);
    EXPECT_EQ(count_of(cache, "pixmap.decode-file"), 2U);
}

TEST(ImagePixmapCache, KeepsNothingForAMissingOrUndecodableFile) {
    const test::TempDir folder;
    const std::string path = (folder.path() / "late.png").string();
    ImagePixmapCache cache;
    EXPECT_FALSE(cache.existing_file(path));
    EXPECT_TRUE(cache.from_file(path).isNull());
    EXPECT_EQ(cache.entry_count(), 0U);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line reads it. A missing file gives an empty optional, while one that exists but does
    // not decode gives an optional holding a null pixmap.
    std::ofstream(path) << "no image";
    EXPECT_TRUE(cache.existing_file(path).value().isNull());
    EXPECT_EQ(cache.entry_count(), 0U);
    write_image(path, 4, Qt::red);
    EXPECT_EQ(cache.from_file(path).width(), 4);
    EXPECT_EQ(cache.entry_count(), 1U);

    // A null result from a factory is not stored either, so the second request runs the factory
    // again and the count reaches 2.
    int calls = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(cache.generated("empty", [&] {
                             ++calls;
                             return QPixmap();
                         })
                        .isNull());
    }
    EXPECT_EQ(calls, 2);
}

TEST(ImagePixmapCache, DropsTheLeastRecentlyUsedEntry) {
    // The entry limit in force by default is 192, so the 193rd key pushes one out. Untouched,
    // entry-0 is the oldest; asking for it again makes it the newest and leaves entry-1 as the one
    // to go.
    for (const bool touch_first : {false, true}) {
        ImagePixmapCache cache;
        int calls = 0;
        const auto make = [&] {
            ++calls;
            return dot();
        };
        for (int i = 0; i < 192; ++i) (void)cache.generated("entry-" + std::to_string(i), make);
        // This is a hit: the factory does not run, so the total after entry-192 is 193 in both
        // passes.
        if (touch_first) (void)cache.generated("entry-0", make);
        (void)cache.generated("entry-192", make);
        EXPECT_EQ(calls, 193);
        EXPECT_EQ(cache.entry_count(), 192U);
        // The kept key must be asked for before the lost one. Asking for a lost key stores it
        // again and evicts another: in the untouched pass, requesting entry-0 first would push out
        // entry-1, the very key expected to be kept.
        const std::string kept = touch_first ? "entry-0" : "entry-1";
        const std::string gone = touch_first ? "entry-1" : "entry-0";
        (void)cache.generated(kept, make);
        EXPECT_EQ(calls, 193) << kept;
        (void)cache.generated(gone, make);
        EXPECT_EQ(calls, 194) << gone;
    }
}

TEST(ImagePixmapCache, ReturnsAPixmapLargerThanTheBudgetWithoutStoringIt) {
    ImagePixmapCache cache;
    (void)cache.generated("small", dot);
    // Copies of both totals, taken while only the small entry is stored. Equal totals afterwards
    // show that the huge pixmap was not added and that nothing was evicted to make room for it.
    const auto [entries, bytes] = std::pair(cache.entry_count(), cache.bytes_used());
    const QPixmap huge = cache.generated("huge", [] {
        // 4096 × 4096 pixels of 4 bytes each are 67,108,864 bytes. The depth check below confirms
        // the 4 bytes this size rests on.
        QImage image(4096, 4096, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return QPixmap::fromImage(image);
    });
    EXPECT_EQ(huge.width(), 4096);
    EXPECT_EQ(huge.depth(), 32);
    EXPECT_EQ(cache.entry_count(), entries);
    EXPECT_EQ(cache.bytes_used(), bytes);
}

TEST(ImagePixmapCache, CountsAReplacedEntryOnce) {
    ImagePixmapCache cache;
    // The factory stores the same key before its own result is stored.
    (void)cache.generated("twice", [&] { return cache.generated("twice", dot); });
    EXPECT_EQ(cache.entry_count(), 1U);
    // The inner call stores the key first and the outer call then replaces it. The replaced
    // entry's bytes must come off the total, or it would stand at two dots for one entry.
    EXPECT_EQ(cache.bytes_used(), ImagePixmapCache::byte_size(dot()));

    // A bitmap has one bit per pixel, so its 100 pixels would fit in 13 bytes. The cache charges a
    // whole byte for each, which gives 100.
    QBitmap mask(10, 10);
    mask.clear();
    EXPECT_EQ(ImagePixmapCache::byte_size(mask), 100);
    (void)cache.generated("mask", [&] { return QPixmap(mask); });
    EXPECT_EQ(cache.bytes_used(), ImagePixmapCache::byte_size(dot()) + 100);
}

TEST(ImagePixmapCache, InvalidatesEveryVersionOfAPathAndNormalisesItsText) {
    const test::TempDir folder;
    std::filesystem::create_directories(folder.path() / "a" / "b");
    const std::string path = (folder.path() / "a" / "b" / "x.png").string();
    ImagePixmapCache cache;
    write_image(path, 4, Qt::red);
    (void)cache.from_file(path);
    (void)cache.from_file(folder.path().string() + "/a//b/./x.png");
    EXPECT_EQ(count_of(cache, "pixmap.decode-file"), 1U);
    EXPECT_EQ(normalized_path_text("a//b/./x.png"), "a/b/x.png");
    // Only empty parts, "." and a trailing slash are dropped. A ".." stays, because removing
    // "/a/.." as text could name another file when "a" is a symbolic link.
    EXPECT_EQ(normalized_path_text("/a/../b/"), "/a/../b");

    // The content stays the same and only the modification time moves, which makes a second
    // version of the same path. With "other" that gives three entries; invalidating the path
    // removes both versions and leaves one.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 1s);
    (void)cache.from_file(path);
    (void)cache.generated("other", dot);
    EXPECT_EQ(cache.entry_count(), 3U);
    cache.invalidate_file(folder.path().string() + "/a/./b/x.png");
    EXPECT_EQ(cache.entry_count(), 1U);
    EXPECT_EQ(cache.bytes_used(), ImagePixmapCache::byte_size(dot()));
}

TEST(ImagePixmapCache, ScalesOncePerSourceAndSize) {
    ImagePixmapCache cache;
    QPixmap source(40, 20);
    source.fill(Qt::green);
    // Fitting 40 × 20 into 20 × 20 with the ratio kept halves both sides to 20 × 10. Ignoring the
    // ratio fills the box, and that request counts as a second scale although source and box are
    // the same.
    EXPECT_EQ(cache.scaled(source, 20, 20).size(), QSize(20, 10));
    (void)cache.scaled(source, 20, 20);
    EXPECT_EQ(count_of(cache, "pixmap.scale"), 1U);
    EXPECT_EQ(cache.scaled(source, 20, 20, "stretched", Qt::IgnoreAspectRatio).size(), QSize(20, 20));
    EXPECT_EQ(count_of(cache, "pixmap.scale"), 2U);
}

TEST(ImagePixmapCache, RefusesOtherThreadsAndLimitsBelowOne) {
    ImagePixmapCache cache;
    // Only the worker writes here and the test reads after the join, so no lock is needed.
    std::vector<std::string> errors;
    std::thread worker([&] {
        // Catching inside each attempt lets all five calls be tried. An exception of another type
        // would leave the thread function and end the process.
        const auto attempt = [&](auto&& call) {
            try {
                call();
            } catch (const StateError& e) {
                errors.emplace_back(e.what());
            }
        };
        attempt([&] { (void)cache.generated("x", dot); });
        attempt([&] { (void)cache.from_file("/nowhere.png"); });
        attempt([&] { cache.invalidate_file("/nowhere.png"); });
        attempt([&] { cache.clear(); });
        attempt([&] { (void)shared_pixmap_cache(); });
    });
    worker.join();
    // Five equal messages show that each entry point refused, including from_file for a path that
    // does not exist: the thread check comes before any answer about the file.
    EXPECT_EQ(errors, std::vector<std::string>(5, "Pixmap cache must be used on the GUI thread"));
    test::expect_error<ValueError>([] { ImagePixmapCache(0); }, "Cache limits must be positive");
    test::expect_error<ValueError>([] { ImagePixmapCache(1, 0); }, "Cache limits must be positive");
}

TEST(SharedPixmapCache, IsOneCacheEmptiedWhenTheApplicationQuits) {
    ImagePixmapCache& cache = shared_pixmap_cache();
    EXPECT_EQ(&cache, &shared_pixmap_cache());
    (void)cache.generated("shared-dot", dot);
    EXPECT_GT(cache.entry_count(), 0U);
    // The timer fires only once the event loop runs. A direct quit() before exec() would have no
    // effect, and exec() would then not return.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    EXPECT_EQ(cache.entry_count(), 0U);
}

// Looks at the direct children of the application object only. Tests compare against an earlier
// count, since invalidators of other carriers may still be there.
int invalidators() {
    int count = 0;
    for (QObject* child : qApp->children()) {
        if (child->objectName() == QStringLiteral("lorvaneArtInvalidator")) ++count;
    }
    return count;
}

TEST(ArtArrivals, DropTheStaleFileBeforeLaterHandlersReloadIt) {
    const test::TempDir folder;
    const std::string path = (folder.path() / "card.bmp").string();
    // BMP is uncompressed, so the red and the blue image give files of the same length. With the
    // old modification time put back as well, the rewritten file looks unchanged, and only the
    // arrival signal can make the cache drop it.
    write_image(path, 8, Qt::red, "BMP");
    const auto written = std::filesystem::last_write_time(path);

    const int before = invalidators();
    CardDataSignals carrier;
    watch_art_arrivals(carrier);
    watch_art_arrivals(carrier);
    EXPECT_EQ(invalidators(), before + 1);

    EXPECT_EQ(shared_pixmap_cache().from_file(path).toImage().pixelColor(0, 0), QColor(Qt::red));
    write_image(path, 8, Qt::blue, "BMP");
    std::filesystem::last_write_time(path, written);

    std::optional<QColor> seen;
    // Connected after watch_art_arrivals on purpose: Qt calls slots in the order of connection, so
    // the invalidation runs before this reload. The other way round, the handler would still read
    // red.
    QObject::connect(&carrier, &CardDataSignals::art_ready, &carrier, [&](const QString&, const QString& arrived) {
        seen = shared_pixmap_cache().from_file(arrived.toStdString()).toImage().pixelColor(0, 0);
    });
    std::thread worker([&] { carrier.events()->art_ready("CARD_01", path); });
    worker.join();
    // The signal was raised before the join, so the loop only has to deliver it. The bound of 200
    // rounds turns a lost arrival into a failure instead of a hang.
    for (int i = 0; i < 200 && !seen; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, QColor(Qt::blue));
}

TEST(ArtArrivals, DoNothingOffTheGuiThread) {
    const int before = invalidators();
    // Starts as true so that the check fails unless the worker really stores its answer. The
    // property is read inside the thread because the carrier ends with it.
    bool watched = true;
    std::thread worker([&] {
        CardDataSignals carrier;
        watch_art_arrivals(carrier);
        watched = carrier.property("lorvaneArtInvalidator").isValid();
    });
    worker.join();
    EXPECT_FALSE(watched);
    EXPECT_EQ(invalidators(), before);
}

TEST(TrimmedCard, CutsTheTransparentMarginAndRemembersFirstInFirstOut) {
    QImage image(100, 140, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Rows 20 to 129 and columns 10 to 89 are both inclusive, which gives the expected 80 × 110.
    for (int y = 20; y <= 129; ++y) {
        for (int x = 10; x <= 89; ++x) image.setPixelColor(x, y, Qt::white);
    }
    EXPECT_EQ(trimmed_card(QPixmap::fromImage(image)).size(), QSize(80, 110));

    QImage opaque(30, 40, QImage::Format_RGB32);
    opaque.fill(Qt::darkCyan);
    const QPixmap solid = QPixmap::fromImage(opaque);
    // An equal cache key means that the very same pixmap came back, not a trimmed copy.
    EXPECT_EQ(trimmed_card(solid).cacheKey(), solid.cacheKey());

    // The margin matters: an opaque source is returned as it is, so its key would never change and
    // could not show whether a result was remembered.
    QImage margin(6, 6, QImage::Format_ARGB32);
    margin.fill(Qt::transparent);
    margin.setPixelColor(2, 2, Qt::white);
    std::vector<QPixmap> sources;
    // Each conversion makes a pixmap with its own cache key, so 257 equal pictures count as 257
    // sources.
    for (int i = 0; i < 257; ++i) sources.push_back(QPixmap::fromImage(margin));
    const qint64 first = trimmed_card(sources[0]).cacheKey();
    for (int i = 1; i < 256; ++i) (void)trimmed_card(sources[static_cast<std::size_t>(i)]);
    // With sources 0 to 255 the memory is exactly full. This hit does not renew the entry: source
    // 256 still pushes out source 0 as the first one in, and the last check gets a newly cut
    // pixmap.
    EXPECT_EQ(trimmed_card(sources[0]).cacheKey(), first);
    (void)trimmed_card(sources[256]);
    EXPECT_NE(trimmed_card(sources[0]).cacheKey(), first);
}

}  // namespace
}  // namespace lorvane::ui
