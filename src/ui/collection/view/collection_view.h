/*
 * Ties one Qt widget to the port a controller drives it through. Construction can come in two
 * steps: a view made with build set to false has no controls until build_widgets() runs, so that
 * call goes before anything that touches a control. Data comes in through the set_ and render_
 * operations, while the const getters let the caller read the controls back. The current page, the
 * page size, the art flag and the gallery key are plain stored values shared by both sides, and
 * their inline setters do nothing beyond storing.
 */
#pragma once

// CollectionView: the Cards page widget. It holds the page's controls,
// applies the models the controller hands it (filter options, one page of
// tiles, the inspector, the summary, the sync line), turns every user action
// into an intent signal and resolves card art for the tiles and the preview.
// It decides nothing about the collection: the attached CollectionController
// owns all state. GUI thread only.

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/collection/collection_ports.h"

// Forward declarations are enough here because the header holds these types only by pointer.
// QPixmap is different: header_icons stores it by value, so its real header is included above.
class QButtonGroup;
class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTextBrowser;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::collection {
class CollectionController;
}

namespace lorvane::runtime {
class WriteLifecycle;
}

namespace lorvane::ui {

class AtlasBook;
class CardArtwork;
class CardPopularityPanel;
class CollectionAction;
class CollectionHeroFrame;
class CollectionSelect;
class FilterTokens;
class GalleryFrame;
// Held through a unique_ptr below, so each source file that destroys the pointer or calls into the
// cache needs the full type.
class ImagePixmapCache;
class InspectorFrame;
class VaultFilterPanel;
class VaultGallery;

// Only the starting value of page_size_. set_page_size() can replace it, so code that needs the
// size in force should ask page_size().
inline constexpr std::int64_t COLLECTION_VIEW_PAGE_SIZE = 40;
inline constexpr int COLLECTION_PIXMAP_ENTRIES = 192;
// This is 48 × 1024 × 1024. A 256 by 358 picture at four bytes a pixel takes 366,592 bytes, so
// about 137 of them reach this figure, well before the 192 entries above. Which of the two limits
// is met first therefore depends on the picture size.
inline constexpr std::int64_t COLLECTION_PIXMAP_BYTES = 50331648;
// The placeholder painter in gallery_frames.cpp writes 256 and 358 as its own literals and does
// not read these constants, so a change of size has to be made in both places.
inline constexpr int PLACEHOLDER_WIDTH = 256;
inline constexpr int PLACEHOLDER_HEIGHT = 358;
// Ends with a colon and a space, so the reason can be appended directly.
inline constexpr const char* ART_UNAVAILABLE_PREFIX = "Artwork unavailable: ";

// QWidget must stay the first base: moc expects the QObject-derived class at the head of the list.
// The port comes second and adds only the interface the controller sees.
class CollectionView : public QWidget, public collection::CollectionPagePort {
    Q_OBJECT

public:
    // With `build` the widgets are made at once; the page factory builds
    // them when the controller attaches.
    explicit CollectionView(cards::HearthstoneJsonCache* cache, QWidget* parent = nullptr, bool build = true);
    // Defined out of line because ImagePixmapCache is incomplete here and the unique_ptr needs its
    // full type to delete it. A destructor defaulted in this header would not compile for users
    // that lack that type.
    ~CollectionView() override;
    CollectionView(const CollectionView&) = delete;
    CollectionView& operator=(const CollectionView&) = delete;

    // Makes the widgets, the atlas arrangement and the first chip row; once.
    void _setup_ui();
    // While this is false the control pointers below still hold their null initialisers, so check
    // it before reaching into them from outside.
    [[nodiscard]] bool built() const noexcept { return built_; }

    // The controller whose handlers the intent operations call; null before attach.
    void attach_controller(collection::CollectionController* controller) noexcept { controller_ = controller; }
    [[nodiscard]] collection::CollectionController* controller() const noexcept { return controller_; }
    // Swaps the pointer only. Tiles already drawn and pixmaps already held stay as they are, and
    // the earlier cache is not deleted.
    void set_cache(cards::HearthstoneJsonCache* art_cache) noexcept { cache = art_cache; }

