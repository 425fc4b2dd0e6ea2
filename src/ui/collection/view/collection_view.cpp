/*
 * Shows prepared collection models in the Cards page's widgets and passes user actions on, either
 * straight to a controller or, when there is none, as signals. The set_*_model methods write
 * ready-made texts and values; gallery tiles carry their card's data in item roles, and
 * _items_by_id leads back to a tile when its art arrives later. Pictures go through a bounded
 * pixmap cache, with a painted placeholder standing in for missing art. The layout code derives
 * cell size and page capacity from the viewport and asks for the page again when the capacity
 * changes. Code that rewrites several controls blocks their signals first, so a bulk change does
 * not set off a query per control.
 */
#include "ui/collection/view/collection_view.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "base/error.h"
#include "cards/collection/collection_view_models.h"
#include "cards/metadata/card_collection.h"
#include "features/collection/collection_controller.h"
#include "features/collection/gallery_geometry.h"
#include "features/collection/tile_texts.h"
#include "ui/collection/atlas/atlas_widgets.h"
#include "ui/collection/controls/collection_controls.h"
#include "ui/collection/tiles/card_art_trim.h"
#include "ui/collection/usage/popularity_panels.h"
#include "ui/collection/view/collection_gallery.h"
#include "ui/collection/view/gallery_frames.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/vault/card_artwork.h"
#include "ui/widgets/vault/vault_button.h"
#include "ui/widgets/vault/vault_gallery.h"
#include "ui/widgets/vault/vault_surface.h"
#include "ui/widgets/vault/vault_tooltip.h"

