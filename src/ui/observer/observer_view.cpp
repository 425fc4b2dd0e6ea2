/*
 * Builds the observer page, with its filter boxes, rank map, timeline and opponent table, and
 * turns user changes into signals. Choices that alter the data emit queryRequested, while
 * archetype and metric changes emit graphRequested. query() reads the boxes back into a query, and
 * set_model takes the resulting model, refills boxes and table where the data differs, then lets
 * apply_chart draw it. The hidden archetype box holds the selected opponent, and its entry n + 1
 * stands for table row n, so both must be filled from the same rows in the same order.
 * prepare_swatches can paint row icons ahead, and is useful only before set_model receives the
 * same rows.
 */
#include "ui/observer/observer_view.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>

#include "base/text.h"
#include "contract/regions.h"
#include "features/observer/observer_chart_model.h"
#include "features/observer/observer_page_logic.h"
#include "ui/core/jobs.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/observer/field_share_delegate.h"
#include "ui/observer/moonlight_layout.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/observer_timeline.h"
#include "ui/observer/rank_voyage_map.h"
#include "ui/observer/timeline_paths.h"
#include "ui/theme/style.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {

namespace {

// These indexes have to match the order of the header labels and the column count of 5 given in
// build_catalog.
constexpr int SPY_TABLE_ARCHETYPE = 0;
constexpr int SPY_TABLE_CLASS = 1;
constexpr int SPY_TABLE_COUNT = 2;
constexpr int SPY_TABLE_SHARE = 3;
constexpr int SPY_TABLE_TAG = 4;

// The selectors depend on object names set in the constructor and in build_catalog (page,
// spyCatalog, spyAllOpponents, spyCatalogTable). Renaming one there without changing it here
// silently drops its styling.
const char* const OBSERVER_VIEW_STYLE = R"qss(
QWidget#page QComboBox, QWidget#page QLineEdit, QWidget#page QPushButton {
    font-size: 12px; color: #cbd9e1; background: #102332; border: 1px solid #344c5b;
    border-radius: 7px; padding: 5px 9px;
}
QWidget#page QPushButton:hover { background: #183141; border-color: #6c8590; }
QWidget#page QComboBox:focus, QWidget#page QLineEdit:focus, QWidget#page QPushButton:focus { border-color: #b8a583; }
QWidget#page QComboBox::drop-down { border: 0; width: 22px; }
QFrame#spyCatalog { background: #0b1d2b; border: 1px solid #405b69; border-radius: 10px; }
QPushButton#spyAllOpponents:checked { background: #203745; border-color: #6f7d7f; color: #e0ddd1; }
QTableWidget#spyCatalogTable { background: transparent; border: 0; outline: 0; color: #d0dce3; font-size: 12px; }
QTableWidget#spyCatalogTable::item { padding: 2px 3px; border-bottom: 1px solid #223947; }
QTableWidget#spyCatalogTable::item:selected { background: #203b4a; color: #e9ddc2; }
QTableWidget#spyCatalogTable QHeaderView { background: transparent; border: 0; }
QTableWidget#spyCatalogTable QHeaderView::section {
    background: transparent; border: 0; border-bottom: 1px solid #314957; color: #819aa9; font-size: 11px;
    padding: 3px 2px;
}
)qss";

// Escaping keeps markup characters in the text literal, the paragraph tag makes Qt treat the tip
// as rich text, and pre-wrap keeps the line breaks of the source text.
QString spy_view_rich_tooltip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString spy_view_text(const std::string& text) { return QString::fromStdString(text); }

QVariant spy_view_data(const Value& value) { return QVariant::fromValue(value); }

// An index of -1, as an empty box reports, yields an invalid QVariant and so an empty Value, the
// same value the "All" entries carry. Callers therefore need no separate check for an empty box.
Value spy_view_item_data(const QComboBox* box, int index) {
    const QVariant data = box->itemData(index);
    return data.canConvert<Value>() ? data.value<Value>() : Value();
}

Value spy_view_current_data(const QComboBox* box) { return spy_view_item_data(box, box->currentIndex()); }

// The first match wins, and -1 means none. Callers treat -1 differently: set_region and
// select_rank_zone ignore it, while set_model falls back to entry 0.
int spy_view_find_data(const QComboBox* box, const Value& wanted) {
    for (int i = 0; i < box->count(); ++i) {
        if (observer::item_data_matches(spy_view_item_data(box, i), wanted)) return i;
    }
    return -1;
}

// The "All" entries hold an empty Value rather than a string, so they come out as nullopt and
// leave that filter unset in the query.
std::optional<std::string> spy_view_optional_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    return std::nullopt;
}

