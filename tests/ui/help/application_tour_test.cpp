// The guided tour over a small host window with the real scaled canvas:
// its steps and navigation, keys, endings and the once-only first start over
// a real account store; the spotlight and card following their targets; and
// the window's context help and page help with the real help book.

#include "ui/help/application_tour.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "features/help/context_help.h"
#include "support/fixtures.h"
#include "ui/help/help_book.h"
#include "ui/help/tour_host.h"
#include "ui/help/window_help.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {
namespace {

using tour_test::TourTestHost;

constexpr int kTourWaitMs = 5000;

struct TourFixtureHost {
    ::lorvane::test::TempDir folder;
    std::unique_ptr<TourTestHost> host;

    explicit TourFixtureHost(QSize size = {1600, 900}) : host(std::make_unique<TourTestHost>(folder.path())) {
        host->resize(size);
        host->show();
        QApplication::setActiveWindow(host.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get(), kTourWaitMs));
    }
    [[nodiscard]] QWidget* widget(const char* name) const { return host->widget(name); }
};

// The centre of a widget on the scaled canvas, in host window pixels.
QPoint tour_window_point(TourTestHost& host, QWidget* target) {
    return host.view()->viewport()->mapTo(
        &host, host.view()->mapFromScene(host.view()->proxy->mapToScene(
                   QPointF(target->mapTo(host.design_canvas(), target->rect().center())))));
}

// The card as the backing store paints it (an image target, which reuses the
// card's last painted body) and as a live paint into a pixmap sees it.
std::pair<QImage, QImage> tour_card_pictures(ApplicationTour& tour) {
    QImage stored(tour.size(), QImage::Format_ARGB32_Premultiplied);
    stored.fill(Qt::transparent);
    tour.render(&stored);
    const QImage live = tour.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect card = tour.card()->geometry();
    return {stored.copy(card), live.copy(card)};
}

bool tour_spotlights(const ApplicationTour& tour, QWidget* target) {
    const QRectF rect = tour.target_rect(target);
    return !rect.isEmpty() && tour.spotlight().contains(rect.adjusted(1, 1, -1, -1));
}

