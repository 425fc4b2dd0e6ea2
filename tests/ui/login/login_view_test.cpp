// The sign-in dialog's layout, texts, keyboard use and accessibility, on a
// dialog of a profile without a saved session.
#include <QCheckBox>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/login/login_kit.h"
#include "ui/advisor/advisor_hero.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

using test_kit::LoginWorld;
using test_kit::text_of;

// The brace lists in the tests fill these fields by position, in the order QMargins uses, with the
// layout's spacing last. {34, 32, 34, 30, 16} therefore means 34 left, 32 top, 34 right, 30 bottom
// and 16 between items. Reordering the fields would compile and silently change what each
// expectation checks.
struct LoginLayoutBox {
    int left;
    int top;
    int right;
    int bottom;
    int spacing;
};

// Compares one layout's contents margins and spacing. Each mismatch is a separate non-fatal
// failure, and the trace adds the given name, since all calls share these lines.
void expect_box(const QLayout* layout, LoginLayoutBox box, const char* what) {
    SCOPED_TRACE(what);
    // A fatal assertion leaves only this helper, which has to return void for it. The calling test
    // carries on with its next check.
    ASSERT_NE(layout, nullptr);
    const QMargins margins = layout->contentsMargins();
    EXPECT_EQ(margins.left(), box.left);
    EXPECT_EQ(margins.top(), box.top);
    EXPECT_EQ(margins.right(), box.right);
    EXPECT_EQ(margins.bottom(), box.bottom);
    EXPECT_EQ(layout->spacing(), box.spacing);
}

// The labels below a widget, in layout order, as "objectName: text".
std::vector<std::string> labels_of(const QWidget* widget) {
    std::vector<std::string> out;
    // The order is that of the widget's child list, so the expected lists depend on the order in
    // which labels were parented. Labels inside nested widgets are not found, which is why each
    // panel is read by a call of its own.
    for (const QLabel* label : widget->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // A label that shows a pixmap has an empty text, so pictures drop out of the list.
        if (label->text().isEmpty()) continue;
        // Plain text keeps markup in a string from being interpreted. A label with another format
        // is reported but still listed, so the caller's comparison also runs.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << text_of(label->text());
        out.push_back(text_of(label->objectName()) + ": " + text_of(label->text()));
    }
    return out;
}

// The next widget of the focus chain that Tab can reach while the dialog is
// shown as it is now.
QWidget* next_tab_stop(QWidget* from) {
    // The focus chain is a ring, so the walk ends when it is back at the starting widget, which is
    // itself never returned.
    for (QWidget* next = from->nextInFocusChain(); next != from; next = next->nextInFocusChain()) {
        // Widgets that take focus by click alone lack the TabFocus bit and are passed over.
        // isVisibleTo() asks about hiding below the window, so a field in a hidden panel is
        // skipped even though the field itself was not hidden.
        if ((next->focusPolicy() & Qt::TabFocus) != 0 && next->isVisibleTo(from->window()) && next->isEnabled()) {
            return next;
        }
    }
    return nullptr;
}

// A click on the box's indicator (its left end).
void click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

