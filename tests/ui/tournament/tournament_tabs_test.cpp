// The Tournament Lab's tabs "Optimize vs opponent" and "Saved & field" over a
// small page (lab_test_host.h): the real engine on the real channel and
// shared scheduler, the real gate, builder and version registry, a real
// SQLite store in a temporary folder and the real clipboard, offscreen.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>

#include <algorithm>
#include <string>
#include <vector>

#include "store/local_store.h"
#include "support/fixtures.h"
#include "ui/core/command_bridge.h"
#include "ui/core/latest_calculation.h"
#include "ui/tournament/lab_test_host.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

using lab_test::lab_first_keys;
using lab_test::lab_keys;
using lab_test::LabTestHost;

// An upper limit for the full searches, two minutes. The waits return as soon as their condition
// holds, so a high value costs time only when a test fails.
constexpr int LAB_TAB_WAIT_MS = 120'000;

// Takes the length from the view, which need not end in a null byte, and decodes UTF-8 for notices
// with characters such as the ellipsis.
QString lab_q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Waits (bounded) until the search channel is idle and its events are handled.
bool lab_settled(LabTestHost& host) {
    const bool idle = QTest::qWaitFor([&] { return !host.optimizer().calculation()->running(); }, LAB_TAB_WAIT_MS);
    // Handling an event can post another one, so the queue is run twice before the caller looks at
    // the page. The result tells only whether the channel became idle within the limit.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return idle;
}

// Looks at the notice shown at the moment, not at the history. A text that is quickly replaced can
// be missed, so this suits messages that stay; lab_count() finds the passing ones.
bool lab_wait_notice(LabTestHost& host, const QString& text) {
    return QTest::qWaitFor([&] { return host.notice_text() == text; }, LAB_TAB_WAIT_MS);
}

// Counts exact matches in the list of notices collected so far, which lets a test prove that a
// message came once and not twice.
int lab_count(const LabTestHost& host, const QString& text) {
    return static_cast<int>(std::count(host.notices.begin(), host.notices.end(), text));
}

// The BO5 field of three weighted rows of the real meta's decks.
void lab_three_row_field(LabTestHost& host) {
    // The numbers are positions in the test decks, four per BO5 lineup, followed by the weight of
    // the row. A search against this field reports 3 opponent lineups: the weights 3, 2 and 1 do
    // not multiply them.
    host.state().field = {{lab_keys({30, 31, 32, 33}), 3}, {lab_keys({34, 35, 36, 37}), 2}, {lab_keys({38, 39, 22, 23}), 1}};
}

TEST(LineupOptimizerTab, RefusalsComeBackAsNotices) {
    const test::TempDir dir;
    LabTestHost host(dir.path());
    host.pool = lab_first_keys(8);
    // Two opponent decks are too few on purpose: they cause the refusal of the first case.
    host.state().opponents = lab_keys({30, 31});
    struct Case {
        int target;
        bool lock;
        std::vector<std::string> yours;
        std::string message;
    };
    // The cases build on each other in one host. The first fails on the two-deck opponent, the
    // second switches to the field, which is empty, and the third locks deck 20, which is not
    // among the first eight in the pool.
    const std::vector<Case> cases = {
        {0, false, {}, "Choose exactly 4 decks for each lineup."},
        {1, false, {}, "Add an opponent lineup or a tournament field first."},
        {0, true, lab_keys({20}), "Every locked deck must be included in the pool."},
    };
    for (const Case& c : cases) {
        host.optimizer().target()->setCurrentIndex(c.target);
        // Blocks the signals of the lock box while the case is set up, so that the refusal comes
        // from the click on Generate and not from a reaction to the box.
        const QSignalBlocker quiet(host.lock_box());
        host.lock_box().setChecked(c.lock);
        host.state().yours = c.yours;
        // The opponent is completed for the last case. Otherwise the check for exactly 4 decks
        // would refuse first and the locked deck would never be looked at.
        if (c.lock) host.state().opponents = lab_keys({30, 31, 32, 33});
        host.optimizer().generate_button()->click();
        ASSERT_TRUE(lab_wait_notice(host, QString::fromStdString(c.message))) << c.message;
        // A refusal must leave the page ready for another try: Generate enabled, Cancel disabled
        // and no rows.
        EXPECT_TRUE(host.optimizer().generate_button()->isEnabled());
        EXPECT_FALSE(host.optimizer().cancel_button()->isEnabled());
        EXPECT_EQ(host.optimizer().results()->rowCount(), 0);
    }
}

