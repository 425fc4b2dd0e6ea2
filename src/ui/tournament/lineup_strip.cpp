/*
 * Draws one side's lineup as a row of slot frames and reports clicks on their remove buttons.
 * render() throws away the old slots and builds new ones from its arguments; the strip keeps no
 * copy of the lineup. A remove button therefore changes nothing here: it emits removeRequested
 * with the deck's key, and the row stays as it is until the next render().
 */
#include "ui/tournament/lineup_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "features/tournament/ban_planner.h"
#include "ui/core/slot_guard.h"
#include "ui/tournament/tournament_widgets.h"
#include "ui/widgets/navigation_icons.h"

namespace lorvane::ui {
namespace {

// Used both as the object name of each slot and in its style selector; the two must match or the
// border is lost.
constexpr const char* STRIP_SLOT_NAME = "tourneySlot";

QString strip_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

LineupStrip::LineupStrip(const QString& caption, const QColor& accent, QWidget* parent)
    : QFrame(parent), accent_(accent) {
    setObjectName(QStringLiteral("tourneyPanel"));
    setFixedHeight(LINEUP_STRIP_HEIGHT);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    caption_ = lab::text(caption, QString::fromLatin1(lab::EYEBROW_ROLE), this);
    caption_->setAccessibleName(caption);
    layout->addWidget(caption_);
    row_ = new QHBoxLayout();
    row_->setSpacing(8);
    layout->addLayout(row_, 1);
}

// Walks the layout and not the child widgets, because slots that wait for deletion are still
// children of the strip but have left the layout.
QList<QFrame*> LineupStrip::slots_shown() const {
    QList<QFrame*> shown;
    for (int i = 0; i < row_->count(); ++i) {
        if (auto* frame = qobject_cast<QFrame*>(row_->itemAt(i)->widget())) shown.push_back(frame);
    }
    return shown;
}

// The format's size sets the number of slots, not the lineup. With size 4 and three decks, slots 0
// to 2 show decks and slot 3 is empty; decks past the size are not drawn, and size 0 leaves the
// row bare.
void LineupStrip::render(const tournament::Lineup& lineup, int size, std::optional<std::size_t> banned) {
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, since a render() started by removeRequested would
            // otherwise destroy the button whose click is still being handled. Hiding takes the
            // old slot off the screen at once.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller, and deleting it does not delete the
        // widget.
        delete item;
    }
    for (int index = 0; index < size; ++index) {
        const auto slot_index = static_cast<std::size_t>(index);
        // Compared by position, before it is known whether the slot holds a deck, so an empty slot
        // at this index gets the banned border but not the banned text.
        const bool is_banned = banned && *banned == slot_index;
        auto* slot = new QFrame(this);
        slot->setObjectName(QString::fromLatin1(STRIP_SLOT_NAME));
        slot->setMinimumWidth(100);
        // QLabel is itself a QFrame, so the selector names the slot to keep the border off the
        // labels inside it.
        slot->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }"
                                           "QFrame#%1 QLabel { border: none; background: transparent; }")
                                .arg(QString::fromLatin1(STRIP_SLOT_NAME),
                                     strip_text(tournament::SLOT_BACKGROUND),
                                     strip_text(is_banned ? tournament::BANNED_BORDER : tournament::SLOT_BORDER)));
        auto* layout = new QHBoxLayout(slot);
        layout->setContentsMargins(8, 9, 8, 9);
        if (slot_index < lineup.size()) {
            const tournament::Deck& deck = lineup[slot_index];
            const QString name = QString::fromStdString(deck.name);
            auto* icon = new QLabel(slot);
            icon->setFixedSize(40, 40);
            icon->setPixmap(lab::icon(deck.cls).pixmap(40, 40));
            layout->addWidget(icon);
            auto* column = new QVBoxLayout();
            column->setSpacing(3);
            QLabel* title = lab::text(name, QString::fromLatin1(lab::DECK_ROLE), slot);
            title->setWordWrap(false);
            column->addWidget(title);
            QLabel* sub = lab::text(is_banned ? strip_text(tournament::BANNED_TEXT)
                                              : QString::fromStdString(tournament::class_title(deck.cls)),
                                    QString::fromLatin1(lab::MUTED_ROLE), slot);
            sub->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;")
                                   .arg(is_banned ? strip_text(tournament::BANNED_TEXT_COLOUR) : accent_.name()));
            column->addWidget(sub);
            layout->addLayout(column, 1);
            auto* remove = new QPushButton(slot);
            remove->setFixedSize(22, 24);
            remove->setIcon(navigation_icon("close"));
            remove->setIconSize(QSize(12, 12));
            remove->setCursor(Qt::PointingHandCursor);
            remove->setAccessibleName(QStringLiteral("Remove ") + name);
            remove->setToolTip(strip_text(tournament::REMOVE_DECK_TOOLTIP));
            // Copied into the closure because deck refers to the caller's lineup, which may be
            // gone by the time of the click.
            const QString key = QString::fromStdString(deck.key);
            connect(remove, &QPushButton::clicked, this,
                    guarded("lineup strip remove", [this, key] { Q_EMIT removeRequested(key); }));
            layout->addWidget(remove);
        } else {
            QLabel* empty = lab::text(QString::fromStdString(tournament::empty_slot_text(slot_index)),
                                      QString::fromLatin1(lab::MUTED_ROLE), slot);
            empty->setAlignment(Qt::AlignCenter);
            layout->addWidget(empty, 1);
        }
        // Equal stretch shares the width evenly between deck slots and empty ones.
        row_->addWidget(slot, 1);
    }
}

}  // namespace lorvane::ui
