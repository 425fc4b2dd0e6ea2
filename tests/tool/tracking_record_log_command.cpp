// tracking record-log --profile ROOT --origin ORIGIN --user USER
//   --folder SESSION_DIR [--player NAME] [--patch TEXT] [--registry FILE]
//   [--rank R] [--legend N] [--level N] [--region X]
// records the games of one saved log folder into an account store as the
// live capture would: the store of the profile's account folder of ORIGIN and
// USER (created when missing, with a dataset registry of its own); FILE's
// JSON, when given, is cached as "card_universe_registry" first. The
// folder's Decks.log (if present) and Power.log (else Power_old.log) are
// frozen at their current sizes and replayed with NAME as the local player
// and TEXT (else the patch the folder's Hearthstone.log names) as patch.
// Each finished game, in order, gives one compact ASCII JSON line:
//   {"game_key":K,"skipped":"Friendly match skipped."}  for a friendly game,
//   {"game_key":K,"saved":B,"id":I,"source":S,"capture_error":E}  otherwise,
// recorded through PostMatchProcessor with the given rank context (default
// "Unknown" / "UNKNOWN"; E is null for a match record). Exit 0; a replay or
// store error prints its text on standard error and exits 1.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "capture/encoding/capture_failure.h"
#include "capture/logs/session_locator.h"
#include "capture/session/detected_match.h"
#include "capture/session/replay.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "tool/tracking_commands.h"
#include "tracking/recording/post_match_processor.h"

namespace {

using lorvane::Value;
namespace capture = lorvane::capture;

constexpr const char* TRACKING_RECORD_LOG_USAGE =
    "record-log --profile ROOT --origin ORIGIN --user USER --folder SESSION_DIR [--player NAME] [--patch TEXT] "
    "[--registry FILE] [--rank R --legend N --level N --region X]";

struct TrackingRecordLogOptions {
    std::optional<std::filesystem::path> profile;
    std::optional<std::string> origin;
    std::optional<std::string> user;
    std::optional<std::filesystem::path> folder;
    std::string player;
    std::optional<std::string> patch;
    std::optional<std::filesystem::path> registry;
    capture::CaptureContext context;
};

std::optional<std::int64_t> tracking_record_log_whole_number(const std::string& text) { return lorvane::read_int(Value(text)); }

// Nothing for arguments that do not fit the usage.
std::optional<TrackingRecordLogOptions> tracking_record_log_parse(const lorvane::tool::Args& args) {
    TrackingRecordLogOptions options;
    capture::CaptureContext& context = options.context;
    using lorvane::tool::assign_to;
    using lorvane::tool::parse_to;
    const bool read = lorvane::tool::read_options(args, {{"--profile", assign_to(options.profile)},
                                                         {"--origin", assign_to(options.origin)},
                                                         {"--user", assign_to(options.user)},
                                                         {"--folder", assign_to(options.folder)},
                                                         {"--player", assign_to(options.player)},
                                                         {"--patch", assign_to(options.patch)},
                                                         {"--registry", assign_to(options.registry)},
                                                         {"--rank", assign_to(context.rank)},
                                                         {"--legend", parse_to(context.legend_rank, tracking_record_log_whole_number)},
                                                         {"--level", parse_to(context.rank_level, tracking_record_log_whole_number)},
                                                         {"--region", assign_to(context.region)}});
    if (!read || !options.profile || !options.origin || !options.user || !options.folder) return std::nullopt;
    return options;
}

Value tracking_record_log_read_json_file(const std::filesystem::path& path) {
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + path.string() + ": " + std::strerror(file.error));
    return lorvane::parse_json(file.bytes);
}

capture::ReplaySource frozen_source(const TrackingRecordLogOptions& options) {
    namespace fs = std::filesystem;
    const fs::path& folder = *options.folder;
    capture::ReplaySource source;
    source.folder = folder;
    if (fs::exists(folder / "Decks.log")) source.decks.push_back(capture::ReplayFile::freeze(folder / "Decks.log"));
    const fs::path power = fs::exists(folder / "Power.log") ? folder / "Power.log" : folder / "Power_old.log";
    source.powers.push_back(capture::ReplayFile::freeze(power));
    source.patch = options.patch ? *options.patch : capture::LogSessionLocator().read_patch(folder);
    return source;
}

std::string line(const Value& value) { return lorvane::write_json(value, lorvane::JsonFormat::compact_ascii()); }

int tracking_record_log_command(const lorvane::tool::Args& args) {
    const std::optional<TrackingRecordLogOptions> options = tracking_record_log_parse(args);
    if (!options) return lorvane::tool::tracking_usage(TRACKING_RECORD_LOG_USAGE);

    const auto account = lorvane::runtime::resolve_profile_paths(*options->profile)
                             .account(*options->origin, Value(*options->user));
    std::filesystem::create_directories(account.root());
    auto store = std::make_shared<lorvane::store::PersistentDataManager>(account.database());
    if (options->registry) {
        store->cache(lorvane::tracking::CARD_UNIVERSE_REGISTRY, tracking_record_log_read_json_file(*options->registry));
    }
    lorvane::tracking::PostMatchProcessor processor(store, *options->profile);

    capture::ReplayOptions replay;
    replay.local_player_name = options->player;
    capture::ReplayRun tracking_record_log_command = capture::HearthstoneHistoryReplayReader().games(frozen_source(*options), replay);
    while (const std::optional<capture::DetectedMatchSnapshot> game = tracking_record_log_command.next()) {
        if (capture::game_route(game->game_type, game->format_type) == capture::ROUTE_FRIENDLY) {
            std::cout << line(Value::map({{"game_key", Value(game->key)}, {"skipped", Value(lorvane::tracking::FRIENDLY_MATCH_SKIPPED)}}))
                      << '\n';
            continue;
        }
        const lorvane::tracking::CaptureOutcome outcome = processor.process(*game, options->context);
        const Value* error = outcome.record.find("capture_error");
        std::cout << line(Value::map({
                         {"game_key", Value(game->key)},
                         {"saved", Value(outcome.saved)},
                         {"id", outcome.record["id"]},
                         {"source", outcome.record["source"]},
                         {"capture_error", error != nullptr ? *error : Value()},
                     }))
                  << '\n';
    }
    std::cout << std::flush;
    return 0;
}

}  // namespace

LORVANE_TRACKING_SUBCOMMAND("record-log", tracking_record_log_command);
