/*
 * Decides whether an imported history record can become a mask record, and yields either that
 * record or a refusal text. The judging function tests the record's own fields first and the cards
 * after them, stops at the first refusal, encodes both sides' cards through one encoder and passes
 * the changed fields to the normalizer; the building function wraps it and throws instead. The
 * registry is fetched before the timeline, which is then checked against it, since both have to
 * describe the same card collection. The remaining code shapes an outgoing body from a finished
 * record and validates a payload against the timeline.
 */
#include "store/imports/historical_eligibility.h"

#include <algorithm>
#include <array>
#include <utility>

#include "account/published/card_collection_sync.h"
#include "account/server/api.h"
#include "base/error.h"
#include "base/text.h"
#include "capture/encoding/capture_encoder.h"
#include "capture/encoding/detected_match_encoder.h"
#include "cards/decks/deck_codes.h"
#include "contract/timeline.h"
#include "store/records/domain.h"

namespace lorvane::store {

namespace {

[[noreturn]] void fail(std::string_view text) { throw ValueError(std::string(text)); }

// The column's index in the table's "columns", else the fallback.
std::size_t column_of(const Value& columns, std::string_view name, std::size_t fallback) {
    // Without a column list the table is read by fixed places, so each caller picks a fallback
    // that fits; the same fallback answers when the list exists but lacks the name.
    if (!columns.is_sequence()) return fallback;
    const auto& items = columns.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].is_string() && items[i].as_string() == name) return i;
    }
    return fallback;
}

// A whole number of a map member; a missing member counts as 0.
std::optional<std::int64_t> whole(const Value& map, std::string_view key) {
    const Value* value = map.find(key);
    // Null counts as 0 as well, so a member absent on one side matches a stored 0 on the other. A
    // value that is present but unreadable gives nothing, which differs from 0.
    if (value == nullptr || value->is_null()) return 0;
    return read_int(*value);
}

std::string hash_text(const Value& value) { return value.is_null() ? std::string() : text_form(value); }

// Text of a member; null or missing is empty.
std::string text_of(const Value& value) {
    if (value.is_string()) return value.as_string();
    return value.is_null() ? std::string() : text_form(value);
}

template <std::size_t N>
bool one_of(const std::string_view (&names)[N], std::string_view text) {
    return std::find(std::begin(names), std::end(names), text) != std::end(names);
}

bool known_class(std::string_view text) {
    return std::find(contract::CLASS_NAMES.begin(), contract::CLASS_NAMES.end(), text) != contract::CLASS_NAMES.end();
}

// A judged side's cards: each listed card once per entry with its copies,
// as the identity index holds its id and position.
struct EligibleCards {
    // The positions are pointers into the encoder's identity index, so the encoder has to stay
    // alive for as long as this struct is used.
    std::vector<cards::PlacedCard> placed;
    std::int64_t copies = 0;             // of the whole list (at most INT64_MAX)
    std::vector<std::string> from_code;  // the deck code's cards, when one stands in
};

void add_eligible_copies(EligibleCards& side, const cards::PlacedCard& card) {
    side.placed.push_back(card);
    // The room left is compared before adding, because signed overflow is undefined. Callers add
    // only positive copies, so the subtraction itself cannot overflow: 29 plus an entry of 2 gives
    // 31, while a huge count stops at INT64_MAX and still fails the size check instead of wrapping
    // round to a legal size.
    side.copies = card.copies > INT64_MAX - side.copies ? INT64_MAX : side.copies + card.copies;
}

// An entry's id as text: the text itself, else its text form in `storage`.
std::string_view entry_id(const Value& id, std::string& storage) {
    // The result may point into `storage`, which the next id that is not text overwrites, so use
    // it before reading another entry with the same storage.
    if (id.is_string()) return id.as_string();
    storage = text_of(id);
    return storage;
}

// A list of {"id", "count"} maps: each entry's two members in one pass over it.
struct CardEntry {
    const Value* id = nullptr;
    const Value* count = nullptr;
};
CardEntry card_entry(const Value& entry) {
    // A shared null value stands in for a missing member, so both pointers can be dereferenced
    // without a test. It is static because the returned struct keeps its address.
    static const Value none;
    CardEntry read{&none, &none};
    // An entry that is no map goes through the ordinary member access, which leaves its treatment
    // to Value instead of deciding it here.
    if (!entry.is_map()) {
        read.id = &entry["id"];
        read.count = &entry["count"];
        return read;
    }
    for (const auto& [key, value] : entry.as_map()) {
        const std::string_view name = key;
        if (name == std::string_view("id")) {
            read.id = &value;
        } else if (name == std::string_view("count")) {
            read.count = &value;
        }
    }
    return read;
}

