// lorvane-test-tool import hdt over the real HDT files, checked against an
// independent reading of the same files, and the memory an import of a
// hostile deck name takes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "store/database/sqlite.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;

// The games of a file by plain text search, not by an XML parser: id, start
// time in UTC (naive times as UTC), result word and player cards. For the
// damaged file only the text before its break counts.
struct IndependentGame {
    std::string id;
    // Has the same form as the tool's played_at_utc, six fraction digits or none and then
    // "+00:00", so the two can be compared as plain text.
    std::string played_at_utc;
    std::string result;
    std::vector<std::pair<std::string, std::int64_t>> cards;
};

// Finds the first opening tag without attributes and returns the raw text up to the next closing
// tag of that name, with entities left undecoded. A missing element gives "", the same as an empty
// one.
std::string element(const std::string& xml, const std::string& name) {
    const std::string open = "<" + name + ">";
    const std::size_t at = xml.find(open);
    if (at == std::string::npos) return "";
    const std::size_t start = at + open.size();
    return xml.substr(start, xml.find("</" + name + ">", start) - start);
}

// The space before the name keeps "Id" from matching the end of a longer attribute name. An absent
// attribute and an empty one both give "", so the caller cannot tell them apart.
std::string attribute(const std::string& tag, const std::string& name) {
    const std::string open = " " + name + "=\"";
    const std::size_t at = tag.find(open);
    if (at == std::string::npos) return "";
    const std::size_t start = at + open.size();
    return tag.substr(start, tag.find('"', start) - start);
}

// "2018-08-09T21:35:51.9306092-05:00" → "2018-08-10T02:35:51.930609+00:00".
std::string utc_text(const std::string& stamp) {
    using namespace std::chrono;
    const int y = std::stoi(stamp.substr(0, 4));
    const unsigned mo = static_cast<unsigned>(std::stoi(stamp.substr(5, 2)));
    const unsigned d = static_cast<unsigned>(std::stoi(stamp.substr(8, 2)));
    // Seconds since local midnight: 21:35:51 gives 75600 + 2100 + 51 = 77751.
    std::int64_t seconds = std::stoi(stamp.substr(11, 2)) * 3600 + std::stoi(stamp.substr(14, 2)) * 60 +
                           std::stoi(stamp.substr(17, 2));
    std::size_t at = 19;
    std::string fraction;
    if (at < stamp.size() && stamp[at] == '.') {
        ++at;
        while (at < stamp.size() && std::isdigit(static_cast<unsigned char>(stamp[at]))) fraction += stamp[at++];
    }
    // Digits past microseconds are cut off, not rounded: "9306092" becomes "930609".
    fraction = fraction.substr(0, 6);
    // A "Z" or a stamp that ends here adds no offset, so its time is taken as UTC already.
    if (at < stamp.size() && (stamp[at] == '+' || stamp[at] == '-')) {
        const std::int64_t offset = std::stoi(stamp.substr(at + 1, 2)) * 3600 + std::stoi(stamp.substr(at + 4, 2)) * 60;
        // Local time is UTC plus the offset, so the sign is turned round: for -05:00 the 18000
        // seconds are added and 77751 becomes 95751, which is 02:35:51 of the next day.
        seconds += stamp[at] == '+' ? -offset : offset;
    }
    const sys_seconds instant = sys_days(year(y) / month(mo) / day(d)) + std::chrono::seconds(seconds);
    // floor rounds towards the past, so the time of day is not negative even for instants before
    // 1970.
    const auto day_start = floor<days>(instant);
    const year_month_day date(day_start);
    const hh_mm_ss<std::chrono::seconds> time(instant - day_start);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    std::string out = text;
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // Stripped zeros are put back to reach six digits, so "5" is written as "500000", while a
    // fraction of zeros alone is left out altogether. The cut to six digits above keeps the
    // subtraction from wrapping.
    if (!fraction.empty()) out += "." + fraction + std::string(6 - fraction.size(), '0');
    return out + "+00:00";
}

