/*
 * Pins down how a raw row becomes a stored match record: which fields it has and in which order,
 * how each value is cleaned, and which error text a bad value gives. Most cases edit a thawed copy
 * of one fixture row, freeze it and pass it to normalize_match with a context that carries today's
 * date, the present time and a fallback id. Records are also encoded, decoded and normalised
 * again, since a stored record has to come through unchanged. Imported games take a direct route
 * that is held to the result of the general one, and random rows look for failures that the tables
 * do not list.
 */
#include "store/records/match_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "cards/masks/copy_mask.h"
#include "contract/timestamps.h"
#include "store/records/record_codec.h"
#include "store/records/record_identity.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

using namespace std::chrono_literals;
using std::chrono::year_month_day;

constexpr double MATCH_RECORD_NOW = 1717200000;  // 2024-06-01T00:00:00Z
// Today and the present moment are set separately because played_at is checked against the date
// and played_at_utc against the time. The empty fallback means that a row without an id is
// refused.
const MatchNormalizationContext CONTEXT{year_month_day{2024y / 6 / 1}, MATCH_RECORD_NOW, ""};

Value match_record_fixture_row() { return parse_json(test::read_file(test::test_fixture("store/record_row.json"))); }

TEST(MatchRecord, GoldenBody) {
    const Value record = normalize_match(match_record_fixture_row(), CONTEXT).payload;
    // Made outside our code: Python's json.dumps of the expected record.
    EXPECT_EQ(HistoryRecordCodec::encode(record), test::read_file(test::test_fixture("store/record_body.txt")));
    // The size is asserted first because the loop below uses one index for both sequences and must
    // not run past the field table.
    ASSERT_EQ(record.size(), RECORD_FIELDS.size());
    std::size_t i = 0;
    // Order matters as well as presence, since the encoded body lists the members in the order of
    // the record.
    for (const auto& [key, value] : record.as_map()) EXPECT_EQ(key, RECORD_FIELDS[i++]);
    EXPECT_EQ(HistoryRecordCodec::decode(HistoryRecordCodec::encode(record)), record);
    // Normalising a finished record must give the same record, so rows read back from storage can
    // go through the same path.
    EXPECT_EQ(normalize_match(record, CONTEXT).payload, record);
}

// Members outside the table are dropped; the record always has exactly its fields.
TEST(MatchRecord, DropsEveryOtherMember) {
    MutableValue row = thaw(match_record_fixture_row());
    row["duplicate_of"] = "72d2f62c-4f84-5909-96a1-a3b7ba62dff2";
    row["author_id"] = 7;
    row["schema_version"] = 1;
    const Value record = normalize_match(freeze(row), CONTEXT).payload;
    EXPECT_EQ(record.find("duplicate_of"), nullptr);
    EXPECT_EQ(record.find("author_id"), nullptr);
    EXPECT_EQ(record.size(), RECORD_FIELDS.size());
}

