// The Stream Replays page reader in Qt WebEngine's real Chromium process,
// reading channel pages served by a plain-HTTP loopback server (the video
// service itself is unreachable here); the server's request log shows what
// the page fetched.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "features/history/replays/page_read_state.h"
#include "features/history/replays/replay_metadata.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "ui/history/replay_fixture.h"
#include "ui/history/replays/stream_replays_page.h"
#include "web/twitch_page_reader.h"

namespace lorvane::web {
namespace {

// The route is registered without a query, although the reader asks for this path with
// "?filter=archives&sort=time" appended, as the checks on the logged targets show.
constexpr const char* WEB_CHANNEL_PATH = "/orsendi/videos";

// The cards script of the test pages: `makeCards(first, count)` appends
// cards for ids first..first+count-1, id n starting n hours ago, every one
// two hours long, their previews on the page's own origin.
constexpr const char* WEB_CARDS_SCRIPT = R"JS(
const now = Math.floor(Date.now() / 1000);
function makeCards(first, count) {
  const list = document.getElementById('list');
  for (let id = first; id < first + count; ++id) {
    const start = now - 3600 * id;
    list.insertAdjacentHTML('beforeend',
      '<a href="/videos/' + id + '"><img alt="Broadcast ' + id + '" src="' + location.origin +
      '/cf_vods/x/abc_orsendi_42_' + start + '/thumb.jpg"><span>2:00:00</span></a>');
  }
}
)JS";

// The icon is an empty data URL so that Chromium has no reason to ask for /favicon.ico, which
// would upset the tests that compare the whole request log. The list element stands before the
// script because makeCards looks it up as soon as it is called, and `script` shares one script
// element with the cards script, so it can call makeCards directly.
std::string web_page(const std::string& body, const std::string& script = "") {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\"></head><body>" +
           body + "<div id=\"list\"></div><script>" + WEB_CARDS_SCRIPT + script + "</script></body></html>";
}

// `count` counts the completions, so a test can tell one delivery from two, while the other fields
// hold only the latest one. An absent `vods` means the read failed, and an empty list means it
// succeeded and found nothing.
struct WebResult {
    int count = 0;
    ui::ReplayVods vods;
    QString error;
};

// `server` has to stay declared before `config`: members are initialised in declaration order, and
// the config is built from origin(), which needs the server's port.
struct WebWorld {
    test::LoopbackServer server;
    history::ReplayServiceConfig config;

    WebWorld()
        : config(history::make_replay_service_config("orsendi", origin(), origin(), "127.0.0.1", "usher.localhost",
                                                     "video-edge")) {}

    [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    // Successive requests for the channel get successive pages, so a test with two reads gives the
    // first read's page first. The bodies are moved out of the by-value vector.
    void channel(std::vector<std::string> pages) {
        std::vector<test::Answer> answers;
        for (std::string& page : pages) {
            answers.push_back(test::Answer{.body = std::move(page), .content_type = "text/html; charset=utf-8"});
        }
        server.route("GET", WEB_CHANNEL_PATH, std::move(answers));
    }

    // The default deadline of 30 seconds lies below web_wait's 60, so a read that runs into its
    // deadline can still report that before the test stops waiting. A caller that passes a parent
    // releases the pointer, because the QObject parent then owns the reader.
    std::unique_ptr<TwitchPageReader> reader(double deadline = 30, QObject* parent = nullptr) {
        TwitchReaderOptions options;
        options.read.deadline_seconds = deadline;
        return std::make_unique<TwitchPageReader>(config, options, parent);
    }

    // Returns the raw targets, query included, in the order of the log. Tests compare the full
    // list, so one unexpected fetch is enough to fail them.
    [[nodiscard]] std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const test::LoggedRequest& request : server.requests()) seen.push_back(request.target);
        return seen;
    }
};

// Connect before start() so that no completion can be missed. `result` is captured by reference
// and must be alive whenever the signal fires; the connection itself ends with the reader.
void web_collect(TwitchPageReader& reader, WebResult& result) {
    QObject::connect(&reader, &ui::ReplayPageReader::completed, &reader,
                     [&result](const ui::ReplayVods& vods, const QString& error) {
                         ++result.count;
                         result.vods = vods;
                         result.error = error;
                     });
}

