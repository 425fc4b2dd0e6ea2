/*
 * Resolves a help topic to a chapter and shows it page by page in a dialog whose widgets are
 * filled from a page model. Control enters through open_help_book, which finds or makes the
 * dialog, loads the topic and then places and shows the window. Loading stores the topic key and
 * chapter first, because every page turn builds its model from those two. The page number kept
 * afterwards is the model's, so Previous and Next count from what is on screen. The paper picks
 * its layout from its own width, and the style sheet reaches the widgets through their object
 * names.
 */
#include "ui/help/help_book.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "base/rounding.h"
#include "ui/canvas/window_geometry.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/fonts.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

// Upper limits for the window, not fixed sizes: open_help_book goes below them on a small screen.
constexpr int HELP_BOOK_WIDTH = 1120;
constexpr int HELP_BOOK_HEIGHT = 700;

// Built once and shared by all books. The #names must match the object names set in the
// constructors below; a renamed widget silently loses its rule and falls back to the general one
// for its type.
const QString& help_book_style_sheet() {
    static const QString sheet = QStringLiteral(
        "QDialog#helpBook { background: #33261f; color: #eee1c1; }"
        "QFrame#paper { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #e4d1a8, stop:0.025 #fbf0d9,"
        " stop:0.98 #f6e8cb, stop:1 #d4bd90); border: 2px solid #b89a60; border-radius: 5px; }"
        "QPushButton { background: #22364d; color: #ece5d6; border: 1px solid #526176; border-radius: 7px;"
        " padding: 9px 16px; }"
        "QPushButton:checked, QPushButton#bookNext { background: #d6b777; color: #182334; border-color: #e6cc96; }"
        "QPushButton:disabled { color: #718096; background: #1a293b; }"
        "QComboBox { background: #22364d; color: #fff0d0; border: 1px solid #526176; border-radius: 6px;"
        " padding: 7px; }"
        "QComboBox QAbstractItemView { background: #22364d; color: #fff0d0; selection-background-color: #d6b777;"
        " selection-color: #182334; }"
        "QScrollArea#bookScroll { border: none; background: transparent; }"
        "QWidget#bookScrollViewport { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: #8c7146; min-height: 28px; border-radius: 3px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
        "QLabel#bookEyebrow { color: #d8bd85; font-size: 12px; font-weight: 600; }"
        "QLabel#bookChapter { color: #927442; font-size: 11px; font-family: \"Segoe UI\"; background: transparent; }"
        "QLabel#bookPageNumber { color: #927442; font-size: 11px; font-weight: 600; background: transparent; }"
        "QLabel#bookHeadline { color: #332e29; font-size: 27px; font-family: Georgia; background: transparent; }"
        "QLabel#bookBody { color: #574d40; font-size: 20px; font-family: Georgia; background: transparent; }"
        "QPushButton#bookReferenceToggle { background: transparent; color: #816131; font-size: 12px;"
        " font-family: \"Segoe UI\"; border: 1px solid transparent; padding: 4px 8px; text-align: left; }"
        "QPushButton#bookReferenceToggle:checked { background: #d6b777; color: #182334; border-color: #e6cc96; }"
        "QLabel#bookReference { color: #675e4e; font-size: 12px; font-family: \"Segoe UI\";"
        " background: transparent; }");
    return sheet;
}

// These are the two families the style sheet asks for by name, so a font changed there has to be
// changed here as well.
void load_help_book_fonts() {
    ensure_system_fonts({{QStringLiteral("Georgia"),
                          {QStringLiteral("georgia.ttf"), QStringLiteral("georgiab.ttf"), QStringLiteral("georgiai.ttf")}},
                         {QStringLiteral("Segoe UI"),
                          {QStringLiteral("segoeui.ttf"), QStringLiteral("segoeuib.ttf"), QStringLiteral("segoeuii.ttf")}}});
}

// The name is the style sheet's handle on the label. With plain set, text holding characters such
// as < or & is shown as written; otherwise QLabel guesses whether it is rich text and may take it
// for markup.
QLabel* help_book_label(const char* name, QWidget* parent, bool wrap, bool plain) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(wrap);
    if (plain) label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

StoryIllustration::StoryIllustration(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("storyIllustration"));
    // The minimum height does double duty: BookPaper also uses it as the picture's maximum height
    // when the paper is narrow.
    setMinimumSize(240, 250);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The scene is part of the asset's file name, so it must match a packaged picture: a scene
