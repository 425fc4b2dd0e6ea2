/*
 * Turns decoded deck log lines into queue selections and matches games to them by time. apply() is
 * a small state machine: a queue start arms it, the first name and then the first code complete a
 * selection, and trim() drops the oldest ones beyond the limit. The history owns the selections,
 * while the time index points into it and the bindings refer to it by token, so the three must
 * change together.
 */
#include "capture/session/queue_sessions.h"

#include <cstdio>

#include "base/error.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view TOKEN_QUEUE = "|queue|";
constexpr std::string_view UNKNOWN_STAMP = "unknown";

}  // namespace

std::string local_stamp_text(std::chrono::local_seconds stamp) {
    // Rounding down, not towards zero, keeps the time of day from going negative: one second
    // before the epoch becomes 23:59:59 of the day before.
    const auto day = std::chrono::floor<std::chrono::days>(stamp);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{stamp - day};
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                     static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                     static_cast<int>(time.seconds().count()));
    return std::string(text, static_cast<std::size_t>(length));
}

QueueSessionTracker::QueueSessionTracker(std::optional<std::int64_t> history_limit) : limit_(history_limit) {
    if (limit_ && *limit_ < 1) throw ValueError(std::string(QUEUE_HISTORY_LIMIT_NOT_POSITIVE));
}

QueueSnapshot QueueSessionTracker::apply(const DeckLogEvent& event, std::optional<std::chrono::local_seconds> time,
                                         std::string_view folder_name) {
    if (event.queue_started) {
        // The serial separates queues started within the same second or without a time. The third
        // queue in folder F with no time gets "F|queue|unknown|3".
        ++serial_;
        token_.assign(folder_name);
        token_ += TOKEN_QUEUE;
        token_ += time ? local_stamp_text(*time) : std::string(UNKNOWN_STAMP);
        token_ += '|';
        token_ += std::to_string(serial_);
        pending_ = true;
        expecting_name_ = true;
        // A new start abandons a queue still waiting for its name or code, so an old name can't
        // pair with a new code.
        pending_name_.clear();
        pending_stamp_ = time;
    } else {
        if (expecting_name_ && !event.deck_name.empty()) {
            current_deck_ = event.deck_name;
            pending_name_ = event.deck_name;
            expecting_name_ = false;
        }
        // A code that arrives before the name is passed over and the queue stays pending. One
        // event carrying both completes the selection at once.
        if (pending_ && !pending_name_.empty() && !event.deck_code.empty()) {
            add_selection(event.deck_code);
            pending_ = false;
            trim();
        }
    }
    return snapshot();
}

void QueueSessionTracker::add_selection(std::string code) {
    const QueueSelection& added = history_.emplace_back(QueueSelection{pending_stamp_, pending_name_, std::move(code), token_});
    // multimap places an equal key after the ones already there.
    if (added.stamp) by_time_.emplace(*added.stamp, &added);
}

void QueueSessionTracker::trim() {
    if (!limit_) return;
    while (history_.size() > static_cast<std::uint64_t>(*limit_)) {
        const QueueSelection& oldest = history_.front();
        // The binding and the index entry go first, because both are found through `oldest`, which
        // pop_front() destroys.
        bindings_.erase(oldest.token);
        if (oldest.stamp) {
            auto [first, last] = by_time_.equal_range(*oldest.stamp);
            for (; first != last; ++first) {
                // Several selections may share a time, so the token picks the right entry.
                if (first->second->token == oldest.token) {
                    by_time_.erase(first);
                    break;
                }
            }
        }
        history_.pop_front();
    }
}

std::optional<QueueSelection> QueueSessionTracker::bind(std::string_view game_key,
                                                        std::optional<std::chrono::local_seconds> game_time) {
    if (!game_time) return std::nullopt;
    // upper_bound gives the first selection after the game, so the one before it is the latest not
    // after it. With selections at 100 and 500 seconds, a game at 900 finds 500; a game at 2300 is
    // 1800 seconds away and gets nothing.
    auto latest = by_time_.upper_bound(*game_time);
    if (latest == by_time_.begin()) return std::nullopt;
    --latest;
    const auto stamp = latest->first;
    const auto since = *game_time - stamp;
    if (since < std::chrono::seconds::zero() || since >= QUEUE_BIND_WINDOW) return std::nullopt;
    const QueueSelection& first = *by_time_.lower_bound(stamp)->second;
    const auto bound = bindings_.find(first.token);
    if (bound != bindings_.end()) {
        // Asking again with the same key returns the same selection. Another key gets nothing,
        // with no fallback to an earlier selection.
        if (bound->second != game_key) return std::nullopt;
    } else {
        bindings_.emplace(first.token, std::string(game_key));
    }
    return first;
}

void QueueSessionTracker::finish() noexcept { token_.clear(); }

void QueueSessionTracker::reset() noexcept {
    token_.clear();
    current_deck_.clear();
    pending_name_.clear();
    pending_stamp_.reset();
    pending_ = false;
    expecting_name_ = false;
    // The index points into the history, so neither may be cleared without the other.
    by_time_.clear();
    bindings_.clear();
    history_.clear();
}

QueueSnapshot QueueSessionTracker::snapshot() const {
    QueueSnapshot snapshot{token_, current_deck_, pending_, expecting_name_, std::nullopt};
    if (!history_.empty()) snapshot.selection = history_.back();
    return snapshot;
}

std::vector<QueueSelection> QueueSessionTracker::history() const { return {history_.begin(), history_.end()}; }

}  // namespace lorvane::capture
