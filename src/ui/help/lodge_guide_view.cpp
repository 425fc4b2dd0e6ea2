#include "ui/help/lodge_guide_view.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/core/slot_guard.h"
#include "ui/help/help_book.h"

namespace lorvane::ui {

LodgeGuideView::LodgeGuideView(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("lodgeGuide"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(12);
    auto* lines = new QVBoxLayout();
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    speaker_ = new QLabel(this);
    speaker_->setObjectName(QStringLiteral("lodgeGuideSpeaker"));
    speaker_->setTextFormat(Qt::PlainText);
    purpose_ = new QLabel(this);
    purpose_->setObjectName(QStringLiteral("lodgeGuidePurpose"));
    purpose_->setTextFormat(Qt::PlainText);
    purpose_->setWordWrap(true);
    lines->addWidget(speaker_);
    lines->addWidget(purpose_);
    layout->addLayout(lines, 1);
    help_button_ = new QPushButton(QString::fromLatin1(LODGE_GUIDE_BUTTON), this);
    help_button_->setObjectName(QStringLiteral("lodgeGuideHelp"));
    help_button_->setCursor(QCursor(Qt::PointingHandCursor));
    layout->addWidget(help_button_);
    connect(help_button_, &QPushButton::clicked, this, guarded("lodge guide help", [this] { open_help(); }));
    set_room(LODGE_GUIDE_START_ROOM);
}

void LodgeGuideView::set_room(std::string_view key) {
    key_ = std::string(key);
    const QString room = QString::fromStdString(key_);
    speaker_->setText(room);
    purpose_->clear();
    help_button_->setAccessibleName(QString::fromLatin1(LODGE_GUIDE_BUTTON) + QStringLiteral(": ") + room);
}

void LodgeGuideView::open_help() { (void)open_help_book(*this, QString::fromStdString(key_)); }

}  // namespace lorvane::ui