namespace lorvane::ui {
namespace {

// Gives an empty string for a non-map, a missing key or a non-string value, so callers can write
// the result straight to a label and thereby clear it.
QString view_text(const Value& map, std::string_view key) {
    if (!map.is_map()) return {};
    const Value* found = map.find(key);
    return found != nullptr && found->is_string() ? QString::fromStdString(found->as_string()) : QString();
}

// Tests presence only. A key that holds a non-string still counts as present, and view_text then
// yields an empty text for it.
bool view_has(const Value& map, std::string_view key) { return map.is_map() && map.find(key) != nullptr; }

// An empty result means the card has no usable id; _pixmap_for then skips the art lookup and goes
// straight to the placeholder.
std::string view_card_id(const Value& card) {
    const Value* id = card.is_map() ? card.find("id") : nullptr;
    return id != nullptr && id->is_string() ? id->as_string() : std::string();
}

// A value that is not offered falls back to the first row, and an empty box gets -1, Qt's index
// for no selection.
void select_value(CollectionSelect* box, const Value& value) {
    if (box == nullptr) return;
    const int row = combo_row_of(*box, value);
    box->setCurrentIndex(row >= 0 ? row : (box->count() > 0 ? 0 : -1));
}

// No selection and a selected row whose value is not a string, such as null, both give nullopt;
// callers cannot tell the two apart.
std::optional<std::string> text_value(const CollectionSelect* box) {
    if (box == nullptr || box->currentIndex() < 0) return std::nullopt;
    const Value value = combo_value(*box, box->currentIndex());
    if (!value.is_string()) return std::nullopt;
    return value.as_string();
}

}  // namespace

// With build false no widgets are made here and their pointers stay as the class initialises them,
// until _setup_ui is called.
CollectionView::CollectionView(cards::HearthstoneJsonCache* art_cache, QWidget* parent, bool build)
    : QWidget(parent), cache(art_cache),
      pixmap_cache_(std::make_unique<ImagePixmapCache>(COLLECTION_PIXMAP_ENTRIES, COLLECTION_PIXMAP_BYTES)) {
    setAccessibleName(QStringLiteral("Cards"));
    if (build) _setup_ui();
}

CollectionView::~CollectionView() {
    // The controller's host goes first, while the page is still whole; no
    // intent leaves the page while its children go.
    delete findChild<QObject*>(QStringLiteral("collectionControllerHost"), Qt::FindDirectChildrenOnly);
    blockSignals(true);
    // Blocking the page does not silence its children. QWidget's destructor deletes them after
    // this class's own members are gone, so a selection change sent by the dying gallery would
    // reach a half-destroyed page.
    if (gallery != nullptr) gallery->blockSignals(true);
    if (advanced_filters != nullptr) advanced_filters->hide();
}

void CollectionView::_setup_ui() {
    if (built_) return;
    // Set before the build starts, so a nested or repeated call returns at once instead of making
    // the widgets twice.
    built_ = true;
    build_collection_gallery(*this);
    // Must follow the build, because the chips are derived from the controls it creates.
    lorvane::ui::sync_filter_chips(*this);
}

CollectionSelect* CollectionView::filter(const std::string& key) const {
    // filters_boxes is a sequence of key and box pairs, searched in order; an unknown key gives
    // nullptr, which callers have to check.
    for (const auto& [name, box] : filters_boxes) {
        if (name == key) return box;
    }
    return nullptr;
}

QListWidgetItem* CollectionView::item_of(const std::string& card_id) const {
    // The gallery owns these items. The pointers hold only until its next clear(), which is why
    // set_page_model empties the map at the same time.
    const auto found = _items_by_id.find(card_id);
    return found == _items_by_id.end() ? nullptr : found->second;
}

// --- intents -----------------------------------------------------------------

void CollectionView::apply_filters() {
    // The pattern for the intents below: with a controller the call is direct and has run by the
    // time the method returns; without one the same wish leaves as a signal for whoever is
    // connected.
    if (controller_ != nullptr) {
        controller_->apply_filters();
    } else {
        Q_EMIT queryRequested();
    }
}

void CollectionView::render_page() {
    if (controller_ != nullptr) {
        controller_->render_page();
    } else {
        Q_EMIT pageRequested();
    }
}

void CollectionView::change_page(int delta) {
    if (controller_ != nullptr) {
        controller_->change_page(delta);
    } else {
        Q_EMIT navigationRequested(delta);
    }
}

void CollectionView::show_details(QListWidgetItem* current, QListWidgetItem* /*previous*/) {
    // A list widget reports a null current item when its selection goes away, for example on
    // clear(); the inspector is left as it is in that case.
    if (current == nullptr) return;
    const QString card_id = current->data(Qt::UserRole).toString();
    if (controller_ != nullptr) {
        controller_->show_card_details(card_id.toStdString());
    } else {
        Q_EMIT detailsRequested(card_id);
    }
}

void CollectionView::reset_filters() {
    if (controller_ != nullptr) {
        controller_->reset_filters();
    } else {
        Q_EMIT resetRequested();
    }
}

void CollectionView::refresh_account() {
    if (controller_ != nullptr) {
        controller_->refresh_account();
    } else {
        Q_EMIT accountRefreshRequested();
    }
}

void CollectionView::activate_art_loading() {
    if (controller_ != nullptr) {
        controller_->activate_art_loading();
    } else {
        Q_EMIT activateRequested();
    }
}

void CollectionView::refresh_selected_art() {
    if (controller_ != nullptr) {
        controller_->refresh_selected_art();
    } else {
        Q_EMIT artRefreshRequested();
    }
}

void CollectionView::_show_tier3_cards() {
    if (controller_ != nullptr) {
        controller_->show_tier3_cards();
    } else {
        Q_EMIT reserveRequested(QStringLiteral("owned"), QStringLiteral("low"));
    }
}

void CollectionView::_show_crafting_reserve() {
    if (controller_ != nullptr) {
        controller_->show_crafting_reserve();
    } else {
        Q_EMIT reserveRequested(QStringLiteral("extras"), QString());
    }
}

// --- models ------------------------------------------------------------------

void CollectionView::set_filter_model(const cards::FilterOptions& options) {
    for (const auto& [key, box] : filters_boxes) {
        // The selected value is read before clear() discards it, so the choice can be found again
        // by value after the refill.
        const Value noted = box->currentIndex() >= 0 ? combo_value(*box, box->currentIndex()) : Value();
        // Clearing, adding rows and choosing an index each can emit an index change. The blocker
        // lives for one loop pass, so a box is silent exactly while it is rebuilt.
        const QSignalBlocker quiet(box);
        box->clear();
        // A key with no entry in the options leaves its box empty. The init-capture is there
        // because a structured binding cannot be captured by plain name before C++20.
        const auto found = std::find_if(options.begin(), options.end(),
                                        [&key = key](const auto& entry) { return entry.first == key; });
        if (found != options.end()) {
            for (const cards::CollectionFilterOption& option : found->second) {
                // A null option is stored as an invalid QVariant rather than as a wrapped null
                // Value.
                const QVariant data = option.value.is_null() ? QVariant() : QVariant::fromValue(option.value);
                if (option.icon.is_string() && !option.icon.as_string().empty()) {
                    QIcon icon;
                    try {
                        icon = QIcon(shared_pixmap_cache().from_file(
                            package_asset("class_icons/" + option.icon.as_string()).string()));
                    } catch (const std::exception&) {
                        // An icon that cannot be loaded costs only the picture; the option itself
                        // is still added.
                        icon = QIcon();
                    }
                    box->addItem(icon, QString::fromStdString(option.label), data);
                } else {
                    box->addItem(QString::fromStdString(option.label), data);
                }
            }
        }
        // The choice follows its value, not its row: a value at row 3 before and row 5 now selects
        // row 5. If it is gone, or nothing was selected, the first row is taken.
        const int row = noted.is_null() ? -1 : combo_row_of(*box, noted);
        box->setCurrentIndex(row >= 0 ? row : (box->count() > 0 ? 0 : -1));
    }
}

void CollectionView::set_page_model(std::shared_ptr<const cards::CollectionPageModel> model, const Value& key) {
    if (!model || gallery == nullptr) return;
    // Read before gallery->clear(), which deletes the item that holds the id.
    const std::optional<std::string> noted = gallery_current_card();
    page = model->page;
    page_label->setText(QString::fromStdString(model->page_label));
    previous->setEnabled(model->previous_enabled);
    next->setEnabled(model->next_enabled);
    if (matching_label != nullptr) matching_label->setText(QString::fromStdString(model->showing));
    // An equal key means the tiles already shown are still right. Page label, buttons and match
    // count were refreshed above, while the items, the selection and the scroll position stay
    // untouched.
    if (key == _gallery_key) {
        update_position();
        return;
    }
    _gallery_key = key;
    gallery->clear();
    // clear() has just deleted the items this map points to, so it must be emptied before any
    // lookup.
    _items_by_id.clear();
    QListWidgetItem* chosen = nullptr;
    const QSize cell = gallery->gridSize();
    for (const cards::CardModelPtr& card : model->cards) {
        if (!card) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(card->title));
        // Role layout that other methods rely on: UserRole holds the card id, +1 the metadata map
        // and +2 the tile state. The art methods read the metadata back from +1.
        item->setData(Qt::UserRole, QString::fromStdString(card->card_id));
        item->setData(Qt::UserRole + 1, QVariant::fromValue(card->metadata));
        item->setData(Qt::UserRole + 2, QVariant::fromValue(card->tile_state));
        // Passing true lets a tile without a picture ask for its art, provided art loading is
        // switched on; until then it shows the placeholder.
        item->setData(Qt::DecorationRole, QIcon(_pixmap_for(card->metadata, true)));
        item->setToolTip(QString::fromStdString(card->tile_tooltips));
        item->setSizeHint(cell);
        gallery->addItem(item);
        // Should an id occur twice on a page, the map keeps the later tile, and so does the
        // restored selection below.
        _items_by_id[card->card_id] = item;
        if (noted && *noted == card->card_id) chosen = item;
    }
    if (chosen != nullptr) gallery->setCurrentItem(chosen);
    // Covers a page that no longer holds the earlier card: the first tile becomes current, so a
    // filled page has a selected card.
    if (gallery->count() > 0 && gallery->currentItem() == nullptr) gallery->setCurrentRow(0);
    if (gallery->count() == 0) show_empty_inspector();
    update_position();
}

