#pragma once

// The publication inspector: a read-only page over the published statistics
// and classifier of the active card universe. It lists the published
// archetypes; for the chosen one it shows the classifier leader and the
// current published decks with their cards, a deck-code copy and the track
// pin; for the chosen leader or deck, the recorded matchups of one
// publication window and rank cohort. The page only commits what it is
// handed into its publication state and builds models; loads are the
// window's business. GUI thread only.

#include <QFrame>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/catalog/published/published_meta_model.h"
#include "ui/core/value_metatype.h"
#include "ui/shell/published_meta_inspector.h"

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTableWidget;
class QVBoxLayout;

namespace lorvane::account {
class PublishedArtifactStateStore;
}

namespace lorvane::cards {
class HearthstoneJsonCache;
class MetadataCatalogRepository;
}  // namespace lorvane::cards

namespace lorvane::ui {

class CanvasSelect;
class CardDataSignals;
class CardPreview;
class ClassIconLabel;
class DeckStripWidget;
class TrackDeckButton;

inline constexpr const char* PUBLISHED_INITIAL_STATUS =
    "Open this page and refresh to inspect the current R2 stats publication.";
inline constexpr const char* PUBLISHED_LOAD_FAILED = "Could not load public publication: ";
inline constexpr const char* PUBLISHED_REFRESH_TEXT = "Refresh publication";
inline constexpr const char* PUBLISHED_LOADING_TEXT = "Loading\u2026";
inline constexpr const char* PUBLISHED_WINDOW_HELP_TITLE = "Published statistics window";
inline constexpr const char* PUBLISHED_WINDOW_HELP =
    "Selects the published time window used to display deck statistics. This does not change your Advisor "
    "settings.";
inline constexpr const char* PUBLISHED_RANK_HELP_TITLE = "Published statistics rank";
inline constexpr const char* PUBLISHED_RANK_HELP = "Selects the published rank bucket used to display deck statistics.";
inline constexpr const char* PUBLISHED_COPY_TOOLTIP = "Copy Hearthstone deck code";
// How many recently shown archetypes keep their deck rows for a return.
inline constexpr std::size_t PUBLISHED_KEPT_COLUMNS = 6;

// What every row of the page draws with: the card-art cache and its carrier
// (both outlive the page) and the shared card preview (may be null).
struct PublishedArt {
    cards::HearthstoneJsonCache* cache = nullptr;
    CardDataSignals* signals = nullptr;
    CardPreview* preview = nullptr;
};

// One archetype of the list: class icon, name and caption.
class ArchetypeListRow : public QWidget {
    Q_OBJECT

public:
    ArchetypeListRow(const Value& archetype, cards::HearthstoneJsonCache* art_cache, QWidget* parent = nullptr);

    [[nodiscard]] const Value& archetype() const noexcept { return archetype_; }
    [[nodiscard]] QLabel* name_label() const noexcept { return name_; }
    [[nodiscard]] QLabel* caption_label() const noexcept { return caption_; }

private:
    Value archetype_;
    QLabel* name_ = nullptr;
    QLabel* caption_ = nullptr;
};

// One leader or member list: badge, class icon, title and summary, card
// strip, copy button and track pin. Selection and hover come from the
// page's style sheet through the "selected" property.
class PublishedDeckRow : public QFrame {
    Q_OBJECT

public:
    PublishedDeckRow(Value item, int position, bool leader, const PublishedArt& art, QWidget* parent = nullptr);

    [[nodiscard]] const Value& item() const noexcept { return item_; }
    [[nodiscard]] int position() const noexcept { return position_; }
    [[nodiscard]] bool leader() const noexcept { return leader_; }
    [[nodiscard]] bool selected() const noexcept { return selected_; }
    void set_selected(bool selected);
    void set_summary(const QString& summary);
    // Back to the summary and pin the row was made with, as when it is shown
    // again after another archetype.
    void restore();

    [[nodiscard]] QLabel* badge_label() const noexcept { return badge_; }
    [[nodiscard]] QLabel* title_label() const noexcept { return title_; }
    [[nodiscard]] QLabel* summary_label() const noexcept { return summary_; }
    [[nodiscard]] DeckStripWidget* strip() const noexcept { return strip_; }
    [[nodiscard]] QLabel* no_cards_label() const noexcept { return no_cards_; }
    [[nodiscard]] QPushButton* copy_button() const noexcept { return copy_; }
    [[nodiscard]] TrackDeckButton* track_button() const noexcept { return track_; }

