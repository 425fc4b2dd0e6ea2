#include "ui/shell/first_paint_marker.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <chrono>
#include <fstream>
#include <utility>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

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
            // Queued: it runs once this paint and its flush are done.
            QMetaObject::invokeMethod(
                this, guarded("first paint marker", [this] { write_marker(); }), Qt::QueuedConnection);
        }
        return false;
    }

private:
    void write_marker() {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::ofstream out(file_, std::ios::app);
        out << "painted " << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << '\n';
        deleteLater();
    }

    std::filesystem::path file_;
    bool seen_ = false;
};

}  // namespace

void mark_first_paint(QWidget& watched, std::filesystem::path file) { new FirstPaintWatch(watched, std::move(file)); }

}  // namespace lorvane::ui
