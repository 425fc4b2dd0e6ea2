/*
 * Checks the lock file that lets one holder at a time use a profile. A guard can be held directly
 * with try_lock and unlock, or through a lease from acquire that releases on its own. Each new
 * hold raises the guard's generation, and a lease acts only on the hold it was given for.
 * Contention is an answer, while a lock file that can't be opened is an error. Two tests use a
 * second process and kill it, to show that a dead holder doesn't block the next one.
 */
#include "runtime/profile/single_instance_guard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "base/error.h"
#include "support/expect_error.h"
#include "support/process.h"

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace lorvane::runtime {
namespace {

namespace fs = std::filesystem;

// Only names the folder and clears leftovers; it does not create it. The process id keeps parallel
// runs apart.
fs::path temp_dir(const char* name) {
    const fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

// True only if the answer is a refusal that names this very file; a lease gives false.
bool already_running(const InstanceAcquisition& answer, const fs::path& file) {
    const auto* refused = std::get_if<AlreadyRunning>(&answer);
    return refused != nullptr && *refused == AlreadyRunning{file};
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
    EXPECT_FALSE(first.try_lock());  // already held by this guard: not taken now
    EXPECT_TRUE(first.locked());
    // Both guards live in one process, so the lock must belong to the guard. A lock owned by the
    // process as a whole would let the second one in.
    EXPECT_FALSE(second.try_lock());
    EXPECT_FALSE(second.locked());
    second.unlock();  // not held: nothing happens
    EXPECT_TRUE(first.locked());

    first.unlock();
    EXPECT_FALSE(first.locked());
    // The file stays after unlocking, so its existence says nothing about whether the lock is
    // held.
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
    // The pipe must exist before the fork, so that both processes share it.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The child makes its guard after the fork, so the parent has no copy of the open lock
        // file that could keep the lock alive.
        SingleInstanceGuard held(file);
        const char answer = held.try_lock() ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        // The child must never return into the test runner, nor run the guard's destructor; it
        // sleeps until killed, so only its death can free the lock.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // Blocks until the child has tried the lock. The parent has closed its own write end, so if
    // the child dies early, read returns 0 and the test fails without hanging.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    SingleInstanceGuard mine(file);
    EXPECT_FALSE(mine.try_lock());
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // kill only sends the signal. Waiting for the child makes sure it has ended and its files are
    // closed before the lock is tried again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(mine.try_lock());  // the kernel dropped the dead holder's lock
    mine.unlock();
    fs::remove_all(dir);
}

TEST(SingleInstanceGuard, LeasesReleaseOnlyTheirOwnGeneration) {
    const fs::path dir = temp_dir("lorvane-guard-lease");
    const fs::path file = dir / "client.lock";
    SingleInstanceGuard guard(file);
    SingleInstanceGuard other(file);

    auto first = guard.acquire();
    ASSERT_TRUE(std::holds_alternative<InstanceLease>(first));
    // This refers into first, so first must stay in place for as long as lease is used.
    auto& lease = std::get<InstanceLease>(first);
    EXPECT_TRUE(lease.acquired());
    EXPECT_EQ(lease.generation(), 1U);
    EXPECT_TRUE(lease.active());

    // The same guard again: no second lease, and the lock stays as it is.
    const auto second = guard.acquire();
    ASSERT_TRUE(std::holds_alternative<AlreadyRunning>(second));
    EXPECT_EQ(std::get<AlreadyRunning>(second), AlreadyRunning{file});
    EXPECT_FALSE(std::get<AlreadyRunning>(second).acquired());
    EXPECT_FALSE(guard.try_lock());
    // Refused attempts don't raise the generation; it counts holds, not tries.
    EXPECT_EQ(guard.generation(), 1U);
    EXPECT_TRUE(already_running(other.acquire(), file));

    // unlock + a new hold: the old lease is stale and cannot free the new one.
    guard.unlock();
    // Unlocking keeps the number; it goes up with the next hold, to 2.
    EXPECT_EQ(guard.generation(), 1U);
    EXPECT_FALSE(lease.active());
    ASSERT_TRUE(guard.try_lock());
    EXPECT_EQ(guard.generation(), 2U);
    EXPECT_FALSE(lease.active());
    // The lease belongs to generation 1 and the guard now holds generation 2, so this release does
    // nothing.
    lease.release();
    EXPECT_TRUE(guard.locked());
    EXPECT_FALSE(other.try_lock());
    guard.unlock();

    // release twice unlocks once: the second call leaves another hold alone.
    auto third = guard.acquire();
    ASSERT_TRUE(std::holds_alternative<InstanceLease>(third));
    auto& fresh = std::get<InstanceLease>(third);
    fresh.release();
    EXPECT_FALSE(fresh.active());
    EXPECT_FALSE(guard.locked());
    ASSERT_TRUE(other.try_lock());
    // The lock is now held by the other guard, and this second release must not touch it.
    fresh.release();
    EXPECT_TRUE(other.locked());
    other.unlock();

    // A lease leaving its scope unlocks, and one may outlive its guard.
    {
        auto scoped = guard.acquire();
        ASSERT_TRUE(std::holds_alternative<InstanceLease>(scoped));
        EXPECT_FALSE(other.try_lock());
    }
    EXPECT_FALSE(guard.locked());
    // Carries the lease out of the block below, past the end of its guard.
    std::optional<InstanceLease> outliving;
    {
        SingleInstanceGuard short_lived(file);
        auto taken = short_lived.acquire();
        ASSERT_TRUE(std::holds_alternative<InstanceLease>(taken));
        // At the end of the block the moved-from lease goes first, then the guard, and neither may
        // release the lock. A hold taken with try_lock, by contrast, ends with its guard.
        outliving.emplace(std::move(std::get<InstanceLease>(taken)));
    }
    EXPECT_TRUE(outliving->active());
    EXPECT_FALSE(other.try_lock());
    // Destroying the lease is what frees the lock here, as its guard is already gone.
    outliving.reset();
    EXPECT_TRUE(other.try_lock());
    other.unlock();
    fs::remove_all(dir);
}

TEST(SingleInstanceGuard, AFileThatCannotBeOpenedIsNoContention) {
    const fs::path dir = temp_dir("lorvane-guard-file");
    fs::create_directories(dir);
    std::ofstream(dir / "plain") << "x";
    // Below a regular file (tests run as root, so permissions would not stop it).
    SingleInstanceGuard below(dir / "plain" / "client.lock");
    // The two ways in report the same trouble differently: acquire throws exactly
    // PROFILE_LOCK_FAILED, try_lock a message that starts with LOCK_FILE_UNUSABLE.
    test::expect_error<StateError>([&] { (void)below.acquire(); }, std::string(PROFILE_LOCK_FAILED));
    EXPECT_FALSE(below.locked());
    try {
        (void)below.try_lock();
        ADD_FAILURE() << "try_lock answered instead of failing";
    } catch (const StateError& e) {
        // rfind with position 0 looks only at the start of the text, so this is a prefix check and
        // whatever follows is left open.
        EXPECT_EQ(std::string(e.what()).rfind(std::string(LOCK_FILE_UNUSABLE), 0), 0U) << e.what();
    }
    // A folder where the file should be is no contention either.
    fs::create_directories(dir / "folder.lock");
    SingleInstanceGuard folder(dir / "folder.lock");
    test::expect_error<StateError>([&] { (void)folder.acquire(); }, std::string(PROFILE_LOCK_FAILED));
    // A failed open is not a hold, so the generation stays at 0.
    EXPECT_EQ(folder.generation(), 0U);
    fs::remove_all(dir);
}

TEST(SingleInstanceGuard, AnotherProcessHoldsTheProfileUntilItDies) {
    const fs::path dir = temp_dir("lorvane-guard-process");
    const fs::path file = dir / "client.lock";
    test::SpawnOptions options;
    options.stdin_pipe = true;
    test::SpawnedProcess child({test::test_tool_path(), "instance-lock", file.string()}, options);
    // Waiting for "held" makes sure the child has the lock before this process tries; without it
    // the two would race.
    ASSERT_EQ(child.read_line(std::chrono::seconds(30)), std::optional<std::string>("held"));

    SingleInstanceGuard mine(file);
    EXPECT_TRUE(already_running(mine.acquire(), file));
    {
        // A third process is refused as well, and reports it as a plain answer on its output.
        test::SpawnedProcess second({test::test_tool_path(), "instance-lock", file.string()}, options);
        EXPECT_EQ(second.read_line(std::chrono::seconds(30)), std::optional<std::string>("already running"));
    }
    ASSERT_TRUE(child.kill(SIGKILL));
    // Collects the dead child before the next acquire, so the lock is free by then.
    EXPECT_EQ(child.wait().signal, std::optional<int>(SIGKILL));
    auto taken = mine.acquire();
    ASSERT_TRUE(std::holds_alternative<InstanceLease>(taken));
    EXPECT_TRUE(std::get<InstanceLease>(taken).active());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lorvane::runtime
