/*
 * Drives help cards, help markers and per-widget help objects with real Qt events on shown
 * windows. A widget is first explained, which gives it one help object that can be looked up
 * again, and a marker can then be placed beside it where its layout allows. The small send helpers
 * deliver enter, leave and tool tip events straight to a widget, so the checks do not depend on
 * where the pointer is. The hover check runs the event loop because the card comes up after a
 * delay, while leave, Escape and click are checked straight after the event.
 */
#include "ui/widgets/help_controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "ui/canvas/aspect_canvas.h"

namespace lorvane::ui {
namespace {

void send_enter_to(QWidget& widget) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&widget, &enter);
}

void send_leave_to(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

// A new event starts out accepted and sendEvent returns only after delivery, so false here means
// that a handler ignored the event.
bool send_tool_tip_to(QWidget& widget) {
    QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), widget.mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(&widget, &help);
    return help.isAccepted();
}

TEST(HelpControls, PresentSizesTheCardByTheBody) {
    QWidget anchor;
    anchor.resize(40, 30);
    anchor.show();
    HelpPopup popup;
    // 651 characters of body are the shortest that get the wide card of 460; the next call with
    // 650 falls back to 340.
    popup.present(QStringLiteral("Title"), QString(651, QLatin1Char('a')), QString(), anchor);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(popup.isWindow());
    EXPECT_EQ(popup.width(), 460);
    // The example brings the text to 654 characters and the card still turns narrow, so only the
    // body counts towards the width. The same popup is presented again without being hidden first.
    popup.present(QStringLiteral("Title"), QString(650, QLatin1Char('a')), QStringLiteral("e.g."), anchor);
    EXPECT_EQ(popup.width(), 340);
}

TEST(HelpControls, MarkerHoverDelayEscapeAndBook) {
    QMainWindow host;
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    auto* marker = new HelpButton(QStringLiteral("Topic"), QStringLiteral("Body"), QString(), central);
    row->addWidget(marker);
    host.setCentralWidget(central);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_EQ(marker->accessibleName(), QStringLiteral("Help: Topic"));
    // The description is the body, a space and the example. The space stays when there is no
    // example, as here, and "two" with "ex" gives "two ex" further down.
    EXPECT_EQ(marker->accessibleDescription(), QStringLiteral("Body "));

    send_enter_to(*marker);
    // The pointer leaves after 100 ms, before the card is due. The further 300 ms give a delay
    // that was not cancelled the time to run out and show the card by mistake.
    QTest::qWait(100);
    send_leave_to(*marker);
    QTest::qWait(300);
    EXPECT_FALSE(marker->popup()->isVisible());

    send_enter_to(*marker);
    EXPECT_TRUE(QTest::qWaitFor([&] { return marker->popup()->isVisible(); }, 2000));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Key events are created accepted, so the flag is cleared first; only then does isAccepted()
    // prove that the marker used the key.
    escape.ignore();
    QApplication::sendEvent(marker, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(marker->popup()->isVisible());

    marker->click();
    QWidget* book = marker->last_book();
    ASSERT_NE(book, nullptr);
    // The book belongs to the main window, not to the central widget that holds the marker.
    EXPECT_EQ(book->parentWidget(), &host);
    EXPECT_EQ(book->objectName(), QStringLiteral("helpBook"));
    EXPECT_EQ(book->size(), QSize(768, 700));
    // A second click must come back to the same book instead of building another one.
    marker->click();
    EXPECT_EQ(marker->last_book(), book);
}

TEST(HelpControls, MarkerOnTheCanvasOpensTheHostWindowsBook) {
    QMainWindow host;
    auto* design = new QWidget;
    auto* row = new QHBoxLayout(design);
    auto* marker = new HelpButton(QStringLiteral("Topic"), QStringLiteral("Body"), QStringLiteral("Example"));
    row->addWidget(marker);
    // The marker sits in a widget that is handed to the canvas, so the book's parent has to be
    // found through the canvas: it is the main window around it, not the design widget.
    host.setCentralWidget(new AspectCanvas(design));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    marker->open_book();
    ASSERT_NE(marker->last_book(), nullptr);
    EXPECT_EQ(marker->last_book()->parentWidget(), &host);
}

TEST(HelpControls, ExplainKeepsOneHelpAndToolTipsShowTheCard) {
    QWidget widget;
    widget.resize(50, 20);
    widget.show();
    explain(widget, QStringLiteral("First"), QStringLiteral("one"));
    // Explaining a widget again replaces title, body and example in the one help object; a second
    // object would show up in the child count below.
    explain(widget, QStringLiteral("Second"), QStringLiteral("two"), QStringLiteral("ex"));
    EXPECT_EQ(widget.findChildren<ContextHelp*>().size(), 1);
    ContextHelp* help = context_help(widget);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->title(), QStringLiteral("Second"));
    EXPECT_EQ(help->body(), QStringLiteral("two"));
    EXPECT_EQ(help->example(), QStringLiteral("ex"));
    EXPECT_EQ(widget.accessibleDescription(), QStringLiteral("two ex"));

    QWidget plain;
    plain.resize(50, 20);
    plain.show();
    auto* own = new ContextHelp(plain, QStringLiteral("Plain"));
    EXPECT_FALSE(send_tool_tip_to(plain));  // nothing to show: the event passes on
    EXPECT_FALSE(own->popup()->isVisible());
    // The tool tip is set after the help object was built, and the event that was passed on a
    // moment ago is now accepted. The text is therefore looked up when the card is asked for, not
    // kept from construction.
    plain.setToolTip(QStringLiteral("new"));
    EXPECT_TRUE(send_tool_tip_to(plain));
    EXPECT_TRUE(own->popup()->isVisible());
    // The card takes the place of Qt's own tool tip, so the two must not show together.
    EXPECT_FALSE(QToolTip::isVisible());
    const QList<QLabel*> labels = own->popup()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[1]->text(), QStringLiteral("new"));
    // Plain text keeps markup in a tool tip from being interpreted.
    EXPECT_EQ(labels[1]->textFormat(), Qt::PlainText);
    send_leave_to(plain);
    EXPECT_FALSE(own->popup()->isVisible());
}

