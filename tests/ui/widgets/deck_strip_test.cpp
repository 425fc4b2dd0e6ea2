// The deck card strip with a real 30-card deck, the window's real deck-art
// cache downloading over a loopback HTTPS server with the throwaway CA, the
// shared image cache and a recording preview.
#include "ui/widgets/deck_strip.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cards/metadata/card_collection.h"
#include "cards/real_card_data.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/png.h"
#include "support/test_pki.h"
#include "support/test_transport.h"
#include "ui/collection/card_data_signals.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/widgets/card_preview.h"

namespace lorvane::ui {
namespace {

using namespace std::chrono_literals;

// An upper limit for the download, not a fixed delay: the wait ends as soon as the signal arrives.
constexpr int DECK_STRIP_WAIT_MS = 20000;

// Every call the strip makes on its preview.
struct DeckStripRecordingPreview : CardPreview {
    // The id is held as a string of its own, so a record stays readable after the call that made
    // it.
    struct Shown {
        std::string card_id;
        std::optional<std::filesystem::path> art;
    };
    std::vector<Shown> shown;
    std::vector<std::string> refreshed;
    // Tests compare this count before and after a step, because showing or laying out the strip
    // may already have hidden the preview.
    int hides = 0;

    void show_card(const Value& card, std::optional<std::filesystem::path> art,
                   std::optional<QPoint>) override {
        shown.push_back({card["card_id"].as_string(), std::move(art)});
    }
    void hide_preview() override { ++hides; }
    // Recorded apart from show_card, so a test can tell a refresh after an art arrival from a
    // hover.
    void refresh_if_current(const Value& card, const std::filesystem::path&) override {
        refreshed.push_back(card["card_id"].as_string());
    }
};

// The strip's entries of a real deck: one per card id in code order.
Value deck_strip_test_entries(const cards::test_support::RealDeck& deck) {
    // The map holds pointers into the card list instead of copies, so that list must stay in place
    // while the entries are built. A repeated id would keep its first row.
    std::map<std::string, const Value*> rows;
    for (const Value& row : cards::test_support::real_cards().items()) rows.emplace(row["id"].as_string(), &row);
    std::vector<std::string> order;
    // A new id starts at zero, so it enters the order once while its count goes on. A deck of A,
    // B, A gives the order A, B with 2 and 1 copies.
    std::map<std::string, std::int64_t> copies;
    for (const std::string& id : deck.cards)
        if (copies[id]++ == 0) order.push_back(id);
    Value::Items entries;
    for (const std::string& id : order) {
        // at() throws for a deck card without a row, rather than building an entry with no name or
        // cost.
        const Value& row = *rows.at(id);
        entries.push_back(
            Value::map({{"card_id", id}, {"cost", row["cost"]}, {"copies", copies[id]}, {"name", row["name"]}}));
    }
    return Value::list(std::move(entries));
}

// The real 30-card deck with the most distinct cards.
const cards::test_support::RealDeck& widest_real_deck() {
    // Starts from the first deck, so the list must not be empty. The comparison is strict, so of
    // two equally wide decks the earlier one is kept.
    const cards::test_support::RealDeck* widest = &cards::test_support::real_decks().front();
    std::size_t most = 0;
    for (const auto& deck : cards::test_support::real_decks()) {
        const std::set<std::string> ids(deck.cards.begin(), deck.cards.end());
        if (ids.size() > most) {
            most = ids.size();
            widest = &deck;
        }
    }
    return *widest;
}

// Members are built from top to bottom and destroyed in reverse: the certificates need the
// directory, the server needs the certificates, and the cache goes before its owner. Tests declare
// the strip after the site, so the strip goes before the cache and preview it refers to.
struct DeckStripSite {
    test::TempDir dir;
    test::TestPki pki{dir.path()};
    test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    QObject owner;
    CardDataCache made;
    Value entries = deck_strip_test_entries(widest_real_deck());
    DeckStripRecordingPreview preview;

