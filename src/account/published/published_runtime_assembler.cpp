/*
 * Turns raw statistics and classifier publications into the members of a runtime registry.
 * from_stats reduces the statistics' archetype rows to uniform maps once, then derives names,
 * automatic marks and the display classifier from them. with_classifier starts from the names and
 * marks already in a registry, overlays one classifier edition and its grouping links, and
 * replaces the display classifier as a whole. assemble runs both in that order and insists that
 * the editions match. Inputs are not modified: each step answers a new map, so a step that throws
 * leaves the caller's registry as it was.
 */
#include "account/published/published_runtime_assembler.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "publications/archetype_labels.h"

namespace lorvane::account {
namespace {

using Entries = std::vector<Value::Entry>;

const Value EMPTY_MAP = Value::map(Entries{});

// The value as text, null as empty text.
std::string assembler_text_of(const Value& value) { return value.is_null() ? std::string() : text_form(value); }

// An integer member: missing, null or unreadable reads as the fallback.
std::int64_t int_or(const Value& value, std::int64_t fallback = 0) { return read_int(value).value_or(fallback); }

// The first of two members that is not empty, as an integer (missing = 0).
std::int64_t first_int(const Value& map, std::string_view key, std::string_view fallback_key) {
    // A first member that is present but unreadable gives 0 and does not fall back; only an empty
    // or missing one does, as in {universe_id: null, card_universe_version: 7}, which gives 7.
    const Value* found = map.find(key);
    return int_or(is_empty_value(found) ? map[fallback_key] : *found);
}

std::int64_t registry_universe(const Value& registry) {
    return first_int(registry, "universe_id", "card_universe_version");
}

bool is_validated(const Value& registry) { return registry.is_map() && registry["validated"] == Value(true); }

const Value::Items& items_of(const Value& value) {
    // A static empty list, so that the returned reference stays valid when the value is no
    // sequence; callers can loop without checking first.
    static const Value::Items none;
    return value.is_sequence() ? value.items() : none;
}

// A member that must be there; a missing one (or a holder that is no map) is a
// MissingKeyError naming the field.
const Value& required_member(const Value& holder, std::string_view key) {
    // Only absence is refused: a member that is present with a null value passes.
    const Value* found = holder.is_map() ? holder.find(key) : nullptr;
    if (found == nullptr) throw MissingKeyError(std::string(key));
    return *found;
}

// An insertion-ordered map under construction.
template <class T>
class Ordered {
public:
    // Inserts a default T for a new key. Growing items_ can move its elements, so a reference from
    // here or a pointer from find holds only until the next new key or erase on the same map.
    T& operator[](const std::string& key) {
        const auto [at, added] = index_.try_emplace(key, items_.size());
        if (added) items_.emplace_back(key, T{});
        return items_[at->second].second;
    }
    [[nodiscard]] T* find(const std::string& key) {
        const auto at = index_.find(key);
        return at == index_.end() ? nullptr : &items_[at->second].second;
    }
    void erase(const std::string& key) {
        const auto at = index_.find(key);
        if (at == index_.end()) return;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at->second));
        // Removing an element shifts the ones after it, so the stored positions are rebuilt: after
        // erasing b from a, b, c, the position of c goes from 2 to 1.
        index_.clear();
        for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
    }
    [[nodiscard]] const std::vector<std::pair<std::string, T>>& items() const noexcept { return items_; }

private:
    std::vector<std::pair<std::string, T>> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

using IdMap = Ordered<Value>;             // archetype id text → value
using ClassMaps = Ordered<IdMap>;         // class key → IdMap

Value to_value(const IdMap& map) {
    Entries entries;
    entries.reserve(map.items().size());
    for (const auto& [key, value] : map.items()) entries.emplace_back(key, value);
    return Value::map(std::move(entries));
}

Value to_value(const ClassMaps& maps) {
    Entries entries;
    entries.reserve(maps.items().size());
    for (const auto& [key, map] : maps.items()) entries.emplace_back(key, to_value(map));
    return Value::map(std::move(entries));
}

// A stored class → (id → value) map; members that are not maps count as empty.
ClassMaps class_maps_of(const Value& value) {
    ClassMaps maps;
    if (!value.is_map()) return maps;
    for (const auto& [class_key, inner] : value.as_map()) {
        // The class entry is made before the check, so a class with a malformed inner value stays
        // in the map, empty.
        IdMap& map = maps[class_key];
        if (!inner.is_map()) continue;
        for (const auto& [id, item] : inner.as_map()) map[id] = item;
    }
    return maps;
}

// The ids whose names across all classes are exactly one distinct value.
Value flat_names(const ClassMaps& by_class) {
    Ordered<std::vector<Value>> candidates;
    for (const auto& [class_key, names] : by_class.items()) {
        for (const auto& [id, name] : names.items()) {
            std::vector<Value>& seen = candidates[id];
            if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
        }
    }
    Entries flat;
    for (const auto& [id, names] : candidates.items()) {
        // Id 12 named "Ramp" in two classes has one distinct name and is kept; "Ramp" in one and
        // "Aggro" in the other make two, and 12 is left out because the id alone cannot tell which
        // is meant.
        if (names.size() == 1) flat.emplace_back(id, names.front());
    }
    return Value::map(std::move(flat));
}

// The registry with members changed: existing ones keep their place, new ones
// follow in the order given.
Value with_members(const Value& registry, Entries changes) {
    // Changes are appended even when the key already exists, so this depends on Value::map letting
    // the later entry win. as_map needs a map, which both callers have checked through
    // is_validated.
    Entries entries = registry.as_map().entries();
    entries.reserve(entries.size() + changes.size());
    for (auto& change : changes) entries.push_back(std::move(change));
    return Value::map(std::move(entries));
}

// The decoded mask, or nothing when it does not decode for the width.
std::optional<std::string> leader_mask(std::string_view captain, std::int64_t width) {
    try {
        // Turning the ValueError into an absent value makes one bad captain cost its own row and
        // not the whole publication. A width of 0 or less makes each mask fail.
        return PublishedRuntimeAssembler::mask_b64_to_bits(captain, width);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

struct Leader {
    std::int64_t archetype_id = 0;
    std::string class_name;
    std::string deck_mask;
};

struct ColdSeed {
    std::int64_t cold_id = 0;
    std::string class_name;
    std::string name;
    std::string deck_mask;
};

using GroupKey = std::tuple<std::string, std::string, std::int64_t>;  // class, kind, id
using GroupTargets = std::map<GroupKey, Value>;

// targets is null on the statistics path, which reads no grouping. Leaders look up kind "real" and
// seeds kind "cold", so a grouping link whose child has another kind adds no target to either.
Value leader_value(const Leader& leader, const GroupTargets* targets) {
    Entries entries{
        {"archetype_id", leader.archetype_id},
        {"class_name", leader.class_name},
        {"deck_mask", leader.deck_mask},
    };
    if (targets != nullptr) {
        const auto found = targets->find(GroupKey{leader.class_name, "real", leader.archetype_id});
        if (found != targets->end()) entries.emplace_back("publication_target", found->second);
    }
    return Value::map(std::move(entries));
}

Value seed_value(const ColdSeed& seed, const GroupTargets* targets) {
    Entries entries{
        {"seed_id", seed.class_name + ":" + std::to_string(seed.cold_id)},
        {"cold_id", seed.cold_id},
        {"class_name", seed.class_name},
        {"name", seed.name},
        {"deck_mask", seed.deck_mask},
        {"notes", COLD_SEED_NOTES},
    };
    if (targets != nullptr) {
        const auto found = targets->find(GroupKey{seed.class_name, "cold", seed.cold_id});
        if (found != targets->end()) entries.emplace_back("publication_target", found->second);
    }
    return Value::map(std::move(entries));
}

// The thresholds keep these defaults when built from statistics; with_classifier replaces them
// with values from the edition's config where those are readable.
struct DisplayClassifier {
    std::int64_t version = 0;
    std::int64_t mask_bits = 0;
    std::int64_t min_common_bits = DEFAULT_MIN_COMMON_BITS;
    std::int64_t max_observed_mismatches = DEFAULT_MAX_OBSERVED_MISMATCHES;
    std::int64_t min_observed_cards = DEFAULT_MIN_OBSERVED_CARDS;
    std::vector<Leader> leaders;
    std::vector<ColdSeed> seeds;
};

Value display_value(const DisplayClassifier& display, const GroupTargets* targets = nullptr) {
    Value::Items leaders;
    leaders.reserve(display.leaders.size());
    for (const Leader& leader : display.leaders) leaders.push_back(leader_value(leader, targets));
    Value::Items seeds;
    seeds.reserve(display.seeds.size());
    for (const ColdSeed& seed : display.seeds) seeds.push_back(seed_value(seed, targets));
    return Value::map({
        {"classifier_version", display.version},
        {"mask_bits", display.mask_bits},
        {"min_common_bits", display.min_common_bits},
        {"max_observed_mismatches", display.max_observed_mismatches},
        {"min_observed_cards", display.min_observed_cards},
        {"leaders", Value::list(std::move(leaders))},
        {"members", Value::list({})},
        {"provisional_seeds", Value::list(std::move(seeds))},
    });
}

bool listed(const Value& ids, std::int64_t id) {
    for (const Value& item : items_of(ids)) {
        if (read_int(item) == id) return true;
    }
    return false;
}

// Expects the rows stats_archetypes built: their members are read with as_string and as_int, with
// no form checks here.
DisplayClassifier display_from_rows(const Value& statistics, const Value& rows, std::int64_t mask_bits) {
    DisplayClassifier display;
    display.version = int_or(statistics["classifier_version"]);
    display.mask_bits = mask_bits;
    const Value& budgets = statistics["candidate_budget"]["classes"];
    for (const Value& row : rows.items()) {
        const std::string& class_name = row["class"].as_string();
        const std::int64_t id = row["id"].as_int();
        const bool cold = row["source"].as_string() == "cold";
        // A class without a budget entry is not restricted. One with an entry admits just the
        // listed ids: active_ids [4, 9] drops active row 7, and a missing cold_ids list drops all
        // cold rows of the class.
        if (const Value* budget = budgets.is_map() ? budgets.find(class_name) : nullptr) {
            if (!listed((*budget)[cold ? "cold_ids" : "active_ids"], id)) continue;
        }
        const std::string& captain = row["captain"].as_string();
        if (captain.empty()) continue;
        std::optional<std::string> mask = leader_mask(captain, mask_bits);
        if (!mask) continue;
        if (cold) {
            display.seeds.push_back({id, class_name, row["name"].as_string(), std::move(*mask)});
        } else {
            display.leaders.push_back({id, class_name, std::move(*mask)});
        }
    }
    return display;
}

PublishedRuntimeAssembler::ArchetypeNames names_from_rows(const Value& rows) {
    ClassMaps by_class;
    for (const Value& row : rows.items()) {
        // Cold rows are left out so that cold id 5 cannot give its name to real archetype 5.
        if (row["source"].as_string() == "cold") continue;
        by_class[row["class"].as_string()][std::to_string(row["id"].as_int())] = row["name"];
    }
    // Every name a row gave counts, also one a later row of the same class replaced.
    Ordered<std::vector<Value>> candidates;
    for (const Value& row : rows.items()) {
        if (row["source"].as_string() == "cold") continue;
        std::vector<Value>& seen = candidates[std::to_string(row["id"].as_int())];
        if (std::find(seen.begin(), seen.end(), row["name"]) == seen.end()) seen.push_back(row["name"]);
    }
    Entries flat;
    for (const auto& [id, names] : candidates.items()) {
        // Rows giving id 5 the names X and then Y in one class leave Y in by_class, but 5 is
        // missing from the flat map. flat_names could not see this, as it works on the maps after
        // replacement.
        if (names.size() == 1) flat.emplace_back(id, names.front());
    }
    return {Value::map(std::move(flat)), to_value(by_class)};
}

// One grouping link: a child, the archetype it is shown as, and the public name.
struct Link {
    // Both pointers refer into the classifier's grouping, so a Link must not outlive that Value.
    const Value* child;
    const Value* target;
    Value public_name;
};

std::vector<Link> display_links(const Value& grouping) {
    std::vector<Link> links;
    for (const Value& link : items_of(grouping["links"])) {
        if (!link.is_map()) continue;
        const Value& child = required_member(link, "child");
        const Value* root = link.find("public_root");
        // parent is required only when public_root is empty. Child 12 with parent 10 and
        // public_root 3 is shown as 3; without public_root it is shown as 10.
        const Value& target = is_empty_value(root) ? required_member(link, "parent") : *root;
        links.push_back({&child, &target, link["public_name"]});
    }
    // Aliases follow the links, so where both name the same child the alias is applied last and
    // wins.
    for (const Value& alias : items_of(grouping["matching_aliases"])) {
        if (!alias.is_map()) continue;
        const Value& source = required_member(alias, "source");
        const Value& root = required_member(alias, "public_root");
        links.push_back({&source, &root, alias["public_name"]});
    }
    return links;
}

}  // namespace

std::string PublishedRuntimeAssembler::class_key(const Value& value) {
    std::string key = upper_case(assembler_text_of(value));
    // Only the space character is removed: "Wood Elf" becomes WOODELF. Null gives an empty key,
    // which the loops over rows and classes skip.
    std::erase(key, ' ');
    return key;
}

std::string PublishedRuntimeAssembler::mask_b64_to_bits(std::string_view text, std::int64_t width) {
    const std::string bytes = base64_decode(text);
    // Rounds the width up to whole bytes without adding to it first, so a huge width cannot
    // overflow. Width 10 admits 1 + 1 = 2 bytes; fewer bytes are accepted and leave the remaining
    // bits '0'.
    if (width <= 0 || bytes.size() > static_cast<std::uint64_t>(width / 8 + (width % 8 != 0 ? 1 : 0))) {
        throw ValueError(std::string(MASK_INCOMPATIBLE));
    }
    std::string bits(static_cast<std::size_t>(width), '0');
    for (std::size_t byte = 0; byte < bytes.size(); ++byte) {
        const auto value = static_cast<unsigned char>(bytes[byte]);
        for (int bit = 0; bit < 8; ++bit) {
            if ((value & (1U << bit)) == 0) continue;
            // Bits count from the lowest in each byte: a first byte of 5 sets positions 0 and 2.
            // With width 10 the second byte may use positions 8 and 9; a set bit at 10 is refused,
            // so padding bits have to be zero.
            const std::uint64_t position = byte * 8 + static_cast<std::uint64_t>(bit);
            if (position >= static_cast<std::uint64_t>(width)) throw ValueError(std::string(MASK_INCOMPATIBLE));
            bits[position] = '1';
        }
    }
    return bits;
}

Value PublishedRuntimeAssembler::stats_archetypes(const Value& statistics) {
    std::set<std::tuple<std::string, std::string, std::int64_t>> marks;
    for (const Value& item : items_of(statistics["automatic_archetypes"])) {
        // Marks are (class, source, id) triples; a malformed one is passed over and the rest still
        // count.
        if (!item.is_sequence() || item.size() != 3) continue;
        const std::optional<std::int64_t> id = read_int(item.at(2));
        if (!id) continue;
        marks.emplace(text_form(item.at(0)), text_form(item.at(1)), *id);
    }

    Value::Items rows;
    for (const Value& item : items_of(statistics["archetypes"])) {
        // A row is read by position: index, class, id, name, population, source, provisional,
        // captain. Short rows, unreadable numbers, negative indexes, ids below 1 and empty classes
        // are passed over without an error, so the result can be shorter than the input, and "i",
        // not the place in the list, carries the row's index.
        if (!item.is_sequence() || item.size() < 8) continue;
        const std::optional<std::int64_t> index = read_int(item.at(0));
        const std::optional<std::int64_t> id = read_int(item.at(2));
        const std::optional<std::int64_t> population = read_int(item.at(4));
        if (!index || !id || !population) continue;
        std::string klass = class_key(item.at(1));
        if (*index < 0 || *id <= 0 || klass.empty()) continue;

        const std::string raw_name(trim(assembler_text_of(item.at(3))));
        std::string source = assembler_text_of(item.at(5));
        // Filled in before the mark lookup, so a row without a source matches marks filed under
        // "active".
        if (source.empty()) source = "active";
        // Judged on the trimmed raw name, before display_name or a fallback such as "Archetype
        // #12" can replace it.
        const bool automatic = publications::automatic_name(raw_name) || marks.contains({klass, source, *id});
        std::string name = publications::display_name(raw_name, klass, Value(*id), source);
        if (name.empty()) name = "Archetype #" + std::to_string(*id);
        rows.push_back(Value::map({
            {"i", *index},
            {"class", std::move(klass)},
            {"id", *id},
            {"name", std::move(name)},
            {"population", *population},
            {"source", std::move(source)},
            {"provisional", !is_empty_value(item.at(6))},
            {"captain", assembler_text_of(item.at(7))},
            {"name_status", automatic ? "automatic" : "named"},
        }));
    }
    return Value::list(std::move(rows));
}

PublishedRuntimeAssembler::ArchetypeNames PublishedRuntimeAssembler::names_from_stats(const Value& statistics) {
    return names_from_rows(stats_archetypes(statistics));
}

Value PublishedRuntimeAssembler::classifier_display_from_stats(const Value& statistics, std::int64_t mask_bits) {
    return display_value(display_from_rows(statistics, stats_archetypes(statistics), mask_bits));
}

Value PublishedRuntimeAssembler::from_stats(const Value& card_registry, const Value& statistics) {
    if (!is_validated(card_registry)) throw ValueError(std::string(VALIDATED_CARD_REGISTRY_REQUIRED));
    // A value that is no map reads as schema 0 and is refused with the same error as an unknown
    // schema.
    const std::int64_t schema = statistics.is_map() ? int_or(statistics["schema_version"]) : 0;
    if (schema != 2 && schema != 3) throw ValueError(std::string(UNSUPPORTED_DIRECT_STATS));

    const std::int64_t stats_version = int_or(statistics["version"]);
    const std::int64_t classifier_version = int_or(statistics["classifier_version"]);
    const std::int64_t universe = int_or(statistics["universe_id"]);
    const std::int64_t card_universe = registry_universe(card_registry);
    if (stats_version < 1 || classifier_version < 1) throw ValueError(std::string(STATS_CLASSIFIER_VERSION_INVALID));
    // The lower bound keeps two missing ids, which both read as 0, from passing as a match.
    if (universe < 1 || universe != card_universe) {
        throw ValueError(std::string(STATS_UNIVERSE_PREFIX) + std::to_string(universe) +
                         std::string(STATS_UNIVERSE_MIDDLE) + std::to_string(card_universe));
    }

    const Value rows = stats_archetypes(statistics);
    ArchetypeNames names = names_from_rows(rows);
    ClassMaps automatic;
    for (const Value& row : rows.items()) {
        if (row["source"].as_string() != "active" || row["name_status"].as_string() != "automatic") continue;
        automatic[row["class"].as_string()][std::to_string(row["id"].as_int())] = true;
    }
    // mask_bits comes from the card registry, not the statistics; if it is missing the width is 0,
    // no captain decodes, and the display has no leaders or seeds.
    const Value display = display_value(display_from_rows(statistics, rows, int_or(card_registry["mask_bits"])));
    const Value* anchors = statistics.find("deck_anchors");

    // For universe 3, statistics 12 and classifier 5 the publication_id is
    // direct:u3:stats12:classifier5. The statistics version is stored twice; with_classifier later
    // reads direct_stats_version, else data_version, to rebuild that id.
    return with_members(card_registry, {
        {"data_version", stats_version},
        {"publication_id", "direct:u" + std::to_string(universe) + ":stats" + std::to_string(stats_version) +
                               ":classifier" + std::to_string(classifier_version)},
        {"archetype_catalog_revision", classifier_version},
        {"classifier_display", display},
        {"archetype_names", std::move(names.names)},
        {"archetype_names_by_class", std::move(names.names_by_class)},
        {"automatic_archetypes_by_class", to_value(automatic)},
        {"direct_stats_version", stats_version},
        {"direct_classifier_version", classifier_version},
        {"deck_anchors", is_empty_value(anchors) ? EMPTY_MAP : *anchors},
    });
}

Value PublishedRuntimeAssembler::with_classifier(const Value& runtime_registry, const Value& classifier) {
    if (!is_validated(runtime_registry)) throw ValueError(std::string(VALIDATED_RUNTIME_REGISTRY_REQUIRED));
    if (!classifier.is_map() || int_or(classifier["schema_version"]) != 1) {
        throw ValueError(std::string(UNSUPPORTED_DIRECT_CLASSIFIER));
    }
    const std::int64_t universe = int_or(classifier["universe_id"]);
    const std::int64_t mask_bits = int_or(classifier["mask_bits"]);
    // The captains below are decoded with this width, so an edition of another width would yield
    // masks of a different length than the registry's mask_bits.
    if (universe != registry_universe(runtime_registry) || mask_bits != int_or(runtime_registry["mask_bits"])) {
        throw ValueError(std::string(CLASSIFIER_UNIVERSE_MISMATCH));
    }
    const std::int64_t version = int_or(classifier["version"]);
    if (version < 1) throw ValueError(std::string(CLASSIFIER_VERSION_INVALID));

    // Starting from the stored maps lets names and marks of archetypes this edition does not
    // mention survive; the display below starts empty and replaces the old one.
    ClassMaps names_by_class = class_maps_of(runtime_registry["archetype_names_by_class"]);
    ClassMaps automatic = class_maps_of(runtime_registry["automatic_archetypes_by_class"]);
    DisplayClassifier display;
    display.version = version;
    display.mask_bits = mask_bits;
    const Value& config = classifier["config"];
    display.min_common_bits = int_or(config["common_bits_threshold"], DEFAULT_MIN_COMMON_BITS);
    display.max_observed_mismatches = int_or(config["max_observed_mismatches"], DEFAULT_MAX_OBSERVED_MISMATCHES);
    display.min_observed_cards = int_or(config["min_observed_cards"], DEFAULT_MIN_OBSERVED_CARDS);

    // An id member: null reads as 0, anything unreadable as nothing.
    const auto id_of = [](const Value& object) -> std::optional<std::int64_t> {
        const Value& id = object["id"];
        return id.is_null() ? std::optional<std::int64_t>(0) : read_int(id);
    };

    const Value& classes = classifier["classes"];
    if (classes.is_map()) {
        for (const auto& [class_name, block] : classes.as_map()) {
            const std::string klass = class_key(Value(class_name));
            if (klass.empty() || !block.is_map()) continue;
            // Collected apart so that a class without a single label adds no empty entry to
            // names_by_class.
            IdMap labels;
            for (const Value& row : items_of(block["archetypes"])) {
                if (!row.is_map()) continue;
                const std::optional<std::int64_t> id = id_of(row);
                if (!id || *id <= 0) continue;
                const std::string key = std::to_string(*id);
                const std::string raw_name = assembler_text_of(row["name"]);
                const std::string label = publications::display_name(raw_name, klass, Value(*id), "active");
                if (row["name_status"] == Value("automatic") || publications::automatic_name(raw_name)) {
                    automatic[klass][key] = true;
                } else if (IdMap* marks = automatic.find(klass)) {
                    // A row with a real name clears the mark an earlier step left. find is used
                    // rather than [], which would add an empty class entry.
                    marks->erase(key);
                }
                // An empty label leaves the earlier name in place. A row without a usable captain
                // still gives its name and mark, but no leader.
                if (!label.empty()) labels[key] = label;
                const std::string captain = assembler_text_of(row["captain"]);
                if (captain.empty()) continue;
                if (std::optional<std::string> mask = leader_mask(captain, mask_bits)) {
                    display.leaders.push_back({*id, klass, std::move(*mask)});
                }
            }
            if (!labels.items().empty()) {
                IdMap& names = names_by_class[klass];
                for (const auto& [key, label] : labels.items()) names[key] = label;
            }
            for (const Value& row : items_of(block["cold_archetypes"])) {
                if (!row.is_map()) continue;
                const std::optional<std::int64_t> id = id_of(row);
                if (!id || *id <= 0) continue;
                const std::string name(trim(assembler_text_of(row["name"])));
                const std::string captain = assembler_text_of(row["captain"]);
                // Seeds need a name of their own, and unlike the rows above they add nothing to
                // names_by_class.
                if (name.empty() || captain.empty()) continue;
                if (std::optional<std::string> mask = leader_mask(captain, mask_bits)) {
                    display.seeds.push_back({*id, klass, name, std::move(*mask)});
                }
            }
        }
    }

    // Grouping; a malformed link fails the step as a whole.
    GroupTargets targets;
    // Runs after the classes so that grouping names replace the edition's own labels.
    for (const Link& link : display_links(classifier["grouping"])) {
        const std::string klass = class_key(required_member(*link.child, "class_name"));
        const std::string kind = assembler_text_of(required_member(*link.child, "kind"));
        const std::optional<std::int64_t> child_id = read_int(required_member(*link.child, "id"));
        // required_member succeeds only on a map, which is what makes link.target->as_map() below
        // valid.
        const Value& target_id = required_member(*link.target, "id");
        const bool cold = required_member(*link.target, "kind") == Value("cold");
        const std::string label =
            publications::display_name(assembler_text_of(link.public_name), klass, target_id, cold ? "cold" : "active");
        // Ids that do not read as integers name no archetype: the link matches nothing.
        const std::optional<std::int64_t> target_number = read_int(target_id);
        if (!child_id || !target_number) continue;
        Entries entries = link.target->as_map().entries();
        entries.emplace_back("name", label);
        targets[GroupKey{klass, kind, *child_id}] = Value::map(std::move(entries));
        // The public name is filed under the child's class but the target's id: child 12 shown as
        // 3 renames 3 and leaves the name of 12 as it was.
        if (!label.empty()) names_by_class[klass][std::to_string(*target_number)] = label;
    }

    Entries changes{
        {"archetype_catalog_revision", version},
        {"archetype_names", flat_names(names_by_class)},
        {"archetype_names_by_class", to_value(names_by_class)},
        {"automatic_archetypes_by_class", to_value(automatic)},
        {"classifier_display", display_value(display, &targets)},
        {"direct_classifier_version", version},
        {"catalog_3d_version", version},
    };
    // The id is rebuilt to name the new edition: with statistics 12, edition 6 turns
    // direct:u3:stats12:classifier5 into direct:u3:stats12:classifier6. A registry that carries no
    // statistics version keeps whatever publication_id it had.
    const std::int64_t stats_version = first_int(runtime_registry, "direct_stats_version", "data_version");
    if (stats_version > 0) {
        changes.emplace_back("publication_id", "direct:u" + std::to_string(universe) + ":stats" +
                                                   std::to_string(stats_version) + ":classifier" +
                                                   std::to_string(version));
    }
    return with_members(runtime_registry, std::move(changes));
}

Value PublishedRuntimeAssembler::assemble(const Value& card_registry, const Value& statistics,
                                          const std::optional<Value>& classifier) {
    Value registry = from_stats(card_registry, statistics);
    if (!classifier) return registry;
    // from_stats has already refused a statistics edition below 1, so a classifier without a
    // version, read as 0, cannot match here. with_classifier on its own makes no such comparison.
    if (int_or((*classifier)["version"]) != int_or(statistics["classifier_version"])) {
        throw ValueError(std::string(STATS_CLASSIFIER_EDITION_MISMATCH));
    }
    return with_classifier(registry, *classifier);
}

}  // namespace lorvane::account
