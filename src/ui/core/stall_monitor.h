#pragma once

// The GUI thread's stall probe, for development builds and tests: it times
// every event the application delivers on the GUI thread (from the outermost
// notify until it returns, less any time a nested event loop spent waiting)
// and keeps each span longer than its threshold with what caused it: the
// event and its receiver, and the guarded slots and commands that ran inside
// it (the longest of them, each with the milliseconds it took), which shows
// where the time went. Without a monitor the application's notify only reads
// one pointer.

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/shell/stall_log.h"

class QEvent;

namespace lorvane::ui {

class StallMonitor final : public QObject {
public:
    // Watches the calling thread, which must be the application's; one
    // monitor at a time.
    explicit StallMonitor(double threshold_milliseconds, QObject* parent = nullptr);
    ~StallMonitor() override;
    StallMonitor(const StallMonitor&) = delete;
    StallMonitor& operator=(const StallMonitor&) = delete;

    // The monitor that is watching, or none.
    [[nodiscard]] static StallMonitor* active() noexcept;
    // Names what the watched thread is doing inside the current span (a
    // guarded slot's or a command's name); a no-op without a monitor and on
    // other threads. The answer is handed to `done` when the named work
    // returns, which gives it its time (0 when nothing was noted).
    static std::size_t note(std::string_view what);
    static void done(std::size_t noted) noexcept;

    // Runs fn as one span of its own named `what`, as a click that a test
    // delivers straight to a widget.
    template <class F>
    decltype(auto) measure(std::string_view what, F&& fn) {
        Span span(*this, what);
        return std::forward<F>(fn)();
    }

    [[nodiscard]] const shell::StallLog& log() const noexcept { return log_; }
    void clear() noexcept { log_.clear(); }
    // Since the monitor was made.
    [[nodiscard]] double elapsed_milliseconds() const;

    // The span of one delivery: what the application's notify holds while
    // it delivers an event. Nothing when no monitor watches this thread.
    class Delivery {
    public:
        Delivery(QObject* receiver, QEvent* event);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        StallMonitor* monitor_ = nullptr;
    };

private:
    class Span {
    public:
        Span(StallMonitor& monitor, std::string_view what);
        ~Span();
        Span(const Span&) = delete;
        Span& operator=(const Span&) = delete;

    private:
        StallMonitor& monitor_;
        bool outermost_;
        std::size_t noted_ = 0;
    };

    using Clock = std::chrono::steady_clock;
    bool enter();
    void open(QObject* receiver, int event_type, std::string_view what);
    void leave();
    void close_segment();
    void blocked();
    void woken();
    [[nodiscard]] std::string describe(Clock::time_point end) const;

    shell::StallLog log_;
    Clock::time_point started_;
    int depth_ = 0;
    bool waiting_ = false;
    Clock::time_point segment_start_{};
    // What the outermost span delivers.
    QPointer<QObject> receiver_;
    const char* receiver_class_ = nullptr;
    QString receiver_name_;
    int event_type_ = -1;
    // The names noted inside the outermost span, each with when it came and
    // when it returned (none while it runs).
    struct Note {
        std::string what;
        Clock::time_point start;
        std::optional<Clock::time_point> end;
    };
    std::vector<Note> notes_;
};

// An application whose deliveries a stall monitor times: the desktop's and
// the test programs'.
class StallTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

// A monitor when this is a development build and LORVANE_STALL_REPORT names
// a file (threshold LORVANE_STALL_THRESHOLD_MS, 16 ms by default); none
// otherwise.
[[nodiscard]] std::unique_ptr<StallMonitor> stall_monitor_from_environment();
// Writes the monitor's summary as JSON to the file LORVANE_STALL_REPORT names
// (a development build only); false when none is asked for or it failed.
bool write_stall_report(const StallMonitor& monitor);

}  // namespace lorvane::ui
