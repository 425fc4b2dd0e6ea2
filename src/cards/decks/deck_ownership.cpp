/*
 * Compares the copies a deck list asks for with those in a collection snapshot.
 * calculate_deck_ownership first folds the deck-building rows into one requirement per card id,
 * filling a dbf index on the way, then hands that index to the owned-copy counts and settles owned
 * and missing copies card by card. Companions come last because they read the finished entry of
 * their parent. An unknown count travels as an empty optional, and one such required card leaves
 * the deck's missing total empty too.
 */
#include "cards/decks/deck_ownership.h"

#include <algorithm>
#include <map>
#include <memory>

#include "base/error.h"
#include "base/text.h"
#include "cards/collection/owned_copies.h"
#include "cards/decks/deck_codes.h"
#include "cards/decks/deck_size_rules.h"
#include "cards/universe/fields.h"

namespace lorvane::cards {

namespace {

[[noreturn]] void invalid_copy_count() { throw ValueError(std::string(INVALID_COPY_COUNT)); }

const Value& metadata_record(const Value& metadata, std::string_view card_id) {
    // The static null gives a miss something to refer to after the return; a hit refers into
    // metadata, which must outlive the result.
    static const Value NONE;
    const Value* found = metadata.is_map() ? metadata.find(card_id) : nullptr;
    return found != nullptr && found->is_map() ? *found : NONE;
}

// A card's place in the ordered result while it is being built.
struct Required {
    std::string card_id;
    std::int64_t copies = 0;
    std::int64_t dbf_id = 0;
    Value row;
};

}  // namespace

const CardOwnership* DeckOwnershipStatus::card(std::string_view card_id) const noexcept {
    // The pointer handed out leads into the cards vector, so adding entries to it can invalidate
    // the pointer.
    for (const auto& [id, ownership] : cards) {
        if (id == card_id) return &ownership;
    }
    return nullptr;
}

std::int64_t checked_copy_sum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) invalid_copy_count();
    return sum;
}

std::int64_t checked_copy_product(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) invalid_copy_count();
    return product;
}

std::int64_t row_copies(const Value& row) {
    const Value* copies = row.find("copies");
    if (is_empty_value(copies)) return 1;
    const std::optional<std::int64_t> read = read_int(*copies);
    if (!read) invalid_copy_count();
    return std::max<std::int64_t>(0, *read);
}

Value merged_card_row(const Value& row, const Value& metadata) {
    if (!metadata.is_map() || metadata.size() == 0) return row;
    std::vector<Value::Entry> entries;
    if (row.is_map()) entries = row.as_map().entries();
    // Metadata entries go in after the row's own, and their precedence on a shared key rests on
    // this order.
    for (const auto& entry : metadata.as_map()) entries.push_back(entry);
    return Value::map(std::move(entries));
}

