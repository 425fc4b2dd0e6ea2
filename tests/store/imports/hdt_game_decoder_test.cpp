/*
 * Takes games from XML text to the stored record and checks the fields, the error texts and the
 * card lists that come out. game_of() sends text through the real parser, and decode() hands the
 * parsed node and its deck name to a decoder that works in UTC with a fixed clock. The last tests
 * use no expected values: they compare decode() with normalising the decoder's own row(), over
 * sample files and over games at the edge of a rule. There a refusal counts as a result too, and
 * both ways must refuse with the same text.
 */
#include "store/imports/hdt/hdt_game_decoder.h"

#include <gtest/gtest.h>

#include <date/tz.h>

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/records/domain.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

// The clock stands still, so whether a start time lies in the future does not depend on the day
// the tests run.
constexpr double NOW = 1'900'000'000.0;  // 2030

HdtGameDecoder decoder() {
    return HdtGameDecoder(date::locate_zone("UTC"), contract::TimeBucketClock([] { return NOW; }));
}

// One game element from XML text through the parse layer.
RawHdtGame game_of(const std::string& xml) {
    // The position sits behind a shared pointer, so copies of the reader below go on from the same
    // place. The reader holds its own copy of the text.
    auto at = std::make_shared<std::size_t>(0);
    HdtXmlGameParser parser("DeckStats.xml", [xml, at](char* buffer, std::size_t size) {
        // Hands out what fits the buffer and returns 0 once the text is used up. The position
        // never passes the end, so the subtraction cannot wrap.
        const std::size_t count = std::min(size, xml.size() - *at);
        std::copy_n(xml.data() + *at, count, buffer);
        *at += count;
        return count;
    });
    auto game = parser.next();
    // Stops with an exception instead of dereferencing an empty result when the text holds no
    // game. Only the first game is read.
    if (!game) throw std::runtime_error("no game");
    return std::move(*game);
}

// A complete game whose elements can be replaced or added.
std::string game_xml(std::map<std::string, std::string> fields, const std::string& extra = "") {
    std::map<std::string, std::string> base{{"GameId", "67b6d81c-0f27-4d35-b153-3ec6cac453b1"},
                                            {"StartTime", "2018-08-09T21:35:51.9306092-05:00"},
                                            {"Result", "Win"},
                                            {"PlayerHero", "Priest"},
                                            {"OpponentHero", "Demon Hunter"},
                                            {"HearthstoneBuild", "25770"},
                                            {"Format", "Standard"},
                                            {"GameMode", "Ranked"}};
    // Given fields replace the defaults or join them. The map is ordered by name, so elements are
    // written alphabetically and the extra text follows them. Values are inserted unescaped, so
    // callers pass text that is already valid inside an element.
    for (auto& [key, value] : fields) base[key] = value;
    std::string xml = "<Stats><Game>";
    for (const auto& [key, value] : base) {
        // The marker <absent> leaves the element out altogether, which is a different case from an
        // empty element.
        if (value != "<absent>") xml += "<" + key + ">" + value + "</" + key + ">";
    }
    return xml + extra + "</Game></Stats>";
}

Value decode(const std::string& xml) {
    // The game is held in a variable because the decoder reads its node by reference.
    const RawHdtGame game = game_of(xml);
    return decoder().decode(*game.node, game.deck_name);
}

