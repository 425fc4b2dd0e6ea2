// The Tournament Lab page over a real SQLite account store in a temporary
// folder, the real engine, channels, gate, builder and version registry,
// real catalog entries of the card registry and the worked lineups, offscreen.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/edition_test_kit.h"
#include "features/tournament/ban_planner.h"
#include "features/tournament/lab_page.h"
#include "features/tournament/lab_value.h"
#include "store/database/sqlite.h"
#include "store/held_cache_writer.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "ui/core/command_group.h"
#include "ui/tournament/lab_page_kit.h"
#include "ui/tournament/lineup_strip.h"
#include "ui/tournament/tournament_lab.h"
#include "ui/theme/style.h"
#include "ui/tournament/tournament_simulator.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

using lab_page_kit::lab_entry;
using lab_page_kit::LabServices;
using lab_page_kit::worked_entries;
using lab_page_kit::worked_matrix;

// Drives the lab page through its own widgets and compares the labels, tables, strips and stored
// lab value that result. Every test builds a PageRig, which owns the folder, the services, the
// store and the page. Most of them then hand entries and a matchup matrix to set_context, press
// the page's buttons through select and add, and read the outcome from the widgets, lab_state or
// read_lab_value. A page has to go through close_calculations before it is replaced or destroyed,
// and the rig does this. A test that changes the store or the writer must call make_page again,
// because a page keeps what it was constructed with.
QString page_q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

struct PageRig {
    // The folder and the services are declared before the store, so both exist when the database
    // file is opened here. Tests that hand the page a current context value build the rig with
    // true.
    explicit PageRig(bool with_builder = false) : services(with_builder) {
        store = std::make_shared<store::PersistentDataManager>(dir.path() / "matches.sqlite3");
        make_page();
    }
    // The page may be null here, since a test can reset it itself. The members then go in reverse
    // order of declaration: the page first, while the store and the query state it points to still
    // live, and the folder last.
    ~PageRig() {
        if (page) page->close_calculations();
    }
    // Opens a fresh page over the present store and writer, as if the lab were opened again. The
    // new page is constructed before the assignment destroys the old one, so the old one is closed
    // first. References taken to the former page dangle afterwards, which is why tests take theirs
    // after this call.
    void make_page() {
        if (page) page->close_calculations();
        page = std::make_unique<TournamentLab>(TournamentLab::Setup{.store = store,
                                                                    .settings_writes = settings_writes,
                                                                    .results = services.buffer,
                                                                    .request_builder = services.builder,
                                                                    .gate = services.gate,
                                                                    .query_state = &services.query_state});
        // The size is fixed because some tests read pixels, click cells or scroll. The page must
        // be shown, as isVisible is false for children of a hidden window.
        page->resize(1600, 900);
        page->show();
    }
    // Makes the item of the key current.
    QListWidgetItem* select(const std::string& key) const {
        // Walks all rows, so it also finds items that the search has hidden. An unknown key leaves
        // the current item as it was and gives null.
        for (int i = 0; i < page->pool()->count(); ++i) {
            QListWidgetItem* item = page->pool()->item(i);
            if (item->data(Qt::UserRole).toString().toStdString() == key) {
                page->pool()->setCurrentItem(item);
                return item;
            }
        }
        return nullptr;
    }
    // The add buttons act on the pool's current item, so the key is selected first. A failed
    // ASSERT_NE leaves only this helper, not the calling test. The click also works while the
    // buttons are on a tab that is not shown, but does nothing when they are disabled.
    void add(const std::string& key, bool yours = true) const {
        ASSERT_NE(select(key), nullptr) << key;
        (yours ? page->add_yours_button() : page->add_opponent_button())->click();
    }
    [[nodiscard]] std::vector<std::string> checked() const { return page->checked_pool_keys(); }

    const test::TempDir dir;
    LabServices services;
    std::shared_ptr<store::PersistentDataManager> store;
    // Null: the page writes the lab value straight to the store.
    std::shared_ptr<store::HeldCacheWriter> settings_writes;
    std::unique_ptr<TournamentLab> page;
};

const Value& page_real_entries() {
    // Built on the first call and kept for the whole run, so the tests that use the real catalog
    // share one list and the returned reference stays valid.
    static const Value entries = engine::edition_from_registry(engine::test_kit::real_edition_registry(),
                                                               engine::test_kit::real_decks_source())["entries"];
    return entries;
}

