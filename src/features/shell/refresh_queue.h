#pragma once

// ScheduledRefreshQueue: the window's keyed queue of background refreshes
// that run on the account lane. At most one action waits per key; keys keep
// the order in which they first arrived, and a re-queued key keeps its place
// with the newer action. The oldest action starts only while the lane is
// free, at most one per turn of the owner's event loop.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::runtime {
class EventLoop;
}

namespace lorvane::shell {

inline constexpr std::string_view REFRESH_LIVE_UPLOAD = "live-upload";
inline constexpr std::string_view REFRESH_PUBLIC = "public";
inline constexpr std::string_view REFRESH_OBSERVER = "observer";
inline constexpr std::string_view REFRESH_FEALT_CIRCLE = "fealt-circle";
inline constexpr std::string_view REFRESH_ORSENDI = "orsendi";
inline constexpr std::string_view REFRESH_LOCAL_STATE = "local-state";
inline constexpr std::string_view REFRESH_CATALOG_EVIDENCE = "catalog-evidence";
inline constexpr std::string_view REFRESH_TOURNAMENT_EVIDENCE = "tournament-evidence";
// The Global publication of a newly detected rank context.
inline constexpr std::string_view REFRESH_GLOBAL = "global";

class ScheduledRefreshQueue {
public:
    using Action = std::function<void()>;

    // `closed` answers true once the owner has closed; `lane_busy` while the
    // account lane runs a job. Both are read on the loop's thread only.
    ScheduledRefreshQueue(std::shared_ptr<runtime::EventLoop> loop, std::function<bool()> closed,
                          std::function<bool()> lane_busy);
    ~ScheduledRefreshQueue();
    ScheduledRefreshQueue(const ScheduledRefreshQueue&) = delete;
    ScheduledRefreshQueue& operator=(const ScheduledRefreshQueue&) = delete;

    // Stores the action under the key and drains. Nothing once closed.
    void queue(std::string_view key, Action action);
    // Unless closed or the lane is busy, removes the oldest entry and runs
    // its action; when the lane is still free afterwards, posts one more
    // drain. An action that throws is already removed, and its error goes
    // to the caller with no drain posted.
    void drain();
    // Forgets every waiting action.
    void clear() noexcept;
    // The waiting keys, oldest first.
    [[nodiscard]] std::vector<std::string> keys() const;
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

private:
    std::shared_ptr<runtime::EventLoop> loop_;
    std::function<bool()> closed_;
    std::function<bool()> lane_busy_;
    std::vector<std::pair<std::string, Action>> entries_;
    // Posted drains hold it weakly: none runs once the queue is gone.
    std::shared_ptr<ScheduledRefreshQueue*> self_;
};

}  // namespace lorvane::shell
