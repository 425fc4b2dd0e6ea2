/*
 * Turns a deck payload into a self-contained JSON value and keeps it in step with the page's
 * settings. Saving and loading share one validator: track() passes the payload through
 * tracked_deck() before writing its text, and load() passes the stored text through it again, so a
 * stored deck that no longer qualifies reads as none. The controller holds the result in current_,
 * which needs_calculation() compares with the ranked decks; load() must therefore run before a
 * stored deck counts there.
 */
#include "engine/advisor/tracked_deck.h"

#include <exception>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "capture/live/main_deck.h"
#include "engine/advisor/deck_preferences.h"

namespace lorvane::engine {
namespace {

// The member's text, or nothing when it is empty.
std::string tracked_text_of(const Value* value) {
    // A missing member arrives as a null pointer, so this test has to come before the dereference
    // below.
    if (is_empty_value(value)) return {};
    return value->is_string() ? value->as_string() : text_form(*value);
}

// The deck code of a visual: "deck_code", else "code", trimmed.
std::string tracked_visual_code(const Value& visual) {
    std::string code = tracked_text_of(visual.find("deck_code"));
    if (code.empty()) code = tracked_text_of(visual.find("code"));
    return std::string(trim(code));
}

}  // namespace

Value tracked_deck(const Value& payload) {
    const Value& visual = payload["visual"];
    const std::string code = tracked_visual_code(visual);
    const Value& cards = visual["cards"];
    // The row tests come first, so the code is decoded just for a list of acceptable size: 100
    // rows pass, 0 or 101 are refused.
    if (!cards.is_sequence() || cards.size() == 0 || cards.size() > TRACKED_DECK_MAX_ROWS ||
        capture::decode_main_deck(code).empty()) {
        throw ValueError(std::string(TRACKED_DECK_INVALID));
    }
    std::string name = tracked_text_of(payload.find("name"));
    if (name.empty()) name = TRACKED_DECK_DEFAULT_NAME;
    std::string archetype = tracked_text_of(payload.find("archetype"));
    if (archetype.empty()) archetype = name;
    std::string identity = tracked_text_of(payload.find("identity"));
    // The hash covers the trimmed code alone, so renaming a deck or padding its code with spaces
    // gives the same fallback identity.
    if (identity.empty()) identity = sha256_hex(code);

    const Value value = Value::map({
        {"name", name},
        {"archetype", archetype},
        {"deck_class", tracked_text_of(payload.find("deck_class"))},
        {"identity", identity},
        {"visual", Value::map({{"cards", Value::list(cards.items())},
                               {"deck_code", code},
                               {"mask", visual["mask"]},
                               {"anchor", visual["anchor"]}})},
    });
    // One pass through JSON: refuses what has no JSON form and leaves a
    // plain tree that shares nothing with the payload.
    return parse_json(write_json(value));
}

std::string tracked_deck_text(const Value& tracked) { return write_json(tracked); }

std::optional<Value> load_tracked(std::string_view text) noexcept {
    try {
        // load() passes an absent key as empty text, which is no valid JSON; read as "null" it
        // leaves through the map test instead of an exception.
        const Value stored = parse_json(text.empty() ? std::string_view("null") : text);
        if (is_empty_value(stored) || !stored.is_map()) return std::nullopt;
        const Value* name = stored.find("name");
        const Value* visual = stored.find("visual");
        if (name == nullptr || visual == nullptr) return std::nullopt;
        // A non-empty stored identity is carried over as it is, not computed again from the code.
        return tracked_deck(Value::map({{"name", *name},
                                        {"archetype", stored["archetype"]},
                                        {"deck_class", stored["deck_class"]},
                                        {"identity", stored["identity"]},
                                        {"visual", *visual}}));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const std::optional<Value>& TrackedDeckController::load() {
    const std::optional<std::string> stored = port_.read(CURRENT_DECK_KEY);
    current_ = load_tracked(stored ? std::string_view(*stored) : std::string_view());
    return current_;
}

bool TrackedDeckController::track(const Value& payload) {
    // Both the value and its text are ready before anything is stored, so a rejection leaves the
    // settings and current_ untouched.
    Value tracked;
    std::string text;
    try {
        tracked = tracked_deck(payload);
        text = tracked_deck_text(tracked);
    } catch (const Error& error) {
        port_.show_status(error.what());
        return false;
    }
    // The write comes before the assignment: if the port throws, current_ still holds the deck
    // tracked before.
    port_.write(CURRENT_DECK_KEY, text);
    current_ = tracked;
    port_.show_status(tracked["name"].as_string() + std::string(TRACKED_DECK_NOW_CURRENT));
    return true;
}

void TrackedDeckController::clear() {
    current_.reset();
    port_.remove(CURRENT_DECK_KEY);
}

std::string TrackedDeckController::mode() {
    const std::optional<std::string> stored = port_.read(BUDGET_FILTER_KEY);
    if (stored && is_budget_mode(*stored)) return *stored;
    return std::string(BUDGET_ALL);
}

void TrackedDeckController::set_mode(std::string_view mode) {
    port_.write(BUDGET_FILTER_KEY, is_budget_mode(mode) ? mode : BUDGET_ALL);
}

bool TrackedDeckController::needs_calculation(std::string_view mode, const Value& rankings, const Value& visuals,
                                              const Value& ticket, const Value& distribution) const {
    // These two modes are decided before current_ is looked at, so they calculate even with no
    // tracked deck.
    if (mode == BUDGET_OWNED || mode == BUDGET_DUST) return true;
    if (!current_ || ticket.is_null() || is_empty_value(distribution)) return false;
    const std::string code = tracked_visual_code((*current_)["visual"]);
    if (rankings.is_sequence()) {
        for (const Value& row : rankings.items()) {
            const Value* visual = visuals.find(tracked_text_of(row.find("deck")));
            // Both codes come from tracked_visual_code(), so padding, or "code" in place of
            // "deck_code", does not hide a match. A row without a visual is passed over.
            if (visual != nullptr && tracked_visual_code(*visual) == code) return false;
        }
    }
    return true;
}

}  // namespace lorvane::engine
