/*
 * Turns the opponent's revealed card ids into a bit mask and compares it with the deck masks in
 * the registry to name the likeliest deck and list its unseen cards. Construction does the slow
 * part once: it builds the classifier index, maps card ids and dbf ids to mask positions, and
 * fills the metadata with universe cards it lacks. Each identification then only reads that state.
 * It resolves the class, checks format and catalog, builds the mask, scores the candidates, and
 * gives a deck name only when a single identity has the lowest mismatch.
 */
#include "features/overlay/opponent_estimate.h"

#include "features/overlay/value_reads.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>

#include "base/bit_mask.h"
#include "base/case_fold.h"
#include "base/text.h"
#include "capture/encoding/hero_classes.h"
#include "capture/live/card_fields.h"
#include "cards/masks/mask_card_lists.h"

namespace lorvane::overlay {

namespace {


// An exception while building from the model is swallowed and an index over a null value is used,
// so a malformed model does not by itself make construction fail.
std::shared_ptr<const cards::ClassifierModelIndex> build_index(const Value& model) {
    try {
        return std::make_shared<const cards::ClassifierModelIndex>(model.is_map() ? model : Value());
    } catch (const std::exception&) {
        return std::make_shared<const cards::ClassifierModelIndex>(Value());
    }
}

// Candidates that share an identity count as one deck when ties are counted. The flag keeps
// archetype ids and seed names apart, so an id "12" and a seed named "12" stay two decks.
struct Identity {
    bool real = false;
    std::string key;  // the archetype id as text, or the case-folded seed name
    bool operator<(const Identity& other) const { return std::tie(real, key) < std::tie(other.real, other.key); }
};

}  // namespace

// The initializers depend on member order: registry_ is declared before index_, so it is already
// set when the classifier model is read from it. A registry that is not a map becomes an empty
// one.
OpponentIdentifier::OpponentIdentifier(Value registry, Value metadata)
    : registry_(registry.is_map() ? std::move(registry) : Value::map({})),
      index_(build_index(registry_["classifier_display"])) {
    std::vector<Value::Entry> entries;
    std::unordered_map<std::string, std::pair<std::string, Value>> by_dbf;
    std::unordered_map<std::string, std::size_t> position_of;
    if (metadata.is_map()) {
        for (const auto& [id, card] : metadata.as_map()) {
            position_of.emplace(id, entries.size());
            entries.emplace_back(id, card);
            if (const auto dbf = capture::card_fields::dbf_id(card)) by_dbf[std::to_string(*dbf)] = {id, card};
        }
    }
    const Value& universe = registry_["universe"];
    const Value& columns = universe["columns"];
    std::map<std::string, std::size_t> column;
    if (columns.is_sequence()) {
        for (std::size_t i = 0; i < columns.items().size(); ++i) {
            // With a repeated column name the first position wins, because emplace leaves an
            // existing key alone.
            if (columns.items()[i].is_string()) column.emplace(columns.items()[i].as_string(), i);
        }
    }
    const bool has_columns = column.contains("index_id") && column.contains("card_id") && column.contains("dbf_id") &&
                             column.contains("name");
    if (has_columns && universe["cards"].is_sequence()) {
        for (const Value& row : universe["cards"].items()) {
            if (!row.is_sequence()) continue;
            const auto& cells = row.items();
            // The highest of the four column positions decides whether a row is long enough. With
            // columns at 0, 1, 2 and 5, a row needs at least six cells or it is skipped.
            const std::size_t need = std::max({column["index_id"], column["card_id"], column["dbf_id"], column["name"]});
            if (cells.size() <= need) continue;
            const auto position = whole_number(cells[column["index_id"]]);
            // Negative positions must be dropped here, since the casts below would turn them into
            // huge unsigned ones.
            if (!position || *position < 0) continue;
            const std::string card_id = text_form(cells[column["card_id"]]);
            const Value& dbf_value = cells[column["dbf_id"]];
            const std::string dbf = text_form(dbf_value);
            // Both indexes are filled before the check for known cards, so a card the metadata
            // already holds still gets its mask position. If an id repeats, the later row's
            // position replaces the earlier one.
            card_index_[card_id] = static_cast<std::size_t>(*position);
            dbf_index_[dbf] = static_cast<std::size_t>(*position);
            if (position_of.contains(card_id)) continue;
            std::vector<Value::Entry> fields;
            std::string name = text_form(cells[column["name"]]);
            std::string art = card_id;
            // A universe card missing from the metadata borrows the fields of a known card with
            // the same dbf id. That card's non-empty name is preferred to the row's, and its id
            // becomes art_id; without such a card, art_id is the row's own id.
            if (const auto same = by_dbf.find(dbf); same != by_dbf.end()) {
                if (same->second.second.is_map()) {
                    for (const auto& [key, value] : same->second.second.as_map()) fields.emplace_back(key, value);
                }
                const Value& own_name = same->second.second["name"];
                if (own_name.is_string() && !own_name.as_string().empty()) name = own_name.as_string();
                art = same->second.first;
            }
            fields.emplace_back("name", name);
            fields.emplace_back("dbfId", dbf_value);
            fields.emplace_back("art_id", art);
            position_of.emplace(card_id, entries.size());
            entries.emplace_back(card_id, Value::map(std::move(fields)));
        }
    }
    metadata_ = Value::map(std::move(entries));
}

// Every return sets the message, so an early exit tells the reader what is still lacking. The
// class name is stored before the format and catalog checks and therefore survives their failure.
OpponentRead OpponentIdentifier::identify(const capture::OverlaySnapshot& snapshot) const {
    OpponentRead read;
    read.seen = static_cast<std::int64_t>(snapshot.opponent_evidence.size());
    const Value& heroes = capture::hero_classes();
    const Value* hero_class = heroes.find(snapshot.opponent_hero_id);
    std::string class_name;
    if (hero_class != nullptr) class_name = cards::class_key(*hero_class);
    // The hero table comes first; the metadata's cardClass is consulted only when the table gives
    // no class.
    if (class_name.empty()) {
        class_name = cards::class_key(Value(capture::card_fields::text(metadata_, snapshot.opponent_hero_id, "cardClass")));
    }
    read.class_name = class_name;
    if (class_name.empty()) {
        read.message = READ_NO_HERO;
        return read;
    }
    const Value& format_value = registry_["format_type"];
    const std::string catalog_format = format_value.is_string() && !format_value.as_string().empty()
                                           ? format_value.as_string()
                                           : std::string("FT_STANDARD");
    if (snapshot.format != catalog_format) {
        read.message = READ_OTHER_FORMAT;
        return read;
    }
    if (index_->mask_bits() <= 0 || card_index_.empty()) {
        read.message = READ_NO_CATALOG;
        return read;
    }

    std::map<std::size_t, std::int64_t> revealed;  // position → copies
    for (const std::string& card_id : snapshot.opponent_evidence) {
        auto found = card_index_.find(card_id);
        // An id without a position of its own is looked up by dbf id, so two ids sharing one dbf
        // id add up as copies of one card. Evidence that resolves neither way is ignored here,
        // though read.seen has counted it.
        if (found == card_index_.end()) {
            const Value* record = capture::card_fields::record(metadata_, card_id);
            if (record == nullptr) continue;
            const auto dbf = capture::card_fields::dbf_id(*record);
            if (!dbf) continue;
            found = dbf_index_.find(std::to_string(*dbf));
            if (found == dbf_index_.end()) continue;
        }
        ++revealed[found->second];
    }
    BitMask query(static_cast<std::size_t>(index_->mask_bits()));
    for (const auto& [position, copies] : revealed) {
        // Each position owns two bits: the even one for the first copy, the odd one for the
        // second. Position 5 seen twice sets bits 10 and 11, and a third copy adds nothing. A
        // position whose pair would reach MAX_MASK_BITS is left out whole.
        if (2 * position + 1 >= MAX_MASK_BITS) continue;
        query.set(2 * position);
        if (copies >= 2) query.set(2 * position + 1);
    }
    const auto query_count = static_cast<std::int64_t>(query.popcount());
    // At least three bits are required whatever the index asks for. With a minimum of 3 and 2 bits
    // set, the message asks for 1 more.
    const std::int64_t minimum = std::max<std::int64_t>(3, index_->min_observed_cards());
    if (query_count < minimum) {
        read.message = std::string(READ_REVEAL_PREFIX) + std::to_string(minimum - query_count) + std::string(READ_REVEAL_SUFFIX);
        return read;
    }

    const std::int64_t limit =
        cards::observed_mismatch_limit(query_count, minimum, index_->max_observed_mismatches());
    const cards::ClassifierClassModel& model = index_->for_class(Value(class_name));
    std::vector<std::pair<Identity, std::pair<std::int64_t, const cards::ClassifierCandidate*>>> best;
    for (const cards::CandidateList* list : {&model.leaders, &model.members, &model.seeds}) {
        for (const auto& candidate : *list) {
            const Value& row = candidate->row;
            const std::string row_class = cards::class_key(row["class_name"]);
            // A row with a class must match the opponent's; a row without one is considered only
            // when the index is tagged.
            if (!row_class.empty() ? row_class != class_name : !index_->tagged()) continue;
            const auto matched = static_cast<std::int64_t>(query.count_common(candidate->number));
            // Mismatch counts revealed copies the deck lacks, so its unseen cards cost nothing.
            // With 6 bits set and 5 in common, the mismatch is 1.
            const std::int64_t mismatch = query_count - matched;
            if (matched < minimum || mismatch > limit) continue;
            Identity identity;
            if (!cards::value_text(row["archetype_id"]).empty()) {
                identity = {true, cards::value_text(row["archetype_id"])};
            } else {
                const std::string name = cards::value_text(row["name"]);
                identity = {false, case_fold(name.empty() ? cards::value_text(row["seed_id"]) : name)};
            }
            const auto found = std::find_if(best.begin(), best.end(), [&](const auto& b) {
                return b.first.real == identity.real && b.first.key == identity.key;
            });
            if (found == best.end()) {
                best.emplace_back(identity, std::make_pair(mismatch, candidate.get()));
            } else if (mismatch < found->second.first) {
                // Only a strictly lower mismatch replaces the stored candidate, so on equal scores
                // the earlier one stays, with leaders ahead of members and members ahead of seeds.
                found->second = {mismatch, candidate.get()};
            }
        }
    }
    if (best.empty()) {
        read.message = READ_NO_MATCH;
        return read;
    }
    std::int64_t score = best.front().second.first;
    for (const auto& b : best) score = std::min(score, b.second.first);
    std::int64_t tied = 0;
    const cards::ClassifierCandidate* chosen = nullptr;
    Identity chosen_identity;
    for (const auto& b : best) {
        if (b.second.first != score) continue;
        if (tied++ == 0) {
            chosen = b.second.second;
            chosen_identity = b.first;
        }
    }
    // Several identities at the lowest mismatch leave name, matched and inferred at their
    // defaults; only the number of tied decks is reported.
    if (tied > 1) {
        read.alternatives = tied;
        read.message = std::to_string(tied) + std::string(READ_ALTERNATIVES_SUFFIX);
        return read;
    }

    const Value& row = chosen->row;
    std::string name = cards::value_text(row["name"]);
    // Only a real archetype id can be looked up in the registry's name tables, first under the
    // class and then in the general one. If no name turns up, the key itself is shown.
    if (name.empty() && chosen_identity.real) {
        const Value& by_class = registry_["archetype_names_by_class"][class_name];
        const Value* found = by_class.find(chosen_identity.key);
        if (found != nullptr && found->is_string() && !found->as_string().empty()) name = found->as_string();
        if (name.empty()) {
            const Value* any = registry_["archetype_names"].find(chosen_identity.key);
            if (any != nullptr && any->is_string()) name = any->as_string();
        }
    }
    if (name.empty()) name = "Archetype #" + chosen_identity.key;
    read.name = name;
    read.matched = query_count - score;

    Value deck;
    try {
        const Value& mask = row["deck_mask"];
        deck = cards::cards_from_mask(mask.is_string() ? std::string_view(mask.as_string()) : std::string_view(), registry_,
                                      metadata_, cards::MaskForm::Bits);
    } catch (const std::exception&) {
        // A mask that fails to decode costs only the list of unseen cards; the deck's name and
        // match count are still returned.
        deck = Value();
    }
    if (deck.is_sequence()) {
        for (const Value& card : deck.items()) {
            const auto position = whole_number(card["index_id"]);
            const auto copies = whole_number(card["copies"]).value_or(0);
            std::int64_t seen_copies = 0;
            if (position) {
                if (const auto found = revealed.find(static_cast<std::size_t>(*position)); found != revealed.end()) {
                    seen_copies = found->second;
                }
            }
            // Copies not yet revealed are the deck's count minus those seen: 2 in the deck and 1
            // seen leaves 1. Here the seen count is not capped at two, so the difference can be
            // negative, and such cards are omitted.
            if (copies - seen_copies > 0) read.inferred.emplace_back(text_form(card["card_id"]), copies - seen_copies);
        }
    }
    read.message = std::to_string(read.matched) + "/" + std::to_string(query_count) + std::string(READ_MATCH_SUFFIX);
    return read;
}

}  // namespace lorvane::overlay
