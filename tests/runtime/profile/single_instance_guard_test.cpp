#include "runtime/profile/single_instance_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace lorvane::runtime {
namespace {

namespace fs = std::filesystem;

fs::path temp_dir(const char* name) {
    const fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

TEST(SingleInstanceGuard, OneHolderAtATimeUntilUnlocked) {
    const fs::path dir = temp_dir("lorvane-guard");
    const fs::path file = dir / "profile" / "capture.lock";
    SingleInstanceGuard first(file);
    SingleInstanceGuard second(file);
    EXPECT_FALSE(first.locked());
    ASSERT_TRUE(first.try_lock());  // the folder and file are made
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(first.locked());
    EXPECT_TRUE(first.try_lock());  // already held by this guard
    EXPECT_FALSE(second.try_lock());
    EXPECT_FALSE(second.locked());
    second.unlock();  // not held: nothing happens
    EXPECT_TRUE(first.locked());

    first.unlock();
    EXPECT_FALSE(first.locked());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(second.try_lock());
    EXPECT_FALSE(first.try_lock());
    {
        SingleInstanceGuard third(dir / "other.lock");
        EXPECT_TRUE(third.try_lock());  // another file is another lock
    }
    second.unlock();
    {
        SingleInstanceGuard scoped(file);
        ASSERT_TRUE(scoped.try_lock());
    }  // the destructor releases it
    EXPECT_TRUE(first.try_lock());
    first.unlock();
    fs::remove_all(dir);
}

TEST(SingleInstanceGuard, AKilledHolderLeavesNoStaleLock) {
    const fs::path dir = temp_dir("lorvane-guard-kill");
    const fs::path file = dir / "capture.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        SingleInstanceGuard held(file);
        const char answer = held.try_lock() ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    SingleInstanceGuard mine(file);
    EXPECT_FALSE(mine.try_lock());
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(mine.try_lock());  // the kernel dropped the dead holder's lock
    mine.unlock();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lorvane::runtime