    // Intent operations: the controller's handler once attached, else the signal.
    void apply_filters();
    void render_page();
    void change_page(int delta);
    // The two parameters match the currentItemChanged signal of QListWidget, which passes a null
    // current item when the selection goes away. The default lets other callers name just the new
    // item.
    void show_details(QListWidgetItem* current, QListWidgetItem* previous = nullptr);
    void reset_filters();
    void refresh_account();
    void activate_art_loading();
    void refresh_selected_art();
    void _show_tier3_cards();
    void _show_crafting_reserve();

    // What the controller calls.
    void build_widgets() override { _setup_ui(); }
    void set_filter_model(const cards::FilterOptions& options) override;
    // The model is shared and const: the view can keep it alive as long as it needs, but cannot
    // change what other holders see.
    void set_page_model(std::shared_ptr<const cards::CollectionPageModel> model, const Value& key) override;
    void set_inspector_model(cards::CardModelPtr prepared) override;
    void set_summary_model(std::shared_ptr<const cards::CollectionSummaryModel> model) override;
    void set_sync_model(const std::string& text, const std::string& tooltip) override;
    void set_refresh_placeholder(const std::string& card_id) override;
    void render_art_ready(const std::string& card_id, const std::string& path, bool current_exists) override;
    void render_art_failed(const std::string& card_id, const std::string& error) override;
    void fit_gallery() override { _fit_gallery(); }
    void sync_class_bookmarks() override { _sync_class_bookmarks(); }
    void sync_filter_chips() override;
    void collection_changed() override;
    // Puts the key back to the default Value it had before any page was applied. The tiles
    // themselves are not touched.
    void clear_render_key() override { _gallery_key = Value(); }
    void clear_pixmap_cache() override;

    [[nodiscard]] std::string search_text() const override;
    [[nodiscard]] std::vector<cards::FilterControl> filters_controls() const;
    // The port's name for the same list, so a change to filters_controls() also changes what the
    // controller reads.
    [[nodiscard]] std::vector<cards::FilterControl> filters() const override { return filters_controls(); }
    [[nodiscard]] std::optional<std::string> ownership() const override;
    void set_ownership(const std::string& value) override;
    [[nodiscard]] std::optional<std::string> card_format() const override;
    [[nodiscard]] std::optional<std::string> format_text() const override;
    [[nodiscard]] std::string importance() const override;
    [[nodiscard]] std::optional<std::string> sorting() const override;
    // Tells whether the control exists, not whether anything is chosen in it. It is false until
    // the widgets are made.
    [[nodiscard]] bool has_popularity() const override { return popularity_filter != nullptr; }
    [[nodiscard]] std::optional<std::int64_t> popularity() const override;
    [[nodiscard]] std::int64_t current_page() const override { return page; }
    // Stores the number without a range check and without redrawing, so the caller must pass a
    // page that exists and apply its model separately.
    void set_current_page(std::int64_t value) override { page = value; }
    [[nodiscard]] std::int64_t page_size() const override { return page_size_; }
    // Qt counts a widget as visible only when its ancestors are shown too, so this is false on a
    // hidden tab even if the page itself was never hidden. A window that is merely covered by
    // another still counts as visible.
    [[nodiscard]] bool visible() const override { return isVisible(); }
    [[nodiscard]] bool art_loading() const override { return _art_loading_enabled; }
    // Sets the flag and nothing more. Artwork is not requested from here, and turning the flag off
    // does not recall requests already made.
    void set_art_loading(bool on) override { _art_loading_enabled = on; }
    [[nodiscard]] std::optional<std::string> gallery_current_card() const override;
    void set_controls(const collection::CollectionControlSettings& settings) override;
    void stop_debounce() override;
    void set_summary_text(const std::string& text) override;
    void set_account_status(const std::string& text, const std::string& tooltip) override;
    void set_account_status_tooltip(const std::string& tooltip) override;
    void set_refresh_account_button(const std::string& caption, bool enabled) override;
    // Stored for later use; no control changes when this is called. The same holds for the motion
    // flag below.
    void set_initial_owned(bool owned) override { _initial_owned = owned; }
    void set_initial_motion(bool motion) override { _initial_motion = motion; }

