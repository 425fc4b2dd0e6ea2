#pragma once

// The test programs end as the application does: after the last test every
// named thread is joined, before the process's statics are destroyed. A job a
// test left running (a window closed while its first load still runs) then
// finishes with everything it uses still alive, instead of running on into
// static destruction.

#include <gtest/gtest.h>

#include "runtime/named_thread.h"

namespace lorvane::test {

class NamedThreadsJoined : public ::testing::Environment {
public:
    void TearDown() override { runtime::join_named_threads(); }
};

}  // namespace lorvane::test
