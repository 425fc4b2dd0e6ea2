#pragma once

// ReplayPageReader: what the Stream Replays page reads the channel's videos
// page with. `start` begins a read (nothing while one runs), `stop` ends it
// without a signal, and `completed` delivers the VOD records (none when
// nothing usable was read) and an error text (empty on success). The
// browser reader lives in src/web/; UnavailablePageReader is what a build or
// platform without the web engine uses, so the page still works from its
// cache.

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/value.h"

namespace lorvane::ui {

using ReplayVods = std::optional<std::vector<Value>>;

class ReplayPageReader : public QObject {
    Q_OBJECT

public:
    explicit ReplayPageReader(QObject* parent = nullptr);

    virtual void start() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool busy() const = 0;

Q_SIGNALS:
    void completed(lorvane::ui::ReplayVods vods, QString error);
};

// Makes a page's reader as the page's child.
using ReplayReaderFactory = std::function<ReplayPageReader*(QObject* parent)>;

class UnavailablePageReader final : public ReplayPageReader {
    Q_OBJECT

public:
    explicit UnavailablePageReader(QObject* parent = nullptr,
                                   QString reason = QStringLiteral("this build has no web engine"));

    // Finishes once control returns to the event loop, with no VODs and
    // "The background browser is unavailable: " and the reason.
    void start() override;
    void stop() override;
    [[nodiscard]] bool busy() const override { return busy_; }

private:
    QString reason_;
    bool busy_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace lorvane::ui

Q_DECLARE_METATYPE(lorvane::ui::ReplayVods)
