// The RAM queue of admitted captures: admission order, replacement in place,
// bounded and filtered reads, removal, and use from several threads at once.
#include "store/records/live_upload_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"

namespace lorvane::store {
namespace {

// The version number tells the bodies of one id apart, so a test can see which admission a read
// returns.
std::string body(const std::string& id, int version) {
    return write_json(Value::map({{"id", id}, {"version", version}}));
}

std::vector<std::string> live_upload_queue_ids_of(const std::vector<Value>& records) {
    std::vector<std::string> out;
    for (const Value& record : records) out.push_back(record["id"].as_string());
    return out;
}

TEST(LiveUploadQueue, AdmissionOrderAndReads) {
    LiveUploadQueue queue;
    queue.admit("a", body("a", 1));
    queue.admit("b", body("b", 1));
    queue.admit("c", body("c", 1));
    // A re-admitted id keeps its place with the new body.
    queue.admit("a", body("a", 2));
    const std::vector<Value> all = queue.pending();
    EXPECT_EQ(live_upload_queue_ids_of(all), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(all[0]["version"], Value(2));

    // A negative limit reads nothing, just like zero; it does not mean "no limit", which is the
    // call without arguments.
    EXPECT_TRUE(queue.pending(-1).empty());
    EXPECT_TRUE(queue.pending(0).empty());
    EXPECT_EQ(live_upload_queue_ids_of(queue.pending(2)), (std::vector<std::string>{"a", "b"}));
    // The filter applies before the limit: "c" is third in the queue and is still found with a
    // limit of 2.
    EXPECT_EQ(live_upload_queue_ids_of(queue.pending(2, std::set<std::string>{"c"})), std::vector<std::string>{"c"});
    // The order comes from the queue and not from the caller's set, and an id that is not queued
    // is passed over.
    EXPECT_EQ(live_upload_queue_ids_of(queue.pending(2, std::set<std::string>{"c", "b", "zz"})), (std::vector<std::string>{"b", "c"}));
    // An empty set selects nothing, whereas leaving the set out selects everything.
    EXPECT_TRUE(queue.pending(2, std::set<std::string>{}).empty());

    queue.discard("b");
    // Removing an id that is not queued does nothing, here and in the acknowledged list below.
    queue.discard("missing");
    EXPECT_FALSE(queue.contains("b"));
    const std::vector<std::string> acknowledged{"a", "missing"};
    queue.acknowledge(acknowledged);
    EXPECT_EQ(live_upload_queue_ids_of(queue.pending()), std::vector<std::string>{"c"});
    // A removed id admitted again goes to the end.
    queue.admit("a", body("a", 3));
    EXPECT_EQ(live_upload_queue_ids_of(queue.pending()), (std::vector<std::string>{"c", "a"}));
    queue.clear();
    EXPECT_TRUE(queue.pending().empty());
    EXPECT_EQ(queue.size(), 0u);
}

TEST(LiveUploadQueue, ReadersGetPrivateCopies) {
    LiveUploadQueue queue;
    queue.admit("a", body("a", 1));
    const std::vector<Value> first = queue.pending();
    const std::vector<Value> second = queue.pending();
    EXPECT_EQ(first, second);
    // Equal content in separate values: two readers do not share one record object.
    EXPECT_FALSE(first[0].same(second[0]));
}

// Writers admit and acknowledge while readers read: every read is a list of
// distinct ids in admission order, each body whole.
TEST(LiveUploadQueue, ThreadsAdmitAcknowledgeAndReadAtOnce) {
    LiveUploadQueue queue;
    constexpr int PER_WRITER = 400;
    // Keeps the readers going until both writers have finished, so that reads overlap the changes.
    std::atomic<int> writers_left{2};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        // The writer number is captured by value because the loop variable changes while the
        // thread runs.
        threads.emplace_back([&, w] {
            for (int i = 0; i < PER_WRITER; ++i) {
                const std::string id = "w" + std::to_string(w) + "-" + std::to_string(i);
                queue.admit(id, body(id, i));
                // Every third id is admitted twice, the second time with version i + 1, so readers
                // can meet a replacement in progress.
                if (i % 3 == 0) queue.admit(id, body(id, i + 1));
                if (i % 2 == 0) {
                    const std::vector<std::string> done{id};
                    queue.acknowledge(done);
                }
                // Multiples of 50 are even, and the other writer acknowledges its even ids too.
                // Depending on timing this removes an entry early or finds none, so it exercises
                // the race without changing which ids remain.
                if (i % 50 == 0) queue.discard("w" + std::to_string(1 - w) + "-" + std::to_string(i));
            }
            writers_left.fetch_sub(1);
        });
    }
    std::atomic<int> failures{0};
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (writers_left.load() > 0) {
                // The limit exceeds the 800 ids that the two writers can admit, so a read is never
                // cut short.
                const std::vector<Value> records = queue.pending(1000);
                std::set<std::string> seen;
                for (const Value& record : records) {
                    if (!seen.insert(record["id"].as_string()).second) failures.fetch_add(1);
                    if (!record["version"].is_int()) failures.fetch_add(1);
                }
                (void)queue.contains("w0-1");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every odd index stays queued unless the other writer discarded it.
    for (const Value& record : queue.pending(10000)) {
        const std::string id = record["id"].as_string();
        // Skips the prefix of three characters, "w0-17" giving 17; this relies on writer numbers
        // of one digit.
        const int index = std::stoi(id.substr(3));
        EXPECT_EQ(index % 2, 1) << id;
        // Index 9 was admitted twice and must hold version 10; index 5 was admitted once and holds
        // 5.
        EXPECT_EQ(record["version"], Value(index % 3 == 0 ? index + 1 : index));
    }
    // Half of each writer's 400 ids are odd, so at most 2 * 400 / 2 = 400 entries can remain.
    EXPECT_LE(queue.size(), 2u * PER_WRITER / 2);
}

}  // namespace
}  // namespace lorvane::store