// qWaitFor keeps the event loop running between checks, which the reader's timer and the page's
// replies depend on; a plain sleep would stall them. It returns as soon as the condition holds and
// gives false on timeout.
bool web_wait(const std::function<bool()>& done, int milliseconds = 60000) {
    return QTest::qWaitFor(done, milliseconds);
}

TEST(TwitchPageReader, ScrollsUntilThreeStableAnswersAndDeliversNewestFirst) {
    WebWorld world;
    // The page starts with ids 1 to 12. The replaced scrollIntoView adds twelve more on each of
    // its first two calls, from 1 + 12 * 1 = 13 and then from 1 + 12 * 2 = 25, and nothing
    // afterwards. The list therefore settles at 36 cards, and a reader that stopped scrolling
    // early would deliver only 12 or 24.
    world.channel({web_page("", R"JS(
makeCards(1, 12);
let batches = 0;
Element.prototype.scrollIntoView = function () {
  if (batches < 2) { batches += 1; makeCards(1 + 12 * batches, 12); }
};
)JS")});
    auto reader = world.reader();
    WebResult result;
    web_collect(*reader, result);
    reader->start();
    EXPECT_TRUE(reader->busy());
    ASSERT_NE(reader->page(), nullptr);
    ASSERT_TRUE(web_wait([&] { return result.count > 0; }));
    EXPECT_EQ(result.count, 1);
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_TRUE(result.vods.has_value());
    ASSERT_EQ(result.vods->size(), 36U);
    // Id n started n hours ago, so newest first means ascending ids: index 0 holds "1" and index
    // 35 holds "36".
    for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ((*result.vods)[i]["id"], Value(std::to_string(i + 1)));
    EXPECT_EQ((*result.vods)[0]["url"], Value(world.origin() + "/videos/1"));
    // The card's "2:00:00" becomes 2 * 3600 = 7200 seconds.
    EXPECT_EQ((*result.vods)[0]["duration"], Value(7200));
    EXPECT_FALSE(reader->busy());
    // By the time the completion is seen, the page has been dropped and polling has ended, so an
    // idle reader keeps no page loaded.
    EXPECT_EQ(reader->page(), nullptr);
    EXPECT_FALSE(reader->poll_timer()->isActive());
    // The profile stays for the next read, off the record.
    ASSERT_NE(reader->profile(), nullptr);
    EXPECT_TRUE(reader->profile()->isOffTheRecord());
    // One entry shows two things: scrolling did not load the channel again, and the cards'
    // thumbnails, though on this same origin, were not fetched.
    EXPECT_EQ(world.targets(), std::vector<std::string>{"/orsendi/videos?filter=archives&sort=time"});
}

TEST(TwitchPageReader, AnEmptyChannelReplacesAndSavesTheCachedList) {
    WebWorld world;
    // The capitals matter: other tests write "No past broadcasts", so the sentence has to be
    // recognised whatever its case.
    world.channel({web_page("<p>Orsendi has NO PAST BROADCASTS yet.</p>")});
    test::TempDir root;
    // The cache is 4000 seconds old, past the half hour (1800 seconds) after which activate()
    // reads again. The 7 is the stored correction, which must survive the refresh.
    test::seed_replay_cache(root.path(), test::replay_fixture_vods(), test::replay_wall_now() - 4000, 7);
    ui::StreamReplaysPage page(root.path(), [] { return test::replay_doubled_records(); }, nullptr,
                               [&world](QObject* parent) -> ui::ReplayPageReader* {
                                   return world.reader(30, parent).release();
                               });
    // The list must hold something beforehand, or its being empty later would prove nothing about
    // the read.
    ASSERT_FALSE(page.videos().empty());
    ASSERT_NE(dynamic_cast<TwitchPageReader*>(page.reader()), nullptr);
    QSignalSpy asked(&page, &ui::StreamReplaysPage::publicationRefreshRequested);
    // Opening the tab with a list read over half an hour ago reads the page.
    page.activate();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_FALSE(page.refresh_button()->isEnabled());
    // The button is disabled for the length of the read, so its return marks the end of the
    // refresh.
    ASSERT_TRUE(web_wait([&] { return page.refresh_button()->isEnabled(); }));
    EXPECT_TRUE(page.videos().empty());
    EXPECT_EQ(page.status_label()->text(),
              "0 public VODs read from Twitch. Only matches with an exact timestamp and an available recording are "
              "listed.");
    EXPECT_EQ(page.summary_label()->text(), "0 recorded matches \u00b7 0 VODs");
    const Value stored = parse_json(test::read_file(page.repository().path()));
    // An empty result is a successful read and overwrites the cached videos, unlike a failed read,
    // which delivers no list at all.
    EXPECT_EQ(stored["videos"], Value::list({}));
    EXPECT_EQ(stored["correction"], Value(7));
    // The seeded time was 4000 seconds back, so a value within the last 120 seconds can only come
    // from this refresh.
    EXPECT_GT(stored["fetched_at"].as_double(), test::replay_wall_now() - 120);
}

TEST(TwitchPageReader, APageThatCannotLoadKeepsTheCachedList) {
    WebWorld world;
    // The connection breaks off during the answer, so the load itself fails. This must be reported
    // as a page that did not load, without waiting for cards until the deadline.
    world.server.route("GET", WEB_CHANNEL_PATH, test::Answer{.body = "<html>", .drop_connection = true});
    auto reader = world.reader();
    WebResult result;
    web_collect(*reader, result);
    reader->start();
    ASSERT_TRUE(web_wait([&] { return result.count > 0; }));
    EXPECT_FALSE(result.vods.has_value());
    EXPECT_EQ(result.error.toStdString(), history::VIDEOS_PAGE_NOT_LOADED);

    // Nobody listens on the port of a stopped server.
    WebWorld gone;
    // The config took its origin from the running server in the constructor, so the reader still
    // aims at that port after the stop and the connection is refused.
    gone.server.stop();
    auto refused = gone.reader();
    WebResult none;
    web_collect(*refused, none);
    refused->start();
    ASSERT_TRUE(web_wait([&] { return none.count > 0; }));
    EXPECT_FALSE(none.vods.has_value());
    EXPECT_EQ(none.error.toStdString(), history::VIDEOS_PAGE_NOT_LOADED);
}

TEST(TwitchPageReader, APageWithoutCardsEndsAtTheDeadline) {
    // An HTTP 404 still loads a page: it is read, and has no cards.
    WebWorld world;
    world.server.route("GET", WEB_CHANNEL_PATH,
                       test::Answer{.status = 404, .body = web_page("<p>Sorry.</p>"), .content_type = "text/html"});
    // The page has neither cards nor the sentence about past broadcasts, so nothing can end the
    // read before its deadline. Two seconds keep the test short, and the error differs from that
    // of a failed load.
    auto reader = world.reader(2);
    WebResult result;
    web_collect(*reader, result);
    reader->start();
    ASSERT_TRUE(web_wait([&] { return result.count > 0; }));
    EXPECT_FALSE(result.vods.has_value());
    EXPECT_EQ(result.error.toStdString(), history::VIDEOS_PAGE_UNREADABLE);
}

TEST(TwitchPageReader, NoMediaImageFontPlaylistOrSegmentIsFetched) {
    WebWorld world;
    const std::string port = std::to_string(world.server.port());
    // The page asks for a font that its text uses, an image and an autoplaying video, so each of
    // these would be requested if the reader let it through.
    world.channel({"<!doctype html><html><head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">"
                   "<style>@font-face { font-family: Shown; src: url(/font.woff2); } p { font-family: Shown; }</style>"
                   "</head><body><p>Nothing yet</p><img src=\"/picture.png\"><video src=\"/clip.mp4\" autoplay></video>"
                   "<div id=\"list\"></div><script src=\"/app.js\"></script></body></html>"});
    // Chromium resolves names under .localhost to loopback, so the two foreign hosts would reach
    // this very server if they were not blocked; they correspond to the "usher.localhost" and
    // "video-edge" given to the config. Only the reply to /data.json adds the sentence that ends
    // the read, so completion also proves that ordinary scripts and JSON still load.
    world.server.file("/app.js",
                      "fetch('/x.m3u8').catch(() => {});"
                      "fetch('/seg.ts').catch(() => {});"
                      "fetch('http://usher.localhost:" + port + "/api/channel/hls/orsendi').catch(() => {});"
                      "fetch('http://video-edge-7.localhost:" + port + "/v1/segment').catch(() => {});"
                      "fetch('/data.json').then(() => { document.body.insertAdjacentHTML('beforeend', "
                      "'<p>No past broadcasts</p>'); }).catch(() => {});",
                      "text/javascript");
    world.server.file("/data.json", "{}", "application/json");
    auto reader = world.reader();
    WebResult result;
    web_collect(*reader, result);
    reader->start();
    ASSERT_TRUE(web_wait([&] { return result.count > 0; }));
    ASSERT_TRUE(result.vods.has_value());
    EXPECT_TRUE(result.vods->empty());
    std::vector<std::string> targets = world.targets();
    // The order in which the page's fetches arrive is not fixed, so the targets are sorted to
    // match the alphabetical list below.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/app.js", "/data.json", "/orsendi/videos?filter=archives&sort=time"}));
}

TEST(TwitchPageReader, StopSendsNothingAndALateAnswerIsIgnored) {
    WebWorld world;
    // The first page answers the card script slowly; the second has no broadcasts.
    world.channel({web_page("", R"JS(
makeCards(1, 12);
const originalQuery = document.querySelectorAll.bind(document);
document.querySelectorAll = function (selector) {
  const until = Date.now() + 500;
  while (Date.now() < until) {}
  return originalQuery(selector);
};
)JS"),
                   web_page("<p>No past broadcasts</p>")});
    auto reader = world.reader();
    WebResult result;
    web_collect(*reader, result);
    reader->start();
    ASSERT_NE(reader->page(), nullptr);
    // The first page is loaded (so the next read gets the second) and a card
    // script call is in flight.
    QSignalSpy loaded(reader->page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(web_wait([&] { return !loaded.isEmpty() && reader->pending(); }));
    EXPECT_EQ(world.server.request_count(), 1U);
    // stop() must raise the generation, which sets the new read apart from a script answer that
    // still belongs to the old one.
    const std::int64_t stopped = reader->generation();
    reader->stop();
    EXPECT_FALSE(reader->busy());
    EXPECT_EQ(reader->page(), nullptr);
    EXPECT_GT(reader->generation(), stopped);
    // The next read ends with the empty page, never with the late 12 cards.
    reader->start();
    ASSERT_TRUE(web_wait([&] { return result.count > 0; }));
    // An accepted late answer would show up either as a second completion or as a list of 12
    // cards.
    EXPECT_EQ(result.count, 1);
    ASSERT_TRUE(result.vods.has_value());
    EXPECT_TRUE(result.vods->empty());
}

TEST(TwitchPageReader, TwoQuickRefreshesStartOneRead) {
    WebWorld world;
    world.channel({web_page("<p>No past broadcasts</p>")});
    test::TempDir root;
    ui::StreamReplaysPage page(root.path(), [] { return std::vector<Value>{}; }, nullptr,
                               [&world](QObject* parent) -> ui::ReplayPageReader* {
                                   return world.reader(30, parent).release();
                               });
    QSignalSpy asked(&page, &ui::StreamReplaysPage::publicationRefreshRequested);
    page.refresh(true);
    page.refresh(true);
    // Both calls ask for the publication refresh, but the second finds the reader busy and must
    // not load the page again, hence two signals and a single request.
    EXPECT_EQ(asked.count(), 2);
    ASSERT_TRUE(web_wait([&] { return page.refresh_button()->isEnabled(); }));
    EXPECT_EQ(world.server.request_count(), 1U);
    EXPECT_FALSE(page.reader()->busy());
}

TEST(TwitchPageReader, ThePageStaysOnTheChannelAndOpensNoWindow) {
    WebWorld world;
    const std::string port = std::to_string(world.server.port());
    world.channel({web_page("", "makeCards(1, 12); window.open('/popup');"
                                "setTimeout(() => { top.location = 'http://localhost:" + port + "/elsewhere'; }, 50);")});
    // This target is a working page without cards, so a move that got through would also cost the
    // read its 12 cards.
    world.server.route("GET", "/elsewhere", test::Answer{.body = web_page("<p>Moved</p>"), .content_type = "text/html"});
    auto reader = world.reader();
    WebResult result;
    web_collect(*reader, result);
    reader->start();
    ASSERT_TRUE(web_wait([&] { return result.count > 0; }));
    ASSERT_TRUE(result.vods.has_value());
    EXPECT_EQ(result.vods->size(), 12U);
    EXPECT_EQ(world.targets(), std::vector<std::string>{"/orsendi/videos?filter=archives&sort=time"});
}

}  // namespace
}  // namespace lorvane::web
