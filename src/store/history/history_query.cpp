/*
 * Selects, filters, groups and sums match records taken from a history snapshot. A HistoryQuery is
 * checked and normalized once, in its constructor, so the engine can rely on its values. The
 * engine intersects the id sets of the snapshot's indexes, restores the index order, looks the
 * records up, applies the friendly, exclusion and window filters, and cuts the page last. Window
 * filtering and day grouping both place a record through contract::record_datetime; one that has
 * only a date counts from local midnight. Wherever a zone may be null, the local zone takes its
 * place.
 */
#include "store/history/history_query.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/calendar_names.h"
#include "base/error.h"
#include "base/selectors.h"
#include "base/text.h"
#include "contract/clock.h"
#include "contract/regions.h"

namespace lorvane::store {

namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 3> STATUSES{"active", "deleted", "all"};
constexpr std::array<std::string_view, 12> QUERY_MEMBERS{
    "status",     "region",    "author_id", "deck",       "window",           "page_index",
    "page_size",  "paginate",  "descending", "include_overview", "include_friendly", "exclude_local"};
constexpr std::array<std::string_view, 5> LOWER_RANKS{"Bronze", "Silver", "Gold", "Platinum", "Diamond"};

bool is_window_key(std::string_view key) noexcept {
    return std::any_of(HISTORY_WINDOWS.begin(), HISTORY_WINDOWS.end(),
                       [&](const auto& window) { return window.second == key; });
}

const date::time_zone* zone_of(const contract::ZonedInstant& now) {
    return now.zone != nullptr ? now.zone : contract::local_time_zone();
}

// Writes `value` as `width` decimal digits (the lowest ones) at `out`.
void put_digits(char* out, unsigned long long value, int width) {
    // Fills from the right, so a short number gets leading zeros and digits beyond the width are
    // dropped: 7 in width 2 gives 07, and 123 gives 23.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10U);
        value /= 10U;
    }
}

std::string two_digits(unsigned value) {
    char text[2];
    put_digits(text, value % 100U, 2);
    // put_digits writes no terminator, so the length has to be given.
    return std::string(text, 2);
}

// Python's isoformat: date, "T", time, ".ffffff" only when there is a fraction.
// Written digit by digit: the journal places every record of a long history
// on its day with it at each refresh.
std::string local_iso_text(LocalTime local) {
    // floor rounds towards the past, which keeps the time of day non-negative before 1970: one
    // hour before the epoch is 23:00 on 1969-12-31, not a negative hour on the next day.
    const local_days day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> time{local - day};
    const int year = static_cast<int>(date.year());
    // The fast path below has room for four unsigned digits, so years outside 0 to 9999 are
    // formatted here, with a sign or a fifth digit where needed.
    if (year < 0 || year > 9999) {
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", year,
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                      static_cast<long long>(time.seconds().count()));
        std::string out = text;
        if (time.subseconds().count() != 0) {
            std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(time.subseconds().count()));
            out += text;
        }
        return out;
    }
    // The template already holds the separators, and only the digits at fixed offsets are
    // overwritten. It has 26 characters and a terminator; the first 19 are the text without a
    // fraction.
    char text[27] = "0000-00-00T00:00:00.000000";
    put_digits(text, static_cast<unsigned>(year), 4);
    put_digits(text + 5, static_cast<unsigned>(date.month()), 2);
    put_digits(text + 8, static_cast<unsigned>(date.day()), 2);
    put_digits(text + 11, static_cast<unsigned long long>(time.hours().count()), 2);
    put_digits(text + 14, static_cast<unsigned long long>(time.minutes().count()), 2);
    put_digits(text + 17, static_cast<unsigned long long>(time.seconds().count()), 2);
    const auto fraction = time.subseconds().count();
    if (fraction == 0) return std::string(text, 19);
    put_digits(text + 20, static_cast<unsigned long long>(fraction), 6);
    return std::string(text, 26);
}

