/*
 * Builds a dataset of the collection's cards with their dust values, facets and search data, and
 * answers searches, filters, sorting and paging over it. The engine's calculate() takes the
 * sources through a snapshot cache, looks the dataset up by source versions and scope, builds it
 * on a miss and hands it to query_collection(). Inside a dataset the cards, values, prepared
 * cards, search texts and facet columns are parallel arrays, so one card position is valid in all
 * of them and their order must not change separately. The engine's caches and counters are guarded
 * by one mutex; the free functions work on their arguments alone.
 */
#include "cards/collection/collection_query.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <system_error>
#include <tuple>
#include <unordered_set>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/catalog/collection_metadata.h"
#include "cards/collection/card_appraisal.h"
#include "cards/decks/deck_crafting.h"
#include "cards/metadata/card_metadata.h"
#include "publications/card_popularity.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/calculation/performance_recorder.h"
#include "runtime/calculation/snapshot_cache.h"

namespace lorvane::cards {

namespace popularity = publications::popularity;

namespace {

// Infinity puts a card without a readable number behind every finite one in an ascending sort, so
// no separate test for missing values is needed there.
constexpr double UNREADABLE = std::numeric_limits<double>::infinity();
// The fields are joined in this order with a blank between them, so a search phrase can match
// across the end of one field and the start of the next.
constexpr std::array<std::string_view, 8> SEARCH_FIELDS{"name", "id",        "dbfId", "text",
                                                         "mechanics", "race", "races", "spellSchool"};

// Facets, compiled filters and facet columns all ask this function, and they have to agree: a
// column fills either its numbers or its codes, and a filter reads only the one that belongs to
// its kind.
bool is_numeric_key(std::string_view key) { return key == "cost" || key == "attack" || key == "health"; }

// Null and empty text count as no value at all, while 0 and false stay real values; a card with
// cost 0 therefore still appears under cost.
bool is_dropped(const Value& value) { return value.is_null() || (value.is_string() && value.as_string().empty()); }

// Calls fn with each of the card's values of a field until it answers false.
template <class F>
void each_field_value(const Value& card, std::string_view key, F&& fn) {
    // For "cardClass" and "race" the plural field wins as soon as it is not empty, and the single
    // field is only the fallback. The two are never merged, so a value is not visited twice
    // because it stands in both.
    const Value* source = nullptr;
    if (key == "cardClass" || key == "race") {
        const Value& many = card[key == "cardClass" ? "classes" : "races"];
        source = !is_empty_value(many) ? &many : &card[key];
    } else {
        source = &card[key];
    }
    if (source->is_list()) {
        for (const Value& item : source->items()) {
            if (!is_dropped(item) && !fn(item)) return;
        }
    } else if (!is_dropped(*source)) {
        fn(*source);
    }
}

// A value read as a number: an int, a double or a bool; text that is a
// whole decimal number. Nothing for anything else or for NaN.
std::optional<double> read_number(const Value& value) {
    double number = 0;
    if (value.is_bool()) {
        number = value.as_bool() ? 1.0 : 0.0;
    } else if (value.is_number()) {
        number = value.as_double();
    } else if (value.is_string()) {
        // The trimmed text is copied into a string because strtod needs a terminating zero, which
        // a view into a longer text does not offer.
        const std::string text(trim(value.as_string()));
        if (text.empty()) return std::nullopt;
        char* end = nullptr;
        number = std::strtod(text.c_str(), &end);
        // The number must use up the whole text, so "7" is read but "7 mana" is not taken for 7.
        if (end != text.c_str() + text.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // NaN has to go: it compares false with everything, which would break the strict ordering that
    // the sorts on these numbers rely on.
    if (std::isnan(number)) return std::nullopt;
    return number;
}

// A filter pair read once: numeric keys hold their threshold ("7+", "10+")
// or the integer they must equal; other keys compare the value itself.
struct CompiledFilter {
    std::string key;
    Value wanted;
    bool numeric = false;
    std::optional<double> threshold;
    // Stays empty when the wanted value cannot be read as an integer; such a filter then matches
    // no card.
    std::optional<std::int64_t> target;
    std::size_t column = 0;  // position of the key in FACET_KEYS
    // compile_filter() leaves the column and the code at their defaults, and query_collection()
    // fills them in from the dataset's facets. A code of -1 on a non-numeric filter means that the
    // card itself must be compared.
    std::int32_t code = -1;  // position of the value in the facet (other keys)
};

// A threshold and a target are never both set: "7+" gives the threshold 7.0 and no target, while 4
// gives the target 4 and no threshold. A non-numeric key gets neither and is compared through its
// wanted value.
CompiledFilter compile_filter(const std::string& key, const Value& wanted) {
    CompiledFilter filter{key, wanted, is_numeric_key(key), std::nullopt, std::nullopt};
    if (!filter.numeric) return filter;
    if (wanted.is_string() && (wanted.as_string() == "7+" || wanted.as_string() == "10+")) {
        filter.threshold = wanted.as_string() == "7+" ? 7.0 : 10.0;
    } else {
        filter.target = read_int(wanted);
    }
    return filter;
}

// Flattens each facet field of all cards into one array plus offsets, so that filtering need not
// walk the card values. Three cards with one, no and two values give the offsets 0, 1, 1, 3, and
// card i owns the range from offsets[i] up to, but not including, offsets[i + 1]. Codes are
// positions in the given facet lists, so the columns are valid only together with those facets.
std::vector<FacetColumn> facet_columns(const Value::Items& cards, const Value& facets) {
    std::vector<FacetColumn> columns(FACET_KEYS.size());
    for (std::size_t k = 0; k < FACET_KEYS.size(); ++k) {
        const std::string_view key = FACET_KEYS[k];
        FacetColumn& column = columns[k];
        column.offsets.reserve(cards.size() + 1);
        column.offsets.push_back(0);
        std::unordered_map<Value, std::int32_t, ValueHash> positions;
        const Value& values = facets[key];
        if (values.is_sequence()) {
            for (std::size_t v = 0; v < values.items().size(); ++v) {
                // A value that is not hashable cannot be a key of this map. It ends up with the
                // code -1, and a filter for it is compared on the card.
                if (values.items()[v].hashable()) positions.emplace(values.items()[v], static_cast<std::int32_t>(v));
            }
        }
        const bool numeric = is_numeric_key(key);
        for (const Value& card : cards) {
            each_field_value(card, key, [&](const Value& item) {
                if (numeric) {
                    // Both readings are stored even when they are empty, because an unreadable
                    // value must stop the match at the same place as it does in filter_match().
                    column.numbers.push_back({read_number(item), read_int(item)});
                } else {
                    const auto found = item.hashable() ? positions.find(item) : positions.end();
                    column.codes.push_back(found == positions.end() ? -1 : found->second);
                }
                return true;
            });
            // Written for every card, also one without values; its range is then empty and the
            // later cards keep their right place.
            column.offsets.push_back(static_cast<std::uint32_t>(numeric ? column.numbers.size() : column.codes.size()));
        }
    }
    return columns;
}

// The same test as filter_match over the prepared column of card i.
bool column_match(const FacetColumn& column, std::size_t i, const CompiledFilter& filter) {
    const std::uint32_t begin = column.offsets[i];
    const std::uint32_t end = column.offsets[i + 1];
    if (!filter.numeric) {
        for (std::uint32_t at = begin; at < end; ++at) {
            if (column.codes[at] == filter.code) return true;
        }
        return false;
    }
    // Order matters within a card: for the threshold 7, the values 8 and "x" match because 8 is
    // met first, while "x" and 8 fail at the unreadable "x". filter_match() stops at the same
    // points, and the two must be changed together.
    for (std::uint32_t at = begin; at < end; ++at) {
        const FacetColumn::Number& value = column.numbers[at];
        if (filter.threshold) {
            if (!value.number) return false;
            if (*value.number >= *filter.threshold) return true;
        } else {
            if (!filter.target || !value.integer) return false;
            if (*value.integer == *filter.target) return true;
        }
    }
    return false;
}

// Numeric filters: any card value at least the threshold, or any card value
// read as an integer equal to the target; the first unreadable card value
// fails the card. Other filters: any field value equal to the wanted one.
bool filter_match(const Value& card, const CompiledFilter& filter) {
    bool matched = false;
    if (!filter.numeric) {
        each_field_value(card, filter.key, [&](const Value& item) {
            // The flag is overwritten for each value, so the walk must stop at the first hit;
            // otherwise a later, different value would turn the match back into false.
            matched = item == filter.wanted;
            return !matched;
        });
        return matched;
    }
    if (filter.threshold) {
        each_field_value(card, filter.key, [&](const Value& item) {
            const auto number = read_number(item);
            if (!number) return false;
            matched = *number >= *filter.threshold;
            return !matched;
        });
        return matched;
    }
    // Without this test an unreadable target would be dereferenced below.
    if (!filter.target) return false;
    each_field_value(card, filter.key, [&](const Value& item) {
        const auto number = read_int(item);
        if (!number) return false;
        matched = *number == *filter.target;
        return !matched;
    });
    return matched;
}

// A count that is missing, unreadable or negative is taken as 0, so bad account data can never
// lower a sum.
std::int64_t count_of(const Value& counts, std::string_view quality) {
    return std::max<std::int64_t>(0, read_int(counts[quality]).value_or(0));
}

// Adds up every quality in the map, including ones that no other code here asks for by name;
// anything but a map gives 0.
std::int64_t all_copies(const Value& counts) {
    std::int64_t total = 0;
    if (counts.is_map()) {
        for (const auto& [quality, count] : counts.as_map()) total += std::max<std::int64_t>(0, read_int(count).value_or(0));
    }
    return total;
}

// Returns a reference into the given map, valid only as long as that map lives. The fallback is an
// empty map rather than null, so callers can go on to look up members without a test.
const Value& member_or_empty(const Value& map, std::string_view key) {
    // Never destroyed: the collection's calculation may still read it while
    // the process ends through exit() (Qt calls it when the display breaks).
    static const Value& empty = *new Value(Value::map({}));
    const Value* found = map.find(key);
    return found != nullptr ? *found : empty;
}

// Both vectors run parallel to the cards they were made from. A dataset takes them over when it is
// assembled; otherwise they live for a single query.
struct Prepared {
    std::vector<std::string> search_texts;
    std::vector<PreparedCard> cards;
};

// Works in two passes: the first reads everything that filters and sorts need from each card, the
// second ranks all cards by name. The rank depends on the whole set, so one changed card name can
// move the ranks of many others.
Prepared prepare_cards(const Value::Items& cards, const Value& owned, const Value& importance) {
    Prepared out;
    out.search_texts.reserve(cards.size());
    out.cards.resize(cards.size());
    std::vector<std::size_t> order(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const Value& card = cards[i];
        PreparedCard& prepared = out.cards[i];
        const std::string id = plain(card["id"]);
        out.search_texts.push_back(search_text(card));
        const std::string name = plain(card["name"]);
        // A card without a name is sorted under its id instead of gathering with other nameless
        // cards at the front.
        prepared.folded_name = case_fold(name.empty() ? id : name);
        prepared.cost = sort_key(card, "cost");
        prepared.attack = sort_key(card, "attack");
        prepared.health = sort_key(card, "health");
        prepared.index_id = sort_key(card, "indexId");
        const Value& counts = member_or_empty(owned, id);
        prepared.golden = count_of(counts, "golden");
        // Golden copies are left out here; they have their own count and their own ownership
        // filter.
        prepared.premium = count_of(counts, "diamond") + count_of(counts, "signature");
        const Value& analysis = member_or_empty(importance, id);
        const Value& grade = analysis["grade"];
        // A card without a grade in text form gets the pending grade, so a grade filter for that
        // value can find it.
        prepared.grade = grade.is_string() ? grade.as_string() : std::string(GRADE_PENDING);
        prepared.popularity = read_int(analysis["popularity_category"]).value_or(0);
        if (analysis["popularity_category"].is_null()) prepared.popularity = 0;
        prepared.active = !is_empty_value(card["active"]);
        order[i] = i;
    }
    // Equal folded names are ordered by index id, where a missing id is infinite and comes last,
    // and full ties keep the card order. The result is the same on every run.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const PreparedCard& x = out.cards[a];
        const PreparedCard& y = out.cards[b];
        if (x.folded_name != y.folded_name) return x.folded_name < y.folded_name;
        return x.index_id < y.index_id;
    });
    // Turns the sorted order into a rank per card. The names "c", "a", "b" give the order 1, 2, 0
    // and so the ranks 2, 0, 1. Every rank from 0 to n - 1 occurs exactly once, which the name
    // sort and the tie-breaking in query_collection() depend on.
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        out.cards[order[rank]].name_rank = static_cast<std::int64_t>(rank);
    }
    return out;
}

// Seven of the arguments are integers in a row, so two swapped ones still compile; keep callers,
// parameters and entries in the order of TOTAL_KEYS.
Value totals_map(bool known, std::int64_t standard_count, std::int64_t standard_owned, std::int64_t unresolved,
                 std::int64_t tier3_dust, std::int64_t tier3_copies, std::int64_t extras, std::int64_t combined) {
    return Value::map({
        {std::string(TOTAL_KNOWN), known},
        {std::string(TOTAL_STANDARD_COUNT), standard_count},
        {std::string(TOTAL_STANDARD_OWNED), standard_owned},
        {std::string(TOTAL_OWNERSHIP_UNRESOLVED), unresolved},
        {std::string(TOTAL_TIER3_DUST), tier3_dust},
        {std::string(TOTAL_TIER3_COPIES), tier3_copies},
        {std::string(TOTAL_EXTRAS), extras},
        {std::string(TOTAL_COMBINED), combined},
    });
}

// Puts the four filtered sums behind the entries of the totals, which keep their order. Totals
// that are not a map add nothing, and the summary then holds the filtered sums alone.
Value summary_map(const Value& totals, std::int64_t count, std::int64_t dust, std::int64_t copies,
                  std::int64_t unknown) {
    std::vector<Value::Entry> entries;
    if (totals.is_map()) entries.assign(totals.as_map().begin(), totals.as_map().end());
    entries.emplace_back(std::string(SUMMARY_FILTERED_COUNT), count);
    entries.emplace_back(std::string(SUMMARY_FILTERED_DUST), dust);
    entries.emplace_back(std::string(SUMMARY_FILTERED_COPIES), copies);
    entries.emplace_back(std::string(SUMMARY_FILTERED_UNKNOWN), unknown);
    return Value::map(std::move(entries));
}

// The steps depend on each other: values need the owned counts and the importance, totals need the
// values, and the presentation and the facet columns need the facets. After the moves at the top
// only the dataset's own members may be read, since the parameters they came from have been
// emptied.
std::shared_ptr<CollectionDataset> assemble(Value key, Value scope, Value::Items cards, Value owned, Value importance,
                                            std::shared_ptr<const OwnedCardCounts> ownership, const Value& registry,
                                            const Value& account_snapshot, bool prepare) {
    auto dataset = std::make_shared<CollectionDataset>();
    dataset->key = std::move(key);
    dataset->scope = std::move(scope);
    dataset->cards = std::move(cards);
    dataset->owned = owned.is_map() ? std::move(owned) : Value::map({});
    dataset->importance = importance.is_map() ? std::move(importance) : Value::map({});
    dataset->ownership = std::move(ownership);
    dataset->values = collection_values(dataset->cards, dataset->owned, dataset->importance, dataset->ownership.get());
    dataset->facets = collection_facets(dataset->cards);
    dataset->totals = collection_totals(dataset->cards, dataset->values, account_snapshot);
    std::vector<Value::Entry> by_id;
    by_id.reserve(dataset->cards.size());
    for (std::size_t i = 0; i < dataset->cards.size(); ++i) {
        std::string id = plain(dataset->cards[i]["id"]);
        // The id is copied here before the next line moves it away. If an id occurs twice, emplace
        // keeps the first position, so value_of() answers for the first of the cards.
        dataset->positions.emplace(id, i);
        by_id.emplace_back(std::move(id), dataset->cards[i]);
    }
    dataset->by_id = Value::map(std::move(by_id));
    dataset->presentation = build_collection_presentation(dataset->cards, dataset->owned, dataset->values,
                                                          dataset->importance, dataset->facets, registry);
    // Without this step the prepared vectors stay empty; query_collection() notices that from
    // their sizes and prepares the cards anew for each query.
    if (prepare) {
        Prepared prepared = prepare_cards(dataset->cards, dataset->owned, dataset->importance);
        dataset->search_texts = std::move(prepared.search_texts);
        dataset->prepared = std::move(prepared.cards);
        dataset->facet_columns = facet_columns(dataset->cards, dataset->facets);
    }
    return dataset;
}

// Makes a tuple of (slot, counter) pairs to serve as a cache key. An empty `only` takes all slots.
// The pairs follow the order of `versions`, not that of `only`, so the same slots and counters
// give the same key.
Value version_pairs(const std::vector<std::pair<std::string, std::int64_t>>& versions,
                    std::initializer_list<std::string_view> only = {}) {
    Value::Items pairs;
    for (const auto& [slot, counter] : versions) {
        if (only.size() > 0 && std::find(only.begin(), only.end(), slot) == only.end()) continue;
        pairs.push_back(Value::tuple({Value(slot), Value(counter)}));
    }
    return Value::tuple(std::move(pairs));
}

}  // namespace

