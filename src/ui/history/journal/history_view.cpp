/*
 * Builds the controls that the journal adds to its base class, turns their Qt signals into the
 * view's own signals, and writes ready-made models into them. The constructor creates the controls
 * through the factories, wires them and finally hides the compatibility ones. After that,
 * render_page and render_actions bring data in, while clicks, selections and stamp edits go out as
 * signals. No method here changes a record itself: a listener acts on the signal and later renders
 * a new model. Table rows and journal entries come from one page model and have to name the same
 * records in the same order.
 */
#include "ui/history/journal/history_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <vector>

#include "base/error.h"
#include "ui/core/slot_guard.h"
#include "ui/history/scene/history_scene.h"

namespace lorvane::ui {

namespace {

// The length is passed along because a string_view need not end in a null byte.
QString view_qs(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

// The factories are copied into the view because render_page still needs table_refresh long after
// construction. The base class has to be complete first, since atlas() supplies the export button
// and the actions row used here.
HistoryView::HistoryView(const HistoryViewFactories& factories, QWidget* parent)
    : ExpeditionJournal(parent), factories_(factories) {
    HistoryLayout& parts = atlas();
    connect(parts.export_button, &QPushButton::clicked, this,
            guarded("HistoryView.export", [this] { Q_EMIT export_requested(); }));

    // Setting the parent gives the button an owner even when it is placed in no layout, as is the
    // case for the hidden ones. The object name is the one listed in compatibility_fields, by
    // which the button can be found.
    const auto make_button = [this](const char* caption, std::string_view name, std::function<void()> callback) {
        QPushButton* made = factories_.button_factory(QString::fromUtf8(caption), std::move(callback), false);
        made->setParent(this);
        made->setObjectName(view_qs(name));
        return made;
    };

    help_marker_ = factories_.help_factory(QStringLiteral("Match History"), view_qs(MATCH_HISTORY_HELP));
    parts.actions_layout->addWidget(help_marker_);
    clear_history_button_ = make_button("Delete Lorvane local history", "clear_history_button",
                                        [this] { Q_EMIT clear_requested(); });
    parts.actions_layout->addWidget(clear_history_button_);

    record_filter_ = new QComboBox(this);
    record_filter_->setObjectName(QStringLiteral("record_filter"));
    record_filter_->addItems({QStringLiteral("Active"), QStringLiteral("Deleted"), QStringLiteral("All")});
    record_filter_->setCurrentIndex(0);
    // Connected after the box is filled and set to Active, so that building the view emits no
    // filters_changed.
    connect(record_filter_, &QComboBox::currentIndexChanged, this,
            guarded("HistoryView.recordFilter", [this](int) { Q_EMIT filters_changed(); }));
    hdt_import_button_ = make_button("Import HDT", "hdt_import_button", [this] { Q_EMIT import_hdt_requested(); });
    hearthstone_import_button_ = make_button("Read Hearthstone history", "hearthstone_import_button",
                                             [this] { Q_EMIT read_hearthstone_requested(); });
    history_upload_button_ =
        make_button("Send imported history to server", "history_upload_button", [this] { Q_EMIT upload_requested(); });
    history_upload_button_->setToolTip(view_qs(HISTORY_UPLOAD_TOOLTIP));
    history_status_button_ =
        make_button("Upload status", "history_status_button", [this] { Q_EMIT upload_status_requested(); });
    // Delete and restore share one signal: true asks for the deleted state, false for the active
    // one.
    delete_button_ = make_button("Delete selected", "delete_button", [this] { Q_EMIT state_change_requested(true); });
    restore_button_ =
        make_button("Restore selected", "restore_button", [this] { Q_EMIT state_change_requested(false); });

    load_handwriting_font();
    records_table_ = factories_.table_factory({QStringLiteral("Time"), QStringLiteral("My deck"),
                                               QStringLiteral("Opponent"), QStringLiteral("Result"),
                                               QStringLiteral("Rank"), QStringLiteral("Stamp")});
    records_table_->setParent(this);
    records_table_->setObjectName(QStringLiteral("records_table"));
    // A view does not take ownership of its delegate, so the table is made its parent and deletes
    // it. Column 5 is Stamp, the same number that stamp_changed tests.
    records_table_->setItemDelegateForColumn(5, new HistoryStampDelegate(records_table_));
    records_table_->setMouseTracking(true);
    QFont handwriting(QStringLiteral("Segoe Print"));
    handwriting.setPixelSize(14);
    records_table_->setFont(handwriting);
    records_table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    records_table_->verticalScrollBar()->setSingleStep(24);
    records_table_->setIconSize(QSize(30, 30));
    records_table_->verticalHeader()->setDefaultSectionSize(48);
    records_table_->setWordWrap(false);
    QHeaderView* header = records_table_->horizontalHeader();
    // Time, Result, Rank and Stamp take the width of their contents; the two deck columns 1 and 2
    // share what is left.
    for (const int column : {0, 3, 4, 5}) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    for (const int column : {1, 2}) header->setSectionResizeMode(column, QHeaderView::Stretch);
    // itemChanged reports changes in whichever column they happen, so the slot itself narrows them
    // down to stamps.
    connect(records_table_, &QTableWidget::itemChanged, this,
            guarded("HistoryView.stamp", [this](QTableWidgetItem* item) { stamp_changed(item); }));
    connect(records_table_, &QTableWidget::itemSelectionChanged, this,
            guarded("HistoryView.selection", [this] { Q_EMIT row_selection_changed(); }));

    records_previous_ = make_button("Previous page", "records_previous", [this] { Q_EMIT legacy_page_requested(-1); });
    records_page_label_ = factories_.label_factory(QString(), QString());
    records_page_label_->setParent(this);
    records_page_label_->setObjectName(QStringLiteral("records_page_label"));
    records_next_ = make_button("Next page", "records_next", [this] { Q_EMIT legacy_page_requested(1); });

    // Runs last because the lookup reads the member pointers, which must be set by now. The clear
    // button is left visible, as it sits in the actions row.
    for (const std::string_view name : compatibility_fields) {
        if (name == "clear_history_button") continue;
        if (QWidget* control = compatibility_control(name)) control->hide();
    }
}

// The name table is rebuilt on each call from the current pointers, so a control that is not yet
// created gives null just as an unknown name does.
QWidget* HistoryView::compatibility_control(std::string_view name) const {
    const std::pair<std::string_view, QWidget*> controls[] = {
        {"record_filter", record_filter_},
        {"hdt_import_button", hdt_import_button_},
        {"hearthstone_import_button", hearthstone_import_button_},
        {"history_upload_button", history_upload_button_},
        {"history_status_button", history_status_button_},
        {"clear_history_button", clear_history_button_},
        {"delete_button", delete_button_},
        {"restore_button", restore_button_},
        {"records_table", records_table_},
        {"records_previous", records_previous_},
        {"records_page_label", records_page_label_},
        {"records_next", records_next_},
    };
    for (const auto& [field, control] : controls) {
        if (field == name) return control;
    }
    return nullptr;
}

void HistoryView::render_page(const history::HistoryPageModel& model) {
    std::vector<std::string> rows;
    rows.reserve(model.rows.size());
    for (const history::HistoryTableRowModel& row : model.rows) rows.push_back(row.identity);
    std::vector<std::string> encounters;
    encounters.reserve(model.encounters.size());
    for (const history::HistoryEncounterModel& encounter : model.encounters) encounters.push_back(encounter.identity);
    // Order counts as well as content: rows a, b against encounters b, a throw too, because a row
    // number has to stand for the same record on both sides.
    if (rows != encounters) throw ValueError(std::string(HISTORY_IDENTITIES_DIFFER));

    records_previous_->setEnabled(model.pagination.previous_enabled);
    records_next_->setEnabled(model.pagination.next_enabled);
    records_page_label_->setText(QString::fromStdString(model.pagination.label));
    // The fill captures the model by reference, so it has to run before render_page returns.
    factories_.table_refresh(*records_table_, [this, &model] { render_history_table(*records_table_, model); });
    render_entries(model.encounters, records_table_);
}

void HistoryView::render_actions(const history::HistoryActionsModel& model) {
    delete_button_->setEnabled(model.delete_enabled);
    restore_button_->setEnabled(model.restore_enabled);
}

// Turns a changed stamp cell into exclusion_changed. The record's identity travels in the cell's
// user role, so a cell without one, or with an empty one, is passed over. A checked stamp means
// excluded: checking the cell of record x emits (x, true), clearing it emits (x, false).
void HistoryView::stamp_changed(QTableWidgetItem* item) {
    if (item == nullptr || item->column() != 5) return;
    const QVariant id = item->data(Qt::UserRole);
    if (!id.isValid() || id.toString().isEmpty()) return;
    Q_EMIT exclusion_changed(id.toString(), item->checkState() == Qt::Checked);
}

}  // namespace lorvane::ui
