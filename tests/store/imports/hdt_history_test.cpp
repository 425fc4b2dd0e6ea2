/*
 * Runs the whole HDT import, from a file or folder to a report, on real fixtures and on small
 * documents built here. It checks the counts, the fields of chosen records, the order of records
 * and the exact error lines. The builders produce one game of XML at a time, and tests join them
 * under a root element and write them to a temporary folder. Bad games and refused files are
 * expected as lines in the report, while a path with no history is expected to throw.
 */
#include "store/imports/hdt/hdt_history.h"

#include <gtest/gtest.h>

#include <date/tz.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/records/record_codec.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;

// Fixes the zone to UTC so that expected times do not depend on the machine running the tests. The
// path may be one file or a folder.
HdtSourceReport read(const fs::path& path, const std::optional<std::string>& min_played_at = std::nullopt) {
    return read_hdt_history(path.string(), min_played_at, date::locate_zone("UTC"));
}

// The pointer leads into report.records, so the report must be a named object that outlives it;
// null means that no record has this id.
const Value* by_id(const HdtSourceReport& report, std::string_view id) {
    for (const Value& record : report.records) {
        if (record["id"].as_string() == id) return &record;
    }
    return nullptr;
}

// Creates missing parent folders and truncates an existing file, which lets a loop write one
// document after another to the same path.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Card ids are C0, C1 and so on, all different, so the number asked for is also the number of
// entries expected in player_cards: 3 gives C0, C1 and C2.
std::string game(const std::string& id, const std::string& start, int cards) {
    std::string xml = "<Game><GameId>" + id + "</GameId><StartTime>" + start +
                      "</StartTime><Result>Win</Result><PlayerHero>Mage</PlayerHero><OpponentHero>Druid</OpponentHero>"
                      "<PlayerCards>";
    for (int i = 0; i < cards; ++i) xml += "<Card><Id>C" + std::to_string(i) + "</Id></Card>";
    return xml + "</PlayerCards></Game>";
}

// A game whose result is empty.
std::string no_result(const std::string& id) {
    std::string xml = game(id, "2018-03-01T00:00:00Z", 0);
    const std::string win = "<Result>Win</Result>";
    // Relies on the exact result text that game() writes. If that text changes, find gives npos
    // and replace throws std::out_of_range, so the helper cannot silently return a game that still
    // has a result.
    return xml.replace(xml.find(win), win.size(), "<Result></Result>");
}