// Reads the dialog as built, without opening it, so these checks need no exposed or active window.
TEST(LoginView, LayoutTextsAndStyleNames) {
    LoginWorld world;
    const auto login = world.make();
    // "Lorvane · Sign in" with U+00B7 between single blanks.
    EXPECT_EQ(text_of(login->windowTitle()), "Lorvane \xC2\xB7 Sign in");
    EXPECT_FALSE(login->windowIcon().isNull()) << "lorvane_mark.png";
    EXPECT_EQ(login->minimumSize(), QSize(560, 480));
    // styleSheet() returns only what was set on this widget, so a sheet set on the application
    // alone would not pass.
    EXPECT_EQ(login->styleSheet(), application_style_sheet());

    expect_box(login->layout(), {34, 32, 34, 30, 16}, "dialog");
    AdvisorHero* hero = login->hero();
    EXPECT_EQ(hero->objectName(), "advisorHero");
    EXPECT_EQ(hero->asset(), "login_splash.jpg");
    EXPECT_EQ(hero->minimumHeight(), 220);
    expect_box(hero->layout(), {22, 18, 24, 18, 18}, "hero row");
    // Fatal, because itemAt(1) would be null in a shorter row and is dereferenced next.
    ASSERT_EQ(hero->layout()->count(), 2);
    // If the second item were a widget instead of a nested layout, layout() would return null and
    // expect_box would report it.
    expect_box(hero->layout()->itemAt(1)->layout(), {0, 0, 0, 0, 5}, "text column");
    expect_box(login->security_panel()->layout(), {16, 14, 16, 14, 5}, "security panel");
    expect_box(login->server_panel()->layout(), {12, 10, 12, 10, 5}, "server panel");
    expect_box(login->points_panel()->layout(), {12, 10, 12, 10, 8}, "points panel");

    // Two blanks on each side of U+00B7.
    EXPECT_EQ(labels_of(hero), (std::vector<std::string>{
                                   "brandMark: LORVANE  \xC2\xB7  COMPETITIVE INTELLIGENCE",
                                   "title: Your next expedition starts here.",
                                   "muted: Battle.net authentication stays in your browser. Lorvane receives only "
                                   "its own signed session token.",
                               }));
    EXPECT_EQ(text_of(login->security_panel()->objectName()), "artPanel");
    EXPECT_EQ(labels_of(login->security_panel()),
              (std::vector<std::string>{"eyebrow: SECURE AUTHENTICATION",
                                        "muted: Battle.net opens in your browser. Lorvane receives only its own "
                                        "signed session token after Blizzard approves the login."}));
    EXPECT_EQ(text_of(login->advanced_settings()->text()), "Advanced connection settings");
    EXPECT_EQ(text_of(login->server_panel()->objectName()), "toolbar");
    EXPECT_EQ(labels_of(login->server_panel()), (std::vector<std::string>{"eyebrow: SERVER ENDPOINT"}));
    EXPECT_EQ(text_of(login->server_field()->text()), world.origin());
    EXPECT_EQ(text_of(login->points_panel()->objectName()), "artPanel");
    EXPECT_EQ(labels_of(login->points_panel()),
              (std::vector<std::string>{"accountPill: Battle.net secure", "accountPill: Meta-aware advisor",
                                        "accountPill: Local capture"}));
    EXPECT_EQ(text_of(login->message_label()->objectName()), "muted");
    EXPECT_EQ(text_of(login->message_label()->text()), "Sign in with Battle.net to open your workspace.");
    // This label is in none of the lists read through labels_of, so its wrapping and text format
    // are checked directly.
    EXPECT_TRUE(login->message_label()->wordWrap());
    EXPECT_EQ(login->message_label()->textFormat(), Qt::PlainText);

    QPushButton* button = login->sign_in_button();
    EXPECT_EQ(text_of(button->text()), "Continue with Battle.net");
    EXPECT_EQ(button->objectName(), "primary");
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button->minimumHeight(), 42);
    EXPECT_TRUE(button->isDefault());

    // The crest: fixed, centred, the art fitted into 150 × 150.
    QLabel* crest = login->crest();
    EXPECT_EQ(crest->minimumSize(), QSize(160, 160));
    EXPECT_EQ(crest->maximumSize(), QSize(160, 160));
    EXPECT_EQ(crest->alignment(), Qt::AlignCenter);
    const QPixmap art = crest->pixmap();
    // A null pixmap measures 0 by 0 and would satisfy both upper bounds below.
    ASSERT_FALSE(art.isNull());
    EXPECT_LE(art.width(), 150);
    EXPECT_LE(art.height(), 150);
    // Fitting with the aspect ratio kept makes at least one side reach the limit: art of 300 × 200
    // becomes 150 × 100. Art left smaller than the box fails here.
    EXPECT_TRUE(art.width() == 150 || art.height() == 150) << art.width() << "x" << art.height();
}