    // Puts the deck's clipboard text on the clipboard and emits copied.
    void copy();

Q_SIGNALS:
    void clicked(lorvane::Value item);
    void copied(QString code);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Return, Enter and Space choose the row, as a press does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Value item_;
    int position_;
    bool leader_;
    bool selected_ = false;
    QString made_summary_;
    QLabel* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    DeckStripWidget* strip_ = nullptr;
    QLabel* no_cards_ = nullptr;
    QPushButton* copy_ = nullptr;
    TrackDeckButton* track_ = nullptr;
};

class PublishedMetaView : public PublishedMetaInspector {
    Q_OBJECT

public:
    using Binding = std::function<void(const Value&, const Value&)>;
    using RegistryBinding = std::function<void(const Value&)>;

    // Uses the given publication state (else one of its own) and metadata
    // catalog (else a new one over the root); nothing is committed or read
    // here.
    PublishedMetaView(std::filesystem::path root, PublishedArt art, account::PublishedArtifactStateStore* state,
                      std::shared_ptr<cards::MetadataCatalogRepository> catalog, QWidget* parent = nullptr);
    ~PublishedMetaView() override;

    // The inspector as the window sees it.
    [[nodiscard]] bool loaded() const override { return loaded_; }
    [[nodiscard]] bool holds_statistics() const override;
    void set_loading(bool loading = true) override;
    void show_error(const QString& text) override { set_error(text); }
    // Through the controller's binding when one is attached.
    void set_registry(const Value& registry) override;
    void set_publication(const Value& stats, const Value& classifier) override;

    void set_error(const QString& message);
    void set_model(catalog::PublishedMetaModel model);
    void set_loaded(bool loaded) noexcept { loaded_ = loaded; }
    void bind(Binding publication, RegistryBinding registry);
    // The shared card preview, once the window has made it.
    void set_card_preview(CardPreview* preview) noexcept { art_.preview = preview; }

    [[nodiscard]] account::PublishedArtifactStateStore& publication_state() const noexcept { return *state_; }
    [[nodiscard]] const std::shared_ptr<cards::MetadataCatalogRepository>& metadata_catalog() const noexcept {
        return catalog_;
    }
    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    [[nodiscard]] Value registry() const;
    [[nodiscard]] Value stats() const;
    [[nodiscard]] Value classifier() const;
    // The deck view's display metadata and the heroes of the catalog's snapshot.
    [[nodiscard]] Value metadata() const;
    [[nodiscard]] Value heroes_by_class() const;
    [[nodiscard]] bool loading() const noexcept { return loading_; }
    [[nodiscard]] const catalog::PublishedMetaModel& model() const noexcept { return model_; }
    [[nodiscard]] const std::optional<Value>& last_identity() const noexcept { return last_identity_; }
    void remember_identity(Value identity) { last_identity_ = std::move(identity); }
    // Empties the deck visual cache.
    void clear_visual_cache();
    [[nodiscard]] std::size_t visual_cache_size() const noexcept { return visuals_.size(); }
    // How many models have been shown.
    [[nodiscard]] int models_shown() const noexcept { return models_shown_; }

    [[nodiscard]] QLabel* status_label() const noexcept { return status_; }
    [[nodiscard]] QLabel* artifact_label() const noexcept { return artifact_; }
    [[nodiscard]] QPushButton* refresh_button() const noexcept { return refresh_; }
    [[nodiscard]] QPushButton* sync_button() const noexcept { return sync_; }
    [[nodiscard]] CanvasSelect* window_select() const noexcept { return window_select_; }
    [[nodiscard]] CanvasSelect* rank_select() const noexcept { return rank_select_; }
    [[nodiscard]] QSplitter* splitter() const noexcept { return splitter_; }
    [[nodiscard]] QListWidget* archetype_list() const noexcept { return list_; }
    [[nodiscard]] QLabel* archetype_title() const noexcept { return title_; }
    [[nodiscard]] QLabel* archetype_subtitle() const noexcept { return subtitle_; }
    [[nodiscard]] QScrollArea* deck_scroll() const noexcept { return scroll_; }
    [[nodiscard]] QWidget* deck_column() const noexcept { return column_; }
    [[nodiscard]] QLabel* detail_title() const noexcept { return detail_title_; }
    [[nodiscard]] QLabel* detail_meta() const noexcept { return detail_meta_; }
    [[nodiscard]] QTableWidget* matchup_table() const noexcept { return table_; }
    [[nodiscard]] const std::vector<PublishedDeckRow*>& deck_rows() const noexcept { return rows_; }
    [[nodiscard]] const Value& selected_item() const noexcept { return selected_; }

