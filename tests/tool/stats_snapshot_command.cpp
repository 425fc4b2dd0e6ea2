// stats-snapshot FILE --rank LABEL [--legend-position N] --today YYYY-MM-DD
//   --now SECONDS [--patch P] [--format F]
// decodes the statistics publication in FILE for that rank context and prints
// the Global snapshot as one compact JSON line (patch "ALL" and format
// "Standard" unless given). A rank context that its rules refuse fails with
// their text.
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "account/published/stats_artifact_decoder.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "base/text.h"
#include "publications/rank_context.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

// The text goes to standard error, so standard output carries nothing but the JSON line.
int stats_snapshot_usage() {
    std::cerr << "usage: stats-snapshot FILE --rank LABEL [--legend-position N] --today YYYY-MM-DD --now SECONDS"
                 " [--patch P] [--format F]\n";
    return 2;
}

// The whole text must be one number: "1e3" gives 1000, while "12x", an empty text or a leading
// space or plus sign gives nullopt.
std::optional<double> stats_snapshot_number(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int stats_snapshot_command(const lorvane::tool::Args& args) {
    if (args.empty()) return stats_snapshot_usage();
    std::optional<std::string> rank;
    Value position;
    std::optional<date::year_month_day> today;
    std::optional<double> now;
    std::string patch = "ALL";
    std::string format = "Standard";
    // args[0] is the file, so options start at 1 and are read as name and value pairs. A name
    // without a value ends in the usage text, and a repeated option keeps its last value.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return stats_snapshot_usage();
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == "--rank") {
            rank = value;
        } else if (option == "--legend-position") {
            // This local hides the function of the same name, but only inside this branch; the
            // --now branch still calls the function.
            const std::optional<std::int64_t> stats_snapshot_number = lorvane::read_int(Value(value));
            if (!stats_snapshot_number) return stats_snapshot_usage();
            position = *stats_snapshot_number;
        } else if (option == "--today") {
            // The date is carried over by its day count since the epoch into the calendar type
            // that today holds.
            today = date::year_month_day{date::sys_days{lorvane::parse_iso_date(value).time_since_epoch()}};
        } else if (option == "--now") {
            now = stats_snapshot_number(value);
            if (!now) return stats_snapshot_usage();
        } else if (option == "--patch") {
            patch = value;
        } else if (option == "--format") {
            format = value;
        } else {
            return stats_snapshot_usage();
        }
    }
    // Rank, today and now have no defaults. They are checked here, and the rank context is built
    // next, so a bad command line fails before the file is opened.
    if (!rank || !today || !now) return stats_snapshot_usage();
    const lorvane::publications::RankContext context = lorvane::publications::make_rank_context(*rank, position);

    const lorvane::FileContent file = lorvane::read_whole_file(args[0]);
    // An unreadable file leaves as an exception with the system's error text, not as the usage
    // code 2.
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + args[0] + ": " + std::strerror(file.error));
    const Value snapshot = lorvane::account::StatsArtifactDecoder::decode(
        lorvane::parse_json(file.bytes), context, patch, format, today,
        now);
    // Printing comes after decoding has finished, so a decode that throws leaves standard output
    // empty.
    std::cout << lorvane::write_json(snapshot, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("stats-snapshot", stats_snapshot_command);
