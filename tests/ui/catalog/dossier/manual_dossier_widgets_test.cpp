// The painted dossier controls over the committed artwork, the matchup
// dossier's widgets and wiring, and the recorded-results dossier over the
// Global rows of a real-size publication.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/catalog/dossier.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "support/fixtures.h"
#include "ui/catalog/dossier/global_dossier.h"
#include "ui/catalog/dossier/manual_controls.h"
#include "ui/catalog/dossier/matchup_dossier.h"
#include "ui/theme/style.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {
namespace {

// The icon is one solid magenta, a colour that works as a probe: a test finds the icon by
// comparing a single rendered pixel with exactly (255, 0, 255). Change the fill here and those
// comparisons must change with it.
QPixmap manual_widget_test_icon() {
    QPixmap icon(64, 64);
    icon.fill(QColor(255, 0, 255));
    return icon;
}

QImage manual_widget_render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so without this fill the alpha checks would read
    // garbage wherever the widget paints nothing.
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, which is among the default flags. An
    // opaque window background would hide the alpha values that the opacity and missing-frame
    // checks read.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(ManualChoiceWidget, BookmarkIconsFramesAndOpacity) {
    struct Case {
        const char* cls;
        bool sideways;
        bool icon_drawn;
    };
    // Class and orientation decide together: only the upright Warrior expects no icon, while the
    // sideways Warrior and both Mage forms expect one.
    for (const Case& item : std::vector<Case>{{"WARRIOR", true, true}, {"WARRIOR", false, false},
                                              {"MAGE", false, true}, {"MAGE", true, true}}) {
        ManualChoice choice;
        choice.class_icon = manual_widget_test_icon();
        choice.deck_class = item.cls;
        choice.sideways = item.sideways;
        // The two forms swap width and height, so the centre read below is (97, 66) sideways and
        // (66, 97) upright.
        choice.resize(item.sideways ? QSize(194, 132) : QSize(132, 194));
        // Frames are cut on the first paint, not on construction, so this check has to come before
        // the render and its counterpart after it.
        EXPECT_FALSE(choice.frames_cut());
        const QImage image = manual_widget_render(choice);
        EXPECT_TRUE(choice.frames_cut());
        EXPECT_FALSE(choice.frames()[2].isNull());
        // The socket's centre is the frame's centre in both forms.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        // Comparing two booleans tests both directions: magenta must be present when the icon is
        // drawn and absent when it is not.
        EXPECT_EQ(centre == QColor(255, 0, 255), item.icon_drawn) << item.cls << " " << item.sideways;
    }

    // A disabled bookmark paints at 40 % opacity.
    ManualChoice enabled;
    enabled.class_icon = manual_widget_test_icon();
    enabled.resize(132, 194);
    ManualChoice disabled;
    disabled.class_icon = manual_widget_test_icon();
    disabled.resize(132, 194);
    disabled.setEnabled(false);
    // A point of the leather body, where only the frame paints.
    const QColor on = manual_widget_render(enabled).pixelColor(66, 30);
    const QColor off = manual_widget_render(disabled).pixelColor(66, 30);
    EXPECT_EQ(on.alpha(), 255);
    // 40 % of 255 is 102; the tolerance of 2 leaves room for rounding while blending.
    EXPECT_NEAR(off.alpha(), 102, 2);

    // Without the sprite sheet the frames stay null and the icon still shows.
    const test::TempDir empty;
    ManualChoice bare;
    // The root is a plain field and the frames are cut at the first paint, so it has to be set
    // before the render below.
    bare.assets_root = empty.path();
    bare.class_icon = manual_widget_test_icon();
    bare.resize(132, 194);
    const QImage image = manual_widget_render(bare);
    EXPECT_TRUE(bare.frames()[0].isNull());
    // Half of 132 by 194 is (66, 97), the same centre where the upright icon was sought above.
    EXPECT_EQ(image.pixelColor(66, 97), QColor(255, 0, 255));
    // Alpha 0 near the top edge shows that nothing is painted in place of the missing frame.
    EXPECT_EQ(image.pixelColor(66, 10).alpha(), 0);

    // Every choice is checkable with a pointing hand; the text chip paints its
    // highlight when checked.
    ManualChoice chip(QStringLiteral("Tempo Rogue"));
    chip.resize(120, 24);
    EXPECT_TRUE(chip.isCheckable());
    EXPECT_EQ(chip.cursor().shape(), Qt::PointingHandCursor);
    // The resting picture is taken before the chip is checked; size and text stay the same, so the
    // checked state alone accounts for a difference.
    const QImage resting = manual_widget_render(chip);
    chip.setChecked(true);
    EXPECT_NE(manual_widget_render(chip), resting);
}

