#pragma once

// Small helpers of the database tests: stores in temporary folders, raw
// queries through a connection of their own, leftovers of atomic writes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/database/persistent_store.h"
#include "store/database/sqlite.h"

namespace lorvane::store::testing {

inline std::filesystem::path database_in(const std::filesystem::path& folder) { return folder / "matches.sqlite3"; }

inline std::shared_ptr<PersistentStore> open_store(const std::filesystem::path& folder,
                                                   PersistentStoreOptions options = {}) {
    return std::make_shared<PersistentStore>(database_in(folder), options);
}

// The first column of the first row, as an integer (0 without a row).
inline std::int64_t query_int(const std::filesystem::path& database, std::string_view sql) {
    Connection connection(database, {.create = false});
    Statement statement = connection.prepare(sql);
    return statement.step() ? statement.column_int64(0) : 0;
}

// The first column of every row, as text.
inline std::vector<std::string> query_texts(const std::filesystem::path& database, std::string_view sql) {
    Connection connection(database, {.create = false});
    Statement statement = connection.prepare(sql);
    std::vector<std::string> out;
    while (statement.step()) out.emplace_back(statement.column_text(0));
    return out;
}

// Files of the folder that a finished write must not leave behind.
inline std::vector<std::string> leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tmp") || name.ends_with("-journal")) out.push_back(name);
    }
    return out;
}

}  // namespace lorvane::store::testing
