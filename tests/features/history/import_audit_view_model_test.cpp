/*
 * Checks how imported games are turned into two audit tables, valid and invalid, and into their
 * captions and summary. Rows are plain Value maps, so the cases can leave fields out or give them
 * a wrong type. debug_when, audit_row_valid and build_import_audit_table are tried on their own;
 * build_import_audit_model then splits a mixed list, orders it and counts it. The zone for shown
 * times is passed in by the caller, and naming Paris keeps the expected texts the same on machines
 * in other zones.
 */
#include "features/history/import_audit_view_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/json.h"
#include "contract/timestamps.h"

namespace lorvane::history {
namespace {

const date::time_zone* audit_paris() { return contract::time_zone_named("Europe/Paris"); }

// The provider is in lower case here, while the table is expected to show it in upper case.
// played_at stays on 2 March whatever utc says, so a time column that took the date instead would
// show one day for all rows.
Value audit_row(std::string id, bool valid, std::string utc) {
    return Value::map({{"id", std::move(id)}, {"provider", "hdt"}, {"played_at_utc", std::move(utc)},
                       {"played_at", "2026-03-02"}, {"own_class", "MAGE"}, {"opponent_class", "ROGUE"},
                       {"result", "WON"}, {"valid", valid}, {"patch", "31.6.2"}});
}

// played_at_utc is tried first, then played_at as it stands, then the dash. Paris is one hour
// ahead of UTC in early March and two in July, so 23:30Z on 31 July becomes 01:30 on 1 August. A
// time with its own offset is converted too: 20:04+01:00 is 19:04Z, shown as 20:04. Empty strings
// and numbers count as absent.
TEST(ImportAuditViewModel, TimeTextFallsBackToTheDateAndThenTheDash) {
    struct Case {
        Value row;
        const char* expected;
    } cases[] = {
        {Value::map({{"played_at_utc", "2026-03-02T20:04:00Z"}}), "02 Mar 2026  \u00b7  21:04"},
        {Value::map({{"played_at_utc", "2026-03-02T20:04:00+01:00"}}), "02 Mar 2026  \u00b7  20:04"},
        {Value::map({{"played_at_utc", "2026-07-31T23:30:00Z"}}), "01 Aug 2026  \u00b7  01:30"},
        {Value::map({{"played_at", "2026-03-02"}}), "2026-03-02"},
        {Value::map({{"played_at_utc", "not a time"}, {"played_at", "2026-03-02"}}), "2026-03-02"},
        {Value::map({{"played_at_utc", ""}, {"played_at", ""}}), "\u2014"},
        {Value::map({}), "\u2014"},
        {Value::map({{"played_at_utc", 12}, {"played_at", 7}}), "\u2014"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_when(c.row, audit_paris()), c.expected) << write_json(c.row);
}

TEST(ImportAuditViewModel, ANaiveTimeIsReadAsLocalTime) {
    // The text has neither a Z nor an offset. Showing it in Paris would make the result depend on
    // the machine's zone, as it would be read in one zone and shown in another.
    const Value row = Value::map({{"played_at_utc", "2026-03-02T20:04:00"}});
    // Read in the local zone and shown there: the wall time is unchanged.
    EXPECT_EQ(debug_when(row, contract::local_time_zone()), "02 Mar 2026  \u00b7  20:04");
}

TEST(ImportAuditViewModel, ColumnDefaultsForValidAndInvalidRows) {
    // The same row, flagged invalid, goes into both tables below. The second argument picks the
    // defaults of the last two columns, not the row's own flag.
    const std::vector<Value> bare{Value::map({{"valid", false}})};
    const ImportAuditTableModel invalid = build_import_audit_table(bare, false, audit_paris());
    // Stops on a wrong size, because rows[0] is read next.
    ASSERT_EQ(invalid.rows.size(), 1u);
    const std::array<std::string, 7> invalid_values{"\u2014", "\u2014", "Unknown", "Unknown",
                                                    "\u2014", "invalid", "Invalid"};
    EXPECT_EQ(invalid.rows[0].values, invalid_values);
    // The tooltip stays empty although the last column falls back to "Invalid".
    EXPECT_EQ(invalid.rows[0].reason_tooltip, "");

    const ImportAuditTableModel valid = build_import_audit_table(bare, true, audit_paris());
    const std::array<std::string, 7> valid_values{"\u2014", "\u2014", "Unknown", "Unknown", "\u2014", "\u2014", "Valid"};
    EXPECT_EQ(valid.rows[0].values, valid_values);

    const std::vector<Value> full{Value::map({{"provider", "hearthstone"}, {"played_at_utc", "2026-03-02T20:04:00Z"},
                                              {"own_class", "MAGE"}, {"opponent_class", "ROGUE"}, {"result", "LOST"},
                                              {"reason_code", "card_unavailable"},
                                              {"reason", "A card was not in the universe"}})};
    const ImportAuditTableModel filled = build_import_audit_table(full, false, audit_paris());
    const std::array<std::string, 7> filled_values{
        "02 Mar 2026  \u00b7  21:04", "HEARTHSTONE", "MAGE", "ROGUE", "LOST", "card_unavailable",
        "A card was not in the universe"};
    EXPECT_EQ(filled.rows[0].values, filled_values);
    EXPECT_EQ(filled.rows[0].reason_tooltip, "A card was not in the universe");
}

TEST(ImportAuditViewModel, OddFieldTypesFallBackToTheDefaults) {
    // The string "yes" is not a true flag, so the row lands in the invalid table. The number,
    // null, boolean and list in the other fields are treated as absent and not turned into text.
    const std::vector<Value> rows{Value::map({{"provider", 5}, {"own_class", Value()}, {"result", true},
                                              {"reason", Value::list({})}, {"valid", "yes"}})};
    const ImportAuditViewModel model = build_import_audit_model(rows, audit_paris());
    EXPECT_TRUE(model.valid.rows.empty());
    ASSERT_EQ(model.invalid.rows.size(), 1u);
    const std::array<std::string, 7> values{"\u2014", "\u2014", "Unknown", "Unknown", "\u2014", "invalid", "Invalid"};
    EXPECT_EQ(model.invalid.rows[0].values, values);
    EXPECT_EQ(model.invalid.rows[0].reason_tooltip, "");
    // A row without a valid flag counts as invalid; so does a number 0.
    EXPECT_FALSE(audit_row_valid(Value::map({})));
    EXPECT_FALSE(audit_row_valid(Value::map({{"valid", 0}})));
    // The number 1 counts as true, while a value that is no map at all counts as invalid.
    EXPECT_TRUE(audit_row_valid(Value::map({{"valid", 1}})));
    EXPECT_FALSE(audit_row_valid(Value("text")));
}

TEST(ImportAuditViewModel, RowsComeNewestFirstInEachTable) {
    // Given oldest first with alternating flags, so tables that kept the input order would fail
    // below.
    const std::vector<Value> rows{audit_row("a", true, "2026-03-01T10:00:00Z"),
                                  audit_row("b", false, "2026-03-02T10:00:00Z"),
                                  audit_row("c", true, "2026-03-03T10:00:00Z"),
                                  audit_row("d", false, "2026-03-04T10:00:00Z")};
    const ImportAuditViewModel model = build_import_audit_model(rows, audit_paris());
    ASSERT_EQ(model.valid.rows.size(), 2u);
    ASSERT_EQ(model.invalid.rows.size(), 2u);
    EXPECT_EQ(model.valid.rows[0].values[0], "03 Mar 2026  \u00b7  11:00");
    EXPECT_EQ(model.valid.rows[1].values[0], "01 Mar 2026  \u00b7  11:00");
    EXPECT_EQ(model.invalid.rows[0].values[0], "04 Mar 2026  \u00b7  11:00");
    EXPECT_EQ(model.valid.rows[0].values[1], "HDT");
    // The sixth column holds the patch in the valid table, where the invalid one has the reason
    // code.
    EXPECT_EQ(model.valid.rows[0].values[5], "31.6.2");
    EXPECT_EQ(model.valid_label, "Valid (2)");
    EXPECT_EQ(model.invalid_label, "Invalid (2)");
    EXPECT_EQ(model.summary, "2 valid \u00b7 2 invalid post-bootstrap games");
}

TEST(ImportAuditViewModel, CaptionsAndSummaryCountWithThousandsSeparators) {
    const ImportAuditViewModel empty = build_import_audit_model({}, audit_paris());
    // Compares the whole model, so both tables must be empty as well as the counts zero.
    EXPECT_EQ(empty, (ImportAuditViewModel{{}, {}, "Valid (0)", "Invalid (0)", "0 valid \u00b7 0 invalid post-bootstrap games"}));

    std::vector<Value> rows(1204, Value::map({{"valid", true}}));
    rows.push_back(Value::map({{"valid", false}}));
    const ImportAuditViewModel model = build_import_audit_model(rows, audit_paris());
    EXPECT_EQ(model.valid_label, "Valid (1,204)");
    EXPECT_EQ(model.invalid_label, "Invalid (1)");
    EXPECT_EQ(model.summary, "1,204 valid \u00b7 1 invalid post-bootstrap games");
}

}  // namespace
}  // namespace lorvane::history
