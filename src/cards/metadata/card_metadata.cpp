/*
 * Decodes raw card JSON into immutable layers and combines those layers into the views of one
 * snapshot. Data runs from decode_metadata_layer through make_metadata_layer, which checks it and
 * shares equal rows, to build_metadata_snapshot, which stacks layers with make_view and combine.
 * In a stack the later member wins, either with its whole row or field by field through
 * merge_rows. Equality tests come before new objects are built, so unchanged input gives back the
 * earlier view, row or index. source_for walks the same stacks from the top down to name the layer
 * behind a value.
 */
#include "cards/metadata/card_metadata.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_classes.h"

namespace lorvane::cards {
namespace {

// Null, booleans, numbers, text, lists and maps of those.
bool json_only(const Value& value) {
    // Kinds outside this list end in false, and one such value at whatever depth makes the
    // containing list or map fail too. Empty lists and maps pass.
    switch (value.kind()) {
        case Value::Kind::null:
        case Value::Kind::boolean:
        case Value::Kind::integer:
        case Value::Kind::real:
        case Value::Kind::string: return true;
        case Value::Kind::list:
            return std::all_of(value.items().begin(), value.items().end(), json_only);
        case Value::Kind::map:
            return std::all_of(value.as_map().begin(), value.as_map().end(),
                               [](const Value::Entry& entry) { return json_only(entry.second); });
        default: return false;
    }
}

void require_map(const Value& value) {
    if (!value.is_map()) throw TypeError(std::string(EXPECTED_METADATA_MAPPING));
}

void require_json(const Value& value) {
    if (!json_only(value)) throw TypeError(std::string(METADATA_JSON_VALUES));
}

bool is_source(std::string_view source) noexcept {
    return std::find(SOURCE_ORDER.begin(), SOURCE_ORDER.end(), source) != SOURCE_ORDER.end();
}

// An empty value reads as 0; nothing when the value cannot be read.
std::optional<std::int64_t> read_dbf(const Value* value) {
    // Must stay ahead of the dereference, because callers hand over the result of find, which is
    // null for a missing field. Their test for a positive id then discards the 0.
    if (is_empty_value(value)) return 0;
    return read_int(*value);
}

// Two rows combined field by field: the upper row's fields win, fields only
// the lower row has are kept after the lower row's order. A result equal to
// one of the rows is that row object; a row that is no map is replaced whole.
Value merge_rows(const Value& lower, const Value& upper) {
    if (!lower.is_map() || !upper.is_map() || lower.same(upper)) return upper;
    const Value::Map& low = lower.as_map();
    const Value::Map& up = upper.as_map();
    const bool lower_only = std::any_of(low.begin(), low.end(),
                                        [&](const Value::Entry& entry) { return !up.contains(entry.first); });
    // The lower row has no field of its own to add, so the upper object itself is the result and
    // its identity survives.
    if (!lower_only) return upper;
    const bool upper_within = std::all_of(up.begin(), up.end(), [&](const Value::Entry& entry) {
        const Value* kept = low.find(entry.first);
        return kept != nullptr && *kept == entry.second;
    });
    // Here the upper row adds nothing new. Lower {id: A, cost: 2, text: x} with upper {id: A,
    // cost: 2} returns the lower object, while upper {id: A, cost: 3} goes on to a new map with
    // cost 3 and text x.
    if (upper_within) return lower;
    // Shared fields stand in this list twice and the later entry has to win, so the upper row's
    // entries must be appended after the lower row's.
    std::vector<Value::Entry> entries(low.entries());
    entries.insert(entries.end(), up.begin(), up.end());
    return Value::map(std::move(entries));
}

// The rows of one view member.
const Value& member_rows(const MetadataViewLayer& member, bool field_merge) {
    if (const auto* layer = std::get_if<std::shared_ptr<const MetadataLayer>>(&member)) {
        return field_merge ? (*layer)->deck_cards : (*layer)->cards;
    }
    // A nested view ignores the flag: its rows were already combined under its own setting.
    return std::get<std::shared_ptr<const MetadataView>>(member)->cards;
}

bool same_member(const MetadataViewLayer& a, const MetadataViewLayer& b) {
    // std::get below throws when the variant holds the other type, so the alternatives must match
    // first.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& held) {
            const auto& other = std::get<std::decay_t<decltype(held)>>(b);
            // Pointer equality also covers two nulls. Otherwise the objects are compared by value,
            // which for views descends into their own members.
            return held == other || (held && other && *held == *other);
        },
        a);
}

