// The atlas built into a small journal: period buttons and picker, filters,
// paging, the export menu, frames without their pictures, match cards and
// their decks, regions and results; plain-text model texts.
#include "ui/history/atlas/history_atlas.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "features/history/history_view_model.h"
#include "support/fixtures.h"
#include "ui/widgets/card_preview.h"

namespace lorvane::ui {
namespace {

// Builds the atlas layout into a minimal journal and drives its controls and match cards without
// the full history view. The layout and the cards reach the journal through its virtual methods,
// and the journal notes those calls in plain members that the tests read: period changes,
// requested pages and preview hides. Cards get an encounter model in configure and turn to the
// journal's records and deck resolver when they are opened. Other tests look at painted pixels, at
// cached pictures and at the refusal to work outside the application thread.
struct AtlasTestPreview : CardPreview {
    int hides = 0;
    void show_card(const Value&, std::optional<std::filesystem::path>, std::optional<QPoint>) override {}
    void hide_preview() override { ++hides; }
    void refresh_if_current(const Value&, const std::filesystem::path&) override {}
};

// A journal that notes the requests it gets and answers from its public members, which a test sets
// before acting. It never changes page by itself: open_page only stores the index, so page_index
// keeps giving the value of page.
class AtlasTestJournal : public HistoryJournalBase {
public:
    // The layout is built in the constructor body, when all members exist, so a virtual call made
    // during the build reaches the overrides below with their data ready.
    explicit AtlasTestJournal(bool with_popup = true) : popup_(with_popup) { build_history_layout(*this); }

    void time_filter_changed() override { ++period_changes; }
    void open_page(int index) override { opened.push_back(index); }
    [[nodiscard]] int page_index() const override { return page; }
    [[nodiscard]] CardPreview* card_popup() const override { return popup_ ? &preview : nullptr; }
    // An unknown id gives null. The pointer to a known record stays valid while its entry is in
    // the map, since std::map does not move its elements.
    [[nodiscard]] const Value* record_by_id(const std::string& id) const override {
        const auto found = records.find(id);
        return found == records.end() ? nullptr : &found->second;
    }
    [[nodiscard]] DeckResolver deck_resolver() const override { return resolver; }

