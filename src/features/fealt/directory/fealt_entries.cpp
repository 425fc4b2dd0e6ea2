/*
 * Turns three kinds of server data into directory entries whose id, status and published decks
 * steer how their profiles are built. An accepted entry that is not the user's own is profiled
 * from its published_decks alone when it has that member, even an empty list; without it,
 * summaries and evidence rows are read. Odd or absent content takes a default or is passed over.
 */
#include "features/fealt/directory/fealt_entries.h"

#include "base/text.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"

namespace lorvane::fealt {
namespace {

std::string entry_text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

}  // namespace

std::optional<Value> orsendi_friend(const Value& payload, const Value& choices) {
    const Value& target = payload["target"];
    const std::string id = fealt_id_text(target["id"]);
    if (id.empty()) return std::nullopt;
    const Value* choice = choices.is_map() ? choices.find(id) : nullptr;
    // An absent, null or true choice leaves the payload's following to decide; a value not equal
    // to true makes the entry unfealted.
    const bool chosen = choice == nullptr || choice->is_null() || *choice == Value(true);
    const bool fealted = payload["following"] == Value(true) && chosen;
    const bool is_self = payload["is_self"] == Value(true);
    const Value& snapshot = payload["snapshot"];
    std::string battle_tag = entry_text(target["battle_tag"]);
    if (battle_tag.empty()) battle_tag = "Orsendi";
    std::string snapshot_status = entry_text(payload["snapshot_status"]);
    if (snapshot_status.empty()) snapshot_status = "awaiting_publication";
    // Self wins over the fealted state in status but not in the decks: an own entry that is not
    // followed reads self with an empty list.
    return Value::map({
        {"id", Value(id)},
        {"username", Value("Orsendi")},
        {"battle_tag", Value(battle_tag)},
        {"status", Value(is_self ? "self" : (fealted ? "accepted" : "unfealted"))},
        {"snapshot_status", Value(snapshot_status)},
        {"latest_revision", snapshot["version"]},
        {"fealt_provider", Value("orsendi")},
        {"is_self", Value(is_self)},
        {"rank_league", Value("UNKNOWN")},
        {"published_decks", fealted ? published_player_decks(snapshot) : Value::list({})},
    });
}

Value friends_from_response(const Value& catalog) {
    if (!catalog.is_map() || !catalog["follows"].is_sequence()) return Value::list({});
    Value::Items out;
    for (const Value& follow : catalog["follows"].items()) {
        if (!follow.is_map()) continue;
        const auto id = follow_target_id(follow["target_id"]);
        if (!id) continue;
        const std::string battle_tag = entry_text(follow["battle_tag"]);
        const std::string normalized = entry_text(follow["battle_tag_normalized"]);
        // The name falls back from the battle tag to its normalized form, then to the id: 42 with
        // neither reads Target 42, while the battle_tag member stays empty.
        std::string username = battle_tag;
        if (username.empty()) username = normalized;
        if (username.empty()) username = "Target " + std::to_string(*id);
        const Value& status = follow["status"];
        // The id is an integer here, where the other builders store text, so compare entries
        // through fealt_id_text.
        out.push_back(Value::map({
            {"id", Value(*id)},
            {"target_id", Value(*id)},
            {"username", Value(username)},
            {"battle_tag", Value(battle_tag)},
            {"battle_tag_normalized", Value(normalized)},
            {"status", Value("accepted")},
            {"snapshot_status", Value(is_empty_value(status) ? std::string("no_data_yet") : text_form(status))},
            {"latest_revision", follow["latest_revision"]},
            {"current_season_id", follow["current_season_id"]},
            {"latest_bucket_end", follow["latest_bucket_end"]},
        }));
    }
    return Value::list(std::move(out));
}

Value network_friend(const Value& entry, bool fealted, const Value& versions) {
    // Starting from a copy keeps the leaderboard members that are not set below.
    MutableValue out = entry.is_map() ? thaw(entry) : MutableValue::map();
    const std::string id = fealt_id_text(entry["target_id"]);
    // Presence decides, not the value: an id held with a null version still reads cached, with a
    // null latest_revision.
    const Value* held = versions.is_map() ? versions.find(id) : nullptr;
    out["id"] = Value(id);
    out["username"] = entry["battle_tag"];
    out["fealt_provider"] = Value("network");
    out["status"] = Value(fealted ? "accepted" : "unfealted");
    out["snapshot_status"] = Value(held != nullptr ? "cached" : "not_downloaded");
    out["latest_revision"] = held != nullptr ? *held : Value();
    return freeze(std::move(out));
}

}  // namespace lorvane::fealt
