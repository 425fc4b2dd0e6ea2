#pragma once

// CatalogController: the state of the catalog book (its saved editions, the
// open edition and volume, the shown class and entry, the Global and local
// evidence and the Advisor's recipe) and everything the book decides: which
// vote calculation runs, the revision ledger with the fetch of a missing
// preceding edition, copying and shutdown. The attached CatalogView renders
// the models and forwards its intents here through the "catalog" command
// group. Background work runs only on the two channels: "catalog-votes"
// (priority 1, the window's buffer and scheduler) and "catalog-history"
// (priority 0, a buffer and scheduler of its own). GUI thread only; jobs take
// frozen values and the engines by shared pointer, never this object.
//
// CatalogLibrary is the book as one widget: a CatalogView whose construction
// builds the controller first, so a failing controller leaves no widget.

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "features/catalog/book/catalog_book_rules.h"
#include "ui/catalog/book/catalog_view.h"
#include "ui/catalog/catalog_page.h"

namespace lorvane::catalog {
class PreviousCatalogLoader;
struct PreviousEditionRequestData;
}

namespace lorvane::runtime {
class QueryStateStore;
}

namespace lorvane::ui {

class UiCommandGroup;

inline constexpr std::string_view CATALOG_HISTORY_SECTION = "catalog-history";
inline constexpr std::string_view CATALOG_VERSION_AUTHORITY = "Catalog inputs and gate require one version authority";
inline constexpr std::string_view CATALOG_BOOK_NEEDS_ART = "The catalog book needs a card art cache and a preview popup";

class CatalogController final : public QObject, public CatalogBookController {
    Q_OBJECT

public:
    // Checks the version authority, then registers the edition store.
    explicit CatalogController(CatalogPageOptions options, QObject* parent = nullptr);
    ~CatalogController() override;
    CatalogController(const CatalogController&) = delete;
    CatalogController& operator=(const CatalogController&) = delete;

    // Once: the view owns the controller from here.
    void attach(CatalogView& view);

    // CatalogBookController.
    void set_registry(const Value& registry) override;
    void reset() override;
    void set_global_snapshot(const Value& snapshot,
                             const std::optional<runtime::CalculationContext>& context) override;
    void set_local_evidence(const LocalEvidenceInputs& inputs) override;
    void set_recipe(const Value& result, ExactQuery exact_query) override;
    void set_deck_publication(const Value& payload) override;
    bool open_global_deck(const Value& request) override;
    void select_class(const std::string& class_key) override;
    void render_matchup() override;
    void open_latest_book(std::string_view volume) override;
    void close_calculations() override;
    [[nodiscard]] Value editions() const override;
    void set_editions(const Value& editions) override;
    [[nodiscard]] std::string global_rank() const override { return global_rank_; }
    void set_global_rank(const std::string& rank_key) override;
    [[nodiscard]] LatestCalculation* vote_calculation() const override { return votes_; }
    [[nodiscard]] engine::CatalogEditionStore& edition_store() const override;
    [[nodiscard]] std::string catalog_mode() const override { return mode_; }
    [[nodiscard]] std::string current_class() const override { return current_class_; }
    [[nodiscard]] Value selected() const override { return selected_; }
    [[nodiscard]] int edition_index() const override;

    void open_edition(std::size_t index);
    // Always true.
    bool set_catalog_mode(std::string_view volume);
    void select_archetype();
    void filter_opponents();
    void show_differences();
    void copy_code();
    void on_show();
    // The open edition's entries of the current volume.
    [[nodiscard]] Value catalog_entries() const;

    // State, for the owner and tests.
    [[nodiscard]] bool closed() const noexcept { return closed_; }
    [[nodiscard]] bool source_refresh_pending() const noexcept { return refresh_pending_; }
    [[nodiscard]] bool votes_render_pending() const noexcept { return votes_pending_; }
    [[nodiscard]] LatestCalculation* history_calculation() const noexcept { return history_; }
    [[nodiscard]] UiCommandGroup* commands() const noexcept { return commands_.get(); }
    [[nodiscard]] const std::shared_ptr<catalog::PreviousCatalogLoader>& previous_loader() const noexcept {
        return loader_;
    }
    [[nodiscard]] const std::shared_ptr<engine::CatalogQueryEngine>& query_engine() const noexcept {
        return query_engine_;
    }
    [[nodiscard]] const std::shared_ptr<engine::CatalogQueryEngine>& standalone_engine() const noexcept {
        return standalone_;
    }
    [[nodiscard]] const std::optional<Value>& global_snapshot() const noexcept { return global_snapshot_; }
    [[nodiscard]] const Value& local_evidence() const noexcept { return local_evidence_; }
    [[nodiscard]] const Value& published_catalog() const noexcept { return published_; }
    [[nodiscard]] const Value& variant_entries() const noexcept { return variant_entries_; }
    [[nodiscard]] const std::map<std::string, Value>& constellation_targets() const noexcept { return targets_; }
    [[nodiscard]] runtime::QueryStateStore& query_state() const noexcept { return *query_state_; }
    [[nodiscard]] const std::shared_ptr<EditionSlot>& edition_slot() const noexcept { return slot_; }

private:
    struct VoteTagState {
        catalog::VoteTag kind = catalog::VoteTag::recipe;
        std::size_t edition_index = 0;
    };

