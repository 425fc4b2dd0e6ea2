#pragma once

// The decisions of the background page reader without a browser: one read at
// a time under its own generation, a deadline, at most one script call in
// flight, and the handling of the card script's answers. The browser side
// only loads the page, runs the scripts it is told to and passes their
// answers in; an answer or notice of an older generation changes nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/history/replays/replay_metadata.h"

namespace lorvane::history {

inline constexpr std::string_view BROWSER_UNAVAILABLE_PREFIX = "The background browser is unavailable: ";
inline constexpr std::string_view VIDEOS_PAGE_NOT_LOADED =
    "Twitch could not be loaded. Your cached list is still available.";
inline constexpr std::string_view VIDEOS_PAGE_UNREADABLE =
    "Twitch did not return readable VOD metadata. Try Refresh later.";
// Answers longer than this are ignored unread.
inline constexpr std::size_t MAX_PAGE_ANSWER_BYTES = std::size_t{1} << 20;
inline constexpr int STABLE_PAGE_ANSWERS = 3;
inline constexpr std::size_t MAX_PAGE_VODS = 100;
inline constexpr double PAGE_READ_SECONDS = 45;
inline constexpr int PAGE_POLL_MILLISECONDS = 1000;

// Collects every "/videos/" link holding an image as a card
// {url, title, thumbnail, duration} and answers the JSON text
// {"cards": [...], "empty": bool}.
extern const std::string_view READ_VODS_JS;
// Scrolls the last card link into view (bottom-aligned) so the page loads more.
extern const std::string_view SCROLL_VODS_JS;

struct PageReadOptions {
    // How long a read may take (seconds of the monotonic clock).
    double deadline_seconds = PAGE_READ_SECONDS;
};

// What a finished read delivers: the VODs (none when nothing usable was
// read) and an error text (empty on success).
struct PageReadFinish {
    std::optional<std::vector<Value>> vods;
    std::string error;
    friend bool operator==(const PageReadFinish&, const PageReadFinish&) = default;
};

enum class PageReadStep : std::uint8_t {
    // Wait for the next poll.
    nothing,
    // Run READ_VODS_JS under `generation` (one call is now pending).
    read_cards,
    // Run SCROLL_VODS_JS.
    scroll,
    // The read is over: release the page and deliver `finish`.
    finish,
};

struct PageReadOutcome {
    PageReadStep step = PageReadStep::nothing;
    std::int64_t generation = 0;
    PageReadFinish finish;
};

class PageReadState {
public:
    explicit PageReadState(ReplayServiceConfig config, PageReadOptions options = {});

    // A new read at the monotonic time: its generation; none while one runs.
    std::optional<std::int64_t> start(double monotonic);
    // The browser could not start the read: it finishes with the reason.
    PageReadFinish unavailable(std::string_view reason);
    // A load notice: a failed load of the current read finishes it.
    std::optional<PageReadFinish> load_finished(std::int64_t generation, bool ok);
    // The polling step at the monotonic time.
    PageReadOutcome poll(double monotonic);
    // The card script's answer (none when it was not text) at the epoch time.
    PageReadOutcome answer(std::int64_t generation, const std::optional<std::string>& text, double epoch);
    // Ends the read without delivering anything.
    void stop() noexcept;

    [[nodiscard]] bool busy() const noexcept { return busy_; }
    [[nodiscard]] bool pending() const noexcept { return pending_; }
    [[nodiscard]] std::int64_t generation() const noexcept { return generation_; }
    [[nodiscard]] int stable() const noexcept { return stable_; }
    [[nodiscard]] const std::vector<Value>& videos() const noexcept { return videos_; }
    [[nodiscard]] const ReplayServiceConfig& config() const noexcept { return config_; }

private:
    PageReadFinish finish(std::optional<std::vector<Value>> vods, std::string error);
    PageReadOutcome finished(std::optional<std::vector<Value>> vods, std::string error);

    ReplayServiceConfig config_;
    PageReadOptions options_;
    bool busy_ = false;
    bool pending_ = false;
    std::vector<Value> videos_;
    int stable_ = 0;
    std::int64_t generation_ = 0;
    double deadline_ = 0;
};

}  // namespace lorvane::history
