#include "ui/history/match_history_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "tracking/live/capture_control.h"

namespace lorvane::ui {

namespace {

QWidget* section(const char* name, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

MatchHistoryPage::MatchHistoryPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("matchHistoryPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* capture_row = new QHBoxLayout();
    capture_path_ = new QLineEdit(this);
    capture_path_->setObjectName(QStringLiteral("capturePath"));
    capture_path_->setAccessibleName(QStringLiteral("Hearthstone installation folder"));
    capture_path_->setPlaceholderText(QStringLiteral("Hearthstone installation folder"));
    capture_name_ = new QLineEdit(this);
    capture_name_->setObjectName(QStringLiteral("captureName"));
    capture_name_->setAccessibleName(QStringLiteral("Player name"));
    capture_name_->setPlaceholderText(QStringLiteral("Player name"));
    browse_button_ = new QPushButton(QStringLiteral("Browse"), this);
    browse_button_->setObjectName(QStringLiteral("captureBrowse"));
    browse_button_->setAccessibleName(QStringLiteral("Browse"));
    const auto start = tracking::CAPTURE_START_BUTTON;
    capture_button_ = new QPushButton(QString::fromUtf8(start.data(), static_cast<int>(start.size())), this);
    capture_button_->setObjectName(QStringLiteral("captureButton"));
    capture_button_->setAccessibleName(capture_button_->text());
    capture_row->addWidget(capture_path_, 2);
    capture_row->addWidget(browse_button_);
    capture_row->addWidget(capture_name_, 1);
    capture_row->addWidget(capture_button_);
    layout->addLayout(capture_row);

    capture_status_ = new QLabel(this);
    capture_status_->setObjectName(QStringLiteral("captureStatus"));
    capture_status_->setAccessibleName(QStringLiteral("Detection status"));
    capture_status_->setTextFormat(Qt::PlainText);
    layout->addWidget(capture_status_);
    rank_status_ = new QLabel(this);
    rank_status_->setObjectName(QStringLiteral("historyRankStatus"));
    rank_status_->setAccessibleName(QStringLiteral("Rank status"));
    rank_status_->setTextFormat(Qt::PlainText);
    layout->addWidget(rank_status_);

    sections_ = new QTabWidget(this);
    sections_->setObjectName(QStringLiteral("historySections"));
    sections_->addTab(section("myHistory", sections_), QStringLiteral("My history"));
    sections_->addTab(section("importDebug", sections_), QStringLiteral("Import Debug"));
    sections_->setTabVisible(1, false);
    rank_timeline_index_ = sections_->addTab(section("rankTimeline", sections_), QStringLiteral("Rank Timeline"));
    sections_->setCurrentIndex(rank_timeline_index_);
    layout->addWidget(sections_, 1);
}

}  // namespace lorvane::ui