// Reads the games in file order. A before_line of 0 takes the whole file; 2329 keeps the first
// 2328 lines, so what follows the break plays no part.
std::vector<IndependentGame> independent_games(const fs::path& path, std::size_t before_line = 0) {
    std::string xml = test::read_file(path);
    if (before_line > 0) {
        std::size_t at = 0;
        // Each find steps past one newline, so after before_line - 1 steps the offset is where
        // line before_line starts; the file must have that many newlines.
        for (std::size_t line = 1; line < before_line; ++line) at = xml.find('\n', at) + 1;
        xml.resize(at);
    }
    std::vector<IndependentGame> games;
    // The closing bracket in the pattern keeps "<Games>" and "<GameId>" from matching.
    for (std::size_t at = xml.find("<Game>"); at != std::string::npos; at = xml.find("<Game>", at)) {
        const std::size_t end = xml.find("</Game>", at);
        // A game cut off by the break has no closing tag and is not counted.
        if (end == std::string::npos) break;
        const std::string body = xml.substr(at, end - at);
        IndependentGame game{element(body, "GameId"), utc_text(element(body, "StartTime")), element(body, "Result"), {}};
        // Narrowing to this element first keeps the opponent's cards out of the search.
        const std::string player = element(body, "PlayerCards");
        for (std::size_t c = player.find("<Card"); c != std::string::npos; c = player.find("<Card", c + 1)) {
            const std::size_t tag_end = player.find('>', c);
            const std::string tag = player.substr(c, tag_end - c);
            std::string id = attribute(tag, "Id");
            std::string count = attribute(tag, "Count");
            // The tag was taken without its ">", so a self-closing one ends in "/". Any other card
            // may carry Id and Count as child elements; they fill in just what the attributes left
            // empty.
            if (tag.back() != '/') {
                const std::string card = player.substr(c, player.find("</Card>", c) - c);
                if (id.empty()) id = element(card, "Id");
                if (count.empty()) count = element(card, "Count");
            }
            // A card without a count stands for one copy.
            game.cards.emplace_back(id, count.empty() ? 1 : std::stoll(count));
        }
        games.push_back(std::move(game));
        at = end;
    }
    return games;
}

// Runs the tool as a child process and reads its output. The card registry is built once for the
// suite and shared by the tests, which put their own files beside it in the same folder.
class ImportTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder lives until TearDownTestSuite deletes it, so files that one test writes are
        // still there for the next and their names must not clash.
        folder = new test::TempDir();
        registry = folder->path() / "registry.json";
        // The tool prints the registry on standard output; the patch "1" given here is the
        // patch_number later expected on an accepted game.
        const test::ProcessResult made = test::run_test_tool(
            {"card-registry", test::shared_fixture("cards/build-240397/cards.collectible.json").string(), "--universe",
             "1", "--uid", "", "--patch", "1"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a child opens it.
        std::ofstream(registry) << made.out;
    }
    static void TearDownTestSuite() { delete folder; }

    // Gives the tool's output as parsed JSON: a line for each game in file order, then the summary
    // as the last one.
    static std::vector<Value> lines(const std::string& file) {
        test::ProcessOptions options;
        // utc_text takes a stamp without an offset as UTC; the fixed zone makes the tool do the
        // same whatever machine runs the test.
        options.env = std::vector<std::string>{"TZ=UTC", "PATH=/usr/bin:/bin"};
        // A fixed --now keeps the outcome independent of the day the test runs.
        const test::ProcessResult result = test::run_test_tool(
            {"import", "hdt", test::shared_fixture(file).string(), "--registry", registry.string(), "--now",
             "2026-12-17T00:00:00+00:00"},
            options);
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed run is recorded
        // here and the caller still gets the lines.
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::vector<Value> out;
        std::istringstream stream(result.out);
        for (std::string line; std::getline(stream, line);) out.push_back(parse_json(line));
        return out;
    }

    // The tool's standard output for a file at that path, line by line as written.
    static std::vector<std::string> raw_lines(const fs::path& file) {
        test::ProcessOptions options;
        options.env = std::vector<std::string>{"TZ=UTC", "PATH=/usr/bin:/bin"};
        const test::ProcessResult result = test::run_test_tool(
            {"import", "hdt", file.string(), "--registry", registry.string(), "--now", "2026-12-17T00:00:00+00:00"},
            options);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::vector<std::string> out;
        std::istringstream stream(result.out);
        for (std::string line; std::getline(stream, line);) out.push_back(line);
        return out;
    }

    static inline test::TempDir* folder = nullptr;
    static inline fs::path registry;
};