// The item has no owner until it is passed to setItem, which hands it to the table.
QTableWidgetItem* spy_view_cell(const std::string& text) {
    auto* item = new QTableWidgetItem(spy_view_text(text));
    item->setToolTip(spy_view_rich_tooltip(spy_view_text(text)));
    return item;
}

}  // namespace

// The base handler emits cellClicked, and on some styles cellActivated too, before it returns. The
// flag is therefore set exactly while those slots run, which lets them tell a mouse release from a
// keyboard activation.
void ObserverCatalogTable::mouseReleaseEvent(QMouseEvent* event) {
    releasing_ = true;
    QTableWidget::mouseReleaseEvent(event);
    releasing_ = false;
}

// The two class keys that join two words need a hyphen put in by hand; other keys are only
// lowercased, so "MAGE" gives "mage". The result is part of the icon file name in spy_class_icon.
QString class_icon_slug(const std::string& class_key) {
    if (class_key == "DEATHKNIGHT") return QStringLiteral("death-knight");
    if (class_key == "DEMONHUNTER") return QStringLiteral("demon-hunter");
    return spy_view_text(class_key).toLower();
}

// The order matters: build_catalog moves boxes made by build_controls, and build_plain_column
// places the finished catalogue. Signals are connected only after the boxes have their starting
// entries, so filling them sends no queries. The moonlight layout is applied last, on a complete
// page.
ObserverView::ObserverView(QWidget* parent, ObserverViewOptions options) : QWidget(parent) {
    setObjectName(QStringLiteral("page"));
    state_.read_artifact = [] { return Value::map({}); };
    state_.write_artifact = [](const Value&) {};
    build_controls();
    build_catalog();
    build_plain_column();
    setStyleSheet(QString::fromUtf8(OBSERVER_VIEW_STYLE));
    connect_controls();
    if (options.moonlight) apply_moonlight_layout(*this);
}

ObserverView::~ObserverView() = default;

void ObserverView::build_controls() {
    region = new ObserverSelect(this);
    region->setAccessibleName(QStringLiteral("Region"));
    for (const auto& [code, label] : contract::REGION_LABELS) {
        region->addItem(spy_view_text(std::string(label)), spy_view_data(Value(std::string(code))));
    }
    region->setCurrentIndex(spy_view_find_data(region, Value("UNKNOWN")));

    rank = new ObserverSelect(this);
    rank->setAccessibleName(QStringLiteral("Rank"));
    // An interval without a key is stored as an empty Value, which is the entry
    // select_rank_zone(Value()) looks for when the "All ranks" button is clicked. Zones follow the
    // intervals in the same box, so one current index covers both kinds of choice.
    for (const auto& interval : observer::RANK_INTERVALS) {
        rank->addItem(spy_view_text(std::string(interval.caption)),
                      spy_view_data(interval.key ? Value(std::string(*interval.key)) : Value()));
    }
    for (const auto& zone : observer::RANK_ZONES) {
        rank->addItem(spy_view_text(std::string(zone.caption)), spy_view_data(zone.selection()));
    }
    // The box stays hidden and only stores the choice. The rank map and the "All ranks" button are
    // its visible face, kept in step by rank_changed.
    rank->hide();

    classes = new ObserverSelect(this);
    classes->setAccessibleName(QStringLiteral("Class"));
    classes->addItem(QStringLiteral("All classes"), spy_view_data(Value()));
    classes->setFixedHeight(28);

    identification = new ObserverSelect(this);
    identification->setAccessibleName(QStringLiteral("Identification"));
    identification->addItem(QStringLiteral("All tags"), spy_view_data(Value()));
    identification->addItem(QStringLiteral("Classified"), spy_view_data(Value("active")));
    identification->addItem(QStringLiteral("Provisional"), spy_view_data(Value("cold")));
    identification->addItem(QStringLiteral("Unknown"), spy_view_data(Value("unknown")));
    identification->setFixedHeight(28);

    archetype = new ObserverSelect(this);
    archetype->setAccessibleName(QStringLiteral("Archetype"));
    archetype->addItem(QStringLiteral("All opponents"), spy_view_data(Value()));
    // Also hidden: it stores the selected opponent while the table shows it. Entry 0 must stay
    // "All opponents", because the code that maps between entries and table rows counts on this
    // offset of one.
    archetype->hide();

    metric_combo = new ObserverSelect(this);
    metric_combo->setAccessibleName(QStringLiteral("Metric"));
    metric_combo->addItem(QStringLiteral("Observation count"), spy_view_data(Value("count")));
    metric_combo->addItem(QStringLiteral("Share of field (%)"), spy_view_data(Value("share")));
    // Index 1 is the share metric, the same one apply_chart falls back to when the box gives no
    // string.
    metric_combo->setCurrentIndex(1);

    duration = new ObserverSelect(this);
    duration->setAccessibleName(QStringLiteral("Time period"));
    // Periods are stored in seconds as integers: 7 * 86400 = 604800 and 3 * 86400 = 259200.
    // query() and graph_interval() use the default duration if the value is not an integer.
    duration->addItem(QStringLiteral("Last 7 days"), spy_view_data(Value(604800)));
    duration->addItem(QStringLiteral("Last 3 days"), spy_view_data(Value(259200)));
    duration->addItem(QStringLiteral("Last 24 hours"), spy_view_data(Value(86400)));

    resolution = new ObserverSelect(this);
    resolution->setAccessibleName(QStringLiteral("Interval resolution"));
    resolution->addItem(QStringLiteral("Smooth overview"), spy_view_data(Value("overview")));
    resolution->addItem(QStringLiteral("Detailed intervals"), spy_view_data(Value("detail")));
    resolution->setToolTip(QStringLiteral(
        "Overview groups sparse observations into longer time windows. The actual interval is shown above the "
        "graph. Detailed intervals keep the original display resolution."));

    all_ranks_button = new QPushButton(QStringLiteral("All ranks"), this);
    all_ranks_button->setCheckable(true);
    all_ranks_button->setChecked(true);
    all_ranks_button->setFixedHeight(28);
    all_ranks_button->setToolTip(QStringLiteral("Observe all ranks, including unidentified ranks"));

    rank_map = new RankVoyageMap(this);

    refresh = new QPushButton(QStringLiteral("Refresh observations"), this);

    status = new QLabel(this);
    status->setObjectName(QStringLiteral("muted"));
    status->setWordWrap(true);
    summary = new QLabel(QStringLiteral("Last 7 days, across patches \u00b7 updated every 30 minutes"), this);
    summary->setObjectName(QStringLiteral("muted"));
    summary->setWordWrap(true);

    chart = new ObserverGlassTimeline(this);
}

