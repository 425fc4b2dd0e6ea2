/*
 * Turns the verdict on each imported game into a row with a flag, a reason code and a readable
 * sentence, and keeps those rows as JSON in the history_audit table. The builder holds the card
 * registry and the timeline; a refusal text goes through explain, which picks a code and, for deck
 * size and patch problems, lets a helper work out the details. Those helpers answer with a fixed
 * sentence when the data cannot be read, so a malformed record still gets a row. The repository
 * knows nothing of the reasons: it needs an id for each row, and it filters, sorts and edits the
 * parsed bodies.
 */
#include "store/imports/import_audit.h"

#include <algorithm>
#include <set>

#include "account/published/patch_timeline.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "cards/decks/deck_codes.h"
#include "contract/timeline.h"
#include "store/database/persistent_store.h"
#include "store/imports/historical_eligibility.h"

namespace lorvane::store {

namespace {

// Explanations.
constexpr std::string_view AZALINA_MISSING = "Deck has 20 cards but Azalina Soulsever (JAIL_430) is not present.";
constexpr std::string_view RAFAAM_MISSING = "Deck has 40 cards but Timethief Rafaam (TIME_005) is not present.";
constexpr std::string_view CLASS_INVALID = "Player/opponent class is invalid or unknown.";
constexpr std::string_view RESULT_INVALID = "Match is not a completed win/loss.";
constexpr std::string_view RANK_INVALID = "Rank metadata is invalid.";
constexpr std::string_view UNIVERSE_WRONG = "Match was encoded against a different card universe.";
constexpr std::string_view COLLECTION_STALE = "Match card mapping does not match the active universe.";
constexpr std::string_view TIME_IN_FUTURE = "Match timestamp is in the future.";
// The three fallback sentences below are used when the detailed explanation cannot be worked out
// from the record, the payload or the timeline.
constexpr std::string_view DECK_SIZE_FALLBACK = "Player deck size is not legal for Lorvane history import.";
constexpr std::string_view UNAVAILABLE_FALLBACK = "A card in this match was not available yet at the time it was played.";
constexpr std::string_view CHANGED_FALLBACK = "A card used/observed in this match was changed by a later patch.";
constexpr std::string_view NOT_RANKED_STANDARD = "Not a Ranked Standard match.";
constexpr std::string_view DRAWS_NOT_ELIGIBLE = "Draws are not eligible.";
constexpr std::string_view CLASS_UNKNOWN = "Player class is unknown.";
constexpr std::string_view DELETED_LOCALLY = "Match was deleted locally in Lorvane.";

// Codes the explanations give beside the contract's own.
constexpr std::string_view CODE_VALID = "valid";
constexpr std::string_view CODE_DELETED = "deleted_locally";
constexpr std::string_view CODE_PARSER_ERROR = "parser_error";
constexpr std::string_view CODE_NOT_RANKED_STANDARD = "not_ranked_standard";
constexpr std::string_view CODE_DRAW = "draw";
constexpr std::string_view CODE_UNKNOWN_CLASS = "unknown_player_class";
constexpr std::string_view CODE_UNKNOWN_CARD = "unknown_card";
// The code for a refusal text that explain does not recognise; the text itself then becomes the
// reason.
constexpr std::string_view CODE_INVALID = "invalid";

constexpr std::string_view EM_DASH = "\u2014";

// Text of a member: text as it is, null or missing as empty, else its text form.
std::string audit_text_of(const Value& value) {
    if (value.is_string()) return value.as_string();
    return value.is_null() ? std::string() : text_form(value);
}

// A record member as the row keeps it: the value, or empty text when missing.
Value member(const Value& record, std::string_view key) {
    // Unlike audit_text_of, this keeps the value's own type, so a numeric rank stays a number in
    // the row. A member that is present but null becomes empty text too.
    const Value* value = record.find(key);
    return value != nullptr && !value->is_null() ? *value : Value("");
}

// "35.0.1 (2026-02-01T00:00:00+00:00)": the patch number, or "?" without one,
// and the effective time in parentheses when there is one.
std::string patch_label(const Value& entry) {
    const Value& number = entry["patch_number"];
    std::string label = audit_text_of(number);
    // With neither a number nor a time the label is just "?", so sentences built around it stay
    // readable.
    if (label.empty()) label = "?";
    if (const std::string at = audit_text_of(entry["effective_at"]); !at.empty()) label += " (" + at + ")";
    return label;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

HistoryAuditBuilder::HistoryAuditBuilder(Value registry, Value timeline)
    : registry_(std::move(registry)), timeline_(std::move(timeline)) {
    // Reads the member, not the parameter, which has already been moved from.
    for (UniverseCard& card : universe_cards(registry_["universe"])) {
        // Stores card id and name under the position. If two rows share a position, the first one
        // is kept.
        cards_.try_emplace(card.position, std::move(card.card_id), std::move(card.name));
    }
}

// Gives accepted, rejected and deleted games the same set of keys. The id is turned into text
// because it becomes the table key; the other record members keep their types.
Value HistoryAuditBuilder::row(const Value& record, bool valid, std::string_view code, std::string_view reason,
                               const Value& patch) const {
    return Value::map({
        {"id", Value(audit_text_of(record["id"]))},
        {"provider", member(record, "import_provider")},
        {"played_at", member(record, "played_at")},
        {"played_at_utc", member(record, "played_at_utc")},
        {"own_class", member(record, "own_class")},
        {"opponent_class", member(record, "opponent_class")},
        {"result", member(record, "result")},
        {"rank", member(record, "rank")},
        {"valid", valid},
        {"reason_code", Value(code)},
        {"reason", Value(reason)},
        {"patch", patch},
    });
}

Value HistoryAuditBuilder::parser_error(std::string_view provider, std::string_view error_text) const {
    // No record exists here, so the id is derived from the provider and a hash of the error text.
    // The same error from the same provider gives the same id again, and storing it replaces the
    // earlier row instead of adding another.
    return Value::map({
        {"id", Value(std::string(provider) + std::string(PARSER_ERROR_ID_INFIX) + sha256_hex(error_text))},
        {"provider", Value(provider)},
        {"played_at", ""},
        {"played_at_utc", ""},
        {"own_class", "Unknown"},
        {"opponent_class", "Unknown"},
        {"result", Value(EM_DASH)},
        {"rank", "Unknown"},
        {"valid", false},
        {"reason_code", Value(CODE_PARSER_ERROR)},
        {"reason", Value(error_text)},
        {"patch", ""},
    });
}

// The patch shown comes from the timeline entry the game was matched to, whereas rejected and
// deleted rows show what the record itself carries.
Value HistoryAuditBuilder::accepted(const Value& record, const Value& entry) const {
    const std::string patch = audit_text_of(entry["patch_number"]);
    return row(record, true, CODE_VALID, "Valid for patch " + patch + ".", Value(patch));
}

// The payload may be null when the refusal came before one was built. The deck size is then
// counted from the record, and the explanations that need card masks are skipped.
Value HistoryAuditBuilder::rejected(const Value& record, std::string_view error_text, const Value* /*canonical*/,
                                    const Value* payload, double now) const {
    auto [code, reason] = explain(record, error_text, payload, now);
    return row(record, false, code, reason, Value(audit_text_of(record["patch"])));
}

Value HistoryAuditBuilder::deleted(const Value& record) const {
    return row(record, false, CODE_DELETED, DELETED_LOCALLY, Value(audit_text_of(record["patch"])));
}

// Exact reason codes are tried first, then fragments of the conversion's refusal texts, and last
// the catch-all. A recognised exact code is returned unchanged.
std::pair<std::string, std::string> HistoryAuditBuilder::explain(const Value& record, std::string_view text,
                                                                 const Value* payload, double now) const {
    using namespace contract;
    // Codes whose sentence needs no data from the record or timeline.
    static constexpr std::pair<std::string_view, std::string_view> FIXED[] = {
        {PLAYER_DECK_20_WITHOUT_AZALINA, AZALINA_MISSING},
        {PLAYER_DECK_40_WITHOUT_RAFAAM, RAFAAM_MISSING},
        {INVALID_CLASS, CLASS_INVALID},
        {INVALID_RESULT, RESULT_INVALID},
        {INVALID_RANK, RANK_INVALID},
        {WRONG_UNIVERSE, UNIVERSE_WRONG},
        {STALE_COLLECTION, COLLECTION_STALE},
        {FUTURE, TIME_IN_FUTURE},
    };
    for (const auto& [code, reason] : FIXED) {
        if (text == code) return {std::string(code), std::string(reason)};
    }
    if (text == INVALID_PLAYER_DECK_SIZE) return {std::string(text), deck_size_reason(record, payload)};
    // Both patch explanations read masks and the played time from the payload. Without one, the
    // text falls through to the tests below.
    if (text == CARD_UNAVAILABLE && payload != nullptr) return {std::string(text), unavailable_reason(*payload, now)};
    if (text == INVALIDATED_BY_PATCHES && payload != nullptr) return {std::string(text), changed_reason(*payload)};
    if (text == BEFORE_BOOTSTRAP) {
        return {std::string(text), "Match predates Bootstrap 0 (" + audit_text_of(timeline_["bootstrap"]["effective_at"]) + ")."};
    }
    // These match a case-sensitive fragment, so "Only Ranked Standard matches can be sent" is
    // recognised by its beginning. Rewording those refusal texts without changing the fragments
    // here would send them to the catch-all.
    if (contains(text, "Only Ranked Standard")) return {std::string(CODE_NOT_RANKED_STANDARD), std::string(NOT_RANKED_STANDARD)};
    if (contains(text, "Draws cannot")) return {std::string(CODE_DRAW), std::string(DRAWS_NOT_ELIGIBLE)};
    if (contains(text, "Player class is unknown")) return {std::string(CODE_UNKNOWN_CLASS), std::string(CLASS_UNKNOWN)};
    if (contains(text, "Unknown card identity:") || contains(text, "Card outside active mask dictionary:")) {
        // The text is passed on whole, so what follows the colon reaches the reader.
        return {std::string(CODE_UNKNOWN_CARD), std::string(text)};
    }
    return {std::string(CODE_INVALID), std::string(text)};
}

// Takes the list by value so that sorting leaves the caller's order alone. At most three cards are
// spelled out: positions 9, 2, 7, 5 show the cards at 2, 5 and 7, followed by ", +1 more".
std::string HistoryAuditBuilder::card_text(std::vector<std::int64_t> positions) const {
    if (positions.empty()) return "unknown card";
    std::sort(positions.begin(), positions.end());
    std::string text;
    const std::size_t shown = std::min<std::size_t>(positions.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        const auto found = cards_.find(positions[i]);
        if (found == cards_.end()) {
            // A position that the universe table does not list is shown by its number.
            text += "position " + std::to_string(positions[i]);
        } else if (found->second.second == found->second.first) {
            // A card without a name carries its id as name, so it is printed once rather than as
            // "X (X)".
            text += found->second.first;
        } else {
            text += found->second.second + " (" + found->second.first + ")";
        }
    }
    if (positions.size() > shown) text += ", +" + std::to_string(positions.size() - shown) + " more";
    return text;
}

// Merges the player's deck with the opponent's observed cards. The set removes positions found in
// both and returns them in ascending order, which unavailable_reason relies on for its smallest
// position.
std::vector<std::int64_t> HistoryAuditBuilder::occupied(const Value& payload) const {
    const std::int64_t width = read_int(timeline_["mask_bits"]).value_or(0);
    std::set<std::int64_t> positions;
    for (const std::int64_t p : contract::mask_positions(payload["player_deck_mask"], width).positions) {
        positions.insert(p);
    }
    // The opponent mask is optional; an empty one adds nothing.
    if (const Value& observed = payload["opponent_observed_mask"]; !is_empty_value(observed)) {
        for (const std::int64_t p : contract::mask_positions(observed, width).positions) positions.insert(p);
    }
    return {positions.begin(), positions.end()};
}

std::string HistoryAuditBuilder::deck_size_reason(const Value& record, const Value* payload) const {
    try {
        std::optional<std::int64_t> size;
        if (payload != nullptr) {
            const std::int64_t width = read_int(timeline_["mask_bits"]).value_or(0);
            // Takes the copies total rather than the number of positions, since a deck's size
            // counts repeated cards.
            size = contract::mask_positions((*payload)["player_deck_mask"], width).copies;
        } else {
            const Value& data = record["import_data"];
            const Value& cards = data["player_cards"];
            // Without a payload a non-empty card list is preferred, and the deck code is read only
            // when there is no such list. Counts of 2, 2 and 1 add up to "Deck has 5 cards".
            if (cards.is_sequence() && cards.size() > 0) {
                std::int64_t total = 0;
                for (const Value& card : cards.items()) {
                    const auto count = read_int(card["count"]);
                    // One unreadable count abandons the sum through the catch below, so a partial
                    // total is not reported as the deck size.
                    if (!count) throw ValueError("count");
                    total += *count;
                }
                size = total;
            } else if (const Value& code = data["player_deckstring"]; code.is_string() && !code.as_string().empty()) {
                std::int64_t total = 0;
                for (const cards::DeckCodeEntry& entry : cards::read_deck_code(code.as_string()).entries) {
                    total += entry.copies;
                }
                size = total;
            }
        }
        // Stays unset when the record holds neither a card list nor a deck code, and the fixed
        // sentence is used.
        if (size) {
            return "Deck has " + std::to_string(*size) + " cards; expected 30, 20 with Azalina, or 40 with Rafaam.";
        }
    } catch (const std::exception&) {
    }
    return std::string(DECK_SIZE_FALLBACK);
}

std::string HistoryAuditBuilder::unavailable_reason(const Value& payload, double now) const {
    try {
        // Finds the timeline entry for the game's own time, since availability is judged by the
        // cards of that patch, not of the current one.
        const Value entry = contract::resolve(timeline_, payload["played_at"], now);
        // value() throws when the count is missing or unreadable, which leads to the fixed
        // sentence.
        const std::int64_t card_count = read_int(entry["card_count"]).value();
        std::vector<std::int64_t> unavailable;
        for (const std::int64_t position : occupied(payload)) {
            // An entry with card_count N covers positions 0 to N-1: with a count of 1000, position
            // 999 is available and 1000 is not.
            if (position >= card_count) unavailable.push_back(position);
        }
        std::string text = card_text(unavailable) + " was not available in patch " + patch_label(entry);
        if (!unavailable.empty()) {
            // The first element is the smallest because occupied returns ascending positions and
            // the loop above keeps their order.
            const std::int64_t smallest = unavailable.front();
            const account::PatchTimelineResolver resolver(timeline_);
            for (const auto& [seconds, candidate] : resolver.entries()) {
                const auto count = read_int(candidate["card_count"]);
                // Strictly greater, for the same reason as above: position 1000 needs a count of
                // at least 1001. The search stops at the first listed entry that reaches it, and
                // if none does, the sentence ends without this part.
                if (count && *count > smallest) {
                    text += "; it first becomes available in patch " + patch_label(candidate);
                    break;
                }
            }
        }
        return text + ".";
    } catch (const std::exception&) {
        return std::string(UNAVAILABLE_FALLBACK);
    }
}

std::string HistoryAuditBuilder::changed_reason(const Value& payload) const {
    try {
        const std::vector<std::int64_t> positions = occupied(payload);
        const account::PatchTimelineResolver resolver(timeline_);
        // Asks for the entry that invalidates a game of that time with these cards, along with the
        // positions it touched.
        const account::TimelineInvalidation found =
            resolver.invalidation(payload["played_at"], std::set<std::int64_t>(positions.begin(), positions.end()));
        // The resolver found no invalidating entry, so there is no patch to name.
        if (!found.entry) return std::string(CHANGED_FALLBACK);
        // An entry that invalidates the game without touching one of its cards is worded as an
        // expansion boundary, with no card named.
        if (found.touched.empty()) {
            return "Expansion boundary " + patch_label(*found.entry) + " invalidated all earlier matches.";
        }
        return card_text({found.touched.begin(), found.touched.end()}) + " was changed in patch " +
               patch_label(*found.entry) + ".";
    } catch (const std::exception&) {
        return std::string(CHANGED_FALLBACK);
    }
}

// --- repository -------------------------------------------------------------

ImportAuditRepository::ImportAuditRepository(std::shared_ptr<PersistentStore> store) : store_(std::move(store)) {}

// Checks and copies the whole batch before the caller writes anything, so one row without an id
// refuses the batch with the table untouched.
std::vector<Value> ImportAuditRepository::prepare(std::span<const Value> rows) {
    std::vector<Value> prepared;
    prepared.reserve(rows.size());
    for (const Value& row : rows) {
        const std::string id = audit_text_of(row["id"]);
        if (id.empty()) throw ValueError(std::string(AUDIT_REQUIRES_ID));
        MutableValue copy = row.is_map() ? thaw(row) : MutableValue(Value::map({}));
        // Writes the id back as text, so the id inside the body equals the one in the table's id
        // column.
        copy["id"] = id;
        prepared.push_back(freeze(std::move(copy)));
    }
    return prepared;
}

std::int64_t ImportAuditRepository::put_many(std::span<const Value> rows, Connection* connection) const {
    const std::vector<Value> prepared = prepare(rows);
    // An empty batch returns before a database session is opened.
    if (prepared.empty()) return 0;
    store_->session(connection, true, [&](Connection& c) {
        // REPLACE swaps the whole body when an id is already stored; nothing of the old row is
        // merged. If an id occurs twice in one batch, the later row wins.
        Statement insert = c.prepare("INSERT OR REPLACE INTO history_audit (id, body) VALUES (?, ?)");
        for (const Value& row : prepared) {
            insert.bind(1, row["id"].as_string()).bind(2, write_json(row, JsonFormat::compact_ascii())).run();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
        }
        return 0;
    });
    // Counts the rows handed in, so a repeated id is counted each time.
    return static_cast<std::int64_t>(prepared.size());
}

std::vector<Value> ImportAuditRepository::read(std::optional<bool> valid) const {
    std::vector<Value> rows = store_->read([&](Connection& c) {
        std::vector<Value> found;
        Statement select = c.prepare("SELECT body FROM history_audit");
        while (select.step()) {
            Value row = parse_json(select.column_text(0));
            // The flag lives inside the JSON body, not in a column, so filtering happens after
            // parsing.
            if (valid) {
                const Value& flag = row["valid"];
                // A row whose flag is missing or not a boolean matches neither true nor false; it
                // appears only in an unfiltered read.
                if (!flag.is_bool() || flag.as_bool() != *valid) continue;
            }
            found.push_back(std::move(row));
        }
        return found;
    });
    // Rows are ordered by played_at_utc as text, then by id so that games with equal times keep a
    // fixed order. Times written in one ISO form sort chronologically this way, and rows without a
    // time, such as parser errors, come first.
    std::vector<std::pair<std::pair<std::string, std::string>, Value>> keyed;
    keyed.reserve(rows.size());
    for (Value& row : rows) {
        // The key texts are complete before the row is moved, because std::move here only passes a
        // reference and the move happens inside emplace_back.
        keyed.emplace_back(std::make_pair(audit_text_of(row["played_at_utc"]), audit_text_of(row["id"])), std::move(row));
    }
    // Compares the keys alone, so no ordering of Value is needed.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Value> ordered;
    ordered.reserve(keyed.size());
    for (auto& [key, row] : keyed) ordered.push_back(std::move(row));
    return ordered;
}

std::int64_t ImportAuditRepository::mark_invalid(std::span<const std::string> ids, std::string_view code,
                                                 std::string_view reason, Connection* connection) const {
    // Each id once, in the given order.
    std::vector<std::string> unique;
    // The views point into the caller's ids, which stay put during the call. Views into the unique
    // vector could dangle when it grows and moves its strings.
    std::set<std::string_view> seen;
    for (const std::string& id : ids) {
        if (seen.insert(id).second) unique.push_back(id);
    }
    if (unique.empty()) return 0;
    return store_->session(connection, true, [&](Connection& c) {
        const std::span<const std::string> ids_once(unique);
        // All bodies are read before the first update, so no select is still stepping through the
        // table while it changes. Ids that are not stored yield no body and are passed over.
        std::vector<std::pair<std::string, std::string>> bodies;
        for (std::size_t start = 0; start < ids_once.size(); start += MAX_IDS_PER_STATEMENT) {
            // The last block may be shorter: with a limit of 500, 1200 ids would be read as 500,
            // 500 and 200. The statement is prepared anew for each block because its placeholder
            // count can differ.
            const std::size_t count = std::min(MAX_IDS_PER_STATEMENT, ids_once.size() - start);
            Statement select =
                c.prepare("SELECT id, body FROM history_audit WHERE id IN " + placeholder_list(count));
            // SQL parameters are numbered from 1, the ids from 0.
            for (std::size_t i = 0; i < count; ++i) select.bind(static_cast<int>(i + 1), ids_once[start + i]);
            while (select.step()) bodies.emplace_back(select.column_text(0), select.column_text(1));
        }
        std::int64_t changed = 0;
        Statement update = c.prepare("UPDATE history_audit SET body = ? WHERE id = ?");
        for (const auto& [id, body] : bodies) {
            const Value stored = parse_json(body);
            // The other members of the body survive the edit, the patch among them. A body that is
            // not a map is replaced by one holding just the three members set below.
            MutableValue edited = stored.is_map() ? thaw(stored) : MutableValue(Value::map({}));
            edited["valid"] = false;
            edited["reason_code"] = code;
            edited["reason"] = reason;
            update.bind(1, write_json(freeze(std::move(edited)), JsonFormat::compact_ascii())).bind(2, id).run();
            update.reset();
            // changes() covers the latest update only, so the total is summed here. Rows that were
            // already invalid count as well, since they are rewritten too.
            changed += c.changes();
        }
        return changed;
    });
}

std::int64_t ImportAuditRepository::clear(Connection* connection) const {
    return store_->session(connection, true, [](Connection& c) {
        c.exec("DELETE FROM history_audit");
        // Read on the same connection right after the delete, before another statement can alter
        // the count; it is the number of rows removed.
        return c.changes();
    });
}

}  // namespace lorvane::store
