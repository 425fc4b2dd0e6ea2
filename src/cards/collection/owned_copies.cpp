/*
 * Turns payload rows into counts per card and quality, and records beside them where those counts
 * fall short. aggregate_owned_copies identifies each row, checks its count, names its quality and
 * adds it to the card's CardTally; a row it cannot place or count marks a card uncertain, a dbf id
 * unresolved or the whole result unidentified. OwnedCardCounts answers from that evidence:
 * lower_bound sums what was counted, exact weighs the doubts, and total gives the sum only when
 * there are none for the card.
 */
#include "cards/collection/owned_copies.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/text.h"

namespace lorvane::cards {
namespace {

// An empty premium type counts as "normal", 1 gives "golden" and 7 gives "premium_7". `readable`
// turns false only for a value that is no integer, so the caller can report it and still count the
// copies.
std::string quality_name(const Value* premium, bool& readable) {
    readable = true;
    if (is_empty_value(premium)) return std::string(PREMIUM_NAMES[0]);
    const std::optional<std::int64_t> n = read_int(*premium);
    if (!n) {
        readable = false;
        return std::string(UNKNOWN_QUALITY);
    }
    if (*n >= 0 && *n < static_cast<std::int64_t>(PREMIUM_NAMES.size())) return std::string(PREMIUM_NAMES[*n]);
    return std::string(PREMIUM_PREFIX) + std::to_string(*n);
}

// One card's copies per quality while rows are read, qualities in arrival
// order after the four standard ones.
struct CardTally {
    std::vector<std::pair<std::string, std::int64_t>> qualities;
    std::int64_t total = 0;

