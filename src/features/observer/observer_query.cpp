/*
 * Defines how an observer query is normalised, hashed, compared and exposed as values, and how
 * ranks and raw rows are matched against a selection. The constructor brings the rank into one
 * form and then stores the hash, which equals and hash rely on afterwards. Archetype keys convert
 * to and from three-element sequences, so selections can travel as plain values. Row matching
 * turns the selected rank into an engine filter first and then applies the optional class, source
 * and region conditions.
 */
#include "features/observer/observer_query.h"

#include <functional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "contract/regions.h"

namespace lorvane::observer {

namespace {

// An unset text becomes null and so stays distinct from a set but empty text.
Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

Value selected_value(const std::optional<ArchetypeKey>& key) { return key ? key->to_value() : Value(); }

// Null, text or a tuple of texts; a list becomes a tuple.
Value checked_rank(const Value& rank) {
    if (rank.is_null() || rank.is_string()) return rank;
    // A number, for instance, is rejected here. An empty sequence passes, since the loop below
    // finds no member to refuse.
    if (!rank.is_sequence()) throw ValueError(std::string(INVALID_OBSERVER_QUERY));
    for (const Value& member : rank.items()) {
        if (!member.is_string()) throw ValueError(std::string(INVALID_OBSERVER_QUERY));
    }
    // With one sequence form, the same keys given as a list or as a tuple make equal queries.
    // Their order is kept and still matters.
    return rank.is_tuple() ? rank : Value::tuple(rank.items());
}

// The result depends on the order of the calls, so equal values in different fields tend to hash
// differently. Overflow is harmless because unsigned arithmetic wraps.
std::size_t combine(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

Value RankZone::selection() const {
    Value::Items keys;
    keys.reserve(members.size());
    for (const std::string_view key : members) keys.emplace_back(key);
    return Value::tuple(std::move(keys));
}

// The order class, id, tag is the one from_value reads back; both must change together.
Value ArchetypeKey::to_value() const { return Value::tuple({Value(cls), Value(id), Value(tag)}); }

std::optional<ArchetypeKey> ArchetypeKey::from_value(const Value& value) {
    if (!value.is_sequence() || value.size() != 3) return std::nullopt;
    const Value& cls = value.at(0);
    const Value& id = value.at(1);
    const Value& tag = value.at(2);
    // Nothing is converted: ("MAGE", 5, "active") gives a key, while the same sequence with the
    // text "5" gives none.
    if (!cls.is_string() || !id.is_int() || !tag.is_string()) return std::nullopt;
    return ArchetypeKey{cls.as_string(), id.as_int(), tag.as_string()};
}

std::size_t ArchetypeKeyHash::operator()(const ArchetypeKey& key) const noexcept {
    std::size_t seed = std::hash<std::string>{}(key.cls);
    seed = combine(seed, std::hash<std::int64_t>{}(key.id));
    return combine(seed, std::hash<std::string>{}(key.tag));
}

ObserverQuery::ObserverQuery(ObserverQueryFields fields) : fields_(std::move(fields)) {
    // The rank must be normalised before hashing. The hash is computed once, and equals compares
    // it first, so a later change to a field would make equal queries look different.
    fields_.rank = checked_rank(fields_.rank);
    std::size_t seed = fields_.rank.hash();
    seed = combine(seed, std::hash<std::optional<std::string>>{}(fields_.player_class));
    seed = combine(seed, std::hash<std::optional<std::string>>{}(fields_.region));
    seed = combine(seed, std::hash<std::optional<std::string>>{}(fields_.source));
    seed = combine(seed, std::hash<std::int64_t>{}(fields_.duration));
    seed = combine(seed, std::hash<std::int64_t>{}(fields_.interval));
    seed = combine(seed, std::hash<std::string>{}(fields_.resolution));
    // An unset selection adds nothing to the hash; equals still compares the field itself.
    if (fields_.selected) seed = combine(seed, ArchetypeKeyHash{}(*fields_.selected));
    hash_ = seed;
}

std::shared_ptr<const ObserverQuery> ObserverQuery::make(ObserverQueryFields fields) {
    return std::make_shared<const ObserverQuery>(std::move(fields));
}

// Leaves out resolution and selected, so queries that differ in those two alone share a key.
// graph_reuses_model depends on this and compares the resolution separately.
Value ObserverQuery::projection_key() const {
    return Value::tuple({fields_.rank, optional_text(fields_.player_class), optional_text(fields_.region),
                         optional_text(fields_.source), Value(fields_.duration), Value(fields_.interval)});
}

// The values stand in the same order as the names tested in record_field; keep the two in step
// when adding a field.
std::optional<std::vector<Value>> ObserverQuery::record_fields() const {
    return std::vector<Value>{fields_.rank,
                              optional_text(fields_.player_class),
                              optional_text(fields_.region),
                              optional_text(fields_.source),
                              Value(fields_.duration),
                              Value(fields_.interval),
                              Value(fields_.resolution),
                              selected_value(fields_.selected)};
}

// An unset field gives a present optional that holds null, while an unknown name gives an empty
// optional, so callers can tell the two apart.
std::optional<Value> ObserverQuery::record_field(std::string_view name) const {
    if (name == "rank") return fields_.rank;
    if (name == "player_class") return optional_text(fields_.player_class);
    if (name == "region") return optional_text(fields_.region);
    if (name == "source") return optional_text(fields_.source);
    if (name == "duration") return Value(fields_.duration);
    if (name == "interval") return Value(fields_.interval);
    if (name == "resolution") return Value(fields_.resolution);
    if (name == "selected") return selected_value(fields_.selected);
    return std::nullopt;
}

bool ObserverQuery::equals(const Object& other) const noexcept {
    const auto* o = dynamic_cast<const ObserverQuery*>(&other);
    if (o == nullptr) return false;
    if (o == this) return true;
    const ObserverQueryFields& a = fields_;
    const ObserverQueryFields& b = o->fields_;
    // Differing hashes settle most unequal pairs cheaply. Equal hashes prove nothing because they
    // can collide, so the fields are compared as well.
    return hash_ == o->hash_ && a.rank == b.rank && a.player_class == b.player_class && a.region == b.region &&
           a.source == b.source && a.duration == b.duration && a.interval == b.interval &&
           a.resolution == b.resolution && a.selected == b.selected;
}

std::size_t ObserverQuery::hash() const noexcept { return hash_; }

// Null, empty text, an empty collection and values of other types become monostate, the filter
// that names no rank. Text becomes a single rank and a collection a set of keys, in which
// duplicates merge.
engine::ObserverRankFilter rank_filter(const Value& selected) {
    if (selected.is_null()) return std::monostate{};
    if (selected.is_string()) {
        if (selected.as_string().empty()) return std::monostate{};
        return selected.as_string();
    }
    if (selected.is_sequence() || selected.is_set()) {
        engine::ObserverRankKeys keys;
        for (const Value& member : selected.items()) {
            if (member.is_string()) keys.insert(member.as_string());
        }
        // The test is on the selection, not on the collected keys: a collection holding just
        // non-text members still returns a key set, though an empty one.
        if (selected.size() == 0) return std::monostate{};
        return keys;
    }
    return std::monostate{};
}

bool rank_matches(std::string_view observed, const Value& selected) {
    return engine::rank_matches(observed, rank_filter(selected));
}

// The positions read are 0 for rank, 1 for class, 3 for source tag and 6 for region, which a
// six-element row lacks. An unset condition is skipped, whereas one set to empty text still
// demands an equal text.
bool row_matches(const Value& row, const Value& rank, const std::optional<std::string>& player_class,
                 const std::optional<std::string>& region, const std::optional<std::string>& source) {
    if (!row.is_sequence() || (row.size() != 6 && row.size() != 7)) return false;
    const Value& observed = row.at(0);
    // A rank that is not text is matched as empty text instead of rejecting the row at once.
    const std::string_view observed_rank = observed.is_string() ? std::string_view(observed.as_string()) : "";
    if (!rank_matches(observed_rank, rank)) return false;
    if (player_class) {
        const Value& cls = row.at(1);
        if (!cls.is_string() || cls.as_string() != *player_class) return false;
    }
    if (source) {
        const Value& tag = row.at(3);
        if (!tag.is_string() || tag.as_string() != *source) return false;
    }
    if (region) {
        // A six-element row counts as the unknown region, so it passes a region condition only if
        // that condition normalises to the same value. Both sides are normalised, so spellings
        // that normalise alike match.
        const std::string observed_region =
            row.size() == 7 ? contract::normalize_region(row.at(6)) : std::string(contract::UNKNOWN_REGION);
        if (observed_region != contract::normalize_region(*region)) return false;
    }
    return true;
}

}  // namespace lorvane::observer
