/*
 * Checks a cache that keeps entries in two places: as JSON files in a folder per origin under the
 * profile, and as shared pointers in a bounded memory store. A put writes the file first and then
 * remembers the entry; a get tries memory and then reads and verifies the file. Because memory
 * would hide what is on disk, tests build a second cache on the same profile when they want a file
 * to be read, and use write_raw to plant files behind the cache's back.
 */
#include "account/public/public_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "account/public/public_cache_memory.h"
#include "account/public/public_cache_repository.h"
#include "base/atomic_file.h"
#include "base/sha256.h"
#include "support/fixtures.h"

namespace lorvane::account {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ORIGIN = "https://public.example";

// Binary mode keeps line ends as given, so a file can later be compared byte for byte. The target
// folder must already exist; in these tests the cache's constructor has created it.
void write_raw(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

CacheEntryPtr entry_of(std::string body) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    // The hash is taken from the shared string because body has already been moved from.
    return std::make_shared<const CacheEntry>(CacheEntry{.body = shared, .sha256 = sha256_hex(*shared)});
}

std::vector<std::string> keys_of(const std::vector<std::pair<std::string, CacheEntryPtr>>& entries) {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : entries) keys.push_back(key);
    return keys;
}

TEST(PublicCache, WritesTheEntryFileExactly) {
    test::TempDir profile;
    PublicCache cache(profile.path(), ORIGIN);
    const fs::path folder = profile.path() / "http_cache" / "271e498a9e91ad92e4186a2f";
    EXPECT_EQ(cache.root(), folder);
    EXPECT_TRUE(fs::is_directory(folder));

    const CacheEntryPtr written = cache.put("/manifest", "hello", "\"e1\"", 1700000000.5, 1700000310.25);
    // The file name is the SHA-256 of the key in hex plus .json, so the slash in a key does not
    // reach the file system.
    const fs::path file = folder / "1ca655c213c1d5aa05c8da40f3bf7ab6bf32327c0602591f709bdc723d642e84.json";
    // Pins the stored format byte for byte, including member order and number form. The body is
    // stored as two hex digits per byte, so hello becomes 68656c6c6f, and sha256 is the hash of
    // the body itself, not of its hex text.
    EXPECT_EQ(test::read_file(file),
              R"({"sha256":"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824","etag":"\"e1\"",)"
              R"("checked_at":1700000000.5,"expires_at":1700000310.25,"body_hex":"68656c6c6f"})");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{file.filename().string()});
    EXPECT_EQ(*written->body, "hello");
    EXPECT_EQ(cache.get("/manifest"), written);  // from memory, shared

    // Another cache on the same profile reads it from disk.
    PublicCache again(profile.path(), ORIGIN);
    const CacheEntryPtr read = again.get("/manifest");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->body, "hello");
    EXPECT_EQ(read->sha256, written->sha256);
    EXPECT_EQ(read->etag, "\"e1\"");
    EXPECT_EQ(read->checked_at, 1700000000.5);
    EXPECT_EQ(read->expires_at, 1700000310.25);
    EXPECT_EQ(read->extras, Value::map({}));
    EXPECT_EQ(again.get("/manifest"), read);  // remembered

    // Non-ASCII text is escaped; members beyond the known ones survive a read.
    cache.put("/etag", "x", "\xc3\xa9", 1.0, 0);
    EXPECT_NE(test::read_file(cache.path("/etag")).find(R"("etag":"\u00e9")"), std::string::npos);
    EXPECT_EQ(PublicCache(profile.path(), ORIGIN).get("/etag")->etag, "\xc3\xa9");

    // Written past the cache so that it can carry an extra member. The integer 5 must read as the
    // double 5.0, and 6869 is the text hi.
    const std::string with_note = std::string(R"({"sha256":")") + sha256_hex("hi") +
                                  R"(","etag":"","checked_at":5,"expires_at":0,"body_hex":"6869","note":[1,"n"]})";
    write_raw(cache.path("/note"), with_note);
    const CacheEntryPtr noted = cache.get("/note");
    ASSERT_TRUE(noted);
    EXPECT_EQ(*noted->body, "hi");
    EXPECT_EQ(noted->checked_at, 5.0);
    EXPECT_EQ(noted->extras, Value::map({{"note", Value::list({1, "n"})}}));
}