TEST(TournamentLabPage, BuiltStateCommandsAndClose) {
    PageRig rig;
    TournamentLab& page = *rig.page;
    EXPECT_EQ(page.objectName(), QStringLiteral("tournamentLab"));
    EXPECT_EQ(page.format_key(), "bo5");
    EXPECT_EQ(page.publication()->text(), page_q(tournament::PUBLICATION_WAITING));
    // The number follows the format: BO5 asks for 4 classes a side, BO3 for 3.
    EXPECT_EQ(page.verdict()->text(), QStringLiteral("Choose 4 different classes for each side to see your ban plan."));
    EXPECT_EQ(page.your_strip()->slots_shown().size(), 4);
    EXPECT_TRUE(page.banner()->has_artwork());
    EXPECT_EQ(page.banner()->height(), STRATEGY_BANNER_HEIGHT);
    EXPECT_EQ(page.workspaces()->tabText(0), page_q(tournament::SIMULATION_WORKSPACE));
    EXPECT_EQ(page.inner_tabs()->count(), 3);
    // The buttons belong to the second workspace, and isVisible needs every ancestor shown, so
    // this turns true only after the tab change below.
    EXPECT_FALSE(page.add_yours_button()->isVisible());
    page.workspaces()->setCurrentIndex(1);
    EXPECT_TRUE(page.add_yours_button()->isVisible());
    EXPECT_TRUE(page.notice_line()->isVisible());
    // No context has arrived yet, so the pool has no current item that could be added.
    EXPECT_FALSE(page.add_yours_button()->isEnabled());

    const std::vector<std::string> names = page.commands().registered();
    ASSERT_EQ(names.size(), 18U);
    // A name is the word tournament, 32 lower-case hex digits and the command's own key, joined by
    // dots. The middle part varies, so the test checks its shape and compares only the keys.
    const QRegularExpression pattern(QStringLiteral("^tournament\\.[0-9a-f]{32}\\.[a-z_]+$"));
    std::set<std::string> keys;
    for (const std::string& name : names) {
        EXPECT_TRUE(pattern.match(QString::fromStdString(name)).hasMatch()) << name;
        // Takes what follows the last dot, so a name ending in .field_add gives field_add. The set
        // below has 18 members and so does the list of names, hence no key can occur twice.
        keys.insert(name.substr(name.rfind('.') + 1));
    }
    EXPECT_EQ(keys, (std::set<std::string>{"format", "pool", "add", "remove", "swap", "clear", "generate", "cancel",
                                           "bans", "use", "save", "load", "delete", "field_add", "field_remove",
                                           "toggle_pool", "inspect", "inspect_pair"}));

    QString shown;
    // Queued before the click because the modal box runs its own event loop inside click(), and
    // only something already waiting can reach it there. The texts are copied before accept()
    // closes the box and lets the click return.
    QTimer::singleShot(0, &page, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    page.help_button()->click();
    EXPECT_EQ(shown, page_q(tournament::HELP_TITLE) + QLatin1Char('|') + page_q(tournament::MODEL_HELP));

    // Closing also withdraws the registered commands, and a context that arrives afterwards is
    // ignored: the worked entries add no row to the pool.
    page.close_calculations();
    EXPECT_TRUE(page.calculations_closed());
    EXPECT_TRUE(page.commands().registered().empty());
    page.set_context(worked_entries(), worked_matrix());
    EXPECT_EQ(page.pool()->count(), 0);

    LabServices other;
    // This setup has a builder and a gate but neither results nor query state, and the constructor
    // refuses it. The builder comes from the second set of services when the rig has none.
    EXPECT_THROW(TournamentLab(TournamentLab::Setup{.store = rig.store,
                                                    .request_builder = rig.services.builder ? rig.services.builder
                                                                                            : other.builder,
                                                    .gate = rig.services.gate}),
                 ValueError);
}

TEST(TournamentLabPage, TheDeckPoolAndTheTabsStandOnThePageBackgroundUnderTheApplicationTheme) {
    // The application's style sheet gives every widget the window colour;
    // the page's splitter and tab pages show the page's own instead, so the
    // deck pool caption and the tabs do not sit on the edge of a darker band.
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(application_style_sheet());
    {
        // The rig lives in its own block, so the page is gone before the former application style
        // sheet is put back.
        PageRig rig;
        TournamentLab& page = *rig.page;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const QImage picture = page.grab().toImage();
        const QColor page_colour(QStringLiteral("#0a1521"));
        const QPoint search = page.search()->mapTo(&page, QPoint(0, 0));
        // Four pixels in from the right edge and four down from the top: the empty stretch of the
        // tab bar's row, to the right of the last tab.
        const QPoint tabs = page.workspaces()->mapTo(&page, QPoint(page.workspaces()->width() - 4, 4));
        const QWidget* tab_page = page.workspaces()->currentWidget();
        const QPoint inside_tab =
            tab_page->mapTo(&page, QPoint(tab_page->width() - 2, tab_page->height() - 2));
        const struct {
            const char* where;
            QPoint at;
        } places[] = {
            {"above the search field", search + QPoint(20, -3)},
            {"beside the tabs", tabs},
            {"in the tab page's corner", inside_tab},
        };
        for (const auto& place : places) {
            // Colours are compared as #rrggbb names, so a failure prints readable values together
            // with the place.
            EXPECT_EQ(picture.pixelColor(place.at).name().toStdString(), page_colour.name().toStdString())
                << place.where;
        }
    }
    qApp->setStyleSheet(before);
}

TEST(TournamentLabPage, WorkedLineupsBanPlan) {
    PageRig rig;
    TournamentLab& page = *rig.page;
    page.set_context(worked_entries(), worked_matrix());
    page.format_select()->setCurrentIndex(0);
    ASSERT_EQ(page.format_key(), "bo3");
    page.workspaces()->setCurrentIndex(1);
    // The order of adding is the order of the slots and of the table's rows and columns: a1 to a3
    // become rows 0 to 2, b1 to b3 columns 0 to 2.
    for (const char* key : {"a1", "a2", "a3"}) rig.add(key);
    for (const char* key : {"b1", "b2", "b3"}) rig.add(key, false);

    EXPECT_EQ(page.verdict()->text(), page_q("Safe ban: b1  ·  Safe floor 53.8%  ·  Balanced 54.7%"));
    EXPECT_EQ(page.cell_hint()->text(), page_q("You ban b1 · Opponent bans a2 → Series estimate 53.8%. Evidence: 9/9 "
                                               "non-mirror pairs. Random remaining-deck picks; archetype estimates."));
    // Rows are the deck the opponent bans and columns the deck you ban. The plan of b1 against a2
    // is therefore row 1, column 0, and the table opens on that cell.
    EXPECT_EQ(page.ban_table()->currentRow(), 1);
    EXPECT_EQ(page.ban_table()->currentColumn(), 0);
    // Collects the muted line of each filled slot from left to right: the deck's class, or BANNED
    // where the current scenario bans it.
    const auto sub_texts = [](const LineupStrip* strip) {
        QStringList texts;
        for (const QFrame* slot : strip->slots_shown()) {
            for (const QLabel* label : slot->findChildren<QLabel*>()) {
                if (label->objectName() == QStringLiteral("tourneyMuted")) texts << label->text();
            }
        }
        return texts;
    };
    // a2 is the Rogue in slot 1 and b1 the Druid in slot 0, so those two class names give way to
    // BANNED.
    EXPECT_EQ(sub_texts(page.your_strip()), (QStringList{"Mage", "BANNED", "Priest"}));
    EXPECT_EQ(sub_texts(page.opponent_strip()), (QStringList{"BANNED", "Hunter", "Shaman"}));
    EXPECT_TRUE(page.your_strip()->slots_shown().at(1)->styleSheet().contains(page_q(tournament::BANNED_BORDER)));
    EXPECT_FALSE(page.your_strip()->slots_shown().at(0)->styleSheet().contains(page_q(tournament::BANNED_BORDER)));
    EXPECT_EQ(page.ban_table()->verticalHeaderItem(0)->text(), QStringLiteral("a1"));
    EXPECT_EQ(page.ban_table()->item(0, 1)->toolTip(), QStringLiteral("Opponent bans a1; you ban b2"));
    EXPECT_EQ(page.matchups()->item(1, 1)->text(), QStringLiteral("80.0%"));

    // A click on another scenario moves the marks and the hint only.
    QTest::mouseClick(page.ban_table()->viewport(), Qt::LeftButton, {},
                      page.ban_table()->visualItemRect(page.ban_table()->item(2, 2)).center());
    EXPECT_TRUE(page.cell_hint()->text().startsWith(page_q("You ban b3 · Opponent bans a3 → Series estimate 64.8%")));
    EXPECT_EQ(sub_texts(page.opponent_strip()), (QStringList{"Druid", "Hunter", "BANNED"}));

    // Removing a deck asks for the classes again and empties both tables.
    const QList<QPushButton*> removes = page.your_strip()->slots_shown().at(0)->findChildren<QPushButton*>();
    // A filled slot holds exactly one button, the one that removes its deck. The click below
    // changes the strip, so the slots are fetched again afterwards.
    ASSERT_EQ(removes.size(), 1);
    EXPECT_EQ(removes.front()->accessibleName(), QStringLiteral("Remove a1"));
    EXPECT_EQ(removes.front()->toolTip(), page_q(tournament::REMOVE_DECK_TOOLTIP));
    removes.front()->click();
    EXPECT_EQ(page.verdict()->text(), QStringLiteral("Choose 3 different classes for each side to see your ban plan."));
    EXPECT_EQ(page.ban_table()->rowCount(), 0);
    EXPECT_EQ(page.matchups()->rowCount(), 0);
    // a1 left slot 0 and the other two decks moved up, so the last slot is now the empty one. Its
    // label counts from one, hence 03 for index 2.
    const QList<QLabel*> empty = page.your_strip()->slots_shown().at(2)->findChildren<QLabel*>();
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty.front()->text(), page_q("03  ·  Choose a class"));
}

