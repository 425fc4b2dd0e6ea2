// The shared deck row over a real deck, the real card-art cache on a
// temporary profile, the shared image cache and the real card preview; the
// collection filter, the current-deck slot and the track pin under a host
// with a real desktop command router.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cards/metadata/card_collection.h"
#include "engine/advisor/advisor_test_kit.h"
#include "support/fixtures.h"
#include "support/png.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/rows/current_deck_slot.h"
#include "ui/advisor/rows/deck_budget_filter.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/advisor/wheel/best_against.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/desktop_commands.h"
#include "ui/core/value_metatype.h"
#include "ui/widgets/deck_strip.h"
#include "ui/widgets/fitted_text.h"

namespace lorvane::ui {
namespace {

// An upper bound in milliseconds. The waits return as soon as their condition holds, so the large
// value costs time only in a run that fails.
constexpr int ROWS_WAIT_MS = 20000;

namespace kit = engine::advisor_kit;

// The order of the members matters: they are built from top to bottom, and the cache needs both
// the directory and the owner. Rows take the cache by reference and the popup by pointer, so a
// test declares its site before its rows and the rows are destroyed first.
struct RowSite {
    test::TempDir dir;
    QObject owner;
    // Nothing answers at this origin: every card has its art on disk.
    CardDataCache made = make_card_data_cache(dir.path() / "profile", &owner, {}, [] {
        cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        return options;
    }());
    CardPreviewPopup popup;
    // Bound by reference and not copied, so the list that distinct_decks() returns must outlive
    // the site.
    const kit::RealDeck& deck = kit::distinct_decks().front();
    // Built from the deck, so it has to stay below it in the declaration order.
    Value visual = kit::deck_visual(deck);

    RowSite() {
        // Writes an image for each card of the deck to the very path the cache reports for it, so
        // that a row finds its art without a download.
        for (const Value& card : visual["cards"].items()) {
            const std::filesystem::path art = made.cache->art_path(card["card_id"].as_string());
            std::filesystem::create_directories(art.parent_path());
            // Binary mode keeps the line feed bytes of the PNG from being translated on platforms
            // that do so. The stream is a temporary, so the file is flushed and closed at the end
            // of this statement, before any row looks for it.
            std::ofstream(art, std::ios::binary) << test::make_png(96, 96);
        }
    }
    // Extra entries go behind the three defaults and are not checked for duplicates. A caller can
    // pass a second "deck" entry, as the shared frame test does; that test expects two such rows
    // to look different, so it depends on the later entry winning.
    [[nodiscard]] Value recommendation(std::vector<Value::Entry> extra = {}) const {
        std::vector<Value::Entry> entries{{"deck", "Arcane Tempo"}, {"archetype", "Tempo Mage"}, {"winrate", 0.561}};
        for (auto& entry : extra) entries.push_back(std::move(entry));
        return Value::map(std::move(entries));
    }
    [[nodiscard]] advisor::RecommendationRowModel model(const Value& recommendation, const Value& row_visual) const {
        return advisor::recommendation_row_model(1, recommendation, row_visual);
    }
    // Without a parent the caller owns the returned row, which is why the tests put it in a
    // unique_ptr. With a parent, Qt deletes it along with that parent.
    RecommendationRowView* row(const advisor::RecommendationRowModel& m, QWidget* parent = nullptr) {
        return new RecommendationRowView(m, *made.cache, made.carrier, &popup, parent);
    }
};

// Three records that differ only in the opponent, which a row turns into three badges. The counts
// agree with each other: 25 wins and 15 losses make 40 games.
Value rows_badges() {
    Value::Items records;
    for (const char* opponent : {"Mage", "Warrior", "Priest"}) {
        records.push_back(Value::map({{"opponent", opponent}, {"winrate", 0.62}, {"games", 40}, {"wins", 25},
                                      {"losses", 15}}));
    }
    return Value::list(std::move(records));
}

// Counts the style changes the widget receives while the action runs. A style sheet set on the
// widget would be counted, so a result of 0 shows that the action works by painting alone. Changes
// that arrive after the action has returned are not seen.
int rows_style_changes(QWidget& widget, const std::function<void()>& action) {
    struct Counter : QObject {
        int changes = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::StyleChange) ++changes;
            // Returning false passes the event on, so counting does not alter what the widget does
            // with it.
            return false;
        }
    } counter;
    widget.installEventFilter(&counter);
    action();
    widget.removeEventFilter(&counter);
    return counter.changes;
}

