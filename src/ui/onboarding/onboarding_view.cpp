/*
 * Builds the whole welcome dialog in the constructor; afterwards the present calls change texts,
 * visibility, enabled state, height and focus of the widgets made there. It starts with both
 * sources and the three action buttons hidden, so at first the panel shows its headline, the
 * status line and a running bar. present_sources and present_choice_actions then reveal what a
 * choices model offers, present_selection marks one provider and readies the import button, and
 * present_busy locks the buttons. Clicks travel the other way as signals, so beyond a source
 * button's own check mark nothing changes here until a present call follows.
 */
#include "ui/onboarding/onboarding_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

#include "ui/core/slot_guard.h"
#include "ui/onboarding/source_button.h"
#include "ui/onboarding/welcome_art.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

constexpr std::string_view ONBOARDING_VIEW_WHERE = "onboarding view";

// A string_view need not end in a null byte, so its length is passed along.
QString onboarding_text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Loads an optional picture. Anything thrown while locating or reading it becomes a null pixmap,
// which the constructor tests for, so a missing asset costs the icon or the crest but not the
// dialog.
QPixmap onboarding_asset_pixmap(const char* name, const std::optional<std::filesystem::path>& root) {
    try {
        // Going through UTF-16 keeps non-ASCII folder names intact.
        return QPixmap(QString::fromStdU16String(package_asset(name, root).u16string()));
    } catch (...) {
        return {};
    }
}