TEST(HdtGameDecoder, ACompleteGame) {
    // The first card has no Count and must come out as 1. The password and player name are there
    // to check that neither reaches the record.
    const Value record = decode(game_xml(
        {{"Region", "US"}, {"Rank", "5"}},
        "<PlayerCards><Card><Id>UNG_940</Id></Card><Card><Id>BOT_914</Id><Count>2</Count></Card></PlayerCards>"
        "<OpponentCards><Card><Id>X_1</Id><Count>1</Count></Card></OpponentCards>"
        "<ServerInfo><AuroraPassword>secret</AuroraPassword></ServerInfo><PlayerName>Someone</PlayerName>"));
    EXPECT_EQ(record["id"], Value("02fd723e-78eb-5fe0-b11b-f328b22de743"));
    EXPECT_EQ(record["game_key"], Value("hdt:67b6d81c-0f27-4d35-b153-3ec6cac453b1"));
    // 21:35:51 at five hours behind UTC is 02:35:51 on the next day. The seventh decimal is cut,
    // so .9306092 becomes .930609.
    EXPECT_EQ(record["played_at_utc"], Value("2018-08-10T02:35:51.930609+00:00"));
    // The day follows the UTC time, so it is the 10th although the file's local time says the 9th.
    EXPECT_EQ(record["played_at"], Value("2018-08-10"));
    EXPECT_EQ(record["result"], Value("WON"));
    EXPECT_EQ(record["wins"], Value(1));
    EXPECT_EQ(record["losses"], Value(0));
    EXPECT_EQ(record["own_class"], Value("PRIEST"));
    EXPECT_EQ(record["opponent_class"], Value("DEMONHUNTER"));
    // The game has no deck name, so the label falls back to the player's hero, spelled as the file
    // has it, while the class above is a key.
    EXPECT_EQ(record["deck"], Value("Priest"));
    EXPECT_EQ(record["opponent"], Value("Demon Hunter"));
    EXPECT_EQ(record["patch"], Value("HDT build 25770"));
    EXPECT_EQ(record["format"], Value("Standard"));
    EXPECT_EQ(record["source"], Value("hdt-local"));
    EXPECT_EQ(record["import_provider"], Value("hdt"));
    EXPECT_EQ(record["classification_status"], Value("local-import"));
    EXPECT_EQ(record["incomplete"], Value(true));
    EXPECT_EQ(write_json(record["import_data"], JsonFormat::compact()),
              "{\"game_id\":\"67b6d81c-0f27-4d35-b153-3ec6cac453b1\",\"game_mode\":\"Ranked\",\"game_type\":\"\","
              "\"build\":\"25770\",\"player_cards\":[{\"id\":\"UNG_940\",\"count\":1},{\"id\":\"BOT_914\",\"count\":2}],"
              "\"opponent_cards\":[{\"id\":\"X_1\",\"count\":1}],\"deck_name\":\"\",\"region\":\"US\",\"rank\":\"5\","
              "\"star_level\":0}");
    // Searches the whole record as text, so the two values are found wherever they might have
    // ended up.
    const std::string all = write_json(record);
    EXPECT_EQ(all.find("secret"), std::string::npos);
    EXPECT_EQ(all.find("Someone"), std::string::npos);
}

TEST(HdtGameDecoder, RankRule) {
    struct Case {
        std::map<std::string, std::string> fields;
        Value rank, legend_rank, rank_level;
    };
    // The cases fit bands of ten star levels whose rank level counts down from 10 to 1. Star level
    // 48 lies in 41 to 50, Diamond, and is the eighth of that band, so its level is 10 - 7 = 3.
    // Level 51 is outside the bands and gives Unknown, unless a legend rank is present, which then
    // decides.
    const std::vector<Case> cases{
        {{{"StarLevel", "1"}}, "Bronze", Value(), 10},   {{{"StarLevel", "10"}}, "Bronze", Value(), 1},
        {{{"StarLevel", "11"}}, "Silver", Value(), 10},  {{{"StarLevel", "50"}}, "Diamond", Value(), 1},
        {{{"StarLevel", "48"}}, "Diamond", Value(), 3},  {{{"StarLevel", "51"}}, "Unknown", Value(), Value()},
        {{{"LegendRank", "250"}, {"StarLevel", "51"}}, "Legend", 250, Value()},
        {{}, "Unknown", Value(), Value()},
    };
    for (const Case& c : cases) {
        const Value record = decode(game_xml(c.fields));
        SCOPED_TRACE(write_json(record));
        EXPECT_EQ(record["rank"], c.rank);
        // Null and 0 both count as no legend rank here, so the table needs just one way to write
        // it. The rank level below is treated alike.
        EXPECT_EQ(record["legend_rank"].is_null() || record["legend_rank"] == Value(0) ? Value() : record["legend_rank"],
                  c.legend_rank);
        EXPECT_EQ(record["rank_level"].is_null() || record["rank_level"] == Value(0) ? Value() : record["rank_level"],
                  c.rank_level);
    }
}

