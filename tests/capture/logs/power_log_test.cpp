/*
 * Holds the library's decoder to three measures: events written out by hand, the RE2 reference,
 * and counts taken from the log text by plain searches. Lines come from a fixture, from hand-made
 * edge cases, from recorded logs and from random mutations of those logs. The decoder returns a
 * pointer and the reference returns a value, so contents are compared after dereferencing.
 * Comparing the pointers themselves checks that common results are one shared event. Further tests
 * decode from several threads and decode very long lines.
 */
#include "capture/logs/power_log.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture/logs/log_files.h"
#include "capture/logs/power_log_reference.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

using test::real_power_logs;
using test::split_lines;

// Says which shared event a result must be, by pointer and not just by content. For fresh, the
// result must be neither the empty nor the ignored event.
enum class Shared { fresh, empty, ignored, setup };

struct TableCase {
    int line;
    PowerLogEvent expected;
    Shared shared = Shared::fresh;
};

// Fields are id, player, name, card and zone. A hidden entity's name contains brackets of its own,
// because the name runs on to the id and zone fields and does not stop at the first "]".
const EntityObservation FIREBALL{20, 1, "Fireball", "CS2_029", "HAND"};
const EntityObservation UNKNOWN_12{12, 2, "UNKNOWN ENTITY [cardType=INVALID]", "", "HAND"};
const EntityObservation UNKNOWN_33{33, 2, "UNKNOWN ENTITY [cardType=INVALID]", "", "DECK"};
const EntityObservation JAINA{64, 2, "Jaina Proudmoore", "HERO_08", "PLAY"};

TEST(PowerLog, DecodesEveryKindOfLine) {
    const std::string bytes = lorvane::test::read_file(lorvane::test::test_fixture("power-lines.log"));
    const auto lines = split_lines(bytes);
    // The cases below pick lines by their 1-based number, so a line added to or removed from the
    // fixture would shift every later case.
    ASSERT_EQ(lines.size(), 36U);

    const std::vector<TableCase> cases = {
        {1, {.time_text = "20:16:40", .created_game = true}},
        {2, {.created_game = true}},
        {3, {.ignored = true}, Shared::ignored},
        {4,
         {.tag = PowerTag{"PLAYSTATE", "WON"},
          .result = PlayResult{"Alice#1234", "WON"},
          .tag_target = "Alice#1234"}},
        {5, {.tag = PowerTag{"PLAYSTATE", "WON"}, .tag_target = "Alice#1234"}},
        {6, {.tag = PowerTag{"PLAYSTATE", "CONCEDED"}, .tag_target = "Alice#1234"}},
        {7, {.tag = PowerTag{"ZONE", "DECK"}}, Shared::setup},
        {8, {.tag = PowerTag{"ZONE", "SETASIDE"}}},
        {9, {.tag = PowerTag{"ZONE", "DECK"}, .entity = UNKNOWN_12, .tag_target = "12", .hidden_entity = 12}},
        {10, {.entity = UNKNOWN_33, .reveal = CardReveal{33, 2, "EX1_001"}}},
        {11, {.created_entity = 4, .created_card_id = "HERO_08"}},
        {12, {.created_card_id = "CS2_029", .entity = FIREBALL, .updated_entity = 20}},
        {13,
         {.entity = FIREBALL,
          .block_start = "POWER",
          .block_source = BlockSource{20, "CS2_029", "TAG_NOT_SET"},
          .block_target = 64}},
        {14, {.block_end = true}},
        {15, {.override_history = true, .metadata = MetadataBegin{"OVERRIDE_HISTORY"}}},
        {16, {.metadata = MetadataBegin{"TARGET"}}},
        {17, {.entity = JAINA, .metadata = MetadataEntity{64, "HERO_08", 2}}},
        {18, {.choice = ChoiceBegin{1, "Alice#1234", "MULLIGAN"}}},
        {19, {.choice = ChoiceOption{2, 20}}},
        {20, {.choice = ChoiceSource{1}}},
        {21, {.choice = ChoiceClosed{}}},
        {22, {.ignored = true}, Shared::ignored},
        {23, {.choice = ChoiceBegin{1, "Alice#1234", "MULLIGAN"}}},
        {24, {.player_entity = PlayerEntity{2, 1}}},
        {25, {.game_entity = 1}},
        {26, {.game_type = "GT_RANKED"}},
        {27, {.format_type = "FT_STANDARD"}},
        {28, {.player = PowerPlayer{1, "Alice#1234"}}},
        {29, {.running = true, .tag = PowerTag{"STATE", "RUNNING"}, .tag_target = "GameEntity"}},
        {30, {.shuffled_player = 2}},
        {31, {.subspell_source = 20}},
        {32, {.changed_entity = 20, .entity = FIREBALL, .changed_card_id = "CS2_032"}},
        {33,
         {.tag = PowerTag{"ZONE", "PLAY"},
          .entity = FIREBALL,
          .tag_target = "[entityName=Fireball id=20 zone=HAND zonePos=3 cardId=CS2_029 player=1]"}},
        {34, {}, Shared::empty},
        {35, {}, Shared::empty},
        {36, {}, Shared::empty},
    };
    ASSERT_EQ(cases.size(), lines.size());
    for (const auto& c : cases) {
        const std::string_view line = lines[static_cast<std::size_t>(c.line - 1)];
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + std::string(line));
        const auto event = decode_power_line(line);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(*event, c.expected);
        EXPECT_EQ(reference::decode_power_line(line), c.expected);
        switch (c.shared) {
            case Shared::empty:
                EXPECT_EQ(event, PowerLogEvent::empty());
                break;
            case Shared::ignored:
                EXPECT_EQ(event, PowerLogEvent::ignored_event());
                break;
            case Shared::setup:
                // The lookup by name and value must return the very object that the decoder handed
                // out, not an equal copy.
                EXPECT_EQ(event, PowerLogEvent::setup_tag(c.expected.tag->name, c.expected.tag->value));
                break;
            case Shared::fresh:
                EXPECT_NE(event, PowerLogEvent::empty());
                EXPECT_NE(event, PowerLogEvent::ignored_event());
                break;
        }
    }
}

