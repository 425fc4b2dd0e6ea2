/*
 * Decides how far one stored match record counts: as evidence for a matchup between two decks, and
 * as a result of the player's own. Each judgement is a chain of tests over the record's fields
 * that leaves at the first failure, and neither uses the other's answer, so a record may pass one
 * and fail the other. The record is only read; the state shared between calls is a few constant
 * texts built on first use.
 */
#include "cards/classifier/classification_evidence.h"

#include "base/case_fold.h"
#include "base/text.h"
#include "cards/classifier/classifier_model.h"
#include "cards/classifier/display_classifiers.h"

namespace lorvane::cards {

namespace {

// An empty value folds to empty text, and blanks at the ends are dropped, so " Unknown " compares
// equal to "unknown".
std::string folded(const Value& label) {
    const std::string text = value_text(label);
    return case_fold(trim(text));
}

// The labels a matchup cannot use.
bool unknown_matchup_label(const std::string& folded_label) {
    return folded_label.empty() || folded_label == "unknown";
}

// unknown_matchup_label of the folded label, without building the folded
// text for plain ASCII text (which folds to its lower case); anything else
// takes the full fold.
bool unknown_matchup_value(const Value& label) {
    if (label.is_string()) {
        const std::string_view text = trim(label.as_string());
        bool ascii = true;
        for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            if (text.empty()) return true;
            // "unknown" has seven letters, so ASCII text of any other length is a usable label:
            // "Mage" leaves here without a comparison.
            if (text.size() != 7) return false;
            constexpr std::string_view unknown = "unknown";
            for (std::size_t i = 0; i < 7; ++i) {
                char c = text[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                if (c != unknown[i]) return false;
            }
            return true;
        }
    }
    return unknown_matchup_label(folded(label));
}

// The own labels that do not name a deck: the matchup's and one more.
bool unknown_own_label(const std::string& folded_label) {
    return unknown_matchup_label(folded_label) || folded_label == "unidentified deck";
}

// The fixed texts compared on every record, made once. Never destroyed: a
// calculation may still compare with them while the process ends through
// exit() (Qt calls it when the display connection breaks).
const Value& real_kind() {
    static const Value& text = *new Value(KIND_REAL);
    return text;
}

const Value& provisional_kind() {
    static const Value& text = *new Value(KIND_PROVISIONAL);
    return text;
}

const Value& mask_source() {
    static const Value& text = *new Value(SOURCE_MASK_V2);
    return text;
}

// A side without a result fails here too, since its kind equals neither text.
bool known_kind(const Value& result) {
    const Value& kind = result["kind"];
    return kind == real_kind() || kind == provisional_kind();
}

bool provisional(const Value& result) { return result["kind"] == provisional_kind(); }

bool friendly(const Value& holder) { return holder["game_type"] == Value(FRIENDLY_GAME_TYPE); }

}  // namespace

std::optional<std::string> ClassificationEvidencePolicy::matchup(const Value& record) const {
    if (unknown_matchup_value(record["deck"]) || unknown_matchup_value(record["opponent"])) {
        return std::nullopt;
    }
    if (record["source"] != mask_source()) {
        if (!is_empty_value(record["incomplete"])) return std::nullopt;
        return std::string(EVIDENCE_RECORDED);
    }
    // The server's verdict is taken before the local results are looked at, so a confirmed record
    // needs no local classification.
    if (!is_empty_value(record["server_classified"])) return std::string(EVIDENCE_CONFIRMED);
    const Value& local = record["local_classification"];
    const Value& own = local["own"];
    const Value& opponent = local["opponent"];
    if (!known_kind(own) || !known_kind(opponent)) return std::nullopt;
    // The names are compared exactly, without folding: when a label was rewritten after the local
    // classification, that classification no longer vouches for it.
    if (own["name"] != record["deck"] || opponent["name"] != record["opponent"]) return std::nullopt;
    return std::string(provisional(own) || provisional(opponent) ? EVIDENCE_PROVISIONAL : EVIDENCE_LOCAL);
}

bool ClassificationEvidencePolicy::own_result(const Value& record) const {
    const Value& source = record["source"];
    if (source != Value(SOURCE_MASK_V2) && source != Value(SOURCE_HDT) && source != Value(SOURCE_HEARTHSTONE)) {
        return false;
    }
    const Value& result = record["result"];
    if (result != Value("WON") && result != Value("LOST")) return false;
    if (is_empty_value(record["own_mask"])) return false;

    const std::string own_class = upper_case(value_text(record["own_class"]));
    if (own_class.empty() || own_class == "UNKNOWN") return false;
    if (unknown_own_label(folded(record["deck"]))) return false;

    for (const char* disqualifying : {"capture_error", "deleted", "duplicate_of"}) {
        if (!is_empty_value(record[disqualifying])) return false;
    }
    // An incomplete record passes when the opponent is what is unknown: with opponent "Unknown" it
    // goes on, with a named opponent it is refused. An unknown own deck was already refused above.
    if (!is_empty_value(record["incomplete"]) && !unknown_own_label(folded(record["opponent"]))) return false;

    const Value& local_own = record["local_classification"]["own"];
    // A non-empty local entry hides the server's, even when the local kind is neither real nor
    // provisional; the archetype id and the server flag below can still qualify the record.
    const Value& own_entry = local_own.is_map() && local_own.size() > 0 ? local_own : record["server_display"]["own"];
    const bool classified = known_kind(own_entry) || !is_empty_value(record["own_archetype_id"]) ||
                            !is_empty_value(record["server_classified"]);
    if (!classified) return false;

    // The game type may stand in the record itself or in the data it was captured or imported
    // from; one friendly mark among the three is enough to refuse it.
    return !friendly(record) && !friendly(record["capture_data"]) && !friendly(record["import_data"]);
}

EvidenceEligibility ClassificationEvidencePolicy::inspect(const Value& record) const {
    return {matchup(record), own_result(record)};
}

}  // namespace lorvane::cards