TEST(LineupOptimizerTab, FullRunAgainstTheField) {
    const test::TempDir dir;
    LabTestHost host(dir.path());
    // The page gets a size and is shown because the double click further down needs a laid-out
    // table with real cell positions.
    host.resize(1200, 700);
    host.show();
    host.pool = lab_first_keys(21);
    lab_three_row_field(host);
    host.optimizer().target()->setCurrentIndex(1);
    host.optimizer().generate_button()->click();
    // Read directly after the click, without running the event loop, so the start notice and the
    // change of the buttons must happen within the click.
    EXPECT_EQ(host.notices.back(), lab_q(tournament::SEARCH_STARTED));
    EXPECT_FALSE(host.optimizer().generate_button()->isEnabled());
    EXPECT_TRUE(host.optimizer().cancel_button()->isEnabled());
    const QString done = QStringLiteral("Compared all 4,320 valid lineups against 3 opponent lineup(s). Top 20 shown.");
    ASSERT_TRUE(lab_wait_notice(host, done));
    // The first and the last progress report must each appear once. Reports in between are not
    // counted, since how many there are may depend on timing.
    EXPECT_EQ(lab_count(host, QString::fromUtf8("Comparing lineups\u2026 4,320 / 4,320")), 1);
    EXPECT_EQ(lab_count(host, QString::fromUtf8("Comparing lineups\u2026 1 / 4,320")), 1);
    // Progress comes before the completion, never after.
    EXPECT_EQ(host.notices.back(), done);
    QTableWidget& results = *host.optimizer().results();
    // The table holds the best 20 of the 4,320 lineups, and the state keeps the same number of
    // generated entries, one for each row.
    ASSERT_EQ(results.rowCount(), 20);
    EXPECT_TRUE(host.optimizer().generate_button()->isEnabled());
    EXPECT_FALSE(host.optimizer().cancel_button()->isEnabled());
    EXPECT_TRUE(results.item(0, 0)->text().contains(QStringLiteral("  /  ")));
    // The lineups and their heading are written from the left.
    EXPECT_FALSE(Qt::Alignment(results.item(0, 0)->textAlignment()) & (Qt::AlignRight | Qt::AlignHCenter));
    EXPECT_TRUE(Qt::Alignment(results.horizontalHeaderItem(0)->textAlignment()) & Qt::AlignLeft);
    EXPECT_TRUE(results.item(0, 1)->text().endsWith(QLatin1Char('%')));
    EXPECT_EQ(results.item(3, 2)->toolTip(), lab_q(tournament::EVIDENCE_TOOLTIP));
    EXPECT_EQ(host.state().generated.size(), 20U);
    // The applied query holds the four selectors.
    const runtime::QuerySnapshotPtr applied = host.queries().snapshot(std::string(tournament::SEARCH_SECTION));
    // The snapshot is looked up by the name of the search section and must exist before its values
    // can be read. The format stands for the selectors here.
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->query_as<runtime::PageQuery>()->values()["format"], Value("bo5"));

    // A double click on a row makes it your lineup and shows the ban planner.
    const std::vector<std::string> picked = [&] {
        std::vector<std::string> keys;
        for (const Value& key : host.state().generated.at(2)["lineup"].items()) keys.push_back(key.as_string());
        return keys;
    }();
    const QRect cell = results.visualItemRect(results.item(2, 0));
    QTest::mouseClick(results.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(results.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(host.state().yours, picked);
    // At least one is asked for, not exactly one, so this test does not fix how often the two
    // clicks trigger the change.
    EXPECT_GE(host.change_steps, 1);
    EXPECT_GE(host.ban_planner_shown, 1);
    EXPECT_EQ(host.tabs().currentIndex(), 0);
}

TEST(LineupOptimizerTab, CancelKeepsLineupsAndDropsTheRun) {
    const test::TempDir dir;
    LabTestHost host(dir.path());
    host.pool = lab_first_keys(21);
    host.state().yours = lab_keys({0, 1, 2, 3});
    host.state().opponents = lab_keys({30, 31, 32, 33});
    host.optimizer().generate_button()->click();
    // The flag of this run is kept before Cancel is clicked, so it can be checked afterwards and
    // used again for the late report.
    const SearchCancelFlag run_flag = host.optimizer().cancel_flag();
    host.optimizer().cancel_button()->click();
    EXPECT_EQ(host.notice_text(), lab_q(tournament::SEARCH_CANCELLED));
    EXPECT_TRUE(run_flag->load());
    // Waits until the cancelled run has really left the channel. Only then do the empty table and
    // the unchanged lineups prove that its result was dropped.
    ASSERT_TRUE(lab_settled(host));
    // A late progress report or result of that run changes nothing.
    host.optimizer().progress(run_flag, 11, 4320);
    EXPECT_EQ(host.notice_text(), lab_q(tournament::SEARCH_CANCELLED));
    EXPECT_EQ(host.optimizer().results()->rowCount(), 0);
    EXPECT_EQ(host.state().yours, lab_keys({0, 1, 2, 3}));
    EXPECT_EQ(host.state().opponents, lab_keys({30, 31, 32, 33}));
    // Generate has to be free again, because the second half of the test starts a new run on the
    // same page.
    EXPECT_TRUE(host.optimizer().generate_button()->isEnabled());

    // Changing the target or the lock clears the results without a notice.
    host.optimizer().generate_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.optimizer().results()->rowCount() == 20; }, LAB_TAB_WAIT_MS));
    // The number of notices is taken once the results are shown, so any notice caused by the
    // change of target would raise it.
    const std::size_t notices = host.notices.size();
    host.optimizer().target()->setCurrentIndex(1);
    EXPECT_EQ(host.optimizer().results()->rowCount(), 0);
    EXPECT_EQ(host.notices.size(), notices);
    EXPECT_EQ(host.state().generated.size(), 0U);
    // The target goes back to the single opponent, whose four decks are still set. With the field
    // as target the next run would be refused, as no field was filled in.
    host.optimizer().target()->setCurrentIndex(0);
    host.optimizer().generate_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.optimizer().results()->rowCount() == 20; }, LAB_TAB_WAIT_MS));
    const std::size_t before_lock = host.notices.size();
    // This time the signal of the box is not blocked: its handler is what must clear the 20 rows,
    // again without a word.
    host.lock_box().setChecked(true);
    EXPECT_EQ(host.optimizer().results()->rowCount(), 0);
    EXPECT_EQ(host.notices.size(), before_lock);
}

