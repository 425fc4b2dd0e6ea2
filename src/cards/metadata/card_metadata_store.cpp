/*
 * Turns each requested change into a complete next State, builds a snapshot from it and lets the
 * version registry fix the moment at which both become current. Commits, replacements and
 * clearings take the reentrant lock, check whether anything would change and return the current
 * snapshot if not; otherwise they end in publish(). Layers hold decoded sources, overrides lie
 * over them, and the native map gathers ids from commit to commit until it is replaced whole.
 */
#include "cards/metadata/card_metadata_store.h"

#include <utility>

#include "base/error.h"
#include "base/uuid.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::cards {
namespace {

// Decoding an empty list, instead of leaving the slots null, gives each slot a real layer, so
// later code can dereference the current layers without a check.
MetadataLayers empty_layers() {
    MetadataLayers layers;
    for (std::size_t i = 0; i < layers.size(); ++i) layers[i] = decode_metadata_layer(SOURCE_ORDER[i], Value::list({}));
    return layers;
}

// Pointers are compared first because unchanged layers are usually handed back as the same
// objects; only a slot with a different object costs a comparison of contents.
bool same_layers(const MetadataLayers& a, const MetadataLayers& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !(*a[i] == *b[i])) return false;
    }
    return true;
}

}  // namespace

// The order of the members matters: profile_ and owner_id_ are declared before versions_ and key_,
// because a private registry is made from profile_ and the registration needs both owner_id_ and
// versions_.
CardMetadataStateStore::CardMetadataStateStore(std::string profile,
                                               std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : profile_(std::move(profile)),
      owner_id_(uuid4()),
      versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>(profile_)),
      key_(versions_->register_dataset(std::string(METADATA_DATASET), owner_id_)) {
    state_.layers = empty_layers();
    state_.native_by_id = Value::map({});
    state_.native_sources = Value::map({});
    current_.install(build_metadata_snapshot(
        {.profile = profile_, .layers = state_.layers, .native_by_id = state_.native_by_id,
         .native_sources = state_.native_sources, .overrides = {}},
        nullptr));
}

runtime::SourceReader CardMetadataStateStore::lease_reader() const { return runtime::lease_reader(current_); }

std::shared_ptr<const CardMetadataSnapshot> CardMetadataStateStore::publish(State next) {
    const std::shared_ptr<const CardMetadataSnapshot> previous = current_.load();
    // The fields are copied, not moved, because `next` must still be whole when the apply step
    // moves it into state_.
    std::shared_ptr<CardMetadataSnapshot> prepared = build_metadata_snapshot(
        {.profile = profile_, .layers = next.layers, .native_by_id = next.native_by_id,
         .native_sources = next.native_sources, .overrides = next.overrides},
        previous.get());
    // Nothing in the apply step can throw: it only moves what is prepared.
    (void)versions_->publish({key_}, [&](const std::vector<runtime::DatasetStamp>& stamps) {
        // One key is published, so front() is its stamp. The revision is written before install()
        // because readers load the snapshot without a lock and must not see it unstamped.
        prepared->revision = stamps.front().revision();
        state_ = std::move(next);
        current_.install(prepared);
    });
    return prepared;
}

MetadataChanged CardMetadataStateStore::transition(const MetadataLayers& layers, const std::vector<std::string>& clear) {
    if (!in_source_order(layers)) throw ValueError(std::string(EXPECTED_LAYERS_IN_SOURCE_ORDER));
    std::lock_guard guard(lock_);
    const std::shared_ptr<const CardMetadataSnapshot> previous = current_.load();
    // Overrides are cleared in a copy, so the comparison below can tell whether that had any
    // effect; a name that was not set leaves the copy equal.
    MetadataOverrides overrides = state_.overrides;
    for (const std::string& name : clear) (void)overrides.clear(name);
    if (!state_.native_dirty && overrides == state_.overrides && same_layers(layers, state_.layers)) {
        return MetadataChanged{.previous = previous, .current = previous, .changed = false};
    }

    // The current entries first; the layers' dbf ids replace them in place
    // or follow, later layers winning.
    std::size_t entered = 0;
    // Counting starts at 1 because the related layer in slot 0 adds no ids to the native map. The
    // sum is only an upper bound for the reservation: an id found in two layers counts twice.
    for (std::size_t i = 1; i < layers.size(); ++i) entered += layers[i]->valid_dbfs.size();
    std::vector<Value::Entry> native;
    std::vector<Value::Entry> sources;
    native.reserve(state_.native_by_id.size() + entered);
    sources.reserve(state_.native_sources.size() + entered);
    native.insert(native.end(), state_.native_by_id.as_map().begin(), state_.native_by_id.as_map().end());
    sources.insert(sources.end(), state_.native_sources.as_map().begin(), state_.native_sources.as_map().end());
    // With current entries A=1, B=2, a slot 1 layer giving A=5, C=3 and a slot 3 layer giving C=4,
    // the list is A=1, B=2, A=5, C=3, C=4 and the map becomes A=5, B=2, C=4. Both lists get the
    // same ids in the same order, so the winning value and the winning source come from the same
    // layer.
    for (std::size_t i = 1; i < layers.size(); ++i) {
        for (const auto& [id, dbf] : layers[i]->valid_dbfs.as_map()) {
            native.emplace_back(id, dbf);
            sources.emplace_back(id, layers[i]->source);
        }
    }
    auto current = publish(State{.layers = layers,
                                 .native_by_id = Value::map(std::move(native)),
                                 .native_sources = Value::map(std::move(sources)),
                                 .overrides = std::move(overrides),
                                 .native_dirty = false});
    return MetadataChanged{.previous = previous, .current = std::move(current), .changed = true};
}