TEST(ApplicationTour, EscapeOnTheFirstStepEndsItForGood) {
    TourFixtureHost fixture;
    TourTestHost& host = *fixture.host;
    host.select_page(3);
    ASSERT_FALSE(host.client_settings().guide_seen());

    show_first_use_guide(host);
    ApplicationTour* tour = app_tour(host);
    ASSERT_NE(tour, nullptr);
    QSignalSpy finished(tour, &ApplicationTour::finished);
    EXPECT_TRUE(tour->active());
    EXPECT_TRUE(tour->isVisible());
    EXPECT_EQ(tour->parentWidget(), &host);
    EXPECT_EQ(tour->geometry(), host.rect());
    EXPECT_TRUE(tour->position_timer()->isActive());
    EXPECT_EQ(host.current_page(), 0);
    EXPECT_EQ(host.current_section(), 0);
    EXPECT_EQ(tour->counter()->text(), QStringLiteral("MIRA’S BRIEFING  ·  1 / 10"));
    EXPECT_EQ(tour->card()->accessibleName(), QStringLiteral("Guided tour"));
    EXPECT_EQ(tour->close_button()->accessibleName(), QStringLiteral("Close tour"));
    EXPECT_EQ(tour->close_button()->toolTip(), QStringLiteral("Close tour · Esc"));
    EXPECT_EQ(tour->next_button()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(tour->title()->textFormat(), Qt::PlainText);
    // Step 1: Back is hidden and disabled, and Left does nothing.
    EXPECT_FALSE(tour->back_button()->isVisible());
    EXPECT_FALSE(tour->back_button()->isEnabled());
    EXPECT_EQ(tour->next_button()->text(), QStringLiteral("Next"));
    EXPECT_TRUE(tour->next_button()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(tour->index(), 0);

    // Starting again while it runs keeps the step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    ASSERT_EQ(tour->index(), 1);
    EXPECT_TRUE(tour->back_button()->isVisible());
    show_app_guide(host);
    EXPECT_EQ(tour->index(), 1);
    EXPECT_EQ(app_tour(host), tour);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    ASSERT_EQ(tour->index(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(tour->active());
    EXPECT_FALSE(tour->isVisible());
    EXPECT_FALSE(tour->position_timer()->isActive());
    EXPECT_EQ(host.current_page(), 0);
    EXPECT_EQ(host.current_section(), 0);
    // A fresh repository over the same store reads it as seen.
    EXPECT_TRUE(engine::ClientSettingsRepository(*engine::settings_cache(host.account_store())).guide_seen());

    // Inactive: the keys and calls do nothing, and the automatic start stays away.
    tour->next();
    tour->back();
    tour->finish(true);
    show_first_use_guide(host);
    EXPECT_FALSE(tour->active());
    EXPECT_EQ(finished.count(), 1);
}

TEST(ApplicationTour, WalksTheTenStepsAndOpensTheRecommendations) {
    TourFixtureHost fixture;
    TourTestHost& host = *fixture.host;
    host.set_recommendations(true);
    ApplicationTour* tour = show_app_guide(host);
    QSignalSpy finished(tour, &ApplicationTour::finished);

    struct TourStepCase {
        const char* target;
        int page;
        int section;
    };
    const std::vector<TourStepCase> cases{
        {"mix_donut", 0, 0},
        {"rankings", 0, 0},
        {"advisor_spy_reports", 0, 0},
        {"observer_page.rank_map", 0, 2},
        {"observer_page.catalog", 0, 2},
        {"advisor_tuning.sources.global_influence", 0, 1},
        {"history_journal", 1, -1},
        {"card_collection.refresh_account_button", 2, -1},
        {"catalog_library", 8, -1},
        {"fealt_catalog", 3, -1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].target);
        ASSERT_EQ(tour->index(), static_cast<int>(i));
        EXPECT_EQ(host.current_page(), cases[i].page);
        if (cases[i].section >= 0) {
            EXPECT_EQ(host.current_section(), cases[i].section);
        }
        if (cases[i].page == 1) {
            EXPECT_EQ(host.history()->currentIndex(), 0);
        }
        EXPECT_EQ(tour->target_widget(), fixture.widget(cases[i].target));
        // The scroll area brought the Global control into view.
        EXPECT_TRUE(tour_spotlights(*tour, fixture.widget(cases[i].target)));
        EXPECT_FALSE(tour->card()->geometry().intersects(tour->spotlight().toAlignedRect().adjusted(2, 2, -2, -2)));
        EXPECT_TRUE(tour->rect().contains(tour->card()->geometry()));
        EXPECT_EQ(tour->progress()->index(), static_cast<int>(i));
        EXPECT_EQ(tour->progress()->total(), 10);
        EXPECT_EQ(tour->next_button()->text(), i == 9 ? QStringLiteral("Got it") : QStringLiteral("Next"));
        EXPECT_TRUE(tour->next_button()->hasFocus());
        // A new step never shows the body painted for the last one, and a
        // repaint of the same step shows what a live paint shows.
        for (int repaint = 0; repaint < 2; ++repaint) {
            const auto [stored, live] = tour_card_pictures(*tour);
            EXPECT_EQ(stored, live) << "repaint " << repaint;
        }
        if (i == 9) break;
        if (i % 2 == 0) {
            QTest::mouseClick(tour->next_button(), Qt::LeftButton);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        }
    }
    EXPECT_EQ(host.fealt_profile_closes(), 1);
    // The last step: one lesson row and the note.
    EXPECT_TRUE(tour->lesson(0)->isVisible());
    EXPECT_FALSE(tour->lesson(1)->isVisible());
    EXPECT_EQ(tour->note()->text(), QStringLiteral("Replay these briefings from Show me around."));
    EXPECT_FALSE(tour->body()->isVisible());
    EXPECT_EQ(tour->card()->accessibleDescription(),
              QStringLiteral("Bring experience\nto your table. Choose whose results to add. Available shared "
                             "matchups can inform your Advisor. Replay these briefings from Show me around."));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(host.client_settings().guide_seen());
    EXPECT_EQ(host.current_page(), 0);
    EXPECT_EQ(host.current_section(), 0);

    // A finished tour starts again at step 1 on request.
    EXPECT_EQ(show_app_guide(host), tour);
    EXPECT_EQ(tour->index(), 0);
    QTest::mouseClick(tour->close_button(), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 2);
    EXPECT_FALSE(finished.at(1).at(0).toBool());
}

TEST(ApplicationTour, FollowsTargetsLayoutAndFallbacksOnTheTick) {
    TourFixtureHost fixture({960, 600});
    TourTestHost& host = *fixture.host;
    ApplicationTour* tour = show_app_guide(host);

    // An empty Advisor: step 1 spotlights its empty journal with the empty briefing.
    EXPECT_TRUE(tour->uses_fallback());
    EXPECT_EQ(tour->target_widget(), fixture.widget("advisor_empty"));
    EXPECT_EQ(tour->title()->text(), QStringLiteral("Your next move\nstarts with a game."));
    EXPECT_TRUE(tour->compact());
    EXPECT_EQ(tour->card()->width(), 390);
    EXPECT_EQ(tour->header()->height(), 88);
    const int layouts = tour->layout_count();
    // Recommendations arrive: the next tick switches target and briefing.
    host.set_recommendations(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tour->uses_fallback(); }, kTourWaitMs));
    EXPECT_EQ(tour->target_widget(), fixture.widget("mix_donut"));
    EXPECT_EQ(tour->title()->text(), QStringLiteral("Your opponents.\nYour next move."));
    EXPECT_EQ(tour->layout_count(), layouts + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tour_spotlights(*tour, fixture.widget("mix_donut")); }, kTourWaitMs));

    // Ticks with nothing changed lay nothing out again.
    tour->reposition();
    tour->reposition();
    EXPECT_EQ(tour->layout_count(), layouts + 1);

    // Growing the window to 700 high: the normal sizes on the next tick.
    host.resize(1244, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tour->compact(); }, kTourWaitMs));
    EXPECT_EQ(tour->geometry(), host.rect());
    EXPECT_EQ(tour->header()->height(), 116);

    // Step 3's button is shown only after its navigation: centred first,
    // then picked up by a tick.
    QWidget* spies = fixture.widget("advisor_spy_reports");
    spies->hide();
    tour->next();
    tour->next();
    ASSERT_EQ(tour->index(), 2);
    EXPECT_EQ(tour->spotlight().size(), QSizeF(1, 1));
    EXPECT_EQ(tour->spotlight().topLeft(), QPointF(tour->width() / 2.0, tour->height() / 2.0));
    EXPECT_EQ(tour->title()->text(), QStringLiteral("Let my spies\nscout ahead."));
    spies->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tour_spotlights(*tour, spies); }, kTourWaitMs));

    // A missing target without fallback: the centred spotlight, the card beside it.
    host.forget("observer_page.rank_map");
    tour->next();
    EXPECT_EQ(tour->target_widget(), nullptr);
    EXPECT_EQ(tour->spotlight().size(), QSizeF(1, 1));
    EXPECT_EQ(tour->card()->x(), static_cast<int>(tour->spotlight().right()) + 18);

    // Hidden (minimised): the timer pauses; shown again, it runs.
    tour->hide();
    EXPECT_FALSE(tour->position_timer()->isActive());
    tour->show();
    EXPECT_TRUE(tour->position_timer()->isActive());
}

