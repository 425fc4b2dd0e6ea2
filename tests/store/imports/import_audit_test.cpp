// The audit rows and their explanations over the timeline extract, and the
// audit repository on a real account database.
#include "store/imports/import_audit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "base/sha256.h"
#include "store/database/sqlite.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/import_test_kit.h"
#include "store/local_store.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

using namespace import_kit;

// The tests follow a match record from its refusal or acceptance to a row in the audit table. The
// builder turns a record, an error text and sometimes a payload into a row with a reason code and
// a sentence for the user; for the explanations, the error comes from a real validator run. The
// repository tests then store such rows through a LocalStore in a temporary folder, read them back
// in order, mark some invalid and clear them. Where the table itself matters, they look at it
// through a second connection. All judgements use this fixed present time.
const double IMPORT_AUDIT_NOW = 1776643200.0;  // 2026-04-20T00:00:00Z

// The record as a reader produced it.
Value reader_record(std::vector<Value::Entry> changes = {}) {
    // A change given by the caller replaces a whole top-level member or adds a new one. Passing
    // import_data therefore drops the game_mode set here unless the caller supplies it again.
    MutableValue record = thaw(Value::map({
        {"id", "r-1"},
        {"import_provider", "hdt"},
        {"played_at", "2026-04-10"},
        {"played_at_utc", "2026-04-10T12:00:00+00:00"},
        {"own_class", "MAGE"},
        {"opponent_class", "WARRIOR"},
        {"result", "WON"},
        {"rank", "Legend"},
        {"patch", "36.0"},
        {"import_data", Value::map({{"game_mode", "Ranked"}})},
    }));
    for (auto& [key, value] : changes) record[key] = std::move(value);
    return freeze(std::move(record));
}

// The builder is made on the first call and shared by the tests after that. Building it inside the
// function keeps the work out of static initialisation, and the const reference stops a test from
// changing it for the others.
const HistoryAuditBuilder& builder() {
    static const HistoryAuditBuilder made(registry(), timeline());
    return made;
}

// Keys come out in the order the row holds them, so comparing the list checks the order of fields
// as well as their names.
std::vector<std::string> keys_of(const Value& row) {
    std::vector<std::string> keys;
    for (const auto& entry : row.as_map()) keys.push_back(entry.first);
    return keys;
}