TEST(PowerLog, CommonSetupTagsAreSharedEvents) {
    int count = 0;
    // All 3 x 7 = 21 pairs are shared, including ones that pair a tag with another tag's value,
    // such as CONTROLLER with HERO, because name and value are matched independently.
    for (std::string tag : {"ZONE", "CONTROLLER", "CARDTYPE"}) {
        for (std::string value : {"DECK", "PLAY", "HAND", "1", "2", "HERO", "MINION"}) {
            const std::string line = "D 20:16:43.0000000 GameState.DebugPrintPower() -         tag=" + tag + " value=" + value;
            const auto shared = PowerLogEvent::setup_tag(tag, value);
            ASSERT_NE(shared, nullptr) << line;
            EXPECT_EQ(*shared, (PowerLogEvent{.tag = PowerTag{tag, value}})) << line;
            EXPECT_EQ(decode_power_line(line), shared) << line;
            // Trailing white space is outside the tag's value and must not cost the line its
            // shared event.
            EXPECT_EQ(decode_power_line(line + " \t"), shared) << line;
            ++count;
        }
    }
    EXPECT_EQ(count, 21);
    EXPECT_EQ(PowerLogEvent::setup_tag("ZONE", "SETASIDE"), nullptr);
    EXPECT_EQ(PowerLogEvent::setup_tag("ENTITY_ID", "1"), nullptr);
    EXPECT_EQ(*PowerLogEvent::empty(), PowerLogEvent{});
    EXPECT_EQ(*PowerLogEvent::ignored_event(), PowerLogEvent{.ignored = true});
}

