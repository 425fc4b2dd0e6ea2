// The import debug journal: its fixed texts, the tables' fill, and a real
// import of a tracker file rendered from the account store it wrote.
#include "ui/history/import_debug/import_audit_view.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "contract/timestamps.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

// findChildren goes through nested widgets too, so labels inside the tabs are included. The
// callers search the list and do not rely on its order.
std::vector<QString> audit_labels(const QWidget& view) {
    std::vector<QString> out;
    for (const QLabel* label : view.findChildren<QLabel*>()) out.push_back(label->text());
    return out;
}

TEST(ImportAuditView, StartsWithItsFixedTextsAndEmptyTables) {
    ImportAuditView view;
    const std::vector<QString> labels = audit_labels(view);
    EXPECT_NE(std::find(labels.begin(), labels.end(), QStringLiteral("TRACKER IMPORT DEBUG")), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(),
                        QStringLiteral("Games before Bootstrap 0 are discarded by the tracker reader and never enter "
                                       "Lorvane local history or this debug journal.")),
              labels.end());
    EXPECT_EQ(view.summary->text(), QStringLiteral("Import HDT or Hearthstone logs to inspect validation results."));
    EXPECT_EQ(view.tabs->objectName(), QStringLiteral("innerTabs"));
    // Before the first render the tab titles carry no number. A render adds one even when it is
    // zero, as the end of this test shows.
    EXPECT_EQ(view.tabs->tabText(0), QStringLiteral("Valid"));
    EXPECT_EQ(view.tabs->tabText(1), QStringLiteral("Invalid"));
    QStringList valid_headers;
    QStringList invalid_headers;
    // The headers must exist before any render, because horizontalHeaderItem returns null for a
    // column without one.
    for (int column = 0; column < 7; ++column) {
        valid_headers << view.valid_table->horizontalHeaderItem(column)->text();
        invalid_headers << view.invalid_table->horizontalHeaderItem(column)->text();
    }
    EXPECT_EQ(valid_headers, QStringList({"Date / time", "Source", "Player", "Opponent", "Result", "Patch",
                                          "Validation"}));
    EXPECT_EQ(invalid_headers, QStringList({"Date / time", "Source", "Player", "Opponent", "Result", "Reason code",
                                            "Invalid reason"}));
    // The last column takes the remaining width. Column 2 is a sample of those sized by their
    // content.
    EXPECT_EQ(view.valid_table->horizontalHeader()->sectionResizeMode(6), QHeaderView::Stretch);
    EXPECT_EQ(view.valid_table->horizontalHeader()->sectionResizeMode(2), QHeaderView::ResizeToContents);
    EXPECT_EQ(view.valid_table->rowCount(), 0);

    view.render(history::build_import_audit_model({}));
    EXPECT_EQ(view.tabs->tabText(0), QStringLiteral("Valid (0)"));
    EXPECT_EQ(view.tabs->tabText(1), QStringLiteral("Invalid (0)"));
    EXPECT_EQ(view.summary->text(), QStringLiteral("0 valid \u00b7 0 invalid post-bootstrap games"));
}

