#pragma once

// OrderedCommandLane: runs commands of an account file on one thread of its
// own, in the order they were handed over, so that the thread that hands
// them over never waits for the file. Each command is one or more of the
// store's own commands, each its own transaction, so the file holds a
// command's state before or after each of them, also after a kill. After
// each command the lane calls its `done` on the lane's thread with the
// error text (empty after a success); the owner hands that on to its own
// thread. The destructor runs what still waits and then ends the thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/ordered_worker.h"

namespace lorvane::store {

class PersistentDataManager;

inline constexpr std::string_view COMMAND_LANE_THREAD_NAME = "Lorvane records";

class OrderedCommandLane {
public:
    using Command = std::function<void(PersistentDataManager& store)>;
    // On the lane's thread (or the submitting one when no thread can
    // start), after the command ended: its error text, empty after a
    // success.
    using Done = std::function<void(const std::string& error)>;

    explicit OrderedCommandLane(std::shared_ptr<PersistentDataManager> store,
                                std::string thread_name = std::string(COMMAND_LANE_THREAD_NAME));
    // Runs every command still waiting, then waits for the thread to end.
    ~OrderedCommandLane();
    OrderedCommandLane(const OrderedCommandLane&) = delete;
    OrderedCommandLane& operator=(const OrderedCommandLane&) = delete;

    // Any thread: the command runs later, after every command handed over
    // before it. The thread starts with the first command; when it cannot
    // start, the command runs here at once. `name` names a failure in the
    // error report.
    void submit(std::string name, Command command, Done done = {});
    // Any thread but the lane's: waits until every command handed over so
    // far has ended.
    void flush();

    // Nothing waits and nothing runs.
    [[nodiscard]] bool idle() const;
    // How many commands ended without an error.
    [[nodiscard]] std::int64_t completed() const;
    // The error texts of the commands that failed, oldest first.
    [[nodiscard]] std::vector<std::string> errors() const;

    struct Item {
        std::string name;
        Command command;
        Done done;
    };

private:
    OrderedWorker<Item> worker_;
};

}  // namespace lorvane::store
