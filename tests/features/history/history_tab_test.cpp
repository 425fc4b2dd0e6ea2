/*
 * Checks the decisions behind the history tab without opening a window or a store. Records,
 * registry and server answers are passed in as plain Value maps, and lookups into decks or the
 * cache are passed as callables, so each test can play the store's part. Out come the list query,
 * the state of the upload button, report texts, class keys and the guard on imports. Much of the
 * checking concerns which source wins when several know the answer, and what is shown when none
 * does.
 */
#include "features/history/history_tab.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace lorvane::history {
namespace {

// The status comes from a selector's index: 0, 1 and 2 have their own word, and an index outside
// that range, negative ones included, falls back to "active".
TEST(HistoryTab, RecordStatusAndTheListQuery) {
    EXPECT_EQ(record_status(0), "active");
    EXPECT_EQ(record_status(1), "deleted");
    EXPECT_EQ(record_status(2), "all");
    EXPECT_EQ(record_status(7), "active");
    EXPECT_EQ(record_status(-1), "active");

    // The record list sets five things on the query: status, page index, a page size of 12, no
    // pagination and the overview.
    const store::HistoryQuery query = record_list_query("deleted", 3);
    EXPECT_EQ(query.status(), "deleted");
    EXPECT_EQ(query.page_index(), 3);
    EXPECT_EQ(query.page_size(), 12);
    EXPECT_FALSE(query.paginate());
    EXPECT_TRUE(query.include_overview());
    // The rest stays at the defaults.
    EXPECT_EQ(query.region(), "ALL");
    EXPECT_EQ(query.window(), "all");
    EXPECT_TRUE(query.descending());
    EXPECT_FALSE(query.include_friendly());
    EXPECT_FALSE(query.exclude_local());
    EXPECT_FALSE(query.author_id().has_value());
    // The selectors read back as the same query.
    const store::HistoryQuery again = store::HistoryQuery::from_value(record_list_selectors(query));
    // Compares the selectors rather than the queries: reading them back and writing them again
    // must give the same Value, so nothing is lost on the way through the text form.
    EXPECT_EQ(record_list_selectors(again), record_list_selectors(query));
}

// The account's state counts only if it names the registry's universe. Its final refusal comes
// first, then a resumable import from the cache, then a fresh start, which needs at least one
// imported match to be enabled.
TEST(HistoryTab, UploadButtonFollowsTheAvailability) {
    const Value registry = Value::map({{"universe_uid", "u-35"}});
    const Value fresh = Value::map({{"history_import", Value::map({{"universe_uid", "u-35"}, {"can_start", true}})}});
    // Neither start nor resume is possible: for this universe the one import is spent.
    const Value used_up = Value::map(
        {{"history_import", Value::map({{"universe_uid", "u-35"}, {"can_start", false}, {"can_resume", false}})}});
    // The cached record is flat, while the account's state sits under "history_import".
    const Value resumable = Value::map({{"can_start", false}, {"can_resume", true}, {"import_id", "imp-1"}});
    const Value other_universe = Value::map(
        {{"history_import", Value::map({{"universe_uid", "u-34"}, {"can_start", false}, {"can_resume", false}})}});
    struct Case {
        // Names the case in the failure message, as the loop below runs them all through the same
        // checks.
        const char* name;
        Value account;
        Value cached;
        std::int64_t imported;
        bool enabled;
        std::string_view caption;
    } cases[] = {
        {"used up", used_up, Value::map({}), 3, false, UPLOAD_USED},
        {"resumable", fresh, resumable, 3, true, UPLOAD_RESUME},
        {"fresh with imports", fresh, Value::map({}), 3, true, UPLOAD_SEND},
        {"fresh without imports", fresh, Value::map({}), 0, false, UPLOAD_SEND},
        {"another universe is ignored", other_universe, Value::map({}), 3, true, UPLOAD_SEND},
        {"terminal server state beats a resumable cache", used_up, resumable, 3, false, UPLOAD_USED},
        {"nothing known", Value::map({}), Value(), 1, true, UPLOAD_SEND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UploadButtonState state = upload_button_state(registry, c.account, c.cached, c.imported);
        EXPECT_EQ(state.enabled, c.enabled);
        EXPECT_EQ(state.caption, c.caption);
        EXPECT_EQ(state.tooltip, "One server history import per account and universe.");
    }
    // Without a cached registry the account's state names the universe.
    EXPECT_EQ(history_universe_uid(Value(), fresh), "u-35");
    // Both sources name a universe here, u-35 and u-34, and the registry wins. With neither, the
    // result is an empty string.
    EXPECT_EQ(history_universe_uid(registry, other_universe), "u-35");
    EXPECT_EQ(history_universe_uid(Value(), Value()), "");
}

// The record has no import_id and is reported as local. Counters missing from it are printed as 0,
// and the body says that nothing was sent.
TEST(HistoryTab, LocalImportReport) {
    const HistoryReport report = history_report(Value::map({{"provider", "hdt"}, {"eligible", 34}}));
    EXPECT_FALSE(report.server);
    EXPECT_EQ(report.title, "Hdt match history");
    EXPECT_EQ(report.status, "Local history import: local-only");
    EXPECT_EQ(report.body,
              "Evaluated post-bootstrap: 0\n"
              "Eligible: 34\n"
              "Skipped before Bootstrap 0: 0\n"
              "Invalidated by patches: 0\n"
              "Unavailable cards: 0\n"
              "Other invalid: 0\n"
              "Deleted locally: 0\n"
              "\n"
              "Nothing was sent to the server.\n"
              "\n"
              "Status: local-only");
}

// With an import_id the record is reported as a server upload. A missing status reads as
// "in_progress" and a missing provider gives the title "Local match history".
TEST(HistoryTab, ServerUploadReport) {
    const HistoryReport pending = history_report(Value::map({{"import_id", "imp-7"}, {"uploaded", 12}}));
    EXPECT_TRUE(pending.server);
    EXPECT_EQ(pending.state, "in_progress");
    EXPECT_EQ(pending.status, "History upload: in_progress");
    EXPECT_EQ(pending.title, "Local match history");
    // A server counter that has not arrived is shown as "pending", not as 0, because zero is a
    // real answer.
    EXPECT_NE(pending.body.find("Uploaded: 12\nServer accepted: pending\nDuplicates: pending\nServer rejected: pending"),
              std::string::npos)
        << pending.body;
    EXPECT_EQ(pending.body.find("Nothing was sent"), std::string::npos);
    EXPECT_TRUE(pending.body.ends_with("\n\nStatus: in_progress"));

    const HistoryReport done = history_report(Value::map({{"import_id", "imp-7"},
                                                          {"provider", "HEARTHSTONE"},
                                                          {"status", "completed"},
                                                          {"accepted", 0},
                                                          {"duplicates", 2}}));
    EXPECT_EQ(done.title, "Hearthstone match history");
    EXPECT_EQ(done.status, "History upload: completed");
    // The other side of that rule: accepted is present with 0 and printed as 0, while the missing
    // rejected count stays pending.
    EXPECT_NE(done.body.find("Server accepted: 0\nDuplicates: 2\nServer rejected: pending"), std::string::npos);

    // The status answer overlays the cached record.
    const Value overlaid = overlaid_upload_report(Value::map({{"import_id", "old"}, {"uploaded", 4}}),
                                                  Value::map({{"import_id", "imp-7"}, {"status", "completed"}}));
    // Three keys for the three cases: import_id is in both maps and the answer's value wins,
    // uploaded is only in the cached record and survives, status is only in the answer and is
    // added.
    EXPECT_EQ(overlaid["import_id"], Value("imp-7"));
    EXPECT_EQ(overlaid["uploaded"], Value(4));
    EXPECT_EQ(overlaid["status"], Value("completed"));
}

// A class is looked for in three places in turn: the stored key, the cards of the resolved deck,
// and the words of the deck's or opponent's label. The result is an upper-case key without blanks,
// or an empty string. The own flag selects which side's fields are read.
TEST(HistoryTab, RecordClassFromKeyDeckAndLabel) {
    const Value rows = parse_json(R"([{"id": "A", "card_class": "druid"}, {"id": "B", "card_class": "NEUTRAL"}])");
    // Stands in for the deck lookup: it knows one deck and answers a null Value for other names.
    // It captures rows by reference, so rows must outlive it.
    const DeckCards resolver = [&](std::string_view name) -> Value {
        return name == "Ramp Thing" ? rows : Value();
    };
    // Neutral is no usable class: in the third case the stored key is passed over, and of the
    // deck's two rows the druid card decides.
    struct Case {
        const char* name;
        Value record;
        bool own;
        const char* expected;
    } cases[] = {
        {"stored key with a blank", Value::map({{"own_class", "death knight"}}), true, "DEATHKNIGHT"},
        {"opponent key", Value::map({{"opponent_class", "Rogue"}}), false, "ROGUE"},
        {"no icon for neutral, the deck's cards decide",
         Value::map({{"own_class", "NEUTRAL"}, {"deck", "Ramp Thing"}}), true, "DRUID"},
        {"no resolved deck, the label", Value::map({{"deck", "Mage Unknown"}}), true, "MAGE"},
        {"opponent's label", Value::map({{"opponent", "Big Demon Hunter"}}), false, "DEMONHUNTER"},
        {"nothing", Value::map({{"deck", "Mystery"}}), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record_class(c.record, c.own, resolver), c.expected);
    }
}

TEST(HistoryTab, SourcesTooltipsAndGuards) {
    EXPECT_EQ(hdt_tooltip(std::string("/r/HearthstoneDeckTracker")),
              "Detected automatically: /r/HearthstoneDeckTracker");
    // Without a detected path the tooltip names the folder that was searched, so the user can see
    // where the history was expected.
    EXPECT_EQ(hdt_tooltip(std::nullopt), "HDT history not found automatically in %APPDATA%\\HearthstoneDeckTracker");
    EXPECT_EQ(hearthstone_tooltip(),
              "Read completed local Hearthstone games. Only valid Ranked Standard history is added; this does not "
              "upload it.");
    // The first letter becomes upper case and the rest lower case, whatever the input's case; an
    // empty word stays empty.
    EXPECT_EQ(provider_word("hdt"), "Hdt");
    EXPECT_EQ(provider_word("HEARTHSTONE"), "Hearthstone");
    EXPECT_EQ(provider_word(""), "");

    // As the account store answers: an empty list for a key without a row.
    const Value registry = Value::map({{"universe_uid", "u-35"}});
    const CacheLookup completed = [](std::string_view key) -> Value {
        // The key is made of a fixed prefix and the universe, so completion is remembered for each
        // universe separately.
        return key == "onboarding_completed:u-35" ? Value::map({{"at", 1776946500.0}}) : Value::list({});
    };
    const CacheLookup nothing = [](std::string_view) -> Value { return Value::list({}); };
    // An import is blocked when the cache holds a non-empty entry for the registry's universe. The
    // empty list must count as no entry, or every account would be blocked. Another universe leads
    // to another key, and a null registry names no universe, so neither blocks.
    EXPECT_TRUE(import_blocked(registry, completed));
    EXPECT_FALSE(import_blocked(registry, nothing));
    EXPECT_FALSE(import_blocked(Value::map({{"universe_uid", "u-34"}}), completed));
    EXPECT_FALSE(import_blocked(Value(), completed));
}

}  // namespace
}  // namespace lorvane::history
