// The "I need dust" dialog offscreen: the small card universe of the
// appraisal tests, the real clipboard of the offscreen platform, a real
// card-data cache and its carrier, the package's artwork for the reference
// look and an empty assets folder for the fallback.
#include "ui/collection/dust_cabinet/dust_cabinet.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cards/collection/collection_test_kit.h"
#include "cards/metadata/card_collection.h"
#include "features/collection/dust_cabinet_model.h"
#include "support/fixtures.h"
#include "ui/collection/card_data_signals.h"

namespace lorvane::ui {
namespace {

namespace dust_kit = cards::test_kit;

// One owned-cards row as the snapshot stores it. The same id may appear in two rows, one for each
// premium_type, so a card's normal and premium copies are counted apart; trial_count stays 0
// throughout.
Value cabinet_test_row(const char* id, std::int64_t count, std::int64_t premium = 0) {
    return Value::map({{"id", id}, {"count", count}, {"premium_type", premium}, {"trial_count", 0}});
}

// Two candidates: Common Card (+50) and Filler 0 (+5).
Value cabinet_test_snapshot() {
    // DUST_COMMON has two normal copies and one premium copy, and the first tile offers it as
    // "Golden ×1". DECK_CARD also has three copies, like FILL_00, but it is listed in the deck of
    // cabinet_test_inputs and gets no tile. The dust of 1250 is the balance held; the target comes
    // from the status.
    return Value::map({{"version", 2},
                       {"region", "EU"},
                       {"captured_at", "2026-04-23T08:43:35Z"},
                       {"dust", 1250},
                       {"cards", Value::list({cabinet_test_row("DUST_COMMON", 2), cabinet_test_row("DUST_COMMON", 1, 1),
                                              cabinet_test_row("FILL_00", 3), cabinet_test_row("DECK_CARD", 3)})}});
}

// The fixed inputs shared by the dialog tests. The deck name holds angle brackets on purpose, so a
// label that read it as markup would lose "<Rogue>". The status dust of 3200 is the target set
// against the snapshot's 1250. Designated initializers must keep the order in which the struct
// declares its fields.
DustCabinetInputs cabinet_test_inputs() {
    return DustCabinetInputs{
        .deck_name = "Aggro <Rogue>",
        .deck_class = "ROGUE",
        .deck_cards = Value::list({Value::map({{"card_id", "DECK_CARD"}})}),
        .status = Value::map({{"dust", 3200}}),
        .registry = dust_kit::registry({}),
        .snapshot = cabinet_test_snapshot(),
        .metadata = dust_kit::metadata(),
    };
}

// Writes a 40 by 60 picture of a single colour. The ASSERT can only leave this helper, which is
// why it returns void; after a failed save the calling test still runs on.
void cabinet_test_png(const std::filesystem::path& file, const QColor& colour) {
    // The folder may not exist yet, since the path can come straight from the cache's art_path; an
    // existing folder is no error here.
    std::filesystem::create_directories(file.parent_path());
    QImage image(40, 60, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// A card-data cache over its own temporary folder, with the carrier that brings its signals to the
// dialog. Members are destroyed in reverse order, so the carrier goes first, then the cache, and
// the folder last. A dialog built on these must be deleted before this object.
struct CabinetArt {
    CabinetArt() {
        cards::CardDataOptions options;
        // Both origins point at the local machine, so a picture missing from the disk is not
        // fetched from a public service while the test runs.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        CardDataCache made = make_card_data_cache(dir.path(), nullptr, nullptr, options);
        cache = std::move(made.cache);
        // The factory hands the carrier over as a raw pointer, and from here this struct owns it.
        carrier.reset(made.carrier);
    }
    // Closes the cache and then gives its writes up to 20 seconds to settle, so the temporary
    // folder is not removed while a file is still being written. The result of the wait is
    // dropped, so a timeout does not fail the test.
    ~CabinetArt() {
        cache->close();
        (void)cache->writes()->wait_idle(std::chrono::seconds(20));
    }
    test::TempDir dir;
    std::unique_ptr<cards::HearthstoneJsonCache> cache;
    std::unique_ptr<CardDataSignals> carrier;
};

// Follows Qt's focus chain from the start widget and collects the widgets that Tab would stop at,
// until count are found or the circular chain is back at its start. The start is taken without
// being checked. Visibility is not tested, so the walk also works on a dialog that was never
// shown.
std::vector<QWidget*> dust_tab_chain(QWidget* start, std::size_t count) {
    std::vector<QWidget*> chain{start};
    QWidget* widget = start;
    while (chain.size() < count) {
        widget = widget->nextInFocusChain();
        if (widget == start) break;
        // The mask accepts Qt::StrongFocus, which contains the TabFocus bit, and drops
        // Qt::ClickFocus, which does not. isEnabledTo also turns away a widget whose parent below
        // the window is disabled.
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isEnabledTo(widget->window())) {
            chain.push_back(widget);
        }
    }
    return chain;
}

// Walks one dialog through its life without showing it: the first fill, two skips, and a refresh
// that lacks a balance. Null cache and carrier mean that no artwork takes part.
TEST(DustCabinet, TwoCandidatesFillTwoTilesAndTheThirdIsCaughtUp) {
    QPointer<DustCabinet> cabinet = new DustCabinet(cabinet_test_inputs(), nullptr, nullptr);
    EXPECT_EQ(cabinet->windowTitle().toStdString(), "I need dust · Aggro <Rogue>");
    EXPECT_EQ(cabinet->objectName(), "dustCabinet");
    EXPECT_TRUE(cabinet->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(cabinet->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(cabinet->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(cabinet->windowModality(), Qt::WindowModal);
    // Plain text keeps "<Rogue>" on screen as typed, where automatic detection could take it for a
    // tag.
    EXPECT_EQ(cabinet->deck_title()->textFormat(), Qt::PlainText);
    EXPECT_EQ(cabinet->deck_title()->text().toStdString(), "Aggro <Rogue>");
    EXPECT_EQ(cabinet->balance()->text().toStdString(), "1,250 / 3,200 dust");
    // The target label shows what is still missing: 3200 - 1250 = 1950. The progress bar below
    // keeps the two raw numbers, 1250 of 3200.
    EXPECT_EQ(cabinet->target()->label()->text().toStdString(), "1,950 dust needed");
    EXPECT_EQ(cabinet->progress()->maximum(), 3200);
    EXPECT_EQ(cabinet->progress()->value(), 1250);
    EXPECT_EQ(cabinet->empty_note()->text().toStdString(), "Low-use cards from your collection");

    // The reference stays valid through the skips and the refresh below: the tiles are reused and
    // only their contents change.
    const auto& tiles = cabinet->tiles();
    EXPECT_EQ(tiles[0]->name()->text().toStdString(), "Common Card");
    EXPECT_EQ(tiles[0]->amount()->label()->text().toStdString(), "+50");
    EXPECT_EQ(tiles[0]->copies()->text().toStdString(), "Golden ×1");
    EXPECT_EQ(tiles[1]->name()->text().toStdString(), "Filler 0");
    EXPECT_EQ(tiles[1]->copy_button()->accessibleName().toStdString(), "Copy name: Filler 0");
    EXPECT_EQ(tiles[1]->skip_button()->accessibleName().toStdString(), "Skip Filler 0");
    EXPECT_TRUE(tiles[1]->copy_button()->isEnabled());
    EXPECT_EQ(tiles[2]->name()->text().toStdString(), "All caught up");
    EXPECT_EQ(tiles[2]->reason()->text().toStdString(), "No other eligible cards in this collection.");
    EXPECT_EQ(tiles[2]->art()->name().toStdString(), "");
    // The empty tile keeps its place but cannot be acted on, and its accessible names fall back to
    // wording without a card name.
    EXPECT_FALSE(tiles[2]->copy_button()->isEnabled());
    EXPECT_FALSE(tiles[2]->skip_button()->isEnabled());
    EXPECT_TRUE(tiles[2]->amount()->isHidden());
    EXPECT_EQ(tiles[2]->copy_button()->accessibleName().toStdString(), "Copy card name");
    EXPECT_EQ(tiles[2]->skip_button()->accessibleName().toStdString(), "Skip card");

    // Skip walks on; skipping both leaves the note as it was.
    tiles[0]->skip_button()->click();
    // Skipping Common Card moves the queue up by one: Filler 0 goes from the second tile to the
    // first, and the second is now caught up as the third already was.
    EXPECT_EQ(tiles[0]->name()->text().toStdString(), "Filler 0");
    EXPECT_EQ(tiles[1]->name()->text().toStdString(), "All caught up");
    // The same button now belongs to Filler 0, so this click skips the second candidate and not
    // the first one again.
    tiles[0]->skip_button()->click();
    EXPECT_EQ(tiles[0]->name()->text().toStdString(), "All caught up");
    EXPECT_EQ(cabinet->empty_note()->text().toStdString(), "Low-use cards from your collection");

    // A refresh without a balance keeps the skips.
    Value no_dust = Value::map({{"version", 2}, {"region", "EU"}, {"cards", cabinet_test_snapshot()["cards"]}});
    // The status dust is text instead of a number and the snapshot has no dust entry, so neither
    // side of the balance can be read. The labels must say so, and the bar falls back to 0 instead
    // of keeping 1250.
    cabinet->refresh(Value::map({{"dust", "x"}}), dust_kit::registry({}), no_dust, dust_kit::metadata());
    EXPECT_EQ(cabinet->balance()->text().toStdString(), "Refresh collection");
    EXPECT_EQ(cabinet->target()->label()->text().toStdString(), "Dust balance unavailable");
    EXPECT_EQ(cabinet->progress()->value(), 0);
    EXPECT_EQ(tiles[0]->name()->text().toStdString(), "All caught up");
    // Both skipped cards are still in the snapshot, so without the remembered skips the first tile
    // would offer Common Card again.
    EXPECT_EQ(cabinet->queue().skipped().size(), 2U);
    delete cabinet.data();
}

// Follows the copy button through its feedback cycle: the name goes to the clipboard, the caption
// changes to "Copied!", and a single-shot timer of 1400 ms restores it.
TEST(DustCabinet, CopyNameUsesTheClipboardAndComesBackAfterItsTimer) {
    QPointer<DustCabinet> cabinet = new DustCabinet(cabinet_test_inputs(), nullptr, nullptr);
    QPushButton* copy = cabinet->tiles()[0]->copy_button();
    // Emptied first, so text left by an earlier test cannot pass for the copied name.
    QGuiApplication::clipboard()->clear();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Common Card");
    EXPECT_EQ(copy->text().toStdString(), "Copied!");
    EXPECT_TRUE(cabinet->tiles()[0]->copy_feedback()->isActive());
    EXPECT_EQ(cabinet->tiles()[0]->copy_feedback()->interval(), 1400);
    EXPECT_TRUE(cabinet->tiles()[0]->copy_feedback()->isSingleShot());
    // qWaitFor keeps the event loop running, which the timer needs in order to fire. The limit of
    // 10 seconds leaves a slow machine ample room over the 1.4 seconds and does not slow a passing
    // run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return copy->text().toStdString() == std::string("Copy name"); }, 10000));
    EXPECT_EQ(copy->text().toStdString(), "Copy name");
    // The empty tile copies nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // Called directly because click() on a disabled button does nothing, so going through the
    // button would not reach the method's own handling of an empty tile.
    cabinet->tiles()[2]->copy_card_name();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "kept");
    delete cabinet.data();
}

// Covers both ways for a picture to reach a tile: read from the disk while the dialog is being
// built, or announced later through the carrier's art_ready signal, which names the card it
// belongs to.
TEST(DustCabinet, ArtLandsInTheTileShowingThatCard) {
    CabinetArt art;
    // The first card's picture is on disk already; the second is requested.
    cabinet_test_png(art.cache->art_path("DUST_COMMON"), QColor(200, 40, 40));
    // The picture file has to exist before this line, since the first tile is expected to hold its
    // pixmap as soon as the constructor returns, with no events processed in between.
    QPointer<DustCabinet> cabinet = new DustCabinet(cabinet_test_inputs(), art.cache.get(), art.carrier.get());
    const auto& tiles = cabinet->tiles();
    ASSERT_FALSE(tiles[0]->art()->pixmap().isNull());
    EXPECT_TRUE(tiles[1]->art()->pixmap().isNull());
    EXPECT_EQ(tiles[1]->art()->name().toStdString(), "Filler 0");
    // The cache key changes when a pixmap is replaced or altered, so comparing it later shows that
    // the arrival for FILL_00 left the first tile alone.
    const qint64 first = tiles[0]->art()->pixmap().cacheKey();

    const std::filesystem::path arrived = art.dir.path() / "arrived.png";
    cabinet_test_png(arrived, QColor(40, 200, 40));
    // Raises the signal by hand in place of a finished download. The file lies outside the cache's
    // own art path for the card, so the tile has to use the path that the signal carries.
    art.carrier->events()->art_ready("FILL_00", arrived.string());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tiles[1]->art()->pixmap().isNull(); }, 10000));
    EXPECT_EQ(tiles[0]->art()->pixmap().cacheKey(), first);
    EXPECT_TRUE(tiles[2]->art()->pixmap().isNull());

    // After the dialog is gone a late arrival reaches nobody.
    delete cabinet.data();
    art.carrier->events()->art_ready("FILL_00", arrived.string());
    // Lets anything the late signal may have queued run while the test can still notice a crash.
    QCoreApplication::processEvents();
    EXPECT_TRUE(cabinet.isNull());
}

// Checks the look built from the package's artwork. reference_rect turns a rectangle measured on
// that artwork into the one for a cabinet of 1240 by 795, and each widget must sit exactly there.
TEST(DustCabinet, ReferenceLookPlacesTheCloseButtonAndClosingDeletes) {
    QPointer<DustCabinet> cabinet = new DustCabinet(cabinet_test_inputs(), nullptr, nullptr);
    ASSERT_TRUE(cabinet->reference_loaded());
    cabinet->resize(1240, 795);
    cabinet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cabinet.data()));
    const collection::CabinetRect expected = collection::reference_rect(1380, 60, 56, 54, 1240, 795);
    EXPECT_EQ(cabinet->close_button()->geometry(), QRect(expected.x, expected.y, expected.width, expected.height));
    // Geometry is relative to the parent, so the comparison with the cabinet's rectangle holds
    // only while the button is a direct child of the dialog.
    EXPECT_EQ(cabinet->close_button()->parentWidget(), cabinet.data());
    EXPECT_EQ(cabinet->close_button()->accessibleName().toStdString(), "Close dust suggestions");
    EXPECT_EQ(cabinet->accessibleDescription().toStdString(),
              "I need dust. Best cards to disenchant. Skip a card to see the next suggestion.");
    // In this look the header title is not shown and no medallion is built, which leaves the
    // accessible description to carry the heading for screen readers.
    EXPECT_FALSE(cabinet->title()->isVisible());
    EXPECT_EQ(cabinet->medallion(), nullptr);
    const collection::CabinetRect tile = collection::reference_rect(507, 442, 444, 434, 1240, 795);
    EXPECT_EQ(cabinet->tiles()[1]->geometry(), QRect(tile.x, tile.y, tile.width, tile.height));
    const QRect brief = cabinet->brief()->geometry();
    const collection::CabinetRect progress = collection::reference_rect(677, 58, 710, 17, 1240, 795);
    EXPECT_EQ(cabinet->progress()->geometry(), QRect(progress.x, progress.y, progress.width, progress.height));
    const collection::CabinetRect band = collection::reference_rect(12, 245, 1430, 102, 1240, 795);
    EXPECT_EQ(brief, QRect(band.x, band.y, band.width, band.height));
    // Typography at the largest size.
    EXPECT_NE(cabinet->tiles()[0]->name()->styleSheet().indexOf(QStringLiteral("font-size:23px")), -1);
    EXPECT_EQ(cabinet->tiles()[0]->name()->height(), 76);
    EXPECT_EQ(cabinet->tiles()[0]->copy_button()->height(), 54);