std::shared_ptr<const CardMetadataSnapshot> CardMetadataStateStore::commit(const MetadataLayers& layers,
                                                                           const std::vector<std::string>& clear) {
    return transition(layers, clear).current;
}

std::shared_ptr<const CardMetadataSnapshot> CardMetadataStateStore::replace_view(std::string_view name,
                                                                                 const Value& rows) {
    const bool bundled = name == "bundled";
    if (name != "deck" && name != "public" && !bundled) throw ValueError(std::string(UNKNOWN_METADATA_VIEW));
    require_metadata_mapping(rows);
    std::lock_guard guard(lock_);
    const std::shared_ptr<const CardMetadataSnapshot> current = current_.load();
    if (bundled) {
        const std::shared_ptr<const MetadataLayer>& before = state_.layers[1];
        if (rows == before->cards) return current;
        std::vector<Value> list;
        list.reserve(rows.size());
        // The map's keys are dropped here; the decoder builds the new card map from the rows
        // alone.
        for (const auto& entry : rows.as_map()) list.push_back(entry.second);
        const auto decoded = decode_metadata_layer("bundled", Value::map({{"cards", Value::list(std::move(list))}}),
                                                   before->origin);
        MetadataLayers layers = state_.layers;
        // Heroes are carried over from `before` because the document decoded above held only
        // cards.
        layers[1] = make_metadata_layer({.source = decoded->source,
                                         .origin = decoded->origin,
                                         .cards = decoded->cards,
                                         .valid_dbfs = decoded->valid_dbfs,
                                         .heroes = before->heroes,
                                         .list_format = decoded->list_format,
                                         .deck_cards = decoded->deck_cards,
                                         .remote_url = decoded->remote_url});
        return commit(layers);
    }
    const bool deck = name == "deck";
    // The published view is compared, not the override, so rows that match what is already shown
    // set no new override.
    if (rows == current->view(name)->cards) return current;
    auto layer = make_metadata_layer({.source = std::string(deck ? MANUAL_DECK_SOURCE : MANUAL_PUBLIC_SOURCE),
                                      .cards = rows,
                                      .list_format = true});
    // The copy keeps native_dirty, so a manual native map still waits for the next transition()
    // after a view is replaced.
    State next = state_;
    (deck ? next.overrides.deck : next.overrides.public_) = std::move(layer);
    return publish(std::move(next));
}

std::shared_ptr<const CardMetadataSnapshot> CardMetadataStateStore::replace_heroes(const Value& heroes) {
    require_metadata_mapping(heroes);
    std::lock_guard guard(lock_);
    const std::shared_ptr<const CardMetadataSnapshot> current = current_.load();
    if (heroes == current->heroes) return current;
    State next = state_;
    next.overrides.heroes = heroes;
    return publish(std::move(next));
}

std::shared_ptr<const CardMetadataSnapshot> CardMetadataStateStore::replace_native(const Value& native_by_id) {
    require_metadata_mapping(native_by_id);
    std::lock_guard guard(lock_);
    const std::shared_ptr<const CardMetadataSnapshot> current = current_.load();
    if (native_by_id == current->native_by_id) return current;
    std::vector<Value::Entry> sources;
    sources.reserve(native_by_id.size());
    // Both native maps are rebuilt from the same keys, so ids gathered from earlier layers
    // disappear from both.
    for (const auto& entry : native_by_id.as_map()) sources.emplace_back(entry.first, MANUAL_NATIVE_SOURCE);
    State next = state_;
    next.native_by_id = native_by_id;
    next.native_sources = Value::map(std::move(sources));
    next.native_dirty = true;
    return publish(std::move(next));
}

std::shared_ptr<const CardMetadataSnapshot> CardMetadataStateStore::clear_views(const std::vector<std::string>& names) {
    std::lock_guard guard(lock_);
    State next = state_;
    bool dropped = false;
    // clear() has to stand before the ||: the other way round, the first dropped override would
    // keep the remaining names from being cleared.
    for (const std::string& name : names) dropped = next.overrides.clear(name) || dropped;
    if (!dropped) return current_.load();
    return publish(std::move(next));
}

}  // namespace lorvane::cards
