/*
 * Checks the server's answer to an uploaded match and turns an accepted one into fields for the
 * local record. validate throws on an answer that is not ok or carries another id, and computes
 * the resolved flag. That flag goes both into the payload and beside it, so project reads it
 * without looking at the server's fields again and asks for a display refresh when it is false.
 */
#include "store/uploads/match_receipt.h"

#include <vector>

#include "base/text.h"
#include "cards/classifier/classification_labels.h"

namespace lorvane::store {

bool ValidatedMatchReceipt::duplicate() const noexcept { return !is_empty_value(payload_.find("duplicate")); }

ValidatedMatchReceipt MatchReceiptValidator::validate(const Value& receipt, std::string_view expected_id) {
    if (!receipt.is_map() || is_empty_value(receipt.find("ok"))) throw ReceiptValidationError();
    const Value& id = receipt["client_match_id"];
    if (!id.is_string() || id.as_string() != expected_id) throw ReceiptValidationError();

    bool stated = false;
    // "is_resolved" wins by being present, even with an empty value; "resolved" is read only when
    // that key is absent.
    if (const Value* is_resolved = receipt.find("is_resolved")) {
        stated = !is_empty_value(is_resolved);
    } else if (const Value* resolved = receipt.find("resolved")) {
        stated = !is_empty_value(resolved);
    }
    // A stated resolution without an archetype id counts as unresolved.
    const bool resolved = stated && !is_empty_value(receipt.find("opponent_archetype_id"));

    std::vector<Value::Entry> fields(receipt.as_map().begin(), receipt.as_map().end());
    fields.emplace_back("resolved", Value(resolved));  // a repeated key keeps its place
    return ValidatedMatchReceipt(Value::map(std::move(fields)), resolved);
}

ServerMatchDelta MatchReceiptProjector::project(const ValidatedMatchReceipt& receipt, const Value& record,
                                                const Value& registry) {
    const Value& receipt_id = receipt.payload()["client_match_id"];
    const Value& record_id = record["id"];
    if (!(receipt_id == record_id)) throw ValueError(std::string(RECEIPT_OF_ANOTHER_MATCH));
    const cards::ClassificationLabelProjector labels(registry);
    return {record_id.is_string() ? record_id.as_string() : text_form(record_id),
            labels.receipt_delta(record, receipt.payload()), !receipt.resolved()};
}

}  // namespace lorvane::store
