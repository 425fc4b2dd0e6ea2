// The Cards page as the window makes it, offscreen: the real controller and
// query engine over the real 7 898-card list with a stored owned collection,
// the calculation channel on its worker thread, card art from a loopback
// HTTPS server, and the page inside a 1600 × 900 host.
#include "ui/collection/create_collection_page.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "cards/real_card_data.h"
#include "features/collection/collection_controller.h"
#include "runtime/calculation/result_buffer.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/png.h"
#include "support/test_pki.h"
#include "support/test_transport.h"
#include "tracking/collection/account_collection_reader.h"
#include "ui/collection/atlas/atlas_widgets.h"
#include "ui/collection/collection_controller_host.h"
#include "ui/collection/controls/collection_controls.h"
#include "ui/collection/usage/popularity_panels.h"
#include "ui/collection/view/gallery_frames.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/value_metatype.h"
#include "ui/widgets/vault/card_artwork.h"
#include "ui/widgets/vault/vault_gallery.h"
#include "ui/widgets/vault/vault_surface.h"

namespace lorvane::ui {
namespace {

using cards::test_support::real_cards;
using cards::test_support::real_registry;
using cards::test_support::real_triple_collection;

// The condition is tested before the clock, so one that already holds returns true without running
// any events. Only a failed test after more than `ms` milliseconds gives false. The waiting
// happens on the calling thread, which has to be the GUI thread for the page's queued updates to
// be delivered.
bool view_spin_until(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        // The 20 is a ceiling in milliseconds for one round of events, so a busy queue cannot keep
        // the loop from looking at the condition and the timeout again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets queued events run for a while (bounded), for "nothing more happens".
void view_drain(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The card list is an array, while the catalog view stored by the fixture is a map, so each card
// is keyed here by its own "id".
Value view_cards_by_id() {
    std::vector<Value::Entry> entries;
    for (const Value& card : real_cards().items()) entries.emplace_back(card["id"].as_string(), card);
    return Value::map(std::move(entries));
}

// Builds a stored profile, starts the page over it and waits until the first page has settled.
// Tests then act on `page` and read `calculation()->revision()` as a count of the queries started.
// Each test makes its own site, so filters, cache files and served routes do not carry over
// between tests.
struct CardsPageSite {
    CardsPageSite() {
        std::filesystem::create_directories(root);
        // The region's stored snapshot: three copies of every card.
        tracking::AccountCollectionReader reader(root);
        // The region has to be chosen before `snapshot_path()` is asked for, and it must match the
        // region given to the controller below. Otherwise the page would not find this snapshot
        // and would not start on owned cards.
        reader.set_region("EU");
        std::filesystem::create_directories(reader.snapshot_path().parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, well before the page is created and reads it.
        std::ofstream(reader.snapshot_path()) << write_json(real_triple_collection());

        auto catalog = std::make_shared<cards::MetadataCatalogRepository>(root);
        (void)catalog->store()->replace_view("public", view_cards_by_id());
        CollectionPageOptions options;
        options.controller.buffer = std::make_shared<runtime::ResultBuffer>();
        options.controller.region = "EU";
        options.controller.metadata_catalog = catalog;
        options.card_data.metadata_origin = "https://127.0.0.1:" + std::to_string(server.port());
        options.card_data.art_origin = options.card_data.metadata_origin;
        options.card_data.transport = test::test_transport(pki);

        host.resize(1600, 900);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // The page gets `host` as its parent, and `options` is moved from, so it must not be read
        // after this call.
        page = create_collection_page(root, real_registry(), &host, {}, std::move(options));
        layout->addWidget(page);
        host.show();
        QApplication::setActiveWindow(&host);
        // These checks are EXPECT because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor. A timeout is therefore recorded as a failure, but the
        // test body still runs.
        EXPECT_TRUE(view_spin_until([&] { return page->gallery->count() == 10 && page->page_size() == 10; }));
        // Ten tiles can be present while a calculation is still under way. Waiting for the channel
        // to go idle gives the tests a steady revision to count from.
        EXPECT_TRUE(view_spin_until([&] { return !calculation()->running(); }));
    }
    // The body runs before any member is destroyed, so the page and its controller are still
    // alive. Calculations are closed first, then the cache gets up to 20 seconds to finish its
    // writes, because the directory they go to is removed when `dir` is destroyed.
    ~CardsPageSite() {
        if (page->controller() != nullptr) page->controller()->close_calculations();
        (void)page->controller()->cache()->writes()->wait_idle(std::chrono::seconds(20));
    }

    [[nodiscard]] LatestCalculation* calculation() const { return collection_calculation(*page); }
    [[nodiscard]] collection::CollectionController& controller() const { return *page->controller(); }

    // The visible texts of the chip row, in order.
    [[nodiscard]] std::vector<std::string> chips() const {
        std::vector<std::string> texts;
        for (int i = 0; i < page->chips_layout->count(); ++i) {
            QWidget* widget = page->chips_layout->itemAt(i)->widget();
            // Layout items such as stretches have no widget, and the matching label shares the row
            // without being a chip. The leading "Active filters:" label is kept, so it counts as
            // the first text.
            if (widget == nullptr || widget == page->matching_label) continue;
            if (auto* button = qobject_cast<QPushButton*>(widget)) texts.push_back(button->text().toStdString());
            if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back(label->text().toStdString());
        }
        return texts;
    }
    // The text must match exactly, including the two spaces before the × sign. Returns null when
    // no button carries it, which the tests also use to show that a chip has gone. Look the chip
    // up again after a change instead of keeping the pointer.
    [[nodiscard]] QPushButton* chip(const std::string& text) const {
        for (int i = 0; i < page->chips_layout->count(); ++i) {
            auto* button = qobject_cast<QPushButton*>(page->chips_layout->itemAt(i)->widget());
            if (button != nullptr && button->text().toStdString() == text) return button;
        }
        return nullptr;
    }

    // The declaration order matters: `pki` and `root` need the directory, and `server` needs a
    // certificate from `pki`. Destruction runs the other way, so `host` goes first and takes the
    // page with it, then the server stops, and the directory is removed last.
    test::TempDir dir;
    test::TestPki pki{dir.path()};
    test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    std::filesystem::path root = dir.path() / "profile";
    QWidget host;
    // Owned by `host` through Qt's parent link, so it is not deleted here.
    CollectionView* page = nullptr;
};

// Pins the state right after start-up, before any input: the chosen filters, their chips, the
// first ten tiles and the wiring between page, controller and cache.
TEST(CollectionView, StartsOnStandardOwnedCardsWithItsChipsAndTenTiles) {
    CardsPageSite site;
    CollectionView& page = *site.page;
    ASSERT_EQ(page.format_filter->count(), 2);
    EXPECT_EQ(page.format_filter->itemText(0), "All formats");
    EXPECT_EQ(page.format_filter->itemText(1), "Standard");
    EXPECT_EQ(page.format_filter->currentText(), "Standard");
    EXPECT_EQ(page.ownership(), "owned");
    const std::vector<std::string> chips = site.chips();
    // Four is the label, the Standard chip, the Owned chip and "Clear all". The ASSERT also keeps
    // `front()` from being called on an empty vector.
    ASSERT_GE(chips.size(), 4U);
    EXPECT_EQ(chips.front(), "Active filters:");
    EXPECT_NE(std::find(chips.begin(), chips.end(), "Standard  \u00d7"), chips.end());
    EXPECT_NE(std::find(chips.begin(), chips.end(), "Clear all"), chips.end());
    ASSERT_NE(site.chip("Owned  \u00d7"), nullptr);
    EXPECT_EQ(site.chip("Owned  \u00d7")->toolTip(), "Remove Owned");
    EXPECT_TRUE(page.mode_buttons["owned"]->isChecked());
    EXPECT_FALSE(page.matching_label->text().isEmpty());
    EXPECT_EQ(page.page_size(), 10);
    EXPECT_EQ(page.gallery->count(), 10);
    EXPECT_NE(page.gallery->currentItem(), nullptr);
    EXPECT_TRUE(page.atlas_mode);
    EXPECT_EQ(page.page_label->text().left(5), "PAGE ");
    // What the page shows as plain text stays plain; rich details open no links.
    EXPECT_FALSE(page.details->openExternalLinks());
    EXPECT_FALSE(page.details->openLinks());
    EXPECT_EQ(page.inspector_title->textFormat(), Qt::PlainText);
    // The page's popularity box and its tooltip.
    ASSERT_NE(page.popularity_filter, nullptr);
    ASSERT_EQ(page.popularity_filter->count(), 5);
    EXPECT_EQ(page.popularity_filter->itemText(0), "All popularity grades");
    EXPECT_EQ(page.popularity_filter->itemText(2), "Important \u00b7 keep it");
    EXPECT_EQ(combo_value(*page.popularity_filter, 4), Value(4));
    // The controller reads through the page; the window finds the channel.
    EXPECT_NE(site.calculation(), nullptr);
    EXPECT_EQ(page.controller()->account_snapshot()["region"], Value("EU"));
    // Compares the pointers, not the contents: page and controller must share one cache object, or
    // art requested through one would not be seen by the other.
    EXPECT_EQ(page.controller()->cache().get(), page.cache);
}

// Uses the calculation revision as a query counter. Typing four letters must raise it by one, not
// by four, and clicking a chip must put its control back to the unfiltered value.
TEST(CollectionView, SearchQueriesOnceAfterTheDebounceAndChipsUndoControls) {
    CardsPageSite site;
    CollectionView& page = *site.page;
    EXPECT_TRUE(page.debounce->isSingleShot());
    EXPECT_EQ(page.debounce->interval(), 150);
    const std::int64_t before = site.calculation()->revision();
    QTest::keyClicks(page.search, QStringLiteral("fire"));
    EXPECT_EQ(site.calculation()->revision(), before);  // nothing before the debounce ends
    ASSERT_TRUE(view_spin_until([&] { return site.calculation()->revision() > before; }));
    ASSERT_TRUE(view_spin_until([&] { return !site.calculation()->running(); }));
    // The default 400 ms is more than twice the 150 ms debounce interval, so a surplus query set
    // off by the typing would have started by now and would show in the exact count below.
    view_drain();
    EXPECT_EQ(site.calculation()->revision(), before + 1);
    QPushButton* search_chip = site.chip("Search: fire  \u00d7");
    ASSERT_NE(search_chip, nullptr);
    EXPECT_EQ(search_chip->toolTip(), "Remove Search: fire");
    QTest::mouseClick(search_chip, Qt::LeftButton);
    EXPECT_TRUE(page.search->text().isEmpty());
    // Clearing the search must itself start a query. Waiting for it here keeps it apart from the
    // format change that follows.
    ASSERT_TRUE(view_spin_until([&] { return site.calculation()->revision() > before + 1; }));

    QPushButton* format_chip = site.chip("Standard  \u00d7");
    ASSERT_NE(format_chip, nullptr);
    QTest::mouseClick(format_chip, Qt::LeftButton);
    // There is no wait between the click and these checks: the combo box and the chip row have to
    // change within the click, without waiting for the query's result.
    EXPECT_EQ(page.format_filter->currentText(), "All formats");
    EXPECT_EQ(site.chip("Standard  \u00d7"), nullptr);

    QTest::mouseClick(page.mode_buttons["extras"], Qt::LeftButton);
    EXPECT_EQ(page.ownership(), "extras");
    EXPECT_TRUE(page.mode_buttons["extras"]->isChecked());
    EXPECT_FALSE(page.mode_buttons["owned"]->isChecked());
    ASSERT_TRUE(view_spin_until([&] { return !site.calculation()->running(); }));
}

// Covers both outcomes of `set_page_model`: an unchanged key leaves the tiles and the selection
// alone while the labels are renewed, and a new key with an empty model clears the gallery and the
// inspector.
TEST(CollectionView, TheSamePageKeyKeepsTilesAndAnEmptyPageShowsTheQuietVault) {
    CardsPageSite site;
    CollectionView& page = *site.page;
    page.gallery->setCurrentRow(3);
    QListWidgetItem* third = page.gallery->item(3);
    // Works on a copy, so the model held by the controller stays as it was. Only the label
    // differs, which makes it visible that the new model was taken even though the tiles were
    // kept.
    auto relabelled = std::make_shared<cards::CollectionPageModel>(*site.controller().page_model());
    relabelled->page_label = "PAGE 1  /  99";
    page.set_page_model(relabelled, page._gallery_key);
    // Pointer equality is the point here: refilling the gallery would replace the item objects,
    // and the selection would be lost with them.
    EXPECT_EQ(page.gallery->item(3), third);
    EXPECT_EQ(page.gallery->currentRow(), 3);
    EXPECT_EQ(page.page_label->text(), "PAGE 1  /  99");

    auto empty = std::make_shared<cards::CollectionPageModel>();
    empty->page_label = "PAGE 1  /  1";
    page.set_page_model(empty, Value("no cards"));
    EXPECT_EQ(page.gallery->count(), 0);
    EXPECT_EQ(page.inspector_title->text(), "No cards found");
    EXPECT_EQ(page.inspector_meta->text(), "Reset filters or search the vault again");
    EXPECT_EQ(page.inspector_quality->text(), "THE VAULT IS QUIET");
    EXPECT_EQ(page.preview->text(), "No matching cards");
    EXPECT_TRUE(page.inspector_popularity->isHidden());
    // Without a card the numbers show a dash, not 0, since 0 would read as a real count.
    EXPECT_EQ(page.copy_metrics["owned"]->text(), "Owned\n\u2014");
    EXPECT_EQ(page.copy_metrics["dust"]->text(), "Dust value\n\u2014");
    EXPECT_EQ(page.inspector_metrics["craft"]->text(), "TO CRAFT\n\u2014");
    EXPECT_TRUE(page.details->toPlainText().contains("Try resetting the filters"));
}

// Follows three cards through the art path: one selected on the page, one that is not on it, and
// one whose picture the server does not have. It then checks a broken file on disk, a repeated
// request and the closed page.
TEST(CollectionView, ArtArrivalFailureAndCloseFollowThePage) {
    CardsPageSite site;
    CollectionView& page = *site.page;
    // Tiles keep the card id under `Qt::UserRole` and the whole card value under the role after
    // it, which is read further down.
    const std::string current = page.gallery->currentItem()->data(Qt::UserRole).toString().toStdString();
    const std::string failing = page.gallery->item(1)->data(Qt::UserRole).toString().toStdString();
    std::string elsewhere;
    for (const Value& card : real_cards().items()) {
        // `item_of` returns null for a card without a tile, so this picks the first card in the
        // list that is not on the current page.
        if (page.item_of(card["id"].as_string()) == nullptr) {
            elsewhere = card["id"].as_string();
            break;
        }
    }
    const std::string art = test::make_png(256, 358);
    // Only these two ids get a route. The third stays without one, and its request ends in the 404
    // that the tooltip check looks for.
    for (const std::string& id : {current, elsewhere}) {
        test::Answer answer;
        answer.body = art;
        answer.content_type = "image/png";
        site.server.route("GET", "/v1/render/latest/enUS/256x/" + id + ".png", answer);
    }
    QListWidgetItem* tile = page.item_of(current);
    // A cache key identifies the pixmap or icon data, so a changed key shows that the picture was
    // replaced. The keys are taken before the requests, as the art may arrive in any later round
    // of events.
    const qint64 icon_before = tile->data(Qt::DecorationRole).value<QIcon>().cacheKey();
    const qint64 preview_before = page.preview->pixmap().cacheKey();
    auto& cache = *site.controller().cache();
    (void)cache.request_art(current);
    (void)cache.request_art(elsewhere);
    (void)cache.request_art(failing);
    const auto file_of = [&](const std::string& id) { return cache.art_path(id).filename().string(); };
    // Waits for the card without a tile as well. Its arrival is recorded, yet it must not add a
    // tile, which the null check below confirms.
    ASSERT_TRUE(view_spin_until([&] {
        return page._arrived_art_files.contains(file_of(current)) && page._arrived_art_files.contains(file_of(elsewhere));
    }));
    EXPECT_NE(tile->data(Qt::DecorationRole).value<QIcon>().cacheKey(), icon_before);
    EXPECT_NE(page.preview->pixmap().cacheKey(), preview_before);
    EXPECT_EQ(page.item_of(elsewhere), nullptr);
    QListWidgetItem* failed = page.item_of(failing);
    ASSERT_TRUE(view_spin_until([&] { return failed->toolTip().contains(ART_UNAVAILABLE_PREFIX); }));
    // Section -1 is the text after the last newline: "Name\nReason" gives "Reason". The failure
    // message must therefore stand on a line of its own at the end of the tooltip.
    const QString last_line = failed->toolTip().section(QLatin1Char('\n'), -1);
    EXPECT_TRUE(last_line.startsWith(ART_UNAVAILABLE_PREFIX)) << last_line.toStdString();
    EXPECT_TRUE(last_line.contains("404")) << last_line.toStdString();

    // An undecodable art file shows the card's placeholder.
    const Value failing_card = failed->data(Qt::UserRole + 1).value<Value>();
    {
        std::filesystem::create_directories(cache.art_path(failing).parent_path());
        std::ofstream(cache.art_path(failing), std::ios::binary) << "not a picture";
    }
    const QPixmap shown = page._pixmap_for(failing_card, false);
    // Two pixmaps painted separately have different cache keys even when they look alike. Equal
    // keys mean that `_placeholder` hands out the same stored pixmap for the same card.
    EXPECT_EQ(shown.cacheKey(), page._placeholder(failing_card).cacheKey());
    // The size is compared in device-independent units, so the check holds at any pixel ratio. At
    // a ratio of 2 the pixmap has twice as many pixels each way but the same logical size.
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(PLACEHOLDER_WIDTH, PLACEHOLDER_HEIGHT));

    // A request for a card already on disk asks nothing more of the server.
    const std::size_t asked = site.server.requests().size();
    (void)page._pixmap_for(tile->data(Qt::UserRole + 1).value<Value>(), true);
    // Gives a request that should not exist time to reach the server; comparing the counts at once
    // would prove nothing.
    view_drain(200);
    EXPECT_EQ(site.server.requests().size(), asked);

    // After close nothing changes.
    page.close();
    EXPECT_TRUE(page._presentation_closed);
    EXPECT_TRUE(site.controller().closed());
    const qint64 icon_after = page.item_of(failing)->data(Qt::DecorationRole).value<QIcon>().cacheKey();
    // Passes the path of the picture that was served properly, so the call could change the icon
    // if the page still accepted art. Both the icon and the set of arrived files must stay
    // untouched.
    page.render_art_ready(failing, cache.art_path(current).string(), true);
    EXPECT_EQ(page.item_of(failing)->data(Qt::DecorationRole).value<QIcon>().cacheKey(), icon_after);
    EXPECT_FALSE(page._arrived_art_files.contains(file_of(failing)));
}

// Swaps in a reduced set of filter choices and checks that tokens and medallions for missing
// values stay in place but are disabled, and that a chosen value no longer offered falls back to
// "all" without a new query.
TEST(CollectionView, TokensAndMedallionsFollowTheOfferedValues) {
    CardsPageSite site;
    CollectionView& page = *site.page;
    const std::int64_t before = site.calculation()->revision();
    // A refreshed model without FREE cards and without Mages, while Mage is chosen.
    page._select_class(std::string("MAGE"));
    ASSERT_TRUE(view_spin_until([&] { return !site.calculation()->running(); }));
    const std::int64_t chosen = site.calculation()->revision();
    EXPECT_GT(chosen, before);
    // Each choice holds a label, a value and a third field that carries a picture name for Druid
    // and is empty for the rest. The empty value in the first row of each list means no filter.
    // "MAGE", "FREE" and a cost of 3 are left out on purpose, as the checks below rely on their
    // absence.
    cards::FilterOptions options{
        {"cardClass",
         {{"All classes", Value(), Value()}, {"Druid", Value("DRUID"), Value("druid.png")}, {"Neutral", Value("NEUTRAL"), Value()}}},
        {"rarity", {{"All rarities", Value(), Value()}, {"Common", Value("COMMON"), Value()}}},
        {"cost", {{"Any mana", Value(), Value()}, {"1", Value(1), Value()}, {"7+", Value("7+"), Value()}}}};
    page.set_filter_model(options);
    page._sync_class_bookmarks();
    view_drain(200);
    EXPECT_EQ(site.calculation()->revision(), chosen);  // no query
    // Index 0 is "All classes": the chosen Mage is no longer in the list.
    EXPECT_EQ(page.filter("cardClass")->currentIndex(), 0);
    FilterTokens& rarity = *page.atlas_tokens.at(0);
    FilterTokens& mana = *page.atlas_tokens.at(1);
    EXPECT_FALSE(rarity.button(Value("FREE"))->isEnabled());
    EXPECT_TRUE(rarity.button(Value("COMMON"))->isEnabled());
    EXPECT_TRUE(rarity.button(Value())->isChecked());
    EXPECT_FALSE(mana.button(Value(3))->isEnabled());
    EXPECT_TRUE(mana.button(Value("7+"))->isEnabled());
    EXPECT_EQ(rarity.button(Value("LEGENDARY"))->accessibleName(), "Legendary");
    EXPECT_EQ(rarity.button(Value("FREE"))->toolTip(), "Free cards");
    // Token and combo box are two views of one filter, so a click on the token must also move the
    // cost box.
    QTest::mouseClick(mana.button(Value("7+")), Qt::LeftButton);
    EXPECT_EQ(combo_value(*page.filter("cost"), page.filter("cost")->currentIndex()), Value("7+"));
    EXPECT_TRUE(mana.button(Value("7+"))->isChecked());

    QPushButton* mage = nullptr;
    QPushButton* druid = nullptr;
    for (const auto& [key, button] : page.class_bookmarks) {
        if (key == std::optional<std::string>("MAGE")) mage = button;
        if (key == std::optional<std::string>("DRUID")) druid = button;
    }
    ASSERT_NE(mage, nullptr);
    ASSERT_NE(druid, nullptr);
    EXPECT_EQ(mage->accessibleName(), "Mage");
    EXPECT_EQ(page.class_bookmarks.front().second->text(), "All");
    EXPECT_FALSE(mage->isEnabled());
    EXPECT_TRUE(druid->isEnabled());
    // The ring's pixel of the disabled medallion at about 35 % of the enabled one.
    const auto ring_alpha = [](QWidget* widget) {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // `DrawChildren` alone leaves out the window background, so the alpha read from the
        // transparent image comes from the widget's own painting.
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return qAlpha(image.pixel(widget->width() / 2, 3));  // the disc's fill below its ring
    };
    const int lit = ring_alpha(druid);
    const int dim = ring_alpha(mage);
    ASSERT_GT(lit, 0);
    // The cast avoids integer division, and the ASSERT above rules out dividing by zero. With a
    // lit alpha of 255, a dim alpha from 69 to 109 passes.
    EXPECT_NEAR(static_cast<double>(dim) / lit, 0.35, 0.08);
}

// Drives the page by keyboard focus first and then by its page buttons, including both ends of the
// page range.
TEST(CollectionView, KeyboardReachesTheControlsOpensDetailsAndTurnsPages) {
    CardsPageSite site;
    CollectionView& page = *site.page;
    page.search->setFocus();
    ASSERT_TRUE(view_spin_until([&] { return page.search->hasFocus(); }, 5000));
    std::set<QWidget*> reached;
    // 120 Tab presses are meant to go through the whole focus chain. The set drops repeats, so the
    // test asks only whether a control can be reached, not in what order.
    for (int i = 0; i < 120; ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* wanted : std::vector<QWidget*>{page.search, page.format_filter, page.ownership_filter, page.sort,
                                                 page.popularity_filter, page.filter("set"),
                                                 page.metric_tiles["extras"], page.gallery}) {
        EXPECT_TRUE(reached.contains(wanted)) << wanted->accessibleName().toStdString();
    }
    page.gallery->setFocus();
    page.gallery->setCurrentRow(2);
    QTest::keyClick(page.gallery, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), page.inspector_panel);

    EXPECT_EQ(page.previous->text(), "\u2039");
    EXPECT_EQ(page.next->text(), "\u203a");
    EXPECT_FALSE(page.previous->isEnabled());
    QTest::mouseClick(page.next, Qt::LeftButton);
    // The page index counts from 0 and the label from 1, so index 1 goes with "PAGE 2".
    EXPECT_EQ(page.current_page(), 1);
    EXPECT_TRUE(page.page_label->text().startsWith("PAGE 2  /  "));
    // A number far past the end must land on the last page. The next button is then disabled, and
    // clicking it leaves the index where it is.
    site.controller().change_page(1000000);
    EXPECT_FALSE(page.next->isEnabled());
    const std::int64_t last = page.current_page();
    QTest::mouseClick(page.next, Qt::LeftButton);
    EXPECT_EQ(page.current_page(), last);
    QTest::mouseClick(page.previous, Qt::LeftButton);
    EXPECT_EQ(page.current_page(), last - 1);
}

TEST(CollectionView, ScreensAdvancedPopupOpensBelowItsToggleInsideTheScreen) {
    if (QGuiApplication::screens().size() < 4) GTEST_SKIP() << "needs the four offscreen screens";
    CardsPageSite site;
    CollectionView& page = *site.page;
    site.host.move(0, 0);
    // The move may take effect only after events have run, and the geometry checks below need the
    // final position.
    ASSERT_TRUE(view_spin_until([&] { return site.host.pos() == QPoint(0, 0); }, 5000));
    EXPECT_TRUE(page.advanced_filters->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(page.advanced_filters->isWindow());
    page.toggle_advanced_filters(true);
    ASSERT_TRUE(page.advanced_filters->isVisible());
    EXPECT_EQ(page.advanced_toggle->text(), "Filters  \u2212");
    const QRect popup = page.advanced_filters->frameGeometry();
    const QRect available = page.advanced_toggle->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(popup)) << popup.x() << "," << popup.y() << " " << popup.width();
    // The popup is 880 pixels wide unless the page is narrower; in the 1600-pixel host that gives
    // 880.
    EXPECT_EQ(popup.width(), std::min(880, page.width()));
    const QPoint corner = page.advanced_toggle->mapToGlobal(page.advanced_toggle->rect().bottomRight());
    // The exact position is checked only when the popup fits below the toggle with a gap of 6.
    // `QRect::bottom()` is the last row inside, hence the + 1: with a bottom of 899, a corner at y
    // 99 and a height of 795, 99 + 6 + 795 = 900 still fits. Elsewhere only the containment check
    // above applies.
    if (corner.y() + 6 + popup.height() <= available.bottom() + 1 && corner.x() - popup.width() + 1 >= available.left()) {
        EXPECT_EQ(popup.topRight(), corner + QPoint(0, 6));
    }
    // Hides the popup directly, not through `toggle_advanced_filters`, so the toggle's text and
    // checked state have to follow the popup's own hiding.
    page.advanced_filters->hide();
    EXPECT_EQ(page.advanced_toggle->text(), "Filters  +");
    EXPECT_FALSE(page.advanced_toggle->isChecked());
}

// Constructs the widget directly instead of through `create_collection_page`, with no stored
// snapshot and no server started. The page must still build its controller and fill ten tiles from
// the card list.
TEST(CollectionView, TheCardCollectionWidgetJoinsItself) {
    test::TempDir dir;
    const std::filesystem::path root = dir.path() / "profile";
    std::filesystem::create_directories(root);
    CollectionPageOptions options;
    options.controller.buffer = std::make_shared<runtime::ResultBuffer>();
    options.card_data.metadata_origin = "https://127.0.0.1:9";
    options.card_data.art_origin = options.card_data.metadata_origin;
    QWidget host;
    host.resize(1600, 900);
    auto* layout = new QVBoxLayout(&host);
    auto* page = new CardCollectionWidget(root, real_registry(), &host, {}, std::move(options));
    layout->addWidget(page);
    // Checked before the host is shown or any events run, so the controller and its host must
    // already be joined when the constructor returns.
    EXPECT_TRUE(page->built());
    ASSERT_NE(page->controller(), nullptr);
    ASSERT_NE(collection_host(*page), nullptr);
    EXPECT_EQ(page->controller()->cache().get(), page->cache);
    EXPECT_EQ(page->format_filter->count(), 2);
    EXPECT_EQ(page->ownership(), "all");  // nothing stored: all cards
    host.show();
    ASSERT_TRUE(view_spin_until([&] { return page->gallery->count() == 10; }));
    EXPECT_TRUE(page->mode_buttons["owned"]->isChecked());
    page->close();
    EXPECT_TRUE(page->controller()->closed());
    // Closing must also take the page's commands out of the group, or they would outlive the
    // controller they act on.
    EXPECT_TRUE(collection_host(*page)->commands()->registered().empty());
}

}  // namespace
}  // namespace lorvane::ui