TEST_F(ImportTool, SummariesAndTheIndependentReading) {
    // The pair holds the exact summary line and the line at which the independent reading stops, 0
    // for none. In each summary accepted and refused add up to games: for 2018, 30 + 61 + 3 = 94.
    const std::map<std::string, std::pair<std::string, std::size_t>> files{
        {"hdt/2014/DeckStats.xml",
         {R"({"games":1,"accepted":0,"refused":{"not_ranked_standard":1},"file_error":null})", 0}},
        {"hdt/2018/DeckStats.xml",
         {R"({"games":94,"accepted":30,"refused":{"invalid_player_deck_size":61,"player_deck_20_without_azalina":3},"file_error":null})",
          0}},
        {"hdt/2017-2018/DefaultDeckStats.xml",
         {R"({"games":141,"accepted":1,"refused":{"invalid_player_deck_size":6,"not_ranked_standard":120,"parser_error":14},"file_error":null})",
          0}},
        {"hdt/2019-2023/DeckStats.xml",
         {R"({"games":38,"accepted":34,"refused":{"not_ranked_standard":1,"unknown_card":3},"file_error":null})", 0}},
        {"hdt/2017-2018-corrupted/DefaultDeckStats.xml",
         {R"({"games":35,"accepted":0,"refused":{"not_ranked_standard":32,"parser_error":3},"file_error":"DefaultDeckStats.xml: not well-formed (invalid token): line 2329, column 1"})",
          2329}},
    };
    for (const auto& [file, expected] : files) {
        SCOPED_TRACE(file);
        const std::vector<Value> out = lines(file);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(write_json(out.back(), JsonFormat::compact()), expected.first);
        const std::vector<IndependentGame> games = independent_games(test::shared_fixture(file), expected.second);
        // One line for each game and one for the summary: the damaged file's 35 games before its
        // break give 36 lines. Stopping here on a mismatch keeps out[i] and games[i] in step.
        ASSERT_EQ(out.size(), games.size() + 1);
        for (std::size_t i = 0; i < games.size(); ++i) {
            const Value& line = out[i];
            SCOPED_TRACE(games[i].id);
            // Ordinals start at 1 and count refused and failed games too, so they follow the
            // position in the file.
            EXPECT_EQ(line["ordinal"], Value(static_cast<std::int64_t>(i + 1)));
            EXPECT_EQ(line["game_id"], Value(games[i].id));
            EXPECT_EQ(line["played_at_utc"], Value(games[i].played_at_utc));
            // A game that failed has no record, hence no result or cards to compare; the fields
            // checked above are still filled.
            if (line["decision"] == Value("error")) continue;
            const std::string result = line["result"].as_string();
            EXPECT_EQ(result, games[i].result == "Win" ? "WON" : games[i].result == "Loss" ? "LOST" : "TIED");
            std::vector<Value> cards;
            for (const auto& [id, count] : games[i].cards) cards.push_back(Value::list({Value(id), Value(count)}));
            EXPECT_EQ(write_json(line["player_cards"]), write_json(Value::list(cards)));
        }
    }
}