TEST(HelpControls, MarkersGoBesideWidgetsInRowsAndGrids) {
    QWidget parent_row;
    auto* row = new QHBoxLayout(&parent_row);
    auto* nested = new QHBoxLayout;
    // The labels sit in a layout inside the row, so the marker is only placed right if the search
    // goes down into nested layouts. It goes in at index 1 and moves the second label from 1 to 2.
    row->addLayout(nested);
    auto* first = new QLabel(QStringLiteral("a"));
    auto* second = new QLabel(QStringLiteral("b"));
    nested->addWidget(first);
    nested->addWidget(second);
    explain(*first, QStringLiteral("A"), QStringLiteral("about a"));
    HelpButton* marker = add_help_marker(*first);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(nested->indexOf(marker), 1);
    EXPECT_EQ(nested->indexOf(second), 2);
    EXPECT_EQ(help_marker(*first), marker);
    EXPECT_EQ(add_help_marker(*first), nullptr);  // a second call adds none

    QWidget parent_grid;
    auto* grid = new QGridLayout(&parent_grid);
    auto* cell = new QLabel(QStringLiteral("cell"));
    grid->addWidget(cell, 1, 2, 1, 2);
    explain(*cell, QStringLiteral("Cell"), QStringLiteral("about the cell"));
    HelpButton* grid_marker = add_help_marker(*cell);
    ASSERT_NE(grid_marker, nullptr);
    // In a grid the label and its marker move into a wrapper widget, which takes over the label's
    // cell with its span: row 1, column 2, one row high and two columns wide.
    QWidget* wrapper = cell->parentWidget();
    ASSERT_NE(wrapper, &parent_grid);
    int r = 0, c = 0, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(wrapper), &r, &c, &rs, &cs);
    EXPECT_EQ(std::make_tuple(r, c, rs, cs), std::make_tuple(1, 2, 1, 2));
    auto* wrap = qobject_cast<QHBoxLayout*>(wrapper->layout());
    ASSERT_NE(wrap, nullptr);
    EXPECT_EQ(wrap->indexOf(cell), 0);
    EXPECT_EQ(wrap->indexOf(grid_marker), 1);
    EXPECT_EQ(wrap->spacing(), 5);

    // Places that get no marker: a vertical box, a form layout, and a row whose widget carries the
    // suppressHelpMarker property. Each function builds its layout in the given parent, which then
    // owns the widget.
    struct NoMarkerCase {
        const char* name;
        std::function<QWidget*(QWidget&)> place;
    };
    const std::vector<NoMarkerCase> cases = {
        {"vertical box", [](QWidget& parent) {
             auto* column = new QVBoxLayout(&parent);
             auto* w = new QLabel(QStringLiteral("v"));
             column->addWidget(w);
             return static_cast<QWidget*>(w);
         }},
        {"form layout", [](QWidget& parent) {
             auto* form = new QFormLayout(&parent);
             auto* w = new QLabel(QStringLiteral("f"));
             form->addRow(QStringLiteral("Label"), w);
             return static_cast<QWidget*>(w);
         }},
        {"suppressed", [](QWidget& parent) {
             auto* line = new QHBoxLayout(&parent);
             auto* w = new QLabel(QStringLiteral("s"));
             w->setProperty("suppressHelpMarker", true);
             line->addWidget(w);
             return static_cast<QWidget*>(w);
         }},
    };
    for (const auto& c : cases) {
        QWidget parent;
        QWidget* w = c.place(parent);
        explain(*w, QStringLiteral("T"), QStringLiteral("B"));
        EXPECT_EQ(add_help_marker(*w), nullptr) << c.name;
        // The null result alone would not show a marker that was created and left behind in the
        // parent.
        EXPECT_TRUE(parent.findChildren<HelpButton*>().isEmpty()) << c.name;
    }
}

TEST(HelpControls, StyleExistingTooltipsTitlesPlainToolTips) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    // In a button's text "&&" stands for one visible ampersand, so the title reads "Save & quit".
    auto* button = new QPushButton(QStringLiteral("Save && quit"));
    auto* label = new QLabel(QStringLiteral("shown"));
    label->setAccessibleName(QStringLiteral("Named label"));
    auto* frame = new QFrame;
    auto* list = new QListWidget;
    auto* marker = new HelpButton(QStringLiteral("M"), QStringLiteral("m"));
    for (QWidget* w : std::initializer_list<QWidget*>{button, label, frame, list, marker}) {
        w->setToolTip(QStringLiteral("tip"));
        layout->addWidget(w);
    }
    style_existing_tooltips(root);
    ASSERT_NE(context_help(*button), nullptr);
    EXPECT_EQ(context_help(*button)->title(), QStringLiteral("Save & quit"));
    EXPECT_EQ(context_help(*label)->title(), QStringLiteral("Named label"));
    // The accessible name wins over the label's own text, and a frame with neither falls back to
    // "Details".
    EXPECT_EQ(context_help(*frame)->title(), QStringLiteral("Details"));
    // The body stays empty although the tool tip is set, because the card reads the tool tip when
    // it is shown.
    EXPECT_TRUE(context_help(*frame)->body().isEmpty());
    EXPECT_EQ(context_help(*list), nullptr);
    EXPECT_EQ(context_help(*marker), nullptr);
}

}  // namespace
}  // namespace lorvane::ui
