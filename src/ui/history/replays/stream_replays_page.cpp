/*
 * Shows match records paired with recorded broadcasts in a paged table, and keeps the broadcast
 * list and sync correction in a cache. The widgets, the paging and the reader's answers all end in
 * render(), which rebuilds the table from the records, videos_, the correction and page_number_. A
 * refresh passes through refresh_state_ to the reader and returns in reader_completed(), which
 * saves directly, while correction changes go to the background writer. Both kinds of save draw on
 * one counter, save_number_, so a late failure report can be recognised as outdated.
 */
#include "ui/history/replays/stream_replays_page.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "contract/clock.h"
#include "features/history/replays/replay_metadata.h"
#include "features/history/replays/replay_view_model.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"
#include "ui/shell/external_link.h"
#include "ui/shell/widget_factory.h"

namespace lorvane::ui {

namespace {

constexpr int REPLAY_ROW_HEIGHT = 42;
constexpr int REPLAY_WATCH_COLUMN_WIDTH = 150;
// Zero-based: columns 0 to 7 hold text, and this ninth one, with an empty heading, holds the
// button.
constexpr int REPLAY_WATCH_COLUMN = 8;

const QString REPLAY_STATUS_CACHED =
    QStringLiteral("Using the local VOD cache. Refresh Twitch to check for new recordings.");
const QString REPLAY_STATUS_READING =
    QStringLiteral("Reading Twitch in the background\u2026 Videos and images are not downloaded.");
// Starts with a space because the number of videos is put in front, as in "12 public VODs read
// from Twitch."
const QString REPLAY_STATUS_READ_SUFFIX = QStringLiteral(
    " public VODs read from Twitch. Only matches with an exact timestamp and an available recording are listed.");
const QString REPLAY_STATUS_UNSAVED = QStringLiteral(" The local cache could not be saved.");
const QString REPLAY_STATUS_SAVE_FAILED = QStringLiteral("VODs loaded, but the local cache could not be saved.");

QString replay_qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The order of the last three calls matters: build() creates the widgets, restore() fills the
// correction box and the video list from the cache, and render() reads both.
StreamReplaysPage::StreamReplaysPage(std::filesystem::path root, Records records, QWidget* parent,
                                     const ReplayReaderFactory& reader_factory)
    : QWidget(parent),
      records_(std::move(records)),
      repository_(std::move(root), history::default_replay_service_config()),
      loop_(std::make_shared<QtEventLoop>(this)) {
    // The writer hands a failure back through the loop; the page is read on
    // the GUI thread only.
    auto page = std::make_shared<const QPointer<StreamReplaysPage>>(this);
    writes_ = std::make_shared<history::VodCacheWriter>(
        repository_, [loop = loop_, page](std::uint64_t number, const std::string& error) {
            // An empty error text means the save succeeded, and nothing is sent to the page.
            if (error.empty()) return;
            loop->post([page, number] {
                if (*page) (*page)->cache_save_failed(number);
            });
        });
    setObjectName(QStringLiteral("streamReplays"));
    setAccessibleName(QStringLiteral("Stream Replays"));
    // Both an empty factory and one that returns null end in the fallback reader, so the rest of
    // the class uses reader_ without checking it.
    reader_ = reader_factory ? reader_factory(this) : nullptr;
    if (reader_ == nullptr) reader_ = new UnavailablePageReader(this);
    connect(reader_, &ReplayPageReader::completed, this,
            guarded("stream replays read", [this](const ReplayVods& vods, const QString& error) {
                reader_completed(vods, error);
            }));
    build();
    restore();
    render();
}

StreamReplaysPage::~StreamReplaysPage() { writes_->flush(); }

void StreamReplaysPage::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("STREAM REPLAYS  /  ORSENDI"), this);
    title->setObjectName(QStringLiteral("streamReplaysTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-family: Georgia; font-size: 25px; color: #e5c58a;"));
    layout->addWidget(title);

    layout->addWidget(label(QStringLiteral("Orsendi matches from your downloaded Fealt publication. Open the "
                                           "recording directly at the start of a match."),
                            QString(), this));
    source_ = label(QStringLiteral("Source: downloaded Orsendi Fealt publication."), QString(), this);
    source_->setObjectName(QStringLiteral("streamReplaysSource"));
    layout->addWidget(source_);

