// The application's drop-down guard with real combo boxes, a themed picker
// with its own framed popup, generic popup windows and the scaled canvas.
#include "ui/canvas/dropdown_toggle_guard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QtGui/private/qguiapplication_p.h>

#include <gtest/gtest.h>

#include "ui/canvas/aspect_canvas.h"
#include "ui/support/application_state.h"

namespace lorvane::ui {
namespace {

// A drop-down that shows its own framed popup window, as the themed ones do.
class FramedGuardPicker : public QComboBox, public FramedPopupPicker {
public:
    using QComboBox::QComboBox;
    // Stays null until the first showPopup, so framed_popup returns null for a picker that was
    // never opened. The picker is its parent and deletes it.
    QFrame* frame = nullptr;

    [[nodiscard]] QWidget* framed_popup() const override { return frame; }
    // Replaces the combo box's own list: the base showPopup is not called, so what opens is this
    // frame. A second call moves and shows the same frame again.
    void showPopup() override {
        if (frame == nullptr) {
            frame = new QFrame(this, Qt::Popup);
            frame->resize(250, 300);
        }
        // A popup is a window of its own, so it needs a global position: the picker's bottom left
        // corner.
        frame->move(mapToGlobal(QPoint(0, height())));
        frame->show();
    }
    void hidePopup() override {
        if (frame != nullptr) frame->hide();
    }
};

// Counts the presses, releases and keys that reach a widget.
class GuardEventCounter : public QObject {
public:
    int presses = 0;
    int releases = 0;
    int keys = 0;
    // Moves sent from inside the program with no button held; the pointer's real motion over the
    // test window is left out.
    int moves = 0;
    QPoint last_move;

protected:
    // Sees an event only if nothing ahead of the widget's own filters took it, so a count of zero
    // means that it was withheld. Returning false lets the widget handle what was counted.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress: ++presses; break;
            case QEvent::MouseButtonRelease: ++releases; break;
            case QEvent::KeyPress: ++keys; break;
            case QEvent::MouseMove: {
                const auto* move = static_cast<QMouseEvent*>(event);
                // Events from the window system are spontaneous and those passed to sendEvent are
                // not. Without this check a pointer resting over the window could disturb the
                // count.
                if (!event->spontaneous() && move->buttons() == Qt::NoButton) {
                    ++moves;
                    last_move = move->position().toPoint();
                }
                break;
            }
            default: break;
        }
        return false;
    }
};

// Delivers the event synchronously through the application's filters, so the effect can be checked
// on return. A new event starts accepted: true means that nobody ignored it, not that the receiver
// handled it.
bool guard_send_mouse(QWidget* receiver, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::LeftButton) {
    // The held buttons describe the state after the event: a left press reports LeftButton, its
    // release reports none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(local), QPointF(receiver->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
    return event.isAccepted();
}

// Gives null both for a picker without a popup and for one whose popup is hidden, so a comparison
// with nullptr reads as "closed".
QWidget* shown_popup(QComboBox* picker) {
    QWidget* popup = picker_popup(picker);
    return popup != nullptr && popup->isVisible() ? popup : nullptr;
}

// The order of the members counts: top is built before the widgets that take it as parent, and it
// deletes them when the panel ends. The guard is installed before any of them exists.
struct GuardPanel {
    DropdownToggleGuard* guard = install_dropdown_toggle_guard();
    QWidget top;
    QComboBox* plain = new QComboBox(&top);
    FramedGuardPicker* framed = new FramedGuardPicker(&top);
    QLineEdit* edit = new QLineEdit(&top);
    QWidget* outside = new QWidget(&top);
    // A window away from every popup of the panel.
    QWidget far;

    GuardPanel() {
        auto* layout = new QVBoxLayout(&top);
        for (QComboBox* box : {plain, static_cast<QComboBox*>(framed)}) {
            box->addItems({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
            layout->addWidget(box);
        }
        layout->addWidget(edit);
        outside->setMinimumHeight(100);
        layout->addWidget(outside);
        top.move(50, 50);
        top.resize(300, 300);
        top.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&top));
        // The panel is asked to cover 50 to 350 both ways and its popups open near it, so a press
        // at 900, 600 lands on none of them.
        far.setGeometry(900, 600, 100, 100);
        far.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&far));
    }
    // Runs before the members are destroyed, so popups that a test left open are closed while
    // their pickers still exist.
    ~GuardPanel() { guard->close_all(); }
};

