/*
 * Hooks an event filter onto one widget and, at its first paint event, posts itself a private
 * event whose handler appends the time to the file. The filter sees the paint before the widget
 * has handled it, so a time taken there would come too early. The watch is a child of the widget,
 * so it also goes away when that widget dies unpainted.
 */
#include "ui/shell/first_paint_marker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <chrono>
#include <fstream>
#include <utility>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

const auto MARKER_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget& watched, std::filesystem::path file) : QObject(&watched), file_(std::move(file)) {
        watched.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            watched->removeEventFilter(this);
            // Posted ahead of whatever already waits: it runs once this
            // paint and its flush are done, before the next queued task.
            QCoreApplication::postEvent(this, new QEvent(MARKER_EVENT), Qt::HighEventPriority);
        }
        // False passes the paint on to the widget; true would swallow it and leave the widget
        // undrawn.
        return false;
    }

    bool event(QEvent* event) override {
        if (event->type() != MARKER_EVENT) return QObject::event(event);
        auto write = [this] { write_marker(); };
        run_guarded("first paint marker", write);
        return true;
    }

private:
    void write_marker() {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::ofstream out(file_, std::ios::app);
        out << "painted " << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << '\n';
        // Deferred because this runs inside the object's own event().
        deleteLater();
    }

    std::filesystem::path file_;
    bool seen_ = false;
};

}  // namespace

void mark_first_paint(QWidget& watched, std::filesystem::path file) { new FirstPaintWatch(watched, std::move(file)); }

}  // namespace lorvane::ui