TEST(TournamentLabPage, EmptyMatrixMirrorsAndNeutralCells) {
    PageRig rig;
    TournamentLab& page = *rig.page;
    // m1 and m2 are both Mage and their third arguments differ only in letter case. They must
    // still count as a mirror, which the tooltip of cell (0, 0) shows.
    Value entries = Value::list({lab_entry("m1", "MAGE", "Aggro Mage"), lab_entry("r1", "ROGUE"),
                                 lab_entry("p1", "PRIEST"), lab_entry("m2", "MAGE", "aggro mage"),
                                 lab_entry("h1", "HUNTER"), lab_entry("s1", "SHAMAN")});
    page.set_context(entries, Value::list({}));
    page.format_select()->setCurrentIndex(0);
    for (const char* key : {"m1", "r1", "p1"}) rig.add(key);
    for (const char* key : {"m2", "h1", "s1"}) rig.add(key, false);
    EXPECT_EQ(page.verdict()->text(), page_q(tournament::NO_EVIDENCE_VERDICT));
    for (QTableWidget* table : {page.ban_table(), page.matchups()}) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Without evidence no cell may carry a colour that suggests an advantage, in
                // either table. The mirror and the plain prior both read 50.0%, so only the
                // tooltip tells them apart.
                EXPECT_EQ(table->item(i, j)->background().color(), QColor(page_q(tournament::NEUTRAL_COLOUR)));
                if (table == page.matchups()) {
                    EXPECT_EQ(table->item(i, j)->text(), page_q("50.0% · prior"));
                    EXPECT_EQ(table->item(i, j)->toolTip(),
                              page_q(i == 0 && j == 0 ? tournament::MIRROR_TOOLTIP : tournament::PRIOR_TOOLTIP));
                }
            }
        }
    }
}

