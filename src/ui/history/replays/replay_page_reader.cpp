/*
 * Provides the readers that answer a page through the completed signal, and decides at run time
 * which kind it gets. The factory first asks whether this process can run the web engine; if so,
 * it hands out a proxy that creates its real reader on the first start(). Proxies from one factory
 * share a single load record, so a loaded entry or a failure text serves them all. Both outcomes
 * reach the page in the same way, as a signal from the object it was given.
 */
#include "ui/history/replays/replay_page_reader.h"

#include <QLibrary>
#include <QMetaObject>
#include <QPointer>
#include <QtGlobal>

#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "features/history/replays/page_read_state.h"
#include "runtime/profile/platform_paths.h"
#include "ui/core/slot_guard.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace lorvane::ui {

// Registers the optional VOD list with Qt's meta-type system, which queued connections need in
// order to copy it as a signal argument.
ReplayPageReader::ReplayPageReader(QObject* parent) : QObject(parent) { qRegisterMetaType<ReplayVods>(); }

UnavailablePageReader::UnavailablePageReader(QObject* parent, QString reason)
    : ReplayPageReader(parent), reason_(std::move(reason)) {}

// The answer is posted with the generation of its own start. If start() takes 1, stop() moves on
// to 2 and a new start() takes 3, the first posted call finds 3 instead of 1 and returns, so only
// the latest start answers.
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
                    // Cleared before the signal goes out, so a slot connected to completed can
                    // call start() again at once.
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

// The effective user id decides, so a program launched through sudo counts as root. Where neither
// platform macro is defined, there is never a reason.
std::optional<QString> web_engine_unavailable_reason() {
#if defined(__unix__) || defined(__APPLE__)
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        return QStringLiteral("the web engine does not run as root with its sandbox on");
    }
#endif
    return std::nullopt;
}

std::filesystem::path stream_reader_module_path() {
    return runtime::executable_directory() / STREAM_READER_MODULE;
}

StreamReaderEntry load_stream_reader_module(const std::filesystem::path& module) {
    // Never unloaded: the readers it makes live as long as their pages.
    QLibrary library(QString::fromStdString(module.string()));
    // Must be set before load(). Unresolved symbols then make the load fail here, where it can be
    // reported, and not at some later call.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) throw StateError(library.errorString().toStdString());
    auto entry = reinterpret_cast<StreamReaderEntry>(library.resolve(STREAM_READER_ENTRY));
    if (entry == nullptr) {
        throw StateError("Cannot resolve symbol \"" + std::string(STREAM_READER_ENTRY) + "\" in " +
                         library.fileName().toStdString());
    }
    // The entry stays valid after the local QLibrary goes away, because its destructor does not
    // unload the library.
    return entry;
}

namespace {

// What the program knows of its reader module: loaded with its entry, or why
// it did not load. Tried once.
struct ReaderModule {
    std::filesystem::path path;
    StreamReaderEntry entry = nullptr;
    std::optional<QString> failure;

    // A failure is remembered just like a success, so later pages reuse its text without another
    // attempt. The path has to be set before the first call.
    void load() {
        if (entry != nullptr || failure) return;
        try {
            entry = load_stream_reader_module(path);
        } catch (const std::exception& e) {
            failure = QStringLiteral("the Stream Replays module did not load (%1)").arg(QString::fromUtf8(e.what()));
        }
    }
};

// The page's reader until its first read, which loads the module (and so
// the web engine) and makes the module's reader, or the fallback reader with
// the reason, as its child; every call then goes to that reader and its
// answers come out of this one.
class ModuleReader final : public ReplayPageReader {
public:
    ModuleReader(QObject* parent, history::ReplayServiceConfig config, std::shared_ptr<ReaderModule> module)
        : ReplayPageReader(parent), config_(std::move(config)), module_(std::move(module)) {}

    void start() override {
        // The inner reader is made once and kept for later reads. Its signal is connected before
        // start() is called on it, so no answer can be missed.
        if (reader_ == nullptr) {
            module_->load();
            if (module_->failure) {
                reader_ = new UnavailablePageReader(this, *module_->failure);
            } else {
                reader_ = module_->entry(config_, this);
            }
            connect(reader_, &ReplayPageReader::completed, this,
                    guarded("replay reader answer", [this](const ReplayVods& vods, const QString& error) {
                        Q_EMIT completed(vods, error);
                    }));
        }
        reader_->start();
    }
    // Before the first start() there is no inner reader, so stopping does nothing and busy() is
    // false.
    void stop() override {
        if (reader_ != nullptr) reader_->stop();
    }
    [[nodiscard]] bool busy() const override { return reader_ != nullptr && reader_->busy(); }

private:
    history::ReplayServiceConfig config_;
    std::shared_ptr<ReaderModule> module_;
    ReplayPageReader* reader_ = nullptr;
};

}  // namespace

// The lambda holds the load record by shared pointer, so copies of the factory also share the one
// load attempt. Creating a reader does not touch the module.
ReplayReaderFactory module_reader_factory(history::ReplayServiceConfig config, std::filesystem::path module) {
    auto loaded = std::make_shared<ReaderModule>();
    loaded->path = std::move(module);
    return [config = std::move(config), loaded](QObject* parent) -> ReplayPageReader* {
        if (const std::optional<QString> reason = web_engine_unavailable_reason()) {
            return new UnavailablePageReader(parent, *reason);
        }
        return new ModuleReader(parent, config, loaded);
    };
}

}  // namespace lorvane::ui
