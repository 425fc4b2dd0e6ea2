#pragma once

// ExclusionRepository: the record ids that the player excluded from personal
// evidence on this device (local_match_exclusions). They never reach a record
// body, a CSV file or an upload.

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace lorvane::store {

class Connection;
class PersistentStore;

inline constexpr std::string_view MATCH_NOT_IN_HISTORY = "Match is no longer in local history";

class ExclusionRepository {
public:
    explicit ExclusionRepository(std::shared_ptr<PersistentStore> store);

    [[nodiscard]] std::set<std::string> read() const;
    // Adds (an existing entry stays single) or removes the id. ValueError
    // MATCH_NOT_IN_HISTORY, with nothing changed, when the records table has
    // no row with the id (checked in the same scope). Returns the rows changed.
    std::int64_t set(std::string_view id, bool excluded, Connection* connection = nullptr) const;
    // Removes the ids, 500 per statement. Returns the rows removed.
    std::int64_t delete_ids(std::span<const std::string> ids, Connection* connection = nullptr) const;
    std::int64_t clear(Connection* connection = nullptr) const;

private:
    std::shared_ptr<PersistentStore> store_;
};

}  // namespace lorvane::store
