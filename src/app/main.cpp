// The Lorvane program. The development launch guard comes first, then the
// three report modes (each writes its report and ends the process without
// the crash log or a window); any other command line installs the crash log
// and runs the desktop's start-up road.
#include <QCoreApplication>
#include <QWidget>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/heap_release.h"
#include "capture/encoding/capture_encoder.h"
#include "features/history/replays/replay_metadata.h"
#include "features/shell/application_bootstrap.h"
#include "features/shell/source_runs.h"
#include "net/https.h"
#include "runtime/crash_log.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "tracking/reader/reader_diagnostics_report.h"
#include "ui/reports/report_modes.h"
#include "ui/shell/desktop_startup.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/history/replays/replay_page_reader.h"
#include "ui/shell/first_paint_marker.h"
#include "ui/shell/window.h"

namespace {

// The smoke report modes: exactly the flag and a path.
std::optional<int> smoke_report_mode(const std::vector<std::string_view>& args) {
    if (args.size() != 2) return std::nullopt;
    const bool platform = args[0] == "--platform-smoke-report";
    if (!platform && args[0] != "--self-test-report") return std::nullopt;
    try {
        const std::filesystem::path report{std::string(args[1])};
        if (platform) {
            (void)lorvane::ui::run_platform_smoke(report);
        } else {
            (void)lorvane::ui::run_release_self_test(report);
        }
    } catch (...) {
        std::cerr << lorvane::runtime::describe_uncaught(args[0], std::current_exception()) << '\n';
        return 1;
    }
    return 0;
}

int run_desktop() {
    namespace runtime = lorvane::runtime;
    // Referenced for the whole process: its file closes when the process ends.
    static runtime::CrashLogWriter crash_log(runtime::crash_log_path());
    try {
        (void)crash_log.install();
    } catch (const std::exception& e) {
        std::cerr << "Lorvane: " << e.what() << '\n';
        return 1;
    }
    int status = 0;
    // The HTTPS certificate set is read and parsed once per process; doing
    // it beside the start-up road keeps it off the sign-in's first request.
    try {
        runtime::start_named_thread("Lorvane TLS", [] { (void)lorvane::net::certificate_context(); });
    } catch (const std::exception&) {
        // The first request reads it then.
    }
    // The shipped card catalogue that match capture encodes with is read the
    // same way while the sign-in runs; the start-up preparation, which asks
    // for it last, then finds it read.
    try {
        runtime::start_named_thread("Lorvane catalogue", [] {
            try {
                (void)lorvane::capture::CaptureEncoder::default_catalog();
            } catch (...) {
                // The preparation reads it again and reports what failed.
            }
        });
    } catch (const std::exception&) {
        // The preparation reads it then.
    }
    // The web engine of the Stream Replays reader (loaded with its module
    // when the page first needs a reader) shares its GL contexts; this must
    // precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    try {
        lorvane::ui::DesktopStartupOptions options;
        options.window.replay_reader =
            lorvane::ui::module_reader_factory(lorvane::history::default_replay_service_config());
        // Once the main window is made and shown, before its first paint:
        // the pages start-up has freed (the downloads' bodies, the account
        // file's decode buffers, the onboarding's copies) go back to the
        // system now rather than after the allocator's decay.
        options.window_shown = [](lorvane::ui::Window&) { lorvane::release_freed_heap_pages(); };
#if defined(LORVANE_DEVELOPMENT_BUILD) && LORVANE_DEVELOPMENT_BUILD
        // A start-up measurement's marker of the main window's first paint.
        if (const char* marker = std::getenv(lorvane::ui::FIRST_PAINT_MARKER_VARIABLE);
            marker != nullptr && *marker != '\0') {
            options.window_shown = [file = std::filesystem::path(marker)](lorvane::ui::Window& window) {
                lorvane::release_freed_heap_pages();
                QWidget* painted = window.canvas_host() != nullptr ? window.canvas_host()->viewport() : &window;
                lorvane::ui::mark_first_paint(*painted, file);
            };
        }
#endif
        lorvane::shell::ApplicationBootstrap bootstrap(lorvane::ui::desktop_startup_ports(std::move(options)));
        // What start-up made (the application last) goes when this scope ends.
        const auto made = bootstrap.run();
        (void)made;
    } catch (...) {
        runtime::report_uncaught("startup", std::current_exception());
        status = 1;
    }
    runtime::join_named_threads();
    lorvane::ui::release_retained_profile_instance();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    lorvane::shell::development_launch_guard();
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto status = lorvane::tracking::reader_diagnostics_mode(args)) return *status;
    if (const auto status = smoke_report_mode(args)) return *status;
    return run_desktop();
}