// Rule order matters. The secondary and :disabled selectors are equally specific, so :disabled
// must come later for a disabled secondary button to look disabled, and :focus comes last so that
// its border wins over both. A double dash is how a style sheet spells the :: of a C++ namespace.
constexpr const char* ONBOARDING_STYLE = R"qss(
OnboardingView, lorvane--ui--OnboardingView, lorvane--ui--Onboarding { background: #091224; }
QLabel { background: transparent; color: #f5f0e7; }
QFrame#importPanel { background: rgba(20,33,53,245); border: 1px solid #41516b; border-radius: 15px; }
QPushButton[welcomeAction="true"] {
    font-weight: 600; font-size: 14px; font-family: "Segoe UI";
    background: #e6cc9b; color: #2b251b; border: 1px solid #fae7b7; border-radius: 9px; padding: 0 12px;
}
QPushButton[welcomeAction="true"]:hover { background: #f2dfb9; }
QPushButton[welcomeAction="true"][secondary="true"] { background: #354155; color: #f1f4fa; border: 1px solid #657186; }
QPushButton[welcomeAction="true"][secondary="true"]:hover { background: #414f65; }
QPushButton[welcomeAction="true"]:disabled { background: #29364b; color: #8d9bb0; border: 1px solid #44526a; }
QPushButton[welcomeAction="true"]:focus { border: 2px solid #b8d1ff; }
QProgressBar { background: #1b2c45; border: none; border-radius: 3px; }
QProgressBar::chunk { background: #ccab70; border-radius: 3px; }
)qss";

// A plain-text caption in the dialog's face.
QLabel* onboarding_caption(const QString& text, int pixels, const char* colour, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Without this, text that looks like HTML would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(pixels);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    // The label's own sheet overrides the dialog's QLabel colour, while the transparent background
    // of that rule still applies.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

QPushButton* onboarding_action(const QString& text, bool secondary, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Both properties are set before the button is first shown, so the style sheet's property
    // selectors match without polishing it again.
    button->setProperty("welcomeAction", true);
    button->setProperty("secondary", secondary);
    button->setFixedHeight(54);
    button->setCursor(Qt::PointingHandCursor);
    // In button text "&&" stands for one visible ampersand. Screen readers get the plain form:
    // "Import && open advisor" is announced as "Import & open advisor".
    button->setAccessibleName(QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")));
    return button;
}

}  // namespace

OnboardingView::OnboardingView(const std::optional<std::filesystem::path>& assets_root, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(onboarding_text(ONBOARDING_WINDOW_TITLE));
    if (const QPixmap icon = onboarding_asset_pixmap(ONBOARDING_ICON_ASSET, assets_root); !icon.isNull()) {
        setWindowIcon(QIcon(icon));
    }
    resize(1280, 820);
    setMinimumSize(1080, 760);
    setStyleSheet(QString::fromUtf8(ONBOARDING_STYLE));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    art = new WelcomeArt(assets_root, this);
    outer->addWidget(art);

    // The columns are laid out on the artwork widget itself, which makes the picture the backdrop
    // of everything below.
    auto* columns = new QHBoxLayout(art);
    columns->setContentsMargins(44, 30, 34, 28);
    columns->setSpacing(0);
    auto* left_host = new QWidget(art);
    // The text column keeps its width and the right side takes the rest: at the minimum width of
    // 1080, minus 78 of margins and 410 here, 592 pixels of artwork stay uncovered.
    left_host->setFixedWidth(410);
    auto* left = new QVBoxLayout(left_host);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(8);
    columns->addWidget(left_host, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout();
    right->setContentsMargins(0, 0, 0, 0);
    columns->addLayout(right, 1);

    auto* seal = new QHBoxLayout();
    seal->setSpacing(10);
    auto* crest = new QLabel(left_host);
    crest->setFixedSize(32, 32);
    crest->setAccessibleName(QStringLiteral("Orsendi crest"));
    if (const QPixmap picture = onboarding_asset_pixmap(ONBOARDING_CREST_ASSET, assets_root); !picture.isNull()) {
        crest->setPixmap(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    seal->addWidget(crest);
    auto* brand = onboarding_caption(QStringLiteral("ORSENDI"), 15, "#edd5a4", true, left_host);
    // font() returns a read-only reference, so the spacing is changed on a copy that is then set
    // again.
    QFont brand_font = brand->font();
    brand_font.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    brand->setFont(brand_font);
    seal->addWidget(brand);
    seal->addStretch(1);
    left->addLayout(seal);
    left->addSpacing(32);

    eyebrow = onboarding_caption(QStringLiteral("YOUR SEAT IS READY"), 11, "#d2b77f", true, left_host);
    left->addWidget(eyebrow);
    heading = onboarding_caption(QStringLiteral("Welcome.\nLet's get you started."), 39, "#f5f0e7", false, left_host);
    left->addWidget(heading);
    left->addSpacing(15);

    panel = new QFrame(left_host);
    // This name ties the frame to the QFrame#importPanel rule; renaming one without the other
    // loses the panel's look.
    panel->setObjectName(QStringLiteral("importPanel"));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(18, 18, 18, 18);
    box->setSpacing(10);
    copy = onboarding_caption(QStringLiteral("Bring your recent\nmatches along."), 27, "#fff1d5", true, panel);
    box->addWidget(copy);
    const QColor accent(QStringLiteral("#e3c27c"));
    hdt = new SourceButton(QStringLiteral("Hearthstone Deck Tracker"), accent, panel);
    hearthstone = new SourceButton(QStringLiteral("Hearthstone local logs"), accent, panel);
    // An explicitly hidden child stays hidden when the dialog is shown, so no source appears
    // before present_sources finds it enabled.
    for (SourceButton* button : {hdt, hearthstone}) {
        button->setEnabled(false);
        button->setVisible(false);
        box->addWidget(button);
    }
    import_button = onboarding_action(QStringLiteral("Import && open advisor"), false, panel);
    // Enter in the dialog triggers the import once the button is visible.
    import_button->setDefault(true);
    import_button->setVisible(false);
    box->addWidget(import_button);
    skip = onboarding_action(QStringLiteral("Continue without importing"), true, panel);
    // Push buttons in a dialog are auto-default, so focusing this one would make Enter skip the
    // import. With that off, Enter keeps its meaning and Space still clicks the focused button.
    skip->setAutoDefault(false);
    skip->setVisible(false);
    box->addWidget(skip);
    enter = onboarding_action(QStringLiteral("Open advisor"), false, panel);
    enter->setVisible(false);
    box->addWidget(enter);
    status = onboarding_caption(QString::fromStdString(onboarding::OnboardingViewModelBuilder::stage("finding")), 12,
                                "#b5c0d2", false, panel);
    status->setWordWrap(true);
    box->addWidget(status);
    bar = new QProgressBar(panel);
    // An empty range turns the bar into a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(5);
    bar->setAccessibleName(QStringLiteral("Working"));
    box->addWidget(bar);
    left->addWidget(panel);

    notice = onboarding_caption(QStringLiteral("One history upload per universe."), 11, "#a9b7cb", false, left_host);
    notice->setAlignment(Qt::AlignCenter);
    left->addWidget(notice);

    right->addStretch(1);
    auto* signature = onboarding_caption(QStringLiteral("\u2014  Your advisor, Orsendi"), 13, "#f2dfb9", false, art);
    signature->setAlignment(Qt::AlignRight);
    right->addWidget(signature);

    // The two sources are not an exclusive group: a click has already toggled the button's check
    // when the signal goes out. present_selection has to follow to set both checks to match the
    // chosen provider.
    connect(hdt, &QPushButton::clicked, this,
            guarded(ONBOARDING_VIEW_WHERE, [this] { Q_EMIT sourceSelected(QStringLiteral("hdt")); }));
    connect(hearthstone, &QPushButton::clicked, this,
            guarded(ONBOARDING_VIEW_WHERE, [this] { Q_EMIT sourceSelected(QStringLiteral("hearthstone")); }));
    connect(import_button, &QPushButton::clicked, this,
            guarded(ONBOARDING_VIEW_WHERE, [this] { Q_EMIT importRequested(); }));
    connect(skip, &QPushButton::clicked, this, guarded(ONBOARDING_VIEW_WHERE, [this] { Q_EMIT skipRequested(); }));
    connect(enter, &QPushButton::clicked, this, guarded(ONBOARDING_VIEW_WHERE, [this] { Q_EMIT enterRequested(); }));
}

// Style sheet selectors on dynamic properties are matched while a widget is polished, so changing
// the property alone would leave the old look in place.
void OnboardingView::set_action_property(QPushButton* button, const char* name, bool value) {
    button->setProperty(name, value);
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

// Sources are matched by position: the first entry fills hdt, the second hearthstone. Further
// entries are ignored, and with fewer entries the remaining button keeps its state.
void OnboardingView::present_sources(const onboarding::OnboardingChoicesModel& model) {
    SourceButton* buttons[] = {hdt, hearthstone};
    for (std::size_t i = 0; i < 2 && i < model.sources.size(); ++i) {
        const onboarding::OnboardingSourceModel& source = model.sources[i];
        SourceButton* button = buttons[i];
        button->setVisible(source.enabled);
        button->setEnabled(source.enabled);
        // A source that is not enabled is hidden above and keeps its earlier texts.
        if (!source.enabled) continue;
        button->set_count(QString::fromStdString(source.count));
        button->set_detail(QString::fromStdString(source.detail));
        button->setAccessibleName(QString::fromStdString(source.accessible_name));
        button->setToolTip(QString::fromStdString(source.tooltip));
        button->update();
    }
    // Framing and height go to both buttons, hidden or not, so they stay alike.
    if (model.selected) {
        for (SourceButton* button : buttons) {
            button->set_multiple(model.multiple);
            button->setFixedHeight(model.source_height);
        }
    }
}

// Skipping is offered whether or not a source was found; the import button appears only with a
// selection. The status text is set even for a single source but is then hidden, so the line shows
// up only when there is a choice to explain.
void OnboardingView::present_choice_actions(const onboarding::OnboardingChoicesModel& model) {
    if (model.selected) {
        status->setText(QString::fromStdString(model.status));
        status->setVisible(model.multiple);
        import_button->setVisible(true);
    }
    skip->setEnabled(true);
    skip->setVisible(true);
}

// A provider that equals neither constant leaves both buttons unchecked. The caption is button
// text, so a literal ampersand must arrive doubled.
void OnboardingView::present_selection(std::string_view provider, const QString& caption) {
    hdt->setChecked(provider == onboarding::PROVIDER_HDT);
    hearthstone->setChecked(provider == onboarding::PROVIDER_HEARTHSTONE);
    hdt->update();
    hearthstone->update();
    import_button->setText(caption);
    import_button->setAccessibleName(QString(caption).replace(QStringLiteral("&&"), QStringLiteral("&")));
    // Enabling comes before focusing because a disabled widget does not accept focus.
    import_button->setEnabled(true);
    import_button->setFocus(Qt::OtherFocusReason);
}

// Locks all five buttons, hidden ones included, and brings back the status line that
// present_choice_actions hides for a single source. To unlock them again, present_sources handles
// the sources, present_choice_actions skip, and present_selection the import button.
void OnboardingView::present_busy() {
    for (QPushButton* button : {static_cast<QPushButton*>(hdt), static_cast<QPushButton*>(hearthstone), skip,
                                import_button, enter}) {
        button->setEnabled(false);
    }
    status->setVisible(true);
    bar->setVisible(true);
}

}  // namespace lorvane::ui
