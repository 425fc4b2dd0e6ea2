// The Qt-free core of Stream Replays: decoding the videos page's cards, the
// on-device cache, linking matches to broadcasts, refresh admission, the
// paged table and the page reader's decisions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/value.h"
#include "contract/timestamps.h"
#include "features/history/replays/page_read_state.h"
#include "features/history/replays/replay_cache.h"
#include "features/history/replays/replay_matching.h"
#include "features/history/replays/replay_metadata.h"
#include "features/history/replays/replay_refresh.h"
#include "features/history/replays/replay_view_model.h"
#include "support/fixtures.h"

namespace lorvane::history {
namespace {

// Runs the replay code on plain values, with clock readings passed in as arguments, so no browser
// or network takes part. The small builders make page cards, finished VOD maps and match records.
// Cards go through parse_vod_cards and come out as the same kind of map that replay_vod builds
// directly, which is what the cache stores, match_vods links to records and the view model lays
// out as rows. The tests share only the constant configuration and can run in any order. Inside
// the refresh and page read tests the order of calls matters, because each call moves a generation
// number or a pending flag that the next one relies on.
constexpr double REPLAY_TEST_NOW = 1765000000;  // 6 Dec 2025
// This is 100000 seconds before REPLAY_TEST_NOW, which makes it 5 Dec 2025 02:00:00 UTC. The clock
// texts expected in the view model test are counted from that moment.
constexpr std::int64_t REPLAY_TEST_START = 1764900000;

// The configuration is built on first use and shared by reference. The handle matters beyond the
// page address: thumbnails must carry it, the fallback title is made from it and the cache file is
// named after it.
const ReplayServiceConfig& replay_test_config() {
    static const ReplayServiceConfig config = make_replay_service_config(
        "orsendi", "https://www.video.test", "https://static-cdn.thumbs.test", "thumbs.test", "usher.video.test",
        "video-edge");
    return config;
}

// A card has no start time of its own, so the parser reads it from the thumbnail's folder name,
// the digits after the handle and a number. For REPLAY_TEST_START the folder is
// 0f1e2d_orsendi_4242_1764900000. Changing either argument is how a test makes a card too old, too
// new or somebody else's.
std::string replay_thumb(std::int64_t start, std::string_view handle = "orsendi") {
    return "https://static-cdn.thumbs.test/cf_vods/abc/0f1e2d_" + std::string(handle) + "_4242_" +
           std::to_string(start) + "/thumb/thumb0-320x180.jpg";
}

// All four values are texts, the duration included. The parser needs every key present with a text
// in it, so a test for a missing or wrong kind of value has to build its map by hand.
Value replay_card(std::string url, std::string thumbnail, std::string duration, std::string title = "Ladder") {
    return Value::map({{"url", Value(std::move(url))},
                       {"thumbnail", Value(std::move(thumbnail))},
                       {"title", Value(std::move(title))},
                       {"duration", Value(std::move(duration))}});
}

// The id is copied into the first entry, not moved, because the url entry further down still reads
// it. Unlike a card, the duration here is already a number of seconds.
Value replay_vod(std::string id, std::int64_t start, std::int64_t duration, std::string title = "Ladder") {
    return Value::map({{"id", Value(id)},
                       {"title", Value(std::move(title))},
                       {"started_at", Value(start)},
                       {"duration", Value(duration)},
                       {"url", Value("https://www.video.test/videos/" + id)}});
}

// The time is passed as text so that tests can also give one without an offset or one that is no
// time at all. One win and no losses reads as "Win", and a legend rank of 0 lets the rank's own
// name show.
Value replay_record(const std::string& played, std::string id = "m") {
    return Value::map({{"id", Value(std::move(id))},
                       {"played_at_utc", Value(played)},
                       {"deleted", Value(false)},
                       {"wins", Value(1)},
                       {"losses", Value(0)},
                       {"deck", Value("Pirate Warrior")},
                       {"opponent", Value("Big Priest")},
                       {"rank", Value("Diamond")},
                       {"legend_rank", Value(0)},
                       {"region", Value("EU")}});
}

// The text has to name its offset from UTC, since match_vods never links a time without one.
std::string replay_iso(std::int64_t epoch) {
    return iso_utc_text(UtcTime{std::chrono::seconds(epoch)});
}

TEST(StreamReplayCards, LinksPreviewsAndDurationsAreCheckedStrictly) {
    const std::string good = "https://www.video.test/videos/123";
    // Each case is one card with the verdict expected for it. The name is there only to label a
    // failure.
    struct Case {
        const char* name;
        Value card;
        bool kept;
    };
    // Limits are tested from both sides: 1262303999 is the last second of 2009 and is refused
    // while the next second passes, and a start may lie 60 seconds ahead of now but not 61. The
    // host cases show that a prefix or suffix comparison is not enough: with user info the real
    // host comes after the @, and evilthumbs.test ends in thumbs.test without being a subdomain of
    // it.
    const std::vector<Case> cases{
        {"good", replay_card(good, replay_thumb(REPLAY_TEST_START), "1:02:03"), true},
        {"other host", replay_card("https://host.evil/videos/123", replay_thumb(REPLAY_TEST_START), "1:02:03"), false},
        {"suffix host", replay_card("https://www.video.test.evil/videos/123", replay_thumb(REPLAY_TEST_START), "1:0:0"),
         false},
        {"user info", replay_card("https://www.video.test@host.evil/videos/123", replay_thumb(REPLAY_TEST_START), "1:00"),
         false},
        {"extra path", replay_card(good + "/extra", replay_thumb(REPLAY_TEST_START), "1:02:03"), false},
        {"letters id", replay_card("https://www.video.test/videos/12a", replay_thumb(REPLAY_TEST_START), "1:00"), false},
        {"host case", replay_card("https://WWW.Video.TEST/videos/123", replay_thumb(REPLAY_TEST_START), "1:00"), true},
        {"no handle", replay_card(good, replay_thumb(REPLAY_TEST_START, "someone"), "1:00"), false},
        {"handle case", replay_card(good, replay_thumb(REPLAY_TEST_START, "OrSendi"), "1:00"), true},
        {"nine digits",
         replay_card(good, "https://static-cdn.thumbs.test/v/x_orsendi_1_176490000/thumb.jpg", "1:00"), false},
        {"eleven digits",
         replay_card(good, "https://static-cdn.thumbs.test/v/x_orsendi_1_17649000001/thumb.jpg", "1:00"), false},
        {"thumb elsewhere", replay_card(good, "https://thumbs.test.evil/v/x_orsendi_1_1764900000/t.jpg", "1:00"), false},
        {"thumb lookalike", replay_card(good, "https://evilthumbs.test/v/x_orsendi_1_1764900000/t.jpg", "1:00"), false},
        {"four parts", replay_card(good, replay_thumb(REPLAY_TEST_START), "1:2:3:4"), false},
        {"zero", replay_card(good, replay_thumb(REPLAY_TEST_START), "0:00"), false},
        {"one part", replay_card(good, replay_thumb(REPLAY_TEST_START), "100"), false},
        {"signed", replay_card(good, replay_thumb(REPLAY_TEST_START), "-1:00"), false},
        {"over a week", replay_card(good, replay_thumb(REPLAY_TEST_START), "168:00:01"), false},
        {"overflowing", replay_card(good, replay_thumb(REPLAY_TEST_START), "99999999999999999999:00"), false},
        {"before 2010", replay_card(good, replay_thumb(1262303999), "1:00"), false},
        {"first second of 2010", replay_card(good, replay_thumb(1262304000), "1:00"), true},
        {"future + 61", replay_card(good, replay_thumb(static_cast<std::int64_t>(REPLAY_TEST_NOW) + 61), "1:00"), false},
        {"future + 60", replay_card(good, replay_thumb(static_cast<std::int64_t>(REPLAY_TEST_NOW) + 60), "1:00"), true},
        {"missing key", Value::map({{"url", Value(good)}, {"thumbnail", Value(replay_thumb(REPLAY_TEST_START))},
                                    {"duration", Value("1:00")}}),
         false},
        {"wrong kind", Value::map({{"url", Value(good)}, {"thumbnail", Value(replay_thumb(REPLAY_TEST_START))},
                                   {"title", Value(3)}, {"duration", Value("1:00")}}),
         false},
        {"not a map", Value("card"), false},
    };
    for (const Case& c : cases) {
        // Every card is parsed in a list of its own, so the size of the result is the verdict on
        // that card. A refused card is dropped without an exception.
        const std::vector<Value> vods = parse_vod_cards(Value::list({c.card}), replay_test_config(), REPLAY_TEST_NOW);
        EXPECT_EQ(vods.size(), c.kept ? 1U : 0U) << c.name;
    }
    // A value that is not a list gives no VODs instead of an error.
    EXPECT_TRUE(parse_vod_cards(Value::map({}), replay_test_config(), REPLAY_TEST_NOW).empty());

    // This card passes with a leading zero in its id, capitals in its host and no title. The zero
    // survives because the id stays text, the empty title is replaced by one made from the handle,
    // and 1:02:03 becomes 3600 + 120 + 3 = 3723.
    const std::vector<Value> read = parse_vod_cards(
        Value::list({replay_card("https://WWW.video.test/videos/0123", replay_thumb(REPLAY_TEST_START), "1:02:03", "")}),
        replay_test_config(), REPLAY_TEST_NOW);
    // An assertion that stops the test is needed here, because the next check reads the first
    // element.
    ASSERT_EQ(read.size(), 1U);
    // The watch address is rebuilt from the id, never taken from the page.
    EXPECT_EQ(read[0], Value::map({{"id", Value("0123")},
                                   {"title", Value("Orsendi stream")},
                                   {"started_at", Value(REPLAY_TEST_START)},
                                   {"duration", Value(3723)},
                                   {"url", Value("https://www.video.test/videos/0123")}}));
}

// Two parts are minutes and seconds, three are hours, minutes and seconds. Minutes may pass 59
// when they lead, so 75:00 is 4500, and 168:00:00 is exactly the week that a card may last at
// most.
TEST(StreamReplayCards, DurationsReadAsMinutesOrHours) {
    EXPECT_EQ(parse_vod_duration("1:02:03"), 3723);
    EXPECT_EQ(parse_vod_duration("45:10"), 2710);
    EXPECT_EQ(parse_vod_duration("75:00"), 4500);
    EXPECT_EQ(parse_vod_duration("168:00:00"), 604800);
    for (const char* bad : {"1:2:3:4", "0:00", ":10", "1:", "1:0x", "1 :00", "", "10"}) {
        const auto read = parse_vod_duration(bad);
        // A refusal may come back as no value or as zero. Both count here, since a card of zero
        // length is dropped as well.
        EXPECT_TRUE(!read || *read == 0) << bad;
    }
}

// Ids are made unique first and the order then comes from the start times, not from the place on
// the page. Id 1 appears twice and keeps its second title and 1:30:00, which is 5400 seconds, yet
// it is listed after id 2 because it started 7200 seconds earlier.
TEST(StreamReplayCards, LaterCardOfAnIdWinsAndNewestComesFirst) {
    const Value cards = Value::list({
        replay_card("https://www.video.test/videos/1", replay_thumb(REPLAY_TEST_START - 7200), "1:00:00", "Old"),
        replay_card("https://www.video.test/videos/2", replay_thumb(REPLAY_TEST_START), "2:00:00", "New"),
        replay_card("https://www.video.test/videos/1", replay_thumb(REPLAY_TEST_START - 7200), "1:30:00", "Renamed"),
    });
    const std::vector<Value> vods = parse_vod_cards(cards, replay_test_config(), REPLAY_TEST_NOW);
    ASSERT_EQ(vods.size(), 2U);
    EXPECT_EQ(vods[0]["id"], Value("2"));
    EXPECT_EQ(vods[1]["title"], Value("Renamed"));
    EXPECT_EQ(vods[1]["duration"], Value(5400));
}

// An origin is a scheme, host and optional port only. The three refusals are plain http to an
// ordinary host, an origin with a path, and a thumbnail origin outside the thumbnail domain.
TEST(StreamReplayCards, ConfigurationRefusesPlainOriginsOutsideLoopback) {
    EXPECT_THROW((void)make_replay_service_config("orsendi", "http://www.video.test", "https://a.thumbs.test",
                                                  "thumbs.test", "p", "e"),
                 ValueError);
    EXPECT_THROW((void)make_replay_service_config("orsendi", "https://www.video.test/path", "https://a.thumbs.test",
                                                  "thumbs.test", "p", "e"),
                 ValueError);
    EXPECT_THROW((void)make_replay_service_config("orsendi", "https://www.video.test", "https://thumbs.other",
                                                  "thumbs.test", "p", "e"),
                 ValueError);
    // Plain http is accepted for 127.0.0.1. The port is left out of web_host, which is a bare host
    // name, but stays in the addresses built from the origin.
    const ReplayServiceConfig loopback = make_replay_service_config(
        "orsendi", "http://127.0.0.1:8080", "http://127.0.0.1:8080", "127.0.0.1", "p", "e");
    EXPECT_EQ(loopback.web_host, "127.0.0.1");
    EXPECT_EQ(channel_videos(loopback), "http://127.0.0.1:8080/orsendi/videos?filter=archives&sort=time");
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the origin begins with https.
    EXPECT_EQ(default_replay_service_config().web_origin.rfind("https://", 0), 0U);
}

TEST(StreamReplayCache, SaveLoadRoundTripsAtomically) {
    test::TempDir root;
    const VodMetadataRepository repository(root.path() / "profile", replay_test_config());
    EXPECT_EQ(repository.path(), root.path() / "profile" / "orsendi-stream-vods.json");
    // Neither the folder nor the file exists yet, and loading then gives an empty cache instead of
    // an error.
    EXPECT_EQ(repository.load(REPLAY_TEST_NOW), VodCache{});

    // The values are chosen to show losses on the way through JSON: a letter outside ASCII, a
    // fetch time with a fraction and a negative correction. The videos are listed newest first.
    const VodCache cache{{replay_vod("22", REPLAY_TEST_START, 7322, "Late \u00e9"), replay_vod("11", REPLAY_TEST_START - 90000, 60)},
                         REPLAY_TEST_NOW - 5.5,
                         -45};
    repository.save(cache);
    EXPECT_EQ(repository.load(REPLAY_TEST_NOW), cache);
    // The file is read again without the repository, so that the key names and their order on disk
    // are pinned and not just what load makes of them.
    const Value stored = parse_json(test::read_file(repository.path()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.as_map()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"channel", "fetched_at", "videos", "correction"}));
    // A save goes through a temporary file, and the folder must hold nothing but the cache once it
    // is done.
    for (const auto& entry : std::filesystem::directory_iterator(repository.path().parent_path())) {
        EXPECT_EQ(entry.path().filename(), "orsendi-stream-vods.json") << entry.path();
    }

