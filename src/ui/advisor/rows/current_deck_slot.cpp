/*
 * Rebuilds the pinned deck row on each set_deck() call. The old row is retired first; then, if
 * there is a visual, the recommendation is marked as current, turned into a row model and shown as
 * a selected one-line row. The row's own track button becomes the clear pin, and its request goes
 * out as cleared(); the slot does not empty itself, which takes a set_deck() call without a
 * visual.
 */
#include "ui/advisor/rows/current_deck_slot.h"

#include <QLabel>
#include <QVBoxLayout>

#include <vector>

#include "features/advisor/models/recommendation_row_model.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

CurrentDeckSlot::CurrentDeckSlot(QWidget* parent) : QFrame(parent), box_(new QVBoxLayout(this)) {
    setObjectName(QString::fromLatin1(CURRENT_DECK_SLOT_NAME));
    setStyleSheet(QStringLiteral("QFrame#currentDeckSlot{background:transparent;border:0;}"));
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(0);
    hide();
}

void CurrentDeckSlot::set_deck(const Value& recommendation, const std::optional<Value>& visual,
                               cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                               CardPreview* preview) {
    // Deletion is deferred because this call may come from the old row's own clear signal. Hiding
    // it keeps it from showing until then.
    if (row_ != nullptr) {
        box_->removeWidget(row_);
        row_->hide();
        row_->deleteLater();
    }
    row_ = nullptr;
    clear_ = nullptr;
    setVisible(visual.has_value());
    if (!visual) return;

    std::vector<Value::Entry> entries;
    if (recommendation.is_map()) {
        for (const auto& entry : recommendation.as_map())
            if (entry.first != "is_current") entries.push_back(entry);
    }
    // Any existing "is_current" was dropped above, so the key occurs once and is true. A
    // recommendation that is not a map yields just this entry.
    entries.emplace_back("is_current", true);
    const Value mapping = Value::map(std::move(entries));
    const advisor::RecommendationRowModel model = advisor::recommendation_row_model(0, mapping, *visual);
    row_ = new RecommendationRowView(model, art_cache, art_signals, preview, this);
    row_->set_card_layout(QStringLiteral("1 row"));
    row_->set_selected(true);
    const Value& win_rate = mapping["winrate"];
    if (!win_rate.is_number()) {
        row_->score_label()->setText(QString::fromUtf8("—"));
        row_->score_label()->setToolTip(QString::fromLatin1(CURRENT_DECK_NO_EVIDENCE));
    }
    clear_ = row_->track_button();
    clear_->set_remove_current(true);
    connect(clear_, &TrackDeckButton::clearRequested, this, guarded("current deck clear", [this] { Q_EMIT cleared(); }));
    clear_->refresh();
    box_->addWidget(row_);
}

}  // namespace lorvane::ui
