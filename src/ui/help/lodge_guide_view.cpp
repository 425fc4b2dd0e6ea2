/*
 * Builds the strip once in the constructor and afterwards only rewrites its texts. A room key
 * passes through set_room, which looks up the model, to set_model, which stores a copy and
 * refreshes the widgets from it. A click on the button leads to open_story, which reads the key
 * back from that stored copy, so the book is asked for the room on display.
 */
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
    setStyleSheet(QStringLiteral(
        "QFrame#lodgeGuide { background: #142032; border: 1px solid #394052; border-radius: 10px; }"
        "QLabel#lodgeGuideSpeaker { color: #d5bc83; font-size: 11px; font-weight: 600; background: transparent; }"
        "QLabel#lodgeGuidePurpose { color: #b8c8d9; font-size: 12px; background: transparent; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 12, 8);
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
    connect(help_button_, &QPushButton::clicked, this, guarded("lodge guide help", [this] { open_story(); }));
    // Comes last because set_model writes to both labels and the button, which must exist by then.
    set_room(LODGE_GUIDE_START_ROOM);
}

void LodgeGuideView::set_room(std::string_view key) { set_model(help::lodge::lodge_guide_model(key)); }

void LodgeGuideView::set_model(const help::lodge::LodgeGuideModel& model) {
    model_ = model;
    speaker_->setText(QString::fromStdString(model_.speaker));
    purpose_->setText(QString::fromStdString(model_.purpose));
    // The visible caption is left alone here; just the accessible name follows the model.
    help_button_->setAccessibleName(QString::fromStdString(model_.accessible_name));
}

void LodgeGuideView::open_story() { book_ = open_help_book(this, QString::fromStdString(model_.key)); }

// The cast relies on open_story being the one place that assigns book_. The QPointer turns null
// when the book is destroyed, and the result is then null too.
HelpBook* LodgeGuideView::book() const noexcept { return static_cast<HelpBook*>(book_.data()); }

}  // namespace lorvane::ui
