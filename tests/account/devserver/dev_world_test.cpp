// The development server's published world as the client reads it: every
// answer fetched by the application's own clients and decoded by its own
// decoders, then checked for what a person running scripts/run should see.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "account/devserver/dev_server_kit.h"
#include "account/published/stats_artifact_decoder.h"
#include "account/server/api_error.h"
#include "base/json.h"
#include "cards/classifier/classifier_model.h"
#include "cards/classifier/display_classifiers.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/wire_mask.h"
#include "cards/real_card_data.h"
#include "contract/evidence.h"
#include "contract/rank_season.h"
#include "devserver/sample_kit.h"
#include "devserver/world/dev_observer.h"
#include "features/fealt/state/fealt_refresh.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "features/shell/public_sync/sync_work.h"
#include "store/persistent_data.h"

namespace lorvane::devserver {
namespace {

using testing::DevServerTest;
using testing::dev_server_failure;

// An integer of the decoded artifact, which may hold it as a number with a fraction.
std::int64_t dev_world_whole(const Value& value) {
    // A whole number may arrive as 41.0, for example, which becomes 41. The cast cuts off any
    // fraction, so this is meant for values that are whole in meaning.
    return value.is_int() ? value.as_int() : static_cast<std::int64_t>(value.as_double());
}

// Seconds since the epoch as a double, the unit in which the rank and match-window checks below
// take the present time.
double dev_world_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The window's public synchronisation through the signed-in pair.
shell::PublicSyncResult dev_world_synced(const testing::DevClients& clients, const std::filesystem::path& profile) {
    // Runs on the public client, which takes the statistics components from the account client.
    // The profile should be the folder that signed_in() gave both clients for their public cache.
    return shell::public_sync_work(*clients.pub, profile, publications::RankContext("Diamond"), "ALL", nullptr,
                                   contract::SYSTEM_CLOCK);
}

// Adds nothing to the fixture; the subclass gives these tests a suite name of their own.
class DevWorldTest : public DevServerTest {};

TEST_F(DevWorldTest, ThePublicSyncJoinsTheWholePublicationAndItsClassifier) {
    const Clients clients = signed_in();
    const shell::PublicSyncResult result = dev_world_synced(clients, dir.path() / "profile");
    // The error text is printed on failure, and the test stops there, since the rest reads the
    // registry and statistics of a successful sync.
    ASSERT_FALSE(result.publication_failed()) << result.error;
    EXPECT_TRUE(result.registry["validated"] == Value(true));
    // This is the width of the card masks in bits. The codecs in this test and the classifier test
    // are built with the same number and must change together with it.
    EXPECT_EQ(result.registry["mask_bits"], Value(15796));
    EXPECT_EQ(result.registry["direct_stats_version"], Value(SAMPLE_STATS_VERSION));
    EXPECT_EQ(result.registry["direct_classifier_version"], Value(SAMPLE_CLASSIFIER_VERSION));

    // The public artifact merged with the three components is the native
    // publication's five cohorts, each with archetype and deck rows.
    const Value& stats = result.stats;
    // Compared as a list, so the order of the cohorts counts as well as their names.
    EXPECT_EQ(stats["ranks"], Value::list({"bronze_platinum", "diamond_legend_1001_plus", "legend_301_1000",
                                           "legend_101_300", "legend_1_100"}));
    // Three windows with five cohorts make 15 blocks, and none of them may be thin: a component
    // missing from the merge would leave its cohorts without rows.
    for (const char* window : {"24h", "3d", "expansion"}) {
        for (const Value& cohort : stats["ranks"].items()) {
            SCOPED_TRACE(std::string(window) + " " + cohort.as_string());
            const Value& block = stats["stats"][window][cohort.as_string()];
            EXPECT_GT(block["a"].size(), 100U);
            EXPECT_GT(block["d"].size(), 100U);
        }
    }
    const std::string log = state_file("requests.log");
    for (const char* path : {"/stats/legend", "/stats/decks", "/stats/decks/legend"}) {
        // Logged paths carry no query, so the version that was asked for does not show in this
        // line.
        EXPECT_NE(log.find(std::string(" GET ") + path + " 200\n"), std::string::npos) << path;
        // Each component takes two requests: the route itself, then the object it points to, such
        // as /objects/stats/legend/versions/41.json.gz.
        EXPECT_NE(log.find(std::string(" GET /objects") + path + "/versions/41.json.gz 200\n"), std::string::npos);
    }

    // The classifier names every archetype of the world after its leader, and
    // every published exact list is a real 30-card list of its class.
    const std::vector<DevArchetype>& world = server.kit()->archetypes();
    EXPECT_GE(world.size(), 44U);
    const Value& display = result.registry["classifier_display"];
    // Equal sizes mean one leader for each archetype, with none missing and none left over.
    EXPECT_EQ(display["leaders"].size(), world.size());
    std::set<std::string> classes;
    for (const DevArchetype& archetype : world) {
        classes.insert(archetype.class_name);
        // Names are looked up by class and then by the archetype's id written as text, because the
        // keys of the map are strings.
        EXPECT_EQ(result.registry["archetype_names_by_class"][archetype.class_name][std::to_string(archetype.id)],
                  Value(archetype.name));
    }
    // Archetypes are spread over 11 classes; the set counts a class once however many archetypes
    // it has.
    EXPECT_EQ(classes.size(), 11U);
    const cards::CopyMaskCodec codec(15796);
    for (const Value& deck : stats["decks"].items()) {
        // The third item of a deck row is its card mask in base64, which is unpacked to the full
        // width before the cards are counted.
        const std::string mask = cards::WireMaskCodec::from_base64(deck.items()[2].as_string(), Value(15796));
        EXPECT_EQ(codec.features(mask).size(), 30U) << deck.items()[0].as_int();
    }
}

// Whatever rank the reader reports, from Bronze to the Top 100, the Global
// snapshot has a view of the player's own bucket in every window. (A player
// without a rank, the context "All", asks for no view at all.)
TEST_F(DevWorldTest, EveryRankContextOfTheClientHasViewsOfItsOwnBucket) {
    const Clients clients = signed_in();
    // Fetched once and decoded again for each context below, so a difference between the results
    // can come from the context alone.
    const Value stats = clients.pub->get_stats_version(Value(SAMPLE_STATS_VERSION), clients.pub->get_stats_active());
    // The Legend positions cover the four Legend cohorts: 4500 lies beyond 1000, 800 in 301 to
    // 1000, 250 in 101 to 300 and 42 in the first 100. Legend without a position is a case of its
    // own.
    const std::vector<publications::RankContext> contexts{
        publications::RankContext("Bronze"),
        publications::RankContext("Silver"),     publications::RankContext("Gold"),
        publications::RankContext("Platinum"),   publications::RankContext("Diamond"),
        publications::RankContext("Legend"),     publications::RankContext("Legend", 4500),
        publications::RankContext("Legend", 800), publications::RankContext("Legend", 250),
        publications::RankContext("Legend", 42),
    };
    for (const publications::RankContext& context : contexts) {
        SCOPED_TRACE(std::string(context.effective_rank()));
        const Value snapshot = account::StatsArtifactDecoder::decode(stats, context, "ALL", "Standard");
        EXPECT_EQ(snapshot["errors"].size(), 0U);
        std::set<std::string> windows;
        for (const Value& view : snapshot["views"].items()) {
            // A view counts when it belongs to the player's own bucket and has samples, so an
            // empty view cannot stand in for a window.
            if (view["rank"] == Value(std::string(context.first_bucket())) && view["samples"].size() > 0) {
                windows.insert(view["window"].as_string());
            }
        }
        EXPECT_EQ(windows, (std::set<std::string>{"Today", "Last 3 Days", "Expansion"}));
    }
}

// The opponents of the recorded games, as the capture saw their cards, and
// the real deck codes are named by the classifier the client assembled: no
// captured opponent stays "Uncharted".
TEST_F(DevWorldTest, RecordedOpponentsAndRealDecksAreClassified) {
    const Clients clients = signed_in();
    const shell::PublicSyncResult result = dev_world_synced(clients, dir.path() / "profile");
    ASSERT_FALSE(result.publication_failed()) << result.error;
    const Value& registry = result.registry;
    const cards::ClassifierModelIndex index(registry["classifier_display"]);
    // Turns a classifier's answer into the name a person would see. No label, or a label of a kind
    // other than "real", becomes "(unclassified)", which the checks below look for; otherwise the
    // id is looked up under the deck's class.
    const auto name_of = [&](const std::optional<Value>& label, const std::string& class_name) {
        if (!label || !((*label)["kind"] == Value("real"))) return std::string("(unclassified)");
        return registry["archetype_names_by_class"][class_name][std::to_string((*label)["id"].as_int())].as_string();
    };

    const std::vector<RecordedDeck>& recorded = server.kit()->recorded_decks();
    // The three ranked Standard games the capture finishes (the fourth
    // names its players too late to be captured), both sides of each.
    ASSERT_EQ(recorded.size(), 6U);
    std::set<std::string> logs;
    const cards::CopyMaskCodec codec(15796);
    for (const RecordedDeck& deck : recorded) {
        SCOPED_TRACE(deck.log + (deck.opponent ? " opponent " : " player ") + deck.class_name);
        logs.insert(deck.log);
        // The recorded card ids are turned into a mask by their positions in the real card data
        // and then into the bit string the classifier takes, the same form as the real decks get
        // below.
        const std::string seen = cards::WireMaskCodec::to_bitstring(
            codec.encode_cards(deck.card_ids, cards::test_support::real_card_positions()), Value(15796));
        const std::string name = name_of(cards::ObservedDeckDisplayClassifier::classify(index, seen, Value(deck.class_name)),
                                         deck.class_name);
        EXPECT_NE(name, "(unclassified)");
        // A name can be found and still be the catch-all of its class, so this is checked apart
        // from the missing label.
        EXPECT_EQ(name.find("Uncharted"), std::string::npos);
    }
    // The set holds each log once: three logs with two sides each account for the six decks.
    EXPECT_EQ(logs, (std::set<std::string>{"176014_opponent_sideboard.power.log", "54613_shuffle_deck.power.log",
                                          "upload_u4HUJnBGVpytdFVWgNumfU.power.log"}));
    // Index 1 exists because the size was asserted to be six. The fixed position also checks the
    // order in which the kit lists its decks.
    const RecordedDeck& replayed = recorded[1];  // the opponent of the game scripts/run replays first
    EXPECT_EQ(replayed.log, "176014_opponent_sideboard.power.log");
    EXPECT_TRUE(replayed.opponent);
    EXPECT_EQ(replayed.class_name, "DEATHKNIGHT");

    for (const auto& deck : cards::test_support::real_decks()) {
        SCOPED_TRACE(deck.name);
        const std::string bits = cards::WireMaskCodec::to_bitstring(deck.mask, Value(15796));
        // Complete lists go through the exact classifier, whereas the recorded decks above went
        // through the one for observed cards.
        EXPECT_NE(name_of(cards::ExactDeckDisplayClassifier::classify(index, bits, Value(deck.class_name)), deck.class_name),
                  "(unclassified)");
    }
}

TEST_F(DevWorldTest, TheObserverWeekCoversEveryRegionAndRankInterval) {
    const Clients clients = signed_in();
    // Through object storage: the answer is the ticket of the artifact.
    EXPECT_EQ(clients.account->call("GET", "/observer")["transport"], Value("r2"));
    // get_observer() follows the ticket and returns the artifact itself, with rows and series.
    const Value observer = clients.account->get_observer();
    const std::int64_t start = dev_world_whole(observer["start_at"]);
    const std::int64_t end = dev_world_whole(observer["end_at"]);
    EXPECT_EQ(end - start, OBSERVER_WEEK_SECONDS);
    // The week may end at most 1860 seconds before now, so the sample data moves along with the
    // clock and does not age.
    EXPECT_LE(dev_world_now() - static_cast<double>(end), 1800 + 60);

    std::set<std::pair<std::string, std::string>> seen;
    // Sums the samples by row index, to be compared with the counts that the rows state
    // themselves.
    std::map<std::int64_t, std::int64_t> counted;
    for (const Value& row : observer["rows"].items()) {
        // Item 0 of a row is the rank interval and item 6 the region; the pairs are collected to
        // find gaps in the grid afterwards.
        seen.emplace(row.items()[0].as_string(), row.items()[6].as_string());
        EXPECT_EQ(row.items()[4].as_string().find("Uncharted"), std::string::npos);
    }
    for (const std::string_view rank : OBSERVER_RANK_KEYS) {
        for (const std::string_view region : OBSERVER_REGIONS) {
            // Each rank interval is looked up with each region, so one missing combination is
            // reported by name.
            EXPECT_TRUE(seen.contains({std::string(rank), std::string(region)})) << rank << " " << region;
        }
    }
    for (const Value& sample : observer["series"].items()) {
        const std::int64_t at = dev_world_whole(sample.items()[0]);
        // The start belongs to the week and the end does not, so a sample at exactly end_at is out
        // of range.
        EXPECT_TRUE(at >= start && at < end);
        // A sample holds its time, the index of its row and a count. Samples of 5 and 7 for row 2
        // make counted[2] equal to 12.
        counted[dev_world_whole(sample.items()[1])] += dev_world_whole(sample.items()[2]);
    }
    // Each row's count is the sum of its samples.
    for (std::size_t row = 0; row < observer["rows"].size(); ++row) {
        // A row without samples gets zero from the map, so it may not claim a count either.
        EXPECT_EQ(dev_world_whole(observer["rows"].items()[row].items()[5]), counted[static_cast<std::int64_t>(row)]);
    }
    EXPECT_GT(dev_world_whole(observer["total"]), 5000);
}

// The directory lists every published player with a rank of this season;
// fealting players downloads their packages (one per package) and gives the
// Advisor their recent evidence.
TEST_F(DevWorldTest, TheFealtDirectoryDownloadsTheFealtedPlayersPackages) {
    const Clients clients = signed_in();
    const Value catalog = clients.account->list_follows();
    EXPECT_EQ(catalog["protocol"], Value("fealt-network-v3"));
    EXPECT_EQ(catalog["direct_r2"], Value(true));
    const Value& leaderboard = catalog["leaderboard"];
    // Asserted, not just expected, because the entries are picked by index below.
    ASSERT_GE(leaderboard.size(), 60U);
    std::set<std::string> leagues;
    std::set<std::string> tags;
    const double now = dev_world_now();
    for (const Value& entry : leaderboard.items()) {
        const Value rank = contract::current_rank(entry, now);
        // The source "observed" means that the published rank still holds at the present time, so
        // the directory's dates have to follow the clock.
        EXPECT_EQ(rank["rank_display_source"], Value("observed")) << write_json(entry["battle_tag"]);
        leagues.insert(rank["rank_league"].as_string());
        tags.insert(entry["battle_tag"].as_string());
    }
    EXPECT_EQ(leagues, (std::set<std::string>{"LEGEND", "DIAMOND", "PLATINUM", "GOLD", "SILVER", "BRONZE"}));
    // No two players share a BattleTag, which matters because snapshots are asked for by that
    // name.
    EXPECT_EQ(tags.size(), leaderboard.size());

    // Two players of the first package and one of the second are fealted.
    const auto id_of = [&](std::size_t at) { return fealt::fealt_id_text(leaderboard.items()[at]["target_id"]); };
    // Players follow one another package by package: indexes 0 and 3 lie in the first, and
    // DEV_FEALT_PACKAGE_PLAYERS + 1 is the second player of the next one.
    const std::vector<std::string> fealted{id_of(0), id_of(3), id_of(DEV_FEALT_PACKAGE_PLAYERS + 1)};
    // The folder is made before the store opens its database file in it.
    std::filesystem::create_directories(dir.path() / "account");
    auto store = std::make_shared<store::PersistentDataManager>(dir.path() / "account" / "matches.sqlite3");
    std::vector<Value::Entry> choices;
    // The choices are stored as a map from id to true and put into the store's cache before the
    // sync, which reads from there whom to download.
    for (const std::string& id : fealted) choices.emplace_back(id, true);
    (void)store->cache("fealt_network_choices", Value::map(std::move(choices)));
    const Value outcome = fealt::sync_fealt_circle(clients.account, store, Value::map({}));

    std::map<std::string, std::string> status;
    for (const Value& entry : outcome["friends"].items()) {
        status[entry["id"].as_string()] = entry["snapshot_status"].as_string();
    }
    // The outcome lists the whole directory, the players who were not chosen included.
    EXPECT_EQ(status.size(), leaderboard.size());
    for (const std::string& id : fealted) EXPECT_EQ(status[id], "ready") << id;
    // This player sits in the same package as two chosen ones, so the data did arrive, but a
    // player nobody chose is still reported as not downloaded.
    EXPECT_EQ(status[id_of(1)], "not_downloaded");
    // Counted by player and not by package: three players out of two packages.
    EXPECT_EQ(outcome["downloaded_revisions"], Value(3));

    std::set<std::string> authors;
    ASSERT_GT(outcome["records"].size(), 10U);
    for (const Value& row : outcome["records"].items()) {
        authors.insert(row["author_id"].as_string());
        EXPECT_TRUE(contract::in_matchup_window(row["played_at_utc"], now)) << write_json(row);
        EXPECT_EQ(row["fealt_provider"], Value("network"));
    }
    // Equality works both ways: each chosen player contributed records, and nobody else did.
    EXPECT_EQ(authors, std::set<std::string>(fealted.begin(), fealted.end()));
    const std::string log = state_file("requests.log");
    EXPECT_NE(log.find(" GET /fealt/network/packages/1 200\n"), std::string::npos);
    EXPECT_NE(log.find(" GET /fealt/network/packages/2 200\n"), std::string::npos);
    std::size_t package_tickets = 0;
    // Counts the requests for packages in the log. The search resumes one character after the last
    // hit, so the same request is not counted twice.
    for (std::size_t at = log.find(" GET /fealt/network/packages/"); at != std::string::npos;
         at = log.find(" GET /fealt/network/packages/", at + 1)) {
        ++package_tickets;
    }
    // Players 0 and 3 share one download, so three chosen players cost two requests.
    EXPECT_EQ(package_tickets, 2U);
}

// The other forms of the network serve the same players: shards by the
// FNV-1a address of their ids, and one snapshot per BattleTag.
TEST_F(DevWorldTest, ShardsAndSnapshotsServeTheSamePlayers) {
    const Clients clients = signed_in();
    const DevFealtWorld& world = server.kit()->fealt();
    std::set<std::string> sharded;
    for (std::int64_t index = 0; index < DEV_FEALT_SHARDS; ++index) {
        const account::TicketedObject shard = clients.account->network_shard(index, world.ids.version);
        for (const auto& [id, player] : shard.object["players"].as_map()) {
            // The client computes the shard from the id by itself, so both sides must agree on the
            // hash and on the number of shards, or a lookup would go to the wrong shard.
            EXPECT_EQ(fealt::shard_index(id, DEV_FEALT_SHARDS), index);
            sharded.insert(id);
        }
    }
    // The ids of all shards together are as many as the players, so nobody is missing from the
    // sharded form.
    EXPECT_EQ(sharded.size(), world.players.size());
    const DevFealtPlayer& player = world.players[5];
    const Value snapshot = clients.account->network_snapshot(player.battle_tag);
    EXPECT_EQ(snapshot["snapshot"]["version"], Value(world.ids.version));
    EXPECT_EQ(snapshot["target"]["id"], Value(player.id));
    // "1001" is the id of the signed-in user, written as text.
    EXPECT_GT(fealt::orsendi_snapshot_records(snapshot, "1001").size(), 0U);
    EXPECT_GT(fealt::published_player_decks(snapshot["snapshot"]).size(), 0U);
    // The refusal names the BattleTag with its "#", so the name survived the encoding in the URL.
    EXPECT_EQ(dev_server_failure([&] { (void)clients.account->network_snapshot("Nobody#1"); }),
              "No published Fealt snapshot for Nobody#1 [FEALT_PROFILE_NOT_AVAILABLE]");
}

TEST_F(DevWorldTest, FealtingOrsendiJoinsItsPublicMatchHistory) {
    const Clients clients = signed_in();
    // The sync comes first because its registry is needed further down to name the decks of the
    // replays.
    const shell::PublicSyncResult result = dev_world_synced(clients, dir.path() / "profile");
    ASSERT_FALSE(result.publication_failed()) << result.error;
    const Value first = clients.account->get_orsendi_fealt();
    EXPECT_EQ(first["following"], Value(false));
    // Before the fealt the answer has no snapshot at all, not an empty one.
    EXPECT_EQ(first.find("snapshot"), nullptr);

    // The answer to following already brings the snapshot, so the records below are read from it
    // without another request.
    const Value followed = clients.account->follow_orsendi();
    EXPECT_EQ(followed["snapshot_status"], Value("ready"));
    EXPECT_EQ(followed["snapshot"]["player"]["id"], Value(DEV_ORSENDI_ID));
    EXPECT_GT(fealt::orsendi_snapshot_records(followed, "1001").size(), 0U);
    const Value replays = fealt::orsendi_replay_records(followed, result.registry);
    ASSERT_GT(replays.size(), 100U);
    for (const Value& replay : replays.items()) {
        // "Unknown" would mean that a deck of the history is missing from the registry's names, so
        // the history and the classifier have to be published to match.
        EXPECT_NE(replay["deck"], Value("Unknown"));
        EXPECT_NE(replay["opponent"], Value("Unknown"));
        EXPECT_EQ(replay["region"], Value("EU"));
    }
    EXPECT_EQ(clients.account->get_orsendi_fealt()["following"], Value(true));

    // A restarted server still knows the choice, until it is taken back.
    server.stop();
    // Opened on the same state folder after the stop, so the choice can come from the files alone.
    DevServer restarted(dir.path() / "state");
    const auto again = account::Api::create(restarted.origin(), restarted.issue_session(),
                                            account::ApiOptions{.transport = testing::transport_for(restarted)});
    EXPECT_EQ(again->call("GET", "/fealt/orsendi?summary=1")["following"], Value(true));
    EXPECT_EQ(again->call("DELETE", "/fealt/orsendi?summary=1")["following"], Value(false));
    // Asked once more after the DELETE, so the check covers what the server keeps and not just
    // what it answered.
    EXPECT_EQ(again->call("GET", "/fealt/orsendi?summary=1")["following"], Value(false));
}

}  // namespace
}  // namespace lorvane::devserver
