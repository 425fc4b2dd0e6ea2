// The Fealt directory page over the small sample directory: the register's
// texts and states, paging and filters, the selection across renders, the
// Fealt cell's click, book navigation, and the painted cells.
#include "ui/fealt/fealt_directory_view.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "features/fealt/directory/fealt_directory_model.h"
#include "features/fealt/directory/fealt_entries.h"
#include "features/fealt/fealt_sample.h"
#include "support/fixtures.h"
#include "ui/core/desktop_commands.h"
#include "ui/fealt/fealt_controls.h"
#include "ui/fealt/player_book.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

// Drives the directory view with clicks, keys, filters and resizes, then checks it through its
// widgets, signals and pixels. Each directory test shows a fresh view through FdvStage, which has
// no players until set_model hands it a prepared model such as the one built here. The model fills
// one page of the register table, the current row decides what the dossier beside it shows, and a
// double click swaps the register for the book. Row numbers are valid just until the next render,
// so tests look players up again by id or predicate after a filter or model change. The last test
// needs no view and checks the icon cache of the Classes cell alone.
fealt::FealtDirectoryModel fdv_sample_model() {
    const ::lorvane::test::FealtSample& sample = ::lorvane::test::fealt_sample();
    return fealt::prepare_fealt_directory(
        sample.entries, fealt::directory_profiles(sample.entries, sample.rows, sample.own_rows, sample.context),
        sample.context);
}

// Owns a parentless view for one test. The view is shown at a fixed size and given time to be
// exposed, because the tests click at cell positions and read painted pixels, which both need a
// finished layout.
struct FdvStage {
    FealtDirectoryView view{nullptr, ::lorvane::test::source_assets_dir()};
    FdvStage() {
        view.resize(1600, 900);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
    }
    [[nodiscard]] QTableWidget* table() const { return view.register_table(); }
    // Gives an empty string when the row holds no player, so a comparison with a real id fails
    // instead of dereferencing an empty optional.
    [[nodiscard]] std::string row_id(int row) const {
        const std::optional<Value> player = view.table_player(row);
        return player ? text_form((*player)["id"]) : std::string();
    }
    // Searches the rendered page from the top and returns the first match. A player on another
    // page or filtered out gives -1, so callers assert the result before using it as a row.
    [[nodiscard]] int row_of(const std::function<bool(const Value&)>& wanted) const {
        for (int row = 0; row < table()->rowCount(); ++row) {
            if (wanted(*view.table_player(row))) return row;
        }
        return -1;
    }
    // The point is in viewport coordinates, so clicks built from it must be sent to
    // table()->viewport(), not to the table, whose header and frame would shift them.
    [[nodiscard]] QPoint cell_centre(int row, int column) const {
        return table()->visualRect(table()->model()->index(row, column)).center();
    }
};