TEST(DropdownToggleGuard, ASecondClickOnTheFaceClosesTheListForGood) {
    GuardPanel panel;
    GuardEventCounter counter;
    panel.plain->installEventFilter(&counter);
    panel.plain->showPopup();
    ASSERT_NE(shown_popup(panel.plain), nullptr);

    const QPoint face = panel.plain->rect().center();
    // A press that reached the combo box would open the list again. The guard therefore has to
    // close the list and keep the press, which the counter confirms below.
    EXPECT_TRUE(guard_send_mouse(panel.plain, QEvent::MouseButtonPress, face));
    EXPECT_EQ(shown_popup(panel.plain), nullptr);
    // Asking before the release does not let it through: the release sent next is still withheld
    // from the box, and the answer turns false after that.
    EXPECT_TRUE(panel.guard->consume_release());
    EXPECT_TRUE(guard_send_mouse(panel.plain, QEvent::MouseButtonRelease, face));
    EXPECT_FALSE(panel.guard->consume_release());
    EXPECT_EQ(counter.presses, 0);
    EXPECT_EQ(counter.releases, 0);
    // Runs whatever was queued meanwhile, so a delayed reopening would be caught too.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown_popup(panel.plain), nullptr);
}

TEST(DropdownToggleGuard, LetsAPressOnAnItemChooseIt) {
    GuardPanel panel;
    panel.plain->showPopup();
    QAbstractItemView* view = panel.plain->view();
    ASSERT_NE(shown_popup(panel.plain), nullptr);
    // visualRect answers in the viewport's coordinates, which is why both events go to the
    // viewport and not to the view.
    const QPoint item = view->visualRect(view->model()->index(2, 0)).center();
    guard_send_mouse(view->viewport(), QEvent::MouseButtonPress, item);
    // The press makes row 2 current in the view but must leave the list open, since the combo box
    // takes the choice on the release.
    EXPECT_NE(shown_popup(panel.plain), nullptr);
    EXPECT_EQ(view->currentIndex().row(), 2);
    // A combo box may ignore a release that comes within the double-click interval of its list
    // opening, so the test waits past it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    guard_send_mouse(view->viewport(), QEvent::MouseButtonRelease, item);
    EXPECT_EQ(panel.plain->currentIndex(), 2);
    EXPECT_EQ(shown_popup(panel.plain), nullptr);
}

TEST(DropdownToggleGuard, ClosesAFramedPickerOnAPressOutsideOrARightPressOnItsFace) {
    GuardPanel panel;
    panel.framed->showPopup();
    ASSERT_NE(shown_popup(panel.framed), nullptr);
    guard_send_mouse(&panel.far, QEvent::MouseButtonPress, panel.far.rect().center());
    EXPECT_EQ(shown_popup(panel.framed), nullptr);

    GuardEventCounter counter;
    panel.framed->installEventFilter(&counter);
    panel.framed->showPopup();
    ASSERT_NE(shown_popup(panel.framed), nullptr);
    // Unlike a left press, a right press closes the popup and still reaches the picker: the
    // counter sees it, and no release is withheld afterwards.
    guard_send_mouse(panel.framed, QEvent::MouseButtonPress, panel.framed->rect().center(), Qt::RightButton);
    EXPECT_EQ(shown_popup(panel.framed), nullptr);
    EXPECT_EQ(counter.presses, 1);
    EXPECT_FALSE(panel.guard->consume_release());
}

TEST(DropdownToggleGuard, KeepsAPopupOpenWhileItsOwnPickerIsUsed) {
    GuardPanel panel;
    QFrame popup(nullptr, Qt::Popup);
    popup.setGeometry(100, 100, 300, 200);
    auto* inner = new FramedGuardPicker(&popup);
    inner->addItems({QStringLiteral("One"), QStringLiteral("Two")});
    inner->setGeometry(10, 10, 150, 30);
    popup.show();
    inner->showPopup();
    ASSERT_TRUE(popup.isVisible());
    ASSERT_NE(shown_popup(inner), nullptr);

    // Inside the picker's frame, below the generic popup.
    QWidget* frame = inner->frame;
    // The popup covers y 100 to 299. The inner picker sits at 10, 10 in it and is 30 high, so its
    // frame opens at 110, 140 and covers x 110 to 359 and y 140 to 439. The global point 150, 380
    // is thus inside the frame, at 40, 240, and below the popup.
    const QPoint below = frame->mapFromGlobal(QPoint(150, 380));
    ASSERT_TRUE(frame->rect().contains(below));
    ASSERT_FALSE(popup.geometry().contains(QPoint(150, 380)));
    // Judged by the popup's rectangle alone this press would be outside and close it. It has to
    // count as inside because the frame belongs to a picker within the popup.
    guard_send_mouse(frame, QEvent::MouseButtonPress, below);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_NE(shown_popup(inner), nullptr);

    guard_send_mouse(&panel.far, QEvent::MouseButtonPress, panel.far.rect().center());
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(shown_popup(inner), nullptr);
}

