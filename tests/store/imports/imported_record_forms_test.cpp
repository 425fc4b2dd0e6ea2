// The conversion of tracker records judged without throwing, and a decoded
// record converted without normalising it whole again: both give exactly the
// record or the error text of the plain conversion.
#include <gtest/gtest.h>

#include <date/tz.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "capture/encoding/capture_encoder.h"
#include "contract/clock.h"
#include "store/imports/hdt/hdt_game_decoder.h"
#include "store/imports/hdt/hdt_game_prefetch.h"
#include "store/imports/hdt/hdt_xml_stream_reader.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/history_sources.h"
#include "store/records/domain.h"
#include "store/records/match_record.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;

// Runs the tool once, on first use, and keeps the parsed registry for the rest of the process, so
// later calls return a reference to the same value.
const Value& forms_registry() {
    static const Value value = [] {
        const test::ProcessResult result = test::run_test_tool(
            {"card-registry", test::shared_fixture("cards/build-240397/cards.collectible.json").string(), "--universe",
             "1", "--uid", "", "--patch", "1"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return parse_json(result.out);
    }();
    return value;
}

// 2026-12-01T00:00:00Z, and a clock a year before every real game ends.
const contract::TimeBucketClock FORMS_CLOCK([] { return 1796083200.0; });
const contract::TimeBucketClock FORMS_EARLY_CLOCK([] { return 1514764800.0; });  // 2018-01-01

// The record as JSON, or "error: " and the text of what was thrown.
template <class Make>
std::string forms_outcome(Make&& make) {
    // Puts a record and a refusal into one string, so two ways of converting can be compared with
    // a single check that covers the error text as well. Exceptions outside Error pass through and
    // fail the test.
    try {
        const std::optional<Value> record = make();
        return record ? write_json(*record, JsonFormat::compact()) : std::string("none");
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
}

// Writes the same "error: " prefix as forms_outcome, so a returned refusal equals a thrown one
// with the same text.
std::string judged_outcome(const ImportedMatchRecord& judged) {
    return judged.record ? write_json(*judged.record, JsonFormat::compact()) : "error: " + judged.refusal;
}

TEST(ImportedRecordForms, EveryRealGameIsJudgedAsThePlainConversionJudgesIt) {
    const Value& registry = forms_registry();
    const auto encoder = capture::CaptureEncoder::from_registry(registry);
    const date::time_zone* utc = date::locate_zone("UTC");
    // Decoding uses the later clock throughout; the early clock is given to the conversion alone,
    // so that games reach it undisturbed by that date.
    const HdtGameDecoder decoder(utc, FORMS_CLOCK);
    const BootstrapCutoffFilter no_cutoff;
    std::int64_t accepted = 0;
    std::int64_t refused = 0;
    std::int64_t early = 0;
    for (const char* file : {"hdt/2014/DeckStats.xml", "hdt/2017-2018/DefaultDeckStats.xml", "hdt/2018/DeckStats.xml",
                             "hdt/2019-2023/DeckStats.xml", "hdt/2017-2018-corrupted/DefaultDeckStats.xml"}) {
        SCOPED_TRACE(file);
        HdtDecodedGames games(HdtXmlStreamReader().games(test::shared_fixture(file)), decoder, no_cutoff);
        while (true) {
            std::optional<HdtDecodedGame> game;
            try {
                game = games.next();
            } catch (const Error&) {
                break;  // the corrupted file's break
            }
            if (!game) break;
            // Games that failed to decode or lie before the cutoff are not compared, but are still
            // handed back below.
            if (!game->failure && !game->before_cutoff) {
                const Value& record = game->record;
                SCOPED_TRACE(write_json(record["game_key"], JsonFormat::compact()));
                // The same record is judged under both clocks: for the early one a game played
                // after 2018-01-01 lies in the future, which brings the date checks into play.
                for (const contract::TimeBucketClock* clock : {&FORMS_CLOCK, &FORMS_EARLY_CLOCK}) {
                    const std::string plain = forms_outcome([&] {
                        return std::optional<Value>(build_imported_match_record(record, registry, encoder, *clock, utc));
                    });
                    // The decoded record is passed once as raw and once as already normalised;
                    // both must give what the plain conversion gives, down to the error text.
                    for (const ImportedRecordForm form : {ImportedRecordForm::raw, ImportedRecordForm::normalized}) {
                        std::string judged;
                        try {
                            // A refusal comes back as a value, but the call may still throw; a
                            // throw is turned into the same text form, so it too must match the
                            // plain conversion.
                            judged = judged_outcome(judge_imported_match_record(record, registry, encoder, form, *clock, utc));
                        } catch (const Error& e) {
                            judged = std::string("error: ") + e.what();
                        }
                        ASSERT_EQ(judged, plain);
                    }
                    if (clock == &FORMS_EARLY_CLOCK) {
                        // Counts the refusals whose text begins with "The match", such as "The
                        // match date cannot be in the future".
                        early += plain.starts_with("error: The match") ? 1 : 0;
                    } else {
                        (plain.starts_with("error: ") ? refused : accepted) += 1;
                    }
                }
            }
            // The game is moved away here, so the record reference taken above must not be used
            // after this. Skipped games are handed back as well.
            games.recycle(std::move(*game));
        }
    }
    // Both ways through, and the future checks of the later clock's context.
    EXPECT_GT(accepted, 50);
    // The lower bounds keep the test from passing on loops that compared little or nothing. A game
    // counts once here, since the counting lies outside the loop over forms.
    EXPECT_GT(refused, 200);
    EXPECT_GT(early, 50);
}

// Starts from a complete won match and applies the changes on top. A key already there keeps its
// place and takes the new value, as when rank becomes "Gold"; an unknown one such as "extra" goes
// to the end.
Value forms_row(std::initializer_list<Value::Entry> changes) {
    std::vector<Value::Entry> row = {
        {"id", "6f1c2d3e-4b5a-5c6d-8e7f-0a1b2c3d4e5f"},
        {"game_key", "hdt|game-1"},
        {"deck", "Tempo Mage"},
        {"opponent", "Control Warrior"},
        {"wins", 1},
        {"losses", 0},
        {"played_at", "2026-04-10"},
        {"played_at_utc", "2026-04-10T12:00:00+00:00"},
        {"patch", "36.0"},
        {"format", "Standard"},
        {"rank", "Legend"},
        {"legend_rank", 250},
        {"source", "hdt-local"},
        {"import_provider", "hdt"},
        {"own_class", "MAGE"},
        {"opponent_class", "WARRIOR"},
        {"result", "WON"},
        {"import_data", Value::map({{"game_mode", "Ranked"}})},
    };
    for (const Value::Entry& change : changes) {
        bool set = false;
        for (Value::Entry& entry : row) {
            if (entry.first == change.first) {
                entry.second = change.second;
                set = true;
            }
        }
        if (!set) row.push_back(change);
    }
    return Value::map(std::move(row));
}

TEST(ImportedRecordForms, EditsOfANormalisedRecordNormaliseAsTheWholeEditedRow) {
    // Sixteen hexadecimal digits hold 64 bits, enough for the 60 declared.
    const std::string mask(16, '0');  // 60 bits
    const std::string pair_mask = "0300000000000000";
    using Changes = std::vector<Value::Entry>;
    // Both masks and mask_bits change together here; other cases below change one without the
    // other.
    const Changes conversion = {
        {"source", "mask-v2"},
        {"deck", "Unknown"},
        {"opponent", "Unknown"},
        {"own_mask", pair_mask},
        {"opponent_mask", mask},
        {"mask_bits", 60},
        {"mask_index", "abc"},
        {"mapping_sha256", "abc"},
        {"card_universe_version", 7},
        {"server_patch_id", ""},
        {"classification_status", "queued"},
        {"excluded_observation_cards", Value::list({"X_1"})},
    };
    // A case holds no expected result: the test takes it from normalising the whole edited row, so
    // rows that pass and rows that fail can stand in one list.
    struct Case {
        const char* name;
        Value row;
        Changes changes;
    };
    // A draw with no win and no loss. One case edits its deck and the other its source, while the
    // result and the score stay as they were.
    const Value draw = forms_row({{"result", "TIED"}, {"wins", 0}, {"losses", 0}});
    const Value plain = forms_row({});
    const std::vector<Case> cases = {
        {"the conversion", plain, conversion},
        {"no change", plain, {}},
        {"a draw kept by its source", draw, {{"deck", "Unknown"}}},
        {"a draw left without its source", draw, {{"source", "mask-v2"}}},
        {"upper-case mask", plain, {{"own_mask", "03000000000000AB"}, {"mask_bits", 60}}},
        {"mask not hexadecimal", plain, {{"own_mask", "03000000000000zz"}, {"mask_bits", 60}}},
        {"mask of another width", plain, {{"own_mask", pair_mask}, {"mask_bits", 62}}},
        {"mask without width", plain, {{"opponent_mask", pair_mask}}},
        {"mask not text", plain, {{"own_mask", 5}, {"mask_bits", 60}}},
        {"width as text", plain, {{"mask_bits", "60"}, {"own_mask", pair_mask}}},
        {"width not a number", plain, {{"mask_bits", "sixty"}}},
        {"width too large", plain, {{"mask_bits", 100001}}},
        {"version as text", plain, {{"card_universe_version", "7"}}},
        {"version zero", plain, {{"card_universe_version", 0}}},
        {"version empty", plain, {{"card_universe_version", ""}}},
        {"version not a number", plain, {{"card_universe_version", "v7"}}},
        {"deck empty", plain, {{"deck", ""}}},
        {"deck with blanks", plain, {{"deck", "  Tempo \t Mage "}}},
        {"opponent too long", plain, {{"opponent", std::string(101, 'x')}}},
        {"two failures: the first wins", plain, {{"opponent", ""}, {"card_universe_version", 0}}},
        {"mapping from the index", plain, {{"mapping_sha256", Value()}, {"mask_index", "def"}}},
        {"patch id a number", plain, {{"server_patch_id", 36}}},
        {"status null", plain, {{"classification_status", Value()}}},
        {"excluded as a tuple", plain, {{"excluded_observation_cards", Value::tuple({"X_1"})}}},
        {"excluded not a list", plain, {{"excluded_observation_cards", Value::map({})}}},
        {"another field", plain, {{"rank", "Gold"}}},
        {"a field of no record", plain, {{"extra", 1}}},
    };
    // The row is played on 2026-04-10. The later context stands at 2026-12-01 and the earlier one
    // at 2026-03-31, so the same edits are tried with the match in the past and in the future.
    const MatchNormalizationContext later = MatchNormalizationContext::at(1796083200.0, date::locate_zone("UTC"));
    const MatchNormalizationContext earlier = MatchNormalizationContext::at(1775000000.0, date::locate_zone("UTC"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The canonical record is made under the later context even when the edit is judged under
        // the earlier one, so a future date is refused in the edit and not here.
        const Value canonical = normalize_match(c.row, later).payload;
        // The reference for the comparison: the edits are written into a copy of the canonical
        // record, which is then normalised from scratch.
        MutableValue edited = thaw(canonical);
        for (const auto& [key, value] : c.changes) edited[key] = value;
        const Value whole = freeze(std::move(edited));
        for (const MatchNormalizationContext* context : {&later, &earlier}) {
            const std::string expected = forms_outcome([&] { return std::optional<Value>(normalize_match(whole, *context).payload); });
            EXPECT_EQ(forms_outcome([&] {
                          return std::optional<Value>(normalize_edited_match(canonical, c.changes, *context).payload);
                      }),
                      expected);
            // A row that is not a canonical record is normalised whole.
            EXPECT_EQ(forms_outcome([&] {
                          return std::optional<Value>(normalize_edited_match(c.row, c.changes, *context).payload);
                      }),
                      forms_outcome([&] {
                          // Here the changes go into the row as given, not into its canonical
                          // form, because that row is what normalize_edited_match was handed.
                          MutableValue row = thaw(c.row);
                          for (const auto& [key, value] : c.changes) row[key] = value;
                          return std::optional<Value>(normalize_match(freeze(std::move(row)), *context).payload);
                      }));
        }
    }
    // Upper-case digits anywhere in a long mask are written in lower case; a
    // lower-case mask is kept as it is.
    for (const std::size_t at : {0, 8, 30, 41, 64, 100, 120, 126}) {
        SCOPED_TRACE(at);
        // The 128 digits carry the 512 bits declared below. With at = 126 the pair "0f" fills the
        // last two digits, so the changed letter is tried from digit 1 up to digit 127.
        std::string lower(128, '0');
        lower.replace(at, 2, "0f");
        std::string upper = lower;
        // The two masks differ in this one letter, so a digit left unconverted at that position
        // shows.
        upper[at + 1] = 'F';
        const Value canonical = normalize_match(plain, later).payload;
        const Changes masks = {{"own_mask", upper}, {"opponent_mask", lower}, {"mask_bits", 512}};
        const Value edited = normalize_edited_match(canonical, masks, later).payload;
        EXPECT_EQ(edited["own_mask"], Value(lower));
        EXPECT_EQ(edited["opponent_mask"], Value(lower));
    }
    // The conversion of the plain row passes; the earlier context finds its
    // date in the future.
    EXPECT_FALSE(normalize_edited_match(normalize_match(plain, later).payload, conversion, later).payload.is_null());
    EXPECT_EQ(forms_outcome([&] {
                  return std::optional<Value>(
                      normalize_edited_match(normalize_match(plain, later).payload, conversion, earlier).payload);
              }),
              "error: The match date cannot be in the future");
}

TEST(ImportedRecordForms, UniverseRowsComeInPositionOrderTiesAsListed) {
    // Writes the cards as "position=id " in the order returned, so that order, ids and ties show
    // in one string.
    const auto ids_of = [](const Value& rows) {
        std::string out;
        for (const UniverseCard& card : universe_cards(Value::map({{"cards", rows}}))) {
            out += std::to_string(card.position) + "=" + card.card_id + " ";
        }
        return out;
    };
    const auto row = [](std::int64_t position, const char* id) { return Value::list({position, id, 1, id}); };
    EXPECT_EQ(ids_of(Value::list({row(0, "A"), row(1, "B"), row(1, "C"), row(2, "D")})), "0=A 1=B 1=C 2=D ");
    // The two cards at position 1 are listed B and then C, with another row between them, and come
    // out in that order.
    EXPECT_EQ(ids_of(Value::list({row(2, "D"), row(1, "B"), row(0, "A"), row(1, "C")})), "0=A 1=B 1=C 2=D ");
    // Here C is listed before B and stays first, so ties follow the list and are not sorted by id.
    EXPECT_EQ(ids_of(Value::list({row(1, "C"), row(1, "B"), row(0, "A")})), "0=A 1=C 1=B ");
    // An empty list gives no cards and no error.
    EXPECT_EQ(ids_of(Value::list({})), "");
}

}  // namespace
}  // namespace lorvane::store