TEST(TournamentLabPage, ContextsRestoreAndDropWhatChanged) {
    PageRig rig;
    ASSERT_GT(page_real_entries().size(), 20U);
    // One deck per class of the real catalog.
    std::vector<std::string> keys;
    std::set<std::string> classes;
    std::string knight;
    const Value playable = tournament::playable_entries(page_real_entries());
    for (const Value& entry : playable.items()) {
        const std::string cls = entry["cls"].as_string();
        if (cls == "DEATHKNIGHT" && knight.empty()) knight = tournament::entry_key(entry);
        // insert reports true only for a class not met before, so keys gets the first deck of each
        // class. Any four different keys therefore form a valid BO5 lineup.
        if (classes.insert(cls).second) {
            keys.push_back(tournament::entry_key(entry));
        }
    }
    ASSERT_GE(keys.size(), 8U);

    // A stored pool and BO5 lineup wait for the first non-empty context.
    tournament::LabState stored;
    for (const tournament::Deck& deck : tournament::decks_from_entries(page_real_entries())) {
        stored.decks.emplace(deck.key, deck);
    }
    // Four decks fit BO5, the format a page starts with, so this lineup is the one the new page
    // restores.
    stored.yours = {keys[0], keys[1], keys[2], keys[3]};
    Value value = tournament::persist_active(Value::map({}), stored);
    value = tournament::persist_pool(value, {keys[0], keys[4]}, stored.decks);
    // Written before make_page, so that the new page finds the value in the store as it would
    // after a restart.
    tournament::write_lab_value(*rig.store, value);
    rig.make_page();
    TournamentLab& page = *rig.page;

    // An empty context updates the caption but must not use up the stored lineup. Restoring
    // against no entries would otherwise drop all four decks.
    page.set_context(Value::list({}), Value::list({}));
    EXPECT_EQ(page.publication()->text(), page_q("Classifier v? · 0 playable recipes"));
    EXPECT_TRUE(page.lab_state().yours.empty());
    page.set_context(page_real_entries(), Value::list({}), Value(12), "Gold rank");
    EXPECT_EQ(page.lab_state().yours, stored.yours);
    EXPECT_EQ(rig.checked(), (std::vector<std::string>{keys[0], keys[4]}));
    EXPECT_TRUE(page.publication()->text().startsWith(QStringLiteral("Classifier v12 · ")));
    EXPECT_EQ(page.banner()->context()->text(), page_q("Gold rank · Standard"));
    EXPECT_EQ(page.notice_line()->text(), page_q(tournament::NOTICE_CONTEXT));
    EXPECT_EQ(page.pool_count()->text(), page_q("2 decks in generation pool · choose different classes"));
    QListWidgetItem* knight_item = rig.select(knight);
    ASSERT_NE(knight_item, nullptr);
    EXPECT_TRUE(knight_item->toolTip().startsWith(page_q("Death Knight · Standard\n")));

    // The same context again changes nothing: the search keeps its rows.
    const int renders = page.renders();
    const int accepted = page.accepted_contexts();
    // Puts a result in by hand as a marker. If the repeated context were taken as a new one, the
    // counters would move; the marker shows that generated results are kept too.
    page.state().generated = Value::list({Value::map({{"lineup", Value::list({})}})});
    page.set_context(page_real_entries(), Value::list({}), Value(12), "Gold rank");
    EXPECT_EQ(page.renders(), renders);
    EXPECT_EQ(page.accepted_contexts(), accepted);
    EXPECT_EQ(page.lab_state().generated.size(), 1U);
    page.state().generated = Value::list({});

    // A new code for keys[0]: gone from both lineups and every field row
    // holding it; its pool check stays.
    page.workspaces()->setCurrentIndex(1);
    rig.add(keys[0], false);
    ASSERT_EQ(page.lab_state().opponents, (std::vector<std::string>{keys[0]}));
    // The first row holds keys[0] and must go, the second does not and must stay. The check on the
    // surviving row's first key tells which of the two was kept.
    page.state().field = {{{keys[0], keys[1], keys[2], keys[3]}, 2}, {{keys[4], keys[5], keys[6], keys[7]}, 3}};
    Value::Items changed;
    for (const Value& entry : page_real_entries().items()) {
        // Only the code changes, while the entry's key stays the same. So the page has to compare
        // a deck's contents to notice it, and the pool check, which goes by key, survives.
        changed.push_back(tournament::entry_key(entry) == keys[0] ? engine::test_kit::with_members(entry, {{"code", "NEWCODE"}})
                                                         : entry);
    }
    page.set_context(Value::list(std::move(changed)), Value::list({}), Value(12), "Gold rank");
    EXPECT_EQ(page.lab_state().yours, (std::vector<std::string>{keys[1], keys[2], keys[3]}));
    EXPECT_TRUE(page.lab_state().opponents.empty());
    ASSERT_EQ(page.lab_state().field.size(), 1U);
    EXPECT_EQ(page.lab_state().field[0].keys.front(), keys[4]);
    EXPECT_EQ(rig.checked(), (std::vector<std::string>{keys[0], keys[4]}));

    // A deck of a class already on the side takes its slot, also when full.
    rig.add(keys[5]);
    ASSERT_EQ(page.lab_state().yours.size(), 4U);
    rig.add(keys[6]);
    EXPECT_EQ(page.notice_line()->text(), page_q(tournament::LINEUP_FULL));
    EXPECT_EQ(page.lab_state().yours.size(), 4U);
    const std::string replaced = page.lab_state().yours[0];
    std::string same;
    // Looks for a different deck of the class in slot 0. Such a deck replaces the one there even
    // though the side is full, so the count stays at four.
    for (const auto& [key, deck] : page.lab_state().decks) {
        if (key != replaced && deck.cls == page.lab_state().decks.at(replaced).cls) {
            same = key;
            break;
        }
    }
    ASSERT_FALSE(same.empty());
    rig.add(same);
    EXPECT_EQ(page.lab_state().yours[0], same);

    // BO5 → BO3 → BO5 shows each format's persisted lineups.
    const std::vector<std::string> bo5 = page.lab_state().yours;
    page.format_select()->setCurrentIndex(0);
    EXPECT_TRUE(page.lab_state().yours.empty());
    EXPECT_TRUE(page.lab_state().field.empty());
    // Gives BO3 a lineup of its own, so that the last switch proves the two formats are stored
    // apart and neither overwrites the other.
    rig.add(keys[1]);
    page.format_select()->setCurrentIndex(1);
    EXPECT_EQ(page.lab_state().yours, bo5);
    page.format_select()->setCurrentIndex(0);
    EXPECT_EQ(page.lab_state().yours, (std::vector<std::string>{keys[1]}));
}