TEST(HdtHistory, RealFiles) {
    struct Case {
        std::string file;
        std::int64_t scanned;
        std::size_t records;
        std::size_t errors;
    };
    // Each row gives games scanned, records and error lines. In a readable file the last two add
    // up to the first, as in 127 + 14 = 141. The corrupted file has 32 + 4 = 36 for 35 games,
    // because one line is about the file and not about a game.
    const std::vector<Case> cases{{"hdt/2014/DeckStats.xml", 1, 1, 0},
                                  {"hdt/2018/DeckStats.xml", 94, 94, 0},
                                  {"hdt/2017-2018/DefaultDeckStats.xml", 141, 127, 14},
                                  {"hdt/2019-2023/DeckStats.xml", 38, 38, 0},
                                  {"hdt/2017-2018-corrupted/DefaultDeckStats.xml", 35, 32, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = test::shared_fixture(c.file);
        const HdtSourceReport report = read(path);
        EXPECT_EQ(report.scanned_games, c.scanned);
        EXPECT_EQ(report.records.size(), c.records);
        EXPECT_EQ(report.errors.size(), c.errors);
        EXPECT_EQ(report.files, std::vector<std::string>{path.string()});
        EXPECT_EQ(report.skipped_before_bootstrap, 0);
        // Records come newest first. Comparing the times as text works because they are all UTC
        // and run from year down to second in fixed widths; equal times are allowed.
        for (std::size_t i = 1; i < report.records.size(); ++i) {
            EXPECT_GE(report.records[i - 1]["played_at_utc"].as_string(), report.records[i]["played_at_utc"].as_string());
        }
        for (const Value& record : report.records) {
            EXPECT_EQ(record["import_data"]["deck_name"], Value(""));
            // Searches the whole encoded record, so the word is found in nested import data and in
            // keys as well as in top-level fields.
            EXPECT_EQ(HistoryRecordCodec::encode(record).find("Password"), std::string::npos);
        }
        const Value as_value = report.to_value();
        std::vector<std::string> keys;
        for (const auto& [key, value] : as_value.as_map()) keys.push_back(key);
        // The keys are compared as a vector, so their order in the report is checked along with
        // their names.
        EXPECT_EQ(keys, (std::vector<std::string>{"records", "errors", "files", "scanned_games",
                                                  "skipped_before_bootstrap"}));
    }

    const HdtSourceReport old = read(test::shared_fixture("hdt/2014/DeckStats.xml"));
    // Refers into the report held by old, which is why that report is kept in a variable. The game
    // shows what fields become when the file does not tell: "Unknown" for deck, format and patch,
    // and "UNKNOWN" for the own class.
    const Value& first = old.records.front();
    EXPECT_EQ(first["deck"], Value("Unknown"));
    EXPECT_EQ(first["own_class"], Value("UNKNOWN"));
    EXPECT_EQ(first["opponent_class"], Value("WARRIOR"));
    EXPECT_EQ(first["result"], Value("LOST"));
    EXPECT_EQ(first["wins"], Value(0));
    EXPECT_EQ(first["losses"], Value(1));
    EXPECT_EQ(first["format"], Value("Unknown"));
    EXPECT_EQ(first["patch"], Value("Unknown"));
    EXPECT_EQ(first["played_at_utc"], Value("2014-11-24T14:14:06.095956+00:00"));

    const HdtSourceReport brawls = read(test::shared_fixture("hdt/2017-2018/DefaultDeckStats.xml"));
    for (const std::string& line : brawls.errors) {
        // Asking rfind to start at position 0 makes this a prefix test: the result is 0 on a match
        // there and npos otherwise.
        EXPECT_EQ(line.rfind("DefaultDeckStats.xml / ", 0), 0U) << line;
        EXPECT_TRUE(line.ends_with(": Invalid opponent class")) << line;
    }

    const HdtSourceReport broken = read(test::shared_fixture("hdt/2017-2018-corrupted/DefaultDeckStats.xml"));
    // The parse error comes after the lines about single games and names the file alone, with no
    // game id, since it belongs to no one game.
    EXPECT_EQ(broken.errors.back(), "DefaultDeckStats.xml: not well-formed (invalid token): line 2329, column 1");
    // Written as i + 1 < size because size - 1 would wrap around to a huge number for an empty
    // list. The last line, checked above, is left out.
    for (std::size_t i = 0; i + 1 < broken.errors.size(); ++i) {
        EXPECT_TRUE(broken.errors[i].ends_with(": Invalid opponent class")) << broken.errors[i];
    }
}

TEST(HdtHistory, FirstGamesOfTheRealFiles) {
    const HdtSourceReport report = read(test::shared_fixture("hdt/2018/DeckStats.xml"));
    // Looked up by a literal id, so the test also fails if the same game gets a different id from
    // one run to the next. The UUID in game_key is another one than the id.
    const Value* first = by_id(report, "02fd723e-78eb-5fe0-b11b-f328b22de743");
    ASSERT_NE(first, nullptr);
    const Value& r = *first;
    EXPECT_EQ(r["game_key"], Value("hdt:67b6d81c-0f27-4d35-b153-3ec6cac453b1"));
    EXPECT_EQ(r["played_at_utc"], Value("2018-08-10T02:35:51.930609+00:00"));
    EXPECT_EQ(r["played_at"], Value("2018-08-10"));
    EXPECT_EQ(r["result"], Value("WON"));
    EXPECT_EQ(r["wins"], Value(1));
    EXPECT_EQ(r["losses"], Value(0));
    EXPECT_EQ(r["own_class"], Value("PRIEST"));
    EXPECT_EQ(r["opponent_class"], Value("DRUID"));
    EXPECT_EQ(r["deck"], Value("Priest"));
    EXPECT_EQ(r["opponent"], Value("Druid"));
    EXPECT_EQ(r["rank"], Value("Unknown"));
    EXPECT_EQ(r["patch"], Value("HDT build 25770"));
    EXPECT_EQ(r["import_data"]["region"], Value("US"));
    const Value& cards = r["import_data"]["player_cards"];
    // With the size fixed, the first and last entries also pin the order of the cards, and a card
    // is a map of exactly an id and a count.
    ASSERT_EQ(cards.size(), 18U);
    EXPECT_EQ(cards.items().front(), Value::map({{"id", "UNG_940"}, {"count", 1}}));
    EXPECT_EQ(cards.items().back(), Value::map({{"id", "BOT_914"}, {"count", 1}}));
    EXPECT_EQ(r["source"], Value("hdt-local"));
    EXPECT_EQ(r["import_provider"], Value("hdt"));
    EXPECT_EQ(r["classification_status"], Value("local-import"));
    EXPECT_EQ(r["incomplete"], Value(true));

    const fs::path recent = test::shared_fixture("hdt/2019-2023/DeckStats.xml");
    const HdtSourceReport late = read(recent);
    const Value* newest = by_id(late, "8a1daa21-044b-55fd-94cf-d8b979b69db1");
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ((*newest)["played_at_utc"], Value("2023-12-29T11:30:16.377935+00:00"));
    // A rank with a level is split over two fields, the name in rank and the number in rank_level.
    EXPECT_EQ((*newest)["rank"], Value("Diamond"));
    EXPECT_EQ((*newest)["rank_level"], Value(3));
    EXPECT_EQ((*newest)["own_class"], Value("ROGUE"));
    EXPECT_EQ((*newest)["opponent_class"], Value("DEATHKNIGHT"));
    EXPECT_EQ((*newest)["import_data"]["region"], Value("EU"));
    EXPECT_EQ((*newest)["patch"], Value("HDT build 59344"));
    // Games before the cutoff still count as scanned: 32 skipped and 6 recorded make up the 38.
    const HdtSourceReport cut = read(recent, "2023-12-01T00:00:00+00:00");
    EXPECT_EQ(cut.scanned_games, 38);
    EXPECT_EQ(cut.skipped_before_bootstrap, 32);
    EXPECT_EQ(cut.records.size(), 6U);
}

TEST(HdtHistory, AFolderReadsEveryFileSortedByPath) {
    test::TempDir dir;
    fs::copy_file(test::shared_fixture("hdt/2018/DeckStats.xml"), dir.path() / "DeckStats.xml");
    fs::create_directories(dir.path() / "Data");
    fs::copy_file(test::shared_fixture("hdt/2017-2018/DefaultDeckStats.xml"), dir.path() / "Data" / "DefaultDeckStats.xml");
    const HdtSourceReport report = read(dir.path());
    // "Data" sorts before "DeckStats.xml" because 'a' is less than 'e', so the file in the
    // subfolder comes first although it lies deeper.
    EXPECT_EQ(report.files, (std::vector<std::string>{(dir.path() / "Data" / "DefaultDeckStats.xml").string(),
                                                      (dir.path() / "DeckStats.xml").string()}));
    EXPECT_EQ(report.scanned_games, 141 + 94);
    EXPECT_EQ(report.records.size(), 127U + 94U);
    // The newest-first order has to hold across both files together, so appending one file's
    // records to the other's would not pass.
    for (std::size_t i = 1; i < report.records.size(); ++i) {
        EXPECT_GE(report.records[i - 1]["played_at_utc"].as_string(), report.records[i]["played_at_utc"].as_string());
    }
    // Having nothing to read is an exception, unlike a file that is found and refused, which gives
    // a line in the report.
    test::expect_error<ValueError>([&] { (void)read(dir.path() / "missing"); },
                                   "HDT history not found. Expected DeckStats.xml / DefaultDeckStats.xml.");
}

TEST(HdtHistory, RefusedFilesGiveOneLineAndNoRecord) {
    test::TempDir dir;
    // Builds UTF-16 little-endian by hand: the byte order mark FF FE, then each ASCII character
    // followed by a zero byte. A search for the plain bytes "<!doctype" would miss it in this
    // form.
    std::string utf16 = "\xff\xfe";
    for (const char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!doctype x><S></S>")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    const std::string games = game("67b6d81c-0f27-4d35-b153-3ec6cac453b1", "2018-01-01T00:00:00Z", 1);
    // The documents hold the declaration in three spellings, an entity marker behind a good game,
    // and the UTF-16 text. In the fourth the game stands before the marker, so that a game already
    // met must not become a record either.
    for (const std::string& bytes : {"<!DOCTYPE x><S>" + games + "</S>", "<!doctype x><S>" + games + "</S>",
                                     "<!DocType x><S>" + games + "</S>", "<S>" + games + "<!ENTITY</S>", utf16}) {
        const fs::path path = dir.path() / "DeckStats.xml";
        write(path, bytes);
        const HdtSourceReport report = read(path);
        // The file name appears twice because the refusal's own text already begins with it and
        // the report puts the name in front once more.
        EXPECT_EQ(report.errors, std::vector<std::string>{"DeckStats.xml: DeckStats.xml: XML entities are not supported"});
        EXPECT_TRUE(report.records.empty());
    }
    // The 300 elements are left open on purpose: the depth limit has to be reported before the
    // missing end tags are noticed.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<e>";
    write(dir.path() / "deep" / "DeckStats.xml", deep);
    EXPECT_EQ(read(dir.path() / "deep").errors, std::vector<std::string>{"DeckStats.xml: XML nesting exceeds 256 levels"});
}

TEST(HdtHistory, CutoffErrorsAndDuplicates) {
    test::TempDir dir;
    const std::string a = "67b6d81c-0f27-4d35-b153-3ec6cac453b1";
    const std::string b = "0dd46c8a-a154-4b59-9b14-7588dc5ac7bb";
    // Five games: one exactly at the cutoff used below, one a second before it, one with a bad id,
    // one with no id and an unreadable time, and one without a result.
    write(dir.path() / "DeckStats.xml",
          "<S>" + game(a, "2018-01-01T00:00:00Z", 1) + game(b, "2017-12-31T23:59:59Z", 1) +
              "<Game><GameId>not-a-uuid</GameId><StartTime>2018-02-01T00:00:00Z</StartTime></Game>"
              "<Game><StartTime>yesterday</StartTime></Game>" +
              no_result("11111111-2222-4333-8444-555555555555") +
              "</S>");
    write(dir.path() / "Data" / "DefaultDeckStats.xml",
          "<S>" + game(a, "2018-01-01T00:00:00Z", 1) + game(b, "2018-01-02T00:00:00Z", 3) + "</S>");

    const HdtSourceReport report = read(dir.path() / "DeckStats.xml", "2018-01-01T00:00:00+00:00");
    // The cutoff itself is included: the game at 2018-01-01T00:00:00 is kept and the one at
    // 23:59:59 the day before is skipped. One record, one skipped and three errors account for the
    // five games.
    EXPECT_EQ(report.scanned_games, 5);
    EXPECT_EQ(report.skipped_before_bootstrap, 1);
    ASSERT_EQ(report.records.size(), 1U);
    ASSERT_EQ(report.errors.size(), 3U);
    EXPECT_EQ(report.errors[0], "DeckStats.xml / not-a-uuid: Game ID must be a UUID");
    // A game without an id is called "unknown" in its line. The prefix alone is checked, leaving
    // the wording of the time error open.
    EXPECT_TRUE(report.errors[1].rfind("DeckStats.xml / unknown: ", 0) == 0) << report.errors[1];
    EXPECT_EQ(report.errors[2], "DeckStats.xml / 11111111-2222-4333-8444-555555555555: No completed win/loss/draw result");

    // Both files: the same game with equal entries keeps the first file's
    // (Data/DefaultDeckStats.xml sorts first), more entries replace it.
    const HdtSourceReport both = read(dir.path());
    ASSERT_EQ(both.records.size(), 2U);
    // Gives the number of card entries of one game. The fallback 99 matches neither expected
    // count, so a missing record fails the check, and it is a std::size_t because both returns
    // must deduce the same type.
    const auto entries = [&](const std::string& game_id) {
        for (const Value& record : both.records) {
            if (record["import_data"]["game_id"].as_string() == game_id) return record["import_data"]["player_cards"].size();
        }
        return std::size_t{99};
    };
    EXPECT_EQ(entries(b), 3U);
    EXPECT_EQ(entries(a), 1U);
    // Also shows which copy of b was kept: the one in Data is dated 2018-01-02 and comes before a,
    // dated 2018-01-01. The other copy, from 2017-12-31, would have put a in front.
    EXPECT_EQ(both.records.front()["import_data"]["game_id"], Value(b));
}

}  // namespace
}  // namespace lorvane::store
