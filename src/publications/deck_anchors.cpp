/*
 * Gives every exact card list a stable key and finds the earliest known player of each. A mask is
 * decoded to bytes, stripped of trailing zeros and hashed, and the digest is joined to the class
 * key. The backfill runs each retained deck of each player through that key, reduces the sightings
 * to one per key and appends those the existing map lacks. A second, separate step then turns such
 * a map into the public one by attaching names from a roster. Masks that do not decode travel as
 * nullopt and then as empty text, which the backfill skips.
 */
#include "publications/deck_anchors.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/error.h"
#include "base/sha256.h"
#include "base/text.h"
#include "publications/archetype_labels.h"

namespace lorvane::publications {
namespace {

// Character i sets bit i % 8 of byte i / 8, lowest bit first: "1000000001" becomes the two bytes
// 0x01 0x02. Empty text and any character other than 0 or 1 give nullopt.
std::optional<std::string> bits_to_bytes(std::string_view bits) {
    if (bits.empty()) return std::nullopt;
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') {
            bytes[i / 8] = static_cast<char>(static_cast<unsigned char>(bytes[i / 8]) | (1U << (i % 8)));
        } else if (bits[i] != '0') {
            return std::nullopt;
        }
    }
    return bytes;
}

// An encoding that is neither "bits" nor "hex" is read as base64. The decoders' ValueError becomes
// nullopt here, so one bad mask does not stop a whole backfill.
std::optional<std::string> mask_bytes(std::string_view mask, std::string_view encoding) {
    if (encoding == BITS_ENCODING) return bits_to_bytes(mask);
    try {
        return encoding == HEX_ENCODING ? hex_decode(mask) : base64_decode(mask);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

// A time as a number: an integer or a double as it is, text holding a decimal
// number; anything else (booleans included) does not convert.
std::optional<double> read_time(const Value* value) {
    // A missing time reads as 0, which the backfill then drops with its test for times that are
    // not positive.
    if (value == nullptr || value->is_null()) return 0.0;
    if (value->is_number()) return value->as_double();
    if (!value->is_string()) return std::nullopt;
    const std::string_view text = trim(value->as_string());
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The parse has to end at the end of the text, so "12x" is refused and not read as 12.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return parsed;
}

// A whole time stays an integer, so 100 is published as 100 and not 100.0.
Value time_value(double time) {
    // The bound is 2^63, the first double too large for int64, where the cast would be undefined.
    // There is no lower bound because the backfill passes only positive times.
    if (std::trunc(time) == time && time < 9223372036854775808.0) return static_cast<std::int64_t>(time);
    return time;
}

std::string_view text_or_empty(const Value* value) {
    return value != nullptr && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

}  // namespace

std::string deck_identity(std::string_view mask, std::string_view encoding) {
    std::optional<std::string> bytes = mask_bytes(mask, encoding);
    if (!bytes) return {};
    while (!bytes->empty() && bytes->back() == '\0') bytes->pop_back();
    // Without this return all masks without a set bit would share the digest of empty input and so
    // look like one common deck.
    if (bytes->empty()) return {};
    return sha256_hex(*bytes);
}

std::string anchor_key(std::string_view class_text, std::string_view mask, std::string_view encoding) {
    const std::string key = class_key(class_text);
    if (key.empty()) return {};
    const std::string identity = deck_identity(mask, encoding);
    if (identity.empty()) return {};
    return key + ":" + identity;
}

Value backfill_anchors(const Value& existing, const Value& players) {
    struct Sighting {
        double time;
        std::string user;
    };
    // The map sorts by key, so the order in which keys were first met is kept apart here for the
    // output.
    std::vector<std::string> order;
    std::map<std::string, Sighting, std::less<>> earliest;
    if (players.is_map()) {
        for (const auto& [user, record] : players.as_map()) {
            if (user.empty()) continue;
            const Value& decks = record["decks"];
            if (!decks.is_sequence()) continue;
            for (const Value& deck : decks.items()) {
                const Value* cls = deck.find("class");
                const Value* mask = deck.find("mask");
                if (cls == nullptr || !cls->is_string() || mask == nullptr || !mask->is_string()) continue;
                const std::string key = anchor_key(cls->as_string(), mask->as_string());
                const std::optional<double> time = read_time(deck.find("first_seen"));
                if (key.empty() || !time || !std::isfinite(*time) || *time <= 0) continue;
                // Pairs compare by time and then by user id, so the winner does not depend on the
                // order of the players: time 100 from "b" and then 100 from "a" ends with "a".
                auto found = earliest.find(key);
                if (found == earliest.end()) {
                    order.push_back(key);
                    earliest.emplace(key, Sighting{*time, user});
                } else if (std::pair(*time, std::string_view(user)) <
                           std::pair(found->second.time, std::string_view(found->second.user))) {
                    found->second = Sighting{*time, user};
                }
            }
        }
    }
    std::vector<Value::Entry> entries;
    if (!existing.is_null()) entries = existing.as_map().entries();
    // Entries are only appended after this point, so an unchanged size means nothing was added and
    // `existing` can be returned as it is.
    const std::size_t kept = entries.size();
    for (const std::string& key : order) {
        if (existing.contains(key)) continue;
        const Sighting& first = earliest.at(key);
        entries.emplace_back(key, Value::map({
                                      {"player_id", first.user},
                                      {"played_at", time_value(first.time)},
                                      {"basis", EARLIEST_RETAINED_MATCH},
                                  }));
    }
    if (entries.size() == kept && !existing.is_null()) return existing;
    return Value::map(std::move(entries));
}

Value public_anchors(const Value& anchors, const Value& roster) {
    std::vector<Value::Entry> entries;
    if (!anchors.is_map()) return Value::map({});
    for (const auto& [key, anchor] : anchors.as_map()) {
        if (!anchor.is_map()) continue;
        const Value& player = anchor["player_id"];
        std::string player_id;
        // The roster is looked up by text, so an integer id is first brought to its text form.
        if (player.is_string() || player.is_int()) player_id = text_form(player);
        std::string_view name;
        if (!player_id.empty()) name = trim(text_or_empty(roster[player_id].find("battle_tag")));
        if (name.empty()) name = trim(text_or_empty(anchor.find("battle_tag")));
        if (name.empty()) continue;
        std::vector<Value::Entry> fields = anchor.as_map().entries();
        // The anchor may already hold a tag of its own; the later entry of a repeated key wins, so
        // this one replaces it.
        fields.emplace_back("battle_tag", std::string(name));
        entries.emplace_back(key, Value::map(std::move(fields)));
    }
    return Value::map(std::move(entries));
}

}  // namespace lorvane::publications