// Lines a straightforward scanner gets wrong: lazy parts that must stop at
// LF, later starts, overflowing numbers, streams with "_" in their name.
TEST(PowerLog, TrickyLinesEqualTheReference) {
    // This stream passes the stream filter, so what is appended reaches the later steps.
    const std::string p = "D 20:16:42.0000000 GameState.DebugPrintPower() -     ";
    // Two traces show the idea. "Entity=a\nb tag=ZONE" yields no tag, since the target cannot
    // cross the LF, but with a second "TAG_CHANGE Entity=b" after the LF the search starts again
    // there and the target is b. "GameType=GT_ ... GameType=GT_X" skips the first marker, which
    // has nothing after GT_, and gives GT_X.
    const std::vector<std::string> lines = {
        p + "TAG_CHANGE Entity=a\nb tag=ZONE value=PLAY",
        p + "TAG_CHANGE Entity=a\nTAG_CHANGE Entity=b tag=ZONE value=PLAY",
        p + "TAG_CHANGE Entity=x tag=PLAYSTATE value=LOST\t\n ",
        p + "TAG_CHANGE Entity=\nTAG_CHANGE Entity=Bob tag=PLAYSTATE value=TIED",
        p + "TAG_CHANGE Entity= tag=PLAYSTATE value=WON",
        p + "TAG_CHANGE Entity=  tag=X value=1 tag=Y value=2",
        p + "TAG_CHANGE Entity=A tag= value=1 tag=B value=\t2",
        p + "[entityName=A id=1 zone=HAND cardId=X player=1]",
        p + "[entityName=A id=1 zone=HAND cardId=X\nplayer=1] [entityName=B id=2 zone=PLAY cardId=Y player=2]",
        p + "[entityName=A\n[entityName=B id=2 zone=PLAY cardId=Y\tZ player=2]",
        p + "[entityName=A id=1 zone=HAND cardId=cardId=X player=1]",
        p + "[entityName=A id=1 zone=HAND cardId=X player=1] id=2 zone=DECK cardId=Y player=9]",
        p + "[entityName=A id=x id=3 zone=_ zonePos=0 cardId= player=99999999999999999999]",
        p + "[entityName= id=1 zone=A cardId=Q\nR player=4]",
        p + "SHOW_ENTITY - Updating Entity=[x player=2]\n CardID=AB",
        p + "SHOW_ENTITY - Updating Entity=[x player=2]\tCardID=AB id=7",
        p + "SHOW_ENTITY - Updating Entity=[xplayer=2] CardID=AB id=7",
        p + "SHOW_ENTITY - Updating Entity= 55 CardID=AB",
        p + "SHOW_ENTITY - Updating Entity=55 CardID=AB",
        p + "SHOW_ENTITY - Updating Entity=55\n CardID=AB",
        p + "SHOW_ENTITY - Updating 55\nCardID= CardID=",
        p + "FULL_ENTITY - Updating Entity= CardID=X",
        p + "SHOW_ENTITY - Updating Entity=[a id=4\nb] CardID=X",
        p + "FULL_ENTITY - Updating id=4\n CardID=X",
        p + "FULL_ENTITY - Updating Entity=  CardID=X",
        p + "FULL_ENTITY - Updating xid=4 CardID=",
        p + "FULL_ENTITY - Creating ID=5",
        p + "FULL_ENTITY - Creating ID= FULL_ENTITY - Creating ID=6 CardID=Z",
        p + "CHANGE_ENTITY - Updating Entity=7 CardID=X",
        p + "CHANGE_ENTITYid=7 Entity=8 CardID=X",
        p + "CHANGE_ENTITY - Entity=8 id=7 CardID=X",
        p + "CHANGE_ENTITY id=7\nCardID=X",
        p + "CHANGE_ENTITY id=7\nCHANGE_ENTITY Entity=9 CardID=X",
        p + "HIDE_ENTITY - Entity=[id=x\n HIDE_ENTITY - 12 tag=ZONE value=DECK",
        p + "HIDE_ENTITY - [a HIDE_ENTITY - [b id=5] xtag=A value=B tag=C value=D",
        p + "HIDE_ENTITY - [a\nHIDE_ENTITY - [b id=5] tag=C value=D",
        p + "HIDE_ENTITY - Entity=13 TAG_CHANGE Entity=Q tag=ZONE value=PLAY",
        p + "BLOCK_START BlockType=ATTACK Entity=[a\nb] Entity=77 Target=[x id=5]",
        p + "BLOCK_START BlockType=ATTACK Entity=[cardId=X] Target=99999999999999999999",
        p + "BLOCK_START BlockType=ATTACK Entity=[id=99999999999999999999 cardId=X]",
        p + "BLOCK_START BlockType=ATTACK Entity=99999999999999999999 TriggerKeyword=DEATHRATTLE",
        p + "BLOCK_START BlockType=ATTACK Entity=[ Entity=[ id=2 cardId=Y] Target=7",
        p + "BLOCK_START BlockType=TRIGGER Entity=[name=U [cardType=INVALID] id=8 cardId= player=2] Target=[x [cardType=A] id=4]",
        p + "BLOCK_START BlockType=TRIGGER Entity=[name=U [cardType=INVALID] id=8\n cardId= player=2] Target=0",
        p + "BLOCK_START BlockType=TRIGGER Entity=[name=U [cardType=INVALID\n] id=8] Entity=[ [cardType=] id=9]",
        p + "BLOCK_START BlockType=TRIGGER Entity=[a] [cardType=B] id=3] Target=[cardType=C] id=5 [cardType=D]] id=6]",
        p + "BLOCK_START BlockType=TRIGGER Entity=[[cardType=X]] Target=[[cardType=Y] [cardType=Z] id=2]",
        p + "- \ttag=ZONE value=\tDECK\t",
        p + "x -tag=ZONE value=DECK y - tag=CONTROLLER value=2",
        p + "Info[0] id=4 cardId= player=7 [entityName=A id=4 zone=PLAY cardId=C player=7]",
        p + "Info[0] id=99999999999999999999 SUB_SPELL_START Source=[id=3",
        p + "SUB_SPELL_START Source=0",
        p + "Player EntityID=2 PlayerID=99999999999999999999 GameEntity EntityID=1",
        p + "PlayerID=1, PlayerName=\nPlayerID=2, PlayerName=B ",
        p + "PlayerID=1, PlayerName=   ",
        p + "SHUFFLE_DECK PlayerID=0",
        p + "SHUFFLE_DECK PlayerID=9223372036854775807",
        p + "SHUFFLE_DECK PlayerID=9223372036854775808",
        p + "FULL_ENTITY - Creating ID=0009223372036854775807 CardID=X",
        "D 20:16:43.0000000 Foo_Bar.Print() -   tag=ZONE value=DECK",
        "D 20:16:43.0000000 X.SUB_SPELL_START - Source=4",
        "D 20:16:43.0000000 X.BLOCK_END -  CREATE_GAME",
        "D 20:16:43.0000000 X.HIDE_ENTITY - 17",
        "D 20:16:43.0000000 GameState.DebugPrintGame() - GameType=GT_ FormatType=FT_WILD GameType=GT_X",
        "D 20:16:43.0000000 GameState.DebugPrintEntityChoices() -   Source=[id=x] id=12",
        "D 20:16:43.0000000 GameState.DebugPrintChoices() - id=99999999999999999999 Player=A ChoiceType=B Entities[1]=id=2",
        "D 20:16:43. GameState.DebugPrintPower() - CREATE_GAME",
        "x 20:16:43.0 GameState.DebugPrintPower() - CREATE_GAME",
        "D 20:16:43.0 PowerTaskList.DebugPrintPower()\t- CREATE_GAME",
        "D 20:16:43.0 GameState.DebugPrintOptions() -tag=ZONE value=DECK",
        std::string("D 20:16:43.0 GameState.DebugPrintPower() - \xff\xfe TAG_CHANGE Entity=\xc3 tag=ZONE value=\xe2\x82"),
    };
    for (const auto& line : lines) {
        EXPECT_EQ(*decode_power_line(line), reference::decode_power_line(line)) << line;
    }
}

