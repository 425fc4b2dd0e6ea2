#pragma once

// TwitchPageReader: reads the Orsendi channel's public videos page in a
// hidden web page of an off-the-record profile. A request interceptor keeps
// every video, image, font, stream playlist and video segment from loading;
// a script polls the page's video cards once a second and scrolls for more,
// until three answers in a row leave the list unchanged, 100 VODs are read,
// the page says it has none, or the deadline passes. Every load notice and
// script answer carries the generation of its read, so a stopped or finished
// read's late answers are dropped. GUI thread only.

#include <QPointer>

#include <cstdint>

#include "features/history/replays/page_read_state.h"
#include "features/history/replays/replay_metadata.h"
#include "ui/history/replays/replay_page_reader.h"

class QTimer;
class QVariant;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;

namespace lorvane::web {

struct TwitchReaderOptions {
    // The read's deadline (tests shorten it).
    history::PageReadOptions read;
};

class TwitchPageReader final : public ui::ReplayPageReader {
    Q_OBJECT

public:
    TwitchPageReader(history::ReplayServiceConfig config, TwitchReaderOptions options = {},
                     QObject* parent = nullptr);
    ~TwitchPageReader() override;

    void start() override;
    void stop() override;
    [[nodiscard]] bool busy() const override { return state_.busy(); }

    // Made at the first read and kept.
    [[nodiscard]] QWebEngineProfile* profile() const noexcept { return profile_; }
    // The page of the current read; none otherwise.
    [[nodiscard]] QWebEnginePage* page() const noexcept;
    [[nodiscard]] QTimer* poll_timer() const noexcept { return timer_; }
    [[nodiscard]] std::int64_t generation() const noexcept { return state_.generation(); }
    // A card script call is in flight.
    [[nodiscard]] bool pending() const noexcept { return state_.pending(); }

private:
    void open_page(std::int64_t generation);
    void poll();
    void load_finished(std::int64_t generation, bool ok);
    void answered(std::int64_t generation, const QVariant& result);
    void finish(history::PageReadFinish finish);
    void release_page();

    history::PageReadState state_;
    QTimer* timer_ = nullptr;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineUrlRequestInterceptor* interceptor_ = nullptr;
    QPointer<QWebEnginePage> page_;
};

}  // namespace lorvane::web
