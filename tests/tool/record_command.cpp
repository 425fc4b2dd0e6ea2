// record: the stored match record from the shell.
//
//   record normalize --now SECONDS [--today YYYY-MM-DD] [--fallback-id ID]
//     one raw row (a JSON object) on standard input; prints its stored body
//     (the record codec's exact text) and a line feed. Without --today the
//     context is that of the moment in the local zone (TZ).
//   record id hearthstone GAME_KEY...   one record id per line
//   record id hdt GAME_ID...            one record id per line
//
// A rejected row or id prints the error text on standard error and exits 1.
#include <charconv>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "base/iso_time.h"
#include "base/json.h"
#include "store/records/match_record.h"
#include "store/records/record_codec.h"
#include "store/records/record_identity.h"
#include "tool/tool.h"

namespace {

using lorvane::tool::Args;

int record_usage() {
    std::cerr << "usage: record normalize --now SECONDS [--today YYYY-MM-DD] [--fallback-id ID]\n"
                 "       record id hearthstone|hdt KEY...\n";
    return 2;
}

std::optional<double> record_command_seconds(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int normalize(const Args& args) {
    std::optional<double> now;
    std::optional<std::string> today;
    std::string fallback_id;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return record_usage();
        if (args[i] == "--now") {
            now = record_command_seconds(args[i + 1]);
            if (!now) return record_usage();
        } else if (args[i] == "--today") {
            today = args[i + 1];
        } else if (args[i] == "--fallback-id") {
            fallback_id = args[i + 1];
        } else {
            return record_usage();
        }
    }
    if (!now) return record_usage();
    lorvane::store::MatchNormalizationContext context;
    if (today) {
        context = {std::chrono::year_month_day{lorvane::parse_iso_date(*today)}, *now, fallback_id};
    } else {
        context = lorvane::store::MatchNormalizationContext::at(*now, nullptr, fallback_id);
    }
    const lorvane::Value row = lorvane::parse_json(lorvane::tool::read_stdin());
    const lorvane::Value record = lorvane::store::normalize_match(row, context).payload;
    std::cout << lorvane::store::HistoryRecordCodec::encode(record) << '\n';
    return 0;
}

int identities(const Args& args) {
    if (args.size() < 2) return record_usage();
    const bool hdt = args[1] == "hdt";
    if (!hdt && args[1] != "hearthstone") return record_usage();
    std::string out;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const lorvane::store::MatchIdentity identity = hdt ? lorvane::store::MatchIdentityResolver::hdt(args[i])
                                                           : lorvane::store::MatchIdentityResolver::hearthstone(args[i]);
        out += identity.record_id;
        out += '\n';
    }
    // Nothing is printed unless every id was made.
    std::cout << out;
    return 0;
}

int record_command(const Args& args) {
    if (args.empty()) return record_usage();
    if (args[0] == "normalize") return normalize(args);
    if (args[0] == "id") return identities(args);
    return record_usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("record", record_command);