TEST(HdtGameDecoder, ResultsFormatsAndAttributes) {
    // Results are read without regard to case, and a tie counts as neither a win nor a loss.
    for (const std::string result : {"Tie", "draw", "DRAW"}) {
        const Value record = decode(game_xml({{"Result", result}}));
        EXPECT_EQ(record["result"], Value("TIED"));
        EXPECT_EQ(record["wins"], Value(0));
        EXPECT_EQ(record["losses"], Value(0));
    }
    EXPECT_EQ(decode(game_xml({{"Result", "loss"}}))["losses"], Value(1));
    // Formats, unlike results, must match in case: standard in small letters is not recognised.
    EXPECT_EQ(decode(game_xml({{"Format", "standard"}}))["format"], Value("Unknown"));
    EXPECT_EQ(decode(game_xml({{"Format", "Twist"}}))["format"], Value("Twist"));
    EXPECT_EQ(decode(game_xml({{"HearthstoneBuild", "<absent>"}}))["patch"], Value("Unknown"));
    // A missing hero is no reason to refuse the game. Deck and class fall back to Unknown, each in
    // its own spelling.
    const Value heroless = decode(game_xml({{"PlayerHero", "<absent>"}, {"OpponentHero", "<absent>"}}));
    EXPECT_EQ(heroless["deck"], Value("Unknown"));
    EXPECT_EQ(heroless["own_class"], Value("UNKNOWN"));
    // The id, result and start time may be attributes of the game element instead of child
    // elements.
    const Value attributes = decode(
        "<Stats><Game GameId=\"67b6d81c-0f27-4d35-b153-3ec6cac453b1\" Result=\"Loss\" "
        "StartTime=\"2018-08-10T02:35:51Z\"><PlayerHero>Mage</PlayerHero><OpponentHero>Druid</OpponentHero></Game></Stats>");
    EXPECT_EQ(attributes["result"], Value("LOST"));
    EXPECT_EQ(attributes["played_at_utc"], Value("2018-08-10T02:35:51+00:00"));
    // Strips <Stats>, 7 characters, and </Stats>, 8 characters, which makes the 15 taken off the
    // size. The bare game element can then be placed inside a deck.
    const std::string inner = game_xml({}).substr(7, game_xml({}).size() - 15);
    const Value named = decode("<DeckStats><Name>Aggro</Name><Games>" + inner + "</Games></DeckStats>");
    EXPECT_EQ(named["deck"], Value("Aggro"));
    EXPECT_EQ(named["import_data"]["deck_name"], Value("Aggro"));
    // The name has 120 characters and is cut to 100: the accented letter and 99 more. That letter
    // takes two bytes in UTF-8, so the limit counts characters and not bytes.
    const Value cut = decode("<DeckStats><Name>\u00e9" + std::string(119, 'x') + "</Name>" + inner + "</DeckStats>");
    EXPECT_EQ(cut["deck"], Value("\u00e9" + std::string(99, 'x')));
    // The stored name is cut as the label is.
    EXPECT_EQ(cut["import_data"]["deck_name"], Value("\u00e9" + std::string(99, 'x')));
    // Blanks are trimmed before the cut. The other way round, the two in front would use up part
    // of the limit and leave 98 letters.
    const Value long_given = decoder().decode(*game_of(game_xml({})).node, "  " + std::string(150, 'y') + " ");
    EXPECT_EQ(long_given["deck"], Value(std::string(100, 'y')));
    EXPECT_EQ(long_given["import_data"]["deck_name"], Value(std::string(100, 'y')));
}

TEST(HdtGameDecoder, ClassKeysOfHeroNames) {
    // Spaces and underscores drop out and letters are put in upper case by Unicode rules, so the
    // sharp s becomes SS. Other signs such as braces stay. The names also show that the player's
    // class is not held to a fixed list.
    const std::vector<std::pair<std::string, std::string>> heroes{
        {"demon hunter", "DEMONHUNTER"}, {"Demon_Hunter", "DEMONHUNTER"}, {"w~a{r}1", "W~A{R}1"},
        {"stra\u00dfe", "STRASSE"},       {"\u00e9lan vital", "\u00c9LANVITAL"},
    };
    for (const auto& [hero, key] : heroes) {
        SCOPED_TRACE(hero);
        EXPECT_EQ(decode(game_xml({{"PlayerHero", hero}}))["own_class"], Value(key));
    }
}

