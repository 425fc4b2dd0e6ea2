/*
 * Checks that an id map answers as an ordered std::map would and that edits of a copy leave the
 * map it was copied from alone. The tests apply the same edits to the map and to a std::map, then
 * compare the two through contents(), so the order in which the map iterates has no bearing on the
 * result.
 */
#include "store/history/sharded_id_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace lorvane::store {
namespace {

using Map = ShardedIdMap<int>;

std::map<std::string, int> contents(const Map& map) {
    std::map<std::string, int> out;
    // Fails when iteration gives the same key twice, which the std::map would otherwise hide.
    for (const auto& [key, value] : map) EXPECT_TRUE(out.emplace(key.as_string(), value).second);
    return out;
}

TEST(ShardedIdMap, EmptyMapFindsNothingAndIteratesNothing) {
    const Map map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_EQ(map.find("a"), map.end());
    EXPECT_EQ(map.get("a"), nullptr);
    EXPECT_FALSE(map.contains(Value("a")));
}

TEST(ShardedIdMap, EditsOfACopyLeaveTheOriginalAsItWas) {
    Map original;
    for (int i = 0; i < 2000; ++i) original.insert_or_assign(Value("id" + std::to_string(i)), i);
    const std::map<std::string, int> before = contents(original);
    // Makes sure the fill worked, as the comparison with the original below would also hold
    // between two empty maps.
    ASSERT_EQ(before.size(), 2000U);

    Map copy = original;
    EXPECT_FALSE(copy.insert_or_assign(Value("id7"), -7));
    EXPECT_TRUE(copy.insert_or_assign(Value("new"), 1));
    EXPECT_EQ(copy.erase("id8"), 1U);
    EXPECT_EQ(copy.erase("missing"), 0U);
    // Unlike insert_or_assign, emplace leaves a held value alone, so id9 still reads 9 at the end.
    EXPECT_FALSE(copy.emplace(Value("id9"), -9));

    EXPECT_EQ(contents(original), before);
    EXPECT_EQ(*original.get("id7"), 7);
    EXPECT_TRUE(original.contains("id8"));
    EXPECT_FALSE(original.contains("new"));

    std::map<std::string, int> expected = before;
    expected["id7"] = -7;
    expected["new"] = 1;
    expected.erase("id8");
    EXPECT_EQ(contents(copy), expected);
    EXPECT_EQ(copy.size(), expected.size());
    EXPECT_EQ(copy.find("id9")->second, 9);
}

TEST(ShardedIdMap, AHeldKeyKeepsItsKeyObject) {
    Map map;
    const Value first("same");
    map.insert_or_assign(first, 1);
    map.insert_or_assign(Value("same"), 2);
    EXPECT_TRUE(map.find("same")->first.same(first));
    EXPECT_EQ(map.find("same")->second, 2);
}

TEST(ShardedIdMap, RandomEditsAgreeWithAnOrderedMapAcrossVersions) {
    std::mt19937 random(7);
    Map map;
    std::map<std::string, int> model;
    std::vector<std::pair<Map, std::map<std::string, int>>> versions;
    for (int step = 0; step < 4000; ++step) {
        // With 700 keys over 4000 steps, keys are overwritten, erased and inserted again many
        // times.
        const std::string key = "k" + std::to_string(random() % 700);
        if (random() % 3 == 0) {
            EXPECT_EQ(map.erase(key), model.erase(key));
        } else {
            const int value = static_cast<int>(random() % 1000);
            // The result is true only for a new key, so the model has to be asked before the next
            // line writes to it.
            EXPECT_EQ(map.insert_or_assign(Value(key), value), !model.contains(key));
            model[key] = value;
        }
        if (step % 500 == 0) versions.emplace_back(map, model);
    }
    EXPECT_EQ(contents(map), model);
    EXPECT_EQ(map.size(), model.size());
    // Every kept version still holds what it held when it was taken.
    for (const auto& [kept, expected] : versions) EXPECT_EQ(contents(kept), expected);
}

}  // namespace
}  // namespace lorvane::store
