/*
 * Declares the widget side of a two-volume catalog and the interface that drives it. Prepared
 * engine models come in through the set_*_model calls and are shown; picks leave as signals
 * carrying a row, a class key or a volume, and the controller reacts by pushing the next model.
 * Calls the window makes on the page go through the attached controller too, so attach_controller
 * has to come before them. The view keeps widgets and a little display state, while editions, rank
 * and selection are read back from the controller.
 */
#pragma once

// CatalogView: the archetype catalog book. The cover with its two volume
// spines, the deck page (class bookmarks, period and rank pickers, identity
// with dust cost and mana curve, archetype chips, constellation strip,
// variant picker, card bubbles, navigation, track and copy buttons), the
// matchup dossier and the revision dialog. The view applies prepared models
// and emits intents; the attached CatalogBookController owns the state, and
// every page operation of CatalogPage is forwarded to it.
//
// The small book widgets live in namespace book: the mana curve, the gold
// card of the revision gallery, the archetype chips, the chevron filter, the
// dialog's surface and a label factory. GUI thread only.

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "engine/catalog/catalog_views.h"
#include "ui/catalog/catalog_page.h"
#include "ui/widgets/catalog_panels.h"
#include "ui/widgets/catalog_select.h"

// Pointers to these Qt classes are enough for the declarations below. Code that calls into one of
// them has to include its Qt header itself.
class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTextBrowser;
class QTimer;
class QComboBox;

namespace lorvane::ui {

class CardBubble;
class EditionSpineButton;
class ManualChoice;
class MatchupDossier;
class MerchantCover;
class TrackDeckButton;

inline constexpr const char* NO_CATALOG_CONTROLLER = "No catalog controller is attached";
inline constexpr const char* COPY_DECK_CODE_TEXT = "Copy deck code";
inline constexpr const char* COPY_DECK_CODE_TOOLTIP = "Copy this deck to Hearthstone.";
inline constexpr const char* COPY_DECK_CODE_UNAVAILABLE =
    "Deck code unavailable: complete card identifiers are required from the published catalog.";
inline constexpr const char* CARD_LIST_UNAVAILABLE = "Card list unavailable. Sync cards and the public catalog.";
inline constexpr const char* REVISION_DIALOG_TITLE = "Field Manual \u00b7 Check differences";
inline constexpr const char* REVISION_LOAD_ERROR =
    "The previous public edition could not be loaded. No preceding edition is saved on this device yet. Try Check "
    "differences again after syncing.";
inline constexpr const char* NO_CARD_CHANGES = "No card changes";
// Class keys in display order. The size is spelled out, so a thirteenth key does not compile until
// the 12 is raised, while dropping a key without lowering it leaves an empty string_view at the
// end.
inline constexpr std::array<std::string_view, 12> CONSTELLATION_STRIP{
    "WARRIOR", "PALADIN", "HUNTER",      "ROGUE",       "PRIEST", "SHAMAN",
    "MAGE",    "WARLOCK", "DEMONHUNTER", "DEATHKNIGHT", "DRUID",  "MONK",
};

// What the book's controller answers for the page: the operations of
// CatalogPage and the state the view's owner may read.
class CatalogBookController {
public:
    // Virtual so that an implementation can be deleted through this interface. The view itself
    // holds a plain pointer and has no say in the object's real type.
    virtual ~CatalogBookController() = default;

    // From here to edition_store the calls mirror CatalogPage. open_archetype and deck_panel have
    // no counterpart here, so the view has to answer those two itself.
    virtual void set_registry(const Value& registry) = 0;
    virtual void reset() = 0;
    // There is no default for the context at this level: a caller holding the controller passes
    // std::nullopt explicitly when it has none.
    virtual void set_global_snapshot(const Value& snapshot,
                                     const std::optional<runtime::CalculationContext>& context) = 0;
    virtual void set_local_evidence(const LocalEvidenceInputs& inputs) = 0;
    // The query is taken by value so an implementation can move it into a member. It may be an
    // empty std::function, the page's default, and calling an empty one throws
    // std::bad_function_call, so test it first.
    virtual void set_recipe(const Value& result, ExactQuery exact_query) = 0;
    virtual void set_deck_publication(const Value& payload) = 0;
    virtual bool open_global_deck(const Value& request) = 0;
    virtual void select_class(const std::string& class_key) = 0;
    virtual void render_matchup() = 0;
    // The volume is a view into the caller's text; copy it if it is needed after the call returns.
    virtual void open_latest_book(std::string_view volume) = 0;
    virtual void close_calculations() = 0;
    [[nodiscard]] virtual Value editions() const = 0;
    virtual void set_editions(const Value& editions) = 0;
    [[nodiscard]] virtual std::string global_rank() const = 0;
    virtual void set_global_rank(const std::string& rank_key) = 0;
    [[nodiscard]] virtual LatestCalculation* vote_calculation() const = 0;
    // Returned by reference, so an implementation needs a live store by the time this is called.
    // vote_calculation returns a pointer and can report that there is none.
    [[nodiscard]] virtual engine::CatalogEditionStore& edition_store() const = 0;

