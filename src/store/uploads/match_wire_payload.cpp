/*
 * Builds the /match body from a stored record and the card-universe registry. The work has two
 * stages: result, registry state, mask width, universe id, collection hash and player class are
 * settled first, with a ValueError at the first that fails, and then the members are appended.
 * Optional parts such as the catalog version, the opponent's side and the league are left out when
 * they cannot be used. Where both inputs can supply a value, the record is asked before the
 * registry.
 */
#include "store/uploads/match_wire_payload.h"

#include <array>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "cards/masks/wire_mask.h"
#include "contract/regions.h"
#include "store/records/record_identity.h"

namespace lorvane::store {
namespace {

constexpr std::array<std::string_view, 6> LEAGUES = {"BRONZE", "SILVER", "GOLD", "PLATINUM", "DIAMOND", "LEGEND"};

// The first value of the list that is not empty, else null.
const Value& first_present(std::initializer_list<const Value*> values) {
    // Static because the function returns a reference, which must stay valid after the call when
    // no value qualifies.
    static const Value none;
    for (const Value* value : values) {
        if (!is_empty_value(value)) return *value;
    }
    return none;
}

std::string wire_text_of(const Value& value) {
    if (value.is_null()) return {};
    return value.is_string() ? value.as_string() : text_form(value);
}

// The text of a value, a view of it when it is text (a mask's text runs to
// thousands of characters); `storage` holds any other value's text form.
std::string_view wire_text_view(const Value& value, std::string& storage) {
    // The view points into `value` or into `storage`, so both must outlive it; callers keep a
    // separate storage string for each field they read.
    if (value.is_string()) return value.as_string();
    storage = wire_text_of(value);
    return storage;
}

bool is_hex_hash(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        // Uppercase digits fail here, which is why the builder lowers a hash before its final
        // check.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A class name that names a class: neither empty nor "unknown" in any case.
std::string wire_known_class(const Value& value) {
    std::string name(trim(wire_text_of(value)));
    if (name.empty() || ascii_lower(name) == "unknown") return {};
    return name;
}

// Folds a rank to upper case without whitespace and accepts it only as a whole league name. " gold
// " gives "GOLD", while "Gold 5" becomes "GOLD5", matches no league and gives an empty text.
std::string league_of(const Value& rank) {
    std::string folded;
    for (char c : ascii_upper(trim(wire_text_of(rank)))) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') folded.push_back(c);
    }
    for (std::string_view league : LEAGUES) {
        if (folded == league) return folded;
    }
    return {};
}

}  // namespace

std::optional<std::int64_t> whole_number(const Value& value) {
    // Tested before read_int, so that true or false in a numeric field is not taken for a number.
    if (value.is_bool()) return std::nullopt;
    return read_int(value);
}

Value build_match_wire_payload(const Value& record, const Value& registry_value, double now) {
    const Value empty = Value::map({});
    const Value& registry = registry_value.is_map() ? registry_value : empty;

    std::string result_storage;
    const std::string_view result = wire_text_view(record["result"], result_storage);
    std::string wire_result;
    if (result == "WON") {
        wire_result = "win";
    } else if (result == "LOST") {
        wire_result = "loss";
    } else {
        throw ValueError(std::string(ONLY_WON_LOST_UPLOADS));
    }

    if (is_empty_value(registry["validated"])) throw ValueError(std::string(VALIDATE_UNIVERSE_FIRST));

    // A missing or unreadable width becomes 0 and fails the test below, as does a registry of
    // another width. From here on one width serves both masks and the "mask_bits" member.
    const std::int64_t mask_bits = whole_number(record["mask_bits"]).value_or(0);
    const auto registry_bits = whole_number(registry["mask_bits"]);
    if (mask_bits <= 0 || !registry_bits || *registry_bits != mask_bits) {
        throw ValueError(std::string(MATCH_MASK_WIDTH_MISMATCH));
    }

    // The choice is made by presence, not by readability. A non-empty record version that is no
    // whole number does not fall back to the registry: it becomes 0 and is rejected below.
    const std::int64_t universe_id =
        whole_number(first_present({record.find("card_universe_version"), registry.find("universe_id"),
                                    registry.find("card_universe_version")}))
            .value_or(0);
    if (universe_id < 1) throw ValueError(std::string(NO_VALID_UNIVERSE_ID));
    // The record's own hash is preferred to the registry's, and the first non-empty candidate is
    // final: if it is malformed the build fails, without trying the next one.
    const Value& hash_value =
        first_present({record.find("collection_hash"), record.find("mapping_sha256"), record.find("mask_index"),
                       registry.find("collection_hash"), registry.find("mapping_sha256")});
    // A hash written as the wire writes it is sent as the very text.
    Value hash = hash_value.is_string() && is_hex_hash(hash_value.as_string())
                     ? hash_value
                     : Value(ascii_lower(trim(wire_text_of(hash_value))));
    if (!is_hex_hash(hash.as_string())) throw ValueError(std::string(NO_VALID_COLLECTION_HASH));

    const std::string player_class = wire_known_class(record["own_class"]);
    if (player_class.empty()) throw ValueError(std::string(NO_PLAYER_CLASS));

    const Value bits(mask_bits);
    std::vector<Value::Entry> body;
    body.reserve(19);  // every member below
    body.emplace_back("region", Value(contract::record_region(record)));
    body.emplace_back("schema_version", Value(MATCH_SCHEMA_VERSION));
    const Value& id = record["id"];
    // A text id is passed on unchanged, because the receipt check later compares the returned
    // "client_match_id" with the expected id exactly.
    body.emplace_back("client_match_id", id.is_string() ? id : Value(wire_text_of(id)));
    body.emplace_back("universe_id", Value(universe_id));
    body.emplace_back("collection_hash", std::move(hash));
    body.emplace_back("mask_bits", bits);
    body.emplace_back("player_class", Value(player_class));
    std::string own_mask_storage;
    // The player's mask is encoded without a test for emptiness, unlike the opponent's below; what
    // the codec throws ends the build.
    body.emplace_back("player_deck_mask",
                      Value(cards::WireMaskCodec::to_base64(wire_text_view(record["own_mask"], own_mask_storage), bits)));
    body.emplace_back("result", Value(wire_result));
    body.emplace_back("source", Value(MATCH_SOURCE));
    body.emplace_back("fealt_participation", CaptureConsentSnapshotter::snapshot(record["fealt_participation"], now));

    std::int64_t catalog_version = 0;
    for (const Value* candidate : {record.find("catalog_version"), registry.find("catalog_3d_version"),
                                   registry.find("direct_classifier_version"), registry.find("classifier_version")}) {
        if (candidate == nullptr) continue;
        const std::int64_t version = whole_number(*candidate).value_or(0);
        // The first non-zero version ends the search. A record with 0 and a registry with 12 give
        // 12; a negative version also ends it, and the member is then left out.
        if (version != 0) {
            catalog_version = version;
            break;
        }
    }
    if (catalog_version > 0) body.emplace_back("catalog_version", Value(catalog_version));

    if (!is_empty_value(record.find("played_at_utc"))) body.emplace_back("played_at", record["played_at_utc"]);

    const std::string opponent_class = wire_known_class(record["opponent_class"]);
    std::string opponent_mask_storage;
    const std::string_view opponent_mask = trim(wire_text_view(record["opponent_mask"], opponent_mask_storage));
    // The class and the mask are sent together or not at all, so an "unknown" opponent class also
    // drops a mask that was observed.
    if (!opponent_class.empty() && !opponent_mask.empty()) {
        body.emplace_back("opponent_class", Value(opponent_class));
        body.emplace_back("opponent_observed_mask", Value(cards::WireMaskCodec::to_base64(opponent_mask, bits)));
    }

    const std::string league = league_of(record["rank"]);
    if (!league.empty()) {
        body.emplace_back("rank_league", Value(league));
        // A body carries either a legend rank or a level, never both. A level outside 1 to 10, or
        // a legend rank below 1, is dropped while the league itself is still sent.
        if (league == "LEGEND") {
            const auto legend_rank = whole_number(record["legend_rank"]);
            if (legend_rank && *legend_rank > 0) body.emplace_back("legend_rank", Value(*legend_rank));
        } else {
            const auto level = whole_number(record["rank_level"]);
            if (level && *level >= 1 && *level <= 10) body.emplace_back("rank_level", Value(*level));
        }
    }
    return Value::map(std::move(body));
}

}  // namespace lorvane::store
