#include "store/imports/import_checkpoints.h"

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "base/case_fold.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "store/database/cache_table.h"
#include "store/database/persistent_store.h"

namespace lorvane::store {

namespace {

// A leading "~" (alone or before a separator) as the home folder.
std::filesystem::path expand_home(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.empty() || text[0] != '~' || (text.size() > 1 && text[1] != '/')) return path;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return path;
    return std::filesystem::path(home) / (text.size() > 2 ? text.substr(2) : std::string());
}

std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(expand_home(path), error);
    if (error) absolute = expand_home(path);
    std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

}  // namespace

std::string migration_key(std::string_view provider, const std::filesystem::path& path,
                          std::string_view universe_uid) {
    const std::string source = std::string(provider) + "|" + case_fold(resolved(path).string());
    return std::string(MIGRATION_KEY_PREFIX) + std::string(universe_uid) + ":" + sha256_hex(source);
}

std::string checkpoint_universe(const Value& registry) {
    const Value& uid = registry["universe_uid"];
    if (uid.is_string() && !uid.as_string().empty()) return uid.as_string();
    const Value& id = registry["universe_id"];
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
    return MigrationCheckpoint{keys.front(), decode_cache_body(key, found->second)};
}

void ImportCheckpointRepository::put(const MigrationCheckpoint& checkpoint, Connection* connection) const {
    const std::string body = write_json(checkpoint.payload, JsonFormat::compact_ascii());
    store_->session(connection, true, [&](Connection& c) { put_cache_body(c, checkpoint.key, body); });
}

}  // namespace lorvane::store
