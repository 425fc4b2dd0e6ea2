// history-view: the history page models of an account's visible records (read
// through a PersistentDataManager on <account-dir>/matches.sqlite3), shown in
// the local zone (TZ when set), as one compact JSON line.
//
//   history-view page ACCOUNT-DIR [--window W] [--page N] [--size S]
//   history-view days ACCOUNT-DIR [--search TEXT] [--index N]
//   history-view rank-timeline ACCOUNT-DIR [--league Legend|ladder] [--window W] [--region R] [--now ISO]
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "contract/timestamps.h"
#include "features/history/history_view_model.h"
#include "features/history/rank_timeline.h"
#include "store/history/history_query.h"
#include "store/persistent_data.h"
#include "tool/tool.h"

namespace lorvane::tool {
namespace {

using history::HistoryViewModelBuilder;

// Writes to standard error, which leaves standard output to the JSON line, and returns the exit
// code 2 so that a caller can end with "return usage()".
int usage() {
    std::cerr << "usage: history-view page ACCOUNT-DIR [--window W] [--page N] [--size S]\n"
                 "       history-view days ACCOUNT-DIR [--search TEXT] [--index N]\n"
                 "       history-view rank-timeline ACCOUNT-DIR [--league Legend|ladder] [--window W] [--region R]"
                 " [--now ISO]\n";
    return 2;
}

Value texts(std::span<const std::string> items) {
    Value::Items out;
    for (const std::string& item : items) out.emplace_back(item);
    return Value::list(std::move(out));
}

// The values are taken from the page model, not from run_page's own start and stop, so the output
// shows what the view model worked out.
Value pagination_value(const history::HistoryPaginationModel& p) {
    return Value::map({{"index", p.index},
                       {"pages", p.pages},
                       {"start", p.start},
                       {"stop", p.stop},
                       {"previous_enabled", p.previous_enabled},
                       {"next_enabled", p.next_enabled},
                       {"label", p.label},
                       {"count", p.count}});
}

// A missing win rate becomes null, which keeps a day without a rate apart from a day with a rate
// of 0.
Value summary_value(const store::DailySummary& s) {
    return Value::map({{"matches", s.matches},
                       {"excluded", s.excluded},
                       {"wins", s.wins},
                       {"losses", s.losses},
                       {"winrate", s.winrate ? Value(*s.winrate) : Value()}});
}

// Text that read_int does not accept ends the command with a ValueError instead of the usage text:
// "--size abc" is well formed for parse() and fails only here.
std::int64_t integer_option(const std::string& text) {
    const auto value = read_int(Value(text));
    if (!value) throw ValueError("Expected an integer: " + text);
    return *value;
}

// The account folder is the argument after the subcommand. The named options are keyed without
// their dashes, so "--window" is found under "window".
struct Options {
    std::filesystem::path account;
    std::map<std::string, std::string> named;
};

// Reads name and value pairs from the third argument on: "page DIR --page 2" gives the account DIR
// and {"page": "2"}. A missing folder, a name without a value or a name outside the allowed list
// gives nothing, which run() answers with the usage text. Values are not looked at, so "--page
// --size" takes "--size" as the page, and a repeated option keeps its last value.
std::optional<Options> parse(const Args& args, std::initializer_list<std::string_view> allowed) {
    if (args.size() < 2) return std::nullopt;
    Options options{args[1], {}};
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return std::nullopt;
        if (std::find(allowed.begin(), allowed.end(), args[i]) == allowed.end()) return std::nullopt;
        // Dropping two characters relies on the check above: the names that run() allows all begin
        // with two dashes.
        options.named[args[i].substr(2)] = args[i + 1];
    }
    return options;
}

// The fallback applies only when the option was not given; an option given as empty text returns
// that empty text.
std::string option(const Options& options, const std::string& name, std::string fallback) {
    const auto found = options.named.find(name);
    return found == options.named.end() ? std::move(fallback) : found->second;
}

// Narrows the visible records to the window, sorts them newest first, cuts out one page and has
// the view model describe it. The total and the page count therefore refer to the window, not to
// the whole history.
int run_page(const Options& options) {
    store::PersistentDataManager manager(options.account / "matches.sqlite3");
    const std::vector<Value> visible = store::visible_history_records(manager.records());
    std::vector<Value> records = store::filter_history_window(visible, option(options, "window", "all"));
    // A stable sort keeps records with equal stamps in the order they were read, so the page
    // borders do not depend on how the sort treats ties.
    std::stable_sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
        return history::record_stamp(a) > history::record_stamp(b);
    });
    // At least 1, because the size is the divisor in the page count.
    const std::int64_t size = std::max<std::int64_t>(1, integer_option(option(options, "size", "50")));
    const auto total = static_cast<std::int64_t>(records.size());
    // Division rounded up: 101 records at 50 a page give (101 + 49) / 50 = 3 pages. No records
    // would give 0, so the lower bound of 1 keeps one empty page and a valid range for the clamp
    // below.
    const std::int64_t pages = std::max<std::int64_t>(1, (total + size - 1) / size);
    // A page outside the range moves to the nearest one instead of failing. With 101 records at 50
    // a page, "--page 9" becomes index 2, which starts at 100 and stops at min(101, 150) = 101, a
    // page of one record.
    const std::int64_t index = std::clamp<std::int64_t>(integer_option(option(options, "page", "0")), 0, pages - 1);
    const std::int64_t start = index * size;
    const std::int64_t stop = std::min(total, start + size);
    // A view into records, not a copy, so that vector must not be changed or sorted again while
    // the page is being built.
    const std::span<const Value> shown(records.data() + start, static_cast<std::size_t>(stop - start));
    std::vector<history::ClassPair> classes;
    for (const Value& record : shown) {
        // Prefers the class stored in the record; when it is missing, empty or not text, the class
        // is derived from the deck or opponent label. The pairs are added in the order of the
        // shown records, one for each.
        const auto key = [&](std::string_view field, std::string_view label) {
            const Value& value = record[field];
            if (value.is_string() && !value.as_string().empty()) return value.as_string();
            return cards::class_from_label(record[label]);
        };
        classes.emplace_back(key("own_class", "deck"), key("opponent_class", "opponent"));
    }
    // The snapshot may hold no set of excluded ids; an empty set then stands for it.
    const auto excluded = manager.snapshot()->excluded_ids;
    const history::HistoryPageModel page =
        HistoryViewModelBuilder::page(shown, excluded ? *excluded : store::ExcludedIds{}, classes, index, pages);
    Value::Items rows;
    // Rows and encounters are read as parallel lists, the same index meaning the same match, so
    // the model has to supply an encounter for each row.
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        const auto& row = page.rows[i];
        const auto& card = page.encounters[i];
        rows.push_back(Value::map({
            {"identity", row.identity},
            {"cells", texts(row.cells)},
            {"classes", Value::list({row.classes.first, row.classes.second})},
            {"class_colors", Value::list({row.class_colors.first, row.class_colors.second})},
            {"result_color", row.result_color},
            {"rank_color", row.rank_color},
            {"time_tooltip", row.time_tooltip},
            {"opponent_tooltip", row.opponent_tooltip},
            {"excluded", row.excluded},
            {"deleted", row.deleted},
            {"card", Value::map({{"own", card.decks.first.title},
                                 {"own_class", card.decks.first.class_name},
                                 {"opponent", card.decks.second.title},
                                 {"opponent_class", card.decks.second.class_name},
                                 {"result", card.result},
                                 {"result_color", card.result_color},
                                 {"accessible_name", card.accessible_name},
                                 {"region", card.region}})},
        }));
    }
    std::cout << write_json(Value::map({{"total", total},
                                        {"rows", Value::list(std::move(rows))},
                                        {"pagination", pagination_value(page.pagination)}}),
                            JsonFormat::compact())
              << '\n';
    return 0;
}

