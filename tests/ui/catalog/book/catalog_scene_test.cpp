// The catalog book's scenery, offscreen: the cover's size rule and spines,
// the spine painter's lettering and glow, the card bubbles over the real
// card-art cache (art from a temporary profile, arrivals through the cache's
// signals) and the real preview popup, and the spare widgets.
#include "ui/catalog/book/catalog_scene.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <string>

#include "cards/metadata/card_collection.h"
#include "support/fixtures.h"
#include "support/png.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/collection/card_data_signals.h"

namespace lorvane::ui {
namespace {

// Checks the predicate before touching the event loop, so a condition that already holds returns
// true at once. Otherwise it runs events in batches until the predicate holds, or returns false
// once more than ten seconds have passed.
bool scene_test_wait(const std::function<bool()>& done) {
    QTimer tick;
    // WaitForMoreEvents blocks until something arrives. The 10 ms timer guarantees a wake-up, so
    // the predicate and the time limit are checked again even when nothing else is happening.
    tick.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10'000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Members are destroyed in reverse order: the popup goes first, then the cache handle, the owner,
// and last the temporary directory the profile lives in. Tests declare their bubbles after the
// site, so those are gone before the cache and popup they were built with.
struct SceneSite {
    test::TempDir dir;
    QObject owner;
    // Metadata and art share one origin on the local machine, so the tests depend on no public
    // server. Art reaches a bubble when a test writes a file and raises the signal itself.
    CardDataCache made = make_card_data_cache(dir.path() / "profile", &owner, {}, [] {
        cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        return options;
    }());
    CardPreviewPopup popup;

    // The defaults show up in expectations: cost 4 and 2 copies become "mana 4, 2 copies" in the
    // accessible name.
    static Value card(const std::string& id, const std::string& name, int cost = 4, int copies = 2) {
        return Value::map({{"card_id", id}, {"name", name}, {"cost", cost}, {"copies", copies}});
    }
    // Writes a real PNG where the cache itself says this id's art belongs. It does not announce
    // the file; the caller raises art_ready with the returned path.
    std::filesystem::path write_art(const std::string& id) {
        const std::filesystem::path art = made.cache->art_path(id);
        // An output stream does not create missing folders, and the profile starts out empty.
        std::filesystem::create_directories(art.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anyone is told the path.
        std::ofstream(art, std::ios::binary) << test::make_png(256, 388);
        return art;
    }
    std::unique_ptr<CardBubble> bubble(const Value& card, int width = 80) {
        auto made_bubble = std::make_unique<CardBubble>(card, *made.cache, made.carrier, popup);
        made_bubble->resize(width, 94);
        return made_bubble;
    }
};

// Paints one spine on a transparent image, so a pixel's alpha tells whether the painter touched
// it. The null pixmap means no cover picture takes part, and two results can be compared as whole
// images.
QImage scene_test_spine(const QString& edition, bool hovered, bool selected) {
    QImage image(286, 39, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint_edition_spine(painter, QRectF(0, 0, 286, 39), QPixmap(), edition, hovered, selected);
    // The painter has to finish before the image is handed back, because it is still active on it
    // until then.
    painter.end();
    return image;
}

// Looks for an exact RGB match among fully opaque pixels. Smoothed edges blend the colour away, so
// a hit means a solid spot of it, such as the inside of a letter stroke.
bool scene_test_has_colour(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff) && qAlpha(image.pixel(x, y)) == 255) return true;
        }
    }
    return false;
}

// Width drives the cover's layout. The text block is 34 percent of it: 340 of 1000 and 544 of
// 1600. The height does not keep one ratio: 202 at 1000 would scale to 323 at 1600, but 280 is
// expected.
TEST(CatalogScene, CoverSizeTextBlockAndSpines) {
    MerchantCover cover;
    auto* archetypes = new EditionSpineButton();
    auto* extended = new EditionSpineButton();
    // Attaching makes the cover the button's parent, so the cover deletes it and the test must
    // not.
    cover.attach_edition_picker(archetypes);
    cover.attach_extended_picker(extended);
    EXPECT_EQ(archetypes->parentWidget(), &cover);
    cover.show();
    // The requested height of 100 is overruled; the cover sets its own height from the width.
    cover.resize(1000, 100);
    EXPECT_EQ(cover.height(), 202);
    EXPECT_EQ(cover.copy()->width(), 340);
    cover.resize(1600, 100);
    EXPECT_EQ(cover.height(), 280);
    EXPECT_EQ(cover.copy()->width(), 544);
    // The spine keeps about the 286 by 39 shape used in the painter tests: 342 * 39 / 286 is 46.6,
    // rounded to 47.
    EXPECT_EQ(archetypes->geometry(), QRect(822, 135, 342, 47));
    EXPECT_EQ(extended->geometry().height(), 44);
    EXPECT_EQ(archetypes->text(), "Latest book");
    EXPECT_EQ(archetypes->toolTip(), "Open the latest book");
    EXPECT_FALSE(archetypes->painted_selected());
    // The selected look follows this dynamic property. Nothing is clicked or checked here, so
    // setting the property alone must be enough.
    archetypes->setProperty(VOLUME_SELECTED_PROPERTY, true);
    EXPECT_TRUE(archetypes->painted_selected());
    // No cover picture drawn yet for the chain: it still paints.
    EXPECT_FALSE(cover.grab().isNull());
}

TEST(CatalogScene, SpineLettering) {
    // Only the part before " ·" is lettered.
    EXPECT_EQ(scene_test_spine("3rd edition \u00b7 2026-04-23", false, false),
              scene_test_spine("3rd edition", false, false));
    // Counterpart to the equality above: with no separator, a longer text must change the picture.
    // Without this, a painter that drew no letters would pass.
    EXPECT_NE(scene_test_spine("Latest book", false, false), scene_test_spine("Latest", false, false));
    const QImage resting = scene_test_spine("3rd edition", false, false);
    // The two golds are exclusive: a resting spine has the darker one and no solid pixel of the
    // brighter one, which appears when the spine is lit.
    EXPECT_TRUE(scene_test_has_colour(resting, qRgb(0xdf, 0xbe, 0x75)));
    EXPECT_FALSE(scene_test_has_colour(resting, qRgb(0xff, 0xe8, 0xae)));
    // No glow: the corners inside the glow's frame stay clear.
    EXPECT_EQ(qAlpha(resting.pixel(4, 4)), 0);
    // This mirrors the first corner: 285 - 4 = 281 across and 38 - 4 = 34 down.
    EXPECT_EQ(qAlpha(resting.pixel(281, 34)), 0);
    const QImage lit = scene_test_spine("3rd edition", false, true);
    EXPECT_GT(qAlpha(lit.pixel(4, 4)), 0);
    EXPECT_TRUE(scene_test_has_colour(lit, qRgb(0xff, 0xe8, 0xae)));
    // Hovered and selected share one lit look, so the images must match pixel for pixel.
    EXPECT_EQ(scene_test_spine("3rd edition", true, false), lit);
}

// The circle leaves 7 pixels on either side until it reaches 60 across, then stays that size and
// is centred. Width 60 gives 46, width 74 gives 60, and width 120 still gives 60, starting at (120
// - 60) / 2 = 30.
TEST(CatalogScene, BubbleCircleNameAndAccessibleName) {
    SceneSite site;
    const auto fireball = site.bubble(SceneSite::card("CS2_029", "Fireball"), 60);
    EXPECT_EQ(fireball->accessibleName(), "Fireball, mana 4, 2 copies");
    EXPECT_EQ(fireball->height(), 94);
    EXPECT_EQ(fireball->card_circle(), QRectF(7, 6, 46, 46));
    fireball->resize(74, 94);
    EXPECT_EQ(fireball->card_circle().width(), 60);
    fireball->resize(120, 94);
    EXPECT_EQ(fireball->card_circle(), QRectF(30, 6, 60, 60));

    // A name too long for two lines breaks between words first and is cut with an ellipsis on the
    // second line.
    const auto prince = site.bubble(SceneSite::card("ICC_812", "Prince Keleseth the Younger"), 60);
    const std::vector<QString> lines = prince->name_lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_FALSE(lines[0].endsWith(QChar(0x2026)));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Prince")));

    // A single long word has no place to break, so it stays on one line and is elided there
    // instead of being split across two.
    const auto word = site.bubble(SceneSite::card("X", "Unpronounceablylongname"), 60);
    const std::vector<QString> single = word->name_lines();
    ASSERT_EQ(single.size(), 1U);
    EXPECT_TRUE(single[0].endsWith(QChar(0x2026)));
}

// Follows one bubble through hover, a popup taken over by another card, a tool-tip request and the
// arrival of its art. The steps share one popup, so each part depends on the state the previous
// one left.
TEST(CatalogScene, BubbleHoverPreviewAndArtArrival) {
    SceneSite site;
    const Value card = SceneSite::card("CS2_029", "Fireball");
    const auto bubble = site.bubble(card);
    bubble->show();
    EXPECT_TRUE(bubble->art().isNull());
    const QImage plain = bubble->grab().toImage();
    const QPoint centre = bubble->card_circle().center().toPoint();
    // With no art, the middle of the disc is this flat fill. The last check reuses the same pixel
    // to show that a picture has replaced it.
    EXPECT_EQ(plain.pixel(centre) & 0xffffff, 0x263c51U);

    // Entering previews this card; leaving hides it.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    // The event is delivered straight to the bubble, so the test does not depend on where the real
    // pointer is.
    QApplication::sendEvent(bubble.get(), &enter);
    EXPECT_TRUE(bubble->hovered());
    EXPECT_EQ(site.popup.current_card_id(), "CS2_029");
    EXPECT_TRUE(site.popup.isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bubble.get(), &leave);
    EXPECT_FALSE(bubble->hovered());
    EXPECT_FALSE(site.popup.isVisible());

    // While the popup shows another card, leaving leaves it open.
    site.popup.show_card(SceneSite::card("EX1_001", "Lightwarden"), std::nullopt, QPoint(0, 0));
    QApplication::sendEvent(bubble.get(), &enter);
    EXPECT_EQ(site.popup.current_card_id(), "CS2_029");
    // The popup switches to another card while the bubble still counts as hovered. Leaving may
    // then hide the popup only if it still shows the bubble's own card; otherwise it would close
    // someone else's preview.
    site.popup.show_card(SceneSite::card("EX1_001", "Lightwarden"), std::nullopt, QPoint(0, 0));
    QApplication::sendEvent(bubble.get(), &leave);
    EXPECT_TRUE(site.popup.isVisible());
    EXPECT_EQ(site.popup.current_card_id(), "EX1_001");

    // A tool-tip request shows the preview and is consumed.
    site.popup.hide_preview();
    // The popup was hidden first, so the preview seen below comes from this request. Accepting the
    // event keeps it from travelling on to the parent widget.
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), bubble->mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(QApplication::sendEvent(bubble.get(), &help));
    EXPECT_TRUE(help.isAccepted());
    EXPECT_EQ(site.popup.current_card_id(), "CS2_029");