    // "archetypes" or "extended".
    [[nodiscard]] virtual std::string catalog_mode() const = 0;
    [[nodiscard]] virtual std::string current_class() const = 0;
    // The shown entry, null for none.
    [[nodiscard]] virtual Value selected() const = 0;
    [[nodiscard]] virtual int edition_index() const = 0;
};

namespace book {

// A word-wrapping label on a transparent ground.
[[nodiscard]] QLabel* label(const QString& text, const QString& colour = QStringLiteral("#d7d9df"), int px = 12,
                            QWidget* parent = nullptr);

// Copies per mana cost in eight buckets, the last holding 7 and more.
class ManaCurve : public QWidget {
    Q_OBJECT

public:
    explicit ManaCurve(QWidget* parent = nullptr);

    void set_model(const engine::ManaCounts& counts, const Value& cards);
    void set_cards(const Value& cards);
    // A reference to the member: the next set_model can change what it shows, so copy the counts
    // to compare before and after.
    [[nodiscard]] const engine::ManaCounts& counts() const noexcept { return counts_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The braces zero the buckets, so a curve painted before its first model has no indeterminate
    // numbers. With eight buckets, a card costing 3 belongs at index 3 and one costing 9 at index
    // 7.
    engine::ManaCounts counts_{};
    // Starts as an empty list and not as a null Value, so code walking the cards needs no special
    // case before the first model.
    Value cards_ = Value::list({});
};

// One changed card of the revision gallery.
class GoldCard : public QWidget {
    Q_OBJECT

public:
    // The cache is kept by reference and must outlive the widget. The signals object has no member
    // here, so it is of use during construction alone; the popup is held weakly.
    GoldCard(Value card, cards::HearthstoneJsonCache& cache, CardDataSignals* signals, CardPreviewPopup* popup,
             QWidget* parent = nullptr);

    [[nodiscard]] const Value& card() const noexcept { return card_; }
    [[nodiscard]] const QPixmap& art() const noexcept { return art_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void load_art(bool ask);

    Value card_;
    std::string id_;
    cards::HearthstoneJsonCache& cache_;
    // Becomes null by itself when the popup is destroyed, so test it before each use.
    QPointer<CardPreviewPopup> popup_;
    QPixmap art_;
};

// The archetype chips, arranged left to right in rows.
class ArchetypeChoices : public QWidget {
    Q_OBJECT

public:
    explicit ArchetypeChoices(QWidget* parent = nullptr);

    void set_model(const Value& entries, const std::vector<std::string>& captions);
    // The presentation names as captions.
    void set_entries(const Value& entries);
    void set_selected(int position);
    [[nodiscard]] const std::vector<ManualChoice*>& chips() const noexcept { return chips_; }

Q_SIGNALS:
    // Carries a position and no key, so it has meaning only against the entries last given to
    // set_model or set_entries.
    void selected(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    // The vector does not own the chips. When a chip is deleted its entry has to go as well, or
    // chips() hands out a dangling pointer.
    std::vector<ManualChoice*> chips_;
};

// A drop-down that paints a chevron over its face.
class CatalogFilter : public CanvasSelect {
    Q_OBJECT

public:
    explicit CatalogFilter(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The surface of the revision dialog.
class BookSurface : public NavyPanel {
    Q_OBJECT

public:
    explicit BookSurface(QWidget* parent = nullptr);
};

}  // namespace book

// Overrides every pure virtual of CatalogPage, so the window can hold it by the base type.
// evidenceRefreshRequested and anchorRequested are inherited from there, and the window can
// connect to them without knowing which variant it has.
class CatalogView : public CatalogPage {
    Q_OBJECT

public:
    // The art cache has to outlive the view, which keeps a reference. The signals object is kept
    // as an unguarded pointer and needs the same care, while the popup may go first because its
    // pointer clears itself.
    CatalogView(cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals, CardPreviewPopup& popup,
                QWidget* parent = nullptr);
    ~CatalogView() override;

    // Links the controller; its owner keeps it alive as long as the view or
    // detaches it (null) first. The book's CatalogController attaches itself
    // as the view's child, so the view owns it.
    void attach_controller(CatalogBookController* controller);
    // The attached controller; a StateError without one.
    [[nodiscard]] CatalogBookController& controller() const;

