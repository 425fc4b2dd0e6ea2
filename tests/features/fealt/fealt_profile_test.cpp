/*
 * Checks how player profiles are built from evidence rows, published deck lists and summary decks,
 * and how decks are ranked. Small builders make one valid row, player and context; a test then
 * edits a copy and compares the game count, data source, notice or deck order. The directory tests
 * pass many players and rows to directory_profiles and require the same JSON text that
 * player_profile gives each player alone, so work shared between rows may not change a result. The
 * last two tests run a generated sample directory, first by its rules and then by a digest of its
 * whole output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <tuple>
#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "base/sha256.h"
#include "cards/real_card_data.h"
#include "contract/rank_season.h"
#include "engine/support/real_meta.h"
#include "features/fealt/directory/fealt_directory_model.h"
#include "features/fealt/directory/fealt_profile.h"
#include "features/fealt/fealt_sample.h"

namespace lorvane::fealt {
namespace {

// The one clock of these tests. Ages are subtracted from it and it reaches the code through the
// context, so results do not depend on the day of the run.
constexpr double PROFILE_NOW = static_cast<double>(test::REAL_META_NOW);

Value profile_json(const char* text) { return parse_json(text); }

// The cast drops a fraction of a second, so ages given here should be whole seconds.
std::string profile_iso(double epoch) {
    return iso_utc_text(UtcTime{std::chrono::seconds(static_cast<std::int64_t>(epoch))});
}

// Keeps the order of the list, so one comparison checks both which entries are there and how they
// are ranked.
std::vector<std::string> profile_names(const Value& list) {
    std::vector<std::string> out;
    for (const Value& item : list.items()) out.push_back(item["name"].as_string());
    return out;
}

// Pins the exact wording, since the profile tests below compare against the constants and would
// not see a changed text.
TEST(FealtRanking, ConstantsMatchTheirTexts) {
    EXPECT_EQ(NOTICE_LOCAL_HISTORY, "Local history · current universe.");
    EXPECT_EQ(NOTICE_NOT_FEALTED, "Public summary · Fealt this player and refresh to download deck lists.");
    EXPECT_EQ(NOTICE_PUBLISHED, "Published deck lists · all available results.");
    EXPECT_EQ(NOTICE_EMPTY_PUBLICATION, "No deck lists in the downloaded publication.");
    EXPECT_EQ(NOTICE_ROLLING_EVIDENCE, "Recent matchup evidence · Refresh for full deck lists.");
    // The escapes are the UTF-8 bytes of a right single quotation mark. A hex escape runs on over
    // following hex digits; the "s" after it is not one, so it ends there.
    EXPECT_EQ(NOTICE_PUBLIC_SUMMARY, "Public summary · Refresh to download this player\xE2\x80\x99s full deck lists.");
}

TEST(FealtRanking, ScoresOrderAndQualification) {
    // Equal scores: the higher win rate first, then the name.
    const Value equal = profile_json(R"([{"name": "Beta", "games": 60, "winrate": 0.6},
                                        {"name": "alpha", "games": 50, "winrate": 0.6},
                                        {"name": "Zed", "games": 10, "winrate": 1.0}])");
    // The score is the win rate above one half times the games, with games capped at 50: Beta
    // gives 50 × 0.1, alpha 50 × 0.1 and Zed 10 × 0.5, each 5.
    for (const Value& deck : equal.items()) EXPECT_DOUBLE_EQ(ranking_score(deck), 5.0) << deck["name"].as_string();
    // Names are compared without regard to case: a plain byte comparison would put "Beta" before
    // "alpha".
    EXPECT_EQ(profile_names(ranked(equal)), (std::vector<std::string>{"Zed", "alpha", "Beta"}));

    struct Case {
        const char* deck;
        bool qualified;
    };
    // Twenty games and a rate above one half are needed: 20 at 0.5 and 19 at 1.0 both fail, 20 at
    // 0.55 passes. With no games of its own, a deck is judged by its published numbers. The fourth
    // entry is read again by index below, so new cases belong after it.
    const std::vector<Case> cases{
        {R"({"games": 20, "winrate": 0.5})", false},
        {R"({"games": 19, "winrate": 1.0})", false},
        {R"({"games": 20, "winrate": 0.55})", true},
        {R"({"games": 0, "winrate": null, "published_games": 30, "published_winrate": 0.58})", true},
        {R"({"games": 40, "winrate": 1.2})", false},
        {R"({"games": 40, "winrate": null})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(qualifies(profile_json(c.deck)), c.qualified) << c.deck;
    // The expected 2.4 comes from 0.08 and not from 0.58 - 0.5, which differ in the last bits of a
    // double, hence the tolerance.
    EXPECT_NEAR(ranking_score(profile_json(cases[3].deck)), 30 * 0.08, 1e-12);

    // Text numbers are converted as numbers are.
    struct TextCase {
        const char* deck;
        double score;
        bool qualified;
    };
    // Blanks around a number and an exponent are accepted: "6e-1" reads as 0.6 and 60 games are
    // capped to 50, giving 5. Trailing letters, "nan" and a boolean are not numbers, so the deck
    // scores 0 and does not qualify.
    const std::vector<TextCase> texts{
        {R"({"games": "30", "winrate": "0.58"})", 30 * 0.08, true},
        {R"({"games": " 30 ", "winrate": 0.58})", 30 * 0.08, true},
        {R"({"games": 0, "published_games": "30", "published_winrate": "0.58"})", 30 * 0.08, true},
        {R"({"games": "60", "winrate": "6e-1"})", 50 * 0.1, true},
        {R"({"games": "30", "winrate": "0.58x"})", 0.0, false},
        {R"({"games": "30", "winrate": ""})", 0.0, false},
        {R"({"games": "30", "winrate": "nan"})", 0.0, false},
        {R"({"games": true, "winrate": 0.58})", 0.0, false},
    };
    for (const TextCase& c : texts) {
        EXPECT_NEAR(ranking_score(profile_json(c.deck)), c.score, 1e-12) << c.deck;
        EXPECT_EQ(qualifies(profile_json(c.deck)), c.qualified) << c.deck;
    }

    // Unreadable values score 0 and rank with rate 0.
    for (const char* bad : {R"({"name": "B", "games": 10, "winrate": 1.2})", R"({"name": "B", "games": 10, "winrate": null})",
                            R"({"name": "B", "games": -3, "winrate": 0.9})", R"({"name": "B", "games": 10, "winrate": "x"})"}) {
        const Value deck = profile_json(bad);
        EXPECT_EQ(ranking_score(deck), 0.0) << bad;
        // The name in the key is in lower case, "B" giving "b", so that spelling does not affect
        // the order.
        EXPECT_EQ(ranking_key(deck), (RankingKey{0.0, 0.0, "b"})) << bad;
    }
    // A zero-score deck at 0.5 sorts before the unreadable one by its rate.
    const Value mixed = profile_json(R"([{"name": "A", "games": 10, "winrate": 1.2},
                                        {"name": "Z", "games": 10, "winrate": 0.5}])");
    EXPECT_EQ(profile_names(ranked(mixed)), (std::vector<std::string>{"Z", "A"}));

    // By the same formula c scores 5 × 0.5 = 2.5, d 4 × 0.25 = 1 and e 2 × 0.5 = 1, while a and b
    // win no more than half their games.
    const Value deck = profile_json(R"({"matchups": [
        {"name": "a", "wins": 0, "losses": 3, "games": 3, "winrate": 0.0},
        {"name": "b", "wins": 1, "losses": 1, "games": 2, "winrate": 0.5},
        {"name": "c", "wins": 5, "losses": 0, "games": 5, "winrate": 1.0},
        {"name": "d", "wins": 3, "losses": 1, "games": 4, "winrate": 0.75},
        {"name": "e", "wins": 2, "losses": 0, "games": 2, "winrate": 1.0}]})");
    // d and e both score 1.0: the higher win rate first.
    EXPECT_EQ(profile_names(top_opponents(deck)), (std::vector<std::string>{"c", "e", "d"}));
    // x has the better rate but only 5 games, so it lands in the second section; y has 25 and goes
    // to the first.
    const auto [qualified, other] = deck_sections(profile_json(R"([{"name": "x", "games": 5, "winrate": 0.9},
        {"name": "y", "games": 25, "winrate": 0.6}])"));
    EXPECT_EQ(profile_names(qualified), std::vector<std::string>{"y"});
    EXPECT_EQ(profile_names(other), std::vector<std::string>{"x"});

    // The preview: the first three qualified decks in ranking order, whatever
    // the order given; unqualified and unreadable decks between them, ties of
    // equal keys in their given order.
    const Value unordered = profile_json(R"([{"name": "low", "games": 25, "winrate": 0.52},
        {"name": "few", "games": 5, "winrate": 1.0}, 3, {"name": "Tie", "games": 30, "winrate": 0.6},
        {"name": "tie", "games": 30, "winrate": 0.6, "class_name": "MAGE"}, {"name": "bad", "games": 40, "winrate": 1.5},
        {"name": "top", "games": 80, "winrate": 0.7}, {"name": "loser", "games": 90, "winrate": 0.4}])");
    const Value preview = profile_preview(Value::map({{"decks", unordered}}));
    // top scores 50 × 0.2 = 10, both spellings of tie 30 × 0.1 = 3 and low 25 × 0.02 = 0.5, so low
    // is the fourth qualified deck and is cut. few has too few games, bad an impossible rate,
    // loser a rate below one half, and 3 is not a deck.
    EXPECT_EQ(profile_names(preview), (std::vector<std::string>{"top", "Tie", "tie"}));
    EXPECT_EQ(preview.at(2), profile_json(R"({"name": "tie", "class_name": "MAGE", "games": 30, "winrate": 0.6})"));
    // low alone does qualify, which shows that it was the limit of three that left it out above. A
    // decks member that is not a list gives an empty preview.
    EXPECT_EQ(profile_preview(Value::map({{"decks", Value::list({unordered.at(0)})}})).size(), 1U);
    EXPECT_EQ(profile_preview(Value::map({{"decks", Value(4)}})), Value::list({}));
}

// One evidence row of the fealted player "p1", in the rolling window.
MutableValue profile_row(int n) {
    // The defaults pass every rule that counts a row, so a test can change one member and see the
    // effect of that alone. The number n keeps id and game_key distinct, as rows with the same
    // game_key count once. The mask "0c" sets bits 2 and 3, card position 1, and 259200 seconds
    // are three days.
    return thaw(Value::map({
        {"id", Value("r" + std::to_string(n))},
        {"game_key", Value("g" + std::to_string(n))},
        {"author_id", Value("p1")},
        {"deck", Value("Zoo Warlock")},
        {"opponent", Value("Control Priest")},
        {"own_class", Value("WARLOCK")},
        {"opponent_class", Value("PRIEST")},
        {"wins", Value(1)},
        {"losses", Value(0)},
        {"format", Value("Standard")},
        {"played_at_utc", Value(profile_iso(PROFILE_NOW - 3600))},
        {"evidence_window_seconds", Value(259200)},
        {"own_mask", Value("0c")},
        {"opponent_mask", Value("30")},
        {"card_universe_version", Value(7)},
    }));
}

// Built once and shared as const; tests that need another id or status change a thawed copy.
const Value& profile_fealted_player() {
    static const Value player = profile_json(R"({"id": "p1", "status": "accepted", "fealt_provider": "network",
        "battle_tag": "Mira#1", "rank_league": "LEGEND", "legend_rank": 12, "rank_at": 1776940000})");
    return player;
}

// The user "1001" is not the player "p1", so the shared player is never the own account here.
// Version 7 must equal the card_universe_version of profile_row, or its rows stop counting.
// Without a timeline no patch can invalidate a row.
ProfileContext profile_context(Value timeline = Value()) {
    return ProfileContext{Value("1001"), Value(7), std::move(timeline), PROFILE_NOW};
}

// Each case starts from one valid row and edits it, so the expected count of 0 or 1 tells whether
// that single change excludes the row.
TEST(FealtProfile, EvidenceRowsCountOnlyWhenEveryRuleHolds) {
    // A content patch an hour ago that changed card position 1 (bits 2 and 3: mask "0c").
    const Value timeline = Value::map({
        {"bootstrap", Value::map({{"effective_at", Value(profile_iso(PROFILE_NOW - 30 * 86400))}})},
        {"patches", Value::list({Value::map({{"effective_at", Value(profile_iso(PROFILE_NOW - 1800))},
                                              {"patch_type", Value("content")},
                                              {"changed_positions", Value::list({Value(1)})}})})},
    });
    // edit takes the whole list and not one row, because the duplicate case has to add a second
    // row. with_timeline defaults to false, so patches matter only to the cases that ask for them.
    struct Case {
        const char* name;
        std::function<void(std::vector<MutableValue>&)> edit;
        std::int64_t games;
        bool with_timeline = false;
    };
    // The base row was played 3600 seconds before now and the patch came 1800 before, so under the
    // timeline mask "0c" is invalidated, while "c0" (position 3) does not hold the changed card. A
    // mask that cannot be read is harmless without a timeline but excludes the row with one.
    // Erasing evidence_window_seconds makes an ordinary row, which is excluded when it lies after
    // now. Stated games must equal wins plus losses: 3 against 1 + 0 fails.
    const std::vector<Case> cases{
        {"one row", [](auto&) {}, 1},
        {"same game key twice", [](auto& rows) { rows.push_back(profile_row(2)); rows.back()["game_key"] = Value("g1"); }, 1},
        {"id when no game key", [](auto& rows) { rows[0].erase("game_key"); }, 1},
        {"neither game key nor id", [](auto& rows) { rows[0].erase("game_key"); rows[0].erase("id"); }, 0},
        {"older than the window",
         [](auto& rows) { rows[0]["played_at_utc"] = Value(profile_iso(PROFILE_NOW - 259200 - 1800)); }, 0},
        {"ordinary row after now",
         [](auto& rows) {
             rows[0].erase("evidence_window_seconds");
             rows[0]["played_at_utc"] = Value(profile_iso(PROFILE_NOW + 60));
         },
         0},
        {"ordinary row, naive time before now",
         [](auto& rows) {
             rows[0].erase("evidence_window_seconds");
             rows[0]["played_at_utc"] = Value("2026-04-01T10:00:00");
         },
         1},
        {"another author", [](auto& rows) { rows[0]["author_id"] = Value("p2"); }, 0},
        {"not Standard", [](auto& rows) { rows[0]["format"] = Value("Wild"); }, 0},
        {"deleted", [](auto& rows) { rows[0]["deleted"] = Value(true); }, 0},
        {"another universe", [](auto& rows) { rows[0]["card_universe_version"] = Value(8); }, 0},
        {"unidentified deck", [](auto& rows) { rows[0]["deck"] = Value(" Unidentified Deck "); }, 0},
        {"malformed counts", [](auto& rows) { rows[0]["wins"] = Value("x"); }, 0},
        {"inconsistent games", [](auto& rows) { rows[0]["games"] = Value(3); }, 0},
        {"no games", [](auto& rows) { rows[0]["wins"] = Value(0); }, 0},
        {"malformed mask", [](auto& rows) { rows[0]["own_mask"] = Value(5); }, 1},
        {"malformed mask under a timeline", [](auto& rows) { rows[0]["own_mask"] = Value(5); }, 0, true},
        {"invalidated by a later patch", [](auto&) {}, 0, true},
        {"other cards survive the patch", [](auto& rows) { rows[0]["own_mask"] = Value("c0"); }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MutableValue> rows{profile_row(1)};
        c.edit(rows);
        MutableValue list = MutableValue::list(std::move(rows));
        const Value profile = player_profile(profile_fealted_player(), freeze(std::move(list)),
                                             profile_context(c.with_timeline ? timeline : Value()));
        EXPECT_EQ(profile["games"], Value(c.games));
        // A fealted player's profile is available even when no row counts, so an empty result
        // differs from a withheld one.
        EXPECT_EQ(profile["available"], Value(true));
    }
}

// Five rows of one deck pass through the grouping by deck name, then by mask and by opponent, to
// check the totals and the order at each level.
TEST(FealtProfile, DecksExactListsAndMatchupsOfTheEvidence) {
    std::vector<MutableValue> rows;
    const std::vector<std::tuple<const char*, const char*, int, int>> plays{
        // mask, opponent, wins, losses
        {"0c", "Control Priest", 1, 0}, {"0c", "control priest", 0, 1}, {"c0", "Aggro Hunter", 1, 0},
        {"c0", "unknown", 1, 0},        {"03", "Aggro Hunter", 1, 0},
    };
    // The index also gives each row its own game_key; with equal keys the plays would fold into
    // one game.
    for (std::size_t i = 0; i < plays.size(); ++i) {
        MutableValue row = profile_row(static_cast<int>(i));
        row["own_mask"] = Value(std::get<0>(plays[i]));
        row["opponent"] = Value(std::get<1>(plays[i]));
        row["wins"] = Value(std::get<2>(plays[i]));
        row["losses"] = Value(std::get<3>(plays[i]));
        // Another spelling of the same deck: it must join the group of row 0, whose spelling is
        // the one expected as the name.
        if (i == 1) row["deck"] = Value("ZOO WARLOCK");
        rows.push_back(std::move(row));
    }
    const Value profile = player_profile(profile_fealted_player(), freeze(MutableValue::list(std::move(rows))),
                                         profile_context());
    EXPECT_EQ(profile["data_source"], Value("rolling_evidence"));
    EXPECT_EQ(profile_notice(profile), NOTICE_ROLLING_EVIDENCE);
    // ASSERT stops the test here if the deck is missing, before at(0) is used on the list.
    ASSERT_EQ(profile["decks"].size(), 1U);
    const Value& deck = profile["decks"].at(0);
    EXPECT_EQ(deck["name"], Value("Zoo Warlock"));
    // The play against "unknown" counts in the deck's 5 games and 4 wins, though it yields no
    // matchup below.
    EXPECT_EQ(deck["games"], Value(5));
    EXPECT_EQ(deck["wins"], Value(4));
    EXPECT_EQ(deck["published_games"], Value());
    // Two lists of two games: the greater mask text.
    EXPECT_EQ(deck["own_mask"], Value("c0"));
    std::vector<std::string> masks;
    for (const Value& variant : deck["variants"].items()) masks.push_back(variant["own_mask"].as_string());
    // c0 (2-0) first; 0c (1-1) scores 0 and 03 (1-0) scores 0.5.
    EXPECT_EQ(masks, (std::vector<std::string>{"c0", "03", "0c"}));
    // Aggro Hunter at 2-0 scores 2 × 0.5 = 1 and comes before Control Priest, whose two spellings
    // join into 1-1 and score 0.
    EXPECT_EQ(profile_names(deck["matchups"]), (std::vector<std::string>{"Aggro Hunter", "Control Priest"}));
    EXPECT_EQ(deck["matchups"].at(1)["class_name"], Value("PRIEST"));
    // The third variant is "0c"; both of its games met the same opponent in different case, so its
    // one matchup holds 2 games.
    EXPECT_EQ(deck["variants"].at(2)["matchups"].at(0)["games"], Value(2));
    std::vector<std::string> keys;
    // The order of members is part of the output, as the tests further down compare JSON text and
    // a digest of it.
    for (const auto& [key, value] : profile.as_map()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"player", "decks", "available", "is_self", "data_source", "games", "wins",
                                              "losses"}));
    keys.clear();
    for (const auto& [key, value] : deck.as_map()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "class_name", "published_games", "published_winrate", "wins",
                                              "losses", "games", "winrate", "own_mask", "variants", "matchups"}));
}

// The user's own rows obey other rules than those of fealted players: they need a mask, a class,
// an archetype and a win or loss from a normal game, and they may lack an author.
TEST(FealtProfile, OwnAccountRules) {
    const Value own = profile_json(R"({"id": "1001", "is_self": true, "status": "self", "fealt_provider": "personal",
                                      "battle_tag": "Mira#1"})");
    // Removes the members that mark evidence of another player and adds those of a local record.
    // The result is a row that counts, so each case below again tests one change.
    const auto own_row = [](int n) {
        MutableValue row = profile_row(n);
        row.erase("author_id");
        row.erase("evidence_window_seconds");
        row["source"] = Value("mask-v2");
        row["result"] = Value("WON");
        row["own_archetype_id"] = Value(101);
        return row;
    };
    struct Case {
        const char* name;
        std::function<void(MutableValue&)> edit;
        std::int64_t games;
    };
    // An author given as the number 1001 matches the user id "1001" held as text. A friendly game
    // is recognised both on the row and inside import_data. Without an archetype id the row is
    // dropped, unless its local classification names the deck as provisional.
    const std::vector<Case> cases{
        {"counted", [](MutableValue&) {}, 1},
        {"the user as author", [](MutableValue& row) { row["author_id"] = Value(1001); }, 1},
        {"another author", [](MutableValue& row) { row["author_id"] = Value("p1"); }, 0},
        {"friendly game", [](MutableValue& row) { row["game_type"] = Value("GT_VS_FRIEND"); }, 0},
        {"friendly import", [](MutableValue& row) { row["import_data"] = Value::map({{"game_type", Value("GT_VS_FRIEND")}}); }, 0},
        {"other source", [](MutableValue& row) { row["source"] = Value("fealt-snapshot"); }, 0},
        {"tied", [](MutableValue& row) { row["result"] = Value("TIED"); }, 0},
        {"no own mask", [](MutableValue& row) { row.erase("own_mask"); }, 0},
        {"no class", [](MutableValue& row) { row.erase("own_class"); }, 0},
        {"no archetype id", [](MutableValue& row) { row.erase("own_archetype_id"); }, 0},
        {"provisional archetype",
         [](MutableValue& row) {
             row.erase("own_archetype_id");
             row["local_classification"] = Value::map({{"own", Value::map({{"name", Value("Zoo Warlock")},
                                                                           {"kind", Value("provisional")}})}});
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MutableValue row = own_row(1);
        c.edit(row);
        const Value profile = player_profile(own, Value::list({freeze(std::move(row))}), profile_context());
        EXPECT_EQ(profile["games"], Value(c.games));
        EXPECT_EQ(profile["is_self"], Value(true));
        // Source and notice stay those of local history even when the edited row does not count;
        // they follow from the account, not from the rows.
        EXPECT_EQ(profile["data_source"], Value("local_history"));
        EXPECT_EQ(profile_notice(profile), NOTICE_LOCAL_HISTORY);
    }
    // The own flag without the current user's id is not the own account.
    ProfileContext other = profile_context();
    // The player and the row are those of the counted case; only the current user differs, so the
    // is_self flag in the entry cannot decide by itself.
    other.current_user = Value("2002");
    const Value stranger = player_profile(own, Value::list({freeze(own_row(1))}), other);
    EXPECT_EQ(stranger["is_self"], Value(false));
    EXPECT_EQ(stranger["available"], Value(false));
}

// Follows one player through the possible sources: a publication goes before evidence, an empty
// publication still hides the evidence, an unfealted player shows only the summary, and without
// publication or rows the summary is left.
TEST(FealtProfile, PublicationSummaryAndNotices) {
    // Only the first two decks survive, and they join by name. The others have universe 8 against
    // the context's 7, no name, a negative count or no games. A deck without a
    // card_universe_version is accepted, as the second one shows.
    const Value published = profile_json(R"([
        {"name": "Zoo Warlock", "class_name": "WARLOCK", "own_mask": "0c", "wins": 12, "losses": 8,
         "card_universe_version": 7,
         "matchups": [{"name": "Aggro Hunter", "class": "HUNTER", "wins": 3, "losses": 1},
                      {"name": "Unknown", "class": "", "wins": 5, "losses": 0},
                      {"name": "Big Priest", "class": "PRIEST", "wins": "x", "losses": 0},
                      {"name": "Tempo Mage", "class": "MAGE", "wins": 2}]},
        {"name": "zoo warlock", "class_name": "", "own_mask": "c0", "wins": 1, "losses": 1},
        {"name": "Other Universe", "wins": 4, "losses": 1, "card_universe_version": 8},
        {"class_name": "MAGE", "wins": 4, "losses": 1},
        {"name": "Negative", "wins": -1, "losses": 3},
        {"name": "Empty", "wins": 0, "losses": 0}])");
    // A null decks pointer leaves published_decks out altogether, which is a different case from a
    // present but empty list. The second summary has a blank name and must not become a deck.
    const auto player = [&](const char* status, const Value* decks) {
        MutableValue entry = thaw(profile_fealted_player());
        entry["status"] = Value(status);
        entry["archetypes"] = profile_json(R"([{"name": "Summary Deck", "class_name": "MAGE", "games": 30,
                                               "winrate": 0.58}, {"name": "  "}])");
        if (decks != nullptr) entry["published_decks"] = *decks;
        return freeze(std::move(entry));
    };
    // A row that would count by itself, passed along to show that it is not used when a
    // publication exists or the player is not fealted.
    const Value evidence = Value::list({freeze(profile_row(1))});

    const Value fealted = player_profile(player("accepted", &published), evidence, profile_context());
    EXPECT_EQ(fealted["data_source"], Value("publication"));
    EXPECT_EQ(profile_notice(fealted), NOTICE_PUBLISHED);
    ASSERT_EQ(profile_names(fealted["decks"]), std::vector<std::string>{"Zoo Warlock"});
    const Value& deck = fealted["decks"].at(0);
    // The two spellings add up to 13 wins and 9 losses. The mask stays "0c", which has 20 games
    // against 2 for "c0".
    EXPECT_EQ(deck["games"], Value(22));
    EXPECT_EQ(deck["class_name"], Value("WARLOCK"));
    EXPECT_EQ(deck["own_mask"], Value("0c"));
    // Equal scores of 1.0: the higher win rate first.
    EXPECT_EQ(profile_names(deck["matchups"]), (std::vector<std::string>{"Tempo Mage", "Aggro Hunter"}));

    const Value empty_list = Value::list({});
    // The empty list counts as a publication, so the evidence row does not fill the gap and the
    // notice tells that nothing was in it.
    const Value empty = player_profile(player("accepted", &empty_list), evidence, profile_context());
    EXPECT_EQ(empty["decks"].size(), 0U);
    EXPECT_EQ(profile_notice(empty), NOTICE_EMPTY_PUBLICATION);

    // The entry still carries published decks, but with the status "unfealted" neither they nor
    // the evidence may show.
    const Value stranger = player_profile(player("unfealted", &published), evidence, profile_context());
    EXPECT_EQ(stranger["available"], Value(false));
    EXPECT_EQ(stranger["data_source"], Value("public_summary"));
    EXPECT_EQ(profile_names(stranger["decks"]), std::vector<std::string>{"Summary Deck"});
    EXPECT_EQ(profile_notice(stranger), NOTICE_NOT_FEALTED);
    // The summary ranks and qualifies the deck; its own win rate stays null.
    const Value preview = profile_preview(stranger);
    ASSERT_EQ(preview.size(), 1U);
    EXPECT_EQ(preview.at(0), profile_json(R"({"name": "Summary Deck", "class_name": "MAGE", "games": 30,
                                             "winrate": 0.58})"));
    EXPECT_EQ(stranger["decks"].at(0)["winrate"], Value());

    const Value summary_only = player_profile(player("accepted", nullptr), Value(), profile_context());
    EXPECT_EQ(profile_notice(summary_only), NOTICE_PUBLIC_SUMMARY);

    // Nothing raises on content: odd entries, rows, decks and summaries.
    const Value odd_rows = profile_json(R"([5, "x", null, {"author_id": "p1"}, {"author_id": "p1", "format": "Standard",
        "played_at_utc": 12, "wins": 1, "losses": 0, "deck": "Zoo", "id": "z"}])");
    // The result is discarded, as only the absence of an exception matters; the player here is not
    // even an object.
    EXPECT_NO_THROW((void)player_profile(Value(5), odd_rows, profile_context()));
    MutableValue odd = thaw(player("accepted", nullptr));
    odd["archetypes"] = profile_json(R"([3, {"name": 7}, {"name": "A", "games": "many", "winrate": "high"}])");
    odd["published_decks"] = profile_json(R"([1, {"name": "B", "wins": true, "losses": 2},
        {"name": "C", "wins": 2, "losses": 1, "own_mask": 4, "matchups": [3, {"name": 5}]}])");
    const Value odd_profile = player_profile(freeze(std::move(odd)), odd_rows, profile_context());
    // Entry 1 is not a deck and B has a boolean for its wins, so both go. C stays with its 2-1
    // record, although its mask and its matchups cannot be read.
    EXPECT_EQ(profile_names(odd_profile["decks"]), std::vector<std::string>{"C"});
    // A players argument that is not a list gives no profiles instead of an error.
    EXPECT_EQ(directory_profiles(Value("x"), odd_rows, Value(3), profile_context()).size(), 0U);
}

// The player member must be exactly what with_current_rank gives, whether the entry passed in was
// raw or already projected.
TEST(FealtProfile, ThePlayerOfAProfileCarriesItsCurrentRank) {
    // An hour before now. It is written into the texts as an integer and once with ".0", so both
    // number forms of rank_at are covered.
    const double month = PROFILE_NOW - 3600;
    // Entries whose rank members read (or do not read) as their current rank.
    const std::vector<std::string> entries = {
        R"({"id": "p1", "status": "accepted", "rank_league": "LEGEND", "legend_rank": 12, "rank_level": null,
            "rank_at": )" + std::to_string(static_cast<std::int64_t>(month)) + R"(, "rank_region": "EU",
            "rank_display_source": "observed", "archetypes": []})",
        R"({"id": "p1", "rank_league": "LEGEND", "legend_rank": 12, "rank_at": )" +
            std::to_string(static_cast<std::int64_t>(month)) + R"(.0, "rank_region": "EU",
            "rank_display_source": "observed", "rank_level": null, "region_ranks": {"EU": {"rank_league": "LEGEND",
            "legend_rank": 12, "rank_at": )" + std::to_string(static_cast<std::int64_t>(month)) + R"(}}})",
        R"({"id": "p1", "rank_league": "GOLD", "rank_level": 3, "legend_rank": null, "rank_at": 5,
            "rank_region": "US", "rank_display_source": "observed"})",
        R"({"id": "p1", "rank_league": "diamond", "rank_level": 4, "rank_at": )" +
            std::to_string(static_cast<std::int64_t>(month)) + R"(})",
        R"({"id": "p1", "legend_rank": -0.0, "rank_league": "LEGEND"})",
    };
    for (const std::string& text : entries) {
        const Value entry = parse_json(text);
        // Feeding the projected entry in again checks that the second pass is handled like the
        // first, as callers may hold either form.
        const Value projected = contract::with_current_rank(entry, PROFILE_NOW);
        for (const Value& player : {entry, projected}) {
            const Value profile = player_profile(player, Value(), profile_context());
            // Comparing text also catches a changed member order or number form, not just changed
            // values.
            EXPECT_EQ(write_json(profile["player"]), write_json(contract::with_current_rank(player, PROFILE_NOW)))
                << text;
        }
    }
}

// A directory reads its rows with what it learnt from rows before: masks,
// names and the timeline's patches. Rows that share a mask text (the same
// string or an equal copy) or a name (spelt with other blanks or case) but
// differ in time, player or patch still count by their own reading, and each
// profile is the one its player gets alone.
TEST(FealtProfile, DirectoryRowsSharingTextsCountByTheirOwnReading) {
    // A content patch half an hour ago changed card position 1 (mask "0c").
    const Value timeline = Value::map({
        {"bootstrap", Value::map({{"effective_at", Value(profile_iso(PROFILE_NOW - 30 * 86400))}})},
        {"patches", Value::list({Value::map({{"effective_at", Value(profile_iso(PROFILE_NOW - 1800))},
                                              {"patch_type", Value("content")},
                                              {"changed_positions", Value::list({Value(1)})}}),
                                  Value::map({{"effective_at", Value(profile_iso(PROFILE_NOW - 900))},
                                              {"patch_type", Value("ban")},
                                              {"affected_positions", Value::list({Value(3)})}})})},
    });
    // One Value named by several rows of the plan, next to rows that build an equal text anew, so
    // both ways of meeting a known mask are covered.
    const Value shared_mask("0c");
    // "g" is not a hex digit, so this mask cannot be read.
    const Value broken_mask("0g");
    // age is in seconds before PROFILE_NOW and decides on which side of the two patches (1800 and
    // 900) a row falls. mask is a Value so that rows can share one. Losses are derived as 1 -
    // wins, so wins must be 0 or 1.
    struct Row {
        const char* author;
        double age;
        Value mask;
        const char* deck;
        const char* opponent;
        int wins;
    };
    const std::vector<Row> plan{
        // p1: the changed card before the patch (invalidated), then after it.
        {"p1", 3600, shared_mask, "Zoo Warlock", "Control Priest", 1},
        {"p1", 600, Value(std::string("0c")), "  Zoo Warlock ", "control priest", 1},
        // p2: the same mask object after the patch, the banned card
        // (position 3: "c0") before it, another card (position 7) after it.
        {"p2", 600, shared_mask, "ZOO WARLOCK", " Control Priest", 0},
        {"p2", 3600, Value("c0"), "zoo warlock", "Aggro Hunter", 1},
        {"p2", 60, Value("00c0"), "Zoo Warlock", "Aggro Hunter", 1},
        {"p2", 60, shared_mask, " Unidentified Deck ", "Aggro Hunter", 1},
        // p3: equal results under two names: the folded name decides.
        {"p3", 600, Value("03"), "beta Rogue", "unknown", 1},
        {"p3", 600, Value("03"), "Alpha Rogue", "Unidentified deck", 1},
        // p4: a mask that does not read skips each row naming it.
        {"p4", 600, broken_mask, "Zoo Warlock", "Aggro Hunter", 1},
        {"p4", 300, broken_mask, "Zoo Warlock", "Aggro Hunter", 1},
        {"p4", 200, Value("0g"), "Zoo Warlock", "Aggro Hunter", 1},
        {"p4", 100, shared_mask, "Zoo Warlock", "Aggro Hunter", 1},
    };
    Value::Items rows;
    // Each player's rows in the order they have in the full list; the single-player call needs the
    // same order to give the same spelling of names.
    std::map<std::string, Value::Items> rows_of;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        MutableValue row = profile_row(static_cast<int>(i));
        row["author_id"] = Value(plan[i].author);
        row["played_at_utc"] = Value(profile_iso(PROFILE_NOW - plan[i].age));
        row["own_mask"] = plan[i].mask;
        row["deck"] = Value(plan[i].deck);
        row["opponent"] = Value(plan[i].opponent);
        row["wins"] = Value(plan[i].wins);
        row["losses"] = Value(1 - plan[i].wins);
        rows.push_back(freeze(std::move(row)));
        rows_of[plan[i].author].push_back(rows.back());
    }
    Value::Items players;
    for (const char* id : {"p1", "p2", "p3", "p4"}) {
        MutableValue player = thaw(profile_fealted_player());
        player["id"] = Value(id);
        players.push_back(freeze(std::move(player)));
    }
    const ProfileContext context = profile_context(timeline);
    // All players in one call with one timeline, with a null in the place of the user's own rows.
    const auto profiles = directory_profiles(Value::list(players), Value::list(rows), Value(), context);
    for (const Value& player : players) {
        const std::string& id = player["id"].as_string();
        SCOPED_TRACE(id);
        // The main check: what was learnt from another player's rows may not show in this profile,
        // down to the order of its members.
        EXPECT_EQ(write_json(profiles.at(id)), write_json(player_profile(player, Value::list(rows_of[id]), context)));
    }

    // Of the two rows only the one 600 seconds old counts, being later than the content patch. Its
    // deck name loses its blanks, and the opponent keeps this row's lower-case spelling, not that
    // of the invalidated row.
    const Value& first = profiles.at("p1")["decks"].at(0);
    EXPECT_EQ(first["name"], Value("Zoo Warlock"));
    EXPECT_EQ(first["games"], Value(1));
    EXPECT_EQ(first["own_mask"], Value("0c"));
    EXPECT_EQ(profile_names(first["matchups"]), std::vector<std::string>{"control priest"});

    const Value& second = profiles.at("p2")["decks"].at(0);
    EXPECT_EQ(second["name"], Value("ZOO WARLOCK"));
    // The row with "c0" is 3600 seconds old and falls to the ban at 900, and the unidentified deck
    // never counts. That leaves one loss with "0c" and one win with "00c0".
    EXPECT_EQ(second["games"], Value(2));
    EXPECT_EQ(second["wins"], Value(1));
    std::vector<std::string> masks;
    for (const Value& variant : second["variants"].items()) masks.push_back(variant["own_mask"].as_string());
    // The win scores 0.5 and goes first. In "00c0" the second byte is set, bits 14 and 15, which
    // is position 7 and so not the banned position 3.
    EXPECT_EQ(masks, (std::vector<std::string>{"00c0", "0c"}));
    EXPECT_EQ(profile_names(second["matchups"]), (std::vector<std::string>{"Aggro Hunter", "Control Priest"}));

    EXPECT_EQ(profile_names(profiles.at("p3")["decks"]), (std::vector<std::string>{"Alpha Rogue", "beta Rogue"}));
    // Neither "unknown" nor "Unidentified deck" names an opponent, so the game counts but no
    // matchup arises.
    EXPECT_EQ(profiles.at("p3")["decks"].at(0)["matchups"], Value::list({}));
    // Three rows carry the unreadable mask, two by the shared Value and one by an equal text; only
    // the row with "0c" remains.
    EXPECT_EQ(profiles.at("p4")["games"], Value(1));
}

// Players meeting one opponent: equal results give equal matchups, and a
// name written otherwise, another class or other results stay their own.
TEST(FealtProfile, DirectoryMatchupsKeepTheirOwnNamesClassesAndResults) {
    // One row per player, so each profile holds a single matchup that can be written out in full.
    // wins is 0 or 1, as losses are 1 - wins.
    struct Row {
        const char* author;
        const char* opponent;
        const char* opponent_class;
        int wins;
    };
    // p1 and p2 are alike; each later row changes one thing against them: the case of the name,
    // the class, the result, or a blank class. A matchup reused by opponent name alone would give
    // one of these players another's values.
    const std::vector<Row> plan{
        {"p1", "Control Priest", "PRIEST", 1}, {"p2", "Control Priest", "PRIEST", 1},
        {"p3", "control priest", "PRIEST", 1}, {"p4", "Control Priest", "MAGE", 1},
        {"p5", "Control Priest", "PRIEST", 0}, {"p6", "Control Priest", "", 1},
    };
    Value::Items rows;
    Value::Items players;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        MutableValue row = profile_row(static_cast<int>(i));
        row["author_id"] = Value(plan[i].author);
        row["opponent"] = Value(plan[i].opponent);
        row["opponent_class"] = Value(plan[i].opponent_class);
        row["wins"] = Value(plan[i].wins);
        row["losses"] = Value(1 - plan[i].wins);
        rows.push_back(freeze(std::move(row)));
        MutableValue player = thaw(profile_fealted_player());
        player["id"] = Value(plan[i].author);
        players.push_back(freeze(std::move(player)));
    }
    const ProfileContext context = profile_context();
    const auto profiles = directory_profiles(Value::list(players), Value::list(rows), Value(), context);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(plan[i].author);
        const Value& profile = profiles.at(plan[i].author);
        // players and rows were filled in the same loop, so index i is the same player in both.
        EXPECT_EQ(write_json(profile), write_json(player_profile(players[i], Value::list({rows[i]}), context)));
        const Value& deck = profile["decks"].at(0);
        // The members stand in output order because the check compares text. The winrate is a
        // double, since one game gives exactly 0.0 or 1.0.
        const Value expected = Value::map({{"name", Value(plan[i].opponent)},
                                           {"class_name", Value(plan[i].opponent_class)},
                                           {"wins", Value(plan[i].wins)},
                                           {"losses", Value(1 - plan[i].wins)},
                                           {"games", Value(1)},
                                           {"winrate", Value(static_cast<double>(plan[i].wins))}});
        EXPECT_EQ(write_json(deck["matchups"]), write_json(Value::list({expected})));
        // With one row the only variant holds the same game as the deck, so its matchup must be
        // identical.
        EXPECT_EQ(write_json(deck["variants"].at(0)["matchups"]), write_json(Value::list({expected})));
    }
}

// Applies the rules to the generated sample, where the expected numbers are counted from its own
// rows instead of being written down.
TEST(FealtProfile, SampleDirectoryProfiles) {
    const test::FealtSample& sample = test::fealt_sample();
    const auto profiles = directory_profiles(sample.entries, sample.rows, sample.own_rows, sample.context);
    // One profile for each entry: equal sizes mean no entry was dropped and no id was met twice.
    ASSERT_EQ(profiles.size(), sample.entries.size());
    // Rows per author, the expected game count for players whose profile rests on evidence.
    std::map<std::string, std::int64_t> authored;
    for (const Value& row : sample.rows.items()) authored[row["author_id"].as_string()] += 1;
    // Pointers into the list held by sample, which stays alive for the whole test, so no entries
    // are copied.
    std::map<std::string, const Value*> entry_of;
    for (const Value& entry : sample.entries.items()) entry_of[entry["id"].as_string()] = &entry;
    std::size_t publishing = 0;
    for (const std::string& id : sample.fealted_ids) {
        SCOPED_TRACE(id);
        const Value& profile = profiles.at(id);
        EXPECT_EQ(profile["available"], Value(true));
        if (profile["data_source"] == Value("publication")) {
            ++publishing;
            // The publication replaces the player's evidence and summaries:
            // the profile is the one made without any rows.
            ASSERT_GT(authored.at(id), 0);
            // The ASSERT before it shows that the player does have rows, so leaving them out here
            // and getting the same text proves they were ignored.
            EXPECT_EQ(write_json(profile), write_json(player_profile(*entry_of.at(id), Value(), sample.context)));
            continue;
        }
        // Every sample row lies in the window, outside the banned card, and counts.
        EXPECT_EQ(profile["data_source"], Value("rolling_evidence"));
        EXPECT_EQ(profile["games"], Value(authored.at(id)));
    }
    // Integer division: the sample must let half of the fealted players publish, rounded down.
    // This also shows that both branches of the loop were taken when there are at least two.
    EXPECT_EQ(publishing, sample.fealted_ids.size() / 2);
    const Value& own = profiles.at(test::FEALT_SAMPLE_USER);
    EXPECT_EQ(own["is_self"], Value(true));
    // Records from before the timeline's bootstrap, repeated game keys and
    // unreadable wins do not count.
    EXPECT_GT(own["games"].as_int(), 0);
    // Strictly fewer than the rows given, so at least one of the exclusions was at work; the check
    // above rules out that all were.
    EXPECT_LT(own["games"].as_int(), static_cast<std::int64_t>(sample.own_rows.size()));
    // The player of a profile carries the current-season rank.
    EXPECT_EQ(own["player"], contract::with_current_rank(sample.entries.at(sample.entries.size() - 1), PROFILE_NOW));
    const Value& stranger = profiles.at(sample.entries.at(0)["id"].as_string());
    EXPECT_EQ(stranger["player"], contract::with_current_rank(sample.entries.at(0), PROFILE_NOW));
    EXPECT_EQ(stranger["available"], Value(false));
    EXPECT_EQ(stranger["games"], Value(0));
}

// The whole output over both sample directories, members in their order:
// profiles, the prepared directory and the decorated players, as JSON text.
TEST(FealtProfile, SampleDirectoriesGiveTheirKnownOutput) {
    // The digests cover the complete text, so any change of a value, member order, number form or
    // of the sample itself alters them. They show that something changed but not where; the tests
    // above help to find it.
    const struct {
        bool large;
        const char* digest;
    } cases[] = {
        {false, "eaf7f55d0a7c16d5ad6e7adf828cbc43b66e55d60a450bf7ce40c2598f5269f2"},
        {true, "f60e888064802068182ef06027b2f3ef4f247b31a5730bfe91ad9698535cb534"},
    };
    for (const auto& c : cases) {
        const test::FealtSample& sample = test::fealt_sample(c.large);
        auto profiles = directory_profiles(sample.entries, sample.rows, sample.own_rows, sample.context);
        // Copied before the profiles are moved into the model in the next step; afterwards
        // profiles may no longer be read. The order of iteration becomes the order of members in
        // the digest.
        std::vector<Value::Entry> by_id(profiles.begin(), profiles.end());
        const FealtDirectoryModel model = prepare_fealt_directory(sample.entries, std::move(profiles), sample.context);
        // Profiles first, then the players as the prepared directory decorated them, so one digest
        // covers both stages.
        const Value whole = Value::list({Value::map(std::move(by_id)), Value::list(*model.players)});
        EXPECT_EQ(sha256_hex(write_json(whole, JsonFormat::compact())), c.digest) << (c.large ? "large" : "small");
    }
}

}  // namespace
}  // namespace lorvane::fealt
