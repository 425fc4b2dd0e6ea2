// The local refresh's decisions over the application's real dependency
// graph, and the patch codes of personal and fealted records.
#include "features/shell/local_refresh.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace lorvane::shell {
namespace {

TEST(LocalRefreshTest, StampChangesInvalidateTheAdvisorChannels) {
    const runtime::DomainChangeRouter router(runtime::APPLICATION_DEPENDENCIES());
    struct Case {
        std::optional<runtime::HistoryStamps> previous;
        runtime::HistoryStamps current;
        LocalDataPlan expected;
    };
    // The first row repeats the stamps and plans nothing. A step in either number, 4 to 5 or 2 to
    // 3, turns on all three parts of the plan. With no previous stamps everything is planned too,
    // even when the current ones are 0/0.
    const std::vector<Case> cases = {
        {runtime::HistoryStamps{4, 2}, {4, 2}, {false, false, false}},
        {runtime::HistoryStamps{4, 2}, {5, 2}, {true, true, true}},
        {runtime::HistoryStamps{4, 2}, {4, 3}, {true, true, true}},
        {std::nullopt, {0, 0}, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current.first << "/" << c.current.second);
        EXPECT_EQ(local_data_plan(router, c.previous, c.current), c.expected);
    }
    // A negative stamp is refused with an error and is not taken for a change.
    EXPECT_THROW((void)local_data_plan(router, std::nullopt, {-1, 0}), ValueError);
}

TEST(LocalRefreshTest, PatchCodesFollowRecordOrder) {
    const std::vector<Value> personal = {
        Value::map({{"id", Value("a")}, {"patch", Value("35.2")}}),
        Value::map({{"id", Value("b")}}),
        Value::map({{"id", Value("c")}, {"patch", Value()}}),
    };
    const std::vector<Value> shared = {
        Value::map({{"id", Value("d")}, {"patch", Value(std::int64_t{34})}}),
        Value::map({{"id", Value("e")}, {"patch", Value("35.0")}}),
    };
    // Personal records come first, then the shared ones. A record whose patch is absent or null
    // still yields an entry, so positions match the records, and the integer 34 becomes text.
    EXPECT_EQ(observed_patch_codes(personal, shared), (std::vector<std::string>{"35.2", "", "", "34", "35.0"}));
    EXPECT_TRUE(observed_patch_codes({}, {}).empty());
}

}  // namespace
}  // namespace lorvane::shell