std::string zoned_iso_text(const contract::ZonedInstant& time) {
    const LocalTime local = time.local_time();
    std::string out = local_iso_text(local);
    // The offset is derived as local time minus UTC, so it is the one in force at that very
    // instant, daylight saving included: 14:00 local for 12:00 UTC is 7200 seconds, written
    // +02:00.
    const auto offset = duration_cast<seconds>(local.time_since_epoch() - time.instant.time_since_epoch());
    const long long total = offset.count();
    // The sign is split off first so that the divisions work on a positive number: -12600 seconds
    // has the magnitude 12600, which gives 3 hours and 30 minutes, written -03:30.
    const long long magnitude = total < 0 ? -total : total;
    out += total < 0 ? '-' : '+';
    out += two_digits(static_cast<unsigned>(magnitude / 3600));
    out += ':';
    out += two_digits(static_cast<unsigned>(magnitude / 60 % 60));
    // Seconds appear only for offsets that are not whole minutes.
    if (magnitude % 60 != 0) {
        out += ':';
        out += two_digits(static_cast<unsigned>(magnitude % 60));
    }
    return out;
}

std::int64_t count_of(const Value& row, std::string_view field) {
    const Value* value = row.find(field);
    // A missing count is 0, as is one that read_int cannot read, so callers can add up without
    // checks.
    if (value == nullptr) return 0;
    return read_int(*value).value_or(0);
}

std::string query_text(const Value& value, std::string_view error) {
    if (!value.is_string()) throw ValueError(std::string(error));
    return value.as_string();
}

std::int64_t query_page_number(const Value& value) {
    if (!value.is_int()) throw ValueError(std::string(INVALID_HISTORY_PAGE));
    return value.as_int();
}

bool query_flag(const Value& value) {
    if (!value.is_bool()) throw TypeError(std::string(EXPECTED_HISTORY_QUERY));
    return value.as_bool();
}

std::optional<Value> query_selector(const Value& value) {
    // A null selector means no filter on that member, the same as leaving it out.
    if (value.is_null()) return std::nullopt;
    return value;
}

}  // namespace

contract::ZonedInstant local_now() {
    const double seconds_now = contract::SYSTEM_CLOCK.wall_time();
    // The clock gives seconds as a double; the cast drops what is finer than a microsecond.
    const UtcTime instant{microseconds{static_cast<std::int64_t>(seconds_now * 1e6)}};
    return {instant, contract::local_time_zone()};
}

contract::ZonedInstant zoned_wall_time(LocalTime wall, const date::time_zone* zone) {
    if (zone == nullptr) zone = contract::local_time_zone();
    return {contract::instant_in_zone(wall, zone), zone};
}

// Rejects an unknown status or window, and a page size below 1, which the engine would otherwise
// divide by. The page index is not checked here, because select clamps it to the existing pages.
HistoryQuery::HistoryQuery(Fields fields) : fields_(std::move(fields)) {
    if (std::find(STATUSES.begin(), STATUSES.end(), fields_.status) == STATUSES.end()) {
        throw ValueError(std::string(UNKNOWN_HISTORY_STATUS));
    }
    if (fields_.page_size < 1) throw ValueError(std::string(INVALID_HISTORY_PAGE));
    if (!is_window_key(fields_.window)) throw ValueError(std::string(UNKNOWN_HISTORY_WINDOW));
    for (std::optional<Value>* selector : {&fields_.author_id, &fields_.deck}) {
        // A selector holding a null Value is turned into an absent one; left in place, select
        // would look for a null bucket instead of skipping the filter.
        if (selector->has_value() && (*selector)->is_null()) selector->reset();
        if (selector->has_value()) validate_selector(**selector);
    }
    // "all" in any letter case becomes exactly "ALL", the spelling select compares with, and does
    // not go through normalize_region.
    fields_.region = ascii_upper(fields_.region) == "ALL" ? std::string("ALL") : contract::normalize_region(fields_.region);
}

