/*
 * Filters rows of fealted players in steps a caller can combine: reduce the ids to authors, test a
 * row's author and scope, then drop rows that a patch has overtaken. The steps share no state;
 * each reads its arguments and returns a bool or a new list. Versions go through one conversion,
 * so an unreadable version throws in the scope test and in the patch test alike.
 */
#include "store/records/fealt_evidence_rules.h"

#include <algorithm>
#include <cstdint>

#include "base/error.h"
#include "base/text.h"
#include "contract/evidence.h"
#include "contract/regions.h"
#include "store/records/match_record.h"

namespace lorvane::store {

namespace {

constexpr std::string_view UNKNOWN_REGION = "UNKNOWN";

// A universe version or id as an integer; empty values count as 0.
std::int64_t fealt_universe_number(const Value* value) {
    if (is_empty_value(value)) return 0;
    const std::optional<std::int64_t> number = read_int(*value);
    if (!number) throw ValueError(std::string(INVALID_CARD_UNIVERSE_VERSION));
    return *number;
}

bool has_timeline(const Value& timeline) {
    return !is_empty_value(timeline);
}

}  // namespace

std::vector<Value> FealtEvidenceRules::authors(const Value& current_user, std::span<const Value> fealted_ids) {
    std::vector<Value> out;
    out.reserve(fealted_ids.size());
    for (const Value& id : fealted_ids) {
        if (id == current_user) continue;
        if (std::find(out.begin(), out.end(), id) != out.end()) continue;
        out.push_back(id);
    }
    return out;
}

bool FealtEvidenceRules::accepts_author(const Value& author, std::span<const Value> accepted_authors) {
    return std::find(accepted_authors.begin(), accepted_authors.end(), author) != accepted_authors.end();
}

bool FealtEvidenceRules::in_scope(const Value& row, const std::optional<std::string>& region,
                                  const std::optional<Value>& universe_id) {
    if (region) {
        const std::string wanted = contract::normalize_region(*region);
        // A wanted region that normalises to UNKNOWN sets no condition. Otherwise a row is turned
        // away only when its own region is known and different.
        if (wanted != UNKNOWN_REGION) {
            const std::string own = contract::normalize_region(row["region"]);
            if (own != UNKNOWN_REGION && own != wanted) return false;
        }
    }
    if (universe_id) {
        const Value* version = row.find("card_universe_version");
        if (version != nullptr && !version->is_null()) {
            if (fealt_universe_number(version) != fealt_universe_number(&*universe_id)) return false;
        }
    }
    return true;
}

std::vector<Value> FealtEvidenceRules::after_patch(std::span<const Value> rows, const Value& registry) {
    const Value& timeline = registry["patch_timeline"];
    // Without a timeline the rows come back before universe_id or a row's version is read, so an
    // unreadable number there cannot fail.
    if (!has_timeline(timeline)) return {rows.begin(), rows.end()};
    const std::int64_t universe = fealt_universe_number(registry.find("universe_id"));
    const Value window(FEALT_NETWORK_WINDOW_SECONDS);
    std::vector<Value> kept;
    kept.reserve(rows.size());
    for (const Value& row : rows) {
        const Value& provider = row["fealt_provider"];
        // The window rule covers these two providers only; a row with another provider, or with
        // one that is no text, goes straight to the patch check.
        if (provider.is_string() &&
            (provider.as_string() == FEALT_PROVIDER_NETWORK || provider.as_string() == FEALT_PROVIDER_ORSENDI) &&
            !(row["evidence_window_seconds"] == window)) {
            continue;
        }
        // Patches are judged only for rows of the registry's universe. With universe 3, a row of
        // version 2 is kept whatever its date; with no universe_id and no version both sides are 0
        // and the row is judged.
        if (fealt_universe_number(row.find("card_universe_version")) == universe) {
            const Value* stamp = row.find("played_at_utc");
            const Value& played = is_empty_value(stamp) ? row["played_at"] : *stamp;
            if (contract::patch_invalidates(played, row["own_mask"], row["opponent_mask"], timeline,
                                            contract::HEX_ENCODING)) {
                continue;
            }
        }
        kept.push_back(row);
    }
    return kept;
}

}  // namespace lorvane::store