// Position counts, since a later member overrides an earlier one: the same layers in another order
// make a different view.
bool same_members(const std::vector<MetadataViewLayer>& a, const std::vector<MetadataViewLayer>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_member);
}

bool same_layer(const std::shared_ptr<const MetadataLayer>& a, const std::shared_ptr<const MetadataLayer>& b) {
    return a == b || (a && b && *a == *b);
}

// The members' rows combined in order, later members winning. A single
// non-empty member gives its own map.
Value combine(const std::vector<MetadataViewLayer>& members, bool field_merge) {
    std::vector<const Value*> maps;
    std::size_t total = 0;
    for (const MetadataViewLayer& member : members) {
        const Value& rows = member_rows(member, field_merge);
        // Dropping empty members lets a view over one filled layer and several empty ones reach
        // the single-map return below.
        if (rows.size() == 0) continue;
        maps.push_back(&rows);
        total += rows.size();
    }
    if (maps.empty()) return Value::map({});
    // build_metadata_snapshot tests the public view's map with same(); a rebuilt equal map would
    // fail that test and force a new collection index.
    if (maps.size() == 1) return *maps.front();
    // The views point into the members' frozen maps, which outlive this call.
    std::unordered_map<std::string_view, std::size_t> positions;
    positions.reserve(total);
    std::vector<Value::Entry> out;
    out.reserve(total);
    for (const Value* rows : maps) {
        for (const auto& [id, row] : rows->as_map()) {
            // A new id takes the index its row is about to get in the output. Members {A, B} and
            // {B, C} give A 0, B 1 and C 2; the second B overwrites slot 1, so ids keep the place
            // of their first appearance.
            const auto [at, fresh] = positions.try_emplace(id, out.size());
            if (fresh) {
                out.emplace_back(id, row);
            } else {
                Value& slot = out[at->second].second;
                slot = field_merge ? merge_rows(slot, row) : row;
            }
        }
    }
    return Value::map(std::move(out));
}

std::shared_ptr<const MetadataView> make_view(std::vector<MetadataViewLayer> members, bool field_merge,
                                              const std::shared_ptr<const MetadataView>& previous) {
    // The comparison is with the members of the previous view, not its rows, so a match skips
    // combining altogether. Layers decoded afresh from unchanged data still match by value.
    if (previous && previous->field_merge == field_merge && same_members(previous->layers, members)) return previous;
    auto view = std::make_shared<MetadataView>();
    // Must run before the members are moved into the view on the next line.
    view->cards = combine(members, field_merge);
    view->layers = std::move(members);
    view->field_merge = field_merge;
    return view;
}

std::shared_ptr<const CollectionByDbf> collection_index(const Value& bundled, const Value& public_rows) {
    auto index = std::make_shared<CollectionByDbf>();
    // Public rows come second, so for a dbf id found in both maps the public card id overwrites
    // the bundled one.
    for (const Value* rows : {&bundled, &public_rows}) {
        for (const auto& [key, row] : rows->as_map()) {
            if (!row.is_map()) continue;
            const std::optional<std::int64_t> dbf = read_dbf(row.find("dbfId"));
            if (!dbf || *dbf <= 0) continue;
            // The row's own id is preferred; the map key stands in when that field is missing or
            // empty.
            const Value* id = row.find("id");
            (*index)[*dbf] = is_empty_value(id) ? key : text_form(*id);
        }
    }
    return index;
}

}  // namespace

// Expects deck_cards to be set, since it is dereferenced unchecked. make_metadata_layer, the
// holder of the passkey, fills it in beforehand.
MetadataLayer::MetadataLayer(Passkey, MetadataLayerFields&& fields)
    : source(std::move(fields.source)),
      origin(std::move(fields.origin)),
      cards(std::move(fields.cards)),
      valid_dbfs(std::move(fields.valid_dbfs)),
      heroes(std::move(fields.heroes)),
      list_format(fields.list_format),
      deck_cards(std::move(*fields.deck_cards)),
      remote_url(std::move(fields.remote_url)) {}

