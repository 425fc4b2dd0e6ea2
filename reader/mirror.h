#pragma once

// Everything the reader needs of the operating system and of the closed game
// memory framework, one call per operation. A backend answers each call or
// throws; the reader turns any throw into its one failure envelope.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::reader {

// One entry of the desktop workspace's list of running applications.
struct RunningApplication {
    std::string bundle_id;  // empty when the application has none
    int pid = 0;
    std::int64_t cpu_type = 0;  // the executable's CPU type (0x0100000C is arm64)
    bool operator==(const RunningApplication&) const = default;
};

// The account id; `hi` is absent until the game knows the account.
struct AccountId {
    std::optional<std::uint64_t> hi;
};

// The local player's Standard medal.
struct Medal {
    std::optional<std::int64_t> star_level;
    std::optional<std::int64_t> legend_rank;
};

struct MatchInfo {
    std::optional<Medal> standard_medal;
    std::optional<std::int64_t> game_type;
    std::optional<std::int64_t> format_type;
};

// One card object of the collection, as the framework gives it.
struct CardObject {
    std::optional<std::string> card_id;  // bytes as given; not checked for UTF-8
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> premium;
    std::optional<std::int64_t> trial;
};

struct Collection {
    std::vector<CardObject> cards;
    std::optional<std::int64_t> dust;
    std::optional<std::int64_t> gold;
};

class Mirror {
public:
    Mirror() = default;
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;
    virtual ~Mirror() = default;

    // The running applications in the workspace's order.
    virtual std::vector<RunningApplication> running_applications() = 0;
    // Asks for the task-port right (may show the system prompt); 0 = granted.
    virtual int acquire_taskport_right() = 0;
    // True when the game's task port could be had; the port is given back at once.
    virtual bool task_port_granted(int pid) = 0;
    // Binds the framework to the game process (blocking). An unusable binding
    // makes every getter below answer nothing.
    virtual void init_mirror(int pid) = 0;
    virtual std::optional<std::string> log_session_dir() = 0;
    virtual std::optional<AccountId> account_id() = 0;
    virtual std::optional<MatchInfo> match_info() = 0;
    virtual std::optional<Collection> collection() = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace lorvane::reader
