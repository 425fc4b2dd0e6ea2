#include "cards/classifier/classification_display.h"

#include <cstdint>
#include <optional>

#include "base/bit_mask.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/classifier/display_classifiers.h"
#include "cards/masks/copy_mask.h"

namespace lorvane::cards {

namespace {

// The first non-empty width of the two, read as an integer; 0 when neither
// is set or the width cannot be read.
std::int64_t width_of(const Value& first, const Value& second) {
    const Value& chosen = !is_empty_value(first) ? first : second;
    return read_int(chosen).value_or(0);
}

// A local mask as its number at the target width: the copy-mask codec of
// the source width reads it, and its bits stand as they are in the wider
// target (zero-extension). An empty mask, a source wider than the target or
// a width that is not positive gives the empty mask.
BitMask side_mask(const Value& mask, std::int64_t source_bits, std::int64_t target_bits) {
    if (is_empty_value(mask) || source_bits > target_bits || source_bits <= 0 || target_bits <= 0) return {};
    if (target_bits > static_cast<std::int64_t>(MAX_MASK_BITS)) throw ValueError(invalid_mask_width(target_bits));
    if (!mask.is_string()) throw ValueError(std::string(MASK_NOT_EVEN_LENGTH));
    return CopyMaskCodec(source_bits).decode(mask.as_string());
}

}  // namespace

Value display_classification(const Value& record, const Value& registry, const ClassifierModelIndex* index,
                             const ClassificationLabelProjector* labels) {
    const Value& model = registry["classifier_display"];
    const std::int64_t target_bits = width_of(model["mask_bits"], registry["mask_bits"]);
    const Value& stored_bits = record["mask_bits"];
    const std::int64_t source_bits = !is_empty_value(stored_bits) ? read_int(stored_bits).value_or(0) : target_bits;
    if (target_bits == 0 || source_bits == 0) return Value::map({{"own", Value()}, {"opponent", Value()}});

    std::optional<ClassifierModelIndex> own_index;
    if (index == nullptr) index = &own_index.emplace(model, target_bits, true);
    std::optional<ClassificationLabelProjector> own_labels;
    if (labels == nullptr) labels = &own_labels.emplace(registry);

    const BitMask own_mask = side_mask(record["own_mask"], source_bits, target_bits);
    const BitMask opponent_mask = side_mask(record["opponent_mask"], source_bits, target_bits);
    auto own = ExactDeckDisplayClassifier::classify(*index, own_mask, record["own_class"]);
    auto opponent = ObservedDeckDisplayClassifier::classify(*index, opponent_mask, record["opponent_class"]);
    return labels->display(record, own, opponent);
}

}  // namespace lorvane::cards