TEST(LineupOptimizerTab, OutdatedEvidenceAsksOnce) {
    const test::TempDir dir;
    LabTestHost host(dir.path());
    host.pool = lab_first_keys(21);
    host.state().opponents = lab_keys({30, 31, 32, 33});
    QSignalSpy outdated(host.optimizer().calculation(), &LatestCalculation::outdated);
    host.optimizer().generate_button()->click();
    // No event is handled between the click and this commit, so the search has been submitted but
    // its result cannot have reached the page yet.
    host.commit_evidence();  // the stamp changes before the run is delivered
    const QString updating = lab_q(tournament::UPDATING_EVIDENCE);
    ASSERT_TRUE(lab_wait_notice(host, updating));
    ASSERT_TRUE(lab_settled(host));
    // One outdated result has several effects, all checked here: no rows, the same text as notice
    // and verdict, and one invalidation of the simulator.
    EXPECT_EQ(outdated.count(), 1);
    EXPECT_EQ(host.optimizer().results()->rowCount(), 0);
    EXPECT_EQ(host.verdict_text(), updating);
    EXPECT_EQ(host.simulator_invalidations, 1);
    // A second outdated event before a new context asks nothing more; a
    // refused request (stale context at submission) submits nothing.
    host.optimizer().source_outdated();
    host.optimizer().generate_button()->click();
    // The context is still the old one, so the click is refused before anything is submitted. The
    // request count stays at 1, as the first request has not been answered with a new context.
    EXPECT_FALSE(host.optimizer().calculation()->running());
    EXPECT_EQ(host.notice_text(), updating);
    EXPECT_EQ(host.refresh_requests, 1);
    // The window's dispatch never asks; a new context re-arms the latch.
    host.accept_current_context();
    host.optimizer().source_outdated(false);
    EXPECT_EQ(host.refresh_requests, 1);
    host.commit_evidence();
    host.optimizer().generate_button()->click();
    // The second request also shows that source_outdated(false) left the latch armed. Had that
    // call used it up, this refusal would have asked for nothing and the count would still be 1.
    EXPECT_EQ(host.refresh_requests, 2);
    EXPECT_EQ(host.notice_text(), updating);
}