    DeckStripSite() {
        cards::CardDataOptions options;
        // The host is the address the server's certificate was issued for, and the port is
        // whatever the server got.
        options.metadata_origin = "https://127.0.0.1:" + std::to_string(server.port());
        // Art and metadata share the loopback origin, so requests for either reach the test
        // server.
        options.art_origin = options.metadata_origin;
        options.transport = test::test_transport(pki);
        made = make_card_data_cache(dir.path() / "profile", &owner, {}, options);
    }
    [[nodiscard]] std::string id(std::size_t index) const { return entries.at(index)["card_id"].as_string(); }
    // Asks the cache for the path, so files written there are the ones it will look for.
    [[nodiscard]] std::filesystem::path art(std::size_t index) const { return made.cache->art_path(id(index)); }
    // Art files for every card but those listed.
    void write_art(const std::set<std::size_t>& without = {}) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (without.contains(i)) continue;
            std::filesystem::create_directories(art(i).parent_path());
            // The width varies with the index, so card 3 gets 67 by 97 and no two cards share a
            // size. The temporary stream closes at the end of the statement, so the file is
            // complete before anything reads it.
            std::ofstream(art(i), std::ios::binary) << test::make_png(64 + static_cast<std::uint32_t>(i), 97);
        }
    }
    // Counts by path, so requests for anything but rendered art do not disturb the number.
    [[nodiscard]] std::size_t art_requests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            if (request.target.find("/render/") != std::string::npos) ++count;
        return count;
    }
};

// The rectangles come from the current layout, so call this after any resize or change of mode. An
// index beyond the cards throws.
QPoint deck_strip_centre(const DeckStripWidget& strip, int index) {
    const shell::RectF rect = strip.geometry().cards.at(static_cast<std::size_t>(index));
    return {static_cast<int>(rect.x + rect.width / 2), static_cast<int>(rect.y + rect.height / 2)};
}

// No button is held, so this is a pure hover, and it has been handled by the time the call
// returns.
void deck_strip_move(DeckStripWidget& strip, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(strip.mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&strip, &move);
}

TEST(DeckStrip, RowsFollowTheWidthAndTheMode) {
    DeckStripSite site;
    site.write_art();
    // At 420 pixels 18 entries or more need two rows.
    ASSERT_GE(site.entries.size(), 18U);
    DeckStripWidget strip(site.entries, *site.made.cache, site.made.carrier, &site.preview);
    EXPECT_EQ(strip.height(), 48);
    EXPECT_EQ(strip.sizeHint(), QSize(420, 48));
    EXPECT_EQ(strip.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(strip.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_TRUE(strip.hasMouseTracking());
    strip.resize(1200, 48);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QSignalSpy rows(&strip, &DeckStripWidget::rowsChanged);
    // The size is already 1200 by 48, so this must not emit rowsChanged; the count of 1 further
    // down belongs to the step to 420.
    strip.resize(1200, 48);
    EXPECT_EQ(strip.rows(), 1);
    strip.resize(420, 48);
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows.at(0).at(0).toInt(), 2);
    // Cards are 40 high with 4 pixels around them: one row takes 4 + 40 + 4 = 48, and a second
    // adds 44 to make 92.
    EXPECT_EQ(strip.height(), 92);
    EXPECT_EQ(strip.sizeHint(), QSize(420, 92));
    // Rounds up, so an odd card goes to the first row. With 19 entries the first row holds 10, and
    // index 10 starts the second at y = 48.
    const std::size_t per_row = (site.entries.size() + 1) / 2;
    EXPECT_EQ(strip.geometry().cards.at(per_row), (shell::RectF{4, 48, 40, 40}));
    const int hides = site.preview.hides;
    strip.set_layout_mode(QStringLiteral("1 row"));
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.at(1).at(0).toInt(), 1);
    EXPECT_EQ(strip.height(), 48);
    // A change of mode moves the cards, and the open preview is hidden exactly once for it.
    EXPECT_EQ(site.preview.hides, hides + 1);
    // An unknown mode falls back to "Auto", which at this width gives two rows again.
    strip.set_layout_mode(QStringLiteral("rows"));
    EXPECT_EQ(strip.layout_mode(), "Auto");
    EXPECT_EQ(strip.rows(), 2);
    // Every card had its file: nothing was asked for.
    EXPECT_EQ(site.art_requests(), 0U);
}