    auto* actions = new QHBoxLayout();
    summary_ = label(QString(), QString(), this);
    summary_->setObjectName(QStringLiteral("streamReplaysSummary"));
    actions->addWidget(summary_, 1);
    auto* correction_label = label(QStringLiteral("Sync correction"), QString(), this);
    correction_label->setWordWrap(false);
    actions->addWidget(correction_label);
    correction_ = new QSpinBox(this);
    correction_->setRange(-static_cast<int>(history::MAX_SYNC_CORRECTION),
                          static_cast<int>(history::MAX_SYNC_CORRECTION));
    correction_->setSuffix(QStringLiteral(" s"));
    correction_->setToolTip(
        QStringLiteral("Add or subtract seconds if the recording and match start are out of sync."));
    correction_->setAccessibleName(QStringLiteral("Sync correction"));
    correction_label->setBuddy(correction_);
    // Connected before restore() runs, which is why restore() has to block the box's signals.
    connect(correction_, &QSpinBox::valueChanged, this,
            guarded("stream replays correction", [this](int) { correction_changed(); }));
    actions->addWidget(correction_);
    // The button passes force, unlike activate(), which leaves the decision to the age of the
    // cached list.
    refresh_button_ = button(QStringLiteral("Refresh Twitch"), [this] { refresh(true); }, false, this);
    actions->addWidget(refresh_button_);
    layout->addLayout(actions);

    table_ = ui::table({QStringLiteral("Played at"), QStringLiteral("Orsendi deck"), QStringLiteral("Opponent"),
                    QStringLiteral("Result"), QStringLiteral("Rank"), QStringLiteral("Region"),
                    QStringLiteral("Broadcast"), QStringLiteral("VOD time"), QString()},
                   this);
    table_->setObjectName(QStringLiteral("streamReplaysTable"));
    table_->setAccessibleName(QStringLiteral("Stream replays"));
    table_->verticalHeader()->setDefaultSectionSize(REPLAY_ROW_HEIGHT);
    QHeaderView* header = table_->horizontalHeader();
    for (const int column : {0, 3, 4, 5, 7}) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    for (const int column : {1, 2, 6}) header->setSectionResizeMode(column, QHeaderView::Stretch);
    // The button is a cell widget and not item text, so its column has a fixed width instead of
    // one measured from contents.
    header->setSectionResizeMode(REPLAY_WATCH_COLUMN, QHeaderView::Fixed);
    table_->setColumnWidth(REPLAY_WATCH_COLUMN, REPLAY_WATCH_COLUMN_WIDTH);
    layout->addWidget(table_, 1);

    auto* paging = new QHBoxLayout();
    paging->addStretch(1);
    previous_ = button(QStringLiteral("\u2190 Previous"), [this] { move_page(-1); }, false, this);
    paging->addWidget(previous_);
    page_label_ = label(QString(), QString(), this);
    page_label_->setWordWrap(false);
    page_label_->setObjectName(QStringLiteral("streamReplaysPage"));
    paging->addWidget(page_label_);
    next_ = button(QStringLiteral("Next \u2192"), [this] { move_page(1); }, false, this);
    paging->addWidget(next_);
    layout->addLayout(paging);

    status_ = label(QStringLiteral("Open this tab to read the public Twitch VOD page."), QString(), this);
    status_->setObjectName(QStringLiteral("streamReplaysStatus"));
    layout->addWidget(status_);
}

// Putting the cached correction into the box would emit valueChanged, and correction_changed()
// would then submit the values just loaded for saving again. The blocker prevents that until the
// function returns.
void StreamReplaysPage::restore() {
    const history::VodCache cache = repository_.load();
    videos_ = cache.videos;
    fetched_at_ = cache.fetched_at;
    const QSignalBlocker blocker(correction_);
    correction_->setValue(static_cast<int>(cache.correction));
}

void StreamReplaysPage::set_source_text(const QString& text) { source_->setText(text); }

// The table is rendered first, so current records show even when no read follows. A due activation
// can still end in refresh(false) finding the cached list good enough.
void StreamReplaysPage::activate() {
    render();
    if (refresh_state_.activation_due(contract::SYSTEM_CLOCK.monotonic_time())) refresh(false);
}

// The publication signal goes out before any early return, so it is sent even when a read is
// already running or the cached list is used.
void StreamReplaysPage::refresh(bool force) {
    Q_EMIT publicationRefreshRequested();
    if (reader_->busy()) return;
    // fetched_at_ is wall time, since it is kept in the cache between runs, so the wall clock is
    // passed along with it. The monotonic reading is the same clock activate() uses for its due
    // check.
    const history::ReplayRefreshDecision decision = refresh_state_.request(
        force, fetched_at_, contract::SYSTEM_CLOCK.wall_time(), contract::SYSTEM_CLOCK.monotonic_time());
    if (decision.kind == history::REFRESH_BUSY) return;
    if (decision.kind == history::REFRESH_CACHED) {
        status_->setText(REPLAY_STATUS_CACHED);
        return;
    }
    // reader_completed() enables the button again. The reader is started last, so the reading text
    // cannot overwrite the status of its answer.
    refresh_button_->setEnabled(false);
    status_->setText(REPLAY_STATUS_READING);
    reader_->start();
}

