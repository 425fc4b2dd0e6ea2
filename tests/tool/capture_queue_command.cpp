// capture queue DECKS_LOG [--folder NAME]: every line of a Decks.log stamped on
// the "decks" stream of a log clock for the session folder (default: the name
// of the file's parent folder), decoded and applied to a queue session
// tracker with the default history limit. Prints one compact JSON line per
// kept selection, {"token":…,"stamp":"YYYY-MM-DDTHH:MM:SS"|null,"name":…,"code":…},
// then {"token":…,"current_deck":…,"pending":…,"expecting_name":…,"selections":N};
// text as UTF-8.
#include <filesystem>
#include <iostream>

#include "base/json.h"
#include "capture/logs/decks_log.h"
#include "capture/logs/log_clock.h"
#include "capture/session/queue_sessions.h"
#include "tool/capture_commands.h"
#include "tool/log_lines.h"

namespace {

constexpr const char* CAPTURE_QUEUE_USAGE = "queue DECKS_LOG [--folder NAME]";

int capture_queue_command(const lorvane::tool::Args& args) {
    if (args.empty() || args[0].starts_with("--")) return lorvane::tool::capture_usage(CAPTURE_QUEUE_USAGE);
    const std::filesystem::path file = args[0];
    std::string folder = std::filesystem::absolute(file).parent_path().filename().string();
    if (args.size() == 3 && args[1] == "--folder") {
        folder = args[2];
    } else if (args.size() != 1) {
        return lorvane::tool::capture_usage(CAPTURE_QUEUE_USAGE);
    }

    const auto lines = lorvane::tool::read_log_lines(file);
    lorvane::capture::LogClockResolver clock;
    lorvane::capture::QueueSessionTracker tracker;
    for (const auto& line : lines) {
        const auto time = clock.resolve(line, lorvane::capture::DECKS_STREAM, folder);
        tracker.apply(*lorvane::capture::decode_deck_line(line), time, folder);
    }

    const auto format = lorvane::JsonFormat::compact();
    const auto history = tracker.history();
    for (const auto& selection : history) {
        const auto row = lorvane::Value::map({
            {"token", selection.token},
            {"stamp", selection.stamp ? lorvane::Value(lorvane::capture::local_stamp_text(*selection.stamp)) : lorvane::Value()},
            {"name", selection.name},
            {"code", selection.code},
        });
        std::cout << lorvane::write_json(row, format) << '\n';
    }
    const auto snapshot = tracker.snapshot();
    const auto summary = lorvane::Value::map({
        {"token", snapshot.token},
        {"current_deck", snapshot.current_deck},
        {"pending", snapshot.pending},
        {"expecting_name", snapshot.expecting_name},
        {"selections", static_cast<std::int64_t>(history.size())},
    });
    std::cout << lorvane::write_json(summary, format) << '\n';
    return 0;
}

}  // namespace

LORVANE_CAPTURE_SUBCOMMAND("queue", capture_queue_command);
