/*
 * Runs keyed background refreshes one at a time, taking the oldest first. Storing an action tries
 * to start the oldest at once, and each finished run posts the next drain to the event loop, so a
 * burst is spread over several turns. Nothing is posted while the lane is busy, so entries left
 * waiting then need another call of drain or queue to move on.
 */
#include "features/shell/refresh_queue.h"

#include <algorithm>

#include "runtime/event_loop.h"

namespace lorvane::shell {

ScheduledRefreshQueue::ScheduledRefreshQueue(std::shared_ptr<runtime::EventLoop> loop, std::function<bool()> closed,
                                             std::function<bool()> lane_busy)
    : loop_(std::move(loop)),
      closed_(std::move(closed)),
      lane_busy_(std::move(lane_busy)),
      self_(std::make_shared<ScheduledRefreshQueue*>(this)) {}

ScheduledRefreshQueue::~ScheduledRefreshQueue() = default;

void ScheduledRefreshQueue::queue(std::string_view key, Action action) {
    if (closed_ && closed_()) return;
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == entries_.end()) entries_.emplace_back(std::string(key), std::move(action));
    else found->second = std::move(action);
    drain();
}

void ScheduledRefreshQueue::drain() {
    if ((closed_ && closed_()) || (lane_busy_ && lane_busy_())) return;
    if (entries_.empty()) return;
    Action action = std::move(entries_.front().second);
    // The entry is gone before its action runs, so the action may itself queue or clear entries.
    entries_.erase(entries_.begin());
    if (action) action();
    if (lane_busy_ && lane_busy_()) return;
    std::weak_ptr<ScheduledRefreshQueue*> weak = self_;
    loop_->post([weak] {
        if (const auto self = weak.lock()) (*self)->drain();
    });
}

void ScheduledRefreshQueue::clear() noexcept { entries_.clear(); }

std::vector<std::string> ScheduledRefreshQueue::keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
}

}  // namespace lorvane::shell