    // Art for another card changes nothing; art for this one paints the disc.
    const std::filesystem::path other = site.write_art("EX1_001");
    site.made.carrier->events()->art_ready("EX1_001", other.string());
    const std::filesystem::path art = site.write_art("CS2_029");
    // The file is complete on disk before the signal names it, so whoever reacts can read it
    // immediately.
    site.made.carrier->events()->art_ready("CS2_029", art.string());
    // The picture need not be there when the signal returns, so the test waits for it while events
    // run.
    ASSERT_TRUE(scene_test_wait([&] { return !bubble->art().isNull(); }));
    const QImage painted = bubble->grab().toImage();
    EXPECT_NE(painted.pixel(centre) & 0xffffff, 0x263c51U);
}

TEST(CatalogScene, SpareWidgets) {
    EditionSpineSelect select;
    select.addItems({QStringLiteral("3rd edition \u00b7 2026-04-23"), QStringLiteral("2nd edition")});
    EXPECT_EQ(select.accessibleName(), "Catalog edition");
    EXPECT_EQ(select.toolTip(), "Choose a catalog edition");
    int asked = 0;
    // The hook is asked before the list opens, and returning false keeps it shut. The counter
    // shows it was asked once.
    select.before_open = [&asked] {
        ++asked;
        return false;
    };
    select.resize(286, 39);
    select.show();
    select.showPopup();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(select.popup_open());
    // An empty hook means nobody objects, so the list opens.
    select.before_open = {};
    select.showPopup();
    EXPECT_TRUE(select.popup_open());
    EXPECT_TRUE(select.painted_selected());
    ASSERT_NE(select.framed_popup(), nullptr);
    // Two entries at 39 pixels a row plus 12 for the frame: 90.
    EXPECT_EQ(select.framed_popup()->height(), 2 * 39 + 12);
    EXPECT_NE(qobject_cast<EditionSpineDelegate*>(select.popup_list()->itemDelegate()), nullptr);
    select.hidePopup();
    EXPECT_FALSE(select.painted_selected());

    ClassChapter chapter("DEMONHUNTER", 7);
    EXPECT_EQ(chapter.accessibleName(), "Demon Hunter, 7 archetypes");
    EXPECT_EQ(chapter.height(), 32);
    int clicks = 0;
    QObject::connect(&chapter, &ClassChapter::clicked, [&clicks] { ++clicks; });
    chapter.resize(240, 32);
    QTest::mouseClick(&chapter, Qt::LeftButton);
    // The right click must not count, which is why the total stays at one after two clicks.
    QTest::mouseClick(&chapter, Qt::RightButton);
    EXPECT_EQ(clicks, 1);

    // Shares above, below and exactly at one half get three different colours, so an even result
    // counts as neither side.
    EXPECT_EQ(MatchupBars::final_colour(0.6, false), QColor("#76c9bd"));
    EXPECT_EQ(MatchupBars::final_colour(0.4, true), QColor("#b299d2"));
    EXPECT_EQ(MatchupBars::final_colour(0.5, true), QColor("#86b4dd"));
    EXPECT_EQ(MatchupBars::health_colour(0.8), QColor("#76c9bd"));
    EXPECT_EQ(MatchupBars::health_colour(0.1), QColor("#c6ae7f"));
    // Zero health has its own colour and is not treated as merely low, as 0.1 is.
    EXPECT_EQ(MatchupBars::health_colour(0), QColor("#7a8ba1"));
    EXPECT_EQ(MatchupBars::source_colour(1, false), QColor("#b995e8"));
    // The flag picks the layout, and with it a fixed height: 128 for the compact card, 230 for the
    // dossier card.
    MatchupBars compact({"MAGE:1", "Big Mage", "MAGE"}, false);
    MatchupBars dossier({"MAGE:1", "Big Mage", "MAGE"}, true);
    EXPECT_EQ(compact.height(), 128);
    EXPECT_EQ(dossier.height(), 230);
    compact.set_vote(catalog::ManualVote{.opinion = 0.61, .population = 40, .raw_source_display = true});
    EXPECT_TRUE(compact.description().startsWith(QStringLiteral("Big Mage\n")));
    EXPECT_TRUE(compact.description().contains(QStringLiteral("vote pop")));

    catalog_scene::MatchupDossier spare;
    spare.set_entries({{"MAGE:1", "Big Mage", "MAGE"}, {"MAGE:2", "Tempo Mage", "MAGE"}, {"ROGUE:1", "Aggro", "ROGUE"}});
    spare.select_class("MAGE");
    EXPECT_EQ(spare.heading()->text(), QStringLiteral("Mage  \u00b7  2 archetypes"));
    EXPECT_EQ(spare.chips().size(), 2U);
    // Matching ignores case: "tempo" finds "Tempo Mage", and "mage" keeps both entries of the
    // chosen class.
    spare.set_query(QStringLiteral("mage"));
    EXPECT_EQ(spare.chips().size(), 2U);
    spare.set_query(QStringLiteral("tempo"));
    EXPECT_EQ(spare.chips().size(), 1U);
    // The filter is cleared first, then the opponent is picked by its key; the card takes the name
    // that belongs to that key.
    spare.set_query(QString());
    spare.select_opponent("MAGE:2");
    EXPECT_EQ(spare.bars()->accessibleName(), "Tempo Mage");
    // The rail shows eleven marks although the entries cover just two classes, so its length does
    // not follow the data.
    EXPECT_EQ(spare.rail().size(), 11U);
}

