#include "features/fealt/directory/fealt_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bit_mask.h"
#include "base/case_fold.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "contract/clock.h"
#include "contract/evidence.h"
#include "contract/rank_season.h"
#include "contract/timestamps.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/estimation/fealt_evidence_filter.h"
#include "engine/estimation/matchup_sample.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "store/records/domain.h"

namespace lorvane::fealt {
namespace {

std::string profile_text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

bool profile_blank_name(const std::string& folded) {
    return folded.empty() || folded == "unknown" || folded == "unidentified deck";
}

// Both counts read as whole numbers: integers, integral text or truncated
// reals; booleans never count.
std::optional<std::int64_t> profile_count(const Value& value) {
    if (value.is_bool()) return std::nullopt;
    return read_int(value);
}

bool profile_add(std::int64_t& total, std::int64_t amount) {
    return !__builtin_add_overflow(total, amount, &total);
}

// A hash of a text for the tables here, consistent with equality: every
// byte of a text of up to 64 bytes, eight words spread over a longer one (a
// mask text runs to thousands of bytes) and its length.
std::size_t profile_text_hash(std::string_view text) noexcept {
    const char* at = text.data();
    const std::size_t size = text.size();
    std::uint64_t hash = (size + 1) * 0x9e3779b97f4a7c15ULL;
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
        hash ^= hash >> 32;
    };
    const auto word = [at](std::size_t offset) {
        std::uint64_t value;
        std::memcpy(&value, at + offset, sizeof value);
        return value;
    };
    if (size < 8) {
        std::uint64_t value = 0;
        if (size > 0) std::memcpy(&value, at, size);
        mix(value);
    } else if (size <= 64) {
        for (std::size_t offset = 0; offset + 8 < size; offset += 8) mix(word(offset));
        mix(word(size - 8));
    } else {
        for (std::size_t k = 0; k < 8; ++k) mix(word((size - 8) * k / 7));
    }
    return static_cast<std::size_t>(hash * 0x9e3779b97f4a7c15ULL);
}

struct ProfileTextHash {
    std::size_t operator()(std::string_view text) const noexcept { return profile_text_hash(text); }
};

// An open-addressed table from texts to positions with linear probing, kept
// at most half full: no allocation per text. The texts belong to the caller
// and must outlive the table.
class ProfileTextIndex {
public:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // The position of the text, or NONE.
    [[nodiscard]] std::size_t find(std::string_view text) const noexcept {
        if (slots_.empty()) return NONE;
        for (std::size_t at = start(text);; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.position == NONE) return NONE;
            if (slot.text == text) return slot.position;
        }
    }
    [[nodiscard]] bool contains(std::string_view text) const noexcept { return find(text) != NONE; }
    // Adds a text the table does not hold.
    void add(std::string_view text, std::size_t position) {
        reserve(count_ + 1);
        place(text, position);
        ++count_;
    }
    // Empty again, keeping its slots.
    void clear() noexcept {
        if (count_ == 0) return;
        for (Slot& slot : slots_) slot = Slot{};
        count_ = 0;
    }
    void reserve(std::size_t count) {
        if (count * 2 <= slots_.size()) return;
        std::size_t size = slots_.empty() ? 16 : slots_.size();
        while (count * 2 > size) size *= 2;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        shift_ = 64;
        for (std::size_t left = size; left > 1; left /= 2) --shift_;
        for (const Slot& slot : old) {
            if (slot.position != NONE) place(slot.text, slot.position);
        }
    }

private:
    struct Slot {
        std::string_view text;
        std::size_t position = NONE;
    };
    [[nodiscard]] std::size_t start(std::string_view text) const noexcept {
        // The top bits of the hash are its best mixed.
        return static_cast<std::size_t>(static_cast<std::uint64_t>(profile_text_hash(text)) >> shift_);
    }
    void place(std::string_view text, std::size_t position) noexcept {
        std::size_t at = start(text);
        while (slots_[at].position != NONE) at = (at + 1) & mask_;
        slots_[at] = Slot{text, position};
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};

// Insertion-ordered records under text keys; a record's key is its own
// text (`profile_key`), which the index views.
template <class T>
class ProfileOrdered {
public:
    T* find(std::string_view key) {
        if (!items_) return nullptr;
        if (items_->size() <= LINEAR_ITEMS) {
            // A few records are compared directly, without an index.
            for (T& item : *items_) {
                if (profile_key(item) == key) return &item;
            }
            return nullptr;
        }
        const std::size_t found = index_.find(key);
        return found == ProfileTextIndex::NONE ? nullptr : &(*items_)[found];
    }
    T& insert(T item) {
        if (!items_) items_.emplace();
        items_->push_back(std::move(item));
        if (items_->size() == LINEAR_ITEMS + 1) {
            index_.reserve(items_->size());
            for (std::size_t i = 0; i < items_->size(); ++i) index_.add(profile_key((*items_)[i]), i);
        } else if (items_->size() > LINEAR_ITEMS) {
            index_.add(profile_key(items_->back()), items_->size() - 1);
        }
        return items_->back();
    }
    [[nodiscard]] const std::deque<T>& items() const {
        static const std::deque<T> none;
        return items_ ? *items_ : none;
    }
    [[nodiscard]] bool empty() const { return !items_ || items_->empty(); }
    // Empty again, keeping what it holds its records in.
    void clear() {
        if (items_) items_->clear();
        index_.clear();
    }

private:
    static constexpr std::size_t LINEAR_ITEMS = 8;
    // A deque: records keep their addresses as others are added. Made on
    // the first insert (an empty deque allocates already).
    std::optional<std::deque<T>> items_;
    ProfileTextIndex index_;
};

// Names, classes and masks are kept as the Values they were read from (or
// made once), so every output record shares them; `folded` is the
// case-folded name the records are ranked by.
struct ProfileMatchupTally {
    Value name;
    Value class_name;
    std::string folded;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
};

struct ProfileVariantTally {
    Value mask;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    ProfileOrdered<ProfileMatchupTally> matchups;
};

struct ProfileGroupTally {
    Value name;
    Value class_name;
    std::string folded;
    Value published_games;
    Value published_winrate;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    ProfileOrdered<ProfileVariantTally> variants;
    ProfileOrdered<ProfileMatchupTally> matchups;
    // Mask texts seen (held, so their addresses stay theirs) and their lists.
    std::unordered_map<const void*, std::pair<Value, ProfileVariantTally*>> variant_of_text;
};

using ProfileGroups = ProfileOrdered<ProfileGroupTally>;

std::string_view profile_key(const ProfileMatchupTally& matchup) { return matchup.folded; }
std::string_view profile_key(const ProfileVariantTally& variant) { return variant.mask.as_string(); }
std::string_view profile_key(const ProfileGroupTally& group) { return group.folded; }

// A text as a Value: the source itself when the text is all of it, else a
// new text.
Value profile_text_value(const Value* source, std::string_view text) {
    if (source != nullptr && source->is_string() && source->as_string().data() == text.data() &&
        source->as_string().size() == text.size()) {
        return *source;
    }
    return Value(std::string(text));
}

// A text read from a Value (a view into it, or any other text).
struct ProfileTextRef {
    std::string_view text;
    const Value* source = nullptr;
    [[nodiscard]] Value value() const { return profile_text_value(source, text); }
};

// The key is the folded name.
ProfileGroupTally& profile_group(ProfileGroups& groups, const std::string& key, const ProfileTextRef& name,
                                 const ProfileTextRef& class_name) {
    if (ProfileGroupTally* found = groups.find(key)) return *found;
    ProfileGroupTally group;
    group.name = name.value();
    group.class_name = class_name.value();
    group.folded = key;
    return groups.insert(std::move(group));
}

ProfileMatchupTally& profile_matchup(ProfileOrdered<ProfileMatchupTally>& matchups, const std::string& key,
                                     const ProfileTextRef& name, const ProfileTextRef& class_name) {
    if (ProfileMatchupTally* found = matchups.find(key)) return *found;
    return matchups.insert(ProfileMatchupTally{name.value(), class_name.value(), key, 0, 0});
}

ProfileTextRef profile_ref(const Value& text) {
    return {text.is_string() ? std::string_view(text.as_string()) : std::string_view(), &text};
}

bool profile_blank_text(const Value& text) { return !text.is_string() || text.as_string().empty(); }

// The exact list under a mask text. Rows of one publication share their mask
// texts, so the list of a text already seen (the same immutable string) is
// found by its address before the text is compared.
ProfileVariantTally& profile_variant(ProfileGroupTally& group, const Value& mask) {
    const auto known = group.variant_of_text.find(mask.identity());
    if (known != group.variant_of_text.end()) return *known->second.second;
    const std::string& text = mask.as_string();
    if (ProfileVariantTally* found = group.variants.find(text)) return *found;
    // A text first seen: later rows naming the same string find it by its
    // address (an equal copy, as stored records hold, by its content).
    ProfileVariantTally variant;
    variant.mask = mask;
    ProfileVariantTally& added = group.variants.insert(std::move(variant));
    group.variant_of_text.emplace(mask.identity(), std::make_pair(mask, &added));
    return added;
}

// The results of one counted row or published deck, applied to the deck, its
// exact list and the matchup of both.
struct ProfileAddition {
    std::int64_t wins = 0;
    std::int64_t losses = 0;
};

bool profile_tally(std::int64_t& wins, std::int64_t& losses, const ProfileAddition& add) {
    std::int64_t w = wins;
    std::int64_t l = losses;
    std::int64_t sum = 0;
    if (!profile_add(w, add.wins) || !profile_add(l, add.losses) || __builtin_add_overflow(w, l, &sum)) return false;
    wins = w;
    losses = l;
    return true;
}

bool profile_fits(std::int64_t wins, std::int64_t losses, const ProfileAddition& add) {
    return profile_tally(wins, losses, add);
}

Value profile_rate(std::int64_t wins, std::int64_t games) {
    if (games <= 0) return Value();
    return Value(static_cast<double>(wins) / static_cast<double>(games));
}

// The score and the rate of a record's ranking values; unreadable values
// score 0 with rate 0.
std::pair<double, double> profile_scored(const std::pair<std::int64_t, std::optional<double>>& values) {
    const auto& [games, rate] = values;
    if (!rate || !std::isfinite(*rate) || games < 0 || *rate < 0.0 || *rate > 1.0) return {0.0, 0.0};
    return {static_cast<double>(std::min(games, RANKING_VOLUME_CAP)) * (*rate - 0.5), *rate};
}

// The score and the rate a record ranks by, from one reading of its values.
std::pair<double, double> profile_score_and_rate(const Value& record) { return profile_scored(ranking_numbers(record)); }

// The score and rate of each record, where the caller knows them already.
using ProfileScores = std::vector<std::pair<double, double>>;

// A record's place in a sort: minus its score and rate, and its position.
struct ProfileScoredIndex {
    double score;
    double rate;
    std::size_t index;
};

// Decorate, stable sort, undecorate: by the ranking key, then by `extra`.
// `folded`, when given, holds each record's case-folded name (what
// ranking_key would fold again); the keys view the names, and their order is
// the order of RankingKey (finite scores and rates, then the name). `scores`,
// when given, holds each record's score and rate. Names and `extra` are read
// only when two records tie on score and rate.
template <class Extra>
Value profile_sorted(std::vector<Value> records, Extra&& extra, const std::vector<std::string_view>* folded = nullptr,
                     const ProfileScores* scores = nullptr) {
    // Scratch kept by the thread between calls (nothing here sorts again
    // while it is in use).
    thread_local std::vector<ProfileScoredIndex> order;
    order.clear();
    order.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto [score, rate] = scores != nullptr ? (*scores)[i] : profile_score_and_rate(records[i]);
        order.push_back(ProfileScoredIndex{-score, -rate, i});
    }
    const auto before = [](const ProfileScoredIndex& a, const ProfileScoredIndex& b) {
        return std::tie(a.score, a.rate) < std::tie(b.score, b.rate);
    };
    std::stable_sort(order.begin(), order.end(), before);
    bool tied = false;
    for (std::size_t i = 1; i < order.size() && !tied; ++i) tied = !before(order[i - 1], order[i]);
    if (tied) {
        // Equal scores and rates: the names (and then `extra`) decide, in
        // the order of the records as given.
        using ExtraKey = decltype(extra(records.front()));
        std::vector<std::string> owned;
        if (folded == nullptr) {
            owned.reserve(records.size());
            for (const Value& record : records) owned.push_back(case_fold(profile_text(record["name"])));
        }
        struct Keyed {
            double score;
            double rate;
            std::string_view name;
            ExtraKey extra;
            std::size_t index;
        };
        std::vector<Keyed> keys(records.size());
        for (const ProfileScoredIndex& scored : order) {
            const std::size_t i = scored.index;
            keys[i] = Keyed{scored.score, scored.rate,
                            folded == nullptr ? std::string_view(owned[i]) : (*folded)[i], extra(records[i]), i};
        }
        std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
            return std::tie(a.score, a.rate, a.name, a.extra) < std::tie(b.score, b.rate, b.name, b.extra);
        });
        for (std::size_t i = 0; i < keys.size(); ++i) order[i].index = keys[i].index;
    }
    // The records take their places in their own vector, which becomes the
    // list.
    bool moved = false;
    for (std::size_t i = 0; i < order.size() && !moved; ++i) moved = order[i].index != i;
    if (moved) {
        thread_local std::vector<Value> placed;
        placed.clear();
        for (const ProfileScoredIndex& scored : order) placed.push_back(std::move(records[scored.index]));
        for (std::size_t i = 0; i < placed.size(); ++i) records[i] = std::move(placed[i]);
        placed.clear();
    }
    return Value::list(std::move(records));
}

