/*
 * Finds owned cards that can be turned into dust and serves them as a ranked, skippable queue.
 * dust_candidates joins the owned copies with card metadata, the cards of the player's decks and
 * the registry's popularity report, decides how many copies of each card to offer, and returns a
 * sorted list of maps. DustQueue takes such a list, sorts it by the key that candidate_order reads
 * back from each map, and shows a limited number of entries that have not been skipped. An invalid
 * popularity report does not stop the advice: categories become null and the playable copies of
 * every card are held back.
 */
#include "cards/collection/dust_advice.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/catalog/collection_metadata.h"
#include "cards/collection/card_appraisal.h"
#include "cards/collection/owned_copies.h"
#include "cards/decks/deck_ownership.h"
#include "cards/universe/fields.h"
#include "publications/card_popularity.h"

namespace lorvane::cards {
namespace {

// Gives an empty map when the card is unknown or its entry is not a map, so callers can look up
// fields without a check. The result is a reference, into the metadata or to the static empty map,
// so the metadata must outlive it.
const Value& card_record(const Value& metadata, std::string_view card_id) {
    static const Value EMPTY = Value::map({});
    const Value* found = metadata.is_map() ? metadata.find(card_id) : nullptr;
    return found != nullptr && found->is_map() ? *found : EMPTY;
}

// The popularity report of the registry when it validates against the
// registry's universe; any failure means no report.
std::optional<Value> validated_report(const Value& registry) {
    try {
        return publications::popularity::validate_report(registry["card_popularity"], registry["universe_id"],
                                                         registry["collection_hash"], registry["card_count"]);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Card id → universe position from the registry's universe table.
std::map<std::string, std::int64_t, std::less<>> universe_positions(const Value& registry) {
    // Finds the two columns by name, so their order in the table may change. Anything malformed is
    // left out rather than reported: a table without both columns gives an empty map, and a bad
    // row is skipped.
    std::map<std::string, std::int64_t, std::less<>> positions;
    const Value& universe = registry["universe"];
    const Value& columns = universe["columns"];
    const Value& rows = universe["cards"];
    if (!columns.is_sequence() || !rows.is_sequence()) return positions;
    std::optional<std::size_t> id_column;
    std::optional<std::size_t> index_column;
    for (std::size_t i = 0; i < columns.items().size(); ++i) {
        const Value& column = columns.items()[i];
        if (!column.is_string()) continue;
        if (column.as_string() == "card_id" && !id_column) id_column = i;
        if (column.as_string() == "index_id" && !index_column) index_column = i;
    }
    if (!id_column || !index_column) return positions;
    for (const Value& row : rows.items()) {
        // The row must reach the further of the two columns. With card_id in column 0 and index_id
        // in column 2, a row of two items is skipped.
        if (!row.is_sequence() || row.items().size() <= std::max(*id_column, *index_column)) continue;
        const std::optional<std::int64_t> index = read_int(row.items()[*index_column]);
        if (!index) continue;
        // emplace does not overwrite, so the first row of a repeated card id wins.
        positions.emplace(field_text(&row.items()[*id_column]), *index);
    }
    return positions;
}

struct Popularity {
    std::optional<Value> report;
    std::map<std::string, std::int64_t, std::less<>> positions;
    std::int64_t card_count = 0;

    // The card's category, or null.
    [[nodiscard]] Value category(std::string_view card_id) const {
        if (!report) return Value();
        const auto found = positions.find(card_id);
        // The range check has to come before the cast below, since a negative position would turn
        // into a huge unsigned index.
        if (found == positions.end() || found->second < 0 || found->second >= card_count) return Value();
        try {
            return Value(publications::popularity::important_category(*report,
                                                                      static_cast<std::size_t>(found->second)));
        } catch (const Error&) {
            return Value();
        }
    }
};

// One quality of a card that yields dust: the copies still on offer and the dust for each. The
// copies shrink in place when some are held back. The quality is a view of a string literal, so it
// stays valid.
struct Sellable {
    std::string_view quality;
    std::int64_t copies;
    std::int64_t each;
};

}  // namespace

Value dust_candidates(const Value& registry, const Value& snapshot, const Value& metadata, const Value& deck_cards) {
    std::set<std::string, std::less<>> protected_ids;
    std::set<std::string, std::less<>> protected_names;
    if (deck_cards.is_sequence()) {
        for (const Value& row : deck_cards.items()) {
            const std::string id = field_text(row.find("card_id"));
            if (id.empty()) continue;
            protected_ids.insert(id);
            // Names are protected as well as ids, so another card id with the same name as a deck
            // card is not offered either. Case folding makes the match ignore case.
            const std::string name = case_fold(field_text(card_record(metadata, id).find("name")));
            if (!name.empty()) protected_names.insert(name);
        }
    }

    const auto counts =
        aggregate_owned_copies(snapshot, std::make_shared<const DbfCardIndex>(dbf_id_map(metadata, Value())),
                               OwnershipIdentity::Text);

    Popularity popularity;
    popularity.report = validated_report(registry);
    if (popularity.report) {
        popularity.positions = universe_positions(registry);
        popularity.card_count = read_int(registry["card_count"]).value_or(0);
    }

    std::vector<std::pair<CandidateOrder, Value>> found;
    if (counts->by_card.is_map()) {
        for (const auto& [card_id, owned] : counts->by_card.as_map()) {
            // Cards whose owned count is not exact are left out, as are cards used in a deck.
            if (!counts->exact(card_id) || protected_ids.contains(card_id)) continue;
            const Value& card = card_record(metadata, card_id);
            const std::string name = field_text(card.find("name"));
            const std::string folded = case_fold(name);
            // The empty name is never matched, so cards without metadata are protected by id
            // alone.
            if (!folded.empty() && protected_names.contains(folded)) continue;

            const Value category = popularity.category(card_id);
            // A null category counts as not rarely played, so without popularity data the playable
            // copies are kept.
            const bool rarely_played = category.is_int() && category.as_int() == RARELY_PLAYED_CATEGORY;
            const Value estimate = dust_estimate(card, owned);
            std::vector<Sellable> sellable;
            std::int64_t offered_total = 0;
            for (const std::string_view quality : {std::string_view("normal"), std::string_view("golden")}) {
                const std::int64_t each = read_int(estimate["by_quality"][quality]).value_or(0);
                // A quality that yields no dust is not offered. Its copies stay out of
                // offered_total and so count as already kept further down.
                if (each <= 0) continue;
                const std::int64_t copies = read_int(owned[quality]).value_or(0);
                sellable.push_back({quality, copies, each});
                offered_total = checked_copy_sum(offered_total, copies);
            }
            const std::string rarity = upper_case(field_text(card.find("rarity")));
            if (!rarely_played) {
                // Keep the cheapest copies up to the playable limit.
                const std::int64_t limit = rarity == "LEGENDARY" ? 1 : 2;
                // Copies owned beyond the offered ones stay in the collection anyway and use up
                // the limit first. With 5 owned, 4 offered and a limit of 2, kept is 1 and only
                // one more copy has to be held back.
                const std::int64_t kept = counts->lower_bound(card_id) - offered_total;
                std::int64_t remaining = std::max<std::int64_t>(0, limit - kept);
                std::stable_sort(sellable.begin(), sellable.end(),
                                 [](const Sellable& a, const Sellable& b) { return a.each < b.each; });
                // Takes the held-back copies from the lowest dust value upwards. With 2 normal at
                // 40, 2 golden at 400 and remaining at 1, one normal copy is kept, leaving 1 x 40
                // + 2 x 400 = 840 dust from 3 copies.
                for (Sellable& entry : sellable) {
                    const std::int64_t keep = std::min(remaining, entry.copies);
                    entry.copies -= keep;
                    remaining -= keep;
                }
                // Back to normal before golden for the candidate's map.
                std::stable_sort(sellable.begin(), sellable.end(), [](const Sellable& a, const Sellable& b) {
                    return a.quality == "normal" && b.quality != "normal";
                });
            }

            std::int64_t dust = 0;
            std::int64_t copies = 0;
            std::vector<Value::Entry> qualities;
            for (const Sellable& entry : sellable) {
                if (entry.copies <= 0) continue;
                dust = checked_copy_sum(dust, checked_copy_product(entry.copies, entry.each));
                copies = checked_copy_sum(copies, entry.copies);
                qualities.emplace_back(std::string(entry.quality), Value(entry.copies));
            }
            // Nothing is left to offer when every copy was held back or no quality yields dust.
            if (dust <= 0) continue;
            Value candidate = Value::map({
                {"id", Value(card_id)},
                {"name", Value(name)},
                {"dust", Value(dust)},
                {"copies", Value(copies)},
                {"qualities", Value::map(std::move(qualities))},
                {"category", category},
                {"reason", Value(rarely_played ? REASON_RARELY_PLAYED : REASON_EXTRA_COPIES)},
                {"rarity", Value(rarity)},
            });
            // This key must agree with what candidate_order derives from the finished map,
            // including 0 for a null category and the folded name; otherwise the queue would order
            // the list differently.
            found.emplace_back(
                CandidateOrder{.dust = dust, .category = category.is_int() ? category.as_int() : 0,
                               .name = folded, .id = card_id},
                std::move(candidate));
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Value::Items sorted;
    sorted.reserve(found.size());
    for (auto& entry : found) sorted.push_back(std::move(entry.second));
    return Value::list(std::move(sorted));
}

// Rebuilds the sort key from a candidate map. Missing or unreadable numbers count as 0, so a
// malformed candidate still gets a place in the order.
CandidateOrder candidate_order(const Value& candidate) {
    const Value& category = candidate["category"];
    return CandidateOrder{
        .dust = read_int(candidate["dust"]).value_or(0),
        .category = category.is_null() ? 0 : read_int(category).value_or(0),
        .name = case_fold(field_text(candidate.find("name"))),
        .id = field_text(candidate.find("id")),
    };
}

// Sorts again instead of relying on the order of the list passed in. Each key is computed once per
// candidate, before the sort, and a value that is not a sequence gives an empty queue. The visible
// part is built last because it reads both the candidates and the skipped ids.
DustQueue::DustQueue(const Value& candidates, Skipped skipped) : skipped_(std::move(skipped)) {
    std::vector<std::pair<CandidateOrder, Value>> keyed;
    if (candidates.is_sequence()) {
        keyed.reserve(candidates.items().size());
        for (const Value& candidate : candidates.items()) keyed.emplace_back(candidate_order(candidate), candidate);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Value::Items sorted;
    sorted.reserve(keyed.size());
    for (auto& entry : keyed) sorted.push_back(std::move(entry.second));
    candidates_ = Value::list(std::move(sorted));
    refresh_visible();
}

// Rebuilds the visible list from the start of the sorted candidates, so a skipped entry makes room
// for the next one in order. The list is shorter than the limit once the candidates run out.
void DustQueue::refresh_visible() {
    Value::Items shown;
    for (const Value& candidate : candidates_.items()) {
        if (shown.size() == VISIBLE_CANDIDATES) break;
        if (skipped_.contains(field_text(candidate.find("id")))) continue;
        shown.push_back(candidate);
    }
    visible_ = Value::list(std::move(shown));
}

// Only a card now on view can be skipped; any other id is ignored and leaves the skipped set
// unchanged. The id must be added before the refresh, which filters by that set.
void DustQueue::skip(std::string_view card_id) {
    const auto& shown = visible_.items();
    const bool visible = std::any_of(shown.begin(), shown.end(),
                                     [&](const Value& candidate) { return field_text(candidate.find("id")) == card_id; });
    if (!visible) return;
    skipped_.emplace(card_id);
    refresh_visible();
}

}  // namespace lorvane::cards
