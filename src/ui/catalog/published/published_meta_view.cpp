/*
 * Shows a publication of archetypes and decks in three panes: an archetype list, a column of deck
 * rows for the chosen archetype, and a matchup table for the chosen deck. A new publication goes
 * through apply_publication, which commits it to the state store, skips one already shown and
 * otherwise has a model built for set_model. From there control runs choose_archetype,
 * select_item, refresh_stats, and a change of window or rank enters at the last step. Deck visuals
 * are cached per metadata revision, and recently shown columns are kept hidden for reuse, with the
 * shown one at the front of the list. When a controller has bound itself to the view, the setters
 * for registry and publication hand over to it.
 */
#include "ui/catalog/published/published_meta_view.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "account/published/published_artifact_state.h"
#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "cards/decks/deck_clipboard.h"
#include "cards/metadata/card_metadata.h"
#include "cards/metadata/card_metadata_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "contract/timeline.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/core/slot_guard.h"
#include "ui/shell/widget_factory.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/clipboard.h"
#include "ui/widgets/deck_strip.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {

namespace {

// The length goes along because a string_view need not end in a zero byte; data() alone could read
// past its end.
QString pubview_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A string is taken as it stands and null becomes an empty text, so an absent name shows as blank.
// Other kinds, such as a number, go through text_form.
QString pubview_value_text(const Value& value) {
    if (value.is_string()) return QString::fromStdString(value.as_string());
    if (value.is_null()) return {};
    return QString::fromStdString(text_form(value));
}

// The accent of a class key for the style sheet's class selectors.
QString pubview_accent(std::string_view card_class) {
    return QString::fromStdString(cards::class_theme(card_class)["accent"].as_string());
}

// The rows' one style sheet: frame, badge and copy button, with the class
// accent chosen by the "deckClass" property and the selection by "selected".
const QString& pubview_style_sheet() {
    // The lambda runs once, on the first call, and every page then shares the same sheet. Accents
    // are therefore read a single time in the life of the program.
    static const QString sheet = [] {
        QString css = QStringLiteral(
            "QFrame#publishedDeckRow{background:#0d1421;border:1px solid #31415b;border-radius:17px;}"
            "QFrame#publishedDeckRow:hover{background:#20283a;border-color:#8a856c;}"
            "QFrame#publishedDeckRow[selected=\"true\"]{background:#202c42;border-color:%1;}"
            "QLabel#publishedDeckBadge{background:#0d1421;border:1px solid %1;border-radius:12px;"
            "padding:5px 8px;color:#f2dfb2;font-family:Bahnschrift;font-weight:bold;font-size:10px;}"
            "QLabel#publishedDeckTitle{background:transparent;color:#fff8eb;font-family:Bahnschrift;"
            "font-weight:bold;font-size:15px;}"
            "QLabel#publishedDeckSummary{background:transparent;color:#93a3b9;font-size:10px;}"
            "QLabel#publishedDeckNoCards{background:transparent;color:#6f7f96;}"
            "QPushButton#publishedDeckCopy{background:#0d1421;color:#d6dfed;border:1px solid #31415b;"
            "border-radius:20px;font-size:18px;font-weight:bold;padding:0px;}"
            "QPushButton#publishedDeckCopy:hover{background:#252d40;color:#f0d69f;border-color:#8b7650;}"
            "QPushButton#publishedDeckCopy:disabled{color:#4f5969;border-color:#202a3a;}"
            "QLabel#publishedArchetypeName{background:transparent;color:#f8f2e7;font-family:Bahnschrift;"
            "font-weight:bold;font-size:13px;}"
            "QLabel#publishedArchetypeCaption{background:transparent;color:#8898af;font-size:10px;}"
            "QListWidget#publishedArchetypeList::item{padding:0px;margin:0px 2px;}")
                          .arg(pubview_accent(""));
        // The class rules carry one more attribute selector than the general rules above, so they
        // win by specificity. A row or badge whose class is not among these names matches none of
        // them and keeps the accent looked up for the empty class.
        for (const std::string_view klass : contract::CLASS_NAMES) {
            const QString key = pubview_text(klass);
            const QString accent = pubview_accent(klass);
            // The two-argument arg() fills both places in one pass, so a percent sign inside the
            // key could not be taken for the second placeholder.
            css += QStringLiteral("QFrame#publishedDeckRow[selected=\"true\"][deckClass=\"%1\"]{border-color:%2;}"
                                  "QLabel#publishedDeckBadge[deckClass=\"%1\"]{border-color:%2;}")
                       .arg(key, accent);
        }
        return css;
    }();
    return sheet;
}

// Plain text format matters because names come from published data: with Qt's automatic detection,
// a title that looks like markup would be rendered as rich text. The object name is what the style
// sheet's selectors match.
QLabel* pubview_label(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A class that is not a string yields the empty key, so callers can pass the result on without
// checking the kind themselves.
std::string pubview_class(const Value& item) {
    const Value& klass = item["class"];
    return klass.is_string() ? klass.as_string() : std::string();
}

}  // namespace

// ---- ArchetypeListRow ----

ArchetypeListRow::ArchetypeListRow(const Value& archetype, cards::HearthstoneJsonCache* art_cache, QWidget* parent)
    : QWidget(parent), archetype_(archetype) {
    setObjectName(QStringLiteral("publishedArchetypeRow"));
    // The row is laid over its list item, so a translucent background lets the item's own
    // selection and hover painting show through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 7, 9, 7);
    layout->setSpacing(9);
    auto* icon = new ClassIconLabel(art_cache, pubview_class(archetype), this);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout();
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    name_ = pubview_label(pubview_value_text(archetype["name"]), "publishedArchetypeName", this);
    caption_ = pubview_label(QString::fromStdString(catalog::published_archetype_caption(archetype)),
                             "publishedArchetypeCaption", this);
    text->addStretch(1);
    text->addWidget(name_);
    text->addWidget(caption_);
    text->addStretch(1);
    layout->addLayout(text, 1);
    setAccessibleName(name_->text());
    // The style sheet's fonts decide the height the list gives the row.
    ensurePolished();
    // set_model reads sizeHint() directly after construction, before the row has been shown and
    // polished by Qt. The labels need their own call since the fonts are set by rules on them, not
    // on the row.
    name_->ensurePolished();
    caption_->ensurePolished();
}

// ---- PublishedDeckRow ----

PublishedDeckRow::PublishedDeckRow(Value item, int position, bool leader, const PublishedArt& art, QWidget* parent)
    : QFrame(parent), item_(std::move(item)), position_(position), leader_(leader) {
    // The object name and the two properties are what the row's style rules match on, so they are
    // set before the row is first polished. A property changed after that has no visible effect
    // until the row is polished again, as set_selected does.
    setObjectName(QStringLiteral("publishedDeckRow"));
    const std::string klass = pubview_class(item_);
    setProperty("deckClass", QString::fromStdString(klass));
    setProperty("selected", false);
    setMinimumHeight(92);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Position is 0 for the leader and counts from 1 for the members, as make_column passes it.
    // The model turns that and the item into the badge, title, summary and the flag that enables
    // copying.
    const catalog::DeckRowModel model = catalog::published_deck_row_model(item_, position_, leader_);
    setAccessibleName(QString::fromStdString(model.title));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 11, 12, 11);
    layout->setSpacing(12);

