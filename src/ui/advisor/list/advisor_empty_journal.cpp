/*
 * Builds a two-column page once in the constructor and afterwards changes only its texts and the
 * button's visibility. set_context turns three flags into a model through
 * AdvisorViewModelBuilder::empty, and set_model writes that model into the labels. A click on the
 * button leaves as alchemyRequested.
 */
#include "ui/advisor/list/advisor_empty_journal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/core/slot_guard.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/vault/vault_button.h"

namespace lorvane::ui {

namespace {

// Makes a wrapped plain-text label, so markup in a model's text is shown as typed. The parent owns
// the label, but the caller still has to add it to a layout.
QLabel* empty_journal_label(const QString& text, const QString& family, int pixel_size, bool italic, const char* color,
                      Qt::Alignment alignment, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    QFont font(family);
    font.setPixelSize(pixel_size);
    font.setItalic(italic);
    label->setFont(font);
    // In the style sheet as well: an application style sheet's font would
    // otherwise win over the label's own.
    label->setStyleSheet(QStringLiteral("color:%1;font-family:\"%2\";font-size:%3px;font-style:%4;")
                             .arg(QLatin1String(color), family, QString::number(pixel_size),
                                  italic ? QStringLiteral("italic") : QStringLiteral("normal")));
    return label;
}

}  // namespace

AdvisorEmptyJournal::AdvisorEmptyJournal(QWidget* parent) : QFrame(parent) {
    // Runs before the labels below ask for their font families by name.
    ensure_system_fonts(application_font_specs());
    setObjectName(QString::fromLatin1(ADVISOR_EMPTY_JOURNAL_NAME));
    setMinimumHeight(400);
    setStyleSheet(QString::fromLatin1(ADVISOR_EMPTY_JOURNAL_STYLE));

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(28, 28, 32, 28);
    columns->setSpacing(32);

    const QString georgia = QStringLiteral("Georgia");
    seal_column_ = new QWidget(this);
    seal_column_->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* seal_layout = new QVBoxLayout(seal_column_);
    seal_layout->setContentsMargins(0, 0, 0, 0);
    seal_layout->setSpacing(16);
    // This stretch and its twin after the last label share the spare height, which keeps the group
    // centred vertically. The body column does the same.
    seal_layout->addStretch();
    seal_ = empty_journal_label(QStringLiteral("I"), georgia, 48, false, "#d9b775", Qt::AlignCenter, seal_column_);
    expedition_ = empty_journal_label(QStringLiteral("THE FIRST\nEXPEDITION"), georgia, 16, false, "#d9b775",
                                Qt::AlignCenter, seal_column_);
    log_entry_ = empty_journal_label(QString::fromUtf8("Captain\u2019s log\nFirst entry"), georgia, 12, true, "#97a8be",
                               Qt::AlignCenter, seal_column_);
    seal_layout->addWidget(seal_);
    seal_layout->addWidget(expedition_);
    seal_layout->addWidget(log_entry_);
    seal_layout->addStretch();
    // The stretch factors 1 and 3 divide the width left after margins and spacing: of 800 pixels
    // the seal column gets 200 and the body 600, as far as their minimum widths allow.
    columns->addWidget(seal_column_, 1);

    body_column_ = new QWidget(this);
    body_column_->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* body = new QVBoxLayout(body_column_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    body->addStretch();
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    eyebrow_ = empty_journal_label(QString::fromUtf8("CAPTAIN MIRA\u2019S LOG"), QStringLiteral("Bahnschrift"), 11, false,
                             "#d9b775", left, body_column_);
    // Title, story and next step start empty; the set_context call at the end of the constructor
    // gives them their first text.
    title_ = empty_journal_label(QString(), georgia, 30, false, "#fff0d6", left, body_column_);
    story_ = empty_journal_label(QString(), georgia, 16, true, "#eee3cf", left, body_column_);
    next_step_ = empty_journal_label(QString(), QStringLiteral("Segoe UI"), 13, false, "#b8c5d7", left, body_column_);
    alchemy_ = new VaultButton(QString::fromLatin1(ADVISOR_EMPTY_ALCHEMY_TEXT), body_column_);
    alchemy_->setAccessibleName(QString::fromLatin1(ADVISOR_EMPTY_ALCHEMY_TEXT));
    connect(alchemy_, &QPushButton::clicked, this,
            guarded("advisor journal alchemy", [this] { Q_EMIT alchemyRequested(); }));
    body->addWidget(eyebrow_);
    body->addWidget(title_);
    body->addWidget(story_);
    body->addWidget(next_step_);
    // The left alignment keeps the button at its own width; without it the layout would stretch it
    // across the column.
    body->addWidget(alchemy_, 0, Qt::AlignLeft);
    body->addStretch();
    columns->addWidget(body_column_, 3);

    set_context();
}

// The defaults of the flags stand in the header, so the constructor's bare call means no
// opponents, not blocked and sources enabled.
void AdvisorEmptyJournal::set_context(bool has_opponents, bool blocked, bool sources_enabled) {
    set_model(advisor::AdvisorViewModelBuilder::empty(has_opponents, blocked, sources_enabled));
}

// Replaces the three texts together with the button's visibility, so nothing of the previous model
// remains on the page.
void AdvisorEmptyJournal::set_model(const advisor::AdvisorEmptyModel& model) {
    title_->setText(QString::fromStdString(model.title));
    story_->setText(QString::fromStdString(model.story));
    next_step_->setText(QString::fromStdString(model.next_step));
    alchemy_->setVisible(model.alchemy_visible);
}

}  // namespace lorvane::ui