void ObserverView::build_catalog() {
    catalog = new QFrame(this);
    catalog->setObjectName(QStringLiteral("spyCatalog"));
    catalog->setMinimumWidth(280);
    catalog->setMaximumWidth(370);
    auto* column = new QVBoxLayout(catalog);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);

    auto* heading = new QHBoxLayout();
    catalog_title = new QLabel(QStringLiteral("Tracked opponents"), catalog);
    catalog_title->setStyleSheet(QStringLiteral("font-family:Georgia;font-size:19px;color:#e6dcc9;"));
    catalog_help = new HelpButton(QStringLiteral("Opponent archetype"),
                                  QStringLiteral("Choose a class or archetype to inspect the observed opponents. The "
                                                 "percentages describe their share of the observed field."),
                                  QString(), catalog);
    all_opponents_button = new QPushButton(QStringLiteral("All"), catalog);
    all_opponents_button->setObjectName(QStringLiteral("spyAllOpponents"));
    all_opponents_button->setCheckable(true);
    all_opponents_button->setChecked(true);
    all_opponents_button->setFixedSize(44, 28);
    all_opponents_button->setToolTip(QStringLiteral("Show all opponents \u00b7 reset archetype selection"));
    all_opponents_button->setAccessibleName(QStringLiteral("Show all opponents"));
    heading->addWidget(catalog_title);
    heading->addWidget(catalog_help);
    heading->addStretch(1);
    heading->addWidget(all_opponents_button);
    column->addLayout(heading);

    search = new QLineEdit(catalog);
    search->setFixedHeight(29);
    search->setPlaceholderText(QStringLiteral("Find an archetype\u2026"));
    search->setAccessibleName(QStringLiteral("Search observed archetypes"));
    column->addWidget(search);

    auto* filters = new QHBoxLayout();
    // Both boxes were created as children of the page. Moving them into the frame makes them hide
    // and show together with the catalogue.
    classes->setParent(catalog);
    identification->setParent(catalog);
    filters->addWidget(classes);
    filters->addWidget(identification);
    column->addLayout(filters);

    table = new ObserverCatalogTable(0, 5, catalog);
    table->setObjectName(QStringLiteral("spyCatalogTable"));
    table->setAccessibleName(QStringLiteral("Tracked opponents"));
    table->setHorizontalHeaderLabels({QStringLiteral("Archetype"), QStringLiteral("Class"),
                                      QStringLiteral("Observations"), QStringLiteral("Share"),
                                      QStringLiteral("Identification")});
    // Only the name and share columns are visible, but fill_table still fills the hidden ones.
    table->setColumnHidden(SPY_TABLE_CLASS, true);
    table->setColumnHidden(SPY_TABLE_COUNT, true);
    table->setColumnHidden(SPY_TABLE_TAG, true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setAlternatingRowColors(false);
    table->horizontalHeader()->setSectionResizeMode(SPY_TABLE_ARCHETYPE, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(SPY_TABLE_SHARE, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setFixedHeight(24);
    table->verticalHeader()->setMinimumSectionSize(38);
    table->verticalHeader()->setDefaultSectionSize(38);
    // Of these 114 pixels the header takes 24, which leaves 90: room for two full rows of 38 and
    // part of a third.
    table->setMinimumHeight(114);
    table->setIconSize(QSize(24, 24));
    // Without tracking, Qt reports mouse moves only while a button is held, so neither the hover
    // preview through cellEntered nor its clearing in eventFilter would work.
    table->setMouseTracking(true);
    // The view does not take ownership of a delegate, so the table is passed as its parent to have
    // it deleted along with the table.
    table->setItemDelegateForColumn(SPY_TABLE_SHARE, new FieldShareDelegate(table));
    column->addWidget(table, 1);

    catalog_note = new QLabel(QStringLiteral("Hover to preview \u00b7 click to select / reset"), catalog);
    catalog_note->setWordWrap(true);
    catalog_note->setStyleSheet(QStringLiteral("font-size:11px;color:#91b0c1;"));
    column->addWidget(catalog_note);
}

// The class and identification boxes are left out because they sit inside the catalogue, and the
// rank and archetype boxes because they stay hidden.
void ObserverView::build_plain_column() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(8);
    auto* top = new QHBoxLayout();
    top->addWidget(region);
    top->addWidget(all_ranks_button);
    top->addWidget(rank_map, 1);
    top->addWidget(metric_combo);
    top->addWidget(duration);
    top->addWidget(resolution);
    top->addWidget(refresh);
    root->addLayout(top);
    root->addWidget(status);
    root->addWidget(summary);
    auto* body = new QHBoxLayout();
    body->addWidget(chart, 1);
    body->addWidget(catalog);
    root->addLayout(body, 1);
}

void ObserverView::connect_controls() {
    using Index = void (QComboBox::*)(int);
    // Naming the member pointer type picks the overload that passes the index as an int.
    constexpr Index changed = &QComboBox::currentIndexChanged;
    connect(region, changed, this, guarded("ObserverView.region", [this](int) { emit_query(); }));
    connect(all_ranks_button, &QPushButton::clicked, this,
            guarded("ObserverView.allRanks", [this](bool) { select_rank_zone(Value()); }));
    connect(rank_map, &RankVoyageMap::rankSelected, this,
            guarded("ObserverView.rankMap", [this](const Value& key) { select_rank_zone(key); }));
    // Qt runs slots in the order they were connected. This connection comes before the one that
    // sends the query for the same signal, so the rank map and button already show the new rank
    // when queryRequested goes out.
    connect(rank, changed, this, guarded("ObserverView.rankShown", [this](int) { rank_changed(); }));
    connect(refresh, &QPushButton::clicked, this,
            guarded("ObserverView.refresh", [this](bool) { Q_EMIT refreshRequested(); }));
    connect(all_opponents_button, &QPushButton::clicked, this, guarded("ObserverView.allOpponents", [this](bool) {
                archetype->setCurrentIndex(0);
                // A click on the checked button toggles it; it follows the choice.
                all_opponents_button->setChecked(spy_view_current_data(archetype).is_null());
            }));
    connect(table, &QTableWidget::cellEntered, this,
            guarded("ObserverView.preview", [this](int row, int column) { preview_archetype(row, column); }));
    // Choosing a row is a toggle, so handling both signals of one click would select the row and
    // at once clear it again. Activation from the keyboard happens outside a mouse release and
    // passes through.
    connect(table, &QTableWidget::cellActivated, this, guarded("ObserverView.activated", [this](int row, int column) {
                // The mouse release that clicked the cell may activate it too.
                if (table->releasing() && released_click_ == std::pair(row, column)) return;
                select_archetype(row, column);
            }));
    connect(table, &QTableWidget::cellClicked, this, guarded("ObserverView.clicked", [this](int row, int column) {
                // The cell is remembered only for a click that comes from a real mouse release.
                // Clearing it first keeps an older click from suppressing a later activation.
                released_click_.reset();
                if (table->releasing()) released_click_ = std::pair(row, column);
                select_archetype(row, column);
            }));
    // Mouse events over the cells go to the viewport and not to the table, so that is where
    // eventFilter has to listen.
    table->viewport()->installEventFilter(this);
    connect(archetype, changed, this, guarded("ObserverView.archetype", [this](int) { emit_graph(); }));
    connect(metric_combo, changed, this, guarded("ObserverView.metric", [this](int) { emit_graph(); }));
    connect(duration, changed, this, guarded("ObserverView.duration", [this](int) { emit_query(); }));
    connect(resolution, changed, this, guarded("ObserverView.resolution", [this](int) { emit_query(); }));
    connect(rank, changed, this, guarded("ObserverView.rank", [this](int) { emit_query(); }));
    connect(classes, changed, this, guarded("ObserverView.classes", [this](int) { emit_query(); }));
    connect(identification, changed, this, guarded("ObserverView.identification", [this](int) { emit_query(); }));
    connect(search, &QLineEdit::textChanged, this,
            guarded("ObserverView.search", [this](const QString&) { filter_catalog(); }));
}

void ObserverView::emit_query() { Q_EMIT queryRequested(); }

void ObserverView::emit_graph() { Q_EMIT graphRequested(); }

void ObserverView::rank_changed() {
    const Value data = spy_view_current_data(rank);
    rank_map->set_rank(data);
    all_ranks_button->setChecked(data.is_null());
}

Value ObserverView::artifact() const { return state_.read_artifact ? state_.read_artifact() : Value::map({}); }

void ObserverView::write_artifact(const Value& artifact) {
    if (state_.write_artifact) state_.write_artifact(artifact);
}

// With a handler the work is done directly; without one the request goes out as a signal.
// render_graph follows the same pattern for changes that only affect the drawing.
void ObserverView::render() {
    if (handler_) {
        handler_->render();
        return;
    }
    Q_EMIT queryRequested();
}

void ObserverView::render_graph() {
    if (handler_) {
        handler_->render_graph();
        return;
    }
    Q_EMIT graphRequested();
}

// Unlike render, this call and the three after it have no signal to fall back on, so without a
// handler they do nothing.
void ObserverView::set_artifact(const Value& artifact) {
    if (handler_) handler_->set_artifact(artifact);
}

void ObserverView::calculation_outdated(const QString& reason) {
    if (handler_) handler_->calculation_outdated(reason);
}

void ObserverView::query_ready(const Value& result, const QString& error) {
    if (handler_) handler_->query_ready(result, error);
}

void ObserverView::close_calculations() {
    if (handler_) handler_->close_calculations();
}

// A null model is ignored and leaves the page as it is. Otherwise the class box comes first, since
// losing the chosen class ends the update early, then the rows, and last the chart, which reads
// the archetype box and table filled just before.
void ObserverView::set_model(observer::ObserverViewModelPtr model) {
    if (!model) return;
    state_.pending_view_model.reset();
    if (model->classes != state_.classes) {
        const Value chosen = spy_view_current_data(classes);
        {
            // Clearing and refilling would emit currentIndexChanged several times, each sending a
            // query from a half-filled box.
            const QSignalBlocker blocker(classes);
            classes->clear();
            classes->addItem(QStringLiteral("All classes"), spy_view_data(Value()));
            for (const std::string& key : model->classes) {
                classes->addItem(spy_view_text(observer::class_caption(key)), spy_view_data(Value(key)));
            }
            const int found = spy_view_find_data(classes, chosen);
            // A class that is no longer listed gives -1, which becomes 0, "All classes".
            classes->setCurrentIndex(std::max(0, found));
        }
        state_.classes = model->classes;
        // If "MAGE" was chosen and the new list lacks it, the box now says "All classes" and this
        // model no longer fits the filters. A new render is requested and the rest of the model is
        // dropped. The class list was stored just before, so a next model with the same list skips
        // this branch and cannot loop.
        if (!chosen.is_null() && spy_view_find_data(classes, chosen) < 0) {
            render();
            return;
        }
    }
    state_.view_model = model;
    summary->setText(spy_view_text(model->summary));
    // The pointers are compared, not the contents. A model that shares its rows with the one on
    // screen skips the costly refill and only updates summary and chart; changed rows must
    // therefore arrive in a new object.
    if (model->rows.get() != state_.rendered_rows.get()) {
        std::vector<observer::ObserverTableRow> rows;
        if (model->table_rows) {
            rows = *model->table_rows;
        } else if (model->rows) {
            rows = observer::observer_table_rows(*model->rows);
        }
        // preview_archetype and filter_catalog look up this list by table line. When table_rows is
        // supplied, it has to follow the same order as rows.
        state_.visible_rows = model->rows ? *model->rows : std::vector<observer::ObserverProjectionRow>{};
        {
            const StallNote note("spy archetypes");
            rebuild_archetypes(rows, model->selected);
        }
        {
            const StallNote note("spy table");
            fill_table(rows);
        }
        state_.rendered_rows = model->rows;
    }
    const StallNote note("spy chart");
    apply_chart();
}

// Signals are blocked because set_model calls apply_chart itself afterwards. Each match takes the
// index of the entry just added: if the third row matches, the box holds four entries and chosen
// is 3. A selection missing from the rows falls back to 0.
void ObserverView::rebuild_archetypes(const std::vector<observer::ObserverTableRow>& rows,
                                      const std::optional<observer::ArchetypeKey>& selected) {
    const QSignalBlocker blocker(archetype);
    archetype->clear();
    archetype->addItem(QStringLiteral("All opponents"), spy_view_data(Value()));
    int chosen = 0;
    for (const observer::ObserverTableRow& row : rows) {
        archetype->addItem(spy_view_text(row.selector_caption), spy_view_data(row.key.to_value()));
        if (selected && row.key == *selected) chosen = archetype->count() - 1;
    }
    archetype->setCurrentIndex(chosen);
}

// This fills the table without touching the archetype box or rendered_rows. Clicks still map row n
// to entry n + 1, so the box has to hold the same rows already.
void ObserverView::render_rows(const std::vector<observer::ObserverProjectionRow>& rows) {
    state_.visible_rows = rows;
    fill_table(observer::observer_table_rows(rows));
}

// A failed load is cached as well, as a null image, so a missing file is not looked up again for
// every row.
const QImage& ObserverView::class_icon(const std::string& class_key) {
    auto found = state_.class_icons.find(class_key);
    if (found == state_.class_icons.end()) found = state_.class_icons.emplace(class_key, spy_class_icon(class_key)).first;
    return found->second;
}

QImage ObserverView::class_swatch(const observer::ArchetypeKey& key) { return spy_swatch(key, class_icon(key.cls)); }

// An icon painted here is not stored; fill_table collects the icons it used and keeps them.
QIcon ObserverView::swatch_icon(const observer::ArchetypeKey& key) {
    const auto found = state_.swatches.find(key);
    if (found != state_.swatches.end()) return found->second;
    return QIcon(QPixmap::fromImage(class_swatch(key)));
}

// Paints the missing swatches in a job, so that fill_table later finds them in the cache. It does
// nothing while an earlier job is running or when these rows are already on screen.
void ObserverView::prepare_swatches(const observer::ObserverViewModel& model) {
    if (swatch_painter_busy_ || model.rows.get() == state_.rendered_rows.get()) return;
    const std::vector<observer::ObserverTableRow> rows =
        model.table_rows ? *model.table_rows
                         : (model.rows ? observer::observer_table_rows(*model.rows) : std::vector<observer::ObserverTableRow>{});
    auto keys = std::make_shared<std::vector<observer::ArchetypeKey>>();
    for (const observer::ObserverTableRow& row : rows) {
        // Cached archetypes and repeats are left out: for rows A, B, A with B cached, only A is
        // painted.
        if (!state_.swatches.contains(row.key) &&
            std::find(keys->begin(), keys->end(), row.key) == keys->end())
            keys->push_back(row.key);
    }
    if (keys->empty()) return;
    // The class icons the view read already go along; the others are read
    // there.
    auto icons = std::make_shared<std::map<std::string, QImage>>(state_.class_icons);
    auto swatches = std::make_shared<std::vector<QImage>>();
    if (swatch_painter_ == nullptr) swatch_painter_ = new Jobs(this, false, nullptr, "spy table icons");
    QPointer<ObserverView> self(this);
    // The work touches only the shared copies, never the view, and stays with QImage, which Qt
    // allows outside the GUI thread. Conversion to QPixmap waits for the completion callback.
    const runtime::JobStart started = swatch_painter_->start(
        [keys, icons, swatches]() -> Value {
            for (const observer::ArchetypeKey& key : *keys) {
                auto icon = icons->find(key.cls);
                if (icon == icons->end()) icon = icons->emplace(key.cls, spy_class_icon(key.cls)).first;
                swatches->push_back(spy_swatch(key, icon->second));
            }
            return Value();
        },
        [self, keys, icons, swatches](const Value&, const std::string& error) {
            // The pointer turns null if the view is destroyed before the job reports back.
            if (!self) return;
            // The flag is cleared before the error check, so a failed job does not block later
            // ones.
            self->swatch_painter_busy_ = false;
            // Swatches are matched to keys by position, so an incomplete list is discarded whole.
            if (!error.empty() || swatches->size() != keys->size()) return;
            for (const auto& [card_class, icon] : *icons) self->state_.class_icons.emplace(card_class, icon);
            for (std::size_t i = 0; i < keys->size(); ++i) {
                // emplace keeps an icon that fill_table stored in the meantime, and the counter
                // rises only for swatches that were really added.
                if (self->state_.swatches.emplace((*keys)[i], QIcon(QPixmap::fromImage((*swatches)[i]))).second)
                    ++self->swatches_ahead_;
            }
        });
    // A start that is not accepted leaves the flag false, so a later call can try again. The
    // completion callback has to run after this line, or its reset would be overwritten.
    swatch_painter_busy_ = started == runtime::JobStart::accepted;
}

// Both an exception while locating the asset and a file that cannot be read end in a null image,
// which spy_swatch accepts. "DEATHKNIGHT" leads to class_icons/death-knight.png.
QImage spy_class_icon(const std::string& class_key) {
    QImage icon;
    const std::string name = "class_icons/" + class_icon_slug(class_key).toStdString() + ".png";
    try {
        icon.load(QString::fromStdString(package_asset(name).string()));
    } catch (const std::exception&) {
        icon = QImage();
    }
    return icon;
}

QImage spy_swatch(const observer::ArchetypeKey& key, const QImage& icon) {
    QImage swatch(32, 32, QImage::Format_ARGB32_Premultiplied);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#142033")));
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    if (!icon.isNull()) {
        // The clip must be undone before the ring is drawn: the icon circle has radius 13 and the
        // ring radius 15, so the ring would fall wholly outside the clip.
        painter.save();
        QPainterPath clip;
        clip.addEllipse(QRectF(3, 3, 26, 26));
        painter.setClipPath(clip);
        painter.drawImage(QRectF(3, 3, 26, 26), icon);
        painter.restore();
    }
    painter.setPen(QPen(QColor(series_color(key)).lighter(125), 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    return swatch;
}

void ObserverView::fill_table(const std::vector<observer::ObserverTableRow>& rows) {
    // Updates are held back so the table repaints once at the end instead of after every cell.
    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setRowCount(static_cast<int>(rows.size()));
    QFont name_font(QStringLiteral("Segoe UI"));
    name_font.setPixelSize(12);
    // The icons of the rows shown, kept for the next rows of the same
    // archetypes.
    std::map<observer::ArchetypeKey, QIcon> swatches;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const observer::ObserverTableRow& row = rows[i];
        const int line = static_cast<int>(i);
        QTableWidgetItem* name = spy_view_cell(row.name);
        name->setFont(name_font);
        name->setForeground(QColor(QStringLiteral("#d0dce3")));
        const QIcon icon = swatch_icon(row.key);
        swatches.emplace(row.key, icon);
        name->setIcon(icon);
        table->setItem(line, SPY_TABLE_ARCHETYPE, name);
        table->setItem(line, SPY_TABLE_CLASS, spy_view_cell(row.class_caption));
        table->setItem(line, SPY_TABLE_COUNT, spy_view_cell(row.count_caption));
        auto* share = new QTableWidgetItem(spy_view_text(row.share_caption));
        share->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        share->setToolTip(spy_view_rich_tooltip(spy_view_text(row.share_tooltip)));
        share->setData(Qt::UserRole, QColor(series_color(row.key)).lighter(155).name());
        table->setItem(line, SPY_TABLE_SHARE, share);
        table->setItem(line, SPY_TABLE_TAG, spy_view_cell(row.source_caption));
    }
    // The cache is replaced and not extended, so icons of archetypes that left the table are
    // released. This has to follow the loop, because swatch_icon still reads the old cache there.
    state_.swatches = std::move(swatches);
    table->setUpdatesEnabled(true);
    // A row keeps its hidden state when its cells are replaced, so the search must be applied
    // again to the new contents.
    filter_catalog();
}

// An unknown region leaves the choice unchanged. Signals are not blocked, so an actual change also
// sends a query.
void ObserverView::set_region(const Value& region_value) {
    const int found = spy_view_find_data(region, Value(contract::normalize_region(region_value)));
    if (found >= 0) region->setCurrentIndex(found);
}

void ObserverView::clear_presentation() {
    state_.view_model.reset();
    state_.pending_view_model.reset();
    state_.pending_error.reset();
    // Resetting this makes the next model refill the table even if it carries the same rows object
    // as before.
    state_.rendered_rows.reset();
    state_.visible_rows.clear();
    table->clearContents();
    table->setRowCount(0);
    chart->set_series({}, "All opponents");
}

observer::ObserverQuery ObserverView::query() const {
    observer::ObserverControls controls;
    controls.rank = spy_view_current_data(rank);
    controls.selected = spy_view_current_data(archetype);
    controls.player_class = spy_view_optional_text(spy_view_current_data(classes));
    controls.region = spy_view_optional_text(spy_view_current_data(region));
    controls.source = spy_view_optional_text(spy_view_current_data(identification));
    const Value period = spy_view_current_data(duration);
    controls.duration = period.is_int() ? period.as_int() : observer::DEFAULT_SPY_DURATION;
    const Value grain = spy_view_current_data(resolution);
    controls.resolution = grain.is_string() ? grain.as_string() : std::string("overview");
    return observer::observer_controls_query(controls);
}

std::int64_t ObserverView::graph_interval() const {
    const Value period = spy_view_current_data(duration);
    return observer::observer_graph_interval(period.is_int() ? period.as_int() : observer::DEFAULT_SPY_DURATION);
}

// Brings button, table selection and chart in line with the archetype and metric boxes. It needs a
// model from set_model and returns at once without one.
void ObserverView::apply_chart() {
    if (!state_.view_model) return;
    const observer::ObserverViewModel& model = *state_.view_model;
    const std::optional<observer::ArchetypeKey> key = observer::ArchetypeKey::from_value(spy_view_current_data(archetype));
    all_opponents_button->setChecked(!key);
    if (!key) {
        table->clearSelection();
    } else {
        // Entry 3 is row 2, and "All opponents" would give -1. The range check covers a table that
        // holds fewer rows than the box. selectRow does not emit cellClicked, so this cannot
        // toggle the choice back.
        const int line = archetype->currentIndex() - 1;
        if (line >= 0 && line < table->rowCount()) table->selectRow(line);
    }
    // Chart models supplied with the view model are used as they are; only without them are they
    // computed here from the layers. If the wanted metric is absent, the chart keeps what it
    // shows.
    observer::ObserverChartModels models = model.chart_models;
    if (!models && model.layers) models = observer::spy_chart_models(*model.layers);
    const Value metric = spy_view_current_data(metric_combo);
    const std::string wanted = metric.is_string() ? metric.as_string() : std::string("share");
    if (models) {
        const auto found = models->find(wanted);
        if (found != models->end()) chart->set_model(found->second, key);
    }
    sync_header(*this);
}

void ObserverView::select_rank_zone(const Value& key) {
    const int found = spy_view_find_data(rank, key);
    if (found < 0) return;
    rank->setCurrentIndex(found);
    // Clicking "All ranks" while it is already on switches it off, and the unchanged index emits
    // no signal to correct that, so the button is set here as well.
    all_ranks_button->setChecked(key.is_null());
}

// A second click on the selected row resets the choice: row 2 is entry 3, and if 3 is current the
// box goes back to 0. The preview is cleared first, so the chart does not keep a hovered layer
// over the new selection.
void ObserverView::select_archetype(int row, int) {
    if (row < 0) return;
    chart->preview_layer(std::nullopt);
    if (archetype->currentIndex() == row + 1) {
        archetype->setCurrentIndex(0);
    } else {
        archetype->setCurrentIndex(row + 1);
    }
    catalog->hide();
}

void ObserverView::preview_archetype(int row, int) {
    if (row < 0 || static_cast<std::size_t>(row) >= state_.visible_rows.size()) return;
    chart->preview_layer(state_.visible_rows[static_cast<std::size_t>(row)].key());
}

// The search text may span name and class: a row named "Token" of class "Druid" matches "token
// dru". An empty search shows all rows, and lines beyond visible_rows stay visible.
void ObserverView::filter_catalog() {
    const QString wanted = search->text().trimmed().toCaseFolded();
    for (int line = 0; line < table->rowCount(); ++line) {
        bool hidden = false;
        if (!wanted.isEmpty() && static_cast<std::size_t>(line) < state_.visible_rows.size()) {
            const observer::ObserverProjectionRow& row = state_.visible_rows[static_cast<std::size_t>(line)];
            const QString text = spy_view_text(row.name) + QLatin1Char(' ') + spy_view_text(row.class_name);
            hidden = !text.toCaseFolded().contains(wanted);
        }
        table->setRowHidden(line, hidden);
    }
}

void ObserverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    auto announce = [this] { Q_EMIT shown(); };
    run_guarded("ObserverView.show", announce);
}

void ObserverView::hideEvent(QHideEvent* event) {
    // Hiding the catalogue explicitly keeps it hidden when the page is shown again; hidden only
    // through its parent, it would reappear with it.
    auto hide_catalog = [this] { catalog->hide(); };
    run_guarded("ObserverView.hide", hide_catalog);
    QWidget::hideEvent(event);
}

void ObserverView::closeEvent(QCloseEvent* event) {
    auto closing = [this] {
        catalog->hide();
        Q_EMIT closeRequested();
    };
    run_guarded("ObserverView.close", closing);
    QWidget::closeEvent(event);
}

bool ObserverView::eventFilter(QObject* watched, QEvent* event) {
    if (table && watched == table->viewport()) {
        auto clear_preview = [this, event] {
            if (event->type() == QEvent::Leave) {
                chart->preview_layer(std::nullopt);
            } else if (event->type() == QEvent::MouseMove) {
                const auto* move = static_cast<QMouseEvent*>(event);
                // Empty space beside or below the rows emits no cellEntered, so the last preview
                // would linger there unless it is cleared here.
                if (!table->indexAt(move->position().toPoint()).isValid()) chart->preview_layer(std::nullopt);
            }
        };
        run_guarded("ObserverView.viewport", clear_preview);
    }
    // The events are only observed: the base result is passed on, so the table still handles them
    // itself.
    return QWidget::eventFilter(watched, event);
}

}  // namespace lorvane::ui
