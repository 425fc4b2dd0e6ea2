// Evidence selection: which records count, are skipped or rejected, and the
// directed sums of what counts.
#include "engine/estimation/evidence_selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/value.h"

namespace lorvane::engine {
namespace {

using std::chrono::April;
using std::chrono::sys_days;
using std::chrono::year_month_day;
using std::chrono::year;

// Pins which records count as evidence, and how those that count are added up by deck and
// opponent. A selector takes records one at a time and gives nothing for a skipped one, a
// rejection for an unreadable one, or an observation with its sample. It remembers the identities
// it has accepted, so the order of records matters and a new selector starts with no memory.
// Aggregation builds on the same selection: it sums the samples per directed pair, keeps the
// accepted records in order and counts the rejections. Dates are judged against this fixed day,
// passed in through the context.
const sys_days EVIDENCE_SELECTION_TODAY{year_month_day{year{2026}, April, std::chrono::day{23}}};

// A personal, imported record played three days ago; `edits` replace or add
// fields, and a null edit removes the field.
Value evidence_selection_record(const char* edits = "{}") {
    // The defaults form a record that the personal source accepts, so a test states just the
    // fields that matter to it. Tests with several records must also vary game_key, or later ones
    // would be skipped as repeats of g1.
    MutableValue row = thaw(parse_json(R"({
        "id": "r1", "author_id": "me", "deck": "Aggro Paladin", "opponent": "Control Warrior",
        "wins": 1, "losses": 0, "played_at": "2026-04-20", "format": "Standard", "source": "hdt",
        "game_key": "g1", "rank": "Diamond", "deleted": false, "duplicate_of": ""})"));
    const Value changes = parse_json(edits);
    // Edits are applied to a thawed copy, and the result is frozen again because the selector
    // works on immutable values.
    for (const auto& [key, value] : changes.as_map()) {
        if (value.is_null()) {
            (void)row.erase(key);
        } else {
            row[key] = thaw(value);
        }
    }
    return freeze(row);
}

// A record whose field is present with the null value.
Value with_null(const char* key) {
    // Assigned directly because a null passed through the edits would erase the field. The
    // difference shows for format: a missing one is rejected, a null one is skipped.
    MutableValue row = thaw(evidence_selection_record());
    row[key] = Value();
    return freeze(row);
}

SelectionContext context(EvidenceSource source = EvidenceSource::personal) {
    // The user's own id is listed on purpose, to show that the fealt source still refuses the
    // user's records. The integer 5 is there to show that ids compare with their type, so an
    // author "5" does not match.
    return SelectionContext{.current_user = "me",
                            .fealted_ids = {"me", "ally", "friend", 5},
                            .source = source,
                            .format = "Standard",
                            .today = EVIDENCE_SELECTION_TODAY};
}

enum class Outcome { accepted, skipped, rejected };

const char* name(Outcome outcome) {
    switch (outcome) {
        case Outcome::accepted: return "accepted";
        case Outcome::skipped: return "skipped";
        case Outcome::rejected: return "rejected";
    }
    // Reached just for a value outside the three enumerators; without it such a value would run
    // off the end of the function.
    return "";
}

// Keys decide which records land in the same pair, so spellings that differ in case or spacing
// must agree. Unicode spaces count as spacing, and case folding turns ß into ss. Null and blank
// text both give an empty key, and numbers and booleans are keyed by their text.
TEST(EvidenceSelection, ArchetypeKeys) {
    struct Case {
        Value value;
        std::string key;
    };
    const Case cases[] = {
        {Value(), ""},
        {"", ""},
        {"   ", ""},
        {" Aggro   Paladin ", "aggro paladin"},
        {"\u00a0Aggro\u2003Paladin\n", "aggro paladin"},
        {"AGGRO PALADIN", "aggro paladin"},
        {"Straße", "strasse"},
        {" UNKNOWN ", "unknown"},
        {5, "5"},
        {2.5, "2.5"},
        {true, "true"},
    };
    ArchetypeKeys keys;
    // The same ArchetypeKeys object serves both passes, so the second asks again for values it has
    // already answered and must get equal keys. The free function is held to the same table.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(write_json(c.value));
            EXPECT_EQ(archetype_key(c.value), c.key);
            EXPECT_EQ(keys(c.value), c.key);
        }
    }
}