TEST(ImportAuditView, TablesAlignCellsAndKeepReasonsPlain) {
    // The first row fills the fields under test, while the second holds nothing but its verdict
    // and so shows the fallback texts.
    const std::vector<Value> rows{
        Value::map({{"provider", "hdt"}, {"played_at_utc", "2026-03-02T20:04:00Z"}, {"valid", false},
                    {"reason_code", "card_unavailable"}, {"reason", "<b>Card</b> outside the universe"}}),
        Value::map({{"valid", false}})};
    ImportAuditView view;
    // The spy is in place before the render, so a count of zero shows that filling the table emits
    // no itemChanged.
    QSignalSpy changed(view.invalid_table, &QTableWidget::itemChanged);
    // Paris is one hour ahead of UTC on 2 March, so 20:04 UTC must appear as 21:04.
    view.render(history::build_import_audit_model(rows, contract::time_zone_named("Europe/Paris")));
    EXPECT_EQ(changed.count(), 0);
    QTableWidget& table = *view.invalid_table;
    ASSERT_EQ(table.rowCount(), 2);
    // Newest first: the bare row was evaluated last.
    EXPECT_EQ(table.item(0, 5)->text(), QStringLiteral("invalid"));
    // A row without a reason falls back to a general word and gets no tooltip. The code column has
    // its own fallback in lower case.
    EXPECT_EQ(table.item(0, 6)->text(), QStringLiteral("Invalid"));
    EXPECT_EQ(table.item(0, 6)->toolTip(), QString());
    EXPECT_EQ(table.item(1, 0)->text(), QStringLiteral("02 Mar 2026  \u00b7  21:04"));
    EXPECT_EQ(table.item(1, 1)->text(), QStringLiteral("HDT"));
    EXPECT_EQ(table.item(1, 6)->text(), QStringLiteral("<b>Card</b> outside the universe"));
    // Shown as written, never as markup.
    EXPECT_FALSE(table.item(1, 6)->toolTip().contains(QStringLiteral("<b>")));
    // Qt shows a tooltip as rich text when it looks like markup, so the reason has to be escaped
    // there. The cell text above stays unescaped.
    EXPECT_TRUE(table.item(1, 6)->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    for (int column = 0; column < 7; ++column) {
        // Source, result and reason code are centred. The date, the two players and the long
        // reason are aligned left.
        const bool centred = column == 1 || column == 4 || column == 5;
        EXPECT_EQ(table.item(1, column)->textAlignment(),
                  int(Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft)))
            << column;
        // Column 6 is the one with a tooltip, checked above.
        if (column != 6) {
            EXPECT_TRUE(table.item(1, column)->toolTip().isEmpty()) << column;
        }
    }
    EXPECT_EQ(view.tabs->tabText(1), QStringLiteral("Invalid (2)"));

    // The class's own fill needs no view.
    QTableWidget plain(0, 7);
    // The call is static and works on a table that belongs to no view, given seven columns
    // beforehand.
    ImportAuditView::populate_table(plain, history::build_import_audit_model(rows).invalid);
    EXPECT_EQ(plain.rowCount(), 2);
}

TEST(ImportAuditView, ARealImportListsItsGamesNewestFirst) {
    ::lorvane::test::TempDir folder;
    // The registry is printed by one tool run and read from this file by the next, so the two runs
    // must stay in this order.
    const fs::path registry = folder.path() / "registry.json";
    const ::lorvane::test::ProcessResult made = ::lorvane::test::run_test_tool(
        {"card-registry", ::lorvane::test::shared_fixture("cards/build-240397/cards.collectible.json").string(), "--universe", "1",
         "--uid", "", "--patch", "1"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // import process opens it.
    std::ofstream(registry) << made.out;
    const fs::path account = folder.path() / "account";
    const ::lorvane::test::ProcessResult done =
        ::lorvane::test::run_test_tool({"import", "commit", account.string(),
                             ::lorvane::test::shared_fixture("hdt/2018/DeckStats.xml").string(), "--registry", registry.string()});
    ASSERT_EQ(done.exit_code, 0) << done.err;
    // The last opening brace starts the counts, after any lines printed before them. This works
    // while that object is flat, since a nested object would put a later brace in its place.
    const Value counts = parse_json(done.out.substr(done.out.rfind('{')));
    const std::int64_t valid = counts["valid"].as_int();
    // Later lines read the first and last table rows, which would be null for an empty import.
    ASSERT_GT(valid, 0);

    // The store is opened after the importing process has ended, so the rows come from what it
    // left on disk.
    const store::PersistentDataManager manager(account / "matches.sqlite3");
    const std::vector<Value> rows = manager.history_audit(true);
    ImportAuditView view;
    view.render(history::build_import_audit_model(rows));
    // The tab title groups thousands, so the expected number goes through the same formatting.
    EXPECT_EQ(view.tabs->tabText(0).toStdString(), "Valid (" + thousands(valid) + ")");
    EXPECT_EQ(view.tabs->tabText(1), QStringLiteral("Invalid (0)"));
    ASSERT_EQ(view.valid_table->rowCount(), valid);
    // The table reverses the store's order: its first row is the last audit row, and row valid - 1
    // is the first.
    EXPECT_EQ(view.valid_table->item(0, 0)->text().toStdString(), history::debug_when(rows.back()));
    EXPECT_EQ(view.valid_table->item(valid - 1, 0)->text().toStdString(), history::debug_when(rows.front()));
    EXPECT_EQ(view.valid_table->item(0, 1)->text(), QStringLiteral("HDT"));
    // The rows come oldest first from the store.
    EXPECT_LE(rows.front()["played_at_utc"].as_string(), rows.back()["played_at_utc"].as_string());
}

}  // namespace
}  // namespace lorvane::ui
