/*
 * Sets up the sign-in dialog in two stages. The constructor gives the window its title, icon,
 * minimum size, style sheet and an empty layout, and build() fills that layout on the first show
 * or the first call that goes through controls(). Until then render() queues displays in pending_;
 * build() ends by replaying them through apply(), the path that later displays take directly.
 * built_ decides between the two, and server_text() reads it too. Pressing the sign-in button just
 * emits loginRequested, and the dialog stays open until a display marked accepted arrives.
 */
#include "ui/login/login_view.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "runtime/error_report.h"
#include "ui/advisor/advisor_hero.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/style.h"
#include "ui/shell/widget_factory.h"

namespace lorvane::ui {

namespace {

constexpr std::string_view VIEW_WHERE = "login view";

// Passes the view's own length, so the text need not end in a null character.
QString login_text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The asset as a pixmap; null when it does not load.
QPixmap asset_pixmap(std::string_view name, const std::optional<std::filesystem::path>& root) {
    try {
        // The path travels as UTF-16, so folder names outside the local code page survive. A
        // lookup that throws is reported and becomes a null pixmap, while a file Qt cannot decode
        // gives a null pixmap without throwing; callers therefore test isNull() and carry on
        // without the art.
        return QPixmap(QString::fromStdU16String(package_asset(name, root).u16string()));
    } catch (...) {
        runtime::report_uncaught(VIEW_WHERE, std::current_exception());
        return {};
    }
}

QFrame* panel(std::string_view style, QWidget* parent) {
    auto* frame = new QFrame(parent);
    // The object name is the style name and is not unique: two panels share STYLE_ART_PANEL, so
    // looking a panel up by name would be ambiguous.
    frame->setObjectName(login_text(style));
    return frame;
}

}  // namespace

LoginView::LoginView(const QString& server, const std::optional<std::filesystem::path>& assets_root,
                     QWidget* parent)
    : QDialog(parent), server_(server), assets_root_(assets_root) {
    setWindowTitle(login_text(LOGIN_WINDOW_TITLE));
    if (const QPixmap icon = asset_pixmap(LOGIN_ICON_ASSET, assets_root); !icon.isNull()) setWindowIcon(QIcon(icon));
    setMinimumSize(LOGIN_MIN_WIDTH, LOGIN_MIN_HEIGHT);
    setStyleSheet(application_style_sheet());

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(34, 32, 34, 30);
    root_->setSpacing(16);
}

LoginView::~LoginView() = default;

const LoginView& LoginView::controls() const {
    // Lets the const getters build on demand. The cast is valid as long as the dialog object
    // itself was not declared const.
    if (!built_) const_cast<LoginView*>(this)->build();
    return *this;
}

void LoginView::setVisible(bool visible) {
    // Building comes before the base call so that the layout has its contents when Qt sizes and
    // shows the window. Hiding does not trigger a build.
    if (visible) build();
    QDialog::setVisible(visible);
}

// Once built, the field is the source, including what the player typed; server_ keeps the
// constructor's value and is not updated.
QString LoginView::server_text() const { return built_ ? server_field_->text() : server_; }

void LoginView::build() {
    if (built_) return;
    // Set before the controls are made, so a nested call returns at once instead of adding
    // everything twice.
    built_ = true;
    const std::optional<std::filesystem::path>& assets_root = assets_root_;
    const QString& server = server_;
    QVBoxLayout* root = root_;

    // Hero banner: the crest beside the brand column, on the hero art.
    hero_ = new AdvisorHero(this, LOGIN_SPLASH_ASSET, LOGIN_HERO_MIN_HEIGHT, assets_root);
    auto* hero_row = new QHBoxLayout(hero_);
    hero_row->setContentsMargins(22, 18, 24, 18);
    hero_row->setSpacing(18);
    crest_ = new QLabel(hero_);
    // The fixed box keeps its place in the row even when the art does not load. The art is scaled
    // to fit 150 px inside the 160 px box, so a 300 x 200 image becomes 150 x 100.
    crest_->setFixedSize(LOGIN_CREST_BOX, LOGIN_CREST_BOX);
    crest_->setAlignment(Qt::AlignCenter);
    crest_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    crest_->setAccessibleName(QString());
    if (const QPixmap art = asset_pixmap(LOGIN_CREST_ASSET, assets_root); !art.isNull()) {
        crest_->setPixmap(art.scaled(LOGIN_CREST_ART, LOGIN_CREST_ART, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    hero_row->addWidget(crest_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    column->addWidget(label(login_text(LOGIN_BRAND_MARK), login_text(STYLE_BRAND_MARK), hero_));
    column->addWidget(label(login_text(LOGIN_HERO_TITLE), login_text(STYLE_TITLE), hero_));
    column->addWidget(label(login_text(LOGIN_HERO_TEXT), login_text(STYLE_MUTED), hero_));
    column->addStretch(1);
    hero_row->addLayout(column, 1);
    root->addWidget(hero_);

    security_panel_ = panel(STYLE_ART_PANEL, this);
    auto* security = new QVBoxLayout(security_panel_);
    security->setContentsMargins(16, 14, 16, 14);
    security->setSpacing(5);
    security->addWidget(label(login_text(LOGIN_SECURITY_HEADING), login_text(STYLE_EYEBROW), security_panel_));
    security->addWidget(label(login_text(LOGIN_SECURITY_TEXT), login_text(STYLE_MUTED), security_panel_));
    root->addWidget(security_panel_);

    advanced_ = new QCheckBox(login_text(LOGIN_ADVANCED_SETTINGS), this);
    advanced_->setAccessibleName(login_text(LOGIN_ADVANCED_SETTINGS));
    root->addWidget(advanced_);

    server_panel_ = panel(STYLE_TOOLBAR, this);
    auto* server_box = new QVBoxLayout(server_panel_);
    server_box->setContentsMargins(12, 10, 12, 10);
    server_box->setSpacing(5);
    server_box->addWidget(label(login_text(LOGIN_SERVER_HEADING), login_text(STYLE_EYEBROW), server_panel_));
    server_field_ = new QLineEdit(server, server_panel_);
    server_field_->setAccessibleName(login_text(LOGIN_SERVER_FIELD_NAME));
    server_box->addWidget(server_field_);
    root->addWidget(server_panel_);
    // The panel is also the connection's context object, so Qt drops the connection when the panel
    // is destroyed and the captured pointer is not used after that.
    connect(advanced_, &QCheckBox::toggled, server_panel_,
            guarded(VIEW_WHERE, [panel = server_panel_](bool shown) { panel->setVisible(shown); }));

    points_panel_ = panel(STYLE_ART_PANEL, this);
    auto* points = new QHBoxLayout(points_panel_);
    points->setContentsMargins(12, 10, 12, 10);
    points->setSpacing(8);
    for (const std::string_view point : LOGIN_POINTS) {
        auto* pill = new QLabel(login_text(point), points_panel_);
        pill->setTextFormat(Qt::PlainText);
        pill->setObjectName(login_text(STYLE_ACCOUNT_PILL));
        points->addWidget(pill);
    }
    points->addStretch(1);
    root->addWidget(points_panel_);

    // Takes up the spare height, which keeps the message, address and button at the bottom of a
    // taller window.
    root->addStretch(1);

    message_ = label(login_text(LOGIN_OPENED_MESSAGE), login_text(STYLE_MUTED), this);
    message_->setAccessibleName(login_text(LOGIN_MESSAGE_NAME));
    root->addWidget(message_);

    login_address_ = new QLineEdit(this);
    login_address_->setReadOnly(true);
    login_address_->setAccessibleName(login_text(LOGIN_ADDRESS_FIELD_NAME));
    root->addWidget(login_address_);

    sign_in_ = button(login_text(LOGIN_BUTTON_TEXT), [this] { Q_EMIT loginRequested(); }, true, this);
    sign_in_->setMinimumHeight(LOGIN_BUTTON_MIN_HEIGHT);
    sign_in_->setAccessibleName(login_text(LOGIN_BUTTON_TEXT));
    sign_in_->setDefault(true);
    root->addWidget(sign_in_);

    // Keyboard order: the box, the server field (skipped while hidden), the
    // button, then the login address when it is shown.
    setTabOrder(advanced_, server_field_);
    setTabOrder(server_field_, sign_in_);
    setTabOrder(sign_in_, login_address_);
    // toggled fires on a change, not for the starting state, so the panel has to be hidden here to
    // match the unticked box.
    server_panel_->hide();
    login_address_->hide();

    std::vector<account::LoginDisplay> rendered;
    // Replayed last, because apply() uses the message, address, button and server field without
    // null checks. The swap leaves pending_ empty.
    rendered.swap(pending_);
    for (const account::LoginDisplay& display : rendered) apply(display);
}

void LoginView::render(const account::LoginDisplay& display) {
    if (built_) {
        apply(display);
    } else {
        pending_.push_back(display);
    }
    // Runs whether or not the controls exist, so an accepted display can finish a dialog that was
    // not built.
    if (display.accepted) accept();
}

void LoginView::apply(const account::LoginDisplay& display) {
    // Absent fields leave their controls alone. After a display with an address, one that carries
    // just `enabled` keeps the address visible, while one with a message and no address hides and
    // clears it.
    if (display.message) message_->setText(QString::fromStdString(*display.message));
    if (display.login_url) {
        login_address_->setText(QString::fromStdString(*display.login_url));
        // Shows the start of a long address; setText leaves the cursor at the end.
        login_address_->setCursorPosition(0);
        login_address_->show();
    } else if (display.message) {
        login_address_->hide();
        login_address_->clear();
    }
    if (display.enabled) {
        sign_in_->setEnabled(*display.enabled);
        server_field_->setEnabled(*display.enabled);
    }
}

}  // namespace lorvane::ui
