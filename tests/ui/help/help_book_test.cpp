// The room guide strip and the help book as real widgets: the strip's rooms
// and its "How it works" button, the book's contents list, pages, reference
// toggle, paper layout and fold, its pictures, one book per window, and its
// size on the four offscreen screens.
#include "ui/help/help_book.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {
namespace {

// Reads the labels in list order, so one comparison catches a missing chapter, an extra one or a
// changed order.
QStringList book_contents(const HelpBook& book) {
    QStringList texts;
    for (int i = 0; i < book.contents()->count(); ++i) texts << book.contents()->itemText(i);
    return texts;
}

// Looks at direct children only, so a book parented to something deeper inside the window gives
// null. The tests use it to show that the book belongs to the window itself, and that the object
// still exists after it was closed.
HelpBook* host_book(QWidget& host) {
    return host.findChild<HelpBook*>(QStringLiteral("helpBook"), Qt::FindDirectChildrenOnly);
}

// The size test places its windows at fixed desktop positions, so it needs the whole four-screen
// layout.
bool book_screens() { return QGuiApplication::screens().size() >= 4; }

TEST(LodgeGuide, ShowsTheRoomAndOpensTheBookAtIt) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // No room is named here, so the checks below also pin the room a new strip starts in: advisor.
    auto* strip = new LodgeGuide(&host);
    layout->addWidget(strip);
    host.resize(900, 120);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_EQ(strip->objectName(), QStringLiteral("lodgeGuide"));
    EXPECT_EQ(strip->key(), "advisor");
    EXPECT_EQ(strip->speaker()->text(), QStringLiteral("MATCHUP ADVISOR  /  CAPTAIN MIRA"));
    // Compared with the model instead of a copied sentence, so rewording the purpose does not
    // break this test.
    EXPECT_EQ(strip->purpose()->text().toStdString(), help::lodge::lodge_guide_model("advisor").purpose);
    EXPECT_EQ(strip->help_button()->accessibleName(), QStringLiteral("How Matchup Advisor works"));
    EXPECT_EQ(strip->help_button()->text(), QStringLiteral("How it works"));
    EXPECT_EQ(strip->help_button()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(strip->speaker()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(strip->purpose()->wordWrap());

    QTest::mouseClick(strip->help_button(), Qt::LeftButton);
    HelpBook* book = strip->book();
    ASSERT_NE(book, nullptr);
    // The strip's own pointer and the search in the window must agree: the book is a child of the
    // host, not of the strip whose button opened it.
    EXPECT_EQ(book, host_book(host));
    EXPECT_TRUE(book->isVisible());
    EXPECT_EQ(book->topic(), "advisor");
    // Kept as a copy, because the label is read again after set_room() to show that the open page
    // did not change.
    const QString advisor_headline = book->headline()->text();

    // Another room while the book is open leaves the book alone.
    strip->set_room("meta");
    EXPECT_EQ(strip->key(), "meta");
    EXPECT_EQ(strip->speaker()->text(), QStringLiteral("PUBLISHED META  /  NESSA THE CARTOGRAPHER"));
    EXPECT_EQ(strip->purpose()->text().toStdString(), help::lodge::lodge_guide_model("meta").purpose);
    EXPECT_EQ(strip->help_button()->accessibleName(), QStringLiteral("How Published Meta works"));
    EXPECT_EQ(book->topic(), "advisor");
    EXPECT_EQ(book->headline()->text(), advisor_headline);

    // An unknown room is refused before anything changes.
    EXPECT_THROW(strip->set_room("spies"), ValueError);
    EXPECT_EQ(strip->key(), "meta");
    EXPECT_EQ(strip->help_button()->accessibleName(), QStringLiteral("How Published Meta works"));

    // Only this second click moves the book. It reuses the same object and takes the room that the
    // strip has now, meta.
    QTest::mouseClick(strip->help_button(), Qt::LeftButton);
    EXPECT_EQ(strip->book(), book);
    EXPECT_EQ(book->topic(), "meta");
    EXPECT_EQ(book->chapter_line()->text(), QStringLiteral("Published Meta"));
    EXPECT_EQ(book->contents()->currentText(), QStringLiteral("Published Meta"));
    book->close();
}

TEST(HelpBook, ContentsListRemembersMarkersAndFollowsAliases) {
    QWidget host;
    host.resize(300, 200);
    host.show();
    HelpBook* book = open_help_book(&host, QStringLiteral("advisor"));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->windowTitle(), QStringLiteral("Lorvane \u00b7 The Captain\u2019s Voyage"));
    // Qt embeds a window opened from inside a graphics scene into that scene as well; this flag
    // keeps the book a real window of its own.
    EXPECT_TRUE(book->windowFlags().testFlag(Qt::BypassGraphicsProxyWidget));
    EXPECT_EQ(book->contents()->accessibleName(), QStringLiteral("Guide chapters"));
    const QStringList expected{"Matchup Advisor",   "Evidence Alchemy", "Match History",     "Your collection",
                               "Fealt Circle",      "Global Stats",     "Published Meta",    "Catalogs",
                               "Opponent mix",      "Recommended decks", "Spy Reports",      "Global evidence",
                               "Fealt evidence",    "Personal evidence", "Risk Acceptance",  "Opponent recency"};
    EXPECT_EQ(book_contents(*book), expected);
    // The label and the topic key are separate: row 12 reads "Fealt evidence", while its user data
    // holds the key "fealt-source".
    EXPECT_EQ(book->contents()->itemData(12, Qt::UserRole).toString(), QStringLiteral("fealt-source"));

    // A marker's chapter made on the spot is listed once, however often it opens.
    const QString body = QStringLiteral("Adds the player to your circle.");
    const QString example = QStringLiteral("Example: Rowan");
    EXPECT_EQ(open_help_book(&host, QStringLiteral("Follow a player"), body, example), book);
    EXPECT_EQ(open_help_book(&host, QStringLiteral("Follow a player"), body, example), book);
    // Stops the test on a wrong count, since the next lines read the new row by its index. The 16
    // built-in chapters fill rows 0 to 15, so the marker's chapter is row 16 and the count is 17,
    // even after two openings.
    ASSERT_EQ(book->contents()->count(), expected.size() + 1);
    EXPECT_EQ(book->contents()->itemText(expected.size()), QStringLiteral("Follow a player"));
    EXPECT_EQ(book->contents()->currentIndex(), expected.size());
    EXPECT_EQ(book->reference()->text(), body);

    // An alias selects its chapter's entry and adds nothing.
    book->open_topic(QStringLiteral("Observation depths"), QStringLiteral("How deep the scouts look."));
    // The asked title differs from the entry it lands on: "Observation depths" selects "Spy
    // Reports" with the key "spies", and the count stays at 17.
    EXPECT_EQ(book->contents()->currentText(), QStringLiteral("Spy Reports"));
    EXPECT_EQ(book->topic(), "spies");
    EXPECT_EQ(book->contents()->count(), expected.size() + 1);

    // Choosing entries from the keyboard opens them; the marker's entry comes
    // back with the text and example it was opened with.
    book->contents()->setFocus();
    // Home and End pick the first and last rows. End reaches the marker's chapter only because it
    // was appended after the built-in ones.
    QTest::keyClick(book->contents(), Qt::Key_Home);
    EXPECT_EQ(book->topic(), "advisor");
    EXPECT_EQ(book->chapter_line()->text(), QStringLiteral("Matchup Advisor"));
    QTest::keyClick(book->contents(), Qt::Key_End);
    EXPECT_EQ(book->topic(), "Follow a player");
    // The chapter keeps the plain texts, the explanation on page 0 and the example on page 1. The
    // body label shows a story opening with the explanation after it, so the two are checked
    // separately.
    EXPECT_EQ(book->chapter().pages[0].text, body.toStdString());
    EXPECT_EQ(book->chapter().pages[1].text, example.toStdString());
    EXPECT_EQ(book->body()->text().toStdString(),
              "\u201cWhat does Follow a player mean?\u201d asked Mira. Derazaz opened his notebook.\n\n" +
                  body.toStdString());

    // Choosing the current entry again reopens it at its first page.
    book->show_page(2);
    // Picking the row that is already current does not change the index, so a signal for index
    // changes would stay silent. Going through the popup makes it a real choice by the user, which
    // a combo box reports even for the same row.
    book->contents()->showPopup();
    QAbstractItemView* list = book->contents()->view();
    // The popup may appear with a delay, and Return has to reach a list that is already showing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(book->page(), 0);
    EXPECT_EQ(book->topic(), "Follow a player");
    book->close();
}

TEST(HelpBook, PagesTurnHideTheReferenceAndCloseAtTheEnd) {
    QWidget host;
    host.resize(300, 200);
    host.show();
    HelpBook* book = open_help_book(&host, QStringLiteral("risk"));
    // isVisible() is also false for a part of a hidden window. With the book on screen, the checks
    // below speak about the reference text itself.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(book));
    EXPECT_EQ(book->page(), 0);
    EXPECT_EQ(book->page_caption()->text(), QStringLiteral("\u2014  1  \u2014"));
    EXPECT_EQ(book->headline()->text(), QStringLiteral("How much do we really know?"));
    EXPECT_FALSE(book->previous_button()->isEnabled());
    EXPECT_EQ(book->next_button()->text(), QStringLiteral("Turn the page \u2192"));
    EXPECT_EQ(book->body()->textFormat(), Qt::PlainText);
    EXPECT_EQ(book->reference()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(book->reference()->isVisible());

    QTest::mouseClick(book->reference_toggle(), Qt::LeftButton);
    EXPECT_TRUE(book->reference_toggle()->isChecked());
    EXPECT_TRUE(book->reference()->isVisible());
    EXPECT_EQ(book->reference()->text().toStdString(), book->chapter().pages[0].text);

    // Scrolls to the bottom first, so that the value 0 expected after the turn shows that a new
    // page starts at its top.
    book->scroll_area()->verticalScrollBar()->setValue(book->scroll_area()->verticalScrollBar()->maximum());
    QTest::mouseClick(book->next_button(), Qt::LeftButton);
    EXPECT_EQ(book->page(), 1);
    // Turning the page folds the reference away again, yet its text already follows the new page,
    // so opening it there shows page 1 and not page 0.
    EXPECT_FALSE(book->reference_toggle()->isChecked());
    EXPECT_FALSE(book->reference()->isVisible());
    EXPECT_EQ(book->reference()->text().toStdString(), book->chapter().pages[1].text);
    EXPECT_EQ(book->scroll_area()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(book->previous_button()->isEnabled());
    EXPECT_EQ(book->illustration()->scene(), QStringLiteral("derazaz"));

    QTest::mouseClick(book->previous_button(), Qt::LeftButton);
    EXPECT_EQ(book->page(), 0);
    // From page 0 two clicks reach page 2, the last one. There the button changes its label, and
    // the third click closes the book instead of turning further.
    QTest::mouseClick(book->next_button(), Qt::LeftButton);
    QTest::mouseClick(book->next_button(), Qt::LeftButton);
    EXPECT_EQ(book->page(), 2);
    EXPECT_EQ(book->next_button()->text(), QStringLiteral("Back to the app \u2713"));
    QTest::mouseClick(book->next_button(), Qt::LeftButton);
    EXPECT_FALSE(book->isVisible());
    // A book with a host is hidden by closing, not deleted, so the next opening finds the same
    // object.
    EXPECT_EQ(host_book(host), book);

    EXPECT_EQ(open_help_book(&host, QStringLiteral("risk")), book);
    EXPECT_TRUE(book->isVisible());
    // The book was closed on page 2; opening the same topic again starts over and gives the button
    // its first label back.
    EXPECT_EQ(book->page(), 0);
    EXPECT_EQ(book->next_button()->text(), QStringLiteral("Turn the page \u2192"));

    // "Close book" only hides it as well.
    QTest::mouseClick(book->close_button(), Qt::LeftButton);
    EXPECT_FALSE(book->isVisible());
    EXPECT_EQ(host_book(host), book);
}

TEST(HelpBook, PaperLaysOutByWidthAndFoldsWhenWide) {
    QWidget host;
    host.show();
    HelpBook* book = open_help_book(&host, QStringLiteral("advisor"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(book));
    BookPaper* paper = book->paper();
    EXPECT_EQ(paper->objectName(), QStringLiteral("paper"));
    // The paper needs a box layout, as its direction is what changes between the narrow and the
    // wide form.
    auto* box = qobject_cast<QBoxLayout*>(paper->layout());
    ASSERT_NE(box, nullptr);

    // Along the paper's top margin, where only the paper and its fold paint.
    const auto shade = [&](int x) {
        const QImage image = paper->grab().toImage();
        return qGray(image.pixel(x, 18));
    };

    paper->setFixedSize(700, 900);
    // Carries out the pending layout at once; otherwise the geometry checks could read positions
    // from the previous size.
    box->activate();
    EXPECT_EQ(box->direction(), QBoxLayout::TopToBottom);
    EXPECT_FALSE(paper->fold_x().has_value());
    EXPECT_LE(book->illustration()->geometry().bottom(), book->headline()->geometry().top());
    // Column 427 is where a fold would lie at the same share of the width as in the wide case: 488
    // / 800 = 0.61, and 0.61 * 700 = 427. Nearly the same grey at column 400 shows that none is
    // drawn.
    EXPECT_LE(std::abs(shade(427) - shade(400)), 3);
    // The picture above the words keeps to its least height.
    EXPECT_EQ(book->illustration()->height(), 250);

    paper->setFixedSize(800, 600);
    box->activate();
    EXPECT_EQ(box->direction(), QBoxLayout::LeftToRight);
    // An optional equals a plain number only when it holds one, so this also checks that the fold
    // exists.
    EXPECT_EQ(paper->fold_x(), 488);
    EXPECT_LE(book->illustration()->geometry().right(), book->headline()->geometry().left());
    // The fold is painted as a shadow: column 488 must be more than 10 grey levels darker than the
    // paper 18 pixels to its left.
    EXPECT_GT(shade(470) - shade(488), 10);
    EXPECT_GT(book->illustration()->height(), 250);
    book->close();
}

TEST(HelpBook, StoryPicturesComeFromTheAssetsAndMayBeMissing) {
    StoryIllustration illustration;
    EXPECT_EQ(illustration.minimumSize(), QSize(240, 250));
    EXPECT_EQ(illustration.sizeHint(), QSize(600, 400));
    illustration.resize(600, 300);
    // Counts the pixels that the widget itself paints. The image starts fully transparent, and the
    // empty render flags leave out the window background and children, so whatever is not
    // transparent afterwards belongs to the picture.
    const auto drawn_pixels = [&] {
        QImage image(illustration.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        illustration.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) != 0 ? 1 : 0;
        }
        return drawn;
    };
    for (const std::string_view scene : help::book::STORY_SCENES) {
        // A string_view need not end in a zero byte, so its length is passed along.
        const QString name = QString::fromUtf8(scene.data(), static_cast<qsizetype>(scene.size()));
        SCOPED_TRACE(name.toStdString());
        illustration.set_scene(name);
        EXPECT_EQ(illustration.accessibleName(), QStringLiteral("Story illustration: ") + name);
        EXPECT_EQ(illustration.picture().size(), QSize(1200, 800));
    }
    // Fitted and centred: 450 x 300 in the middle of 600 x 300.
    EXPECT_EQ(drawn_pixels(), 450 * 300);

    illustration.set_scene(QStringLiteral("nowhere"));
    // An unknown scene is no error: the picture becomes null, the accessible name still follows
    // the request, and nothing of the previous scene stays painted.
    EXPECT_TRUE(illustration.picture().isNull());
    EXPECT_EQ(illustration.accessibleName(), QStringLiteral("Story illustration: nowhere"));
    EXPECT_EQ(drawn_pixels(), 0);
}

TEST(HelpBook, EveryWindowHasItsOwnBookAndTheCanvasUsesItsView) {
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    HelpBook* one = open_help_book(&first, QStringLiteral("wheel"));
    HelpBook* two = open_help_book(&second, QStringLiteral("cards"));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    EXPECT_EQ(one->parentWidget(), &first);
    EXPECT_EQ(two->parentWidget(), &second);
    EXPECT_TRUE(one->isWindow());
    // Opening from the first window moves only that window's book; the second one keeps its topic,
    // as the next two lines check.
    EXPECT_EQ(open_help_book(&first, QStringLiteral("risk")), one);
    EXPECT_EQ(one->topic(), "risk");
    EXPECT_EQ(two->topic(), "cards");
    one->close();
    two->close();

    // Without an anchor one window-less book serves, and closing ends it.
    QPointer<HelpBook> loose = open_help_book(nullptr, QStringLiteral("Anything at all"));
    ASSERT_FALSE(loose.isNull());
    EXPECT_EQ(loose->parentWidget(), nullptr);
    EXPECT_EQ(open_help_book(nullptr, QStringLiteral("risk")), loose.data());
    EXPECT_EQ(loose->topic(), "risk");
    loose->close();
    // The deletion may come only after control returns to the event loop, so the test waits while
    // events are processed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loose.isNull(); }, 5000));

    QMainWindow window;
    auto* design = new QWidget;
    auto* row = new QHBoxLayout(design);
    auto* marker = new HelpButton(QStringLiteral("Risk Acceptance"), QStringLiteral("How much evidence you need."));
    row->addWidget(marker);
    window.setCentralWidget(new AspectCanvas(design));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Triggers the button directly, with no need to map a mouse position through the scaled
    // canvas.
    marker->click();
    HelpBook* book = host_book(window);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(marker->last_book(), book);
    EXPECT_TRUE(book->isWindow());
    // The marker lives inside the graphics scene, but its book must not: it has no proxy and hangs
    // on the main window.
    EXPECT_EQ(book->graphicsProxyWidget(), nullptr);
    EXPECT_EQ(book->topic(), "risk");
    EXPECT_EQ(book->contents()->currentText(), QStringLiteral("Risk Acceptance"));
    book->close();
}

TEST(HelpBook, ScreensSizeAndCentreOnTheHostScreen) {
    if (!book_screens()) GTEST_SKIP() << "needs the four offscreen screens";
    struct Case {
        QPoint at;
        QSize size;
    };
    // Each case gives the top left corner of a screen and the book size expected there. The same
    // topic is opened each time, so the screen is what makes the sizes differ.
    for (const Case& c : std::vector<Case>{{{1920, 0}, {1120, 672}}, {{3200, 0}, {992, 552}}, {{0, 0}, {1120, 700}}}) {
        QScreen* screen = QGuiApplication::screenAt(c.at + QPoint(50, 50));
        ASSERT_NE(screen, nullptr);
        SCOPED_TRACE(screen->name().toStdString());
        // A new host for each screen means a new book too, so no size or position carries over
        // from the case before.
        QWidget host;
        host.setScreen(screen);
        host.setGeometry(QRect(c.at + QPoint(40, 40), QSize(300, 200)));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        HelpBook* book = open_help_book(&host, QStringLiteral("alchemy"));
        EXPECT_EQ(book->size(), c.size);
        // The host sits 40 pixels from the screen's corner, so a book centred on its host instead
        // of on the screen's available area would fail here.
        EXPECT_EQ(book->geometry().center(), screen->availableGeometry().center());
        book->close();
    }
}

}  // namespace
}  // namespace lorvane::ui