TEST(PublicCache, DamagedFilesAreMissesAndStay) {
    test::TempDir profile;
    const std::string sha = sha256_hex("hello");
    // Starts a text with the correct hash of hello, so that a rejection comes from the members
    // under test and not from a wrong hash.
    auto file_with = [&](std::string_view members) {
        return std::string(R"({"sha256":")") + sha + R"(",)" + std::string(members) + "}";
    };
    const std::string good = file_with(R"("etag":"","checked_at":1.5,"expires_at":0,"body_hex":"68656c6c6f")");
    struct Case {
        const char* name;
        std::string content;
    };
    // The last digit of the altered body turns hello into helln, which is valid hex but fails the
    // hash. Cutting four characters removes 6f, the quote and the brace, leaving an open string. A
    // complete object followed by more text is refused too.
    const Case cases[] = {
        {"altered body_hex", file_with(R"("etag":"","checked_at":1.5,"expires_at":0,"body_hex":"68656c6c6e")")},
        {"odd length", file_with(R"("etag":"","checked_at":1.5,"expires_at":0,"body_hex":"68656c6c6")")},
        {"not hex", file_with(R"("etag":"","checked_at":1.5,"expires_at":0,"body_hex":"68656c6czz")")},
        {"checked_at text", file_with(R"("etag":"","checked_at":"x","expires_at":0,"body_hex":"68656c6c6f")")},
        {"expires_at boolean", file_with(R"("etag":"","checked_at":1,"expires_at":true,"body_hex":"68656c6c6f")")},
        {"no etag", file_with(R"("checked_at":1.5,"expires_at":0,"body_hex":"68656c6c6f")")},
        {"truncated", good.substr(0, good.size() - 4)},
        {"empty", ""},
        {"not an object", "[1,2]"},
        {"text after the object", good + "x"},
        {"a second object", good + good},
        {"unclosed body", R"({"sha256":")" + sha + R"(","etag":"","checked_at":1,"expires_at":0,"body_hex":"6865)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cache per case has an empty memory, so get must go to the file. It is built
        // before write_raw because it creates the folder.
        PublicCache cache(profile.path(), ORIGIN);
        const fs::path file = cache.path("/manifest");
        write_raw(file, c.content);
        EXPECT_FALSE(cache.get("/manifest"));
        EXPECT_EQ(test::read_file(file), c.content);
    }
    // Any JSON form of the members reads: blanks, escapes, another order.
    for (const std::string& readable :
         {good,
          "\n { \"body_hex\" : \"68656C6C6F\" ,\n \"etag\":\"\\\"t\\\"\", \"expires_at\": 0, "
          "\"checked_at\": 1.5e0, \"sha256\": \"" + sha + "\" }\n",
          file_with(R"("etag":"","checked_at":1.5,"expires_at":0,"body_hex":"\u0036\u0038656c6c6f")")}) {
        // The second text has upper-case hex digits and 1.5e0 for 1.5. In the third, the two
        // escapes decode to 68, so hex decoding has to follow JSON unescaping.
        SCOPED_TRACE(readable);
        PublicCache cache(profile.path(), ORIGIN);
        write_raw(cache.path("/manifest"), readable);
        const CacheEntryPtr entry = cache.get("/manifest");
        ASSERT_TRUE(entry);
        EXPECT_EQ(*entry->body, "hello");
        EXPECT_EQ(entry->checked_at, 1.5);
    }
    PublicCache cache(profile.path(), ORIGIN);

    // The next write replaces a damaged file.
    write_raw(cache.path("/other"), "{");
    cache.put("/other", "fresh");
    EXPECT_EQ(*PublicCache(profile.path(), ORIGIN).get("/other")->body, "fresh");
}

TEST(PublicCacheMemory, KeepsTheMostRecentlyUsedTwelve) {
    struct Case {
        const char* name;
        bool read_first_before_13th;
        std::string dropped;
    };
    // Keys k0 to k11 fill the store, and k12 pushes out the one unused for longest. That is k0,
    // unless a get has just moved k0 to the recent end, which leaves k1 as the oldest.
    for (const Case& c : {Case{"no read", false, "k0"}, Case{"k0 read", true, "k1"}}) {
        SCOPED_TRACE(c.name);
        PublicCacheMemoryStore memory;
        for (int i = 0; i < 12; ++i) memory.remember("k" + std::to_string(i), entry_of("body"));
        if (c.read_first_before_13th) {
            EXPECT_TRUE(memory.get("k0"));
        }
        memory.remember("k12", entry_of("body"));
        const auto keys = keys_of(memory.snapshot());
        EXPECT_EQ(keys.size(), 12u);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), c.dropped), 0);
        EXPECT_EQ(keys.back(), "k12");
        EXPECT_FALSE(memory.get(c.dropped));
    }
}

TEST(PublicCacheMemory, ABodyAboveTheByteBoundStaysOnlyAlone) {
    PublicCacheMemoryStore memory;
    // 20 MiB is above the byte bound, yet eviction spares the last entry left, so an oversized
    // body is still served until another one arrives.
    const CacheEntryPtr big = memory.remember("big", entry_of(std::string(20 * 1048576, 'b')));
    EXPECT_EQ(memory.get("big"), big);
    memory.remember("small", entry_of("s"));
    EXPECT_EQ(keys_of(memory.snapshot()), std::vector<std::string>{"small"});

    // Replacing a key keeps one entry and its new body.
    memory.remember("small", entry_of("t"));
    EXPECT_EQ(*memory.get("small")->body, "t");
    memory.discard("small");
    EXPECT_TRUE(memory.snapshot().empty());
}