TEST(DeckStrip, MissingArtIsAskedOnceAndReplacesTheCostCircle) {
    DeckStripSite site;
    const std::size_t last = site.entries.size() - 1;
    site.write_art({last});
    // A file that is no image: its cost circle stays and nothing is asked for.
    std::ofstream(site.art(0), std::ios::binary | std::ios::trunc) << "not an image";
    test::Answer image;
    image.body = test::make_png(256, 388);
    image.content_type = "image/png";
    // The delay keeps the answer back while the cost circle is sampled and the pointer is moved
    // onto the card.
    image.delay = 300ms;
    site.server.route("GET", "/v1/render/latest/enUS/256x/" + site.id(last) + ".png", image);

    DeckStripWidget strip(site.entries, *site.made.cache, site.made.carrier, &site.preview);
    strip.resize(420, 92);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    ASSERT_EQ(strip.rows(), 2);
    const int index = static_cast<int>(last);
    const QPoint centre = deck_strip_centre(strip, index);
    // Twelve pixels from the centre is still inside the 40-pixel card and reads the fill of the
    // cost circle. The same point is sampled again after the art has arrived.
    const QPoint probe = centre + QPoint(12, 0);
    EXPECT_EQ(strip.grab().toImage().pixelColor(probe), QColor(0x1b, 0x25, 0x35));
    EXPECT_EQ(strip.grab().toImage().pixelColor(deck_strip_centre(strip, 0) + QPoint(-12, 0)),
              QColor(0x1b, 0x25, 0x35));

    QSignalSpy arrived(site.made.carrier, &CardDataSignals::art_ready);
    // The pointer rests on the card without art, so the arrival concerns the card whose preview is
    // being shown.
    deck_strip_move(strip, centre);
    EXPECT_EQ(strip.hover_index(), index);
    ASSERT_FALSE(site.preview.shown.empty());
    EXPECT_EQ(site.preview.shown.back().card_id, site.id(last));
    // wait() reacts only to a signal emitted after it starts. The count is checked first, or an
    // arrival that came earlier would end in a timeout.
    ASSERT_TRUE(arrived.count() > 0 || arrived.wait(DECK_STRIP_WAIT_MS));
    EXPECT_NE(strip.grab().toImage().pixelColor(probe), QColor(0x1b, 0x25, 0x35));
    EXPECT_EQ(site.preview.refreshed, std::vector<std::string>{site.id(last)});
    // Several grabs and a hover happened while the art was missing, yet they led to a single
    // download, and the unreadable file led to none.
    EXPECT_EQ(site.art_requests(), 1U);

    // An arrival for a card the strip does not show changes nothing.
    const QImage before = strip.grab().toImage();
    // The signal is sent by hand with an id outside the deck; neither the picture nor the preview
    // may react to it.
    Q_EMIT site.made.carrier->art_ready(QStringLiteral("NOT_IN_THIS_DECK"), QString::fromStdString(site.art(0).string()));
    EXPECT_EQ(strip.grab().toImage(), before);
    EXPECT_EQ(site.preview.refreshed.size(), 1U);
}

TEST(DeckStrip, ArtArrivingAfterTheStripIsGoneChangesNothing) {
    DeckStripSite site;
    site.write_art();
    {
        // The inner scope destroys the strip while the cache and the signal carrier live on.
        DeckStripWidget strip(site.entries, *site.made.cache, site.made.carrier, &site.preview);
        strip.show();
    }
    // A connection that outlived the strip would run into a destroyed widget here; the empty
    // refresh list shows that nothing reached the preview.
    Q_EMIT site.made.carrier->art_ready(QString::fromStdString(site.id(0)), QString::fromStdString(site.art(0).string()));
    EXPECT_TRUE(site.preview.refreshed.empty());
}

TEST(DeckStrip, OnlyAKnownStatusGreysAndCountsCards) {
    DeckStripSite site;
    site.write_art();
    DeckStripWidget strip(site.entries, *site.made.cache, site.made.carrier, &site.preview);
    strip.resize(420, 92);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    const QImage plain = strip.grab().toImage();

    cards::DeckCollectionStatus status;
    // Each card gets an entry, so the flag alone is what keeps the picture unchanged.
    status.known = false;
    for (std::size_t i = 0; i < site.entries.size(); ++i)
        status.cards.emplace_back(site.id(i), cards::DeckCollectionCard{0, 2, 2, 80, std::nullopt});
    strip.set_collection_status(status);
    EXPECT_EQ(strip.grab().toImage(), plain);

    // Loaded through the shared cache from the file the strip uses, so the portrait's cache key
    // can serve to look up the grey version made from it.
    const QPixmap portrait = deck_portrait(shared_pixmap_cache().from_file(site.art(3).string()));
    ASSERT_FALSE(portrait.isNull());
    const StyleKey grey_key(std::vector<StyleKey::Part>{std::string("deck-portrait-gray"),
                                                        static_cast<std::int64_t>(portrait.cacheKey())});
    bool made_here = false;
    // generated() runs the function when it holds nothing under the key, so the flag tells whether
    // the strip has already stored a grey portrait. The null result is not kept, so the probe does
    // not spoil the second one below.
    const QPixmap probe = shared_pixmap_cache().generated(grey_key, [&] {
        made_here = true;
        return QPixmap();  // not kept
    });
    EXPECT_TRUE(made_here) << "an unknown status made a grey portrait";
    EXPECT_TRUE(probe.isNull());

    status.known = true;
    strip.set_collection_status(status);
    // This grab also paints the strip with the known status, which is what creates the grey
    // portrait. It must come before the second probe.
    EXPECT_NE(strip.grab().toImage(), plain);
    // Reset, because the first probe has set the flag.
    made_here = false;
    (void)shared_pixmap_cache().generated(grey_key, [&] {
        made_here = true;
        return QPixmap();
    });
    EXPECT_FALSE(made_here) << "a missing card is drawn from its grey portrait";
}

