// The hero frame on the offscreen platform: its art and its decorative timer,
// which runs only while the frame is visible and the application active.
#include "ui/advisor/advisor_hero.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/fixtures.h"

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
    // The art covers the whole frame: every corner is the dark night sky,
    // not the window's light background.
    const QImage shot = hero->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    for (const QPoint corner : {QPoint(0, 0), QPoint(shot.width() - 1, 0), QPoint(0, shot.height() - 1),
                                QPoint(shot.width() - 1, shot.height() - 1)}) {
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
    EXPECT_GT(qGray(shot.pixel(0, 0)), 150) << "no art: the plain background";
}

}  // namespace
}  // namespace lorvane::ui
