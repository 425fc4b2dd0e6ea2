/*
 * Works out which secrets each card in the secret zone of a player other than the local one could
 * still be. One step reduces the card metadata and a policy file to a pool holding one entry per
 * card name; the next filters that pool for each such card by excluded names and by class.
 * Exclusions match on names while results carry card ids, so pool entries hold both. A pool passed
 * in is used as it stands, and without one a standard-format call builds its own from the policy
 * file.
 */
#include "capture/live/secret_candidates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "contract/timestamps.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view FORMAT_STANDARD = "FT_STANDARD";
constexpr std::string_view CANDIDATE_SECRET_ZONE = "SECRET";
constexpr std::string_view SECRET_MECHANIC = "SECRET";
constexpr std::string_view CORE_PREFIX = "CORE_";
// Compares as text above any date in an earlier year, so a set with no release date never enters
// the pool.
constexpr std::string_view UNRELEASED = "9999";

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A missing field and one that is not a string both read as empty, so callers need one test. The
// result is a view and must not outlive the value.
std::string_view text_of(const Value* value) {
    return value != nullptr && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

struct Policy {
    std::set<std::string, std::less<>> sets;
    std::map<std::string, std::string, std::less<>> release_dates;
};

// The policy file, or none when it cannot be read or parsed.
std::optional<Policy> read_policy(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    Value parsed;
    try {
        parsed = parse_json(text);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!parsed.is_map()) return std::nullopt;
    Policy policy;
    // A missing or mistyped list leaves the sets empty, which later gives an empty pool rather
    // than an error.
    if (const Value* sets = parsed.find("standard_sets"); sets != nullptr && sets->is_sequence()) {
        for (const Value& set : sets->items()) {
            if (set.is_string()) policy.sets.insert(set.as_string());
        }
    }
    if (const Value* dates = parsed.find("set_release_dates"); dates != nullptr && dates->is_map()) {
        for (const auto& [set, date] : dates->as_map()) {
            if (date.is_string()) policy.release_dates.emplace(set, date.as_string());
        }
    }
    return policy;
}

bool has_mechanic(const Value& card, std::string_view mechanic) {
    const Value* mechanics = card.find("mechanics");
    if (mechanics == nullptr || !mechanics->is_sequence()) return false;
    return std::any_of(mechanics->items().begin(), mechanics->items().end(),
                       [&](const Value& m) { return m.is_string() && m.as_string() == mechanic; });
}

std::vector<std::string> classes_of(const Value& card) {
    std::vector<std::string> classes;
    if (const Value* list = card.find("classes"); list != nullptr && list->is_sequence()) {
        for (const Value& item : list->items()) {
            if (item.is_string()) classes.push_back(item.as_string());
        }
    }
    // The single class counts only when the list yields nothing. A card with neither keeps no
    // classes and can match only a tracked card whose class is unknown.
    if (classes.empty()) {
        const std::string_view single = text_of(card.find("cardClass"));
        if (!single.empty()) classes.emplace_back(single);
    }
    return classes;
}

// Only the first letter stays a capital: "MAGE" becomes "Mage".
std::string class_label(std::string_view key) {
    std::string label = ascii_lower(key);
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}

}  // namespace