TEST(DeckStrip, PointerToolTipsLeavingAndClicks) {
    DeckStripSite site;
    site.write_art();
    DeckStripWidget strip(site.entries, *site.made.cache, site.made.carrier, &site.preview);
    strip.resize(420, 92);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));

    // Between the two rows there is no card.
    const QPoint between(deck_strip_centre(strip, 0).x(), 46);
    QHelpEvent empty(QEvent::ToolTip, between, strip.mapToGlobal(between));
    const int hides = site.preview.hides;
    // The strip handles the event, so sendEvent returns true, but it leaves the event unaccepted
    // because no card lies there.
    EXPECT_TRUE(QApplication::sendEvent(&strip, &empty));
    EXPECT_FALSE(empty.isAccepted());
    EXPECT_EQ(site.preview.hides, hides + 1);
    EXPECT_FALSE(QToolTip::isVisible());

    const QPoint over = deck_strip_centre(strip, 7);
    QHelpEvent card(QEvent::ToolTip, over, strip.mapToGlobal(over));
    EXPECT_TRUE(QApplication::sendEvent(&strip, &card));
    // Over a card the event is accepted and the card preview takes the place of a text tool tip.
    EXPECT_TRUE(card.isAccepted());
    ASSERT_FALSE(site.preview.shown.empty());
    EXPECT_EQ(site.preview.shown.back().card_id, site.id(7));
    EXPECT_EQ(site.preview.shown.back().art, site.art(7));
    EXPECT_FALSE(QToolTip::isVisible());

    deck_strip_move(strip, over);
    EXPECT_EQ(strip.hover_index(), 7);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&strip, &leave);
    EXPECT_EQ(strip.hover_index(), -1);
    // One more hide than after the gap: showing and hovering card 7 added none, and leaving added
    // one.
    EXPECT_EQ(site.preview.hides, hides + 2);

    QSignalSpy clicked(&strip, &DeckStripWidget::clicked);
    QTest::mouseClick(&strip, Qt::RightButton, Qt::NoModifier, over);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, between);
    // The click lands in the gap between the rows and still counts, so the signal belongs to the
    // whole strip and not to a card.
    EXPECT_EQ(clicked.count(), 1);
}

TEST(DeckStrip, RepaintingCachedPortraitsTouchesNoCache) {
    DeckStripSite site;
    site.write_art();
    DeckStripWidget strip(site.entries, *site.made.cache, site.made.carrier, &site.preview);
    cards::DeckCollectionStatus status;
    status.known = true;
    // Even indices get an entry, with a first value of 0 at 0, 4, 8 and of 1 at 2, 6, 10; odd
    // indices have none. The repaint thus covers several ways of drawing a card.
    for (std::size_t i = 0; i < site.entries.size(); i += 2)
        status.cards.emplace_back(site.id(i), cards::DeckCollectionCard{i % 4 == 0 ? 0 : 1, 2, 1, 40, std::nullopt});
    strip.set_collection_status(status);
    strip.resize(420, 92);
    QImage canvas(420, 92, QImage::Format_ARGB32_Premultiplied);
    // The first render may load and generate portraits, so the cache's event list is copied after
    // it.
    strip.render(&canvas);
    const std::vector<runtime::PerformanceSample> after_first = shared_pixmap_cache().timings().events();
    for (int i = 0; i < 3; ++i) strip.render(&canvas);
    // Equal lists mean that three more renders recorded no cache work at all.
    EXPECT_EQ(shared_pixmap_cache().timings().events(), after_first);
}

// The strip painted through its kept frame and painted directly, each on a
// clear canvas of its size at `scale` device pixels per pixel.
struct DeckStripFramePair {
    QImage kept;
    QImage direct;
};