TEST(LineupOptimizerTab, StaleContextAtSubmissionSubmitsNothing) {
    const test::TempDir dir;
    LabTestHost host(dir.path());
    host.pool = lab_first_keys(8);
    host.state().opponents = lab_keys({30, 31, 32, 33});
    // Here the evidence changes before the click, unlike in the test above. The stale context is
    // noticed at submission, so no run starts and the checks need no wait.
    host.commit_evidence();
    host.optimizer().generate_button()->click();
    EXPECT_FALSE(host.optimizer().calculation()->running());
    EXPECT_EQ(host.notice_text(), lab_q(tournament::UPDATING_EVIDENCE));
    EXPECT_EQ(host.refresh_requests, 1);
    EXPECT_TRUE(host.optimizer().generate_button()->isEnabled());
    ASSERT_TRUE(lab_settled(host));
    EXPECT_EQ(host.optimizer().results()->rowCount(), 0);
    // Taking a result is checked too, and so is showing the page.
    host.optimizer().use_generated();
    host.optimizer().on_show(true);
    // Three calls met the same stale context and share one request. No lineup was taken either, so
    // the count of changes stays at 0.
    EXPECT_EQ(host.refresh_requests, 1);
    EXPECT_EQ(host.change_steps, 0);
}

TEST(LineupOptimizerTab, ShowingStaleRowsClearsThem) {
    const test::TempDir dir;
    LabTestHost host(dir.path());
    host.pool = lab_first_keys(8);
    host.state().opponents = lab_keys({30, 31, 32, 33});
    host.optimizer().on_show();  // nothing shown yet: nothing to judge
    host.optimizer().generate_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.optimizer().results()->rowCount() == 20; }, LAB_TAB_WAIT_MS));
    // The evidence has not changed since the run, so showing the page again must keep the rows and
    // ask for nothing.
    host.optimizer().on_show();
    EXPECT_EQ(host.optimizer().results()->rowCount(), 20);
    EXPECT_EQ(host.refresh_requests, 0);
    host.commit_evidence();
    // The same call after a commit finds the rows outdated. It clears them, sets the notice and
    // asks for new evidence once, without Generate being clicked.
    host.optimizer().on_show();
    EXPECT_EQ(host.optimizer().results()->rowCount(), 0);
    EXPECT_EQ(host.notice_text(), lab_q(tournament::UPDATING_EVIDENCE));
    EXPECT_EQ(host.refresh_requests, 1);
}