TEST(DropdownToggleGuard, EscapeClosesEverythingOrReachesTheFocusedEdit) {
    GuardPanel panel;
    GuardEventCounter counter;
    panel.edit->installEventFilter(&counter);
    panel.plain->showPopup();
    panel.framed->showPopup();
    ASSERT_NE(shown_popup(panel.plain), nullptr);
    ASSERT_NE(shown_popup(panel.framed), nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // One Escape closes both popups and is used up by that, so the focused edit does not see it.
    QApplication::sendEvent(panel.edit, &escape);
    EXPECT_EQ(shown_popup(panel.plain), nullptr);
    EXPECT_EQ(shown_popup(panel.framed), nullptr);
    EXPECT_EQ(counter.keys, 0);

    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // With nothing left to close, the same key has to go through to the edit.
    QApplication::sendEvent(panel.edit, &again);
    EXPECT_EQ(counter.keys, 1);
}

TEST(DropdownToggleGuard, LeavingTheApplicationClosesEverything) {
    GuardPanel panel;
    panel.plain->showPopup();
    // Closes the list and leaves a release still to be withheld, the state that the change to
    // inactive must clear.
    guard_send_mouse(panel.plain, QEvent::MouseButtonPress, panel.plain->rect().center());
    ASSERT_TRUE(panel.guard->consume_release());
    panel.plain->showPopup();
    panel.framed->showPopup();
    ASSERT_NE(shown_popup(panel.plain), nullptr);
    // The release may never arrive once the application is left. If the guard still waited for it,
    // the release of a later, unrelated click would be lost.
    test::set_application_state(Qt::ApplicationInactive);
    EXPECT_EQ(shown_popup(panel.plain), nullptr);
    EXPECT_EQ(shown_popup(panel.framed), nullptr);
    EXPECT_FALSE(panel.guard->consume_release());
    // The state belongs to the whole process, so it is put back for the tests that follow.
    test::set_application_state(Qt::ApplicationActive);
    EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
}

TEST(DropdownToggleGuard, RefreshesTheHoverOfTheCanvasOnceAfterTheRelease) {
    install_dropdown_toggle_guard();
    QMainWindow host;
    auto* design = new QWidget;
    auto* canvas = new AspectCanvas(design, &host);
    host.setCentralWidget(canvas);
    auto* box = new QComboBox(design);
    box->addItems({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    box->setGeometry(100, 100, 200, 30);
    host.resize(1280, 720);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QCoreApplication::processEvents();
    GuardEventCounter counter;
    canvas->viewport()->installEventFilter(&counter);

    box->showPopup();
    ASSERT_NE(shown_popup(box), nullptr);
    // Events passed to sendEvent do not update Qt's record of the held buttons, so it is set by
    // hand to pretend that the button is still down while the list closes.
    QGuiApplicationPrivate::mouse_buttons = Qt::LeftButton;
    box->hidePopup();
    // Two rounds, so that work queued during the first one runs as well before the count is
    // checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.moves, 0);

    // Cleared before the release is sent, so that the refresh finds no button held, and so that no
    // later test inherits a pressed one.
    QGuiApplicationPrivate::mouse_buttons = Qt::NoButton;
    const QPoint release(400, 300);
    guard_send_mouse(canvas->viewport(), QEvent::MouseButtonRelease, release);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.moves > 0; }, 2000));
    // The wait ends at the first move; this further round gives a duplicate the chance to show up.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.moves, 1);
    EXPECT_EQ(counter.last_move, release);
}

}  // namespace
}  // namespace lorvane::ui
