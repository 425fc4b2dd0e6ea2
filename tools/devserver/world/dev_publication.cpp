/*
 * Turns a generated statistics artifact into one about the world's own archetypes: the generator's
 * rows are kept, their identity and mask cells overwritten, and the result is split into
 * components. The classifier is built from the same archetypes and masks, under the
 * classifier_version that the statistics also name, so the two agree. Generated rows refer to
 * archetypes by index, so the order of the vector matters.
 */
#include "devserver/world/dev_publication.h"

#include <map>
#include <string>

#include "cards/masks/wire_mask.h"
#include "engine/support/real_meta.h"
#include "publications/stats_access.h"

namespace lorvane::devserver {

namespace {

// Used both to generate the decks and to number them within their archetype, so the two uses
// cannot drift apart.
constexpr int PUBLICATION_DECKS_PER_ARCHETYPE = 3;

// Returns a copy of the map with the given keys replaced or added. The old entries of a changed
// key are erased first, so it occurs once, and it moves to the end.
Value publication_changed(const Value& map, std::vector<Value::Entry> changes) {
    std::vector<Value::Entry> entries = map.as_map().entries();
    for (auto& change : changes) {
        std::erase_if(entries, [&](const Value::Entry& entry) { return entry.first == change.first; });
        entries.push_back(std::move(change));
    }
    return Value::map(std::move(entries));
}

}  // namespace

std::string published_mask(const DevCardPool& pool, const std::string& mask) {
    return cards::WireMaskCodec::to_base64(mask, Value(pool.mask_bits()));
}

DevPublication dev_publication(const DevCardPool& pool, const std::vector<DevArchetype>& archetypes,
                               const DevPublicationIds& ids) {
    // Asking for as many archetypes as the world has keeps the index in each generated row inside
    // the vector.
    const Value meta = test::real_meta_artifact({.archetypes = static_cast<int>(archetypes.size()),
                                                 .five_v1 = false,
                                                 .decks_per_archetype = PUBLICATION_DECKS_PER_ARCHETYPE});

    Value::Items archetype_rows;
    for (const Value& row : meta["archetypes"].items()) {
        Value::Items cells = row.items();
        const DevArchetype& archetype = archetypes[static_cast<std::size_t>(cells[0].as_int())];
        cells[1] = Value(archetype.class_name);
        cells[2] = Value(archetype.id);
        cells[3] = Value(archetype.name);
        cells[7] = Value(published_mask(pool, archetype.mask));
        archetype_rows.push_back(Value::list(std::move(cells)));
    }

    // Deck k of an archetype: its leader list, then variations with 2 and 4
    // cards changed.
    Value::Items deck_rows;
    for (const Value& row : meta["decks"].items()) {
        Value::Items cells = row.items();
        const std::int64_t deck_id = cells[0].as_int();
        const DevArchetype& archetype = archetypes[static_cast<std::size_t>(cells[1].as_int())];
        // Relies on deck ids running in groups of three per archetype: id 6 gives k = 0, the
        // leader list itself, and id 7 gives k = 1, the variation with 2 cards changed.
        const std::size_t k = static_cast<std::size_t>(deck_id % PUBLICATION_DECKS_PER_ARCHETYPE);
        const std::string mask = k == 0 ? archetype.mask : pool.mask_of(dev_variant(pool, archetype, 2 * k));
        cells[2] = Value(published_mask(pool, mask));
        deck_rows.push_back(Value::list(std::move(cells)));
    }

    DevPublication out;
    out.native = publication_changed(meta, {{"version", ids.stats_version},
                                            {"universe_id", ids.universe_id},
                                            {"classifier_version", ids.classifier_version},
                                            {"archetypes", Value::list(std::move(archetype_rows))},
                                            {"decks", Value::list(std::move(deck_rows))}});
    // Split only after the rows are replaced, so the components carry the world's archetypes and
    // masks too.
    out.components = publications::split_stats_components(out.native);

    std::map<std::string, Value::Items> by_class;
    std::vector<std::string> class_order;
    for (const DevArchetype& archetype : archetypes) {
        // by_class sorts its keys, so the order of first appearance is kept separately. The check
        // must come before operator[] below, which creates the key.
        if (!by_class.contains(archetype.class_name)) class_order.push_back(archetype.class_name);
        by_class[archetype.class_name].push_back(Value::map({
            {"id", archetype.id},
            {"name", archetype.name},
            {"name_status", "named"},
            {"captain", published_mask(pool, archetype.mask)},
        }));
    }
    std::vector<Value::Entry> classes;
    for (const std::string& class_name : class_order) {
        classes.emplace_back(class_name, Value::map({{"archetypes", Value::list(std::move(by_class[class_name]))},
                                                     {"cold_archetypes", Value::list({})}}));
    }
    out.classifier = Value::map({
        {"schema_version", 1},
        {"version", ids.classifier_version},
        {"universe_id", ids.universe_id},
        {"mask_bits", pool.mask_bits()},
        {"config", Value::map({{"common_bits_threshold", 20},
                               {"max_observed_mismatches", 3},
                               {"min_observed_cards", 3}})},
        {"classes", Value::map(std::move(classes))},
    });
    return out;
}

}  // namespace lorvane::devserver