// "harbour" loads story_harbour.png. A picture that fails to load stays null and the paint handler
// then draws nothing.
void StoryIllustration::set_scene(const QString& scene) {
    scene_ = scene;
    const std::string name = "story_" + scene.toStdString() + ".png";
    picture_ = shared_pixmap_cache().from_file(package_asset(name).string());
    setAccessibleName(QStringLiteral("Story illustration: ") + scene);
    update();
}

void StoryIllustration::paintEvent(QPaintEvent*) {
    auto paint = [this] {
        if (picture_.isNull() || picture_.width() <= 0 || picture_.height() <= 0) return;
        // Scales to the largest size that fits without distortion, then halves the space left
        // over. A 1200 x 800 picture in a 600 x 500 widget becomes 600 x 400 and is drawn at (0,
        // 50).
        const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, picture_);
    };
    run_guarded("story illustration paint", paint);
}

BookPaper::BookPaper(QWidget* parent) : QFrame(parent) { setObjectName(QStringLiteral("paper")); }

// Exactly 760 px already counts as wide, the same test as in resizeEvent, so the fold never shows
// on a stacked page. At 760 px the result is 463.6 rounded to 464, at 1000 px it is 610.
std::optional<int> BookPaper::fold_x() const {
    if (width() < SIDE_BY_SIDE_WIDTH) return std::nullopt;
    return static_cast<int>(round_half_even(0.61 * width()));
}

// Runs on every size change, since the scroll area resizes the paper with its viewport. Turning
// the one box layout round keeps the same child widgets in both arrangements, so text and toggle
// state survive.
void BookPaper::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        const bool narrow = event->size().width() < SIDE_BY_SIDE_WIDTH;
        box->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        // Above the words the picture keeps to its least height, so the
        // page's headline and first lines stay in view without scrolling.
        for (int i = 0; i < box->count(); ++i) {
            // The words sit in a nested layout whose item has no widget, so the cast gives null
            // and only the picture is touched.
            if (auto* picture = qobject_cast<StoryIllustration*>(box->itemAt(i)->widget())) {
                // The wide case must lift the limit again, or a picture once capped at 250 px
                // would stay that low after the window is widened.
                picture->setMaximumHeight(narrow ? picture->minimumHeight() : QWIDGETSIZE_MAX);
            }
        }
    }
}

// The frame draws the paper first, so the fold lies on top of it. The shadow is a 24 px band that
// fades from clear to a faint brown at the fold and back; on a 1000 px paper it starts at x = 598
// and peaks at 610. It stops 10 px short of the top and bottom edges.
void BookPaper::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    auto paint = [this] {
        const std::optional<int> fold = fold_x();
        if (!fold) return;
        QPainter painter(this);
        QLinearGradient shadow(*fold - 12, 0, *fold + 12, 0);
        shadow.setColorAt(0, QColor(98, 66, 30, 0));
        shadow.setColorAt(0.5, QColor(98, 66, 30, 35));
        shadow.setColorAt(1, QColor(98, 66, 30, 0));
        painter.fillRect(QRect(*fold - 12, 10, 24, height() - 20), shadow);
    };
    run_guarded("book paper paint", paint);
}

