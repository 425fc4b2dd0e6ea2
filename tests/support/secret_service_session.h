#pragma once

// A private D-Bus session with its own Secret Service for one test:
// dbus-run-session on a bus that activates nothing, and beside it
// gnome-keyring-daemon (secrets only) with its home, data and runtime
// folders in a temporary folder. While the object lives, this process's
// DBUS_SESSION_BUS_ADDRESS names the private bus (the earlier value comes
// back afterwards); env() hands children the same bus and folders. The
// destructor ends the daemon and the bus.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace lorvane::test {

class SpawnedProcess;
class TempDir;

class SecretServiceSession {
public:
    enum class Keyring {
        // A "login" keyring, unlocked, as the default collection.
        unlocked,
        // The service runs without any keyring: no default collection.
        none,
        // The bus only: no Secret Service at all.
        no_service,
    };

    explicit SecretServiceSession(Keyring keyring = Keyring::unlocked);
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // Why the session did not start (a program missing, the daemon not
    // answering); empty when it runs.
    [[nodiscard]] const std::string& failure() const noexcept { return failure_; }
    [[nodiscard]] const std::string& address() const noexcept { return address_; }
    // Our environment with the bus address and the session's folders.
    [[nodiscard]] std::vector<std::string> env() const;
    // The daemon's process id (for SIGSTOP and SIGCONT), or -1.
    [[nodiscard]] pid_t keyring_pid() const noexcept { return keyring_pid_; }
    // The session's folders (home, data with the keyrings, runtime, bus).
    [[nodiscard]] const std::filesystem::path& folder() const noexcept;
    // The daemon's own output, for failure messages.
    [[nodiscard]] std::string keyring_log() const;

private:
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<SpawnedProcess> session_;
    std::string failure_;
    std::string address_;
    pid_t keyring_pid_ = -1;
    std::optional<std::string> previous_address_;
};

}  // namespace lorvane::test