TEST(FealtDirectoryView, EmptyRegister) {
    FdvStage stage;
    const FealtRegister& r = stage.view.controls();
    // isHidden reads the widget's own hidden flag, while isVisible would also depend on its
    // ancestors being shown.
    EXPECT_FALSE(r.empty->isHidden());
    EXPECT_EQ(r.empty->text(), "Refresh to discover participating players.");
    // The casts give the list a single element type, so controls of different classes can share
    // one loop.
    for (QWidget* control : {static_cast<QWidget*>(r.previous), static_cast<QWidget*>(r.next),
                             static_cast<QWidget*>(r.fealt_button), static_cast<QWidget*>(r.view_profile)}) {
        EXPECT_FALSE(control->isEnabled()) << control->accessibleName().toStdString();
    }
    EXPECT_EQ(r.dossier_caption->text(), "A FEALTED CREW \u00b7 STRONGER VOYAGES");
    EXPECT_EQ(r.player_name->text(), "Fealt Network");
    EXPECT_EQ(r.player_rank->text(), "Choose a player to inspect their experience.");
    EXPECT_EQ(r.preview->text(), "Choose a captain.");
    EXPECT_EQ(stage.table()->rowCount(), 0);

    // Fixed texts of the register.
    EXPECT_EQ(r.roster_title->text(), "Lorvane");
    EXPECT_EQ(r.roster_subtitle->text(), "FEALT CIRCLE\nPLAYER DISCOVERY");
    EXPECT_EQ(r.discover->text(), "Discover");
    EXPECT_EQ(r.circle->text(), "My circle");
    EXPECT_TRUE(r.discover->isChecked());
    EXPECT_EQ(r.search->placeholderText(), "Find a captain");
    EXPECT_EQ(r.search->accessibleName(), "Find a Fealt player");
    EXPECT_EQ(r.refresh_button->accessibleName(), "Refresh captains");
    EXPECT_EQ(r.refresh_button->toolTip(), "Refresh published captains and results");
    QStringList classes;
    for (int i = 0; i < r.classes->count(); ++i) classes << r.classes->itemText(i);
    EXPECT_EQ(classes, QStringList({"All classes", "Death Knight", "Demon Hunter", "Druid", "Hunter", "Mage", "Paladin",
                                    "Priest", "Rogue", "Shaman", "Warlock", "Warrior"}));
    // The first entry carries no data, which tells it apart from the eleven classes. Their data is
    // the upper-case key without spaces, as "Death Knight" at index 1 gives DEATHKNIGHT.
    EXPECT_FALSE(r.classes->itemData(0).isValid());
    EXPECT_EQ(r.classes->itemData(1).toString(), "DEATHKNIGHT");
    EXPECT_EQ(r.classes->itemData(11).toString(), "WARRIOR");
    QStringList ranks;
    for (int i = 0; i < r.ranks->count(); ++i) ranks << r.ranks->itemText(i);
    EXPECT_EQ(ranks, QStringList({"All ranks", "Top 100", "Top 300", "Top 1000", "Legend"}));
    EXPECT_EQ(r.ranks->itemData(4).toString(), "legend");
    EXPECT_EQ(r.previous->text(), "\u2039");
    EXPECT_EQ(r.next->text(), "\u203a");
    EXPECT_EQ(r.previous->accessibleName(), "Previous 50 captains");
    EXPECT_EQ(r.next->accessibleName(), "Next 50 captains");
    QStringList headings;
    for (QLabel* heading : r.list_headings) headings << heading->text();
    EXPECT_EQ(headings, QStringList({"CAPTAIN", "RANK", "CLASSES", "FEALT"}));
    EXPECT_EQ(r.favored_caption->text(), "FAVORED CLASSES");
    EXPECT_EQ(r.recent_caption->text(), "RECENT DECKS");
    EXPECT_EQ(r.view_profile->text(), "View player profile \u2192");
    EXPECT_TRUE(r.inspector_scroll->isHidden());
}

// The largest distance of any pixel of the area from the area's mean colour:
// small over plain sheet, large where a ring, seat or icon is drawn.
int fdv_spread(const QImage& image, const QRect& area) {
    // Clipping keeps pixelColor inside the image. An area wholly outside returns -1 before the
    // mean would be divided by a pixel count of zero.
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty()) return -1;
    double r = 0, g = 0, b = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    }
    const double n = static_cast<double>(inside.width()) * inside.height();
    int spread = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Taking the largest channel distance means one odd pixel is enough: 99 pixels at 200
            // and one at 100 have a mean of 199 and a spread of 99. A single flat colour gives 0.
            spread = std::max({spread, static_cast<int>(std::abs(c.red() - r / n)),
                               static_cast<int>(std::abs(c.green() - g / n)),
                               static_cast<int>(std::abs(c.blue() - b / n))});
        }
    }
    return spread;
}

