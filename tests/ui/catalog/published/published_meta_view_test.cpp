// The publication inspector over a real publication state store, a real
// metadata catalog over a temporary profile, the real card registry and a
// real-size publication whose decks are real lists; real card strips, class
// icons and track pins, offscreen.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/published/published_artifact_state.h"
#include "base/error.h"
#include "cards/metadata/card_metadata.h"
#include "cards/metadata/card_metadata_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "cards/real_card_data.h"
#include "features/catalog/published/published_sample.h"
#include "support/fixtures.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/catalog/published/published_meta_view.h"
#include "ui/collection/card_data_signals.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/deck_strip.h"

namespace lorvane::ui {
namespace {

// Owns what one inspector needs and hands it over as raw pointers or a shared catalog. Members are
// built top to bottom and destroyed bottom to top, so the view goes first, while the art cache,
// the state store and the temporary directory it was given still exist. Moving view above any of
// them would break that.
struct InspectorSite {
    test::TempDir dir;
    QObject owner;
    // Cache, catalog and view are all given the same profile path inside dir, so dir has to be
    // declared before them. Both origins point at a loopback port, which keeps card data and art
    // requests on this machine.
    CardDataCache art = make_card_data_cache(dir.path() / "profile", &owner, {}, [] {
        cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        return options;
    }());
    account::PublishedArtifactStateStore state;
    std::shared_ptr<cards::MetadataCatalogRepository> catalog =
        std::make_shared<cards::MetadataCatalogRepository>(dir.path() / "profile");
    std::unique_ptr<PublishedMetaView> view;