// A hidden entity is printed with a nested "[cardType=…]" before its id; the
// block still names that entity.
TEST(PowerLog, BlockEntitiesRunPastANestedCardType) {
    const std::string p = "D 21:38:45.2812434 GameState.DebugPrintPower() -     BLOCK_START BlockType=TRIGGER ";
    struct Case {
        std::string rest;
        std::optional<BlockSource> source;
        std::int64_t target;
    };
    // In the first case the capture runs past "[cardType=INVALID]" to the "]" after player=1, so
    // id=8 is inside it; ending at the nested bracket would give id 0. In the second, the source
    // must stop at its own "]" and not reach for the nested bracket of the target, which gives 31
    // and 12. The last two cases have no Target, and the expected value is then 0, the same as for
    // "Target=0".
    const std::vector<Case> cases = {
        {"Entity=[name=UNKNOWN ENTITY [cardType=INVALID] id=8 zone=SECRET zonePos=0 cardId= player=1] EffectCardId= "
         "EffectIndex=0 Target=0 SubOption=-1 TriggerKeyword=SECRET",
         BlockSource{8, "", "SECRET"}, 0},
        {"Entity=[name=Ice Block id=31 zone=SECRET zonePos=0 cardId=EX1_295 player=2] "
         "Target=[name=UNKNOWN ENTITY [cardType=INVALID] id=12 zone=HAND zonePos=1 cardId= player=1]",
         BlockSource{31, "EX1_295", ""}, 12},
        // With no "]" left for the outer bracket, the nested one ends it.
        {"Entity=[name=UNKNOWN ENTITY [cardType=INVALID] id=8", BlockSource{0, "", ""}, 0},
        // A "[" that is not a card type is read as before.
        {"Entity=[name=A [b] id=8 cardId=X player=1]", BlockSource{0, "", ""}, 0},
    };
    for (const auto& c : cases) {
        const std::string line = p + c.rest;
        SCOPED_TRACE(line);
        const auto event = decode_power_line(line);
        EXPECT_EQ(event->block_source, c.source);
        EXPECT_EQ(event->block_target, c.target);
        EXPECT_EQ(*event, reference::decode_power_line(line));
    }
}