// Gives null for an unknown id. Otherwise the pointer leads into the dataset's own vector, so the
// caller must keep the dataset alive while using it.
const CardCollectionValue* CollectionDataset::value_of(std::string_view card_id) const {
    const auto found = positions.find(std::string(card_id));
    if (found == positions.end() || found->second >= values.size()) return nullptr;
    return &values[found->second];
}

Value::Items field_values(const Value& card, std::string_view key) {
    Value::Items out;
    each_field_value(card, key, [&](const Value& item) {
        out.push_back(item);
        return true;
    });
    return out;
}

// Folds the joined text once at the end. The needle must be folded in the same way before it is
// searched for, as matches_card() and query_collection() both do.
std::string search_text(const Value& card) {
    std::string text;
    for (std::size_t i = 0; i < SEARCH_FIELDS.size(); ++i) {
        if (i > 0) text += ' ';
        text += plain(card[SEARCH_FIELDS[i]]);
    }
    return case_fold(text);
}

// Tests one card without a dataset. The search text and all filters must match, and a null or
// empty wanted value sets no condition. There are no facets to check against here, so a filter
// value that no card has rejects the card, whereas query_collection() drops such a filter.
bool matches_card(const Value& card, std::string_view search,
                  const std::vector<std::pair<std::string, Value>>& filters) {
    const std::string needle = case_fold(trim(search));
    if (!needle.empty() && search_text(card).find(needle) == std::string::npos) return false;
    for (const auto& [key, wanted] : filters) {
        if (is_dropped(wanted)) continue;
        if (!filter_match(card, compile_filter(key, wanted))) return false;
    }
    return true;
}

