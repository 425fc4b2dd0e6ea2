#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string_view>

namespace lorvane::test {

// Runs `f` and checks that it throws E with exactly `text` as what().
template <class E, class F>
void expect_error(F&& f, std::string_view text) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << text;
    } catch (const E& e) {
        EXPECT_EQ(e.what(), text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what() << ", expected " << text;
    }
}

}  // namespace lorvane::test
