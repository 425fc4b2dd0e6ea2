#pragma once

// The import audit journal: one row for every game a tracker import judged,
// valid or not, and one for every error a history reader met, so that the
// import debug page can say why each game was taken or refused. The journal
// never changes which records are eligible.
//
// HistoryAuditBuilder is pure and never fails while explaining a refusal:
// an explanation that cannot be worked out falls back to its fixed text.
// ImportAuditRepository stores the rows in the account database's
// history_audit table, keyed by id, the body the row as compact ASCII JSON.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

class Connection;
class PersistentStore;

// The fields of an audit row, in order.
inline constexpr std::string_view AUDIT_FIELDS[] = {
    "id",   "provider", "played_at",   "played_at_utc", "own_class", "opponent_class",
    "result", "rank",   "valid",       "reason_code",   "reason",    "patch",
};

inline constexpr std::string_view PARSER_ERROR_ID_INFIX = ":parser-error:";
inline constexpr std::string_view AUDIT_REQUIRES_ID = "History audit row requires id";
inline constexpr std::string_view RETROACTIVE_PATCH_REASON = "Invalidated by a retroactive patch";

class HistoryAuditBuilder {
public:
    // Frozen copies of both, and the universe's position → (card id, name).
    HistoryAuditBuilder(Value registry, Value timeline);

    [[nodiscard]] const Value& registry() const noexcept { return registry_; }
    [[nodiscard]] const Value& timeline() const noexcept { return timeline_; }

    // The row of a reader error: id provider + ":parser-error:" + the SHA-256
    // hex of the text.
    [[nodiscard]] Value parser_error(std::string_view provider, std::string_view error_text) const;
    // A valid row for the patch entry in force.
    [[nodiscard]] Value accepted(const Value& record, const Value& entry) const;
    // An invalid row with the reason code and explanation of the error text;
    // the canonical record and the /match payload when they were built, `now`
    // in seconds since the epoch.
    [[nodiscard]] Value rejected(const Value& record, std::string_view error_text, const Value* canonical,
                                 const Value* payload, double now) const;
    // The row of a record deleted locally.
    [[nodiscard]] Value deleted(const Value& record) const;

    // The reason code and the explanation of an error text.
    [[nodiscard]] std::pair<std::string, std::string> explain(const Value& record, std::string_view error_text,
                                                              const Value* payload, double now) const;

private:
    [[nodiscard]] Value row(const Value& record, bool valid, std::string_view code, std::string_view reason,
                            const Value& patch) const;
    [[nodiscard]] std::string card_text(std::vector<std::int64_t> positions) const;
    [[nodiscard]] std::vector<std::int64_t> occupied(const Value& payload) const;
    [[nodiscard]] std::string deck_size_reason(const Value& record, const Value* payload) const;
    [[nodiscard]] std::string unavailable_reason(const Value& payload, double now) const;
    [[nodiscard]] std::string changed_reason(const Value& payload) const;

    Value registry_;
    Value timeline_;
    std::map<std::int64_t, std::pair<std::string, std::string>> cards_;
};

class ImportAuditRepository {
public:
    explicit ImportAuditRepository(std::shared_ptr<PersistentStore> store);

    // Frozen copies with the id as text; a row without a non-empty id is a
    // ValueError AUDIT_REQUIRES_ID.
    [[nodiscard]] static std::vector<Value> prepare(std::span<const Value> rows);
    // Prepares every row, then inserts or replaces each by id. The number of
    // rows. A given connection joins the caller's transaction.
    std::int64_t put_many(std::span<const Value> rows, Connection* connection = nullptr) const;
    // Every row, or those whose "valid" equals the wish, ordered by
    // played_at_utc (empty first) and then id, byte order.
    [[nodiscard]] std::vector<Value> read(std::optional<bool> valid = std::nullopt) const;
    // Sets valid false and both reason fields in the stored body of each
    // listed row; ids without a row are ignored. The rows changed.
    std::int64_t mark_invalid(std::span<const std::string> ids, std::string_view code, std::string_view reason,
                              Connection* connection = nullptr) const;
    // Deletes every row. The rows deleted.
    std::int64_t clear(Connection* connection = nullptr) const;

private:
    std::shared_ptr<PersistentStore> store_;
};

}  // namespace lorvane::store
