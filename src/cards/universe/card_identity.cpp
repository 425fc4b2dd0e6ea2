/*
 * Builds lookup tables from a card universe and resolves card references through them. The
 * constructor validates first, then keeps the rows in cards_ and derives the active-row tables and
 * the known ids from them; with_catalog later swaps in the tables a universe does not supply.
 * try_canonical and try_active apply the same order of lookups, so a change to one must be made in
 * the other, and the throwing canonical forms end in try_canonical.
 */
#include "cards/universe/card_identity.h"

#include <string_view>
#include <unordered_set>

#include "base/error.h"
#include "base/text.h"
#include "cards/universe/fields.h"
#include "cards/universe/universe_validation.h"

namespace lorvane::cards {

CardIdentityIndex::CardIdentityIndex(const Value& universe, IdMap aliases, IdMap metadata_dbf, IdSet known_cards)
    : aliases_(std::move(aliases)), metadata_dbf_(std::move(metadata_dbf)), known_cards_(std::move(known_cards)) {
    const Value valid = validate_universe(universe);
    // Validation has read these as integers and checked every row's shape.
    version_ = read_int(valid["version"]).value_or(0);
    mask_bits_ = read_int(valid["mask_bits"]).value_or(0);
    fingerprint_ = field_text(valid.find("mapping_sha256"));

    const auto& rows = valid["cards"].items();
    // Reserved, so the card ids stay where they are while `seen` names them.
    cards_.reserve(rows.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(rows.size());
    for (const Value& row : rows) {
        const auto& cells = row.items();
        cards_.push_back(CardIdentity{read_int(cells[0]).value_or(0), cells[1].as_string(), cells[2], cells[3],
                                      !is_empty_value(cells[4])});
        // Inactive rows count too: an id shared by an active and an inactive row is refused.
        if (!seen.insert(cards_.back().card_id).second) throw ValueError(std::string(DUPLICATE_CARD_IDENTITY));
    }
    for (const CardIdentity& card : cards_) {
        // Inactive ids are known as well, which lets a lookup answer CARD_OUTSIDE_ACTIVE_MASK for
        // them instead of UNKNOWN_CARD_IDENTITY.
        known_cards_.insert(card.card_id);
        if (!card.active) continue;
        active_index_.emplace(card.card_id, card.index_id);
        active_positions_.emplace(card.card_id, card.index_id);
        // Rows with a null dbf id are left out, as they would otherwise meet under one key. The
        // key is text, so the integer 1234 in one active row and the text "1234" in another clash.
        if (card.dbf_id.is_null()) continue;
        const auto [it, fresh] = by_dbf_.emplace(text_form(card.dbf_id), card.card_id);
        if (!fresh && it->second != card.card_id) throw ValueError(std::string(AMBIGUOUS_DBF_IDENTITY));
    }
}

CardIdentityIndex CardIdentityIndex::with_catalog(IdMap aliases, IdMap metadata_dbf, const IdSet& known_cards) && {
    CardIdentityIndex index = std::move(*this);
    index.aliases_ = std::move(aliases);
    index.metadata_dbf_ = std::move(metadata_dbf);
    // The universe's own card ids joined by the given ones, in order: each is
    // looked for where the one before it stands (the catalog's card ids are
    // mostly the universe's).
    auto hint = index.known_cards_.begin();
    for (const std::string& id : known_cards) {
        // Both sets share one order, so the next id belongs after this one. With own ids {A, C}
        // and given ids {A, B}, A is found, the hint moves on to C, and B goes in just before it.
        // A poor hint would cost time, not correctness.
        hint = index.known_cards_.insert(hint, id);
        ++hint;
    }
    return index;
}

bool CardIdentityIndex::try_canonical(std::string_view reference, std::string& canonical,
                                      std::string& refusal) const {
    if (active_positions_.contains(reference)) {
        canonical.assign(reference);
        return true;
    }
    if (const auto dbf = by_dbf_.find(reference); dbf != by_dbf_.end()) {
        canonical = dbf->second;
        return true;
    }
    // The replacement is tested as a card id only: an alias that leads to dbf text such as "1234"
    // is not looked up in by_dbf_ again.
    std::string_view value = reference;
    if (const auto alias = aliases_.find(reference); alias != aliases_.end()) {
        value = alias->second;
    } else if (const auto mapped = metadata_dbf_.find(reference); mapped != metadata_dbf_.end()) {
        value = mapped->second;
    }
    if (!known_cards_.contains(value)) {
        refusal.assign(UNKNOWN_CARD_IDENTITY);
        refusal += value;
        return false;
    }
    if (!active_index_.contains(value)) {
        refusal.assign(CARD_OUTSIDE_ACTIVE_MASK);
        refusal += value;
        return false;
    }
    canonical.assign(value);
    return true;
}

// The entry returned belongs to the index and must not outlive it. On success `refusal` keeps
// whatever it held before.
const CardIdentityIndex::ActiveCard* CardIdentityIndex::try_active(std::string_view reference,
                                                                   std::string& refusal) const {
    if (const auto found = active_positions_.find(reference); found != active_positions_.end()) return &*found;
    std::string_view value = reference;
    if (const auto dbf = by_dbf_.find(reference); dbf != by_dbf_.end()) {
        value = dbf->second;  // an active row's card id
    } else if (const auto alias = aliases_.find(reference); alias != aliases_.end()) {
        value = alias->second;
    } else if (const auto mapped = metadata_dbf_.find(reference); mapped != metadata_dbf_.end()) {
        value = mapped->second;
    }
    if (const auto found = active_positions_.find(value); found != active_positions_.end()) return &*found;
    // A dbf hit does not get this far, since by_dbf_ names active rows only; what is left is an
    // unchanged reference or a replaced one.
    refusal.assign(known_cards_.contains(value) ? CARD_OUTSIDE_ACTIVE_MASK : UNKNOWN_CARD_IDENTITY);
    refusal += value;
    return nullptr;
}

std::string CardIdentityIndex::canonical(std::string_view reference) const {
    std::string canonical;
    std::string refusal;
    if (!try_canonical(reference, canonical, refusal)) throw ValueError(std::move(refusal));
    return canonical;
}

std::string CardIdentityIndex::canonical(std::int64_t reference) const { return canonical(std::to_string(reference)); }

}  // namespace lorvane::cards