// Works on all visible records without a window. The same day groups and excluded ids feed both
// the session day list and the daily index, so the two parts of the output describe the same
// matches.
int run_days(const Options& options) {
    store::PersistentDataManager manager(options.account / "matches.sqlite3");
    const std::vector<Value> visible = store::visible_history_records(manager.records());
    const auto snapshot_excluded = manager.snapshot()->excluded_ids;
    const store::ExcludedIds excluded = snapshot_excluded ? *snapshot_excluded : store::ExcludedIds{};
    const std::vector<store::HistoryDay> groups = store::grouped_days(visible);
    // The first group counts as the selected day. With no groups the key is empty text, since
    // front() must not be called on an empty list.
    const std::string selected = groups.empty() ? std::string() : groups.front().first;
    Value::Items days;
    for (const auto& day : HistoryViewModelBuilder::session_days(groups, excluded, selected)) {
        days.push_back(Value::map({{"key", day.key},
                                   {"month", day.month},
                                   {"title", day.title},
                                   {"subtitle", day.subtitle},
                                   {"selected", day.selected}}));
    }
    // The search text reaches only this index; the day list above is not narrowed by it. Unlike
    // the page number in run_page, the index is passed on without being clamped here.
    const history::DailyIndexModel index = HistoryViewModelBuilder::daily_index(
        groups, excluded, option(options, "search", ""), integer_option(option(options, "index", "0")));
    Value::Items entries;
    for (const auto& entry : index.entries) {
        entries.push_back(Value::map({{"key", entry.key},
                                      {"values", summary_value(entry.values)},
                                      {"tooltip", entry.tooltip},
                                      {"accessible_name", entry.accessible_name}}));
    }
    // "records" counts the visible records before any search, so it does not change with
    // "--search".
    std::cout << write_json(Value::map({{"records", static_cast<std::int64_t>(visible.size())},
                                        {"days", Value::list(std::move(days))},
                                        {"index", Value::map({{"entries", Value::list(std::move(entries))},
                                                              {"index", index.index},
                                                              {"previous_enabled", index.previous_enabled},
                                                              {"next_enabled", index.next_enabled},
                                                              {"navigation_visible", index.navigation_visible},
                                                              {"label", index.label},
                                                              {"empty", index.empty}})}}),
                            JsonFormat::compact())
              << '\n';
    return 0;
}

