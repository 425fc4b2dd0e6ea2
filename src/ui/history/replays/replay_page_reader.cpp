#include "ui/history/replays/replay_page_reader.h"

#include <QMetaObject>
#include <QPointer>

#include <string>

#include "features/history/replays/page_read_state.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

ReplayPageReader::ReplayPageReader(QObject* parent) : QObject(parent) { qRegisterMetaType<ReplayVods>(); }

UnavailablePageReader::UnavailablePageReader(QObject* parent, QString reason)
    : ReplayPageReader(parent), reason_(std::move(reason)) {}

void UnavailablePageReader::start() {
    if (busy_) return;
    busy_ = true;
    const std::uint64_t generation = ++generation_;
    QPointer<UnavailablePageReader> self(this);
    QMetaObject::invokeMethod(
        this,
        guarded("replay reader unavailable",
                [self, generation] {
                    if (!self || !self->busy_ || self->generation_ != generation) return;
                    self->busy_ = false;
                    ++self->generation_;
                    Q_EMIT self->completed(std::nullopt, QString::fromStdString(std::string(
                                                             history::BROWSER_UNAVAILABLE_PREFIX)) +
                                                             self->reason_);
                }),
        Qt::QueuedConnection);
}

void UnavailablePageReader::stop() {
    busy_ = false;
    ++generation_;
}

}  // namespace lorvane::ui