// An entry's copies; a count that cannot be read, or one below 1, adds nothing.
std::int64_t entry_copies(const Value& count) { return std::max<std::int64_t>(read_int(count).value_or(0), 0); }

// The refusal of a deck of `side.copies` cards (empty when its size is legal).
std::string_view eligible_size_refusal(const EligibleCards& side) {
    if (side.copies == cards::DEFAULT_DECK_SIZE) return {};
    // A special size is legal only together with its own card: the total has to equal the rule's
    // size and the placed cards have to include the rule's canonical id. Several rules may share a
    // size, so a miss moves on to the next rule.
    for (const auto& rule : cards::SPECIAL_DECK_SIZES) {
        if (rule.size != side.copies) continue;
        for (const cards::PlacedCard& card : side.placed) {
            if (card.card_id == rule.card_id) return {};
        }
    }
    // Reached only when no matching rule found its card, so these two totals can name what is
    // absent; other totals get the general text.
    if (side.copies == 20) return cards::PLAYER_DECK_20_WITHOUT_AZALINA;
    if (side.copies == 40) return cards::PLAYER_DECK_40_WITHOUT_RAFAAM;
    return cards::INVALID_PLAYER_DECK_SIZE;
}

// Step 8: the player's cards with their canonical ids; false with the
// refusal's text when a listed card has no canonical id or the list is
// empty and no Standard deck code stands in for it.
bool player_cards(const Value& data, const capture::DetectedMatchEncoder& encoder, EligibleCards& side,
                  std::string& refusal) {
    const cards::CardIdentityIndex& identities = encoder.identities();
    if (const Value& listed = data["player_cards"]; listed.is_sequence()) {
        side.placed.reserve(listed.size());
        std::string storage;
        for (const Value& item : listed.items()) {
            const CardEntry entry = card_entry(item);
            const std::int64_t copies = entry_copies(*entry.count);
            // Entries without copies are skipped before the identity lookup, so an unknown id with
            // count 0 does not refuse the deck.
            if (copies == 0) continue;
            const cards::CardIdentityIndex::ActiveCard* card =
                identities.try_active(entry_id(*entry.id, storage), refusal);
            // One unknown card refuses the whole deck, since leaving it out would make the total
            // and the mask wrong. The lookup has received `refusal` to put its text in.
            if (card == nullptr) return false;
            add_eligible_copies(side, {card->first, &card->second, copies});
        }
    }
    // The deck code stands in only for a list that gave no copies at all. A partial list, say 12
    // cards, is not completed from the code; it goes on to the size check as it is.
    if (side.copies > 0) return true;
    const Value& code = data["player_deckstring"];
    if (is_empty_value(code)) {
        refusal = NO_COMPLETE_PLAYER_DECK;
        return false;
    }
    cards::DecodedDeck deck = encoder.deckstring(text_of(code));
    if (deck.mode != cards::MODE_STANDARD) {
        refusal = ONLY_RANKED_STANDARD;
        return false;
    }
    // The decoded ids move into `side` before entries are built from them, so that they outlive
    // the local `deck`.
    side.from_code = std::move(deck.cards);
    side.placed.clear();
    side.placed.reserve(side.from_code.size());
    // Every id in the decoded list counts as one copy, so an id listed twice becomes two entries
    // of 1 and adds 2 to the total.
    for (const std::string& id : side.from_code) add_eligible_copies(side, {id, identities.active_position(id), 1});
    return true;
}

