#include "store/records/record_order.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace lorvane::store {

namespace {

std::string order_text(const Value& record, std::string_view field) {
    const Value* value = record.find(field);
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return value->as_string();
    return text_form(*value);
}

// Appends a text so that the bytes of several appended texts compare as the
// texts do one after the other: a NUL byte becomes NUL 0xFF and each text
// ends with NUL NUL, which sorts before any byte that could follow.
void append_order_text(std::string& arena, std::string_view text) {
    if (text.find('\0') == std::string_view::npos) {
        arena.append(text);
    } else {
        for (const char c : text) {
            arena.push_back(c);
            if (c == '\0') arena.push_back('\xff');
        }
    }
    arena.push_back('\0');
    arena.push_back('\0');
}

// One record's place in the sort: the first eight bytes of its encoded key
// as a number (missing bytes as zero), which decide most comparisons, and
// where the whole key lies in the arena.
struct OrderSortKey {
    std::uint64_t head = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t position = 0;
};

}  // namespace

std::size_t append_record_order_bytes(std::string& out, const RecordOrder& order) {
    append_order_text(out, order.played_at);
    append_order_text(out, order.played_at_utc);
    const std::size_t id_at = out.size();
    append_order_text(out, order.id);
    return id_at;
}

RecordOrder record_order(const Value& record) {
    return {order_text(record, "played_at"), order_text(record, "played_at_utc"), order_text(record, "id")};
}

std::vector<std::size_t> record_order_positions(std::span<const Value> records) {
    // The three order texts of every record, encoded one after the other into
    // one compact arena, so the sort reads the arena and not the records.
    std::string arena;
    std::vector<OrderSortKey> keys;
    keys.reserve(records.size());
    arena.reserve(records.size() * 80);
    std::string made;
    const auto append_field = [&arena, &made](const Value& record, std::string_view field) {
        const Value* value = record.find(field);
        if (value == nullptr || value->is_null()) return append_order_text(arena, {});
        if (value->is_string()) return append_order_text(arena, value->as_string());
        made = text_form(*value);
        append_order_text(arena, made);
    };
    for (std::size_t at = 0; at < records.size(); ++at) {
        const std::size_t offset = arena.size();
        append_field(records[at], "played_at");
        append_field(records[at], "played_at_utc");
        append_field(records[at], "id");
        OrderSortKey& key = keys.emplace_back();
        key.offset = offset;
        key.length = arena.size() - offset;
        key.position = at;
        for (std::size_t i = 0; i < 8; ++i) {
            key.head = (key.head << 8) | (i < key.length ? static_cast<unsigned char>(arena[offset + i]) : 0U);
        }
    }
    const std::string_view text(arena);
    std::sort(keys.begin(), keys.end(), [text](const OrderSortKey& a, const OrderSortKey& b) {
        if (a.head != b.head) return a.head < b.head;
        const int order = text.substr(a.offset, a.length).compare(text.substr(b.offset, b.length));
        if (order != 0) return order < 0;
        return a.position < b.position;
    });
    std::vector<std::size_t> positions;
    positions.reserve(keys.size());
    for (const OrderSortKey& key : keys) positions.push_back(key.position);
    return positions;
}

}  // namespace lorvane::store
