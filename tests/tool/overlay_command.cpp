// overlay SUBCOMMAND ARGS...: the overlay's card-relation logic, one
// subcommand per file (see overlay_commands.h).
#include <algorithm>
#include <iostream>
#include <map>
#include <system_error>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "capture/session/capture_coordinator.h"
#include "capture/session/hearthstone_reader.h"
#include "tool/log_lines.h"
#include "tool/overlay_commands.h"

namespace lorvane::tool {

namespace {

// The table is a function-local static, so it is built on first use. Registrations run while other
// files' statics are being initialised, in an order C++ does not fix between files, and a plain
// namespace-scope map could be written to before its constructor had run.
std::map<std::string, Command>& subcommands() {
    static std::map<std::string, Command> table;
    return table;
}

// The first argument picks the subcommand. An empty list goes straight to end(), so args[0] is
// never read from it, and it shares the usage text and exit code 2 with an unknown name. The map
// keeps the listed names sorted.
int run(const Args& args) {
    const auto known = args.empty() ? subcommands().end() : subcommands().find(args[0]);
    if (known == subcommands().end()) {
        std::cerr << "usage: lorvane-test-tool overlay SUBCOMMAND [ARGS...]\nsubcommands:";
        for (const auto& [name, command] : subcommands()) std::cerr << ' ' << name;
        std::cerr << '\n';
        return 2;
    }
    return known->second(Args(args.begin() + 1, args.end()));
}

}  // namespace

// Assigning through operator[] means a second registration under one name replaces the first. The
// result is always true; it exists so that the macro can initialise a static bool and thereby make
// this call before main.
bool register_overlay_subcommand(const std::string& name, Command command) {
    subcommands()[name] = std::move(command);
    return true;
}

int overlay_usage(const std::string& text) {
    std::cerr << "usage: lorvane-test-tool overlay " << text << '\n';
    return 2;
}

std::optional<OverlayOptions> parse_overlay_options(const Args& args, std::initializer_list<std::string_view> valued,
                                                    std::initializer_list<std::string_view> flags) {
    OverlayOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            options.positional.push_back(arg);
            continue;
        }
        if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            options.named[arg] = "1";
        } else if (std::find(valued.begin(), valued.end(), arg) != valued.end() && i + 1 < args.size()) {
            // Stepping i here keeps the value from being read as an argument of its own, so it may
            // itself start with "--". A repeated option keeps its last value.
            options.named[arg] = args[++i];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

Value overlay_json_file(const std::filesystem::path& path) {
    const auto content = read_whole_file(path);
    if (!content.ok()) {
        throw Error("Cannot read " + path.string() + ": " + std::generic_category().message(content.error));
    }
    return parse_json(content.bytes);
}

Value overlay_card_map(const std::filesystem::path& path) {
    const Value list = overlay_json_file(path);
    const Value& cards = list.is_map() ? list["cards"] : list;
    std::vector<Value::Entry> entries;
    // Anything but a sequence gives an empty map, and records without a string id are left out.
    if (cards.is_sequence()) {
        for (const Value& card : cards.items()) {
            const Value* id = card.find("id");
            if (id != nullptr && id->is_string()) entries.emplace_back(id->as_string(), card);
        }
    }
    return Value::map(std::move(entries));
}

void replay_overlay_snapshots(
    const std::filesystem::path& log, const std::string& player,
    const std::function<void(std::int64_t, std::int64_t, const std::shared_ptr<const capture::OverlaySnapshot>&)>& each) {
    const auto lines = read_log_lines(log);
    capture::LogCaptureCoordinator coordinator(capture::CaptureCallbacks{[](const auto&) {}}, std::nullopt, player);
    // The path is made absolute first because a bare "Power.log" has an empty parent path.
    coordinator.set_session_folder(std::filesystem::absolute(log).parent_path());
    std::int64_t game = -1;
    std::string key;
    std::int64_t number = 0;
    for (const auto& line : lines) {
        ++number;
        coordinator.handle_power_line(line);
        auto overlay = capture::capture_status(coordinator)->overlay;
        if (!overlay || overlay->key.empty()) continue;
        // Games are counted by key changes, starting from -1: keys A, A, B give games 0, 0, 1.
        // Lines skipped above leave the key alone, so a gap within one game does not start a new
        // number.
        if (overlay->key != key) {
            key = overlay->key;
            ++game;
        }
        each(game, number, overlay);
    }
}

}  // namespace lorvane::tool

LORVANE_TOOL_COMMAND("overlay", lorvane::tool::run);
