// The hero frame on the offscreen platform: its art and its decorative timer,
// which runs only while the frame is visible and the application active.
#include "ui/advisor/advisor_hero.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "runtime/calculation/performance_recorder.h"
#include "support/fixtures.h"
#include "ui/support/application_state.h"
#include "ui/theme/pixmap_cache.h"

namespace lorvane::ui {
namespace {

constexpr int WAIT_MS = 20000;

TEST(AdvisorHero, TwinklesOnlyWhileShownInTheActiveApplication) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* hero = new AdvisorHero(&window, "login_splash.jpg", 220);
    layout->addWidget(hero);
    EXPECT_EQ(hero->objectName(), "advisorHero");
    EXPECT_EQ(hero->minimumHeight(), 220);
    EXPECT_EQ(hero->asset(), "login_splash.jpg");
    EXPECT_FALSE(hero->art().isNull());
    EXPECT_TRUE(hero->accessibleName().isEmpty());
    EXPECT_EQ(hero->twinkle_timer().interval(), 80);
    EXPECT_FALSE(hero->twinkle_timer().isActive());

    window.resize(640, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, WAIT_MS));
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, WAIT_MS));
    EXPECT_TRUE(hero->twinkle_timer().isActive());
    // The art covers the whole frame: near every corner (inside the glass's
    // rounded edge) it is the dark night sky, not the window's light
    // background.
    const QImage shot = hero->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const int w = shot.width() - 1;
    const int h = shot.height() - 1;
    for (const QPoint corner : {QPoint(12, 12), QPoint(w - 12, 12), QPoint(12, h - 12), QPoint(w - 12, h - 12)}) {
        EXPECT_LT(qGray(shot.pixel(corner)), 100) << corner.x() << "," << corner.y();
    }

    hero->hide();
    EXPECT_FALSE(hero->twinkle_timer().isActive());
    hero->show();
    EXPECT_TRUE(hero->twinkle_timer().isActive());
    // Hiding the window hides the frame with it.
    window.hide();
    EXPECT_FALSE(hero->twinkle_timer().isActive());
}

TEST(AdvisorHero, AMissingAssetGivesAFrameWithoutArt) {
    const lorvane::test::TempDir empty;
    AdvisorHero hero(nullptr, "login_splash.jpg", 120, empty.path());
    EXPECT_TRUE(hero.art().isNull());
    hero.resize(300, 120);
    const QImage shot = hero.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // No art: navy glass, dark with blue over red.
    const QColor middle = shot.pixelColor(150, 60);
    EXPECT_LT(qGray(middle.rgb()), 90);
    EXPECT_GT(middle.blue(), middle.red());
}

TEST(AdvisorHero, TheClassTakesTheLightAndTheArtIsDecodedOnce) {
    const auto decodes = [] {
        int count = 0;
        for (const runtime::DurationSample& sample : shared_pixmap_cache().timings().samples())
            count += sample.operation == "pixmap.decode-file" ? 1 : 0;
        return count;
    };
    AdvisorHero first(nullptr, "login_splash.jpg", 220);
    EXPECT_EQ(first.accent(), QColor("#d5bc83"));
    first.set_class("MAGE");
    EXPECT_EQ(first.accent(), QColor("#A9BDF2"));
    first.set_class("NOT_A_CLASS");
    EXPECT_TRUE(first.accent().isValid());

    const int before = decodes();
    AdvisorHero second(nullptr, "login_splash.jpg", 220);
    EXPECT_FALSE(second.art().isNull());
    EXPECT_EQ(second.art().cacheKey(), first.art().cacheKey());
    EXPECT_EQ(decodes(), before);

    // Without a name the hero has no art and paints anyway.
    AdvisorHero plain(nullptr, "", 164);
    EXPECT_TRUE(plain.art().isNull());
    plain.resize(200, 164);
    EXPECT_FALSE(plain.grab().isNull());
}

TEST(AdvisorHero, AnInactiveApplicationKeepsTheTwinkleStopped) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* hero = new AdvisorHero(&window, "login_splash.jpg", 220);
    layout->addWidget(hero);
    window.resize(640, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, WAIT_MS));
    hero->hide();
    EXPECT_FALSE(hero->twinkle_timer().isActive());
    test::set_application_state(Qt::ApplicationInactive);
    hero->show();
    EXPECT_FALSE(hero->twinkle_timer().isActive());
    test::set_application_state(Qt::ApplicationActive);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hero->twinkle_timer().isActive(); }, WAIT_MS));
    // The phase steps by 0.018 and stays in 0..1.
    const double before = hero->phase();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hero->phase() != before; }, WAIT_MS));
    EXPECT_GE(hero->phase(), 0.0);
    EXPECT_LT(hero->phase(), 1.0);
}

}  // namespace
}  // namespace lorvane::ui