    const QPoint centre(expected.x + expected.width / 2, expected.y + expected.height / 2);
    // childAt returns the topmost child at that point, so this fails if some other widget covers
    // the middle of the close button, even with the geometry right.
    QWidget* hit = cabinet->childAt(centre);
    ASSERT_EQ(hit, cabinet->close_button());
    QTest::mouseClick(hit, Qt::LeftButton);
    // With WA_DeleteOnClose the deletion is deferred to the event loop, so the pointer turns null
    // only while events run. The test therefore does not delete the dialog itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cabinet.isNull(); }, 10000));
}

// An empty assets folder leaves the dialog without its artwork, so it paints its own frame and
// adds the medallion.
TEST(DustCabinet, FallbackDrawsTheFrameAndTheMedallion) {
    test::TempDir assets;
    QPointer<DustCabinet> cabinet = new DustCabinet(cabinet_test_inputs(), nullptr, nullptr, nullptr, assets.path());
    EXPECT_FALSE(cabinet->reference_loaded());
    EXPECT_FALSE(cabinet->chrome_loaded());
    cabinet->resize(960, 615);
    cabinet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cabinet.data()));
    ASSERT_NE(cabinet->medallion(), nullptr);
    // The medallion is 68 wide and centred at the top edge: (960 - 68) / 2 = 446.
    EXPECT_EQ(cabinet->medallion()->pos(), QPoint((960 - 68) / 2, 0));
    EXPECT_TRUE(cabinet->medallion()->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage picture = cabinet->grab().toImage();
    // Columns 2 and 957 mirror each other in a picture whose columns run from 0 to 959, so the
    // frame line is checked on both sides. Reading pixels by widget position relies on a device
    // pixel ratio of 1.
    EXPECT_EQ(QColor(picture.pixel(2, 300)).name().toStdString(), "#d0ab64");
    EXPECT_EQ(QColor(picture.pixel(957, 300)).name().toStdString(), "#d0ab64");
    // This point is above the frame and left of the medallion, which starts at 446, so the
    // translucent window has to stay fully clear there.
    EXPECT_EQ(qAlpha(picture.pixel(300, 5)), 0);
    delete cabinet.data();
}

