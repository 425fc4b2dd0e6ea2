/*
 * Lays out the shell from top to bottom: the page buttons, the title, the page stack, then the
 * status line with the chrome buttons. Clicks pass through guarded slots and leave as signals;
 * nothing here switches a page. The constructor leaves the page row empty. build_page_buttons()
 * reads the tabs to decide which pages get a button, so the tabs must be added and their
 * visibility set before it is called, and mark_current_page() has to follow, since new buttons
 * start unchecked.
 */
#include "ui/shell/plain_shell_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

// The visible text doubles as the accessible name, while the object name is a separate, fixed
// identifier. The parent owns the button.
QPushButton* chrome_button(const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(QString::fromUtf8(text));
    return button;
}

}  // namespace

PlainShellView::PlainShellView(const QString& initial_status, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shellView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);

    page_row_ = new QHBoxLayout();
    page_row_->setSpacing(6);
    layout->addLayout(page_row_);

    page_title = new QLabel(this);
    page_title->setObjectName(QStringLiteral("pageTitle"));
    page_title->setAccessibleName(QStringLiteral("Page title"));
    // Plain text shows any markup in a title as typed instead of interpreting it.
    page_title->setTextFormat(Qt::PlainText);
    QFont title_font = page_title->font();
    // Scaled from the inherited font, so a 10 point font gives a 16 point title.
    title_font.setPointSizeF(title_font.pointSizeF() * 1.6);
    title_font.setBold(true);
    page_title->setFont(title_font);
    layout->addWidget(page_title);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("pageStack"));
    tabs->setAccessibleName(QStringLiteral("Pages"));
    // The page buttons stand in for the tab bar, but each tab keeps its own visibility flag, which
    // build_page_buttons() reads.
    tabs->tabBar()->hide();
    tabs->setDocumentMode(true);
    // The stretch of 1 gives the pages the spare height; the other rows keep their own.
    layout->addWidget(tabs, 1);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(6);
    status = new QLabel(initial_status, this);
    status->setObjectName(QStringLiteral("statusLine"));
    status->setAccessibleName(QStringLiteral("Status"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    bottom->addWidget(status, 1);
    sync_button = chrome_button("Sync now", "syncButton", this);
    signout_button = chrome_button("Sign out", "signOutButton", this);
    feedback_button = chrome_button("Feedback", "feedbackButton", this);
    overlay_button = chrome_button("Game overlay", "overlayButton", this);
    update_button = chrome_button("Update", "updateButton", this);
    update_button->setEnabled(false);
    for (QPushButton* button : {sync_button, signout_button, feedback_button, overlay_button, update_button}) {
        bottom->addWidget(button);
    }
    layout->addLayout(bottom);

    connect(sync_button, &QPushButton::clicked, this,
            guarded("shell sync", [this](bool) { Q_EMIT sync_requested(); }));
    connect(signout_button, &QPushButton::clicked, this,
            guarded("shell sign out", [this](bool) { Q_EMIT signout_requested(); }));
    connect(feedback_button, &QPushButton::clicked, this,
            guarded("shell feedback", [this](bool) { Q_EMIT feedback_requested(); }));
    connect(overlay_button, &QPushButton::clicked, this,
            guarded("shell overlay", [this](bool) { Q_EMIT overlay_requested(); }));
}

void PlainShellView::build_page_buttons(const std::vector<shell::PageMeta>& pages) {
    // Deferred deletion, because a rebuild may be started from the click of one of these very
    // buttons.
    for (QPushButton* button : nav_buttons) button->deleteLater();
    nav_buttons.clear();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const int index = static_cast<int>(i);
        if (pages[i].sidebar_title.empty()) continue;
        // A page without a tab is skipped as well; the count is tested first, so isTabVisible() is
        // asked only about tabs that exist.
        if (index >= tabs->count() || !tabs->isTabVisible(index)) continue;
        auto* button = new QPushButton(QString::fromStdString(pages[i].sidebar_title), this);
        button->setObjectName(QStringLiteral("pageButton%1").arg(index));
        button->setAccessibleName(QString::fromStdString(pages[i].sidebar_title));
        button->setCheckable(true);
        // The index is the page's place in the table, not the button's place in the row. With page
        // 1 hidden, pages 0 and 2 give pageButton0 and pageButton2.
        button->setProperty("pageIndex", index);
        connect(button, &QPushButton::clicked, this,
                guarded("shell page button", [this, index](bool) { Q_EMIT page_requested(index); }));
        page_row_->addWidget(button);
        nav_buttons.push_back(button);
    }
    page_row_->addStretch(1);
}

void PlainShellView::mark_current_page(int index) {
    // Every button is set, because no exclusive group unchecks the others and a click toggles a
    // checkable button by itself. An index without a button leaves them all unchecked.
    for (QPushButton* button : nav_buttons) button->setChecked(button->property("pageIndex").toInt() == index);
}

}  // namespace lorvane::ui
