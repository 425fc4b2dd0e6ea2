// The Spy Reports view in its plain column: controls and texts, models and
// their rows, the catalog's search, clicks and hover, rank and region
// choices, escaped tooltips, the share bar, the drop-downs and closing.
#include "ui/observer/observer_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/core/value_metatype.h"
#include "ui/observer/field_share_delegate.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/observer_timeline.h"
#include "ui/observer/rank_voyage_map.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {
namespace {

using observer::ArchetypeKey;
using observer::ObserverProjectionRow;

// The parts of a row that tests vary. spy_view_model fills in the rest: the tag "active", a count
// of 10 and a share of 12.5.
struct SpyViewRow {
    std::string cls;
    std::int64_t id;
    std::string name;
};

// Makes the smallest model the view accepts in these tests. With `shared_rows` the model points at
// that very collection and `rows` is ignored, which is how a test says "the same rows again";
// otherwise a new collection is built, and it counts as new even if its contents are equal. Each
// built row has the key {cls, id, "active"}, and the layers are an empty collection rather than a
// null pointer.
observer::ObserverViewModelPtr spy_view_model(std::vector<std::string> classes, const std::vector<SpyViewRow>& rows,
                                              observer::ObserverRows shared_rows = {}) {
    auto model = std::make_shared<observer::ObserverViewModel>();
    model->query = observer::ObserverQuery::make({});
    model->classes = std::move(classes);
    model->summary = "a summary";
    if (shared_rows) {
        model->rows = std::move(shared_rows);
    } else {
        auto made = std::make_shared<std::vector<ObserverProjectionRow>>();
        for (const SpyViewRow& row : rows) made->push_back({row.cls, row.id, "active", row.name, 10, 12.5});
        model->rows = made;
    }
    model->layers = std::make_shared<std::vector<observer::ObserverLayer>>();
    return model;
}

// Reads the Value kept in an entry's user data; an entry that holds none gives a default Value.
Value spy_view_data(const QComboBox* box, int index) { return box->itemData(index).value<Value>(); }

QStringList spy_view_captions(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The search hides lines and does not remove them, so these indexes stay the line numbers of the
// model's rows.
std::vector<int> spy_view_visible_lines(const QTableWidget* table) {
    std::vector<int> out;
    for (int i = 0; i < table->rowCount(); ++i) {
        if (!table->isRowHidden(i)) out.push_back(i);
    }
    return out;
}

TEST(ObserverView, BuildsItsControlsAndTexts) {
    ObserverView view(nullptr, {.moonlight = false});
    EXPECT_EQ(view.objectName(), QStringLiteral("page"));
    EXPECT_EQ(view.region->currentText(), QStringLiteral("Unknown"));
    // Whole caption lists are compared, so the order is fixed too; other tests choose entries by
    // index and depend on it.
    EXPECT_EQ(spy_view_captions(view.region),
              (QStringList{"Europe", "Americas", "Asia", "China", "Unknown"}));
    EXPECT_EQ(view.rank->count(), 18);
    EXPECT_EQ(view.rank->currentText(), QStringLiteral("All ranks"));
    // The "All ranks" entry carries a null Value, meaning no limit on rank.
    EXPECT_TRUE(spy_view_data(view.rank, 0).is_null());
    // The zones come last in the list: zone 4 is entry 17 here and zone 1 is entry 14 in the rank
    // test below, in both cases 13 plus the zone number.
    EXPECT_EQ(spy_view_data(view.rank, 17), observer::RANK_ZONES[4].selection());
    EXPECT_TRUE(view.all_ranks_button->isChecked());
    EXPECT_EQ(view.all_ranks_button->height(), 28);
    EXPECT_EQ(view.all_ranks_button->toolTip(), QStringLiteral("Observe all ranks, including unidentified ranks"));
    EXPECT_EQ(spy_view_captions(view.classes), QStringList{"All classes"});
    EXPECT_EQ(spy_view_captions(view.identification),
              (QStringList{"All tags", "Classified", "Provisional", "Unknown"}));
    EXPECT_EQ(spy_view_captions(view.archetype), QStringList{"All opponents"});
    EXPECT_EQ(spy_view_captions(view.metric_combo), (QStringList{"Observation count", "Share of field (%)"}));
    EXPECT_EQ(view.metric_combo->currentText(), QStringLiteral("Share of field (%)"));
    EXPECT_EQ(spy_view_captions(view.duration), (QStringList{"Last 7 days", "Last 3 days", "Last 24 hours"}));
    EXPECT_EQ(spy_view_captions(view.resolution), (QStringList{"Smooth overview", "Detailed intervals"}));
    EXPECT_EQ(view.resolution->toolTip(),
              QStringLiteral("Overview groups sparse observations into longer time windows. The actual interval is "
                             "shown above the graph. Detailed intervals keep the original display resolution."));
    EXPECT_EQ(view.refresh->text(), QStringLiteral("Refresh observations"));
    // This text stands until a model arrives; set_model then puts the model's own summary in its
    // place.
    EXPECT_EQ(view.summary->text(), QStringLiteral("Last 7 days, across patches \u00b7 updated every 30 minutes"));
    EXPECT_TRUE(view.status->text().isEmpty());
    EXPECT_EQ(view.status->objectName(), QStringLiteral("muted"));
    EXPECT_EQ(view.catalog->objectName(), QStringLiteral("spyCatalog"));
    EXPECT_EQ(view.catalog_title->text(), QStringLiteral("Tracked opponents"));
    EXPECT_EQ(view.catalog_help->accessibleName(), QStringLiteral("Help: Opponent archetype"));
    EXPECT_EQ(view.search->placeholderText(), QStringLiteral("Find an archetype\u2026"));
    EXPECT_EQ(view.search->accessibleName(), QStringLiteral("Search observed archetypes"));
    EXPECT_EQ(view.all_opponents_button->text(), QStringLiteral("All"));
    EXPECT_EQ(view.all_opponents_button->accessibleName(), QStringLiteral("Show all opponents"));
    EXPECT_TRUE(view.all_opponents_button->isChecked());
    EXPECT_EQ(view.catalog_note->text(), QStringLiteral("Hover to preview \u00b7 click to select / reset"));
    const QStringList headers{"Archetype", "Class", "Observations", "Share", "Identification"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(view.table->horizontalHeaderItem(i)->text(), headers[i]);
    // Hidden columns still exist and keep their numbers, so the share stays column 3 wherever a
    // test reads it.
    EXPECT_TRUE(view.table->isColumnHidden(1));
    EXPECT_TRUE(view.table->isColumnHidden(2));
    EXPECT_FALSE(view.table->isColumnHidden(3));
    EXPECT_TRUE(view.table->isColumnHidden(4));
    EXPECT_EQ(view.table->verticalHeader()->defaultSectionSize(), 38);
    // The plain column keeps the glass chart.
    EXPECT_EQ(view.chart->metaObject(), &ObserverGlassTimeline::staticMetaObject);
}

// The table icons of a model held while hidden are painted ahead on a job
// thread; the table then shows the icons it would paint itself, and rows of
// the same archetypes keep their icons.
TEST(ObserverView, TableIconsPaintedAheadAreTheOnesPaintedInPlace) {
    const auto model = spy_view_model({"DRUID", "MAGE", "DEMONHUNTER"}, {{"MAGE", 1, "Tempo Mage"},
                                                                        {"DRUID", 2, "Ramp Druid"},
                                                                        {"DEMONHUNTER", 3, "Aggro Demon Hunter"},
                                                                        {"MAGE", 4, "Big Mage"}});
    ObserverView ahead(nullptr, {.moonlight = false});
    ObserverView in_place(nullptr, {.moonlight = false});
    ahead.prepare_swatches(*model);
    // The icons are painted on another thread, so the test runs the event loop until the work is
    // done, for at most 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ahead.preparing_swatches(); }, 20000));
    // One icon for each of the four archetypes in the model.
    EXPECT_EQ(ahead.swatches_ahead(), 4U);
    // Nothing of the model is shown before it is set.
    EXPECT_EQ(ahead.table->rowCount(), 0);
    ahead.set_model(model);
    in_place.set_model(model);
    // This view was never told to prepare, so its icons are painted while the model is set. It is
    // the reference for the other one.
    EXPECT_EQ(in_place.swatches_ahead(), 0U);
    ASSERT_EQ(ahead.table->rowCount(), 4);
    const auto icon_of = [](const ObserverView& view, int line) {
        // Drawn at a fixed size and turned into an image, so that pixels are compared and not the
        // identity of two icons.
        return view.table->item(line, 0)->icon().pixmap(QSize(32, 32)).toImage();
    };
    for (int line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(icon_of(ahead, line), icon_of(in_place, line));
    }
    EXPECT_EQ(icon_of(ahead, 0), in_place.class_swatch(ArchetypeKey{"MAGE", 1, "active"}));
    EXPECT_NE(icon_of(ahead, 0), icon_of(ahead, 1));
    // Rows of the same archetypes, and one more: the kept icons stay.
    const qint64 kept = in_place.table->item(1, 0)->icon().cacheKey();
    in_place.set_model(spy_view_model({"DRUID", "MAGE"}, {{"DRUID", 2, "Ramp Druid"}, {"MAGE", 5, "Control Mage"}}));
    ASSERT_EQ(in_place.table->rowCount(), 2);
    EXPECT_EQ(in_place.table->item(0, 0)->icon().cacheKey(), kept);
    // Rows already shown are not painted ahead again.
    ahead.prepare_swatches(*spy_view_model({"MAGE"}, {}, model->rows));
    EXPECT_FALSE(ahead.preparing_swatches());
    EXPECT_EQ(ahead.swatches_ahead(), 4U);
}

TEST(ObserverView, ModelsRebuildClassesAndRows) {
    ObserverView view(nullptr, {.moonlight = false});
    // Counts the queries asked for from here on. Setting a model that still has the chosen class
    // must add none.
    QSignalSpy queries(&view, &ObserverView::queryRequested);
    const auto first = spy_view_model({"DRUID", "MAGE"}, {{"MAGE", 1, "Tempo Mage"}, {"DRUID", 2, "Ramp Druid"}});
    view.set_model(first);
    EXPECT_EQ(spy_view_captions(view.classes), (QStringList{"All classes", "Druid", "Mage"}));
    // Filling the class choice must not pass for a user's choice, or each model would ask for a
    // query and so for another model.
    EXPECT_EQ(queries.count(), 0);
    EXPECT_EQ(view.table->rowCount(), 2);
    EXPECT_EQ(view.archetype->count(), 3);
    // Entry 0 is "All opponents", so the entry for a table line is the line number plus one.
    EXPECT_EQ(spy_view_data(view.archetype, 1), (ArchetypeKey{"MAGE", 1, "active"}.to_value()));
    // The user role of the share column holds a colour as text, which FieldShareDelegate uses to
    // fill its bar.
    EXPECT_EQ(view.table->item(0, 3)->data(Qt::UserRole).toString().left(1), QStringLiteral("#"));
    EXPECT_EQ(view.table->item(0, 0)->icon().availableSizes().size(), 1U);

    // The same rows: nothing in the table or the archetype choice is rebuilt.
    QTableWidgetItem* kept = view.table->item(0, 0);
    view.set_model(spy_view_model({"DRUID", "MAGE"}, {}, first->rows));
    EXPECT_EQ(view.table->item(0, 0), kept);
    EXPECT_EQ(view.archetype->count(), 3);
    // New rows rebuild both.
    view.set_model(spy_view_model({"DRUID", "MAGE"}, {{"MAGE", 3, "Big Mage"}}));
    EXPECT_EQ(view.table->rowCount(), 1);
    EXPECT_EQ(view.table->item(0, 0)->text(), QStringLiteral("Big Mage"));
    EXPECT_EQ(view.archetype->count(), 2);
    EXPECT_EQ(queries.count(), 0);

    // A chosen class that the next model lacks: back to all classes, one
    // query, and that model is not shown.
    view.classes->setCurrentIndex(2);
    EXPECT_EQ(queries.count(), 1);
    const auto shown = view.state().view_model;
    view.set_model(spy_view_model({"DRUID"}, {{"DRUID", 2, "Ramp Druid"}}));
    EXPECT_EQ(view.classes->currentText(), QStringLiteral("All classes"));
    EXPECT_EQ(queries.count(), 2);
    // The same pointer as before: a model that no longer fits the choice must not replace the one
    // on show.
    EXPECT_EQ(view.state().view_model, shown);
    EXPECT_EQ(view.summary->text(), QStringLiteral("a summary"));
}

TEST(ObserverView, SearchMatchesNamesAndClassKeys) {
    ObserverView view(nullptr, {.moonlight = false});
    view.set_model(spy_view_model({"DEMONHUNTER", "HUNTER", "WARLOCK"}, {{"HUNTER", 1, "Face Hunter"},
                                                                         {"WARLOCK", 2, "Zoo Warlock"},
                                                                         {"DEMONHUNTER", 3, "Aggro"},
                                                                         {"WARLOCK", 4, "Zoo Lock"}}));
    struct Case {
        const char* text;
        std::vector<int> lines;
    };
    for (const Case& c : std::vector<Case>{{"hunter", {0, 2}}, {"  ZOO ", {1, 3}}, {"", {0, 1, 2, 3}}}) {
        view.search->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(spy_view_visible_lines(view.table), c.lines) << c.text;
    }
}

// Gives each test a view that is really on screen, with three rows of one class, because clicks
// and keys need a laid out table.
class SpyViewShown : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(1200, 700);
        view.show();
        // A fatal failure in SetUp keeps the test body from running, so no test clicks on a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.set_model(spy_view_model({"MAGE"}, {{"MAGE", 1, "One"}, {"MAGE", 2, "Two"}, {"MAGE", 3, "Three"}}));
        // The controller re-applies the chart for a graph change.
        QObject::connect(&view, &ObserverView::graphRequested, &view, [this] { view.apply_chart(); });
    }
    // Shows the catalog first, because choosing a line hides it. visualRect gives viewport
    // coordinates, so the click has to go to the viewport and not to the table itself.
    void click_line(int line) {
        view.catalog->show();
        const QRect cell = view.table->visualRect(view.table->model()->index(line, 0));
        QTest::mouseClick(view.table->viewport(), Qt::LeftButton, {}, cell.center());
    }
    ObserverView view{nullptr, {.moonlight = false}};
};

TEST_F(SpyViewShown, OneClickSelectsAndASecondResets) {
    QSignalSpy graphs(&view, &ObserverView::graphRequested);
    click_line(1);
    EXPECT_EQ(view.archetype->currentIndex(), 2);
    EXPECT_EQ(graphs.count(), 1);
    EXPECT_FALSE(view.catalog->isVisible());
    EXPECT_FALSE(view.all_opponents_button->isChecked());
    // The line is already the chosen one, so the same click now means reset. That is a change as
    // well and asks for a second graph.
    click_line(1);
    EXPECT_EQ(view.archetype->currentIndex(), 0);
    EXPECT_TRUE(view.all_opponents_button->isChecked());
    EXPECT_EQ(graphs.count(), 2);
    view.catalog->show();
    view.table->setCurrentCell(2, 0);
    QTest::keyClick(view.table, Qt::Key_Return);
    EXPECT_EQ(view.archetype->currentIndex(), 3);
    EXPECT_EQ(graphs.count(), 3);
    // "All" goes back to all opponents; a click on the checked "All" while
    // none is chosen keeps it checked and asks for nothing.
    view.catalog->show();
    view.all_opponents_button->click();
    EXPECT_EQ(view.archetype->currentIndex(), 0);
    EXPECT_TRUE(view.all_opponents_button->isChecked());
    EXPECT_EQ(graphs.count(), 4);
    view.all_opponents_button->click();
    EXPECT_TRUE(view.all_opponents_button->isChecked());
    EXPECT_EQ(graphs.count(), 4);
}

TEST_F(SpyViewShown, HoverPreviewsAndLeavingClears) {
    view.preview_archetype(1, 0);
    EXPECT_EQ(view.chart->preview_key(), (ArchetypeKey{"MAGE", 2, "active"}));
    view.preview_archetype(7, 0);
    EXPECT_EQ(view.chart->preview_key(), (ArchetypeKey{"MAGE", 2, "active"}));
    QEvent leave(QEvent::Leave);
    // Sent straight to the viewport, so the result does not depend on where the real pointer
    // stands.
    QApplication::sendEvent(view.table->viewport(), &leave);
    EXPECT_FALSE(view.chart->preview_key().has_value());
}

TEST(ObserverView, RankZonesAndTheAllRanksButton) {
    ObserverView view(nullptr, {.moonlight = false});
    QSignalSpy queries(&view, &ObserverView::queryRequested);
    // A click on the map goes through the rank choice: the entry changes, "All ranks" is
    // unchecked, the map marks the zone, and all this asks for one query.
    view.rank_map->zone(1)->click();
    EXPECT_EQ(view.rank->currentIndex(), 14);
    EXPECT_FALSE(view.all_ranks_button->isChecked());
    EXPECT_EQ(view.rank_map->selected_zone(), 1U);
    EXPECT_EQ(queries.count(), 1);
    view.all_ranks_button->click();
    EXPECT_EQ(view.rank->currentIndex(), 0);
    EXPECT_TRUE(view.all_ranks_button->isChecked());
    EXPECT_EQ(queries.count(), 2);
    // A click on a checked button would normally uncheck it. With all ranks in force already, it
    // has to stay checked and ask for nothing.
    view.all_ranks_button->click();
    EXPECT_TRUE(view.all_ranks_button->isChecked());
    EXPECT_EQ(queries.count(), 2);
    // The rank entry data reach the query.
    view.select_rank_zone(Value::list({Value("diamond"), Value("legend_1001_plus")}));
    EXPECT_EQ(view.query().rank(), observer::RANK_ZONES[1].selection());
}

TEST(ObserverView, SetRegionNormalises) {
    ObserverView view(nullptr, {.moonlight = false});
    QSignalSpy queries(&view, &ObserverView::queryRequested);
    // The view starts at "Unknown", so this is a change and asks for one query.
    view.set_region(Value("REGION_EU"));
    EXPECT_EQ(view.region->currentText(), QStringLiteral("Europe"));
    EXPECT_EQ(queries.count(), 1);
    // Another spelling of the region already set. Prefix and case are normalised before the
    // comparison, so no second query follows and the query keeps "EU".
    view.set_region(Value("eu"));
    EXPECT_EQ(queries.count(), 1);
    EXPECT_EQ(view.query().region(), std::optional<std::string>("EU"));
}

TEST(ObserverView, TooltipsShowNamesLiterally) {
    ObserverView view(nullptr, {.moonlight = false});
    view.set_model(spy_view_model({"MAGE"}, {{"MAGE", 1, "<b>Zed</b>"}}));
    // The cell shows the name unchanged, since item text is drawn as plain text.
    EXPECT_EQ(view.table->item(0, 0)->text(), QStringLiteral("<b>Zed</b>"));
    // Qt reads tooltips that look like markup as rich text, so the name is escaped: "<b>" becomes
    // "&lt;b&gt;" and shows as typed instead of turning the text bold. The pre-wrap style keeps
    // the name's own spaces.
    EXPECT_EQ(view.table->item(0, 0)->toolTip(),
              QStringLiteral("<p style='white-space:pre-wrap'>&lt;b&gt;Zed&lt;/b&gt;</p>"));
}

TEST(FieldShareDelegate, DrawsTheBar) {
    QStandardItemModel model(1, 1);
    FieldShareDelegate delegate;
    const QColor fill(QStringLiteral("#ff0000"));
    const QColor track(QStringLiteral("#233c4c"));
    struct Case {
        const char* caption;
        int filled;  // last filled x on row 30, or -1
    };
    // The bar's length is read from the caption. 12.5% fills a short piece, 150% stops where 100%
    // does, and a dash has no number, so only the empty track is drawn.
    for (const Case& c : std::vector<Case>{{"12.5%", 148}, {"100.0%", 189}, {"150%", 189}, {"\u2014", -1}}) {
        SCOPED_TRACE(c.caption);
        model.setData(model.index(0, 0), QString::fromUtf8(c.caption));
        // The fill colour comes with the item in its user role, as the view sets it for the share
        // column.
        model.setData(model.index(0, 0), QStringLiteral("#ff0000"), Qt::UserRole);
        QImage image(200, 38, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            // The painter has a block of its own so that it is finished with the image before
            // pixels are read.
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = QRect(0, 0, 200, 38);
            delegate.paint(&painter, option, model.index(0, 0));
        }
        // These four points frame the bar: left and right of it on row 30, and above and below it
        // at x 170. They must keep the black background, so the bar is at most three pixels high
        // there.
        EXPECT_EQ(image.pixelColor(143, 30), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(192, 30), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(170, 28), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(170, 32), QColor(Qt::black));
        if (c.filled < 0) {
            EXPECT_EQ(image.pixelColor(146, 30), track);
        } else {
            for (int x = 145; x <= c.filled; ++x) EXPECT_EQ(image.pixelColor(x, 30), fill) << x;
        }
        if (c.filled == 148) {
            // Pixels 149 to 151 are left out, since the fill ends somewhere among them; from 152
            // on the track must show.
            for (int x = 152; x <= 189; ++x) EXPECT_EQ(image.pixelColor(x, 30), track) << x;
        }
    }
}

TEST(ObserverSelect, PopupsFitTheirEntriesAndTheScreen) {
    QWidget host;
    host.resize(400, 300);
    ObserverSelect three(&host);
    ObserverSelect twelve(&host);
    ObserverSelect empty(&host);
    for (int i = 0; i < 3; ++i) three.addItem(QStringLiteral("Entry %1").arg(i));
    for (int i = 0; i < 12; ++i) twelve.addItem(QStringLiteral("Entry %1").arg(i));
    // Chooses the last entry, so the popup opens with an entry that does not fit without
    // scrolling.
    twelve.setCurrentIndex(11);
    twelve.move(0, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The free area of the screen, less a margin of 8 pixels on each side, in which a popup has to
    // stay.
    const QRect bounds = host.screen()->availableGeometry().adjusted(8, 8, -8, -8);
    struct Case {
        ObserverSelect* select;
        int height;
    };
    // The heights fit rows of 42 pixels plus 20 for the frame: 3 * 42 + 20 is 146, and 398 is 9 *
    // 42 + 20. So twelve entries show nine rows and scroll for the rest.
    for (const Case& c : std::vector<Case>{{&three, 146}, {&twelve, 398}}) {
        c.select->showPopup();
        QWidget* popup = c.select->framed_popup();
        ASSERT_NE(popup, nullptr);
        // On a low screen the free height is the limit instead of the height wanted by the
        // entries.
        EXPECT_EQ(popup->height(), std::min(c.height, bounds.height()));
        EXPECT_GE(popup->width(), 260);
        EXPECT_TRUE(bounds.contains(popup->geometry())) << popup->geometry().x() << "," << popup->geometry().y();
        EXPECT_NE(c.select->option_painter(), nullptr);
        c.select->hidePopup();
    }
    // The list was scrolled to entry 11 when it opened, and it keeps that place after the popup is
    // hidden.
    EXPECT_GT(twelve.popup_list()->verticalScrollBar()->value(), 0);
    empty.showPopup();
    // Without entries there is nothing to show, so no frame is made at all.
    EXPECT_EQ(empty.framed_popup(), nullptr);
}

TEST(MoonlightOption, PaintsTheCurrentEntryAndSurvivesItsDropDown) {
    auto select = std::make_unique<ObserverSelect>();
    select->addItem(QStringLiteral("Alpha"));
    select->addItem(QStringLiteral("Beta"));
    // The option lives on the stack and outlasts the select it is given, which is destroyed
    // further down.
    MoonlightOption option(select.get());
    QStyleOptionViewItem style;
    style.rect = QRect(0, 0, 240, 42);
    EXPECT_EQ(option.sizeHint(style, select->model()->index(0, 0)), QSize(240, 42));
    auto paint = [&] {
        QImage image(240, 42, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        option.paint(&painter, style, select->model()->index(0, 0));
        painter.end();
        // A point at mid height and well to the right of the short caption, so it gives the
        // background colour and not the text.
        return image.pixelColor(200, 21);
    };
    // The first entry added to an empty combo box becomes the current one, so entry 0 is painted
    // with the highlight.
    EXPECT_EQ(paint(), QColor(QStringLiteral("#253c4b")));
    const QModelIndex kept = select->model()->index(0, 0);
    // Destroying the select takes its model along, so the last paint needs an index from a model
    // that is still alive. It has the same row and text, which leaves the missing select as the
    // difference.
    QStandardItemModel spare(1, 1);
    spare.setData(spare.index(0, 0), QStringLiteral("Alpha"));
    select.reset();
    QImage image(240, 42, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    option.paint(&painter, style, spare.index(0, 0));
    painter.end();
    // With the select gone no entry counts as current, so the same row gets the ordinary
    // background and the paint must not touch the destroyed object.
    EXPECT_EQ(image.pixelColor(200, 21), QColor(QStringLiteral("#0b2031")));
    (void)kept;
}

TEST(ObserverView, ClosingHidesTheCatalogAndAsksOnce) {
    ObserverView view(nullptr, {.moonlight = false});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Watches from after the window is shown, so the count covers only what close() brings about.
    QSignalSpy closing(&view, &ObserverView::closeRequested);
    view.close();
    EXPECT_FALSE(view.catalog->isVisible());
    EXPECT_EQ(closing.count(), 1);
}

}  // namespace
}  // namespace lorvane::ui