    int period_changes = 0;
    // Starting in the middle at 3 makes both directions visible: previous asks for 2 and next for
    // 4.
    int page = 3;
    std::vector<int> opened;
    std::map<std::string, Value> records;
    DeckResolver resolver;
    // Mutable because card_popup is const and still hands out a pointer through which the hides
    // are counted.
    mutable AtlasTestPreview preview;

private:
    bool popup_;
};

Value atlas_test_record(const std::string& id) {
    return Value::map({{"id", id}, {"own_class", "MAGE"}, {"opponent_class", "WARRIOR"}, {"result", "WON"},
                       {"region", "eu"}});
}

// The result goes only into the cells, while the record says WON whatever is passed. A draw and a
// win built here therefore differ in look because of the cell text.
history::HistoryEncounterModel atlas_test_model(const std::string& id, const std::string& result = "WIN") {
    const history::HistoryCells cells{"20:14", "Tempo Mage", "Control Warrior", result, "Diamond 5"};
    return history::HistoryViewModelBuilder::encounter(atlas_test_record(id), cells, {}, {});
}

// Fifteen cards with two copies each make a deck of 30. The cost is the index modulo 8, so cards 0
// to 7 cost 0 to 7 and cards 8 to 14 cost 0 to 6.
Value atlas_test_deck() {
    Value::Items cards;
    for (int i = 0; i < 15; ++i) {
        cards.push_back(Value::map({{"card_id", "CARD_" + std::to_string(i)}, {"cost", i % 8}, {"copies", 2},
                                    {"name", "Card " + std::to_string(i)}}));
    }
    return Value::map({{"cards", Value::list(std::move(cards))}});
}

// Joins the label texts of the opened part with bars so that one comparison covers their wording
// and order. A card that was never opened has no details and gives an empty string.
QString atlas_test_details_text(const HistoryCard& card) {
    QStringList texts;
    if (card.details() == nullptr) return {};
    for (const QLabel* label : card.details()->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char('|'));
}

TEST(HistoryAtlasLayout, PeriodButtonsFollowThePicker) {
    AtlasTestJournal journal;
    HistoryLayout& parts = journal.atlas();
    ASSERT_NE(parts.time_filter, nullptr);
    EXPECT_EQ(parts.time_filter->count(), 5);
    EXPECT_EQ(parts.time_filter->currentData().toString(), QStringLiteral("all"));
    EXPECT_EQ(parts.time_filter->currentText(), QStringLiteral("All time"));
    EXPECT_EQ(parts.time_filter->accessibleName(), QStringLiteral("Match history period"));
    journal.resize(1100, 600);
    journal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&journal));
    // The picker starts on all time, which has no button of its own, so none may be checked.
    for (const auto& [key, button] : parts.period_buttons) EXPECT_FALSE(button->isChecked()) << key;
    const std::map<std::string, std::pair<QString, int>> expected{{"day", {"Last day", 84}},
                                                                  {"3days", {"3 days", 68}},
                                                                  {"7days", {"7 days", 68}},
                                                                  {"season", {"This season", 100}}};
    // The loop below walks the expected keys and would not notice an extra button, so the count is
    // compared first.
    ASSERT_EQ(parts.period_buttons.size(), expected.size());
    for (const auto& [key, caption] : expected) {
        EXPECT_EQ(parts.period_buttons.at(key)->text(), caption.first);
        EXPECT_EQ(parts.period_buttons.at(key)->accessibleName(), caption.first);
        EXPECT_EQ(parts.period_buttons.at(key)->width(), caption.second);
    }

    // The click moves the picker, and the journal hears of one change. A count of 2 would mean
    // that button and picker each reported it.
    QTest::mouseClick(parts.period_buttons.at("7days"), Qt::LeftButton);
    EXPECT_EQ(parts.time_filter->currentData().toString(), QStringLiteral("7days"));
    EXPECT_EQ(journal.period_changes, 1);
    EXPECT_TRUE(parts.period_buttons.at("7days")->isChecked());

    // The other direction: a choice made in the picker moves the check mark from one button to the
    // other.
    parts.time_filter->setCurrentIndex(parts.time_filter->findData(QStringLiteral("day")));
    EXPECT_TRUE(parts.period_buttons.at("day")->isChecked());
    EXPECT_FALSE(parts.period_buttons.at("7days")->isChecked());
    // Qt does not let the checked button of an exclusive group be unchecked on its own, so
    // clearing them all needs the exclusive mode lifted for a moment. The last check makes sure
    // that it is on again.
    parts.time_filter->setCurrentIndex(parts.time_filter->findData(QStringLiteral("all")));
    for (const auto& [key, button] : parts.period_buttons) EXPECT_FALSE(button->isChecked()) << key;
    EXPECT_TRUE(parts.period_group->exclusive());
}