// The row's paints while a selection sequence runs, flushed as the event
// loop would: a table of sequences and whether the surface is painted again.
TEST(RecommendationRow, ASelectionSetBackBeforeTheEventLoopRepaintsOnlyWhenTheScreenCouldDiffer) {
    RowSite site;
    std::unique_ptr<RecommendationRowView> row(site.row(site.model(site.recommendation(), site.visual)));
    row->resize(640, 88);
    row->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get(), ROWS_WAIT_MS));
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    const auto flush = [] {
        // Delivers posted events directly, so a pending repaint happens at a known point of the
        // test and not whenever the event loop would next run. Several turns give work posted
        // along the way its chance as well.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::sendPostedEvents();
    };
    struct Case {
        const char* name;
        std::function<void(RecommendationRowView&)> steps;
        bool repainted;
        bool selected;
    };
    // The cases share one row, and each starts from the selection the case before it left. The
    // first three start selected; the third ends unselected, which is the state the fourth has to
    // start from. Reordering them would change what they test.
    const std::vector<Case> cases = {
        {"cleared and set again", [](RecommendationRowView& r) { r.set_selected(false); r.set_selected(true); },
         false, true},
        {"the same selection", [](RecommendationRowView& r) { r.set_selected(true); }, false, true},
        {"a real change", [](RecommendationRowView& r) { r.set_selected(false); }, true, false},
        {"set back after a paint in between",
         [](RecommendationRowView& r) {
             r.set_selected(true);
             // Puts the selected state on the screen at once. Going back to unselected afterwards
             // therefore differs from what is shown and needs a paint, although the sequence ends
             // where it began.
             r.repaint();
             r.set_selected(false);
         },
         true, false},
    };
    // Selected and flushed before the filter is installed, so the paints of this preparation are
    // not counted.
    row->set_selected(true);
    flush();
    row->installEventFilter(&paints);
    for (const Case& c : cases) {
        flush();
        paints.count = 0;
        c.steps(*row);
        // Paints made by the steps themselves are set apart here. Only a count that grows in the
        // flush afterwards is a repaint, so the explicit repaint() of the last case cannot satisfy
        // the check by itself.
        const int during = paints.count;
        flush();
        EXPECT_EQ(paints.count > during, c.repainted) << c.name;
        EXPECT_EQ(row->selected(), c.selected) << c.name;
    }
    row->removeEventFilter(&paints);
}

// Rows of one look (class, size, lit state) paint their surface from one
// frame: a row painted after another of its look shows what it shows painted
// alone, and a row of another class does not take that frame.
TEST(RecommendationRow, RowsOfOneLookShareTheirSurfaceFrame) {
    RowSite site;
    const auto render = [](QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(9, 14, 22));
        // Only DrawChildren is passed, so the window background is left out and the dark fill
        // stands behind the row. Each image starts from the same opaque colour, which makes
        // translucent pixels comparable.
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const auto made = [&](const char* deck, const char* card_class) {
        advisor::RecommendationRowModel m = site.model(site.recommendation({{"deck", deck}}), site.visual);
        // The class is overwritten on the finished model, so two rows can differ in class alone
        // while their cards and texts stay equal.
        m.card_class = card_class;
        std::unique_ptr<RecommendationRowView> row(site.row(m));
        row->resize(960, row->sizeHint().height());
        return row;
    };
    auto first = made("Arcane Tempo", "MAGE");
    auto second = made("Frost Tempo", "MAGE");
    auto other = made("Arcane Tempo", "WARRIOR");
    // Emptied before each of the three reference renders, so that no row can pick up a surface
    // left in QPixmapCache by another and each image shows the row painted alone.
    QPixmapCache::clear();
    const QImage second_alone = render(*second);
    QPixmapCache::clear();
    const QImage other_alone = render(*other);
    QPixmapCache::clear();
    const QImage first_alone = render(*first);
    // The titles differ, so the images must too. Without this check the comparison that follows
    // could pass on two identical pictures.
    EXPECT_NE(first_alone, second_alone);
    // The cache is deliberately not cleared after the first row was rendered. The second row, of
    // the same class and size, now meets that row's frame and must still look as it did alone.
    EXPECT_EQ(render(*second), second_alone);
    // The Warrior row meets a cache filled by Mage rows and must not be given their surface.
    EXPECT_EQ(render(*other), other_alone);
    EXPECT_NE(other_alone, first_alone);
    // Selected, each state is its own frame.
    first->set_selected(true);
    second->set_selected(true);
    QPixmapCache::clear();
    const QImage second_selected = render(*second);
    // The unselected frames are of another state, so a selected row has to look different from its
    // earlier image.
    EXPECT_NE(second_selected, second_alone);
    QPixmapCache::clear();
    (void)render(*first);
    // The same check for the lit state: the first row has just filled the emptied cache, and the
    // second must come out as it did when painted alone.
    EXPECT_EQ(render(*second), second_selected);
}