// The dossier beside the table shows a seat only under a class badge or deck
// card it fills: a player with fewer favoured classes or recent decks, or no
// player at all, leaves plain sheet where the others would be; the list's
// scroll bar has no handle while there is nothing to scroll.
TEST(FealtDirectoryView, TheDossierShowsNoEmptySeats) {
    FdvStage stage;
    const FealtRegister& r = stage.view.controls();
    // geometry() is relative to the parent, so the badge rectangles index the parent's grabbed
    // image directly, and the card rectangles are used the same way. This relies on one image
    // pixel per layout unit.
    QWidget* scene = r.class_badges[0]->parentWidget();
    ASSERT_NE(scene, nullptr);
    // Expects the first `shown` slots to be filled and the rest to be bare; with shown at 1, slot
    // 0 is visible while slots 1 and 2 are hidden. It grabs the scene afresh on each call, so call
    // it after the selection has changed.
    const auto empty_slots_are_plain = [&](std::size_t shown, const std::string& what) {
        const QImage image = scene->grab().toImage();
        for (std::size_t i = 0; i < 3; ++i) {
            const QRect badge = r.class_badges[i]->geometry();
            const QRect card = r.archetype_cards[i]->geometry();
            // A fatal assertion leaves just this lambda, not the test, so the code after the call
            // still runs.
            ASSERT_FALSE(badge.isEmpty()) << what;
            ASSERT_FALSE(card.isEmpty()) << what;
            EXPECT_EQ(r.class_badges[i]->isHidden(), i >= shown) << what << " slot " << i;
            EXPECT_EQ(r.archetype_cards[i]->isHidden(), i >= shown) << what << " slot " << i;
            // How far the card's inner edge stands out from the sheet beside it.
            const int y = card.center().y();
            // Compares the grey value 4 pixels inside the card's left edge with the one 6 pixels
            // outside it, at mid-height. Without a card both samples fall on the sheet and differ
            // by at most 1.
            const int step = std::abs(qGray(image.pixel(card.left() + 4, y)) - qGray(image.pixel(card.left() - 6, y)));
            if (i < shown) {
                // The limits leave a gap on purpose-neutral ground: a filled badge must exceed 40
                // and a bare one stay below 8, so a faint leftover between them fails in either
                // case.
                EXPECT_GT(fdv_spread(image, badge), 40) << what << " badge " << i;
                // The class icon is whole inside its badge.
                const QPixmap icon = r.class_badges[i]->pixmap();
                EXPECT_FALSE(icon.isNull()) << what << " badge " << i;
                EXPECT_LE(icon.height(), badge.height()) << what << " badge " << i;
                EXPECT_LE(icon.width(), badge.width()) << what << " badge " << i;
                EXPECT_GT(step, 3) << what << " card " << i;
            } else {
                EXPECT_LT(fdv_spread(image, badge), 8) << what << " badge " << i;
                EXPECT_LE(step, 1) << what << " card " << i;
            }
        }
    };
    empty_slots_are_plain(0, "no player");
    QScrollBar* bar = stage.table()->verticalScrollBar();
    EXPECT_FALSE(bar->isEnabled());
    // Counts the bar's pixels whose red, green and blue each lie within 23 steps of the handle's
    // tone. Red, for instance, matches from 133 to 179 around 0x9c, which is 156.
    const auto handle_pixels = [&] {
        const QImage image = bar->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - 0x9c) < 24 && std::abs(c.green() - 0x7a) < 24 &&
                                 std::abs(c.blue() - 0x59) < 24
                             ? 1
                             : 0;
            }
        }
        return count;
    };
    EXPECT_EQ(handle_pixels(), 0);

    stage.view.set_model(fdv_sample_model());
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_GT(handle_pixels(), 25);
    // Maps a number of filled slots to a row that shows it, so the loop below checks one player
    // per distinct count instead of the whole page.
    std::map<std::size_t, int> row_with;
    for (int row = 0; row < stage.table()->rowCount(); ++row) {
        const Value archetypes = (*stage.view.table_player(row))["display_archetypes"];
        const std::size_t count = archetypes.is_sequence() ? archetypes.items().size() : 0;
        // Counts are capped at the three slots, so players with 3 and 5 archetypes share key 3.
        // emplace leaves an existing key alone, which keeps the first row found.
        row_with.emplace(std::min<std::size_t>(count, 3), row);
    }
    for (const auto& [count, row] : row_with) {
        // Moving the current cell is what makes the dossier show this player, so it has to come
        // before the grab.
        stage.table()->setCurrentCell(row, 0);
        empty_slots_are_plain(count, stage.row_id(row));
    }
    // The partly filled dossier is the case that mixes seats with bare sheet. The entry is also
    // needed below, where at(1) throws if it is absent.
    EXPECT_TRUE(row_with.contains(1)) << "the sample has a player with one favoured class";
    // A taller page gives the badges room for the full 76-pixel icon, a
    // lower one makes the icon follow the badge down.
    stage.table()->setCurrentCell(row_with.at(1), 0);
    stage.view.resize(1600, 1200);
    // The pixmap is read straight after the resize with no event processing between, so the icon
    // must be refitted during the resize itself and not by a posted update.
    EXPECT_EQ(r.class_badges[0]->pixmap().height(), 76);
    stage.view.resize(1600, 700);
    EXPECT_EQ(r.class_badges[0]->pixmap().height(), r.class_badges[0]->height());
    stage.view.resize(1600, 900);

    // Two players fit without scrolling: the bar stays, without a handle.
    const ::lorvane::test::FealtSample& sample = ::lorvane::test::fealt_sample();
    // Passing nullopt for the profiles builds the directory from the entries alone.
    stage.view.set_model(fealt::prepare_fealt_directory(
        Value::list(Value::Items{sample.entries.at(0), sample.entries.at(1)}), std::nullopt, sample.context));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(handle_pixels(), 0);
}

