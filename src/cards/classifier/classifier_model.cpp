/*
 * Compiles a published classifier model into lists of candidates that can be fetched by class, and
 * supplies the limits and readers used with them. The constructor does all the work in order: it
 * parses the rows of the three groups, reads the thresholds, sorts the candidates by class key and
 * then derives the observed lists. Afterwards `for_class` merely picks one of the finished models.
 * The per-class and all-class lists share the same candidate objects, and the references handed
 * out for them live as long as the index.
 */
#include "cards/classifier/classifier_model.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/masks/wire_mask.h"

namespace lorvane::cards {

namespace {

// Thresholds come from published JSON and may be any int64; the arithmetic
// of the limits must not overflow on them.
__extension__ typedef __int128 Wide;

// C++ division drops the fraction towards zero, so a negative quotient with a remainder is lowered
// by one: -7 / 2 gives -3 and becomes -4.
Wide floor_div(Wide a, Wide b) noexcept {
    Wide q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

// Missing and null both mean the default, but a value that is present and unreadable throws, so a
// broken threshold stops the whole index from being built.
std::int64_t threshold(const Value& model, std::string_view key, std::int64_t fallback) {
    const Value* value = model.find(key);
    if (value == nullptr || value->is_null()) return fallback;
    const auto number = read_int(*value);
    if (!number) throw ValueError(std::string(INVALID_CLASSIFIER_THRESHOLD) + std::string(key));
    return *number;
}

// The row with its "deck_mask" replaced by the normalised text.
Value with_mask(const Value& row, std::string mask) {
    std::vector<Value::Entry> entries = row.as_map().entries();
    for (auto& entry : entries) {
        if (entry.first == "deck_mask") {
            entry.second = Value(std::move(mask));
            break;
        }
    }
    return Value::map(std::move(entries));
}

std::shared_ptr<const ClassifierCandidate> candidate_of(const Value& row, std::int64_t width, bool normalize) {
    const Value& mask = row["deck_mask"];
    // With normalising on and a known width, a bad mask costs just its own row. Otherwise the mask
    // is taken as it stands, and a bad one throws out of the constructor.
    if (normalize && width != 0) {
        const Value trimmed = mask.is_string() ? Value(trim(mask.as_string())) : mask;
        std::string normal;
        try {
            normal = WireMaskCodec::normalize_bitstring(trimmed, Value(width));
        } catch (const ValueError&) {
            return nullptr;  // a malformed published row is left out
        }
        BitMask number = bitstring_number(normal);
        // Counted before the number is moved into the candidate.
        const std::size_t copies = number.popcount();
        return std::make_shared<const ClassifierCandidate>(
            ClassifierCandidate{with_mask(row, std::move(normal)), std::move(number), copies});
    }
    if (!mask.is_string()) throw ValueError(std::string(INVALID_SERVER_BITSTRING));
    BitMask number = bitstring_number(mask.as_string());
    const std::size_t copies = number.popcount();
    return std::make_shared<const ClassifierCandidate>(ClassifierCandidate{row, std::move(number), copies});
}

// Leaders are walked first, so a leader stands for its archetype and members with the same id are
// dropped: leaders 5 and members 5, 7 give 5, 7. Rows whose id cannot be read are all kept, as
// they cannot be compared.
void fill_observed(ClassifierClassModel& model) {
    std::unordered_set<std::int64_t> seen;
    for (const CandidateList* list : {&model.leaders, &model.members}) {
        for (const auto& candidate : *list) {
            const auto id = read_int(candidate->row["archetype_id"]);
            if (!id || seen.insert(*id).second) model.observed.push_back(candidate);
        }
    }
}

const ClassifierClassModel& empty_model() {
    static const ClassifierClassModel empty;
    return empty;
}

}  // namespace

ClassifierModelIndex::ClassifierModelIndex(const Value& model, std::optional<std::int64_t> target_width, bool normalize)
    : source_(model.is_map() ? model : Value::map({})) {
    version_ = source_["classifier_version"];
    // A width given by the caller overrides the model's own; an unreadable model width becomes 0,
    // which turns normalising off.
    mask_bits_ = target_width ? *target_width : read_int(source_["mask_bits"]).value_or(0);

    struct Tagged {
        std::shared_ptr<const ClassifierCandidate> candidate;
        std::string key;
    };
    std::vector<Tagged> groups[3];
    const std::string_view group_keys[3] = {MODEL_LEADERS, MODEL_MEMBERS, MODEL_SEEDS};
    for (std::size_t g = 0; g < 3; ++g) {
        const Value& rows = source_[group_keys[g]];
        if (!rows.is_sequence()) continue;
        for (const Value& row : rows.items()) {
            if (!row.is_map()) continue;
            auto candidate = candidate_of(row, mask_bits_, normalize);
            if (!candidate) continue;
            // One row with a class name is enough to make lookups go by class for the whole model.
            if (!is_empty_value(candidate->row["class_name"])) tagged_ = true;
            std::string key = class_key(candidate->row["class_name"]);
            groups[g].push_back({std::move(candidate), std::move(key)});
        }
    }

    min_common_bits_ = threshold(source_, "min_common_bits", DEFAULT_MIN_COMMON_BITS);
    min_observed_cards_ = threshold(source_, "min_observed_cards", DEFAULT_MIN_OBSERVED_CARDS);
    max_observed_mismatches_ = threshold(source_, "max_observed_mismatches", DEFAULT_MAX_OBSERVED_MISMATCHES);

    for (std::size_t g = 0; g < 3; ++g) {
        for (const Tagged& tagged : groups[g]) {
            ClassifierClassModel& own = by_class_[tagged.key];
            // The order must match `group_keys` above, since the same number `g` picks the group
            // and its list.
            CandidateList ClassifierClassModel::*const lists[3] = {
                &ClassifierClassModel::leaders, &ClassifierClassModel::members, &ClassifierClassModel::seeds};
            (own.*lists[g]).push_back(tagged.candidate);
            (all_classes_.*lists[g]).push_back(tagged.candidate);
        }
    }
    // Has to wait until leaders and members are complete, because the observed lists are built
    // from both.
    fill_observed(all_classes_);
    for (auto& [key, class_model] : by_class_) fill_observed(class_model);
}

const ClassifierClassModel& ClassifierModelIndex::for_class(const Value& class_value) const {
    if (!tagged_) return all_classes_;
    const std::string key = class_key(class_value);
    // An unknown class searches everything, but a known class without rows gets the empty model,
    // not the other classes' candidates. In a tagged model, rows without a class name are
    // reachable only through the all-classes lists.
    if (key.empty()) return all_classes_;
    const auto found = by_class_.find(key);
    return found == by_class_.end() ? empty_model() : found->second;
}

std::string class_key(const Value& class_value) {
    // "Demon Hunter" becomes "DEMONHUNTER". Only blanks are removed, so "DEMON_HUNTER" keeps its
    // "_" and is a different key.
    if (is_empty_value(class_value)) return {};
    std::string key = upper_case(text_form(class_value));
    std::erase(key, ' ');
    return key;
}

std::int64_t full_match_threshold(std::int64_t query_copies, std::int64_t candidate_copies, std::int64_t configured) {
    if (query_copies != 20 || candidate_copies != 20) return configured;
    // Scales the configured value by 20/30 and rounds up, since adding 29 before the division
    // lifts any remainder: 25 gives 529 / 30 = 17, and 21 gives 449 / 30 = 14 exactly.
    return static_cast<std::int64_t>(floor_div(Wide{configured} * 20 + 29, 30));
}

std::int64_t observed_mismatch_limit(std::int64_t count, std::int64_t minimum, std::int64_t base) {
    // Capping the base keeps the slope below from being negative, so the limit never falls as more
    // cards are seen.
    const std::int64_t b = std::min(base, MAX_OBSERVED_MISMATCH_LIMIT);
    if (count >= 30) return MAX_OBSERVED_MISMATCH_LIMIT;
    if (count <= minimum || minimum >= 30) return b;
    // 0 < count − minimum < 30 − minimum, so the result lies in [b, 8].
    const Wide step = floor_div((Wide{MAX_OBSERVED_MISMATCH_LIMIT} - b) * (Wide{count} - minimum), Wide{30} - minimum);
    return static_cast<std::int64_t>(Wide{b} + step);
}

// The first character is bit 0, so "101" sets bits 0 and 2. The length of the text becomes the
// width of the mask, leading and trailing zeros included.
BitMask bitstring_number(std::string_view bitstring) {
    if (bitstring.size() > MAX_MASK_BITS) throw ValueError(std::string(MASK_TOO_WIDE));
    BitMask number(bitstring.size());
    for (std::size_t i = 0; i < bitstring.size(); ++i) {
        if (bitstring[i] == '1') {
            number.set(i);
        } else if (bitstring[i] != '0') {
            throw ValueError(std::string(INVALID_SERVER_BITSTRING));
        }
    }
    return number;
}

std::string value_text(const Value& value) { return is_empty_value(value) ? std::string() : text_form(value); }

std::int64_t read_archetype_id(const Value& id) {
    const auto number = read_int(id);
    if (!number) throw ValueError(std::string(INVALID_ARCHETYPE_ID));
    return *number;
}

}  // namespace lorvane::cards