    // Layout, art and the page's own handlers.
    void _fit_gallery();
    void _sync_class_bookmarks();
    // Same work as render_art_ready(), with current_exists defaulting to true for callers that
    // have just an id and a path.
    void _render_art_ready(const std::string& card_id, const std::string& path, bool current_exists = true) {
        render_art_ready(card_id, path, current_exists);
    }
    void _render_art_failed(const std::string& card_id, const std::string& error) {
        render_art_failed(card_id, error);
    }
    [[nodiscard]] QPixmap _pixmap_for(const Value& card, bool request);
    [[nodiscard]] QPixmap _placeholder(const Value& card);
    void _select_class(const std::optional<std::string>& key);
    void _select_collection_mode(const std::string& mode);
    void _open_card_details();
    void _step_selected_card(int delta);
    void toggle_advanced_filters(bool visible);
    void _filters_dismissed();
    void _clear_collection_filters();
    void _set_motion(bool enabled, bool persist = true);
    [[nodiscard]] static std::string _rarity(const Value& card);

    // The filter control of a key (null for another key).
    [[nodiscard]] CollectionSelect* filter(const std::string& key) const;
    // The tile of a card on the shown page, or null.
    [[nodiscard]] QListWidgetItem* item_of(const std::string& card_id) const;
    // Dereferences the pointer without a test, so the cache must exist by then. The method is
    // const, yet the cache it returns can be changed through the reference.
    [[nodiscard]] ImagePixmapCache& pixmap_cache() const { return *pixmap_cache_; }
    // The current page number is left alone, so the caller has to bring it back into range. With
    // 100 cards, 40 a page gives three pages but 100 a page gives one, and a page number kept
    // across the change may no longer exist.
    void set_page_size(std::int64_t size) noexcept { page_size_ = size; }

    // The window's reads of the page, through the attached controller.
    // The owned-collection snapshot (null without a controller).
    [[nodiscard]] Value account_snapshot() const;
    // The page's card universe registry (an empty map without a controller).
    [[nodiscard]] Value registry() const;
    // The dust of the spare cards, keeping the given ones ("combined").
    [[nodiscard]] std::int64_t crafting_reserves(const std::set<std::string>& protected_ids) const;
    // Closes the controller's calculations, writes and card-data cache; once only.
    void close_calculations();
    [[nodiscard]] bool calculations_closed() const;
    // The collection read's write lifecycle; a StateError without a controller.
    [[nodiscard]] runtime::WriteLifecycle& collection_writes() const;

Q_SIGNALS:
    void collectionChanged();
    void queryRequested();
    void pageRequested();
    void navigationRequested(int delta);
    // The signals carry QString, int and bool, which Qt's meta-object system already knows, so
    // they also work over queued connections without registering a type. Ids kept as std::string
    // are converted before emitting.
    void detailsRequested(QString card_id);
    void resetRequested();
    void accountRefreshRequested();
    void activateRequested();
    void artRefreshRequested();
    void reserveRequested(QString ownership, QString grade);
    void motionPersistRequested(bool enabled);
    void shown();
    void closeRequested();

protected:
    // Qt calls this only for objects on which the view was installed as a filter. Returning true
    // swallows the event, so the watched widget never sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public:
    // The card-art port (art_path and request_art); may be null.
    cards::HearthstoneJsonCache* cache = nullptr;
    bool _initial_owned = false;
    bool _initial_motion = true;
    std::int64_t page = 0;
    Value _gallery_key;
    // Borrowed pointers. A QListWidget deletes its items when it is cleared, so these entries must
    // be dropped or rebuilt together with the tiles. The transparent comparator allows lookups by
    // string_view without building a string.
    std::map<std::string, QListWidgetItem*, std::less<>> _items_by_id;
    std::set<std::string, std::less<>> _arrived_art_files;
    bool _art_loading_enabled = false;
    bool _presentation_closed = false;
    // The painted frames do not read this flag: GalleryFrame looks at its own atlasSurface
    // property and InspectorFrame at atlasLeaf. Both properties have to agree with the flag, or
    // the plain frames are painted under the atlas.
    bool atlas_mode = false;