// One description string feeds the tool tip, the accessible description and the body of the
// context help, so the test reads it once and compares all three with it after a vote is set.
TEST(ManualStatisticsWidget, DescriptionIsItsHelp) {
    ManualStatistics plate;
    EXPECT_EQ(plate.entry.name, "Choose an opponent");
    EXPECT_TRUE(plate.testAttribute(Qt::WA_Hover));
    plate.entry = {"r1", "Tempo Rogue", "ROGUE"};
    // Only the global fields are given. The opinion 0.575 must print as 57.5%, and without other
    // votes the Final line must say that none took part.
    plate.set_vote(catalog::ManualVote::from_value(Value::map({{"global_pop", 40}, {"global_opinion", 0.575}})));
    const QString description = plate.description();
    EXPECT_TRUE(description.startsWith(QStringLiteral("Final: no participating votes\nGlobal: 57.5% winrate")));
    EXPECT_EQ(plate.toolTip(), description);
    EXPECT_EQ(plate.accessibleDescription(), description);
    // This must stop the test on null, because the next lines dereference the help.
    ASSERT_NE(context_help(plate), nullptr);
    EXPECT_EQ(context_help(plate)->title(), QStringLiteral("Tempo Rogue"));
    EXPECT_EQ(context_help(plate)->body(), description);
    plate.resize(304, 204);
    // The picture with a vote is kept so that clearing the vote, at the same size and with the
    // same entry, can be shown to change the painting.
    const QImage with_bar = manual_widget_render(plate);
    plate.set_vote(std::nullopt);
    EXPECT_TRUE(plate.description().endsWith(QStringLiteral("Matchup health: No current evidence")));
    EXPECT_NE(manual_widget_render(plate), with_bar);
}

// Builds the Rogue entries with keys r1, r2 and so on, then one Mage. With 8 the result has nine
// entries: r1 is named "Unknown", r2 to r8 are "Rogue deck 2" to "Rogue deck 8", and m1 closes the
// list.
std::vector<catalog::DossierEntry> manual_widget_entries(int rogues) {
    std::vector<catalog::DossierEntry> entries;
    for (int i = 0; i < rogues; ++i)
        entries.push_back({"r" + std::to_string(i + 1), i == 0 ? "Unknown" : "Rogue deck " + std::to_string(i + 1),
                           "ROGUE"});
    entries.push_back({"m1", "Aggro Mage", "MAGE"});
    return entries;
}

