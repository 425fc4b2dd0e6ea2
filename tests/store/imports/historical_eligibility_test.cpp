// The import loader's timeline checks (and one load through a real client
// from a loopback public runtime), and the validator of /match payloads over
// the timeline extract.
#include "store/imports/historical_eligibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/server/api.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "contract/timeline.h"
#include "store/imports/import_test_kit.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/published_runtime.h"

namespace lorvane::store {
namespace {

using namespace import_kit;

// These tests drive the import side of eligibility with small made-up timelines and payloads. A
// good timeline answer is spoiled one field at a time and must be refused with the matching error,
// and a runtime served over loopback is loaded through a real client to show that the same checks
// guard the full load. The validator then runs a table of match payloads at a fixed present time,
// and the contract's own validation must agree with it on every row. The last test compares the
// body built for a validated match with the same edits done by hand.
Value changed(const Value& map, std::string_view key, Value value) {
    MutableValue copy = thaw(map);
    copy[std::string(key)] = std::move(value);
    return freeze(std::move(copy));
}

TEST(ImportTimeline, RefusalsAndSizeRules) {
    // Each case starts from this answer and spoils a single field, so only the check under test
    // can refuse it. The nested calls to changed rebuild the extract first and then the answer
    // around it, because frozen values are not edited in place.
    const Value answer = timeline_answer();
    const Value& extract = answer["timeline"];
    struct Case {
        const char* name;
        Value answer;
        std::string_view error;
    };
    const std::vector<Case> cases = {
        {"not a map", Value::list({}), PUBLIC_TIMELINE_UNAVAILABLE},
        {"timeline not a map", changed(answer, "timeline", Value::list({})), PUBLIC_TIMELINE_UNAVAILABLE},
        {"universe 8", changed(answer, "timeline", changed(extract, "universe_id", 8)), TIMELINE_UNIVERSE_MISMATCH},
        {"other hash", changed(answer, "timeline", changed(extract, "collection_hash", std::string(64, '0'))),
         TIMELINE_COLLECTION_MISMATCH},
        {"mask bits 62", changed(answer, "timeline", changed(extract, "mask_bits", 62)), TIMELINE_MASK_WIDTH_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::expect_error<ValueError>([&] { (void)checked_import_timeline(registry(), c.answer); }, c.error);
    }

    // Whole numbers compare as numbers; the rules come from the universe's ids.
    const Value checked = checked_import_timeline(registry(), changed(answer, "timeline", changed(extract, "universe_id", "7")));
    // The universe id was given as the text "7" and still passed against the number 7. The
    // expected text also fixes the derived rules: 30 cards by default, and 40 when the card at
    // position 26 is in the deck.
    EXPECT_EQ(write_json(checked["deck_size_rules"], JsonFormat::compact()),
              R"({"default":30,"special":[{"size":40,"card_id":"TIME_005","position":26}]})");
    // Rules the timeline has are kept.
    const Value rules = parse_json(R"({"default": 30, "special": []})");
    // The empty special list differs from the rules derived above, so equality here can only hold
    // if the given rules were left alone and not worked out again.
    EXPECT_EQ(checked_import_timeline(registry(), changed(answer, "timeline", changed(extract, "deck_size_rules", rules)))
                  ["deck_size_rules"],
              rules);
}

// Serves the build 240397 runtime with the timeline and loads it through a
// fresh client.
ImportRuntime load_served(const std::function<Value(const test::PublishedRuntime&)>& timeline_of) {
    // The server is declared first and the client last, so the client is destroyed before the
    // profile folder and the server it uses. All of them are gone when the caller looks at the
    // returned ImportRuntime, so the result must not lean on any of them.
    test::LoopbackServer public_server;
    test::PublishedRuntime runtime = test::PublishedRuntime::from_card_list(
        test::shared_fixture("cards/build-240397/cards.collectible.json"), 13, "u-35", "35.2");
    // The timeline is made from the runtime itself because its collection hash and mask width have
    // to match the published cards. It is set before serve is called, so the loopback server has
    // it when the client asks.
    runtime.set_timeline(timeline_of(runtime));
    runtime.serve(public_server);
    const test::TempDir profile;
    const auto client = account::Api::create(public_server.url(""), "", account::ApiOptions{});
    return import_runtime(*client, profile.path());
}

// The hash is pasted into the JSON text without escaping, so it must hold no quotes or
// backslashes. The mask width stays a parameter so that a test can ask for a wrong one while
// everything else still matches.
Value served_timeline(const test::PublishedRuntime& runtime, std::int64_t mask_bits) {
    return parse_json(R"({"universe_id": 13, "collection_hash": ")" + runtime.collection_hash() +
                      R"(", "mask_bits": )" + std::to_string(mask_bits) + R"(,
        "bootstrap": {"patch_number": "35.2", "patch_type": "bootstrap", "effective_at": "2026-04-01T00:00:00Z",
                      "card_count": 10, "changed_positions": []}, "patches": []})");
}

TEST(ImportTimeline, LoadsThroughTheRealClient) {
    std::vector<std::string> ids;
    // The callback runs inside load_served, so ids is filled by the time the call returns and can
    // be used for the expected size rules below.
    const ImportRuntime loaded = load_served([&](const test::PublishedRuntime& runtime) {
        ids = runtime.card_ids();
        // Two mask bits per card is the width the loader accepts; a list of 100 cards would need
        // 200.
        return served_timeline(runtime, 2 * runtime.card_count());
    });
    EXPECT_EQ(loaded.registry["universe_id"], Value(13));
    EXPECT_EQ(loaded.registry["validated"], Value(true));
    EXPECT_EQ(loaded.timeline["bootstrap"]["patch_number"], Value("35.2"));
    EXPECT_EQ(loaded.timeline["deck_size_rules"], cards::timeline_deck_size_rules(ids));
    // Without this line the comparison above could pass with no special rule on either side and
    // prove nothing.
    EXPECT_GT(loaded.timeline["deck_size_rules"]["special"].size(), 0u);

    // A timeline of another mask width fails the whole load.
    test::expect_error<ValueError>(
        [&] {
            (void)load_served([](const test::PublishedRuntime& runtime) {
                // Two bits more is the width for one more card. Universe and hash still match, so
                // the refusal comes from the width alone.
                return served_timeline(runtime, 2 * runtime.card_count() + 2);
            });
        },
        TIMELINE_MASK_WIDTH_MISMATCH);
}

// Gives seconds since the Unix epoch as a double, the form in which the validators take the
// present time; fractions of a second are kept.
double epoch(const char* text) {
    return std::chrono::duration<double>(parse_iso_time(text).instant().time_since_epoch()).count();
}

// A fixed present keeps the table independent of the clock. It lies after the base match of 10
// April and the ban of 15 April, and one day before the match of the "future" case.
const double HISTORICAL_ELIGIBILITY_NOW = epoch("2026-04-20T00:00:00+00:00");

// This payload is accepted as it stands, so a refused case in the table fails because of its own
// changes. It holds no region, opponent class or rank, which shows that those fields may be
// absent.
Value base_payload() {
    return Value::map({{"played_at", "2026-04-10T12:00:00+00:00"},
                       {"player_class", "MAGE"},
                       {"result", "win"},
                       {"universe_id", 7},
                       {"mask_bits", 60},
                       {"collection_hash", HASH},
                       {"player_deck_mask", mask(pairs(DECK))}});
}

// The changes are laid over base_payload: a key it has is replaced and any other key is added. The
// accepted flag decides how expected is read, so the two must be set together.
struct PayloadCase {
    const char* name;
    std::vector<Value::Entry> changes;
    const char* expected;  // the entry's patch number, or the reason code
    bool accepted;
};

TEST(HistoricalMatchValidator, Table) {
    std::vector<std::int64_t> forty = range(5, 25);  // 20 positions, 40 copies, with 26 instead of 5
    forty.front() = 26;
    std::map<std::int64_t, int> twenty_nine = pairs(DECK);
    // DECK must contain position 0 for this to take one copy away and leave 29. If the key were
    // missing, the assignment would add a copy instead.
    twenty_nine[0] = 1;
    // A patch starts at its exact instant: midnight on 1 April already belongs to 36.0, while one
    // second earlier falls before the expansion and is refused. Deck size is judged together with
    // the cards: 40 copies pass with position 26 and fail without it. Some rows show what is
    // forgiven, such as blanks around "legend", a space in "Demon Hunter", an empty opponent class
    // and legend rank 0. Others show what is not, such as true given where a rank number belongs.
    const std::vector<PayloadCase> cases = {
        {"base", {}, "36.0", true},
        {"banned later", {{"player_deck_mask", mask(pairs(deck_with(4, 5)))}}, "36.0", true},
        {"at the expansion", {{"played_at", "2026-04-01T00:00:00+00:00"}}, "36.0", true},
        {"at the ban", {{"played_at", "2026-04-15T00:00:00+00:00"}}, "36.0.1", true},
        {"a second before the expansion", {{"played_at", "2026-03-31T23:59:59+00:00"}}, "invalidated_by_patches", false},
        {"before bootstrap", {{"played_at", "2025-12-31T23:59:59+00:00"}}, "before_bootstrap", false},
        {"future", {{"played_at", "2026-04-21T00:00:00+00:00"}}, "future", false},
        {"number", {{"played_at", 5}}, "invalid_timestamp", false},
        {"region", {{"region", "XX"}}, "invalid_region", false},
        {"player class", {{"player_class", "Paladin Knight"}}, "invalid_class", false},
        {"opponent class", {{"opponent_class", "Kazakus"}}, "invalid_class", false},
        {"blanks in the class", {{"player_class", "Demon Hunter"}, {"opponent_class", ""}}, "36.0", true},
        {"draw", {{"result", "draw"}}, "invalid_result", false},
        {"legend 0", {{"rank_league", " legend "}, {"legend_rank", 0}}, "36.0", true},
        {"legend true", {{"rank_league", " legend "}, {"legend_rank", true}}, "invalid_rank", false},
        {"legend too deep", {{"rank_league", " legend "}, {"legend_rank", 10000001}}, "invalid_rank", false},
        {"master", {{"rank_league", "MASTER"}}, "invalid_rank", false},
        {"universe 8", {{"universe_id", 8}}, "wrong_universe", false},
        {"mask bits 62", {{"mask_bits", 62}}, "stale_collection", false},
        {"other hash", {{"collection_hash", std::string(64, '0')}}, "stale_collection", false},
        {"short mask", {{"player_deck_mask", "AAAA"}}, "invalid_mask", false},
        {"29 copies", {{"player_deck_mask", mask(twenty_nine)}}, "invalid_player_deck_size", false},
        {"20 copies", {{"player_deck_mask", mask(pairs(range(0, 10)))}}, "player_deck_20_without_azalina", false},
        {"40 with Rafaam", {{"player_deck_mask", mask(pairs(forty))}}, "36.0", true},
        {"40 without", {{"player_deck_mask", mask(pairs(range(0, 20)))}}, "player_deck_40_without_rafaam", false},
        {"unavailable observed cards",
         {{"played_at", "2026-02-10T00:00:00+00:00"}, {"opponent_observed_mask", mask(pairs(range(25, 30)))}},
         "card_unavailable", false},
        {"changed by a balance patch",
         {{"played_at", "2026-01-15T00:00:00+00:00"}, {"player_deck_mask", mask(pairs(deck_with(4, 3)))}},
         "invalidated_by_patches", false},
    };
    const HistoricalMatchValidator validator(timeline());
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case thaws a new base payload, so changes never leak from one row into the next.
        MutableValue payload = thaw(base_payload());
        for (const auto& [key, value] : c.changes) payload[key] = value;
        const Value frozen = freeze(std::move(payload));
        if (c.accepted) {
            const Value entry = validator.validate(frozen, HISTORICAL_ELIGIBILITY_NOW);
            EXPECT_EQ(entry["patch_number"], Value(c.expected));
            // The contract reads the same timeline to the same entry.
            EXPECT_EQ(contract::validate_match(frozen, timeline(), HISTORICAL_ELIGIBILITY_NOW), entry);
        } else {
            // Both validators must refuse with the same code, otherwise a match could be turned
            // down for one reason here and another under the contract.
            test::expect_error<ValueError>([&] { (void)validator.validate(frozen, HISTORICAL_ELIGIBILITY_NOW); }, c.expected);
            test::expect_error<ValueError>([&] { (void)contract::validate_match(frozen, timeline(), HISTORICAL_ELIGIBILITY_NOW); },
                                           c.expected);
        }
    }