// Members that are absent keep their defaults from Fields. A value that is no map, an unknown
// member name or a flag that is no bool is a TypeError; a status, window or page number of the
// wrong type is a ValueError. Only types are checked here, and the ranges and names are left to
// the constructor at the end.
HistoryQuery HistoryQuery::from_value(const Value& value) {
    if (!value.is_map()) throw TypeError(std::string(EXPECTED_HISTORY_QUERY));
    Fields fields;
    for (const auto& [name, member] : value.as_map()) {
        if (std::find(QUERY_MEMBERS.begin(), QUERY_MEMBERS.end(), name) == QUERY_MEMBERS.end()) {
            throw TypeError(std::string(EXPECTED_HISTORY_QUERY));
        }
        if (name == "status") {
            fields.status = query_text(member, UNKNOWN_HISTORY_STATUS);
        } else if (name == "region") {
            // Text is passed on as it is, since the constructor handles "ALL" and normalizes the
            // rest; other types go to normalize_region at once.
            fields.region = member.is_string() ? member.as_string() : contract::normalize_region(member);
        } else if (name == "author_id") {
            fields.author_id = query_selector(member);
        } else if (name == "deck") {
            fields.deck = query_selector(member);
        } else if (name == "window") {
            fields.window = query_text(member, UNKNOWN_HISTORY_WINDOW);
        } else if (name == "page_index") {
            fields.page_index = query_page_number(member);
        } else if (name == "page_size") {
            fields.page_size = query_page_number(member);
        } else if (name == "paginate") {
            fields.paginate = query_flag(member);
        } else if (name == "descending") {
            fields.descending = query_flag(member);
        } else if (name == "include_overview") {
            fields.include_overview = query_flag(member);
        } else if (name == "include_friendly") {
            fields.include_friendly = query_flag(member);
        } else {
            // Only exclude_local can arrive here, because the name was found in QUERY_MEMBERS
            // above. A name added to that list needs a branch of its own, or its value would set
            // this flag.
            fields.exclude_local = query_flag(member);
        }
    }
    return HistoryQuery(std::move(fields));
}