void CollectionView::update_position() {
    if (inspector_position == nullptr || gallery == nullptr) return;
    // With no tile or no current row there is no position to show, so the label is emptied rather
    // than reading "0 / n".
    if (gallery->count() == 0 || gallery->currentRow() < 0) {
        inspector_position->clear();
        return;
    }
    // Rows count from 0 but are shown from 1: row 0 of 8 tiles reads "1 / 8".
    inspector_position->setText(QString::number(gallery->currentRow() + 1) + QStringLiteral(" / ") +
                                QString::number(gallery->count()));
}

void CollectionView::show_empty_inspector() {
    const cards::CollectionInspectorModel& empty = *cards::EMPTY_COLLECTION;
    preview->setPixmap(QPixmap());
    preview->setText(view_text(empty.texts, "preview"));
    inspector_title->setText(view_text(empty.texts, "title"));
    inspector_meta->setText(view_text(empty.texts, "meta"));
    inspector_quality->setText(view_text(empty.texts, "quality"));
    inspector_flavor->clear();
    inspector_importance->clear();
    if (atlas_lock != nullptr) atlas_lock->clear();
    inspector_class_icon->clear();
    inspector_position->clear();
    // Emptied and hidden together, so no usage figures of the last card remain behind the empty
    // inspector.
    inspector_popularity->set_models({});
    inspector_popularity->hide();
    for (const auto& [key, label] : copy_metrics) label->setText(view_text(empty.copy_metrics, key));
    for (const auto& [key, label] : inspector_metrics) label->setText(view_text(empty.estimate_metrics, key));
    details->setHtml(view_text(empty.texts, "details"));
}

void CollectionView::set_current_inspector_art(const QPixmap& art, bool trim) {
    const std::optional<std::string> current = gallery_current_card();
    const QPixmap source = trim ? trim_card_art(art) : art;
    const qreal ratio = devicePixelRatioF();
    // Scales to physical pixels: the 360 by 500 frame becomes 540 by 750 at a ratio of 1.5. The
    // card id in the style key keeps one card's preview from being taken for another's.
    QPixmap fitted = pixmap_cache_->scaled(source, static_cast<int>(360 * ratio), static_cast<int>(500 * ratio),
                                           StyleKey(std::vector<StyleKey::Part>{std::string("preview"),
                                                                                current.value_or(std::string())}));
    // Marks the enlarged pixmap as high density, so it is drawn at its logical size instead of
    // overflowing the preview.
    fitted.setDevicePixelRatio(ratio);
    preview->setText(QString());
    preview->setPixmap(fitted);
}

