// crash-log FILE MODE: installs the crash log on FILE in this process and then
// fails in one way, so the tests see what the log and standard error hold.
//   banner     install twice, nothing else
//   thread     the named thread "Lorvane probe" throws std::runtime_error("boom")
//   nested     an error raised from another one, reported as uncaught
//   segv       a segmentation fault: a store into a page mapped without access
//              (a real fault that the sanitizers' own pointer checks let pass)
//   terminate  std::terminate while an error is active
//   qt-event   an object's event() of a DesktopApplication throws once
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>

#include <sys/mman.h>

#include "base/error.h"
#include "runtime/crash_log.h"
#include "runtime/error_report.h"
#include "runtime/named_thread.h"
#include "tool/tool.h"
#include "ui/shell/desktop_startup.h"

namespace {

class ThrowingObject : public QObject {
public:
    int events = 0;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            events += 1;
            if (events == 1) throw lorvane::ValueError("event failed");
            return true;
        }
        return QObject::event(event);
    }
};

int run(const lorvane::tool::Args& args) {
    if (args.size() != 2) {
        std::cerr << "usage: lorvane-test-tool crash-log FILE MODE\n";
        return 2;
    }
    const std::string& mode = args[1];
    static lorvane::runtime::CrashLogWriter writer(args[0]);
    std::FILE* first = writer.install();
    if (mode == "banner") return writer.install() == first ? 0 : 3;
    if (mode == "thread") {
        lorvane::runtime::start_named_thread("Lorvane probe", [] { throw std::runtime_error("boom"); });
        lorvane::runtime::join_named_threads();
        return 0;
    }
    if (mode == "nested") {
        try {
            try {
                throw lorvane::StateError("inner");
            } catch (...) {
                std::throw_with_nested(lorvane::ValueError("outer"));
            }
        } catch (...) {
            lorvane::runtime::report_uncaught("main", std::current_exception());
        }
        return 0;
    }
    if (mode == "segv") {
        // Not a null store: the undefined-behaviour checks would stop at that
        // before the fault, while this page's memory is valid to them.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return 6;
        *static_cast<volatile int*>(page) = 1;
        return 4;
    }
    if (mode == "terminate") {
        try {
            throw std::runtime_error("fatal");
        } catch (...) {
            std::terminate();
        }
    }
    if (mode == "qt-event") {
        auto application = lorvane::ui::create_desktop_application();
        ThrowingObject object;
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QTimer::singleShot(0, application.get(), [&] { QTimer::singleShot(0, application.get(), &QCoreApplication::quit); });
        application->exec();
        std::cout << "events " << object.events << std::endl;
        return object.events == 2 ? 0 : 5;
    }
    std::cerr << "unknown mode " << mode << '\n';
    return 2;
}

}  // namespace

LORVANE_TOOL_COMMAND("crash-log", run);