// Requires a snapshot with indexes and records of the same revision, and throws a ValueError
// otherwise. The selected records go into the result in full, next to the visible page cut from
// them, and the result carries the snapshot's revisions.
HistoryPageResult HistoryQueryEngine::select(const std::shared_ptr<const HistorySnapshot>& snapshot,
                                             const HistoryQuery& query,
                                             const std::optional<contract::ZonedInstant>& now) {
    if (!snapshot || !snapshot->indexes || !snapshot->records_by_id) {
        throw ValueError(std::string(QUERY_REQUIRES_INDEXES));
    }
    const MatchIndexStore& index = *snapshot->indexes;
    // An index built from another revision could list ids that are gone or miss new ones, so it is
    // refused rather than used.
    if (index.source_revision() != snapshot->revision) throw ValueError(std::string(INDEX_REVISION_DIFFERS));
    const HistoryRecordMap& by_id = *snapshot->records_by_id;

    // Stands in for a bucket that does not exist. A filter value without records must empty the
    // result; leaving its set out would drop the filter instead. It is static, so the pointer kept
    // in sets stays valid.
    static const MatchIndexStore::IdSet no_ids;
    std::vector<const MatchIndexStore::IdSet*> sets;
    const auto restrict = [&](const MatchIndexStore::Buckets& buckets, const Value& key) {
        const auto it = buckets.find(key);
        sets.push_back(it == buckets.end() ? &no_ids : it->second.get());
    };
    if (query.status() != "all") restrict(index.by_status(), Value(query.status()));
    if (query.region() != "ALL") restrict(index.by_region(), Value(query.region()));
    if (query.author_id()) restrict(index.by_author(), *query.author_id());
    if (query.deck()) restrict(index.by_deck(), *query.deck());

    std::vector<Value> selected;
    const auto add_record = [&](std::string_view id) {
        const auto it = by_id.find(id);
        // An id that has no record in the map is skipped.
        if (it != by_id.end()) selected.push_back(it->second);
    };
    if (!sets.empty()) {
        // Walking the smallest set keeps the number of lookups low: with sets of 3 and 900 ids, 3
        // ids are searched for among the 900. The binary search needs every set sorted by id text.
        std::stable_sort(sets.begin(), sets.end(), [](const auto* a, const auto* b) { return a->size() < b->size(); });
        const auto id_less = [](const Value& a, const Value& b) { return a.as_string() < b.as_string(); };
        std::vector<const MatchIndexKeys*> survivors;
        for (const Value& id : *sets.front()) {
            bool everywhere = true;
            for (std::size_t i = 1; i < sets.size() && everywhere; ++i) {
                everywhere = std::binary_search(sets[i]->begin(), sets[i]->end(), id, id_less);
            }
            if (!everywhere) continue;
            if (const MatchIndexKeys* keys = index.find(id.as_string())) survivors.push_back(keys);
        }
        // The survivors come out in id order, so the history order is restored from their index
        // keys before the records are fetched.
        std::sort(survivors.begin(), survivors.end(),
                  [](const MatchIndexKeys* a, const MatchIndexKeys* b) { return a->order < b->order; });
        if (query.descending()) std::reverse(survivors.begin(), survivors.end());
        selected.reserve(survivors.size());
        for (const MatchIndexKeys* keys : survivors) add_record(keys->order.id);
    } else {
        // Without a filter there is nothing to intersect or sort: the index's own order is walked,
        // from the back when descending.
        const auto& order = index.order();
        selected.reserve(order.size());
        if (query.descending()) {
            for (auto it = order.rbegin(); it != order.rend(); ++it) add_record((*it)->order.id);
        } else {
            for (const auto& entry : order) add_record(entry->order.id);
        }
    }

    // From here on the filters look at the records themselves and keep their order. They run
    // before the page is cut, so page count and page content agree.
    if (!query.include_friendly()) selected = visible_history_records(selected);
    if (query.exclude_local()) {
        std::erase_if(selected, [&](const Value& record) { return snapshot->is_excluded(record_key(record).as_string()); });
    }
    // The clock is read only when a window is set and the caller passed no time.
    if (query.window() != "all") selected = filter_history_window(selected, query.window(), now ? *now : local_now());

    HistoryPageResult result;
    if (query.include_overview()) {
        // The overview starts from all records, not from the selection: status, region, author,
        // deck, window and local exclusions do not narrow it. Only the direction and the friendly
        // filter apply.
        result.overview = snapshot->all_records;
        if (query.descending()) std::reverse(result.overview.begin(), result.overview.end());
        if (!query.include_friendly()) result.overview = visible_history_records(result.overview);
    }
    const auto total = static_cast<std::int64_t>(selected.size());
    if (query.paginate()) {
        const std::int64_t size = query.page_size();
        // Rounds up, and an empty selection still has one page: 101 records at 50 a page give 2
        // full pages and 1 more. Dividing first avoids adding a large page size to the total,
        // which could overflow.
        result.page_count = std::max<std::int64_t>(1, total / size + (total % size != 0 ? 1 : 0));
        // A page outside the range moves to the nearest one: of 3 pages, index 9 becomes 2 and -1
        // becomes 0.
        result.page_index = std::clamp<std::int64_t>(query.page_index(), 0, result.page_count - 1);
        const std::int64_t start = result.page_index * size;
        // The page length is limited to what is left before it is added, so a huge page size
        // cannot overflow the sum. For 101 records at 50 a page, page index 2 runs from 100 to
        // 101.
        const std::int64_t end = std::min(total, start + std::min(size, total - start));
        result.visible.assign(selected.begin() + start, selected.begin() + end);
    } else {
        result.page_count = 1;
        result.page_index = 0;
        result.visible = selected;
    }
    // Moved only now, because the visible page is copied out of it above.
    result.records = std::move(selected);
    result.source_revision = snapshot->revision;
    result.exclusion_revision = snapshot->exclusion_revision;
    return result;
}

bool is_friendly_match(const Value& record) noexcept {
    const auto friendly = [](const Value& game_type) {
        return game_type.is_string() && game_type.as_string() == FRIENDLY_GAME_TYPE;
    };
    // One match is enough, in either nested block or on the record itself.
    return friendly(record["capture_data"]["game_type"]) || friendly(record["import_data"]["game_type"]) ||
           friendly(record["game_type"]);
}

std::vector<Value> visible_history_records(std::span<const Value> records) {
    std::vector<Value> out;
    out.reserve(records.size());
    for (const Value& record : records) {
        if (!is_friendly_match(record)) out.push_back(record);
    }
    return out;
}