    // A folder below a regular file cannot be made: the error reaches the caller.
    { std::ofstream(root.path() / "plain") << "x"; }
    // Making the repository touches no folder, so it succeeds even for an impossible path. The
    // failure shows only when save is called.
    const VodMetadataRepository blocked(root.path() / "plain" / "profile", replay_test_config());
    EXPECT_THROW(blocked.save(cache), FileError);
}

TEST(StreamReplayCache, DamagedOrForeignFilesLoadEmpty) {
    test::TempDir root;
    const VodMetadataRepository repository(root.path(), replay_test_config());
    // The stream sits in a block of its own so that it is closed, and its text written out, before
    // load opens the file. Each call replaces the whole text of the one before.
    const auto load_text = [&](const std::string& text) {
        { std::ofstream(repository.path(), std::ios::binary | std::ios::trunc) << text; }
        return repository.load(REPLAY_TEST_NOW);
    };
    // This entry is valid by itself, so when a file containing it loads empty, the cause lies in
    // the fields around it.
    const std::string video = R"({"id": "5", "title": "T", "started_at": 1764900000, "duration": 60, "url": "https://www.video.test/videos/5"})";
    EXPECT_EQ(load_text(R"({"channel": "someone", "fetched_at": 5, "videos": [)" + video + R"(], "correction": 3})"),
              VodCache{});
    // The text breaks off inside a key. Nothing is saved from the part before the break, even
    // though the video in it is complete.
    EXPECT_EQ(load_text(R"({"channel": "orsendi", "fetched_at": 5, "videos": [)" + video + "], \"correc"), VodCache{});
    EXPECT_EQ(load_text("[]"), VodCache{});
    // A wrong kind of value in fetched_at or correction discards the whole file, while a bad
    // video, as shown below, costs only itself.
    EXPECT_EQ(load_text(R"({"channel": "orsendi", "fetched_at": "soon", "videos": []})"), VodCache{});
    EXPECT_EQ(load_text(R"({"channel": "orsendi", "fetched_at": 5, "videos": [], "correction": "x"})"), VodCache{});

    // Three videos go in and one comes out: id 6 has a text for its start and id 7 points to
    // another host. The correction of 1000 is not refused but cut to the limit of 600.
    const VodCache clamped = load_text(R"({"channel": "orsendi", "fetched_at": 0, "videos": [)" + video +
                                       R"(, {"id": "6", "title": "T", "started_at": "x", "duration": 60, "url": "https://www.video.test/videos/6"},)" +
                                       R"( {"id": "7", "title": "T", "started_at": 1764900000, "duration": 60, "url": "https://host.evil/videos/7"}], "correction": 1000})");
    EXPECT_EQ(clamped.correction, 600);
    EXPECT_EQ(clamped.fetched_at, 0);
    ASSERT_EQ(clamped.videos.size(), 1U);
    EXPECT_EQ(clamped.videos[0]["id"], Value("5"));
    // A missing fetched_at is tolerated, unlike one of the wrong kind. The lower limit mirrors the
    // upper one, and a correction with a fraction is accepted.
    EXPECT_EQ(load_text(R"({"channel": "orsendi", "videos": [], "correction": -1000.7})").correction, -600);
}

// The offset into a VOD is the time played plus the correction minus the start. It must be at
// least 0 and less than the duration, so a match at the very end belongs to no VOD.
TEST(StreamReplayMatching, BoundariesCorrectionAndZones) {
    const std::vector<Value> vods{replay_vod("1", REPLAY_TEST_START, 3600)};
    struct Case {
        const char* name;
        std::int64_t at;
        std::int64_t correction;
        std::optional<std::string> query;
    };
    // With a correction of -30, a match 10 seconds in lands at -20 and is lost. With +30, one at
    // 3590 lands at 3620, past the 3600 of the VOD, and is lost too, while one at 10 becomes 40.
    // The inside case is 3723 - 3600 + 1800 = 1923 seconds, or 32m03s.
    const std::vector<Case> cases{
        {"at the start", REPLAY_TEST_START, 0, "?t=00h00m00s"},
        {"inside", REPLAY_TEST_START + 3723 - 3600 + 1800, 0, "?t=00h32m03s"},
        {"at the end", REPLAY_TEST_START + 3600, 0, std::nullopt},
        {"before", REPLAY_TEST_START - 1, 0, std::nullopt},
        {"-30 at 10 s", REPLAY_TEST_START + 10, -30, std::nullopt},
        {"+30 10 s before the end", REPLAY_TEST_START + 3590, 30, std::nullopt},
        {"+30 at 10 s", REPLAY_TEST_START + 10, 30, "?t=00h00m40s"},
    };
    for (const Case& c : cases) {
        const std::vector<Value> records{replay_record(replay_iso(c.at))};
        const auto rows = match_vods(records, vods, c.correction);
        if (!c.query) {
            EXPECT_TRUE(rows.empty()) << c.name;
            // Cases without an expected query must leave here, because the check below reads the
            // optional's value.
            continue;
        }
        ASSERT_EQ(rows.size(), 1U) << c.name;
        EXPECT_EQ(rows[0].url, "https://www.video.test/videos/1" + *c.query) << c.name;
    }
    EXPECT_EQ(vod_time_query(3723), "?t=01h02m03s");
    // Hours are not wrapped into days and may take three digits, which a VOD close to a week long
    // needs.
    EXPECT_EQ(vod_time_query(167 * 3600 + 59), "?t=167h00m59s");

    // No offset, deleted, unreadable: never linked. An offset other than UTC counts.
    const std::vector<Value> long_vod{replay_vod("9", 1714564800 - 600, 7200)};
    // The VOD runs from 11:50 UTC for two hours, so noon would fall inside it. The record is left
    // out purely because its text does not say which zone the noon belongs to.
    EXPECT_TRUE(match_vods(std::vector<Value>{replay_record("2024-05-01T12:00:00")}, long_vod).empty());
    EXPECT_TRUE(match_vods(std::vector<Value>{replay_record("soon")}, long_vod).empty());
    Value deleted = replay_record("2024-05-01T12:00:00Z");
    // The copy keeps the readable time and changes only the deleted mark, so the mark alone
    // explains the missing link.
    deleted = Value::map({{"played_at_utc", deleted["played_at_utc"]}, {"deleted", Value(true)}});
    EXPECT_TRUE(match_vods(std::vector<Value>{deleted}, long_vod).empty());
    // 14:00 at +02:00 is 12:00 UTC, 600 seconds after the VOD began.
    const auto zoned = match_vods(std::vector<Value>{replay_record("2024-05-01T14:00:00+02:00")}, long_vod);
    ASSERT_EQ(zoned.size(), 1U);
    EXPECT_EQ(zoned[0].offset, 600);

    // A correction that leaves the newest candidate falls back to an older VOD.
    const std::vector<Value> overlapping{replay_vod("new", REPLAY_TEST_START, 3600),
                                         replay_vod("old", REPLAY_TEST_START - 3000, 7200)};
    // The match was played 10 seconds into the new VOD, and -30 moves it to before that start. The
    // old one began 3000 seconds earlier, so there the offset is 3010 - 30 = 2980, well inside its
    // 7200 seconds.
    const auto fallback = match_vods(std::vector<Value>{replay_record(replay_iso(REPLAY_TEST_START + 10))},
                                     overlapping, -30);
    ASSERT_EQ(fallback.size(), 1U);
    EXPECT_EQ(fallback[0].vod["id"], Value("old"));
    EXPECT_EQ(fallback[0].offset, 2980);
}

TEST(StreamReplayViewModel, PagesTextsAndSummary) {
    const std::vector<Value> vods{replay_vod("1", REPLAY_TEST_START, 604800)};
    std::vector<Value> records;
    // The matches are a minute apart. At 50 rows a page, 101 of them fill two pages and leave one
    // row for a third.
    for (int i = 0; i < 101; ++i) records.push_back(replay_record(replay_iso(REPLAY_TEST_START + 60 * i), std::to_string(i)));
    records.push_back(replay_record(replay_iso(REPLAY_TEST_START - 5)));  // before the VOD: not counted
    // Page 5 does not exist and is pulled back to the last one. Page numbers count from 0 while
    // the label counts from 1, so page 2 reads as "Page 3 / 3".
    const ReplayViewModel last = build_replay_view_model(records, vods, 0, 5, contract::time_zone_named("UTC"));
    EXPECT_EQ(last.page_count, 3);
    EXPECT_EQ(last.page_number, 2);
    EXPECT_EQ(last.visible.size(), 1U);
    EXPECT_EQ(last.page_label, "Page 3 / 3");
    EXPECT_EQ(last.summary, "101 recorded matches \u00b7 1 VODs");
    EXPECT_TRUE(last.previous_enabled);
    EXPECT_FALSE(last.next_enabled);

    // A negative page is pulled up to the first.
    const ReplayViewModel first = build_replay_view_model(records, vods, 0, -2, contract::time_zone_named("UTC"));
    EXPECT_EQ(first.page_number, 0);
    EXPECT_EQ(first.visible.size(), 50U);
    EXPECT_FALSE(first.previous_enabled);
    EXPECT_TRUE(first.next_enabled);
    // Newest first: the last record played 100 minutes in.
    EXPECT_EQ(first.visible[0].values,
              (std::array<std::string, 8>{"05 Dec 2025 \u00b7 03:40:00", "Pirate Warrior", "Big Priest", "Win", "Diamond",
                                          "EU", "Ladder", "01:40:00"}));

    // Fields are left out on purpose to show what stands in for them. A legend rank above 0 takes
    // the place of the rank's name, and the loss without a win decides the result.
    Value bare = Value::map({{"played_at_utc", Value("2025-12-05T02:00:00+00:00")},
                             {"legend_rank", Value(12)},
                             {"losses", Value(1)}});
    // Berlin is an hour ahead of UTC in December, so 02:00 is shown as 03:00. Only the displayed
    // time moves; the offset into the VOD is still 0.
    const ReplayViewModel texts =
        build_replay_view_model(std::vector<Value>{bare}, vods, 0, 0, contract::time_zone_named("Europe/Berlin"));
    ASSERT_EQ(texts.visible.size(), 1U);
    EXPECT_EQ(texts.visible[0].values,
              (std::array<std::string, 8>{"05 Dec 2025 \u00b7 03:00:00", "Unknown", "Unknown", "Loss", "Legend #12",
                                          "UNKNOWN", "Ladder", "00:00:00"}));
    EXPECT_EQ(texts.visible[0].url, "https://www.video.test/videos/1?t=00h00m00s");

    // Without VODs no record can be linked, so all of them drop out of the count. There is still
    // one page, an empty one, and the request for page 3 ends up on it.
    const ReplayViewModel empty = build_replay_view_model(records, {}, 0, 3);
    EXPECT_EQ(empty.summary, "0 recorded matches \u00b7 0 VODs");
    EXPECT_EQ(empty.page_label, "Page 1 / 1");
}

// Two clocks are used: the age of the list is measured from the fetch time to REPLAY_TEST_NOW,
// while the small numbers are a separate count of seconds that spaces out activations.
TEST(StreamReplayRefresh, AdmissionByAgeForceAndGeneration) {
    ReplayRefreshCoordinator coordinator;
    const double fetched = REPLAY_TEST_NOW - 600;
    EXPECT_TRUE(coordinator.activation_due(5));
    // The list is 600 seconds old, short of the 1800 at which it counts as stale, so an unforced
    // request starts no read and the generation stays 0.
    EXPECT_EQ(coordinator.request(false, fetched, REPLAY_TEST_NOW, 5), (ReplayRefreshDecision{"cached", 0}));
    EXPECT_TRUE(coordinator.activation_due(5));  // a cached answer admits nothing
    // Force skips the test of age. The read admitted at second 10 also holds back the next
    // activation for 60 seconds, until 70.
    EXPECT_EQ(coordinator.request(true, fetched, REPLAY_TEST_NOW, 10), (ReplayRefreshDecision{"read", 1}));
    EXPECT_FALSE(coordinator.activation_due(69.5));
    EXPECT_TRUE(coordinator.activation_due(70));
    // Force does not get past a running read: the answer is busy and the generation stays the
    // same.
    EXPECT_EQ(coordinator.request(true, fetched, REPLAY_TEST_NOW, 11), (ReplayRefreshDecision{"busy", 1}));
    // Only the generation now running can be completed, and only once. A completion with any other
    // number leaves the coordinator busy.
    EXPECT_FALSE(coordinator.complete(0));
    EXPECT_TRUE(coordinator.busy());
    EXPECT_TRUE(coordinator.complete(1));
    EXPECT_FALSE(coordinator.complete(1));
    // A list from the future or 1800 s old is read again.
    EXPECT_EQ(coordinator.request(false, REPLAY_TEST_NOW + 5, REPLAY_TEST_NOW, 12).kind, "read");
    coordinator.cancel();
    EXPECT_FALSE(coordinator.complete(2));
    // An age of exactly 1800 is already stale. Just one read was admitted between generations 1
    // and 4, so numbers are also used up without a read, and an old completion cannot match a new
    // read.
    EXPECT_EQ(coordinator.request(false, REPLAY_TEST_NOW - 1800, REPLAY_TEST_NOW, 13), (ReplayRefreshDecision{"read", 4}));
}

// Builds the JSON text that the page's script would hand back. Each higher id starts 10000 seconds
// earlier, so the lowest id is the newest and comes first after parsing, and VODs of two hours
// never overlap.
std::string replay_answer(std::int64_t first_id, int count, bool empty = false) {
    std::vector<Value> cards;
    for (int i = 0; i < count; ++i) {
        const std::int64_t id = first_id + i;
        cards.push_back(replay_card("https://www.video.test/videos/" + std::to_string(id),
                                    replay_thumb(REPLAY_TEST_START - id * 10000), "2:00:00"));
    }
    return write_json(Value::map({{"cards", Value::list(std::move(cards))}, {"empty", Value(empty)}}));
}

TEST(StreamReplayPageRead, AnswersFinishOnStableListsLimitsAndEmptyPages) {
    // The same list: three unchanged answers after the first end the read.
    PageReadState state(replay_test_config(), {.deadline_seconds = 45});
    // The number returned by start has to accompany every later answer, because answers carrying
    // another one are ignored. While this read is running a second start returns nothing.
    const std::int64_t generation = *state.start(0);
    EXPECT_FALSE(state.start(0).has_value());
    for (int answer = 0; answer < 3; ++answer) {
        EXPECT_EQ(state.poll(1 + answer).step, PageReadStep::read_cards);
        EXPECT_EQ(state.poll(1 + answer).step, PageReadStep::nothing);  // one call in flight
        // Twelve VODs are gathered, but more may load further down, so the reader asks for a
        // scroll instead of finishing.
        EXPECT_EQ(state.answer(state.generation(), replay_answer(1, 12), REPLAY_TEST_NOW).step, PageReadStep::scroll);
    }
    // The first answer only sets the list to compare with, so three equal answers count as two
    // unchanged ones. The fourth, below, brings the count to three and ends the read.
    EXPECT_EQ(state.stable(), 2);
    (void)state.poll(4);
    const PageReadOutcome done = state.answer(generation, replay_answer(1, 12), REPLAY_TEST_NOW);
    ASSERT_EQ(done.step, PageReadStep::finish);
    ASSERT_TRUE(done.finish.vods.has_value());
    EXPECT_EQ(done.finish.vods->size(), 12U);
    EXPECT_EQ((*done.finish.vods)[0]["id"], Value("1"));
    EXPECT_FALSE(state.busy());
    // A late answer of the finished read changes nothing.
    EXPECT_EQ(state.answer(generation, replay_answer(1, 12), REPLAY_TEST_NOW).step, PageReadStep::nothing);

    // 100 VODs end the read at once.
    const std::int64_t second = *state.start(10);
    (void)state.poll(11);
    // This is the first answer of the read, so reaching the limit ends it without waiting for the
    // list to settle.
    const PageReadOutcome hundred = state.answer(second, replay_answer(1, 100), REPLAY_TEST_NOW);
    ASSERT_EQ(hundred.step, PageReadStep::finish);
    EXPECT_EQ(hundred.finish.vods->size(), 100U);

    // An empty page ends with an empty list; an oversized answer is ignored.
    const std::int64_t third = *state.start(20);
    (void)state.poll(21);
    // Blanks before JSON are legal, so the two mebibytes of them make the size the only reason to
    // ignore this answer. It still clears the pending mark, otherwise no further poll could ask
    // the page again.
    EXPECT_EQ(state.answer(third, std::string(2 << 20, ' ') + replay_answer(0, 0, true), REPLAY_TEST_NOW).step,
              PageReadStep::nothing);
    EXPECT_FALSE(state.pending());
    EXPECT_EQ(state.answer(third, std::nullopt, REPLAY_TEST_NOW).step, PageReadStep::nothing);
    EXPECT_EQ(state.answer(third, "not json", REPLAY_TEST_NOW).step, PageReadStep::nothing);
    EXPECT_EQ(state.answer(third, "[1]", REPLAY_TEST_NOW).step, PageReadStep::nothing);
    // Bad answers before this one did not end the read, and a good one is still taken. An empty
    // page is a result and not a failure: a list without entries and no error text, where a
    // failure has no list at all.
    const PageReadOutcome empty = state.answer(third, replay_answer(0, 0, true), REPLAY_TEST_NOW);
    ASSERT_EQ(empty.step, PageReadStep::finish);
    EXPECT_EQ(empty.finish, (PageReadFinish{std::vector<Value>{}, ""}));
}

TEST(StreamReplayPageRead, DeadlineLoadFailureStopAndUnavailable) {
    PageReadState state(replay_test_config(), {.deadline_seconds = 2});
    std::int64_t generation = *state.start(100);
    EXPECT_EQ(state.poll(101).step, PageReadStep::read_cards);
    // A call is still unanswered at this point. Waiting for it cannot hold up the deadline, since
    // the poll at 102.5 ends the read all the same.
    EXPECT_EQ(state.poll(102).step, PageReadStep::nothing);
    const PageReadOutcome late = state.poll(102.5);
    ASSERT_EQ(late.step, PageReadStep::finish);
    EXPECT_EQ(late.finish, (PageReadFinish{std::nullopt, std::string(VIDEOS_PAGE_UNREADABLE)}));
    // Ending a read moves the generation on, so the call still in flight cannot deliver into
    // whatever is read next.
    EXPECT_NE(late.generation, generation);

    // With some VODs gathered the deadline delivers them.
    generation = *state.start(200);
    (void)state.poll(200);
    EXPECT_EQ(state.answer(generation, replay_answer(1, 3), REPLAY_TEST_NOW).step, PageReadStep::scroll);
    // The deadline was 202. What was gathered is delivered without an error, even though the list
    // had not been seen to settle.
    const PageReadOutcome partial = state.poll(203);
    ASSERT_EQ(partial.step, PageReadStep::finish);
    EXPECT_EQ(partial.finish.vods->size(), 3U);
    EXPECT_TRUE(partial.finish.error.empty());

    generation = *state.start(300);
    // News of an older page load is ignored. A successful load reports nothing because reading
    // goes on, and only a failed load of the current generation ends the read.
    EXPECT_FALSE(state.load_finished(generation - 1, false).has_value());
    EXPECT_FALSE(state.load_finished(generation, true).has_value());
    EXPECT_EQ(state.load_finished(generation, false), (PageReadFinish{std::nullopt, std::string(VIDEOS_PAGE_NOT_LOADED)}));

    generation = *state.start(400);
    (void)state.poll(400);
    // Stopping gives no finish to deliver, and afterwards both the late answer and the next poll
    // do nothing.
    state.stop();
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.answer(generation, replay_answer(1, 3), REPLAY_TEST_NOW).step, PageReadStep::nothing);
    EXPECT_EQ(state.poll(401).step, PageReadStep::nothing);

    (void)state.start(500);
    EXPECT_EQ(state.unavailable("no engine"),
              (PageReadFinish{std::nullopt, "The background browser is unavailable: no engine"}));
    EXPECT_FALSE(state.busy());
    // The pattern must keep its backslashes on the way into the script. The hours are optional in
    // it, so both 45:10 and 1:02:03 are found.
    EXPECT_NE(std::string(READ_VODS_JS).find(R"(\b(?:\d+:)?\d{1,2}:\d{2}\b)"), std::string::npos);
}

}  // namespace
}  // namespace lorvane::history