TEST(FealtDirectoryView, PagingFiltersAndSelection) {
    FdvStage stage;
    const FealtRegister& r = stage.view.controls();
    // The spies are attached before the model is set, so they catch anything emitted while the
    // table is filled. itemChanged is also how a user's flip of the Fealt cell is reported, so a
    // signal from filling would pass for a click.
    QSignalSpy changed(stage.table(), &QTableWidget::itemChanged);
    QSignalSpy cells(stage.table(), &QTableWidget::currentCellChanged);
    const int refreshes = stage.view.inspector_refreshes();
    stage.view.set_model(fdv_sample_model());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(cells.count(), 0);
    // One new model must refresh the inspector exactly once, although filling the table and
    // choosing row 0 both affect what it shows.
    EXPECT_EQ(stage.view.inspector_refreshes(), refreshes + 1);
    EXPECT_EQ(stage.table()->rowCount(), 50);
    EXPECT_TRUE(r.empty->isHidden());
    EXPECT_FALSE(r.previous->isEnabled());
    EXPECT_TRUE(r.next->isEnabled());
    EXPECT_TRUE(r.view_profile->isEnabled());
    EXPECT_EQ(stage.table()->currentRow(), 0);

    // Every way of changing the filters goes back to page 0.
    const std::vector<std::function<void()>> resets = {
        [&] { r.search->setText(QStringLiteral("#")); },
        [&] { r.classes->setCurrentIndex(5); },
        [&] { r.ranks->setCurrentIndex(4); },
        [&] { QTest::mouseClick(r.circle, Qt::LeftButton); },
        [&] { QTest::mouseClick(r.discover, Qt::LeftButton); },
    };
    // Each round clears the filters and moves to page 1 first, since a filter left from the round
    // before could leave too few players for a second page.
    for (std::size_t i = 0; i < resets.size(); ++i) {
        r.search->clear();
        r.classes->setCurrentIndex(0);
        r.ranks->setCurrentIndex(0);
        stage.view.set_mode(false);
        stage.view.change_page(1);
        // Without this check a page change that never happened would let the expectation of page 0
        // below pass for nothing. The final round clicks Discover while that mode is already on,
        // and this too must return to page 0.
        ASSERT_EQ(stage.view.page(), 1) << i;
        resets[i]();
        EXPECT_EQ(stage.view.page(), 0) << i;
    }
    stage.view.set_mode(false);
    r.search->clear();
    r.classes->setCurrentIndex(0);
    r.ranks->setCurrentIndex(0);

    // A new model keeps the page, clamped to the new last page.
    stage.view.change_page(1);
    stage.view.set_model(fdv_sample_model());
    EXPECT_EQ(stage.view.page(), 1);
    const ::lorvane::test::FealtSample& sample = ::lorvane::test::fealt_sample();
    // Two players fit on one page of 50, so the kept page 1 no longer exists and falls back to 0.
    stage.view.set_model(fealt::prepare_fealt_directory(
        Value::list(Value::Items{sample.entries.at(0), sample.entries.at(1)}), std::nullopt, sample.context));
    EXPECT_EQ(stage.view.page(), 0);
    EXPECT_EQ(stage.table()->rowCount(), 2);

    // The selected player stays selected while on the page; else row 0.
    stage.view.set_model(fdv_sample_model());
    // Row 7 is used because it differs from the fallback row 0; otherwise a lost selection would
    // look the same as a kept one.
    stage.table()->setCurrentCell(7, 0);
    const std::string chosen = stage.row_id(7);
    EXPECT_EQ(stage.view.selected_id(), chosen);
    // Rendering again rebuilds the page, and the current row has to land on the same player.
    stage.view.render_page();
    EXPECT_EQ(stage.table()->currentRow(), 7);
    stage.view.change_page(1);
    EXPECT_EQ(stage.table()->currentRow(), 0);

    // Clicking the checked mode button keeps it checked.
    stage.view.set_mode(false);
    QTest::mouseClick(r.discover, Qt::LeftButton);
    EXPECT_TRUE(r.discover->isChecked());
    EXPECT_FALSE(r.circle->isChecked());
    QTest::mouseClick(r.circle, Qt::LeftButton);
    // The second click hits a button that is already checked. An ordinary checkable button would
    // switch off here and leave neither mode chosen.
    QTest::mouseClick(r.circle, Qt::LeftButton);
    EXPECT_TRUE(r.circle->isChecked());
    EXPECT_FALSE(r.discover->isChecked());
}

