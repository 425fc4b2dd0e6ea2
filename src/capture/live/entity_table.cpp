/*
 * Maps entity ids to fixed slots in vectors that grow only at the end, so callers look an id up
 * first and insert it only when it is missing.
 */
#include "capture/live/entity_table.h"

#include <algorithm>

namespace lorvane::capture {

void EntityIndex::insert(std::int64_t id, std::size_t slot) {
    if (id >= 0 && id < DENSE_LIMIT) {
        const auto at = static_cast<std::size_t>(id);
        if (at >= dense_.size()) {
            // Doubling keeps the growth amortised; the limit bounds the table.
            const std::size_t grown = std::max<std::size_t>({at + 1, dense_.size() * 2, 256});
            // On an empty table, id 300 gives max(301, 0, 256) = 301 slots; id 600 after that
            // gives max(601, 602, 256) = 602.
            dense_.resize(std::min<std::size_t>(grown, static_cast<std::size_t>(DENSE_LIMIT)), 0);
        }
        dense_[at] = static_cast<std::uint32_t>(slot + 1);
        return;
    }
    sparse_.emplace(id, slot);
}

EntityRecord& EntityTable::ensure(std::int64_t id, std::int64_t turn) {
    if (const auto slot = index_.find(id)) return records_[*slot];
    // The size before the append is the new record's slot, so this must come first.
    index_.insert(id, records_.size());
    EntityRecord& record = records_.emplace_back();
    record.entity_id = id;
    record.entered_turn = turn;
    return record;
}

void EntityTable::move(EntityRecord& record, std::string_view zone) {
    constexpr std::string_view SECRET = "SECRET";
    const bool was_secret = record.zone == SECRET;
    const bool is_secret = zone == SECRET;
    // Only crossing the SECRET border counts; SECRET to SECRET changes nothing.
    if (was_secret && !is_secret) --in_secret_zone_;
    if (!was_secret && is_secret) ++in_secret_zone_;
    record.zone.assign(zone);
}

void CardTypes::set(std::int64_t id, std::string_view type) {
    if (const auto slot = index_.find(id)) {
        types_[*slot].assign(type);
        return;
    }
    index_.insert(id, types_.size());
    types_.emplace_back(type);
}

}  // namespace lorvane::capture
