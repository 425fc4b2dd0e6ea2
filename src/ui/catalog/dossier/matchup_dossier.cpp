/*
 * Lays live controls over a painted page and keeps them in step with one state value, state_. A
 * change of entries, class, opponent, query or page passes the old state through a catalog
 * function and stores the result; refresh then derives a view, apply copies it into the widgets
 * and place positions them. New votes skip that path and touch only the statistics plate.
 * Positions are held in the artwork's reference units and mapped through the current art
 * rectangle, so a resize places the controls again, while painting draws the artwork, rail, title
 * and class icon beneath them.
 */
#include "ui/catalog/dossier/matchup_dossier.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>

#include <utility>

#include "features/catalog/dossier/manual_geometry.h"
#include "ui/catalog/dossier/manual_controls.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/catalog_panels.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {

namespace {

QString dossier_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect dossier_qrect(const catalog::ManualPixelRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

}  // namespace

MatchupDossier::MatchupDossier(QWidget* parent, std::optional<std::filesystem::path> assets_root)
    : QWidget(parent), assets_root_(std::move(assets_root)) {
    load_manual_fonts();
    const catalog::ManualPixelRect region = catalog::DOSSIER_ART_REGION;
    artwork_ = glass_art(QRect(region.x, region.y, region.width, region.height), assets_root_);
    setMinimumSize(260, 310);

    // The chips get a host of their own, which place stretches over the whole artwork and lowers
    // behind the other controls, so it cannot cover them.
    chip_host_ = new QWidget(this);
    chip_host_->setObjectName(QStringLiteral("dossierOpponent"));
    chip_host_->setAttribute(Qt::WA_TranslucentBackground);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(dossier_text(catalog::DOSSIER_SEARCH_PLACEHOLDER));
    search_->setAccessibleName(dossier_text(catalog::DOSSIER_SEARCH_PLACEHOLDER));
    search_->setFrame(false);

    heading_ = new QLabel(this);
    heading_->setAlignment(Qt::AlignCenter);

    for (std::string_view cls : catalog::BOOKMARKS) {
        auto* bookmark = new ManualChoice(QString(), this);
        bookmark->setObjectName(QStringLiteral("dossierClass"));
        bookmark->sideways = true;
        bookmark->deck_class = std::string(cls);
        bookmark->assets_root = assets_root_;
        bookmark->class_icon = class_icon_pixmap(cls, assets_root_);
        const QString caption = class_name(cls);
        bookmark->setAccessibleName(caption);
        explain(*bookmark, caption, dossier_text(catalog::DOSSIER_CLASS_HELP));
        const std::string key(cls);
        // A checkable button toggles itself before clicked arrives. The refresh that select_class
        // runs then sets the checked state of every bookmark from the view, so the click alone
        // does not decide it.
        connect(bookmark, &QPushButton::clicked, this,
                guarded("MatchupDossier.bookmark", [this, key](bool) { select_class(key); }));
        bookmarks_.push_back(bookmark);
    }

    detail_ = new ManualStatistics(this);
    evidence_note_ = new QLabel(this);
    evidence_note_->setAlignment(Qt::AlignCenter);
    evidence_note_->hide();

    previous_ = new ManualChoice(dossier_text(catalog::DOSSIER_PREVIOUS_TEXT), this);
    next_ = new ManualChoice(dossier_text(catalog::DOSSIER_NEXT_TEXT), this);
    previous_->setAccessibleName(QStringLiteral("Previous archetypes"));
    next_->setAccessibleName(QStringLiteral("Next archetypes"));
    // The page's artwork has no seats for the arrows and chips: each paints
    // its own plate, so only the archetypes shown have one.
    previous_->outlined = true;
    next_->outlined = true;
    connect(previous_, &QPushButton::clicked, this, guarded("MatchupDossier.previous", [this](bool) { turn_page(-1); }));
    connect(next_, &QPushButton::clicked, this, guarded("MatchupDossier.next", [this](bool) { turn_page(+1); }));
    // No view has been applied yet, so the starting look is set by hand: the current class checked
    // and the arrows hidden until a refresh decides.
    for (ManualChoice* bookmark : bookmarks_) bookmark->setChecked(bookmark->deck_class == state_.current_class);
    previous_->hide();
    next_->hide();
    place();
}

QString MatchupDossier::class_name(std::string_view class_key) {
    return QString::fromStdString(catalog::dossier_class_name(class_key));
}

void MatchupDossier::set_entries(std::vector<catalog::DossierEntry> entries) {
    state_ = catalog::set_entries(std::move(state_), std::move(entries));
    refresh();
}

void MatchupDossier::select_class(std::string_view class_key) {
    state_ = catalog::select_class(std::move(state_), class_key);
    refresh();
}

void MatchupDossier::select_opponent(std::string_view key) {
    state_ = catalog::select_opponent(std::move(state_), key);
    refresh();
}

void MatchupDossier::set_query(const QString& text) {
    state_ = catalog::set_query(std::move(state_), text.toStdString());
    refresh();
}

void MatchupDossier::set_votes(std::map<std::string, Value> votes) {
    // Only the plate is brought up to date, with the entry the last apply gave it; chips, heading
    // and arrows stay as they are. Without a selected opponent the votes are just stored.
    state_ = catalog::set_votes(std::move(state_), std::move(votes));
    if (state_.selected_key) detail_->set_vote(catalog::selected_vote(state_));
}

void MatchupDossier::turn_page(int direction) {
    state_ = catalog::turn_page(std::move(state_), direction);
    refresh();
}

void MatchupDossier::refresh() {
    // The state comes back together with the view and is stored before the view is applied. apply
    // has to come before place, which positions the chips just created; update then repaints the
    // class icon, which is drawn from state_.
    catalog::MatchupDossierRefresh shown = catalog::refresh(std::move(state_));
    state_ = std::move(shown.state);
    apply(shown.view);
    place();
    update();
}

void MatchupDossier::apply(const catalog::MatchupDossierView& view) {
    // The view needs an entry for each bookmark, in the order of catalog::BOOKMARKS; these indexes
    // are not checked.
    for (std::size_t i = 0; i < bookmarks_.size(); ++i) {
        bookmarks_[i]->setChecked(view.bookmark_checked[i]);
        bookmarks_[i]->setEnabled(view.bookmark_enabled[i]);
    }
    for (const QPointer<ManualChoice>& chip : chips_) {
        if (!chip) continue;
        // This may run inside the clicked signal of one of these chips, so deleting it at once
        // would destroy the sender in mid-call. Hiding it keeps the old chip out of sight until
        // the event loop removes it.
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    for (const catalog::DossierChip& item : view.chips) {
        auto* chip = new ManualChoice(QString::fromStdString(item.caption), chip_host_);
        chip->setChecked(item.checked);
        chip->outlined = true;
        const QString name = QString::fromStdString(item.entry.name);
        chip->setAccessibleName(name);
        explain(*chip, name, dossier_text(catalog::DOSSIER_CHIP_HELP));
        // The handler keeps a copy of the key because the view this item belongs to is gone once
        // refresh returns.
        const std::string key = item.entry.key;
        connect(chip, &QPushButton::clicked, this,
                guarded("MatchupDossier.chip", [this, key](bool) { select_opponent(key); }));
        chip->show();
        chips_.emplace_back(chip);
    }
    previous_->setVisible(view.arrows_visible);
    next_->setVisible(view.arrows_visible);
    previous_->setEnabled(view.previous_enabled);
    next_->setEnabled(view.next_enabled);
    heading_->setText(QString::fromStdString(view.heading));
    heading_->show();
    detail_->entry = view.plate_entry;
    detail_->set_vote(view.plate_vote);
    detail_->setVisible(view.plate_visible);
}

std::vector<ManualChoice*> MatchupDossier::chips() const {
    std::vector<ManualChoice*> shown;
    for (const QPointer<ManualChoice>& chip : chips_) {
        if (chip) shown.push_back(chip.data());
    }
    return shown;
}

QRectF MatchupDossier::art_rect() const {
    const catalog::ManualRect art = catalog::dossier_art_rect(width(), height()).rect;
    return {art.x, art.y, art.width, art.height};
}

void MatchupDossier::place() {
    const catalog::DossierArt art = catalog::dossier_art_rect(width(), height());
    const double s = art.scale;
    search_->setGeometry(dossier_qrect(catalog::map_reference(catalog::DOSSIER_SEARCH_RECT, art)));
    // The font size is part of the style sheet, so the sheet is rebuilt whenever the scale may
    // have changed.
    search_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:0;color:#c4d7e9;"
                                          "font-family:Bahnschrift;font-size:%1px;}")
                               .arg(catalog::search_text_px(s)));
    heading_->setGeometry(dossier_qrect(catalog::map_reference(catalog::DOSSIER_HEADING_RECT, art)));
    heading_->setStyleSheet(QStringLiteral("QLabel{background:transparent;color:#ccdeed;font-family:Bahnschrift;"
                                           "font-size:%1px;}")
                                .arg(catalog::heading_text_px(s)));
    for (std::size_t i = 0; i < bookmarks_.size(); ++i) {
        bookmarks_[i]->scale = s;
        bookmarks_[i]->setGeometry(
            dossier_qrect(catalog::map_reference(catalog::dossier_bookmark_rect(static_cast<int>(i)), art)));
    }
    chip_host_->setGeometry(dossier_qrect(catalog::map_reference(
        catalog::ManualRect{0, 0, catalog::DOSSIER_REFERENCE_WIDTH, catalog::DOSSIER_REFERENCE_HEIGHT}, art)));
    const std::vector<ManualChoice*> shown = chips();
    // The loop stops at the shorter of the two lists, so a chip beyond the last slot gets no
    // position here.
    for (std::size_t i = 0; i < shown.size() && i < catalog::SLOTS.size(); ++i) {
        shown[i]->scale = s;
        // The offsets are zero because chip_host_ already starts at the artwork's corner. With a
        // scale of 0.5 and the artwork 30 pixels in, a slot at x 100 sits at 50 in the host and 80
        // on the page.
        shown[i]->setGeometry(dossier_qrect(catalog::map_reference(catalog::SLOTS[i], 0, 0, s)));
    }
    previous_->scale = s;
    next_->scale = s;
    previous_->setGeometry(dossier_qrect(catalog::map_reference(catalog::DOSSIER_PREVIOUS_RECT, art)));
    next_->setGeometry(dossier_qrect(catalog::map_reference(catalog::DOSSIER_NEXT_RECT, art)));
    detail_->setGeometry(dossier_qrect(catalog::map_reference(catalog::DOSSIER_DETAIL_RECT, art)));
    evidence_note_->setGeometry(dossier_qrect(catalog::map_reference(catalog::DOSSIER_NOTE_RECT, art)));
    chip_host_->lower();
    evidence_note_->hide();
}