TEST(FealtDirectoryView, TheFealtCellFlipsAndTheOtherCellsOpenTheBook) {
    FdvStage stage;
    stage.view.set_model(fdv_sample_model());
    // Attached after the model is set, so the count starts with the click below.
    QSignalSpy changed(stage.table(), &QTableWidget::itemChanged);
    QSignalSpy profiles(&stage.view, &FealtDirectoryView::profileRequested);
    // Comparing against true counts any other value of is_self as another player, not just an
    // explicit false.
    const int other = stage.row_of([](const Value& p) { return p["is_self"] != Value(true); });
    ASSERT_GE(other, 0);
    QTableWidgetItem* item = stage.table()->item(other, 3);
    // Read before the click, because the click flips this same item and the expected argument is
    // the opposite of the old state.
    const bool before = item->checkState() == Qt::Checked;
    QTest::mouseClick(stage.table()->viewport(), Qt::LeftButton, {}, stage.cell_centre(other, 3));
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the item, and fealt_item_arguments turns it into the request: the
    // player's id first, then the wanted state. An unchecked cell therefore asks for true. The
    // item pointer is used before anything renders the table again.
    const auto arguments = fealt_item_arguments(changed.at(0).at(0).value<QTableWidgetItem*>());
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(arguments->positional.at(0), Value(stage.row_id(other)));
    EXPECT_EQ(arguments->positional.at(1), Value(!before));
    EXPECT_EQ(stage.view.stack()->currentIndex(), 0);

    // Double click and Enter on the Fealt column open nothing.
    QTest::mouseClick(stage.table()->viewport(), Qt::LeftButton, {}, stage.cell_centre(other, 3));
    QTest::mouseDClick(stage.table()->viewport(), Qt::LeftButton, {}, stage.cell_centre(other, 3));
    // Enter acts on the current cell, so the Fealt column is made current first.
    stage.table()->setCurrentCell(other, 3);
    QTest::keyClick(stage.table(), Qt::Key_Return);
    EXPECT_EQ(stage.view.stack()->currentIndex(), 0);
    EXPECT_EQ(profiles.count(), 0);

    // A click on the own row does nothing.
    stage.view.controls().search->setText(QStringLiteral("Mira#1"));
    const int own = stage.row_of([](const Value& p) { return p["is_self"] == Value(true); });
    ASSERT_GE(own, 0);
    // Cleared after the search has rendered the table again, so the count below belongs to the
    // click alone.
    changed.clear();
    const Qt::CheckState own_state = stage.table()->item(own, 3)->checkState();
    QTest::mouseClick(stage.table()->viewport(), Qt::LeftButton, {}, stage.cell_centre(own, 3));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(stage.table()->item(own, 3)->checkState(), own_state);
    EXPECT_FALSE(stage.table()->item(own, 3)->flags().testFlag(Qt::ItemIsUserCheckable));

    // A double click on columns 0 to 2 opens the book once.
    stage.view.controls().search->clear();
    for (int column = 0; column < 3; ++column) {
        // Returns to the register before each column, since the book left open by the previous
        // round covers the table.
        stage.view.close_profile();
        profiles.clear();
        QTest::mouseClick(stage.table()->viewport(), Qt::LeftButton, {}, stage.cell_centre(2, column));
        // A single click on these columns just selects. The request has to come from the double
        // click that follows.
        EXPECT_EQ(profiles.count(), 0);
        QTest::mouseDClick(stage.table()->viewport(), Qt::LeftButton, {}, stage.cell_centre(2, column));
        EXPECT_EQ(stage.view.stack()->currentWidget(), stage.view.book()) << column;
        ASSERT_EQ(profiles.count(), 1) << column;
        EXPECT_EQ(profiles.at(0).at(0).toString().toStdString(), stage.row_id(2));
    }

    // A profile of another player is ignored; the open one is shown.
    const std::string open = stage.view.profile_id();
    const Value before_data = stage.view.book()->data();
    stage.view.show_profile(Value::map(
        {{"player", Value::map({{"id", Value(stage.row_id(3))}})}, {"decks", Value::list({})}}));
    EXPECT_EQ(stage.view.book()->data(), before_data);
    EXPECT_EQ(stage.view.profile_id(), open);

    // A model without the open book's player goes back to the register.
    const ::lorvane::test::FealtSample& sample = ::lorvane::test::fealt_sample();
    Value::Items others;
    for (const Value& entry : sample.entries.items()) {
        // Drops the open player by comparing text forms, the same form in which row_id and the
        // open profile's id are compared above.
        if (text_form(entry["id"]) != open) others.push_back(entry);
    }
    stage.view.set_model(fealt::prepare_fealt_directory(Value::list(std::move(others)), std::nullopt, sample.context));
    EXPECT_EQ(stage.view.stack()->currentIndex(), 0);
    EXPECT_TRUE(stage.view.profile_id().empty());
}

