#pragma once

// StreamReplaysPage: the "Stream Replays" section of Match History. It lists
// the Orsendi matches that were played during one of the channel's recorded
// broadcasts, each with a "Watch on Twitch" button that opens the broadcast
// at the match's start, shifted by the player's sync correction. The
// broadcast list and the correction live in the profile's VOD cache; the list
// is read again through the page's reader when the player asks, or when the
// page is opened and the cached list is old. A changed correction is shown at
// once and saved by the page's cache writer, off the GUI thread; a read list
// is saved before its status is shown. GUI thread only.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/value.h"
#include "features/history/replays/replay_cache.h"
#include "features/history/replays/replay_matching.h"
#include "features/history/replays/replay_refresh.h"
#include "features/history/replays/vod_cache_writer.h"
#include "ui/history/replays/replay_page_reader.h"

class QCloseEvent;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace lorvane::ui {

class QtEventLoop;

class StreamReplaysPage : public QWidget {
    Q_OBJECT

public:
    // The current Orsendi match records; it also sets the source line.
    using Records = std::function<std::vector<Value>()>;

    // Without a reader factory the page reads with an UnavailablePageReader.
    StreamReplaysPage(std::filesystem::path root, Records records, QWidget* parent = nullptr,
                      const ReplayReaderFactory& reader_factory = {});
    // Writes the cache still waiting for the writer.
    ~StreamReplaysPage() override;

    // Renders, and reads the videos page when a read is due (a minute since
    // the last admitted one).
    void activate();
    // Asks the window for the Orsendi publication, then reads the videos
    // page unless a read runs or (without force) the cached list is fresh.
    void refresh(bool force = false);
    // Rebuilds the table from the records, VODs, correction and page.
    void render();
    // The source line's text (the record source sets it).
    void set_source_text(const QString& text);

    [[nodiscard]] QTableWidget* table() const noexcept { return table_; }
    [[nodiscard]] ReplayPageReader* reader() const noexcept { return reader_; }
    [[nodiscard]] const history::VodMetadataRepository& repository() const noexcept { return repository_; }
    // Saves the correction's changes; the window's stop waits for it.
    [[nodiscard]] const std::shared_ptr<history::VodCacheWriter>& cache_writes() const noexcept { return writes_; }
    [[nodiscard]] const history::ReplayRefreshCoordinator& refresh_state() const noexcept { return refresh_state_; }
    [[nodiscard]] const std::vector<Value>& videos() const noexcept { return videos_; }
    [[nodiscard]] double fetched_at() const noexcept { return fetched_at_; }
    [[nodiscard]] std::int64_t page_number() const noexcept { return page_number_; }
    [[nodiscard]] const std::vector<history::ReplayMatchRow>& rows() const noexcept { return rows_; }
    [[nodiscard]] QLabel* source_label() const noexcept { return source_; }
    [[nodiscard]] QLabel* summary_label() const noexcept { return summary_; }
    [[nodiscard]] QLabel* status_label() const noexcept { return status_; }
    [[nodiscard]] QLabel* page_label() const noexcept { return page_label_; }
    [[nodiscard]] QSpinBox* correction_box() const noexcept { return correction_; }
    [[nodiscard]] QPushButton* refresh_button() const noexcept { return refresh_button_; }
    [[nodiscard]] QPushButton* previous_button() const noexcept { return previous_; }
    [[nodiscard]] QPushButton* next_button() const noexcept { return next_; }

Q_SIGNALS:
    void publicationRefreshRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void restore();
    void reader_completed(const ReplayVods& vods, const QString& error);
    void correction_changed();
    void move_page(int step);
    // Saves VODs, fetched_at and the correction here, in place of a change
    // still waiting for the writer; false (and the status says so) when the
    // file could not be written.
    bool save_cache();
    // Hands VODs, fetched_at and the correction to the writer; the status
    // says so when that save fails and no newer one was handed over since.
    void submit_cache();
    // GUI thread: the writer's save numbered `number` failed.
    void cache_save_failed(std::uint64_t number);

    Records records_;
    history::VodMetadataRepository repository_;
    std::shared_ptr<QtEventLoop> loop_;
    std::shared_ptr<history::VodCacheWriter> writes_;
    // The number of the newest save handed to the writer or made here.
    std::uint64_t save_number_ = 0;
    history::ReplayRefreshCoordinator refresh_state_;
    std::vector<Value> videos_;
    double fetched_at_ = 0;
    std::int64_t page_number_ = 0;
    std::vector<history::ReplayMatchRow> rows_;
    ReplayPageReader* reader_ = nullptr;

    QLabel* source_ = nullptr;
    QLabel* summary_ = nullptr;
    QSpinBox* correction_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* previous_ = nullptr;
    QLabel* page_label_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace lorvane::ui
