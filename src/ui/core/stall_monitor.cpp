/*
 * Times the outermost event delivery or Span on the monitor's thread and logs a segment that
 * outlasts the threshold, described by the calls noted meanwhile. Nested deliveries only raise
 * depth_, so their time counts toward the outermost one, while blocked() and woken() cut out the
 * time an event loop waits. The single monitor is published through watching_monitor, where the
 * static hooks find it. In development builds the environment decides whether a monitor is made
 * and where its report goes.
 */
#include "ui/core/stall_monitor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "base/atomic_file.h"
#include "base/json.h"

namespace lorvane::ui {

namespace {

// The relaxed loads in the hooks are only a cheap early exit; the pointer they then use is loaded
// again with acquire.
std::atomic<StallMonitor*> watching_monitor{nullptr};

// At most this many names of slots and commands are held for one span, and
// the longest this many of them describe a stall.
constexpr std::size_t STALL_NOTES_HELD = 512;
constexpr std::size_t STALL_NOTES_SHOWN = 6;
constexpr double STALL_DEFAULT_THRESHOLD_MS = 16.0;

// The monitor when it watches the calling thread.
StallMonitor* monitor_of_this_thread() noexcept {
    StallMonitor* monitor = watching_monitor.load(std::memory_order_acquire);
    // depth_ and notes_ have no lock, so a hook called on another thread gets null here and leaves
    // them alone.
    if (monitor == nullptr || QThread::currentThread() != monitor->thread()) return nullptr;
    return monitor;
}

const char* stall_event_name(int type) {
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    // valueToKey() gives null for a number without an enum key, such as a registered user event
    // type.
    return key != nullptr ? key : "event";
}

}  // namespace

StallMonitor::StallMonitor(double threshold_milliseconds, QObject* parent)
    : QObject(parent), log_(threshold_milliseconds), started_(Clock::now()) {
    StallMonitor* expected = nullptr;
    // A second monitor throws here; its destructor then never runs, so the first stays registered.
    if (!watching_monitor.compare_exchange_strong(expected, this)) {
        throw std::logic_error("A stall monitor is already watching");
    }
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        // A nested event loop (a modal dialog) that waits is not a stall of
        // the delivery that opened it.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { blocked(); });
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { woken(); });
    }
}

StallMonitor::~StallMonitor() {
    StallMonitor* expected = this;
    (void)watching_monitor.compare_exchange_strong(expected, nullptr);
}

StallMonitor* StallMonitor::active() noexcept { return watching_monitor.load(std::memory_order_acquire); }

// Returns the note's index plus one, so that 0 can mean nothing was noted: the first note gives 1,
// and done(1) ends notes_[0]. Once 512 notes are held, further calls go unnamed, but their time
// still counts in the segment.
std::size_t StallMonitor::note(std::string_view what) {
    if (watching_monitor.load(std::memory_order_relaxed) == nullptr) return 0;
    StallMonitor* monitor = monitor_of_this_thread();
    if (monitor == nullptr || monitor->depth_ == 0) return 0;
    auto& notes = monitor->notes_;
    if (notes.size() >= STALL_NOTES_HELD) return 0;
    notes.push_back(Note{std::string(what), Clock::now(), std::nullopt});
    return notes.size();
}

void StallMonitor::done(std::size_t noted) noexcept {
    if (noted == 0 || watching_monitor.load(std::memory_order_relaxed) == nullptr) return;
    StallMonitor* monitor = monitor_of_this_thread();
    if (monitor == nullptr || noted > monitor->notes_.size()) return;
    Note& note = monitor->notes_[noted - 1];
    if (!note.end) note.end = Clock::now();
}

double StallMonitor::elapsed_milliseconds() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
}

// True only for the outermost entry, whose caller must then call open(). Each enter() needs one
// leave(): a delivery inside another takes depth_ from 1 to 2 and gets false.
bool StallMonitor::enter() { return depth_++ == 0; }

void StallMonitor::open(QObject* receiver, int event_type, std::string_view what) {
    receiver_ = receiver;
    // Class and name are read now because the receiver may be deleted during its own delivery,
    // before describe() needs them.
    receiver_class_ = receiver != nullptr ? receiver->metaObject()->className() : nullptr;
    receiver_name_ = receiver != nullptr ? receiver->objectName() : QString();
    event_type_ = event_type;
    notes_.clear();
    waiting_ = false;
    segment_start_ = Clock::now();
    if (!what.empty()) notes_.push_back(Note{std::string(what), segment_start_, std::nullopt});
}

void StallMonitor::leave() {
    if (--depth_ == 0) {
        close_segment();
        receiver_ = nullptr;
    }
}

void StallMonitor::close_segment() {
    // While the loop waits, blocked() has already closed the segment, and closing it again would
    // count the wait.
    if (waiting_) return;
    const auto now = Clock::now();
    const double milliseconds = std::chrono::duration<double, std::milli>(now - segment_start_).count();
    // Strictly longer: with a threshold of 16, a segment of exactly 16 ms is not logged.
    if (milliseconds > log_.threshold_milliseconds()) {
        const double at = std::chrono::duration<double, std::milli>(segment_start_ - started_).count();
        (void)log_.record(milliseconds, at, describe(now));
    }
}