double sort_key(const Value& card, std::string_view key) {
    const auto number = read_number(card[key]);
    return number ? *number : UNREADABLE;
}

// Copies beyond the playable limit are found by letting the premium ones fill the places first.
// For a rare with 3 normal and 1 golden copy, worth 20 and 100 each, the limit is 2: the golden
// copy takes one place, a normal one the other, and 2 normal copies are extra. That gives extras
// of 2 * 20 = 40 out of 160 dust, and nothing to craft.
CardDust card_dust_values(const Value& card, const Value& counts, const std::optional<Value>& estimate) {
    // collection_values() passes in the estimate it needs anyway, which avoids calculating it
    // twice for each card.
    const Value computed = estimate ? *estimate : dust_estimate(card, counts);
    const Value& per_copy = computed["by_quality"];
    const std::int64_t normal_value = read_int(per_copy["normal"]).value_or(0);
    const std::int64_t golden_value = read_int(per_copy["golden"]).value_or(0);
    const std::int64_t limit = ascii_upper(plain(card["rarity"])) == "LEGENDARY" ? 1 : 2;

    const std::int64_t normal = count_of(counts, "normal");
    const std::int64_t golden = count_of(counts, "golden");
    const std::int64_t diamond = count_of(counts, "diamond");
    const std::int64_t signature = count_of(counts, "signature");
    const std::int64_t kept_premium = diamond + signature + golden;
    // The inner maximum matters when premium copies already exceed the limit: the free places
    // would turn negative and more normal copies would count as extra than the card has.
    const std::int64_t extra_normal = std::max<std::int64_t>(0, normal - std::max<std::int64_t>(0, limit - kept_premium));
    // Golden copies give way only to diamond and signature ones. Normal copies play no part here,
    // since they come last.
    const std::int64_t extra_golden =
        std::max<std::int64_t>(0, golden - std::max<std::int64_t>(0, limit - diamond - signature));

    CardDust out;
    out.extras = extra_normal * normal_value + extra_golden * golden_value;
    // Copies of any quality count towards the limit: a legendary held only in diamond is complete,
    // while an epic with a single golden copy lacks one.
    const std::int64_t missing = std::max<std::int64_t>(0, limit - std::min(limit, all_copies(counts)));
    out.craft = is_craftable(card) ? missing * normal_craft_price(plain(card["rarity"])).value_or(0) : 0;
    out.dust = read_int(computed["dust"]).value_or(0);
    return out;
}

