#pragma once

// Subcommands of `lorvane-test-tool overlay` register themselves from their
// own files:
//
//   namespace { int run(const lorvane::tool::Args& args) { ... } }
//   LORVANE_OVERLAY_SUBCOMMAND("discover-rules", run);
//
// A subcommand receives the arguments after its name and answers the exit
// code: 0 with compact JSON lines on standard output, 1 for a file error (its
// text on standard error; an escaping lorvane::Error does that), 2 for bad
// arguments (a usage line on standard error).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "tool/tool.h"

namespace lorvane::tool {

bool register_overlay_subcommand(const std::string& name, Command command);

// Prints "usage: lorvane-test-tool overlay " + text on standard error and
// answers 2.
int overlay_usage(const std::string& text);

// Named options "--name value" (and bare flags listed in `flags`) after the
// positional arguments; nothing for an unknown or incomplete option.
struct OverlayOptions {
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;
    [[nodiscard]] bool has(const std::string& name) const { return named.contains(name); }
    [[nodiscard]] std::string get(const std::string& name) const {
        const auto found = named.find(name);
        return found == named.end() ? std::string() : found->second;
    }
};
[[nodiscard]] std::optional<OverlayOptions> parse_overlay_options(const Args& args,
                                                                  std::initializer_list<std::string_view> valued,
                                                                  std::initializer_list<std::string_view> flags);

// The card list CARDS (a JSON list of card records, or a map with "cards") as
// a map of card id to record, as `capture presentation` reads it.
[[nodiscard]] Value overlay_card_map(const std::filesystem::path& path);

// A JSON file; a file error is a lorvane::Error.
[[nodiscard]] Value overlay_json_file(const std::filesystem::path& path);

// Replays a Power.log through a fresh coordinator (local player `player`,
// the session folder the file's parent): for each line after which a game's snapshot is known, the
// game's number (from 0), the line number (from 1) and the snapshot.
void replay_overlay_snapshots(
    const std::filesystem::path& log, const std::string& player,
    const std::function<void(std::int64_t game, std::int64_t line, const std::shared_ptr<const capture::OverlaySnapshot>&)>&
        each);

}  // namespace lorvane::tool

#define LORVANE_OVERLAY_SUBCOMMAND(name, fn)                                        \
    static const bool LORVANE_TOOL_CONCAT(lorvane_overlay_registered_, __LINE__) = \
        ::lorvane::tool::register_overlay_subcommand(name, fn)