// Widgets released with deleteLater stay alive until their deferred delete event is delivered, and
// no event loop runs inside a test body. The null receiver delivers those events for every object,
// so replaced chips are really gone before the next check.
void manual_widget_flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The steps build on each other: the dossier goes from empty to filled, then through a selection,
// votes, paging and a class change. Moving a block changes the state that the later checks start
// from.
TEST(MatchupDossierWidget, ChildrenPlacementAndWiring) {
    MatchupDossier dossier;
    dossier.resize(412, 476);
    // Qt holds back the resize event of a hidden widget until it is shown, so child geometry is
    // read only after this call.
    dossier.show();
    EXPECT_FALSE(dossier.artwork().isNull());
    EXPECT_EQ(dossier.minimumSize(), QSize(260, 310));
    EXPECT_EQ(dossier.search()->geometry(), QRect(94, 78, 270, 25));
    EXPECT_EQ(dossier.search()->placeholderText(), QStringLiteral("Search class or archetype"));
    EXPECT_EQ(dossier.detail()->entry.name, "Choose an opponent");
    // Later lines index bookmarks 0, 1 and 6, so a wrong count must end the test here.
    ASSERT_EQ(dossier.bookmarks().size(), 11u);
    EXPECT_EQ(dossier.findChildren<ManualChoice*>(QStringLiteral("dossierClass")).size(), 11);
    EXPECT_EQ(dossier.bookmarks()[6]->accessibleName(), QStringLiteral("Death Knight"));
    EXPECT_EQ(context_help(*dossier.bookmarks()[6])->body(), QStringLiteral("Open every matchup against this class."));
    EXPECT_TRUE(dossier.bookmarks()[0]->sideways);
    EXPECT_EQ(dossier.bookmarks()[1]->geometry(), QRect(7, 59, 61, 37));

    // Empty: every bookmark disabled, Rogue checked, no plate, no arrows.
    dossier.set_entries({});
    EXPECT_EQ(dossier.heading()->text(), QStringLiteral("No matching archetypes"));
    EXPECT_TRUE(dossier.chips().empty());
    EXPECT_TRUE(dossier.detail()->isHidden());
    EXPECT_TRUE(dossier.previous()->isHidden());
    for (ManualChoice* bookmark : dossier.bookmarks()) {
        EXPECT_FALSE(bookmark->isEnabled());
        EXPECT_EQ(bookmark->isChecked(), bookmark->deck_class == "ROGUE");
    }

    // Eight Rogues and one Mage: the heading counts only the open class, and a page holds seven
    // chips, which leaves the eighth for the second page.
    dossier.set_entries(manual_widget_entries(8));
    manual_widget_flush_deletes();
    EXPECT_EQ(dossier.heading()->text(), QStringLiteral("Rogue \u00b7 8 archetypes"));
    std::vector<ManualChoice*> chips = dossier.chips();
    ASSERT_EQ(chips.size(), 7u);
    // The chip shows a friendlier text for the name "Unknown", while its accessible name and help
    // title keep the name as it is in the entry.
    EXPECT_EQ(chips[0]->text(), QStringLiteral("Uncharted Rogue"));
    EXPECT_EQ(chips[0]->accessibleName(), QStringLiteral("Unknown"));
    EXPECT_EQ(context_help(*chips[0])->title(), QStringLiteral("Unknown"));
    EXPECT_EQ(context_help(*chips[0])->body(),
              QStringLiteral("Show Final, Global, Fealt, Personal and matchup health."));
    EXPECT_EQ(chips[0]->parentWidget(), dossier.chip_host());
    EXPECT_EQ(chips[1]->geometry(), QRect(263, 158, 110, 24));
    EXPECT_EQ(dossier.chip_host()->objectName(), QStringLiteral("dossierOpponent"));
    // Qt stacks sibling widgets in child order, so index 0 puts the chip host beneath the
    // dossier's other child widgets.
    EXPECT_EQ(dossier.children().indexOf(dossier.chip_host()), 0);
    EXPECT_TRUE(dossier.evidence_note()->isHidden());
    EXPECT_FALSE(dossier.previous()->isHidden());

    // A chip's click selects it and rebuilds the chips; votes leave them.
    QPointer<ManualChoice> old = chips[1];
    // After this click the pointers in the local vector refer to chips that are being replaced.
    // Only the QPointer, which turns null on deletion, may still be read.
    QTest::mouseClick(chips[1], Qt::LeftButton);
    manual_widget_flush_deletes();
    EXPECT_EQ(dossier.state().selected_key, "r2");
    EXPECT_TRUE(old.isNull());
    // The vector is fetched again because its old pointers now dangle.
    chips = dossier.chips();
    EXPECT_TRUE(chips[1]->isChecked());
    // Votes are keyed by entry key, so the one for r2 reaches the plate of the selected chip; 0.78
    // prints as 78.0%.
    dossier.set_votes({{"r2", Value::map({{"total_health", 0.78}})}});
    manual_widget_flush_deletes();
    // This compares pointers, not texts: setting votes must keep the very same chip widgets,
    // unlike a selection.
    EXPECT_EQ(dossier.chips(), chips);
    ASSERT_TRUE(dossier.detail()->vote().has_value());
    EXPECT_TRUE(dossier.detail()->description().endsWith(QStringLiteral("Matchup health: 78.0%")));

    // Pages count from 0. Eight entries at seven a page leave one chip on page 1, which is also
    // the last page, so the next arrow is disabled.
    QTest::mouseClick(dossier.next(), Qt::LeftButton);
    EXPECT_EQ(dossier.state().page, 1);
    EXPECT_EQ(dossier.chips().size(), 1u);
    EXPECT_FALSE(dossier.next()->isEnabled());
    QTest::mouseClick(dossier.bookmarks()[1], Qt::LeftButton);
    EXPECT_EQ(dossier.state().current_class, "MAGE");
    EXPECT_TRUE(dossier.bookmarks()[1]->isChecked());

    // The evidence note stays hidden on every placement.
    dossier.evidence_note()->show();
    // Any placement pass must hide the note again, and this resize triggers one after the note was
    // shown by hand.
    dossier.resize(824, 476);
    EXPECT_TRUE(dossier.evidence_note()->isHidden());
    // The height is unchanged, so the extra 412 pixels of width only push the content right: 94 +
    // 412 = 506.
    EXPECT_EQ(dossier.search()->geometry(), QRect(506, 78, 270, 25));
}