// Gives exactly one record per card in the same order, which is what lets callers use one position
// for both lists.
std::vector<CardCollectionValue> collection_values(const Value::Items& cards, const Value& owned,
                                                   const Value& importance, const OwnedCardCounts* evidence) {
    std::vector<CardCollectionValue> values;
    values.reserve(cards.size());
    for (const Value& card : cards) {
        const std::string id = plain(card["id"]);
        const Value& counts = member_or_empty(owned, id);
        const Value estimate = dust_estimate(card, counts);
        const CardDust dust = card_dust_values(card, counts, estimate);
        CardCollectionValue value;
        value.owned = all_copies(counts);
        // Without evidence every count is taken as exact.
        value.ownership_known = evidence == nullptr || evidence->exact(id, card["dbfId"]);
        value.unknown_copies = read_int(estimate["unknown"]).value_or(0);
        value.low_priority = member_or_empty(importance, id)["grade"] == Value("low");
        // With uncertain ownership the amounts stay 0, so sums over many cards take in only proven
        // copies. The owned count and the unknown copies are kept all the same.
        if (value.ownership_known) {
            value.dust = dust.dust;
            value.extras = dust.extras;
            value.craft = dust.craft;
            value.eligible_copies = read_int(estimate["copies"]).value_or(0);
        }
        values.push_back(value);
    }
    return values;
}

