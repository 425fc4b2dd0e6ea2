/*
 * Feeds numbers and numeric strings to advantage_text and compares the signed percentage text,
 * then checks that other values raise ValueError.
 */
#include "features/shell/advantage_text.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"

namespace lorvane::shell {
namespace {

TEST(AdvantageText, WritesSignedPointsWithOneDecimalRoundedFromTheExactDouble) {
    // Exact halves go to even, so 0.25 gives 0.2 and -1.25 gives -1.2. The double for 0.35 lies
    // just below the half and that for 0.05 just above. A trailing ".0" is dropped; -0.04 keeps
    // its sign, -0.0 does not.
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value(), "+0%"},        {Value(""), "+0%"},        {Value(0), "+0%"},
        {Value(-0.0), "+0%"},    {Value(2.5), "+2.5%"},     {Value(3), "+3%"},
        {Value(3.0), "+3%"},     {Value(10), "+10%"},       {Value(-1.25), "-1.2%"},
        {Value(0.25), "+0.2%"},  {Value(0.35), "+0.3%"},    {Value(0.15), "+0.1%"},
        {Value(0.05), "+0.1%"},  {Value(-0.04), "-0%"},     {Value("2.5"), "+2.5%"},
        {Value(" -1.25 "), "-1.2%"}, {Value(100.04), "+100%"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(advantage_text(value), text) << value.is_string();
    }
}

TEST(AdvantageText, RefusesWhatIsNoNumber) {
    // Blanks are refused although the empty string counts as zero.
    for (const Value& value : {Value("abc"), Value(true), Value::list({Value(1)}), Value("  "), Value("2.5x")}) {
        test::expect_error<ValueError>([&] { (void)advantage_text(value); },
                                       "Expected a number for a percentage-point edge");
    }
}

}  // namespace
}  // namespace lorvane::shell
