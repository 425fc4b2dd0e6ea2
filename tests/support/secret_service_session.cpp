/*
 * Runs a private session bus, with a keyring daemon on it if asked, and points this process's bus
 * address at it. The constructor finds the programs, fills a temporary folder with the bus
 * configuration, the script and a password, then starts the script and reads its "bus", "ready" or
 * "failed" lines. The script then blocks on standard input, so closing that pipe is what ends the
 * session. The address sits in the process environment, so sessions that overlap must end in
 * reverse order for the first value to come back.
 */
#include "support/secret_service_session.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/stat.h>

#include "support/fixtures.h"
#include "support/process.h"

extern char** environ;

namespace lorvane::test {

namespace fs = std::filesystem;

namespace {

// A session bus that listens in the test's folder and starts no service of
// its own: only what the test runs owns a name.
constexpr const char* PRIVATE_BUS_CONFIG = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Runs inside dbus-run-session: names the bus, starts the daemon (when
// asked), waits for it to own the Secret Service's name, says "ready" with
// its process id, and ends it once the test closes standard input.
constexpr const char* SESSION_SCRIPT = R"(printf 'bus %s\n' "$DBUS_SESSION_BUS_ADDRESS"
if [ "$1" = no_service ]; then
  printf 'ready -1\n'
  read -r _
  exit 0
fi
if [ "$1" = unlocked ]; then
  gnome-keyring-daemon --unlock --components=secrets --foreground <"$2/password" >"$2/keyring.log" 2>&1 &
else
  gnome-keyring-daemon --components=secrets --foreground </dev/null >"$2/keyring.log" 2>&1 &
fi
keyring=$!
i=0
while [ $i -lt 200 ]; do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
       string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    printf 'ready %s\n' "$keyring"
    read -r _
    kill -CONT "$keyring" 2>/dev/null
    kill "$keyring" 2>/dev/null
    wait "$keyring" 2>/dev/null
    exit 0
  fi
  kill -0 "$keyring" 2>/dev/null || break
  i=$((i + 1))
  sleep 0.05
done
printf 'failed\n'
kill "$keyring" 2>/dev/null
exit 1
)";

// Joins four random words as hex without padding, so the length varies, up to 32 digits for 32-bit
// words.
std::string random_password() {
    std::random_device device;
    std::ostringstream text;
    for (int i = 0; i < 4; ++i) text << std::hex << device();
    return text.str();
}

// Builds a child's environment: our own entries except those named in `values`, then `values`.
// Dropping the old entry matters because a lookup in a child usually stops at the first match.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item(*entry);
        bool replaced = false;
        // The "=" belongs to the prefix: HOME must replace "HOME=/x" but leave "HOMEPAGE=y" alone.
        for (const auto& [name, value] : values) replaced = replaced || item.rfind(name + "=", 0) == 0;
        if (!replaced) env.push_back(item);
    }
    for (const auto& [name, value] : values) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

// Start-up problems handled here end in failure_ and an early return rather than an exception, so
// the destructor still runs and has to cope with a session that never started.
SecretServiceSession::SecretServiceSession(Keyring keyring) : dir_(std::make_unique<TempDir>()) {
    // Saved before the first early return, since the destructor restores this value in every case.
    // An unset variable stays nullopt, which is not the same as one set to an empty string.
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (previous != nullptr) previous_address_ = previous;
    std::vector<std::string> needed{"dbus-run-session", "dbus-send"};
    if (keyring != Keyring::no_service) needed.emplace_back("gnome-keyring-daemon");
    std::string runner;
    for (const std::string& program : needed) {
        try {
            const std::string found = program_on_path(program);
            if (program == "dbus-run-session") runner = found;
        } catch (const std::exception& e) {
            failure_ = std::string(e.what()) + " (scripts/install-deps installs gnome-keyring and dbus-daemon)";
            return;
        }
    }
    const fs::path root = dir_->path();
    // The runtime folder is then narrowed to 0700, the mode the XDG base directory specification
    // requires for XDG_RUNTIME_DIR.
    for (const char* folder : {"home", "data", "config", "cache", "runtime", "bus"}) fs::create_directories(root / folder);
    ::chmod((root / "runtime").c_str(), 0700);
    std::string config = PRIVATE_BUS_CONFIG;
    // The 5 is the length of "@DIR@". With unix:dir= the bus picks its own socket name in that
    // folder, so the full address is known only once the script prints it.
    config.replace(config.find("@DIR@"), 5, (root / "bus").string());
    {
        // The streams close by the end of this block, so the files are flushed before the child
        // opens them.
        std::ofstream(root / "bus.conf") << config;
        std::ofstream(root / "session.sh") << SESSION_SCRIPT;
        std::ofstream password(root / "password");
        password << random_password();
    }
    ::chmod((root / "password").c_str(), 0600);

    // The mode becomes $1 in the script and the root folder $2.
    const char* mode = keyring == Keyring::unlocked ? "unlocked" : keyring == Keyring::none ? "none" : "no_service";
    session_ = std::make_unique<SpawnedProcess>(
        std::vector<std::string>{runner, "--config-file=" + (root / "bus.conf").string(), "--", "/bin/sh",
                                 (root / "session.sh").string(), mode, root.string()},
        SpawnOptions{.stdin_pipe = true, .env = env()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // The script polls up to 200 times with a 0.05 second sleep, about 10 seconds plus the
        // calls, so it normally reports "failed" before this wait runs out.
        const auto line = session_->read_line(std::chrono::seconds(20));
        if (!line) break;
        if (line->rfind("bus ", 0) == 0) {
            address_ = line->substr(4);
        } else if (line->rfind("ready ", 0) == 0) {
            // Without a service the script prints "ready -1", which leaves the id at -1.
            keyring_pid_ = static_cast<pid_t>(std::stol(line->substr(6)));
            break;
        } else if (*line == "failed") {
            break;
        }
    }
    // The address is needed in every mode, the process id only where a daemon was asked for. On
    // failure the process environment has not been touched yet.
    if (address_.empty() || (keyring != Keyring::no_service && keyring_pid_ <= 0)) {
        failure_ = "the private Secret Service did not start: " + keyring_log();
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

SecretServiceSession::~SecretServiceSession() {
    if (session_) {
        // End of input wakes the script's read. It sends SIGCONT before the kill because a daemon
        // that a test left stopped would not act on SIGTERM. Waiting here keeps the temporary
        // folder in place until the script is done.
        session_->close_stdin();
        (void)session_->wait();
    }
    if (previous_address_) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_address_->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

std::vector<std::string> SecretServiceSession::env() const {
    const fs::path root = dir_->path();
    std::vector<std::pair<std::string, std::string>> values{
        {"HOME", (root / "home").string()},          {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()}, {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
    };
    // Empty while the constructor starts the runner, so that call passes on the inherited address,
    // and dbus-run-session sets the new one for the script.
    if (!address_.empty()) values.emplace_back("DBUS_SESSION_BUS_ADDRESS", address_);
    return environment_with(values);
}

const fs::path& SecretServiceSession::folder() const noexcept { return dir_->path(); }

// Reads the log afresh on each call. Without a log file, as in the no_service mode, the result is
// empty.
std::string SecretServiceSession::keyring_log() const {
    std::ifstream in(dir_->path() / "keyring.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace lorvane::test
