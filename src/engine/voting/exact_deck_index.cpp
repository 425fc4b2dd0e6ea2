/*
 * Builds lookup tables, keyed by exact list identity, from a deck snapshot and from local game
 * records. The stats constructor settles the payload, universe, rank layout, names and published
 * decks; exact_layers() later reads the count rows from that same payload, walking the group_keys_
 * filled at construction. On the evidence side both halves send records through the same universe
 * filter and cached identity, then part ways: personal records are collected per identity for
 * local_evidence, while fealt records are summed per identity and pair. The fealt half depends on
 * neither target nor day, so one map from fealt_lists() can serve several indexes through
 * with_fealt_lists().
 */
#include "engine/voting/exact_deck_index.h"

#include <charconv>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "base/text.h"
#include "engine/catalog/exact_list_identity.h"
#include "engine/estimation/rank_targets.h"

namespace lorvane::engine {
namespace {

// The whole text must be one decimal integer that fits 64 bits. "12" gives 12 and "-3" gives -3,
// while "12a" stops before the end and gives nothing, as does a number too large for the type.
std::optional<std::int64_t> parse_index(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// An integer of at least 0 (a Boolean is no integer).
std::optional<std::int64_t> index_count_of(const Value& value) {
    if (!value.is_int()) return std::nullopt;
    const std::int64_t count = value.as_int();
    if (count < 0) return std::nullopt;
    return count;
}

// The identity of each record's own mask ("" when it has none), hashed once
// per distinct mask text: players replay the same few lists.
class RecordIdentities {
public:
    // The returned reference stays good while later records are added, because an unordered_map
    // does not move its elements when it rehashes. It dies with this object, so callers copy the
    // text into their own maps.
    const std::string& operator()(const Value& record) {
        const Value& mask = record["own_mask"];
        if (!mask.is_string()) return none_;
        const std::string& text = mask.as_string();
        const auto found = known_.find(std::string_view(text));
        if (found != known_.end()) return found->second;
        // The view stays valid: the records outlive the index's construction.
        return known_.emplace(std::string_view(text), deck_identity(text, publications::HEX_ENCODING))
            .first->second;
    }

private:
    // An empty identity is stored like any other result, so a mask that yields none is not hashed
    // again either.
    std::unordered_map<std::string_view, std::string> known_;
    std::string none_;
};

// Whether a record belongs to the index's universe: every record when the
// universe is null, else those whose "card_universe_version" has its text.
class ExactEvidenceUniverse {
public:
    explicit ExactEvidenceUniverse(const Value& universe)
        : any_(universe.is_null()), text_(any_ ? std::string() : text_form(universe)) {}

    bool operator()(const Value& record) const {
        if (any_) return true;
        const Value* version = record.find("card_universe_version");
        if (version == nullptr) return false;
        // text_form without building the text for the usual forms.
        if (version->is_string()) return version->as_string() == text_;
        if (version->is_int()) {
            // The longest 64-bit integer takes 20 characters with its sign, so the conversion
            // cannot run out of room and its error code needs no check. An integer version 7 thus
            // matches a universe whose text is "7".
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, version->as_int());
            return std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)) == text_;
        }
        return text_form(*version) == text_;
    }

private:
    // Must stay declared before text_: members are initialised in declaration order, and the
    // initialiser of text_ reads this flag.
    bool any_;
    std::string text_;
};

}  // namespace

ExactDeckStatsIndex::ExactDeckStatsIndex(const Value& deck_snapshot) {
    const Value& voting = deck_snapshot["voting"];
    // Kept as a member because exact_layers() reads the counts from it after the constructor has
    // returned. The empty map stands in for a payload of another type, so the lookups below need
    // no separate case.
    payload_ = voting.is_map() ? voting : Value::map({});
    const Value& universe = payload_["universe_id"];
    universe_ = universe.is_null() ? deck_snapshot["card_universe_version"] : universe;
    // Only this exact string selects the disjoint layout, with one rank key per group. With a
    // missing or different value the groups take their keys from GROUP_KEYS and the pool builders
    // subtract the group above.
    disjoint_ = payload_["rank_cohorts"].is_string() && payload_["rank_cohorts"].as_string() == "five-v1";
    group_keys_.resize(RANKS.size());
    for (std::size_t group = 0; group < RANKS.size(); ++group) {
        if (disjoint_) {
            group_keys_[group].push_back(DISJOINT_RANK_KEYS[group]);
        } else {
            for (const std::string_view key : GROUP_KEYS[group]) group_keys_[group].push_back(key);
        }
    }
    if (const Value& names = payload_["names"]; names.is_map()) {
        for (const auto& [text, name] : names.as_map()) {
            const std::optional<std::int64_t> index = parse_index(text);
            if (!index) continue;
            // Two indexes may share a key: if "4" and then "9" give the same one, names_ keeps
            // both entries but ids_ ends at 9. A lookup by key therefore cannot always recover a
            // deck's own parent index.
            std::string key = archetype_key(name);
            names_[*index] = key;
            ids_[key] = *index;
        }
    }
    if (const PublishedDeckCatalog catalog = published_deck_catalog(payload_)) {
        for (const PublishedDeck& deck : *catalog) {
            const std::optional<std::int64_t> id = parse_index(deck.deck_id);
            const std::optional<std::int64_t> parent = parse_index(deck.parent_id);
            if (!id || !parent || deck.identity.empty()) continue;
            // emplace leaves an existing entry alone, so the first deck with an identity wins,
            // unlike the name loop above, where the later index replaces the earlier.
            decks_.emplace(deck.identity, PublishedExactDeck{*id, *parent});
        }
    }
}