TEST(RecommendationRow, WidthsBadgesAndHeights) {
    RowSite site;
    std::unique_ptr<RecommendationRowView> plain(site.row(site.model(site.recommendation(), site.visual)));
    EXPECT_EQ(plain->objectName(), "recommendationRow");
    EXPECT_EQ(plain->minimumHeight(), 88);
    EXPECT_EQ(plain->sizeHint(), QSize(400, 88));
    EXPECT_EQ(plain->main_layout()->count(), 5);
    EXPECT_EQ(plain->main_layout()->contentsMargins(), QMargins(15, 8, 13, 8));
    EXPECT_EQ(plain->main_layout()->itemAt(0)->widget(), plain->identity());
    EXPECT_EQ(plain->main_layout()->itemAt(1)->widget(), plain->strip());
    EXPECT_EQ(plain->main_layout()->itemAt(3)->widget(), plain->copy_button());
    // The cast gives both sides the type QWidget*, so the comparison is between pointers to the
    // same base.
    EXPECT_EQ(plain->main_layout()->itemAt(4)->widget(), static_cast<QWidget*>(plain->track_button()));
    // isHidden() reports an explicit hide. isVisible() would prove nothing here, since a child of
    // a row that has not been shown is not visible in any case.
    EXPECT_TRUE(plain->meter()->isHidden());
    EXPECT_TRUE(plain->hasMouseTracking());
    EXPECT_EQ(plain->toolTip().toStdString(), site.model(site.recommendation(), site.visual).class_tooltip);
    ASSERT_NE(plain->strip(), nullptr);
    EXPECT_EQ(plain->strip()->card_count(), site.visual["cards"].size());
    EXPECT_EQ(plain->best_against_strip(), nullptr);

    std::unique_ptr<RecommendationRowView> badged(
        site.row(site.model(site.recommendation({{"best_against", rows_badges()}}), site.visual)));
    ASSERT_NE(badged->best_against_strip(), nullptr);
    EXPECT_EQ(badged->best_against_strip()->badges().size(), 3U);
    // Badges raise the top margin from 8 to 24. Those 16 pixels are also the whole difference in
    // height, from 88 to 104.
    EXPECT_EQ(badged->main_layout()->contentsMargins().top(), 24);
    EXPECT_EQ(badged->sizeHint().height(), 104);
    EXPECT_EQ(badged->minimumHeight(), 104);

    struct Case {
        int width;
        int identity, title, meter, spacing, badge_x, title_px;
    };
    badged->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(badged.get(), ROWS_WAIT_MS));
    // The two widths lie on either side of the breakpoint: 599 still gets the compact measures and
    // 600 the wide ones. The title is 52 pixels narrower than the identity block in both, 154 less
    // 102 and 196 less 144.
    for (const Case& c : std::vector<Case>{{599, 154, 102, 48, 6, 112, 12}, {600, 196, 144, 60, 10, 144, 13}}) {
        badged->resize(c.width, 104);
        // Lets outstanding layout work finish, so the sizes read below belong to the new width.
        QCoreApplication::processEvents();
        EXPECT_EQ(badged->identity()->width(), c.identity) << c.width;
        EXPECT_EQ(badged->identity()->minimumWidth(), c.identity);
        EXPECT_EQ(badged->title_label()->minimumWidth(), c.title);
        EXPECT_EQ(badged->title_label()->font().pixelSize(), c.title_px);
        EXPECT_EQ(badged->meter()->minimumWidth(), c.meter);
        EXPECT_EQ(badged->main_layout()->spacing(), c.spacing);
        EXPECT_EQ(badged->best_against_strip()->pos(), QPoint(c.badge_x, 0));
        EXPECT_EQ(badged->strip()->minimumWidth(), 50);
    }

    // Two card rows: 116 (132 with badges), reported once.
    badged->set_card_layout(QStringLiteral("1 row"));
    // "1 row" leaves the height as it was. The spy is created only after this call, so it sees
    // nothing but the switch to two rows.
    EXPECT_EQ(badged->sizeHint().height(), 104);
    QSignalSpy heights(badged.get(), &RecommendationRowView::preferredHeightChanged);
    badged->set_card_layout(QStringLiteral("2 rows"));
    ASSERT_EQ(heights.count(), 1);
    // 116 for two card rows plus the 16 pixels that badges add.
    EXPECT_EQ(heights.at(0).at(0).toInt(), 132);
    EXPECT_EQ(badged->sizeHint().height(), 132);
    EXPECT_EQ(badged->minimumHeight(), 132);

    // No cards: the fallback text, and the layout has nothing to change.
    std::unique_ptr<RecommendationRowView> bare(site.row(site.model(site.recommendation(), Value::map({}))));
    // An empty visual has no cards, so no strip is made and a plain label takes its place at index
    // 1 of the layout.
    EXPECT_EQ(bare->strip(), nullptr);
    auto* fallback = qobject_cast<QLabel*>(bare->main_layout()->itemAt(1)->widget());
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->text(), "Representative deck unavailable");
    bare->set_card_layout(QStringLiteral("2 rows"));
    // Asking for two rows has no effect without a strip: the height stays 88 and does not become
    // 116.
    EXPECT_EQ(bare->sizeHint().height(), 88);
    EXPECT_FALSE(bare->copy_button()->isEnabled());
    // A narrow row still paints (without the class surface).
    bare->resize(150, 88);
    EXPECT_FALSE(bare->grab().isNull());
}