TEST(DustCabinet, FallbackDeckTitleLinesUpWithTheHeaderTitleWithoutACrestIcon) {
    // An assets folder without the class icons: no crest to show, so the
    // brief band's deck title starts where the header's title starts.
    test::TempDir assets;
    QPointer<DustCabinet> cabinet = new DustCabinet(cabinet_test_inputs(), nullptr, nullptr, nullptr, assets.path());
    cabinet->resize(960, 615);
    cabinet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cabinet.data()));
    // Lets pending layout work finish before positions are read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(cabinet->crest()->isVisible());
    // Both labels are mapped into the dialog's coordinates, because their own x positions would be
    // relative to whatever parent each one has.
    const int title_left = cabinet->title()->mapTo(cabinet.data(), QPoint(0, 0)).x();
    const int deck_left = cabinet->deck_title()->mapTo(cabinet.data(), QPoint(0, 0)).x();
    EXPECT_LE(std::abs(deck_left - title_left), 2) << deck_left << " " << title_left;
    delete cabinet.data();
}

// Runs the same check for both looks, since each arranges its widgets in its own way while
// keyboard users should meet the same order.
TEST(DustCabinet, TabOrderRunsCopySkipTileByTileThenClose) {
    for (const bool reference : {true, false}) {
        SCOPED_TRACE(reference ? "reference" : "fallback");
        test::TempDir empty;
        // Left unset for the reference round and pointed at an empty folder for the fallback
        // round.
        std::optional<std::filesystem::path> assets;
        if (!reference) assets = empty.path();
        QPointer<DustCabinet> cabinet = new DustCabinet(cabinet_test_inputs(), nullptr, nullptr, nullptr, assets);
        // Every tile enabled: three candidates.
        Value snapshot = cabinet_test_snapshot();
        Value::Items rows = snapshot["cards"].items();
        rows.push_back(cabinet_test_row("FILL_01", 3));
        // A third candidate is needed because the buttons of a caught-up tile are disabled, and
        // dust_tab_chain would leave them out of the order.
        cabinet->refresh(Value::map({{"dust", 3200}}), dust_kit::registry({}),
                         Value::map({{"version", 2}, {"region", "EU"}, {"dust", 100}, {"cards", Value::list(rows)}}),
                         dust_kit::metadata());
        const auto& tiles = cabinet->tiles();
        const std::vector<QWidget*> expected{tiles[0]->copy_button(), tiles[0]->skip_button(), tiles[1]->copy_button(),
                                             tiles[1]->skip_button(), tiles[2]->copy_button(), tiles[2]->skip_button(),
                                             cabinet->close_button()};
        // Seven stops are compared, two for each of the three tiles and then the close button. The
        // walk ends there, so widgets later in the chain are not checked.
        EXPECT_EQ(dust_tab_chain(tiles[0]->copy_button(), expected.size()), expected);
        for (DustCard* tile : tiles) {
            EXPECT_FALSE(tile->copy_button()->accessibleName().isEmpty());
            EXPECT_FALSE(tile->skip_button()->accessibleName().isEmpty());
            EXPECT_EQ(tile->amount()->icon()->accessibleName().toStdString(), "Arcane Dust");
            EXPECT_EQ(tile->amount()->icon()->toolTip().toStdString(), "Arcane Dust · Hearthstone");
            EXPECT_EQ(tile->copy_button()->toolTip().toStdString(),
                      "Copy the card name for Hearthstone collection search");
        }
        delete cabinet.data();
    }
}