// Collects the values that can be filtered for, field by field. Costs of 3, 7 and 12 become 3, 7,
// "10+" and "7+": single numbers stop below 10 and the open ranges follow. The position of a value
// in its list is later used as its code in the facet columns.
Value collection_facets(const Value::Items& cards) {
    std::vector<Value::Entry> facets;
    for (const std::string_view key : FACET_KEYS) {
        if (is_numeric_key(key)) {
            std::set<std::int64_t> numbers;
            for (const Value& card : cards) {
                each_field_value(card, key, [&](const Value& item) {
                    if (item.is_number()) {
                        const double d = item.as_double();
                        // Infinity must be kept out, since converting it to an integer is
                        // undefined. Fractions are cut towards zero, so 2.5 is listed as 2.
                        if (std::isfinite(d)) numbers.insert(static_cast<std::int64_t>(std::trunc(d)));
                    } else if (item.is_string() && !item.as_string().empty() &&
                               std::all_of(item.as_string().begin(), item.as_string().end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
                        if (const auto n = read_int(item)) numbers.insert(*n);
                    }
                    return true;
                });
            }
            Value::Items values;
            bool ten = false;
            bool seven = false;
            for (const std::int64_t n : numbers) {
                if (n < 10) values.emplace_back(n);
                ten = ten || n >= 10;
                seven = seven || n >= 7;
            }
            if (ten) values.emplace_back("10+");
            // Only cost has this second open range, and it overlaps with the single values 7 to 9
            // and with "10+".
            if (key == "cost" && seven) values.emplace_back("7+");
            facets.emplace_back(std::string(key), Value::list(std::move(values)));
            continue;
        }
        Value::Items distinct;
        std::unordered_set<Value, ValueHash> seen;
        for (const Value& card : cards) {
            each_field_value(card, key, [&](const Value& item) {
                if (item.hashable()) {
                    // Hashable values are checked against the set; the others need a linear search
                    // through what was collected so far. Both ways keep the first appearance.
                    if (seen.insert(item).second) distinct.push_back(item);
                } else if (std::find(distinct.begin(), distinct.end(), item) == distinct.end()) {
                    distinct.push_back(item);
                }
                return true;
            });
        }
        std::vector<std::pair<std::string, std::size_t>> order;
        order.reserve(distinct.size());
        for (std::size_t i = 0; i < distinct.size(); ++i) order.emplace_back(case_fold(text_form(distinct[i])), i);
        // Sorts by case-folded text with the position beside it, so each text is folded only once.
        // Values whose folded texts are equal stay in order of appearance.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Value::Items sorted;
        sorted.reserve(distinct.size());
        for (const auto& entry : order) sorted.push_back(distinct[entry.second]);
        facets.emplace_back(std::string(key), Value::list(std::move(sorted)));
    }
    return Value::map(std::move(facets));
}

// Maps a card id to its best category in the recent window, the lowest number over all cohorts: 3
// in one and 1 in another give 1. The result is an empty map when the registry lacks a member, the
// report raises an Error or there is no such window, so popularity data can fail without stopping
// the build.
Value popularity_categories(const Value& registry, const Value::Items& cards) {
    try {
        const Value report = popularity::validate_report(registry.as_map().at("card_popularity"),
                                                         registry.as_map().at("universe_id"),
                                                         registry.as_map().at("collection_hash"),
                                                         registry.as_map().at("card_count"));
        const std::optional<Value> window = popularity::window_report(report, popularity::RECENT_WINDOW);
        if (!window) return Value::map({});
        const std::int64_t card_count = report.as_map().at("card_count").as_int();
        const Value& cohorts = window->as_map().at("cohorts");
        std::vector<const Value::Items*> columns;
        for (const std::string_view cohort : popularity::COHORTS) {
            columns.push_back(&cohorts.as_map().at(cohort).as_map().at("categories").items());
        }
        std::vector<Value::Entry> out;
        for (const Value& card : cards) {
            const Value& index = card["indexId"];
            // Cards without an index in the report's range are left out. This has to come before
            // the column access below, where one index out of range would throw and cost all cards
            // their category.
            if (!index.is_int() || index.as_int() < 0 || index.as_int() >= card_count) continue;
            std::int64_t best = popularity::LEAST_CATEGORY + 1;
            for (const Value::Items* column : columns) {
                best = std::min(best, column->at(static_cast<std::size_t>(index.as_int())).as_int());
            }
            out.emplace_back(plain(card["id"]), best);
        }
        return Value::map(std::move(out));
    } catch (const Error&) {
        return Value::map({});
    } catch (const std::out_of_range&) {
        return Value::map({});
    }
}

// The combined sum counts no copy twice, because the dust of a low-priority card already contains
// its extras. A low card with dust 100 and extras 40 and another card with dust 300 and extras 20
// give a tier 3 dust of 100, extras of 60 and a combined sum of 100 + 20 = 120.
Value collection_totals(const Value::Items& cards, const std::vector<CardCollectionValue>& values,
                        const Value& account_snapshot) {
    const bool known = !is_empty_value(account_snapshot["captured_at"]) || !is_empty_value(account_snapshot["cards"]);
    std::int64_t standard_count = 0;
    std::int64_t standard_owned = 0;
    std::int64_t unresolved = 0;
    std::int64_t tier3_dust = 0;
    std::int64_t tier3_copies = 0;
    std::int64_t extras = 0;
    std::int64_t combined = 0;
    for (std::size_t i = 0; i < cards.size() && i < values.size(); ++i) {
        const CardCollectionValue& value = values[i];
        if (!is_empty_value(cards[i]["active"])) {
            ++standard_count;
            if (value.owned > 0) ++standard_owned;
            if (!value.ownership_known) ++unresolved;
        }
        if (value.low_priority) {
            tier3_dust += value.dust;
            tier3_copies += value.eligible_copies;
            combined += value.dust;
        } else {
            combined += value.extras;
        }
        extras += value.extras;
    }
    return totals_map(known, standard_count, standard_owned, unresolved, tier3_dust, tier3_copies, extras, combined);
}

// Adds up records the caller has already selected. query_collection() makes the same sums in its
// own loop, and both end in summary_map(), so the keys agree.
Value collection_summary(const Value& totals, const std::vector<CardCollectionValue>& matching_values) {
    std::int64_t dust = 0;
    std::int64_t copies = 0;
    std::int64_t unknown = 0;
    for (const CardCollectionValue& value : matching_values) {
        dust += value.dust;
        copies += value.eligible_copies;
        unknown += value.unknown_copies;
    }
    return summary_map(totals, static_cast<std::int64_t>(matching_values.size()), dust, copies, unknown);
}

// Protecting a low-priority card leaves only its extras in the combined sum. With a combined sum
// of 120 and a protected card of dust 100 and extras 40, 120 - 60 = 60 remain. Other cards count
// with their extras from the start and need no correction, and the two single sums are passed on
// unchanged.
Value crafting_reserves(const Value& totals, const CollectionDataset& dataset,
                        const std::vector<std::string>& protected_ids) {
    const std::int64_t garbage = read_int(totals[TOTAL_TIER3_DUST]).value_or(0);
    const std::int64_t extras = read_int(totals[TOTAL_EXTRAS]).value_or(0);
    std::int64_t combined = read_int(totals[TOTAL_COMBINED]).value_or(0);
    std::set<std::string_view> seen;
    for (const std::string& id : protected_ids) {
        // An id listed twice must be taken off only once.
        if (!seen.insert(id).second) continue;
        const CardCollectionValue* value = dataset.value_of(id);
        if (value != nullptr && value->low_priority) combined -= value->dust - value->extras;
    }
    return Value::map({{"garbage", garbage}, {"extras", extras}, {"combined", combined}});
}

DatasetPtr make_collection_dataset(Value key, Value scope, Value::Items cards, Value owned, Value importance,
                                   std::shared_ptr<const OwnedCardCounts> ownership, const Value& registry,
                                   const Value& account_snapshot, bool prepare) {
    return assemble(std::move(key), std::move(scope), std::move(cards), std::move(owned), std::move(importance),
                    std::move(ownership), registry, account_snapshot, prepare);
}

// Runs in fixed steps: reduce the filters, collect the positions of matching cards, sort those
// positions, and only then copy cards into the result. A null dataset is a ValueError. The result
// holds the dataset pointer, so the dataset stays alive with it.
CollectionQueryResult query_collection(const DatasetPtr& dataset, const CollectionQuery& query) {
    if (!dataset) throw ValueError("Expected a collection dataset");
    const CollectionDataset& data = *dataset;
    const std::size_t n = data.cards.size();

    // The standalone path: a dataset without prepared cards folds and reads every card here.
    Prepared local;
    const std::vector<std::string>* texts = &data.search_texts;
    const std::vector<PreparedCard>* prepared = &data.prepared;
    // Both sizes must equal the number of cards, as the loops below index the two vectors by card
    // position without a check.
    if (data.prepared.size() != n || data.search_texts.size() != n) {
        local = prepare_cards(data.cards, data.owned, data.importance);
        texts = &local.search_texts;
        prepared = &local.cards;
    }

    // 1. Filters reduced to facet values, a later pair of a key replacing an earlier one.
    std::vector<std::pair<std::string, Value>> filters;
    for (const auto& [key, wanted] : query.filters) {
        const Value& facet = data.facets[key];
        if (!facet.is_sequence()) continue;
        // A value the facet does not list is dropped, not turned into a filter without hits. Cost
        // 12 is such a case, because the facet offers "10+" instead. Since this comes before the
        // replacement below, an unlisted later value leaves an earlier valid one of the same key
        // in force.
        if (std::find(facet.items().begin(), facet.items().end(), wanted) == facet.items().end()) continue;
        // Init-captured: clang 14 cannot capture a structured binding.
        const auto same_key = std::find_if(filters.begin(), filters.end(),
                                           [&wanted_key = key](const auto& f) { return f.first == wanted_key; });
        if (same_key != filters.end()) {
            same_key->second = wanted;
        } else {
            filters.emplace_back(key, wanted);
        }
    }

    std::vector<CompiledFilter> compiled;
    compiled.reserve(filters.size());
    for (const auto& [key, wanted] : filters) {
        CompiledFilter filter = compile_filter(key, wanted);
        filter.column = static_cast<std::size_t>(std::find(FACET_KEYS.begin(), FACET_KEYS.end(), key) - FACET_KEYS.begin());
        const auto& values = data.facets[key].items();
        const auto at = std::find(values.begin(), values.end(), wanted);
        // The reduction above has already found the value in this list, so the position is always
        // a real one.
        filter.code = wanted.hashable() ? static_cast<std::int32_t>(at - values.begin()) : -1;
        compiled.push_back(std::move(filter));
    }
    // Prepared columns answer filters without reading the cards (a value
    // that is not hashable is compared on the card itself).
    const bool columns = data.facet_columns.size() == FACET_KEYS.size() && prepared == &data.prepared;

    const std::string needle = case_fold(trim(query.search));
    const std::string_view ownership = query.ownership;
    // Any other format text gives 0 and sets no condition. An unknown ownership text below
    // likewise lets every card through.
    const int format = query.card_format == "standard" ? 1 : query.card_format == "wild" ? 2 : 0;

    // 2. One filtering pass.
    std::vector<std::uint32_t> hits;
    hits.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!needle.empty() && std::string_view((*texts)[i]).find(needle) == std::string_view::npos) continue;
        const PreparedCard& card = (*prepared)[i];
        if (format == 1 && !card.active) continue;
        if (format == 2 && card.active) continue;
        const CardCollectionValue& value = data.values[i];
        if (ownership == "owned") {
            if (value.owned <= 0) continue;
        } else if (ownership == "missing") {
            // An owned count of 0 proves nothing when it is only a lower bound, so a card counts
            // as missing only with exact ownership.
            if (!card.active || value.owned != 0 || !value.ownership_known) continue;
        } else if (ownership == "golden") {
            if (card.golden <= 0) continue;
        } else if (ownership == "premium") {
            if (card.premium <= 0) continue;
        } else if (ownership == "extras") {
            if (value.extras <= 0) continue;
        }
        if (query.grade && card.grade != *query.grade) continue;
        if (query.popularity && card.popularity != *query.popularity) continue;
        bool kept = true;
        for (const CompiledFilter& filter : compiled) {
            // A numeric filter needs no code and can always use its column. Any other one needs a
            // real code, because -1 also stands in the column for card values without a position
            // and would match them.
            const bool matched = columns && filter.column < FACET_KEYS.size() && (filter.numeric || filter.code >= 0)
                                     ? column_match(data.facet_columns[filter.column], i, filter)
                                     : filter_match(data.cards[i], filter);
            if (!matched) {
                kept = false;
                break;
            }
        }
        if (kept) hits.push_back(static_cast<std::uint32_t>(i));
    }

    // 3. Sorting on integer keys, stable.
    const std::string& sorting = query.sorting;
    const auto rank = [&](std::uint32_t i) { return (*prepared)[i].name_rank; };
    // Sorts by name without comparing: each hit goes into the slot of its rank, and the empty
    // slots are skipped on the way out. With the ranks 2, 0, 1 and hits at positions 0 and 2, the
    // slots 2 and 1 are filled and the order becomes 2, 0. It works because no two cards share a
    // rank.
    if (sorting == "name") {
        std::vector<std::uint32_t> by_rank(n, std::numeric_limits<std::uint32_t>::max());
        for (const std::uint32_t i : hits) by_rank[static_cast<std::size_t>(rank(i))] = i;
        hits.clear();
        for (const std::uint32_t i : by_rank) {
            if (i != std::numeric_limits<std::uint32_t>::max()) hits.push_back(i);
        }
    } else if (sorting == "owned" || sorting == "dust" || sorting == "craft") {
        const auto amount = [&](std::uint32_t i) {
            const CardCollectionValue& v = data.values[i];
            return sorting == "owned" ? v.owned : sorting == "dust" ? v.dust : v.craft;
        };
        // (−amount, name rank) is unique per card, so the order is the stable one.
        std::vector<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> keyed;
        keyed.reserve(hits.size());
        // The negative sign makes larger amounts come first while the name rank still rises: owned
        // counts of 3 and 1 become -3 and -1.
        for (const std::uint32_t i : hits) keyed.emplace_back(-amount(i), rank(i), i);
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t at = 0; at < keyed.size(); ++at) hits[at] = std::get<2>(keyed[at]);
    } else {
        std::vector<std::tuple<double, std::int64_t, std::uint32_t>> keyed;
        keyed.reserve(hits.size());
        for (const std::uint32_t i : hits) {
            const PreparedCard& card = (*prepared)[i];
            double number = 0;
            if (sorting == "cost") {
                number = card.cost;
            } else if (sorting == "attack") {
                number = card.attack;
            } else if (sorting == "health") {
                number = card.health;
            } else if (sorting == "indexId") {
                number = card.index_id;
            } else {
                // Any other sorting is taken as the name of a card field. If no card has a
                // readable number there, all keys are infinite and the name rank alone decides.
                number = sort_key(data.cards[i], sorting);
            }
            keyed.emplace_back(number, card.name_rank, i);
        }
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t at = 0; at < keyed.size(); ++at) hits[at] = std::get<2>(keyed[at]);
    }

    // 4. The page.
    CollectionQueryResult result;
    result.dataset = dataset;
    result.matching.reserve(hits.size());
    std::int64_t dust = 0;
    std::int64_t copies = 0;
    std::int64_t unknown = 0;
    // Covers the hits of all pages, not only the one shown, because the summary speaks for the
    // whole match.
    for (const std::uint32_t i : hits) {
        result.matching.push_back(data.cards[i]);
        dust += data.values[i].dust;
        copies += data.values[i].eligible_copies;
        unknown += data.values[i].unknown_copies;
    }
    const std::int64_t size = std::max<std::int64_t>(1, query.page_size);
    const auto count = static_cast<std::int64_t>(hits.size());
    // Rounds up, so 41 cards at 20 a page give (41 + 19) / 20 = 3 pages. No hits still give one
    // empty page, which keeps the upper bound of the clamp below from falling under 0.
    result.pages = std::max<std::int64_t>(1, (count + size - 1) / size);
    // A page number beyond the end shows the last page instead of an empty one; this happens when
    // a narrower search leaves fewer pages than before.
    result.page = std::clamp<std::int64_t>(query.page, 0, result.pages - 1);
    const std::int64_t first = result.page * size;
    const std::int64_t last = std::min(count, first + size);
    for (std::int64_t i = first; i < last; ++i) result.page_cards.push_back(result.matching[static_cast<std::size_t>(i)]);

    // 5. Summary and page model.
    result.summary = summary_map(data.totals, count, dust, copies, unknown);
    if (data.presentation) {
        result.view_model = collection_page_model(*data.presentation, result.matching, result.page, size);
    } else {
        // A dataset without a presentation gets one for this query only, made with an empty
        // registry and not stored.
        const auto presentation = build_collection_presentation(data.cards, data.owned, data.values, data.importance,
                                                                data.facets, Value::map({}));
        result.view_model = collection_page_model(*presentation, result.matching, result.page, size);
    }
    return result;
}