TEST(HistoryAtlasLayout, FiltersPagingAndFixedTexts) {
    AtlasTestJournal journal;
    HistoryLayout& parts = journal.atlas();
    QSignalSpy filters(&journal, &HistoryJournalBase::filters_changed);
    // A combo box reports a change only when the index really changes, so each of these picks an
    // entry other than the current one.
    parts.result_filter->setCurrentIndex(1);
    EXPECT_EQ(filters.count(), 1);
    parts.rank_filter->setCurrentIndex(2);
    EXPECT_EQ(filters.count(), 2);
    EXPECT_EQ(parts.rank_filter->itemText(1), QStringLiteral("Bronze\u2013Diamond"));

    // The journal's page stays 3 through both clicks, so each request is counted from 3 and not
    // from the one before.
    QTest::mouseClick(parts.previous_button, Qt::LeftButton);
    QTest::mouseClick(parts.next_button, Qt::LeftButton);
    EXPECT_EQ(journal.opened, (std::vector<int>{2, 4}));
    EXPECT_EQ(parts.previous_button->text(), QStringLiteral("\u2039"));
    EXPECT_EQ(parts.previous_button->accessibleName(), QStringLiteral("Previous page"));
    EXPECT_EQ(parts.next_button->accessibleName(), QStringLiteral("Next page"));
    // These are the texts the layout starts with, since no records or page model have been given
    // to it.
    EXPECT_EQ(parts.title->text(), QStringLiteral("No sessions yet"));
    EXPECT_EQ(parts.context->text(), QStringLiteral("Standard"));
    EXPECT_EQ(parts.match_count->text(), QStringLiteral("0 matches"));
    EXPECT_EQ(parts.page_label->text(), QStringLiteral("Page 1 / 1"));
    EXPECT_EQ(parts.export_button->size(), QSize(105, 30));
    EXPECT_EQ(parts.index_panel->width(), 171);
    // The tally interprets markup while the title shows it as typed.
    EXPECT_EQ(parts.tally->textFormat(), Qt::RichText);
    EXPECT_EQ(parts.title->textFormat(), Qt::PlainText);

    // Scrolling the cards hides the preview.
    journal.resize(1100, 700);
    auto* host = parts.entries_scroll->widget();
    // The tall content gives the scroll bar a range inside a 700 pixel window. Without it
    // setValue(120) would be held at 0 and nothing would scroll.
    host->setMinimumHeight(3000);
    journal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&journal));
    parts.entries_scroll->verticalScrollBar()->setValue(120);
    EXPECT_EQ(journal.preview.hides, 1);
}

TEST(HistoryAtlasLayout, RightClickOnExportOffersHistoryActions) {
    AtlasTestJournal journal;
    HistoryLayout& parts = journal.atlas();
    journal.resize(1100, 600);
    journal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&journal));
    EXPECT_TRUE(parts.actions->isHidden());
    EXPECT_TRUE(parts.tools_button->isHidden());
    // The event is made by hand, with both the local and the global position, and sent straight to
    // the button.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), parts.export_button->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(parts.export_button, &event);
    // Waiting runs the event loop until the menu is up, so the check holds even if the menu does
    // not open at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return parts.export_menu->isVisible(); }, 5000));
    ASSERT_EQ(parts.export_menu->actions().size(), 1);
    QAction* entry = parts.export_menu->actions().front();
    EXPECT_EQ(entry->text(), QStringLiteral("History actions"));
    // The entry works as a switch: the first trigger shows the actions and the second hides them.
    // The action can be triggered with its menu closed, so the menu is hidden in between.
    entry->trigger();
    parts.export_menu->hide();
    EXPECT_FALSE(parts.actions->isHidden());
    entry->trigger();
    EXPECT_TRUE(parts.actions->isHidden());
}

TEST(HistoryAtlasArt, FramesWithoutPicturesKeepTheNavyFill) {
    const ::lorvane::test::TempDir empty;
    // The picture folder exists but is empty, so every picture lookup below this root fails.
    std::filesystem::create_directories(empty.path() / "history_atlas");
    for (const char* kind : {"outer", "toolbar", "index", "session"}) {
        HistoryAtlasFrame frame(QString::fromUtf8(kind), nullptr, empty.path());
        frame.resize(220, 160);
        const QImage image = frame.grab().toImage();
        // One point lies near the corner and one further inside at the top, so both the border
        // area and the inner area must have the fill.
        EXPECT_EQ(QColor(image.pixel(3, 3)), QColor(0x06, 0x1a, 0x29)) << kind;
        EXPECT_EQ(QColor(image.pixel(110, 30)), QColor(0x06, 0x1a, 0x29)) << kind;
    }
    // A picture that cannot be loaded comes back as a null pixmap and not as an error. The next
    // check shows that this empty result is cached as well.
    EXPECT_TRUE(atlas::art(QStringLiteral("boat"), empty.path()).isNull());
    // The same file again: the same cached pixmap.
    EXPECT_EQ(&atlas::art(QStringLiteral("boat"), empty.path()), &atlas::art(QStringLiteral("boat"), empty.path()));
    // Without a root argument the lookup uses the default location, where these two pictures must
    // exist.
    EXPECT_FALSE(atlas::art(QStringLiteral("panel-texture")).isNull());
    EXPECT_FALSE(atlas::art(QStringLiteral("outer-tl")).isNull());
}