TEST(ApplicationTour, TakesEveryMousePressAndEndsWithTheWindow) {
    TourFixtureHost fixture;
    TourTestHost& host = *fixture.host;
    host.set_recommendations(true);
    auto* spies = static_cast<QPushButton*>(fixture.widget("advisor_spy_reports"));
    int clicks = 0;
    QObject::connect(spies, &QPushButton::clicked, [&clicks] { ++clicks; });
    const QPoint centre = tour_window_point(host, spies);
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, centre);
    ASSERT_EQ(clicks, 1);

    ApplicationTour* tour = show_app_guide(host);
    QSignalSpy finished(tour, &ApplicationTour::finished);
    tour->next();
    tour->next();
    ASSERT_EQ(tour->target_widget(), spies);
    ASSERT_TRUE(tour_spotlights(*tour, spies));
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(tour->active());

    // The window noticed as closed by the next tick ends it as not completed.
    host.close();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(host.client_settings().guide_seen());
    EXPECT_EQ(host.current_section(), 0);

    // A window that has begun closing is noticed by the next tick.
    TourFixtureHost other;
    ApplicationTour* second = show_app_guide(*other.host);
    QSignalSpy second_finished(second, &ApplicationTour::finished);
    other.host->set_closed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second_finished.count() == 1; }, kTourWaitMs));
    EXPECT_FALSE(second_finished.at(0).at(0).toBool());
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(other.host->client_settings().guide_seen());
    EXPECT_EQ(other.host->current_section(), 0);
}