// One empty list for every record that has none.
const Value& profile_empty_list() {
    static const Value empty = Value::list({});
    return empty;
}

Value profile_ranked_items(std::vector<Value> records, const std::vector<std::string_view>* folded = nullptr,
                           const ProfileScores* scores = nullptr) {
    if (records.empty()) return profile_empty_list();
    return profile_sorted(std::move(records), [](const Value&) { return 0; }, folded, scores);
}

// The score and rate of a tally's wins and losses as its record reads them.
std::pair<double, double> profile_tally_score(std::int64_t wins, std::int64_t games) {
    return profile_scored({games, static_cast<double>(wins) / static_cast<double>(games)});
}

// The member names of the records built here, made once.
struct ProfileKeys {
    std::string name{"name"};
    std::string class_name{"class_name"};
    std::string wins{"wins"};
    std::string losses{"losses"};
    std::string games{"games"};
    std::string winrate{"winrate"};
    std::string own_mask{"own_mask"};
    std::string matchups{"matchups"};
    std::string published_games{"published_games"};
    std::string published_winrate{"published_winrate"};
    std::string variants{"variants"};
    std::string player{"player"};
    std::string decks{"decks"};
    std::string available{"available"};
    std::string is_self{"is_self"};
    std::string data_source{"data_source"};
};