// Paints the same state twice, first through the widget's own paint path with its kept frame, then
// through paint_cards straight onto an image. Different pictures mean the kept frame is stale.
DeckStripFramePair deck_strip_frame_pair(DeckStripWidget& strip, qreal scale) {
    // At scale 2 a strip of 420 by 92 needs 840 by 184 pixels; the device pixel ratio set below
    // keeps the drawing coordinates the same.
    const QSize pixels(static_cast<int>(strip.width() * scale), static_cast<int>(strip.height() * scale));
    DeckStripFramePair pair{QImage(pixels, QImage::Format_ARGB32_Premultiplied),
                            QImage(pixels, QImage::Format_ARGB32_Premultiplied)};
    for (QImage* image : {&pair.kept, &pair.direct}) {
        image->setDevicePixelRatio(scale);
        // A new QImage holds undefined pixels, so both must be cleared before they can be
        // compared.
        image->fill(Qt::transparent);
    }
    // Without the flag for the window background the widget draws on the transparent canvas, just
    // as the direct painting does.
    strip.render(&pair.kept, QPoint(), QRegion(), QWidget::DrawChildren);
    QPainter painter(&pair.direct);
    // A painter on a bare image starts with a default font, so the strip's own font is set to
    // match the widget path.
    painter.setFont(strip.font());
    strip.paint_cards(painter);
    return pair;
}

TEST(DeckStrip, KeptFrameIsRepaintedOnEveryChangeOfThePicture) {
    DeckStripSite site;
    const std::size_t late = 4;
    // One card is left without art so that its arrival can be one of the changes below.
    site.write_art({late});
    DeckStripWidget strip(site.entries, *site.made.cache, site.made.carrier, &site.preview);
    strip.resize(420, 92);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));

    DeckStripFramePair first = deck_strip_frame_pair(strip, 1);
    EXPECT_EQ(first.kept, first.direct);
    // Nothing changed: the kept frame is blitted, not painted again.
    const std::uint64_t painted = strip.frames_painted();
    EXPECT_GE(painted, 1U);
    EXPECT_EQ(deck_strip_frame_pair(strip, 1).kept, first.kept);
    EXPECT_EQ(strip.frames_painted(), painted);

    cards::DeckCollectionStatus status;
    status.known = true;
    for (std::size_t i = 0; i < site.entries.size(); i += 3)
        status.cards.emplace_back(site.id(i), cards::DeckCollectionCard{0, 2, 2, 80, std::nullopt});
    // The steps build on each other, so their order matters: each starts from the state the one
    // before has left. The last step stays at scale 2, because going back to 1 would change the
    // picture and call for a new frame by itself.
    const struct {
        const char* change;
        std::function<void()> apply;
        qreal scale;
    } cases[] = {
        {"collection status", [&] { strip.set_collection_status(status); }, 1},
        {"font", [&] {
             QFont slanted = strip.font();
             slanted.setItalic(true);
             strip.setFont(slanted);
         }, 1},
        {"art arrival", [&] {
             // The file is written before the signal names it, so the strip finds the picture when
             // it reacts.
             std::ofstream(site.art(late), std::ios::binary) << test::make_png(200, 300);
             Q_EMIT site.made.carrier->art_ready(QString::fromStdString(site.id(late)),
                                                 QString::fromStdString(site.art(late).string()));
         }, 1},
        {"width", [&] { strip.resize(360, strip.height()); }, 1},
        {"rows", [&] { strip.set_layout_mode(QStringLiteral("1 row")); }, 1},
        {"hover", [&] { deck_strip_move(strip, deck_strip_centre(strip, 6)); }, 1},
        {"hover moved", [&] { deck_strip_move(strip, deck_strip_centre(strip, 9)); }, 1},
        {"device scale", [] {}, 2},
        {"leave", [&] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(&strip, &leave);
         }, 2},
    };
    QImage previous = first.direct;
    for (const auto& step : cases) {
        SCOPED_TRACE(step.change);
        step.apply();
        // Taken after the change has been applied, so the one frame expected on top of it is
        // painted by the render that follows.
        const std::uint64_t before = strip.frames_painted();
        const DeckStripFramePair pair = deck_strip_frame_pair(strip, step.scale);
        // If the change left the picture as it was, a stale kept frame would pass the next check
        // too.
        EXPECT_NE(pair.direct, previous) << "the change alters the picture";
        EXPECT_EQ(pair.kept, pair.direct);
        EXPECT_EQ(strip.frames_painted(), before + 1);
        EXPECT_EQ(deck_strip_frame_pair(strip, step.scale).kept, pair.direct);
        // A second pair in the same state is served from the kept frame, so the change cost
        // exactly one painting.
        EXPECT_EQ(strip.frames_painted(), before + 1);
        previous = pair.direct;
    }
}

}  // namespace
}  // namespace lorvane::ui