TEST(HdtGameDecoder, RefusedGames) {
    // Each text is the exact message expected. An opponent hero outside the known classes is
    // refused, although a missing one is accepted.
    const std::vector<std::pair<std::string, std::string>> cases{
        {game_xml({{"Result", ""}}), "No completed win/loss/draw result"},
        {game_xml({{"Result", "Conceded"}}), "No completed win/loss/draw result"},
        {game_xml({{"StarLevel", "x"}}), "Invalid whole number: StarLevel"},
        {game_xml({{"LegendRank", "1.5"}}), "Invalid whole number: LegendRank"},
        {game_xml({}, "<PlayerCards><Card><Id>A</Id><Count>0</Count></Card></PlayerCards>"),
         "Invalid PlayerCards card/count"},
        {game_xml({}, "<PlayerCards><Card><Id>A</Id><Count>101</Count></Card></PlayerCards>"),
         "Invalid PlayerCards card/count"},
        {game_xml({}, "<OpponentCards><Card><Id></Id></Card></OpponentCards>"), "Invalid OpponentCards card/count"},
        {game_xml({}, "<OpponentCards><Card><Id>A</Id><Count>two</Count></Card></OpponentCards>"),
         "Invalid OpponentCards card/count"},
        {game_xml({{"GameId", "not-a-uuid"}}), "Game ID must be a UUID"},
        {game_xml({{"OpponentHero", "Kazakus"}}), "Invalid opponent class"},
    };
    for (const auto& [xml, text] : cases) {
        SCOPED_TRACE(text);
        test::expect_error<ValueError>([&] { (void)decode(xml); }, text);
    }
}

TEST(HdtGameDecoder, CardCountTexts) {
    // Counts as whole-number text reads them: signs, zeros in front and
    // blanks around are accepted, anything else or outside 1..100 refused.
    const std::vector<std::pair<std::string, std::int64_t>> counts{
        {"1", 1},  {"2", 2},   {"02", 2},  {"+2", 2}, {" 3 ", 3}, {"100", 100}, {"0000000002", 2},
        {"101", 0}, {"0", 0},  {"-1", 0},  {"1.0", 0}, {"2x", 0}, {"99999999999999999999", 0}, {"1 2", 0},
    };
    for (const auto& [text, count] : counts) {
        SCOPED_TRACE(text);
        const std::string xml =
            game_xml({}, "<PlayerCards><Card Id=\"A_1\" Count=\"" + text + "\" /></PlayerCards>");
        // A count of 0 in the table means the text must be refused, which does not clash with the
        // text 0, as that is refused too. The row of twenty nines is too large for 64 bits and
        // must fail like any other bad number.
        if (count == 0) {
            test::expect_error<ValueError>([&] { (void)decode(xml); }, "Invalid PlayerCards card/count");
        } else {
            EXPECT_EQ(decode(xml)["import_data"]["player_cards"],
                      Value::list({Value::map({{"id", "A_1"}, {"count", count}})}));
        }
    }
}

TEST(HdtGameDecoder, CardsOfEveryContainerInDocumentOrder) {
    // Cards in one container or several, nested at any depth, as child
    // elements or attributes, and a container of the other list between.
    const auto cards_of = [](const std::string& extra) {
        // Returns both lists as JSON with a blank between them, so one comparison covers their
        // contents, their order and which list a card landed in.
        const Value record = decode(game_xml({}, extra));
        return write_json(record["import_data"]["player_cards"], JsonFormat::compact()) + " " +
               write_json(record["import_data"]["opponent_cards"], JsonFormat::compact());
    };
    EXPECT_EQ(cards_of(""), "[] []");
    EXPECT_EQ(cards_of("<PlayerCards/>"), "[] []");
    // The lists run on across their containers, A to C from the first and D from the second. Cards
    // are not merged: X appears twice because it was listed twice. A card without a count gets 1.
    EXPECT_EQ(cards_of("<PlayerCards><Card Id=\"A\" Count=\"2\"/><Group><Card><Id>B</Id></Card>"
                       "<Card Id=\"C\"><Count>2</Count></Card></Group></PlayerCards>"
                       "<OpponentCards><Card Id=\"X\"/></OpponentCards>"
                       "<PlayerCards><Card Id=\"D\" Count=\" 1 \"/></PlayerCards><PlayerCards/>"
                       "<OpponentCards><Card Id=\"Y\"/><Card Id=\"X\"/></OpponentCards>"),
              "[{\"id\":\"A\",\"count\":2},{\"id\":\"B\",\"count\":1},{\"id\":\"C\",\"count\":2},{\"id\":\"D\",\"count\":1}] "
              "[{\"id\":\"X\",\"count\":1},{\"id\":\"Y\",\"count\":1},{\"id\":\"X\",\"count\":1}]");
    // The first field of a name counts, wherever the lists are.
    EXPECT_EQ(decode(game_xml({}, "<PlayerCards><Card Id=\"A\"/></PlayerCards><Result>Loss</Result>"))["result"],
              Value("WON"));
    // The bad count sits in the second container, after an empty one, so checking the first
    // container alone would miss it.
    test::expect_error<ValueError>(
        [] { (void)decode(game_xml({}, "<PlayerCards/><PlayerCards><Card Id=\"A\" Count=\"0\"/></PlayerCards>")); },
        "Invalid PlayerCards card/count");
}

