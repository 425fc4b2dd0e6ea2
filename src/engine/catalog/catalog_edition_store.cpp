/*
 * Keeps a short list of editions and the current selection in immutable snapshots that are swapped
 * as a whole. Each list mutation takes the store lock, builds a candidate list from the current
 * snapshot and hands it to commit(), which persists it, carries the selection over and publishes
 * it with a new stamp. Selection changes go through publish_selection() instead, which neither
 * persists nor stamps. Readers load one snapshot without the lock, so the list, index and entry
 * key they see belong together.
 */
#include "engine/catalog/catalog_edition_store.h"

#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/uuid.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::engine {
namespace {

// Prepares the constructor's input: a tuple becomes a list of the same items, and anything else
// that is not a list becomes empty.
Value kept_list(const Value& editions) {
    if (editions.is_list()) return editions;
    if (editions.is_tuple()) return Value::list(editions.items());
    return Value::list({});
}

// Whether the edition has an archetype or exact entry of the key.
bool edition_store_has_entry(const Value& edition, const Value& key) {
    // A null key stands for no entry shown. Without this test it would match an entry that has no
    // "key" member.
    if (key.is_null()) return false;
    for (const char* volume : {"entries", "extended_entries"}) {
        const Value& entries = edition[volume];
        if (!entries.is_sequence()) continue;
        for (const Value& entry : entries.items()) {
            if (entry.is_map() && entry["key"] == key) return true;
        }
    }
    return false;
}

std::shared_ptr<const CatalogEditionSnapshot> first_edition_snapshot(const Value& editions) {
    auto snapshot = std::make_shared<CatalogEditionSnapshot>(CatalogEditionSnapshot{.editions = editions, .revision = 0});
    if (editions.size() > 0) snapshot->selected_index = 0;
    return snapshot;
}

}  // namespace

// The members are initialised in the order the class declares them. key_ needs owner_id_ and
// versions_ to be ready, and it registers through the member because the parameter may have been
// moved from.
CatalogEditionStore::CatalogEditionStore(Value editions, Persist persist,
                                         std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : owner_id_(uuid4()),
      persist_(std::move(persist)),
      versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>()),
      key_(versions_->register_dataset(std::string(CATALOG_EDITIONS_DATASET), owner_id_)),
      current_(first_edition_snapshot(kept_list(editions))) {}

runtime::SourceReader CatalogEditionStore::lease_reader() const { return runtime::lease_reader(current_); }

bool CatalogEditionStore::accept_latest(const Value& edition) {
    std::lock_guard guard(lock_);
    Value::Items kept = current_.load()->editions.items();
    // Emptying the list here sends the new edition to the insert below, as for a store that held
    // nothing.
    if (!kept.empty() && !(kept.front()["universe"] == edition["universe"])) kept.clear();
    if (!kept.empty() && kept.front()["identity"] == edition["identity"]) {
        // Just "entries" is compared, so offering the same edition again keeps the exact lists
        // that set_extended() attached to the kept one.
        if (kept.front()["entries"] == edition["entries"]) return false;
        kept.front() = edition;
    } else {
        kept.insert(kept.begin(), edition);
    }
    // The surplus falls off the old end: with six kept, a seventh inserted in front pushes out the
    // last.
    if (kept.size() > MAX_CATALOG_EDITIONS) kept.resize(MAX_CATALOG_EDITIONS);
    return commit(std::move(kept));
}

bool CatalogEditionStore::set_extended(const Value& version, const Value& entries, const Value& stats_version) {
    std::lock_guard guard(lock_);
    // This copy of the Value keeps the list alive for the references taken from it below.
    const Value editions = current_.load()->editions;
    const Value::Items& kept = editions.items();
    // An index equal to the size means nothing was found, which also covers an empty list.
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
    // Kept editions are frozen and shared with snapshots that readers may hold, so the change is
    // made on a thawed copy.
    MutableValue copy = thaw(edition);
    copy["extended_entries"] = MutableValue(entries);
    copy["stats_version"] = MutableValue(stats_version);
    // replace() takes lock_ a second time, which works because the mutex is recursive. The index
    // was found under the same lock, so it is still in range.
    return replace(chosen, freeze(std::move(copy)));
}

bool CatalogEditionStore::replace(std::size_t index, const Value& edition) {
    std::lock_guard guard(lock_);
    Value::Items kept = current_.load()->editions.items();
    if (index >= kept.size()) throw MissingKeyError(std::string(EDITION_INDEX_OUT_OF_RANGE));
    kept[index] = edition;
    return commit(std::move(kept));
}