// Each line is the compact JSON writer's own text of its map: card ids that
// need escaping, and games with and without records, read back and written
// again give the very same bytes.
TEST_F(ImportTool, EveryLineIsTheWritersOwnText) {
    const fs::path hostile = folder->path() / "hostile" / "DeckStats.xml";
    fs::create_directories(hostile.parent_path());
    // The first game has card ids with a quote, a backslash, a tab, markup characters and letters
    // beyond ASCII. The second one fails, so lines with and without a record are both covered.
    std::ofstream(hostile)
        << R"(<?xml version="1.0" encoding="utf-8"?><DeckStatsList><DeckStats><Deck><Name>D&quot;\é</Name></Deck>)"
           R"(<Games><Game><GameId>67b6d81c-0f27-4d35-b153-3ec6cac453b1</GameId><StartTime>2019-01-01T00:00:00Z</StartTime>)"
           R"(<Result>Win</Result><GameMode>Ranked</GameMode><Format>Standard</Format><PlayerHero>Mage</PlayerHero>)"
           R"(<OpponentHero>Druid</OpponentHero><PlayerCards><Card Id="A&quot;B" Count="2"/><Card Id="C\D"/>)"
           R"(<Card Id="Ré_1" Count="1"/><Card Id="x/y&#9;z" Count="3"/><Card Id="&lt;&amp;&gt;" Count="07"/>)"
           R"(<Card Id="EX1_066" Count="2"/></PlayerCards><OpponentCards><Card Id="&#x1F600;" Count="1"/></OpponentCards>)"
           R"(</Game><Game><GameId>second</GameId><StartTime>2019-01-02T00:00:00Z</StartTime><Result>Loss</Result>)"
           R"(<PlayerCards><Card Id="" Count="1"/></PlayerCards></Game></Games></DeckStats></DeckStatsList>)";
    for (const fs::path& file : {hostile, test::shared_fixture("hdt/2018/DeckStats.xml"),
                                 test::shared_fixture("hdt/2017-2018-corrupted/DefaultDeckStats.xml")}) {
        SCOPED_TRACE(file.string());
        const std::vector<std::string> out = raw_lines(file);
        ASSERT_GE(out.size(), 3U);
        for (const std::string& line : out) EXPECT_EQ(write_json(parse_json(line), JsonFormat::compact()), line);
    }
    const std::vector<std::string> out = raw_lines(hostile);
    ASSERT_EQ(out.size(), 3U);
    const Value first = parse_json(out[0]);
    // Entities come out decoded, a missing Count reads as 1 and "07" as 7.
    EXPECT_EQ(write_json(first["player_cards"], JsonFormat::compact()),
              write_json(Value::list({Value::list({"A\"B", 2}), Value::list({"C\\D", 1}), Value::list({"Ré_1", 1}),
                                      Value::list({"x/y\tz", 3}), Value::list({"<&>", 7}),
                                      Value::list({"EX1_066", 2})}),
                         JsonFormat::compact()));
    EXPECT_EQ(first["opponent_cards"], Value::list({Value::list({"\U0001F600", 1})}));
    EXPECT_TRUE(parse_json(out[1])["player_cards"].is_null());  // no record: the game failed
}