// Checks placement in the panel's own coordinates, first with four chips and then with ninety.
TEST(CatalogScene, SpareDossierCardFollowsItsChips) {
    catalog_scene::MatchupDossier spare;
    std::vector<catalog::DossierEntry> entries;
    for (int i = 1; i <= 4; ++i) entries.push_back({"MAGE:" + std::to_string(i), "Mage list " + std::to_string(i), "MAGE"});
    spare.set_entries(entries);
    spare.select_class("MAGE");
    spare.resize(560, 820);
    spare.show();
    // Positions mean something only after the window has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&spare));
    ASSERT_EQ(spare.chips().size(), 4U);
    int last_chip = 0;
    for (QPushButton* chip : spare.chips()) {
        // Maps a chip's bottom edge into the panel and keeps the lowest, so the result holds
        // however the chips wrap into rows.
        last_chip = std::max(last_chip, chip->mapTo(&spare, QPoint(0, chip->height())).y());
    }
    const int card_top = spare.bars()->mapTo(&spare, QPoint(0, 0)).y();
    // The card sits under the last row of chips, not at the foot of the panel.
    EXPECT_GE(card_top, last_chip);
    EXPECT_LE(card_top - last_chip, 16);
    // Many more chips than fit scroll inside their column; the card stays whole.
    for (int i = 5; i <= 90; ++i) entries.push_back({"MAGE:" + std::to_string(i), "Mage list " + std::to_string(i), "MAGE"});
    spare.set_entries(entries);
    // Lets the layout settle for the new chips before the card is measured.
    QApplication::processEvents();
    // geometry() is relative to the card's parent, so it is shifted by the parent's position
    // before being compared with the panel's rectangle.
    const QRect card = spare.bars()->geometry().translated(spare.bars()->parentWidget()->mapTo(&spare, QPoint(0, 0)));
    EXPECT_TRUE(spare.rect().contains(card)) << card.y() << " " << card.height();
    EXPECT_EQ(spare.bars()->height(), 230);
}

}  // namespace
}  // namespace lorvane::ui