bool CatalogEditionStore::insert_archive(std::size_t index, const Value& edition) {
    std::lock_guard guard(lock_);
    // The cap is tested before the range: in a list of two, index 9 returns false while index 4
    // throws.
    if (index >= MAX_CATALOG_EDITIONS) return false;
    Value::Items kept = current_.load()->editions.items();
    // An index equal to the size is allowed and appends.
    if (index > kept.size()) throw MissingKeyError(std::string(EDITION_INDEX_OUT_OF_RANGE));
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(index), edition);
    if (kept.size() > MAX_CATALOG_EDITIONS) kept.resize(MAX_CATALOG_EDITIONS);
    return commit(std::move(kept));
}

bool CatalogEditionStore::select(std::size_t index) {
    std::lock_guard guard(lock_);
    const auto current = current_.load();
    if (index >= current->editions.size()) return false;
    const Value& edition = current->editions.at(index);
    // Selecting what is already selected publishes nothing, yet select() still returns true.
    publish_selection(index, edition_store_has_entry(edition, current->entry_key) ? current->entry_key : Value());
    return true;
}

bool CatalogEditionStore::select_entry(const std::optional<std::string>& key) {
    std::lock_guard guard(lock_);
    const auto current = current_.load();
    // Clearing the key succeeds even when no edition is selected.
    if (!key) {
        publish_selection(current->selected_index, Value());
        return true;
    }
    if (!current->selected_index) return false;
    const Value wanted(*key);
    if (!edition_store_has_entry(current->editions.at(*current->selected_index), wanted)) return false;
    publish_selection(current->selected_index, wanted);
    return true;
}

Value CatalogEditionStore::selected() const {
    const auto current = current_.load();
    if (!current->selected_index || *current->selected_index >= current->editions.size()) return {};
    return current->editions.at(*current->selected_index);
}

void CatalogEditionStore::publish_selection(std::optional<std::size_t> index, Value entry_key) {
    const auto current = current_.load();
    if (current->selected_index == index && current->entry_key == entry_key) return;
    // The old snapshot stays as it is for readers still holding it. The copy keeps the list and
    // its revision, so just the selection fields differ.
    auto prepared = std::make_shared<CatalogEditionSnapshot>(*current);
    prepared->selected_index = index;
    prepared->entry_key = std::move(entry_key);
    // The empty key list below gives no dataset a new stamp, but the install still runs inside the
    // registry's apply step, as in commit().
    prepared->selection_revision = current->selection_revision + 1;
    (void)versions_->publish({}, [&](const std::vector<runtime::DatasetStamp>&) { current_.install(prepared); });
}

bool CatalogEditionStore::clear() {
    std::lock_guard guard(lock_);
    return commit({});
}

bool CatalogEditionStore::restore(const Value& editions) {
    std::lock_guard guard(lock_);
    return commit(editions.is_list() ? editions.items() : Value::Items{});
}

// The common end of every list change; the caller holds lock_. The result tells whether the list
// differed from the current one.
bool CatalogEditionStore::commit(Value::Items candidate) {
    Value list = Value::list(std::move(candidate));
    const auto current = current_.load();
    if (list == current->editions) return false;
    // Persisting comes first, so an exception from it leaves the published list as it was. If the
    // publish below throws, the list has already been persisted.
    if (persist_) persist_(list);
    auto prepared = std::make_shared<CatalogEditionSnapshot>(CatalogEditionSnapshot{.editions = list, .revision = 0});
    // The selection follows the selected edition's identity, else edition 0.
    const Value previous = current->selected_index && *current->selected_index < current->editions.size()
                               ? current->editions.at(*current->selected_index)
                               : Value();
    if (list.size() > 0) {
        prepared->selected_index = 0;
        if (!previous.is_null()) {
            // With B selected at index 0, a new edition A in front moves B to index 1 and the
            // selection follows it there.
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (list.at(i)["identity"] == previous["identity"]) {
                    prepared->selected_index = i;
                    break;
                }
            }
        }
        const Value& chosen = list.at(*prepared->selected_index);
        if (edition_store_has_entry(chosen, current->entry_key)) prepared->entry_key = current->entry_key;
    }
    prepared->selection_revision = current->selection_revision;
    // The index counts as well as the key: in the example of B moving from 0 to 1 the revision
    // rises by one though the same edition stays selected. A change of both also adds just one.
    if (prepared->selected_index != current->selected_index || !(prepared->entry_key == current->entry_key)) {
        prepared->selection_revision += 1;
    }
    // The apply step only stamps and installs what is prepared; when the
    // publish throws, neither the stamp nor the snapshot changed.
    (void)versions_->publish({key_}, [&](const std::vector<runtime::DatasetStamp>& stamps) {
        // key_ is the single key published, so the first stamp is its own. The number is known
        // just here, which is why the snapshot is completed inside the apply step.
        prepared->revision = stamps.front().revision();
        current_.install(prepared);
    });
    return true;
}

}  // namespace lorvane::engine