// The shape is tested first, so a list or number reports EXPECTED_METADATA_MAPPING and
// METADATA_JSON_VALUES is left for a map with an unsuitable value inside.
void require_metadata_mapping(const Value& value) {
    require_map(value);
    require_json(value);
}

std::shared_ptr<const MetadataLayer> make_metadata_layer(MetadataLayerFields fields) {
    require_map(fields.cards);
    require_map(fields.valid_dbfs);
    require_map(fields.heroes);
    if (fields.deck_cards) require_map(*fields.deck_cards);
    require_json(fields.cards);
    require_json(fields.valid_dbfs);
    require_json(fields.heroes);
    // Sharing one map lets later comparisons of the two fields end at once.
    if (!fields.deck_cards || fields.deck_cards->same(fields.cards)) {
        fields.deck_cards = fields.cards;
    } else {
        const Value::Map& rows = fields.cards.as_map();
        std::vector<Value::Entry> deck(fields.deck_cards->as_map().entries());
        bool shared = false;
        for (auto& [id, row] : deck) {
            const Value* kept = rows.find(id);
            // A row that is the same object as its counterpart in cards was already checked with
            // that map, so the walk through its values is not repeated.
            if (kept != nullptr && kept->same(row)) continue;
            require_json(row);
            // An equal but separate row is swapped for the cards row to keep row identity. The
            // swap happens in a copy of the entries, hence the flag that rebuilds the map
            // afterwards.
            if (kept != nullptr && *kept == row) {
                row = *kept;
                shared = true;
            }
        }
        if (shared) fields.deck_cards = Value::map(std::move(deck));
        if (*fields.deck_cards == fields.cards) fields.deck_cards = fields.cards;
    }
    return std::make_shared<const MetadataLayer>(MetadataLayer::Passkey(), std::move(fields));
}

