/*
 * Checks the reader's side of a card popularity report: the fixed policy values, the validation of
 * a whole report, the choice of a window and the category derived from several cohorts. The
 * reports come from small_report in the test kit, once without and once with the windows section.
 * Validation cases start from such a valid report, change one thing in a thawed copy and expect
 * the matching error, so a case proves its own rule when nothing else in the report is broken.
 */
#include "publications/card_popularity.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "publications/popularity_test_kit.h"
#include "support/expect_error.h"

namespace lorvane::publications::popularity {
namespace {

using namespace test_kit;

using Edit = std::function<void(MutableValue&)>;

// Works on a thawed copy, so the shared base report stays valid for the next case. The edit may
// replace the whole root, as the "a list" case does.
Value changed(const Value& report, const Edit& edit) {
    MutableValue copy = thaw(report);
    edit(copy);
    return freeze(std::move(copy));
}

// Returns a reference into the given report, so assignments through it change that report. It
// reaches the top-level cohort, not the copies inside the windows.
MutableValue& bronze(MutableValue& report) { return report["cohorts"]["bronze_platinum"]; }

TEST(CardPopularity, FixedValues) {
    // Three days: 3 * 86400 = 259200.
    EXPECT_EQ(WINDOW_SECONDS, 259200);
    EXPECT_EQ(COHORTS[0], "bronze_platinum");
    EXPECT_EQ(COHORTS[1], "diamond_legend");
    EXPECT_EQ(TIMEZONE, "Europe/Bucharest");
    EXPECT_EQ(SCHEDULE, "17:00");
    EXPECT_EQ(PRUNE_SECONDS, 3600);
    // Comparing the written text pins the order of the keys and the form of the numbers as well as
    // the values.
    EXPECT_EQ(write_json(policy_map(), JsonFormat::compact()),
              R"({"version":"usage-v1","extreme_min_reports":20,"important_min_reports":5,"extreme_presence":0.2,)"
              R"("important_presence":0.05,"situational_presence":0.005,"extreme_percentile":0.95,)"
              R"("important_percentile":0.75,"situational_percentile":0.4})");
}

TEST(CardPopularity, Validation) {
    const Value plain = small_report();
    const Value windowed = small_report(true);
    // The cases below rely on this difference: edits under "windows" need the windowed report, and
    // the others are meant for the plain one.
    ASSERT_FALSE(plain.contains("windows"));
    ASSERT_TRUE(windowed.contains("windows"));

    struct Case {
        const char* change;
        bool windowed;
        Edit edit;
        std::string_view error;  // empty: the same report comes back
    };
    // Types are checked strictly. A version of true or 3.0 is refused although it could be read as
    // a positive number, and the same goes for vector entries and own_reports. A disagreement with
    // the expected universe, hash or card count has an error of its own, apart from a malformed
    // report.
    const Case cases[] = {
        {"none", false, [](MutableValue&) {}, {}},
        {"none, with windows", true, [](MutableValue&) {}, {}},
        {"schema_version 2", false, [](MutableValue& r) { r["schema_version"] = 2; }, REPORT_INVALID},
        {"type x", false, [](MutableValue& r) { r["type"] = "x"; }, REPORT_INVALID},
        {"a list", false, [](MutableValue& r) { r = MutableValue::list({1}); }, REPORT_INVALID},
        {"another collection_hash", false, [](MutableValue& r) { r["collection_hash"] = "c5"; },
         REPORT_OTHER_COLLECTION},
        {"another card_count", false, [](MutableValue& r) { r["card_count"] = 5; }, REPORT_OTHER_COLLECTION},
        {"another universe_id", false, [](MutableValue& r) { r["universe_id"] = 13; }, REPORT_OTHER_COLLECTION},
        {"version true", false, [](MutableValue& r) { r["version"] = true; }, VERSION_INVALID},
        {"version 0", false, [](MutableValue& r) { r["version"] = 0; }, VERSION_INVALID},
        {"version 3.0", false, [](MutableValue& r) { r["version"] = 3.0; }, VERSION_INVALID},
        {"published_at true", false, [](MutableValue& r) { r["published_at"] = true; }, TIMESTAMP_INVALID},
        {"window_start missing", false, [](MutableValue& r) { r.erase("window_start"); }, TIMESTAMP_INVALID},
        {"window_seconds 259201", false, [](MutableValue& r) { r["window_seconds"] = 259201; }, WINDOW_INVALID},
        {"window_start a second early", false, [](MutableValue& r) { r["window_start"] = AT - 259201; },
         WINDOW_INVALID},
        {"published_at one second later", false, [](MutableValue& r) { r["published_at"] = AT + 1; },
         PUBLICATION_TIME_INVALID},
        {"windows with only last_3_days", true, [](MutableValue& r) { r["windows"].erase("expansion"); },
         WINDOWS_INVALID},
        {"windows a list", true, [](MutableValue& r) { r["windows"] = MutableValue::list(); }, WINDOWS_INVALID},
        {"a recent window's cohort changed", true,
         [](MutableValue& r) { r["windows"]["last_3_days"]["cohorts"]["diamond_legend"]["own_reports"] = 9; },
         RECENT_WINDOWS_DISAGREE},
        {"the expansion window's start moved", true,
         [](MutableValue& r) { r["windows"]["expansion"]["window_start"] = AT - 4 * 86400; },
         EXPANSION_BOUNDARY_MISMATCH},
        {"the expansion window's end moved", true,
         [](MutableValue& r) {
             // The length is shortened along with the end, so start, end and seconds still agree
             // with each other. What is left to detect is that the window no longer ends at the
             // publication time.
             r["windows"]["expansion"]["window_end"] = AT - 1;
             r["windows"]["expansion"]["window_seconds"] = 5 * 86400 - 1;
         },
         PERIOD_INVALID},
        {"the expansion window's seconds", true,
         [](MutableValue& r) { r["windows"]["expansion"]["window_seconds"] = 1; }, PERIOD_INVALID},
        {"own_reports -1", false, [](MutableValue& r) { bronze(r)["own_reports"] = -1; }, SAMPLE_INVALID},
        {"own_reports 1.0", false, [](MutableValue& r) { bronze(r)["own_reports"] = 1.0; }, SAMPLE_INVALID},
        {"more observed_reports than own_reports", false, [](MutableValue& r) { bronze(r)["observed_reports"] = 2; },
         OPPONENT_SAMPLE_INVALID},
        {"a vector entry 3.0", false, [](MutableValue& r) { bronze(r)["own_copies"].at(0) = 3.0; }, VECTOR_INVALID},
        {"a vector entry true", false, [](MutableValue& r) { bronze(r)["presence"].at(1) = true; }, VECTOR_INVALID},
        {"a vector of 3 entries", false, [](MutableValue& r) { bronze(r)["counts"].items().pop_back(); },
         VECTOR_INVALID},
        {"a category 5", false, [](MutableValue& r) { bronze(r)["categories"].at(2) = 5; }, CATEGORY_INVALID},
        {"a counts entry not own + observed", false, [](MutableValue& r) { bronze(r)["counts"].at(0) = 7; },
         TOTALS_DISAGREE},
        {"a presence entry not own + observed", false, [](MutableValue& r) { bronze(r)["presence"].at(3) = 1; },
         TOTALS_DISAGREE},
        {"own copies above 2 x own presence, counts raised", false,
         [](MutableValue& r) {
             // Position 0 of the Gold match: two own copies, one presence.
             bronze(r)["own_copies"].at(0) = 3;
             // counts must equal own plus observed copies, and nothing was observed at position 0.
             // Raising it to 3 as well gets the report past the totals check, so the limit of two
             // copies per presence is what fails: 3 > 2 * 1.
             bronze(r)["counts"].at(0) = 3;
         },
         COPY_COUNT_INVALID},
        {"own presence above the reports", false,
         [](MutableValue& r) {
             // Bronze holds one own report here, so a presence of 2 is impossible. The other three
             // vectors move with it: 2 copies stay within 2 * 2 and both totals still add up,
             // which leaves the comparison with the number of reports as the failing rule.
             bronze(r)["own_presence"].at(3) = 2;
             bronze(r)["own_copies"].at(3) = 2;
             bronze(r)["presence"].at(3) = 2;
             bronze(r)["counts"].at(3) = 2;
         },
         COPY_COUNT_INVALID},
        {"an expansion cohort's vector", true,
         [](MutableValue& r) { r["windows"]["expansion"]["cohorts"]["bronze_platinum"]["counts"].at(0) = -1; },
         VECTOR_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const Value report = changed(c.windowed ? windowed : plain, c.edit);
        if (c.error.empty()) {
            // A valid report is handed back unchanged, without added or normalised fields.
            EXPECT_TRUE(validate_report(report, UNIVERSE, HASH, CARDS).same(report));
        } else {
            test::expect_error<ValueError>([&] { (void)validate_report(report, UNIVERSE, HASH, CARDS); }, c.error);
        }
    }

    // A missing cohort or cohort field is a missing key, whatever period it is in.
    const std::pair<bool, Edit> missing[] = {
        {false, [](MutableValue& r) { r["cohorts"].erase("diamond_legend"); }},
        {false, [](MutableValue& r) { bronze(r).erase("categories"); }},
        {true, [](MutableValue& r) { r["windows"]["expansion"]["cohorts"].erase("bronze_platinum"); }},
    };
    // These edits remove structure instead of spoiling a value, so they surface as MissingKeyError
    // and not as one of the named validation messages.
    for (const auto& [with_windows, edit] : missing) {
        const Value report = changed(with_windows ? windowed : plain, edit);
        EXPECT_THROW((void)validate_report(report, UNIVERSE, HASH, CARDS), MissingKeyError);
    }
    // Expected values compare by value: the card count 4.0 is the count 4.
    EXPECT_TRUE(validate_report(plain, UNIVERSE, HASH, 4.0).same(plain));
    // Equality by value does not reach across types: the text "4" is not the number 4.
    test::expect_error<ValueError>([&] { (void)validate_report(plain, 12, "c4", Value("4")); },
                                   REPORT_OTHER_COLLECTION);
}

TEST(CardPopularity, WindowsAndImportantCategories) {
    const Value plain = small_report();
    // A report without windows serves as its own recent window, because its top-level cohorts
    // already cover the last three days. It has no expansion window to offer, and a null report
    // has neither.
    EXPECT_TRUE(window_report(plain)->same(plain));
    EXPECT_EQ(window_report(plain, EXPANSION_WINDOW), std::nullopt);
    EXPECT_EQ(window_report(Value()), std::nullopt);
    EXPECT_EQ(window_report(Value(), EXPANSION_WINDOW), std::nullopt);

    const Value windowed = small_report(true);
    EXPECT_TRUE(window_report(windowed, RECENT_WINDOW)->same(windowed["windows"]["last_3_days"]));
    EXPECT_TRUE(window_report(windowed, EXPANSION_WINDOW)->same(windowed["windows"]["expansion"]));
    // An unknown window name gives no result and does not raise.
    EXPECT_EQ(window_report(windowed, "other"), std::nullopt);

    // Category of position 1: recent Bronze 4, recent Diamond 3, expansion
    // Bronze 2, expansion Diamond 4 -> 2; without windows only the recent
    // cohorts count.
    const Value graded = changed(windowed, [](MutableValue& r) {
        // Sets position 1 in one cohort of one window; the other positions and the top-level
        // cohorts keep their values.
        auto set = [&](MutableValue& window, const char* cohort, std::int64_t category) {
            window["cohorts"][cohort]["categories"].at(1) = category;
        };
        set(r["windows"]["last_3_days"], "bronze_platinum", 4);
        set(r["windows"]["last_3_days"], "diamond_legend", 3);
        set(r["windows"]["expansion"], "bronze_platinum", 2);
        set(r["windows"]["expansion"], "diamond_legend", 4);
    });
    // A lower number means a more important card, and the lowest one found wins: the recent window
    // alone would give min(4, 3) = 3, but the expansion's 2 beats it.
    EXPECT_EQ(important_category(graded, 1), 2);
    // The grades were set inside the windows, so erasing those brings back the untouched top-level
    // cohorts and with them the result of the plain report.
    const Value recent_only = changed(graded, [](MutableValue& r) { r.erase("windows"); });
    EXPECT_EQ(important_category(recent_only, 1), important_category(plain, 1));
    // With no report at all a card gets the least important category, so callers need no special
    // case for a null report.
    EXPECT_EQ(important_category(Value(), 1), LEAST_CATEGORY);
    // The report covers four cards at positions 0 to 3, so 4 is just past the end and raises
    // instead of falling back to LEAST_CATEGORY.
    EXPECT_THROW((void)important_category(plain, 4), MissingKeyError);
    // Position 0 exists in the remaining cohort, yet a missing cohort still raises: the category
    // is not worked out from half a report.
    EXPECT_THROW((void)important_category(changed(plain, [](MutableValue& r) { r["cohorts"].erase("diamond_legend"); }), 0),
                 MissingKeyError);
}

}  // namespace
}  // namespace lorvane::publications::popularity
