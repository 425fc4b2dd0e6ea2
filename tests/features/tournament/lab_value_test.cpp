// The Tournament Lab's stored value, search texts and freshness latch over
// decks of real catalog entries, with a real SQLite store for the round trip.
#include "features/tournament/lab_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/uuid.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/edition_test_kit.h"
#include "features/tournament/lab_freshness.h"
#include "features/tournament/lineup_search.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"

namespace lorvane::tournament {
namespace {

// One deck per class of the real catalog (in class order), and the rest.
struct LabKit {
    // Walks the real catalog in entry order. The first deck of each class goes to `distinct`, and
    // the first deck whose class was already seen becomes `same_class`, so later repeats land in
    // `state.decks` alone.
    LabKit() {
        const Value entries = engine::edition_from_registry(engine::test_kit::real_edition_registry(),
                                                            engine::test_kit::real_decks_source())["entries"];
        for (const Deck& deck : decks_from_entries(entries)) {
            state.decks.emplace(deck.key, deck);
            if (classes.insert(deck.cls).second) {
                distinct.push_back(deck.key);
            } else if (same_class.empty()) {
                same_class = deck.key;
            }
        }
    }
    // Takes `count` keys starting at class index `from`, so `first(3, 4)` gives classes 4, 5 and
    // 6. The iterators are not bounds-checked: `from + count` must not pass `distinct.size()`, or
    // the range is undefined.
    [[nodiscard]] std::vector<std::string> first(std::size_t count, std::size_t from = 0) const {
        return {distinct.begin() + static_cast<std::ptrdiff_t>(from),
                distinct.begin() + static_cast<std::ptrdiff_t>(from + count)};
    }
    // Builds stored references the way the production code writes them, so tests feed the restore
    // functions the real shape and not a hand-made copy of it.
    [[nodiscard]] Value refs(const std::vector<std::string>& keys) const { return packed(keys, state.decks); }
    [[nodiscard]] std::string code(const std::string& key) const { return state.decks.at(key).code; }
    // A reference whose key still exists in the catalog but whose code no longer matches. Tests
    // use it to show that a known key alone is not enough.
    [[nodiscard]] Value stale_ref(const std::string& key) const {
        return Value::map({{"key", key}, {"code", code(key) + "-old"}});
    }