const ProfileKeys& profile_keys() {
    static const ProfileKeys keys;
    return keys;
}

// A record built in place from its members.
class ProfileRecord {
public:
    explicit ProfileRecord(std::size_t size) { entries_.reserve(size); }
    ProfileRecord& add(const std::string& key, Value value) {
        entries_.emplace_back(key, std::move(value));
        return *this;
    }
    Value done() { return Value::map(std::move(entries_)); }

private:
    std::vector<Value::Entry> entries_;
};

Value profile_matchup_value(const ProfileMatchupTally& matchup) {
    const ProfileKeys& k = profile_keys();
    const std::int64_t games = matchup.wins + matchup.losses;
    return ProfileRecord(6)
        .add(k.name, matchup.name)
        .add(k.class_name, matchup.class_name)
        .add(k.wins, Value(matchup.wins))
        .add(k.losses, Value(matchup.losses))
        .add(k.games, Value(games))
        .add(k.winrate, profile_rate(matchup.wins, games))
        .done();
}

// The matchup records of one directory: the decks of many players meet the
// same opponents with the same few results, so a record equal to one made
// already is that record (records are immutable; what they hold is the same).
class ProfileMatchupRecords {
public:
    Value of(const ProfileMatchupTally& matchup) {
        // Names and classes are texts as read; anything else is made anew.
        if (!matchup.name.is_string() || !matchup.class_name.is_string()) return profile_matchup_value(matchup);
        const Key key{matchup.name.as_string(), matchup.class_name.as_string(), matchup.wins, matchup.losses};
        const auto found = records_.find(key);
        if (found != records_.end()) return found->second;
        // The key views the texts of the record's own members.
        Value record = profile_matchup_value(matchup);
        const Value::Map& members = record.as_map();
        const Key held{members.entries()[0].second.as_string(), members.entries()[1].second.as_string(),
                       matchup.wins, matchup.losses};
        records_.emplace(held, record);
        return record;
    }

private:
    struct Key {
        std::string_view name;
        std::string_view class_name;
        std::int64_t wins;
        std::int64_t losses;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            std::uint64_t hash = profile_text_hash(key.name);
            hash = (hash ^ profile_text_hash(key.class_name)) * 0xff51afd7ed558ccdULL;
            hash = (hash ^ static_cast<std::uint64_t>(key.wins)) * 0x9e3779b97f4a7c15ULL;
            hash = (hash ^ static_cast<std::uint64_t>(key.losses)) * 0xff51afd7ed558ccdULL;
            return static_cast<std::size_t>(hash ^ (hash >> 29));
        }
    };
    std::unordered_map<Key, Value, KeyHash> records_;
};

Value profile_matchups_value(const ProfileOrdered<ProfileMatchupTally>& matchups, ProfileMatchupRecords& records) {
    if (matchups.empty()) return profile_empty_list();
    std::vector<Value> out;
    // Scratch kept by the thread between lists.
    thread_local std::vector<std::string_view> folded;
    thread_local ProfileScores scores;
    folded.clear();
    scores.clear();
    out.reserve(matchups.items().size());
    for (const ProfileMatchupTally& matchup : matchups.items()) {
        if (matchup.wins + matchup.losses > 0) {
            out.push_back(records.of(matchup));
            folded.push_back(matchup.folded);
            scores.push_back(profile_tally_score(matchup.wins, matchup.wins + matchup.losses));
        }
    }
    return profile_ranked_items(std::move(out), &folded, &scores);
}

// The score and rate of a deck's record.
std::pair<double, double> profile_deck_score(const ProfileGroupTally& group) {
    const std::int64_t games = group.wins + group.losses;
    if (games != 0) return profile_tally_score(group.wins, games);
    static const Value none;
    return profile_scored(ranking_numbers(Value(games), none, group.published_games, group.published_winrate));
}

Value profile_deck_value(const ProfileGroupTally& group, ProfileMatchupRecords& records) {
    const ProfileKeys& k = profile_keys();
    const std::int64_t games = group.wins + group.losses;
    std::vector<Value> variants;
    ProfileScores variant_scores;
    const ProfileVariantTally* most = nullptr;
    for (const ProfileVariantTally& variant : group.variants.items()) {
        const std::int64_t variant_games = variant.wins + variant.losses;
        if (variant_games <= 0) continue;
        if (most == nullptr || variant_games > most->wins + most->losses ||
            (variant_games == most->wins + most->losses && variant.mask.as_string() > most->mask.as_string())) {
            most = &variant;
        }
        variants.push_back(ProfileRecord(8)
                               .add(k.name, group.name)
                               .add(k.class_name, group.class_name)
                               .add(k.own_mask, variant.mask)
                               .add(k.wins, Value(variant.wins))
                               .add(k.losses, Value(variant.losses))
                               .add(k.games, Value(variant_games))
                               .add(k.winrate, profile_rate(variant.wins, variant_games))
                               .add(k.matchups, profile_matchups_value(variant.matchups, records))
                               .done());
        variant_scores.push_back(profile_tally_score(variant.wins, variant_games));
    }
    // Every list bears the deck's name.
    const std::vector<std::string_view> folded(variants.size(), group.folded);
    Value sorted_variants =
        variants.empty() ? profile_empty_list()
                         : profile_sorted(
                               std::move(variants),
                               [](const Value& variant) { return std::string_view(variant["own_mask"].as_string()); },
                               &folded, &variant_scores);
    return ProfileRecord(11)
        .add(k.name, group.name)
        .add(k.class_name, group.class_name)
        .add(k.published_games, group.published_games)
        .add(k.published_winrate, group.published_winrate)
        .add(k.wins, Value(group.wins))
        .add(k.losses, Value(group.losses))
        .add(k.games, Value(games))
        .add(k.winrate, profile_rate(group.wins, games))
        .add(k.own_mask, most == nullptr ? Value() : most->mask)
        .add(k.variants, std::move(sorted_variants))
        .add(k.matchups, profile_matchups_value(group.matchups, records))
        .done();
}


// Decoded hex masks of one profile's rows. Rows decoded from one publication
// share their mask texts, so a text already seen (the same immutable string)
// is found by its address; stored records hold their own copies of a few
// decks' texts, found by their content.
class ProfileMaskCache {
public:
    const BitMask& decoded(const Value& mask) {
        if (is_empty_value(mask)) return zero_;
        if (!mask.is_string()) throw ValueError(std::string(contract::MASK_NOT_TEXT));
        // Most rows name one of a few texts: the last one seen in each of a
        // few slots answers without a hash lookup.
        Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(mask.identity()) >> 4) % recent_.size()];
        if (recent.identity == mask.identity()) return *recent.bits;
        const auto found = by_identity_.find(mask.identity());
        if (found != by_identity_.end()) {
            recent = Recent{mask.identity(), found->second};
            return *found->second;
        }
        const std::string& text = mask.as_string();
        // The held text keeps its address (and the viewed content) alive.
        if (const auto same = by_text_.find(text); same != by_text_.end()) {
            // An equal copy (stored records hold their own). A short text is
            // found by its content again when its slot is taken; a long one
            // is noted under this address too.
            held_.push_back(mask);
            if (text.size() > LONG_TEXT) by_identity_.emplace(mask.identity(), same->second);
            recent = Recent{mask.identity(), same->second};
            return *same->second;
        }
        // A text that does not decode throws before anything is kept.
        const BitMask* bits = &decoded_.emplace_back(contract::decode_mask(mask, contract::HEX_ENCODING));
        held_.push_back(mask);
        by_text_.emplace(std::string_view(text), bits);
        by_identity_.emplace(mask.identity(), bits);
        recent = Recent{mask.identity(), bits};
        return *bits;
    }