std::shared_ptr<const MetadataLayer> decode_metadata_layer(std::string_view source, const Value& raw,
                                                           std::string origin, std::string remote_url) {
    if (!is_source(source)) throw ValueError(std::string(UNKNOWN_METADATA_SOURCE));
    const bool related = source == "related";
    const bool display = source == "display";

    std::vector<const Value*> candidates;
    // The related source is a map whose values are the rows. The others are a list, or a map with
    // the list under "cards". A value that fits neither shape yields no candidates and so an empty
    // layer, not an error.
    if (related) {
        if (raw.is_map()) {
            for (const auto& entry : raw.as_map()) candidates.push_back(&entry.second);
        }
    } else {
        const Value& list = raw.is_map() ? raw["cards"] : raw;
        if (list.is_list()) {
            for (const Value& row : list.items()) candidates.push_back(&row);
        }
    }

    std::vector<Value::Entry> cards;
    std::vector<Value> merged;  // display only: the rows of each id merged in list order
    std::unordered_map<std::string, std::size_t> positions;
    std::vector<Value::Entry> dbfs;
    bool repeated = false;
    for (const Value* row : candidates) {
        if (!row->is_map()) continue;
        const Value* id = row->find("id");
        if (is_empty_value(id)) continue;
        std::string key = text_form(*id);
        const auto [at, fresh] = positions.try_emplace(key, cards.size());
        if (fresh) {
            cards.emplace_back(key, *row);
            if (display) merged.push_back(*row);
        } else {
            // The plain row is replaced while the merged one accumulates. Display rows {id: A,
            // cost: 2, text: x} and then {id: A, cost: 3} leave cards with the second row, and
            // merged with cost 3 plus text x.
            cards[at->second].second = *row;
            if (display) merged[at->second] = merge_rows(merged[at->second], *row);
            repeated = true;
        }
        const std::optional<std::int64_t> dbf = read_dbf(row->find("dbfId"));
        // The key is moved away here, so this must remain its last use. A repeated id whose later
        // row has no positive dbf id adds no pair, and the earlier pair stays.
        if (dbf && *dbf > 0) dbfs.emplace_back(std::move(key), *dbf);
    }

    std::optional<Value> deck_cards;
    if (repeated && display) {
        bool differs = false;
        std::vector<Value::Entry> deck;
        deck.reserve(cards.size());
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const Value& whole = cards[i].second;
            // An equal merge result is given up for the cards row, so both maps hold the same row
            // object.
            if (merged[i].same(whole) || merged[i] == whole) {
                deck.emplace_back(cards[i].first, whole);
            } else {
                deck.emplace_back(cards[i].first, merged[i]);
                differs = true;
            }
        }
        // Without a real difference deck_cards stays unset and the factory uses cards for both.
        if (differs) deck_cards = Value::map(std::move(deck));
    }

    std::vector<Value::Entry> heroes;
    if (source == "bundled" && raw.is_map()) {
        const Value& classes = raw["heroDbfClasses"];
        if (classes.is_map()) {
            std::unordered_map<std::string, std::size_t> by_class;
            for (const auto& [key, hero_class] : classes.as_map()) {
                const std::optional<std::int64_t> dbf = read_int(Value(key));
                if (!dbf || !hero_class.is_string()) continue;
                std::string class_key = ascii_upper(hero_class.as_string());
                if (!CLASSES.contains(class_key)) continue;
                // Several hero ids may name one class, and the lowest is kept whatever their
                // order: keys "31" and "7" for the same class give 7.
                const auto [at, fresh] = by_class.try_emplace(class_key, heroes.size());
                if (fresh) {
                    heroes.emplace_back(std::move(class_key), *dbf);
                } else if (*dbf < heroes[at->second].second.as_int()) {
                    heroes[at->second].second = *dbf;
                }
            }
        }
    }

    // list_format records the raw shape because it later decides whether a display or approved
    // layer enters the public view.
    return make_metadata_layer({.source = std::string(source),
                                .origin = std::move(origin),
                                .cards = Value::map(std::move(cards)),
                                .valid_dbfs = Value::map(std::move(dbfs)),
                                .heroes = Value::map(std::move(heroes)),
                                .list_format = raw.is_list(),
                                .deck_cards = std::move(deck_cards),
                                .remote_url = std::move(remote_url)});
}

bool in_source_order(const MetadataLayers& layers) noexcept {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i] || layers[i]->source != SOURCE_ORDER[i]) return false;
    }
    return true;
}

std::optional<std::string> MetadataView::source_for(std::string_view card_id,
                                                    std::optional<std::string_view> field) const {
    // Searches from the highest precedence down, the reverse of the order in which combine applies
    // the members.
    for (auto member = layers.rbegin(); member != layers.rend(); ++member) {
        const Value* row = member_rows(*member, field_merge).find(card_id);
        if (row == nullptr) continue;
        if (!field || row->find(*field) != nullptr) {
            if (const auto* layer = std::get_if<std::shared_ptr<const MetadataLayer>>(&*member)) {
                return (*layer)->source;
            }
            return std::get<std::shared_ptr<const MetadataView>>(*member)->source_for(card_id, field);
        }
        // In a whole-row view the highest row hides the lower ones completely, so a field it lacks
        // is absent from the view even if a lower layer has it.
        if (!field_merge) return std::nullopt;
    }
    return std::nullopt;
}

bool operator==(const MetadataView& a, const MetadataView& b) {
    return a.field_merge == b.field_merge && same_members(a.layers, b.layers) && a.cards == b.cards;
}

bool MetadataOverrides::clear(std::string_view name) noexcept {
    if (name == "deck" && deck) {
        deck.reset();
        return true;
    }
    if (name == "public" && public_) {
        public_.reset();
        return true;
    }
    if (name == "heroes" && heroes) {
        heroes.reset();
        return true;
    }
    return false;
}

bool operator==(const MetadataOverrides& a, const MetadataOverrides& b) {
    return same_layer(a.deck, b.deck) && same_layer(a.public_, b.public_) && a.heroes == b.heroes;
}