TEST(WindowHelp, ExplainsTheControlsAndPlacesMarkersInRows) {
    TourFixtureHost fixture;
    TourTestHost& host = *fixture.host;
    install_context_help(host);
    for (const char* plain : {"hero_farm_value", "hero_collection_summary", "advisor_patch_status", "card_layout",
                              "capture_status", "rank_status"}) {
        SCOPED_TRACE(plain);
        ASSERT_NE(context_help(*fixture.widget(plain)), nullptr);
        EXPECT_EQ(help_marker(*fixture.widget(plain)), nullptr);
    }
    EXPECT_EQ(context_help(*fixture.widget("hero_farm_value"))->title(), QStringLiteral("Statistical advantage"));
    EXPECT_EQ(fixture.widget("hero_farm_value")->toolTip(),
              QString::fromUtf8(help::context::CONTEXT_HELP[0].text.data()));
    for (const char* marked : {"friend_input", "follow_button", "observer_page.rank_map", "observer_page.duration",
                               "card_collection.search", "card_collection.format_filter",
                               "card_collection.refresh_account_button", "sync_button"}) {
        SCOPED_TRACE(marked);
        EXPECT_NE(help_marker(*fixture.widget(marked)), nullptr);
    }
    // The parentless "Unfealt selected" button is explained, without a marker.
    EXPECT_NE(context_help(*fixture.widget("remove_follow_button")), nullptr);
    EXPECT_EQ(help_marker(*fixture.widget("remove_follow_button")), nullptr);
    // A filter in its vertical cell keeps only its popup explanation.
    QWidget* school = fixture.widget("card_collection.filters.spellSchool");
    ASSERT_NE(context_help(*school), nullptr);
    EXPECT_EQ(context_help(*school)->title(), QStringLiteral("Card filter: spellSchool"));
    EXPECT_EQ(help_marker(*school), nullptr);

    // "Observation depths" opens the Spy Reports chapter.
    HelpButton* depths = help_marker(*fixture.widget("observer_page.rank_map"));
    host.open_advisor_section(2);
    QTest::mouseClick(depths, Qt::LeftButton);
    auto* book = qobject_cast<HelpBook*>(depths->last_book());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->chapter().title, "Spy Reports");

    // "Follow a player": a chapter of its own from the row; a second click
    // reuses its contents entry.
    host.select_page(3);
    HelpButton* follow = help_marker(*fixture.widget("friend_input"));
    QTest::mouseClick(follow, Qt::LeftButton);
    ASSERT_EQ(follow->last_book(), book);
    EXPECT_EQ(book->chapter().title, "Follow a player");
    EXPECT_EQ(book->chapter().pages[0].text, help::context::CONTEXT_HELP[4].text);
    const int entries = book->contents()->count();
    const int entry = book->contents()->currentIndex();
    EXPECT_EQ(book->contents()->itemText(entry), QStringLiteral("Follow a player"));
    QTest::mouseClick(depths, Qt::LeftButton);
    QTest::mouseClick(follow, Qt::LeftButton);
    EXPECT_EQ(book->contents()->count(), entries);
    EXPECT_EQ(book->contents()->currentIndex(), entry);
}

TEST(WindowHelp, PageHelpOpensThePageTopic) {
    TourFixtureHost fixture;
    TourTestHost& host = *fixture.host;
    HelpButton* marker = host.page_help();

    struct PageHelpCase {
        const char* name;
        std::function<void()> go;
        const char* topic;
        const char* chapter;
    };
    const std::vector<PageHelpCase> cases{
        {"spy reports", [&host] { host.open_advisor_section(2); }, "spies", "Spy Reports"},
        {"alchemy", [&host] { host.open_advisor_section(1); }, "alchemy", "Evidence Alchemy"},
        {"global decks", [&host] { host.select_page(8); }, "catalogs", "Catalogs"},
        {"tournament lab", [&host] { host.select_page(9); }, "fealt", "Fealt Circle"},
    };
    for (const PageHelpCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.go();
        // The marker's hover card shows; the page help hides it first.
        marker->show_help();
        ASSERT_TRUE(marker->popup()->isVisible());
        marker->hover_delay()->start();
        open_page_help(host);
        EXPECT_FALSE(marker->popup()->isVisible());
        EXPECT_FALSE(marker->hover_delay()->isActive());
        HelpBook* book = host.findChild<HelpBook*>(QStringLiteral("helpBook"), Qt::FindDirectChildrenOnly);
        ASSERT_NE(book, nullptr);
        EXPECT_EQ(book->topic(), c.topic);
        EXPECT_EQ(book->chapter().title, c.chapter);
    }
    EXPECT_EQ(host.lodge_guide()->key(), "fealt");
}

}  // namespace
}  // namespace lorvane::ui
