#pragma once

// The account's store port. DataQuery and DataCommand are the declared read
// and write requests: every operation the port offers is named in one of the
// two lists below, and a request of any other name is refused when it is
// built, before any lock is taken.

#include <array>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::store {

// Followed by the operation name (ValueError).
inline constexpr std::string_view UNDECLARED_PERSISTENCE_OPERATION = "Undeclared persistence operation: ";
inline constexpr std::string_view CACHE_COMMAND_REQUIRES_VALUE = "A cache command requires a value";

// Declared reads: the offered ones first, then names declared but offered by
// no operation.
inline constexpr std::array<std::string_view, 16> DECLARED_READS{
    "snapshot",
    "cache",
    "cache_values",
    "records",
    "records_by_ids",
    "history_audit",
    "pending_masks",
    "eligible_history_count",
    "imported_history_count",
    "read_import_checkpoint",
    "sync_records",
    "matchup_records",
    "personal_records",
    "excluded_record_ids",
    "read_persisted_records",
    "pending_classifications",
};

// Declared writes: the offered ones first, then the declared-only names.
inline constexpr std::array<std::string_view, 23> DECLARED_WRITES{
    "cache",
    "cache_many",
    "save",
    "save_detected",
    "enqueue_mask",
    "save_imported_many",
    "update_existing_many",
    "set_deleted",
    "set_record_excluded",
    "apply_history_import_batches",
    "invalidate_patches",
    "apply_archetype_labels",
    "apply_registry_display",
    "clear_local_history",
    "reset_for_new_universe",
    "discard_pending_mask",
    "acknowledge_mask",
    "save_many",
    "import_csv",
    "acknowledge_masks",
    "delete_record_ids",
    "apply_history_import",
    "save_history_audit_many",
};

[[nodiscard]] constexpr bool is_declared_read(std::string_view operation) noexcept {
    for (const auto name : DECLARED_READS) {
        if (name == operation) return true;
    }
    return false;
}

[[nodiscard]] constexpr bool is_declared_write(std::string_view operation) noexcept {
    for (const auto name : DECLARED_WRITES) {
        if (name == operation) return true;
    }
    return false;
}

// An immutable declared read request.
class DataQuery {
public:
    // `args` is a list or tuple (kept as a frozen tuple), `named` a map;
    // anything else is a TypeError. An undeclared operation is a ValueError
    // UNDECLARED_PERSISTENCE_OPERATION + name.
    explicit DataQuery(std::string operation = "snapshot", Value args = Value::tuple({}),
                       Value named = Value::map({}));

    [[nodiscard]] const std::string& operation() const noexcept { return operation_; }
    [[nodiscard]] const Value& args() const noexcept { return args_; }
    [[nodiscard]] const Value& named() const noexcept { return named_; }

private:
    std::string operation_;
    Value args_;
    Value named_;
};

// An immutable declared write request. Besides the declared-name check, a
// "cache" command needs a value as its second positional argument or as the
// named argument "value" (ValueError CACHE_COMMAND_REQUIRES_VALUE).
class DataCommand {
public:
    explicit DataCommand(std::string operation, Value args = Value::tuple({}), Value named = Value::map({}));

    [[nodiscard]] const std::string& operation() const noexcept { return operation_; }
    [[nodiscard]] const Value& args() const noexcept { return args_; }
    [[nodiscard]] const Value& named() const noexcept { return named_; }

private:
    std::string operation_;
    Value args_;
    Value named_;
};

}  // namespace lorvane::store