// The bypass flag keeps the dialog a window of its own even when its parent is embedded in a
// graphics scene; without it Qt would embed the dialog in the scene too.
HelpBook::HelpBook(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::BypassGraphicsProxyWidget) {
    load_help_book_fonts();
    setObjectName(QStringLiteral("helpBook"));
    setModal(false);
    setWindowTitle(QStringLiteral("Lorvane \u00b7 The Captain\u2019s Voyage"));
    resize(1120, 660);
    setStyleSheet(help_book_style_sheet());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(12);

    auto* top = new QHBoxLayout();
    auto* eyebrow = help_book_label("bookEyebrow", this, false, true);
    eyebrow->setText(QStringLiteral("THE CAPTAIN\u2019S VOYAGE  /  A LODGE STORY"));
    top->addWidget(eyebrow);
    top->addStretch(1);
    contents_ = new QComboBox(this);
    contents_->setObjectName(QStringLiteral("bookContents"));
    contents_->setAccessibleName(QStringLiteral("Guide chapters"));
    contents_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(contents_);
    outer->addLayout(top);
    build_contents();

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("bookScroll"));
    // Lets the paper follow the viewport's width, which is what drives the switch between the two
    // layouts in BookPaper.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The viewport is a separate widget from the scroll area and needs its own name for the
    // transparent background rule to reach it.
    scroll_->viewport()->setObjectName(QStringLiteral("bookScrollViewport"));
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    paper_ = new BookPaper();
    auto* paper_layout = new QBoxLayout(QBoxLayout::LeftToRight, paper_);
    paper_layout->setContentsMargins(16, 26, 30, 26);
    paper_layout->setSpacing(34);
    illustration_ = new StoryIllustration(paper_);
    // The stretch factors 3 and 2 share the width between picture and words, roughly 60 to 40,
    // which puts the boundary near the fold at 0.61.
    paper_layout->addWidget(illustration_, 3);

    auto* words = new QVBoxLayout();
    words->setSpacing(18);
    chapter_line_ = help_book_label("bookChapter", paper_, true, true);
    page_caption_ = help_book_label("bookPageNumber", paper_, false, true);
    headline_ = help_book_label("bookHeadline", paper_, true, true);
    body_ = help_book_label("bookBody", paper_, true, true);
    reference_toggle_ = new QPushButton(QStringLiteral("In the app \u25b8"), paper_);
    reference_toggle_->setObjectName(QStringLiteral("bookReferenceToggle"));
    reference_toggle_->setCheckable(true);
    reference_toggle_->setFlat(true);
    reference_toggle_->setCursor(Qt::PointingHandCursor);
    reference_ = help_book_label("bookReference", paper_, true, true);
    reference_->hide();
    words->addWidget(chapter_line_);
    words->addWidget(page_caption_);
    words->addWidget(headline_);
    words->addWidget(body_);
    words->addStretch(1);
    words->addWidget(reference_toggle_, 0, Qt::AlignLeft);
    words->addWidget(reference_);
    paper_layout->addLayout(words, 2);
    // Comes after the paper has its layout: Qt requires the layout to be in place before a widget
    // is given to a scroll area.
    scroll_->setWidget(paper_);
    outer->addWidget(scroll_, 1);

    auto* bottom = new QHBoxLayout();
    previous_ = new QPushButton(QStringLiteral("\u2190 Previous page"), this);
    previous_->setObjectName(QStringLiteral("bookPrevious"));
    close_ = new QPushButton(QStringLiteral("Close book"), this);
    close_->setObjectName(QStringLiteral("bookClose"));
    // Passes the length explicitly, so the constant need not end in a null character. The caption
    // holds only until the first page is presented, which sets its own.
    next_ = new QPushButton(QString::fromUtf8(help::book::TURN_THE_PAGE.data(),
                                              static_cast<qsizetype>(help::book::TURN_THE_PAGE.size())),
                            this);
    next_->setObjectName(QStringLiteral("bookNext"));
    // Enter turns the page, unless another push button has the focus and takes over as default.
    next_->setDefault(true);
    bottom->addWidget(previous_);
    bottom->addStretch(1);
    bottom->addWidget(close_);
    bottom->addWidget(next_);
    outer->addLayout(bottom);

    connect(reference_toggle_, &QPushButton::toggled, this,
            guarded("help book reference", [this](bool shown) { reference_->setVisible(shown); }));
    // Uses activated, which fires only when the user picks an entry. With currentIndexChanged, the
    // setCurrentIndex call in open_topic would call open_topic again.
    connect(contents_, &QComboBox::activated, this, guarded("help book contents", [this](int index) {
                const QString key = contents_->itemData(index, Qt::UserRole).toString();
                open_topic(key);
            }));
    connect(previous_, &QPushButton::clicked, this,
            guarded("help book previous", [this] { show_page(page_ - 1); }));
    connect(close_, &QPushButton::clicked, this, guarded("help book close", [this] { close(); }));
    connect(next_, &QPushButton::clicked, this, guarded("help book next", [this] { advance(); }));
}

// Each entry shows the title and carries the key as user data, which is what the selection handler
// reads and open_topic searches by.
void HelpBook::build_contents() {
    for (const auto& [key, title] : help::book::contents_entries()) {
        contents_->addItem(QString::fromStdString(title), QString::fromStdString(key));
    }
}