TEST(PowerLog, RealLogsEqualTheReference) {
    // White space is spelled out in both patterns because RE2's \s leaves out the vertical tab.
    const re2::RE2 task_list(R"(^[A-Z] \d\d:\d\d:\d\d\.\d+ PowerTaskList\.[\w.()]*[\t\n\v\f\r ]+-)");
    const re2::RE2 finished(
        R"(GameState\.DebugPrintPower\(\) +- +TAG_CHANGE Entity=.+ tag=PLAYSTATE value=(WON|LOST|TIED)[\t\n\v\f\r ]*$)");
    ASSERT_TRUE(task_list.ok() && finished.ok());
    ASSERT_FALSE(real_power_logs().empty());
    std::size_t all_games = 0;
    std::size_t all_results = 0;
    std::size_t task_lines = 0;
    for (const auto& file : real_power_logs()) {
        SCOPED_TRACE(file.name);
        std::size_t games = 0, creation_lines = 0, results = 0, finished_lines = 0, mismatches = 0;
        for (const std::string_view line : file.lines) {
            const auto event = decode_power_line(line);
            ASSERT_NE(event, nullptr);
            // Every mismatch is counted, but only the first five of a file are printed, so one
            // broad error does not flood the output.
            if (*event != reference::decode_power_line(line) && ++mismatches <= 5) {
                ADD_FAILURE() << line << "\n  decoded:   " << test::describe(*event)
                              << "\n  reference: " << test::describe(reference::decode_power_line(line));
            }
            const re2::StringPiece piece(line.data(), line.size());
            if (re2::RE2::PartialMatch(piece, task_list)) {
                ++task_lines;
                EXPECT_EQ(event, PowerLogEvent::ignored_event()) << line;
            }
            games += event->created_game;
            results += event->result.has_value();
            // This count and the next come from the text without either decoder, so an error that
            // both decoders share would still show up as a wrong total.
            creation_lines += line.find("GameState.DebugPrintPower() - CREATE_GAME") != std::string_view::npos;
            finished_lines += re2::RE2::PartialMatch(piece, finished);
        }
        EXPECT_EQ(mismatches, 0U);
        EXPECT_EQ(games, creation_lines);
        EXPECT_EQ(results, finished_lines);
        all_games += games;
        all_results += results;
    }
    // Without these checks, logs that contain no game, result or task list line would pass, with
    // zero equal to zero.
    EXPECT_GT(all_games, 0U);
    EXPECT_GT(all_results, 0U);
    EXPECT_GT(task_lines, 0U);
}