TEST(LineupOptimizerTab, WithoutBuilderNothingIsStale) {
    const test::TempDir dir;
    LabTestHost host(dir.path(), false);
    host.pool = lab_first_keys(8);
    host.state().opponents = lab_keys({30, 31, 32, 33});
    // Takes away the context as well, so the search runs with neither a builder nor a context to
    // compare against. The evidence committed next must then have no effect.
    host.state().input_context.reset();
    host.commit_evidence();
    host.optimizer().generate_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.optimizer().results()->rowCount() > 0; }, LAB_TAB_WAIT_MS));
    // Eight decks allow 8 * 7 * 6 * 5 / 24 = 70 sets of four, so no set is ruled out in this pool.
    // The top 20 of them fill the table.
    EXPECT_TRUE(host.notice_text().startsWith(QStringLiteral("Compared all 70 valid lineups against 1 opponent")));
    host.optimizer().on_show(true);
    EXPECT_EQ(host.optimizer().results()->rowCount(), 20);
    // The button works on the current row, so one is chosen first.
    host.optimizer().results()->setCurrentCell(0, 0);
    host.optimizer().use_button()->click();
    EXPECT_EQ(host.refresh_requests, 0);
    // Taking a result is one change and shows the ban planner once. The lineup taken has the four
    // decks of BO5.
    EXPECT_EQ(host.change_steps, 1);
    EXPECT_EQ(host.ban_planner_shown, 1);
    EXPECT_EQ(host.state().yours.size(), 4U);
}

TEST(SavedFieldTabTest, SaveLoadDeleteAndField) {
    const test::TempDir dir;
    LabTestHost host(dir.path());
    SavedFieldTab& tab = host.saved_tab();
    // Finds a button by its title on each call, so the steps below read like the actions of a
    // user.
    auto click = [&](std::string_view title) { tab.button(title)->click(); };

    // The failure messages, each once.
    click("Save your lineup");
    host.state().yours = lab_keys({0, 1, 2, 3});
    click("Save your lineup");
    click("Add current opponent");
    host.state().yours = {};
    click("Copy lineup codes");
    for (const std::string_view message : {tournament::SAVE_INCOMPLETE, tournament::SAVE_WITHOUT_NAME,
                                           tournament::FIELD_ADD_INCOMPLETE, tournament::COPY_INCOMPLETE}) {
        EXPECT_EQ(lab_count(host, lab_q(message)), 1) << message;
    }
    EXPECT_EQ(host.notices.size(), 4U);

    // Save, then load it to each side.
    host.state().yours = lab_keys({0, 1, 2, 3});
    // The spaces around the name are there to be removed: the list must show "Ladder".
    tab.save_name()->setText(QStringLiteral("  Ladder  "));
    click("Save your lineup");
    EXPECT_EQ(host.notice_text(), lab_q(tournament::LINEUP_SAVED));
    ASSERT_EQ(tab.saved()->count(), 1);
    EXPECT_EQ(tab.saved()->itemText(0), QStringLiteral("Ladder"));
    // Your lineup is emptied first, so the comparison after loading cannot succeed with what was
    // there before.
    host.state().yours = {};
    click("Load yours");
    EXPECT_EQ(host.state().yours, lab_keys({0, 1, 2, 3}));
    click("Load opponent");
    EXPECT_EQ(host.state().opponents, lab_keys({0, 1, 2, 3}));
    // One change for each of the two loads. Writing to the state directly, as the test does in
    // between, is not counted.
    EXPECT_EQ(host.change_steps, 2);

    // A saved lineup whose recipe changed is refused and stays listed.
    host.state().decks.at(lab_keys({2}).front()).code = "CHANGED";
    click("Load yours");
    EXPECT_EQ(host.notice_text(), lab_q(tournament::SAVED_LINEUP_STALE));
    EXPECT_EQ(tab.saved()->count(), 1);
    // Puts the original code back, so the copy below works on the unchanged decks again.
    host.state().decks.at(lab_keys({2}).front()).code = lab_test::lab_decks().at(2).code;

    // Copy your lineup, then delete the saved one.
    click("Copy lineup codes");
    EXPECT_EQ(host.notice_text(), lab_q(tournament::LINEUP_CODES_COPIED));
    // Only the shape of the copied text is checked: ten line breaks for a lineup of four decks.
    EXPECT_EQ(QApplication::clipboard()->text().count(QLatin1Char('\n')), 10);
    // copy_selected() works on the entry chosen in the pool, not on the lineup. Its bare code
    // replaces the longer text on the clipboard.
    host.pool_entry = Value::map({{"key", "deck-05"}, {"code", "CODE05"}});
    tab.copy_selected();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("CODE05"));
    EXPECT_EQ(host.notice_text(), lab_q(tournament::DECK_CODE_COPIED));
    click("Delete");
    EXPECT_EQ(tab.saved()->count(), 0);
    // Deleting reaches the store too, and the last deletion leaves an empty list under "saved"
    // rather than no entry.
    EXPECT_EQ(tournament::read_lab_value(host.store())["saved"], Value::list({}));

    // The same opponent twice gives two rows; removing without a row changes nothing.
    tab.field_weight()->setValue(3);
    click("Add current opponent");
    click("Add current opponent");
    // Equal opponents are not merged: two rows of weight 3 stay, not one of weight 6.
    ASSERT_EQ(tab.field_list()->count(), 2);
    EXPECT_TRUE(tab.field_list()->item(0)->text().startsWith(QString::fromUtf8("3\u00d7   Aggro")));
    // Row -1 means that nothing is selected, so the click that follows must leave both rows in
    // place.
    tab.field_list()->setCurrentRow(-1);
    click("Remove selected");
    EXPECT_EQ(tab.field_list()->count(), 2);
    tab.field_list()->setCurrentRow(1);
    click("Remove selected");
    EXPECT_EQ(tab.field_list()->count(), 1);
    EXPECT_EQ(host.state().field.size(), 1U);
    // The field is stored for this format.
    const Value stored = tournament::read_lab_value(host.store());
    // The field is stored under "active" and then under its format. The row that is left keeps the
    // weight 3 it was added with.
    EXPECT_EQ(stored["active"]["bo5"]["field"].size(), 1U);
    EXPECT_EQ(stored["active"]["bo5"]["field"].at(0)["weight"], Value(3));
}