// A one-line title keeps its full name as its text and paints exactly what a
// plain label shows of that name elided to the title's box.
// A one-line title wider than its box is painted up to two pixels smaller
// and, when that is not enough, ends in an ellipsis.
TEST(RecommendationRow, AOneLineTitleWiderThanItsBoxEndsInAnEllipsis) {
    RowSite site;
    const auto paint_of = [](QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        // A transparent start leaves only the pixels the label draws itself, so two labels can be
        // compared whatever lies behind them.
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // A name just too wide for the box at the title's own size, found by
    // lengthening it a letter at a time, fits a pixel or two smaller.
    QString just_over;
    {
        // The box is measured on a row with a short title. The name found here is used for another
        // row later, which works as long as the box has the same width for each title in a 640
        // pixel row.
        const advisor::RecommendationRowModel probe =
            site.model(Value::map({{"deck", "Zoo"}, {"archetype", "Tempo Mage"}, {"winrate", 0.561}}), site.visual);
        std::unique_ptr<RecommendationRowView> row(site.row(probe));
        row->resize(640, 88);
        row->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get(), ROWS_WAIT_MS));
        QLabel* title = row->title_label();
        const int room = title->contentsRect().width();
        const QFontMetrics own(title->font());
        const QString letters = QStringLiteral("Control Demon Hunter of the Northern Reaches and Beyond");
        // Stops at the first prefix that no longer fits. Being one letter too long at most, it is
        // the kind of name that a slightly smaller font can still bring back into the box.
        for (qsizetype n = 1; n <= letters.size() && just_over.isEmpty(); ++n) {
            if (own.horizontalAdvance(letters.left(n)) > room) just_over = letters.left(n);
        }
        ASSERT_FALSE(just_over.isEmpty());
        // The last argument is the smallest pixel size allowed, two below the title's own. The
        // checks below confirm that the name really shrinks and then fits, so the middle case of
        // the loop cannot turn into one of the others unnoticed.
        const QFont smaller = fitted_font(title->font(), just_over, room, title->font().pixelSize() - 2);
        ASSERT_LT(smaller.pixelSize(), title->font().pixelSize());
        ASSERT_LE(QFontMetrics(smaller).horizontalAdvance(just_over), room);
    }
    // Kept in a named string because the loop holds a pointer into it from c_str(). A temporary
    // would be gone before the loop used it.
    const std::string just_over_name = just_over.toStdString();
    // One name for each outcome: the first fits as it is, the second fits after shrinking, and the
    // third is too wide even then and loses its end.
    for (const char* deck : {"Zoo", just_over_name.c_str(), "Arcane Tempo Extraordinaire of the Northern Reaches"}) {
        const Value recommendation = Value::map({{"deck", deck}, {"archetype", "Tempo Mage"}, {"winrate", 0.561}});
        const advisor::RecommendationRowModel model = site.model(recommendation, site.visual);
        // A wrapped title takes more than one line, and the comparison with a single elided line
        // would not apply to it.
        ASSERT_FALSE(model.title_wrapped);
        std::unique_ptr<RecommendationRowView> row(site.row(model));
        row->resize(640, 88);
        row->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get(), ROWS_WAIT_MS));
        QLabel* title = row->title_label();
        const QString full = QString::fromStdString(model.title);
        // The label keeps the whole name even when less of it is painted, so shortening is a
        // matter of painting and does not reach the text.
        EXPECT_EQ(title->text(), full) << deck;

        // The reference is an ordinary label that takes over the title's font, style sheet,
        // alignment and size. What remains to differ is the shrinking and eliding, which the test
        // works out itself.
        QLabel plain;
        plain.setFont(title->font());
        plain.setStyleSheet(title->styleSheet());
        plain.setAlignment(title->alignment());
        plain.setFixedSize(title->size());
        // Applies the style sheet now, without the label being shown. The contents box and the
        // font metrics read next would otherwise be those of an unstyled label.
        plain.ensurePolished();
        const int room = plain.contentsRect().width();
        const bool wide_title = plain.fontMetrics().horizontalAdvance(full) > room;
        EXPECT_EQ(wide_title, std::string_view(deck) != "Zoo") << deck;
        plain.setFont(fitted_font(title->font(), full, room, title->font().pixelSize() - 2));
        // Measured again after the font has been fitted. The name that was just too wide counts as
        // wide above but no longer as long here.
        const bool long_title = plain.fontMetrics().horizontalAdvance(full) > room;
        EXPECT_EQ(long_title, std::string_view(deck).starts_with("Arcane")) << deck;
        // elidedText() returns the text unchanged if it fits, so the same line serves all three
        // names and only the third gains an ellipsis.
        plain.setText(plain.fontMetrics().elidedText(full, Qt::ElideRight, room));
        EXPECT_EQ(plain.text().endsWith(QChar(0x2026)), long_title) << deck;
        EXPECT_EQ(paint_of(*title), paint_of(plain)) << deck;
    }
}

