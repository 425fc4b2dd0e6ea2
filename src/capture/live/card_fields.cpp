/*
 * Reads single fields out of card metadata, a map from card id to card record, and answers with an
 * empty view or no value when the card or field is absent or of another type. text() and number()
 * both go through record(), and cards_by_dbf() turns the map round by way of dbf_id().
 */
#include "capture/live/card_fields.h"

#include "capture/logs/log_text.h"

namespace lorvane::capture::card_fields {

namespace {

std::optional<std::int64_t> whole(const Value& value) noexcept {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double d = value.as_double();
        // The bounds keep the cast inside int64, whose largest value is about 9.22e18, and NaN
        // fails them. Casting back then rejects fractions: 3.0 gives 3, 3.5 gives nothing.
        if (d >= -9.2e18 && d <= 9.2e18 && static_cast<double>(static_cast<std::int64_t>(d)) == d) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

}  // namespace

const Value* record(const Value& metadata, std::string_view card_id) noexcept {
    if (card_id.empty()) return nullptr;
    return metadata.find(card_id);
}

std::string_view text(const Value& metadata, std::string_view card_id, std::string_view field) noexcept {
    const Value* found = record(metadata, card_id);
    if (found == nullptr) return {};
    const Value* value = found->find(field);
    return value != nullptr && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

std::optional<std::int64_t> number(const Value& metadata, std::string_view card_id, std::string_view field) noexcept {
    const Value* found = record(metadata, card_id);
    if (found == nullptr) return std::nullopt;
    const Value* value = found->find(field);
    return value != nullptr ? whole(*value) : std::nullopt;
}

std::optional<std::int64_t> dbf_id(const Value& record) noexcept {
    const Value* dbf = record.find("dbfId");
    if (dbf == nullptr) return std::nullopt;
    if (dbf->is_string()) return log_text::read_digits(dbf->as_string());
    return whole(*dbf);
}

std::string_view name_or_id(const Value& metadata, std::string_view card_id) noexcept {
    const std::string_view name = text(metadata, card_id, "name");
    return name.empty() ? card_id : name;
}

std::unordered_map<std::int64_t, std::string> cards_by_dbf(const Value& metadata) {
    std::unordered_map<std::int64_t, std::string> cards;
    if (!metadata.is_map()) return cards;
    for (const auto& [card_id, card] : metadata.as_map()) {
        // Cards without a readable dbf id are skipped; when two share one, the later in map order
        // replaces the earlier.
        if (const auto dbf = dbf_id(card)) cards[*dbf] = card_id;
    }
    return cards;
}

}  // namespace lorvane::capture::card_fields
