#pragma once

// The account file of a returning player read while start-up still checks the
// saved session. The saved session holds only the server's token; the account
// it belongs to is named by the server's answer. Until then the account folder
// whose match store changed last stands in for it: its store is opened on a
// thread of its own, on the version registry of a fresh account state store of
// the profile. Once the answer names the account, start-up either takes both
// over (the same folder) or drops them (another account, or no sign-in): a
// dropped open is closed on a thread when its read has ended, and nothing is
// written to the file.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lorvane::account {
class AccountStateStore;
}

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::shell {

inline constexpr const char* EARLY_ACCOUNT_THREAD = "Lorvane account";
inline constexpr const char* ACCOUNT_DATABASE_NAME = "matches.sqlite3";

// Of the profile root's account folders (named by 24 lower-case hexadecimal
// digits) that hold a match store, the one whose store was written last (the
// file or its write-ahead log); none when the root has none.
[[nodiscard]] std::optional<std::filesystem::path> last_used_account_folder(const std::filesystem::path& root);

class EarlyAccountOpen {
public:
    using Store = std::shared_ptr<store::PersistentDataManager>;

    // Starts reading the folder's match store; a thread that cannot be
    // started reads nothing (store() answers null at once).
    [[nodiscard]] static std::shared_ptr<EarlyAccountOpen> start(std::filesystem::path folder, std::string profile_id);

    ~EarlyAccountOpen();
    EarlyAccountOpen(const EarlyAccountOpen&) = delete;
    EarlyAccountOpen& operator=(const EarlyAccountOpen&) = delete;

    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
    // The folder's name: the account identity of its origin and user id.
    [[nodiscard]] std::string identity() const { return folder_.filename().string(); }
    // The account state store whose registry the store is opened on.
    [[nodiscard]] const std::shared_ptr<account::AccountStateStore>& account_state() const noexcept {
        return account_state_;
    }

    // Waits for the read to end: the store, or null when it failed or was
    // dropped. Never on the GUI thread.
    [[nodiscard]] Store store() const;
    // Whether the read has ended (opened, failed or dropped).
    [[nodiscard]] bool ended() const;

    // Lets the read go: a store still being read is closed by its thread
    // when the read ends, one already open on a thread of its own.
    void drop();

private:
    struct Shared;
    EarlyAccountOpen(std::filesystem::path folder, std::shared_ptr<account::AccountStateStore> state);

    std::filesystem::path folder_;
    std::shared_ptr<account::AccountStateStore> account_state_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lorvane::shell