// Each case makes one edit to a valid row and names either the rejection text or one field of the
// resulting record. Some fields refuse what they cannot use, while others fall back to a default.
// A bad legend_rank rejects the whole row, for instance, but a bad rank_level is only stored as
// null.
TEST(MatchRecord, FieldRulesAndRejections) {
    using Edit = std::function<void(MutableValue&)>;
    // An empty error text decides that the row must be accepted, and only then are field and
    // stored read. A rejected case can therefore leave field at nullptr.
    struct Case {
        const char* what;
        Edit edit;
        // The rejection text, or empty when the row is accepted.
        std::string error;
        // For an accepted row: the field and its stored value.
        const char* field = nullptr;
        Value stored;
    };
    const std::string games(INVALID_GAME_COUNTS);
    const std::string legend(INVALID_LEGEND_RANK);
    const std::string deck = clean_text_error("Deck", 100);
    const std::string width(INVALID_RECORD_MASK_WIDTH);
    // 100 characters of two bytes each make 200 bytes. The deck limit counts characters, so this
    // text is just within it.
    const std::string hundred_e = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += "\xC3\xA9";
        return text;
    }();
    const auto set = [](const char* field, Value value) {
        // Field and value are captured by copy, because the edit runs long after this helper has
        // returned.
        return [field, value](MutableValue& row) { row[field] = value; };
    };
    const auto drop = [](const char* field) { return [field](MutableValue& row) { row.erase(field); }; };
    // A row with no games at all is legal only in special cases. The result TIED is necessary but
    // not enough, as the source decides too: a capture error may hold such a draw, a legacy row
    // may not.
    const auto draw = [](const char* source) {
        return [source](MutableValue& row) {
            row["source"] = source;
            row["result"] = "TIED";
            row["wins"] = 0;
            row["losses"] = 0;
        };
    };
    const auto legend_row = [](Value position) {
        // Sets the rank along with the position, because a position at any other rank fails with a
        // different text and would hide the rule under test.
        return [position](MutableValue& row) {
            row["rank"] = "Legend";
            row["legend_rank"] = position;
        };
    };
    const auto mask = [](Value bits) {
        return [bits](MutableValue& row) {
            // The digit C is 1100 in binary, both copies of one position, so the pair rule is met.
            // Twelve bits need two bytes, hence four hex digits; the three bytes of "0c0000" are
            // refused at the same width. A mask of digit 2, binary 10, would be a second copy
            // without its first.
            row["own_mask"] = "0C00";
            row["mask_bits"] = bits;
        };
    };
    // The limit of 100000 games holds for the sum as well: 99999 wins and 2 losses make 100001 and
    // fail. A loss count of 1.9 is cut to 1. legend_rank takes plain digits only, so "7" passes
    // while "007", "+7" and 7.0 do not, and its range is 1 to 10000000. rank_level is lenient:
    // "03" becomes 3, and 11, 0 or 3.0 become null. The week date 2024-W18-3 is the Wednesday of
    // week 18, stored as 2024-05-01.
    const Case cases[] = {
        // Games
        {"a recorded draw of a capture error", draw("capture-error"), "", "wins", Value(0)},
        {"a recorded draw of a legacy row", draw("legacy"), games},
        {"a draw without TIED",
         [](MutableValue& r) {
             // This source stands beside a result of LOST, so the two zero counts below describe
             // neither a decided game nor a recorded draw.
             r["source"] = "hdt-local";
             r["result"] = "LOST";
             r["wins"] = 0;
             r["losses"] = 0;
         },
         games},
        {"100000 games", set("wins", Value(100000)), "", "wins", Value(100000)},
        {"100001 games", set("wins", Value(100001)), games},
        {"99999 wins and 2 losses", [](MutableValue& r) { r["wins"] = 99999; r["losses"] = 2; }, games},
        {"wins beyond int64", set("wins", Value("99999999999999999999")), games},
        {"losses beyond int64 below zero", set("losses", Value("-99999999999999999999")), games},
        {"wins of 1e300", set("wins", Value(1e300)), games},
        {"negative losses", set("losses", Value(-1)), games},
        {"wins as text and a fraction", [](MutableValue& r) { r["wins"] = " 3 "; r["losses"] = 1.9; }, "", "losses", Value(1)},
        {"wins that are no number", set("wins", Value("three")), "Invalid value for wins"},
        {"wins of null", set("wins", Value()), "Invalid value for wins"},
        {"no wins and no losses", [](MutableValue& r) { r.erase("wins"); r.erase("losses"); }, games},
        // Format and rank
        {"format Arena", set("format", Value("Arena")), "Format must be Standard, Wild or Twist"},
        {"format Wild", set("format", Value("Wild")), "", "format", Value("Wild")},
        {"no rank", drop("rank"), "Choose a valid rank bracket"},
        {"rank in upper case", set("rank", Value("GOLD")), "Choose a valid rank bracket"},
        {"rank Unknown", set("rank", Value("Unknown")), "", "rank", Value("Unknown")},
        // Legend position
        {"legend_rank text 7", legend_row(Value("7")), "", "legend_rank", Value(7)},
        {"legend_rank 10000000", legend_row(Value(10000000)), "", "legend_rank", Value(10000000)},
        {"legend_rank empty text", legend_row(Value("")), "", "legend_rank", Value()},
        {"legend_rank 007", legend_row(Value("007")), legend},
        {"legend_rank +7", legend_row(Value("+7")), legend},
        {"legend_rank with a blank", legend_row(Value(" 7")), legend},
        {"legend_rank 7.5", legend_row(Value(7.5)), legend},
        {"legend_rank 7.0", legend_row(Value(7.0)), legend},
        {"legend_rank true", legend_row(Value(true)), legend},
        {"legend_rank 0", legend_row(Value(0)), legend},
        {"legend_rank 10000001", legend_row(Value(10000001)), legend},
        {"legend_rank beyond int64", legend_row(Value("99999999999999999999")), legend},
        {"legend_rank that is no integer", legend_row(Value("seven")), "Invalid value for legend_rank"},
        {"legend_rank with Diamond", [](MutableValue& r) { r["rank"] = "Diamond"; r["legend_rank"] = 7; },
         "Legend position requires Legend rank"},
        // Rank level
        {"rank_level 3 at Gold", set("rank_level", Value("3")), "", "rank_level", Value(3)},
        {"rank_level 03 at Gold", set("rank_level", Value("03")), "", "rank_level", Value(3)},
        {"rank_level 3 at Legend", [](MutableValue& r) { r["rank"] = "Legend"; }, "", "rank_level", Value()},
        {"rank_level 3 at Unknown", [](MutableValue& r) { r["rank"] = "Unknown"; }, "", "rank_level", Value()},
        {"rank_level 11", set("rank_level", Value("11")), "", "rank_level", Value()},
        {"rank_level 0", set("rank_level", Value("0")), "", "rank_level", Value()},
        {"rank_level 3.0", set("rank_level", Value(3.0)), "", "rank_level", Value()},
        {"rank_level beyond int64", set("rank_level", Value("99999999999999999999")), "", "rank_level", Value()},
        // Opponent class
        {"opponent class demon hunter", set("opponent_class", Value("demon hunter")), "", "opponent_class",
         Value("DEMONHUNTER")},
        {"opponent class empty", set("opponent_class", Value("")), "", "opponent_class", Value("UNKNOWN")},
        {"opponent class absent", drop("opponent_class"), "", "opponent_class", Value("UNKNOWN")},
        {"opponent class Monk", set("opponent_class", Value("Monk")), "Invalid opponent class"},
        // Texts
        {"deck of 101 characters", set("deck", Value(std::string(101, 'a'))), deck},
        {"deck empty", set("deck", Value("")), deck},
        {"deck of blanks", set("deck", Value(" \t")), deck},
        {"deck absent", drop("deck"), deck},
        {"deck of 100 two-byte characters", set("deck", Value(hundred_e)), "", "deck", Value(hundred_e)},
        {"deck with line breaks and wide blanks", set("deck", Value("Big\r\n\xE3\x80\x80Spell  Mage")), "", "deck",
         Value("Big Spell Mage")},
        {"deck as a number", set("deck", Value(42)), "", "deck", Value("42")},
        {"opponent empty", set("opponent", Value("")), "Opponent must contain 1\u2013100 characters"},
        {"patch of 51 characters", set("patch", Value(std::string(51, '1'))), "Patch must contain 1\u201350 characters"},
        {"own class empty", set("own_class", Value("")), "Class must contain 1\u201350 characters"},
        {"own class kept with its case", set("own_class", Value(" Death  knight ")), "", "own_class",
         Value("Death knight")},
        {"result null", set("result", Value()), "", "result", Value("")},
        {"game key as a number", set("game_key", Value(42)), "", "game_key", Value("42")},
        {"opponent name true", set("opponent_name", Value(true)), "", "opponent_name", Value("True")},
        {"source absent", drop("source"), "", "source", Value("legacy")},
        {"import provider 0", set("import_provider", Value(0)), "", "import_provider", Value("")},
        // Masks
        {"mask in upper case", mask(Value(12)), "", "own_mask", Value("0c00")},
        {"mask at width 0", mask(Value(0)), width},
        {"mask at width 100001", mask(Value(100001)), width},
        {"width beyond int64", mask(Value("99999999999999999999")), width},
        {"width that is no number", mask(Value("twelve")), "Invalid value for mask_bits"},
        {"width without a mask", set("mask_bits", Value(100000)), "", "mask_bits", Value(100000)},
        {"negative width", set("mask_bits", Value(-2)), width},
        {"mask of odd length",
         [](MutableValue& r) { r["opponent_mask"] = "0C0"; r["mask_bits"] = 12; }, std::string(cards::MASK_NOT_EVEN_LENGTH)},
        {"mask that is no text", [](MutableValue& r) { r["own_mask"] = 5; r["mask_bits"] = 12; },
         std::string(cards::MASK_NOT_EVEN_LENGTH)},
        {"second copy without the first", [](MutableValue& r) { r["opponent_mask"] = "0200"; r["mask_bits"] = 12; },
         std::string(cards::MASK_INVALID_PAIR)},
        {"mask of the wrong length", [](MutableValue& r) { r["own_mask"] = "0c0000"; r["mask_bits"] = 12; },
         cards::invalid_mask_width(12)},
        {"card universe version 0", set("card_universe_version", Value(0)), "Invalid card universe version"},
        {"card universe version text", set("card_universe_version", Value("12")), "", "card_universe_version",
         Value(12)},
        {"card universe version empty", set("card_universe_version", Value("")), "", "card_universe_version", Value()},
        {"card universe version beyond int64", set("card_universe_version", Value("99999999999999999999")),
         "Invalid value for card_universe_version"},
        {"mapping from the mask index", [](MutableValue& r) { r["mapping_sha256"] = ""; r["mask_index"] = "abc"; },
         "", "mapping_sha256", Value("abc")},
        // Times
        {"played_at_utc without offset", set("played_at_utc", Value("2024-05-01T12:00:00")),
         "played_at_utc requires a timezone"},
        {"played_at_utc a second after now", set("played_at_utc", Value("2024-06-01T00:00:01Z")),
         "Match timestamp is in the future"},
        {"played_at_utc keeps its fraction", set("played_at_utc", Value("2024-05-31T23:59:59.250Z")), "",
         "played_at_utc", Value("2024-05-31T23:59:59.250000+00:00")},
        {"played_at_utc empty", set("played_at_utc", Value("")), "", "played_at_utc", Value("")},
        {"played_at_utc that is no text", set("played_at_utc", Value(1714557600)), std::string(ISO_TIME_INVALID)},
        {"played_at the day after today", set("played_at", Value("2024-06-02")),
         "The match date cannot be in the future"},
        {"played_at today", set("played_at", Value("2024-06-01")), "", "played_at", Value("2024-06-01")},
        {"played_at as a week date", set("played_at", Value("2024-W18-3")), "", "played_at", Value("2024-05-01")},
        {"played_at in words", set("played_at", Value("May 1, 2024")), std::string(ISO_TIME_INVALID)},
        {"played_at absent", drop("played_at"), std::string(ISO_TIME_INVALID)},
        {"played_at as a number", set("played_at", Value(20240501)), std::string(ISO_TIME_INVALID)},
        // Id
        {"no id", drop("id"), "Record ID must be a UUID"},
        {"id abc", set("id", Value("abc")), "Record ID must be a UUID"},
        {"id in braces and upper case", set("id", Value("{3E8F48DF8CAE512189DDC487350D3971}")), "", "id",
         Value("{3E8F48DF8CAE512189DDC487350D3971}")},
        // Other fields
        {"state revision below zero", set("state_revision", Value(-3)), "", "state_revision", Value(0)},
        {"state revision that is no number", set("state_revision", Value("x")), "Invalid value for state_revision"},
        {"player deck copies beyond int64", set("player_deck_copies", Value("99999999999999999999")),
         "Invalid value for player_deck_copies"},
        {"player deck copies empty", set("player_deck_copies", Value("")), "", "player_deck_copies", Value(0)},
        {"opponent cards not a list", set("opponent_cards", Value("abc")), "Invalid value for opponent_cards"},
        {"opponent cards kept", set("opponent_cards", parse_json(R"([{"card_id": "X"}, 3])")), "", "opponent_cards",
         parse_json(R"([{"card_id": "X"}, 3])")},
        {"participation not a map", set("fealt_participation", Value::list({})), "", "fealt_participation", Value()},
        {"deleted by truthiness", set("deleted", Value("no")), "", "deleted", Value(true)},
        {"incomplete 0", set("incomplete", Value(0)), "", "incomplete", Value(false)},
        {"region from the import data",
         [](MutableValue& r) { r.erase("region"); r["import_data"] = parse_json(R"({"region": "na"})"); }, "",
         "region", Value("US")},
        {"archetype id kept as it is", set("archetype_id", Value("17")), "", "archetype_id", Value("17")},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy of the fixture row, so no edit carries over into the
        // next one.
        MutableValue row = thaw(match_record_fixture_row());
        c.edit(row);
        const Value raw = freeze(row);
        if (!c.error.empty()) {
            test::expect_error<ValueError>([&] { (void)normalize_match(raw, CONTEXT); }, c.error);
            // A refused row has no record, and its field pointer is null, so the checks below must
            // not run for it.
            continue;
        }
        try {
            // A row that should be accepted but throws is reported with the name of its case, and
            // the table goes on to the next one.
            const Value record = normalize_match(raw, CONTEXT).payload;
            EXPECT_EQ(record[c.field], c.stored) << c.what << ": " << write_json(record[c.field]);
            EXPECT_EQ(record.size(), RECORD_FIELDS.size()) << c.what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
    // Each text is the one the callers show; checked once against the literal.
    EXPECT_EQ(INVALID_GAME_COUNTS, "Enter 1\xE2\x80\x93" "100,000 games with nonnegative wins and losses");
    // The three escaped bytes are the UTF-8 form of an en dash. The literal is split after them
    // because a hex escape takes in every hex digit that follows, and the 1 of 100 would otherwise
    // become part of it.
    EXPECT_EQ(deck, "Deck must contain 1\xE2\x80\x93" "100 characters");
}

TEST(MatchRecord, FallbackIdOnlyForARowWithoutOne) {
    const std::string fallback = "72d2f62c-4f84-5909-96a1-a3b7ba62dff2";
    const MatchNormalizationContext context{CONTEXT.today, MATCH_RECORD_NOW, fallback};
    // Null, empty text and zero all count as having no id, just like a missing member.
    for (const Value& id : {Value(), Value(""), Value(0)}) {
        MutableValue row = thaw(match_record_fixture_row());
        row["id"] = id;
        EXPECT_EQ(normalize_match(freeze(row), context).payload["id"], Value(fallback));
    }
    // An id that the row brings along wins over the fallback.
    EXPECT_EQ(normalize_match(match_record_fixture_row(), context).payload["id"], Value("3e8f48df-8cae-5121-89dd-c487350d3971"));
    MutableValue bad = thaw(match_record_fixture_row());
    bad.erase("id");
    // The fallback is held to the same UUID rule, so a bad one fails the row instead of being
    // stored.
    test::expect_error<ValueError>(
        [&] { (void)normalize_match(freeze(bad), MatchNormalizationContext{CONTEXT.today, MATCH_RECORD_NOW, "abc"}); },
        RECORD_ID_NOT_UUID);
    test::expect_error<ValueError>([] { (void)normalize_match(Value::list({}), CONTEXT); }, MATCH_ROW_NOT_OBJECT);
}

// A text that normalising leaves as it is stays the row's own value (a record
// normalised again holds no second copy of its texts); a rewritten text is
// the new one.
TEST(MatchRecord, TextsLeftAsTheyAreAreTheRowsOwnValues) {
    const Value row = match_record_fixture_row();
    const Value record = normalize_match(row, CONTEXT).payload;
    // These five texts need no rewriting in the fixture row. Equal content alone would not show
    // the sharing, so the identity of the value is compared as well.
    for (const char* kept : {"id", "patch", "rank", "source", "result"}) {
        EXPECT_EQ(record[kept], row[kept]) << kept;
        EXPECT_EQ(record[kept].identity(), row[kept].identity()) << kept;
    }
    // The texts from here on are rewritten or put in canonical form, so they are checked by
    // content only.
    EXPECT_EQ(record["deck"], Value("Aggro Mage"));
    EXPECT_EQ(record["opponent"], Value("Contr\u00f4le Warrior"));
    EXPECT_EQ(record["region"], Value("EU"));
    EXPECT_EQ(record["played_at"], Value("2024-05-01"));
    EXPECT_EQ(record["played_at_utc"], Value("2024-05-01T10:00:00+00:00"));
    EXPECT_EQ(record["opponent_class"], Value("DEMONHUNTER"));

    const Value again = normalize_match(record, CONTEXT).payload;
    // The encoded bodies are compared because they also show differences that comparing values
    // would miss, such as 1 against 1.0.
    EXPECT_EQ(HistoryRecordCodec::encode(again), HistoryRecordCodec::encode(record));
    std::size_t texts = 0;
    for (const auto& [key, value] : record.as_map()) {
        if (!value.is_string()) continue;
        ++texts;
        EXPECT_EQ(again[key].identity(), value.identity()) << key;
    }
    // The count keeps the loop from passing without having checked anything. It changes whenever
    // the record gains or loses a text field, or the fixture leaves one null.
    EXPECT_EQ(texts, 29U);
    // A number where a text is kept becomes a text of its own.
    MutableValue numbered = thaw(record);
    numbered["patch"] = MutableValue(31);
    EXPECT_EQ(normalize_match(freeze(std::move(numbered)), CONTEXT).payload["patch"], Value("31"));
}

// A history reader's row, member by member.
ImportedGameRow imported_game_fixture_row() {
    // Members that are not set here keep the defaults of the struct. The deck name has two blanks
    // in a row on purpose, so that at least one text of this row has to be rewritten and cannot be
    // shared.
    ImportedGameRow row;
    row.id = Value("02fd723e-78eb-5fe0-b11b-f328b22de743");
    row.game_key = Value("hdt:67b6d81c-0f27-4d35-b153-3ec6cac453b1");
    row.source = Value("hdt-local");
    row.import_provider = Value("hdt");
    row.import_data = Value::map({{"game_id", "67b6d81c"}, {"region", "US"}, {"rank", "5"}});
    row.deck = Value("Quest  Priest");
    row.opponent = Value("Druid");
    row.own_class = Value("PRIEST");
    row.opponent_class = Value("DRUID");
    row.result = Value("WON");
    row.wins = 1;
    row.played_at = Value("2024-05-01");
    row.played_at_utc = Value("2024-05-01T10:00:00+00:00");
    row.patch = Value("HDT build 25770");
    row.format = Value("Standard");
    row.rank = Value("Gold");
    row.rank_level = 3;
    row.incomplete = true;
    row.classification_status = Value("local-import");
    return row;
}

// Turns an outcome into one comparable text, either the compact JSON of the record or the error
// message behind a prefix. Only errors of our own base class are caught; any other exception
// escapes and fails the test.
std::string imported_game_outcome(const std::function<Value()>& make) {
    try {
        return write_json(make(), JsonFormat::compact());
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
}

// Holds normalize_imported_game to the general path: the row is turned into a map and normalised
// by normalize_match, and both must give the same record or the same error text. No expected
// values are written down, so a rule changed on one path but not on the other shows up here. A new
// rule needs an edit in the list that reaches it.
TEST(MatchRecord, ImportedGamesNormaliseAsTheirRows) {
    using Edit = std::function<void(ImportedGameRow&)>;
    // The edits sit on both sides of the limits. With 100000 wins, one loss makes 100001 games and
    // is refused; rank_level 10 stands beside 11, and legend_rank 5 beside 0. Several edits put a
    // number, false or null where a text is expected, because the members are free values and a
    // reader may fill in any of them.
    const std::vector<Edit> edits{
        [](ImportedGameRow&) {},
        [](ImportedGameRow& r) { r.id = Value(""); },
        [](ImportedGameRow& r) { r.id = Value(); },
        [](ImportedGameRow& r) { r.id = Value("not-a-uuid"); },
        [](ImportedGameRow& r) { r.id = Value(7); },
        [](ImportedGameRow& r) { r.played_at = Value(20240501); },
        [](ImportedGameRow& r) { r.played_at = Value("2024-06-02"); },
        [](ImportedGameRow& r) { r.played_at = Value("2024-06-01"); },
        [](ImportedGameRow& r) { r.played_at = Value("yesterday"); },
        [](ImportedGameRow& r) { r.wins = -1; },
        [](ImportedGameRow& r) { r.wins = 0; },
        [](ImportedGameRow& r) { r.wins = 0, r.result = Value("TIED"); },
        [](ImportedGameRow& r) { r.wins = 0, r.result = Value("TIED"), r.source = Value("legacy"); },
        [](ImportedGameRow& r) { r.wins = 0, r.result = Value("TIED"), r.source = Value(); },
        [](ImportedGameRow& r) { r.wins = 100000, r.losses = 1; },
        [](ImportedGameRow& r) { r.wins = 100001; },
        [](ImportedGameRow& r) { r.format = Value("Unknown"); },
        [](ImportedGameRow& r) { r.format = Value(); },
        [](ImportedGameRow& r) { r.format = Value("wild"); },
        [](ImportedGameRow& r) { r.rank = Value(); },
        [](ImportedGameRow& r) { r.rank = Value("Legend"), r.rank_level.reset(), r.legend_rank = 17; },
        [](ImportedGameRow& r) { r.rank = Value("Legend"), r.legend_rank = 10000001; },
        [](ImportedGameRow& r) { r.legend_rank = 0; },
        [](ImportedGameRow& r) { r.legend_rank = 5; },
        [](ImportedGameRow& r) { r.rank = Value("Legend"); },
        [](ImportedGameRow& r) { r.rank = Value("Unknown"); },
        [](ImportedGameRow& r) { r.rank_level = 0; },
        [](ImportedGameRow& r) { r.rank_level = 10; },
        [](ImportedGameRow& r) { r.rank_level = 11; },
        [](ImportedGameRow& r) { r.rank_level = -2; },
        [](ImportedGameRow& r) { r.rank_level.reset(); },
        [](ImportedGameRow& r) { r.opponent_class = Value(); },
        [](ImportedGameRow& r) { r.opponent_class = Value(false); },
        [](ImportedGameRow& r) { r.opponent_class = Value("demon hunter"); },
        [](ImportedGameRow& r) { r.opponent_class = Value("Kazakus"); },
        [](ImportedGameRow& r) { r.played_at_utc = Value(""); },
        [](ImportedGameRow& r) { r.played_at_utc = Value(); },
        [](ImportedGameRow& r) { r.played_at_utc = Value(5); },
        [](ImportedGameRow& r) { r.played_at_utc = Value("2024-05-01T10:00:00"); },
        [](ImportedGameRow& r) { r.played_at_utc = Value("2024-05-01T12:00:00+02:00"); },
        [](ImportedGameRow& r) { r.played_at_utc = Value("2024-06-01T00:00:01+00:00"); },
        [](ImportedGameRow& r) { r.import_data = Value::map({{"region", "eu"}}); },
        [](ImportedGameRow& r) { r.import_data = Value::map({{"region", ""}}); },
        [](ImportedGameRow& r) { r.import_data = Value::list({Value("EU")}); },
        [](ImportedGameRow& r) { r.import_data = Value(); },
        [](ImportedGameRow& r) { r.deck = Value(); },
        [](ImportedGameRow& r) { r.deck = Value(std::string(101, 'd')); },
        [](ImportedGameRow& r) { r.opponent = Value(" \u00a0Two\u2003 words "); },
        [](ImportedGameRow& r) { r.patch = Value(std::string(51, 'p')); },
        [](ImportedGameRow& r) { r.patch = Value(31); },
        [](ImportedGameRow& r) { r.own_class = Value(""); },
        [](ImportedGameRow& r) { r.own_class = Value(std::string(51, 'C')); },
        [](ImportedGameRow& r) { r.source = Value(); },
        [](ImportedGameRow& r) { r.source = Value(5); },
        [](ImportedGameRow& r) { r.result = Value(); },
        [](ImportedGameRow& r) { r.game_key = Value(); },
        [](ImportedGameRow& r) { r.import_provider = Value(false); },
        [](ImportedGameRow& r) { r.import_provider = Value(3); },
        [](ImportedGameRow& r) { r.import_provider = Value(""); },
        [](ImportedGameRow& r) { r.classification_status = Value(); },
        [](ImportedGameRow& r) { r.incomplete = false; },
    };
    std::size_t refused = 0;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // The edits have no names, so a failure is identified by its index in the list.
        SCOPED_TRACE(i);
        ImportedGameRow row = imported_game_fixture_row();
        edits[i](row);
        // The fallback is a valid UUID, so the edits that leave the id empty or null still lead to
        // a record on both paths.
        const MatchNormalizationContext context{year_month_day{2024y / 6 / 1}, MATCH_RECORD_NOW,
                                                "6f1c2d3e-4b5a-5c6d-8e7f-0a1b2c3d4e5f"};
        // The map is made once and kept, since the identity check below needs the very values that
        // normalize_match was given.
        const Value map = row.map();
        const std::string plain = imported_game_outcome([&] { return normalize_match(map, context).payload; });
        Value record;
        // The assignment inside the lambda keeps the record for the identity check, while its text
        // goes into the comparison. After an error the variable stays empty and is not read.
        const std::string direct = imported_game_outcome([&] { return record = normalize_imported_game(row, context).payload; });
        // A difference ends the test at once, because the identity check makes sense only for
        // equal records.
        ASSERT_EQ(direct, plain);
        if (direct.starts_with("error: ")) {
            ++refused;
            continue;
        }
        // A text kept as it is stays the row's own value.
        const Value reference = normalize_match(map, context).payload;
        for (const auto& [key, value] : reference.as_map()) {
            const Value* member = map.find(key);
            // Looks only at fields where the general path kept the row's own value; the direct
            // path must then hold that same value. A null identity is left out, as two values
            // without one would seem to be shared.
            if (member != nullptr && value.identity() != nullptr && value.identity() == member->identity()) {
                EXPECT_EQ(record[key].identity(), value.identity()) << key;
            }
        }
    }
    // Makes sure that a good part of the edits still leads to errors, so the comparison covers
    // messages as well as records.
    EXPECT_GT(refused, 15U);
}

// A game captured in the evening west of UTC is dated by UTC the next day.
TEST(MatchNormalizationContext, TodayIsTheLaterOfTheLocalAndTheUtcDate) {
    const double evening = 1714618800;  // 2024-05-02T03:00:00Z, 2024-05-01 20:00 in Los Angeles
    const MatchNormalizationContext west =
        MatchNormalizationContext::at(evening, contract::time_zone_named("America/Los_Angeles"));
    EXPECT_EQ(west.today, year_month_day{2024y / 5 / 2});
    EXPECT_EQ(west.now_utc, evening);
    MutableValue row = thaw(match_record_fixture_row());
    // One minute before the present moment, so the timestamp passes and the outcome depends on the
    // date.
    row["played_at_utc"] = "2024-05-02T02:59:00Z";
    row["played_at"] = "2024-05-02";
    EXPECT_EQ(normalize_match(freeze(row), west).payload["played_at"], Value("2024-05-02"));
    // May 3 is later than the local date, May 1, and the UTC date, May 2.
    row["played_at"] = "2024-05-03";
    test::expect_error<ValueError>([&] { (void)normalize_match(freeze(row), west); }, MATCH_DATE_IN_FUTURE);

    // East of UTC the local date is the later one.
    const double morning = 1714590000;  // 2024-05-01T19:00:00Z, 2024-05-02 04:00 in Tokyo
    EXPECT_EQ(MatchNormalizationContext::at(morning, contract::time_zone_named("Asia/Tokyo")).today,
              year_month_day{2024y / 5 / 2});
    // In UTC the two dates are the same, so there is no later one to choose. The third argument
    // arrives unchanged as the fallback id; it is not checked here but when a row needs it.
    EXPECT_EQ(MatchNormalizationContext::at(morning, contract::time_zone_named("UTC"), "x"),
              (MatchNormalizationContext{year_month_day{2024y / 5 / 1}, morning, "x"}));
    // None of these can be turned into a calendar date. 1e300 is finite but far beyond any date,
    // so a test for NaN and infinity alone would not be enough.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        test::expect_error<ValueError>([&] { (void)MatchNormalizationContext::at(bad); },
                                       contract::INVALID_TIME_CONTEXT);
    }
}

