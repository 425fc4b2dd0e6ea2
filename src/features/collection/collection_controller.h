#pragma once

// CollectionController: the Cards page's one state owner. It turns the page's
// intents into collection queries on the page's calculation channel, adopts
// the results, hands the page its models, reads the owned collection from the
// running game and follows region, universe and metadata changes. Every call
// comes on the GUI thread; the page, the channel and the read thread are
// reached through the ports.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "cards/collection/collection_query.h"
#include "cards/collection/collection_state.h"
#include "cards/collection/collection_view_models.h"
#include "features/collection/collection_ports.h"
#include "features/collection/motion_preference.h"
#include "runtime/write_lifecycle.h"
#include "tracking/collection/account_collection_reader.h"

namespace lorvane::runtime {
class CalculationRequestBuilder;
class CalculationResultGate;
class QueryStateStore;
class ResultBuffer;
}  // namespace lorvane::runtime

namespace lorvane::cards {
class HearthstoneJsonCache;
class MetadataCatalogRepository;
struct CardMetadataSnapshot;
}  // namespace lorvane::cards

namespace lorvane::collection {

inline constexpr std::string_view COLLECTION_QUERY_KEY = "collection";

struct CollectionControllerOptions {
    // The registry to start with; null: the empty map.
    Value registry;
    // The game's installation folder; empty text without one.
    std::function<std::string()> install_dir;
    // Null: a private engine without a shared cache.
    std::shared_ptr<cards::CollectionQueryEngine> query_engine;
    std::shared_ptr<runtime::ResultBuffer> buffer;
    std::string region = "UNKNOWN";
    // Null: private ones (the state store for the root and region).
    std::shared_ptr<runtime::QueryStateStore> query_state;
    std::shared_ptr<cards::CollectionStateStore> collection_state;
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog;
    std::shared_ptr<const runtime::CalculationRequestBuilder> calculation_inputs;
    std::shared_ptr<const runtime::CalculationResultGate> calculation_gate;
    // The card metadata and art cache; null: a private one without events.
    std::shared_ptr<cards::HearthstoneJsonCache> cache;
    tracking::AccountCollectionReaderOptions reader_options;
    // Everything on the calling thread: each query is computed at once and
    // rendered, hidden or not; the channel is never used.
    bool standalone = false;
    // No query before the page is first shown: it runs then.
    bool query_when_shown = false;
};

struct CardDustValues {
    std::int64_t dust = 0;
    std::int64_t extras = 0;
    std::int64_t craft = 0;
    friend bool operator==(const CardDustValues&, const CardDustValues&) = default;
};

class CollectionController {
public:
    // Calculation inputs without a gate, or with a gate of another version
    // registry, are a ValueError COLLECTION_ONE_VERSION_AUTHORITY before
    // anything is bound.
    CollectionController(std::filesystem::path root, CollectionControllerOptions options = {});
    ~CollectionController();
    CollectionController(const CollectionController&) = delete;
    CollectionController& operator=(const CollectionController&) = delete;

    // Joins the page: reloads the metadata, commits the stored snapshot, takes
    // the channel and the read port, sets the page's initial flags and issues
    // the first query. The ports must outlive the controller's use of them
    // (until close_calculations).
    void attach(CollectionPagePort& page, CollectionChannel& channel, CollectionReadPort& reads);

    // Operations of the page and the window.
    // Re-reads the card metadata (a new card universe arrived).
    void load_metadata();
    void set_registry(const Value& registry);
    void update_deck_analysis(const Value& registry);
    void set_region(std::string_view region);
    void refresh_account();
    void activate_art_loading();
    void apply_filters();
    void render_page();
    void change_page(std::int64_t step);
    void on_show();
    void reset_filters();
    void show_reserve_cards(const std::string& ownership, const std::optional<std::string>& grade);
    void show_tier3_cards();
    void show_crafting_reserve();
    void show_card_details(const std::string& card_id);
    void refresh_selected_art();
    void persist_motion(bool motion);
    // "garbage", "extras" and "combined" in dust.
    [[nodiscard]] Value crafting_reserves(const std::vector<std::string>& protected_ids = {}) const;
    void close_calculations();

    // Completions, on the GUI thread.
    void query_ready(const Value& result, const std::string& error);
    void query_outdated(const std::string& reason);
    void metadata_ready(const Value& index, const std::string& error);
    void art_ready(const std::string& card_id, const std::string& path);
    void art_failed(const std::string& card_id, const std::string& error);
    void read_finished(const cards::CollectionReadOutcome& outcome, const std::string& message);

    // Forgets the page (its object is going away); later calls leave it alone.
    void detach_page() noexcept { page_ = nullptr; }

    // Runs once when the controller closes (the host closes its command group).
    void set_close_hook(std::function<void()> hook) { close_hook_ = std::move(hook); }

    // Per-card reads of a card row.
    [[nodiscard]] Value counts(const Value& card) const;
    [[nodiscard]] std::int64_t owned_total(const Value& card) const;
    [[nodiscard]] bool ownership_known(const Value& card) const;
    [[nodiscard]] std::string owned_caption(const Value& card) const;
    [[nodiscard]] CardDustValues dust_values(const Value& card) const;