// The game writes its choices under "GameState.DebugPrintEntityChoices()";
// they are the choice stream as much as "GameState.DebugPrintChoices()".
TEST(PowerLog, RealChoiceLinesAreChoices) {
    const auto& files = real_power_logs();
    const auto file = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.name.starts_with("20457_"); });
    ASSERT_NE(file, files.end());
    std::string_view header;
    std::size_t begins = 0, options = 0, sources = 0;
    for (const std::string_view line : file->lines) {
        // Keeps to the one stream under test, so the counts below cannot be filled by lines of
        // DebugPrintChoices.
        if (line.find("GameState.DebugPrintEntityChoices() -") == std::string_view::npos) continue;
        if (header.empty() && line.find("ChoiceType=MULLIGAN") != std::string_view::npos) header = line;
        const auto event = decode_power_line(line);
        if (!event->choice) continue;  // "Source=GameEntity" names no id
        begins += std::holds_alternative<ChoiceBegin>(*event->choice);
        options += std::holds_alternative<ChoiceOption>(*event->choice);
        sources += std::holds_alternative<ChoiceSource>(*event->choice);
    }
    ASSERT_FALSE(header.empty());
    const PowerLogEvent expected{.choice = ChoiceBegin{1, "Yunhao", "MULLIGAN"}};
    EXPECT_EQ(*decode_power_line(header), expected) << header;
    EXPECT_EQ(reference::decode_power_line(header), expected);
    // Each of the three kinds must occur; a decoder that read only the headers of this stream
    // would fail here.
    EXPECT_GT(begins, 0U);
    EXPECT_GT(options, 0U);
    EXPECT_GT(sources, 0U);
}

// The decoder keeps no state: threads decoding at once, the first calls
// among them building the shared events and patterns, agree with one thread.
TEST(PowerLog, DecodesFromManyThreadsAtOnce) {
    const auto& lines = real_power_logs().front().lines;
    // The expected events come from the reference, so when this test runs alone the library's
    // first calls are made inside the threads, where building the shared events can collide.
    std::vector<PowerLogEvent> expected;
    for (const std::string_view line : lines) expected.push_back(reference::decode_power_line(line));
    // Each thread adds only to its own element, so the counters need no lock.
    std::vector<std::size_t> mismatches(4, 0);
    {
        // The vector lives in an inner block because a jthread joins when it is destroyed. All
        // threads have therefore finished before the counters are read below.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < mismatches.size(); ++t) {
            threads.emplace_back([&, t] {
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const std::size_t k = (i + t * 997) % lines.size();  // each thread in its own order
                    mismatches[t] += *decode_power_line(lines[k]) != expected[k];
                }
            });
        }
    }
    for (std::size_t t = 0; t < mismatches.size(); ++t) EXPECT_EQ(mismatches[t], 0U) << "thread " << t;
}