TEST(HdtGameDecoder, ManyDistinctCardsEachKeepTheirOwnIdAndCount) {
    // More distinct cards than the decoder keeps entries for at once, long
    // ids and larger counts among them, read twice: every entry is its own.
    const auto card_id = [](int i) {
        // Every 97th id is more than 45 characters long and the rest are short, so both kinds are
        // mixed all through the list.
        return i % 97 == 0 ? "LONG_" + std::string(40, 'x') + std::to_string(i) : "C_" + std::to_string(i);
    };
    // Every 13th card gets a count from 3 to 7 and the others get 1 or 2. For example, card 26
    // gets 3 + 26 % 5 = 4 and card 27 gets 2.
    const auto card_count = [](int i) { return i % 13 == 0 ? 3 + i % 5 : 1 + i % 2; };
    constexpr int cards = 14'000;
    std::string player;
    std::vector<Value> expected_player;
    for (int i = 0; i < cards; ++i) {
        player += "<Card Id=\"" + card_id(i) + "\" Count=\"" + std::to_string(card_count(i)) + "\"/>";
        expected_player.push_back(Value::map({{"id", card_id(i)}, {"count", card_count(i)}}));
    }
    // The same ids with the other count of 1 and 2.
    std::string opponent;
    std::vector<Value> expected_opponent;
    for (int i = 0; i < cards; i += 7) {
        // A count of 1 becomes 2 and any other becomes 1, so an id met in the player's list always
        // returns with a different count. An entry looked up by id alone would give the wrong one.
        const int count = card_count(i) == 1 ? 2 : 1;
        opponent += "<Card Id=\"" + card_id(i) + "\" Count=\"" + std::to_string(count) + "\"/>";
        expected_opponent.push_back(Value::map({{"id", card_id(i)}, {"count", count}}));
    }
    const std::string xml =
        game_xml({}, "<PlayerCards>" + player + "</PlayerCards><OpponentCards>" + opponent + "</OpponentCards>");
    // decode() makes a new decoder for each call, so the second pass can meet only such entries as
    // outlive a decoder.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const Value record = decode(xml);
        EXPECT_EQ(record["import_data"]["player_cards"], Value::list(expected_player));
        EXPECT_EQ(record["import_data"]["opponent_cards"], Value::list(expected_opponent));
    }
}

TEST(HdtGameDecoder, LookupsAndTheStartTime) {
    // The id is given twice, as an attribute and as a blank child element, to tell the two lookups
    // apart.
    const RawHdtGame game = game_of(
        "<Stats><Game GameId=\"attr\" StartTime=\"2018-01-01T00:00:00\"><GameId>  </GameId><Result> Win </Result>"
        "</Game></Stats>");
    // The blank child does not count as a value, so text() goes on to the attribute.
    EXPECT_EQ(HdtGameDecoder::text(*game.node, "GameId"), "attr");
    // direct_text() does not turn to the attribute and gives the fallback for the blank child.
    EXPECT_EQ(HdtGameDecoder::direct_text(*game.node, "GameId", "unknown"), "unknown");
    EXPECT_EQ(HdtGameDecoder::text(*game.node, "Result"), "Win");
    EXPECT_EQ(HdtGameDecoder::text(*game.node, "Missing", "d"), "d");
    // A naive time is read in the decoder's zone.
    EXPECT_EQ(decoder().timestamp(*game.node), UtcTime(std::chrono::sys_days(std::chrono::year(2018) / 1 / 1)));
    // Berlin is one hour ahead of UTC in January, so midnight on New Year's Day there is 23:00 UTC
    // on 31 December 2017.
    const HdtGameDecoder berlin(date::locate_zone("Europe/Berlin"), contract::TimeBucketClock([] { return NOW; }));
    EXPECT_EQ(berlin.timestamp(*game.node),
              UtcTime(std::chrono::sys_days(std::chrono::year(2017) / 12 / 31) + std::chrono::hours(23)));
}