TEST(RecommendationRow, MouseSignals) {
    RowSite site;
    std::unique_ptr<RecommendationRowView> row(site.row(site.model(site.recommendation(), site.visual)));
    row->resize(640, 88);
    row->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get(), ROWS_WAIT_MS));
    // Both signals write to one list, which records their order relative to each other. Two
    // separate spies would give only the counts.
    std::vector<std::string> order;
    QObject::connect(row.get(), &RecommendationRowView::clicked, [&] { order.emplace_back("clicked"); });
    QObject::connect(row.get(), &RecommendationRowView::doubleClicked, [&] { order.emplace_back("double"); });
    // The identity block lies directly in the row, so its geometry is already in the row's
    // coordinates.
    const QPoint on_identity(row->identity()->geometry().center());

    // A right button press and release must not count as a click.
    QTest::mousePress(row.get(), Qt::RightButton, {}, on_identity);
    QTest::mouseRelease(row.get(), Qt::RightButton, {}, on_identity);
    EXPECT_TRUE(order.empty());

    // A double click as the platform delivers it: press, release, double click.
    QTest::mousePress(row.get(), Qt::LeftButton, {}, on_identity);
    QTest::mouseRelease(row.get(), Qt::LeftButton, {}, on_identity);
    // Built by hand so that exactly one double click event follows the press and release above,
    // with no further events around it.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(on_identity), QPointF(row->mapToGlobal(on_identity)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row.get(), &twice);
    // The press and release account for one click. The double click event adds a second click and
    // only then the double, so a listener sees the selection before the activation.
    EXPECT_EQ(order, (std::vector<std::string>{"clicked", "clicked", "double"}));

    order.clear();
    const shell::RectF card = row->strip()->geometry().cards.at(0);
    // The click goes to the strip in the strip's own coordinates, at the centre of its first card.
    // The row must report it once, neither losing it to the strip nor doubling it.
    QTest::mouseClick(row->strip(), Qt::LeftButton, {},
                      QPoint(static_cast<int>(card.x + card.width / 2), static_cast<int>(card.y + card.height / 2)));
    EXPECT_EQ(order, (std::vector<std::string>{"clicked"}));

    // Resting on a card shows it in the window's one preview, with its art.
    const QPoint centre(static_cast<int>(card.x + card.width / 2), static_cast<int>(card.y + card.height / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(centre), QPointF(row->strip()->mapToGlobal(centre)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // Sent straight to the strip, so the result does not depend on where the real pointer is.
    QApplication::sendEvent(row->strip(), &move);
    EXPECT_TRUE(site.popup.isVisible());
    // Checked before the index is used: a negative value cast to size_t below would become a huge
    // position in the card list.
    ASSERT_GE(row->strip()->hover_index(), 0);
    // Looks the card up through the strip's own hover index, which ties together the order of the
    // strip, the visual and the preview.
    EXPECT_EQ(site.popup.current_card_id(),
              site.visual["cards"].at(static_cast<std::size_t>(row->strip()->hover_index()))["card_id"].as_string());
    EXPECT_FALSE(site.popup.image_label().pixmap().isNull());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row->strip(), &leave);
    EXPECT_FALSE(site.popup.isVisible());
}

TEST(RecommendationRow, CopyAndDustActions) {
    RowSite site;
    std::unique_ptr<RecommendationRowView> row(site.row(site.model(site.recommendation(), site.visual)));
    row->resize(640, 88);
    row->show();
    row->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get(), ROWS_WAIT_MS));
    // Some platforms let only the active application set the clipboard, so the test does not go on
    // until this one is active.
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                                ROWS_WAIT_MS));
    EXPECT_EQ(row->copy_button()->objectName(), "rowIconAction");
    // The style of a row that has not been given a collection yet. Once a collection has been
    // presented, copy mode uses a different constant, which the end of this test checks.
    EXPECT_EQ(row->copy_button()->styleSheet(), ROW_COPY_STYLE_FIRST);
    EXPECT_EQ(row->copy_button()->accessibleName(), "Copy deck code");
    QSignalSpy copied(row.get(), &RecommendationRowView::copied);
    QSignalSpy dust(row.get(), &RecommendationRowView::dustRequested);

    QTest::mouseClick(row->copy_button(), Qt::LeftButton);
    ASSERT_EQ(copied.count(), 1);
    EXPECT_EQ(copied.at(0).at(0).toString().toStdString(), site.deck.code);
    // The signal carries the bare code, while the clipboard gets a small text block: the deck name
    // as a heading, an empty comment line, then the code and a line break.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "### Arcane Tempo\n#\n" + site.deck.code + "\n");

    // Dust mode: the wide text button with its ring; nothing is copied.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    // The fields are then set one by one, so the test fixes the state directly: four cards
    // missing, the dust action on, and the button visible and enabled so that it can be clicked.
    advisor::RecommendationCollectionModel need = advisor::recommendation_collection_model({}, {}, true, true);
    need.status.known = true;
    need.status.missing = 4;
    need.dust_action = true;
    need.copy_visible = true;
    need.copy_enabled = true;
    need.copy_tooltip = "Find the dust";
    row->present_collection(need);
    EXPECT_EQ(row->copy_button()->text(), "I need dust");
    EXPECT_EQ(row->copy_button()->size(), QSize(120, 34));
    EXPECT_EQ(row->copy_button()->accessibleName(), "I need dust");
    EXPECT_EQ(row->copy_button()->styleSheet(), ROW_DUST_STYLE);
    EXPECT_TRUE(row->copy_button()->highlighted());
    EXPECT_TRUE(row->copy_button()->ring_running());
    QTest::mouseClick(row->copy_button(), Qt::LeftButton);
    ASSERT_EQ(dust.count(), 1);
    // The signal hands over the row itself, from which the receiver can build its request, as
    // dust_arguments() does below.
    EXPECT_EQ(dust.at(0).at(0).value<RecommendationRowView*>(), row.get());
    // Still the one copy from before. Together with the unchanged clipboard this shows that the
    // same button no longer copies in dust mode.
    EXPECT_EQ(copied.count(), 1);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
    const std::optional<CommandArguments> arguments = dust_arguments(*row);
    ASSERT_TRUE(arguments.has_value());
    ASSERT_EQ(arguments->positional.size(), 1U);
    const auto request = arguments->positional.front().object_as<DeckDustRequest>();
    // The request travels as an object inside a Value. A null result would mean that some other
    // type was passed, and the checks below would then dereference it.
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->deck_visual(), site.visual);
    EXPECT_EQ(request->recommendation(), row->recommendation());
    EXPECT_EQ(request->deck_class(), row->deck_class());
    // The 4 set on the status above has to come out of the request again, so the row keeps the
    // collection state it was last given.
    EXPECT_EQ(request->collection_status()["missing"], Value(4));

    // The ring stops while hidden and with motion off.
    row->copy_button()->hide();
    EXPECT_FALSE(row->copy_button()->ring_running());
    row->copy_button()->show();
    EXPECT_TRUE(row->copy_button()->ring_running());
    row->copy_button()->set_motion_enabled(false);
    EXPECT_FALSE(row->copy_button()->ring_running());

    // Back to copy mode: the round icon button without text.
    need.dust_action = false;
    // The model asks for motion here, so the ring found stopped at the end cannot be put down to
    // motion being off in the model.
    need.motion = true;
    row->present_collection(need);
    EXPECT_TRUE(row->copy_button()->text().isEmpty());
    EXPECT_FALSE(row->copy_button()->icon().isNull());
    EXPECT_EQ(row->copy_button()->size(), QSize(34, 34));
    EXPECT_EQ(row->copy_button()->styleSheet(), ROW_COPY_STYLE_PRESENTED);
    EXPECT_EQ(row->copy_button()->accessibleName(), "Copy deck code");
    EXPECT_FALSE(row->copy_button()->ring_running());
}

