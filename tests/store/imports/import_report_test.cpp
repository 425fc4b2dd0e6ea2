// Import counters, final reports and progress texts.
#include "store/imports/import_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace lorvane::store {
namespace {

using Builder = HistoryImportReportBuilder;

// Pins the exact wording, key order and arithmetic of what the import report builder returns. One
// test covers the progress texts, including the steps at which none is given. The other takes
// counters from a source through to the local report, then builds the upload counters and their
// report. Keys are compared in stored order and reports as compact JSON, so reordering the fields
// fails these checks even when the numbers are right.
std::vector<std::string> import_report_keys_of(const Value& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map.as_map()) keys.push_back(entry.first);
    return keys;
}

TEST(ImportReport, ProgressTexts) {
    struct Case {
        std::int64_t index;
        const char* text;  // nullptr: nothing
    };
    // A text comes at the first item, at multiples of 500 and at the last item; 1234 is no such
    // multiple and is reported because it ends the run.
    for (const Case& c : std::vector<Case>{{1, "Filtering Hdt\u2026 1 / 1,234"},
                                           {2, nullptr},
                                           {500, "Filtering Hdt\u2026 500 / 1,234"},
                                           {501, nullptr},
                                           {1000, "Filtering Hdt\u2026 1,000 / 1,234"},
                                           {1234, "Filtering Hdt\u2026 1,234 / 1,234"}}) {
        SCOPED_TRACE(c.index);
        const auto text = Builder::filtering("hdt", c.index, 1234);
        if (c.text == nullptr) {
            EXPECT_EQ(text, std::nullopt);
        } else {
            EXPECT_EQ(text, std::optional<std::string>(c.text));
        }
    }
    EXPECT_EQ(Builder::filtering("hearthstone", 1, 1), "Filtering Hearthstone\u2026 1 / 1");
    EXPECT_EQ(Builder::preparing_upload(1, 450), "Preparing/uploading server history\u2026 1 / 450");
    EXPECT_EQ(Builder::preparing_upload(2, 450), std::nullopt);
    EXPECT_EQ(Builder::uploading(Value::map({{"uploaded", 200}, {"eligible", 450}})),
              "Uploading imported history\u2026 200 / 450");
    // Unlike the filtering text, this one prints 1234 without a thousands separator.
    EXPECT_EQ(Builder::local_completed(Value::map({{"eligible", 1234}, {"audit_invalid", 3}, {"before_bootstrap", 5}})),
              "Imported locally: 1234 valid \u00b7 3 invalid debug rows \u00b7 5 skipped before Bootstrap 0 \u00b7 "
              "Uploaded: 0");
}

TEST(ImportReport, CountersAndReports) {
    Value::Items records(35, Value::map({}));
    // The found counter adds up all three inputs: 35 records, 1 error and 2 skipped games make 38.
    const Value source = Value::map({{"records", Value::list(records)},
                                     {"errors", Value::list({"DeckStats.xml / 1: broken"})},
                                     {"skipped_before_bootstrap", 2}});
    const Value counters = Builder::local_counters(source);
    const std::vector<std::string> keys(IMPORT_COUNTER_KEYS.begin(), IMPORT_COUNTER_KEYS.end());
    EXPECT_EQ(import_report_keys_of(counters), keys);
    EXPECT_EQ(write_json(counters, JsonFormat::compact()),
              R"({"found":38,"eligible":0,"before_bootstrap":2,"invalidated_by_patches":0,"card_unavailable":0,)"
              R"("skipped_deleted":0,"invalid":1,"uploaded":0,"server_rejected":0,"skipped_existing_live":0})");

    EXPECT_EQ(Builder::reason_key("card_unavailable", counters), "card_unavailable");
    // A reason that is not itself a counter name is counted as invalid.
    EXPECT_EQ(Builder::reason_key("wrong_universe", counters), "invalid");

    // The counters are thawed into an editable copy and frozen again, because the report takes a
    // finished value.
    MutableValue raised = thaw(counters);
    raised["eligible"] = 30;
    raised["uploaded"] = 4;
    // With 35 items evaluated, 34 audited and 30 eligible, audit_valid is 30 and audit_invalid is
    // 34 - 30 = 4.
    const HistoryImportReport local = Builder::local("hdt", freeze(std::move(raised)), 35, 34);
    std::vector<std::string> local_keys{"provider"};
    local_keys.insert(local_keys.end(), keys.begin(), keys.end());
    for (const char* key : {"status", "evaluated", "audit_valid", "audit_invalid"}) local_keys.emplace_back(key);
    EXPECT_EQ(import_report_keys_of(local.payload), local_keys);
    // The 4 uploads set above must not carry over, since a local-only report has to show none.
    EXPECT_EQ(local.payload["uploaded"], Value(0));
    EXPECT_EQ(local.payload["status"], Value("local-only"));
    EXPECT_EQ(local.payload["evaluated"], Value(35));
    EXPECT_EQ(local.payload["audit_valid"], Value(30));
    EXPECT_EQ(local.payload["audit_invalid"], Value(4));
    // The legacy form is a separate copy, so editing it must leave the payload as it was.
    MutableValue legacy = local.legacy();
    legacy["provider"] = "changed";
    EXPECT_EQ(local.payload["provider"], Value("hdt"));

    const Value upload_counters = Builder::upload_counters(12);
    // Upload counters have every key but the last, skipped_existing_live, so this check relies on
    // that key staying at the end of the list.
    EXPECT_EQ(import_report_keys_of(upload_counters), std::vector<std::string>(keys.begin(), keys.end() - 1));
    EXPECT_EQ(upload_counters["found"], Value(12));
    const HistoryImportReport upload = Builder::upload(Value("imp-1"), upload_counters);
    EXPECT_EQ(write_json(upload.payload, JsonFormat::compact()),
              R"({"import_id":"imp-1","found":12,"eligible":0,"before_bootstrap":0,"invalidated_by_patches":0,)"
              R"("card_unavailable":0,"skipped_deleted":0,"invalid":0,"uploaded":0,"server_rejected":0,)"
              R"("status":"queued; awaiting Admin processor"})");
}

}  // namespace
}  // namespace lorvane::store