    [[nodiscard]] Value open_edition_value() const;
    [[nodiscard]] Value registry() const;
    [[nodiscard]] Value metadata() const;
    [[nodiscard]] std::map<std::string, std::int64_t> heroes() const;
    [[nodiscard]] Value opponents() const;
    [[nodiscard]] engine::CatalogVariantModel variant_model();
    void show_entry(const Value& entry);
    void choose_variant(int row);
    void choose_constellation(const std::string& class_key);
    void period_changed();
    void rank_changed();
    void refresh_variant_strip();
    void request_evidence();
    // The projection of the contexts for "catalog-votes" when it passes the
    // gate (which clears the source-refresh flag); otherwise fresh evidence
    // is asked for and nothing is returned.
    [[nodiscard]] std::optional<runtime::CalculationContext> projection(
        const std::vector<std::optional<runtime::CalculationContext>>& contexts, const Value& query);
    void vote_ready(const Value& value, const QString& error);
    void previous_ready(const Value& value, const QString& error);
    void set_note(std::string_view note);
    [[nodiscard]] std::string rank_caption() const;
    [[nodiscard]] std::string period_caption() const;
    [[nodiscard]] std::string period_key() const;
    [[nodiscard]] bool recipe_result_present() const;

    CatalogPageOptions options_;
    std::unique_ptr<runtime::QueryStateStore> own_query_state_;
    runtime::QueryStateStore* query_state_ = nullptr;
    std::shared_ptr<EditionSlot> slot_;
    std::shared_ptr<engine::CatalogEditionStore> store_;
    std::shared_ptr<catalog::PreviousCatalogLoader> loader_;
    std::shared_ptr<engine::CatalogQueryEngine> query_engine_;
    std::shared_ptr<engine::CatalogQueryEngine> standalone_;
    QPointer<CatalogView> view_;
    LatestCalculation* history_ = nullptr;
    LatestCalculation* votes_ = nullptr;
    std::unique_ptr<UiCommandGroup> commands_;

    std::string mode_{engine::ARCHETYPES_VOLUME};
    std::string current_class_{catalog::FALLBACK_CLASS};
    Value selected_;
    Value variant_entries_ = Value::list({});
    std::map<std::string, Value> targets_;
    std::optional<Value> global_snapshot_;
    std::string global_rank_ = "diamond_legend_1001_plus";
    Value local_evidence_ = Value::map({});
    Value published_ = Value::map({});

    Value matrix_;
    Value default_vote_;
    Value mirror_vote_;
    Value exact_estimator_;
    std::optional<std::int64_t> ticket_;
    ExactQuery exact_query_;
    std::optional<runtime::CalculationContext> global_context_;
    std::optional<runtime::CalculationContext> evidence_context_;
    std::optional<runtime::CalculationContext> recipe_context_;
    std::optional<VoteTagState> tag_;

    // The preceding edition fetched for an open edition that is the last one
    // the store can keep: held here (by the open edition's identity) and
    // compared without being saved, so it is fetched only once.
    std::optional<std::pair<Value, Value>> held_previous_;
    // The request of the last predecessor fetch, which a failed job answers.
    std::shared_ptr<const catalog::PreviousEditionRequestData> previous_request_;

    bool closed_ = false;
    bool votes_pending_ = false;
    bool refresh_pending_ = false;
};

class CatalogLibrary : public CatalogView {
    Q_OBJECT

public:
    explicit CatalogLibrary(CatalogPageOptions options, QWidget* parent = nullptr);

    [[nodiscard]] CatalogController& book() const noexcept { return *book_; }

private:
    CatalogLibrary(std::unique_ptr<CatalogController> controller, const CatalogPageOptions& options, QWidget* parent);

    CatalogController* book_ = nullptr;
};

// The book's view with a new controller attached (what create_catalog_page
// builds without `global_decks`).
[[nodiscard]] CatalogView* create_catalog_book(CatalogPageOptions options, QWidget* parent = nullptr);

}  // namespace lorvane::ui