// A body given now replaces what was remembered for this topic, example included, even if the new
// example is empty. Without a body, a remembered pair overrides the example passed in; if nothing
// is remembered, the arguments go on unchanged.
void HelpBook::open_topic(const QString& topic, const QString& body, const QString& example) {
    QString shown_body = body;
    QString shown_example = example;
    if (!body.isEmpty()) {
        contexts_.insert(topic, {body, example});
    } else if (const auto remembered = contexts_.constFind(topic); remembered != contexts_.constEnd()) {
        shown_body = remembered->first;
        shown_example = remembered->second;
    }
    auto [key, chapter] =
        help::book::chapter_for(topic.toStdString(), shown_body.toStdString(), shown_example.toStdString());
    // Both must be stored before show_page runs, because it builds the page from them.
    topic_ = std::move(key);
    chapter_ = std::move(chapter);
    const QString title = QString::fromStdString(chapter_.title);
    const QString key_text = QString::fromStdString(topic_);
    chapter_line_->setText(title);
    int index = contents_->findData(key_text, Qt::UserRole, Qt::MatchExactly);
    // A topic outside the listed chapters gets an entry of its own at the end of the list. It
    // stays there for the life of the book, so opening the same key again finds it and adds no
    // duplicate.
    if (index < 0) {
        contents_->addItem(title, key_text);
        index = contents_->count() - 1;
    }
    contents_->setCurrentIndex(index);
    show_page(0);
}

// Does no range check of its own; the requested number goes straight to help_book_page.
void HelpBook::show_page(int page) { present_page(help::book::help_book_page(topic_, page, chapter_)); }

void HelpBook::present_page(const help::book::HelpBookPageModel& model) {
    model_ = model;
    // Takes the number from the model rather than from the request, so page_ agrees with the page
    // displayed.
    page_ = model.page;
    headline_->setText(QString::fromStdString(model.title));
    body_->setText(QString::fromStdString(model.narrative));
    page_caption_->setText(QString::fromStdString(model.number));
    // Every page starts with its reference folded away. The toggle signals only when its state
    // changes, so the label is also hidden directly.
    reference_toggle_->setChecked(false);
    reference_->setVisible(false);
    reference_->setText(QString::fromStdString(model.reference));
    illustration_->set_scene(QString::fromStdString(model.scene));
    previous_->setEnabled(model.previous_enabled);
    next_->setText(QString::fromStdString(model.next_caption));
    // The scroll area keeps its position between pages; without the reset a new page could open
    // part way down.
    scroll_->verticalScrollBar()->setValue(0);
}

void HelpBook::advance() {
    // Pages count from 0, so 2 is the third and last: from page 1 this shows page 2, and the next
    // call closes the book.
    if (page_ >= 2) {
        close();
        return;
    }
    show_page(page_ + 1);
}

HelpBook* open_help_book(QWidget* anchor, const QString& topic, const QString& body, const QString& example) {
    QWidget* host = native_dialog_parent(anchor);
    HelpBook* book = nullptr;
    if (host != nullptr) {
        // Looks only at direct children, so a book belonging to a nested window is not picked up.
        // The name must match the one set in the HelpBook constructor, or each call would make
        // another book. The host owns the book, and as closing merely hides it, its remembered
        // texts last until the host goes.
        book = host->findChild<HelpBook*>(QStringLiteral("helpBook"), Qt::FindDirectChildrenOnly);
        if (book == nullptr) book = new HelpBook(host);
    } else {
        // Without an anchor there is no window to own the book: one book of
        // its own serves every such call, deleted when it closes.
        static QPointer<HelpBook> unowned;
        // QPointer turns null once the closed book has been deleted, so a later call makes a new
        // one instead of using a dangling pointer.
        if (unowned.isNull()) {
            unowned = new HelpBook();
            unowned->setAttribute(Qt::WA_DeleteOnClose);
        }
        book = unowned.data();
    }
    book->open_topic(topic, body, example);

    QScreen* screen = host != nullptr && host->screen() != nullptr ? host->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // Leaves at least 32 px of width and 48 px of height free. With 1366 x 728 available the
        // book becomes 1120 x 680: the width limit holds, while the height gives way. This runs on
        // every call, so a book the user has moved or resized is put back in the centre.
        const int width = std::min(HELP_BOOK_WIDTH, area.width() - 32);
        const int height = std::min(HELP_BOOK_HEIGHT, area.height() - 48);
        book->resize(width, height);
        QRect placed(0, 0, width, height);
        placed.moveCenter(area.center());
        book->move(placed.topLeft());
    }
    book->show();
    // A book that is already open may lie behind other windows, where show alone changes nothing;
    // raising and activating bring it forward and ask for the keyboard focus.
    book->raise();
    book->activateWindow();
    return book;
}

}  // namespace lorvane::ui
