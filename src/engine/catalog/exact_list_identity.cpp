/*
 * Builds the catalog of published exact lists from a voting payload, in three passes: filter the
 * rows, sort them, then number them within each name. The numbering reads only the previous
 * neighbour, so it depends on the sort having put equal names together. The result is shared and
 * read-only.
 */
#include "engine/catalog/exact_list_identity.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_set>

#include "base/text.h"

namespace lorvane::engine {

std::string exact_list_label(std::string_view archetype_name, std::int64_t ordinal) {
    std::string label(archetype_name);
    label += EXACT_LIST_ORDINAL_SEPARATOR;
    label += std::to_string(ordinal);
    return label;
}

std::string exact_list_key(std::string_view identity) {
    std::string key(EXACT_LIST_KEY_PREFIX);
    key += identity;
    return key;
}

PublishedDeckCatalog published_deck_catalog(const Value& payload) {
    std::vector<PublishedDeck> decks;
    const Value& rows = payload["decks"];
    const Value& names = payload["names"];
    if (rows.is_sequence() && names.is_map()) {
        std::unordered_set<std::string> identities;
        std::unordered_set<std::int64_t> deck_ids;
        for (const Value& row : rows.items()) {
            if (!row.is_sequence() || row.size() < 4) continue;
            const Value::Items& items = row.items();
            // The index names its archetype only as written: 1.0, "01" or
            // true are no key of `names`.
            const std::string parent_id = text_form(items[1]);
            const Value* name = names.find(parent_id);
            if (name == nullptr) continue;
            const std::optional<std::int64_t> deck_id = read_int(items[0]);
            const std::optional<std::int64_t> parent = read_int(items[1]);
            // Parsing both ids rejects rows whose index text happens to be a key of `names` but is
            // not a non-negative integer.
            if (!deck_id || !parent || *deck_id < 0 || *parent < 0) continue;
            const std::string identity = items[2].is_string() ? deck_identity(items[2].as_string()) : std::string();
            if (identity.empty() || identities.contains(identity) || deck_ids.contains(*deck_id)) continue;
            // Only a row that passed the checks above claims its identity and deck id, so a
            // rejected row never blocks a later one.
            identities.insert(identity);
            deck_ids.insert(*deck_id);
            const Value& population = items[3];
            decks.push_back(PublishedDeck{
                .deck_id = std::to_string(*deck_id),
                .parent_id = parent_id,
                .name = name->is_string() ? name->as_string() : text_form(*name),
                .population = population.is_int() && population.as_int() >= 0 ? population.as_int() : 0,
                .identity = identity,
                .label = {},
            });
        }
    }
    // Every identity is distinct, so this order is total. Names are UTF-8,
    // whose byte order is code-point order.
    std::sort(decks.begin(), decks.end(), [](const PublishedDeck& a, const PublishedDeck& b) {
        // Population is taken from the opposite side in each tuple, which makes it descending
        // while name and identity ascend.
        return std::tie(a.name, b.population, a.identity) < std::tie(b.name, a.population, b.identity);
    });
    std::int64_t ordinal = 0;
    for (std::size_t i = 0; i < decks.size(); ++i) {
        // The count restarts when the name changes: sorted names A, A, B get 1, 2, 1. Archetypes
        // with different indexes but the same name share one numbering.
        ordinal = i > 0 && decks[i - 1].name == decks[i].name ? ordinal + 1 : 1;
        decks[i].label = exact_list_label(decks[i].name, ordinal);
    }
    return std::make_shared<const std::vector<PublishedDeck>>(std::move(decks));
}

}  // namespace lorvane::engine