const ExactDeckStatsIndex::ExactLayers& ExactDeckStatsIndex::exact_layers() const {
    // Concurrent first callers wait here until one of them has filled the map, after which it is
    // only read. If the reading throws, the flag stays unset and the next call starts again; cells
    // are assigned rather than added, so a repeat does not double them.
    std::call_once(layers_once_, [this] {
        const Value& counts = payload_["counts"];
        if (!counts.is_map()) return;
        for (const PublicationWindow& window : WINDOWS) {
            const Value& blocks = counts[window.key];
            if (!blocks.is_map()) continue;
            for (const auto& keys : group_keys_) {
                for (const std::string_view rank : keys) {
                    const Value& block = blocks[rank];
                    const Value* rows = block.is_map() ? block.find("d") : nullptr;
                    if (rows == nullptr) continue;
                    // The layer is created before its rows are examined. A "d" that is no
                    // sequence, or has no usable row, thus leaves an empty layer, which the pool
                    // reads as zero games; a block without "d" leaves no layer, which the pool
                    // reports as unavailable.
                    ExactLayer& layer = exact_layers_[LayerName(rank, window.key)];
                    if (!rows->is_sequence()) continue;
                    for (const Value& row : rows->items()) {
                        if (!row.is_sequence() || row.size() < 4) continue;
                        // Items are read by position as deck, opponent, wins and losses, and
                        // anything after the fourth is ignored.
                        const auto deck = index_count_of(row.at(0));
                        const auto opponent = index_count_of(row.at(1));
                        const auto wins = index_count_of(row.at(2));
                        const auto losses = index_count_of(row.at(3));
                        if (!deck || !opponent || !wins || !losses) continue;
                        layer[{*deck, *opponent}] = publications::WinLoss{*wins, *losses};
                    }
                }
            }
        }
    });
    return exact_layers_;
}

bool source_enabled(const Value& enabled, std::string_view key) {
    const Value* flag = enabled.find(key);
    if (flag == nullptr) return true;
    return !is_empty_value(*flag);
}

ExactDeckEvidenceIndex::ExactDeckEvidenceIndex(std::span<const Value> personal_records,
                                               std::span<const Value> fealt_records, std::string_view target,
                                               std::chrono::sys_days today, const Value& enabled,
                                               const Value& universe) {
    if (source_enabled(enabled, "personal_influence")) add_personal(personal_records, target, today, universe);
    // A switched-off source still gets an empty map, because shared() dereferences the pointer
    // without checking it.
    shared_ = std::make_shared<const SharedMap>(source_enabled(enabled, "fealt_influence")
                                                    ? fealt_lists(fealt_records, universe)
                                                    : SharedMap());
}

// The universe given here filters the personal records only. The ready map must have been made
// with the same universe, since nothing here compares them.
ExactDeckEvidenceIndex ExactDeckEvidenceIndex::with_fealt_lists(std::span<const Value> personal_records,
                                                                std::shared_ptr<const SharedMap> fealt_lists,
                                                                std::string_view target, std::chrono::sys_days today,
                                                                const Value& enabled, const Value& universe) {
    ExactDeckEvidenceIndex index;
    if (source_enabled(enabled, "personal_influence")) index.add_personal(personal_records, target, today, universe);
    // Within this function the name means the parameter, not the static method, so this tests the
    // pointer. Either branch leaves shared_ non-null before the index is returned.
    index.shared_ = fealt_lists && source_enabled(enabled, "fealt_influence") ? std::move(fealt_lists)
                                                                              : std::make_shared<const SharedMap>();
    return index;
}

void ExactDeckEvidenceIndex::add_personal(std::span<const Value> personal_records, std::string_view target,
                                          std::chrono::sys_days today, const Value& universe) {
    RecordIdentities record_identity;
    const ExactEvidenceUniverse counts(universe);
    // Records are gathered first because local_evidence takes all the records of one list in a
    // single call.
    std::map<std::string, std::vector<Value>, std::less<>> groups;
    for (std::size_t at = 0; at < personal_records.size(); ++at) {
        prefetch_record(personal_records, at + RECORD_PREFETCH_DISTANCE);
        const Value& record = personal_records[at];
        if (!counts(record)) continue;
        const std::string& identity = record_identity(record);
        if (identity.empty()) continue;
        auto group = groups.find(identity);
        if (group == groups.end()) group = groups.emplace(identity, std::vector<Value>()).first;
        group->second.push_back(record);
    }
    ArchetypeKeys keys;
    for (auto& [identity, records] : groups) personal_[identity] = local_evidence(records, target, today, keys);
}

ExactDeckEvidenceIndex::SharedMap ExactDeckEvidenceIndex::fealt_lists(std::span<const Value> fealt_records,
                                                                      const Value& universe) {
    SharedMap shared;
    RecordIdentities record_identity;
    const ExactEvidenceUniverse counts(universe);
    ArchetypeKeys keys;
    for (std::size_t at = 0; at < fealt_records.size(); ++at) {
        prefetch_record(fealt_records, at + RECORD_PREFETCH_DISTANCE);
        const Value& record = fealt_records[at];
        if (!counts(record)) continue;
        const std::string& identity = record_identity(record);
        if (identity.empty()) continue;
        MatchupSample sample;
        try {
            // Conversion comes before the map is touched, so a record that cannot be read is
            // skipped without trace, and a list with only such records gets no entry at all.
            sample = MatchupSample::from_row(record);
        } catch (const std::exception&) {
            continue;
        }
        auto& pairs = shared[identity];
        MatchupSample& sum = pairs[MatchupPair(keys(record["deck"]), keys(record["opponent"]))];
        // When plus gives no total the sum stays as it was, and later records of the pair can
        // still be added.
        if (const std::optional<MatchupSample> total = sum.plus(sample)) sum = *total;
    }
    return shared;
}

}  // namespace lorvane::engine