// Skipped means the record is readable enough to be ruled out, or belongs to someone whose records
// are not wanted. Rejected means it should have counted but a needed field cannot be used. The
// difference matters because aggregation reports the number of rejections and not of skips.
TEST(EvidenceSelection, RecordsCountSkipOrReject) {
    using enum Outcome;
    struct Case {
        const char* name;
        EvidenceSource source;
        std::vector<Value> records;
        std::vector<Outcome> outcomes;
    };
    const EvidenceSource personal = EvidenceSource::personal;
    const EvidenceSource fealt = EvidenceSource::fealt;
    // Several cases fix the order of the checks by giving a record two reasons to fail. A mask-v2
    // capture with no date is skipped, so the source is judged before the date. Identity is owner
    // plus game key, which is why ally and friend may both bring g1 while ally's second g1 is
    // skipped. Without a usable game key the id takes its place, and with neither the record is
    // rejected.
    const Case cases[] = {
        {"a plain record", personal, {evidence_selection_record()}, {accepted}},
        {"one game twice by one owner", personal, {evidence_selection_record(), evidence_selection_record(R"({"id": "r2"})")}, {accepted, skipped}},
        {"one game key from two fealted authors", fealt,
         {evidence_selection_record(R"({"author_id": "ally"})"), evidence_selection_record(R"({"author_id": "friend", "id": "r2"})"),
          evidence_selection_record(R"({"author_id": "ally", "id": "r3"})")},
         {accepted, accepted, skipped}},
        {"personal owners", personal,
         {evidence_selection_record(R"({"author_id": "ally"})"), evidence_selection_record(R"({"author_id": null, "game_key": "g2"})"),
          with_null("author_id")},
         {skipped, accepted, accepted}},
        {"the fealt source never admits the user's own records", fealt,
         {evidence_selection_record(), evidence_selection_record(R"({"author_id": null})"), with_null("author_id")},
         {skipped, skipped, skipped}},
        {"owners compare as values", fealt,
         {evidence_selection_record(R"({"author_id": "5"})"), evidence_selection_record(R"({"author_id": 5})"), evidence_selection_record(R"({"author_id": "stranger"})")},
         {skipped, accepted, skipped}},
        {"unknown or empty archetypes", personal,
         {evidence_selection_record(R"({"opponent": " UNKNOWN "})"), evidence_selection_record(R"({"deck": "unknown", "game_key": "g2"})"),
          evidence_selection_record(R"({"deck": "", "game_key": "g3"})"), evidence_selection_record(R"({"opponent": null, "game_key": "g4"})"),
          evidence_selection_record(R"({"deck": "   ", "game_key": "g5"})")},
         {skipped, skipped, skipped, skipped, skipped}},
        {"unreadable dates and counts", personal,
         {evidence_selection_record(R"({"played_at": null})"), evidence_selection_record(R"({"played_at": "2026-13-01", "game_key": "g2"})"),
          evidence_selection_record(R"({"wins": "x", "game_key": "g3"})"), evidence_selection_record(R"({"played_at": 20260420, "game_key": "g4"})"),
          evidence_selection_record(R"({"played_at": "2026-04-20T10:00:00Z", "game_key": "g5"})"),
          evidence_selection_record(R"({"losses": null, "game_key": "g6"})"), evidence_selection_record(R"({"games": 4, "game_key": "g7"})"),
          evidence_selection_record(R"({"wins": 1.0, "game_key": "g8"})"), with_null("played_at")},
         {rejected, rejected, rejected, rejected, rejected, rejected, rejected, rejected, rejected}},
        {"the date forms of a day", personal,
         {evidence_selection_record(R"({"played_at": "20260420"})"), evidence_selection_record(R"({"played_at": "2026-W17", "game_key": "g2"})")},
         {accepted, accepted}},
        {"formats", personal,
         {evidence_selection_record(R"({"format": "Wild"})"), evidence_selection_record(R"({"format": null, "game_key": "g2"})"),
          evidence_selection_record(R"({"format": "standard", "game_key": "g3"})"), with_null("format")},
         {skipped, rejected, skipped, skipped}},
        {"no matches", personal, {evidence_selection_record(R"({"wins": 0, "losses": 0})")}, {skipped}},
        {"live captures need classification evidence", personal,
         {evidence_selection_record(R"({"source": "mask-v2"})"),
          evidence_selection_record(R"({"source": "mask-v2", "server_classified": true, "game_key": "g2"})"),
          evidence_selection_record(R"({"source": "mask-v2", "played_at": null, "game_key": "g3"})")},
         {skipped, accepted, skipped}},
        {"days after today", personal,
         {evidence_selection_record(R"({"played_at": "2026-04-24"})"), evidence_selection_record(R"({"played_at": "2026-04-23", "game_key": "g2"})"),
          evidence_selection_record(R"({"played_at": "1999-01-01", "game_key": "g3"})")},
         {skipped, accepted, accepted}},
        {"deleted and duplicate records", personal,
         {evidence_selection_record(R"({"deleted": true})"), evidence_selection_record(R"({"deleted": 1, "game_key": "g2"})"),
          evidence_selection_record(R"({"duplicate_of": "r0", "game_key": "g3"})"), evidence_selection_record(R"({"deleted": 0, "game_key": "g4"})"),
          with_null("duplicate_of")},
         {skipped, skipped, skipped, accepted, accepted}},
        {"identities by id without a game key", personal,
         {evidence_selection_record(R"({"game_key": ""})"), evidence_selection_record(R"({"game_key": null, "id": "r2"})"),
          evidence_selection_record(R"({"game_key": "", "id": "r2"})"), evidence_selection_record(R"({"game_key": "", "id": null})")},
         {accepted, accepted, skipped, rejected}},
        {"records that are no maps", personal, {Value("text"), Value::list({1, 2}), Value()},
         {rejected, rejected, rejected}},
        // Bad rows of the fealt source are skipped for their owner first.
        {"fealt rows without owner", fealt, {Value("text"), Value::list({1, 2})}, {skipped, skipped}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.records.size(), c.outcomes.size());
        // A new selector for each case keeps identities from leaking between cases, as nearly all
        // of them use g1. Within a case it must be shared, since repeats are found by what earlier
        // steps accepted.
        EvidenceSelector selector(context(c.source));
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            const std::optional<SelectionItem> item = selector.step(c.records[i]);
            // The empty result has to be tested first, because the variant inside may be read only
            // when an item exists.
            const Outcome outcome = !item                                          ? skipped
                                    : std::holds_alternative<SelectionRejection>(*item) ? rejected
                                                                                        : accepted;
            // Wrapping one side in std::string makes this compare text; two plain char pointers
            // would be compared by address.
            EXPECT_EQ(name(outcome), std::string(name(c.outcomes[i]))) << "record " << i;
            if (outcome == accepted) {
                const auto& observation = std::get<SelectedObservation>(*item);
                EXPECT_TRUE(observation.record.same(c.records[i]));
                // The sample is checked against one read straight from the row, so selection may
                // not alter the wins or losses.
                EXPECT_EQ(observation.sample, MatchupSample::from_row(c.records[i]));
            }
        }
    }
}