// Gives the record's moment in UTC, or nothing when record_datetime finds no time. A bare date
// becomes midnight of that day in the zone, so its UTC value depends on the zone passed.
std::optional<UtcTime> record_instant(const Value& record, const date::time_zone* zone) {
    if (zone == nullptr) zone = contract::local_time_zone();
    const std::optional<contract::RecordDateTime> time = contract::record_datetime(record, zone);
    if (!time) return std::nullopt;
    if (const auto* zoned = std::get_if<contract::ZonedInstant>(&*time)) return zoned->instant;
    return contract::instant_in_zone(LocalTime{std::get<local_days>(*time).time_since_epoch()}, zone);
}

// The key "all" has no bounds and gives nothing; an unknown key is a ValueError. The upper bound
// is the current moment, and the zone is returned as well so that records are placed in the same
// one.
std::optional<HistoryWindowBounds> history_window_bounds(std::string_view key,
                                                        const std::optional<contract::ZonedInstant>& now) {
    if (key == "all") return std::nullopt;
    if (!is_window_key(key)) throw ValueError(std::string(UNKNOWN_HISTORY_WINDOW));
    contract::ZonedInstant current = now ? *now : local_now();
    current.zone = zone_of(current);
    const UtcTime upper = current.instant;
    UtcTime lower;
    if (key == "season") {
        // The season starts at local midnight on the first of the current month. The month is
        // taken from the local date, which near a month's end can differ from the UTC one.
        const year_month_day date{floor<days>(current.local_time())};
        lower = contract::instant_in_zone(LocalTime{local_days{date.year() / date.month() / 1}.time_since_epoch()},
                                          current.zone);
    } else {
        // Any accepted key not named here gets 7 days, so a new window needs its own case. The
        // days are spans of 24 hours, not calendar days: "day" at 15:00 reaches back to 15:00
        // yesterday, or an hour off when the clocks changed in between.
        const int span_days = key == "day" ? 1 : key == "3days" ? 3 : 7;
        lower = upper - seconds{86400LL * span_days};
    }
    return HistoryWindowBounds{lower, upper, current.zone};
}

std::vector<Value> filter_history_window(std::span<const Value> records, std::string_view key,
                                         const std::optional<contract::ZonedInstant>& now) {
    const std::optional<HistoryWindowBounds> bounds = history_window_bounds(key, now);
    if (!bounds) return {records.begin(), records.end()};
    std::vector<Value> out;
    for (const Value& record : records) {
        const std::optional<UtcTime> time = record_instant(record, bounds->zone);
        // Both bounds are inclusive. Records without a time are left out, and so are those dated
        // after the current moment.
        if (time && bounds->lower <= *time && *time <= bounds->upper) out.push_back(record);
    }
    return out;
}

// Computes each record's day and time text once, sorts on these, then cuts the sorted list into
// days. Records without a time form a group of their own, under UNDATED_DAY.
std::vector<HistoryDay> grouped_days(std::span<const Value> records, const date::time_zone* zone) {
    if (zone == nullptr) zone = contract::local_time_zone();
    struct Placed {
        std::string day;
        std::string time;
        std::string id;
        Value record;
    };
    std::vector<Placed> placed;
    placed.reserve(records.size());
    for (const Value& record : records) {
        Placed item{std::string(UNDATED_DAY), {}, record_key(record).as_string(), record};
        if (const std::optional<contract::RecordDateTime> time = contract::record_datetime(record, zone)) {
            LocalTime local;
            if (const auto* zoned = std::get_if<contract::ZonedInstant>(&*time)) {
                local = zoned->local_time();
                item.time = zoned_iso_text(*zoned);
            } else {
                local = LocalTime{std::get<local_days>(*time).time_since_epoch()};
                item.time = local_iso_text(local);
            }
            // The ISO text starts with the date: 2024-03-05T18:30:00+01:00 yields the day
            // 2024-03-05, in the record's own local time.
            item.day = item.time.substr(0, 10);
        }
        placed.push_back(std::move(item));
    }
    // Undated records compare as empty text, which is below every date, so the descending sort
    // puts them last whatever UNDATED_DAY spells.
    const auto sort_day = [](const Placed& p) -> std::string_view {
        return p.day == UNDATED_DAY ? std::string_view() : std::string_view(p.day);
    };
    // Newest day first, then the greater time text, then the greater id, so that records with
    // equal times still have a fixed order.
    std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
        if (sort_day(a) != sort_day(b)) return sort_day(a) > sort_day(b);
        if (a.time != b.time) return a.time > b.time;
        return a.id > b.id;
    });
    std::vector<HistoryDay> days;
    for (Placed& item : placed) {
        // Comparing with the last group is enough, since the sort has put equal days next to each
        // other.
        if (days.empty() || days.back().first != item.day) days.emplace_back(item.day, std::vector<Value>{});
        days.back().second.push_back(std::move(item.record));
    }
    return days;
}

