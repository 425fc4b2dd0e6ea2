// The welcome dialog's widgets driven by the onboarding models, offscreen.

#include "ui/onboarding/onboarding_view.h"

#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/fixtures.h"
#include "ui/onboarding/source_button.h"
#include "ui/onboarding/welcome_art.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;
using onboarding::OnboardingViewModelBuilder;

// Fills the list with identical records, each holding id 1, so a source's match count comes from
// the list's length and not from distinct ids. The count is cast to an unsigned size, so it must
// not be negative.
Value view_records(int count) {
    Value::Items items(static_cast<std::size_t>(count), Value::map({{"id", Value(1)}}));
    return Value::map({{"records", Value::list(std::move(items))}});
}

// Both sources are present in the reports even at a count of zero; the source then has an empty
// record list, which the tests below expect to hide its button.
onboarding::OnboardingChoicesModel view_choices(int hdt, int hearthstone) {
    const Value reports = Value::map({{"hdt", view_records(hdt)}, {"hearthstone", view_records(hearthstone)}});
    return OnboardingViewModelBuilder::choices(reports, Value::map({{"can_start", Value(true)}}), {}, {});
}

// Renders the widget into an image, whose pixels are addressed in device coordinates. The marker
// checks pass widget coordinates straight in, which fits a device pixel ratio of 1.
QImage view_grab(QWidget& widget) { return widget.grab().toImage(); }

