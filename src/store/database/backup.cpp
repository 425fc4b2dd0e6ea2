/*
 * Copies a live SQLite store into a hidden temporary file next to the target, then renames that
 * file over the target. The order in backup_database matters: TemporaryCopy picks a name, two
 * connections live in an inner scope while copy_database moves the pages, and the rename comes
 * last. If an exception leaves before the rename, TemporaryCopy's destructor removes what was
 * written.
 */
#include "store/database/backup.h"

#include <sqlite3.h>

#include <system_error>

#include "base/atomic_file.h"
#include "base/uuid.h"
#include "store/database/persistent_store.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lorvane::store {

namespace {

constexpr int TEMP_NAME_ATTEMPTS = 16;
constexpr std::size_t RANDOM_PART_LENGTH = 8;

// The copy in progress: removed with its journal unless it was renamed.
class TemporaryCopy {
public:
    // Only picks a name; SQLite creates the file when the destination is opened. For "a/save.db" a
    // candidate looks like "a/.save.db-1b2c3d4e.tmp", in the same folder, so that the rename stays
    // within one file system.
    explicit TemporaryCopy(const std::filesystem::path& target) {
        const std::filesystem::path folder = target.parent_path();
        for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
            path_ = folder / ("." + target.filename().string() + "-" + uuid4().substr(0, RANDOM_PART_LENGTH) + ".tmp");
            std::error_code error;
            // A folder that cannot be examined also ends the search here, and opening the database
            // then reports the failure.
            if (!std::filesystem::exists(path_, error)) return;
        }
        throw FileError("Creating failed: " + path_.string() + ": no free temporary name");
    }
    ~TemporaryCopy() {
        if (renamed_) return;
        // The error_code overloads keep cleanup from throwing while another exception unwinds.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        std::filesystem::remove(journal(), ignored);
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    void rename_to(const std::filesystem::path& target) {
        std::error_code error;
        std::filesystem::rename(path_, target, error);
        if (error) throw FileError("Replacing failed: " + target.string() + ": " + error.message());
        renamed_ = true;
#if !defined(_WIN32)
        // A bare file name has an empty parent path, which open() cannot take.
        const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);  // best effort: the rename itself has happened
            ::close(dir);
        }
#endif
    }

private:
    [[nodiscard]] std::filesystem::path journal() const {
        std::filesystem::path journal = path_;
        journal += "-journal";
        return journal;
    }

    std::filesystem::path path_;
    bool renamed_ = false;
};

void copy_database(Connection& source, Connection& destination) {
    sqlite3_backup* backup = sqlite3_backup_init(destination.native_handle(), "main", source.native_handle(), "main");
    if (backup == nullptr) destination.fail(sqlite3_errcode(destination.native_handle()));
    // -1 copies all the pages in one step.
    const int stepped = sqlite3_backup_step(backup, -1);
    // finish answers the step's error and sets it on the destination connection.
    const int finished = sqlite3_backup_finish(backup);
    if (finished != SQLITE_OK) destination.fail(finished);
    // A busy or locked step can leave finish with SQLITE_OK, so the step's own code is checked
    // too.
    if (stepped != SQLITE_DONE) throw DatabaseError(sqlite3_errstr(stepped), stepped);
}

}  // namespace

void backup_database(const PersistentStore& store, const std::filesystem::path& target) {
    TemporaryCopy copy(target);
    {
        // The scope closes both connections before the rename, since Windows does not rename a
        // file that SQLite holds open.
        Connection source(store.path(), {.create = false, .busy_timeout = store.options().busy_timeout});
        Connection destination(copy.path(), {.create = true, .busy_timeout = store.options().busy_timeout});
        copy_database(source, destination);
    }
    copy.rename_to(target);
}

}  // namespace lorvane::store