    InspectorSite() {
        // The factory returns a raw pointer that the unique_ptr takes over. The cache, its carrier
        // and the state store are passed as plain pointers and stay the property of this struct;
        // only the catalog is shared.
        view.reset(create_published_meta(dir.path() / "profile", PublishedArt{art.cache.get(), art.carrier, nullptr},
                                         cards::test_support::real_registry(), nullptr, &state, catalog));
        view->resize(1600, 900);
    }
    // Leaves the sample's classifier in place unless a test gives its own. An exception from
    // set_publication passes straight through, which the bad-number test relies on.
    void publish(const Value& stats, const Value& classifier = test::published_sample().classifier) {
        view->set_publication(stats, classifier);
    }
    // Translates an archetype's own "i" value into its position in the model, which callers then
    // use as a list row. The two numbers need not agree, so an "i" must not be passed to
    // setCurrentRow directly. An unknown index gives -1, and the caller asserts on it.
    [[nodiscard]] int row_of_index(std::int64_t index) const {
        const Value& archetypes = view->model().archetypes;
        for (std::size_t i = 0; i < archetypes.size(); ++i) {
            if (archetypes.at(i)["i"].as_int() == index) return static_cast<int>(i);
        }
        return -1;
    }
    // The first archetype row whose first member is a real list, else -1.
    [[nodiscard]] int row_with_real_lists() const {
        // The search works by selecting each row in turn, so it changes the view: on success the
        // found row stays current, on failure the last one does. Callers that need another
        // selection must set it afterwards.
        for (int row = 0; row < view->archetype_list()->count(); ++row) {
            view->archetype_list()->setCurrentRow(row);
            const auto& rows = view->deck_rows();
            // Row 0 is the leader, so four rows mean at least three members besides it. The size
            // is tested first because rows[1] does not exist for an archetype that shows a single
            // seed row.
            if (rows.size() >= 4 && rows[1]->strip() != nullptr && rows[0]->item()["deck_code"].is_string()) return row;
        }
        return -1;
    }
};

// The statistics with one block's exact-deck rows changed by `keep`.
Value inspector_with_deck_rows(const Value& stats, const std::string& window, const std::string& rank,
                               const std::function<bool(const Value&)>& keep) {
    // The nested maps are window, then rank, then block. They are rebuilt from copies on the way
    // down, so the sample passed in stays unchanged for the other tests.
    std::vector<Value::Entry> windows;
    for (const auto& [window_key, ranks] : stats["stats"].as_map()) {
        std::vector<Value::Entry> blocks;
        for (const auto& [rank_key, block] : ranks.as_map()) {
            // A block is passed on untouched when either key differs; only the one where both
            // window and rank match goes through the filter.
            if (window_key != window || rank_key != rank) {
                blocks.emplace_back(rank_key, block);
                continue;
            }
            Value::Items rows;
            for (const Value& row : block["d"].items()) {
                if (keep(row)) rows.push_back(row);
            }
            // The filtered block is put together from "a" and "d" alone, so a further key in a
            // block would be lost here. If keep rejects everything, "d" becomes an empty list
            // rather than a missing entry.
            blocks.emplace_back(rank_key, Value::map({{"a", block["a"]}, {"d", Value::list(std::move(rows))}}));
        }
        windows.emplace_back(window_key, Value::map(std::move(blocks)));
    }
    // The other top-level entries keep their values and their order; only "stats" is swapped for
    // the rebuilt map.
    std::vector<Value::Entry> entries = stats.as_map().entries();
    for (auto& entry : entries) {
        if (entry.first == "stats") entry.second = Value::map(windows);
    }
    return Value::map(std::move(entries));
}

// Counts shown models to tell a real hand-over from a repeated one: two equal publications leave
// the count at 1, the full sample raises it to 2, and sending that again leaves it at 2.
TEST(PublishedMetaView, HandsOverOnceAndKeepsTheChoicesOfANewPublication) {
    InspectorSite site;
    EXPECT_FALSE(site.view->loaded());
    EXPECT_EQ(site.view->status_label()->text().toStdString(), PUBLISHED_INITIAL_STATUS);
    const Value& stats = test::published_sample().stats;
    const std::string first_window = stats["windows"].at(0).as_string();
    const std::string first_rank = stats["ranks"].at(0).as_string();
    // The first block without exact-deck rows, then the real one: a new publication.
    site.publish(inspector_with_deck_rows(stats, first_window, first_rank, [](const Value&) { return false; }));
    EXPECT_TRUE(site.view->loaded());
    EXPECT_EQ(site.view->models_shown(), 1);
    // The helper builds a new Value on every call, so this repeat is recognised by what the
    // publication holds and not by being the same object.
    site.publish(inspector_with_deck_rows(stats, first_window, first_rank, [](const Value&) { return false; }));
    EXPECT_EQ(site.view->models_shown(), 1);
    EXPECT_FALSE(site.view->loading());

    // None of these choices is the first entry, so a view that fell back to its defaults on the
    // next publication would fail the comparisons below. The texts are read only after all three
    // are set, because the title depends on the selected archetype.
    site.view->window_select()->setCurrentIndex(1);
    site.view->rank_select()->setCurrentIndex(2);
    site.view->archetype_list()->setCurrentRow(5);
    const QString window = site.view->window_select()->currentText();
    const QString rank = site.view->rank_select()->currentText();
    const QString title = site.view->archetype_title()->text();
    site.publish(stats);
    EXPECT_EQ(site.view->models_shown(), 2);
    site.publish(stats);
    EXPECT_EQ(site.view->models_shown(), 2);
    EXPECT_EQ(site.view->window_select()->currentText(), window);
    EXPECT_EQ(site.view->rank_select()->currentText(), rank);
    EXPECT_EQ(site.view->archetype_list()->currentRow(), 5);
    EXPECT_EQ(site.view->archetype_title()->text(), title);
    EXPECT_EQ(site.view->archetype_list()->count(), static_cast<int>(stats["archetypes"].size()));
    EXPECT_EQ(site.view->status_label()->text().toStdString(), site.view->model().status);
    EXPECT_TRUE(site.view->model().status.ends_with("card universe ready")) << site.view->model().status;
    // Compared as UTF-8 text, middle dots included. The expected counts also fix the number
    // format: 1204 is grouped as 1,204 while 96 stays plain.
    EXPECT_EQ(site.view->artifact_label()->text().toStdString(), "v41 \u00b7 U240397 \u00b7 rebound 1,204 \u00b7 cold residual 96");
    // The selector shows the label made by rank_label, so the raw rank key from the statistics is
    // converted before comparing.
    EXPECT_EQ(site.view->rank_select()->itemText(0).toStdString(), catalog::rank_label(first_rank));
}

// The leader row and member #1 carry the same deck_i, so selecting that deck marks both rows, and
// selecting any other member has to clear both.
TEST(PublishedMetaView, LeaderAndFirstMemberLightUpTogetherAndColdSeedsStandAlone) {
    InspectorSite site;
    site.publish(test::published_sample().stats);
    const int real = site.row_with_real_lists();
    ASSERT_GE(real, 0);
    site.view->archetype_list()->setCurrentRow(real);
    // This is a reference to the view's current rows, not a copy. It is used only until the
    // archetype changes further down; after that the rows are fetched again.
    const std::vector<PublishedDeckRow*>& rows = site.view->deck_rows();
    ASSERT_GE(rows.size(), 3U);
    EXPECT_TRUE(rows[0]->leader());
    EXPECT_EQ(rows[0]->badge_label()->text(), "LEADER");
    EXPECT_EQ(rows[1]->badge_label()->text(), "#1");
    // With two rows marked, the selected item is still the member's and not the leader's, and the
    // detail title accordingly reads "#1".
    EXPECT_TRUE(site.view->selected_item().same(rows[1]->item()));
    EXPECT_TRUE(rows[0]->selected());
    EXPECT_TRUE(rows[1]->selected());
    for (std::size_t i = 2; i < rows.size(); ++i) EXPECT_FALSE(rows[i]->selected()) << i;
    EXPECT_EQ(rows[0]->item()["deck_i"], rows[1]->item()["deck_i"]);
    EXPECT_EQ(rows[0]->property("selected").toBool(), true);
    EXPECT_EQ(site.view->detail_title()->text(), "Published deck #1");
    EXPECT_GT(site.view->matchup_table()->rowCount(), 0);
    EXPECT_EQ(site.view->matchup_table()->horizontalHeaderItem(3)->text(), "Winrate");
    // Real lists: card strips, copyable codes and enabled pins.
    ASSERT_NE(rows[1]->strip(), nullptr);
    EXPECT_EQ(rows[1]->strip()->card_count(), rows[1]->item()["cards"].size());
    EXPECT_TRUE(rows[1]->copy_button()->isEnabled());
    EXPECT_TRUE(rows[1]->track_button()->isEnabled());
    EXPECT_TRUE(site.view->detail_meta()->text().endsWith("copy ready")) << site.view->detail_meta()->text().toStdString();
    EXPECT_FALSE(site.view->archetype_subtitle()->toolTip().isEmpty());

    // Clicking the last member moves the selection.
    QTest::mouseClick(rows.back(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(rows.back()->selected());
    EXPECT_FALSE(rows[0]->selected());
    EXPECT_FALSE(rows[1]->selected());
    // The keyboard chooses a row as well.
    QTest::keyClick(rows[2], Qt::Key_Space);
    // The row search guarantees at least four rows, so rows[2] is never rows.back(). With only
    // three, this check and the next one would contradict each other.
    EXPECT_TRUE(rows[2]->selected());
    EXPECT_FALSE(rows.back()->selected());

    // The cold archetype without decks.
    const int cold = site.row_of_index(test::published_sample().cold_index);
    ASSERT_GE(cold, 0);
    site.view->archetype_list()->setCurrentRow(cold);
    // A cold archetype without decks has neither leader nor members, just the seed row, and that
    // row is selected from the start.
    ASSERT_EQ(site.view->deck_rows().size(), 1U);
    PublishedDeckRow* seed = site.view->deck_rows().front();
    EXPECT_EQ(seed->title_label()->text(), "Cold start seed");
    EXPECT_TRUE(seed->selected());
    std::vector<std::string> texts;
    // Only direct children are searched, which leaves out the labels inside the deck rows and
    // finds the column's own headings and notes.
    for (QLabel* label : site.view->deck_column()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The view is never shown here, so isVisible would be false for every label. isHidden
        // reports only an explicit hide and still tells used headings from unused ones.
        if (!label->isHidden()) texts.push_back(label->text().toStdString());
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "COLD START SEED"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "No player decks observed for this cold archetype yet"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "CURRENT PUBLISHED DECKS"), texts.end());
    EXPECT_TRUE(site.view->archetype_subtitle()->text().endsWith("provisional fallback"));
}

// Switches one archetype from a window with matchup rows to one where its rank block was emptied,
// and back again. The table goes from rows_a to 0 to rows_a, and the note comes and goes with it.
TEST(PublishedMetaView, AWindowWithoutCountsEmptiesTheTableAndNotesItOnce) {
    InspectorSite site;
    const Value& sample = test::published_sample().stats;
    const std::string window_a = sample["windows"].at(0).as_string();
    const std::string window_b = sample["windows"].at(1).as_string();
    const std::string rank = sample["ranks"].at(0).as_string();
    site.publish(sample);
    // An archetype whose first member has rows in the first window.
    int chosen = -1;
    std::int64_t deck = -1;
    for (int row = 0; row < site.view->archetype_list()->count() && chosen < 0; ++row) {
        site.view->archetype_list()->setCurrentRow(row);
        const Value& selected = site.view->selected_item();
        // Selections of another kind are passed over, since the count lookup below needs the
        // deck_i of an observed deck.
        if (selected["kind"] != Value("deck")) continue;
        // Counts are keyed by window, rank and deck together, so a deck may have games in one
        // window and none in another.
        if (site.view->model().deck_counts.contains({window_a, rank, selected["deck_i"].as_int()})) {
            chosen = row;
            deck = selected["deck_i"].as_int();
        }
    }
    ASSERT_GE(chosen, 0);
    // That block without exact-deck rows: a publication of another identity.
    site.publish(inspector_with_deck_rows(sample, window_b, rank, [](const Value&) { return false; }));
    EXPECT_EQ(site.view->models_shown(), 2);
    site.view->archetype_list()->setCurrentRow(chosen);
    // Confirms that the row number found under the first publication still leads to the same deck
    // under the second; otherwise the row counts below would describe another deck.
    ASSERT_EQ(site.view->selected_item()["deck_i"], Value(deck));
    const int rows_a = site.view->matchup_table()->rowCount();
    // A starting count above zero is what gives the zero after the window switch a meaning.
    EXPECT_GT(rows_a, 0);
    const QString note = QString::fromUtf8(catalog::NO_DECK_GAMES_NOTE.data());
    EXPECT_FALSE(site.view->detail_meta()->text().contains(note));

    site.view->window_select()->setCurrentIndex(1);
    EXPECT_EQ(site.view->matchup_table()->rowCount(), 0);
    const QString detail = site.view->detail_meta()->text();
    EXPECT_TRUE(detail.endsWith(note)) << detail.toStdString();
    // endsWith alone would also pass if the note had been appended twice, so the occurrences are
    // counted as well.
    EXPECT_EQ(detail.count(note), 1);
    EXPECT_TRUE(detail.startsWith(QString::fromStdString(window_b))) << detail.toStdString();
    // The member's summary says so too.
    EXPECT_TRUE(site.view->deck_rows()[1]->summary_label()->text().endsWith("No matchup games in selected view"));

    site.view->window_select()->setCurrentIndex(0);
    EXPECT_EQ(site.view->matchup_table()->rowCount(), rows_a);
    EXPECT_FALSE(site.view->detail_meta()->text().contains(note));
}

// Follows a copy along its three outputs: the row's copied signal with the bare code, the
// inspector's statusMessage with a sentence, and the clipboard with the code wrapped in a small
// text block.
TEST(PublishedMetaView, CopiesReportThroughTheStatusAndFillTheClipboard) {
    InspectorSite site;
    site.publish(test::published_sample().stats);
    QSignalSpy messages(site.view.get(), &PublishedMetaInspector::statusMessage);
    // An archetype with at least three copyable members.
    int chosen = -1;
    for (int row = 0; row < site.view->archetype_list()->count() && chosen < 0; ++row) {
        site.view->archetype_list()->setCurrentRow(row);
        const auto& rows = site.view->deck_rows();
        // The size check has to come first, as it guards rows[3]. With the leader at 0, index 3 is
        // the member labelled #3.
        if (rows.size() >= 4 && rows[0]->copy_button()->isEnabled() && rows[3]->copy_button()->isEnabled()) chosen = row;
    }
    ASSERT_GE(chosen, 0);
    PublishedDeckRow* leader = site.view->deck_rows()[0];
    QSignalSpy copied(leader, &PublishedDeckRow::copied);
    QTest::mouseClick(leader->copy_button(), Qt::LeftButton);
    ASSERT_EQ(copied.count(), 1);
    const std::string code = leader->item()["deck_code"].as_string();
    EXPECT_EQ(copied.at(0).at(0).toString().toStdString(), code);
    // Other status messages may come before the copy, so the count has only a lower bound and the
    // newest message is read. The assertion also keeps last() from running on an empty list.
    ASSERT_GE(messages.count(), 1);
    EXPECT_EQ(messages.last().at(0).toString(), site.view->archetype_title()->text() + " leader deck code copied.");
    // The clipboard text is a "###" heading, a line with a lone "#", then the code and a final
    // newline. The heading names the leader here and the deck number for a member.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "### Classifier leader\n#\n" + code + "\n");

    PublishedDeckRow* third = site.view->deck_rows()[3];
    QTest::mouseClick(third->copy_button(), Qt::LeftButton);
    EXPECT_EQ(messages.last().at(0).toString(), "Published deck #3 code copied.");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "### Published deck #3\n#\n" + third->item()["deck_code"].as_string() + "\n");
}

// Loading can end in three ways, by a publication, by show_error or by an exception out of
// set_publication. Each must end the loading state, and the two failures must leave the earlier
// model on display.
TEST(PublishedMetaView, LoadingErrorsBadNumbersAndEmptyPublications) {
    InspectorSite site;
    EXPECT_EQ(site.view->refresh_button()->text().toStdString(), PUBLISHED_REFRESH_TEXT);
    site.view->set_loading();
    EXPECT_FALSE(site.view->refresh_button()->isEnabled());
    EXPECT_EQ(site.view->refresh_button()->text().toStdString(), PUBLISHED_LOADING_TEXT);
    site.publish(test::published_sample().stats);
    EXPECT_TRUE(site.view->refresh_button()->isEnabled());
    const int archetypes = site.view->archetype_list()->count();
    const QString title = site.view->archetype_title()->text();

    site.view->set_loading(true);
    site.view->show_error(QStringLiteral("timeout"));
    EXPECT_EQ(site.view->status_label()->text(), "Could not load public publication: timeout");
    EXPECT_TRUE(site.view->refresh_button()->isEnabled());
    EXPECT_EQ(site.view->refresh_button()->text().toStdString(), PUBLISHED_REFRESH_TEXT);
    EXPECT_EQ(site.view->archetype_list()->count(), archetypes);
    EXPECT_EQ(site.view->archetype_title()->text(), title);

    // A malformed population reaches the caller; the shown model stays.
    std::vector<Value::Entry> bad = test::published_sample().stats.as_map().entries();
    // entries() and items() are copied into local vectors before they are changed, so the shared
    // sample keeps its valid rows.
    for (auto& entry : bad) {
        if (entry.first == "version") entry.second = Value(42);
        if (entry.first != "archetypes") continue;
        Value::Items rows = entry.second.items();
        Value::Items first = rows.front().items();
        // Element 4 of an archetype row is its population. Text in its place makes the conversion
        // throw, and the message quotes the offending value, here x.
        first[4] = Value("x");
        rows.front() = Value::list(std::move(first));
        entry.second = Value::list(std::move(rows));
    }
    site.view->set_loading(true);
    try {
        site.publish(Value::map(bad));
        ADD_FAILURE() << "no error";
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid published number: x");
    }
    EXPECT_FALSE(site.view->loading());
    // The count still stands at 1, from the valid publication above: the numbers are checked
    // before the new model replaces the shown one.
    EXPECT_EQ(site.view->models_shown(), 1);
    EXPECT_EQ(site.view->archetype_list()->count(), archetypes);
    EXPECT_EQ(site.view->archetype_title()->text(), title);

    // An empty publication, also as the first one.
    InspectorSite empty;
    EXPECT_FALSE(empty.view->loaded());
    // Calls the view directly because publish would fill in the sample's classifier, and here both
    // parts must be empty.
    empty.view->set_publication(Value::map({}), Value::map({}));
    EXPECT_TRUE(empty.view->loaded());
    // loaded() says that a publication has arrived, holds_statistics() that it has content. An
    // empty one therefore gives true for the first and false for the second.
    EXPECT_FALSE(empty.view->holds_statistics());
    EXPECT_EQ(empty.view->archetype_title()->text().toStdString(), catalog::NO_ARCHETYPES_TITLE);
    EXPECT_EQ(empty.view->archetype_subtitle()->text().toStdString(), catalog::NO_ARCHETYPES_SUBTITLE);
    EXPECT_TRUE(empty.view->deck_rows().empty());
    EXPECT_EQ(empty.view->archetype_list()->count(), 0);
}

// Takes heroes, metadata and registry away one after another and checks what each loss costs the
// rows: first the deck codes, at the end the cards, with copying and tracking disabled.
TEST(PublishedMetaView, VisualCacheFollowsTheRegistryAndTheMetadataRevision) {
    test::TempDir dir;
    QObject owner;
    CardDataCache art = make_card_data_cache(dir.path() / "profile", &owner);
    // The standalone page with its own state and catalog.
    PublishedMetaPage page(dir.path() / "profile", PublishedArt{art.cache.get(), art.carrier, nullptr},
                           cards::test_support::real_registry());
    EXPECT_EQ(page.registry()["universe_id"], Value(cards::test_support::REAL_UNIVERSE_ID));
    page.set_publication(test::published_sample().stats, test::published_sample().classifier);
    ASSERT_GT(page.visual_cache_size(), 0U);
    int real = -1;
    for (int row = 0; row < page.archetype_list()->count() && real < 0; ++row) {
        page.archetype_list()->setCurrentRow(row);
        if (page.deck_rows()[0]->item()["deck_code"].is_string()) real = row;
    }
    ASSERT_GE(real, 0);
    // Any second row will do, as long as it differs from real: for real 3 this is 0, for real 0 it
    // is 1.
    const int other = real == 0 ? 1 : 0;

    // Without heroes the lists keep their cards but lose their codes.
    page.set_heroes_by_class(Value::map({}));
    // Setting a row that is already current emits no change, and real has been current since the
    // search. Going through another row makes the page show the archetype anew.
    page.archetype_list()->setCurrentRow(other);
    page.archetype_list()->setCurrentRow(real);
    EXPECT_TRUE(page.deck_rows()[0]->item()["deck_code"].is_null());
    EXPECT_GT(page.deck_rows()[0]->item()["cards"].size(), 0U);
    EXPECT_FALSE(page.deck_rows()[0]->copy_button()->isEnabled());
    EXPECT_TRUE(page.detail_meta()->text().contains("deck code unavailable"));

    // The deck view replaced as a whole.
    page.set_metadata(Value::map({}));
    EXPECT_EQ(page.metadata().size(), 0U);

    // A registry commit empties the cache; without a universe no list has cards.
    page.set_registry(Value::map({}));
    // Read before any row is selected again, since showing an archetype could fill the cache anew.
    EXPECT_EQ(page.visual_cache_size(), 0U);
    EXPECT_TRUE(is_empty_value(page.registry()));
    page.archetype_list()->setCurrentRow(other);
    page.archetype_list()->setCurrentRow(real);
    ASSERT_NE(page.deck_rows()[0]->no_cards_label(), nullptr);
    EXPECT_EQ(page.deck_rows()[0]->no_cards_label()->text().toStdString(), catalog::NO_CARDS_TEXT);
    EXPECT_FALSE(page.deck_rows()[0]->copy_button()->isEnabled());
    EXPECT_FALSE(page.deck_rows()[0]->track_button()->isEnabled());
}

// Checks how row widgets are kept: leaving an archetype hides them, returning shows the same
// objects with fresh texts, and clearing the visuals or visiting enough other archetypes gets rid
// of them.
TEST(PublishedMetaView, ReturningToAnArchetypeShowsItsRowsAgainAsMade) {
    InspectorSite site;
    site.publish(test::published_sample().stats);
    const int real = site.row_with_real_lists();
    ASSERT_GE(real, 0);
    const int other = real == 0 ? 1 : 0;
    site.view->archetype_list()->setCurrentRow(other);
    site.view->archetype_list()->setCurrentRow(real);
    // A copy of the pointers, because deck_rows() follows the selection and the old set must be
    // compared with the new one later.
    const std::vector<PublishedDeckRow*> first = site.view->deck_rows();
    std::vector<QString> summaries;
    std::vector<bool> lit;
    for (PublishedDeckRow* row : first) {
        summaries.push_back(row->summary_label()->text());
        lit.push_back(row->selected());
    }
    const Value chosen = site.view->selected_item();
    const QString detail = site.view->detail_meta()->text();
    // Overwrites the summaries on purpose. Finding the original texts after the return proves that
    // kept rows are refreshed and not merely unhidden.
    for (PublishedDeckRow* row : first) row->set_summary(QStringLiteral("stale"));

    site.view->archetype_list()->setCurrentRow(other);
    for (PublishedDeckRow* row : first) EXPECT_TRUE(row->isHidden());
    site.view->archetype_list()->setCurrentRow(real);
    ASSERT_EQ(site.view->deck_rows(), first);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_FALSE(first[i]->isHidden()) << i;
        EXPECT_EQ(first[i]->summary_label()->text(), summaries[i]) << i;
        EXPECT_EQ(first[i]->selected(), lit[i]) << i;
    }
    EXPECT_EQ(site.view->selected_item(), chosen);
    EXPECT_EQ(site.view->detail_meta()->text(), detail);

