#pragma once

// A capture world for the live capture tests: real log folders made from real
// logs (support/capture_logs.h), a real account database in a temporary
// profile, the registry the card-registry command makes, and SQLite
// triggers made by the test to refuse record inserts.

#include <filesystem>
#include <memory>
#include <string>

#include "base/value.h"
#include "store/persistent_data.h"
#include "support/capture_logs.h"
#include "support/fixtures.h"

namespace lorvane::tracking::test_support {

// What `lorvane-test-tool card-registry <build 240397 list> --universe 1
// --uid u-1 --patch 35.2.0.0` prints, parsed once per process.
[[nodiscard]] const Value& capture_registry();

// The record id of game copy k.
[[nodiscard]] std::string copy_record_id(int k);

class CaptureWorld {
public:
    CaptureWorld();

    [[nodiscard]] std::filesystem::path profile() const { return dir.path() / "profile"; }
    [[nodiscard]] std::filesystem::path database() const { return profile() / "account" / "matches.sqlite3"; }
    void use_registry();
    // BEFORE INSERT ON records: refuses ("refused by test") every insert, or
    // only those of the record id.
    void refuse_inserts(const std::string& id = {});
    void allow_inserts();
    // The stored record ids, read with a connection of the test's own.
    [[nodiscard]] std::vector<std::string> stored_ids() const;

    lorvane::test::TempDir dir;
    lorvane::test::CaptureLogFolder logs;
    std::shared_ptr<store::PersistentDataManager> store;
};

}  // namespace lorvane::tracking::test_support