// The dialog picks its size and position in the constructor from the screen that holds the cursor,
// so both are read without showing it.
TEST(DustCabinet, ScreensSizeForTheScreenUnderTheCursor) {
    if (QGuiApplication::screens().size() < 4) GTEST_SKIP() << "needs the four offscreen screens";
    struct Case {
        const char* screen;
        QSize size;
    };
    // The cursor is shared by the whole process; it is put back at the end so that later tests
    // meet it where it was.
    const QPoint kept = QCursor::pos();
    // 1920 x 1080: the largest cabinet; 1280 x 720: fit (720 - 40) / 936.
    for (const Case c : {Case{"screen-1920", QSize(1240, 795)}, Case{"screen-1280", QSize(1061, 680)}}) {
        SCOPED_TRACE(c.screen);
        QScreen* screen = nullptr;
        for (QScreen* candidate : QGuiApplication::screens()) {
            if (candidate->name() == QLatin1String(c.screen)) screen = candidate;
        }
        ASSERT_NE(screen, nullptr);
        QCursor::setPos(screen->geometry().center());
        // Makes sure the platform really moved the cursor; otherwise a wrong size below would
        // point at the dialog instead of at the setup.
        ASSERT_EQ(QGuiApplication::screenAt(QCursor::pos()), screen);
        QPointer<DustCabinet> cabinet = new DustCabinet(cabinet_test_inputs(), nullptr, nullptr);
        EXPECT_EQ(cabinet->size(), c.size);
        const QRect available = screen->availableGeometry();
        // Centred within the available area. For an area of 1280 by 720 the offset is (1280 -
        // 1061) / 2 = 109 across, with integer division, and (720 - 680) / 2 = 20 down.
        EXPECT_EQ(cabinet->pos(), available.topLeft() + QPoint((available.width() - c.size.width()) / 2,
                                                                (available.height() - c.size.height()) / 2));
        delete cabinet.data();
    }
    QCursor::setPos(kept);
}

}  // namespace
}  // namespace lorvane::ui
