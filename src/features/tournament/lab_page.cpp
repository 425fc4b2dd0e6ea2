/*
 * Brings catalog entries and a matchup matrix into the LabState and edits the two lineups held
 * there. accept_context rebuilds the entry and deck maps together, then prunes both lineups and
 * the field against them, so that the later edits and side_lineup can resolve keys through
 * state.deck. The text and filter helpers read single catalog entries and leave the state alone.
 */
#include "features/tournament/lab_page.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/case_fold.h"
#include "base/text.h"
#include "features/tournament/ban_planner.h"
#include "features/tournament/lab_freshness.h"
#include "features/tournament/lab_value.h"

namespace lorvane::tournament {
namespace {

// Null becomes an empty string, so a blank name reads as blank instead of a printed null.
std::string lab_page_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

std::vector<std::string>& lab_page_side(LabState& state, LabSide side) noexcept {
    return side == LabSide::yours ? state.yours : state.opponents;
}

}  // namespace

// Entries that are no sequence add nothing, and the comparison then rests on the matrix alone.
ContextSignature context_signature(const Value& playable, const Value& matrix) {
    ContextSignature signature;
    if (playable.is_sequence()) {
        for (const Value& entry : playable.items()) {
            signature.entries.push_back(
                {lab_page_text(entry["key"]), lab_page_text(entry["code"]), lab_page_text(entry["name"])});
        }
    }
    signature.matrix = matrix;
    return signature;
}

AcceptedContext accept_context(LabState& state, const Value& entries, const Value& matrix,
                               const std::optional<runtime::CalculationContext>& input_context,
                               const std::vector<std::string>& checked_now, const Value& stored) {
    AcceptedContext accepted;
    // The catalog cache hands the same entries again while nothing changed.
    if (!state.playable_source.is_null() && state.playable_source.same(entries)) {
        accepted.playable = state.playable;
    } else {
        accepted.playable = playable_entries(entries);
        state.playable_source = entries;
        state.playable = accepted.playable;
    }
    ContextSignature signature = context_signature(accepted.playable, matrix);
    // Equal decks and matrix are not enough to stop here: a different input context must still
    // replace the held one and clear the pending refresh. On this early return checked stays empty
    // and a pending refresh stays pending.
    if (state.signature && *state.signature == signature && state.input_context == input_context) return accepted;
    accepted.accepted = true;
    accept_input_context(state, input_context);
    state.signature = std::move(signature);

    // The old entries are set aside because the validity test below needs the codes they had,
    // after state.entries has been refilled.
    const std::map<std::string, Value> previous = std::move(state.entries);
    // A moved-from map has no specified content, and emplace would keep a leftover key, so it is
    // cleared first.
    state.entries.clear();
    state.decks.clear();
    for (const Value& entry : accepted.playable.items()) state.entries.emplace(lab_page_text(entry["key"]), entry);
    for (Deck& deck : decks_from_playable(accepted.playable)) {
        std::string key = deck.key;
        state.decks.emplace(std::move(key), std::move(deck));
    }
    state.matrix = MatchupMatrix::from_value(matrix);

    accepted.checked.insert(checked_now.begin(), checked_now.end());
    // The flag is only read here: until it is set elsewhere, each accepted context merges the
    // stored pool again.
    if (!state.restored) {
        for (std::string& key : restored_pool(stored, state.decks)) accepted.checked.insert(std::move(key));
    }

    // A key whose code was A and is now B fails, since it would silently name another recipe. A
    // key absent from the previous entries has no code to compare and passes on its deck alone.
    const auto valid = [&](const std::string& key) {
        const Deck* deck = state.deck(key);
        if (deck == nullptr) return false;
        const auto before = previous.find(key);
        return before == previous.end() || lab_page_text(before->second["code"]) == deck->code;
    };
    for (std::vector<std::string>* side : {&state.yours, &state.opponents}) {
        std::erase_if(*side, [&](const std::string& key) { return !valid(key); });
    }
    // A side may go on with fewer decks, but a field row stands for a full lineup, so one invalid
    // key removes the whole row.
    std::erase_if(state.field, [&](const LabFieldRow& row) {
        return std::any_of(row.keys.begin(), row.keys.end(), [&](const std::string& key) { return !valid(key); });
    });
    return accepted;
}

std::string entry_key(const Value& entry) { return lab_page_text(entry["key"]); }

std::string pool_tooltip(const Value& entry) {
    std::string text = class_title(lab_page_text(entry["cls"]));
    text.append(" · Standard");
    const Value& cards = entry["cards"];
    if (cards.is_sequence()) {
        for (const Value& card : cards.items()) {
            // Missing or null copies are shown as 1, and a card with an empty name by its card_id.
            const Value* copies = card.find("copies");
            const std::string name = lab_page_text(card["name"]);
            text.append("\n").append(copies == nullptr || copies->is_null() ? "1" : lab_page_text(*copies));
            text.append("× ").append(name.empty() ? lab_page_text(card["card_id"]) : name);
        }
    }
    return text;
}

std::string pool_query(std::string_view text) { return case_fold(trim(text)); }

// The query must already be folded, as pool_query does, because only the entry's text is folded
// here. Name and class are joined by a space, so "aggro mage" finds an entry named Aggro of class
// MAGE.
bool pool_item_matches(const Value& entry, std::string_view query) {
    if (query.empty()) return true;
    std::string haystack = lab_page_text(entry["name"]);
    haystack.append(" ").append(lab_page_text(entry["cls"]));
    return case_fold(haystack).find(query) != std::string::npos;
}

std::string publication_label(const Value& version, std::size_t count) {
    std::string text = "Classifier v";
    text.append(lab_page_text(version)).append(" · ").append(std::to_string(count)).append(" playable recipes");
    return text;
}

std::string pool_count_text(std::size_t count) {
    std::string text = std::to_string(count);
    text.append(" decks in generation pool · choose different classes");
    return text;
}

std::string banner_context(std::string_view context) {
    std::string text(context);
    text.append(" · Standard");
    return text;
}

std::optional<LabSide> side_from_text(std::string_view text) noexcept {
    if (text == "yours") return LabSide::yours;
    if (text == "opponents") return LabSide::opponents;
    return std::nullopt;
}

AddOutcome add_to_side(LabState& state, LabSide side, const std::string& key) {
    const Deck* deck = state.deck(key);
    if (deck == nullptr) return AddOutcome::unchanged;
    std::vector<std::string>& keys = lab_page_side(state, side);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return AddOutcome::unchanged;
    // The same-class search runs before the size test, so a full side can still exchange a deck.
    // With three slots holding mage, rogue and priest, another mage takes the first slot, while a
    // druid gets full.
    for (std::string& held : keys) {
        const Deck* other = state.deck(held);
        if (other != nullptr && other->cls == deck->cls) {
            held = key;
            return AddOutcome::changed;
        }
    }
    if (static_cast<int>(keys.size()) >= state.size()) return AddOutcome::full;
    keys.push_back(key);
    return AddOutcome::changed;
}

bool remove_from_side(LabState& state, LabSide side, const std::string& key) {
    return std::erase(lab_page_side(state, side), key) > 0;
}

void swap_sides(LabState& state) noexcept { state.yours.swap(state.opponents); }

void clear_sides(LabState& state) noexcept {
    state.yours.clear();
    state.opponents.clear();
}

// Keys without a current deck are skipped, so the result can be shorter than the side and its
// indexes need not match the slots.
Lineup side_lineup(const LabState& state, LabSide side) {
    const std::vector<std::string>& keys = side == LabSide::yours ? state.yours : state.opponents;
    Lineup lineup;
    for (const std::string& key : keys) {
        if (const Deck* deck = state.deck(key)) lineup.push_back(*deck);
    }
    return lineup;
}

}  // namespace lorvane::tournament