// Step 11: the opponent's cards, at most two of each canonical id, and the
// identities the universe does not place.
EligibleCards opponent_cards(const Value& data, const capture::DetectedMatchEncoder& encoder, Value::Items& excluded) {
    // Entries are placed directly here, so `side.copies` stays 0 and must not be read for the
    // opponent. An opponent's list passes through no deck size check.
    EligibleCards side;
    if (const Value& listed = data["opponent_cards"]; listed.is_sequence()) {
        const cards::CardIdentityIndex& identities = encoder.identities();
        side.placed.reserve(listed.size());
        std::string storage;
        // Receives the lookup's refusal text, which is not used: an unknown opponent card is set
        // aside and does not refuse the record.
        std::string unplaced;
        for (const Value& item : listed.items()) {
            const CardEntry entry = card_entry(item);
            const std::string_view id = entry_id(*entry.id, storage);
            const cards::CardIdentityIndex::ActiveCard* card = identities.try_active(id, unplaced);
            if (card == nullptr) {
                // The id is noted before its count is looked at, so an unplaced entry with count 0
                // is listed too, and repeated ids are listed repeatedly.
                excluded.emplace_back(id);
                continue;
            }
            const std::int64_t copies = entry_copies(*entry.count);
            // first-seen order; one index entry per canonical id
            const auto found = std::find_if(side.placed.begin(), side.placed.end(),
                                            [&](const cards::PlacedCard& seen) { return seen.position == &card->second; });
            // Entries are matched by the address of their position in the index, not by their
            // spelling, so different ids that resolve to the same index entry are merged into one.
            if (found == side.placed.end()) {
                side.placed.push_back({card->first, &card->second, copies});
            } else {
                found->copies = copies > INT64_MAX - found->copies ? INT64_MAX : found->copies + copies;
            }
        }
    }
    // The cap comes after merging. Entries of 1 and 2 for the same card add up to 3 and are cut to
    // two; capping each entry alone would let 2 and 2 reach 4.
    for (cards::PlacedCard& card : side.placed) card.copies = std::min<std::int64_t>(card.copies, capture::MAX_MASK_COPIES);
    return side;
}

// The top-level entries of a map, edited as MutableValue edits a map (a
// field set again keeps its place, a new one goes last) without thawing it.
class EligibilityEntries {
public:
    // `more` is the number of fields the caller may add, so the reserve covers the case where none
    // of them exists yet.
    explicit EligibilityEntries(const Value& map, std::size_t more) {
        entries_.reserve(map.size() + more);
        for (const auto& [key, item] : map.as_map()) entries_.emplace_back(key, item);
    }
    void set(std::string_view key, Value value) {
        for (auto& [name, item] : entries_) {
            if (name == key) {
                item = std::move(value);
                return;
            }
        }
        entries_.emplace_back(std::string(key), std::move(value));
    }
    // Callable only on an expiring object, because it moves the entries out and leaves nothing
    // dependable to edit afterwards.
    [[nodiscard]] Value map() && { return Value::map(std::move(entries_)); }

private:
    std::vector<Value::Entry> entries_;
};

}  // namespace

std::vector<UniverseCard> universe_cards(const Value& universe) {
    std::vector<UniverseCard> cards;
    const Value& rows = universe["cards"];
    if (!rows.is_sequence()) return cards;
    const Value& columns = universe["columns"];
    // Without a column list the position, id and name are taken from places 0, 1 and 3. With a
    // list that names no "name" column the index becomes SIZE_MAX, which no row reaches, so the
    // card id serves as the name instead of some unrelated column.
    const std::size_t position_at = column_of(columns, "index_id", 0);
    const std::size_t id_at = column_of(columns, "card_id", 1);
    const std::size_t name_at = column_of(columns, "name", columns.is_sequence() ? SIZE_MAX : 3);
    std::int64_t row_number = 0;
    for (const Value& row : rows.items()) {
        // The number advances for skipped rows too, so a fallback position is the row's place in
        // the table: if row 1 has no id, row 2 still falls back to 2, not 1.
        const std::int64_t fallback_position = row_number++;
        if (!row.is_sequence() || id_at >= row.size()) continue;
        const Value& id = row.at(id_at);
        if (!id.is_string() || id.as_string().empty()) continue;
        UniverseCard card;
        card.position = position_at < row.size() ? read_int(row.at(position_at)).value_or(fallback_position)
                                                 : fallback_position;
        card.card_id = id.as_string();
        const Value* name = name_at < row.size() ? &row.at(name_at) : nullptr;
        card.name = name != nullptr && name->is_string() && !name->as_string().empty() ? name->as_string()
                                                                                       : card.card_id;
        cards.push_back(std::move(card));
    }
    // Compares positions only; the stable sort below keeps cards that share a position in table
    // order.
    const auto by_position = [](const UniverseCard& a, const UniverseCard& b) { return a.position < b.position; };
    // Tables usually list their rows in position order already.
    if (!std::is_sorted(cards.begin(), cards.end(), by_position)) std::stable_sort(cards.begin(), cards.end(), by_position);
    return cards;
}

ImportRuntime import_runtime(account::Api& public_client, const std::optional<std::filesystem::path>& root,
                             const std::shared_ptr<cards::MetadataCatalogRepository>& catalog) {
    // The registry has to come first, because the timeline is accepted only if it matches this
    // very registry.
    Value registry = account::fetch_active_card_collection(public_client, root, "Standard", catalog);
    Value timeline = timeline_from_public(public_client, registry);
    return ImportRuntime{std::move(registry), std::move(timeline)};
}

