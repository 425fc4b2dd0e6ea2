#pragma once

// Stored match records for the history benchmarks and the window's page
// walk: the games the HDT reader decodes from the real 2018 and 2019-2023
// tracker files, repeated until the wanted count, each copy played one hour
// earlier than the one before and given a fresh id (a UUID named by the copy
// in the original's id); with `newest`, every
// game moved by one offset so that the newest original was played then.
// Made once, before anything is measured.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/iso_time.h"
#include "base/uuid.h"
#include "base/value.h"
#include "store/imports/hdt/hdt_history.h"
#include "support/fixtures.h"

namespace lorvane::test {

inline std::vector<Value> history_records(std::size_t count, std::optional<UtcTime> newest = std::nullopt) {
    std::vector<Value> originals;
    for (const char* name : {"hdt/2018/DeckStats.xml", "hdt/2019-2023/DeckStats.xml"}) {
        const store::HdtSourceReport report = store::read_hdt_history(shared_fixture(name).string());
        originals.insert(originals.end(), report.records.begin(), report.records.end());
    }
    std::chrono::seconds offset{0};
    if (newest) {
        std::optional<UtcTime> latest;
        for (const Value& original : originals) {
            const Value& utc = original["played_at_utc"];
            if (!utc.is_string() || utc.as_string().empty()) continue;
            const UtcTime played = parse_iso_time(utc.as_string()).instant();
            if (!latest || played > *latest) latest = played;
        }
        if (latest) offset = std::chrono::duration_cast<std::chrono::seconds>(*newest - *latest);
    }
    std::vector<Value> out;
    out.reserve(count);
    for (std::size_t copy = 0; out.size() < count && !originals.empty(); ++copy) {
        for (const Value& original : originals) {
            if (out.size() == count) break;
            if (copy == 0 && offset.count() == 0) {
                out.push_back(original);
                continue;
            }
            MutableValue record = thaw(original);
            if (copy > 0) {
                // A UUID as every stored record's: named by the copy in the
                // original's own id.
                const auto original_id = parse_uuid(original["id"].as_string());
                record["id"] = original_id ? uuid_text(uuid5(*original_id, std::to_string(copy)))
                                           : original["id"].as_string() + "-" + std::to_string(copy);
            }
            const Value& utc = original["played_at_utc"];
            if (utc.is_string() && !utc.as_string().empty()) {
                const UtcTime moved =
                    parse_iso_time(utc.as_string()).instant() + offset - std::chrono::hours(copy);
                const std::string text = iso_utc_text(moved);
                record["played_at_utc"] = text;
                record["played_at"] = text.substr(0, 10);
            }
            out.push_back(freeze(std::move(record)));
        }
    }
    return out;
}

}  // namespace lorvane::test