    // A payload without a field the checks need.
    MutableValue without = thaw(base_payload());
    (void)without.erase("universe_id");
    // A missing field is reported as a MissingKeyError that names it, not as one of the reason
    // codes above. The payload is moved away inside the lambda, so the lambda can run only once.
    test::expect_error<MissingKeyError>([&] { (void)validator.validate(freeze(std::move(without)), HISTORICAL_ELIGIBILITY_NOW); },
                                        "universe_id");
    // The validator hands back the timeline it was built from, with nothing added or dropped.
    EXPECT_EQ(validator.patches().timeline(), timeline());
}

}  // namespace
}  // namespace lorvane::store

namespace lorvane::store {
namespace {

// The validated body is the wire body edited as an editable copy edits it:
// played_at set where it stands (else last), source and client_match_id
// gone, every other member in its place.
TEST(HistoricalMatchPayload, EditsTheWireBodyInPlace) {
    // The id is there to be ignored: the expected bodies take nothing but played_at_utc from the
    // canonical record.
    const Value canonical = Value::map({{"id", "x"}, {"played_at_utc", "2026-04-10T12:00:00+00:00"}});
    // The first body has played_at between other members and must keep it there, giving region,
    // played_at, result. The second has none, so it ends as region, result, played_at. A null
    // played_at still holds its place, and the empty body becomes one with played_at alone.
    const std::vector<std::vector<Value::Entry>> bodies = {
        {{"region", "EU"}, {"client_match_id", "x"}, {"played_at", "old"}, {"source", "lorvane-client"}, {"result", "win"}},
        {{"source", "lorvane-client"}, {"region", "EU"}, {"result", "loss"}, {"client_match_id", "x"}},
        {{"played_at", Value()}, {"region", "US"}},
        {{"region", "EU"}},
        {},
    };
    for (const auto& entries : bodies) {
        const Value body = Value::map(entries);
        MutableValue expected = thaw(body);
        expected["played_at"] = canonical["played_at_utc"];
        (void)expected.erase("source");
        (void)expected.erase("client_match_id");
        // Comparing the written text makes the order of the members count as well as their values.
        EXPECT_EQ(write_json(historical_match_payload(canonical, body), JsonFormat::compact()),
                  write_json(freeze(std::move(expected)), JsonFormat::compact()));
    }
    // A body that is no map is refused as an editable copy refuses it.
    EXPECT_THROW((void)historical_match_payload(canonical, Value("body")), Error);
}

}  // namespace
}  // namespace lorvane::store