    badge_ = pubview_label(QString::fromStdString(model.badge), "publishedDeckBadge", this);
    // The badge needs its own copy of the class property: its selector tests the label itself, not
    // the row around it.
    badge_->setProperty("deckClass", QString::fromStdString(klass));
    badge_->setFixedWidth(62);
    badge_->setAlignment(Qt::AlignCenter);
    layout->addWidget(badge_, 0, Qt::AlignVCenter);

    layout->addWidget(new ClassIconLabel(art.cache, klass, this), 0, Qt::AlignVCenter);

    auto* text = new QWidget(this);
    text->setAttribute(Qt::WA_TranslucentBackground);
    text->setFixedWidth(205);
    auto* text_layout = new QVBoxLayout(text);
    text_layout->setContentsMargins(0, 0, 0, 0);
    text_layout->setSpacing(3);
    title_ = pubview_label(QString::fromStdString(model.title), "publishedDeckTitle", text);
    // The first summary is kept beside the label because refresh_stats writes window-dependent
    // texts over it; restore() puts this one back.
    made_summary_ = QString::fromStdString(model.summary);
    summary_ = pubview_label(made_summary_, "publishedDeckSummary", text);
    summary_->setWordWrap(true);
    text_layout->addStretch(1);
    text_layout->addWidget(title_);
    text_layout->addWidget(summary_);
    text_layout->addStretch(1);
    layout->addWidget(text, 0, Qt::AlignVCenter);

    const Value& cards = item_["cards"];
    // The strip takes the cache by reference, so a null cache must be ruled out here along with a
    // missing or empty card list. In each of those cases the row shows the text for no cards
    // instead, and strip_ is left unset.
    if (cards.is_sequence() && cards.size() > 0 && art.cache != nullptr) {
        strip_ = new DeckStripWidget(cards, *art.cache, art.signals, art.preview, this);
        // The strip reports clicks through its own signal, which is passed on as the row's, so
        // choosing a deck works the same over the cards as beside them.
        connect(strip_, &DeckStripWidget::clicked, this, guarded("published row strip", [this] {
                    Q_EMIT clicked(item_);
                }));
        layout->addWidget(strip_, 1, Qt::AlignVCenter);
    } else {
        no_cards_ = pubview_label(pubview_text(catalog::NO_CARDS_TEXT), "publishedDeckNoCards", this);
        layout->addWidget(no_cards_, 1, Qt::AlignVCenter);
    }

    copy_ = new QPushButton(QStringLiteral("\u29c9"), this);
    copy_->setObjectName(QStringLiteral("publishedDeckCopy"));
    copy_->setFixedSize(40, 40);
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setToolTip(QString::fromLatin1(PUBLISHED_COPY_TOOLTIP));
    copy_->setAccessibleName(QString::fromLatin1(PUBLISHED_COPY_TOOLTIP));
    copy_->setEnabled(model.can_copy);
    // Polishing gives the button the shell's button minimum; the copy sign's
    // circle keeps its own size. Where no font draws the sign, the shared
    // copy icon stands in.
    copy_->ensurePolished();
    copy_->setFixedSize(40, 40);
    if (!QFontMetrics(copy_->font()).inFontUcs4(0x29C9)) {
        copy_->setText(QString());
        copy_->setIcon(copy_deck_icon());
        copy_->setIconSize(QSize(18, 18));
    }
    connect(copy_, &QPushButton::clicked, this, guarded("published row copy", [this] { copy(); }));
    layout->addWidget(copy_, 0, Qt::AlignVCenter);

    track_ = new TrackDeckButton(
        [this]() -> std::optional<Value> {
            std::string name;
            if (const Value& archetype = item_["archetype"]; archetype.is_string()) name = archetype.as_string();
            if (name.empty()) name = pubview_value_text(item_["title"]).toStdString();
            if (name.empty()) name = "Published deck";
            return Value::map({{"name", name},
                               {"deck_class", item_["class"]},
                               {"identity", item_["deck_identity"]},
                               {"visual", item_}});
        },
        this, true);
    track_->refresh();
    layout->addWidget(track_, 0, Qt::AlignVCenter);
}