TEST(OnboardingView, BuildsTheWelcomeDialog) {
    OnboardingView view;
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Orsendi \u00b7 Your journey begins"));
    EXPECT_EQ(view.size(), QSize(1280, 820));
    EXPECT_EQ(view.minimumSize(), QSize(1080, 760));
    EXPECT_EQ(view.status->text(), QStringLiteral("Finding your recent matches\u2026"));
    // Plain text format keeps markup in a label's text literal instead of letting Qt detect and
    // render it.
    for (QLabel* label : {view.eyebrow, view.heading, view.copy, view.status, view.notice}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    for (QPushButton* button : {view.import_button, view.skip, view.enter}) {
        EXPECT_TRUE(button->property("welcomeAction").toBool());
        EXPECT_EQ(button->height(), 54);
    }
    EXPECT_TRUE(view.skip->property("secondary").toBool());
    // In a dialog a focused auto-default button takes over the default role. With that off for the
    // source button, Enter stays with the import button while a source has focus.
    EXPECT_TRUE(view.import_button->isDefault());
    EXPECT_FALSE(view.hdt->autoDefault());
    EXPECT_TRUE(view.hdt->isCheckable());
    EXPECT_EQ(view.hdt->accessibleName(), QStringLiteral("Hearthstone Deck Tracker"));
    EXPECT_EQ(view.hdt->height(), 108);
}

TEST(OnboardingView, PresentsSourcesAndActions) {
    OnboardingView view;
    view.show();
    // isVisible() is false for a child until its window is shown, so the visibility checks below
    // need the window up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // One source: the other is hidden, no frame, no marker, status hidden.
    const auto one = view_choices(0, 12);
    view.present_sources(one);
    view.present_choice_actions(one);
    EXPECT_FALSE(view.hdt->isVisible());
    EXPECT_TRUE(view.hearthstone->isVisible());
    EXPECT_EQ(view.hearthstone->height(), 108);
    EXPECT_FALSE(view.hearthstone->multiple());
    EXPECT_FALSE(view.status->isVisible());
    EXPECT_TRUE(view.import_button->isVisible());
    EXPECT_EQ(view.hearthstone->accessibleName(),
              QStringLiteral("Hearthstone logs: 12 matches ready. Current period \u00b7 Ready to import"));
    // A doubled ampersand draws as one; a single one would mark a keyboard shortcut in the button
    // text.
    view.present_selection("hearthstone", QStringLiteral("Import && open advisor"));
    const QImage single = view_grab(*view.hearthstone);
    // The marker's spot, 19 pixels in from the right and top edges. It is compared with a
    // background pixel 30 from the right and 6 down: equal colours mean that no marker was
    // painted, although this source is the selected one.
    const QPoint marker(view.hearthstone->width() - 19, 19);
    EXPECT_EQ(single.pixelColor(marker), single.pixelColor(view.hearthstone->width() - 30, 6));

    // Two sources: 96 high, with markers, the status shown.
    const auto two = view_choices(1234, 12);
    view.present_sources(two);
    view.present_choice_actions(two);
    // Selecting checks one source, unchecks the other, sets the import text and moves the focus to
    // the import button.
    view.present_selection("hdt", QStringLiteral("Import HDT && open advisor"));
    EXPECT_TRUE(view.hdt->isVisible());
    EXPECT_EQ(view.hdt->height(), 96);
    EXPECT_EQ(view.hearthstone->height(), 96);
    EXPECT_TRUE(view.hdt->multiple());
    EXPECT_TRUE(view.status->isVisible());
    EXPECT_EQ(view.status->text(), QStringLiteral("Choose one source to import."));
    EXPECT_TRUE(view.hdt->isChecked());
    EXPECT_FALSE(view.hearthstone->isChecked());
    EXPECT_EQ(view.import_button->text(), QStringLiteral("Import HDT && open advisor"));
    EXPECT_TRUE(view.import_button->hasFocus());
    const QImage marked = view_grab(*view.hdt);
    EXPECT_NE(marked.pixelColor(view.hdt->width() - 19, 19), marked.pixelColor(view.hdt->width() - 30, 6));

    // A model without selection keeps the buttons' form and shows only skip.
    OnboardingView fresh;
    // A new view is needed here because the first one already has its two-source form.
    fresh.show();
    const auto none = view_choices(0, 0);
    fresh.present_sources(none);
    fresh.present_choice_actions(none);
    EXPECT_FALSE(fresh.hdt->isVisible());
    EXPECT_FALSE(fresh.hearthstone->isVisible());
    EXPECT_EQ(fresh.hdt->height(), 108);
    EXPECT_FALSE(fresh.import_button->isVisible());
    EXPECT_TRUE(fresh.skip->isVisible());
    // The same empty model on the view that had two sources: its buttons keep height 96 and the
    // multiple form, so an empty model does not reset to the single form.
    view.present_sources(none);
    EXPECT_TRUE(view.hdt->multiple());
    EXPECT_EQ(view.hdt->height(), 96);

    // Busy: all five buttons disabled, status and bar shown.
    view.present_sources(two);
    view.present_busy();
    // The casts give the braced list one element type, without which the loop would not compile.
    for (QPushButton* button : {static_cast<QPushButton*>(view.hdt), static_cast<QPushButton*>(view.hearthstone),
                                view.skip, view.import_button, view.enter}) {
        EXPECT_FALSE(button->isEnabled());
    }
    EXPECT_TRUE(view.status->isVisible());
    EXPECT_TRUE(view.bar->isVisible());
}

TEST(OnboardingView, SignalsCarryTheIntent) {
    OnboardingView view;
    view.present_sources(view_choices(3, 4));
    QString provider;
    int imports = 0;
    QObject::connect(&view, &OnboardingView::sourceSelected, [&](const QString& p) { provider = p; });
    QObject::connect(&view, &OnboardingView::importRequested, [&] { ++imports; });
    // click() works on an enabled button even though this view is never shown. The signal carries
    // the source's key, not its display name.
    view.hearthstone->click();
    EXPECT_EQ(provider, QStringLiteral("hearthstone"));
    // Selecting from code takes the other source, after which one click must give exactly one
    // import request.
    view.present_selection("hdt", QStringLiteral("Import HDT && open advisor"));
    view.import_button->click();
    EXPECT_EQ(imports, 1);
}

TEST(OnboardingView, WelcomePictureFallsBack) {
    // The package's own hall first.
    const WelcomeArt hall(lorvane::test::source_assets_dir());
    EXPECT_EQ(hall.artwork().size(), QSize(1920, 1080));
    const lorvane::test::TempDir assets;
    fs::copy_file(lorvane::test::source_assets_dir() / "login_splash.jpg", assets.path() / "login_splash.jpg");
    // This folder holds the login picture alone, so the hall is not found and the second choice is
    // loaded.
    const WelcomeArt fallback(assets.path());
    const QImage splash(QString::fromStdString((assets.path() / "login_splash.jpg").string()));
    // Without this guard two pictures that both failed to load would have equal empty sizes and
    // the comparison would pass.
    ASSERT_FALSE(splash.isNull());
    EXPECT_EQ(fallback.artwork().size(), splash.size());
    fs::remove(assets.path() / "login_splash.jpg");
    // A new object is built after the file is removed, so the lookup runs again; with neither
    // picture there the artwork is a null image, not an error.
    const WelcomeArt bare(assets.path());
    EXPECT_TRUE(bare.artwork().isNull());
}

}  // namespace
}  // namespace lorvane::ui