TEST(RecommendationRow, AnchorsAndSelection) {
    RowSite site;
    struct Case {
        std::string tag;
        bool visible;
        std::string shown;
    };
    // Forty wide letters cannot fit into the label, so this name takes the shortened branch. Its
    // empty expected text in the table only marks that case.
    const std::string long_name(40, 'W');
    // The part from the number sign on is dropped, so "Q&A#1234" is shown as "Q&A". The ampersand
    // is there because the label holds rich text and the name has to arrive in it escaped. An
    // empty tag hides the label.
    for (const Case& c : std::vector<Case>{{"Q&A#1234", true, "Q&A"}, {long_name + "#1", true, ""}, {"", false, ""}}) {
        std::unique_ptr<RecommendationRowView> row(site.row(site.model(site.recommendation(), site.visual)));
        row->set_anchor(Value::map({{"player_id", "p-7"}, {"battle_tag", c.tag}}));
        QLabel* label = row->anchor_label();
        // The row is not shown in this test, so isVisible() would be false throughout.
        // isVisibleTo() asks whether the label would appear if the row did.
        EXPECT_EQ(label->isVisibleTo(row.get()), c.visible) << c.tag;
        if (!c.visible) {
            EXPECT_TRUE(label->text().isEmpty());
            continue;
        }
        EXPECT_EQ(label->textFormat(), Qt::RichText);
        // With external links off, the label reports an activated link as a signal and does not
        // hand it to the desktop. The link target is only the word "profile".
        EXPECT_FALSE(label->openExternalLinks());
        EXPECT_TRUE(label->text().startsWith(QString::fromUtf8("<span style=\"font-size:14px;\">\u2693\uFE0E</span> "
                                                               "<a href=\"profile\"")));
        if (c.shown == "Q&A") {
            EXPECT_TRUE(label->text().contains("Q&amp;A</a>"));
        } else {
            EXPECT_FALSE(label->text().contains(QString::fromStdString(long_name)));
            EXPECT_TRUE(label->text().contains(QString::fromUtf8("…")));
        }
        QSignalSpy anchors(row.get(), &RecommendationRowView::anchorRequested);
        // Raises the signal directly in place of a mouse click on the link. The id reported by the
        // row comes from the anchor value and not from the link text.
        Q_EMIT label->linkActivated(QStringLiteral("profile"));
        ASSERT_EQ(anchors.count(), 1);
        EXPECT_EQ(anchors.at(0).at(0).toString(), "p-7");
    }
    // Without a player id the anchor stays hidden.
    std::unique_ptr<RecommendationRowView> row(site.row(site.model(site.recommendation(), site.visual)));
    row->set_anchor(Value::map({{"battle_tag", "Name#1"}}));
    EXPECT_FALSE(row->anchor_label()->isVisibleTo(row.get()));

    // The row has this style sheet before it is ever selected. Selecting must not set another,
    // which the counts of 0 below confirm; the difference is made in painting.
    EXPECT_EQ(row->styleSheet(), ROW_SELECTED_STYLE);
    EXPECT_EQ(rows_style_changes(*row, [&] { row->set_selected(true); }), 0);
    EXPECT_TRUE(row->selected());
    EXPECT_EQ(rows_style_changes(*row, [&] { row->set_selected(false); }), 0);
    EXPECT_FALSE(row->selected());
    // An owner's recolouring reaches the next paint.
    row->resize(640, 88);
    // The colour is a plain public field and is set without any call. The selection change after
    // it puts the row into the state whose paint uses the colour.
    row->accent_color = QColor(255, 0, 0);
    row->set_selected(true);
    const QImage shot = row->grab().toImage();
    // This pixel lies left of the 15 pixel content margin, so it belongs to the row's own painting
    // and not to a child widget.
    const QColor rail = shot.pixelColor(10, 30);
    EXPECT_GT(rail.red(), rail.blue());
    // Selecting repaints the row but leaves the cards' kept frame alone.
    ASSERT_NE(row->strip(), nullptr);
    // Read after the first grab, which has made the strip paint its frame. The count has to be the
    // same after two more selection changes.
    const std::uint64_t frames = row->strip()->frames_painted();
    EXPECT_GE(frames, 1U);
    row->set_selected(false);
    EXPECT_NE(row->grab().toImage(), shot);
    row->set_selected(true);
    // Selecting again must bring back the same picture to the pixel, not merely a similar one.
    EXPECT_EQ(row->grab().toImage(), shot);
    EXPECT_EQ(row->strip()->frames_painted(), frames);
    // A new colour or size reaches the next paint: the row then looks as one
    // made in that state.
    row->accent_color = QColor(40, 90, 255);
    row->class_base_color = QColor(20, 200, 60);
    row->resize(700, 88);
    std::unique_ptr<RecommendationRowView> fresh(site.row(site.model(site.recommendation(), site.visual)));
    // The new row needs everything the old one has been through: the same anchor, colours, size
    // and selection. A difference in the final images then means that something stale was kept.
    fresh->set_anchor(Value::map({{"battle_tag", "Name#1"}}));
    fresh->accent_color = row->accent_color;
    fresh->class_base_color = row->class_base_color;
    fresh->resize(700, 88);
    fresh->set_selected(true);
    const QImage recoloured = row->grab().toImage();
    EXPECT_NE(recoloured.pixelColor(10, 30), shot.pixelColor(10, 30));
    EXPECT_EQ(recoloured, fresh->grab().toImage());
}