TEST(TournamentLabPage, ANewContextOverTheSameEntriesKeepsThePoolItemsAsAFreshListShowsThem) {
    PageRig rig;
    TournamentLab& page = *rig.page;
    // A low window makes the catalog longer than the list's view, without which there would be no
    // scroll position to keep.
    page.resize(1600, 300);
    const Value playable = tournament::playable_entries(page_real_entries());
    // What a user sees of one row, copied out of the item. Values can be compared after the list
    // has deleted and remade its items, pointers could not.
    struct Shown {
        QString key;
        QString text;
        QString tooltip;
        Qt::CheckState check;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [&] {
        std::vector<Shown> items;
        for (int i = 0; i < page.pool()->count(); ++i) {
            const QListWidgetItem* item = page.pool()->item(i);
            items.push_back({item->data(Qt::UserRole).toString(), item->text(), item->toolTip(), item->checkState()});
        }
        return items;
    };
    int scrolled = 0;
    // The state of a newly made list: nothing current or selected, hence nothing to add. It
    // captures scrolled by reference, so it checks the position last noted before the call.
    const auto as_fresh = [&] {
        EXPECT_EQ(page.pool()->currentItem(), nullptr);
        EXPECT_TRUE(page.pool()->selectedItems().isEmpty());
        // The list keeps where it was scrolled to.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page.pool()->verticalScrollBar()->value() == scrolled; }, 5000));
        EXPECT_FALSE(page.add_yours_button()->isEnabled());
    };

    page.set_context(page_real_entries(), Value::list({}), Value(12), "Gold rank");
    ASSERT_EQ(page.pool()->count(), static_cast<int>(playable.size()));
    EXPECT_EQ(page.pool_builds(), 1);
    const std::string last = tournament::entry_key(playable.at(playable.size() - 1));
    page.pool()->item(1)->setCheckState(Qt::Checked);
    page.pool()->item(3)->setCheckState(Qt::Checked);
    ASSERT_NE(rig.select(last), nullptr);
    page.pool()->scrollToBottom();
    scrolled = page.pool()->verticalScrollBar()->value();
    // At position zero the later comparison would hold even if the list had jumped back to the
    // top.
    ASSERT_GT(scrolled, 0);
    const std::vector<Shown> before = shown();

    // Another matrix over the same entries: a context the page takes, with
    // the items it has, shown as a list made anew.
    const int accepted = page.accepted_contexts();
    page.set_context(page_real_entries(), worked_matrix(), Value(12), "Gold rank");
    EXPECT_EQ(page.accepted_contexts(), accepted + 1);
    EXPECT_EQ(page.pool_builds(), 1);
    EXPECT_EQ(shown(), before);
    {
        SCOPED_TRACE("kept items");
        as_fresh();
    }

    // Changed entries make the items anew, shown the same way.
    ASSERT_NE(rig.select(last), nullptr);
    // Halfway is neither the top nor the bottom, so a list that jumps to either end is noticed.
    // The value is read back because the scroll bar may limit what it is given.
    page.pool()->verticalScrollBar()->setValue(scrolled / 2);
    scrolled = page.pool()->verticalScrollBar()->value();
    Value::Items changed;
    for (const Value& entry : page_real_entries().items()) {
        // Only the last playable entry gets another name. The rows before it must come out equal,
        // and the last one differs in text but keeps its check state.
        changed.push_back(tournament::entry_key(entry) == last ? engine::test_kit::with_members(entry, {{"name", "Renamed"}})
                                                                : entry);
    }
    page.set_context(Value::list(std::move(changed)), worked_matrix(), Value(12), "Gold rank");
    EXPECT_EQ(page.pool_builds(), 2);
    const std::vector<Shown> after = shown();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i + 1 < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(after.back().text, QStringLiteral("Renamed"));
    EXPECT_EQ(after.back().check, before.back().check);
    {
        SCOPED_TRACE("new items");
        as_fresh();
    }
}

// Through a held writer the lab value an edit stores is read back at once
// and is in the account file once the writer ran; a page made again on the
// file restores it.
TEST(TournamentLabPage, EditsThroughAHeldWriterAreReadAtOnceAndStoredLater) {
    PageRig rig(true);
    rig.settings_writes = std::make_shared<store::HeldCacheWriter>(rig.store, "test settings");
    // The rig's constructor made a page without a writer, so it is made again to receive this one.
    rig.make_page();
    TournamentLab& page = *rig.page;
    page.set_context(worked_entries(), worked_matrix(), Value(3), "Now", rig.services.current_context_value());
    rig.select("a2")->setCheckState(Qt::Checked);
    rig.select("b1")->setCheckState(Qt::Checked);
    rig.add("b2", false);
    const std::vector<std::string> pool = rig.checked();
    EXPECT_EQ(pool, (std::vector<std::string>{"a2", "b1"}));
    // Read before the flush: the value must already contain the edits although the writer still
    // holds them.
    const Value stored = tournament::read_lab_value(*rig.store);
    EXPECT_NE(text_form(stored["active"]).find("b2"), std::string::npos);
    EXPECT_NE(text_form(stored).find("a2"), std::string::npos);

    rig.settings_writes->flush();
    EXPECT_TRUE(rig.settings_writes->idle());
    {
        // A second manager on the same file shares no memory with the first, so it sees only what
        // was really stored.
        store::PersistentDataManager reopened(rig.dir.path() / "matches.sqlite3");
        EXPECT_EQ(tournament::read_lab_value(reopened), stored);
    }
    // The page goes before the writer and the writer before the store, so nothing still uses what
    // is released. The next page gets no writer and reads the value from the reopened file.
    rig.page->close_calculations();
    rig.page.reset();
    rig.settings_writes.reset();
    rig.store = std::make_shared<store::PersistentDataManager>(rig.dir.path() / "matches.sqlite3");
    rig.make_page();
    rig.page->set_context(worked_entries(), worked_matrix(), Value(3), "Now", rig.services.current_context_value());
    EXPECT_EQ(rig.checked(), pool);
    EXPECT_EQ(rig.page->lab_state().opponents, (std::vector<std::string>{"b2"}));
}

// Once the lab has read its value, neither a new Advisor context nor a pool
// edit opens the account file: another connection holds the file locked (a
// read would fail after the short busy wait) and every edit is still read
// back at once. A universe reset deletes the value while the page stays
// open; the next edit starts from nothing.
TEST(TournamentLabPage, AfterItsFirstReadTheLabReadsItsValueFromMemoryUntilAReset) {
    using namespace std::chrono_literals;
    PageRig rig(true);
    const std::filesystem::path file = rig.dir.path() / "matches.sqlite3";
    // The short busy timeout makes a read against the locked file fail after 200 ms. The page
    // already open still has the former store, until make_page below.
    rig.store = std::make_shared<store::PersistentDataManager>(
        file, std::make_shared<store::LocalStore>(file, store::LocalStoreOptions{.busy_timeout = 200ms}));
    rig.settings_writes = std::make_shared<store::HeldCacheWriter>(rig.store, "test settings");
    rig.make_page();
    TournamentLab& page = *rig.page;
    page.set_context(worked_entries(), worked_matrix(), Value(3), "Now", rig.services.current_context_value());
    rig.select("a2")->setCheckState(Qt::Checked);
    rig.add("b2", false);
    rig.settings_writes->flush();
    ASSERT_TRUE(rig.settings_writes->errors().empty());
    {
        store::Connection locker(file, {.create = false});
        locker.exec("BEGIN EXCLUSIVE");
        // Shows that the lock takes effect: a key not yet read has to go to the file and fails.
        // The steps that follow succeed, so they did not need the file.
        EXPECT_THROW((void)rig.store->cache("another key"), store::DatabaseError);
        // The changed version and rank text make this a new context, so the page cannot pass it
        // over as a repeat.
        page.set_context(worked_entries(), worked_matrix(), Value(4), "Later", rig.services.current_context_value());
        rig.select("b1")->setCheckState(Qt::Checked);
        EXPECT_EQ(rig.checked(), (std::vector<std::string>{"a2", "b1"}));
        const Value held = tournament::read_lab_value(*rig.store);
        EXPECT_NE(text_form(held["pool"]).find("b1"), std::string::npos);
        EXPECT_NE(text_form(held["active"]).find("b2"), std::string::npos);
        locker.exec("ROLLBACK");
    }
    // What waited behind the lock reaches the file.
    rig.select("a1")->setCheckState(Qt::Checked);
    rig.settings_writes->flush();
    const Value stored = tournament::read_lab_value(*rig.store);
    // A separate manager reads from the file, while rig.store may answer from memory. Equality
    // means that the edit made during the lock arrived as well.
    EXPECT_EQ(tournament::read_lab_value(store::PersistentDataManager(file)), stored);
    EXPECT_NE(text_form(stored["pool"]).find("a1"), std::string::npos);

    (void)rig.store->reset_for_new_universe(rig.dir.path() / "backup.sqlite3");
    EXPECT_EQ(tournament::read_lab_value(*rig.store), Value::map({}));
    // The page still has its checks of a2 and b1, so this edit stores a pool without a1. A pool
    // edit writes no lineup, which is why active stays absent although b2 is still on the page.
    rig.select("a1")->setCheckState(Qt::Unchecked);
    const Value after = tournament::read_lab_value(*rig.store);
    EXPECT_FALSE(after.contains("active"));
    EXPECT_NE(text_form(after["pool"]).find("b1"), std::string::npos);
    EXPECT_EQ(text_form(after["pool"]).find("a1"), std::string::npos);
    rig.settings_writes->flush();
    EXPECT_EQ(tournament::read_lab_value(store::PersistentDataManager(file)), after);
}

TEST(TournamentLabPage, ToggleVisibleInspectAndStaleEdits) {
    PageRig rig(true);
    TournamentLab& page = *rig.page;
    // Connected before the first context, so a refresh asked for too early would be counted too.
    QSignalSpy refreshes(&page, &TournamentLab::evidenceRefreshRequested);
    page.set_context(worked_entries(), worked_matrix(), Value(3), "Now", rig.services.current_context_value());

    // The leading blanks and the capital letter must not matter. The text is sought in more than
    // the name: b3 matches only through its class, Shaman.
    page.search()->setText(QStringLiteral("  A"));
    int visible = 0;
    for (int i = 0; i < page.pool()->count(); ++i) visible += page.pool()->item(i)->isHidden() ? 0 : 1;
    // a1 Mage, a2 Rogue, a3 Priest and b3 Shaman.
    ASSERT_EQ(visible, 4);
    page.toggle_button()->click();
    EXPECT_EQ(rig.checked(), (std::vector<std::string>{"a1", "a2", "a3", "b3"}));
    rig.select("b1")->setCheckState(Qt::Checked);
    // All rows in view are checked by now, so the button clears them. b1 was checked while hidden
    // by the search and keeps its check.
    page.toggle_button()->click();
    EXPECT_EQ(rig.checked(), (std::vector<std::string>{"b1"}));
    page.search()->clear();

    // Three decks are loaded while the format is BO5. The lineup is taken as given and the format
    // stays, which leaves the fourth slot open.
    page._inspect_simulated_lineup({"a1", "a2", "a3"});
    EXPECT_EQ(page.workspaces()->currentIndex(), 1);
    EXPECT_EQ(page.inner_tabs()->currentIndex(), 0);
    EXPECT_EQ(page.notice_line()->text(), page_q(tournament::SIMULATED_LINEUP_LOADED));
    EXPECT_EQ(page.lab_state().yours, (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(page.lab_state().format_key, "bo5");

    // While the context is stale an edit is kept and stored, the strips wait.
    rig.services.commit_evidence();
    rig.add("b2", false);
    EXPECT_EQ(page.lab_state().opponents, (std::vector<std::string>{"b2"}));
    const Value stored = tournament::read_lab_value(*rig.store);
    EXPECT_NE(text_form(stored["active"]).find("b2"), std::string::npos);
    bool strip_shows_b2 = false;
    for (const QFrame* slot : page.opponent_strip()->slots_shown()) {
        for (const QLabel* label : slot->findChildren<QLabel*>()) strip_shows_b2 = strip_shows_b2 || label->text() == "b2";
    }
    EXPECT_FALSE(strip_shows_b2);
    // The first edit on a stale context asks for a refresh. The second must not ask again while
    // that request is still unanswered.
    EXPECT_EQ(refreshes.count(), 1);
    rig.add("b3", false);
    EXPECT_EQ(refreshes.count(), 1);
    // A context with the current value ends the stale state and the strips are drawn again. With
    // three decks against two, the verdict still asks for four classes.
    page.set_context(worked_entries(), worked_matrix(), Value(3), "Now", rig.services.current_context_value());
    EXPECT_EQ(page.opponent_strip()->slots_shown().size(), 4);
    EXPECT_EQ(page.verdict()->text(), QStringLiteral("Choose 4 different classes for each side to see your ban plan."));
}

}  // namespace
}  // namespace lorvane::ui