// Without a list, the old videos, their fetch time and the table stay as they were, and only the
// status changes. A list that is present but empty counts as a successful read and replaces the
// old one.
void StreamReplaysPage::reader_completed(const ReplayVods& vods, const QString& error) {
    (void)refresh_state_.complete(refresh_state_.generation());
    refresh_button_->setEnabled(true);
    bool saved = true;
    if (vods) {
        videos_ = *vods;
        fetched_at_ = contract::SYSTEM_CLOCK.wall_time();
        saved = save_cache();
        render();
    }
    // This replaces whatever save_cache() wrote to the status, so a failed save is added again as
    // a suffix. The count comes from videos_, which already holds the new list after a successful
    // read.
    QString status = error.isEmpty() ? QString::number(videos_.size()) + REPLAY_STATUS_READ_SUFFIX : error;
    if (!saved) status += REPLAY_STATUS_UNSAVED;
    status_->setText(status);
}

bool StreamReplaysPage::save_cache() {
    // A change still waiting is older than this save, which holds it too.
    writes_->discard();
    // Taking a new number makes earlier writer saves outdated. If save 4 is still being written
    // and this one becomes 5, a failure reported for 4 no longer matches in cache_save_failed().
    ++save_number_;
    // A failed write becomes a false result, so the caller still shows the list it has just read.
    try {
        repository_.save(history::VodCache{videos_, fetched_at_, correction_->value()});
        return true;
    } catch (const std::exception&) {
        status_->setText(REPLAY_STATUS_SAVE_FAILED);
        return false;
    }
}

// The counter is raised as the save is handed over, so save_number_ equals the number the writer
// will report if this save fails.
void StreamReplaysPage::submit_cache() {
    writes_->submit(history::VodCache{videos_, fetched_at_, correction_->value()}, ++save_number_);
}

// Runs later through the event loop, by which time a newer save may exist. Only a failure of the
// newest one changes the status.
void StreamReplaysPage::cache_save_failed(std::uint64_t number) {
    if (number == save_number_) status_->setText(REPLAY_STATUS_SAVE_FAILED);
}

// Called for each new value of the box. A different correction can change which rows are listed,
// so paging starts again from the first page.
void StreamReplaysPage::correction_changed() {
    page_number_ = 0;
    submit_cache();
    render();
}

// Only the lower end is limited here: Previous on page 0 gives max(0, -1) = 0. For the upper end,
// render() takes back the page number the view model returns.
void StreamReplaysPage::move_page(int step) {
    page_number_ = std::max<std::int64_t>(0, page_number_ + step);
    render();
}

// Without a record source the list is empty, and the view model is still built, so the summary,
// page label and buttons are set in that case too.
void StreamReplaysPage::render() {
    const std::vector<Value> records = records_ ? records_() : std::vector<Value>{};
    history::ReplayViewModel model =
        history::build_replay_view_model(records, videos_, correction_->value(), page_number_);
    rows_ = std::move(model.rows);
    // The view model may return a different page from the one requested, so its number is stored
    // for the next move_page() step.
    page_number_ = model.page_number;
    summary_->setText(replay_qt(model.summary));
    page_label_->setText(replay_qt(model.page_label));
    previous_->setEnabled(model.previous_enabled);
    next_->setEnabled(model.next_enabled);
    table_refresh(*table_, [&] {
        table_->clearContents();
        table_->setRowCount(static_cast<int>(model.visible.size()));
        for (int row = 0; row < static_cast<int>(model.visible.size()); ++row) {
            const history::ReplayVisibleRow& visible = model.visible[static_cast<std::size_t>(row)];
            // Values go into columns by position, so their order in the view model has to match
            // the headings given in build(). The table takes ownership of each item.
            for (int column = 0; column < static_cast<int>(visible.values.size()); ++column) {
                table_->setItem(row, column,
                                new QTableWidgetItem(replay_qt(visible.values[static_cast<std::size_t>(column)])));
            }
            // The address comes from remote video data: only https with a
            // host reaches the desktop.
            const QString url = replay_qt(visible.url);
            // The address is captured by value because the model it came from is gone when
            // render() returns, long before a click.
            QPushButton* watch = button(QStringLiteral("Watch on Twitch"), [url] { (void)open_outside_link(url); });
            watch->setAccessibleDescription(url);
            // Inside its 42-pixel row with air above and below, never taller
            // than the row (the application's button height would be).
            watch->setStyleSheet(QStringLiteral("QPushButton{padding:0px 12px;min-height:0px;}"));
            // The table takes ownership of the button and deletes it when the cell gets another
            // widget or the row is removed.
            table_->setCellWidget(row, REPLAY_WATCH_COLUMN, watch);
            table_->setRowHeight(row, REPLAY_ROW_HEIGHT);
        }
    });
}

// Stopping the reader emits no signal, so reader_completed() will not run for a read cut off here.
// That is why refresh_state_ is told directly with cancel().
void StreamReplaysPage::closeEvent(QCloseEvent* event) {
    refresh_state_.cancel();
    reader_->stop();
    QWidget::closeEvent(event);
}

}  // namespace lorvane::ui
