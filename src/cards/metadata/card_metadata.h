#pragma once

// Layered card metadata. Four sources of card display data (the shipped
// related-card catalog, the shipped card catalog, the downloaded display list
// and the approved collectible list kept beside it) are decoded into immutable
// layers; the layers are combined into four read-only views for the different
// consumers, and one immutable CardMetadataSnapshot carries the views with
// the identity maps derived from them.
//
// Identity is part of this unit's contract: a view rebuilt from layers equal
// to those of the previous view is the previous view object, a merged row equal
// to one of its inputs is that input row, and collection_by_dbf is reused while
// the maps it was built from are the same objects. Consumers key caches on
// these identities.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/value.h"

namespace lorvane::cards {

// The four source names, lowest precedence first.
inline constexpr std::array<std::string_view, 4> SOURCE_ORDER{"related", "bundled", "display", "approved"};

// Source names of the manual overrides and of the native map's manual entries.
inline constexpr std::string_view MANUAL_DECK_SOURCE = "manual:deck";
inline constexpr std::string_view MANUAL_PUBLIC_SOURCE = "manual:public";
inline constexpr std::string_view MANUAL_NATIVE_SOURCE = "manual:native";

inline constexpr std::string_view UNKNOWN_METADATA_SOURCE = "Unknown metadata source";
inline constexpr std::string_view UNKNOWN_METADATA_VIEW = "Unknown metadata view";
inline constexpr std::string_view UNKNOWN_METADATA_PROJECTION = "Unknown metadata projection";
inline constexpr std::string_view EXPECTED_LAYERS_IN_SOURCE_ORDER = "Expected all metadata layers in source order";
inline constexpr std::string_view EXPECTED_METADATA_MAPPING = "Expected metadata mapping";
inline constexpr std::string_view METADATA_JSON_VALUES = "Metadata must contain JSON values";

// What a layer is made of; make_metadata_layer checks it.
struct MetadataLayerFields {
    std::string source;
    std::string origin;
    Value cards = Value::map({});
    Value valid_dbfs = Value::map({});
    Value heroes = Value::map({});
    bool list_format = false;
    // The rows the deck view uses; nothing means `cards` itself.
    std::optional<Value> deck_cards;
    std::string remote_url;
};

// One decoded source. Built only by make_metadata_layer (or
// decode_metadata_layer, which uses it) and shared as
// std::shared_ptr<const MetadataLayer>.
struct MetadataLayer {
    struct Passkey {
    private:
        Passkey() = default;
        friend std::shared_ptr<const MetadataLayer> make_metadata_layer(MetadataLayerFields fields);
    };
    MetadataLayer(Passkey, MetadataLayerFields&& fields);

    // One of SOURCE_ORDER, or MANUAL_DECK_SOURCE / MANUAL_PUBLIC_SOURCE for a
    // view override.
    std::string source;
    // The local file the layer was read from; empty when none.
    std::string origin;
    // Card id → row; for a repeated id the last row.
    Value cards;
    // Card id → the row's positive dbf id.
    Value valid_dbfs;
    // Class key → hero dbf id (only a "bundled" layer has entries).
    Value heroes;
    // The raw source was a JSON list (also the empty list of a missing file).
    bool list_format = false;
    // Card id → the row the deck view uses: `cards` itself, except for a
    // display list that repeats ids with different fields, whose rows of one id
    // are merged. Rows equal to the `cards` row are that row object.
    Value deck_cards;
    // The address the display list was downloaded from; empty otherwise.
    std::string remote_url;

    // By value; identical maps compare at once.
    friend bool operator==(const MetadataLayer&, const MetadataLayer&) = default;
};

// The one factory of layers. `cards`, `valid_dbfs`, `heroes` and a given
// `deck_cards` must be maps (TypeError EXPECTED_METADATA_MAPPING) holding JSON
// values only (TypeError METADATA_JSON_VALUES: no tuple, set or object
// anywhere).
[[nodiscard]] std::shared_ptr<const MetadataLayer> make_metadata_layer(MetadataLayerFields fields);

// Decodes one source's raw JSON into a layer. A source outside SOURCE_ORDER is
// a ValueError UNKNOWN_METADATA_SOURCE.
[[nodiscard]] std::shared_ptr<const MetadataLayer> decode_metadata_layer(std::string_view source, const Value& raw,
                                                                         std::string origin = {},
                                                                         std::string remote_url = {});

// Checks that a caller-built map holds JSON values only (the rules of
// make_metadata_layer).
void require_metadata_mapping(const Value& value);

// The four layers of a store, in SOURCE_ORDER.
using MetadataLayers = std::array<std::shared_ptr<const MetadataLayer>, 4>;

// True when all four layers are set and carry the names of SOURCE_ORDER in that order.
[[nodiscard]] bool in_source_order(const MetadataLayers& layers) noexcept;

struct MetadataView;
using MetadataViewLayer = std::variant<std::shared_ptr<const MetadataLayer>, std::shared_ptr<const MetadataView>>;

// One projection of the layers.
struct MetadataView {
    // Card id → the combined row.
    Value cards;
    // What the view was combined from, lowest first.
    std::vector<MetadataViewLayer> layers;
    // Rows are combined field by field from the layers' deck rows
    // (`deck_cards`); otherwise whole rows of `cards` replace each other.
    bool field_merge = false;