TEST(DeckBudgetFilter, ModesAndAvailability) {
    // A mode the filter does not know falls back to "All decks".
    DeckBudgetFilter unknown(QStringLiteral("cheap"));
    EXPECT_EQ(unknown.objectName(), "deckBudgetFilter");
    EXPECT_EQ(unknown.accessibleName(), "Deck collection filter");
    EXPECT_EQ(unknown.currentText(), "All decks");
    EXPECT_EQ(unknown.count(), 3);
    EXPECT_EQ(unknown.minimumWidth(), 116);
    EXPECT_EQ(unknown.maximumWidth(), 145);
    EXPECT_EQ(unknown.height(), 30);

    DeckBudgetFilter filter(QStringLiteral("owned"));
    EXPECT_EQ(filter.currentText(), "Ready to play");
    EXPECT_EQ(filter.itemData(2).toString(), "dust");
    QSignalSpy changed(&filter, &DeckBudgetFilter::changed);
    // Entries are enabled and disabled on the items of the model, so the test reads them there;
    // QComboBox has no query for a single entry.
    auto* items = qobject_cast<QStandardItemModel*>(filter.model());
    ASSERT_NE(items, nullptr);
    struct Case {
        bool known, dust;
        bool owned_on, dust_on;
        const char* owned_tip;
        const char* dust_tip;
        const char* tip;
    };
    for (const Case& c : std::vector<Case>{
             {false, false, false, false, "Sync your collection in Cards first", "Sync your collection in Cards first",
              "Sync your collection in Cards to enable collection filters"},
             {true, false, true, false, "Use only cards already owned", "Sync your dust balance in Cards first",
              "Sync your dust balance in Cards to enable Within my dust"},
             {true, true, true, true, "Use only cards already owned",
              "Owned cards plus your current dust; no disenchanting assumed", "Filter decks by your collection"}}) {
        // The steps go from nothing known, to the collection alone, to collection and dust. The
        // second entry needs only the first of these, the third needs both.
        filter.set_collection_available(c.known, c.dust);
        EXPECT_TRUE(items->item(0)->isEnabled());
        EXPECT_EQ(items->item(1)->isEnabled(), c.owned_on);
        EXPECT_EQ(items->item(2)->isEnabled(), c.dust_on);
        EXPECT_EQ(filter.itemData(1, Qt::ToolTipRole).toString(), c.owned_tip);
        EXPECT_EQ(filter.itemData(2, Qt::ToolTipRole).toString(), c.dust_tip);
        EXPECT_EQ(filter.toolTip(), c.tip);
        // The chosen mode survives even while its entry is disabled, so a saved choice is not lost
        // before the collection has been read.
        EXPECT_EQ(filter.currentText(), "Ready to play");
    }
    // Changing what is available must not look like a choice by the user.
    EXPECT_EQ(changed.count(), 0);
    filter.setCurrentIndex(2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "dust");
}

// A stand-in window: it owns the current deck and offers the track intent
// through a real desktop command router.
class RowsTrackHost final : public QWidget, public DesktopCommandHost, public TrackDeckOwner {
public:
    QObject* host_object() override { return this; }
    Intent intent(std::string_view method) override {
        // An empty intent for any other name, so only the track command can be carried out by this
        // host.
        if (method != "_track_this_deck") return {};
        // The intent captures the host by pointer and must not be called after the host is gone.
        return [this](const CommandArguments& arguments) {
            tracked.push_back(arguments.positional.at(0));
            // Makes the host answer with this deck as the current one, which is what lets the pin
            // show itself as checked after the click.
            current = arguments.positional.at(0);
            return Value();
        };
    }
    void set_page(int) override {}
    [[nodiscard]] UiCommandBridge* ui_commands() const override { return commands; }
    void set_ui_commands(UiCommandBridge* bridge) override { commands = bridge; }
    [[nodiscard]] std::optional<Value> current_tracked_deck() const override { return current; }
    [[nodiscard]] DesktopCommandHost& track_command_host() override { return *this; }

    std::vector<Value> tracked;
    std::optional<Value> current;
    UiCommandBridge* commands = nullptr;
};