void PublishedDeckRow::set_selected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setProperty("selected", selected);
    // Qt does not re-evaluate property selectors when a dynamic property changes, so the style has
    // to be taken off and put on again for the selected border and background to appear. This is
    // costly enough that the check at the top skips rows whose state stays the same.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

// Changes the label alone; made_summary_ stays as built, so that restore() can return to it.
void PublishedDeckRow::set_summary(const QString& summary) { summary_->setText(summary); }

// Called for a column taken back from the kept ones, before its statistics are computed again.
// Since refresh_stats leaves a row's text alone when it has no summary for it, a text from an
// earlier window or rank would otherwise stay on the row.
void PublishedDeckRow::restore() {
    set_summary(made_summary_);
    // The current deck may have changed while the row was away.
    track_->refresh();
}

void PublishedDeckRow::copy() {
    const Value& code = item_["deck_code"];
    // Without a deck code nothing reaches the clipboard and no signal goes out, so the page does
    // not announce a copy that did not take place.
    if (!code.is_string() || code.as_string().empty()) return;
    const std::string title = pubview_value_text(item_["title"]).toStdString();
    copy_text(QString::fromStdString(cards::deck_clipboard_text(code.as_string(), title)));
    // The clipboard gets the text formatted with the title, while the signal carries the bare
    // code.
    Q_EMIT copied(QString::fromStdString(code.as_string()));
}

void PublishedDeckRow::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    // The choice is made on press, not on release, and for the left button alone; a right or
    // middle press gets just the base handling.
    if (event->button() == Qt::LeftButton) {
        auto press = [this] { Q_EMIT clicked(item_); };
        run_guarded("published row press", press);
    }
}

void PublishedDeckRow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Return and keypad Enter are separate key codes in Qt, so both are listed. These keys are
    // accepted here and go no further; other keys reach the base class, which ignores them, so
    // that the scroll area around the rows can still use arrows and page keys.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        auto choose = [this] { Q_EMIT clicked(item_); };
        run_guarded("published row key", choose);
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- PublishedMetaView ----

PublishedMetaView::PublishedMetaView(std::filesystem::path root, PublishedArt art,
                                     account::PublishedArtifactStateStore* state,
                                     std::shared_ptr<cards::MetadataCatalogRepository> catalog, QWidget* parent)
    : PublishedMetaInspector(parent), root_(std::move(root)), art_(art), catalog_(std::move(catalog)) {
    // A state store passed in is borrowed and has to outlive the view. With none given the view
    // makes its own, which own_state_ keeps alive while state_ points at it; the rest of the code
    // uses state_ and need not know which case holds.
    if (state == nullptr) {
        own_state_ = std::make_unique<account::PublishedArtifactStateStore>();
        state = own_state_.get();
    }
    state_ = state;
    // The arguments have already been moved into the members, so catalog_ and root_ are tested
    // rather than the parameters. An empty root is passed on as no root at all, not as an empty
    // path.
    if (!catalog_) {
        catalog_ = std::make_shared<cards::MetadataCatalogRepository>(
            root_.empty() ? std::nullopt : std::optional<std::filesystem::path>(root_));
    }
    build();
}

PublishedMetaView::~PublishedMetaView() = default;