// The record as JSON, or "error: " and the text of what was thrown.
template <class Make>
std::string decoder_outcome(Make&& make) {
    // Turns a refusal into a string, so a record and an error can be compared in the same way and
    // the error text counts. Exceptions that are not an Error pass through and fail the test.
    try {
        return write_json(make(), JsonFormat::compact());
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
}

// decode() against normalising the game's row whole, at two clocks: the
// later one after every game, and one at which some games lie ahead.
void expect_decoded_as_row_normalises(const HdtGameDecoder& later, const HdtGameDecoder& earlier,
                                      const contract::TimeBucketClock& later_clock,
                                      const contract::TimeBucketClock& earlier_clock, const RawHdtGame& game,
                                      std::map<std::string, int>* outcomes = nullptr) {
    const date::time_zone* utc = date::locate_zone("UTC");
    // Each decoder is paired with the clock it was made with, so both ways judge what lies in the
    // future by the same moment.
    for (const auto& [decoder, clock] : {std::pair{&later, &later_clock}, std::pair{&earlier, &earlier_clock}}) {
        const std::string decoded = decoder_outcome([&] { return decoder->decode(*game.node, game.deck_name); });
        // row() is called inside the lambda, so a game refused while its row is being made counts
        // as an outcome as well.
        const std::string normalised =
            decoder_outcome([&] { return normalize_record(decoder->row(*game.node, game.deck_name), *clock, utc); });
        // A fatal failure leaves only this helper, so a caller that loops has to look at
        // HasFatalFailure() itself.
        ASSERT_EQ(decoded, normalised);
        // Records share one key and each refusal is counted under its own text, which lets the
        // callers check that the cases they care about did occur. A game adds two to the counts,
        // one for each clock.
        if (outcomes != nullptr) ++(*outcomes)[decoded.starts_with("error: ") ? decoded : std::string("record")];
    }
}

// Both clocks return a fixed time and are shared by the tests below, which give the same object to
// the decoder and to normalising.
const contract::TimeBucketClock DECODER_LATER_CLOCK([] { return NOW; });
// 2018-08-10T02:35:51.5Z: within the day of the sample game, before its start.
const contract::TimeBucketClock DECODER_EARLIER_CLOCK([] { return 1533868551.5; });

TEST(HdtGameDecoder, EveryRealGameDecodesAsItsRowNormalises) {
    const date::time_zone* utc = date::locate_zone("UTC");
    const HdtGameDecoder later(utc, DECODER_LATER_CLOCK);
    const HdtGameDecoder earlier(utc, DECODER_EARLIER_CLOCK);
    std::map<std::string, int> outcomes;
    for (const char* file : {"hdt/2014/DeckStats.xml", "hdt/2017-2018/DefaultDeckStats.xml", "hdt/2018/DeckStats.xml",
                             "hdt/2019-2023/DeckStats.xml", "hdt/2017-2018-corrupted/DefaultDeckStats.xml"}) {
        SCOPED_TRACE(file);
        HdtGameStream games = HdtXmlStreamReader().games(test::shared_fixture(file));
        for (;;) {
            std::optional<RawHdtGame> game;
            try {
                // A damaged file throws here. The games read before the break have been compared
                // by then, and the loop moves on to the next file.
                game = games.next();
            } catch (const Error&) {
                break;  // the corrupted file's break
            }
            if (!game) break;
            SCOPED_TRACE(game->ordinal);
            expect_decoded_as_row_normalises(later, earlier, DECODER_LATER_CLOCK, DECODER_EARLIER_CLOCK, *game,
                                             &outcomes);
            // Without this the loop would go on after a mismatch and report it again for game
            // after game.
            if (HasFatalFailure()) return;
        }
    }
    // Records, the decoder's refusals and normalising's among them.
    EXPECT_GT(outcomes["record"], 400);
    // Agreement proves little if no game reaches a check, so these floors demand that the refusals
    // really occur. A game on a later day than the clock's fails by its date, and one later on the
    // same day fails by its timestamp.
    EXPECT_GT(outcomes["error: The match date cannot be in the future"], 50);
    EXPECT_GT(outcomes["error: Match timestamp is in the future"], 0);
    EXPECT_GT(outcomes["error: Invalid opponent class"], 0);
}

TEST(HdtGameDecoder, EdgeGamesDecodeAsTheirRowsNormalise) {
    const date::time_zone* utc = date::locate_zone("UTC");
    const HdtGameDecoder later(utc, DECODER_LATER_CLOCK);
    const HdtGameDecoder earlier(utc, DECODER_EARLIER_CLOCK);
    const std::string inner = game_xml({}).substr(7, game_xml({}).size() - 15);
    // Many entries sit on either side of a limit. Start times of 51.4 and 51.6 seconds surround
    // the earlier clock's 51.5, and 01:00 at five hours behind UTC is 06:00 UTC, the same day but
    // later. A build of 40 digits after the ten characters of "HDT build " makes a patch of
    // exactly 50 characters, and 41 digits make one too many.
    const std::vector<std::string> games{
        game_xml({}),
        game_xml({{"StartTime", "2018-08-10T02:35:51.4Z"}}),
        game_xml({{"StartTime", "2018-08-10T02:35:51.6Z"}}),
        game_xml({{"StartTime", "2018-08-11T00:00:00Z"}}),
        game_xml({{"StartTime", "2018-08-10T01:00:00-05:00"}}),
        game_xml({{"StartTime", "0001-01-01T00:00:00Z"}}),
        game_xml({{"StartTime", "later"}}),
        game_xml({{"LegendRank", "10000000"}}),
        game_xml({{"LegendRank", "10000001"}}),
        game_xml({{"LegendRank", "-4"}, {"StarLevel", "12"}}),
        game_xml({{"StarLevel", "0"}}),
        game_xml({{"StarLevel", "-3"}}),
        game_xml({{"StarLevel", "50"}, {"LegendRank", "0"}}),
        game_xml({{"OpponentHero", "Kazakus"}}),
        game_xml({{"OpponentHero", "_"}}),
        game_xml({{"OpponentHero", "demon_hunter"}}),
        game_xml({{"OpponentHero", "stra\u00dfe"}}),
        game_xml({{"OpponentHero", "Mage\u00a0Two words"}}),
        game_xml({{"PlayerHero", "_ _"}}),
        game_xml({{"PlayerHero", std::string(51, 'P')}}),
        game_xml({{"PlayerHero", "Pr\u2003iest\u3000x"}}),
        game_xml({{"PlayerHero", std::string(120, 'q')}}),
        game_xml({{"OpponentHero", std::string(101, 'W')}}),
        game_xml({{"HearthstoneBuild", std::string(40, '9')}}),
        game_xml({{"HearthstoneBuild", std::string(41, '9')}}),
        game_xml({{"HearthstoneBuild", "1\u00a0 2"}}),
        game_xml({{"Region", "EU"}}),
        game_xml({{"Region", "2"}}),
        game_xml({{"Region", "Europe "}}),
        game_xml({{"Region", "cn"}}),
        game_xml({{"Format", "Wild"}, {"Result", "Tie"}}),
        game_xml({{"Result", "Loss"}, {"GameId", "67B6D81C-0F27-4D35-B153-3EC6CAC453B1"}}),
        "<DeckStats><Name>\u2003Aggro\u00a0 \u00a0Mage\u3000</Name>" + inner + "</DeckStats>",
        "<DeckStats><Name>\u00a0\u2003</Name>" + inner + "</DeckStats>",
        "<DeckStats><Name>a\tb\nc</Name>" + inner + "</DeckStats>",
        "<DeckStats><Name>\u00e9" + std::string(130, 'z') + "</Name>" + inner + "</DeckStats>",
    };
    std::map<std::string, int> outcomes;
    for (const std::string& xml : games) {
        SCOPED_TRACE(xml);
        // The parsed game is a temporary that lives until the call ends, which covers all four
        // conversions made from it.
        expect_decoded_as_row_normalises(later, earlier, DECODER_LATER_CLOCK, DECODER_EARLIER_CLOCK, game_of(xml),
                                         &outcomes);
    }
    // Each check of normalising meets a game it refuses.
    for (const char* refusal : {"error: The match date cannot be in the future", "error: Match timestamp is in the future",
                                "error: Legend position must be a positive integer", "error: Invalid opponent class",
                                "error: Class must contain 1\u201350 characters",
                                "error: Patch must contain 1\u201350 characters"}) {
        // A refusal that never occurred is created here with a count of 0, so the check fails and
        // names it.
        EXPECT_GT(outcomes[refusal], 0) << refusal;
    }
}

}  // namespace
}  // namespace lorvane::store