TEST(MatchupDossierWidget, ControlsKeepTheirPlacesUnderTheApplicationSheet) {
    // The application sheet gives every push button a minimum height; the
    // painted controls are placed on the artwork's sockets and keep them.
    MatchupDossier dossier;
    // A style sheet set on a widget also applies to its children, so the bookmarks, chips and
    // arrows all come under the button rules.
    dossier.setStyleSheet(application_style_sheet());
    dossier.resize(412, 476);
    dossier.show();
    dossier.set_entries(manual_widget_entries(8));
    manual_widget_flush_deletes();
    ASSERT_FALSE(dossier.previous()->isHidden());
    // The arrows are only 12 pixels high, so a minimum height from the sheet would show here. The
    // bookmark checked below has the same rectangle as in the unstyled test.
    EXPECT_EQ(dossier.previous()->geometry(), QRect(331, 246, 20, 12));
    EXPECT_EQ(dossier.next()->geometry(), QRect(354, 246, 20, 12));
    const std::vector<ManualChoice*> chips = dossier.chips();
    ASSERT_EQ(chips.size(), 7u);
    EXPECT_EQ(chips[2]->geometry(), QRect(86, 188, 94, 24));
    EXPECT_EQ(dossier.bookmarks()[1]->geometry(), QRect(7, 59, 61, 37));
}

TEST(MatchupDossierWidget, FitWidthAndMissingArtwork) {
    QWidget panel;
    auto* dossier = new MatchupDossier(&panel);
    dossier->fit_width = true;
    panel.show();
    // With fit_width set, the dossier fixes its parent's width from its own height: 476 gives 412,
    // whatever width was asked for.
    dossier->resize(500, 476);
    EXPECT_EQ(panel.minimumWidth(), 412);
    EXPECT_EQ(panel.maximumWidth(), 412);
    dossier->resize(500, 300);
    // The width is not simply proportional: 412 * 300 / 476 is about 260, and even the minimum
    // height of 310 would give only about 268.
    EXPECT_EQ(panel.maximumWidth(), 310);

    const test::TempDir empty;
    // The empty folder is passed to the constructor, which is where the artwork and class icons
    // are loaded from. It is declared first so that it outlives the dossier.
    MatchupDossier bare(nullptr, empty.path());
    EXPECT_TRUE(bare.artwork().isNull());
    EXPECT_TRUE(bare.bookmarks()[0]->class_icon.isNull());
    bare.resize(412, 476);
    bare.show();
    bare.set_entries(manual_widget_entries(3));
    // The helper adds a Mage to the three Rogues, but only chips of the open class are counted.
    EXPECT_EQ(bare.chips().size(), 3u);
    EXPECT_FALSE(manual_widget_render(bare).isNull());
}

// Lightness spread across a rectangle's left edge: the rim of a plate against
// the ground just inside it.
int manual_widget_edge_contrast(const QImage& image, const QRect& r) {
    // For the slot (134, 158, 123, 24) the centre row is 169, the rim is read at columns 135 and
    // 136 and the ground at 141.
    const int y = r.center().y();
    // The brighter of two columns is taken, so the rim may fall on either. QColor built from a raw
    // pixel ignores alpha, so a transparent pixel would count as its plain colour.
    const int rim = std::max(QColor(image.pixel(r.left() + 1, y)).lightness(), QColor(image.pixel(r.left() + 2, y)).lightness());
    const int inside = QColor(image.pixel(r.left() + 7, y)).lightness();
    // The absolute difference lets a rim count whether it is lighter or darker than the ground.
    return std::abs(rim - inside);
}