    // Models.
    void set_class_model(const std::string& class_key, const engine::CatalogClassModel& page);
    void set_entry_model(const engine::CatalogEntryModel& page, const std::string& class_key,
                         const engine::CatalogVariantModel& variants, const Value& tracking);
    void set_variant_model(const engine::CatalogVariantModel& variants, const std::string& selected_key);
    void set_opponent_model(const engine::CatalogOpponentModel& opponents, const QString& search);
    // The votes come by value, so a caller that no longer needs its map can move it in and save a
    // copy.
    void set_votes(std::map<std::string, Value> votes, const QString& note);
    void browse(int step);
    void show_revision_model(const engine::CatalogRevisionModel& report);
    void set_revision_error();

    // CatalogPage, forwarded to the controller.
    void set_registry(const Value& registry) override;
    void reset() override;
    // Default arguments follow the static type of the caller's pointer and not the override that
    // runs. This one must stay equal to CatalogPage's, or the same call would mean different
    // things through the two types.
    void set_global_snapshot(const Value& snapshot,
                             const std::optional<runtime::CalculationContext>& context = std::nullopt) override;
    void set_local_evidence(const LocalEvidenceInputs& inputs) override;
    // The default has to match CatalogPage's here as well; it yields an empty function, meaning no
    // exact query is available.
    void set_recipe(const Value& result, ExactQuery exact_query = {}) override;
    void set_deck_publication(const Value& payload) override;
    bool open_global_deck(const Value& request) override;
    // Reports in three flags what happened, where the controller's own calls offer no such answer.
    // For a page without archetype navigation, navigated stays false and matched tells whether the
    // picker held the name.
    ArchetypeOpening open_archetype(const std::string& class_key, const std::string& name) override;
    void select_class(const std::string& class_key) override;
    void render_matchup() override;
    // Takes no volume although the controller's call needs one, so the view has to supply it.
    void open_latest_book() override;
    void close_calculations() override;
    [[nodiscard]] Value editions() const override;
    void set_editions(const Value& editions) override;
    [[nodiscard]] std::string global_rank() const override;
    void set_global_rank(const std::string& rank_key) override;
    [[nodiscard]] LatestCalculation* vote_calculation() const override;
    [[nodiscard]] engine::CatalogEditionStore& edition_store() const override;
    [[nodiscard]] QWidget* deck_panel() const override;

    // The widgets the controller drives.
    [[nodiscard]] EditionSpineButton* edition_picker() const noexcept { return edition_picker_; }
    [[nodiscard]] EditionSpineButton* extended_edition_picker() const noexcept { return extended_picker_; }
    [[nodiscard]] QPushButton* differences() const noexcept { return differences_; }
    [[nodiscard]] CatalogSelect* archetype() const noexcept { return archetype_; }
    [[nodiscard]] book::CatalogFilter* period() const noexcept { return period_; }
    [[nodiscard]] book::CatalogFilter* rank() const noexcept { return rank_; }
    [[nodiscard]] book::CatalogFilter* variant_picker() const noexcept { return variant_picker_; }
    [[nodiscard]] MatchupDossier* dossier() const noexcept { return dossier_; }
    [[nodiscard]] QLineEdit* search() const;
    [[nodiscard]] QLabel* evidence_note() const;
    [[nodiscard]] QPushButton* copy() const noexcept { return copy_; }
    [[nodiscard]] QTimer* copy_feedback() const noexcept { return copy_feedback_; }
    [[nodiscard]] QScrollArea* card_scroll() const noexcept { return card_scroll_; }
    // Null until a dialog has been made and again after it is destroyed, so ask anew each time and
    // do not keep the result.
    [[nodiscard]] QDialog* diff_dialog() const { return diff_dialog_; }