TEST(FealtDirectoryView, PaintedCellsAndEscapedTooltips) {
    FdvStage stage;
    const ::lorvane::test::FealtSample& sample = ::lorvane::test::fealt_sample();
    Value::Items entries;
    // The tag holds markup to show how each place treats it: the tooltip must escape it, while the
    // cell shows it literally without the "#1" part.
    entries.push_back(fealt::network_friend(
        Value::map({{"target_id", Value("7")}, {"battle_tag", Value("<b>Zed</b>#1")}}), false, Value::map({})));
    for (const Value& entry : sample.entries.items()) entries.push_back(entry);
    stage.view.set_model(fealt::prepare_fealt_directory(Value::list(std::move(entries)), std::nullopt, sample.context));
    const int zed = stage.row_of([](const Value& p) { return text_form(p["id"]) == "7"; });
    ASSERT_GE(zed, 0);
    const QString tip = stage.table()->item(zed, 0)->toolTip();
    // The paragraph tag makes Qt read the whole tooltip as rich text, so an unescaped name would
    // be rendered as markup.
    EXPECT_TRUE(tip.startsWith("<p style='white-space:pre-wrap'>")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("&lt;b&gt;Zed&lt;/b&gt;")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("<b>")) << tip.toStdString();
    EXPECT_EQ(stage.table()->item(zed, 0)->text(), "<b>Zed</b>");

    // The diameter does not grow in proportion to the width: 400 is more than three times 120 yet
    // adds only 6 pixels, while a width of 30 still gives 8.
    EXPECT_EQ(ArchetypeMedallions::diameter(120), 28);
    EXPECT_EQ(ArchetypeMedallions::diameter(400), 34);
    EXPECT_EQ(ArchetypeMedallions::diameter(30), 8);
    // The frame is centred in the cell: (76 - 66) / 2 leaves 5 pixels at each side and (56 - 30) /
    // 2 leaves 13 above and below.
    EXPECT_EQ(FealtAction::frame_of(QRect(0, 0, 76, 56)), QRectF(5, 13, 66, 30));

    // The Fealt cell's caption and the Classes cell's medallions are painted.
    const auto paint_cell = [&](int row, int column) {
        const QRect rect = stage.table()->visualRect(stage.table()->model()->index(row, column));
        QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
        // On black ground, pixels with a grey value above 40 can be counted as the delegate's own
        // painting.
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(stage.table());
        // The cell is moved to the origin, because the image covers just this cell and its place
        // in the viewport would lie outside it.
        option.rect = QRect(QPoint(0, 0), rect.size());
        option.widget = stage.table();
        // itemDelegateForColumn returns null for a column without a delegate of its own, so this
        // helper suits just the columns that have one, here 2 and 3.
        stage.table()->itemDelegateForColumn(column)->paint(&painter, option,
                                                            stage.table()->model()->index(row, column));
        // The painter is ended before the image is read, so the drawing is complete.
        painter.end();
        int lit = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) lit += qGray(image.pixel(x, y)) > 40 ? 1 : 0;
        }
        return lit;
    };
    EXPECT_GT(paint_cell(zed, 3), 20);
    EXPECT_GT(paint_cell(zed, 2), 20);  // "Not qualified"
    const int with_archetypes = stage.row_of([](const Value& p) { return p["status"] == Value("accepted"); });
    ASSERT_GE(with_archetypes, 0);
    EXPECT_GT(paint_cell(with_archetypes, 2), 20);
}

}  // namespace
}  // namespace lorvane::ui