private:
    static constexpr std::size_t LONG_TEXT = 64;
    struct Recent {
        const void* identity = nullptr;
        const BitMask* bits = nullptr;
    };
    // Held texts only, so an address here is never reused by another text.
    std::array<Recent, 64> recent_{};
    BitMask zero_;
    std::deque<BitMask> decoded_;
    std::vector<Value> held_;
    std::unordered_map<const void*, const BitMask*> by_identity_;
    std::unordered_map<std::string_view, const BitMask*, ProfileTextHash> by_text_;
};

// The case folds of the names rows give, by their text: the rows of one
// directory name the same few dozen archetypes.
class ProfileFolds {
public:
    const std::string& of(std::string_view text) {
        const auto found = folds_.find(text);
        if (found != folds_.end()) return found->second;
        const std::string& kept = texts_.emplace_back(text);
        return folds_.emplace(std::string_view(kept), case_fold(kept)).first->second;
    }

    // A deck or opponent name of a row as given (untrimmed): where its
    // trimmed text lies in it, its fold, and whether that names no deck.
    struct Name {
        std::size_t begin = 0;
        std::size_t size = 0;
        const std::string* folded = nullptr;
        bool blank = false;
    };
    const Name& name(std::string_view given) {
        const auto found = names_.find(given);
        if (found != names_.end()) return found->second;
        const std::string& kept = texts_.emplace_back(given);
        const std::string_view trimmed = trim(kept);
        Name name;
        name.begin = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - kept.data());
        name.size = trimmed.size();
        name.folded = &of(trimmed);
        name.blank = profile_blank_name(*name.folded);
        return names_.emplace(std::string_view(kept), name).first->second;
    }

private:
    std::deque<std::string> texts_;
    std::unordered_map<std::string_view, std::string, ProfileTextHash> folds_;
    std::unordered_map<std::string_view, Name, ProfileTextHash> names_;
};

struct ProfileScope {
    bool own = false;
    std::string player_id;
    std::string user_id;
    std::optional<Value> universe;
    const Value* timeline = nullptr;
    // The latest effective time of the timeline: evidence played at or after
    // it is never invalidated. Absent when the timeline's times do not read.
    std::optional<double> latest_patch;
    // The timeline's entries with their times read, the bootstrap first;
    // absent when the timeline has no readable bootstrap time or a time that
    // does not read (each row then reads the timeline itself).
    std::shared_ptr<const std::vector<std::pair<double, Value>>> patch_entries;
    // The latest time of those entries whose test reads the evidence's cards.
    std::optional<double> latest_card_patch;
    // Shared by every player's copy of the scope.
    std::shared_ptr<const BitMask> bans = std::make_shared<const BitMask>();
    double now = 0;
    ProfileMaskCache* masks = nullptr;
    ProfileFolds* folds = nullptr;
    ProfileMatchupRecords* records = nullptr;
};

std::shared_ptr<const std::vector<std::pair<double, Value>>> profile_patch_entries(const Value& timeline) {
    try {
        const Value& bootstrap = timeline["bootstrap"];
        const Value& opens = bootstrap["effective_at"];
        if (is_empty_value(opens)) return nullptr;
        std::vector<std::pair<double, Value>> entries;
        entries.emplace_back(contract::timestamp(opens), bootstrap);
        const Value& patches = timeline["patches"];
        if (!patches.is_null()) {
            for (const Value& entry : patches.items()) {
                const Value& effective = entry["effective_at"];
                if (!is_empty_value(effective)) entries.emplace_back(contract::timestamp(effective), entry);
            }
        }
        return std::make_shared<const std::vector<std::pair<double, Value>>>(std::move(entries));
    } catch (const Error&) {
        return nullptr;
    }
}