    // The rows go with the visuals they draw.
    const QPointer<PublishedDeckRow> kept(first[0]);
    site.view->clear_visual_cache();
    site.view->archetype_list()->setCurrentRow(other);
    site.view->archetype_list()->setCurrentRow(real);
    // The pointers are compared before the deferred deletions run. The old row still occupies its
    // address then, so the new one cannot have been given the same address by chance.
    EXPECT_NE(site.view->deck_rows()[0], first[0]);
    // No event loop runs in the test, so deletions that wait for one have to be delivered by hand
    // before the QPointer can turn null. From here on the pointers in first must not be followed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull());

    // Only the last few archetypes keep theirs.
    std::vector<std::size_t> shown;
    for (int row = 0; row < site.view->archetype_list()->count(); ++row) {
        site.view->archetype_list()->setCurrentRow(row);
        shown.push_back(site.view->deck_rows().size());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Strictly more archetypes than kept columns means at least one set has to be dropped, and it
    // also keeps the unsigned subtraction below from wrapping around.
    ASSERT_GT(shown.size(), PUBLISHED_KEPT_COLUMNS);
    std::size_t bound = 0;
    // The rows still alive should be those of the archetypes visited last, the current one
    // included. If three columns were kept and the counts were 4, 1, 5, 2, 6, the bound would be 5
    // + 2 + 6 = 13.
    for (std::size_t i = shown.size() - PUBLISHED_KEPT_COLUMNS; i < shown.size(); ++i) bound += shown[i];
    EXPECT_EQ(site.view->deck_column()->findChildren<PublishedDeckRow*>(Qt::FindDirectChildrenOnly).size(),
              static_cast<qsizetype>(bound));
}

}  // namespace
}  // namespace lorvane::ui
