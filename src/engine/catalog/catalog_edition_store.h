#pragma once

// CatalogEditionStore: the newest catalog editions of the device (at most 6,
// newest first), the single owner of the dataset "catalog_editions". Every
// change that alters the kept list is first handed to `persist` (in the
// window: the account cache key "catalog_library_editions") and then
// published as the next stamp of "catalog_editions"; the snapshot carrying
// that stamp is installed inside the registry's apply step, so a lease taken
// under the registry lock always pairs the stamp with its list.
//
// Mutations are serialised by the store's own reentrant lock, taken before
// the registry's lock; `persist` runs under the store lock and outside the
// registry lock. Readers (editions, snapshot, the lease reader) take no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"
#include "runtime/versions/versions.h"

namespace lorvane::engine {

inline constexpr std::string_view CATALOG_EDITIONS_DATASET = "catalog_editions";
// The account cache key of the persisted list.
inline constexpr std::string_view CATALOG_EDITIONS_CACHE_KEY = "catalog_library_editions";
inline constexpr std::size_t MAX_CATALOG_EDITIONS = 6;
inline constexpr std::string_view EDITION_INDEX_OUT_OF_RANGE = "Catalog edition index out of range";

struct CatalogEditionSnapshot {
    // The frozen list of editions, newest first.
    Value editions = Value::list({});
    // The stamp of "catalog_editions" at the last commit; 0 before the first.
    std::int64_t revision = 0;
    // The selected edition (none while the list is empty) and the key of the
    // entry shown from it (null for none).
    std::optional<std::size_t> selected_index;
    Value entry_key;
    // Rises with every change of the selection alone.
    std::int64_t selection_revision = 0;

    friend bool operator==(const CatalogEditionSnapshot&, const CatalogEditionSnapshot&) = default;
};

class CatalogEditionStore {
public:
    // Receives the complete new list before it is published; its exception
    // reaches the caller of the mutation and nothing is published.
    using Persist = std::function<void(const Value& editions)>;

    // `editions` is what the cache held (a value that is not a list counts as
    // the empty list; the editions are not checked again). Registers
    // "catalog_editions" in `versions` (a private registry when none is
    // given) under a fresh owner identity; a second owner on the same
    // registry fails with the registry's ValueError. Nothing is persisted or
    // published here; the revision starts at 0.
    CatalogEditionStore(Value editions, Persist persist, std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    CatalogEditionStore(const CatalogEditionStore&) = delete;
    CatalogEditionStore& operator=(const CatalogEditionStore&) = delete;

    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    [[nodiscard]] const runtime::DatasetKey& key() const noexcept { return key_; }

    // The current list and snapshot; no lock.
    [[nodiscard]] Value editions() const noexcept { return current_.load()->editions; }
    [[nodiscard]] std::shared_ptr<const CatalogEditionSnapshot> snapshot() const noexcept { return current_.load(); }
    // The lease reader of "catalog_editions": the current snapshot as an
    // opaque object.
    [[nodiscard]] runtime::SourceReader lease_reader() const;

    // Offers a newly built edition. An edition of another universe than the
    // newest kept one drops every kept edition; one with the newest edition's
    // identity replaces it (losing its exact lists) unless the entries are
    // equal; any other goes in front. True when the kept list changed.
    bool accept_latest(const Value& edition);
    // Attaches exact entries to the first edition, newest first, whose
    // version has the text of `version` (the newest one when `version` is
    // empty). False without such an edition or when its exact entries are
    // equal already (its stats version then stays as it was).
    bool set_extended(const Value& version, const Value& entries, const Value& stats_version);
    // Puts `edition` at `index` of the kept list and commits (MissingKeyError
    // EDITION_INDEX_OUT_OF_RANGE past the end).
    bool replace(std::size_t index, const Value& edition);
    // Puts `edition` in the kept list before position `index`; the list keeps
    // at most MAX_CATALOG_EDITIONS, so an index of MAX_CATALOG_EDITIONS or
    // more changes nothing (false). MissingKeyError
    // EDITION_INDEX_OUT_OF_RANGE past the end.
    bool insert_archive(std::size_t index, const Value& edition);
    // Empties the kept list; true when it was not empty.
    bool clear();
    // Replaces the whole kept list with `editions` (a value that is not a
    // list counts as the empty list) and commits; true when it changed.
    bool restore(const Value& editions);

    // Selection. A list change selects the previously selected edition
    // again by its identity, else edition 0; the entry key stays when the
    // newly selected edition has that entry. Selection changes publish a
    // commit without new stamps.
    //
    // False for an index outside the list; keeps the entry key when the
    // edition has an entry of that key.
    bool select(std::size_t index);
    // Records the key (none clears it); false when the selected edition has
    // no entry of that key (or no edition is selected).
    bool select_entry(const std::optional<std::string>& key);
    // The selected edition, null when none.
    [[nodiscard]] Value selected() const;
    [[nodiscard]] std::optional<std::size_t> selected_index() const noexcept {
        return current_.load()->selected_index;
    }

private:
    // Holds lock_.
    bool commit(Value::Items candidate);
    // Holds lock_: installs the selection without new stamps.
    void publish_selection(std::optional<std::size_t> index, Value entry_key);

    const std::string owner_id_;
    const Persist persist_;
    const std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    const runtime::DatasetKey key_;
    std::recursive_mutex lock_;
    runtime::PublishedValue<CatalogEditionSnapshot> current_;
};

}  // namespace lorvane::engine