void MatchupDossier::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fit_width && parentWidget() != nullptr) {
        // The wanted width depends on the height alone, so the resize this causes asks for the
        // same width again and the comparison ends the chain. Both limits are tested because a
        // fixed width means that minimum and maximum agree.
        const int wanted = catalog::fit_width(event->size().height());
        if (parentWidget()->minimumWidth() != wanted || parentWidget()->maximumWidth() != wanted)
            parentWidget()->setFixedWidth(wanted);
    }
    place();
}

void MatchupDossier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF art = art_rect();
    if (!artwork_.isNull()) painter.drawPixmap(art, artwork_, QRectF(artwork_.rect()));
    // The artwork is drawn before this, in widget coordinates. From here the painter works in
    // reference units: an art rectangle half as wide as DOSSIER_REFERENCE_WIDTH gives s = 0.5, and
    // the title's 17 pixel lettering comes out at 8.5.
    const double s = art.width() / catalog::DOSSIER_REFERENCE_WIDTH;
    painter.translate(art.topLeft());
    painter.scale(s, s);
    const catalog::ManualRect rail = catalog::DOSSIER_RAIL_RECT;
    painter.fillRect(QRectF(rail.x, rail.y, rail.width, rail.height), QColor(0x10, 0x1d, 0x2d));
    const catalog::ManualRect title = catalog::DOSSIER_TITLE_RECT;
    lettering(painter, QRectF(title.x, title.y, title.width, title.height), dossier_text(catalog::DOSSIER_TITLE), 17,
              QColor(0xdc, 0xe7, 0xf4));
    // The icon is looked up at each paint, so it follows the current class; a null icon leaves the
    // spot empty.
    const QPixmap icon = class_icon_pixmap(state_.current_class, assets_root_);
    if (!icon.isNull()) {
        const catalog::ManualRect at = catalog::DOSSIER_CLASS_ICON_RECT;
        painter.drawPixmap(QRectF(at.x, at.y, at.width, at.height), icon, QRectF(icon.rect()));
    }
}

}  // namespace lorvane::ui