TEST(HistoryAudit, Explanations) {
    const HistoricalMatchValidator validator(timeline());
    struct Case {
        const char* name;
        Value payload;
        const char* code;
        const char* reason;
    };
    // The deck ends up with two cards, at positions 25 and 26, that were not available in
    // February, so the message has to name both.
    std::vector<std::int64_t> with_new_cards = deck_with(4, 25);
    with_new_cards[4] = 26;  // position 6 → 26
    // At most three cards are named and the rest are counted: positions 25 to 29 are five cards,
    // giving three names and "+2 more". Two cards are both named with no count. A code with no
    // sentence of its own, such as invalid_region, is filed under "invalid" and becomes the reason
    // text.
    const std::vector<Case> cases = {
        {"five unavailable cards",
         payload({{"played_at", "2026-02-10T00:00:00+00:00"}, {"opponent_observed_mask", mask(pairs(range(25, 30)))}}),
         "card_unavailable",
         "The Lich King (HERO_11), Timethief Rafaam (TIME_005), Divergence (TIME_030), +2 more was not available in "
         "patch 35.0.1 (2026-02-01T00:00:00+00:00); it first becomes available in patch 35.2 "
         "(2026-03-01T00:00:00+00:00)."},
        {"two unavailable cards of the deck alone",
         payload({{"played_at", "2026-02-10T00:00:00+00:00"}, {"player_deck_mask", mask(pairs(with_new_cards))}}),
         "card_unavailable",
         "The Lich King (HERO_11), Timethief Rafaam (TIME_005) was not available in patch 35.0.1 "
         "(2026-02-01T00:00:00+00:00); it first becomes available in patch 35.2 (2026-03-01T00:00:00+00:00)."},
        {"changed card",
         payload({{"played_at", "2026-01-15T00:00:00+00:00"}, {"player_deck_mask", mask(pairs(deck_with(4, 3)))}}),
         "invalidated_by_patches", "Frostbolt (CORE_CS2_024) was changed in patch 35.0.1 (2026-02-01T00:00:00+00:00)."},
        {"expansion boundary", payload({{"played_at", "2026-03-31T23:59:59+00:00"}}), "invalidated_by_patches",
         "Expansion boundary 36.0 (2026-04-01T00:00:00+00:00) invalidated all earlier matches."},
        {"before bootstrap", payload({{"played_at", "2025-12-31T23:59:59+00:00"}}), "before_bootstrap",
         "Match predates Bootstrap 0 (2026-01-01T00:00:00+00:00)."},
        {"region", payload({{"region", "XX"}}), "invalid", "invalid_region"},
        {"20 copies", payload({{"player_deck_mask", mask(pairs(range(0, 10)))}}), "player_deck_20_without_azalina",
         "Deck has 20 cards but Azalina Soulsever (JAIL_430) is not present."},
        {"class", payload({{"player_class", "Kazakus"}}), "invalid_class", "Player/opponent class is invalid or unknown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text stays empty if the validator wrongly accepts the payload, so the comparison
        // with the expected reason below would show it.
        std::string error;
        try {
            (void)validator.validate(c.payload, IMPORT_AUDIT_NOW);
        } catch (const ValueError& e) {
            error = e.what();
        }
        // The validator's message is passed on as the error, which ties the codes it throws to the
        // ones the builder understands. The payload goes along because the cards and the time of
        // the match are needed to name the patch.
        const Value row = builder().rejected(reader_record(), error, nullptr, &c.payload, IMPORT_AUDIT_NOW);
        EXPECT_EQ(row["reason_code"], Value(c.code));
        EXPECT_EQ(row["reason"], Value(c.reason));
        EXPECT_EQ(row["valid"], Value(false));
        // The patch shown does not follow the payload: the February case is explained through
        // patch 35.0.1, yet the row says 36.0 like the record.
        EXPECT_EQ(row["patch"], Value("36.0"));
    }

    // An explanation that cannot be worked out falls back to its text.
    const Value broken = payload({{"player_deck_mask", "AAAA"}});
    // The short mask is one the validator itself refuses, so no cards can be read from it. The row
    // must still be made, with a general sentence in place of the card names.
    EXPECT_EQ(builder().rejected(reader_record(), "card_unavailable", nullptr, &broken, IMPORT_AUDIT_NOW)["reason"],
              Value("A card in this match was not available yet at the time it was played."));
    EXPECT_EQ(builder().rejected(reader_record(), "invalidated_by_patches", nullptr, &broken, IMPORT_AUDIT_NOW)["reason"],
              Value("A card used/observed in this match was changed by a later patch."));
    // Without a payload these codes explain nothing further.
    EXPECT_EQ(builder().rejected(reader_record(), "card_unavailable", nullptr, nullptr, IMPORT_AUDIT_NOW)["reason_code"],
              Value("invalid"));
}

TEST(HistoryAudit, ConversionRefusalsAndDeckSizes) {
    // Replacing import_data replaces all of it, so the game mode is added again and the records
    // differ from the default only in their deck data.
    const auto data = [](std::vector<Value::Entry> entries) {
        entries.emplace_back("game_mode", "Ranked");
        return reader_record({{"import_data", Value::map(std::move(entries))}});
    };
    Value::Items twenty_five;
    for (int i = 0; i < 12; ++i) twenty_five.push_back(Value::map({{"id", "AT_001"}, {"count", 2}}));
    // Twelve entries of two copies make 24, and this one brings the deck to 25. Its count is text,
    // so the total comes out right only if such counts are read as numbers.
    twenty_five.push_back(Value::map({{"id", "AT_001"}, {"count", "1"}}));
    // Fourteen positions with two copies each make 28 cards; the single card in the deck code
    // below makes 29.
    const std::vector<std::int64_t> doubles{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 16};
    std::vector<std::int64_t> dbfs;
    // A deck code lists cards by number, not by position, so each position is looked up in the
    // universe's card table, where the number is the element at index 2.
    for (const std::int64_t position : doubles) dbfs.push_back(universe()["cards"].at(position).at(2).as_int());
    struct Case {
        const char* name;
        Value record;
        std::string error;
        const char* code;
        std::string reason;
    };
    // The error texts are matched to a code and a sentence, and a text that matches nothing is
    // filed as "invalid" and shown as it is. Size refusals differ by what can be counted: a card
    // list or a readable deck code gives the number of cards, while a missing or unreadable deck
    // gives the general sentence.
    const std::vector<Case> cases = {
        {"25 cards of the tracker", data({{"player_cards", Value::list(twenty_five)}}), "invalid_player_deck_size",
         "invalid_player_deck_size", "Deck has 25 cards; expected 30, 20 with Azalina, or 40 with Rafaam."},
        {"29 cards of a deck code", data({{"player_deckstring", deck_code(2, 637, {2539}, dbfs)}}),
         "invalid_player_deck_size", "invalid_player_deck_size",
         "Deck has 29 cards; expected 30, 20 with Azalina, or 40 with Rafaam."},
        {"no deck at all", data({}), "invalid_player_deck_size", "invalid_player_deck_size",
         "Player deck size is not legal for Lorvane history import."},
        {"unreadable code", data({{"player_deckstring", "!!"}}), "invalid_player_deck_size",
         "invalid_player_deck_size", "Player deck size is not legal for Lorvane history import."},
        {"draw", reader_record(), "Draws cannot be sent", "draw", "Draws are not eligible."},
        {"wild", reader_record(), "Only Ranked Standard matches can be sent", "not_ranked_standard",
         "Not a Ranked Standard match."},
        {"class", reader_record(), "Player class is unknown", "unknown_player_class", "Player class is unknown."},
        {"unknown card", reader_record(), "Unknown card identity: XYZ_001", "unknown_card",
         "Unknown card identity: XYZ_001"},
        {"inactive card", reader_record(), "Card outside active mask dictionary: FP1_025", "unknown_card",
         "Card outside active mask dictionary: FP1_025"},
        {"anything else", reader_record(), "Sync card state before sending", "invalid", "Sync card state before sending"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no payload here, so the number of cards in the message can only come from the
        // record's own import data.
        const Value row = builder().rejected(c.record, c.error, nullptr, nullptr, IMPORT_AUDIT_NOW);
        EXPECT_EQ(row["reason_code"], Value(c.code));
        EXPECT_EQ(row["reason"], Value(c.reason));
    }
}

TEST(HistoryAudit, AcceptedDeletedAndParserErrorRows) {
    // The record says 35.2 while the accepted entry is patch 36.0, so the rows below show which of
    // the two each kind of row uses.
    const Value record = reader_record({{"patch", "35.2"}});
    const Value accepted = builder().accepted(record, timeline()["patches"].at(2));
    // An accepted row takes its patch from the timeline entry, not from the record. The whole text
    // is compared, which fixes the order of the members too.
    EXPECT_EQ(write_json(accepted, JsonFormat::compact_ascii()),
              R"({"id":"r-1","provider":"hdt","played_at":"2026-04-10","played_at_utc":"2026-04-10T12:00:00+00:00",)"
              R"("own_class":"MAGE","opponent_class":"WARRIOR","result":"WON","rank":"Legend","valid":true,)"
              R"("reason_code":"valid","reason":"Valid for patch 36.0.","patch":"36.0"})");
    // With no timeline entry at hand, a deleted row keeps the record's patch.
    const Value deleted = builder().deleted(record);
    EXPECT_EQ(deleted["reason_code"], Value("deleted_locally"));
    EXPECT_EQ(deleted["reason"], Value("Match was deleted locally in Lorvane."));
    EXPECT_EQ(deleted["patch"], Value("35.2"));
    EXPECT_EQ(deleted["valid"], Value(false));
    const std::vector<std::string> fields(std::begin(AUDIT_FIELDS), std::end(AUDIT_FIELDS));
    EXPECT_EQ(keys_of(deleted), fields);
    // Even an empty record gives a row with every audit field in the usual order, so readers of a
    // row need not allow for missing keys.
    EXPECT_EQ(keys_of(builder().rejected(Value::map({}), "x", nullptr, nullptr, IMPORT_AUDIT_NOW)), fields);

    const test::TempDir dir;
    const LocalStore store(dir.path() / "account" / "matches.sqlite3");
    const std::string text = "DeckStats.xml / unknown: No completed win/loss/draw result";
    const Value error = builder().parser_error("hdt", text);
    // Both rows are the same and so share an id made from the hash of the text. The call reports
    // the two rows it was given, but the table keeps one, as the count below shows.
    EXPECT_EQ(store.import_audits().put_many(std::vector<Value>{error, error}), 2);
    // A second connection sees only committed data, so reading the row here also shows that
    // put_many has finished its transaction.
    Connection connection(store.path(), {.create = false});
    // Selecting body beside count(*) without grouping takes it from some row of the table, which
    // is well defined here only because there is a single row.
    Statement select = connection.prepare("SELECT count(*), body FROM history_audit");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_int64(0), 1);
    // The body is stored as ASCII: inside the raw string the dash of the result stands as the six
    // characters of its JSON escape.
    EXPECT_EQ(select.column_text(1),
              R"({"id":"hdt:parser-error:)" + sha256_hex(text) +
                  R"(","provider":"hdt","played_at":"","played_at_utc":"","own_class":"Unknown",)"
                  R"("opponent_class":"Unknown","result":"\u2014","rank":"Unknown","valid":false,)"
                  R"("reason_code":"parser_error","reason":"DeckStats.xml / unknown: No completed win/loss/draw result",)"
                  R"("patch":""})");
}