    // Holds the catalog decks that references are checked against. Tests that need another state
    // copy this one, so that the copy can resolve the same keys.
    LabState state;
    std::set<std::string> classes;
    std::vector<std::string> distinct;
    std::string same_class;
};

// Builds the nesting that `restore_active` reads: `active`, then the format key, then the two
// sides and the field. Any part may be given malformed, since the arguments go in unchecked.
Value lab_active_value(const std::string& format, const Value& yours, const Value& opponents, const Value& field) {
    return Value::map(
        {{"active", Value::map({{format, Value::map({{"yours", yours}, {"opponents", opponents}, {"field", field}})}})}});
}

// States what the other tests here assume of the catalog. They index up to `distinct[6]` and need
// one repeated class; a failure here points to the catalog data and not to the lab code. It does
// not stop the other tests from running.
TEST(LabValue, RealCatalogHasEnoughClasses) {
    const LabKit kit;
    ASSERT_GE(kit.distinct.size(), 8U);
    ASSERT_FALSE(kit.same_class.empty());
}

// Clamping to 1..1000 has to come before the cut to an integer: converting 1e300 straight to
// `std::int64_t` is undefined in C++, while clamping first gives 1000. The cut drops the fraction,
// so 2.7 gives 2 and 999.99 gives 999.
TEST(LabValue, FieldWeightsAreClampedThenCut) {
    LabKit kit;
    const Value decks = kit.refs(kit.first(4));
    struct Case {
        Value weight;
        bool present;
        std::int64_t expected;
    };
    // `present` separates a row with no `weight` member from one with an odd value. The absent
    // weight, the text and NaN all come out as 1, so an unreadable weight never costs the row
    // itself.
    const std::vector<Case> cases = {
        {Value(0), true, 1},          {Value(5000), true, 1000},     {Value(2.7), true, 2},
        {Value(), false, 1},          {Value(1e300), true, 1000},    {Value("x"), true, 1},
        {Value(-1e300), true, 1},     {Value(std::numeric_limits<std::int64_t>::max()), true, 1000},
        {Value(true), true, 1},       {Value(999.99), true, 999},    {Value(std::numeric_limits<double>::quiet_NaN()), true, 1},
    };
    Value::Items rows;
    for (const Case& c : cases) {
        rows.push_back(c.present ? Value::map({{"decks", decks}, {"weight", c.weight}}) : Value::map({{"decks", decks}}));
    }
    restore_active(lab_active_value("bo5", Value::list({}), Value::list({}), Value::list(std::move(rows))), kit.state);
    // The size is asserted first because the loop indexes `field` by case. All eleven rows hold
    // the same four decks and all are expected back, so restoring does not merge equal lineups.
    ASSERT_EQ(kit.state.field.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(kit.state.field[i].weight, cases[i].expected) << "case " << i;
        EXPECT_EQ(kit.state.field[i].keys, kit.first(4));
    }
}

// Sides and field rows fail separately: a bad row is left out while its neighbours survive, and a
// bad opponent side does not touch `yours`. The kit's state is in bo5, where a field row needs
// exactly four decks of different classes.
TEST(LabValue, RestoreReadsAsFarAsItGoes) {
    LabKit kit;
    const std::vector<std::string> four = kit.first(4);
    // Four references of four classes, so the count and the classes are right and the outdated
    // code of the last one is the sole reason for dropping the row.
    Value::Items stale_row = kit.refs(kit.first(3)).items();
    stale_row.push_back(kit.stale_ref(kit.distinct[3]));
    // The one good row stands last, so the reader has to get past eight unusable ones to reach it.
    // The repeated-class row relies on `same_class` sharing a class with one of the first three
    // decks.
    const Value field = Value::list({
        Value::map({{"decks", kit.refs(kit.first(3))}, {"weight", 2}}),        // too few decks: dropped
        Value::map({{"decks", Value::list(std::move(stale_row))}, {"weight", 2}}),  // stale: dropped
        Value::map({{"weight", 4}}),                                             // no decks: skipped
        Value("foreign"),                                                        // not a row: skipped
        Value::map({{"decks", Value::list({Value::map({{"key", 7}, {"code", "x"}})})}}),  // malformed reference
        Value::map({{"decks", kit.refs({four[0], four[1], four[2], kit.same_class})}}),      // repeated class
        Value::map({{"decks", kit.refs({four[0], four[0], four[1], four[2]})}}),            // repeated key
        Value::map({{"decks", kit.refs(kit.first(5))}}),                                    // too many
        Value::map({{"decks", kit.refs(four)}, {"weight", 3}}),                             // kept
    });
    // A partial lineup restores partial; a stale opponent lineup restores empty.
    Value::Items stale_opponents = kit.refs(kit.first(2, 4)).items();
    // Two good references followed by a stale one. The whole side is expected empty, not cut down
    // to the two good decks.
    stale_opponents.push_back(kit.stale_ref(kit.distinct[6]));
    // A key from no catalog, put there to show that restoring replaces the side and does not
    // append to it.
    kit.state.yours = {"left over"};
    restore_active(lab_active_value("bo5", kit.refs(kit.first(2)), Value::list(std::move(stale_opponents)), field),
                   kit.state);
    EXPECT_EQ(kit.state.yours, kit.first(2));
    EXPECT_TRUE(kit.state.opponents.empty());
    ASSERT_EQ(kit.state.field.size(), 1U);
    EXPECT_EQ(kit.state.field[0], (LabFieldRow{four, 3}));

    // Another format's state, a foreign value or a foreign active member restore nothing.
    for (const Value& value : {lab_active_value("bo3", kit.refs(kit.first(2)), Value::list({}), field), Value("x"),
                               Value::map({{"active", Value::list({})}})}) {
        // On the first pass the state still holds two decks and one field row from the restore
        // above, so the empty results prove that an unusable value clears the state instead of
        // leaving it alone.
        restore_active(value, kit.state);
        EXPECT_TRUE(kit.state.yours.empty());
        EXPECT_TRUE(kit.state.field.empty());
    }
}

// The pool is filtered reference by reference, unlike a lineup side, which one stale reference
// empties. The six stored items here come down to the three good ones, in their stored order.
TEST(LabValue, PoolChecksNeedTheCurrentCode) {
    const LabKit kit;
    Value::Items pool = kit.refs(kit.first(3)).items();
    // Uses a class outside the first three, so a wrongly accepted stale reference would show up as
    // an extra key in the result. Placing it second also shows that reading goes on after it.
    pool.insert(pool.begin() + 1, kit.stale_ref(kit.distinct[5]));
    // A key the catalog does not have, followed by an item that is not a map at all. Both are
    // passed over without an error.
    pool.push_back(Value::map({{"key", "gone:1"}, {"code", "AAE"}}));
    pool.push_back(Value(3));
    EXPECT_EQ(restored_pool(Value::map({{"pool", Value::list(std::move(pool))}}), kit.state.decks), kit.first(3));
    EXPECT_TRUE(restored_pool(Value::map({{"pool", "x"}}), kit.state.decks).empty());
}

// Compares the written JSON as text, which pins the order of members as well as their values. A
// change in the write order would alter what is stored even if every value stayed the same.
TEST(LabValue, WrittenMemberOrders) {
    LabKit kit;
    kit.state.format_key = "bo3";
    const std::vector<std::string> three = kit.first(3);
    // One deck is an incomplete bo3 lineup. `persist_active` still writes it, while `save_lineup`
    // would refuse it.
    kit.state.yours = {three[0]};
    kit.state.opponents = three;
    kit.state.field = {LabFieldRow{three, 7}};
    // Unknown members keep their place; an earlier `active` is replaced in
    // place, the other format's state kept.
    const Value before = parse_json(
        R"({"zeta":1,"active":{"bo5":{"yours":[]},"bo3":{"old":true}},"pool":[],"alpha":[2]})");
    // The old `bo3` object is replaced as a whole, so its `old` member is gone from the expected
    // text below, while `bo5` beside it keeps its content and its place.
    Value value = persist_active(before, kit.state);
    value = persist_pool(value, {three[1]}, kit.state.decks);
    // Spells out one stored reference, key before code. Both are pasted in without escaping, so
    // the comparison holds for keys and codes that JSON writes unchanged.
    auto ref = [&](const std::string& key) {
        return std::string(R"({"key":")") + key + R"(","code":")" + kit.code(key) + R"("})";
    };
    const std::string lineup = "[" + ref(three[0]) + "," + ref(three[1]) + "," + ref(three[2]) + "]";
    EXPECT_EQ(write_json(value, JsonFormat::compact()),
              std::string(R"({"zeta":1,"active":{"bo5":{"yours":[]},"bo3":{"yours":[)") + ref(three[0]) +
                  R"(],"opponents":)" + lineup + R"(,"field":[{"decks":)" + lineup + R"(,"weight":7}]}},"pool":[)" +
                  ref(three[1]) + R"(],"alpha":[2]})");

    // Saving needs a full lineup, so the lambda completes a copy and leaves `kit.state` partial
    // for the round trip below. The name is trimmed, and `saved` is added behind the existing
    // members.
    const LabEdit saved = save_lineup(Value::map({{"first", 0}}), "  Ladder  ", [&] {
        LabState state = kit.state;
        state.yours = three;
        return state;
    }());
    ASSERT_TRUE(saved.value);
    EXPECT_EQ(write_json(*saved.value, JsonFormat::compact()),
              std::string(R"({"first":0,"saved":[{"name":"Ladder","format":"bo3","decks":)") + lineup + "}]}");
    // Restoring what was written gives the state back.
    LabState restored = kit.state;
    // Emptied first, so that the equal values further down must come from the stored value and not
    // from the copied state.
    restored.yours.clear();
    restored.field.clear();
    restore_active(value, restored);
    EXPECT_EQ(restored.yours, kit.state.yours);
    EXPECT_EQ(restored.opponents, kit.state.opponents);
    EXPECT_EQ(restored.field, kit.state.field);
}

// Saved lineups form one list shared by both formats, oldest first. Name and format together
// identify an entry, and the limit of 100 counts the whole list, not each format.
TEST(LabValue, SavedLibrary) {
    LabKit kit;
    LabState bo5 = kit.state;
    bo5.yours = kit.first(4);
    LabState bo3 = kit.state;
    bo3.format_key = "bo3";
    bo3.yours = kit.first(3, 4);
    // Records a failure with the edit's message when a save is refused, then carries on with the
    // unchanged value, so one refusal does not end the test by reading an empty optional.
    auto save = [](const Value& value, std::string_view name, const LabState& state) {
        LabEdit edit = save_lineup(value, name, state);
        EXPECT_TRUE(edit.value) << edit.message;
        return edit.value.value_or(value);
    };
    auto names = [](const std::vector<Value>& saved) {
        std::vector<std::string> out;
        for (const Value& lineup : saved) out.push_back(lineup["name"].as_string());
        return out;
    };
    // The list goes through [A bo5], [A bo5, B bo5], [A bo5, B bo5, A bo3], and finally [B bo5, A
    // bo3, A bo5], because the last save trims its name to "A" and replaces the bo5 entry.
    Value value = Value::map({});
    value = save(value, "A", bo5);
    value = save(value, "B", bo5);
    value = save(value, "A", bo3);
    // Other decks than in the first save of "A", so the check of `decks` below can tell the
    // replacement from the entry it replaced.
    bo5.yours = kit.first(4, 1);
    value = save(value, " A ", bo5);  // replaces bo5 "A", moves it last
    EXPECT_EQ(names(saved_for_format(value, "bo5")), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(names(saved_for_format(value, "bo3")), (std::vector<std::string>{"A"}));
    EXPECT_EQ(saved_for_format(value, "bo5").back()["decks"], kit.refs(kit.first(4, 1)));

    // The 101st save drops the oldest of either format.
    for (int i = 0; i < 97; ++i) value = save(value, "n" + std::to_string(i), bo5);
    ASSERT_EQ(value["saved"].size(), 100U);
    value = save(value, "last", bo3);
    ASSERT_EQ(value["saved"].size(), 100U);
    EXPECT_EQ(value["saved"].at(0)["format"].as_string(), "bo3");  // bo5 "B" went first
    // By now bo3 "A" is the oldest entry, so a bo5 save pushes out a bo3 one. Only "last" is left
    // in that format.
    value = save(value, "later", bo5);
    EXPECT_EQ(names(saved_for_format(value, "bo3")), (std::vector<std::string>{"last"}));

    // Delete removes every equal entry and only those.
    const Value twice = Value::map({{"saved", Value::list({value["saved"].at(5), value["saved"].at(6),
                                                          value["saved"].at(5), Value("foreign")})}});
    // Entries are matched by their full value. Items 5 and 6 have the same format and decks and
    // differ only in name, so the second one has to stay, as does the item that is not a map.
    const Value deleted = delete_saved(twice, twice["saved"].at(0));
    EXPECT_EQ(deleted["saved"], Value::list({twice["saved"].at(1), Value("foreign")}));

    // Malformed saved lineups are not listed but kept.
    const Value foreign = Value::map({{"saved", Value::list({Value::map({{"name", 3}, {"format", "bo5"}, {"decks", Value::list({})}}),
                                                            Value::map({{"name", "x"}, {"format", "bo5"}}),
                                                            Value::map({{"name", "y"}, {"format", "bo5"}, {"decks", Value::list({})}})})}});
    // Listing asks for a text name and a list of decks but not for a usable lineup: "y" is listed
    // although its deck list is empty.
    EXPECT_EQ(names(saved_for_format(foreign, "bo5")), (std::vector<std::string>{"y"}));
    // Three unlistable or odd entries plus the new one give four, so saving does not tidy up what
    // it cannot read.
    EXPECT_EQ(save(foreign, "z", bo5)["saved"].size(), 4U);
}

// Loading is all or nothing: keys come back only if the whole lineup fits the format and each code
// is current. Otherwise there are no keys, only a message.
TEST(LabValue, LoadingChecksEveryReference) {
    const LabKit kit;
    const std::vector<std::string> four = kit.first(4);
    Value::Items stale = kit.refs(kit.first(3)).items();
    stale.push_back(kit.stale_ref(four[3]));
    struct Case {
        Value decks;
        bool loads;
    };
    // A stale code, three decks where bo5 needs four, an empty list and a value that is no list
    // all lead to the same message, so callers cannot tell the reasons apart.
    const std::vector<Case> cases = {
        {kit.refs(four), true},
        {Value::list(std::move(stale)), false},
        {kit.refs(kit.first(3)), false},
        {Value::list({}), false},
        {Value("x"), false},
    };
    for (const Case& c : cases) {
        const LoadedLineup loaded = load_saved(Value::map({{"name", "A"}, {"format", "bo5"}, {"decks", c.decks}}), kit.state);
        EXPECT_EQ(loaded.keys.has_value(), c.loads);
        EXPECT_EQ(loaded.message, c.loads ? "" : std::string(SAVED_LINEUP_STALE));
        if (c.loads) {
            EXPECT_EQ(*loaded.keys, four);
        }
    }
    // A stale saved lineup stays listed.
    Value::Items stale_list = kit.refs(kit.first(3)).items();
    stale_list.push_back(kit.stale_ref(four[3]));
    const Value value = Value::map(
        {{"saved", Value::list({Value::map({{"name", "Old"}, {"format", "bo5"}, {"decks", Value::list(std::move(stale_list))}})})}});
    // Listing never looks the references up; that check is left to `load_saved`. An outdated
    // lineup therefore stays visible, and the user can still delete it.
    EXPECT_EQ(saved_for_format(value, "bo5").size(), 1U);
}

// Walks one state from incomplete to complete, checking at each step which refusal is given. The
// order matters, since every message depends on what the earlier lines filled in.
TEST(LabValue, MessagesFieldLinesAndCopiedText) {
    LabKit kit;
    kit.state.format_key = "bo3";
    const std::vector<std::string> three = kit.first(3);
    kit.state.yours = {three[0]};
    EXPECT_EQ(save_lineup(Value::map({}), "Name", kit.state).message, SAVE_INCOMPLETE);
    EXPECT_EQ(copy_lineup_text(kit.state).message, COPY_INCOMPLETE);
    kit.state.yours = three;
    // The lineup is complete now, so the name is the one thing left to refuse. Blanks, tabs and
    // line breaks trim away to nothing and count as no name.
    EXPECT_EQ(save_lineup(Value::map({}), " \t\n", kit.state).message, SAVE_WITHOUT_NAME);
    // Still refused although `yours` is full: a field row needs the opponent side, which is empty
    // here. The refusal leaves the field untouched.
    EXPECT_EQ(add_field(kit.state, 3), FIELD_ADD_INCOMPLETE);
    EXPECT_TRUE(kit.state.field.empty());

    kit.state.opponents = three;
    EXPECT_EQ(add_field(kit.state, 3), "");
    // Adding the same lineup again makes a second row and does not raise the first row's weight.
    // Its weight is clamped to 1000, as on restore.
    EXPECT_EQ(add_field(kit.state, 5000), "");
    ASSERT_EQ(kit.state.field.size(), 2U);
    EXPECT_EQ(kit.state.field[1].weight, 1000);
    const std::vector<std::string> lines = field_lines(kit.state);
    const Deck& a = kit.state.decks.at(three[0]);
    const Deck& b = kit.state.decks.at(three[1]);
    const Deck& c = kit.state.decks.at(three[2]);
    EXPECT_EQ(lines[0], "3\u00d7   " + a.name + " / " + b.name + " / " + c.name);
    // With two rows the valid indexes are 0 and 1, so -1 and 2 are refused on either side of the
    // range. After row 0 goes, the row of weight 1000 moves up to index 0.
    EXPECT_FALSE(remove_field(kit.state, -1));
    EXPECT_FALSE(remove_field(kit.state, 2));
    EXPECT_TRUE(remove_field(kit.state, 0));
    EXPECT_EQ(kit.state.field[0].weight, 1000);

    const CopiedText copied = copy_lineup_text(kit.state);
    ASSERT_TRUE(copied.text);
    EXPECT_EQ(*copied.text, a.name + "\n" + a.code + "\n\n" + b.name + "\n" + b.code + "\n\n" + c.name + "\n" + c.code);
    // Three breaks between name and code plus two breaks at each of the two gaps between decks
    // make seven, so the text does not end in a line break.
    EXPECT_EQ(std::count(copied.text->begin(), copied.text->end(), '\n'), 7);
}

// The archetype name wins over the entry's own name: "Deck" appears nowhere in the payload. Cards
// and code move down into `visual`.
TEST(LabValue, TrackingPayload) {
    const Value cards = Value::list({Value::map({{"card_id", "CS2_029"}, {"copies", 2}})});
    EXPECT_EQ(tracking_payload(Value::map({{"name", "Deck"}, {"archetype_name", "Big Rogue"}, {"cls", "ROGUE"},
                                           {"deck_identity", "id-1"}, {"cards", cards}, {"code", "AAE"}})),
              Value::map({{"name", "Big Rogue"}, {"deck_class", "ROGUE"}, {"identity", "id-1"},
                          {"visual", Value::map({{"cards", cards}, {"deck_code", "AAE"}})}}));
    // An entry without any members still gives the full shape, with empty texts and an empty card
    // list, so a reader of the payload finds each member present.
    EXPECT_EQ(tracking_payload(Value::map({})),
              Value::map({{"name", ""}, {"deck_class", ""}, {"identity", ""},
                          {"visual", Value::map({{"cards", Value::list({})}, {"deck_code", ""}})}}));
}

// The inner scope closes the first manager before the second opens the same file, so the value
// read back comes from the database and not from the first manager's memory.
TEST(LabValue, StoreRoundTrip) {
    const test::TempDir dir;
    LabKit kit;
    kit.state.yours = kit.first(2);
    {
        store::PersistentDataManager data(dir.path() / "matches.sqlite3");
        EXPECT_EQ(read_lab_value(data), Value::map({}));
        write_lab_value(data, persist_active(Value::map({{"keep", 1}}), kit.state));
    }
    store::PersistentDataManager data(dir.path() / "matches.sqlite3");
    const Value value = read_lab_value(data);
    EXPECT_EQ(value["keep"], Value(1));
    // Copied from the kit because restoring checks references against `decks`; an empty state
    // would reject both stored keys.
    LabState restored = kit.state;
    restored.yours.clear();
    restore_active(value, restored);
    EXPECT_EQ(restored.yours, kit.first(2));
}

TEST(LineupSearchTexts, ProgressRowsAndCompletion) {
    EXPECT_EQ(progress_text(5000, 5000), "Comparing lineups\u2026 5,000 / 5,000");
    EXPECT_EQ(progress_text(1, 10), "Comparing lineups\u2026 1 / 10");
    EXPECT_EQ(completion_text(1234, 3, 20),
              "Compared all 1,234 valid lineups against 3 opponent lineup(s). Top 20 shown.");
    LabState state;
    state.decks = {{"a", Deck{"a", "Alpha", "MAGE", "Alpha", "A1"}}, {"b", Deck{"b", "Beta", "ROGUE", "Beta", "B1"}}};
    struct Case {
        double coverage;
        const char* shown;
    };
    // Coverage is shown without decimals. 0.125 is 12.5% and shows as 12%, so a half goes to the
    // even number here and not upwards, while 0.135 shows as 14%.
    for (const Case& c : {Case{0.125, "12%"}, Case{0.135, "14%"}, Case{0.0, "0%"}, Case{1.0, "100%"}}) {
        const Value generation = Value::map({{"rows", Value::list({Value::map({{"lineup", Value::list({"a", "gone", "b"})},
                                                                               {"score", 0.5234},
                                                                               {"floor", 0.25},
                                                                               {"coverage", c.coverage}})})}});
        const std::vector<SearchResultRow> rows = result_rows(generation, state);
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].coverage, c.shown);
        // A deck that is no longer in the state is shown by its key, and `keys` keeps it too, so a
        // row still describes the lineup that was searched.
        EXPECT_EQ(rows[0].lineup, "Alpha  /  gone  /  Beta");
        EXPECT_EQ(rows[0].score, "52.3%");
        EXPECT_EQ(rows[0].floor, "25.0%");
        EXPECT_EQ(rows[0].keys, (std::vector<std::string>{"a", "gone", "b"}));
    }
}

// Covers the steps of a search in order: choosing the target field, building the query, freezing
// the input and running the job.
TEST(LineupSearch, TargetQueryAndFrozenJob) {
    LabKit kit;
    kit.state.opponents = kit.first(2);
    kit.state.field = {LabFieldRow{kit.first(4), 3}, LabFieldRow{kit.first(4, 1), 1}};
    // The opponent target turns that side into a single row of weight 1. Two decks are enough
    // here, so completeness for the format is not checked at this point.
    EXPECT_EQ(search_field(TARGET_OPPONENT, kit.state), (std::vector<LabFieldRow>{{kit.first(2), 1}}));
    EXPECT_EQ(search_field(TARGET_FIELD, kit.state), kit.state.field);

    const auto query = search_query({"p1", "p2"}, {LabFieldRow{{"x", "y"}, 3}}, {}, "bo5");
    EXPECT_EQ(query->values(),
              Value::map({{"field", Value::tuple({Value::tuple({Value::tuple({"x", "y"}), 3})})},
                          {"format", "bo5"},
                          {"locked", Value::tuple({})},
                          {"pool", Value::tuple({"p1", "p2"})}}));

    // The job searches its own frozen copy; progress stops once the flag is set.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Six decks of six classes, four per bo5 lineup, give 15 lineups, which is the `evaluated`
    // count below. `field_size` counts the two rows, not their total weight of 4.
    const SearchJob job = capture_search(kit.state, kit.first(6), kit.state.field, {}, flag);
    // Empties the live state before the run. The job could not resolve its decks if it still read
    // from there.
    kit.state.decks.clear();
    std::int64_t reports = 0;
    std::int64_t last_done = 0;
    const Value result = run_search(job, [&](std::int64_t done, std::int64_t) {
        ++reports;
        last_done = done;
    });
    EXPECT_EQ(result["evaluated"], Value(15));
    EXPECT_EQ(result["field_size"], Value(2));
    EXPECT_EQ(last_done, 15);
    EXPECT_EQ(reports, 3);  // the 1st, the 11th and the last
    reports = 0;
    // The job shares this flag through the pointer, so setting it after the capture still reaches
    // the job. The run then throws `Cancelled` before a single progress report.
    flag->store(true);
    EXPECT_THROW((void)run_search(job, [&](std::int64_t, std::int64_t) { ++reports; }), Cancelled);
    EXPECT_EQ(reports, 0);
}

// A context is current while its deadline lies ahead and its dataset versions are the published
// ones. Each condition is broken alone below, so a failure names its cause.
TEST(LabFreshness, ContextAndLatch) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>("/profiles/p");
    (void)registry->bind_scope({.session_epoch = 1,
                                .account_id = std::optional<std::string>("account-1"),
                                .session_owner_id = "owner",
                                .universe_epoch = 1,
                                .universe_uid = "u-1",
                                .universe_owner_id = "owner",
                                .region_scope = "EU"});
    const runtime::DatasetKey key = registry->register_dataset(std::string("universe"), uuid4());
    (void)registry->publish({key}, [](const std::vector<runtime::DatasetStamp>&) {});
    std::map<runtime::DatasetRef, runtime::SourceReader> readers;
    readers.emplace(std::string("universe"), [] { return Value(); });
    auto leases = std::make_shared<runtime::SnapshotLeaseProvider>(registry, std::move(readers));
    // Both clocks below capture this variable by reference, so assigning to it moves time for the
    // builder and the gate together.
    double now = 100;
    const runtime::CalculationRequestBuilder builder(leases, [&now] { return now; });
    const runtime::CalculationResultGate gate(registry, [&now] { return now; });
    const runtime::CalculationContext context(builder.capture("advisor", {std::string("universe")}).context().input_versions(),
                                              200.0);

    // Without a builder and a gate there is nothing to check against, and even a missing context
    // counts as current. With both in place, a missing context does not.
    EXPECT_TRUE(context_current(nullptr, nullptr, std::nullopt));
    EXPECT_FALSE(context_current(&builder, &gate, std::nullopt));
    EXPECT_TRUE(context_current(&builder, &gate, context));
    now = 250;  // past the deadline
    EXPECT_FALSE(context_current(&builder, &gate, context));
    // Puts the clock back before the deadline of 200, so that the next refusal can come only from
    // the newly published version.
    now = 100;
    (void)registry->publish({key}, [](const std::vector<runtime::DatasetStamp>&) {});
    EXPECT_FALSE(context_current(&builder, &gate, context));

    LabState state;
    // The first request sets the latch and later ones report false while it is pending, so
    // repeated triggers lead to one refresh. Accepting a context stores it and opens the latch
    // again.
    EXPECT_TRUE(request_refresh(state));
    EXPECT_FALSE(request_refresh(state));
    accept_input_context(state, context);
    EXPECT_FALSE(state.refresh_pending);
    EXPECT_EQ(state.input_context, context);
    EXPECT_TRUE(request_refresh(state));
}

}  // namespace
}  // namespace lorvane::tournament