TEST(CleanText, BlanksAndLength) {
    EXPECT_EQ(clean_text(Value("  a \t\n b  "), "Deck"), "a b");
    // A no-break space and a Unicode line separator count as blanks too, both at the edge and
    // between words.
    EXPECT_EQ(clean_text(Value("\xC2\xA0" "x\xE2\x80\xA8y"), "Deck"), "x y");
    // The number is written out as text first, and its four characters just fit the limit of 4.
    EXPECT_EQ(clean_text(Value(12.5), "Patch", 4), "12.5");
    EXPECT_EQ(clean_text(Value("a  b"), "Deck", 3), "a b");  // counted after collapsing
    // False, zero and an empty list count as no text, although other numbers such as 12.5 are
    // written out. The text of blanks is empty only after cleaning and gets the same message.
    for (const Value& empty : {Value(), Value(false), Value(0), Value(""), Value::list({}), Value(" \r\n")}) {
        test::expect_error<ValueError>([&] { (void)clean_text(empty, "Opponent"); },
                                       "Opponent must contain 1\u2013100 characters");
    }
    test::expect_error<ValueError>([] { (void)clean_text(Value("abcd"), "Patch", 3); },
                                   "Patch must contain 1\u20133 characters");
    // Plain texts beside the blanks and characters that make them change.
    const std::pair<std::string, std::string> texts[] = {
        {"Priest", "Priest"},     {"HDT build 25770", "HDT build 25770"}, {"a b", "a b"},
        {"~!", "~!"},             {" a", "a"},                            {"a ", "a"},
        {"a  b", "a b"},          {"a\tb", "a b"},                        {"a\x7f", "a\x7f"},
        {"a\x1f" "b", "a b"},     {"caf\xC3\xA9", "caf\xC3\xA9"},          {"x\xC2\xA0y", "x y"},
        {"\xff", "\xff"},         {"a\x0b" "b", "a b"},
    };
    // Blanks at the edges go and those inside become one space. The control characters 0x0b and
    // 0x1f count as blanks, but 0x7f is kept, and a lone 0xff, which is not valid UTF-8, passes
    // through unchanged. Some literals in the table are split so that a following b is not read as
    // part of the hex escape.
    for (const auto& [text, cleaned] : texts) EXPECT_EQ(clean_text(Value(text), "Deck"), cleaned) << text;
    // Exactly at the limit, with and without a blank inside; the next text has four characters and
    // is refused.
    EXPECT_EQ(clean_text(Value("abc"), "Patch", 3), "abc");
    EXPECT_EQ(clean_text(Value("a b"), "Patch", 3), "a b");
    test::expect_error<ValueError>([] { (void)clean_text(Value("a bc"), "Patch", 3); },
                                   "Patch must contain 1\u20133 characters");
}

