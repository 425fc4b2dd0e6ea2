#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace lorvane {
namespace {

TEST(Uuid, RandomVersionFourInCanonicalForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = uuid4();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t p = 0; p < id.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                EXPECT_EQ(id[p], '-') << id;
            } else {
                EXPECT_NE(std::string("0123456789abcdef").find(id[p]), std::string::npos) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace lorvane
