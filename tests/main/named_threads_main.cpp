// The main of every test program that links the named threads and brings no
// main of its own: GoogleTest's, with the threads joined after the last test.
#include <gtest/gtest.h>

#include "main/named_threads_joined.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new lorvane::test::NamedThreadsJoined);
    return RUN_ALL_TESTS();
}
