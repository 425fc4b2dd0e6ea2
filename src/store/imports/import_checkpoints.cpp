/*
 * Builds the key that names one migrated source and moves the checkpoint stored under it in and
 * out of the cache table as a JSON body. The text from checkpoint_universe fits the universe part
 * of migration_key, and the repository reads and writes by a finished key. Because a key depends
 * on how the file system resolves the path at the time of the call, the same path text can give a
 * different key once a link on it changes.
 */
#include "store/imports/import_checkpoints.h"

#include <system_error>
#include <utility>
#include <vector>

#include "base/case_fold.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "store/database/cache_table.h"
#include "store/database/persistent_store.h"
#include "store/imports/history_sources.h"

namespace lorvane::store {

namespace {

// File system errors are taken as error codes, each with a fallback, so a path that cannot be
// resolved still yields something to hash. The path need not exist in full, as weakly_canonical
// accepts a missing tail.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path expanded = expand_home(path.string(), HistorySourceLocator::from_environment().home);
    std::filesystem::path absolute = std::filesystem::absolute(expanded, error);
    if (error) absolute = expanded;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    // The second call resets the error, so this tests that call alone.
    return error ? absolute.lexically_normal() : canonical;
}

}  // namespace

std::string migration_key(std::string_view provider, const std::filesystem::path& path,
                          std::string_view universe_uid) {
    // Only the path is folded; the provider goes in as given. With no links, "hdt" and
    // "/Data/Games" hash as "hdt|/data/games".
    const std::string source = std::string(provider) + "|" + case_fold(resolved(path).string());
    return std::string(MIGRATION_KEY_PREFIX) + std::string(universe_uid) + ":" + sha256_hex(source);
}

std::string checkpoint_universe(const Value& registry) {
    const Value& uid = registry["universe_uid"];
    if (uid.is_string() && !uid.as_string().empty()) return uid.as_string();
    const Value& id = registry["universe_id"];
    // A universe_id of 7 gives "legacy-u7"; one that does not read as an integer is used in its
    // text form.
    const std::optional<std::int64_t> number = read_int(id);
    return std::string(LEGACY_UNIVERSE_PREFIX) + (number ? std::to_string(*number) : text_form(id));
}

ImportCheckpointRepository::ImportCheckpointRepository(std::shared_ptr<const PersistentStore> store)
    : store_(std::move(store)) {}

std::optional<MigrationCheckpoint> ImportCheckpointRepository::read(std::string_view key) const {
    const std::vector<std::string> keys{std::string(key)};
    const auto bodies = store_->read([&](Connection& c) { return read_cache_bodies(c, keys); });
    const auto found = bodies.find(keys.front());
    if (found == bodies.end()) return std::nullopt;
    // Decoding runs after the store's read has returned, so a damaged body raises its error
    // outside the callback.
    return MigrationCheckpoint{keys.front(), decode_cache_body(key, found->second)};
}

void ImportCheckpointRepository::put(const MigrationCheckpoint& checkpoint, Connection* connection) const {
    // The body is built before the session is entered, so a failure to serialise leaves the table
    // untouched.
    const std::string body = write_json(checkpoint.payload, JsonFormat::compact_ascii());
    store_->session(connection, true, [&](Connection& c) { put_cache_body(c, checkpoint.key, body); });
}

}  // namespace lorvane::store
