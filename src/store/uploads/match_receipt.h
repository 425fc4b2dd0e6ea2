#pragma once

// The server's answer to POST /match: its check, and the classification
// fields an accepted receipt writes into the local record.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/value.h"

namespace lorvane::store {

inline constexpr std::string_view INVALID_MATCH_RECEIPT = "Invalid match receipt";
inline constexpr std::string_view RECEIPT_OF_ANOTHER_MATCH = "Receipt does not belong to this local match";

class ReceiptValidationError : public ValueError {
public:
    ReceiptValidationError() : ValueError(std::string(INVALID_MATCH_RECEIPT)) {}
    [[nodiscard]] std::string_view kind() const noexcept override { return "ReceiptValidationError"; }
};

// A checked receipt: the server's fields, frozen, with "resolved" set to the
// value the check computed.
class ValidatedMatchReceipt {
public:
    [[nodiscard]] const Value& payload() const noexcept { return payload_; }
    [[nodiscard]] bool duplicate() const noexcept;
    [[nodiscard]] bool resolved() const noexcept { return resolved_; }
    [[nodiscard]] MutableValue mutable_copy() const { return thaw(payload_); }

private:
    friend class MatchReceiptValidator;
    ValidatedMatchReceipt(Value payload, bool resolved) : payload_(std::move(payload)), resolved_(resolved) {}
    Value payload_;
    bool resolved_;
};

class MatchReceiptValidator {
public:
    MatchReceiptValidator() = delete;
    // A map whose "ok" is not empty and whose "client_match_id" is exactly the
    // expected id; else ReceiptValidationError. Resolved only with a non-empty
    // "opponent_archetype_id" and a true "is_resolved" (else "resolved").
    [[nodiscard]] static ValidatedMatchReceipt validate(const Value& receipt, std::string_view expected_id);
};

struct ServerMatchDelta {
    std::string match_id;
    Value fields;  // frozen map of record fields to overwrite
    bool refresh_pending_display = false;
};

class MatchReceiptProjector {
public:
    MatchReceiptProjector() = delete;
    // The record fields of a receipt for that record. ValueError
    // RECEIPT_OF_ANOTHER_MATCH when the ids differ; the label projector's
    // own errors pass through. A null registry labels by number.
    [[nodiscard]] static ServerMatchDelta project(const ValidatedMatchReceipt& receipt, const Value& record,
                                                  const Value& registry);
};

}  // namespace lorvane::store
