/*
 * Covers the path from server answers to the list of friends on show. Builders turn three kinds of
 * answer into entries of a common shape, the revision merger keeps the stored deck rows in step
 * with who is followed, and the circle functions add the player's own entry, rank and decks.
 * Values go in and new values come out, so steps are chained by passing one result to the next.
 * Times are compared with a fixed clock, which keeps the results the same on any day.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "features/fealt/directory/fealt_artwork.h"
#include "features/fealt/directory/fealt_circle.h"
#include "features/fealt/directory/fealt_entries.h"
#include "features/fealt/state/fealt_revisions.h"
#include "publications/fealt_access.h"

namespace lorvane::fealt {
namespace {

// The builders differ in the type of id they give: whole numbers for the legacy kind, text for the
// other two. Code that matches entries across kinds has to allow for that.
TEST(FealtEntries, BuildersOfTheThreeKinds) {
    const Value legacy = friends_from_response(parse_json(R"({"follows": [
        {"target_id": "x1", "battle_tag": "Skip#1"},
        {"target_id": true, "battle_tag": "Bool#1"},
        {"target_id": 1007, "status": "ready", "latest_revision": 4},
        {"target_id": "1008", "battle_tag_normalized": "norm#8"}
    ]})"));
    // "x1" and true are not usable ids, so those rows are dropped, while the text "1008" is read
    // as a number.
    ASSERT_EQ(legacy.size(), 2U);
    EXPECT_EQ(legacy.at(0)["id"], Value(1007));
    EXPECT_EQ(legacy.at(0)["username"], Value("Target 1007"));
    // The incoming status describes the snapshot and moves to snapshot_status; the entry's own
    // status becomes "accepted". A row without one gets "no_data_yet".
    EXPECT_EQ(legacy.at(0)["snapshot_status"], Value("ready"));
    EXPECT_EQ(legacy.at(0)["status"], Value("accepted"));
    EXPECT_EQ(legacy.at(1)["id"], Value(1008));
    EXPECT_EQ(legacy.at(1)["username"], Value("norm#8"));
    EXPECT_EQ(legacy.at(1)["snapshot_status"], Value("no_data_yet"));
    // A list instead of the expected map gives no friends and no error.
    EXPECT_EQ(friends_from_response(Value::list({})), Value::list({}));

    const Value payload = parse_json(R"({"following": true, "target": {"id": 55, "battle_tag": "Ors#5"},
        "snapshot_status": "ready",
        "snapshot": {"version": 9, "universe_id": 1, "player": {"decks": [
            {"mask": "AAE=", "class": "MAGE", "archetype": {"name": "Tempo"}, "wins": 2, "losses": 1}]}}})");
    struct Case {
        const char* name;
        Value payload;
        Value choices;
        const char* status;
        std::size_t decks;
    };
    // A stored choice of false for id 55 beats "following": true in the answer and also hides the
    // published deck. The is_self flag likewise beats following.
    const Case cases[] = {
        {"no choice", payload, Value::map({}), "accepted", 1},
        {"choice false", payload, Value::map({{"55", false}}), "unfealted", 0},
        {"is_self", parse_json(R"({"following": true, "is_self": true, "target": {"id": 55}})"), Value::map({}),
         "self", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = orsendi_friend(c.payload, c.choices);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ((*entry)["id"], Value("55"));
        EXPECT_EQ((*entry)["status"], Value(c.status));
        EXPECT_EQ((*entry)["published_decks"].size(), c.decks);
    }
    // The revision is the snapshot's version. Without a snapshot, as in the is_self answer, the
    // status is "awaiting_publication".
    EXPECT_EQ((*orsendi_friend(payload, Value::map({})))["latest_revision"], Value(9));
    EXPECT_EQ((*orsendi_friend(cases[2].payload, Value::map({})))["snapshot_status"], Value("awaiting_publication"));
    // A target without an id gives no entry at all, since nothing could refer to it.
    EXPECT_FALSE(orsendi_friend(parse_json(R"({"following": true, "target": {}})"), Value::map({})).has_value());

    const Value leader = parse_json(R"({"target_id": 7, "battle_tag": "Lead#7", "rank_league": "LEGEND"})");
    // The revisions are keyed by text, so the number 7 in target_id has to find the key "7" to
    // give revision 12.
    const Value cached = network_friend(leader, true, parse_json(R"({"7": 12})"));
    EXPECT_EQ(cached["id"], Value("7"));
    EXPECT_EQ(cached["username"], Value("Lead#7"));
    EXPECT_EQ(cached["rank_league"], Value("LEGEND"));
    EXPECT_EQ(cached["snapshot_status"], Value("cached"));
    EXPECT_EQ(cached["latest_revision"], Value(12));
    EXPECT_EQ(cached["fealt_provider"], Value("network"));
    const Value fresh = network_friend(leader, false, Value::map({}));
    EXPECT_EQ(fresh["snapshot_status"], Value("not_downloaded"));
    EXPECT_TRUE(fresh["latest_revision"].is_null());
    EXPECT_EQ(fresh["status"], Value("unfealted"));
}

// Rows belong to a player by fealt_target_key, compared without regard to case: "Ash#1" and
// "ash#1" are one player.
TEST(FealtEntries, RevisionMerger) {
    const Value rows = parse_json(R"([
        {"id": "a1", "fealt_target_key": "Ash#1", "fealt_season_id": 3, "fealt_revision": 4},
        {"id": "a2", "fealt_target_key": "ash#1", "fealt_season_id": 3, "fealt_revision": 5},
        {"id": "b1", "fealt_target_key": "bee#2", "fealt_season_id": 3, "fealt_revision": 4}
    ])");
    // Rows and entries are trimmed together to the followed keys: the bee#2 row goes, and so does
    // the "gone#3" entry, which has no row.
    const auto kept = FealtRevisionMerger::retain_follows(rows, parse_json(R"({"ash#1": {}, "gone#3": {}})"), {"ash#1"});
    EXPECT_EQ(kept.rows.size(), 2U);
    EXPECT_EQ(kept.entries, parse_json(R"({"ash#1": {}})"));
    EXPECT_EQ(FealtRevisionMerger::clear_previous_season(rows, "ash#1").size(), 1U);
    // Player, season and revision must all match for a row to go, so only a1 is removed. a2
    // (revision 5) and b1 (another player) stay in order, and the new row comes last, stamped with
    // the player's key.
    const Value replaced =
        FealtRevisionMerger::replace_revision(rows, parse_json(R"([{"id": "n"}])"), "ash#1", 3, 4);
    ASSERT_EQ(replaced.size(), 3U);
    EXPECT_EQ(replaced.at(0)["id"], Value("a2"));
    EXPECT_EQ(replaced.at(2)["fealt_target_key"], Value("ash#1"));

    const Value network = parse_json(R"([
        {"id": "network:7:x", "author_id": "7", "fealt_provider": "network"},
        {"id": "network:8:x", "author_id": "8", "fealt_provider": "network"},
        {"id": "orsendi:1:x", "author_id": "55", "fealt_provider": "orsendi"}
    ])");
    // Only network rows are tested against the follows. Author 8 is not followed and loses both
    // row and entry; the orsendi row of author 55 stays although 55 is not followed either.
    const auto retained = FealtRevisionMerger::retain_network(network, parse_json(R"({"7": 1, "8": 2})"),
                                                              parse_json(R"([{"target_id": 7}])"));
    EXPECT_EQ(retained.rows.size(), 2U);
    EXPECT_EQ(retained.entries, parse_json(R"({"7": 1})"));
    // The old network row of author 7 makes way for the new one, so the count stays at 3. The new
    // row arrives as an orsendi row and is rewritten: "orsendi:" in its id becomes "network:7:",
    // and author and provider change with it.
    const Value merged = FealtRevisionMerger::replace_network(
        network, parse_json(R"([{"id": "orsendi:240397:m:MAGE:real:17:1776938400", "author_id": "7",
                                 "author": "Orsendi", "fealt_provider": "orsendi"}])"),
        "7", "Lead#7");
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(merged.at(2)["id"], Value("network:7:240397:m:MAGE:real:17:1776938400"));
    EXPECT_EQ(merged.at(2)["author"], Value("Lead#7"));
    EXPECT_EQ(merged.at(2)["fealt_provider"], Value("network"));

    // Decoded rows share their ids' beginnings; the replaced ids are the
    // texts of the plain replacement and still share theirs, also where
    // "orsendi:" lies in the tail or crosses the join.
    const Value head("orsendi:240397:" + std::string(2600, 'M') + ":MAGE:real:17:");
    // The first two ids have one long head and different tails. "x:orsen" with "di:1" holds the
    // searched text only across the join, and "orsendi:orsendi:" holds it twice in the tail;
    // replacing within each part alone would miss the first of these.
    const std::vector<std::pair<Value, std::string>> ids = {
        {Value::joined(head, "1776938400"), "network:7:240397:" + std::string(2600, 'M') + ":MAGE:real:17:1776938400"},
        {Value::joined(head, "1776936600"), "network:7:240397:" + std::string(2600, 'M') + ":MAGE:real:17:1776936600"},
        {Value::joined(Value("x:orsen"), "di:1"), "x:network:7:1"},
        {Value::joined(Value("x:"), "orsendi:orsendi:"), "x:network:7:network:7:"},
        {Value::joined(Value("orsendi"), ":"), "network:7:"},
        {Value::joined(Value("orsendi:"), ""), "network:7:"},
    };
    Value::Items fresh;
    for (const auto& [id, expected] : ids) {
        fresh.push_back(Value::map({{"id", id}, {"author_id", "7"}, {"fealt_provider", "orsendi"}}));
    }
    const Value rewritten = FealtRevisionMerger::replace_network(Value::list({}), Value::list(fresh), "7", "Lead#7");
    ASSERT_EQ(rewritten.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(rewritten.at(i)["id"], Value(ids[i].second)) << i;
    // Equal text would not prove sharing, so the addresses are compared: both ids must point at
    // the same beginning, which keeps the 2600 repeated letters in memory once.
    EXPECT_EQ(rewritten.at(0)["id"].text_parts().first.data(), rewritten.at(1)["id"].text_parts().first.data());
}

constexpr double CIRCLE_NOW = 1776938400;  // 2026-04-23T10:00:00Z

// Any entry with the player's id is taken out and a "self" entry is put at the end, so the network
// row for 42 is replaced and not doubled. The number 42 becomes the text "42", and display_name is
// preferred to battle_tag.
TEST(FealtCircle, OwnEntryAndRank) {
    const Value user = parse_json(R"({"id": 42, "battle_tag": "Me#42", "display_name": "Me"})");
    const Value replaced = with_current_player(parse_json(R"([{"id": "42", "fealt_provider": "network"},
                                                              {"id": "7"}])"),
                                               user);
    ASSERT_EQ(replaced.size(), 2U);
    EXPECT_EQ(replaced.at(1)["id"], Value("42"));
    EXPECT_EQ(replaced.at(1)["status"], Value("self"));
    EXPECT_EQ(replaced.at(1)["username"], Value("Me"));
    // Running it again changes nothing, so it can be applied to a list that already has the
    // player's entry.
    EXPECT_EQ(with_current_player(replaced, user), replaced);

    // Lays the given fields over an observation that is accepted as it stands, so a refused case
    // comes from the fields it names or from its active region.
    const auto observation = [](const char* fields) {
        Value base = parse_json(R"({"rank": "Legend", "legend_rank": 30, "region": "eu", "captured_at": 1776900000})");
        MutableValue edited = thaw(base);
        const Value changes = parse_json(fields);
        for (const auto& [key, value] : changes.as_map()) edited[key] = value;
        return freeze(std::move(edited));
    };
    // An active region of "UNKNOWN" does not block an EU observation, while "US" does in the
    // refused cases below.
    const Value ranked = with_self_rank(replaced, observation("{}"), "42", "UNKNOWN", CIRCLE_NOW);
    EXPECT_EQ(ranked.at(1)["rank_league"], Value("LEGEND"));
    EXPECT_EQ(ranked.at(1)["legend_rank"], Value(30));
    EXPECT_EQ(ranked.at(1)["rank_region"], Value("EU"));
    EXPECT_EQ(ranked.at(1)["rank_display_source"], Value("local-observation"));
    EXPECT_EQ(with_self_rank(replaced, observation(R"({"rank": "Gold", "rank_level": 4})"), "42", "EU", CIRCLE_NOW)
                  .at(1)["rank_level"],
              Value(4));
    struct Refused {
        const char* name;
        const char* fields;
        const char* active;
    };
    // The month is that of the clock: 1774900000 falls on 30 March, and the clock stands at 23
    // April. The future case is just 100 seconds ahead of the clock, so there is not even that
    // much leeway.
    const Refused refused[] = {
        {"previous month", R"({"captured_at": 1774900000})", "EU"},
        {"other region", "{}", "US"},
        {"legend 0", R"({"legend_rank": 0})", "EU"},
        {"boolean legend", R"({"legend_rank": true})", "EU"},
        {"gold 11", R"({"rank": "Gold", "rank_level": 11})", "EU"},
        {"future", R"({"captured_at": 1776938500})", "EU"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        // A refused observation leaves the whole list as it was, not just the rank fields.
        EXPECT_EQ(with_self_rank(replaced, observation(r.fields), "42", r.active, CIRCLE_NOW), replaced);
    }
}

Value circle_record(int n, const char* name, int archetype, const char* played, const char* result = "WON",
                    const char* extra = "{}") {
    MutableValue record = thaw(parse_json(R"({"format": "Standard", "own_mask": "0f", "opponent_mask": "",
        "source": "hearthstone", "own_class": "mage", "card_universe_version": 240397})"));
    record["id"] = Value("r" + std::to_string(n));
    record["result"] = Value(result);
    record["played_at_utc"] = Value(played);
    record["deck"] = Value(name);
    record["own_archetype_id"] = Value(archetype);
    const Value changes = parse_json(extra);
    // The extra fields go in last so that they can replace any default, even the id, which the
    // repeated-id case relies on.
    for (const auto& [key, value] : changes.as_map()) record[key] = value;
    return freeze(std::move(record));
}

// Records are grouped by archetype and not by name, and the three groups with the most games are
// kept. Early Five and Late Five tie at 5 games, and the later play date puts Late Five first;
// One, with a single game, drops out.
TEST(FealtCircle, OwnDeckSummaries) {
    Value::Items records;
    int n = 0;
    const auto add = [&](int count, const char* name, int archetype, const char* played) {
        for (int i = 0; i < count; ++i) records.push_back(circle_record(++n, name, archetype, played));
    };
    add(5, "Early Five", 1, "2026-04-20T10:00:00Z");
    add(5, "Late Five", 2, "2026-04-22T10:00:00Z");
    add(3, "Three", 3, "2026-04-21T10:00:00Z");
    add(1, "One", 4, "2026-04-21T10:00:00Z");
    // Ignored: friendly, another universe, the future, unidentified, a repeated id.
    for (const char* extra : {R"({"capture_data": {"game_type": "GT_VS_FRIEND"}})", R"({"card_universe_version": 1})",
                              R"({"played_at_utc": "2026-04-24T10:00:00Z"})", R"({"deck": "UNIDENTIFIED deck"})",
                              R"({"id": "r1"})"}) {
        // Four records of each kind are enough to show a leak: archetype 9 would reach 4 games, as
        // many as the third deck, with a later date, and push it out.
        for (int i = 0; i < 4; ++i) records.push_back(circle_record(++n, "Noise", 9, "2026-04-22T11:00:00Z", "WON", extra));
    }
    // Joins the three earlier games of archetype 3, giving 4 games with 1 loss, so the win rate is
    // 3 ÷ 4 = 0.75. The group shows the name from this later record.
    records.push_back(circle_record(++n, "Three Renamed", 3, "2026-04-21T12:00:00Z", "LOST"));
    const Value summaries = self_deck_summaries(Value::list(records), Value(240397), Value(), CIRCLE_NOW);
    ASSERT_EQ(summaries.size(), 3U);
    EXPECT_EQ(summaries.at(0)["name"], Value("Late Five"));
    EXPECT_EQ(summaries.at(1)["name"], Value("Early Five"));
    EXPECT_EQ(summaries.at(2)["name"], Value("Three Renamed"));
    EXPECT_EQ(summaries.at(2)["games"], Value(4));
    EXPECT_EQ(summaries.at(2)["losses"], Value(1));
    EXPECT_EQ(summaries.at(2)["winrate"], Value(0.75));
    EXPECT_EQ(summaries.at(0)["class_name"], Value("MAGE"));
    EXPECT_EQ(summaries.at(0)["source"], Value("real"));
    // Without a card universe no record can match, so the result is empty even though the same
    // records gave three decks above.
    EXPECT_EQ(self_deck_summaries(Value::list(records), Value(), Value(), CIRCLE_NOW), Value::list({}));

    // The player's entry is added first because with_self_decks looks for an entry with id "42" to
    // put the decks in.
    const Value entries = with_self_decks(with_current_player(Value::list({}), parse_json(R"({"id": "42"})")),
                                          summaries, "42");
    EXPECT_EQ(entries.at(0)["archetypes"], summaries);
    EXPECT_EQ(entries.at(0)["deck_display_source"], Value("local-history"));
}

TEST(FealtCircle, NamesAndArtwork) {
    EXPECT_EQ(publications::player_name("Player#77"), "Player");
    EXPECT_EQ(publications::player_name("Plain"), "Plain");
    EXPECT_EQ(publications::player_name(""), "");
    EXPECT_EQ(select_fealt_artwork("Death Knight"), (FealtArtwork{"class", "DEATHKNIGHT"}));
    // The group and the key are separate: PANDAREN has its own key but belongs to the "neutral"
    // group, unlike DEATHKNIGHT.
    EXPECT_EQ(select_fealt_artwork("pandaren"), (FealtArtwork{"neutral", "PANDAREN"}));
}

}  // namespace
}  // namespace lorvane::fealt
