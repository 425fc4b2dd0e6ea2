/*
 * Checks deck rows against the ban table. The format name is first reduced to a table key; each
 * row that is not skipped is then compared by card id and dbf id with the bans of that key, and
 * the names hit are gathered in a set that sorts them and drops repeats.
 */
#include "cards/decks/deck_legality.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "cards/decks/deck_size_rules.h"

namespace lorvane::cards {

namespace {

std::string format_key(std::string_view format_name) {
    std::string key = ascii_upper(format_name.empty() ? std::string_view("Standard") : format_name);
    // Runs after the upper-casing, so "ft_wild" also becomes "WILD".
    if (key.starts_with("FT_")) key.erase(0, 3);
    return key;
}

std::int64_t row_dbf_id(const Value& row) {
    const Value* dbf_id = row.find("dbf_id");
    // The second spelling is tried when the first is empty, not just when it is absent.
    if (is_empty_value(dbf_id)) dbf_id = row.find("dbfId");
    if (dbf_id == nullptr) return 0;
    return read_int(*dbf_id).value_or(0);
}

bool hits(const CardBan& ban, const std::string& card_id, std::int64_t dbf_id) {
    // Unused table slots hold an empty id or 0, so without these guards a row lacking an id would
    // hit bans by matching an unused slot.
    const bool by_id =
        !card_id.empty() && std::find(ban.card_ids.begin(), ban.card_ids.end(), card_id) != ban.card_ids.end();
    const bool by_dbf = dbf_id != 0 && std::find(ban.dbf_ids.begin(), ban.dbf_ids.end(), dbf_id) != ban.dbf_ids.end();
    return by_id || by_dbf;
}

}  // namespace

std::vector<std::string> banned_cards(const Value& rows, std::string_view format_name) {
    const std::string key = format_key(format_name);
    std::set<std::string> names;  // byte order of UTF-8 is code-point order
    for (const Value& row : rows.items()) {
        if (const Value* copies = row.find("copies")) {
            if (const auto count = read_int(*copies); count && *count <= 0) continue;
        }
        const std::string card_id = card_row_id(row);
        const std::int64_t dbf_id = row_dbf_id(row);
        for (const CardBan& ban : BAN_TABLE) {
            if (ban.format_key == key && hits(ban, card_id, dbf_id)) names.emplace(ban.name);
        }
    }
    return {names.begin(), names.end()};
}

}  // namespace lorvane::cards
