// The boundary's ports that need no window: protocol files in a temporary
// profile (real files and symbolic links) and the public caches of two real
// Apis on loopback servers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "account/api_test_kit.h"
#include "account/universe/universe_ports.h"
#include "base/error.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::account {
namespace {

namespace fs = std::filesystem;
using test::expect_error;
using test::TempDir;

void put(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A profile with every protocol file and a neighbour that must stay.
void fill_profile(const fs::path& root) {
    put(root / "card_state" / "state.json");
    put(root / "card_state" / "nested" / "more.json");
    put(root / "archetype_catalog" / "3d" / "5.json");
    put(root / "card_collection" / "cards.collectible.json", "[]");
    put(root / "card_collection" / "metadata.json", "{}");
}

TEST(ClearProtocolFiles, RemovesTheThreeAndNothingElse) {
    const TempDir profile;
    const fs::path root = profile.path() / "profile";
    fill_profile(root);
    clear_protocol_files(root);
    EXPECT_FALSE(fs::exists(root / "card_state"));
    EXPECT_FALSE(fs::exists(root / "archetype_catalog"));
    EXPECT_FALSE(fs::exists(root / "card_collection" / "cards.collectible.json"));
    EXPECT_EQ(test::read_file(root / "card_collection" / "metadata.json"), "{}");
    // Nothing left to remove is fine, also without card_collection.
    clear_protocol_files(root);
    fs::remove_all(root / "card_collection");
    clear_protocol_files(root);

    // A profile root reached through a link is the same profile.
    fill_profile(root);
    fs::create_directory_symlink(root, profile.path() / "linked");
    clear_protocol_files(profile.path() / "linked");
    EXPECT_FALSE(fs::exists(root / "card_state"));
    EXPECT_TRUE(fs::exists(root / "card_collection" / "metadata.json"));

    // A link inside the profile is removed, never what it points to.
    put(root / "kept" / "inside.json");
    fs::create_directory_symlink(root / "kept", root / "archetype_catalog");
    clear_protocol_files(root);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "archetype_catalog")));
    EXPECT_TRUE(fs::exists(root / "kept" / "inside.json"));
}

TEST(ClearProtocolFiles, RefusesWhatLiesOutsideTheProfile) {
    struct Case {
        const char* name;
        fs::path link;    // below the root, made a link to the outside folder
    };
    const std::vector<Case> cases = {
        {"card_state", "card_state"},
        {"archetype_catalog", "archetype_catalog"},
        {"card_collection", "card_collection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const fs::path root = dir.path() / "profile";
        const fs::path outside = dir.path() / "elsewhere";
        put(outside / "cards.collectible.json", "outside");
        put(outside / "keep.json", "outside");
        fill_profile(root);
        fs::remove_all(root / c.link);
        fs::create_directory_symlink(outside, root / c.link);

        expect_error<ValueError>([&] { clear_protocol_files(root); }, "Protocol artifact is outside its data directory");
        EXPECT_EQ(test::read_file(outside / "cards.collectible.json"), "outside");
        EXPECT_EQ(test::read_file(outside / "keep.json"), "outside");
        // Nothing was removed at all.
        for (const char* kept : {"card_state", "archetype_catalog", "card_collection/cards.collectible.json"}) {
            EXPECT_TRUE(fs::exists(root / kept)) << kept;
        }
    }

    // A link to the profile root itself is not inside it either.
    const TempDir dir;
    fill_profile(dir.path());
    fs::remove_all(dir.path() / "card_state");
    fs::create_directory_symlink(dir.path(), dir.path() / "card_state");
    expect_error<ValueError>([&] { clear_protocol_files(dir.path()); }, std::string(PROTOCOL_ARTIFACT_OUTSIDE));
    EXPECT_TRUE(fs::exists(dir.path() / "archetype_catalog"));
}

TEST(ClearProtocolFiles, ACardListThatCannotBeRemovedReachesTheCaller) {
    const TempDir profile;
    fill_profile(profile.path());
    fs::remove(profile.path() / "card_collection" / "cards.collectible.json");
    put(profile.path() / "card_collection" / "cards.collectible.json" / "inside.json");
    EXPECT_THROW(clear_protocol_files(profile.path()), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(profile.path() / "card_collection" / "cards.collectible.json" / "inside.json"));
    // The folders went first.
    EXPECT_FALSE(fs::exists(profile.path() / "card_state"));
}

// Both clients' caches end empty and their next manifest read asks the server.
TEST(ClearPublicCaches, EmptiesBothCachesAndForgetsTheirManifests) {
    test_kit::ApiWorld world;
    const Value manifest = test_kit::runtime_manifest();
    world.serve_manifest(manifest);
    world.account.file("/manifest", test_kit::json_text(manifest));
    const std::string artifact = "/artifacts/universes/12/cards/patches/34.4/collection.json";
    world.public_server.file(artifact, "{}");
    world.account.file(artifact, "{}");

    const std::vector<std::shared_ptr<Api>> clients = {world.account_api(), world.public_api(), nullptr};
    for (const auto& client : {clients[0], clients[1]}) {
        client->enable_public_cache(world.profile.path());
        (void)client->get_public_manifest();
        EXPECT_EQ(*client->immutable_bytes(artifact, 1000, 1000), "{}");
        EXPECT_FALSE(fs::is_empty(client->public_cache()->root()));
    }
    const std::size_t account_requests = world.account.request_count();
    const std::size_t public_requests = world.public_server.request_count();
    (void)clients[0]->get_public_manifest();
    (void)clients[1]->get_public_manifest();
    EXPECT_EQ(world.account.request_count(), account_requests);
    EXPECT_EQ(world.public_server.request_count(), public_requests);

    clear_public_caches(clients);
    for (const auto& client : {clients[0], clients[1]}) {
        EXPECT_TRUE(fs::is_empty(client->public_cache()->root()));
        EXPECT_TRUE(client->public_cache()->memory().empty());
    }
    (void)clients[0]->get_public_manifest();
    (void)clients[1]->get_public_manifest();
    EXPECT_EQ(world.account.request_count(), account_requests + 1);
    EXPECT_EQ(world.public_server.request_count(), public_requests + 1);
    EXPECT_EQ(world.targets(world.public_server).back(), "GET /manifest");

    // A client without a cache only forgets its manifest.
    const auto uncached = world.public_api();
    (void)uncached->get_public_manifest();
    clear_public_caches(std::vector<std::shared_ptr<Api>>{uncached});
    (void)uncached->get_public_manifest();
    EXPECT_EQ(world.public_server.request_count(), public_requests + 3);
}

}  // namespace
}  // namespace lorvane::account