    // The source name of the layer that supplied the card's row, or with a
    // field, the field: the highest layer that has the card answers when its
    // row has the field (a nested view answers for itself); a field-merging
    // view asks lower layers when that row lacks the field, any other view
    // answers nothing.
    [[nodiscard]] std::optional<std::string> source_for(std::string_view card_id,
                                                        std::optional<std::string_view> field = {}) const;

    // By value: the field-merge setting, the layers (each by value) and the rows.
    friend bool operator==(const MetadataView& a, const MetadataView& b);
};

struct MetadataProvenance {
    std::string source;
    std::string local_path;
    std::string remote_url;
    friend bool operator==(const MetadataProvenance&, const MetadataProvenance&) = default;
};

using CollectionByDbf = std::map<std::int64_t, std::string>;

// The manual overrides of a store: whole views and the heroes.
struct MetadataOverrides {
    std::shared_ptr<const MetadataLayer> deck;
    std::shared_ptr<const MetadataLayer> public_;
    std::optional<Value> heroes;

    [[nodiscard]] bool empty() const noexcept { return !deck && !public_ && !heroes; }
    // Drops the named overrides ("deck", "public", "heroes"); true when one was set.
    bool clear(std::string_view name) noexcept;
    // By value.
    friend bool operator==(const MetadataOverrides& a, const MetadataOverrides& b);
};


// Everything the store's metadata consists of at one revision. Immutable once
// published.
struct CardMetadataSnapshot {
    std::string profile;
    // The registry stamp of dataset "metadata" at publication; 0 before the first.
    std::int64_t revision = 0;
    // The four current layers in SOURCE_ORDER.
    MetadataLayers layers;
    // Deck building and representative decks.
    std::shared_ptr<const MetadataView> deck;
    // The downloaded card-data lists; the collection's card metadata.
    std::shared_ptr<const MetadataView> public_;
    // Fills dbf ids and names of universe rows.
    std::shared_ptr<const MetadataView> capture;
    // The ownership and dust views.
    std::shared_ptr<const MetadataView> advisor;
    // The "bundled" layer's `cards`, the same map.
    Value bundled;
    // Class key → hero dbf id: the heroes override, else the "bundled" layer's.
    Value heroes;
    // Card id → dbf id, with which the collection reader decodes the native
    // reader's collection.
    Value native_by_id;
    // Card id → the source that supplied its native_by_id entry.
    Value native_sources;
    // Dbf id → card id from the "bundled" rows and then the public rows.
    std::shared_ptr<const CollectionByDbf> collection_by_dbf;

    // The view of that name: "deck", "public", "capture" or "advisor"; another
    // name is a ValueError UNKNOWN_METADATA_PROJECTION.
    [[nodiscard]] const std::shared_ptr<const MetadataView>& view(std::string_view name) const;
    // Where the view's row (or one field of it) came from: the source with the
    // current layer's origin as local path and its remote address; empty
    // paths for a manual override; nothing when the view lacks it.
    [[nodiscard]] std::optional<MetadataProvenance> provenance(std::string_view view_name, std::string_view card_id,
                                                               std::optional<std::string_view> field = {}) const;
};

// The previous and the current snapshot of a transition; `changed` exactly
// when they are different objects.
struct MetadataChanged {
    std::shared_ptr<const CardMetadataSnapshot> previous;
    std::shared_ptr<const CardMetadataSnapshot> current;
    bool changed = false;
};

// What a snapshot is built from.
struct MetadataSnapshotInputs {
    std::string profile;
    MetadataLayers layers;
    Value native_by_id = Value::map({});
    Value native_sources = Value::map({});
    MetadataOverrides overrides;
};

// Builds a snapshot with revision 0 (layers out of source order are a
// ValueError EXPECTED_LAYERS_IN_SOURCE_ORDER). With a previous snapshot, views whose
// layers are equal to those of the previous view of the same name are the
// previous view objects, and collection_by_dbf is reused while the "bundled"
// map and the public view's map are the previous objects.
[[nodiscard]] std::shared_ptr<CardMetadataSnapshot> build_metadata_snapshot(const MetadataSnapshotInputs& inputs,
                                                                            const CardMetadataSnapshot* previous);

}  // namespace lorvane::cards
