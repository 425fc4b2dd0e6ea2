#include "store/records/record_order.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string_view>
#include <tuple>

#include "base/text.h"

namespace lorvane::store {

namespace {

std::string order_text(const Value& record, std::string_view field) {
    const Value* value = record.find(field);
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return value->as_string();
    return text_form(*value);
}

// The order text of a field as a view: into the record's own text, or into
// `made` for a value of another kind.
std::string_view order_view(const Value& record, std::string_view field, std::deque<std::string>& made) {
    const Value* value = record.find(field);
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return value->as_string();
    return made.emplace_back(text_form(*value));
}

// Eight bytes of a text from `from` on as one number, missing bytes as zero.
std::uint64_t order_head(std::string_view text, std::size_t from) noexcept {
    std::uint64_t head = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
        head = (head << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
    }
    return head;
}

struct OrderViews {
    std::string_view played_at;
    std::string_view played_at_utc;
    std::string_view id;
};

// The first sixteen bytes of played_at and of played_at_utc, which decide
// most comparisons; the texts are read only when these are equal.
struct OrderSortKey {
    std::uint64_t heads[4] = {};
    std::size_t lengths[2] = {};
    std::size_t position = 0;
};

}  // namespace

RecordOrder record_order(const Value& record) {
    return {order_text(record, "played_at"), order_text(record, "played_at_utc"), order_text(record, "id")};
}

std::vector<std::size_t> record_order_positions(std::span<const Value> records) {
    std::deque<std::string> made;
    std::vector<OrderViews> views;
    std::vector<OrderSortKey> keys;
    views.reserve(records.size());
    keys.reserve(records.size());
    for (std::size_t at = 0; at < records.size(); ++at) {
        const Value& record = records[at];
        const OrderViews& held = views.emplace_back(OrderViews{order_view(record, "played_at", made),
                                                               order_view(record, "played_at_utc", made),
                                                               order_view(record, "id", made)});
        OrderSortKey& key = keys.emplace_back();
        key.heads[0] = order_head(held.played_at, 0);
        key.heads[1] = order_head(held.played_at, 8);
        key.heads[2] = order_head(held.played_at_utc, 0);
        key.heads[3] = order_head(held.played_at_utc, 8);
        key.lengths[0] = held.played_at.size();
        key.lengths[1] = held.played_at_utc.size();
        key.position = at;
    }
    std::sort(keys.begin(), keys.end(), [&views](const OrderSortKey& a, const OrderSortKey& b) {
        if (a.heads[0] != b.heads[0]) return a.heads[0] < b.heads[0];
        if (a.heads[1] != b.heads[1]) return a.heads[1] < b.heads[1];
        // Equal heads hold equal played_at texts when both fit in them.
        if (a.lengths[0] == b.lengths[0] && a.lengths[0] <= 16) {
            if (a.heads[2] != b.heads[2]) return a.heads[2] < b.heads[2];
            if (a.heads[3] != b.heads[3]) return a.heads[3] < b.heads[3];
        }
        const OrderViews& x = views[a.position];
        const OrderViews& y = views[b.position];
        const auto order = std::tie(x.played_at, x.played_at_utc, x.id) <=> std::tie(y.played_at, y.played_at_utc, y.id);
        if (order != 0) return order < 0;
        return a.position < b.position;
    });
    std::vector<std::size_t> positions;
    positions.reserve(keys.size());
    for (const OrderSortKey& key : keys) positions.push_back(key.position);
    return positions;
}

}  // namespace lorvane::store