    // Seeding the standard names at 0 gives each counted card the same first four entries,
    // whichever qualities its rows have.
    CardTally() {
        for (std::string_view name : PREMIUM_NAMES) qualities.emplace_back(name, 0);
    }
    void add(const std::string& quality, std::int64_t count) {
        // The running total lets the aggregation test for overflow before it adds. No single
        // quality can exceed it, since only positive counts are added.
        total += count;
        for (auto& [name, held] : qualities) {
            if (name == quality) {
                held += count;
                return;
            }
        }
        qualities.emplace_back(quality, count);
    }
};

}  // namespace

OwnedCardCounts::OwnedCardCounts(bool captured_, Value by_card_, std::shared_ptr<const DbfCardIndex> dbf_ids_,
                                 std::set<std::string, std::less<>> uncertain_ids_,
                                 std::set<std::int64_t> unresolved_dbfs_, bool unidentified_,
                                 std::vector<OwnedCopyIssue> issues_)
    : captured(captured_),
      by_card(std::move(by_card_)),
      dbf_ids(dbf_ids_ ? std::move(dbf_ids_) : std::make_shared<const DbfCardIndex>()),
      uncertain_ids(std::move(uncertain_ids_)),
      unresolved_dbfs(std::move(unresolved_dbfs_)),
      unidentified(unidentified_),
      issues(std::move(issues_)) {
    // Filled after the initializer list, where dbf_ids has already been replaced by an empty index
    // if the caller passed null.
    for (const auto& entry : *dbf_ids) indexed_ids.insert(entry.second);
}

std::int64_t OwnedCardCounts::lower_bound(std::string_view card_id) const {
    const Value* qualities = by_card.find(card_id);
    // Zero here means only that nothing was counted: a card whose rows were all refused has no
    // entry either, which exact reveals through uncertain_ids.
    if (qualities == nullptr) return 0;
    std::int64_t sum = 0;
    // Aggregation keeps every card's sum within range.
    for (const auto& entry : qualities->as_map()) sum += entry.second.as_int();
    return sum;
}

bool OwnedCardCounts::exact(std::string_view card_id, const Value& dbf_id) const {
    // An unidentified row could belong to any card, so it makes each card inexact, even one with a
    // clean entry of its own.
    if (!captured || unidentified || uncertain_ids.contains(card_id)) return false;
    if (unresolved_dbfs.empty()) return true;
    const std::int64_t dbf = read_int(dbf_id).value_or(0);
    // With dbf 500 unresolved, a card of dbf 700 stays exact and one of dbf 500 does not. A card
    // without a dbf id is exact only if the index knows its id; otherwise it could be the very
    // card behind 500.
    const bool identified = dbf > 0 || indexed_ids.contains(card_id);
    return identified && !unresolved_dbfs.contains(dbf);
}

std::optional<std::int64_t> OwnedCardCounts::total(std::string_view card_id, const Value& dbf_id) const {
    if (!exact(card_id, dbf_id)) return std::nullopt;
    return lower_bound(card_id);
}

std::shared_ptr<const OwnedCardCounts> aggregate_owned_copies(const Value& snapshot,
                                                              std::shared_ptr<const DbfCardIndex> dbf_ids,
                                                              OwnershipIdentity identity,
                                                              std::vector<std::string> id_fields) {
    if (!dbf_ids) dbf_ids = std::make_shared<const DbfCardIndex>();
    const Value& rows = snapshot["cards"];
    // A capture time with no cards still counts as captured, so an empty collection gives exact
    // zeros and not unknown counts.
    const bool captured = !is_empty_value(snapshot.find("captured_at")) || !is_empty_value(rows);

    std::set<std::string, std::less<>> uncertain;
    std::set<std::int64_t> unresolved;
    bool unidentified = false;
    std::vector<OwnedCopyIssue> issues;
    if (!rows.is_null() && !rows.is_list()) {
        issues.push_back({.row = -1, .reason = std::string(INVALID_ROWS)});
        // Without a list of rows nothing can be attributed, so the result is marked unidentified
        // and exact is false for every card.
        return std::make_shared<const OwnedCardCounts>(captured, Value::map({}), std::move(dbf_ids),
                                                       std::move(uncertain), std::move(unresolved), true,
                                                       std::move(issues));
    }

    const bool by_dbf = identity == OwnershipIdentity::Dbf;
    // Gives an empty string for a dbf id that is not positive or not in the index; the callers
    // below test for that.
    const auto indexed = [&](std::int64_t dbf) -> std::string {
        if (dbf <= 0) return {};
        const auto found = dbf_ids->find(dbf);
        return found != dbf_ids->end() ? found->second : std::string();
    };
    std::vector<std::string> order;
    std::unordered_map<std::string, CardTally> tallies;
    const std::size_t count_rows = rows.is_list() ? rows.size() : 0;
    for (std::size_t p = 0; p < count_rows; ++p) {
        const Value& row = rows.at(p);
        const auto position = static_cast<std::int64_t>(p);
        if (!row.is_map()) {
            unidentified = true;
            issues.push_back({.row = position, .reason = std::string(INVALID_ROW)});
            continue;
        }
        std::string text_id;
        for (const std::string& field : id_fields) {
            const Value* value = row.find(field);
            if (!is_empty_value(value)) {
                // The first field that is not empty wins, so the order of id_fields sets the
                // priority.
                text_id = text_form(*value);
                break;
            }
        }

        std::int64_t dbf = 0;
        bool invalid_dbf = false;
        // In text mode a row with a text id never has its dbf id read, so a malformed one there
        // causes no doubt.
        if (by_dbf || text_id.empty()) {
            for (const char* field : {"dbf_id", "dbfId"}) {
                const Value* value = row.find(field);
                if (is_empty_value(value)) continue;
                if (const std::optional<std::int64_t> read = read_int(*value)) {
                    // A negative id becomes 0, which stands for no dbf id from here on.
                    dbf = std::max<std::int64_t>(*read, 0);
                } else {
                    invalid_dbf = true;
                }
                // The first spelling with a value decides, even when it is unreadable; "dbfId" is
                // not tried as a replacement for a bad "dbf_id".
                break;
            }
        }

        std::string card_id;
        if (by_dbf) {
            card_id = indexed(dbf);
            // A dbf id missing from the index falls back to the row's text id, and only a row
            // without either stays unresolved.
            if (card_id.empty()) card_id = text_id;
        } else {
            card_id = !text_id.empty() ? text_id : indexed(dbf);
        }

        const std::optional<std::int64_t> read_count = read_int(row["count"]);
        // Comes before the identity checks, so a row of zero copies raises no doubt even if its
        // card is unknown. An unreadable count goes on, as it may stand for real copies.
        if (read_count && *read_count <= 0) continue;

        if (invalid_dbf || card_id.empty()) {
            // An unreadable dbf id taints the whole result even when a text id is present, because
            // the row may belong to another card.
            if (invalid_dbf) unidentified = true;
            if (!card_id.empty()) {
                uncertain.insert(card_id);
            } else if (dbf > 0) {
                // Only positive ids get in, which lets exact look up 0 for a card without a dbf id
                // and find nothing.
                unresolved.insert(dbf);
            } else {
                unidentified = true;
            }
            const std::string_view reason = invalid_dbf ? INVALID_DBF : dbf > 0 ? UNRESOLVED_DBF : MISSING_IDENTITY;
            issues.push_back({.row = position, .reason = std::string(reason), .card_id = card_id, .dbf_id = dbf});
            continue;
        }

        auto tally = tallies.find(card_id);
        // A count beyond the range of a card's total cannot be taken as read.
        if (!read_count || (tally != tallies.end() && *read_count > INT64_MAX - tally->second.total)) {
            // The row is left out but earlier rows of the card stay counted, so its sum remains a
            // lower bound. With INT64_MAX - 1 copies held, a row of 1 is added and a row of 2 ends
            // up here.
            uncertain.insert(card_id);
            issues.push_back(
                {.row = position, .reason = std::string(INVALID_COUNT), .card_id = card_id, .dbf_id = dbf});
            continue;
        }

        bool known_quality = true;
        const std::string quality = quality_name(row.find("premium_type"), known_quality);
        if (!known_quality) {
            // Reported without making the card uncertain: the copies are counted under
            // UNKNOWN_QUALITY, so the card's total is still complete.
            issues.push_back(
                {.row = position, .reason = std::string(INVALID_QUALITY), .card_id = card_id, .dbf_id = dbf});
        }
        if (tally == tallies.end()) {
            // The hash map has no useful order, so first appearances are noted here and by_card is
            // built in that order.
            order.push_back(card_id);
            tally = tallies.emplace(card_id, CardTally()).first;
        }
        tally->second.add(quality, *read_count);
    }

    std::vector<Value::Entry> by_card;
    by_card.reserve(order.size());
    for (const std::string& card_id : order) {
        std::vector<Value::Entry> qualities;
        // Moving the names out is fine because each card id stands in `order` once and the tallies
        // are not used again.
        for (auto& [name, count] : tallies.at(card_id).qualities) qualities.emplace_back(std::move(name), count);
        by_card.emplace_back(card_id, Value::map(std::move(qualities)));
    }
    return std::make_shared<const OwnedCardCounts>(captured, Value::map(std::move(by_card)), std::move(dbf_ids),
                                                   std::move(uncertain), std::move(unresolved), unidentified,
                                                   std::move(issues));
}

}  // namespace lorvane::cards