std::optional<double> profile_latest_patch(const Value& timeline) {
    try {
        double latest = -std::numeric_limits<double>::infinity();
        const auto visit = [&](const Value& entry) {
            const Value& effective = entry["effective_at"];
            if (!is_empty_value(effective)) latest = std::max(latest, contract::timestamp(effective));
        };
        visit(timeline["bootstrap"]);
        const Value& patches = timeline["patches"];
        if (patches.is_sequence()) {
            for (const Value& entry : patches.items()) visit(entry);
        }
        return latest;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The members of an evidence row this reading looks at, found in one walk
// over the row.
struct ProfileRowFields {
    const Value* author_id = nullptr;
    const Value* deleted = nullptr;
    const Value* duplicate_of = nullptr;
    const Value* capture_error = nullptr;
    const Value* format = nullptr;
    const Value* incomplete = nullptr;
    const Value* played_at_utc = nullptr;
    const Value* played_at = nullptr;
    const Value* window = nullptr;
    const Value* own_mask = nullptr;
    const Value* opponent_mask = nullptr;
    const Value* source = nullptr;
    const Value* result = nullptr;
    const Value* game_type = nullptr;
    const Value* capture_data = nullptr;
    const Value* import_data = nullptr;
    const Value* local_classification = nullptr;
    const Value* server_display = nullptr;
    const Value* deck = nullptr;
    const Value* opponent = nullptr;
    const Value* own_class = nullptr;
    const Value* opponent_class = nullptr;
    const Value* own_archetype_id = nullptr;
    const Value* game_key = nullptr;
    const Value* id = nullptr;
    const Value* wins = nullptr;
    const Value* losses = nullptr;
    const Value* games = nullptr;
    const Value* matches = nullptr;
};

// The member of the fields a row key names, or null; keys are told apart by
// their length first.
const Value* ProfileRowFields::* profile_member(std::string_view key) noexcept {
    using F = ProfileRowFields;
    // Within a length the comparison has a fixed size, so it needs no call.
    const auto is = [&]<std::size_t N>(const char (&name)[N]) {
        return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
    };
    switch (key.size()) {
        case 2: return is("id") ? &F::id : nullptr;
        case 4: return is("deck") ? &F::deck : is("wins") ? &F::wins : nullptr;
        case 5: return is("games") ? &F::games : nullptr;
        case 6:
            return is("format")   ? &F::format
                   : is("source") ? &F::source
                   : is("result") ? &F::result
                   : is("losses") ? &F::losses
                                  : nullptr;
        case 7: return is("deleted") ? &F::deleted : is("matches") ? &F::matches : nullptr;
        case 8:
            return is("own_mask") ? &F::own_mask : is("opponent") ? &F::opponent : is("game_key") ? &F::game_key : nullptr;
        case 9:
            return is("author_id")   ? &F::author_id
                   : is("played_at") ? &F::played_at
                   : is("game_type") ? &F::game_type
                   : is("own_class") ? &F::own_class
                                     : nullptr;
        case 10: return is("incomplete") ? &F::incomplete : nullptr;
        case 11: return is("import_data") ? &F::import_data : nullptr;
        case 12: return is("duplicate_of") ? &F::duplicate_of : is("capture_data") ? &F::capture_data : nullptr;
        case 13:
            return is("capture_error")   ? &F::capture_error
                   : is("played_at_utc") ? &F::played_at_utc
                   : is("opponent_mask") ? &F::opponent_mask
                                         : nullptr;
        case 14: return is("server_display") ? &F::server_display : is("opponent_class") ? &F::opponent_class : nullptr;
        case 16: return is("own_archetype_id") ? &F::own_archetype_id : nullptr;
        case 20: return is("local_classification") ? &F::local_classification : nullptr;
        case 23: return is("evidence_window_seconds") ? &F::window : nullptr;
        default: return nullptr;
    }
}

ProfileRowFields profile_fields(const Value& row) {
    ProfileRowFields fields;
    for (const auto& [key, value] : row.as_map()) {
        if (const Value* ProfileRowFields::*member = profile_member(key)) fields.*member = &value;
    }
    return fields;
}

const Value& profile_or_null(const Value* value) {
    static const Value null;
    return value == nullptr ? null : *value;
}

std::string_view profile_view(const Value* value) {
    return value != nullptr && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

bool profile_friendly_row(const ProfileRowFields& fields) {
    static const Value friendly("GT_VS_FRIEND");
    return profile_or_null(fields.game_type) == friendly ||
           profile_or_null(fields.capture_data)["game_type"] == friendly ||
           profile_or_null(fields.import_data)["game_type"] == friendly;
}

const Value& profile_side(const ProfileRowFields& fields, std::string_view side) {
    const Value& local = profile_or_null(fields.local_classification)[side];
    if (local.is_map()) return local;
    return profile_or_null(fields.server_display)[side];
}

// The name a classification gives, else the fallback's, as given (not
// trimmed), with the value it is read from.
ProfileTextRef profile_name_of(const Value& classification, const Value* fallback) {
    const Value* source = &classification["name"];
    std::string_view name = profile_view(source);
    if (name.empty()) {
        source = fallback;
        name = profile_view(fallback);
    }
    return {name, source};
}

// The trimmed name and its reading.
struct ProfileRowName {
    ProfileTextRef text;
    const ProfileFolds::Name* read = nullptr;
};

ProfileRowName profile_row_name(const Value& classification, const Value* fallback, ProfileFolds& folds) {
    const ProfileTextRef given = profile_name_of(classification, fallback);
    const ProfileFolds::Name& read = folds.name(given.text);
    return {ProfileTextRef{given.text.substr(read.begin, read.size), given.source}, &read};
}

// The identities of counted rows: views of the rows' own texts (the rows
// outlive the reading), and the decimal texts of other ids.
struct ProfileSeen {
    ProfileTextIndex ids;
    std::deque<std::string> owned;

    // False when the identity was counted already.
    bool fresh(const Value& identity) const {
        if (identity.is_string()) return !ids.contains(identity.as_string());
        return !ids.contains(text_form(identity));
    }
    void insert(const Value& identity) {
        if (identity.is_string()) {
            ids.add(identity.as_string(), 0);
            return;
        }
        owned.push_back(text_form(identity));
        ids.add(owned.back(), 0);
    }
};

// The moment of a row: network rows of the rolling window must lie in it,
// other rows are ISO times (a time without offset is UTC) not after now.
// Nothing when the row is out of time; errors pass to the caller.
std::optional<double> profile_row_time(const ProfileRowFields& fields, double now) {
    const Value* stamp = fields.played_at_utc;
    if (is_empty_value(stamp)) stamp = fields.played_at;
    const Value& when = profile_or_null(stamp);
    const Value* window = fields.window;
    if (window != nullptr && window->is_number() &&
        window->as_double() == static_cast<double>(FEALT_EVIDENCE_WINDOW_SECONDS)) {
        const double at = contract::evidence_timestamp(when);
        // The rolling matchup window of now, as in_matchup_window reads it.
        const double opens = contract::bucket_start(now, contract::BUCKET_SECONDS) - contract::MATCHUP_WINDOW_SECONDS;
        if (!(opens <= at && at <= now)) return std::nullopt;
        return at;
    }
    if (!when.is_string()) throw TypeError("Evidence time must be text");
    const IsoTime time = parse_iso_time(when.as_string());
    const UtcTime instant = time.aware() ? time.instant() : UtcTime(time.local.time_since_epoch());
    const double at = static_cast<double>(instant.time_since_epoch().count()) / 1e6;
    if (at > now) return std::nullopt;
    return at;
}

// Whether an id reads as this text (text as it is, integers in decimal).
bool profile_same_id(const Value& id, const std::string& text) {
    if (id.is_string()) return id.as_string() == text;
    return fealt_id_text(id) == text;
}

// One evidence row into the groups (steps 1 to 11 of the reading); false when
// the row does not count.
bool profile_read_row(const Value& row, const ProfileScope& scope, ProfileSeen& seen,
                      ProfileGroups& groups) {
    if (!row.is_map()) return false;
    const ProfileRowFields fields = profile_fields(row);
    if (scope.own) {
        const Value* author = fields.author_id;
        if (!(author == nullptr || author->is_null() || profile_same_id(*author, scope.user_id))) return false;
    } else if (scope.player_id.empty() || !profile_same_id(profile_or_null(fields.author_id), scope.player_id)) {
        return false;
    }
    if (!is_empty_value(fields.deleted) || !is_empty_value(fields.duplicate_of) ||
        !is_empty_value(fields.capture_error)) {
        return false;
    }
    if (profile_view(fields.format) != "Standard") return false;
    if (!is_empty_value(fields.incomplete) && !(scope.own && store::recorded_own_result(row))) return false;

    if (!engine::FealtEvidenceFilter::in_scope(row, std::nullopt, scope.universe)) return false;
    const std::optional<double> played = profile_row_time(fields, scope.now);
    if (!played) return false;
    const Value& own_mask = profile_or_null(fields.own_mask);
    const Value& opponent_mask = profile_or_null(fields.opponent_mask);
    const BitMask& bans = *scope.bans;
    const bool banned = bans.any();
    if (!scope.timeline->is_null() || banned) {
        const BitMask& own_bits = scope.masks->decoded(own_mask);
        const BitMask& opponent_bits = scope.masks->decoded(opponent_mask);
        const bool may_change = !scope.latest_patch || *played < *scope.latest_patch;
        if (!scope.timeline->is_null() && may_change) {
            bool deprecated = false;
            if (scope.patch_entries) {
                // The cards are read only for an entry after the play that
                // changes cards; without one no union is made.
                static const BitMask no_cards;
                const bool reads_cards = scope.latest_card_patch && *played < *scope.latest_card_patch;
                deprecated = reads_cards ? contract::card_evidence_deprecated(*played, own_bits | opponent_bits,
                                                                              std::span(*scope.patch_entries))
                                         : contract::card_evidence_deprecated(*played, no_cards,
                                                                              std::span(*scope.patch_entries));
            } else {
                deprecated = contract::card_evidence_deprecated(*played, own_bits | opponent_bits, *scope.timeline);
            }
            if (deprecated) return false;
        }
        if (banned && (own_bits.intersects(bans) || opponent_bits.intersects(bans))) return false;
    }
    if (scope.own) {
        const std::string_view source = profile_view(fields.source);
        if (source != "mask-v2" && source != "hdt" && source != "hearthstone") return false;
        const std::string_view result = profile_view(fields.result);
        if (result != "WON" && result != "LOST") return false;
        if (profile_friendly_row(fields)) return false;
    }
    const engine::MatchupSample sample =
        engine::MatchupSample::from_members(fields.wins, fields.losses, fields.games, fields.matches);
    if (sample.matches() == 0) return false;

    const Value& own = profile_side(fields, "own");
    const ProfileRowName deck = profile_row_name(own, fields.deck, *scope.folds);
    if (deck.read->blank) return false;
    const ProfileTextRef& deck_name = deck.text;
    const std::string& deck_key = *deck.read->folded;
    const ProfileTextRef own_class{profile_view(fields.own_class), fields.own_class};
    const std::string_view mask_text = profile_view(fields.own_mask);
    if (scope.own) {
        if (mask_text.empty() || own_class.text.empty()) return false;
        if (is_empty_value(own["id"]) && is_empty_value(fields.own_archetype_id) &&
            own["kind"] != Value("provisional")) {
            return false;
        }
    }
    const Value* identity = fields.game_key;
    if (is_empty_value(identity)) identity = fields.id;
    if (is_empty_value(identity)) return false;
    if (!seen.fresh(*identity)) return false;

    const ProfileAddition add{sample.wins(), sample.losses()};
    ProfileGroupTally* existing = groups.find(deck_key);
    if (existing != nullptr && !profile_fits(existing->wins, existing->losses, add)) return false;
    seen.insert(*identity);
    ProfileGroupTally& group = existing != nullptr ? *existing : profile_group(groups, deck_key, deck_name, own_class);
    if (profile_blank_text(group.class_name)) group.class_name = own_class.value();
    profile_tally(group.wins, group.losses, add);
    ProfileVariantTally* variant = mask_text.empty() ? nullptr : &profile_variant(group, own_mask);
    if (variant != nullptr) profile_tally(variant->wins, variant->losses, add);
    const Value& opponent = profile_side(fields, "opponent");
    const ProfileRowName opponent_read = profile_row_name(opponent, fields.opponent, *scope.folds);
    const ProfileTextRef& opponent_name = opponent_read.text;
    const std::string& opponent_key = *opponent_read.read->folded;
    if (!opponent_read.read->blank) {
        const ProfileTextRef opponent_class{profile_view(fields.opponent_class), fields.opponent_class};
        ProfileMatchupTally& matchup = profile_matchup(group.matchups, opponent_key, opponent_name, opponent_class);
        if (profile_blank_text(matchup.class_name)) matchup.class_name = opponent_class.value();
        profile_tally(matchup.wins, matchup.losses, add);
        if (variant != nullptr) {
            ProfileMatchupTally& list_matchup =
                profile_matchup(variant->matchups, opponent_key, opponent_name, profile_ref(matchup.class_name));
            if (profile_blank_text(list_matchup.class_name)) list_matchup.class_name = matchup.class_name;
            profile_tally(list_matchup.wins, list_matchup.losses, add);
        }
    }
    return true;
}

std::optional<ProfileAddition> profile_published_counts(const Value& item, bool absent_is_zero) {
    const Value* wins = item.find("wins");
    const Value* losses = item.find("losses");
    if ((wins == nullptr || losses == nullptr) && !absent_is_zero) return std::nullopt;
    const std::optional<std::int64_t> w = wins == nullptr ? std::optional<std::int64_t>(0) : profile_count(*wins);
    const std::optional<std::int64_t> l = losses == nullptr ? std::optional<std::int64_t>(0) : profile_count(*losses);
    if (!w || !l || *w < 0 || *l < 0) return std::nullopt;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(*w, *l, &sum) || sum == 0) return std::nullopt;
    return ProfileAddition{*w, *l};
}

void profile_read_publication(const Value& decks, const ProfileScope& scope, ProfileGroups& groups) {
    if (!decks.is_sequence()) return;
    for (const Value& deck : decks.items()) {
        if (!deck.is_map()) continue;
        try {
            if (!engine::FealtEvidenceFilter::in_scope(deck, std::nullopt, scope.universe)) continue;
            const Value& own_mask = deck["own_mask"];
            if (scope.bans->any() && scope.masks->decoded(own_mask).intersects(*scope.bans)) continue;
            const Value* name_value = deck.find("name");
            if (name_value == nullptr) continue;
            const std::optional<ProfileAddition> add = profile_published_counts(deck, false);
            if (!add) continue;
            const std::string name_text = name_value->is_string() ? std::string() : text_form(*name_value);
            const ProfileTextRef name = name_value->is_string() ? profile_ref(*name_value)
                                                                : ProfileTextRef{name_text, nullptr};
            const std::string& key = scope.folds->of(name.text);
            ProfileGroupTally* existing = groups.find(key);
            if (existing != nullptr && !profile_fits(existing->wins, existing->losses, *add)) continue;
            ProfileGroupTally& group =
                existing != nullptr ? *existing : profile_group(groups, key, name, profile_ref(deck["class_name"]));
            profile_tally(group.wins, group.losses, *add);
            const bool has_mask = own_mask.is_string() && !own_mask.as_string().empty();
            ProfileVariantTally* variant = has_mask ? &profile_variant(group, own_mask) : nullptr;
            if (variant != nullptr && !profile_tally(variant->wins, variant->losses, *add)) continue;
            const Value& matchups = deck["matchups"];
            if (!matchups.is_sequence()) continue;
            for (const Value& matchup : matchups.items()) {
                if (!matchup.is_map()) continue;
                const Value& opponent_value = matchup["name"];
                const ProfileTextRef opponent{trim(profile_view(&opponent_value)), &opponent_value};
                if (opponent.text.empty() || opponent.text == "Unknown") continue;
                const std::optional<ProfileAddition> counts = profile_published_counts(matchup, true);
                if (!counts) continue;
                const std::string& opponent_key = scope.folds->of(opponent.text);
                const ProfileTextRef opponent_class = profile_ref(matchup["class"]);
                ProfileMatchupTally& target =
                    profile_matchup(group.matchups, opponent_key, opponent, opponent_class);
                if (!profile_tally(target.wins, target.losses, *counts)) continue;
                if (variant != nullptr) {
                    ProfileMatchupTally& list_target =
                        profile_matchup(variant->matchups, opponent_key, opponent, opponent_class);
                    profile_tally(list_target.wins, list_target.losses, *counts);
                }
            }
        } catch (const Error&) {
            continue;
        }
    }
}

void profile_read_summaries(const Value& player, ProfileGroups& groups) {
    const Value& archetypes = player["archetypes"];
    const Value& expert = player["expert"];
    std::span<const Value> summaries;
    if (archetypes.is_sequence() && archetypes.size() > 0) {
        summaries = archetypes.items();
    } else if (expert.is_map()) {
        summaries = std::span<const Value>(&expert, 1);
    }
    for (const Value& summary : summaries) {
        if (!summary.is_map()) continue;
        const Value& name_value = summary["name"];
        const ProfileTextRef name{trim(profile_view(&name_value)), &name_value};
        if (name.text.empty()) continue;
        const std::string key = case_fold(name.text);
        if (groups.find(key) != nullptr) continue;
        ProfileTextRef class_name = profile_ref(summary["class_name"]);
        if (class_name.text.empty()) class_name = profile_ref(summary["class"]);
        ProfileGroupTally& group = profile_group(groups, key, name, class_name);
        group.published_games = summary["games"];
        group.published_winrate = summary["winrate"];
    }
}

// with_current_rank without the deep copy: the six projection fields
// replaced where they are and appended where they are not, nested trees
// shared.
Value profile_with_rank(const Value& player, double now) {
    // An entry the window has ranked already at this moment holds the
    // projection as it is: it is its own result.
    if (contract::holds_current_rank(player, now)) return player;
    const Value rank = contract::current_rank(player, now);
    if (!player.is_map()) return rank;
    std::vector<Value::Entry> entries;
    entries.reserve(player.size() + rank.size());
    entries.insert(entries.end(), player.as_map().begin(), player.as_map().end());
    for (const auto& [key, value] : rank.as_map()) {
        bool replaced = false;
        for (auto& entry : entries) {
            if (entry.first == key) {
                entry.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced) entries.emplace_back(key, value);
    }
    return Value::map(std::move(entries));
}

bool profile_is_own(const Value& player, const std::string& user_id) {
    return player["is_self"] == Value(true) && fealt_id_text(player["id"]) == user_id;
}

}  // namespace

double ranking_score(const Value& record) { return profile_score_and_rate(record).first; }

double ranking_rate(const Value& record) { return profile_score_and_rate(record).second; }

RankingKey ranking_key(const Value& record) {
    const auto [score, rate] = profile_score_and_rate(record);
    return RankingKey{-score, -rate, case_fold(profile_text(record["name"]))};
}

namespace {

bool profile_qualifies(const std::pair<std::int64_t, std::optional<double>>& values) {
    const auto& [games, rate] = values;
    return rate && std::isfinite(*rate) && games >= QUALIFYING_GAMES && *rate > 0.5 && *rate <= 1.0;
}

}  // namespace

bool qualifies(const Value& record) { return profile_qualifies(ranking_numbers(record)); }

Value ranked(const Value& records) {
    if (!records.is_sequence()) return Value::list({});
    return profile_ranked_items(records.items());
}

Value top_opponents(const Value& deck) {
    const Value& matchups = deck["matchups"];
    if (!matchups.is_sequence()) return Value::list({});
    std::vector<Value> defeated;
    for (const Value& matchup : matchups.items()) {
        const Value& wins = matchup["wins"];
        if (wins.is_number() && !wins.is_bool() && wins.as_double() > 0) defeated.push_back(matchup);
    }
    Value sorted = profile_ranked_items(std::move(defeated));
    if (sorted.size() <= 3) return sorted;
    return Value::list({sorted.at(0), sorted.at(1), sorted.at(2)});
}

std::pair<Value, Value> deck_sections(const Value& decks) {
    const Value sorted = ranked(decks);
    Value::Items qualified;
    Value::Items other;
    for (const Value& deck : sorted.items()) (qualifies(deck) ? qualified : other).push_back(deck);
    return {Value::list(std::move(qualified)), Value::list(std::move(other))};
}

Value profile_preview(const Value& profile) {
    // The qualified decks in ranking order: a stable sort keeps them in the
    // order they have among all decks, so only they are ranked.
    const Value& decks = profile["decks"];
    std::vector<Value> candidates;
    // Scratch kept by the thread between previews.
    thread_local ProfileScores scores;
    scores.clear();
    if (decks.is_sequence()) {
        for (const Value& deck : decks.items()) {
            const auto values = ranking_numbers(deck);
            if (!profile_qualifies(values)) continue;
            candidates.push_back(deck);
            scores.push_back(profile_scored(values));
        }
    }
    if (candidates.empty()) return profile_empty_list();
    const Value qualified = profile_ranked_items(std::move(candidates), nullptr, &scores);
    Value::Items out;
    out.reserve(std::min<std::size_t>(qualified.size(), 3));
    for (const Value& deck : qualified.items()) {
        if (out.size() == 3) break;
        const auto [games, rate] = ranking_numbers(deck);
        out.push_back(Value::map({
            {"name", deck["name"]},
            {"class_name", deck["class_name"]},
            {"games", Value(games)},
            {"winrate", rate ? Value(*rate) : Value()},
        }));
    }
    return Value::list(std::move(out));
}

std::string profile_notice(const Value& profile) {
    if (profile["is_self"] == Value(true)) return std::string(NOTICE_LOCAL_HISTORY);
    if (profile["available"] != Value(true)) return std::string(NOTICE_NOT_FEALTED);
    const Value& source = profile["data_source"];
    if (source == Value(DATA_SOURCE_PUBLICATION)) {
        const Value& decks = profile["decks"];
        return std::string(decks.is_sequence() && decks.size() > 0 ? NOTICE_PUBLISHED : NOTICE_EMPTY_PUBLICATION);
    }
    if (source == Value(DATA_SOURCE_ROLLING_EVIDENCE)) return std::string(NOTICE_ROLLING_EVIDENCE);
    return std::string(NOTICE_PUBLIC_SUMMARY);
}

namespace {

// The evidence rows of one player (any items; those that are no rows are
// passed over).
using ProfileRows = std::vector<const Value*>;
using ProfileRowSpan = std::span<const Value* const>;

ProfileRows profile_rows_of(const Value& rows) {
    ProfileRows out;
    if (!rows.is_sequence()) return out;
    out.reserve(rows.size());
    for (const Value& row : rows.items()) out.push_back(&row);
    return out;
}

// Asks for a row further ahead, as engine::prefetch_record does for a list
// of rows: the map of the row twice as far, the entries of this one.
// Then, for a row half as far (its entries asked for already), the texts
// and trees its members hold.
void profile_prefetch_row(ProfileRowSpan rows, std::size_t at) {
    if (at + engine::RECORD_PREFETCH_DISTANCE < rows.size()) {
        __builtin_prefetch(rows[at + engine::RECORD_PREFETCH_DISTANCE]->identity());
    }
    if (at < rows.size() && rows[at]->is_map()) {
        const auto& entries = rows[at]->as_map().entries();
        const char* line = reinterpret_cast<const char*>(entries.data());
        const char* const end = reinterpret_cast<const char*>(entries.data() + entries.size());
        for (; line < end; line += 64) __builtin_prefetch(line);
    }
    const std::size_t nearer = at - engine::RECORD_PREFETCH_DISTANCE / 2;
    if (at >= engine::RECORD_PREFETCH_DISTANCE / 2 && nearer < rows.size() && rows[nearer]->is_map()) {
        for (const auto& [key, value] : rows[nearer]->as_map()) {
            if (const void* held = value.identity()) __builtin_prefetch(held);
        }
    }
}

// The parts of a scope that are the same for every player of a context.
ProfileScope profile_context_scope(const ProfileContext& context, ProfileMaskCache& masks, ProfileFolds& folds,
                                   ProfileMatchupRecords& records) {
    ProfileScope scope;
    scope.records = &records;
    scope.masks = &masks;
    scope.folds = &folds;
    scope.now = context.now.value_or(contract::SYSTEM_CLOCK.wall_time());
    scope.timeline = &context.timeline;
    if (!context.timeline.is_null()) {
        scope.latest_patch = profile_latest_patch(context.timeline);
        scope.patch_entries = profile_patch_entries(context.timeline);
        if (scope.patch_entries) {
            for (std::size_t at = 0; at < scope.patch_entries->size(); ++at) {
                const auto& [effective, entry] = (*scope.patch_entries)[at];
                if (!contract::patch_reads_cards(entry, at == 0)) continue;
                scope.latest_card_patch = std::max(scope.latest_card_patch.value_or(effective), effective);
            }
        }
        try {
            scope.bans = std::make_shared<const BitMask>(contract::active_ban_mask(context.timeline, scope.now));
        } catch (const Error&) {
            scope.bans = std::make_shared<const BitMask>();
        }
    }
    if (!context.universe_id.is_null()) scope.universe = context.universe_id;
    scope.user_id = fealt_id_text(context.current_user);
    return scope;
}

// The data source texts, made once. Never destroyed: a calculation may
// still build a profile while the process ends through exit().
const Value& profile_source_value(std::string_view source) {
    static const Value& local = *new Value(DATA_SOURCE_LOCAL_HISTORY);
    static const Value& publication = *new Value(DATA_SOURCE_PUBLICATION);
    static const Value& rolling = *new Value(DATA_SOURCE_ROLLING_EVIDENCE);
    static const Value& summary = *new Value(DATA_SOURCE_PUBLIC_SUMMARY);
    if (source == DATA_SOURCE_LOCAL_HISTORY) return local;
    if (source == DATA_SOURCE_PUBLICATION) return publication;
    if (source == DATA_SOURCE_ROLLING_EVIDENCE) return rolling;
    return summary;
}

Value profile_of(const Value& player_entry, ProfileRowSpan rows, const ProfileScope& context_scope) {
    ProfileScope scope = context_scope;
    const Value player = profile_with_rank(player_entry, scope.now);
    scope.player_id = fealt_id_text(player["id"]);
    scope.own = profile_is_own(player, scope.user_id);
    const Value& status = player["status"];
    const bool available = scope.own || (status.is_string() && status.as_string() == "accepted");

    // A downloaded publication replaces the summaries and the evidence
    // whole, so neither is read for it.
    const Value* published = player.find("published_decks");
    const bool publication = available && !scope.own && published != nullptr;
    // Kept by the thread between profiles (a profile is never made while
    // another is being made on the same thread).
    thread_local ProfileGroups groups;
    groups.clear();
    if (publication) {
        profile_read_publication(*published, scope, groups);
    } else {
        profile_read_summaries(player, groups);
    }
    if (available && !publication && !rows.empty()) {
        ProfileSeen seen;
        seen.ids.reserve(rows.size());
        for (std::size_t at = 0; at < rows.size(); ++at) {
            profile_prefetch_row(rows, at + engine::RECORD_PREFETCH_DISTANCE);
            const Value* row = rows[at];
            try {
                profile_read_row(*row, scope, seen, groups);
            } catch (const Error&) {
                continue;
            }
        }
    }

    std::vector<Value> decks;
    // Scratch kept by the thread between profiles.
    thread_local ProfileScores deck_scores;
    thread_local std::vector<std::string_view> deck_names;
    deck_scores.clear();
    deck_names.clear();
    decks.reserve(groups.items().size());
    std::int64_t games = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    bool own_games = false;
    for (const ProfileGroupTally& group : groups.items()) {
        decks.push_back(profile_deck_value(group, *scope.records));
        deck_scores.push_back(profile_deck_score(group));
        deck_names.push_back(group.folded);
        if (group.wins + group.losses > 0) own_games = true;
        // Deck totals each fit; their sum saturates rather than wraps.
        if (!profile_add(wins, group.wins)) wins = INT64_MAX;
        if (!profile_add(losses, group.losses)) losses = INT64_MAX;
        if (!profile_add(games, group.wins + group.losses)) games = INT64_MAX;
    }
    std::string_view source = DATA_SOURCE_PUBLIC_SUMMARY;
    if (scope.own) {
        source = DATA_SOURCE_LOCAL_HISTORY;
    } else if (publication) {
        source = DATA_SOURCE_PUBLICATION;
    } else if (own_games) {
        source = DATA_SOURCE_ROLLING_EVIDENCE;
    }
    const ProfileKeys& k = profile_keys();
    Value profile = ProfileRecord(8)
                        .add(k.player, player)
                        .add(k.decks, profile_ranked_items(std::move(decks), &deck_names, &deck_scores))
                        .add(k.available, Value(available))
                        .add(k.is_self, Value(scope.own))
                        .add(k.data_source, profile_source_value(source))
                        .add(k.games, Value(games))
                        .add(k.wins, Value(wins))
                        .add(k.losses, Value(losses))
                        .done();
    groups.clear();
    return profile;
}

}  // namespace

Value player_profile(const Value& player, const Value& rows, const ProfileContext& context) {
    ProfileMaskCache masks;
    ProfileFolds folds;
    ProfileMatchupRecords records;
    return profile_of(player, profile_rows_of(rows), profile_context_scope(context, masks, folds, records));
}

Value entry_profile(const Value& entry, const ProfileContext& context) {
    if (entry["is_self"] == Value(true)) {
        ProfileContext own = context;
        own.current_user = entry["id"];
        return player_profile(entry, Value(), own);
    }
    return player_profile(entry, Value(), context);
}

std::map<std::string, Value> directory_profiles(const Value& players, const Value& rows, const Value& own_rows,
                                                const ProfileContext& context) {
    std::map<std::string, Value> profiles;
    if (!players.is_sequence()) return profiles;
    // The rows under their author's id text: views of the rows' own texts
    // (the rows outlive the call), decimal texts of other ids kept here.
    // One pass notes each row's author; the rows are then laid out author
    // by author (in their order) in one list, each author's a range of it.
    std::unordered_map<std::string_view, std::size_t, ProfileTextHash> author_slot;
    std::deque<std::string> author_texts;
    std::vector<std::pair<std::size_t, const Value*>> authored;
    std::vector<std::size_t> slot_count;
    if (rows.is_sequence()) {
        authored.reserve(rows.size());
        const std::span<const Value> items(rows.items());
        for (std::size_t at = 0; at < items.size(); ++at) {
            engine::prefetch_record(items, at + engine::RECORD_PREFETCH_DISTANCE);
            const Value& row = items[at];
            if (!row.is_map()) continue;
            // The entries are on their way: a scan finds the member without
            // the lookup index.
            const Value* found = nullptr;
            for (const auto& [key, value] : row.as_map()) {
                if (std::string_view(key) == std::string_view("author_id")) {
                    found = &value;
                    break;
                }
            }
            static const Value no_author;
            const Value& author = found != nullptr ? *found : no_author;
            std::string_view key;
            if (author.is_string()) {
                key = author.as_string();
            } else {
                author_texts.push_back(fealt_id_text(author));
                key = author_texts.back();
            }
            const auto [slot, added] = author_slot.try_emplace(key, slot_count.size());
            if (added) slot_count.push_back(0);
            ++slot_count[slot->second];
            authored.emplace_back(slot->second, &row);
        }
    }
    std::vector<std::size_t> slot_start(slot_count.size() + 1, 0);
    for (std::size_t slot = 0; slot < slot_count.size(); ++slot) {
        slot_start[slot + 1] = slot_start[slot] + slot_count[slot];
    }
    ProfileRows by_author(authored.size());
    {
        std::vector<std::size_t> next(slot_start.begin(), slot_start.end() - 1);
        for (const auto& [slot, row] : authored) by_author[next[slot]++] = row;
    }
    const std::string user_id = fealt_id_text(context.current_user);
    // One mask cache for the whole directory: the players' rows share the
    // texts of the decks they play.
    ProfileMaskCache masks;
    ProfileFolds folds;
    // Equal matchup records of the whole directory are made once.
    ProfileMatchupRecords records;
    const ProfileContext fixed{context.current_user, context.universe_id, context.timeline,
                               context.now.value_or(contract::SYSTEM_CLOCK.wall_time())};
    const ProfileScope scope = profile_context_scope(fixed, masks, folds, records);
    const ProfileRows own = profile_rows_of(own_rows);
    const std::span<const Value> entries(players.items());
    for (std::size_t at = 0; at < entries.size(); ++at) {
        engine::prefetch_record(entries, at + engine::RECORD_PREFETCH_DISTANCE);
        const Value& player = entries[at];
        const std::string id = fealt_id_text(player["id"]);
        ProfileRowSpan player_rows;
        if (profile_is_own(player, user_id)) {
            player_rows = own;
        } else if (const auto found = author_slot.find(id); found != author_slot.end() && !id.empty()) {
            const std::size_t slot = found->second;
            player_rows = ProfileRowSpan(by_author).subspan(slot_start[slot], slot_count[slot]);
        }
        // Ids that come in ascending order are placed at the end at once.
        profiles.insert_or_assign(profiles.end(), id, profile_of(player, player_rows, scope));
    }
    return profiles;
}

}  // namespace lorvane::fealt