    // The scope (universe uid, universe version, region) of the registry and region.
    [[nodiscard]] Value::Items collection_scope(const Value* registry = nullptr,
                                                const std::optional<std::string>& region = std::nullopt) const;

    // State.
    [[nodiscard]] Value account_snapshot() const;
    void set_account_snapshot(const Value& payload);
    [[nodiscard]] Value metadata() const;
    void set_metadata(const Value& cards);
    [[nodiscard]] Value bundled() const;
    // Commits a new application layer of these rows (card id → row).
    void set_bundled(const Value& cards);
    [[nodiscard]] const Value& registry() const noexcept { return registry_; }
    [[nodiscard]] const Value::Items& results() const noexcept { return results_; }
    [[nodiscard]] const cards::DatasetPtr& dataset() const noexcept { return dataset_; }
    [[nodiscard]] const std::shared_ptr<const cards::CollectionPageModel>& page_model() const noexcept {
        return page_model_;
    }
    [[nodiscard]] bool render_pending() const noexcept { return render_pending_; }
    [[nodiscard]] bool standalone() const noexcept { return standalone_; }
    [[nodiscard]] std::int64_t render_revision() const noexcept { return render_revision_; }
    [[nodiscard]] bool closed() const noexcept { return closed_; }
    [[nodiscard]] bool reading() const noexcept { return reading_; }
    [[nodiscard]] bool read_attempted() const noexcept { return read_attempted_; }
    [[nodiscard]] const std::optional<cards::CollectionReadScope>& read_token() const noexcept { return read_token_; }
    [[nodiscard]] runtime::WriteLifecycle& collection_writes() noexcept { return collection_writes_; }
    [[nodiscard]] tracking::AccountCollectionReader& account_reader() noexcept { return *reader_; }
    // The reader shared with a background read, which may outlive this.
    [[nodiscard]] const std::shared_ptr<tracking::AccountCollectionReader>& shared_account_reader() const noexcept {
        return reader_;
    }
    [[nodiscard]] const std::shared_ptr<cards::HearthstoneJsonCache>& cache() const noexcept { return cache_; }
    [[nodiscard]] const std::shared_ptr<cards::CollectionStateStore>& collection_state() const noexcept {
        return store_;
    }
    [[nodiscard]] const std::shared_ptr<runtime::QueryStateStore>& query_state() const noexcept {
        return query_state_;
    }
    [[nodiscard]] const MotionPreference& motion_preference() const noexcept { return motion_; }
    [[nodiscard]] std::string install_path() const;

private:
    void rebuild_cards();
    void update_summary();
    void forget_adopted();
    [[nodiscard]] bool scope_matches(const cards::CollectionDataset& dataset) const;
    [[nodiscard]] cards::CollectionQuery page_query() const;
    [[nodiscard]] const cards::CardCollectionValue* value_of(const Value& card) const;
    [[nodiscard]] std::filesystem::path art_folder() const;
    [[nodiscard]] bool owned_copies_known() const;
    [[nodiscard]] std::int64_t art_files_on_disk() const;
    void changed_standalone();

    const std::filesystem::path root_;
    std::function<std::string()> install_dir_;
    std::shared_ptr<cards::CollectionQueryEngine> engine_;
    std::shared_ptr<runtime::ResultBuffer> buffer_;
    std::shared_ptr<runtime::QueryStateStore> query_state_;
    std::shared_ptr<const runtime::CalculationRequestBuilder> inputs_;
    std::shared_ptr<const runtime::CalculationResultGate> gate_;
    std::shared_ptr<cards::MetadataCatalogRepository> catalog_;
    std::shared_ptr<cards::CollectionStateStore> store_;
    std::shared_ptr<cards::HearthstoneJsonCache> cache_;
    std::shared_ptr<tracking::AccountCollectionReader> reader_;
    MotionPreference motion_;

    CollectionPagePort* page_ = nullptr;
    CollectionChannel* channel_ = nullptr;
    CollectionReadPort* reads_ = nullptr;
    std::function<void()> close_hook_;

    Value initial_registry_;
    Value registry_;
    Value::Items cards_;
    Value owned_;
    Value importance_;
    Value::Items results_;
    cards::DatasetPtr dataset_;
    std::shared_ptr<const cards::CollectionPresentation> presentation_;
    std::shared_ptr<const cards::CollectionPageModel> page_model_;
    Value summary_;
    cards::DatasetPtr filters_dataset_;
    std::int64_t dataset_serial_ = 0;
    bool standalone_ = false;
    bool query_when_shown_ = false;
    bool shown_ = false;
    std::int64_t render_revision_ = 0;
    std::set<std::string, std::less<>> arrived_art_;
    bool render_pending_ = false;
    bool closed_ = false;
    runtime::WriteLifecycle collection_writes_;
    bool read_attempted_ = false;
    bool reading_ = false;
    std::optional<cards::CollectionReadScope> read_token_;
};

}  // namespace lorvane::collection