    // Shows the archetype of that list row (the list's current-row step).
    void choose_archetype(int row);
    // The model of that list row's archetype, its lists' visuals taken
    // through the visual cache; nothing for a row out of range.
    [[nodiscard]] std::optional<catalog::PublishedArchetypeModel> archetype_model(int row);
    // Makes the item the selection and refreshes the statistics view.
    void select_item(const Value& item);

private:
    // The widgets of one archetype's deck column (headings and rows, in
    // column order) with what they were made from. A few recent columns are
    // kept hidden while another archetype is shown, so that choosing one
    // again shows its rows instead of making them anew; they go with the
    // visuals they draw.
    struct KeptColumn {
        std::int64_t archetype = 0;
        std::string title;
        std::string leader_heading;
        std::string member_heading;
        std::string empty_cold_note;
        Value leader;
        std::vector<Value> decks;
        std::vector<QWidget*> widgets;
        std::vector<PublishedDeckRow*> rows;
    };

    void build();
    void clear_deck_column();
    [[nodiscard]] KeptColumn make_column(std::int64_t archetype, const catalog::PublishedArchetypeModel& shown);
    void drop_kept_columns();
    void refresh_stats();
    [[nodiscard]] Value visual(const std::string& mask, const std::string& card_class);
    [[nodiscard]] std::string window_key() const;
    [[nodiscard]] std::string rank_key() const;
    [[nodiscard]] std::string rank_text() const;

    std::filesystem::path root_;
    PublishedArt art_;
    std::unique_ptr<account::PublishedArtifactStateStore> own_state_;
    account::PublishedArtifactStateStore* state_ = nullptr;
    std::shared_ptr<cards::MetadataCatalogRepository> catalog_;
    Binding publication_binding_;
    RegistryBinding registry_binding_;

    catalog::PublishedMetaModel model_;
    std::vector<PublishedDeckRow*> rows_;
    Value selected_;
    std::optional<Value> last_identity_;
    bool loaded_ = false;
    bool loading_ = false;
    int models_shown_ = 0;
    std::map<std::pair<std::string, std::string>, Value> visuals_;
    std::optional<std::int64_t> visuals_revision_;
    // Most recently shown first; while showing_kept_, the front is the
    // column in the layout.
    std::list<KeptColumn> kept_columns_;
    bool showing_kept_ = false;

    QLabel* status_ = nullptr;
    QLabel* artifact_ = nullptr;
    QPushButton* sync_ = nullptr;
    QPushButton* refresh_ = nullptr;
    CanvasSelect* window_select_ = nullptr;
    CanvasSelect* rank_select_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* column_layout_ = nullptr;
    QLabel* detail_title_ = nullptr;
    QLabel* detail_meta_ = nullptr;
    QTableWidget* table_ = nullptr;
};

// The consume step of a publication: runs with the committed statistics and
// classifier.
using PublicationConsumer = std::function<void(const Value& stats, const Value& classifier)>;

// Commits the statistics and classifier (empty maps for nothing) into the
// view's publication state, marks the view loaded and, when the committed
// publication's identity differs from the last consumed one, runs the consume
// step and remembers the identity; the loading state ends in every case. The
// consume step's error passes on to the caller.
void apply_publication(PublishedMetaView& view, const Value& stats, const Value& classifier,
                       const PublicationConsumer& consume);

// Binds the view's publication to publish and its registry to registry.
class PublishedMetaController : public QObject {
    Q_OBJECT

public:
    explicit PublishedMetaController(PublishedMetaView& view);

    // Builds the model of the committed statistics and the view's registry.
    void publish(const Value& stats, const Value& classifier);
    // Commits the registry (empty for nothing), reloads the metadata catalog
    // and empties the visual cache.
    void registry(const Value& registry);

private:
    PublishedMetaView& view_;
};

// The window's inspector: the view over the given state (else a new one) and
// catalog (else a new one over the root), the registry committed (empty when
// none), the catalog reloaded and a controller attached.
[[nodiscard]] PublishedMetaView* create_published_meta(const std::filesystem::path& root, PublishedArt art,
                                                       const Value& registry, QWidget* parent,
                                                       account::PublishedArtifactStateStore* state = nullptr,
                                                       std::shared_ptr<cards::MetadataCatalogRepository> catalog = {});

// The same inspector standing alone, with its own state and catalog when none
// are given; it can replace the catalog's deck view and heroes.
class PublishedMetaPage : public PublishedMetaView {
    Q_OBJECT

public:
    PublishedMetaPage(const std::filesystem::path& root, PublishedArt art, const Value& registry,
                      QWidget* parent = nullptr, account::PublishedArtifactStateStore* state = nullptr,
                      std::shared_ptr<cards::MetadataCatalogRepository> catalog = {});

    // Card id → display row: replaces the deck view of the metadata store.
    void set_metadata(const Value& cards);
    // Class key → hero dbf id.
    void set_heroes_by_class(const Value& heroes);
};

}  // namespace lorvane::ui