// Every test of this fixture gets its own folder and a new store, so row counts start from zero.
class AuditRepository : public ::testing::Test {
protected:
    // Without an argument all rows are read; true or false keeps only the valid or the invalid
    // ones. The ids are listed in the order the repository returns them.
    [[nodiscard]] std::vector<std::string> ids(std::optional<bool> valid = std::nullopt) const {
        std::vector<std::string> out;
        for (const Value& row : store.import_audits().read(valid)) out.push_back(row["id"].as_string());
        return out;
    }
    // Counts the rows in the table itself and so does not depend on the read under test. The -1
    // cannot be mistaken for an empty table.
    [[nodiscard]] std::int64_t rows() const {
        Connection connection(store.path(), {.create = false});
        Statement count = connection.prepare("SELECT count(*) FROM history_audit");
        return count.step() ? count.column_int64(0) : -1;
    }

    // The folder must be declared before the store: members are built in this order and destroyed
    // in reverse, so the store is closed before its folder goes.
    test::TempDir dir;
    LocalStore store{dir.path() / "account" / "matches.sqlite3"};
};

TEST_F(AuditRepository, ReadOrderAndFilter) {
    const Value entry = timeline()["patches"].at(2);
    // The rows are put in mixed order on purpose. Read back by time they are the parser error,
    // whose time is empty, then d on 1 April, a and c on 11 April, b on 12 April and the deleted
    // row on 13 April.
    const std::vector<Value> put{
        builder().accepted(reader_record({{"id", "b"}, {"played_at_utc", "2026-04-12T10:00:00+00:00"}}), entry),
        builder().accepted(reader_record({{"id", "a"}, {"played_at_utc", "2026-04-11T10:00:00+00:00"}}), entry),
        builder().accepted(reader_record({{"id", "c"}, {"played_at_utc", "2026-04-11T10:00:00+00:00"}}), entry),
        builder().rejected(reader_record({{"id", "d"}, {"played_at_utc", "2026-04-01T10:00:00+00:00"}}),
                           "invalid_region", nullptr, nullptr, IMPORT_AUDIT_NOW),
        builder().parser_error("hdt", "broken file"),
        builder().deleted(reader_record({{"id", 5}, {"played_at_utc", "2026-04-13T10:00:00+00:00"}})),
    };
    EXPECT_EQ(store.import_audits().put_many(put), 6);
    // The parser error's id is derived from its text, so it is taken from the row and not written
    // out.
    const std::string parser_id = put[4]["id"].as_string();
    EXPECT_EQ(ids(true), (std::vector<std::string>{"a", "c", "b"}));
    // The deleted match had the number 5 as its id and comes back as the text "5".
    EXPECT_EQ(ids(false), (std::vector<std::string>{parser_id, "d", "5"}));
    EXPECT_EQ(ids(), (std::vector<std::string>{parser_id, "d", "a", "c", "b", "5"}));
    EXPECT_EQ(store.history_audit(true).size(), 3u);

    // A row without an id writes nothing, also of the good rows beside it.
    for (const Value& bad : {Value::map({{"id", ""}}), Value::map({{"valid", true}}), Value::map({{"id", nullptr}})}) {
        // An empty, a missing and a null id all get the same error, even with a good row ahead of
        // them in the batch.
        test::expect_error<ValueError>(
            [&] { (void)store.import_audits().put_many(std::vector<Value>{put[0], bad}); }, AUDIT_REQUIRES_ID);
    }
    EXPECT_EQ(rows(), 6);
    // clear returns how many rows it removed.
    EXPECT_EQ(store.import_audits().clear(), 6);
    EXPECT_TRUE(ids().empty());
}