TEST(HistoryAtlasArt, ArtAndFontsRefuseOtherThreads) {
    std::string art_error;
    std::string layout_error;
    // The journal itself is made on the application thread, so only the layout build is tried on
    // the other one.
    HistoryJournalBase bare;
    // Each call has its own catch because an exception that leaves a std::thread function ends the
    // process, and because the first refusal must not keep the second call from running.
    std::thread worker([&] {
        try {
            (void)atlas::art(QStringLiteral("boat"));
        } catch (const StateError& error) {
            art_error = error.what();
        }
        try {
            build_history_layout(bare);
        } catch (const StateError& error) {
            layout_error = error.what();
        }
    });
    // After the join the strings can be read without a lock. Had a call not thrown, its string
    // would be empty and the comparison would fail.
    worker.join();
    EXPECT_EQ(art_error, "Fonts must be registered on the Qt application thread");
    EXPECT_EQ(layout_error, "Fonts must be registered on the Qt application thread");
}

TEST(HistoryAtlasCard, DeckResolvesOnceOnTheFirstExpansion) {
    AtlasTestJournal journal;
    journal.records.emplace("r1", atlas_test_record("r1"));
    int calls = 0;
    // The counter tells how often a deck is asked for, which is what this test is about.
    journal.resolver = [&calls](const Value&) -> std::optional<Value> {
        ++calls;
        return atlas_test_deck();
    };
    // The card is declared after the journal, so it is destroyed first and its pointer to the
    // journal does not outlive the journal.
    HistoryCard card("r1");
    card.configure(atlas_test_model("r1"), QIcon(), QIcon(), QPixmap(), &journal);
    EXPECT_EQ(card.objectName(), QStringLiteral("sessionEncounter"));
    EXPECT_EQ(card.height(), 62);
    EXPECT_EQ(card.details(), nullptr);
    // Configuring a card asks for no deck and makes no details; both wait for the first opening.
    EXPECT_EQ(calls, 0);

    HistoryChevron* chevron = card.summary()->toggle();
    chevron->click();
    EXPECT_TRUE(card.expanded());
    // The opened part adds 67 pixels to the closed height of 62.
    EXPECT_EQ(card.height(), 129);
    EXPECT_EQ(chevron->accessibleName(), QStringLiteral("Hide original deck cards"));
    // No art cache here: the count and the unavailable text.
    EXPECT_EQ(atlas_test_details_text(card),
              QStringLiteral("My deck (30)|Original deck list unavailable for this match."));
    chevron->click();
    EXPECT_FALSE(card.expanded());
    EXPECT_EQ(card.height(), 62);
    // Closing only hides the details. They are kept for the next opening, so the deck need not be
    // resolved again.
    EXPECT_TRUE(card.details()->isHidden());
    EXPECT_EQ(journal.preview.hides, 1);
    EXPECT_EQ(chevron->accessibleName(), QStringLiteral("Show original deck cards"));
    // Opening by code goes the same way as the click: the chevron is checked too, and the count of
    // deck requests stays at 1.
    card.set_expanded(true);
    EXPECT_TRUE(chevron->isChecked());
    EXPECT_EQ(calls, 1);
}