// Random rows: every one ends in a record or a lorvane::Error, and every record
// normalises to itself again and survives the codec.
TEST(MatchRecord, RandomRowsEndInARecordOrAnError) {
    // The fixed seed gives the same rows in every run, so a failure can be repeated.
    std::mt19937_64 random(20240601);
    const Value base = match_record_fixture_row();
    // The texts are valid for some fields and wrong for others. As each can land in any field,
    // they reach both the accepting and the refusing side of the rules.
    const std::vector<Value> texts{Value(""),           Value(" "),          Value("abc"),
                                   Value("7"),          Value("Gold"),       Value("Legend"),
                                   Value("2024-05-01"), Value("0c00"),       Value("\xC3\xA9t\xC3\xA9"),
                                   Value("TIED"),       Value("capture-error"), Value("demon hunter"),
                                   Value("2024-05-01T10:00:00Z"), Value("3e8f48df-8cae-5121-89dd-c487350d3971")};
    // Gives an index from 0 to n - 1; n must not be zero.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto scalar = [&]() -> Value {
        switch (pick(4)) {
            // Integers from -50 to 149, so negative values and zero turn up as well.
            case 0: return Value(static_cast<std::int64_t>(pick(200)) - 50);
            // Eighths between -20 and 229.875, most of them with a fraction, and all of them exact
            // in binary.
            case 1: return Value(static_cast<double>(pick(2000)) / 8 - 20);
            case 2: return texts[pick(texts.size())];
            default: return Value(pick(2) == 0);
        }
    };
    std::vector<std::string> fields(RECORD_FIELDS.begin(), RECORD_FIELDS.end());
    // A member outside the record's table, which has to be dropped whatever value it is given.
    fields.push_back("author_id");
    std::size_t records = 0;
    std::size_t rejected = 0;
    for (int n = 0; n < 2000; ++n) {
        MutableValue row = thaw(base);
        for (const std::string& field : fields) {
            // Each field is changed with a chance of one in ten. Most of the row stays valid, so a
            // fair share of rows gets past the early checks.
            if (pick(10) != 0) continue;
            switch (pick(10)) {
                case 0: row.erase(field); break;
                case 1: row[field] = Value(); break;
                case 2: row[field] = Value(pick(2) == 0); break;
                case 3: row[field] = Value(static_cast<std::int64_t>(pick(40)) - 5); break;
                case 4:
                    // The two ends of the int64 range, where adding wins and losses or changing a
                    // sign could overflow.
                    row[field] = Value(pick(2) == 0 ? std::numeric_limits<std::int64_t>::max()
                                                    : std::numeric_limits<std::int64_t>::min());
                    break;
                case 5: row[field] = Value(static_cast<double>(pick(100000)) / 7 - 100); break;
                // Texts of digits beyond int64 on both sides, which parse as numbers but do not
                // fit.
                case 6: row[field] = Value(pick(2) == 0 ? "99999999999999999999" : "-123456789012345678901"); break;
                case 7: row[field] = texts[pick(texts.size())]; break;
                case 8: row[field] = Value::list({scalar(), scalar()}); break;
                // The region key matters when the map lands in import_data, from which a missing
                // region can be taken.
                default: row[field] = Value::map({{"region", scalar()}, {"kind", scalar()}}); break;
            }
        }
        const Value raw = freeze(row);
        Value record;
        try {
            record = normalize_match(raw, CONTEXT).payload;
        } catch (const Error&) {
            // A refusal is a proper outcome and is only counted here; rows refused this way have
            // no record to check.
            ++rejected;
            continue;
        } catch (const std::exception& e) {
            // Any exception outside our own error type fails the test, and the raw row is printed
            // so that it can be made into a case of its own.
            ADD_FAILURE() << "not a lorvane::Error: " << e.what() << " for " << write_json(raw);
            continue;
        }
        ++records;
        ASSERT_EQ(record.size(), RECORD_FIELDS.size());
        // Equal bodies, not only equal values: 1 and 1.0 compare equal but are written apart.
        const std::string body = HistoryRecordCodec::encode(record);
        EXPECT_EQ(HistoryRecordCodec::encode(normalize_match(record, CONTEXT).payload), body) << write_json(raw);
        // The decoded body must equal the record, so nothing that normalisation lets through is
        // lost in storage.
        EXPECT_EQ(HistoryRecordCodec::decode(body), record) << write_json(raw);
    }
    // Both outcomes are well represented.
    EXPECT_GT(records, 100u);
    // If an edit to the generator or the rules made nearly all rows pass or nearly all fail, these
    // bounds would show that the test had stopped covering one side.
    EXPECT_GT(rejected, 100u);
}

}  // namespace
}  // namespace lorvane::store