TEST_F(ImportTool, GameLinesOfThe2018File) {
    const std::vector<Value> out = lines("hdt/2018/DeckStats.xml");
    ASSERT_GE(out.size(), 20U);
    const Value& first = out[0];
    EXPECT_EQ(first["decision"], Value("refused"));
    EXPECT_EQ(first["reason"], Value("invalid_player_deck_size"));
    EXPECT_EQ(first["error"], Value("invalid_player_deck_size"));
    // The third group starts with 5, which marks a name-based UUID: the same input gives the same
    // id, so it can be compared with fixed text.
    EXPECT_EQ(first["id"], Value("02fd723e-78eb-5fe0-b11b-f328b22de743"));
    EXPECT_EQ(first["played_at_utc"], Value("2018-08-10T02:35:51.930609+00:00"));
    EXPECT_EQ(first["own_class"], Value("PRIEST"));
    EXPECT_EQ(first["patch_number"], Value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.as_map()) keys.push_back(key);
    // The vector comparison checks order as well as presence, so a key added, dropped or moved in
    // the output fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "ordinal",  "game_id",   "id",          "played_at_utc", "played_at",  "result",
                        "wins",     "losses",    "game_mode",   "game_type",     "format",     "region",
                        "rank_text", "star_level", "rank",      "legend_rank",   "rank_level", "build",
                        "patch",    "deck_name", "deck",        "opponent",      "own_class",  "opponent_class",
                        "player_cards", "opponent_cards", "decision", "reason", "error", "patch_number"}));
    const Value& nineteenth = out[18];
    EXPECT_EQ(nineteenth["ordinal"], Value(19));
    EXPECT_EQ(nineteenth["game_id"], Value("0dd46c8a-a154-4b59-9b14-7588dc5ac7bb"));
    EXPECT_EQ(nineteenth["id"], Value("abb8c707-0381-51c7-a5c4-156c25eb97a1"));
    EXPECT_EQ(nineteenth["played_at_utc"], Value("2018-08-09T01:12:25.662862+00:00"));
    EXPECT_EQ(nineteenth["result"], Value("WON"));
    EXPECT_EQ(nineteenth["own_class"], Value("WARRIOR"));
    EXPECT_EQ(nineteenth["opponent_class"], Value("PRIEST"));
    EXPECT_EQ(nineteenth["decision"], Value("accepted"));
    EXPECT_EQ(nineteenth["reason"], Value("valid"));
    // The value is text, not a number, and equals the --patch the registry was made with.
    EXPECT_EQ(nineteenth["patch_number"], Value("1"));

    // A missing file ends with exit code 1 and is named in the error, whereas a file damaged part
    // way still exits with 0 and reports file_error in its summary.
    const test::ProcessResult missing =
        test::run_test_tool({"import", "hdt", (folder->path() / "none.xml").string(), "--registry", registry.string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("none.xml"), std::string::npos) << missing.err;
}