TEST(PublicCache, EvictsTheOldestFilesAboveTheCap) {
    test::TempDir profile;
    PublicCache cache(profile.path(), ORIGIN, 1000);
    const std::string body(90, 'a');
    const auto now = fs::file_time_type::clock::now();
    // Written a, b, c; b is made the oldest and a the newest.
    const std::vector<std::pair<std::string, int>> files = {{"/a", 1}, {"/b", 3}, {"/c", 2}};
    std::uintmax_t one_file = 0;
    for (const auto& [key, hours_ago] : files) {
        cache.put(key, body, "", 1.0, 0);
        // Set after put, because the write itself stamps the file. Gaps of hours keep the order
        // clear whatever the resolution of file times, and make b the first to go although a was
        // written first.
        fs::last_write_time(cache.path(key), now - std::chrono::hours(hours_ago));
        one_file = fs::file_size(cache.path(key));
    }
    // Guards the arithmetic of the test: a file must have 251 to 333 bytes, so that three fit
    // under 1000 and the fourth forces exactly one deletion.
    ASSERT_LE(3 * one_file, 1000u);
    ASSERT_GT(4 * one_file, 1000u);

    cache.put("/d", body, "", 1.0, 0);
    EXPECT_FALSE(fs::exists(cache.path("/b")));
    for (const char* kept : {"/a", "/c", "/d"}) EXPECT_TRUE(fs::exists(cache.path(kept))) << kept;
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(cache.root())) total += entry.file_size();
    EXPECT_LE(total, 1000u);

    // A file alone above the cap is deleted after the others, and the write
    // still returns its entry.
    const CacheEntryPtr huge = cache.put("/huge", std::string(600, 'h'), "", 1.0, 0);
    EXPECT_EQ(huge->body->size(), 600u);
    EXPECT_TRUE(names_in(cache.root()).empty());
    // 600 bytes make 1200 hex digits, so the file could not stay under 1000; the memory copy has
    // its own bounds and is not touched by file eviction.
    EXPECT_EQ(cache.get("/huge"), huge);
}

TEST(PublicCache, ClearDeletesEntriesAndTemporaries) {
    test::TempDir profile;
    PublicCache cache(profile.path(), ORIGIN);
    cache.put("/a", "1");
    cache.put("/b", "2");
    write_raw(cache.root() / ".x.json-123.tmp", "{\"sha256\"");  // an interrupted write
    write_raw(cache.root() / "notes.txt", "kept");
    cache.clear();
    // The entries and the temporary of a broken write go, but a file of another kind stays, so
    // clear must not simply empty the folder.
    EXPECT_EQ(names_in(cache.root()), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(cache.memory().empty());
    EXPECT_FALSE(cache.get("/a"));

    cache.put("/c", "3");
    cache.invalidate("/c");
    EXPECT_FALSE(cache.get("/c"));
    EXPECT_FALSE(fs::exists(cache.path("/c")));
    // Forgetting an unknown key is allowed and must not throw.
    cache.invalidate("/never-written");
}

TEST(PublicCache, AFailedWriteReachesTheCallerAndKeepsMemory) {
    test::TempDir profile;
    PublicCache cache(profile.path(), ORIGIN);
    const CacheEntryPtr old = cache.put("/manifest", "old");
    fs::remove_all(cache.root());
    // Removing the folder alone might not be enough, as a write could create it again; a plain
    // file at its path blocks that.
    write_raw(cache.root(), "a plain file in the folder's place");
    EXPECT_THROW(cache.put("/manifest", "new"), FileError);
    EXPECT_THROW(cache.put("/other", "new"), FileError);
    // The failed put must not have swapped the memory entry, so the very same pointer comes back.
    EXPECT_EQ(cache.get("/manifest"), old);
    EXPECT_EQ(keys_of(cache.memory()), std::vector<std::string>{"/manifest"});
    for (const auto& entry : fs::recursive_directory_iterator(profile.path())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

TEST(PublicCache, KeyFileNamesDoNotDependOnTheOrigin) {
    test::TempDir profile;
    PublicCacheRepository one(profile.path(), "https://one.example");
    PublicCacheRepository two(profile.path(), "https://two.example");
    EXPECT_NE(one.root(), two.root());
    EXPECT_EQ(one.path("/manifest").filename(), two.path("/manifest").filename());
    EXPECT_EQ(one.path("/manifest").filename(), sha256_hex("/manifest") + ".json");
}

TEST(PublicCache, ManyThreadsShareOneCache) {
    test::TempDir profile;
    PublicCache cache(profile.path(), ORIGIN);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 20; ++i) {
                // Four threads walk the same six keys from different starts, so puts, gets and
                // invalidations can meet on one key.
                const std::string key = "/k" + std::to_string((t + i) % 6);
                cache.put(key, key + "-body", "", 1.0, 0);
                const CacheEntryPtr entry = cache.get(key);
                // Null is allowed: another thread may invalidate the key between this put and get.
                // If an entry is there, its body follows from its key, so the text must match
                // whichever thread wrote it.
                if (entry) {
                    EXPECT_EQ(*entry->body, key + "-body");
                }
                if (i % 7 == 0) cache.invalidate(key);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(cache.memory().size(), PUBLIC_CACHE_MEMORY_ENTRIES);
}

}  // namespace
}  // namespace lorvane::account
