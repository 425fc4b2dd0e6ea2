/*
 * Prunes and replaces lists of evidence rows without changing its inputs: an operation walks the
 * old rows, copies the survivors to a new list and, for a replacement, appends edited copies of
 * the incoming rows. Legacy rows are selected by folded follow key, network rows by provider and
 * author id. Nothing is remembered between calls, so the caller decides the order of pruning and
 * replacing. Input that is not a sequence counts as empty.
 */
#include "features/fealt/state/fealt_revisions.h"

#include <map>
#include <string>
#include <utility>

#include "features/fealt/state/fealt_snapshot_decoder.h"

namespace lorvane::fealt {
namespace {

// The empty list is static because a reference to it is returned.
const Value::Items& merger_items(const Value& rows) {
    static const Value::Items none;
    return rows.is_sequence() ? rows.items() : none;
}

// A season or revision that is not an integer compares as 0 in replace_revision.
std::int64_t merger_int(const Value& value) { return value.is_int() ? value.as_int() : 0; }

// Continues behind each match, so inserted text is not searched again and `to` may contain `from`.
// `from` must not be empty, or the scan would not advance.
std::string merger_replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t found = text.find(from, at);
        if (found == std::string::npos) break;
        out.append(text, at, found - at).append(to);
        at = found + from.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The id of a network row: every "orsendi:" of the text replaced. A joined
// id (decoded rows share their ids' long beginnings) stays joined, with the
// replaced beginning shared by the rows that shared the old one, whenever no
// "orsendi:" crosses the join.
class MergerIds {
public:
    explicit MergerIds(std::string prefix) : prefix_(std::move(prefix)) {}

    Value replaced(const Value& id) {
        const auto [head, tail] = id.text_parts();
        if (tail.empty() || crosses(head, tail)) return Value(merger_replace_all(id.as_string(), FROM, prefix_));
        // Address and length stand in for the text, which keeps lookups cheap for long heads.
        // Equal text stored elsewhere merely gets an entry of its own.
        const std::pair<const char*, std::size_t> key{head.data(), head.size()};
        auto found = heads_.find(key);
        if (found == heads_.end()) {
            found = heads_.emplace(key, Value(merger_replace_all(std::string(head), FROM, prefix_))).first;
        }
        return Value::joined(found->second, merger_replace_all(std::string(tail), FROM, prefix_));
    }

private:
    static constexpr std::string_view FROM = "orsendi:";

    // Whether an "orsendi:" begins in the head and ends in the tail.
    static bool crosses(std::string_view head, std::string_view tail) {
        // Seven characters from each side are enough, since an eight-character match across the
        // join has at least one on either side.
        const std::size_t before = std::min(head.size(), FROM.size() - 1);
        std::string window(head.substr(head.size() - before));
        window.append(tail.substr(0, FROM.size() - 1));
        for (std::size_t at = window.find(FROM); at != std::string::npos; at = window.find(FROM, at + 1)) {
            // Head "xors" and tail "endi:5" give the window "xorsendi:5" with before = 4; the
            // match runs from 1 to 9 and so crosses.
            if (at < before && at + FROM.size() > before) return true;
        }
        return false;
    }

    std::string prefix_;
    // Keyed by the old beginning's characters, which the rows keep alive.
    std::map<std::pair<const char*, std::size_t>, Value> heads_;
};

}  // namespace

// Row keys and revision keys are folded before the lookup, so live_keys must already hold folded
// keys. Kept entries retain their own spelling.
FealtRetained FealtRevisionMerger::retain_follows(const Value& rows, const Value& revisions,
                                                  const std::set<std::string>& live_keys) {
    Value::Items kept;
    for (const Value& row : merger_items(rows)) {
        if (row.is_map() && live_keys.count(follow_key_of(row["fealt_target_key"])) != 0) kept.push_back(row);
    }
    std::vector<Value::Entry> entries;
    if (revisions.is_map()) {
        for (const auto& [key, entry] : revisions.as_map()) {
            if (live_keys.count(follow_key(std::string_view(key))) != 0) entries.emplace_back(key, entry);
        }
    }
    return {Value::list(std::move(kept)), Value::map(std::move(entries))};
}

Value FealtRevisionMerger::clear_previous_season(const Value& rows, std::string_view key) {
    Value::Items kept;
    for (const Value& row : merger_items(rows)) {
        // A row that is not a map cannot belong to the key and stays, whereas retain_follows drops
        // it.
        if (!row.is_map() || follow_key_of(row["fealt_target_key"]) != key) kept.push_back(row);
    }
    return Value::list(std::move(kept));
}

Value FealtRevisionMerger::replace_revision(const Value& rows, const Value& new_rows, std::string_view key,
                                            std::int64_t season, std::int64_t revision) {
    Value::Items out;
    for (const Value& row : merger_items(rows)) {
        const bool same = row.is_map() && follow_key_of(row["fealt_target_key"]) == key &&
                          merger_int(row["fealt_season_id"]) == season && merger_int(row["fealt_revision"]) == revision;
        if (!same) out.push_back(row);
    }
    for (const Value& row : merger_items(new_rows)) {
        if (!row.is_map()) continue;
        MutableValue edited = thaw(row);
        // snapshot_records does not write this field, yet follow rows are found by it in later
        // calls.
        edited["fealt_target_key"] = Value(std::string(key));
        out.push_back(freeze(std::move(edited)));
    }
    return Value::list(std::move(out));
}

FealtRetained FealtRevisionMerger::retain_network(const Value& rows, const Value& versions, const Value& leaderboard) {
    std::set<std::string> targets;
    for (const Value& entry : merger_items(leaderboard)) {
        if (entry.is_map()) targets.insert(fealt_id_text(entry["target_id"]));
    }
    // An id that is neither text nor integer reads as empty text; left in the set, it would keep
    // rows whose author_id is equally unusable.
    targets.erase(std::string());
    Value::Items kept;
    for (const Value& row : merger_items(rows)) {
        if (!row.is_map()) continue;
        if (row["fealt_provider"] == Value("orsendi") || targets.count(fealt_id_text(row["author_id"])) != 0) {
            kept.push_back(row);
        }
    }
    std::vector<Value::Entry> held;
    if (versions.is_map()) {
        for (const auto& [id, version] : versions.as_map()) {
            if (targets.count(id) != 0) held.emplace_back(id, version);
        }
    }
    return {Value::list(std::move(kept)), Value::map(std::move(held))};
}

Value FealtRevisionMerger::replace_network(const Value& rows, const Value& new_rows, std::string_view player_id,
                                           std::string_view battle_tag) {
    Value::Items out;
    for (const Value& row : merger_items(rows)) {
        // Both tests are needed: the same author's rows from provider "orsendi" must survive.
        const bool own = row.is_map() && row["fealt_provider"] == Value("network") &&
                         fealt_id_text(row["author_id"]) == player_id;
        if (!own) out.push_back(row);
    }
    std::string prefix = "network:";
    prefix.append(player_id).append(":");
    // One instance serves the whole batch, so rows sharing a head also share its replacement.
    MergerIds ids(prefix);
    for (const Value& row : merger_items(new_rows)) {
        if (!row.is_map()) continue;
        MutableValue edited = thaw(row);
        const Value& id = row["id"];
        if (id.is_string()) edited["id"] = ids.replaced(id);
        // author_id is left alone, so it must already equal player_id for the next replacement to
        // find these rows.
        edited["author"] = Value(std::string(battle_tag));
        edited["fealt_provider"] = Value("network");
        out.push_back(freeze(std::move(edited)));
    }
    return Value::list(std::move(out));
}

}  // namespace lorvane::fealt
