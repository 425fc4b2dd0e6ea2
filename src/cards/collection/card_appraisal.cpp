/*
 * Grades cards by how many published deck lists contain them, and separately estimates the dust
 * that owned copies would give. build_usage_index decodes the deck masks into lists and files each
 * list's position under its card ids, card names and class. card_usage_grade works on those
 * positions, first marking the lists relevant to the card's classes and then those that contain
 * it; analyze_cards builds one index and grades a whole collection with it. dust_estimate does not
 * use the index and needs only the card and its counts per quality.
 */
#include "cards/collection/card_appraisal.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_crafting.h"
#include "cards/decks/deck_ownership.h"
#include "cards/masks/mask_card_lists.h"
#include "cards/universe/fields.h"

namespace lorvane::cards {
namespace {

// Compared with keys from list_class_key, so it must stay in upper case and without underscores.
constexpr std::string_view NEUTRAL_CLASS = "NEUTRAL";

// A class name as the index keys it: without underscores, in upper case.
std::string list_class_key(std::string_view name) {
    // "Demon_Hunter" becomes "DEMONHUNTER". Blanks are kept, unlike in class_key.
    std::string key = upper_case(name);
    std::erase(key, '_');
    return key;
}

// Only a stored boolean false counts; a missing flag or a number 0 does not, so absent data does
// not lock a card.
bool is_false(const Value& value) { return value.is_bool() && !value.as_bool(); }

// The one class of a deck's cards (ignoring neutral and empty), else empty.
std::string deck_class(const Value& cards) {
    std::string found;
    for (const Value& row : cards.items()) {
        const std::string card_class = upper_case(field_text(row.find("card_class")));
        if (card_class.empty() || card_class == NEUTRAL_CLASS) continue;
        if (found.empty()) {
            found = card_class;
        } else if (found != card_class) {
            // Cards of two different classes leave the deck without a class; its list is then
            // filed under the empty key, which card_usage_grade counts for cards of each class.
            return {};
        }
    }
    return found;
}

std::string list_name(const Value& row) {
    if (!is_empty_value(row.find("name"))) return field_text(row.find("name"));
    if (!is_empty_value(row.find("archetype_id"))) return field_text(row.find("archetype_id"));
    return std::string(UNNAMED_LIST);
}

// Lists are indexed in rising position order, so comparing with the last entry is enough to keep a
// position from being stored twice when two cards of one deck share a key.
void add_position(PublishedCardUsageIndex::Positions& positions, std::size_t position) {
    if (positions.empty() || positions.back() != position) positions.push_back(position);
}

// The card's classes: its "classes", else its "cardClass", else "NEUTRAL".
std::vector<std::string> card_classes(const Value& card) {
    std::vector<std::string> classes;
    const Value& listed = card["classes"];
    // A non-empty "classes" list takes precedence, and "cardClass" is then not read.
    if (listed.is_sequence() && !listed.items().empty()) {
        for (const Value& item : listed.items()) classes.push_back(list_class_key(field_text(&item)));
        return classes;
    }
    const std::string card_class = field_text(card.find("cardClass"));
    classes.push_back(list_class_key(card_class.empty() ? NEUTRAL_CLASS : std::string_view(card_class)));
    return classes;
}

std::string whole_percent(double share) {
    return std::to_string(static_cast<std::int64_t>(std::nearbyint(share * 100.0))) + "%";
}

}  // namespace

// The table is searched with the rarity in upper case; an unknown or empty rarity gives no value,
// which dust_estimate reports as unknown copies.
std::optional<DisenchantValue> disenchant_value(std::string_view rarity) {
    const std::string upper = upper_case(rarity);
    for (const DisenchantValue& value : DISENCHANT) {
        if (value.rarity == upper) return value;
    }
    return std::nullopt;
}

UsageIndexPtr build_usage_index(const Value& registry, const Value& metadata) {
    auto index = std::make_shared<PublishedCardUsageIndex>();
    const Value& display = registry["classifier_display"];
    // Leaders are read first, so a seed repeating a leader's class and mask is dropped below and
    // the deck counts as published only.
    const std::pair<std::string_view, std::string_view> sources[] = {
        {LIST_PUBLISHED, "leaders"},
        {LIST_PROVISIONAL, "provisional_seeds"},
    };
    std::set<std::pair<std::string, std::string>> taken;
    for (const auto& [kind, field] : sources) {
        const Value& rows = display[field];
        if (!rows.is_sequence()) continue;
        for (const Value& row : rows.items()) {
            if (!row.is_map()) continue;
            std::string mask = field_text(row.find("deck_mask"));
            if (mask.empty()) continue;
            std::string class_name = field_text(row.find("class_name"));
            // The pair is recorded before decoding, so an exact repeat of a mask that fails is not
            // decoded again.
            if (!taken.emplace(class_name, mask).second) continue;
            Value cards;
            // A mask that cannot be decoded costs only its own list; the rest of the index is
            // still built.
            try {
                cards = cards_from_mask(mask, registry, metadata, MaskForm::Either);
            } catch (const Error&) {
                continue;
            }
            // A list without cards could not be hit, but would enlarge the relevant count and
            // lower the share.
            if (cards.items().empty()) continue;

            std::string card_class = list_class_key(class_name);
            if (card_class.empty()) card_class = deck_class(cards);
            // This must equal the index at which the list is pushed below. Rows are skipped only
            // before this point, so the stored positions stay in step with lists.
            const std::size_t position = index->lists.size();
            Value::Items ids;
            Value::Items names;
            for (const Value& card : cards.items()) {
                const std::string id = field_text(card.find("card_id"));
                const std::string name = case_fold(field_text(card.find("name")));
                add_position(index->by_id[id], position);
                add_position(index->by_name[name], position);
                ids.emplace_back(id);
                names.emplace_back(name);
            }
            add_position(index->by_class[card_class], position);
            index->lists.push_back(Value::map({
                {"kind", Value(kind)},
                {"ids", Value::set(std::move(ids))},
                {"names", Value::set(std::move(names))},
                {"card_class", Value(card_class)},
                {"name", Value(list_name(row))},
            }));
        }
    }
    return index;
}

Value card_usage_grade(const Value& card, const PublishedCardUsageIndex& index) {
    const std::vector<std::string> classes = card_classes(card);
    std::vector<bool> relevant(index.lists.size(), false);
    std::size_t relevant_count = 0;
    // A list may be reached twice, for instance when a card names a class twice; testing the flag
    // first keeps relevant_count at one per list.
    const auto mark = [&](const PublishedCardUsageIndex::Positions& positions) {
        for (const std::size_t p : positions) {
            if (!relevant[p]) {
                relevant[p] = true;
                ++relevant_count;
            }
        }
    };
    // A card that is neutral, even if only among other classes, can be played anywhere, so each
    // list is relevant.
    if (std::find(classes.begin(), classes.end(), NEUTRAL_CLASS) != classes.end()) {
        relevant.assign(index.lists.size(), true);
        relevant_count = index.lists.size();
    } else {
        for (const std::string& card_class : classes) {
            if (const auto found = index.by_class.find(card_class); found != index.by_class.end()) mark(found->second);
        }
        // Lists whose class could not be determined count for class cards too.
        if (const auto found = index.by_class.find(""); found != index.by_class.end()) mark(found->second);
    }

    std::vector<bool> hit(index.lists.size(), false);
    const auto hit_by = [&](const std::map<std::string, PublishedCardUsageIndex::Positions, std::less<>>& map,
                            const std::string& key) {
        // The index may hold entries under an empty id or name; without this check a card lacking
        // that field would match them.
        if (key.empty()) return;
        if (const auto found = map.find(key); found != map.end()) {
            for (const std::size_t p : found->second) {
                // Hits are limited to relevant lists, so the share cannot exceed 1.
                if (relevant[p]) hit[p] = true;
            }
        }
    };
    hit_by(index.by_id, field_text(card.find("id")));
    // Matching by name as well finds lists that hold the card under another id. A list found both
    // ways sets the same flag and counts once.
    hit_by(index.by_name, case_fold(field_text(card.find("name"))));

    Value::Items decks;
    std::int64_t published = 0;
    std::int64_t provisional = 0;
    // Walking by position puts the names of published lists before those of provisional ones.
    for (std::size_t p = 0; p < index.lists.size(); ++p) {
        if (!hit[p]) continue;
        const Value& list = index.lists[p];
        decks.push_back(list["name"]);
        if (list["kind"].as_string() == LIST_PROVISIONAL) {
            ++provisional;
        } else {
            ++published;
        }
    }
    const std::int64_t hits = published + provisional;
    const double share = relevant_count == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(relevant_count);

    Value grade;
    std::string reason;
    if (hits > 0) {
        // Either test gives the first grade: 3 hits among 100 lists pass by count, 1 of 5 passes
        // by share at exactly 0.2, while 1 of 6 gets the second grade.
        grade = Value(hits >= 3 || share >= 0.2 ? GRADES[0].key : GRADES[1].key);
        reason = "Found in " + std::to_string(published) + " confirmed and " + std::to_string(provisional) +
                 " provisional deck lists; " + whole_percent(share) + " of available lists for this class.";
    } else if (relevant_count > 0) {
        grade = Value(GRADES[2].key);
        reason = std::string(REASON_NOT_FOUND);
    } else {
        // The grade keeps its default value here, which separates having no lists to judge by from
        // not being found in them.
        reason = std::string(REASON_NO_LISTS);
    }
    return Value::map({
        {"grade", grade},
        {"reason", Value(std::move(reason))},
        {"decks", Value::list(std::move(decks))},
        {"published", Value(published)},
        {"provisional", Value(provisional)},
    });
}

Value analyze_cards(const Value& cards, const Value& registry, const Value& metadata) {
    // Decoding the masks is the costly part, so one index serves all the cards.
    const UsageIndexPtr index = build_usage_index(registry, metadata);
    std::vector<Value::Entry> grades;
    const auto grade = [&](const Value& card) {
        if (!card.is_map()) return;
        const std::string id = field_text(card.find("id"));
        if (id.empty()) return;
        grades.emplace_back(id, card_usage_grade(card, *index));
    };
    if (cards.is_map()) {
        // Results are keyed by each card's own "id", not by its key in the incoming map; cards
        // without an id are left out.
        for (const auto& entry : cards.as_map()) grade(entry.second);
    } else if (cards.is_sequence()) {
        for (const Value& card : cards.items()) grade(card);
    }
    return Value::map(std::move(grades));
}

Value dust_estimate(const Value& card, const Value& counts) {
    const std::string rarity = upper_case(field_text(card.find("rarity")));
    const std::string set = upper_case(field_text(card.find("set")));
    // A lock applies to each quality and cannot be lifted by a per-quality flag, whereas
    // not_craftable below gives way to one that is true.
    const bool locked = is_false(card["disenchantable"]) || is_false(card["collectible"]) ||
                        std::find(UNCRAFTABLE_SETS.begin(), UNCRAFTABLE_SETS.end(), set) != UNCRAFTABLE_SETS.end() ||
                        rarity == FREE_RARITY;
    const bool not_craftable = is_false(card["craftable"]);
    const std::optional<DisenchantValue> values = disenchant_value(rarity);
    const Value& eligibility = card["disenchantable_qualities"];

    std::int64_t dust = 0;
    std::int64_t copies = 0;
    std::int64_t unknown = 0;
    std::vector<Value::Entry> by_quality;
    if (counts.is_map()) {
        for (const auto& [quality, raw] : counts.as_map()) {
            // Negative or unreadable counts become 0, so they cannot reduce the totals.
            const std::int64_t count = std::max<std::int64_t>(0, read_int(raw).value_or(0));
            const Value& flag = eligibility[quality];
            // The flag has three states: true, false, and absent or not a boolean. The last leaves
            // both variables false, and the rules below then decide by quality.
            const bool eligible_true = flag.is_bool() && flag.as_bool();
            const bool eligible_false = flag.is_bool() && !flag.as_bool();
            const bool standard = quality == "normal" || quality == "golden";
            if (quality == "signature" || quality == "diamond" || locked || eligible_false ||
                (standard && not_craftable && !eligible_true)) {
                by_quality.emplace_back(quality, Value(0));
                continue;
            }
            // Without a known rarity, or for a further quality not marked eligible, the worth
            // cannot be told; the copies go to unknown instead of counting as worthless.
            if (!values || (!standard && !eligible_true)) {
                unknown = checked_copy_sum(unknown, count);
                by_quality.emplace_back(quality, Value(0));
                continue;
            }
            // Any quality other than "normal" that gets this far is valued as golden.
            const std::int64_t each = quality == "normal" ? values->normal : values->golden;
            dust = checked_copy_sum(dust, checked_copy_product(each, count));
            copies = checked_copy_sum(copies, count);
            // This records the value of one copy, while dust takes the total: 2 copies at 50 each
            // add 100 to dust and store 50 here.
            by_quality.emplace_back(quality, Value(each));
        }
    }
    return Value::map({
        {"dust", Value(dust)},
        {"copies", Value(copies)},
        {"unknown", Value(unknown)},
        {"by_quality", Value::map(std::move(by_quality))},
    });
}

}  // namespace lorvane::cards
