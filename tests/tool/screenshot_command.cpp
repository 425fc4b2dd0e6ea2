// screenshot --list
// screenshot --page NAME --out FILE.png [--width W --height H] [--controls FILE] [--texts FILE]
//   Draws one registered page or painted widget offscreen (QT_QPA_PLATFORM
//   offscreen unless set) at W x H (1600 x 900 by default) and writes it as PNG.
//   With --controls, every visible standard control of the picture that shows
//   Qt's own look instead of the theme's is written to FILE, one a line; with
//   --texts, every text the picture shows, one a line (painted_texts.h).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cards/real_card_data.h"
#include "devserver/sample_kit.h"
#include "features/shell/canvas_geometry.h"
#include "runtime/profile/artwork_assets.h"
#include "support/fixtures.h"
#include "support/published_runtime.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"
#include "ui/theme/theme.h"
#include "ui/support/control_styles.h"
#include "tool/painted_texts.h"
#include "tool/screenshots.h"
#include "tool/tool.h"

namespace lorvane::tool {

namespace {

std::map<std::string, ScreenshotMaker>& makers() {
    static std::map<std::string, ScreenshotMaker> table;
    return table;
}

int usage() {
    std::cerr << "usage: lorvane-test-tool screenshot --list\n"
                 "       lorvane-test-tool screenshot --page NAME --out FILE.png [--width W --height H]"
                 " [--controls FILE] [--texts FILE]\n";
    return 2;
}

// Lets posted events, 0 ms timers and their follow-ups run until a few rounds
// in a row find nothing left (bounded, so a widget with a running animation
// still gets its picture).
void run_until_idle() {
    int quiet = 0;
    for (int round = 0; round < 400 && quiet < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        const bool busy = QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
        quiet = busy ? 0 : quiet + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int run(const Args& args) {
    if (args.size() == 1 && args[0] == "--list") {
        for (const auto& name : screenshot_names()) std::cout << name << '\n';
        return 0;
    }
    std::optional<std::string> page;
    std::optional<std::string> out;
    std::optional<std::string> controls;
    std::optional<std::string> texts_out;
    int width = 1600;
    int height = 900;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return usage();
        const std::string& flag = args[i];
        const std::string& value = args[++i];
        if (flag == "--page") {
            page = value;
        } else if (flag == "--out") {
            out = value;
        } else if (flag == "--controls") {
            controls = value;
        } else if (flag == "--texts") {
            texts_out = value;
        } else if (flag == "--width") {
            width = std::stoi(value);
        } else if (flag == "--height") {
            height = std::stoi(value);
        } else {
            return usage();
        }
    }
    if (!page || !out || width <= 0 || height <= 0) return usage();
    const auto found = makers().find(*page);
    if (found == makers().end()) {
        std::cerr << "no screenshot named " << *page << '\n';
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // One design pixel is one picture pixel, whatever the screen says.
    ::setenv("QT_SCALE_FACTOR", "1", 1);
    static int argc = 1;
    static char name[] = "lorvane-test-tool";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ui::configure_application_palette(application);
    ui::install_font_fallbacks();

    const test::TempDir profile;
    ScreenshotContext context{profile.path(), runtime::package_assets_folder(), width, height};
    int status = 0;
    {
        std::unique_ptr<QWidget> widget = found->second(context);
        if (!widget) {
            std::cerr << "the maker of " << *page << " made nothing\n";
            return 1;
        }
        QWidget* inner = nullptr;
        if (!context.own_window) {
            // The page or dialog inside the main window's style sheet.
            auto window = std::make_unique<QWidget>();
            window->setObjectName(QStringLiteral("screenshotWindow"));
            window->setStyleSheet(ui::application_style_sheet());
            // A widget of a fixed size of its own keeps it.
            if (widget->minimumSize() == widget->maximumSize()) window->setFixedSize(widget->minimumSize());
            auto* layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            widget->setParent(window.get());
            inner = widget.get();
            layout->addWidget(widget.release());
            widget = std::move(window);
        }
        if (context.design_canvas && (width != shell::DESIGN_WIDTH || height != shell::DESIGN_HEIGHT)) {
            // The canvas embeds the page and owns it from here on.
            widget = std::make_unique<ui::AspectCanvas>(widget.release());
        }
        widget->resize(width, height);
        widget->show();
        run_until_idle();
        if (qobject_cast<QMainWindow*>(widget.get()) != nullptr && widget->size() != QSize(width, height)) {
            // The main window keeps 16:9, but a size given before it was
            // shown reaches its rule with no size before it (and the canvas
            // inside keeps that first size): resized again now, it answers
            // as a window on screen does.
            widget->resize(width, height);
            run_until_idle();
        }
        // Motion started by the first layout settles before the grab.
        run_until_idle();
        if (inner != nullptr && inner->parentWidget() == widget.get() && inner->size() != widget->size()) {
            // A widget that takes a size of its own (a height for its width)
            // is drawn at that size.
            widget->setFixedSize(inner->size());
            run_until_idle();
        }
        const QPixmap picture = widget->grab();
        if (!picture.save(QString::fromStdString(*out), "PNG", SCREENSHOT_PNG_QUALITY)) {
            std::cerr << "could not write " << *out << '\n';
            status = 1;
        }
        if (controls) {
            std::ofstream report(*controls);
            for (const auto& finding : test::check_control_styles(*widget, picture.toImage())) {
                report << finding.line() << '\n';
            }
            if (!report) {
                std::cerr << "could not write " << *controls << '\n';
                status = 1;
            }
        }
        if (texts_out) {
            std::ofstream lines(*texts_out, std::ios::binary | std::ios::trunc);
            std::vector<std::string> shown = visible_texts(*widget);
            for (const std::string& text : noted_texts()) {
                if (std::find(shown.begin(), shown.end(), text) == shown.end()) shown.push_back(text);
            }
            for (const std::string& text : shown) lines << text << '\n';
            if (!lines) {
                std::cerr << "could not write " << *texts_out << '\n';
                status = 1;
            }
        }
        widget->close();
        run_until_idle();
    }
    return status;
}

}  // namespace

const devserver::DevSampleKit& ScreenshotContext::sample_kit() {
    if (!runtime_kit) runtime_kit = std::make_shared<const devserver::DevSampleKit>();
    return *runtime_kit;
}

const test::PublishedRuntime& ScreenshotContext::published_runtime() { return sample_kit().runtime(); }

const std::vector<cards::test_support::RealDeck>& ScreenshotContext::real_decks() const {
    return cards::test_support::real_decks();
}

bool register_screenshot(const std::string& name, ScreenshotMaker maker) {
    makers()[name] = std::move(maker);
    return true;
}

std::vector<std::string> screenshot_names() {
    std::vector<std::string> names;
    for (const auto& [name, maker] : makers()) names.push_back(name);
    return names;
}

}  // namespace lorvane::tool

LORVANE_TOOL_COMMAND("screenshot", lorvane::tool::run);