    // What a person sees, for the owner and tests.
    [[nodiscard]] MerchantCover* cover() const noexcept { return cover_; }
    [[nodiscard]] const std::vector<ManualChoice*>& bookmarks() const noexcept { return bookmarks_; }
    [[nodiscard]] CatalogSelect* class_selector() const noexcept { return class_select_; }
    [[nodiscard]] book::ArchetypeChoices* chips() const noexcept { return chips_; }
    [[nodiscard]] QLabel* chips_heading() const noexcept { return heading_; }
    [[nodiscard]] const std::vector<QPushButton*>& constellations() const noexcept { return constellations_; }
    [[nodiscard]] QWidget* constellation_strip() const noexcept { return strip_; }
    [[nodiscard]] QGridLayout* card_grid() const noexcept { return card_grid_; }
    // Builds a new vector for the caller, unlike bookmarks() and constellations(), which return
    // references to members. The bubbles in it can still be deleted later, so use the list at
    // once.
    [[nodiscard]] std::vector<CardBubble*> card_bubbles() const;
    [[nodiscard]] QLabel* title() const noexcept { return title_; }
    [[nodiscard]] QLabel* deck_cost() const noexcept { return cost_; }
    [[nodiscard]] QLabel* average() const noexcept { return average_; }
    [[nodiscard]] QLabel* anchor_signature() const noexcept { return anchor_; }
    [[nodiscard]] book::ManaCurve* curve() const noexcept { return curve_; }
    [[nodiscard]] TrackDeckButton* track() const noexcept { return track_; }
    [[nodiscard]] QWidget* matchup_panel() const noexcept { return matchup_panel_; }
    // This and tracking_payload return references to members that change with the shown page; copy
    // them to keep a value across an update.
    [[nodiscard]] const std::string& anchor_target() const noexcept { return anchor_target_; }
    [[nodiscard]] const Value& tracking_payload() const noexcept { return tracking_; }
    [[nodiscard]] QTextBrowser* revision_browser() const;
    [[nodiscard]] QComboBox* revision_chapters() const;
    [[nodiscard]] QGridLayout* revision_gallery() const;

Q_SIGNALS:
    // Strings are passed by value, so a queued connection delivers its own copy even if the view
    // has moved on in the meantime.
    void bookRequested(QString volume);
    void classRequested(QString class_key);
    // Row signals name a position in a picker. The receiver has to resolve it against the model
    // that filled that picker, before a new one replaces it.
    void archetypeRequested(int row);
    void variantRequested(int row);
    void constellationRequested(QString class_key);
    void periodRequested(int row);
    void rankRequested(int row);
    void opponentFilterRequested();
    void copyRequested();
    void revisionRequested();
    void shown();
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    // Returns the page as a plain pointer, so the caller must put it under a parent or into a
    // layout that will own it.
    QWidget* build_deck_page();
    void choose_archetype(int position);
    void fit_matchup_panel();
    void fill_revision_gallery(const Value& change);

    // A reference member cannot be reseated, so the view is bound to one art cache for its whole
    // life.
    cards::HearthstoneJsonCache& art_cache_;
    CardDataSignals* art_signals_;
    QPointer<CardPreviewPopup> popup_;
    // Cannot be a QPointer, because CatalogBookController is not a QObject. Its deletion therefore
    // goes unnoticed here, which is why the owner has to detach it first.
    CatalogBookController* controller_ = nullptr;

    // The widget pointers start as null so that code running before they are built can tell. None
    // of them deletes its widget; that is left to Qt's parent and child ownership.
    MerchantCover* cover_ = nullptr;
    EditionSpineButton* edition_picker_ = nullptr;
    EditionSpineButton* extended_picker_ = nullptr;
    ParchmentPanel* deck_panel_ = nullptr;
    QWidget* matchup_panel_ = nullptr;
    MatchupDossier* dossier_ = nullptr;
    std::vector<ManualChoice*> bookmarks_;
    book::CatalogFilter* period_ = nullptr;
    book::CatalogFilter* rank_ = nullptr;
    QWidget* class_icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* cost_ = nullptr;
    QLabel* anchor_ = nullptr;
    QLabel* average_ = nullptr;
    book::ManaCurve* curve_ = nullptr;
    QLabel* heading_ = nullptr;
    book::ArchetypeChoices* chips_ = nullptr;
    QWidget* strip_ = nullptr;
    std::vector<QPushButton*> constellations_;
    book::CatalogFilter* variant_picker_ = nullptr;
    QScrollArea* card_scroll_ = nullptr;
    QGridLayout* card_grid_ = nullptr;
    TrackDeckButton* track_ = nullptr;
    QPushButton* copy_ = nullptr;
    QTimer* copy_feedback_ = nullptr;
    CatalogSelect* class_select_ = nullptr;
    CatalogSelect* archetype_ = nullptr;
    QPushButton* differences_ = nullptr;

    Value tracking_;
    // Optional around a Value that can itself be null: an empty optional means no signature has
    // been recorded, which differs from a recorded null one.
    std::optional<Value> opponent_signature_;
    std::string anchor_target_;
    // The dialog and its parts are held weakly because they can be destroyed apart from the view.
    // Reading a QPointer casts down from QObject and needs the complete class: QDialog is included
    // above and can be read inline, the other three cannot.
    QPointer<QDialog> diff_dialog_;
    QPointer<QTextBrowser> diff_browser_;
    QPointer<QComboBox> diff_chapters_;
    QPointer<QGridLayout> diff_gallery_;
    // The list behind the dialog outlives the dialog's widgets, so it may hold changes while the
    // pointers above are null.
    Value diff_changes_ = Value::list({});
};

}  // namespace lorvane::ui