TEST_F(AuditRepository, MarkInvalidKeepsTheRestOfTheBody) {
    const Value entry = timeline()["patches"].at(2);
    // The accented letter shows that text outside ASCII survives when the stored body is
    // rewritten.
    const Value row = builder().accepted(reader_record({{"id", "a"}, {"own_class", "Mag\u00e9"}}), entry);
    const Value other = builder().accepted(reader_record({{"id", "b"}}), entry);
    EXPECT_EQ(store.import_audits().put_many(std::vector<Value>{row, other}), 2);

    // More ids than one statement lists, most of them unknown.
    std::vector<std::string> marked;
    for (int i = 0; i < 1200; ++i) marked.push_back("unknown-" + std::to_string(i));
    // The real id comes after 1200 unknown ones, so it is reached only if the work goes on past
    // the first batch. It is listed twice to show that a repeated id is not counted twice.
    marked.push_back("a");
    marked.push_back("a");
    // The result is the number of rows changed, so unknown ids add nothing to it.
    EXPECT_EQ(store.import_audits().mark_invalid(marked, "invalidated_by_patches", RETROACTIVE_PATCH_REASON), 1);

    const std::vector<Value> stored = store.import_audits().read();
    // Stops the test before the two rows are read by index.
    ASSERT_EQ(stored.size(), 2u);
    // Only three members may change. The patch and all others stay as they were, and since
    // existing keys are overwritten where they stand, the text comparison also demands the old
    // order.
    MutableValue expected = thaw(row);
    expected["valid"] = false;
    expected["reason_code"] = "invalidated_by_patches";
    // The sentence is written out and not taken from the constant passed above, so a change of its
    // wording fails here.
    expected["reason"] = "Invalidated by a retroactive patch";
    EXPECT_EQ(write_json(stored[0], JsonFormat::compact_ascii()),
              write_json(freeze(std::move(expected)), JsonFormat::compact_ascii()));
    // The row that was not listed must come back untouched.
    EXPECT_EQ(stored[1], other);
}

}  // namespace
}  // namespace lorvane::store
