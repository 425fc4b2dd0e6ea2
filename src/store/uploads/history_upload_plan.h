#pragma once

// The frozen part plan of one server history import: one SQLite file per
// import id holding the parts in order and, once every part is written, the
// preparation counters under "ready". A ready plan is never rebuilt, so an
// interrupted upload resumes with the very same parts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

class Connection;

inline constexpr std::string_view HISTORY_IMPORT_ID_NOT_UUID = "History import id must be a UUID";
inline constexpr std::string_view HISTORY_UPLOADS_FOLDER = "history_uploads";

// The next part of a stream of parts; none at its end.
using HistoryPartSource = std::function<std::optional<std::vector<Value>>()>;

// The canonical lower-case form of an id written strictly as 8-4-4-4-12
// hexadecimal digits of either case; ValueError HISTORY_IMPORT_ID_NOT_UUID
// for anything else.
[[nodiscard]] std::string canonical_import_id(std::string_view import_id);

class FrozenHistoryUploadPlanStore {
public:
    // Opens (creating when missing) <root>/history_uploads/<id>.sqlite. The
    // id is checked before any folder or file is made.
    [[nodiscard]] static std::unique_ptr<FrozenHistoryUploadPlanStore> open(const std::filesystem::path& root,
                                                                            std::string_view import_id);
    ~FrozenHistoryUploadPlanStore();
    FrozenHistoryUploadPlanStore(const FrozenHistoryUploadPlanStore&) = delete;
    FrozenHistoryUploadPlanStore& operator=(const FrozenHistoryUploadPlanStore&) = delete;

    // With a "ready" row: its counters, and no part is pulled. Otherwise, in
    // one transaction, every stored part is replaced by the parts pulled
    // (indices 0, 1, 2 ...) and "ready" is stored with the counters as they
    // stand after the last one; a copy of them is returned. Any failure
    // rolls the whole transaction back.
    Value prepare(const HistoryPartSource& parts, const MutableValue& counters);
    [[nodiscard]] bool ready();
    // The part at the index, none when there is none.
    [[nodiscard]] std::optional<std::vector<Value>> part(std::int64_t index);
    // Replaces the part at the index by its two halves at index and index + 1,
    // every later part moving up by one, in one transaction.
    void split(std::int64_t index, const std::vector<Value>& part);

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] const std::string& import_id() const noexcept { return import_id_; }

private:
    FrozenHistoryUploadPlanStore(std::filesystem::path path, std::string import_id);

    std::filesystem::path path_;
    std::string import_id_;
    std::unique_ptr<Connection> connection_;
};

using HistoryUploadPlan = FrozenHistoryUploadPlanStore;

}  // namespace lorvane::store