namespace lorvane::ui {
namespace {

// The Classes cell paints each class's icon fitted once per side: the kept
// picture is the one a direct smooth scaling gives, and is given again.
TEST(ArchetypeMedallions, FittedIconsAreTheDirectScalingKeptPerSide) {
    const ArchetypeMedallions medallions(::lorvane::test::source_assets_dir(), nullptr);
    ASSERT_FALSE(medallions.icons().empty());
    const auto& [key, icon] = *medallions.icons().begin();
    // These sides are each 4 less than the diameters 8, 28 and 34 checked in the test above.
    for (const int side : {4, 24, 30}) {
        const QPixmap& fitted = medallions.fitted_icon(key, side);
        // Keeping the aspect ratio fits the icon inside the square, so a 100 by 50 picture at side
        // 24 would become 24 by 12.
        const QImage direct = icon.scaled(QSize(side, side), Qt::KeepAspectRatio, Qt::SmoothTransformation).toImage();
        EXPECT_EQ(fitted.toImage(), direct) << key << " " << side;
        // Equal cache keys mean the same pixmap data was handed out; scaling again would give
        // equal pixels under a new key. The reference taken above must stay valid across this
        // second call.
        EXPECT_EQ(medallions.fitted_icon(key, side).cacheKey(), fitted.cacheKey()) << key << " " << side;
    }
    EXPECT_NE(medallions.fitted_icon(key, 24).cacheKey(), medallions.fitted_icon(key, 30).cacheKey());
    // An unknown class gives a null pixmap instead of failing, so a caller can test for it with
    // isNull.
    EXPECT_TRUE(medallions.fitted_icon("NOT A CLASS", 24).isNull());
}

}  // namespace
}  // namespace lorvane::ui
