// The development server's card-data routes as the client's card-data cache
// reaches them: the card list it publishes and card pictures that pass the
// art cache's PNG check.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "cards/art/card_art_cache.h"
#include "cards/metadata/card_collection.h"
#include "devserver/dev_server.h"
#include "net/https.h"
#include "support/card_picture.h"
#include "support/fixtures.h"

namespace lorvane::devserver {
namespace {

using namespace std::chrono_literals;

// What the cache reports from its worker threads.
class CardRouteEvents final : public cards::CardDataEvents {
public:
    void metadata_ready(Value cards, std::string error) override {
        // Held while the pair is stored, since the test thread reads the same lists; the notify
        // wakes a test already waiting in metadata() or art().
        const std::lock_guard guard(lock_);
        metadata_.emplace_back(std::move(cards), std::move(error));
        changed_.notify_all();
    }
    void art_ready(std::string card_id, std::string path) override {
        const std::lock_guard guard(lock_);
        art_.emplace_back("ready", std::move(card_id), std::move(path));
        changed_.notify_all();
    }
    void art_failed(std::string card_id, std::string error) override {
        const std::lock_guard guard(lock_);
        // Failures share the list with successes, so a test waiting for a count of answers is also
        // woken by a failed one and need not sit out the timeout.
        art_.emplace_back("failed", std::move(card_id), std::move(error));
        changed_.notify_all();
    }
    std::pair<Value, std::string> metadata() {
        std::unique_lock guard(lock_);
        // The predicate also covers an answer that came before the wait began. After 60 s without
        // one, the error text makes the caller's check for an empty error fail. Later answers are
        // ignored, as the first is returned.
        if (!changed_.wait_for(guard, 60s, [&] { return !metadata_.empty(); })) return {Value(), "no card list"};
        return metadata_.front();
    }
    std::vector<std::tuple<std::string, std::string, std::string>> art(std::size_t count) {
        std::unique_lock guard(lock_);
        (void)changed_.wait_for(guard, 60s, [&] { return art_.size() >= count; });
        // A copy of whatever has arrived, which after a timeout can be fewer than count, so
        // callers check the size before they index.
        return art_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<Value, std::string>> metadata_;
    // The kind, the card id, then the path for "ready" or the error text for "failed", in order of
    // arrival.
    std::vector<std::tuple<std::string, std::string, std::string>> art_;
};

class CardDataRoutesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared before the cache, whose options read the server's origin and CA file. Members are
    // destroyed in reverse, so the cache goes while the server still exists.
    DevServer server{dir.path() / "state"};
    std::shared_ptr<CardRouteEvents> events = std::make_shared<CardRouteEvents>();
    cards::HearthstoneJsonCache cache{dir.path() / "profile", events, nullptr, [this] {
                                          cards::CardDataOptions options;
                                          options.metadata_origin = server.origin();
                                          options.art_origin = server.origin();
                                          // The CA file is read once, when the opener's lambda is
                                          // made; later calls hand out that same context, which
                                          // lets the cache accept the server's own certificate.
                                          options.transport = std::make_shared<net::HttpsTransport>(
                                              net::curl_opener(),
                                              [context = net::TlsContext::from_bundle_file(server.ca_file())] {
                                                  return context;
                                              });
                                          return options;
                                      }()};
};

TEST_F(CardDataRoutesTest, TheCardListIsTheSampleUniversesList) {
    ASSERT_TRUE(cache.refresh_metadata(true));
    const auto [cards, error] = events->metadata();
    ASSERT_EQ(error, "");
    ASSERT_TRUE(cards.is_map());
    EXPECT_EQ(cards.size(), 7898U);
    EXPECT_EQ(cards["AT_001"]["name"].as_string(), "Flame Lance");
    EXPECT_EQ(cards["AT_001"]["cost"].as_int(), 5);
}

TEST_F(CardDataRoutesTest, EveryCardOfTheListHasItsDrawnPicture) {
    // A minion, a spell, a weapon, a hero and a location of the list.
    const std::vector<std::string> ids{"EX1_116", "AT_001", "CS2_106", "HERO_01", "REV_290"};
    // The profile is new, so no picture is on the disk and each request returns nothing at once;
    // the answers come later through the events.
    for (const std::string& id : ids) EXPECT_EQ(cache.request_art(id), std::nullopt) << id;
    const auto arrived = events->art(ids.size());
    ASSERT_EQ(arrived.size(), ids.size());
    const cards::CardArtDiskCache disk(cache.art_folder());
    // Downloads may end in another order than they were requested, so each answer is checked by
    // its own id and not by its position.
    for (const auto& [kind, id, path] : arrived) {
        SCOPED_TRACE(id);
        EXPECT_EQ(kind, "ready") << path;
        EXPECT_EQ(path, cache.art_path(id).string());
        // The cache's own check passes, and the file is the picture drawn
        // from the card's row.
        const std::optional<std::string> stored = disk.read(id);
        ASSERT_TRUE(stored.has_value());
        // The size check that follows reads bytes 16 to 23, where a PNG holds width and height,
        // high byte first: 0x0100 is 256 and 0x0184 is 388.
        EXPECT_EQ(*stored, test::card_picture_png(test::real_card_face(id)));
        // 256 x 388, as the service's renders.
        EXPECT_EQ(stored->substr(16, 8), std::string("\0\0\1\0\0\0\1\x84", 8));
    }
    // Once stored, a card is answered from the disk.
    EXPECT_EQ(cache.request_art("AT_001"), cache.art_path("AT_001"));
}

TEST_F(CardDataRoutesTest, ACardTheListLacksHasNoPicture) {
    EXPECT_EQ(cache.request_art("NOT_A_CARD_1"), std::nullopt);
    const auto arrived = events->art(1);
    ASSERT_EQ(arrived.size(), 1U);
    EXPECT_EQ(std::get<0>(arrived[0]), "failed");
    EXPECT_EQ(std::get<1>(arrived[0]), "NOT_A_CARD_1");
    EXPECT_NE(std::get<2>(arrived[0]).find("404"), std::string::npos) << std::get<2>(arrived[0]);
    // A refused card must leave no file behind, because a stored picture would be answered from
    // the disk at the next request.
    EXPECT_FALSE(std::filesystem::exists(cache.art_path("NOT_A_CARD_1")));
}

}  // namespace
}  // namespace lorvane::devserver