Value timeline_from_public(account::Api& public_client, const Value& registry) {
    return checked_import_timeline(registry, public_client.get_card_collection_timeline("Standard"));
}

Value checked_import_timeline(const Value& registry, const Value& answer) {
    if (!answer.is_map() || !answer["timeline"].is_map()) fail(PUBLIC_TIMELINE_UNAVAILABLE);
    const Value& timeline = answer["timeline"];
    // Universe, collection hash and mask width are compared in turn, and the first difference
    // decides the error text. Members missing on both sides compare as equal.
    if (whole(timeline, "universe_id") != whole(registry, "universe_id")) fail(TIMELINE_UNIVERSE_MISMATCH);
    if (hash_text(timeline["collection_hash"]) != hash_text(registry["collection_hash"])) {
        fail(TIMELINE_COLLECTION_MISMATCH);
    }
    if (whole(timeline, "mask_bits") != whole(registry, "mask_bits")) fail(TIMELINE_MASK_WIDTH_MISMATCH);
    // A timeline that brings its own deck size rules is returned unchanged; only an absent or
    // empty member is filled in below.
    if (!is_empty_value(timeline.find("deck_size_rules"))) return timeline;

    std::vector<std::string> card_ids;
    // The rules are derived from the registry's cards, which is sound only after the checks above
    // have tied the timeline to the same universe and collection.
    for (UniverseCard& card : universe_cards(registry["universe"])) card_ids.push_back(std::move(card.card_id));
    MutableValue copy = thaw(timeline);
    copy["deck_size_rules"] = cards::timeline_deck_size_rules(card_ids);
    return freeze(std::move(copy));
}

ImportedMatchRecord judge_imported_match_record(const Value& record, const Value& registry,
                                                std::shared_ptr<const capture::DetectedMatchEncoder> encoder,
                                                ImportedRecordForm form, const contract::TimeBucketClock& clock,
                                                const date::time_zone* zone) {
    ImportedMatchRecord judged;
    // Moves `judged` out, so it has to be the last use of it: each call stands directly in a
    // return statement. The record stays unset, which is how callers recognise a refusal.
    const auto refuse = [&judged](std::string_view text) {
        judged.refusal = text;
        return std::move(judged);
    };
    // 1 to 6.
    if (!is_empty_value(record.find("deleted"))) return refuse(MATCH_IS_DELETED);
    // The order of these checks matters to the user: a record with several problems reports only
    // the first, so a deleted record from an unknown provider is refused as deleted.
    if (!one_of(HISTORY_PROVIDERS, text_of(record["import_provider"]))) return refuse(UNSUPPORTED_HISTORY_PROVIDER);
    const Value& data = record["import_data"];
    if (text_of(data["game_mode"]) != "Ranked" || text_of(record["format"]) != cards::MODE_STANDARD) {
        return refuse(ONLY_RANKED_STANDARD);
    }
    // Anything but the two exact texts ends here, a missing or differently written result as well
    // as a draw.
    if (const std::string result = text_of(record["result"]); result != "WON" && result != "LOST") {
        return refuse(DRAWS_CANNOT_BE_SENT);
    }
    const Value& validated = registry["validated"];
    // Only a real boolean true passes; a 1 or a "true" text counts as not validated.
    if (!validated.is_bool() || !validated.as_bool() || is_empty_value(registry.find("universe"))) {
        return refuse(SYNC_CARD_STATE);
    }
    if (!known_class(text_of(record["own_class"]))) return refuse(PLAYER_CLASS_UNKNOWN);

    // 7 to 10.
    if (!encoder) encoder = capture::CaptureEncoder::from_registry(registry);
    // The codec belongs to the encoder. The local shared pointer keeps it alive through both
    // encodings, also when the caller passed none and it was built from the registry.
    const cards::CopyMaskCodec& codec = encoder->codec();
    EligibleCards own;
    // The refusal text is written straight into `judged`, so a failure returns it without going
    // through `refuse`.
    if (!player_cards(data, *encoder, own, judged.refusal)) return judged;
    if (const std::string_view size_refusal = eligible_size_refusal(own); !size_refusal.empty()) {
        return refuse(size_refusal);
    }
    std::string own_mask = codec.encode(codec.card_features(own.placed));

    // 11.
    Value::Items excluded;
    const EligibleCards opponent = opponent_cards(data, *encoder, excluded);
    std::string opponent_mask = codec.encode(codec.card_features(opponent.placed));

    // 12.
    const Value* universe_id = registry.find("universe_id");
    // A universe_id that is missing or null gives way to the registry's card_universe_version.
    const Value& version = universe_id != nullptr && !universe_id->is_null() ? *universe_id
                                                                             : registry["card_universe_version"];
    const Value& patch_id = registry["patch_id"];
    if (!record.is_map()) {
        MutableValue row(Value::map({}));
        row["source"] = capture::SOURCE_MASK_V2;  // a leaf: refused as before
        judged.record = normalize_record(freeze(std::move(row)), clock, zone);
        return judged;
    }
    const Value fingerprint(encoder->fingerprint());
    // These fields replace the record's own members of the same names, so an imported deck or
    // opponent name becomes "Unknown". Both hash fields carry the same encoder fingerprint, which
    // ties the masks to the index they were encoded with, and a null patch id becomes empty text.
    std::array<Value::Entry, 12> changes{{
        {"source", capture::SOURCE_MASK_V2},
        {"deck", "Unknown"},
        {"opponent", "Unknown"},
        {"own_mask", std::move(own_mask)},
        {"opponent_mask", std::move(opponent_mask)},
        {"mask_bits", encoder->mask_bits()},
        {"mask_index", fingerprint},
        {"mapping_sha256", fingerprint},
        {"card_universe_version", version},
        {"server_patch_id", patch_id.is_null() ? Value("") : patch_id},
        {"classification_status", "queued"},
        {"excluded_observation_cards", Value::list(std::move(excluded))},
    }};
    // This form hands the untouched record and the changes to the normalizer separately; the other
    // form first builds the whole edited row. The changes are moved from only in that second path.
    if (form == ImportedRecordForm::normalized) {
        judged.record = normalize_edited_record(record, changes, clock, zone);
        return judged;
    }
    EligibilityEntries row(record, changes.size());
    for (auto& [key, value] : changes) row.set(key, std::move(value));
    judged.record = normalize_record(std::move(row).map(), clock, zone);
    return judged;
}

