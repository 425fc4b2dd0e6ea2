// The account file read ahead of the session check, over real account files
// in a temporary profile: which folder is read, the store handed over on its
// account state's registry, and a dropped read that leaves the file as it was.
#include "features/shell/early_account_open.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "account/session/account_state_store.h"
#include "runtime/named_thread.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/store_records.h"

namespace lorvane::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* EARLY_FOLDER_A = "0123456789abcdef01234567";
constexpr const char* EARLY_FOLDER_B = "89abcdef0123456789abcdef";

// An account file of `count` stored matches in the folder.
void early_account_file(const fs::path& folder, std::int64_t count) {
    fs::create_directories(folder);
    store::LocalStore writer(folder / ACCOUNT_DATABASE_NAME);
    std::vector<Value> rows;
    for (std::int64_t i = 0; i < count; ++i) rows.push_back(test::write_loop_record(i));
    (void)writer.save_imported_many(std::span<const Value>(rows));
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> early_folder_files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[fs::relative(entry.path(), folder).string()] = bytes.str();
    }
    return files;
}

void early_touch(const fs::path& file, fs::file_time_type at) { fs::last_write_time(file, at); }

TEST(EarlyAccountOpen, TheFolderReadIsTheAccountFolderWrittenLast) {
    const test::TempDir dir;
    const fs::path root = dir.path() / "Lorvane";
    EXPECT_EQ(last_used_account_folder(root), std::nullopt);  // no root
    fs::create_directories(root);
    EXPECT_EQ(last_used_account_folder(root), std::nullopt);  // no account folder

    const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(10);
    // Not account folders: another name, a folder of the right name without
    // a store, a store that is no regular file.
    early_account_file(root / "card_collection", 0);
    early_touch(root / "card_collection" / ACCOUNT_DATABASE_NAME, base + std::chrono::hours(9));
    fs::create_directories(root / "ffffffffffffffffffffffff");
    fs::create_directories(root / "eeeeeeeeeeeeeeeeeeeeeeee" / ACCOUNT_DATABASE_NAME);
    EXPECT_EQ(last_used_account_folder(root), std::nullopt);

    early_account_file(root / EARLY_FOLDER_A, 0);
    early_account_file(root / EARLY_FOLDER_B, 0);
    struct Case {
        const char* name;
        int a_hours;
        int b_hours;
        std::optional<int> a_log_hours;
        const char* expected;
    };
    for (const Case& c : {
             Case{"the newer store", 2, 1, std::nullopt, EARLY_FOLDER_A},
             Case{"the other newer store", 1, 2, std::nullopt, EARLY_FOLDER_B},
             Case{"a newer write-ahead log", 1, 2, 3, EARLY_FOLDER_A},
             Case{"an older write-ahead log", 1, 2, 0, EARLY_FOLDER_B},
             Case{"equal times: the first name", 2, 2, std::nullopt, EARLY_FOLDER_A},
         }) {
        SCOPED_TRACE(c.name);
        const fs::path a = root / EARLY_FOLDER_A / ACCOUNT_DATABASE_NAME;
        const fs::path a_log = fs::path(a.string() + "-wal");
        early_touch(a, base + std::chrono::hours(c.a_hours));
        early_touch(root / EARLY_FOLDER_B / ACCOUNT_DATABASE_NAME, base + std::chrono::hours(c.b_hours));
        fs::remove(a_log);
        if (c.a_log_hours) {
            std::ofstream(a_log).put('\0');
            early_touch(a_log, base + std::chrono::hours(*c.a_log_hours));
        }
        EXPECT_EQ(last_used_account_folder(root), root / c.expected);
    }
}

TEST(EarlyAccountOpen, TheStoreIsHandedOverOnItsAccountStatesRegistry) {
    const test::TempDir dir;
    const fs::path folder = dir.path() / EARLY_FOLDER_A;
    early_account_file(folder, 3);
    const auto open = EarlyAccountOpen::start(folder, "profile-a");
    EXPECT_EQ(open->folder(), folder);
    EXPECT_EQ(open->identity(), EARLY_FOLDER_A);
    ASSERT_NE(open->account_state(), nullptr);
    EXPECT_EQ(open->account_state()->snapshot()->profile_id, "profile-a");
    EXPECT_FALSE(open->account_state()->snapshot()->active);
    const EarlyAccountOpen::Store store = open->store();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(open->ended());
    EXPECT_EQ(store->path(), folder / ACCOUNT_DATABASE_NAME);
    EXPECT_EQ(store->versions(), open->account_state()->versions());
    EXPECT_EQ(store->snapshot()->records.size(), 3U);
    EXPECT_EQ(open->store(), store);  // asked again: the same store
}

// Dropped while it reads, after it has read, or when the file is no account
// file: the read ends, the store is closed, and every file of the folder
// keeps its bytes (no file added or removed either).
TEST(EarlyAccountOpen, ADroppedReadWritesNothing) {
    enum class When { reading, read, unreadable };
    for (const When when : {When::reading, When::read, When::unreadable}) {
        SCOPED_TRACE(static_cast<int>(when));
        const test::TempDir dir;
        const fs::path folder = dir.path() / EARLY_FOLDER_B;
        if (when == When::unreadable) {
            fs::create_directories(folder);
            std::ofstream(folder / ACCOUNT_DATABASE_NAME) << "not an account file";
        } else {
            early_account_file(folder, 200);
        }
        const auto before = early_folder_files(folder);
        std::weak_ptr<store::PersistentDataManager> held;
        {
            const auto open = EarlyAccountOpen::start(folder, "profile-b");
            if (when != When::reading) {
                const EarlyAccountOpen::Store store = open->store();
                EXPECT_EQ(store == nullptr, when == When::unreadable);
                held = store;
            }
            open->drop();
            EXPECT_EQ(open->store(), nullptr);
            EXPECT_TRUE(open->ended());
        }
        runtime::join_named_threads();
        EXPECT_TRUE(held.expired());
        EXPECT_EQ(early_folder_files(folder), before);
        if (when != When::unreadable) {
            // The file still opens and holds its matches.
            const store::PersistentDataManager again(folder / ACCOUNT_DATABASE_NAME);
            EXPECT_EQ(again.snapshot()->records.size(), 200U);
        }
    }
}

}  // namespace
}  // namespace lorvane::shell