std::string local_date_today() {
    using namespace std::chrono;
    const UtcTime now = floor<IsoMicroseconds>(system_clock::now());
    // The local calendar day can differ from the UTC one near midnight, so the conversion comes
    // before the cut to days.
    const LocalTime local = contract::ZonedInstant{now, contract::local_time_zone()}.local_time();
    const year_month_day day{floor<days>(local)};
    char text[16];
    // Zero padding makes text order equal date order, which the release check in the pool relies
    // on.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

SecretPool standard_secret_pool(const Value& metadata, std::string_view today, const std::filesystem::path& policy_path) {
    auto pool = std::make_shared<std::vector<SecretPoolEntry>>();
    const std::optional<Policy> policy = read_policy(policy_path);
    if (!policy || !metadata.is_map()) return pool;

    // Holds positions, not pointers, because the vector may move its entries as it grows.
    std::unordered_map<std::string, std::size_t> by_name;
    for (const auto& [card_id, card] : metadata.as_map()) {
        if (!card.is_map()) continue;
        const Value* collectible = card.find("collectible");
        if (collectible == nullptr || !collectible->is_bool() || !collectible->as_bool()) continue;
        if (!has_mechanic(card, SECRET_MECHANIC)) continue;
        std::string generation(text_of(card.find("generationSet")));
        // Only this fallback is lowercased, so the policy must spell such sets in lower case; a
        // generationSet value is matched as written.
        if (generation.empty()) generation = ascii_lower(text_of(card.find("set")));
        if (!policy->sets.contains(generation)) continue;
        const auto dated = policy->release_dates.find(generation);
        const std::string_view released = dated != policy->release_dates.end() ? std::string_view(dated->second) : UNRELEASED;
        // A set counts from its release day on: "2025-03-25" is kept when today is "2025-03-25"
        // and dropped the day before.
        if (released > today) continue;
        const std::string_view name = text_of(card.find("name"));
        if (name.empty()) continue;
        const auto known = by_name.find(std::string(name));
        if (known == by_name.end()) {
            by_name.emplace(std::string(name), pool->size());
            pool->push_back(SecretPoolEntry{card_id, std::string(name), classes_of(card)});
        } else if (std::string_view(card_id).starts_with(CORE_PREFIX)) {
            (*pool)[known->second] = SecretPoolEntry{card_id, std::string(name), classes_of(card)};
        }
    }
    return pool;
}

std::vector<SecretCandidates> standard_secret_candidates(const OverlaySnapshot& snapshot, const Value& metadata,
                                                         const ManualExclusions& manual, SecretPool pool,
                                                         std::string_view today) {
    std::vector<SecretCandidates> out;
    if (snapshot.format != FORMAT_STANDARD) return out;
    if (!pool) {
        // The date matters only when the pool is built here; a supplied pool keeps the date it was
        // made with.
        const std::string date = today.empty() ? local_date_today() : std::string(today);
        pool = standard_secret_pool(metadata, date);
    }
    // Sorts pointers so the shared pool is left untouched; they stay valid because this call holds
    // its own reference to it. Candidate ids therefore come out in name order.
    std::vector<const SecretPoolEntry*> by_name;
    by_name.reserve(pool->size());
    for (const SecretPoolEntry& entry : *pool) by_name.push_back(&entry);
    std::stable_sort(by_name.begin(), by_name.end(),
                     [](const SecretPoolEntry* a, const SecretPoolEntry* b) { return a->name < b->name; });

    for (const TrackedCard& card : snapshot.cards) {
        if (card.player == 0 || card.player == snapshot.local_player) continue;
        if (card.zone != CANDIDATE_SECRET_ZONE || card.secret == false) continue;
        std::set<std::string> excluded;
        // Several rows for one entity are merged, and the set drops names repeated here or in the
        // manual list.
        for (const auto& [entity, names] : snapshot.secret_exclusions) {
            if (entity == card.entity_id) excluded.insert(names.begin(), names.end());
        }
        if (const auto hand = manual.find(card.entity_id); hand != manual.end()) {
            excluded.insert(hand->second.begin(), hand->second.end());
        }
        SecretCandidates record;
        record.entity_id = card.entity_id;
        record.player = card.player;
        for (const SecretPoolEntry* entry : by_name) {
            if (excluded.contains(entry->name)) continue;
            // An unknown class skips this filter, so secrets of every class remain. Otherwise one
            // matching class is enough for an entry with several.
            if (!card.card_class.empty() &&
                std::find(entry->classes.begin(), entry->classes.end(), card.card_class) == entry->classes.end()) {
                continue;
            }
            record.cards.push_back(entry->card_id);
        }
        // Lists every excluded name in sorted order, even one that is not in the pool.
        record.excluded.assign(excluded.begin(), excluded.end());
        record.note = CANDIDATES_NOTE;
        if (card.card_class.empty()) {
            record.note += UNKNOWN_CLASS_NOTE;
        } else {
            record.note += class_label(card.card_class);
            record.note += CLASS_POOL_NOTE;
        }
        // The record is still returned with no candidates left, and the note says so.
        if (record.cards.empty()) record.note += NO_CANDIDATES_NOTE;
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace lorvane::capture