// Returns a reference to the snapshot's own pointer, valid as long as the snapshot. The pointer
// itself is null until the view has been built.
const std::shared_ptr<const MetadataView>& CardMetadataSnapshot::view(std::string_view name) const {
    if (name == "deck") return deck;
    if (name == "public") return public_;
    if (name == "capture") return capture;
    if (name == "advisor") return advisor;
    throw ValueError(std::string(UNKNOWN_METADATA_PROJECTION));
}

std::optional<MetadataProvenance> CardMetadataSnapshot::provenance(std::string_view view_name,
                                                                   std::string_view card_id,
                                                                   std::optional<std::string_view> field) const {
    const std::shared_ptr<const MetadataView>& named = view(view_name);
    if (!named) return std::nullopt;
    std::optional<std::string> source = named->source_for(card_id, field);
    if (!source) return std::nullopt;
    // Matches by source name among the four current layers. A manual override's name is not in
    // SOURCE_ORDER, so it falls through to the result with empty paths.
    for (const auto& layer : layers) {
        if (layer && layer->source == *source) {
            return MetadataProvenance{.source = *source, .local_path = layer->origin, .remote_url = layer->remote_url};
        }
    }
    return MetadataProvenance{.source = std::move(*source), .local_path = {}, .remote_url = {}};
}

std::shared_ptr<CardMetadataSnapshot> build_metadata_snapshot(const MetadataSnapshotInputs& inputs,
                                                              const CardMetadataSnapshot* previous) {
    // This check also rules out null layers, which the code below dereferences without testing.
    if (!in_source_order(inputs.layers)) throw ValueError(std::string(EXPECTED_LAYERS_IN_SOURCE_ORDER));
    const auto& [related, bundled, display, approved] = inputs.layers;
    const MetadataOverrides& overrides = inputs.overrides;
    const auto before = [&](std::shared_ptr<const MetadataView> CardMetadataSnapshot::* view) {
        return previous != nullptr ? previous->*view : std::shared_ptr<const MetadataView>();
    };

    auto snapshot = std::make_shared<CardMetadataSnapshot>();
    snapshot->profile = inputs.profile;
    snapshot->layers = inputs.layers;

    // A deck override stands alone with whole rows; the four layers are not merged beneath it.
    snapshot->deck = overrides.deck ? make_view({overrides.deck}, false, before(&CardMetadataSnapshot::deck))
                                    : make_view({related, bundled, display, approved}, true,
                                                before(&CardMetadataSnapshot::deck));
    if (overrides.public_) {
        snapshot->public_ = make_view({overrides.public_}, false, before(&CardMetadataSnapshot::public_));
    } else {
        std::vector<MetadataViewLayer> lists;
        // A layer whose raw data was a map is left out of the public view, though it still feeds
        // the deck and capture views.
        if (display->list_format) lists.emplace_back(display);
        if (approved->list_format) lists.emplace_back(approved);
        snapshot->public_ = make_view(std::move(lists), false, before(&CardMetadataSnapshot::public_));
    }
    snapshot->capture = make_view({bundled, display, approved}, false, before(&CardMetadataSnapshot::capture));
    // Needs the deck and public views finished first, as it nests them. Whole rows replace each
    // other, so a public row beats a bundled one, and a deck row shows just for ids that neither
    // of those has.
    snapshot->advisor = make_view({snapshot->deck, bundled, snapshot->public_}, false,
                                  before(&CardMetadataSnapshot::advisor));

    snapshot->bundled = bundled->cards;
    snapshot->heroes = overrides.heroes ? *overrides.heroes : bundled->heroes;
    snapshot->native_by_id = inputs.native_by_id;
    snapshot->native_sources = inputs.native_sources;
    // The index depends on these two maps alone, so it is reused when both are the same objects.
    // The new bundled map and public view must be set before this test.
    if (previous != nullptr && previous->collection_by_dbf && previous->bundled.same(snapshot->bundled) &&
        previous->public_ && previous->public_->cards.same(snapshot->public_->cards)) {
        snapshot->collection_by_dbf = previous->collection_by_dbf;
    } else {
        snapshot->collection_by_dbf = collection_index(snapshot->bundled, snapshot->public_->cards);
    }
    return snapshot;
}

}  // namespace lorvane::cards