DeckOwnershipStatus calculate_deck_ownership(const Value& rows, const Value& snapshot, const Value& metadata,
                                             bool complete) {
    DeckOwnershipStatus status;
    status.complete_list = complete;
    // Either a capture time or card rows will do; with neither, the deck's missing total stays
    // empty whatever the single cards yield.
    status.known = !is_empty_value(snapshot["captured_at"]) || !is_empty_value(snapshot["cards"]);
    status.captured_at = field_text(snapshot.find("captured_at"));

    // The requirement of each deck-building card, in list order.
    std::vector<Required> required;
    // Maps a card id to its index in required. An index stays valid when push_back reallocates the
    // vector, which a pointer would not.
    std::map<std::string, std::size_t, std::less<>> position;
    auto dbf_index = std::make_shared<DbfCardIndex>();
    const Value building = deck_building_cards(rows, &metadata);
    for (const Value& row : building.items()) {
        std::string card_id = card_row_id(row);
        const std::int64_t copies = row_copies(row);
        const Value* row_dbf = row.find("dbf_id");
        // The metadata's dbf id is consulted only when the row's is empty. A value that cannot be
        // read becomes 0, which stands for no dbf id and is kept out of the index below.
        const std::int64_t dbf_id =
            read_int(is_empty_value(row_dbf) ? metadata_record(metadata, card_id)["dbfId"] : *row_dbf).value_or(0);
        auto [at, fresh] = position.try_emplace(card_id, required.size());
        if (fresh) required.push_back({card_id, 0, 0, Value()});
        Required& entry = required[at->second];
        // Rows repeating an id add up, so 1 and 1 give 2, while the row and dbf id kept are those
        // of the latest one.
        entry.copies = checked_copy_sum(entry.copies, copies);
        entry.row = row;
        entry.dbf_id = dbf_id;
        if (dbf_id != 0) (*dbf_index)[dbf_id] = std::move(card_id);
    }

    // The index is given away here, so it must be complete by now.
    const auto counts = aggregate_owned_copies(snapshot, std::move(dbf_index), OwnershipIdentity::Dbf,
                                               {"id", "card_id", "cardId"});

    std::vector<Value::Entry> definitions;
    std::int64_t missing_total = 0;
    bool missing_determined = status.known;
    for (const Required& card : required) {
        std::optional<std::int64_t> owned = counts->total(card.card_id, Value(card.dbf_id));
        if (!owned) {
            // Without an exact total, a lower bound that covers the requirement still settles the
            // card: needing 2 with at least 2 owned gives missing 0. With at least 1 owned, both
            // figures stay empty.
            const std::int64_t lower = counts->lower_bound(card.card_id);
            if (lower >= card.copies) owned = lower;
        }
        std::optional<std::int64_t> missing;
        if (owned) missing = std::max<std::int64_t>(0, card.copies - *owned);
        if (missing) {
            missing_total = checked_copy_sum(missing_total, *missing);
        } else {
            missing_determined = false;
        }
        status.required = checked_copy_sum(status.required, card.copies);
        // Entries are added in the order of required, so an index from position is also valid in
        // status.cards. The companion loop depends on that.
        status.cards.emplace_back(card.card_id, CardOwnership{owned, card.copies, missing, std::nullopt});
        definitions.emplace_back(card.card_id, merged_card_row(card.row, metadata_record(metadata, card.card_id)));
    }
    status.definitions = Value::map(std::move(definitions));
    if (missing_determined) status.missing = missing_total;

    // Companions of required parents, in the order the list first names them.
    const auto parents = deck_card_parents(rows, &metadata);
    std::vector<std::pair<std::string, std::int64_t>> companions;
    for (const Value& row : rows.items()) {
        std::string card_id = card_row_id(row);
        if (!parents.contains(card_id)) continue;
        const std::int64_t copies = row_copies(row);
        const auto known = std::find_if(companions.begin(), companions.end(),
                                        [&](const auto& companion) { return companion.first == card_id; });
        if (known == companions.end()) {
            companions.emplace_back(std::move(card_id), copies);
        } else {
            known->second = checked_copy_sum(known->second, copies);
        }
    }
    for (const auto& [card_id, copies] : companions) {
        const std::string& parent = parents.at(card_id);
        const auto required_parent = position.find(parent);
        // A parent left out of the deck-building cards, for instance one marked not collectible,
        // has no entry to inherit from, so its companion is omitted.
        if (required_parent == position.end()) continue;
        const CardOwnership* parent_ownership = &status.cards[required_parent->second].second;
        // One owned copy of the parent supplies all copies of the companion: for 2 copies, owned
        // is 2 and missing 0. With the parent settled at none, owned is 0 and missing 2.
        const bool available = counts->lower_bound(parent) > 0;
        const bool determined = available || parent_ownership->owned.has_value();
        CardOwnership companion{.required = copies, .provided_by = parent};
        if (available) {
            companion.owned = copies;
            companion.missing = 0;
        } else if (determined) {
            companion.owned = 0;
            companion.missing = copies;
        }
        // Companion copies are added to neither status.required nor status.missing, which were
        // settled above.
        status.cards.emplace_back(card_id, std::move(companion));
    }
    return status;
}

}  // namespace lorvane::cards
