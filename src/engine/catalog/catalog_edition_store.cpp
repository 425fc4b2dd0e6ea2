#include "engine/catalog/catalog_edition_store.h"

#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/uuid.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::engine {
namespace {

Value kept_list(const Value& editions) {
    if (editions.is_list()) return editions;
    if (editions.is_tuple()) return Value::list(editions.items());
    return Value::list({});
}

}  // namespace

CatalogEditionStore::CatalogEditionStore(Value editions, Persist persist,
                                         std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : owner_id_(uuid4()),
      persist_(std::move(persist)),
      versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>()),
      key_(versions_->register_dataset(std::string(CATALOG_EDITIONS_DATASET), owner_id_)),
      current_(std::make_shared<const CatalogEditionSnapshot>(
          CatalogEditionSnapshot{.editions = kept_list(editions), .revision = 0})) {}

runtime::SourceReader CatalogEditionStore::lease_reader() const { return runtime::lease_reader(current_); }

bool CatalogEditionStore::accept_latest(const Value& edition) {
    std::lock_guard guard(lock_);
    Value::Items kept = current_.load()->editions.items();
    if (!kept.empty() && !(kept.front()["universe"] == edition["universe"])) kept.clear();
    if (!kept.empty() && kept.front()["identity"] == edition["identity"]) {
        if (kept.front()["entries"] == edition["entries"]) return false;
        kept.front() = edition;
    } else {
        kept.insert(kept.begin(), edition);
    }
    if (kept.size() > MAX_CATALOG_EDITIONS) kept.resize(MAX_CATALOG_EDITIONS);
    return commit(std::move(kept));
}

bool CatalogEditionStore::set_extended(const Value& version, const Value& entries, const Value& stats_version) {
    std::lock_guard guard(lock_);
    const Value editions = current_.load()->editions;
    const Value::Items& kept = editions.items();
    std::size_t chosen = kept.size();
    if (is_empty_value(version)) {
        if (!kept.empty()) chosen = 0;
    } else {
        const std::string wanted = text_form(version);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (text_form(kept[i]["version"]) == wanted) {
                chosen = i;
                break;
            }
        }
    }
    if (chosen == kept.size()) return false;
    const Value& edition = kept[chosen];
    if (const Value* attached = edition.find("extended_entries"); attached != nullptr && *attached == entries) {
        return false;
    }
    MutableValue copy = thaw(edition);
    copy["extended_entries"] = MutableValue(entries);
    copy["stats_version"] = MutableValue(stats_version);
    return replace(chosen, freeze(std::move(copy)));
}

bool CatalogEditionStore::replace(std::size_t index, const Value& edition) {
    std::lock_guard guard(lock_);
    Value::Items kept = current_.load()->editions.items();
    if (index >= kept.size()) throw MissingKeyError(std::string(EDITION_INDEX_OUT_OF_RANGE));
    kept[index] = edition;
    return commit(std::move(kept));
}

bool CatalogEditionStore::clear() {
    std::lock_guard guard(lock_);
    return commit({});
}

bool CatalogEditionStore::restore(const Value& editions) {
    std::lock_guard guard(lock_);
    return commit(editions.is_list() ? editions.items() : Value::Items{});
}

bool CatalogEditionStore::commit(Value::Items candidate) {
    Value list = Value::list(std::move(candidate));
    if (list == current_.load()->editions) return false;
    if (persist_) persist_(list);
    auto prepared = std::make_shared<CatalogEditionSnapshot>(CatalogEditionSnapshot{.editions = list, .revision = 0});
    // The apply step only stamps and installs what is prepared; when the
    // publish throws, neither the stamp nor the snapshot changed.
    (void)versions_->publish({key_}, [&](const std::vector<runtime::DatasetStamp>& stamps) {
        prepared->revision = stamps.front().revision();
        current_.install(prepared);
    });
    return true;
}

}  // namespace lorvane::engine
