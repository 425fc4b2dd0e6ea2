#include "account/universe/universe_ports.h"

#include <array>
#include <iterator>
#include <string>
#include <system_error>

#include "account/server/api.h"
#include "base/error.h"

namespace lorvane::account {

namespace {

namespace fs = std::filesystem;

// True when `path` names something below `root` (both resolved), never the
// root itself.
bool strictly_inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A trailing empty element of a root ending in a separator matches anything.
        if (r->empty() && std::next(r) == root.end()) break;
        if (p == path.end() || *p != *r) return false;
    }
    for (; p != path.end(); ++p) {
        if (!p->empty()) return true;
    }
    return false;
}

}  // namespace

void clear_protocol_files(const fs::path& profile_root) {
    const fs::path root = fs::weakly_canonical(fs::absolute(profile_root));
    const std::array<fs::path, 3> targets{
        profile_root / "card_state",
        profile_root / "archetype_catalog",
        profile_root / "card_collection" / "cards.collectible.json",
    };
    for (const fs::path& target : targets) {
        if (!strictly_inside(fs::weakly_canonical(fs::absolute(target)), root)) {
            throw ValueError(std::string(PROTOCOL_ARTIFACT_OUTSIDE));
        }
    }
    std::error_code ignored;
    fs::remove_all(targets[0], ignored);
    fs::remove_all(targets[1], ignored);
    std::error_code error;
    fs::remove(targets[2], error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("cannot remove the card list", targets[2], error);
    }
}

void clear_public_caches(std::span<const std::shared_ptr<Api>> clients) {
    for (const std::shared_ptr<Api>& client : clients) {
        if (!client) continue;
        if (const std::shared_ptr<PublicCache> cache = client->public_cache()) cache->clear();
        try {
            client->invalidate_manifest();
        } catch (...) {
            // A manifest that stays cached only delays the next fresh read.
        }
    }
}

}  // namespace lorvane::account