TEST(LoginView, WithoutItsImagesTheDialogStillOpens) {
    LoginWorld world;
    const lorvane::test::TempDir empty;
    // Set before make(), so the dialog is built against the empty directory. The directory is
    // declared before the dialog and so outlives it.
    world.assets_root = empty.path();
    const auto login = world.make();
    EXPECT_TRUE(login->crest()->pixmap().isNull());
    EXPECT_TRUE(login->hero()->art().isNull());
    EXPECT_TRUE(login->windowIcon().isNull());
    test_kit::open(*login, world);
    EXPECT_TRUE(login->isVisible());
}

TEST(LoginView, ServerPanelFollowsTheCheckBoxInEveryState) {
    LoginWorld world;
    const auto login = world.make();
    test_kit::open(*login, world);
    QCheckBox* box = login->advanced_settings();
    EXPECT_TRUE(login->server_panel()->isHidden());
    // Each pass ends with the box unchecked and the panel hidden, so the second starts from the
    // same state as the first.
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "controls enabled" : "controls disabled");
        account::LoginDisplay display;
        display.enabled = enabled;
        login->render(display);
        EXPECT_EQ(login->sign_in_button()->isEnabled(), enabled);
        EXPECT_EQ(login->server_field()->isEnabled(), enabled);
        // The check box stays usable while the sign-in button and the server field are disabled,
        // so the endpoint can still be shown.
        EXPECT_TRUE(box->isEnabled());
        click(box);
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(login->server_panel()->isVisible());
        click(box);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(login->server_panel()->isVisible());
    }
}

TEST(LoginView, KeyboardAndAccessibleNames) {
    LoginWorld world;
    const auto login = world.make();
    test_kit::open(*login, world);
    // A widget has keyboard focus only in the active window, so the hasFocus() checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(login.get(), test_kit::WAIT_MS));

    QCheckBox* box = login->advanced_settings();
    // The focus chain between the controls holds only frames and labels.
    EXPECT_EQ(next_tab_stop(box), login->sign_in_button());
    // Shown directly, with the box still unchecked, to test the chain by itself. It is hidden
    // again before the real key presses.
    login->server_panel()->show();
    EXPECT_EQ(next_tab_stop(box), login->server_field());
    EXPECT_EQ(next_tab_stop(login->server_field()), login->sign_in_button());
    login->server_panel()->hide();
    // Tab skips the hidden server field, and reaches it once it is shown.
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_TRUE(login->sign_in_button()->hasFocus());
    box->setChecked(true);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_TRUE(login->server_field()->hasFocus());
    QTest::keyClick(login->server_field(), Qt::Key_Tab);
    EXPECT_TRUE(login->sign_in_button()->hasFocus());

    const std::vector<std::pair<QWidget*, std::string>> names{
        {box, "Advanced connection settings"},
        {login->server_field(), "Server endpoint"},
        {login->sign_in_button(), "Continue with Battle.net"},
        {login->message_label(), "Sign-in status"},
        {login->login_address_field(), "Battle.net login address"},
        {login->crest(), ""},
        {login->hero(), ""},
    };
    // The empty names require that the crest and the hero announce nothing of their own.
    for (const auto& [widget, name] : names) EXPECT_EQ(text_of(widget->accessibleName()), name);

    // Escape rejects, and the dialog shuts down.
    QSignalSpy rejected(login.get(), &QDialog::rejected);
    QTest::keyClick(login.get(), Qt::Key_Escape);
    // Exactly one signal: shutting down must not reject a second time.
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(login->result(), QDialog::Rejected);
    EXPECT_TRUE(login->shut_down());
}

TEST(LoginView, TheWindowsCloseButtonRejects) {
    LoginWorld world;
    const auto login = world.make();
    test_kit::open(*login, world);
    QSignalSpy rejected(login.get(), &QDialog::rejected);
    // close() returns true only if the dialog accepted the close event.
    EXPECT_TRUE(login->close());
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_TRUE(login->shut_down());
    EXPECT_FALSE(login->isVisible());
    // A second close changes nothing.
    (void)login->close();
    EXPECT_EQ(rejected.count(), 1);
}

}  // namespace
}  // namespace lorvane::ui