Value build_imported_match_record(const Value& record, const Value& registry,
                                  std::shared_ptr<const capture::DetectedMatchEncoder> encoder,
                                  const contract::TimeBucketClock& clock, const date::time_zone* zone) {
    ImportedMatchRecord judged =
        judge_imported_match_record(record, registry, std::move(encoder), ImportedRecordForm::raw, clock, zone);
    // An unset record always comes with a refusal text, which becomes the ValueError's message
    // here.
    if (!judged.record) fail(judged.refusal);
    return std::move(*judged.record);
}

Value historical_match_payload(const Value& canonical, const Value& wire_body) {
    if (!wire_body.is_map()) {
        MutableValue body = thaw(wire_body);
        body["played_at"] = canonical["played_at_utc"];  // a leaf: refused as before
        return freeze(std::move(body));
    }
    // The body's members in order without source and client_match_id,
    // played_at set where it stands (else last).
    const auto dropped = [](std::string_view key) { return key == "source" || key == "client_match_id"; };
    const Value::Map& members = wire_body.as_map();
    // A first pass counts the members that stay, so the list is allocated once. A body of source,
    // result and played_at keeps 2 and needs 2 places; one of source and result keeps 1 and needs
    // 2, as played_at is appended.
    std::size_t kept = 0;
    bool has_played_at = false;
    for (const auto& [key, value] : members) {
        kept += dropped(key) ? 0 : 1;
        has_played_at = has_played_at || key == "played_at";
    }
    std::vector<Value::Entry> body;
    body.reserve(kept + (has_played_at ? 0 : 1));
    const Value& played_at = canonical["played_at_utc"];
    for (const auto& [key, value] : members) {
        if (dropped(key)) continue;
        // The time comes from the canonical record even if the body has its own, so the two cannot
        // disagree.
        body.emplace_back(key, key == "played_at" ? played_at : value);
    }
    if (!has_played_at) body.emplace_back("played_at", played_at);
    return Value::map(std::move(body));
}

// Both helpers are built from the same timeline, so patches and special deck sizes describe the
// same state.
HistoricalMatchValidator::HistoricalMatchValidator(const Value& timeline) : patches_(timeline), sizes_(timeline) {}

Value HistoricalMatchValidator::validate(const Value& payload, double now) const {
    // The entries and special sizes are passed as a callable that captures this validator, so it
    // must not be called after the validator is gone.
    return contract::validate_match(
        payload, patches_.timeline(),
        [this] { return contract::TimelineReads{patches_.entries(), sizes_.special()}; }, now);
}

}  // namespace lorvane::store