TEST(TrackDeckPin, TracksThroughTheOwnersCommands) {
    const Value payload = Value::map({{"name", "Arcane Tempo"}, {"visual", Value::map({{"deck_code", "AAEC"}})}});
    RowsTrackHost host;
    // The host is the parent, so it deletes the pin, and it is also where the pin finds its owner.
    // The payload is captured by reference and declared before the host, so it is still there for
    // as long as the pin is.
    auto* pin = new TrackDeckButton([&] { return std::optional<Value>(payload); }, &host);
    EXPECT_EQ(pin->text(), "Track this deck");
    EXPECT_EQ(pin->height(), 34);
    EXPECT_TRUE(pin->isCheckable());
    pin->refresh();
    EXPECT_TRUE(pin->isEnabled());
    EXPECT_FALSE(pin->isChecked());
    EXPECT_EQ(pin->toolTip(), QString::fromUtf8("Track this exact list · pin it in Current deck"));
    EXPECT_EQ(pin->owner(), static_cast<TrackDeckOwner*>(&host));
    QSignalSpy requested(pin, &TrackDeckButton::requested);
    pin->click();
    // The click has gone through the router to the host's intent exactly once, with the payload
    // unchanged.
    ASSERT_EQ(host.tracked.size(), 1U);
    EXPECT_EQ(host.tracked.front(), payload);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<Value>(), payload);
    EXPECT_TRUE(pin->isChecked());
    EXPECT_EQ(pin->toolTip(), "Your current deck");
    EXPECT_EQ(pin->accessibleName(), "Track this deck");

    // A payload without a code: disabled.
    TrackDeckButton bare([] { return std::optional<Value>(Value::map({{"visual", Value::map({})}})); }, &host, true);
    // This pin lives on the stack although it has the host as its parent. Declared later, it is
    // destroyed first and leaves the host's children, so it is not deleted twice.
    bare.refresh();
    EXPECT_FALSE(bare.isEnabled());
    EXPECT_TRUE(bare.text().isEmpty());
    EXPECT_EQ(bare.width(), 34);

    // No owner: nothing is sent, but the request is still reported.
    TrackDeckButton lone([&] { return std::optional<Value>(payload); });
    QSignalSpy lone_requested(&lone, &TrackDeckButton::requested);
    lone.refresh();
    lone.click();
    EXPECT_EQ(lone_requested.count(), 1);
    // A click toggles a checkable button by itself. With no owner to confirm the deck, the pin
    // must end up unchecked again.
    EXPECT_FALSE(lone.isChecked());
    EXPECT_EQ(host.tracked.size(), 1U);

    // Inside the design canvas the owner is found above the canvas's window.
    auto* design = new QWidget();
    design->resize(1600, 900);
    // The pin is created before its page is put into the canvas, so the owner can be found only
    // later, when it is asked for.
    auto* canvas_pin = new TrackDeckButton([&] { return std::optional<Value>(payload); }, design);
    auto* layout = new QVBoxLayout(&host);
    auto* canvas = new AspectCanvas(design, &host);
    layout->addWidget(canvas);
    EXPECT_EQ(canvas_pin->owner(), static_cast<TrackDeckOwner*>(&host));
    canvas_pin->click();
    // The count going from 1 to 2 shows that the click reached the host through the canvas. The
    // deck was already the current one and is still sent again.
    EXPECT_EQ(host.tracked.size(), 2U);
}

TEST(CurrentDeckSlot, HoldsOneRowWithTheRemovePin) {
    RowSite site;
    CurrentDeckSlot slot;
    EXPECT_EQ(slot.objectName(), "currentDeckSlot");
    EXPECT_TRUE(slot.isHidden());
    QSignalSpy cleared(&slot, &CurrentDeckSlot::cleared);

    slot.set_deck(Value::map({{"deck", "Arcane Tempo"}}), site.visual, *site.made.cache, site.made.carrier,
                  &site.popup);
    EXPECT_FALSE(slot.isHidden());
    RecommendationRowView* row = slot.row();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->selected());
    EXPECT_EQ(row->strip()->layout_mode(), "1 row");
    // The heading is looked for by its text among all labels below the row, so the check does not
    // depend on where it is placed.
    bool current_label = false;
    for (QLabel* label : row->findChildren<QLabel*>()) current_label = current_label || label->text() == "CURRENT DECK";
    EXPECT_TRUE(current_label);
    // This recommendation has a name but no win rate, so a dash stands in for the score and the
    // tooltip says why.
    EXPECT_EQ(row->score_label()->text(), QString::fromUtf8("—"));
    EXPECT_EQ(row->score_label()->toolTip(), "Matchup evidence is not available for this exact list yet.");
    // The pin that removes the deck is the row's own track button in another mode, not an
    // additional button.
    ASSERT_EQ(slot.clear_pin(), row->track_button());
    EXPECT_TRUE(slot.clear_pin()->remove_current());
    EXPECT_EQ(slot.clear_pin()->toolTip(), "Remove current deck");
    EXPECT_EQ(slot.clear_pin()->accessibleName(), "Remove current deck");
    slot.clear_pin()->click();
    EXPECT_EQ(cleared.count(), 1);

    // With a win rate the row keeps its score.
    slot.set_deck(site.recommendation(), site.visual, *site.made.cache, site.made.carrier, &site.popup);
    // The row is fetched from the slot again, because a second set_deck may have replaced it and
    // the earlier pointer must not be relied on. 0.561 is shown as 56.1%.
    EXPECT_EQ(slot.row()->score_label()->text(), "56.1%");

    // No visual empties the slot, even though a recommendation is still passed.
    slot.set_deck(site.recommendation(), std::nullopt, *site.made.cache, site.made.carrier, &site.popup);
    EXPECT_TRUE(slot.isHidden());
    EXPECT_EQ(slot.row(), nullptr);
    EXPECT_EQ(slot.clear_pin(), nullptr);
    // Deferred deletions wait for an event loop, which does not run here, so they are delivered
    // explicitly. Only then can the checks below show that none of the rows and pins set so far
    // remain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(slot.findChildren<RecommendationRowView*>().isEmpty());
    EXPECT_TRUE(slot.findChildren<TrackDeckButton*>().isEmpty());
}

}  // namespace
}  // namespace lorvane::ui
