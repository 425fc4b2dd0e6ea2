// The canonical conversion of tracker records into masked records of the
// universe extract, one change at a time.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "capture/encoding/capture_encoder.h"
#include "cards/masks/masks.h"
#include "contract/clock.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/import_test_kit.h"
#include "support/expect_error.h"

namespace lorvane::store {
namespace {

using namespace import_kit;

// 2026-04-20T00:00:00Z.
const contract::TimeBucketClock CLOCK([] { return 1776643200.0; });

// The card ids of universe positions.
std::vector<std::string> ids_at(const std::vector<std::int64_t>& positions) {
    // Column 1 of a card row holds the card id. The order of the positions is kept and a repeated
    // position gives a repeated id.
    std::vector<std::string> ids;
    for (const std::int64_t position : positions) ids.push_back(universe()["cards"].at(position).at(1).as_string());
    return ids;
}

// Gives each id its own entry with the same count, so the default of 2 makes a deck twice as large
// as the id list: the 15 positions of DECK become 30 cards.
Value card_entries(const std::vector<std::string>& ids, std::int64_t count = 2) {
    Value::Items entries;
    for (const std::string& id : ids) entries.push_back(Value::map({{"id", id}, {"count", count}}));
    return Value::list(std::move(entries));
}

// A record as the HDT reader makes it: a Ranked Standard win with a 30-card deck.
MutableValue hdt_record() {
    // Thawed so that a test can change one field and freeze the result. Each call builds a new
    // record, so an edit in one test or case does not reach another.
    return thaw(Value::map({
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
        {"source", "hdt"},
        {"import_provider", "hdt"},
        {"own_class", "MAGE"},
        {"opponent_class", "WARRIOR"},
        {"result", "WON"},
        {"import_data", Value::map({{"game_mode", "Ranked"},
                                    {"player_cards", card_entries(ids_at(DECK))},
                                    {"opponent_cards", Value::list({})}})},
    }));
}

// The function-local static is built on the first call and then shared, so the tests reuse one
// encoder. It comes from the unedited registry(), and the cases that edit a registry still pass
// this encoder along with it.
std::shared_ptr<const capture::DetectedMatchEncoder> encoder() {
    static const auto made = capture::CaptureEncoder::from_registry(registry());
    return made;
}

using Edit = std::function<void(MutableValue& record, MutableValue& registry)>;

void set_cards(MutableValue& record, const Value& cards) { record["import_data"]["player_cards"] = cards; }

// The card list is emptied as well, which leaves the deck code as the record's one description of
// the deck. Without that, the 30 cards from hdt_record() would still be there beside the code.
void set_code(MutableValue& record, const std::string& code) {
    record["import_data"]["player_cards"] = Value::list({});
    record["import_data"]["player_deckstring"] = code;
}

// The dbf id of a universe position.
std::int64_t dbf_at(std::int64_t position) { return universe()["cards"].at(position).at(2).as_int(); }

// Column 2 of a card row is the dbf id, the number that deck codes carry in place of the text id
// used in card lists.
std::vector<std::int64_t> dbfs_at(const std::vector<std::int64_t>& positions) {
    std::vector<std::int64_t> dbfs;
    for (const std::int64_t position : positions) dbfs.push_back(dbf_at(position));
    return dbfs;
}

// Each case makes one edit to a good record or registry and names the exact refusal text. The text
// is checked through the throwing builder and through the judge, so the two cannot drift apart in
// wording.
TEST(ImportedMatchRecord, Refusals) {
    // Twenty active positions (12 is the inactive row).
    std::vector<std::int64_t> forty_without = range(0, 21);
    // range leaves out its end, so this starts as the 21 positions 0 to 20. As it begins at 0,
    // index 12 is also position 12, and 20 positions remain. Two copies of each make the 40 cards
    // of the case below.
    forty_without.erase(forty_without.begin() + 12);
    // Leaving out the first position of DECK gives 14 positions, or 28 cards in pairs. The two
    // 29-card cases each add one single card to that.
    std::vector<std::int64_t> twenty_nine_doubles(DECK.begin() + 1, DECK.end());
    struct Case {
        const char* name;
        Edit edit;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"deleted", [](MutableValue& r, MutableValue&) { r["deleted"] = true; }, "Match is deleted"},
        {"csv", [](MutableValue& r, MutableValue&) { r["import_provider"] = "csv"; },
         "Unsupported local history provider"},
        {"casual", [](MutableValue& r, MutableValue&) { r["import_data"]["game_mode"] = "Casual"; },
         "Only Ranked Standard matches can be sent"},
        {"wild", [](MutableValue& r, MutableValue&) { r["format"] = "Wild"; },
         "Only Ranked Standard matches can be sent"},
        {"tied before any card",
         [](MutableValue& r, MutableValue&) {
             // Two things are wrong with this record, a draw and an unknown card. The draw is what
             // must be reported, which fixes the order: the result is judged before the cards are
             // looked up.
             r["result"] = "TIED";
             set_cards(r, card_entries({"XYZ_001"}));
         },
         "Draws cannot be sent"},
        {"registry not validated", [](MutableValue&, MutableValue& g) { g["validated"] = false; },
         "Sync card state before sending"},
        {"registry without universe", [](MutableValue&, MutableValue& g) { (void)g.erase("universe"); },
         "Sync card state before sending"},
        {"class unknown", [](MutableValue& r, MutableValue&) { r["own_class"] = "Unknown"; }, "Player class is unknown"},
        {"no deck", [](MutableValue& r, MutableValue&) { set_cards(r, Value::list({})); },
         "No complete player deck was found in tracker history"},
        {"unknown card", [](MutableValue& r, MutableValue&) { set_cards(r, card_entries({"XYZ_001"})); },
         "Unknown card identity: XYZ_001"},
        {"inactive card", [](MutableValue& r, MutableValue&) { set_cards(r, card_entries({"FP1_025"})); },
         "Card outside active mask dictionary: FP1_025"},
        {"dbf outside the universe",
         [](MutableValue& r, MutableValue&) { set_code(r, deck_code(2, 637, {}, {99999999})); },
         "Card dbfId 99999999 is not in active card universe"},
        {"20 cards", [](MutableValue& r, MutableValue&) { set_cards(r, card_entries(ids_at(range(0, 10)))); },
         "player_deck_20_without_azalina"},
        {"40 without Rafaam",
         [&](MutableValue& r, MutableValue&) { set_cards(r, card_entries(ids_at(forty_without))); },
         "player_deck_40_without_rafaam"},
        {"29 cards",
         [&](MutableValue& r, MutableValue&) {
             // 14 pairs and one single: 28 + 1 = 29 cards. The items are copied out first because
             // the finished list is a frozen value.
             Value::Items entries = card_entries(ids_at(twenty_nine_doubles)).items();
             entries.push_back(Value::map({{"id", "AT_001"}, {"count", 1}}));
             set_cards(r, Value::list(std::move(entries)));
         },
         "invalid_player_deck_size"},
        {"a count beyond any deck",  // refused by its size, not written out copy by copy
         [](MutableValue& r, MutableValue&) {
             // The counts are 2^60 and 2^63 - 1. Their plain sum does not fit a signed 64-bit
             // integer, and a list with that many copies would not fit in memory, so the size
             // check has to come out right without doing either.
             set_cards(r, Value::list({Value::map({{"id", "AT_001"}, {"count", std::int64_t{1} << 60}}),
                                       Value::map({{"id", "EX1_116"}, {"count", INT64_MAX}})}));
         },
         "invalid_player_deck_size"},
        {"29 cards by code",
         [&](MutableValue& r, MutableValue&) { set_code(r, deck_code(2, 637, {dbf_at(0)}, dbfs_at(twenty_nine_doubles))); },
         "invalid_player_deck_size"},
        {"wild code", [](MutableValue& r, MutableValue&) { set_code(r, deck_code(1, 637, {}, dbfs_at(DECK))); },
         "Only Ranked Standard matches can be sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both inputs are made anew for each case, since the edit changes them in place and the
        // freeze below moves them away.
        MutableValue record = hdt_record();
        MutableValue edited_registry = thaw(registry());
        c.edit(record, edited_registry);
        const Value frozen_record = freeze(std::move(record));
        const Value frozen_registry = freeze(std::move(edited_registry));
        test::expect_error<ValueError>(
            [&] { (void)build_imported_match_record(frozen_record, frozen_registry, encoder(), CLOCK); }, c.error);
        // Judged without throwing: the same text (a deck code the reader
        // refuses still throws).
        try {
            // The judge takes no clock. A refusal comes back as an empty record with the text in
            // refusal, where the builder throws the same text as a ValueError.
            const ImportedMatchRecord judged = judge_imported_match_record(frozen_record, frozen_registry, encoder());
            EXPECT_FALSE(judged.record.has_value());
            EXPECT_EQ(judged.refusal, c.error);
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
            // This line is reached when the judge throws, which is accepted just for the case with
            // "dbf" in its name. Renaming that case, or adding another with "dbf" in its name,
            // changes what is accepted here.
            EXPECT_NE(std::string(c.name).find("dbf"), std::string::npos) << "only the code reader throws";
        }
    }
}

// A 40-card deck, a deck given by code and a deck with awkward opponent entries are converted, and
// the last result is checked field by field.
TEST(ImportedMatchRecord, AcceptedRecords) {
    std::vector<std::int64_t> forty = range(0, 20);
    // Position 12 is the inactive row, so it is replaced by position 26. That keeps 20 active
    // positions, or 40 cards, and with this card the deck passes where the 40 cards of the refusal
    // test do not.
    forty[12] = 26;
    MutableValue with_rafaam = hdt_record();
    set_cards(with_rafaam, card_entries(ids_at(forty)));
    // The mask has 60 bits for this 40-card deck, the same as for the 30-card deck below, so its
    // length does not follow the deck size.
    EXPECT_EQ(build_imported_match_record(freeze(std::move(with_rafaam)), registry(), encoder(), CLOCK)["mask_bits"],
              Value(60));

    // A deck code alone gives the same deck.
    MutableValue by_code = hdt_record();
    set_code(by_code, deck_code(2, 637, {}, dbfs_at(DECK)));
    // No encoder is passed here. The own mask must still equal the one made with a given encoder,
    // which is compared further down.
    const Value coded = build_imported_match_record(freeze(std::move(by_code)), registry(), nullptr, CLOCK);

    MutableValue raw = hdt_record();
    // These entries cover three situations: a card that must land in excluded_observation_cards,
    // one card spread over three entries, and an entry with count 0.
    raw["import_data"]["opponent_cards"] = Value::list({
        Value::map({{"id", "LOOT_051t2"}, {"count", 1}}),
        Value::map({{"id", "EX1_116"}, {"count", 1}}),
        Value::map({{"id", "EX1_116"}, {"count", 1}}),
        Value::map({{"id", "EX1_116"}, {"count", 1}}),
        Value::map({{"id", "AT_001"}, {"count", 0}}),
    });
    // Kept under its own name because the carried-over fields are compared with it at the end.
    const Value input = freeze(std::move(raw));
    const Value record = build_imported_match_record(input, registry(), encoder(), CLOCK);

    // The source "hdt" is replaced, and the deck names "Tempo Mage" and "Control Warrior" both
    // become "Unknown". The tracker's name survives in import_provider.
    EXPECT_EQ(record["source"], Value("mask-v2"));
    EXPECT_EQ(record["deck"], Value("Unknown"));
    EXPECT_EQ(record["opponent"], Value("Unknown"));
    EXPECT_EQ(record["mask_bits"], Value(60));
    EXPECT_EQ(record["mask_index"], Value(HASH));
    EXPECT_EQ(record["mapping_sha256"], Value(HASH));
    EXPECT_EQ(record["card_universe_version"], Value(7));
    EXPECT_EQ(record["server_patch_id"], Value("36.0"));
    EXPECT_EQ(record["classification_status"], Value("queued"));
    EXPECT_EQ(record["excluded_observation_cards"], Value::list({"LOOT_051t2"}));
    std::vector<std::string> deck_copies;
    // The encoder takes one id per physical copy and no counts, so each of the 15 ids is written
    // twice, 30 in all.
    for (const std::string& id : ids_at(DECK)) deck_copies.insert(deck_copies.end(), 2, id);
    EXPECT_EQ(record["own_mask"], Value(encoder()->mask(deck_copies)));
    EXPECT_EQ(coded["own_mask"], record["own_mask"]);
    // The card seen three times enters twice; the one seen with count 0 not at all.
    EXPECT_EQ(record["opponent_mask"], Value(encoder()->mask(std::vector<std::string>{"EX1_116", "EX1_116"})));
    // These fields must come through unchanged. That includes import_data as a whole, so the raw
    // opponent entries stay as they were even though the mask leaves some of them out.
    for (const char* field : {"id", "game_key", "import_provider", "import_data", "own_class", "opponent_class",
                              "result", "played_at", "played_at_utc", "rank", "legend_rank"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(record[field], input[field]);
    }
}

}  // namespace
}  // namespace lorvane::store
