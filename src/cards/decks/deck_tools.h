#pragma once

// DeckResolver: the representative deck behind an archetype name, over the
// current card universe registry and the card metadata of one profile root,
// with resolutions cached by name key. The window keeps one for the
// signed-in profile; it is used by one thread at a time and holds no lock (a
// background task builds a resolver of its own).
//
// The deck rules a caller of this unit also needs live in their own headers:
// cards_from_mask (cards/masks/mask_card_lists.h), infer_deck_class and
// CLASSES (cards/decks/deck_classes.h), encode_deck_code
// (cards/decks/deck_codes.h) and deck_clipboard_text
// (cards/decks/deck_clipboard.h).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/value.h"
#include "cards/decks/representative_decks.h"
#include "cards/metadata/metadata_catalog_repository.h"

namespace lorvane::cards {

class DeckResolver {
public:
    // Without a repository, a new MetadataCatalogRepository on `root` (the
    // shipped assets, a private version registry). A null registry counts as
    // the empty one. Loads the metadata (reload_metadata).
    explicit DeckResolver(std::filesystem::path root, Value registry = {},
                          std::shared_ptr<MetadataCatalogRepository> repository = {});

    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    [[nodiscard]] const Value& registry() const noexcept { return registry_; }
    [[nodiscard]] const std::shared_ptr<MetadataCatalogRepository>& repository() const noexcept {
        return repository_;
    }

    // Replaces the registry (null counts as empty) and empties the cache.
    void set_registry(Value registry);
    // Reloads the repository, dropping the "deck" and "heroes" overrides,
    // empties the cache and records the snapshot's revision.
    void reload_metadata();

    // The current snapshot's deck view: card id → card record.
    [[nodiscard]] Value metadata() const;
    // Replaces the deck view in the metadata store (a manual override).
    void set_metadata(const Value& cards);
    // The current snapshot's class key → hero dbf id.
    [[nodiscard]] Value heroes_by_class() const;
    // Replaces the heroes in the metadata store.
    void set_heroes_by_class(const Value& heroes);

    // The representative of the name, or null: the leader of a named
    // archetype, else the provisional seed of that name. Results, null ones
    // too, are cached by name key until the registry or the metadata
    // snapshot's revision changes; an empty name key is null and not cached.
    [[nodiscard]] RepresentativePtr resolve(std::string_view name);

private:
    const std::filesystem::path root_;
    Value registry_;
    const std::shared_ptr<MetadataCatalogRepository> repository_;
    std::map<std::string, RepresentativePtr, std::less<>> cache_;
    std::int64_t revision_ = 0;
};

struct LoadedCardMetadata {
    // Card id → card record of the deck view.
    Value cards;
    // Class key → hero dbf id.
    Value heroes;
};

// The deck view's cards and the heroes of a freshly reloaded snapshot of
// `repository` (a new one on `root` when none is given).
[[nodiscard]] LoadedCardMetadata load_card_metadata(const std::filesystem::path& root,
                                                    std::shared_ptr<MetadataCatalogRepository> repository = {});

}  // namespace lorvane::cards
