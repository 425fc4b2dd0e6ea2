/*
 * Builds the outer page of the match history: an empty vertical stack for others to fill, and a
 * hidden panel with the capture fields, buttons and status lines. Everything is created once in
 * the constructor and handed out through the accessors. The page attaches no behaviour to the
 * buttons; their owner connects the clicks.
 */
#include "ui/history/match_history_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tracking/live/capture_control.h"

namespace lorvane::ui {

MatchHistoryPage::MatchHistoryPage(const HistoryViewFactories& factories, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("page"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);

    // The live-capture panel: kept for match detection, placed in no layout
    // and never shown.
    auto* setup = new QFrame(this);
    setup->setObjectName(QStringLiteral("hiddenCaptureSetup"));
    // A child hidden explicitly stays hidden when its parent is shown, so showing the page does
    // not bring the panel up.
    setup->hide();
    capture_setup_ = setup;
    auto* panel = new QVBoxLayout(setup);
    panel->setContentsMargins(14, 12, 14, 12);
    panel->setSpacing(8);
    panel->addWidget(factories.label_factory(QString::fromUtf8(CAPTURE_EYEBROW), QStringLiteral("eyebrow")));

    auto* row = new QHBoxLayout();
    capture_path_ = new QLineEdit(setup);
    capture_path_->setObjectName(QStringLiteral("capturePath"));
    capture_path_->setAccessibleName(QStringLiteral("Hearthstone installation folder"));
    capture_path_->setPlaceholderText(QString::fromUtf8(CAPTURE_PATH_PLACEHOLDER));
    capture_name_ = new QLineEdit(setup);
    capture_name_->setObjectName(QStringLiteral("captureName"));
    capture_name_->setAccessibleName(QStringLiteral("Player name"));
    capture_name_->setPlaceholderText(QString::fromUtf8(CAPTURE_NAME_PLACEHOLDER));
    // The callback is left empty because the tab connects this button's clicked signal itself, as
    // it does for the capture button.
    browse_button_ = factories.button_factory(QStringLiteral("Browse"), {}, false);
    browse_button_->setObjectName(QStringLiteral("captureBrowse"));
    browse_button_->setAccessibleName(QStringLiteral("Browse"));
    const auto start = tracking::CAPTURE_START_BUTTON;
    capture_button_ =
        factories.button_factory(QString::fromUtf8(start.data(), static_cast<int>(start.size())), {}, true);
    capture_button_->setObjectName(QStringLiteral("captureButton"));
    capture_button_->setAccessibleName(capture_button_->text());
    // The stretch factors divide the spare width 2 to 1: of 300 spare pixels the path gets about
    // 200 and the name 100, while the buttons get none.
    row->addWidget(capture_path_, 2);
    row->addWidget(capture_name_, 1);
    row->addWidget(browse_button_);
    row->addWidget(capture_button_);
    panel->addLayout(row);

    rank_status_ = factories.label_factory(QString::fromUtf8(CAPTURE_RANK_READING), QStringLiteral("muted"));
    rank_status_->setObjectName(QStringLiteral("historyRankStatus"));
    rank_status_->setAccessibleName(QStringLiteral("Rank status"));
    // Plain text keeps Qt from reading angle brackets in a status as markup.
    rank_status_->setTextFormat(Qt::PlainText);
    panel->addWidget(rank_status_);
    capture_status_ = factories.label_factory(QString::fromUtf8(CAPTURE_AUTOMATIC), QStringLiteral("muted"));
    capture_status_->setObjectName(QStringLiteral("captureStatus"));
    capture_status_->setAccessibleName(QStringLiteral("Detection status"));
    capture_status_->setTextFormat(Qt::PlainText);
    panel->addWidget(capture_status_);
}

}  // namespace lorvane::ui