TEST(SavedFieldTabTest, FormatsKeepTheirOwnLibraryAndField) {
    const test::TempDir dir;
    LabTestHost host(dir.path());
    SavedFieldTab& tab = host.saved_tab();
    host.state().yours = lab_keys({0, 1, 2, 3});
    host.state().opponents = lab_keys({4, 5, 6, 7});
    tab.save_name()->setText(QStringLiteral("Five"));
    tab.button("Save your lineup")->click();
    tab.button("Add current opponent")->click();

    // The switch must empty both lists on the page, although the BO5 entries remain in the store.
    host.switch_format("bo3");
    EXPECT_EQ(tab.saved()->count(), 0);
    EXPECT_EQ(tab.field_list()->count(), 0);
    host.state().yours = lab_keys({8, 9, 10});
    host.state().opponents = lab_keys({11, 12, 13});
    tab.save_name()->setText(QStringLiteral("Five"));  // the same name in the other format is separate
    tab.button("Save your lineup")->click();
    tab.button("Add current opponent")->click();
    // The opponent is added twice so that the formats differ in their counts, two rows here and
    // one in BO5. A field shown for the wrong format would be noticed.
    tab.button("Add current opponent")->click();
    EXPECT_EQ(tab.field_list()->count(), 2);

    host.switch_format("bo5");
    ASSERT_EQ(tab.saved()->count(), 1);
    // Both entries are called "Five", so the name cannot tell them apart. The format inside the
    // item's data can.
    EXPECT_EQ(tab.saved()->itemData(0).value<Value>()["format"], Value("bo5"));
    EXPECT_EQ(tab.field_list()->count(), 1);
    EXPECT_EQ(host.state().field.front().keys, lab_keys({4, 5, 6, 7}));
    host.switch_format("bo3");
    EXPECT_EQ(tab.saved()->count(), 1);
    EXPECT_EQ(tab.field_list()->count(), 2);
    // The saved lineups of both formats lie in one stored list, and the page shows those of the
    // current format.
    EXPECT_EQ(tournament::read_lab_value(host.store())["saved"].size(), 2U);
}