DailySummary daily_summary(std::span<const Value> records, const ExcludedIds& excluded) {
    DailySummary summary;
    for (const Value& record : records) {
        const std::int64_t wins = count_of(record, "wins");
        const std::int64_t losses = count_of(record, "losses");
        // A record without counts still stands for one game. Excluded records add to matches and
        // excluded only, deleted ones to matches only: a 2-1 record and an excluded 1-1 give 5
        // matches, 2 excluded and a win rate of 2/3.
        const std::int64_t games = std::max<std::int64_t>(1, wins + losses);
        summary.matches += games;
        if (excluded.find(record_key(record).as_string()) != excluded.end()) {
            summary.excluded += games;
            continue;
        }
        if (is_deleted_record(record)) continue;
        summary.wins += wins;
        summary.losses += losses;
    }
    // Without a counted game the win rate keeps its default, and a division by zero is avoided.
    if (summary.wins + summary.losses != 0) {
        summary.winrate = static_cast<double>(summary.wins) / static_cast<double>(summary.wins + summary.losses);
    }
    return summary;
}

std::string day_label(std::string_view key) {
    local_days day;
    try {
        day = parse_iso_date(key);
    } catch (const Error&) {
        // A key that does not parse as a date gets the label for undated records instead of an
        // error.
        return std::string(UNDATED_LABEL);
    }
    const year_month_day date{day};
    const weekday weekday_of{sys_days{day.time_since_epoch()}};
    // c_encoding counts from Sunday as 0, so WEEKDAY_NAMES has to start with Sunday; months count
    // from 1, hence the minus one below. For 2024-03-05, a Tuesday, both indexes are 2.
    std::string out(WEEKDAY_NAMES[weekday_of.c_encoding()]);
    out += ", ";
    out += two_digits(static_cast<unsigned>(date.day()));
    out += ' ';
    out += MONTH_NAMES[static_cast<unsigned>(date.month()) - 1];
    out += ' ';
    out += std::to_string(static_cast<int>(date.year()));
    return out;
}

// Keeps the rows that pass both modes, in their given order. The modes are compared as exact
// texts, and an unknown one is not an error but falls into the last case of its check.
std::vector<Value> filter_session_records(std::span<const Value> rows, std::string_view result_mode,
                                          std::string_view rank_mode) {
    std::vector<Value> out;
    for (const Value& row : rows) {
        bool result_ok = result_mode == "All results";
        // Anything but "All results" and "Wins" asks for losses. A 2-1 row has both, so it passes
        // either way.
        if (!result_ok) result_ok = result_mode == "Wins" ? count_of(row, "wins") > 0 : count_of(row, "losses") > 0;
        if (!result_ok) continue;
        if (rank_mode != "All ranks") {
            const Value& rank = row["rank"];
            const std::string_view text = rank.is_string() ? std::string_view(rank.as_string()) : std::string_view();
            // Any mode other than "All ranks" and "Legend" selects the ranks in LOWER_RANKS. A row
            // whose rank is missing, not text or not listed passes only with "All ranks".
            const bool rank_ok = rank_mode == "Legend"
                                     ? rank.is_string() && text == "Legend"
                                     : rank.is_string() &&
                                           std::find(LOWER_RANKS.begin(), LOWER_RANKS.end(), text) != LOWER_RANKS.end();
            if (!rank_ok) continue;
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace lorvane::store