// The card catalog loads on a thread of its own while the registry is read
// and the timeline made; a start that fails still fails with the first error
// in the order of the steps: the registry, the encoder, the timeline.
TEST_F(ImportTool, AFailedStartNamesTheFirstStepThatFailed) {
    const Value good = parse_json(test::read_file(registry));
    std::vector<Value::Entry> entries(good.as_map().begin(), good.as_map().end());
    // The copy differs from the good registry in one flag alone, so it still parses and gets past
    // the reading step.
    for (auto& [key, value] : entries) {
        if (key == "validated") value = false;
    }
    const fs::path unvalidated = folder->path() / "unvalidated.json";
    std::ofstream(unvalidated) << write_json(Value::map(std::move(entries)));
    const fs::path broken = folder->path() / "broken.json";
    // The literal breaks off at the closing brace, which is the 18th character; hence column 18 in
    // the expected error.
    std::ofstream(broken) << "{\"validated\": tru}";
    const std::string games = test::shared_fixture("hdt/2014/DeckStats.xml").string();
    // The first two rows have a bad bootstrap as well as a bad registry, so they show which error
    // wins. The third fails with a valid bootstrap, and the last reaches the timeline with a good
    // registry.
    const struct {
        fs::path registry;
        std::string bootstrap;
        std::string error;
    } cases[] = {
        {broken, "nonsense", "JSON parse error at line 1, column 18: syntax error while parsing value - invalid literal\n"},
        {unvalidated, "nonsense", "Cached card state is not validated\n"},
        {unvalidated, "2014-01-01T00:00:00+00:00", "Cached card state is not validated\n"},
        {registry, "nonsense", "Invalid ISO 8601 time text\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registry.string() + " " + c.bootstrap);
        const test::ProcessResult result = test::run_test_tool(
            {"import", "hdt", games, "--registry", c.registry.string(), "--bootstrap", c.bootstrap});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(ImportTool, AHugeDeckNameOutsideTheGamesIsNeitherHeldNorStored) {
    // 50 real games of the 2018 file under one deck whose name is 10 MB.
    const std::string xml = test::read_file(test::shared_fixture("hdt/2018/DeckStats.xml"));
    std::vector<std::string> games;
    for (std::size_t at = xml.find("<Game>"); at != std::string::npos; at = xml.find("<Game>", at)) {
        const std::size_t end = xml.find("</Game>", at) + std::string_view("</Game>").size();
        games.push_back(xml.substr(at, end - at));
        at = end;
    }
    ASSERT_FALSE(games.empty());
    const fs::path history = folder->path() / "huge-name" / "DeckStats.xml";
    fs::create_directories(history.parent_path());
    {
        std::ofstream out(history, std::ios::binary | std::ios::trunc);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DeckStatsList><DeckStats><Name>";
        const std::string block(1'000'000, 'N');
        // Ten blocks of 1,000,000 characters make the name 10,000,000 long, while this process
        // holds a single block of it.
        for (int i = 0; i < 10; ++i) out << block;
        out << "</Name><Games>\n";
        for (int i = 0; i < 50; ++i) {
            std::string game = games[static_cast<std::size_t>(i) % games.size()];
            const std::size_t open = game.find("<GameId>") + std::string_view("<GameId>").size();
            const std::size_t close = game.find("</GameId>", open);
            char id[40];
            // Each game gets an id of its own, such as 5eed0000-0000-4000-8000-000000000007 for i
            // = 7; its 36 characters and the ending zero fit in the 40 bytes.
            std::snprintf(id, sizeof id, "5eed0000-0000-4000-8000-%012d", i);
            game.replace(open, close - open, id);
            out << game << '\n';
        }
        out << "</Games></DeckStats></DeckStatsList>\n";
    }
    ASSERT_LT(fs::file_size(history), 10'500'000U);

    // The child reports its own peak resident set: the figure a wait on it
    // would give also counts this test process, whose memory the child
    // shared until it started the tool.
    const fs::path account = folder->path() / "huge-name-account";
    const test::ProcessResult result =
        test::run_test_tool({"import", "commit", account.string(), history.string(), "--registry", registry.string(),
                             "--peak-rss", "yes"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::istringstream out(result.out);
    std::string checkpoint;
    std::string counts;
    std::string peak;
    std::getline(out, checkpoint);
    std::getline(out, counts);
    std::getline(out, peak);
    EXPECT_EQ(checkpoint, "checkpoint");
    // The commit counts as valid even the fixture's first game, which import hdt refuses for its
    // deck size.
    EXPECT_EQ(parse_json(counts)["valid"], Value(50));
    // The figure is in KiB, and the bound below is 64 * 1024 = 65536 of them, or 64 MiB.
    const std::int64_t peak_kib = parse_json(peak)["peak_rss_kib"].as_int();
    EXPECT_GT(peak_kib, 0);
    // A sanitizer's runtime and shadow memory count in the child's resident
    // set, so the bound holds only in a plain build.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peak_kib, 64 * 1024) << "peak resident set " << peak_kib << " KiB";
#endif

    Connection connection(account / "matches.sqlite3", {.create = false});
    Statement rows = connection.prepare(
        "SELECT json_extract(body, '$.deck'), json_extract(body, '$.import_data.deck_name') FROM records");
    std::size_t records = 0;
    std::size_t cut = 0;
    while (rows.step()) {
        ++records;
        const std::string name(100, 'N');
        // A row counts when both texts are exactly 100 characters long; one longer or shorter copy
        // would leave the count below 50.
        cut += rows.column_text(0) == name && rows.column_text(1) == name ? 1 : 0;
    }
    EXPECT_EQ(records, 50U);
    // Every deck and stored deck name is the name's first 100 characters.
    EXPECT_EQ(cut, 50U);
    // The bound is half the length of the name, so not even one plain copy of it fits in this
    // file.
    EXPECT_LT(fs::file_size(account / "matches.sqlite3"), 5'000'000U);
}

}  // namespace
}  // namespace lorvane::store
