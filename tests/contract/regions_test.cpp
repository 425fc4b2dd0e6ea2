/*
 * Checks how region values of many JSON kinds become US, EU, ASIA, CN or UNKNOWN, and which member
 * of a record supplies the value. The library is called directly first; the tool test then passes
 * such values as JSON arguments and compares the exit code and printed lines. It also covers the
 * tool's JSON writer and its refusal of broken or too deeply nested input.
 */
#include "contract/regions.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/process.h"

namespace lorvane::contract {
namespace {

TEST(Regions, NormalizeTable) {
    // The kind of the value counts as well as its text: the integer 2 is EU, but 2.0 and true are
    // UNKNOWN. One REGION_ prefix is dropped, not two.
    const std::pair<Value, const char*> cases[] = {
        {Value(" eu "), "EU"},      {Value("Europe"), "EU"},    {Value("REGION_US"), "US"},
        {Value("region_na"), "US"}, {Value("kr"), "ASIA"},      {Value("TW"), "ASIA"},
        {Value("AP"), "ASIA"},      {Value(4), "ASIA"},         {Value("China"), "CN"},
        {Value(5), "CN"},           {Value(2), "EU"},           {Value(1), "US"},
        {Value(0), "UNKNOWN"},      {Value("0"), "UNKNOWN"},    {Value("UNKNOWN"), "UNKNOWN"},
        {Value("SEA"), "UNKNOWN"},  {Value(""), "UNKNOWN"},     {Value(2.5), "UNKNOWN"},
        {Value(2.0), "UNKNOWN"},    {Value("REGION_REGION_EU"), "UNKNOWN"},
        {Value(), "UNKNOWN"},       {Value(true), "UNKNOWN"},   {Value(false), "UNKNOWN"},
        {Value::list({"EU"}), "UNKNOWN"},
    };
    for (const auto& [value, region] : cases) {
        EXPECT_EQ(normalize_region(value), region) << write_json(value);
    }
    EXPECT_EQ(normalize_region(std::string_view("\u00a0americas\n")), "US");
}

TEST(Regions, RecordRegion) {
    // An empty region counts as absent, so import_data is asked next; a filled one wins.
    EXPECT_EQ(record_region(parse_json(R"({"region":"","import_data":{"region":"na"}})")), "US");
    EXPECT_EQ(record_region(parse_json(R"({"region":"kr","import_data":{"region":"na"}})")), "ASIA");
    EXPECT_EQ(record_region(parse_json(R"({"import_data":{}})")), "UNKNOWN");
    EXPECT_EQ(record_region(parse_json(R"({})")), "UNKNOWN");
    EXPECT_EQ(region_label("ASIA"), "Asia");
    // The loop indexes both arrays with the same i, so unequal sizes must stop the test here.
    ASSERT_EQ(REGIONS.size(), REGION_LABELS.size());
    for (std::size_t i = 0; i < REGIONS.size(); ++i) EXPECT_EQ(REGIONS[i], REGION_LABELS[i].first);
}

TEST(TestTool, RegionAndJsonCommands) {
    const auto regions = test::run_test_tool({"region", R"(" eu ")", R"("Europe")", R"("REGION_US")", R"("kr")", "4",
                                              R"("China")", "5", "0", R"("0")", R"("SEA")", "2.5",
                                              R"("REGION_REGION_EU")", R"("")", "null", "true"});
    EXPECT_EQ(regions.exit_code, 0) << regions.err;
    EXPECT_EQ(regions.out,
              "EU\nEU\nUS\nASIA\nASIA\nCN\nCN\nUNKNOWN\nUNKNOWN\nUNKNOWN\nUNKNOWN\nUNKNOWN\nUNKNOWN\nUNKNOWN\nUNKNOWN\n");

    // b stands before a so that the compact run shows input order being kept and the sorted run
    // has something to move.
    const std::string input = R"({"b":1,"a":[1,2.5,{"c":null}],"t":true,"e":"é"})";
    auto compact = test::run_test_tool({"json", "--compact"}, {.input = input});
    EXPECT_EQ(compact.out, input + "\n");
    auto sorted = test::run_test_tool({"json", "--compact", "--ascii", "--sort-keys"}, {.input = input});
    EXPECT_EQ(sorted.out, "{\"a\":[1,2.5,{\"c\":null}],\"b\":1,\"e\":\"\\u00e9\",\"t\":true}\n");

    auto bad = test::run_test_tool({"json"}, {.input = "{\"a\":"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("parse error"), std::string::npos) << bad.err;
    EXPECT_TRUE(bad.out.empty());
    // 600 balanced brackets are well formed, so it is the depth that gets them refused.
    auto deep = test::run_test_tool({"json"}, {.input = std::string(600, '[') + std::string(600, ']')});
    EXPECT_EQ(deep.exit_code, 1);
    EXPECT_EQ(deep.err, std::string(JSON_TOO_DEEP) + "\n");
}

}  // namespace
}  // namespace lorvane::contract
