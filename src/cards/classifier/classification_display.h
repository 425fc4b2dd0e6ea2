#pragma once

// display_classification: one stored match record labelled for display with
// the published classifier of the active card registry. The own deck goes
// through the exact classifier, the opponent's seen cards through the
// observed one; a side without a local result falls back to the record's
// "server_display" entry, and real results are named by the registry's
// archetype labels. The record's server fields are never read for the
// classification itself.
//
// Record fields read: "mask_bits", "own_mask" and "opponent_mask" (local copy
// masks, lower-case hexadecimal), "own_class", "opponent_class" and
// "server_display". Registry fields read: "classifier_display", "mask_bits",
// "archetype_names" and "archetype_names_by_class".

#include "base/value.h"
#include "cards/classifier/classification_labels.h"
#include "cards/classifier/classifier_model.h"

namespace lorvane::cards {

// {"own": display result or null, "opponent": display result or null}.
//
// The target width is the model's "mask_bits", else the registry's; the
// record's masks are read at its own "mask_bits", else at the target width,
// and zero-extended to the target. Either width 0 gives both sides null; a
// record wider than the target, or an empty mask, leaves that side to the
// server's entry.
//
// Batch callers compile the index (at the target width, normalised) and make
// the projector once and pass both; without them each call makes its own.
// Failures are ValueErrors: the copy-mask texts for a mask invalid at its
// width (a mask that is not text fails as not even-length), and those of the
// classifiers and the projector.
[[nodiscard]] Value display_classification(const Value& record, const Value& registry,
                                           const ClassifierModelIndex* index = nullptr,
                                           const ClassificationLabelProjector* labels = nullptr);

}  // namespace lorvane::cards
