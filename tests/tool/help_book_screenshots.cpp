// "lodge-guide": the room guide strip for Published Meta at the shell's page
// body width. "help-book": the second page of the Matchup Advisor chapter
// with its picture and the "In the app" explanation open.
// "help-book-narrow": the first Spy Reports page in a book too narrow for two
// columns, the picture above the words.
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "tool/screenshots.h"
#include "ui/help/help_book.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/shell/application_shell_view.h"
#include "ui/theme/style.h"

namespace {

// The page body's width on the design canvas: the canvas less the sidebar
// and the body's side margins.
constexpr int LODGE_SHOT_BODY_WIDTH = 1600 - lorvane::ui::SIDEBAR_WIDTH - 48;

std::unique_ptr<QWidget> make_lodge_guide_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("lodgeShotHost"));
    // The shell's style sheet, as the strip is drawn inside the shell.
    host->setStyleSheet(lorvane::ui::application_style_sheet() +
                        QStringLiteral("QWidget#lodgeShotHost { background: #0b1422; }"));
    auto* column = new QVBoxLayout(host.get());
    column->setContentsMargins(24, 18, 24, 18);
    auto* strip = new lorvane::ui::LodgeGuideView(host.get());
    strip->set_room("meta");
    strip->setFixedWidth(LODGE_SHOT_BODY_WIDTH);
    column->addWidget(strip);
    column->addStretch(1);
    host->setFixedSize(LODGE_SHOT_BODY_WIDTH + 48, 100);
    return host;
}

std::unique_ptr<QWidget> make_help_book_shot(lorvane::tool::ScreenshotContext&) {
    auto book = std::make_unique<lorvane::ui::HelpBook>();
    book->open_topic(QStringLiteral("advisor"));
    book->show_page(1);
    book->reference_toggle()->setChecked(true);
    book->setFixedSize(1120, 672);
    return book;
}

std::unique_ptr<QWidget> make_help_book_narrow_shot(lorvane::tool::ScreenshotContext&) {
    auto book = std::make_unique<lorvane::ui::HelpBook>();
    book->open_topic(QStringLiteral("spies"));
    book->setFixedSize(700, 640);
    return book;
}

}  // namespace

LORVANE_SCREENSHOT("lodge-guide", make_lodge_guide_shot);
LORVANE_SCREENSHOT("help-book", make_help_book_shot);
LORVANE_SCREENSHOT("help-book-narrow", make_help_book_narrow_shot);