// Of the seven records four are accepted, two rejected for an unreadable date or count, and one
// skipped for its format.
TEST(EvidenceSelection, DirectedSums) {
    const std::vector<Value> records{
        evidence_selection_record(R"({"game_key": "g1", "wins": 2, "losses": 1})"),
        // The other direction is another pair.
        evidence_selection_record(R"({"game_key": "g2", "deck": "Control Warrior", "opponent": "aggro paladin", "losses": 3, "wins": 0})"),
        evidence_selection_record(R"({"game_key": "g3", "deck": " AGGRO  paladin", "wins": 1, "losses": 1})"),
        evidence_selection_record(R"({"game_key": "g4", "played_at": "never"})"),
        evidence_selection_record(R"({"game_key": "g5", "deck": "Big Druid", "opponent": "Control Warrior", "wins": 4, "losses": 0})"),
        evidence_selection_record(R"({"game_key": "g6", "wins": "many"})"),
        evidence_selection_record(R"({"game_key": "g7", "format": "Wild"})"),
    };
    const DirectedEvidence evidence = aggregate_directed_evidence(records, context());
    // The pair is ordered as deck, then opponent. Records g1 and g3 add up to 2 + 1 wins and 1 + 1
    // losses despite their different spelling, while g2 has the decks swapped and keeps its 0 wins
    // and 3 losses apart.
    const std::map<MatchupPair, MatchupSample> samples{
        {{"aggro paladin", "control warrior"}, MatchupSample(3, 2)},
        {{"big druid", "control warrior"}, MatchupSample(4, 0)},
        {{"control warrior", "aggro paladin"}, MatchupSample(0, 3)},
    };
    EXPECT_EQ(evidence.samples, samples);
    ASSERT_EQ(evidence.accepted.size(), 4u);
    EXPECT_TRUE(evidence.accepted[0].same(records[0]));
    EXPECT_TRUE(evidence.accepted[1].same(records[1]));
    EXPECT_TRUE(evidence.accepted[2].same(records[2]));
    // The fourth accepted record is the fifth in the input, since the rejected g4 is passed over
    // and input order is kept.
    EXPECT_TRUE(evidence.accepted[3].same(records[4]));
    EXPECT_EQ(evidence.rejected, 2);

    // The same through the lazy selection, item by item, and through the
    // history entry point.
    std::vector<SelectionItem> items;
    // The callback receives each item as an rvalue and may move it out. Skipped records never
    // reach it, which leaves four observations and two rejections.
    select_evidence(records, context(), [&](SelectionItem&& item) { items.push_back(std::move(item)); });
    EXPECT_EQ(items.size(), 6u);
    // Summing the collected items must equal summing the raw records, rejection count included, so
    // callers can choose either route.
    EXPECT_EQ(aggregate_directed_evidence(items), evidence);
    // The empty list of fealted ids has no effect here because the personal source goes by the
    // current user.
    EXPECT_EQ(aggregate_history(records, "me", {}, EvidenceSource::personal, "Standard", EVIDENCE_SELECTION_TODAY), evidence);
    // Ownership is checked before dates and counts, so even the two unreadable records are skipped
    // and the rejection count stays zero.
    EXPECT_EQ(aggregate_history(records, "me", {"me"}, EvidenceSource::fealt, "Standard", EVIDENCE_SELECTION_TODAY), DirectedEvidence());
    // Now g7 is the one record with a matching format. The unreadable g4 and g6 are Standard
    // records, so they are skipped here instead of rejected.
    const DirectedEvidence wild = aggregate_history(records, "me", {}, EvidenceSource::personal, "Wild", EVIDENCE_SELECTION_TODAY);
    // The format is looked at before the fields that reject.
    EXPECT_EQ(wild.accepted.size(), 1u);
    EXPECT_EQ(wild.rejected, 0);

    // The same games under another author. Each row is thawed into a copy, so the records used
    // above keep their owner.
    std::vector<Value> shared;
    for (const Value& row : records) {
        MutableValue copy = thaw(row);
        copy["author_id"] = "ally";
        shared.push_back(freeze(copy));
    }
    const DirectedEvidence fealt =
        aggregate_history(shared, "me", {"ally", "me"}, EvidenceSource::fealt, "Standard", EVIDENCE_SELECTION_TODAY);
    // Samples and rejections are compared one by one, not the whole evidence, because the accepted
    // records now carry a different author_id.
    EXPECT_EQ(fealt.samples, samples);
    EXPECT_EQ(fealt.rejected, 2);
}