void PublishedMetaView::build() {
    setObjectName(QStringLiteral("publishedMetaPage"));
    setAccessibleName(QString::fromLatin1(PUBLISHED_META_TITLE));
    // Set on the page so that it cascades to rows made later. They are created as descendants of
    // the page, which is why polishing them in their constructors already finds these rules.
    setStyleSheet(pubview_style_sheet());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    // Banner.
    auto* banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("featureBanner"));
    auto* banner_layout = new QHBoxLayout(banner);
    banner_layout->setContentsMargins(20, 17, 18, 17);
    banner_layout->setSpacing(12);
    auto* heading = new QVBoxLayout();
    heading->setSpacing(4);
    heading->addWidget(label(QStringLiteral("PUBLICATION INSPECTOR"), QStringLiteral("eyebrow"), banner));
    heading->addWidget(label(QStringLiteral("Published archetypes & decks"), QStringLiteral("title"), banner));
    status_ = label(QString::fromLatin1(PUBLISHED_INITIAL_STATUS), QStringLiteral("muted"), banner);
    heading->addWidget(status_);
    banner_layout->addLayout(heading, 1);
    // Both buttons just emit a signal; loading and syncing are left to whoever is connected. The
    // outcome comes back through set_publication or set_error, which also end the loading state.
    sync_ = button(QStringLiteral("Sync cards"), [this] { Q_EMIT cardSyncRequested(); }, false, banner);
    refresh_ = button(QString::fromLatin1(PUBLISHED_REFRESH_TEXT), [this] { Q_EMIT refreshRequested(); }, true,
                      banner);
    banner_layout->addWidget(sync_, 0, Qt::AlignVCenter);
    banner_layout->addWidget(refresh_, 0, Qt::AlignVCenter);
    outer->addWidget(banner);

    // Toolbar.
    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    auto* toolbar_layout = new QHBoxLayout(toolbar);
    toolbar_layout->setContentsMargins(14, 10, 14, 10);
    toolbar_layout->setSpacing(8);
    toolbar_layout->addWidget(label(QStringLiteral("Window"), QString(), toolbar));
    window_select_ = new CanvasSelect(toolbar);
    window_select_->setObjectName(QStringLiteral("publishedWindowSelect"));
    window_select_->setAccessibleName(QString::fromLatin1(PUBLISHED_WINDOW_HELP_TITLE));
    window_select_->setMinimumWidth(150);
    explain(*window_select_, QString::fromLatin1(PUBLISHED_WINDOW_HELP_TITLE),
            QString::fromLatin1(PUBLISHED_WINDOW_HELP));
    toolbar_layout->addWidget(window_select_);
    toolbar_layout->addWidget(label(QStringLiteral("Rank"), QString(), toolbar));
    rank_select_ = new CanvasSelect(toolbar);
    rank_select_->setObjectName(QStringLiteral("publishedRankSelect"));
    rank_select_->setAccessibleName(QString::fromLatin1(PUBLISHED_RANK_HELP_TITLE));
    rank_select_->setMinimumWidth(210);
    explain(*rank_select_, QString::fromLatin1(PUBLISHED_RANK_HELP_TITLE), QString::fromLatin1(PUBLISHED_RANK_HELP));
    toolbar_layout->addWidget(rank_select_);
    toolbar_layout->addStretch(1);
    artifact_ = label(QStringLiteral("No publication loaded"), QStringLiteral("muted"), toolbar);
    artifact_->setWordWrap(false);
    toolbar_layout->addWidget(artifact_);
    outer->addWidget(toolbar);
    // A new window or rank recomputes the figures for the rows on display and leaves the rows and
    // the selection in place. Before a deck is selected refresh_stats returns at once, so a change
    // on an empty page is harmless.
    connect(window_select_, &QComboBox::currentIndexChanged, this,
            guarded("published window changed", [this](int) { refresh_stats(); }));
    connect(rank_select_, &QComboBox::currentIndexChanged, this,
            guarded("published rank changed", [this](int) { refresh_stats(); }));

    // The three panes.
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);

    auto* left = new QFrame(splitter_);
    left->setObjectName(QStringLiteral("panel"));
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(12, 12, 12, 12);
    left_layout->setSpacing(8);
    left_layout->addWidget(label(QStringLiteral("NAMED ARCHETYPES"), QStringLiteral("eyebrow"), left));
    list_ = new QListWidget(left);
    list_->setObjectName(QStringLiteral("publishedArchetypeList"));
    list_->setAccessibleName(QStringLiteral("Published archetypes"));
    list_->setMinimumWidth(280);
    list_->setMaximumWidth(360);
    list_->setSpacing(4);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left_layout->addWidget(list_, 1);
    // Qt reports row -1 when the list loses its current item; archetype_model answers nothing for
    // it and choose_archetype then leaves the page as it is.
    connect(list_, &QListWidget::currentRowChanged, this,
            guarded("published archetype chosen", [this](int row) { choose_archetype(row); }));

    auto* centre = new QFrame(splitter_);
    centre->setObjectName(QStringLiteral("panel"));
    auto* centre_layout = new QVBoxLayout(centre);
    centre_layout->setContentsMargins(14, 12, 14, 12);
    centre_layout->setSpacing(10);
    title_ = label(QStringLiteral("Select an archetype"), QStringLiteral("title"), centre);
    subtitle_ = label(QStringLiteral("The leader comes from the matching classifier publication; decks come from "
                                     "the stats artifact."),
                      QStringLiteral("muted"), centre);
    centre_layout->addWidget(title_);
    centre_layout->addWidget(subtitle_);
    scroll_ = new QScrollArea(centre);
    scroll_->setObjectName(QStringLiteral("publishedDeckScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new QWidget(scroll_);
    column_->setObjectName(QStringLiteral("publishedDeckColumn"));
    column_layout_ = new QVBoxLayout(column_);
    column_layout_->setContentsMargins(0, 0, 0, 0);
    column_layout_->setSpacing(8);
    // The stretch takes up the spare height so that rows stay at the top. It must remain the last
    // item, which is why choose_archetype inserts by index and clear_deck_column adds a new one.
    column_layout_->addStretch(1);
    scroll_->setWidget(column_);
    centre_layout->addWidget(scroll_, 1);

    auto* right = new QFrame(splitter_);
    right->setObjectName(QStringLiteral("panel"));
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(12, 12, 12, 12);
    right_layout->setSpacing(8);
    right_layout->addWidget(label(QStringLiteral("SELECTED DECK MATCHUPS"), QStringLiteral("eyebrow"), right));
    detail_title_ = label(QStringLiteral("Select a published deck"), QStringLiteral("title"), right);
    detail_meta_ = label(QString(), QStringLiteral("muted"), right);
    right_layout->addWidget(detail_title_);
    right_layout->addWidget(detail_meta_);
    table_ = table({QStringLiteral("Opponent"), QStringLiteral("W"), QStringLiteral("L"), QStringLiteral("Winrate")},
                   right);
    table_->setObjectName(QStringLiteral("publishedMatchupTable"));
    table_->setAccessibleName(QStringLiteral("Selected deck matchups"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    right_layout->addWidget(table_, 1);

    // Adding the panes in this order fixes their places from left to right. The sizes can be given
    // only afterwards, as setSizes applies to panes the splitter already holds; they add up to
    // 1450, and a different total width is shared out in proportion, within the panes' size
    // limits.
    splitter_->addWidget(left);
    splitter_->addWidget(centre);
    splitter_->addWidget(right);
    splitter_->setSizes({300, 760, 390});
    outer->addWidget(splitter_, 1);
}

bool PublishedMetaView::holds_statistics() const { return !is_empty_value(stats()); }

Value PublishedMetaView::registry() const { return state_->registry(); }
Value PublishedMetaView::stats() const { return state_->stats(); }
Value PublishedMetaView::classifier() const { return state_->classifier(); }

// Gives an empty map when there is no snapshot or it has no deck cards, so that callers get a map
// in either case.
Value PublishedMetaView::metadata() const {
    const auto snapshot = catalog_->store()->snapshot();
    if (!snapshot || !snapshot->deck) return Value::map({});
    return snapshot->deck->cards;
}

Value PublishedMetaView::heroes_by_class() const {
    const auto snapshot = catalog_->store()->snapshot();
    return snapshot ? snapshot->heroes : Value::map({});
}

// Once set, these callbacks replace the built-in handling in set_registry and set_publication
// entirely. Both setters return right after the call, so a callback has to do the commit itself.
void PublishedMetaView::bind(Binding publication, RegistryBinding registry) {
    publication_binding_ = std::move(publication);
    registry_binding_ = std::move(registry);
}

void PublishedMetaView::set_registry(const Value& registry) {
    if (registry_binding_) {
        registry_binding_(registry);
        return;
    }
    account::PublicationCommit change;
    change.registry = registry.is_null() ? Value::map({}) : registry;
    state_->commit(change);
    // Cached visuals are found by mask and class, and the registry they were built with is not
    // part of that key. Without this step a new registry would go on showing decks made from the
    // old one.
    clear_visual_cache();
}

void PublishedMetaView::set_publication(const Value& stats, const Value& classifier) {
    if (publication_binding_) {
        publication_binding_(stats, classifier);
        return;
    }
    // The classifier argument goes unused here because archetype_model reads it from the state
    // store, where it has been committed by the time this runs.
    apply_publication(*this, stats, classifier, [this](const Value& committed, const Value&) {
        set_model(catalog::build_published_meta_model(committed, registry()));
    });
}

void PublishedMetaView::set_loading(bool loading) {
    loading_ = loading;
    refresh_->setEnabled(!loading);
    refresh_->setText(QString::fromUtf8(loading ? PUBLISHED_LOADING_TEXT : PUBLISHED_REFRESH_TEXT));
}

void PublishedMetaView::set_error(const QString& message) {
    // Loading ends first, which enables the refresh button again so that the user can retry. The
    // model and rows already on display stay.
    set_loading(false);
    status_->setText(QString::fromLatin1(PUBLISHED_LOAD_FAILED) + message);
}

void PublishedMetaView::clear_visual_cache() {
    visuals_.clear();
    // An unset revision differs from any number, so the next call of visual() starts from an empty
    // cache even if the metadata has not changed.
    visuals_revision_.reset();
    drop_kept_columns();
}

void PublishedMetaView::drop_kept_columns() {
    for (auto column = kept_columns_.begin(); column != kept_columns_.end(); ++column) {
        // The shown column stays in the layout until the next clear, which
        // then deletes it as an unkept one.
        if (showing_kept_ && column == kept_columns_.begin()) continue;
        for (QWidget* widget : column->widgets) widget->deleteLater();
    }
    kept_columns_.clear();
    // With the flag cleared, clear_deck_column treats the column still on screen as its own to
    // delete. Were it left set, those widgets would be hidden and no list would hold them any
    // more.
    showing_kept_ = false;
}

Value PublishedMetaView::visual(const std::string& mask, const std::string& card_class) {
    // One snapshot serves the whole call, so the revision, cards and heroes belong together.
    // Without a snapshot the revision counts as 0 and empty maps stand in; visuals made that way
    // are dropped once a snapshot with another revision appears.
    const auto snapshot = catalog_->store()->snapshot();
    const std::int64_t revision = snapshot ? snapshot->revision : 0;
    if (visuals_revision_ != revision) {
        visuals_.clear();
        // Kept columns hold rows drawn from the old metadata, so they go together with the
        // visuals. This can happen in the middle of choose_archetype, which for that reason builds
        // its model before it looks for a kept column.
        drop_kept_columns();
        visuals_revision_ = revision;
    }
    const auto key = std::make_pair(mask, card_class);
    if (const auto found = visuals_.find(key); found != visuals_.end()) return found->second;
    Value made = catalog::published_deck_visual(mask, card_class, registry(),
                                                snapshot && snapshot->deck ? snapshot->deck->cards : Value::map({}),
                                                snapshot ? snapshot->heroes : Value::map({}));
    visuals_.emplace(key, made);
    return made;
}

std::string PublishedMetaView::window_key() const { return window_select_->currentText().toStdString(); }

std::string PublishedMetaView::rank_key() const {
    // The stored key is preferred to the label. A rank published with an empty key is identified
    // by its label instead.
    const QVariant data = rank_select_->currentData();
    if (data.isValid() && !data.toString().isEmpty()) return data.toString().toStdString();
    return rank_select_->currentText().toStdString();
}

std::string PublishedMetaView::rank_text() const { return rank_select_->currentText().toStdString(); }

void PublishedMetaView::set_model(catalog::PublishedMetaModel model) {
    loaded_ = true;
    ++models_shown_;
    model_ = std::move(model);

    {
        // Clearing and filling a combo box moves its current index, and each move would run
        // refresh_stats with the new model against rows of the old one. The signals stay blocked
        // until both boxes have their final choice.
        const QSignalBlocker block_window(window_select_);
        const QSignalBlocker block_rank(rank_select_);
        const QString window_text = window_select_->currentText();
        const QString rank_label = rank_select_->currentText();
        window_select_->clear();
        for (const std::string& window : model_.windows) {
            window_select_->addItem(QString::fromStdString(window), QString::fromStdString(window));
        }
        rank_select_->clear();
        for (const catalog::RankLabel& rank : model_.ranks) {
            rank_select_->addItem(QString::fromStdString(rank.label), QString::fromStdString(rank.key));
        }
        // Keeps the user's choice by its visible text, since indexes may shift between
        // publications. If the text is gone, or nothing was chosen before, the first entry is
        // taken; a box without entries stays without a choice.
        const auto reselect = [](QComboBox& select, const QString& text) {
            if (select.count() == 0) return;
            const int found = text.isEmpty() ? -1 : select.findText(text);
            select.setCurrentIndex(found >= 0 ? found : 0);
        };
        reselect(*window_select_, window_text);
        reselect(*rank_select_, rank_label);
    }

    status_->setText(QString::fromStdString(model_.status));
    artifact_->setText(QString::fromStdString(model_.artifact_meta));

    // The row is remembered by position, not by archetype. With row 5 remembered and 3 archetypes
    // in the new model the first row is chosen; with 8 archetypes row 5 is chosen again, whichever
    // archetype is there now.
    const int remembered = list_->currentRow();
    {
        const QSignalBlocker block(list_);
        list_->clear();
        for (const Value& archetype : model_.archetypes.items()) {
            auto* item = new QListWidgetItem(list_);
            // The visible name is in a widget laid over the item, and the item has no text of its
            // own, so assistive tools need it given here.
            item->setData(Qt::AccessibleTextRole, pubview_value_text(archetype["name"]));
            auto* row = new ArchetypeListRow(archetype, art_.cache, list_);
            // A list does not size its items to the widgets set on them; without the hint the
            // item's height would not follow the row's content.
            item->setSizeHint(row->sizeHint());
            list_->setItemWidget(item, row);
        }
    }
    const int count = static_cast<int>(model_.archetypes.size());
    if (count > 0) {
        const int row = remembered >= 0 && remembered < count ? remembered : 0;
        {
            // The list has no current row after being refilled, so setting one would emit the
            // change signal and choose the archetype a second time. Blocking it leaves the direct
            // call below as the single run.
            const QSignalBlocker block(list_);
            list_->setCurrentRow(row);
        }
        choose_archetype(row);
        return;
    }
    clear_deck_column();
    title_->setText(pubview_text(catalog::NO_ARCHETYPES_TITLE));
    subtitle_->setText(pubview_text(catalog::NO_ARCHETYPES_SUBTITLE));
}

void PublishedMetaView::clear_deck_column() {
    // The row pointers go first, since the widgets behind them may be deleted below. An empty
    // selection also makes refresh_stats return early until select_item sets a new one.
    rows_.clear();
    selected_ = Value();
    // A kept column's widgets wait hidden for the archetype's next choice.
    const bool kept = std::exchange(showing_kept_, false);
    while (column_layout_->count() > 0) {
        // takeAt hands over the layout item but not the widget in it, so the item is deleted here
        // while the widget is hidden or deleted separately. The stretch is an item without a
        // widget, and as it is removed too, a new one follows the loop.
        QLayoutItem* item = column_layout_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            if (!kept) widget->deleteLater();
        }
        delete item;
    }
    column_layout_->addStretch(1);
    table_refresh(*table_, [this] { table_->setRowCount(0); });
}

std::optional<catalog::PublishedArchetypeModel> PublishedMetaView::archetype_model(int row) {
    if (row < 0 || row >= static_cast<int>(model_.archetypes.size())) return std::nullopt;
    const Value& archetype = model_.archetypes.at(static_cast<std::size_t>(row));
    // Decks are grouped by the archetype's own "i" value, which need not equal its row in the
    // list: row 0 may carry the value 7, and its decks are then found under 7.
    const std::int64_t index = archetype["i"].as_int();
    // Static, so that the reference below has something lasting to refer to when the archetype has
    // no decks.
    static const std::vector<Value> no_decks;
    const auto group = model_.decks_by_archetype.find(index);
    const std::vector<Value>& decks = group != model_.decks_by_archetype.end() ? group->second : no_decks;
    const std::string klass = pubview_class(archetype);
    const std::string leader_mask = catalog::published_leader_mask(archetype, classifier());

    // Holds one visual per distinct mask. Two decks with the same mask share an entry, as does a
    // deck with the leader's mask; a deck whose mask is not a string is looked up under the empty
    // one.
    std::map<std::string, Value> visuals;
    visuals.emplace(leader_mask, visual(leader_mask, klass));
    for (const Value& deck : decks) {
        const std::string mask = deck["mask"].is_string() ? deck["mask"].as_string() : std::string();
        if (!visuals.contains(mask)) visuals.emplace(mask, visual(mask, klass));
    }
    return catalog::published_archetype_model(archetype, decks, leader_mask, visuals, model_.has_deck_stats);
}

PublishedMetaView::KeptColumn PublishedMetaView::make_column(std::int64_t archetype,
                                                            const catalog::PublishedArchetypeModel& shown) {
    // The texts, leader and decks are stored beside the widgets because choose_archetype compares
    // them to decide whether the column can be shown again. Anything new that affects how a column
    // looks has to be stored here and compared there.
    KeptColumn column;
    column.archetype = archetype;
    column.title = shown.title;
    column.leader_heading = shown.leader_heading;
    column.member_heading = shown.member_heading;
    column.empty_cold_note = shown.empty_cold_note;
    column.leader = shown.leader;
    column.decks = shown.decks;
    const QString archetype_name = QString::fromStdString(shown.title);
    const auto add_row = [&](const Value& item, int position, bool leader) {
        auto* deck_row = new PublishedDeckRow(item, position, leader, art_, column_);
        connect(deck_row, &PublishedDeckRow::clicked, this,
                guarded("published row chosen", [this](const Value& chosen) { select_item(chosen); }));
        connect(deck_row, &PublishedDeckRow::copied, this,
                guarded("published row copied", [this, leader, position, archetype_name](const QString&) {
                    Q_EMIT statusMessage(leader ? archetype_name + QStringLiteral(" leader deck code copied.")
                                                : QStringLiteral("Published deck #%1 code copied.").arg(position));
                }));
        column.rows.push_back(deck_row);
        column.widgets.push_back(deck_row);
    };
    column.widgets.push_back(label(QString::fromStdString(shown.leader_heading), QStringLiteral("eyebrow"), column_));
    // The leader goes in as the first row whether or not there are members. choose_archetype
    // relies on this when it reads rows_[0] without a check.
    add_row(shown.leader, 0, true);
    // The heading takes precedence: the note for an empty column appears only when there is no
    // member heading, and with both texts empty neither label is made.
    if (!shown.member_heading.empty()) {
        column.widgets.push_back(
            label(QString::fromStdString(shown.member_heading), QStringLiteral("eyebrow"), column_));
    } else if (!shown.empty_cold_note.empty()) {
        column.widgets.push_back(
            label(QString::fromStdString(shown.empty_cold_note), QStringLiteral("muted"), column_));
    }
    int position = 0;
    // Numbering starts at 1, so the first member is announced as "Published deck #1" when copied,
    // and 0 stays with the leader.
    for (const Value& member : shown.decks) add_row(member, ++position, false);
    return column;
}

void PublishedMetaView::choose_archetype(int row) {
    const std::optional<catalog::PublishedArchetypeModel> made = archetype_model(row);
    if (!made) return;
    const catalog::PublishedArchetypeModel& shown = *made;

    title_->setText(QString::fromStdString(shown.title));
    subtitle_->setText(QString::fromStdString(shown.subtitle));
    const catalog::HelpText& help = catalog::POPULATION_HELP;
    explain(*subtitle_, pubview_text(help.title), pubview_text(help.body), pubview_text(help.example));

    // Comes before the lookup so that the old column is out of the layout whatever is found.
    // Choosing the same archetype again therefore hides its widgets, finds them among the kept
    // ones and puts them back.
    clear_deck_column();
    const std::int64_t index = model_.archetypes.at(static_cast<std::size_t>(row))["i"].as_int();
    // The index alone is not enough, because a new publication can use the same index for other
    // decks. A column that differs in one of these values is built anew, and the outdated one
    // stays until it is pushed out at the back or the kept columns are dropped.
    auto kept = std::find_if(kept_columns_.begin(), kept_columns_.end(), [&](const KeptColumn& column) {
        return column.archetype == index && column.title == shown.title &&
               column.leader_heading == shown.leader_heading && column.member_heading == shown.member_heading &&
               column.empty_cold_note == shown.empty_cold_note && column.leader == shown.leader &&
               column.decks == shown.decks;
    });
    const bool reused = kept != kept_columns_.end();
    if (reused) {
        // Splicing moves the list node without copying it and keeps the order by last use. The
        // front is now the column on display, which drop_kept_columns depends on.
        kept_columns_.splice(kept_columns_.begin(), kept_columns_, kept);
    } else {
        kept_columns_.push_front(make_column(index, shown));
        // The back holds the column not chosen for the longest time. Its widgets left the layout
        // when they were last cleared, so deleting them does not touch the display.
        while (kept_columns_.size() > PUBLISHED_KEPT_COLUMNS) {
            for (QWidget* widget : kept_columns_.back().widgets) widget->deleteLater();
            kept_columns_.pop_back();
        }
    }
    showing_kept_ = true;
    KeptColumn& column = kept_columns_.front();
    // Everything goes in before the final stretch.
    int at = 0;
    for (QWidget* widget : column.widgets) {
        column_layout_->insertWidget(at++, widget);
        // Reused widgets were hidden explicitly, and a layout does not show such widgets again by
        // itself. New ones have not been hidden, so the layout shows them.
        if (reused) widget->show();
    }
    rows_ = column.rows;
    if (reused) {
        for (PublishedDeckRow* deck_row : rows_) deck_row->restore();
    }

    // Row 0 is the leader and row 1 the first member. The size check covers an archetype without
    // members, for which the leader is selected even if the model asks for a member.
    const bool member = shown.select_first_member && rows_.size() > 1;
    select_item(rows_[member ? 1 : 0]->item());
}

void PublishedMetaView::select_item(const Value& item) {
    selected_ = item;
    const Value& deck = item["deck_i"];
    for (PublishedDeckRow* row : rows_) {
        // Rows match by being the same item or by an equal, non-null "deck_i". If the leader is
        // also among the members, both rows light up; without the null check, items lacking the
        // value would match one another.
        const bool same = row->item().same(item) || (!deck.is_null() && row->item()["deck_i"] == deck);
        row->set_selected(same);
    }
    const auto [title, line] = catalog::published_selection_meta(item, window_key(), rank_text());
    detail_title_->setText(QString::fromStdString(title));
    detail_meta_->setText(QString::fromStdString(line));
    refresh_stats();
}

void PublishedMetaView::refresh_stats() {
    if (selected_.is_null()) return;
    std::vector<Value> shown;
    shown.reserve(rows_.size());
    // The items are collected in the order of rows_, and the summaries are read back by the same
    // index, so the two must stay in step. A summary without a value leaves that row's text as it
    // was.
    for (const PublishedDeckRow* row : rows_) shown.push_back(row->item());
    const std::string window = window_key();
    const std::string line = catalog::published_selection_meta(selected_, window, rank_text()).second;
    const catalog::PublishedStatsModel stats =
        catalog::published_stats_model(model_.archetypes, model_.archetype_counts, model_.deck_counts, selected_,
                                       shown, window, rank_key(), line);
    for (std::size_t i = 0; i < rows_.size() && i < stats.summaries.size(); ++i) {
        if (stats.summaries[i]) rows_[i]->set_summary(QString::fromStdString(*stats.summaries[i]));
    }
    table_refresh(*table_, [&] {
        table_->setRowCount(static_cast<int>(stats.matchups.size()));
        for (int row = 0; row < static_cast<int>(stats.matchups.size()); ++row) {
            const catalog::MatchupCell& cells = stats.matchups[static_cast<std::size_t>(row)];
            // Four matches the columns made in build(): opponent, wins, losses and winrate. The
            // opponent keeps the default left alignment, and the figures are set to the right.
            for (int column = 0; column < 4; ++column) {
                auto* cell = new QTableWidgetItem(QString::fromStdString(cells[static_cast<std::size_t>(column)]));
                if (column > 0) cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(row, column, cell);
            }
        }
    });
    detail_meta_->setText(QString::fromStdString(stats.detail_meta));
}

// ---- adapters ----

void apply_publication(PublishedMetaView& view, const Value& stats, const Value& classifier,
                       const PublicationConsumer& consume) {
    // Ends the loading state through its destructor, so the refresh button comes back on each way
    // out: after the model is shown, on the early return for a known publication, and when an
    // exception passes through.
    struct EndLoading {
        PublishedMetaView& view;
        ~EndLoading() { view.set_loading(false); }
    } end_loading{view};
    account::PublicationCommit change;
    change.stats = stats.is_null() ? Value::map({}) : stats;
    change.classifier = classifier.is_null() ? Value::map({}) : classifier;
    account::PublishedArtifactStateStore& state = view.publication_state();
    state.commit(change);
    // Read back from the store instead of using the arguments, so that the identity and the model
    // describe what the store now holds.
    const Value committed_stats = state.stats();
    const Value committed_classifier = state.classifier();
    const Value identity = account::publication_identity(committed_stats, committed_classifier);
    view.set_loaded(true);
    // A publication with the identity last shown is not consumed again, which leaves the rows, the
    // scroll position and the selected deck undisturbed. The view still counts as loaded.
    if (view.last_identity() && *view.last_identity() == identity) return;
    consume(committed_stats, committed_classifier);
    // Remembered after consuming, not before: if building or showing the model throws, the same
    // publication is not mistaken for one already shown and can be delivered again.
    view.remember_identity(identity);
}

// Being a child of the view, the controller is deleted with it, so the callbacks that capture it
// here stay valid for as long as the view can call them.
PublishedMetaController::PublishedMetaController(PublishedMetaView& view) : QObject(&view), view_(view) {
    view_.bind([this](const Value& stats, const Value& classifier) { publish(stats, classifier); },
               [this](const Value& value) { registry(value); });
}

void PublishedMetaController::publish(const Value& stats, const Value& classifier) {
    apply_publication(view_, stats, classifier, [this](const Value& committed, const Value&) {
        view_.set_model(catalog::build_published_meta_model(committed, view_.registry()));
    });
}

void PublishedMetaController::registry(const Value& registry) {
    account::PublicationCommit change;
    change.registry = registry.is_null() ? Value::map({}) : registry;
    view_.publication_state().commit(change);
    // The catalog is reloaded before the caches are dropped, so that visuals asked for afterwards
    // come from the new registry and the reloaded metadata. The rows on display are not rebuilt
    // here; they change with the next choice of an archetype or the next model.
    view_.metadata_catalog()->reload();
    view_.clear_visual_cache();
}

namespace {

// Does the first commit directly, before a controller exists. The view is new at this point and
// has no cached visuals, so unlike a later registry change this needs no clearing. The controller
// is not stored because the view owns it.
void pubview_attach(PublishedMetaView& view, const Value& registry) {
    account::PublicationCommit change;
    change.registry = registry.is_null() ? Value::map({}) : registry;
    view.publication_state().commit(change);
    view.metadata_catalog()->reload();
    new PublishedMetaController(view);
}

}  // namespace

PublishedMetaView* create_published_meta(const std::filesystem::path& root, PublishedArt art, const Value& registry,
                                         QWidget* parent, account::PublishedArtifactStateStore* state,
                                         std::shared_ptr<cards::MetadataCatalogRepository> catalog) {
    // The result belongs to the parent by Qt's rules; without a parent the caller has to delete
    // it.
    auto* view = new PublishedMetaView(root, art, state, std::move(catalog), parent);
    pubview_attach(*view, registry);
    return view;
}

PublishedMetaPage::PublishedMetaPage(const std::filesystem::path& root, PublishedArt art, const Value& registry,
                                     QWidget* parent, account::PublishedArtifactStateStore* state,
                                     std::shared_ptr<cards::MetadataCatalogRepository> catalog)
    : PublishedMetaView(root, art, state, std::move(catalog), parent) {
    // Runs once the base view is fully built, since it uses the view's state store and catalog. It
    // gives this subclass the same setup that create_published_meta gives a plain view.
    pubview_attach(*this, registry);
}

// Writes straight into the metadata store without touching the rows on display; visual() reads the
// store's snapshot again when a column is next prepared.
void PublishedMetaPage::set_metadata(const Value& cards) { metadata_catalog()->store()->replace_view("deck", cards); }

void PublishedMetaPage::set_heroes_by_class(const Value& heroes) {
    metadata_catalog()->store()->replace_heroes(heroes);
}

}  // namespace lorvane::ui