// The snapshot cache takes the recorder, and members are initialised in the order of their
// declaration, so the recorder must stay declared before it. Datasets and usage indexes have
// separate namespaces because a usage index can outlast many datasets.
CollectionQueryEngine::CollectionQueryEngine(std::shared_ptr<runtime::DerivedResultCache> cache)
    : cache_(cache ? std::move(cache) : std::make_shared<runtime::DerivedResultCache>()),
      recorder_(std::make_shared<runtime::PerformanceRecorder>()),
      sources_(std::make_unique<runtime::SnapshotCache>(recorder_)) {
    datasets_ = cache_->make_namespace("collection.dataset", 1);
    usage_ = cache_->make_namespace("collection.usage", 1);
}

// Defined here because destroying the member held by unique_ptr needs the complete type of
// SnapshotCache.
CollectionQueryEngine::~CollectionQueryEngine() = default;

// This and the next two getters take the same mutex as calculate(), so they wait for a running
// calculation and see its counts complete.
std::int64_t CollectionQueryEngine::dataset_builds() const {
    std::lock_guard lock(mutex_);
    return dataset_builds_;
}

std::int64_t CollectionQueryEngine::usage_builds() const {
    std::lock_guard lock(mutex_);
    return usage_builds_;
}

std::int64_t CollectionQueryEngine::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