TEST(HistoryAtlasCard, MissingCopiesCountOneAndNoResolverShowsPlainCaption) {
    AtlasTestJournal journal;
    journal.records.emplace("r2", atlas_test_record("r2"));
    HistoryCard plain("r2");
    plain.configure(atlas_test_model("r2"), QIcon(), QIcon(), QPixmap(), &journal);
    // The journal's resolver is still empty here, so there is no deck to count and the caption has
    // no number.
    plain.set_expanded(true);
    EXPECT_EQ(atlas_test_details_text(plain),
              QStringLiteral("My deck|Original deck list unavailable for this match."));

    // Card A names no copies and counts as one, card B counts as two, which makes the 3 in the
    // caption.
    journal.resolver = [](const Value&) -> std::optional<Value> {
        return Value::map({{"cards", Value::list({Value::map({{"card_id", "A"}}),
                                                  Value::map({{"card_id", "B"}, {"copies", 2}})})}});
    };
    // A second card for the same record, as the first one was opened before the resolver was set.
    HistoryCard counted("r2");
    counted.configure(atlas_test_model("r2"), QIcon(), QIcon(), QPixmap(), &journal);
    counted.set_expanded(true);
    EXPECT_TRUE(atlas_test_details_text(counted).startsWith(QStringLiteral("My deck (3)|")));
}

TEST(HistoryAtlasCard, SummaryTextsArePlainAndRegionsDegrade) {
    history::HistoryEncounterModel model = atlas_test_model("r3", "DRAW");
    // Markup in a title must appear letter by letter, so the label is expected to be plain text.
    model.decks.first.title = "<b>x";
    model.decks.first.tooltip = "<i>tip</i>";
    model.region = "";
    HistorySummary summary(model, QIcon(), QIcon(), QPixmap());
    summary.resize(1000, 52);
    summary.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&summary));
    EXPECT_EQ(summary.names().first->text(), QStringLiteral("<b>x"));
    EXPECT_EQ(summary.names().first->textFormat(), Qt::PlainText);
    // Qt may read a tooltip as rich text by itself, so the tooltip has its angle brackets escaped.
    EXPECT_TRUE(summary.names().first->toolTip().contains(QStringLiteral("&lt;i&gt;")));
    EXPECT_EQ(summary.names().first->parentWidget()->width(), 285);
    // The summary got an empty pixmap for the badge and hides the label for it.
    EXPECT_TRUE(summary.badge()->isHidden());
    EXPECT_EQ(summary.region()->shown_text(), QStringLiteral("\u2014"));
    EXPECT_EQ(summary.region()->toolTip(), QStringLiteral("Region unavailable"));
    // In a summary 1000 pixels wide the chevron ends at 967 + 31 = 998, two pixels short of the
    // right edge.
    EXPECT_EQ(summary.toggle()->geometry(), QRect(967, 16, 31, 28));

    // A draw: no plate, the model's colour on the clear picture.
    HistoryResult draw(model);
    draw.resize(51, 25);
    QImage image(51, 25, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With DrawChildren alone the window background is not painted, so pixels the widget does not
    // touch stay transparent.
    draw.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    const QColor colour(QString::fromStdString(model.result_color));
    // Smoothed letter edges are partly transparent, so the search wants a fully opaque pixel,
    // which has the exact colour.
    bool found = false;
    for (int y = 0; y < 25 && !found; ++y)
        for (int x = 0; x < 51 && !found; ++x)
            found = qAlpha(image.pixel(x, y)) == 255 && QColor(image.pixel(x, y)).rgb() == colour.rgb();
    EXPECT_TRUE(found);

    HistoryResult win(atlas_test_model("r4", "WIN"));
    win.resize(51, 25);
    // The image is cleared before it is used again, or the drawing of the draw could pass for the
    // plate.
    image.fill(Qt::transparent);
    win.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_GT(qAlpha(image.pixel(25, 3)), 0);  // the plate

    HistoryRegion region(QStringLiteral("EU"));
    EXPECT_EQ(region.shown_text(), QStringLiteral("EU"));
    EXPECT_EQ(region.size(), QSize(45, 28));
}

}  // namespace
}  // namespace lorvane::ui
