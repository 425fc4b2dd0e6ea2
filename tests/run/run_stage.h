#pragma once

// One run of scripts/run for the end-to-end tests: the real script with the
// built Lorvane, lorvane-reader and lorvane-devserver on a private Xvfb
// display, in a session of its own (so a Ctrl-C to its group can be sent as
// a terminal sends it), with the development probe of the running Lorvane
// (LORVANE_DEV_PROBE) to read what its windows show and to act as a person
// would. The development folder, the account file, sync.log and the
// stand-in's request log are read where the script keeps them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/value.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/xvfb.h"

namespace lorvane::test {

class RunStage {
public:
    // `shots`: the folder the screenshots go to (emptied first); none keeps no pictures.
    explicit RunStage(std::optional<std::filesystem::path> shots = std::nullopt);
    // Ends a script still running (TERM, then its group and every process
    // of its development folder are killed) and reaps it.
    ~RunStage();
    RunStage(const RunStage&) = delete;
    RunStage& operator=(const RunStage&) = delete;

    [[nodiscard]] bool display_ready() const { return !xvfb_.display().empty(); }
    [[nodiscard]] const std::string& display() const { return xvfb_.display(); }
    [[nodiscard]] const std::filesystem::path& dev() const noexcept { return dev_; }

    // Starts `scripts/run --no-build --dev-dir DEV` with these arguments.
    void start(const std::vector<std::string>& arguments = {});
    // The script's output lines so far (read as they come).
    [[nodiscard]] const std::vector<std::string>& lines();
    [[nodiscard]] bool printed(const std::string& line);
    [[nodiscard]] pid_t pid() const;
    // Waits (at most `limit`) for the script's end; its exit code, or none
    // when it still runs or a signal ended it.
    [[nodiscard]] std::optional<int> wait_exit(std::chrono::seconds limit);
    // A signal to the script's whole group, as a terminal's Ctrl-C.
    void signal_group(int signal) const;

    // One request to the probe: its answer, or a map with "ok" false and the
    // reason when the program does not answer within 30 s.
    [[nodiscard]] Value ask(const Value& request) const;
    [[nodiscard]] Value state() const;
    // Every text the visible windows show, one item per widget text.
    [[nodiscard]] std::vector<std::string> shown() const;
    // The first shown text that contains the fragment (empty when none).
    [[nodiscard]] std::string shown_with(const std::string& fragment) const;
    // Asks the probe to click, choose, press or run a window command; true
    // when it could.
    bool click(const std::string& name) const;
    bool choose(const std::string& list, const std::string& item) const;
    bool command(const std::string& name, const std::vector<Value>& args = {}) const;

    // Polls (every 250 ms, at most `limit`) until the check holds.
    bool until(const std::function<bool()>& check, std::chrono::seconds limit);

    // A picture of the whole screen through lorvane-devserver grab-screen,
    // kept as NN-name.png in the shots folder; its path.
    std::filesystem::path shot(const std::string& name);
    [[nodiscard]] const std::vector<std::filesystem::path>& shots() const noexcept { return taken_; }

    // Where scripts/run keeps the profile and the account.
    [[nodiscard]] std::filesystem::path profile_root() const;
    [[nodiscard]] std::filesystem::path account_root() const;
    [[nodiscard]] std::vector<Value> records() const;
    [[nodiscard]] std::string file(const std::filesystem::path& relative_to_dev) const;

    // The processes whose command line or environment names the development
    // folder (the server, the game writer, Lorvane, a reader helper).
    [[nodiscard]] std::vector<pid_t> leftovers() const;

private:
    std::optional<std::filesystem::path> shots_;
    std::vector<std::filesystem::path> taken_;
    TempDir dir_;
    std::filesystem::path dev_;
    std::filesystem::path probe_;
    Xvfb xvfb_{"1600x900x24"};
    std::unique_ptr<SpawnedProcess> script_;
    std::vector<std::string> lines_;
    std::optional<ProcessExit> exit_;
};

}  // namespace lorvane::test
