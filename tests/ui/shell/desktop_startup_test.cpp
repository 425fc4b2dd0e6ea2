#include "ui/shell/desktop_startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include "support/fixtures.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

TEST(DesktopStartup, TheProfileLockIsHeldUntilTheRetainedLeaseGoes) {
    const test::TempDir dir;
    const fs::path root = dir.path() / "deep" / "Lorvane";
    const auto first = acquire_profile_instance(root);  // the root is made with its parents
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<runtime::InstanceLease>>(first));
    const auto lease = std::get<std::shared_ptr<runtime::InstanceLease>>(first);
    EXPECT_TRUE(fs::exists(root / "client.lock"));
    EXPECT_TRUE(lease->active());  // the guard object is gone, the lease keeps the lock

    EXPECT_EQ(std::get<runtime::AlreadyRunning>(acquire_profile_instance(root)),
              runtime::AlreadyRunning{root / "client.lock"});
    retain_profile_instance_until_exit(lease);
    EXPECT_TRUE(lease->active());
    release_retained_profile_instance();
    EXPECT_FALSE(lease->active());
    const auto again = acquire_profile_instance(root);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<runtime::InstanceLease>>(again));
}

TEST(DesktopStartup, EveryPortIsSupplied) {
    const shell::StartupPorts ports = desktop_startup_ports();
    EXPECT_TRUE(ports.acquire_instance && ports.already_running && ports.release_instance);
    EXPECT_NO_THROW(shell::ApplicationBootstrap{ports});
}

}  // namespace
}  // namespace lorvane::ui