TEST(PowerLog, MutatedLinesEqualTheReference) {
    std::vector<std::string_view> seeds;
    for (const auto& file : real_power_logs()) {
        for (const std::string_view line : file.lines) {
            if (!line.empty()) seeds.push_back(line);
        }
    }
    ASSERT_FALSE(seeds.empty());
    // Random bytes would hardly ever form a marker, so whole markers and field names are spliced
    // in to reach the pattern behind each one. The list also holds line breaks, a number too large
    // for int64 and incomplete UTF-8 sequences.
    const std::vector<std::string> splices = {
        "META_DATA - Meta=", "Info[3]", "SUB_SPELL_START", " - CREATE_GAME", "tag=", "PlayerID=1, PlayerName=",
        "tag=PLAYSTATE value=", "GameType=GT_", "FormatType=FT_", "[entityName=", "SHOW_ENTITY - Updating Entity=[",
        " - Updating ", "FULL_ENTITY - Creating ID=", "CHANGE_ENTITY", "TAG_CHANGE Entity=", "Player EntityID=",
        "GameEntity EntityID=", "HIDE_ENTITY - ", "tag=STATE value=RUNNING", "BLOCK_START BlockType=", "BLOCK_END",
        "SHUFFLE_DECK PlayerID=", " id=", " zone=", "cardId=", " player=", "]", "[", "CardID=", " value=", "WON",
        "Entity=", "Target=", "Source=", " ", "\t", "\n", "\r", "- ", "99999999999999999999", "7",
        "GameState.DebugPrintEntityChoices() - ", "PowerTaskList.", "\xff", "\xc3", "\xe2\x82", "\xf0\x9f\x83",
    };
    // The fixed seed makes a failing line come up again on the next run of the same program over
    // the same logs.
    std::mt19937_64 random(20240501);
    // Gives a value from 0 to n - 1, and 0 for n = 0, where the remainder would be undefined.
    auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    std::size_t mismatches = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string line(seeds[below(seeds.size())]);
        const std::size_t steps = 1 + below(3);
        for (std::size_t step = 0; step < steps; ++step) {
            switch (below(5)) {
                case 0:  // cut at a random point
                    if (below(2) == 0) {
                        // The + 1 lets the new length be anything from 0 to the full size, so a
                        // cut may also empty the line or leave it whole.
                        line.resize(below(line.size() + 1));
                    } else {
                        line.erase(0, below(line.size() + 1));
                    }
                    break;
                case 1:  // a marker spliced in
                case 2:
                    line.insert(below(line.size() + 1), splices[below(splices.size())]);
                    break;
                case 3:  // a byte flipped
                    // An earlier step may have emptied the line, and then there is no byte that
                    // may be written.
                    if (!line.empty()) line[below(line.size())] = static_cast<char>(random() & 0xff);
                    break;
                default:  // a span removed from the middle
                    if (!line.empty()) {
                        const std::size_t at = below(line.size());
                        // The length is bounded by what is left: from position 3 of 10 bytes, 0 to
                        // 7 bytes go.
                        line.erase(at, below(line.size() - at + 1));
                    }
                    break;
            }
        }
        PowerLogEvent decoded;
        EXPECT_NO_THROW(decoded = *decode_power_line(line));
        const PowerLogEvent expected = reference::decode_power_line(line);
        if (decoded != expected && ++mismatches <= 10) {
            // PrintToString escapes control bytes, so a mutated line can be read and copied from
            // the failure message.
            ADD_FAILURE() << "line: " << ::testing::PrintToString(line) << "\n  decoded:   " << test::describe(decoded)
                          << "\n  reference: " << test::describe(expected);
        }
    }
    EXPECT_EQ(mismatches, 0U);
}

// Appends whole units until the size is reached, so the result may be longer by less than one
// unit; the reserve covers that without a reallocation.
std::string repeated(std::string head, std::string_view unit, std::size_t size) {
    head.reserve(size + unit.size());
    while (head.size() < size) head += unit;
    return head;
}

// One 8 MiB line per lazy family: a scanner that retries its lazy part from
// every later start needs hours for these; the test program's time limit is
// 60 s.
TEST(PowerLog, LongLinesDecodeInLinearTime) {
    constexpr std::size_t size = 8U << 20;
    const std::string p = "D 20:16:42.0000000 GameState.DebugPrintPower() -     ";
    // Each unit opens a lazy part again or offers some of its fields, but the text that would
    // complete the match does not come: the first line has no "tag=", the third no closing "]",
    // the fourth only "cardId=" where "CardID=" is needed. A search therefore has to give up on
    // the order of a million starts.
    const std::vector<std::string> lines = {
        repeated(p, "TAG_CHANGE Entity=", size),
        repeated(p + "[entityName=", " id=1 zone=A", size),
        repeated(p + "BLOCK_START BlockType=A Entity=[", " Entity=[a id=1 Target=[", size),
        repeated(p + "SHOW_ENTITY - Updating Entity=[", " player=1] id=2 cardId= player=3", size),
    };
    for (const auto& line : lines) {
        // Shows 40 bytes after the prefix, as the whole line would put 8 MiB into a failure
        // message.
        SCOPED_TRACE(line.substr(p.size(), 40));
        const auto event = decode_power_line(line);
        // The reference can serve here too, because RE2 matches in time linear in the text and
        // does not backtrack.
        EXPECT_EQ(*event, reference::decode_power_line(line));
    }
    // No tag change is ever completed in the first line, so it must end as the shared empty event.
    // In the third, the block type stands before the unfinished entity and is still reported.
    EXPECT_EQ(decode_power_line(lines[0]), PowerLogEvent::empty());
    EXPECT_EQ(decode_power_line(lines[2])->block_start, "A");
}

}  // namespace
}  // namespace lorvane::capture