// Region and time are handed over as optional values, so leaving them out differs from giving
// empty text. League and window fall back to "Legend" and "season".
int run_rank_timeline(const Options& options) {
    store::PersistentDataManager manager(options.account / "matches.sqlite3");
    const std::vector<Value> visible = store::visible_history_records(manager.records());
    std::optional<contract::ZonedInstant> now;
    if (const auto found = options.named.find("now"); found != options.named.end()) {
        const IsoTime time = parse_iso_time(found->second);
        const date::time_zone* zone = contract::local_time_zone();
        // A time with an offset is already an instant; one without is read as wall time in the
        // local zone. "2026-03-07T12:00:00+02:00" means 10:00 UTC on any machine, while
        // "2026-03-07T12:00:00" means noon wherever the command runs. Either way the result
        // carries the local zone.
        now = contract::ZonedInstant{time.aware() ? time.instant() : contract::instant_in_zone(time.local, zone), zone};
    }
    std::optional<std::string> region;
    if (const auto found = options.named.find("region"); found != options.named.end()) region = found->second;
    const history::RankTimeline timeline = history::build_rank_timeline(
        visible, option(options, "league", "Legend"), region, option(options, "window", "season"), now);
    Value::Items points;
    for (const auto& point : timeline.points) {
        // The id and the time played come from the point's match record, the other fields from the
        // timeline's own result for that point.
        points.push_back(Value::map({{"id", point.record["id"]},
                                     {"played_at", point.record["played_at_utc"]},
                                     {"stamp", point.stamp},
                                     {"position", point.position},
                                     {"label", point.label},
                                     {"result", point.result}}));
    }
    std::cout << write_json(Value::map({{"points", Value::list(std::move(points))},
                                        {"scale_best", timeline.scale_best},
                                        {"scale_worst", timeline.scale_worst},
                                        {"wins", timeline.wins}}),
                            JsonFormat::compact())
              << '\n';
    return 0;
}

// Each subcommand names its own options, so one that belongs to another, such as "--window" after
// "days", leads to the usage text and exit code 2. Errors thrown by a subcommand are not caught
// here and pass on to the caller.
int run(const Args& args) {
    if (args.empty()) return usage();
    if (args[0] == "page") {
        const auto options = parse(args, {"--window", "--page", "--size"});
        return options ? run_page(*options) : usage();
    }
    if (args[0] == "days") {
        const auto options = parse(args, {"--search", "--index"});
        return options ? run_days(*options) : usage();
    }
    if (args[0] == "rank-timeline") {
        const auto options = parse(args, {"--league", "--window", "--region", "--now"});
        return options ? run_rank_timeline(*options) : usage();
    }
    return usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("history-view", run);

}  // namespace lorvane::tool
