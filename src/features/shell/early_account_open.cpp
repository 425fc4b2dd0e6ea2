/*
 * Picks the account folder whose match store was written last, and opens such a store on a
 * background thread while the caller goes on. The thread and the EarlyAccountOpen meet only in the
 * Shared block, which each holds by shared_ptr, so the thread can outlive the object. The thread
 * marks ended under the mutex and store() waits for that mark; drop() marks dropped. Whichever of
 * the two comes second sees the other's work and lets the store go.
 */
#include "features/shell/early_account_open.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "account/session/account_state_store.h"
#include "runtime/named_thread.h"
#include "store/persistent_data.h"

namespace lorvane::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ACCOUNT_FOLDER_NAME_LENGTH = 24;

bool account_folder_name(const std::string& name) {
    if (name.size() != ACCOUNT_FOLDER_NAME_LENGTH) return false;
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// When the file was last written; none when it is not a regular file.
std::optional<fs::file_time_type> written_at(const fs::path& file) {
    // The error_code overloads turn a missing or unreadable file into "none" instead of an
    // exception, so one bad folder does not stop the search.
    std::error_code failed;
    if (!fs::is_regular_file(file, failed) || failed) return std::nullopt;
    const fs::file_time_type at = fs::last_write_time(file, failed);
    if (failed) return std::nullopt;
    return at;
}

}  // namespace

std::optional<fs::path> last_used_account_folder(const fs::path& root) {
    std::error_code failed;
    fs::directory_iterator entries(root, failed);
    if (failed) return std::nullopt;
    std::optional<fs::path> newest;
    fs::file_time_type newest_at{};
    for (const fs::directory_entry& entry : entries) {
        if (!account_folder_name(entry.path().filename().string())) continue;
        if (!entry.is_directory(failed) || failed) continue;
        const fs::path database = entry.path() / ACCOUNT_DATABASE_NAME;
        std::optional<fs::file_time_type> at = written_at(database);
        if (!at) continue;
        // In write-ahead mode SQLite commits to the log first and copies into the main file later,
        // so the log can be the newer of the two. A database of 10:00 with a log of 10:05 counts
        // as 10:05; without a log the database's own time stands.
        if (const auto log = written_at(fs::path(database.string() + "-wal")); log && *log > *at) at = log;
        // Equal times: the first name in order, so the answer does not depend
        // on the order of the folder listing.
        if (!newest || *at > newest_at || (*at == newest_at && entry.path() < *newest)) {
            newest = entry.path();
            newest_at = *at;
        }
    }
    return newest;
}

struct EarlyAccountOpen::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool dropped = false;
    Store store;
};

EarlyAccountOpen::EarlyAccountOpen(fs::path folder, std::shared_ptr<account::AccountStateStore> state)
    : folder_(std::move(folder)), account_state_(std::move(state)), shared_(std::make_shared<Shared>()) {}

EarlyAccountOpen::~EarlyAccountOpen() { drop(); }

std::shared_ptr<EarlyAccountOpen> EarlyAccountOpen::start(fs::path folder, std::string profile_id) {
    auto state = std::make_shared<account::AccountStateStore>(std::move(profile_id));
    std::shared_ptr<EarlyAccountOpen> open(new EarlyAccountOpen(std::move(folder), state));
    try {
        const fs::path database = open->folder_ / ACCOUNT_DATABASE_NAME;
        // The lambda captures the shared block, the path and the registry, not the object, so
        // destroying the EarlyAccountOpen during the read leaves nothing dangling.
        runtime::start_named_thread(EARLY_ACCOUNT_THREAD, [shared = open->shared_, database,
                                                           versions = state->versions()] {
            Store opened;
            try {
                opened = std::make_shared<store::PersistentDataManager>(database, nullptr, versions);
            } catch (...) {
                // Start-up opens it again and reports what failed.
            }
            std::unique_lock lock(shared->mutex);
            // Set after a failed open too, with the store left null; otherwise store() would wait
            // forever.
            shared->ended = true;
            if (!shared->dropped) shared->store = std::move(opened);
            lock.unlock();
            shared->changed.notify_all();
            // A dropped store is closed here, on this thread.
        });
    } catch (const std::system_error&) {
        // No thread will run to set this mark, so it is set here. Nobody needs waking, since the
        // object has not been returned yet.
        const std::lock_guard lock(open->shared_->mutex);
        open->shared_->ended = true;
    }
    return open;
}

EarlyAccountOpen::Store EarlyAccountOpen::store() const {
    std::unique_lock lock(shared_->mutex);
    // The predicate covers both a read that ended before the wait began and a spurious wake-up.
    shared_->changed.wait(lock, [this] { return shared_->ended; });
    return shared_->store;
}

bool EarlyAccountOpen::ended() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->ended;
}

void EarlyAccountOpen::drop() {
    Store opened;
    {
        const std::lock_guard lock(shared_->mutex);
        // Makes a second call harmless, such as the destructor's after an explicit drop.
        if (shared_->dropped) return;
        shared_->dropped = true;
        // Taken out under the lock but released after it, so closing never holds up the mutex.
        // Null here also covers a read still running: its thread will find dropped set and keep
        // the store from being published.
        opened = std::move(shared_->store);
    }
    if (!opened) return;
    try {
        runtime::start_named_thread(EARLY_ACCOUNT_THREAD, [held = std::move(opened)]() mutable { held.reset(); });
    } catch (const std::system_error&) {
        // Closed here instead.
    }
}

}  // namespace lorvane::shell
