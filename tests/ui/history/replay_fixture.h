#pragma once

// Stream Replays over real data: the Orsendi-shaped match records of the HDT
// fixture (offset-aware played_at_utc), broadcasts laid over its play days,
// and a profile whose VOD cache holds them. Shared by the page tests, the
// reader tests and the "stream-replays" picture.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/iso_time.h"
#include "base/value.h"
#include "contract/timestamps.h"
#include "features/history/replays/replay_cache.h"
#include "features/history/replays/replay_metadata.h"
#include "store/imports/hdt/hdt_history.h"
#include "support/fixtures.h"

namespace lorvane::test {

// The fixture's records, newest first.
inline const std::vector<Value>& replay_fixture_records() {
    static const std::vector<Value> records =
        store::read_hdt_history(shared_fixture("hdt/2019-2023/DeckStats.xml").string(), std::nullopt,
                                contract::time_zone_named("UTC"))
            .records;
    return records;
}

inline std::int64_t replay_fixture_epoch(const Value& record) {
    const UtcTime instant = parse_iso_time(record["played_at_utc"].as_string()).instant();
    return std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
}

inline Value replay_fixture_vod(std::int64_t start, std::int64_t duration, const std::string& title) {
    const std::string id = std::to_string(start);
    return Value::map({{"id", Value(id)},
                       {"title", Value(title)},
                       {"started_at", Value(start)},
                       {"duration", Value(duration)},
                       {"url", Value(history::vod_watch_url(history::default_replay_service_config(), id))}});
}

// One broadcast per play session (games less than twelve hours apart),
// newest first, from ten minutes before the session's first game to ten
// minutes after its last.
inline std::vector<Value> replay_fixture_vods() {
    const std::vector<Value>& records = replay_fixture_records();
    std::vector<Value> vods;
    std::size_t index = 0;
    int session = 0;
    while (index < records.size()) {
        const std::int64_t last = replay_fixture_epoch(records[index]);
        std::int64_t first = last;
        while (index < records.size()) {
            const std::int64_t at = replay_fixture_epoch(records[index]);
            if (first - at > 12 * 3600) break;
            first = at;
            ++index;
        }
        ++session;
        vods.push_back(replay_fixture_vod(first - 600, last - first + 1200,
                                          "Ladder session " + std::to_string(session) + " \u00b7 Legend push"));
    }
    return vods;
}

inline Value replay_shifted_copy(const Value& record, std::int64_t at, const std::string& id) {
    MutableValue copy = thaw(record);
    copy["id"] = id;
    copy["played_at_utc"] = iso_utc_text(UtcTime{std::chrono::seconds(at)});
    return freeze(std::move(copy));
}

// The fixture's records and a copy of each two minutes later with a fresh
// id, newest first: every one lies inside replay_fixture_vods().
inline std::vector<Value> replay_doubled_records() {
    std::vector<Value> records;
    for (const Value& record : replay_fixture_records()) {
        records.push_back(replay_shifted_copy(record, replay_fixture_epoch(record) + 120,
                                              "copy-" + record["id"].as_string()));
        records.push_back(record);
    }
    return records;
}

// 120 copies of the newest record a minute apart with fresh ids, and the one
// three-hour broadcast that holds them all.
struct ReplayPagingData {
    std::vector<Value> records;
    std::vector<Value> vods;
};

inline ReplayPagingData replay_paging_data() {
    const Value& base = replay_fixture_records().front();
    const std::int64_t start = replay_fixture_epoch(base);
    ReplayPagingData data;
    for (int i = 0; i < 120; ++i) {
        data.records.push_back(replay_shifted_copy(base, start + 60 * i, "paging-" + std::to_string(i)));
    }
    std::reverse(data.records.begin(), data.records.end());
    data.vods.push_back(replay_fixture_vod(start - 600, 3 * 3600, "Three-hour ladder"));
    return data;
}

// Writes the profile's VOD cache.
inline void seed_replay_cache(const std::filesystem::path& root, std::vector<Value> vods, double fetched_at,
                              std::int64_t correction = 0) {
    history::VodMetadataRepository(root, history::default_replay_service_config())
        .save(history::VodCache{std::move(vods), fetched_at, correction});
}

inline double replay_wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace lorvane::test