// The guard covers wins plus losses of a pair, not each count alone. A refused record leaves the
// running sum as it was, so the pair stays usable.
TEST(EvidenceSelection, SumsThatWouldOverflowAreRejected) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    // The first two records fill the pair exactly: MAX - 10 wins, then 5 wins and 5 losses, make
    // MAX - 5 wins and 5 losses, or MAX matches. One more win would pass the limit. The temporary
    // strings behind c_str() live until the whole initialiser is done, which is long enough for
    // parsing.
    const std::vector<Value> records{
        evidence_selection_record(("{\"game_key\": \"g1\", \"wins\": " + std::to_string(MAX - 10) + "}").c_str()),
        evidence_selection_record(R"({"game_key": "g2", "wins": 5, "losses": 5})"),
        // Would pass the largest count: rejected, not wrapped.
        evidence_selection_record(R"({"game_key": "g3", "wins": 1, "losses": 0})"),
        evidence_selection_record(R"({"game_key": "g4", "deck": "Big Druid", "wins": 1, "losses": 0})"),
        // A single record whose own total does not fit.
        evidence_selection_record(("{\"game_key\": \"g5\", \"wins\": " + std::to_string(MAX) + ", \"losses\": 1}").c_str()),
    };
    const DirectedEvidence evidence = aggregate_directed_evidence(records, context());
    EXPECT_EQ(evidence.samples.at({"aggro paladin", "control warrior"}), MatchupSample(MAX - 5, 5));
    // The limit is kept per pair, so a full Aggro Paladin pair does not stop Big Druid from
    // counting.
    EXPECT_EQ(evidence.samples.at({"big druid", "control warrior"}), MatchupSample(1, 0));
    // The accepted list matches the sums: g3 passed the field checks but was refused while adding,
    // so it is counted as rejected and is not listed.
    EXPECT_EQ(evidence.accepted.size(), 3u);
    EXPECT_EQ(evidence.rejected, 2);
}

}  // namespace
}  // namespace lorvane::engine