CollectionQueryResult CollectionQueryEngine::calculate(const Value& registry, const Value& shipped_cards,
                                                       const Value& display_cards, const Value& account_payload,
                                                       Value::Items scope, const CollectionQuery& query,
                                                       std::optional<std::filesystem::path> art_dir,
                                                       std::shared_ptr<const CardMetadataSnapshot> metadata) {
    // Held for the whole call, build and query included. Two callers that need the same new
    // dataset therefore build it once, and the second finds it in the cache.
    std::lock_guard lock(mutex_);
    DatasetPtr dataset;
    {
        // The inner block ends this measurement before the query starts, so the two times do not
        // overlap.
        const auto prepare_timer = recorder_->measure("collection.prepare");
        // 1-2. The generation first, then the sources' identities.
        const std::int64_t generation = cache_->generation();
        const Value registry_copy = sources_->get("registry", registry);
        const Value shipped = sources_->get("bundled", shipped_cards);
        const Value display = sources_->get("metadata", display_cards);
        const Value account = sources_->get("account", account_payload);
        // The scope and the version counters of all sources stand for the content here, so the key
        // stays small however large the catalogs are. It must be made after the four get() calls,
        // because they settle the versions.
        const Value key = Value::tuple({Value::tuple(scope), version_pairs(sources_->versions())});
        // 3. The cached dataset.
        if (const auto hit = datasets_->read(key, generation)) dataset = hit->value().object_as<CollectionDataset>();
        recorder_->cache("collection.dataset", dataset != nullptr);
        if (!dataset) {
            // 4. A build; nothing is written when it throws.
            dataset = build(key, scope, registry_copy, shipped, display, account, art_dir, metadata.get(), generation);
            datasets_->write(key, Value::of(dataset), generation);
            ++dataset_builds_;
        }
    }
    // 5. The query.
    const auto query_timer = recorder_->measure("collection.query");
    CollectionQueryResult result = query_collection(dataset, query);
    // Reached only when the query did not throw, so failed calls are not counted; the build
    // counter above works the same way.
    ++queries_;
    recorder_->size("collection.cards", static_cast<std::int64_t>(dataset->cards.size()));
    recorder_->size("collection.matches", static_cast<std::int64_t>(result.matching.size()));
    recorder_->size("collection.page", static_cast<std::int64_t>(result.page_cards.size()));
    return result;
}

