// The shell chrome offscreen: its widget tree, the navigation order, the
// intents its controls emit, its render operations and the native window
// set-up.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "features/shell/page_table.h"
#include "features/shell/shell_view_model.h"
#include "support/fixtures.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/shell_window_setup.h"
#include "ui/shell/widget_factory.h"
#include "ui/theme/style.h"
#include "ui/widgets/help_controls.h"
#include "ui/widgets/navigation_icons.h"

namespace lorvane::ui {
namespace {

// Exercises the shell view piece by piece: a shared helper builds it with the production
// factories, then the tests read or click the widgets exposed by chrome() and navigation(). Chrome
// is built first and the navigation is added to it; each may happen once per view. Clicks are
// followed as signals, while the render calls push hand-filled models in and the resulting widget
// state is read back. Each test owns a fresh view, so nothing carries over between them, though
// the steps inside one test build on each other. The last test leaves the view out and applies
// configure_shell_window to a bare QMainWindow.
constexpr int SHELL_VIEW_WAIT_MS = 10'000;

// Appends the tournament page after the PAGE_META entries, so its position, 11, is also its page
// index. The tests address nav_buttons by these positions, so a reordering here shifts the
// expected indexes.
std::vector<shell::PageMeta> shell_view_pages() {
    std::vector<shell::PageMeta> pages(shell::PAGE_META.begin(), shell::PAGE_META.end());
    pages.push_back(shell::TOURNAMENT_PAGE_META);
    return pages;
}

// Returns a view that is built and sized but not shown; a test that needs focus or real clicks
// calls show() itself. The caller must keep the pointer alive as long as it uses references taken
// from chrome() or navigation().
std::unique_ptr<ApplicationShellView> built_shell_view(bool navigation = true) {
    auto view = std::make_unique<ApplicationShellView>(application_style_sheet());
    view->build([](const QString& text, const QString& style) { return label(text, style); },
                [](const QString& text, std::function<void()> callback, bool primary) {
                    return button(text, std::move(callback), primary);
                },
                [](const QString& title, const QString& body) { return new HelpButton(title, body); },
                [](QWidget* parent) { return new LodgeGuideView(parent); },
                QString::fromUtf8(shell::ShellViewModelBuilder::INITIAL_STATUS.data()), QStringLiteral("public.test"));
    if (navigation) {
        std::vector<shell::ShellNavigationItem> items;
        const auto pages = shell_view_pages();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The loop position becomes the item's page index, which is what page_requested later
            // carries: the Cards item at position 2 emits 2.
            items.push_back(shell::ShellViewModelBuilder::navigation_item(pages[i], static_cast<int>(i)));
        }
        // The 3 picks the page that stands above the gold divider. It moves in the layout only;
        // its button stays at nav_buttons[3].
        view->build_navigation(items, 3, PAGE_SYMBOLS);
    }
    view->resize(1600, 900);
    return view;
}

TEST(ApplicationShellView, BuildsTheChromeAndTheNavigationOnce) {
    auto view = built_shell_view();
    const ShellChrome& chrome = view->chrome();
    const ShellNavigation& nav = view->navigation();
    EXPECT_EQ(chrome.sidebar->width(), 252);
    EXPECT_EQ(chrome.sidebar->objectName(), "sidebar");
    EXPECT_EQ(chrome.status->text().toStdString(), shell::ShellViewModelBuilder::INITIAL_STATUS);
    // QLabel's default format guesses, and would render text that looks like markup as rich text.
    // Plain text shows such a string literally.
    EXPECT_EQ(chrome.status->textFormat(), Qt::PlainText);
    EXPECT_EQ(chrome.page_context->textFormat(), Qt::PlainText);
    EXPECT_EQ(chrome.page_title->text(), "Matchup Advisor");
    // The view is not shown here, so isVisible() would be false for every child. isHidden() tells
    // an explicitly hidden child from one that merely waits for its parent.
    EXPECT_TRUE(chrome.tabs->tabBar()->isHidden());
    EXPECT_EQ(chrome.overlay_button->accessibleName(), "Game overlay");
    EXPECT_EQ(chrome.update_button->accessibleName(), "Check for updates");
    // The host given as the last argument of build() ends up in this tooltip.
    EXPECT_TRUE(chrome.sync_button->toolTip().endsWith(QStringLiteral(" from public.test.")));
    EXPECT_EQ(chrome.lodge_guide->objectName(), "lodgeGuide");
    EXPECT_EQ(chrome.lodge_guide->key(), "advisor");
    EXPECT_EQ(chrome.lodge_guide->parentWidget()->objectName(), "page");
    EXPECT_EQ(chrome.brand_button->focusPolicy(), Qt::NoFocus);
    // The brand card is a button with widgets laid over it. They must let mouse events through, or
    // a press on one of them would not reach the button underneath.
    for (QWidget* child : chrome.brand_button->findChildren<QWidget*>()) {
        EXPECT_TRUE(child->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // Fealt Circle on top, a gap, the gold divider, a gap, then the Advisor
    // with Mira's submenu and Match History with Brann's.
    QVBoxLayout* layout = chrome.nav_layout;
    // Fatal on purpose: the checks below index up to 11, which a shorter vector would not survive.
    ASSERT_EQ(nav.nav_buttons.size(), 12U);
    EXPECT_EQ(layout->itemAt(0)->widget(), nav.nav_buttons[3]);
    // spacerItem() is null when the layout item holds a widget, so this assertion must come before
    // the size is read.
    ASSERT_NE(layout->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(1)->spacerItem()->sizeHint().height(), 8);
    EXPECT_EQ(layout->itemAt(2)->widget(), nav.sidebar_gold_divider);
    ASSERT_NE(layout->itemAt(3)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(3)->spacerItem()->sizeHint().height(), 8);
    EXPECT_EQ(layout->itemAt(4)->widget(), nav.nav_buttons[0]);
    EXPECT_EQ(layout->itemAt(5)->widget(), nav.mira_submenu);
    EXPECT_EQ(layout->itemAt(6)->widget(), nav.nav_buttons[1]);
    EXPECT_EQ(layout->itemAt(7)->widget(), nav.history_submenu);
    EXPECT_EQ(layout->itemAt(8)->widget(), nav.nav_buttons[2]);
    EXPECT_EQ(nav.nav_buttons[2]->text(), "Cards");
    EXPECT_EQ(nav.nav_buttons[8]->text(), "Global decks");
    EXPECT_EQ(nav.nav_buttons[11]->text(), "Tournament Lab");
    // Hidden pages still own a button in nav_buttons. That keeps the vector aligned with the page
    // indexes, so removing a hidden button would shift the ones after it.
    for (int hidden : {4, 5, 6, 7, 9}) EXPECT_TRUE(nav.nav_buttons[static_cast<std::size_t>(hidden)]->isHidden());
    // The history buttons are looked up by section number rather than by position: there are two
    // of them, yet the keys are 0 and 3.
    EXPECT_EQ(nav.history_nav_buttons.size(), 2U);
    EXPECT_EQ(nav.history_nav_buttons.at(3)->text(), "Stream Replays");

    // Both lists promise names that field() can resolve. A std::monostate result means the name is
    // unknown, as the lookup of "nothing" below shows, so a name added to a list also needs its
    // entry in field().
    for (auto names : {ApplicationShellView::compatibility_fields(), ApplicationShellView::navigation_fields()}) {
        for (std::string_view name : names) {
            EXPECT_FALSE(std::holds_alternative<std::monostate>(view->field(name))) << name;
        }
    }
    EXPECT_EQ(ApplicationShellView::compatibility_fields().size(), 25U);
    EXPECT_EQ(ApplicationShellView::compatibility_fields().front(), "sidebar");
    EXPECT_EQ(ApplicationShellView::navigation_fields().back(), "sidebar_gold_divider");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view->field("nothing")));

    // Taken before the refused second builds and compared after them: a refusal must come before
    // any child object or layout item is created.
    const int children = static_cast<int>(view->findChildren<QObject*>().size());
    const int items = layout->count();
    try {
        // The factories are empty, so the already-built check has to run before any of them is
        // used. Calling an empty std::function throws std::bad_function_call, which the StateError
        // handler would not catch.
        view->build({}, {}, {}, {}, QString());
        ADD_FAILURE() << "a second build succeeded";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Application shell is already built");
    }
    try {
        view->build_navigation({}, 3, PAGE_SYMBOLS);
        ADD_FAILURE() << "a second navigation succeeded";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Shell navigation is already built");
    }
    EXPECT_EQ(static_cast<int>(view->findChildren<QObject*>().size()), children);
    EXPECT_EQ(layout->count(), items);
}

// Clicks one control at a time while every intent signal is watched, so a control that emits a
// second signal fails just like one that emits none.
TEST(ApplicationShellView, EachControlEmitsItsOwnIntentOnly) {
    auto view = built_shell_view();
    view->show();
    const ShellChrome& chrome = view->chrome();
    const ShellNavigation& nav = view->navigation();
    // The submenus are opened first so that the buttons inside them are on screen when they are
    // clicked.
    nav.mira_submenu->show();
    nav.history_submenu->show();
    QSignalSpy help(view.get(), &ApplicationShellView::help_requested);
    QSignalSpy overlay(view.get(), &ApplicationShellView::overlay_requested);
    QSignalSpy sync(view.get(), &ApplicationShellView::sync_requested);
    QSignalSpy signout(view.get(), &ApplicationShellView::signout_requested);
    QSignalSpy feedback(view.get(), &ApplicationShellView::feedback_requested);
    QSignalSpy fealt(view.get(), &ApplicationShellView::fealt_players_requested);
    QSignalSpy page(view.get(), &ApplicationShellView::page_requested);
    QSignalSpy advisor(view.get(), &ApplicationShellView::advisor_main_requested);
    QSignalSpy history(view.get(), &ApplicationShellView::history_main_requested);
    QSignalSpy advisor_section(view.get(), &ApplicationShellView::advisor_section_requested);
    QSignalSpy history_section(view.get(), &ApplicationShellView::history_section_requested);
    QSignalSpy spies(view.get(), &ApplicationShellView::spy_reports_requested);
    // Must list every spy declared above. One left out would be neither cleared nor checked for
    // stray emissions.
    std::vector<QSignalSpy*> all{&help,    &overlay, &sync,            &signout,         &feedback, &fealt,
                                 &page,    &advisor, &history,         &advisor_section, &history_section, &spies};

    // One row per control. The expected spy is compared by address with the entries of the list
    // above, so it must point at one of those objects.
    struct Case {
        const char* what;
        QWidget* control;
        QSignalSpy* expected;  // null: nothing at all
        int argument;          // -1: none
    };
    const Case cases[] = {
        {"advisor item", nav.nav_buttons[0], &advisor, -1},
        {"history item", nav.nav_buttons[1], &history, -1},
        {"fealt item", nav.nav_buttons[3], &fealt, -1},
        {"cards item", nav.nav_buttons[2], &page, 2},
        {"global stats item", nav.nav_buttons[10], &page, 10},
        {"evidence alchemy", nav.alchemy_nav, &advisor_section, 1},
        {"spy reports", nav.spy_reports_nav, &spies, -1},
        {"my history", nav.history_nav_buttons.at(0), &history_section, 0},
        {"stream replays", nav.history_nav_buttons.at(3), &history_section, 3},
        {"page help", chrome.page_help, &help, -1},
        {"overlay", chrome.overlay_button, &overlay, -1},
        {"sync", chrome.sync_button, &sync, -1},
        {"sign out", chrome.signout_button, &signout, -1},
        {"feedback", chrome.feedback_button, &feedback, -1},
        {"brand card", chrome.brand_button, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts add up over a spy's lifetime, so they are reset to make each row see its own
        // click alone.
        for (QSignalSpy* spy : all) spy->clear();
        QTest::mouseClick(c.control, Qt::LeftButton, {}, c.control->rect().center());
        // For the cards row this asks for 1 from the page spy and 0 from the other eleven. The
        // brand card's null matches no spy, so all twelve must stay at 0.
        for (QSignalSpy* spy : all) EXPECT_EQ(spy->count(), spy == c.expected ? 1 : 0);
        // The count is tested again because EXPECT_EQ does not stop the test, and at(0) on an
        // empty spy would be out of range. Zero is a real argument, the one of "my history", hence
        // -1 as the mark for none.
        if (c.expected != nullptr && c.argument >= 0 && c.expected->count() == 1) {
            EXPECT_EQ(c.expected->at(0).at(0).toInt(), c.argument);
        }
    }
    // Only the routing checks a page item; a click alone leaves it as it was.
    for (QPushButton* item : nav.nav_buttons) EXPECT_FALSE(item->isChecked());
    // The marker only asks: no help book opens by itself.
    EXPECT_EQ(chrome.page_help->last_book(), nullptr);
}

// Runs the render calls in sequence on one view. Later checks rely on the state left by earlier
// ones, so moving a block can change what the next one proves.
TEST(ApplicationShellView, RendersOnlyWhatItsModelsSay) {
    auto view = built_shell_view();
    const ShellChrome& chrome = view->chrome();
    const ShellNavigation& nav = view->navigation();

    // The first set_compact applies whatever the value; a repeat changes nothing.
    EXPECT_FALSE(view->compact_topbar().has_value());
    view->set_compact(false);
    // The state has three values: empty until the first call, then false or true. Starting at
    // false would make this first set_compact(false) look like a repeat and skip its margins.
    EXPECT_EQ(view->compact_topbar(), std::optional<bool>(false));
    EXPECT_EQ(chrome.topbar_layout->contentsMargins(), QMargins(26, 15, 24, 15));
    view->set_compact(true);
    EXPECT_EQ(chrome.topbar_layout->contentsMargins(), QMargins(26, 3, 24, 3));
    EXPECT_EQ(chrome.topbar_actions_layout->contentsMargins(), QMargins(10, 2, 10, 2));
    EXPECT_TRUE(chrome.page_heading->isHidden());
    EXPECT_TRUE(chrome.topbar_live->isHidden());
    // Margins that neither mode uses, set behind the view's back. If the repeated
    // set_compact(true) applied its layout again, they would turn back into 26, 3, 24, 3.
    chrome.topbar_layout->setContentsMargins(1, 1, 1, 1);
    view->set_compact(true);
    EXPECT_EQ(chrome.topbar_layout->contentsMargins(), QMargins(1, 1, 1, 1));

    // The base and own texts differ on purpose, which lets the checks tell which pair a render
    // call has used.
    shell::ShellPageModel model;
    model.top_margins = {26, 13, 24, 13};
    model.body_margins = {0, 0, 0, 0};
    model.spacer = 0;
    model.context_visible = false;
    model.status_visible = false;
    model.base_title = "Fealt Circle";
    model.title = "Spy Reports";
    model.base_context = "base";
    model.context = "own";
    model.story_room = "fealt";
    model.guide_visible = false;
    model.alchemy = true;
    view->render_page_layout(model);
    EXPECT_EQ(chrome.topbar_layout->contentsMargins(), QMargins(26, 13, 24, 13));
    EXPECT_EQ(chrome.page_body_layout->contentsMargins(), QMargins(0, 0, 0, 0));
    // Item 1 of the page body is the spacer whose height follows the model's spacer value, here 0.
    EXPECT_EQ(chrome.page_body_layout->itemAt(1)->spacerItem()->sizeHint().height(), 0);
    EXPECT_TRUE(chrome.page_context->isHidden());
    EXPECT_TRUE(chrome.main_status_frame->isHidden());
    view->render_page_caption(model);
    EXPECT_EQ(chrome.page_title->text(), "Fealt Circle");
    EXPECT_EQ(chrome.page_context->text(), "base");
    // Same model, other pair: the caption call shows base_title and base_context, while this one
    // shows title and context.
    view->render_spy_shell(model);
    EXPECT_EQ(chrome.page_title->text(), "Spy Reports");
    EXPECT_EQ(chrome.page_context->text(), "own");
    view->render_story(model);
    // The guide takes the new room key although the model hides it, so key and visibility are
    // applied independently.
    EXPECT_EQ(chrome.lodge_guide->key(), "fealt");
    EXPECT_TRUE(chrome.lodge_guide->isHidden());

    // An index past the items checks none and still sets both submenu items.
    view->render_navigation_selection(40, model);
    for (QPushButton* item : nav.nav_buttons) EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(nav.alchemy_nav->isChecked());
    EXPECT_FALSE(nav.spy_reports_nav->isChecked());
    model.alchemy = false;
    model.spies = true;
    view->render_navigation_selection(2, model);
    EXPECT_TRUE(nav.nav_buttons[2]->isChecked());
    // Moves the selection from item 2 to item 10, which must also uncheck item 2. The submenu
    // marks follow the model's flags and not the index.
    view->render_navigation_selection(10, model);
    EXPECT_TRUE(nav.nav_buttons[10]->isChecked());
    EXPECT_FALSE(nav.nav_buttons[2]->isChecked());
    EXPECT_FALSE(nav.alchemy_nav->isChecked());
    EXPECT_TRUE(nav.spy_reports_nav->isChecked());

    // An open submenu is marked by "-" at the end of its main item's text and a closed one by "+".
    // The accessible description says the same in words.
    view->render_menu("mira", shell::ShellViewModelBuilder::menu("mira", true));
    EXPECT_FALSE(nav.mira_submenu->isHidden());
    EXPECT_EQ(nav.nav_buttons[0]->text().toStdString(), "Mira \u00b7 Advisor   -");
    EXPECT_EQ(nav.nav_buttons[0]->accessibleDescription(), "Submenu expanded");
    view->render_menu("history", shell::ShellViewModelBuilder::menu("history", false));
    EXPECT_TRUE(nav.history_submenu->isHidden());
    EXPECT_EQ(nav.nav_buttons[1]->text().toStdString(), "Brann \u00b7 Match History   +");

    // Filled by position. The checks below show "trail" arriving in the page context and "matches"
    // as the guide's key.
    shell::ShellHistoryModel history{false, true, {24, 18, 24, 14}, "Match History", "trail", "matches"};
    view->render_history_shell(history);
    EXPECT_EQ(chrome.page_body_layout->contentsMargins(), QMargins(24, 18, 24, 14));
    EXPECT_EQ(chrome.page_context->text(), "trail");
    EXPECT_EQ(chrome.lodge_guide->key(), "matches");

    view->render_operation(shell::ShellViewModelBuilder::operation(true));
    EXPECT_FALSE(chrome.sync_button->isEnabled());
    EXPECT_EQ(chrome.status->text().toStdString(), shell::SHELL_WORKING);
    // A marker text that shows whether the next call touches the status label.
    chrome.status->setText(QStringLiteral("kept"));
    view->render_operation(shell::ShellViewModelBuilder::operation(false, ""));
    EXPECT_TRUE(chrome.sync_button->isEnabled());
    EXPECT_EQ(chrome.status->text(), "kept");
    // An empty text given to the builder left the status alone, but a model that itself carries an
    // empty string clears the label. "No text" and "empty text" must stay distinct.
    view->render_operation(shell::ShellOperationModel{true, std::string()});
    EXPECT_EQ(chrome.status->text(), "");
}

TEST(ApplicationShellView, TabFollowsTheVisualOrder) {
    auto view = built_shell_view();
    const ShellNavigation& nav = view->navigation();
    view->show();
    // Keyboard focus needs an active window, and activation may arrive through the event loop.
    // Without the wait, the hasFocus() checks could run too early.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), SHELL_VIEW_WAIT_MS));
    nav.nav_buttons[3]->setFocus();
    ASSERT_TRUE(nav.nav_buttons[3]->hasFocus());
    // The layout starts with item 3 and continues with 0 and 1, so Tab must follow that order
    // rather than the index order. The closed submenu between 0 and 1 is skipped.
    QTest::keyClick(nav.nav_buttons[3], Qt::Key_Tab);
    EXPECT_TRUE(nav.nav_buttons[0]->hasFocus());
    QTest::keyClick(nav.nav_buttons[0], Qt::Key_Tab);
    EXPECT_TRUE(nav.nav_buttons[1]->hasFocus());
    // The submenu items follow their main item once shown.
    nav.mira_submenu->show();
    // Focus had moved on to item 1, so it is put back before the same Tab key is tried with the
    // submenu open.
    nav.nav_buttons[0]->setFocus();
    QTest::keyClick(nav.nav_buttons[0], Qt::Key_Tab);
    EXPECT_TRUE(nav.alchemy_nav->hasFocus());
}

TEST(ShellWindowSetup, SizesTheWindowWithinTheMeasuredBound) {
    // Stays empty, so any asset path below it names a file that does not exist.
    const test::TempDir assets;
    struct Case {
        const char* what;
        bool mark;
    };
    for (const Case c : {Case{"with the mark", true}, Case{"without the mark", false}}) {
        SCOPED_TRACE(c.what);
        QMainWindow window;
        // The measuring callback reports 1280 x 720 and the design size is 1600 x 900. Both are
        // 16:9, a factor of 0.8 on each side, so the window can fill the bound exactly.
        configure_shell_window(
            window, QStringLiteral("QMainWindow{background:#080f19;}"),
            [](const QWidget&) { return std::optional<QSize>(QSize(1280, 720)); },
            [](int width, int height, std::optional<QSize> bounds) {
                return aspect_size(width, height, 1600, 900, bounds);
            },
            {960, 540}, icon_from_file,
            [&](std::string_view name) {
                return c.mark ? package_asset(name) : assets.path() / std::string(name);
            });
        EXPECT_EQ(window.windowTitle(), "Lorvane");
        EXPECT_EQ(window.size(), QSize(1280, 720));
        EXPECT_EQ(window.minimumSize(), QSize(960, 540));
        EXPECT_EQ(window.styleSheet(), "QMainWindow{background:#080f19;}");
        // Without the file the icon stays null, yet title, size and style are still applied: a
        // missing mark does not stop the set-up.
        EXPECT_EQ(window.windowIcon().isNull(), !c.mark);
    }
}

}  // namespace
}  // namespace lorvane::ui