void StallMonitor::blocked() {
    if (depth_ == 0 || waiting_) return;
    close_segment();
    waiting_ = true;
}

void StallMonitor::woken() {
    // A wake without a block before it must not move segment_start_, or the work done so far would
    // go uncounted.
    if (depth_ == 0 || !waiting_) return;
    waiting_ = false;
    // Work of 30 ms, a wait of 5 s and then 4 ms more make two segments, 30 and 4 ms; at a
    // threshold of 16 only the first is logged.
    segment_start_ = Clock::now();
}

std::string StallMonitor::describe(Clock::time_point end) const {
    // The longest noted calls, in the order they came, each with its time
    // (a call still running when the span ended runs to the end).
    std::vector<std::pair<double, std::size_t>> timed;
    for (std::size_t i = 0; i < notes_.size(); ++i) {
        const Clock::time_point until = notes_[i].end.value_or(end);
        timed.emplace_back(std::chrono::duration<double, std::milli>(until - notes_[i].start).count(), i);
    }
    // The sort is stable, so of equally long calls the earlier ones keep their place when the list
    // is cut to six.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (timed.size() > STALL_NOTES_SHOWN) timed.resize(STALL_NOTES_SHOWN);
    std::sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::string text;
    for (const auto& [ms, index] : timed) {
        if (!text.empty()) text += " > ";
        text += notes_[index].what;
        // A call of 0.6 ms shows its name alone, one of 12.4 ms gets " (12 ms)".
        if (ms >= 1.0) {
            char figure[32];
            std::snprintf(figure, sizeof figure, " (%.0f ms)", ms);
            text += figure;
        }
    }
    // A Span opens with type -1 and no receiver, so its notes are the whole text.
    if (event_type_ < 0) return text;
    if (!text.empty()) text += " · ";
    text += stall_event_name(event_type_);
    if (receiver_class_ != nullptr) {
        text += " to ";
        text += receiver_class_;
        QString name = receiver_name_;
        if (name.isEmpty()) {
            if (const auto* widget = qobject_cast<const QWidget*>(receiver_.data())) name = widget->accessibleName();
        }
        if (!name.isEmpty()) text += " \"" + name.toStdString() + "\"";
    }
    return text;
}

StallMonitor::Span::Span(StallMonitor& monitor, std::string_view what) : monitor_(monitor), outermost_(monitor.enter()) {
    if (outermost_) {
        monitor_.open(nullptr, -1, what);
        // open() stored a non-empty name as the first note, hence number 1.
        noted_ = what.empty() ? 0 : 1;
    } else {
        noted_ = StallMonitor::note(what);
    }
}

StallMonitor::Span::~Span() {
    // The note must end before leave(), which may close the segment and describe it.
    StallMonitor::done(noted_);
    monitor_.leave();
}

StallMonitor::Delivery::Delivery(QObject* receiver, QEvent* event) {
    if (watching_monitor.load(std::memory_order_relaxed) == nullptr) return;
    monitor_ = monitor_of_this_thread();
    if (monitor_ == nullptr) return;
    if (monitor_->enter()) monitor_->open(receiver, event != nullptr ? static_cast<int>(event->type()) : -1, {});
}

StallMonitor::Delivery::~Delivery() {
    // Leaves only what the constructor entered, which keeps depth_ balanced.
    if (monitor_ != nullptr) monitor_->leave();
}

bool StallTimedApplication::notify(QObject* receiver, QEvent* event) {
    // A named local, so that it lives until QApplication::notify() has returned.
    const StallMonitor::Delivery delivery(receiver, event);
    return QApplication::notify(receiver, event);
}

namespace {

std::optional<std::string> stall_report_path() {
#ifdef LORVANE_DEVELOPMENT_BUILD
    const char* path = std::getenv("LORVANE_STALL_REPORT");
    if (path != nullptr && *path != '\0') return std::string(path);
#endif
    return std::nullopt;
}

}  // namespace

std::size_t note_guarded_call(std::string_view where) noexcept {
    if (watching_monitor.load(std::memory_order_relaxed) == nullptr) return 0;
    // run_guarded() calls this outside its try block, and an exception leaving a noexcept function
    // would end the process.
    try {
        return StallMonitor::note(where);
    } catch (...) {
        // A name that could not be kept only leaves a stall less well named.
        return 0;
    }
}

void note_guarded_return(std::size_t noted) noexcept { StallMonitor::done(noted); }

std::unique_ptr<StallMonitor> stall_monitor_from_environment() {
    if (!stall_report_path()) return nullptr;
    double threshold = STALL_DEFAULT_THRESHOLD_MS;
    if (const char* text = std::getenv("LORVANE_STALL_THRESHOLD_MS"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const double read = std::strtod(text, &end);
        // The whole text must be a number: "20ms", "-5" and "nan" all leave the default of 16,
        // while "0" is accepted.
        if (end != text && *end == '\0' && read >= 0.0) threshold = read;
    }
    return std::make_unique<StallMonitor>(threshold);
}

bool write_stall_report(const StallMonitor& monitor) {
    const auto path = stall_report_path();
    // False means either that no report was asked for or that writing it failed.
    if (!path) return false;
    try {
        write_file_atomically(*path, write_json(monitor.log().summary(), JsonFormat::compact()) + "\n");
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace lorvane::ui