// Called by calculate() with the mutex held, which the caches, the source versions and the usage
// counter need. An exception leaves no dataset in the cache, though a usage index finished before
// it stays there and can be used by the next attempt.
DatasetPtr CollectionQueryEngine::build(const Value& key, const Value::Items& scope, const Value& registry,
                                        const Value& shipped, const Value& display, const Value& account,
                                        const std::optional<std::filesystem::path>& art_dir,
                                        const CardMetadataSnapshot* metadata, std::int64_t generation) {
    // Both catalogs are checked first, as the code below reads them as maps.
    require_metadata_mapping(shipped);
    require_metadata_mapping(display);

    // 4.1 The dbf index: the snapshot's prepared one when it was made from these very catalogs.
    std::shared_ptr<const DbfCardIndex> dbf_index;
    if (metadata != nullptr && metadata->collection_by_dbf && metadata->bundled.same(shipped) && metadata->public_ &&
        metadata->public_->cards.same(display)) {
        dbf_index = metadata->collection_by_dbf;
    } else {
        dbf_index = std::make_shared<const DbfCardIndex>(dbf_id_map(shipped, display));
    }

    // 4.2-4.3 Owned copies and the collection cards.
    const auto evidence = aggregate_owned_copies(account, dbf_index, OwnershipIdentity::Text);
    std::vector<std::string> owned_ids;
    if (evidence->by_card.is_map()) {
        for (const auto& entry : evidence->by_card.as_map()) owned_ids.push_back(entry.first);
    }
    const Value cards = build_collection_cards(registry, shipped, display, owned_ids);

    // 4.4 The usage index, kept apart from the owned collection.
    const Value usage_key = version_pairs(sources_->versions(), {"bundled", "metadata", "registry"});
    UsageIndexPtr usage;
    if (const auto hit = usage_->read(usage_key, generation)) usage = hit->value().object_as<PublishedCardUsageIndex>();
    recorder_->cache("collection.usage", usage != nullptr);
    if (!usage) {
        std::vector<Value::Entry> overlay(shipped.as_map().begin(), shipped.as_map().end());
        overlay.insert(overlay.end(), display.as_map().begin(), display.as_map().end());
        usage = build_usage_index(registry, Value::map(std::move(overlay)));
        usage_->write(usage_key, Value::of(usage), generation);
        ++usage_builds_;
    }

    // 4.5 Popularity categories and importance.
    const Value categories = popularity_categories(registry, cards.items());
    std::vector<Value::Entry> importance;
    importance.reserve(cards.size());
    for (const Value& card : cards.items()) {
        const Value grade = card_usage_grade(card, *usage);
        std::vector<Value::Entry> entries(grade.as_map().begin(), grade.as_map().end());
        const std::string id = plain(card["id"]);
        const Value* category = categories.find(id);
        // A card without a category gets null here, which prepare_cards() turns into popularity 0.
        entries.emplace_back("popularity_category", category != nullptr ? *category : Value());
        importance.emplace_back(id, Value::map(std::move(entries)));
    }

    // 4.6 and 4.9 Values, facets, presentation, totals, by_id and search texts.
    auto dataset = assemble(key, Value::list(scope), cards.items(), evidence->by_card, Value::map(std::move(importance)),
                            evidence, registry, account, true);

    // 4.7 Artworks.
    if (art_dir) {
        std::error_code error;
        // The forms with an error code do not throw, so a missing or unreadable directory only
        // leaves the dataset without artworks.
        std::filesystem::directory_iterator it(*art_dir, error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const std::filesystem::path& path = it->path();
            // The extension is compared exactly, so "a.PNG" is passed over. Only the file name is
            // kept, without the directory.
            if (path.extension() == ".png") dataset->artworks.insert(path.filename().string());
        }
        // A listing that broke off half-way is thrown away, so the set is either complete or
        // empty.
        if (error) dataset->artworks.clear();
    }

    // 4.8 Whether card metadata must be fetched.
    bool needs = has_unmapped_cards(account, shipped, display, *dbf_index, evidence);
    if (!needs) {
        for (const std::string& id : owned_ids) {
            const Value* row = display.find(id);
            // An owned card also needs metadata when the display catalog has no row for it or the
            // row has no rarity, as the dust values and the playable limit depend on the rarity.
            // One such card is enough to decide.
            if (row == nullptr || is_empty_value((*row)["rarity"])) {
                needs = true;
                break;
            }
        }
    }
    dataset->needs_metadata = needs;
    return dataset;
}

}  // namespace lorvane::cards