TEST(MatchupDossierWidget, OnlyShownChipsHavePlates) {
    MatchupDossier dossier;
    dossier.resize(412, 476);
    dossier.show();
    // The contrast limits below are meant for plates on the painted artwork, so the test stops
    // without it.
    ASSERT_FALSE(dossier.artwork().isNull());
    // Three Rogues fill three of the seven slots and need no second page, so four slots stay free
    // and both arrows are hidden.
    dossier.set_entries(manual_widget_entries(3));
    manual_widget_flush_deletes();
    const std::vector<ManualChoice*> chips = dossier.chips();
    ASSERT_EQ(chips.size(), 3u);
    for (ManualChoice* chip : chips) EXPECT_TRUE(chip->outlined);
    // The arrows keep the flag even while hidden, so it is their hidden state that leaves their
    // places plain.
    EXPECT_TRUE(dossier.previous()->outlined);
    EXPECT_TRUE(dossier.next()->outlined);
    const QImage image = manual_widget_render(dossier);
    // The three chips draw their plates in the first three slots.
    for (const QRect& shown : {QRect(134, 158, 123, 24), QRect(263, 158, 110, 24), QRect(86, 188, 94, 24)})
        EXPECT_GE(manual_widget_edge_contrast(image, shown), 12) << shown.x() << "," << shown.y();
    // The four free slots and the hidden arrows leave plain glass.
    for (const QRect& free : {QRect(185, 188, 92, 24), QRect(281, 188, 92, 24), QRect(86, 219, 142, 24),
                              QRect(233, 219, 140, 24), QRect(331, 246, 20, 12), QRect(354, 246, 20, 12)})
        EXPECT_LE(manual_widget_edge_contrast(image, free), 4) << free.x() << "," << free.y();
}

struct GlobalDossierRows {
    engine::ResultRows rows;
    engine::ExactListResults decks;
};

// The static result is computed on the first call and then shared by the tests, which must treat
// it as read-only. Both parts use the same snapshot, rank range and period, so the exact lists
// belong to the archetype rows.
const GlobalDossierRows& global_dossier_real_rows() {
    static const GlobalDossierRows rows = [] {
        const Value inputs = test::real_meta_inputs();
        const Value& snapshot = inputs["global_snapshot"];
        return GlobalDossierRows{engine::global_matchups(snapshot, "bronze_platinum", "3d"),
                                 engine::global_deck_matchups(snapshot, "bronze_platinum", "3d")};
    }();
    return rows;
}

// Names come from each item's UserRole data, not from its displayed text.
QStringList global_dossier_list_names(const GlobalDossier& dossier) {
    QStringList names;
    for (int i = 0; i < dossier.archetype_list()->count(); ++i)
        names << dossier.archetype_list()->item(i)->data(Qt::UserRole).toString();
    return names;
}

TEST(GlobalDossierWidget, EmptyAndSearch) {
    GlobalDossier dossier;
    dossier.set_rows({}, {}, {});
    EXPECT_EQ(dossier.current_class, "DRUID");
    EXPECT_EQ(dossier.picker_note()->text(), QStringLiteral("0 archetypes \u00b7 recorded results"));
    EXPECT_EQ(dossier.title()->text(), QStringLiteral("No matching archetypes"));
    EXPECT_EQ(dossier.rate()->text(), QStringLiteral("\u2014"));
    EXPECT_TRUE(dossier.deck_choice()->isHidden());
    EXPECT_EQ(dossier.archetype_list()->count(), 0);
    EXPECT_EQ(dossier.table()->rowCount(), 0);
    // The names' heading is aligned with the names.
    ASSERT_NE(dossier.table()->horizontalHeaderItem(0), nullptr);
    EXPECT_EQ(dossier.table()->horizontalHeaderItem(0)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));

    const GlobalDossierRows& real = global_dossier_real_rows();
    ASSERT_FALSE(real.rows.empty());
    // The class is chosen before the rows arrive, and set_rows must keep it.
    dossier.select_class("DRUID");
    dossier.set_rows(real.rows, {}, real.decks);
    // The count belongs to the fixture data, so replacing that publication means updating it.
    EXPECT_EQ(dossier.surface().catalog.size(), 40u);
    EXPECT_EQ(dossier.current_class, "DRUID");
    // The search ignores case and crosses classes: it moves the dossier from Druid to Mage and
    // selects the match.
    dossier.search()->setText(QStringLiteral("aggro mage"));
    EXPECT_EQ(dossier.current_class, "MAGE");
    EXPECT_TRUE(global_dossier_list_names(dossier).contains(QStringLiteral("Aggro Mage")));
    EXPECT_EQ(dossier.selected, "Aggro Mage");

    // A class filter, then "All classes" lists every catalog archetype again.
    const std::size_t catalog_rows = [&] {
        std::size_t count = 0;
        for (const std::string& name : dossier.surface().catalog) count += name != "Unknown" ? 1 : 0;
        return count;
    }();
    dossier.select_opponent(std::string("WARRIOR"));
    EXPECT_LT(static_cast<std::size_t>(dossier.table()->rowCount()), catalog_rows);
    EXPECT_TRUE(dossier.opponent_buttons()[0].second->isChecked());
    QTest::mouseClick(dossier.all_classes(), Qt::LeftButton);
    EXPECT_EQ(static_cast<std::size_t>(dossier.table()->rowCount()), catalog_rows);
    EXPECT_EQ(dossier.matchup_title()->text(), QStringLiteral("All opponent archetypes"));
}