TEST(SavedFieldTabTest, FailingWriteLeavesTheStateAlone) {
    const test::TempDir dir;
    const std::filesystem::path database = dir.path() / "matches.sqlite3";
    // A busy timeout of one millisecond makes a locked database fail almost at once, instead of
    // holding up the test while SQLite retries.
    auto local = std::make_shared<store::LocalStore>(
        database, store::LocalStoreOptions{.busy_timeout = std::chrono::milliseconds(1)});
    LabTestHost host(dir.path(), true, std::make_shared<store::PersistentDataManager>(database, local));
    SavedFieldTab& tab = host.saved_tab();
    std::vector<std::string> failures;
    // An error inside a command does not come back through click(). The bridge reports it as a
    // signal, so the messages are collected there.
    QObject::connect(host.commands().bridge(), &UiCommandBridge::failed, &host,
                     [&](const runtime::CommandFailed& failure) { failures.push_back(failure.error); });
    host.state().yours = lab_keys({0, 1, 2, 3});
    host.state().opponents = lab_keys({4, 5, 6, 7});
    tab.save_name()->setText(QStringLiteral("Locked"));

    // Another connection holds the database's write lock.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &holder), SQLITE_OK);
    // BEGIN EXCLUSIVE keeps other connections from writing until the COMMIT below, so both clicks
    // in between must fail in the store.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    tab.button("Add current opponent")->click();
    tab.button("Save your lineup")->click();
    ASSERT_EQ(failures.size(), 2U);
    EXPECT_FALSE(failures[0].empty());
    // A failed write must leave no trace on the page: no field row, no saved entry and no notice
    // of success. Otherwise the page would show something the store does not hold.
    EXPECT_TRUE(host.state().field.empty());
    EXPECT_EQ(tab.field_list()->count(), 0);
    EXPECT_EQ(tab.saved()->count(), 0);
    EXPECT_TRUE(host.notices.empty());
    // Nothing was written in this transaction, so the COMMIT only gives up the lock. It has to
    // come before the second try.
    EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);

    // The same two clicks now work without the name or the lineups being entered again, so the
    // failures did not clear the input either. The failure count stays at 2.
    tab.button("Add current opponent")->click();
    tab.button("Save your lineup")->click();
    EXPECT_EQ(failures.size(), 2U);
    EXPECT_EQ(tab.field_list()->count(), 1);
    EXPECT_EQ(tab.saved()->count(), 1);
}

TEST(TournamentWidgets, Factories) {
    int clicks = 0;
    // These widgets are made without a parent, so the unique_ptr owns and deletes them.
    std::unique_ptr<QPushButton> primary(lab::action(QStringLiteral("Go"), [&] { ++clicks; }, true));
    std::unique_ptr<QPushButton> plain(lab::action(QStringLiteral("Other"), {}, false));
    primary->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(primary->objectName(), QStringLiteral("tourneyPrimary"));
    // The object name is what style rules can select by. Only the primary button gets one, and the
    // other is built with an empty callback.
    EXPECT_TRUE(plain->objectName().isEmpty());
    EXPECT_EQ(primary->cursor().shape(), Qt::PointingHandCursor);
    std::unique_ptr<QLabel> label(lab::text(QStringLiteral("<b>x</b>"), QStringLiteral("tourneyMuted")));
    EXPECT_EQ(label->objectName(), QStringLiteral("tourneyMuted"));
    // The text contains markup on purpose: as plain text it is shown letter by letter and not
    // turned into bold type.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_FALSE(lab::icon("MAGE").isNull());
    // A class without an icon gives a null icon instead of an error, so callers can pass names
    // that are not known.
    EXPECT_TRUE(lab::icon("MONK").isNull());
    std::unique_ptr<QTableWidget> table(lab::grid_table());
    // The table is for reading and choosing: cells cannot be edited and one item can be selected
    // at a time.
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(table->showGrid());
    EXPECT_FALSE(table->alternatingRowColors());
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 30);
    EXPECT_EQ(table->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

}  // namespace
}  // namespace lorvane::ui