    // Widgets (made by build_collection_gallery, placed by apply_atlas_layout).
    GalleryFrame* album = nullptr;
    CollectionHeroFrame* hero = nullptr;
    QLabel* hero_title = nullptr;
    QLabel* hero_subtitle = nullptr;
    QLabel* hero_eyebrow = nullptr;
    QLabel* privacy_badge = nullptr;
    QWidget* metric_dashboard = nullptr;
    std::map<std::string, QLabel*, std::less<>> metric_values;
    std::map<std::string, QFrame*, std::less<>> metric_tiles;
    QFrame* _tier_metric = nullptr;
    std::map<std::string, QPushButton*, std::less<>> mode_buttons;
    QButtonGroup* mode_group = nullptr;
    QLineEdit* search = nullptr;
    // A vector keeps the boxes in the order they were added, where a map would sort them by key.
    // Keys are not forced to be unique, so whoever fills it must add each one once.
    std::vector<std::pair<std::string, CollectionSelect*>> filters_boxes;
    CollectionSelect* format_filter = nullptr;
    CollectionSelect* ownership_filter = nullptr;
    CollectionSelect* importance_filter = nullptr;
    CollectionSelect* popularity_filter = nullptr;
    CollectionSelect* sort = nullptr;
    CollectionAction* advanced_toggle = nullptr;
    VaultFilterPanel* advanced_filters = nullptr;
    QWidget* filter_panel = nullptr;
    QWidget* chips_widget = nullptr;
    QHBoxLayout* chips_layout = nullptr;
    QScrollArea* chips_scroll = nullptr;
    QLabel* matching_label = nullptr;
    QPushButton* motion_toggle = nullptr;
    QPushButton* reset = nullptr;
    CollectionAction* refresh_account_button = nullptr;
    CollectionAction* tier3_dust_button = nullptr;
    QWidget* class_rail = nullptr;
    // The key is optional, so a bookmark without a key stays distinct from one whose key is an
    // empty string.
    std::vector<std::pair<std::optional<std::string>, QPushButton*>> class_bookmarks;
    QButtonGroup* class_group = nullptr;
    VaultGallery* gallery = nullptr;
    QLabel* summary = nullptr;
    QLabel* page_label = nullptr;
    QLabel* capacity_label = nullptr;
    CollectionAction* previous = nullptr;
    CollectionAction* next = nullptr;
    InspectorFrame* inspector_panel = nullptr;
    QLabel* inspector_position = nullptr;
    QPushButton* inspector_previous = nullptr;
    QPushButton* inspector_next = nullptr;
    QToolButton* art_refresh_button = nullptr;
    CardArtwork* preview = nullptr;
    QLabel* inspector_title = nullptr;
    QLabel* inspector_meta = nullptr;
    QLabel* inspector_flavor = nullptr;
    std::map<std::string, QLabel*, std::less<>> copy_metrics;
    QLabel* inspector_importance = nullptr;
    CardPopularityPanel* inspector_popularity = nullptr;
    QTextBrowser* details = nullptr;
    QScrollArea* inspector_scroll = nullptr;
    QTimer* debounce = nullptr;
    QTimer* _gallery_layout_timer = nullptr;
    QLabel* account_status = nullptr;
    QProgressBar* collection_progress = nullptr;
    QLabel* collection_progress_label = nullptr;
    QLabel* filtered_dust = nullptr;
    QLabel* inspector_class_icon = nullptr;
    QLabel* inspector_quality = nullptr;
    std::map<std::string, QLabel*, std::less<>> inspector_metrics;
    CollectionAction* details_button = nullptr;
    QDialog* sidebar = nullptr;
    std::map<std::string, QPixmap, std::less<>> header_icons;

    // Set by the atlas arrangement.
    std::vector<FilterTokens*> atlas_tokens;
    // These pointers stay null in the plain arrangement, so code shared by both arrangements must
    // test them first.
    QFrame* atlas_filter_rail = nullptr;
    AtlasBook* atlas_book = nullptr;
    QVBoxLayout* atlas_left_layout = nullptr;
    QLabel* atlas_lock = nullptr;
    QWidget* atlas_right = nullptr;
    QLabel* atlas_sync_status = nullptr;

private:
    void set_current_inspector_art(const QPixmap& art, bool trim);
    void update_position();
    void show_empty_inspector();

    // Borrowed, and not cleared by itself when the controller is destroyed. If the view can
    // outlive the controller, attach_controller(nullptr) has to come first.
    collection::CollectionController* controller_ = nullptr;
    // The one object here with explicit ownership; it is destroyed with the view.
    std::unique_ptr<ImagePixmapCache> pixmap_cache_;
    std::int64_t page_size_ = COLLECTION_VIEW_PAGE_SIZE;
    bool built_ = false;
};

}  // namespace lorvane::ui