TEST(GlobalDossierWidget, ExactListsAndTable) {
    const GlobalDossierRows& real = global_dossier_real_rows();
    GlobalDossier dossier;
    // Class and selection are written straight into the fields before the rows arrive, so set_rows
    // has to adopt them instead of its defaults.
    dossier.current_class = "MAGE";
    dossier.selected = "Aggro Mage";
    dossier.set_rows(real.rows, {}, real.decks);
    ASSERT_EQ(dossier.selected, "Aggro Mage");
    CanvasSelect& choice = *dossier.deck_choice();
    // Entry 0 is the whole archetype, so more than one entry means that at least one exact list
    // exists to be chosen.
    ASSERT_GT(choice.count(), 1);
    EXPECT_FALSE(choice.isHidden());
    EXPECT_EQ(choice.itemText(0), QStringLiteral("Whole archetype"));

    // The spies prove that refilling the list, the selector and the table emits no change signals,
    // which connected code could mistake for a user's choice.
    QSignalSpy list_spy(dossier.archetype_list(), &QListWidget::currentItemChanged);
    QSignalSpy choice_spy(&choice, &QComboBox::currentIndexChanged);
    QSignalSpy table_spy(dossier.table(), &QTableWidget::currentCellChanged);
    const QString exact = choice.itemText(1);
    choice.setCurrentIndex(1);
    // Choosing an entry emits a signal of its own, so only this spy is cleared. The other two also
    // cover the choice itself, which must not disturb the list or the table.
    choice_spy.clear();
    // A new surface model keeps the chosen list while it is still offered.
    dossier.set_rows(real.rows, {}, real.decks);
    EXPECT_EQ(choice.currentText(), exact);
    EXPECT_EQ(list_spy.count(), 0);
    EXPECT_EQ(choice_spy.count(), 0);
    EXPECT_EQ(table_spy.count(), 0);
    EXPECT_TRUE(dossier.title()->text().endsWith(exact));
    // Without that list it falls back to the whole archetype.
    dossier.set_rows(real.rows, {}, {});
    EXPECT_EQ(choice.currentText(), QStringLiteral("Whole archetype"));
    EXPECT_TRUE(choice.isHidden());
    // The lists come back and one is chosen again, so that the reset checked below starts from
    // something other than the whole archetype.
    dossier.set_rows(real.rows, {}, real.decks);
    choice.setCurrentIndex(1);

    // Choosing another archetype starts at the whole archetype.
    dossier.select_class("MAGE");
    dossier.archetype_list()->setCurrentRow(1);
    EXPECT_EQ(choice.currentText(), QStringLiteral("Whole archetype"));

    // One row per catalog archetype of the opponent class, most games first.
    dossier.select_opponent(std::string("PRIEST"));
    const int rows = dossier.table()->rowCount();
    int priests = 0;
    // Archetype names end in their class name, so counting the suffix gives the expected rows
    // independently of the table.
    for (const std::string& name : dossier.surface().catalog) priests += name.ends_with("Priest") ? 1 : 0;
    EXPECT_EQ(rows, priests);
    for (int r = 1; r < rows; ++r) {
        // Column 2 holds the games. Neighbours may be equal, so ties are allowed in any order.
        EXPECT_GE(dossier.table()->item(r - 1, 2)->text().toInt(), dossier.table()->item(r, 2)->text().toInt());
    }
    EXPECT_EQ(dossier.matchup_title()->text(), QStringLiteral("Versus Priest"));
    EXPECT_EQ(dossier.table()->accessibleName(), QStringLiteral("Recorded opponent archetype matchups"));
    EXPECT_EQ(dossier.class_buttons()[1].second->accessibleName(), QStringLiteral("Select Mage"));
}

}  // namespace
}  // namespace lorvane::ui