void CollectionView::set_inspector_model(cards::CardModelPtr prepared) {
    // A card model may come without an inspector part; the panel then keeps what it shows.
    if (!prepared || !prepared->inspector || gallery == nullptr) return;
    const cards::CollectionInspectorModel& inspector = *prepared->inspector;
    // The scroll position belongs to the previous card, so the new one starts at the top.
    inspector_scroll->verticalScrollBar()->setValue(0);
    // 2. The art, trimmed and fitted.
    set_current_inspector_art(_pixmap_for(prepared->metadata, _art_loading_enabled), true);
    // 3. Texts.
    inspector_title->setText(view_text(inspector.texts, "title"));
    inspector_meta->setText(view_text(inspector.texts, "meta"));
    inspector_quality->setText(view_text(inspector.texts, "quality"));
    inspector_quality->setToolTip(view_text(inspector.tooltips, "quality"));
    inspector_importance->setText(view_text(inspector.texts, "importance"));
    inspector_importance->setToolTip(view_text(inspector.tooltips, "importance"));
    // 4. Usage.
    inspector_popularity->set_models(prepared->popularity);
    // Must come after set_models, since the importance line shows only while the popularity panel
    // is hidden. isHidden() is asked because isVisible() would also be false whenever the page
    // itself is not on screen.
    inspector_importance->setVisible(!atlas_mode && inspector_popularity->isHidden());
    // 5. Copy metrics.
    for (const auto& [key, label] : copy_metrics) {
        label->setText(view_text(inspector.copy_metrics, key));
        // The "extra" label keeps the tooltip it already has; the other copy labels take theirs
        // from the model, or an empty one if the key is missing.
        if (key != "extra") label->setToolTip(view_text(inspector.tooltips, key));
    }
    // 6. Lock line and position.
    if (atlas_lock != nullptr) atlas_lock->setText(view_text(inspector.texts, "atlas_lock"));
    update_position();
    // 7. Estimates.
    for (const auto& [key, label] : inspector_metrics) label->setText(view_text(inspector.estimate_metrics, key));
    // 8. Class icon.
    QPixmap icon;
    if (inspector.class_icon.is_string() && !inspector.class_icon.as_string().empty()) {
        try {
            icon = pixmap_cache_->from_file(package_asset("class_icons/" + inspector.class_icon.as_string()).string());
        } catch (const std::exception&) {
            // A failed load is treated like a card without an icon and falls through to the letter
            // below.
            icon = QPixmap();
        }
    }
    if (!icon.isNull()) {
        // Drops the colour and font size that the letter fallback may have set for the previous
        // card.
        inspector_class_icon->setStyleSheet(QString());
        inspector_class_icon->setPixmap(icon.scaled(38, 38, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        inspector_class_icon->setPixmap(QPixmap());
        // Without an icon the label shows the class initial in the class colour.
        inspector_class_icon->setText(QString::fromStdString(inspector.class_initial));
        inspector_class_icon->setStyleSheet(
            QStringLiteral("color:%1;font-size:22px;").arg(QString::fromStdString(inspector.class_color)));
    }
    // 9. Flavour.
    const QString flavor = view_text(inspector.texts, "flavor");
    inspector_flavor->setText(flavor);
    inspector_flavor->setToolTip(flavor);
    inspector_flavor->setVisible(!atlas_mode && !flavor.isEmpty());
    // 10. Preview tooltip and details.
    preview->setToolTip(view_text(inspector.tooltips, "preview"));
    details->setHtml(view_text(inspector.texts, "details"));
    details->setToolTip(view_text(inspector.tooltips, "details"));
    details->verticalScrollBar()->setValue(0);
    // 11. Fit again.
    if (_gallery_layout_timer != nullptr) _gallery_layout_timer->start(0);
}

void CollectionView::set_summary_model(std::shared_ptr<const cards::CollectionSummaryModel> model) {
    if (!model || summary == nullptr) return;
    // The status and the hero tooltip are optional; when absent, the widgets keep their present
    // text.
    if (model->public_status) account_status->setText(QString::fromStdString(*model->public_status));
    if (model->hero_tooltip) hero_subtitle->setToolTip(QString::fromStdString(*model->hero_tooltip));
    for (const auto& [key, label] : metric_values) {
        // Metrics may arrive in part: a label whose key is missing stays as it is. The texts
        // further down have no such test, so a missing key there blanks its widget.
        if (view_has(model->metrics, key)) label->setText(view_text(model->metrics, key));
        if (view_has(model->metric_tooltips, key)) label->setToolTip(view_text(model->metric_tooltips, key));
    }
    // Clamped while still 64 bits wide, so narrowing to int cannot wrap: 1200 becomes 1000 and -5
    // becomes 0.
    collection_progress->setValue(static_cast<int>(std::clamp<std::int64_t>(model->progress, 0, 1000)));
    collection_progress_label->setText(view_text(model->texts, "progress"));
    summary->setText(view_text(model->texts, "summary"));
    summary->setToolTip(view_text(model->tooltips, "summary"));
    tier3_dust_button->setText(view_text(model->texts, "tier3"));
    tier3_dust_button->setToolTip(view_text(model->tooltips, "tier3"));
    filtered_dust->setText(view_text(model->texts, "filtered"));
    filtered_dust->setToolTip(view_text(model->tooltips, "filtered"));
}

void CollectionView::set_sync_model(const std::string& text, const std::string& tooltip) {
    if (atlas_sync_status == nullptr) return;
    atlas_sync_status->setText(QString::fromStdString(text));
    atlas_sync_status->setToolTip(QString::fromStdString(tooltip));
}

void CollectionView::set_refresh_placeholder(const std::string& /*card_id*/) {
    if (gallery == nullptr) return;
    // Works on the current tile whatever id is passed in.
    QListWidgetItem* current = gallery->currentItem();
    if (current == nullptr) return;
    const Value card = current->data(Qt::UserRole + 1).value<Value>();
    const QPixmap stand_in = _placeholder(card);
    // Replaces the tile's picture as well as the preview, so both show the placeholder together.
    current->setData(Qt::DecorationRole, QIcon(stand_in));
    const qreal ratio = devicePixelRatioF();
    // The frame is 200 by 234 logical pixels, so at a ratio of 2 the picture is scaled to fit
    // within 400 by 468.
    QPixmap fitted = stand_in.scaled(QSize(static_cast<int>(200 * ratio), static_cast<int>(234 * ratio)),
                                     Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    preview->setText(QString());
    preview->setPixmap(fitted);
}

// --- art ---------------------------------------------------------------------

std::string CollectionView::_rarity(const Value& card) {
    const Value* rarity = card.is_map() ? card.find("rarity") : nullptr;
    if (rarity == nullptr || !rarity->is_string()) return {};
    std::string upper = rarity->as_string();
    // Upper-cases ASCII letters only, independent of the locale: "rare" becomes "RARE" and other
    // bytes pass unchanged. Taking an unsigned char keeps bytes above 127 from being compared as
    // negative numbers.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return upper;
}

QPixmap CollectionView::_placeholder(const Value& card) {
    const std::string rarity = _rarity(card);
    const collection::RarityColors colours = collection::rarity_colors(rarity);
    const qreal ratio = devicePixelRatioF();
    // The key lists what the picture depends on: title, rarity, both colours and pixel ratio
    // besides the id. A change in one of them leads to a new picture instead of a stale cached
    // one; anything new that the painter draws from belongs here too.
    const StyleKey key(std::vector<StyleKey::Part>{std::string("placeholder"), view_card_id(card),
                                                   collection::placeholder_title(card), rarity,
                                                   std::string(colours.bright), std::string(colours.deep), ratio});
    // The painter holds the card by reference, so it must run before this call returns and must
    // not be kept by the cache.
    return pixmap_cache_->generated(key, [&card, ratio] { return paint_card_placeholder(card, ratio); });
}

QPixmap CollectionView::_pixmap_for(const Value& card, bool request) {
    const std::string card_id = view_card_id(card);
    if (cache != nullptr && !card_id.empty()) {
        // An art file already on disk wins, and nothing is requested for it.
        const QPixmap art = pixmap_cache_->from_file(cache->art_path(card_id).string());
        if (!art.isNull()) return art;
        // Needs both the caller's wish and the page's switch. The result is ignored because this
        // call returns the placeholder either way.
        if (request && _art_loading_enabled) (void)cache->request_art(card_id);
    }
    return _placeholder(card);
}

void CollectionView::render_art_ready(const std::string& card_id, const std::string& path, bool current_exists) {
    if (_presentation_closed) return;
    // Noted even when the card is not on the page now shown, hence before the item lookup.
    _arrived_art_files.insert(std::filesystem::path(path).filename().string());
    // Must precede from_file below; otherwise the cache could answer with what it held for this
    // path before the file arrived.
    pixmap_cache_->invalidate_file(path);
    QListWidgetItem* item = item_of(card_id);
    // The user may have moved to another page since the request, so a missing tile is an ordinary
    // case.
    if (item == nullptr) return;
    const QPixmap art = pixmap_cache_->from_file(path);
    if (!art.isNull()) {
        item->setData(Qt::DecorationRole, QIcon(art));
        gallery->viewport()->update();
    }
    const Value metadata = item->data(Qt::UserRole + 1).value<Value>();
    // The preview changes only if this card is still the selected one and has metadata; otherwise
    // late art would replace the picture of another card.
    if (current_exists && gallery->currentItem() == item && metadata.is_map() && metadata.size() > 0 &&
        !art.isNull()) {
        // Art that comes in this way is shown untrimmed, unlike in set_inspector_model.
        set_current_inspector_art(art, false);
    }
}

void CollectionView::render_art_failed(const std::string& card_id, const std::string& error) {
    if (_presentation_closed) return;
    QListWidgetItem* item = item_of(card_id);
    if (item == nullptr) return;
    // The reason is added on a new line under the existing tooltip, so the card's own text is
    // kept.
    item->setToolTip(item->toolTip() + QStringLiteral("\n") + QString::fromLatin1(ART_UNAVAILABLE_PREFIX) +
                     QString::fromStdString(error));
}

void CollectionView::clear_pixmap_cache() { pixmap_cache_->clear(); }

void CollectionView::collection_changed() { Q_EMIT collectionChanged(); }

Value CollectionView::account_snapshot() const {
    return controller_ != nullptr ? controller_->account_snapshot() : Value();
}

Value CollectionView::registry() const { return controller_ != nullptr ? controller_->registry() : Value::map({}); }

std::int64_t CollectionView::crafting_reserves(const std::set<std::string>& protected_ids) const {
    if (controller_ == nullptr) return 0;
    // Building the vector from a set hands over the ids sorted and without duplicates.
    const Value reserves =
        controller_->crafting_reserves(std::vector<std::string>(protected_ids.begin(), protected_ids.end()));
    const Value* combined = reserves.is_map() ? reserves.find("combined") : nullptr;
    // No controller, a missing "combined" entry and a non-integer one all count as a reserve of 0.
    return combined != nullptr && combined->is_int() ? combined->as_int() : 0;
}

void CollectionView::close_calculations() {
    if (controller_ != nullptr) controller_->close_calculations();
}

// Without a controller nothing can be calculating, so the page counts as closed.
bool CollectionView::calculations_closed() const { return controller_ == nullptr || controller_->closed(); }

runtime::WriteLifecycle& CollectionView::collection_writes() const {
    // A reference has no neutral value to return, so this accessor throws where its neighbours
    // give an empty result.
    if (controller_ == nullptr) throw StateError("The Cards page has no controller");
    return controller_->collection_writes();
}

// The qualified name is needed: an unqualified one would find this member function first.
void CollectionView::sync_filter_chips() { lorvane::ui::sync_filter_chips(*this); }

// --- layout ------------------------------------------------------------------

void CollectionView::_fit_gallery() {
    // A hidden page may not have its final size yet, and fitting to it could change the capacity
    // and request a page for nothing.
    if (!isVisible() || gallery == nullptr) return;
    if (atlas_book != nullptr && atlas_left_layout != nullptr) {
        const int height = atlas_book->height();
        const collection::LeafMargins margins = collection::leaf_margins(height);
        // The left margin has two sources, leaf height and leaf width, and the larger one wins.
        const std::int64_t left = std::max(margins.left, collection::leaf_left_margin(atlas_book->width()));
        atlas_left_layout->setContentsMargins(static_cast<int>(left), static_cast<int>(margins.top),
                                              static_cast<int>(margins.right), static_cast<int>(margins.bottom));
        preview->setFixedHeight(static_cast<int>(collection::preview_height(height)));
    }
    const QSize viewport = gallery->viewport()->size();
    // Two pixels are held back in both directions, and the floor of 1 keeps a collapsed viewport
    // from passing zero or less: a width of 1 would give -1 and becomes 1.
    const collection::GalleryFit fit =
        collection::gallery_fit(std::max(1, viewport.width() - 2), std::max(1, viewport.height() - 2), page,
                                page_size_);
    const QSize cell(static_cast<int>(fit.cell.width), static_cast<int>(fit.cell.height));
    if (cell != gallery->gridSize()) {
        gallery->setGridSize(cell);
        // Items carry the cell size they were created with, so a new grid has to be written to the
        // existing ones too.
        for (int row = 0; row < gallery->count(); ++row) gallery->item(row)->setSizeHint(cell);
    }
    // A new capacity divides the cards into pages differently, so the page number is replaced
    // along with it. Size and page are stored before the signal, so its receivers read the new
    // values. Unlike render_page, this emits even with a controller.
    if (fit.capacity != page_size_) {
        page_size_ = fit.capacity;
        page = fit.page;
        Q_EMIT pageRequested();
    }
}

void CollectionView::_sync_class_bookmarks() {
    CollectionSelect* classes = filter("cardClass");
    if (classes != nullptr) {
        const Value current = classes->currentIndex() >= 0 ? combo_value(*classes, classes->currentIndex()) : Value();
        for (const auto& [key, button] : class_bookmarks) {
            // A bookmark without a key stands for the null value, the choice that names no class.
            const Value value = key ? Value(*key) : Value();
            // A keyed bookmark is usable only if the class box lists its value; the keyless one
            // needs just a filled box.
            const bool offered = key ? combo_row_of(*classes, value) >= 0 : classes->count() > 0;
            button->setEnabled(offered);
            // Keeps this mirrored state from being reported back as a click on the bookmark.
            const QSignalBlocker quiet(button);
            button->setChecked(offered && value == current);
        }
    }
    for (FilterTokens* tokens : atlas_tokens) tokens->sync();
}

// --- controls ----------------------------------------------------------------

std::string CollectionView::search_text() const { return search != nullptr ? search->text().toStdString() : ""; }

std::vector<cards::FilterControl> CollectionView::filters_controls() const {
    std::vector<cards::FilterControl> controls;
    for (const auto& [key, box] : filters_boxes) {
        // A box without a selection is still listed, with a null value, so the result has one
        // entry per filter box.
        controls.push_back({key, box->currentIndex() >= 0 ? combo_value(*box, box->currentIndex()) : Value(),
                            box->currentText().toStdString()});
    }
    return controls;
}

std::optional<std::string> CollectionView::ownership() const { return text_value(ownership_filter); }

void CollectionView::set_ownership(const std::string& value) {
    if (ownership_filter == nullptr) return;
    const int row = combo_row_of(*ownership_filter, Value(value));
    // An unknown value leaves the selection alone. Signals are not blocked here, so a real change
    // is announced as if the user had made it.
    if (row >= 0) ownership_filter->setCurrentIndex(row);
}

std::optional<std::string> CollectionView::card_format() const { return text_value(format_filter); }

std::optional<std::string> CollectionView::format_text() const {
    if (format_filter == nullptr) return std::nullopt;
    return format_filter->currentText().toStdString();
}

// Folds "no value" into an empty string, where the similar getters return nullopt.
std::string CollectionView::importance() const { return text_value(importance_filter).value_or(std::string()); }

std::optional<std::string> CollectionView::sorting() const { return text_value(sort); }

std::optional<std::int64_t> CollectionView::popularity() const {
    if (popularity_filter == nullptr || popularity_filter->currentIndex() < 0) return std::nullopt;
    const Value value = combo_value(*popularity_filter, popularity_filter->currentIndex());
    if (!value.is_int()) return std::nullopt;
    return value.as_int();
}

std::optional<std::string> CollectionView::gallery_current_card() const {
    if (gallery == nullptr || gallery->currentItem() == nullptr) return std::nullopt;
    return gallery->currentItem()->data(Qt::UserRole).toString().toStdString();
}

void CollectionView::set_controls(const collection::CollectionControlSettings& settings) {
    // The search field stands for the whole control set: if it exists, the format, ownership,
    // importance and sort boxes used below are taken to exist as well.
    if (search == nullptr) return;
    std::vector<QObject*> quiet_ones{search, format_filter, ownership_filter, importance_filter, sort};
    if (popularity_filter != nullptr) quiet_ones.push_back(popularity_filter);
    for (const auto& [key, box] : filters_boxes) {
        (void)key;
        quiet_ones.push_back(box);
    }
    std::vector<bool> before;
    before.reserve(quiet_ones.size());
    // blockSignals returns the earlier state. Keeping it lets the end restore that state, so a
    // block set by a caller outlives this method.
    for (QObject* object : quiet_ones) before.push_back(object->blockSignals(true));
    search->setText(QString::fromStdString(settings.search));
    for (const auto& [key, box] : filters_boxes) {
        (void)key;
        // The settings hold no values for these boxes, so they go back to their first row.
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    }
    select_value(format_filter, Value(settings.card_format));
    select_value(ownership_filter, Value(settings.ownership));
    select_value(importance_filter, settings.grade ? Value(*settings.grade) : Value());
    if (popularity_filter != nullptr) popularity_filter->setCurrentIndex(0);
    select_value(sort, settings.sorting ? Value(*settings.sorting) : Value());
    // No change was announced, so a caller that wants fresh results has to ask for them itself.
    for (std::size_t i = 0; i < quiet_ones.size(); ++i) quiet_ones[i]->blockSignals(before[i]);
}

void CollectionView::stop_debounce() {
    if (debounce != nullptr) debounce->stop();
}

void CollectionView::set_summary_text(const std::string& text) {
    if (summary != nullptr) summary->setText(QString::fromStdString(text));
}

void CollectionView::set_account_status(const std::string& text, const std::string& tooltip) {
    if (account_status == nullptr) return;
    account_status->setText(QString::fromStdString(text));
    account_status->setToolTip(QString::fromStdString(tooltip));
}

void CollectionView::set_account_status_tooltip(const std::string& tooltip) {
    if (account_status != nullptr) account_status->setToolTip(QString::fromStdString(tooltip));
}

void CollectionView::set_refresh_account_button(const std::string& caption, bool enabled) {
    if (refresh_account_button == nullptr) return;
    refresh_account_button->setText(QString::fromStdString(caption));
    refresh_account_button->setEnabled(enabled);
}

// --- page handlers -----------------------------------------------------------

void CollectionView::_select_class(const std::optional<std::string>& key) {
    CollectionSelect* classes = filter("cardClass");
    if (classes == nullptr) return;
    // No key looks for the row with the null value. The box is changed unblocked, so the choice
    // spreads through its own change signal.
    const int row = combo_row_of(*classes, key ? Value(*key) : Value());
    if (row >= 0) classes->setCurrentIndex(row);
}

void CollectionView::_select_collection_mode(const std::string& mode) {
    if (ownership_filter == nullptr) return;
    const int row = combo_row_of(*ownership_filter, Value(mode));
    if (row >= 0) ownership_filter->setCurrentIndex(row);
}

void CollectionView::_open_card_details() {
    if (gallery == nullptr) return;
    QListWidgetItem* current = gallery->currentItem();
    if (current == nullptr) return;
    // Goes out as a signal whether or not a controller is set, unlike show_details.
    Q_EMIT detailsRequested(current->data(Qt::UserRole).toString());
    if (VaultTooltip* popup = gallery->card_tooltip()) popup->hide();
    inspector_panel->setFocus(Qt::OtherFocusReason);
}

void CollectionView::_step_selected_card(int delta) {
    if (gallery == nullptr) return;
    const int row = gallery->currentRow() + delta;
    // Steps within the page as long as the target row exists; beyond either end the page has to
    // turn.
    if (row >= 0 && row < gallery->count()) {
        gallery->setCurrentRow(row);
        return;
    }
    QPushButton* button = delta < 0 ? static_cast<QPushButton*>(previous) : static_cast<QPushButton*>(next);
    // The button's state tells whether a neighbouring page exists, so stepping stops at the first
    // and last page.
    if (button == nullptr || !button->isEnabled()) return;
    change_page(delta);
    // Continues in the direction of travel: forward lands on the first tile, backward on the last,
    // so -1 from row 0 ends on row 7 if the gallery then holds 8 tiles.
    if (gallery->count() > 0) gallery->setCurrentRow(delta > 0 ? 0 : gallery->count() - 1);
}

void CollectionView::toggle_advanced_filters(bool visible) {
    if (advanced_filters == nullptr) return;
    if (!visible) {
        advanced_filters->hide();
        advanced_toggle->setText(QStringLiteral("Filters  +"));
        return;
    }
    // The popup is no wider than its fixed maximum or the page, whichever is smaller.
    advanced_filters->setFixedWidth(
        static_cast<int>(std::min<std::int64_t>(collection::ADVANCED_POPUP_MAX_WIDTH, width())));
    // The width must be fixed first, because it can change the height the content needs, and that
    // height goes into the placement below.
    advanced_filters->adjustSize();
    // The placement is worked out in global screen coordinates, so the button's corner is
    // converted first.
    const QPoint corner = advanced_toggle->mapToGlobal(advanced_toggle->rect().bottomRight());
    // Falls back to the primary screen, and after that to an assumed 1600 by 900 area, so the
    // placement always has bounds.
    QScreen* screen = advanced_toggle->screen() != nullptr ? advanced_toggle->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1600, 900);
    const collection::PopupRect placed = collection::advanced_popup_geometry(
        corner.x(), corner.y(), width(), advanced_filters->height(),
        collection::PopupRect{available.x(), available.y(), available.width(), available.height()});
    advanced_filters->move(static_cast<int>(placed.x), static_cast<int>(placed.y));
    advanced_filters->show();
    advanced_filters->activateWindow();
    advanced_filters->setFocus(Qt::PopupFocusReason);
    advanced_toggle->setText(QStringLiteral("Filters  \u2212"));
}

void CollectionView::_filters_dismissed() {
    if (advanced_toggle == nullptr) return;
    // Unchecking must not run the toggle's own handler for a popup that is already gone. Because
    // of this the caption has to be reset by hand.
    const QSignalBlocker quiet(advanced_toggle);
    advanced_toggle->setChecked(false);
    advanced_toggle->setText(QStringLiteral("Filters  +"));
}

void CollectionView::_clear_collection_filters() {
    if (search == nullptr) return;
    // The sort box is left out on purpose of the list: clearing the filters keeps the chosen
    // order.
    std::vector<QObject*> quiet_ones{search, format_filter, ownership_filter, importance_filter};
    if (popularity_filter != nullptr) quiet_ones.push_back(popularity_filter);
    for (const auto& [key, box] : filters_boxes) {
        (void)key;
        quiet_ones.push_back(box);
    }
    std::vector<bool> before;
    for (QObject* object : quiet_ones) before.push_back(object->blockSignals(true));
    // A search still waiting in the timer would otherwise send a second query after the one below.
    debounce->stop();
    search->clear();
    for (QObject* object : quiet_ones) {
        // The cast skips the search field, which shares the list but is not a combo box.
        if (auto* box = qobject_cast<QComboBox*>(object)) box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    }
    for (std::size_t i = 0; i < quiet_ones.size(); ++i) quiet_ones[i]->blockSignals(before[i]);
    // One query stands for the whole set of changes made while the controls were silent.
    Q_EMIT queryRequested();
}

void CollectionView::_set_motion(bool enabled, bool persist) {
    if (hero != nullptr) hero->set_motion(enabled);
    if (gallery != nullptr) {
        gallery->set_motion_enabled(enabled);
        if (!enabled) {
            gallery->motion_stop();
            // Repaints after the stop, so a half-finished animation frame does not stay on screen.
            gallery->viewport()->update();
        }
    }
    if (preview != nullptr) preview->set_motion_enabled(enabled);
    // Reaches the buttons that exist now, at any depth; one created later needs the setting given
    // to it separately.
    for (VaultButton* button : findChildren<VaultButton*>()) button->set_motion_enabled(enabled);
    if (motion_toggle != nullptr) {
        motion_toggle->setText(enabled ? QStringLiteral("Motion on") : QStringLiteral("Motion off"));
    }
    // With persist false the change is applied without asking for it to be stored.
    if (persist) Q_EMIT motionPersistRequested(enabled);
}

// --- events ------------------------------------------------------------------

bool CollectionView::eventFilter(QObject* watched, QEvent* event) {
    // Both viewports can change size without the page doing so, for instance when a scroll bar
    // appears, so they are watched besides resizeEvent.
    if (event->type() == QEvent::Resize && _gallery_layout_timer != nullptr &&
        ((gallery != nullptr && watched == gallery->viewport()) ||
         (inspector_scroll != nullptr && watched == inspector_scroll->viewport()))) {
        _gallery_layout_timer->start(0);
    }
    // The event is only observed; it goes on to its receiver as the base class decides.
    return QWidget::eventFilter(watched, event);
}

void CollectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_gallery_layout_timer != nullptr) _gallery_layout_timer->start(0);
    if (atlas_mode && hero != nullptr) hero->hide();
}

void CollectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Q_EMIT shown();
}

void CollectionView::hideEvent(QHideEvent* event) {
    // The filter popup is placed and activated as a window of its own, and Qt does not hide child
    // windows together with their parent.
    if (advanced_filters != nullptr) advanced_filters->hide();
    if (sidebar != nullptr) sidebar->hide();
    QWidget::hideEvent(event);
}

void CollectionView::closeEvent(QCloseEvent* event) {
    // Set before the signal, so art results that come in while its receivers run are already
    // dropped by render_art_ready and render_art_failed.
    _presentation_closed = true;
    Q_EMIT closeRequested();
    QWidget::closeEvent(event);
}

}  // namespace lorvane::ui
