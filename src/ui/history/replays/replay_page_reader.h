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
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/value.h"
#include "features/history/replays/replay_metadata.h"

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

// The program's browser reader is a module beside the program (the file name
// is this with the platform's module suffix). Loading it loads the web
// engine's libraries, so the program does that only when a page first asks
// for a reader. Its entry, an unmangled function of StreamReaderEntry's type,
// makes a reader of the configuration as the parent's child.
inline constexpr const char* STREAM_READER_MODULE = "lorvane-stream-reader";
inline constexpr const char* STREAM_READER_ENTRY = "lorvane_make_stream_reader";
using StreamReaderEntry = ReplayPageReader* (*)(const history::ReplayServiceConfig& config, QObject* parent);

// Why the web engine cannot start in this process; none when it can. Chromium
// ends the whole process when it is started as root with its sandbox on.
[[nodiscard]] std::optional<QString> web_engine_unavailable_reason();

// The module beside the running program (without its suffix).
[[nodiscard]] std::filesystem::path stream_reader_module_path();

// Loads the module with every symbol resolved and finds its entry; a
// StateError with the loader's reason when either fails. A loaded module
// stays loaded.
[[nodiscard]] StreamReaderEntry load_stream_reader_module(const std::filesystem::path& module);

// The program's reader factory: an UnavailablePageReader with
// web_engine_unavailable_reason() when that gives a reason at the call;
// otherwise a reader that loads the module at its first read (the module is
// tried once per factory) and reads through the module's reader, or, when
// the module cannot load, answers as an UnavailablePageReader with the
// loader's reason.
[[nodiscard]] ReplayReaderFactory module_reader_factory(history::ReplayServiceConfig config,
                                                        std::filesystem::path module = stream_reader_module_path());

}  // namespace lorvane::ui

Q_DECLARE_METATYPE(lorvane::ui::ReplayVods)
