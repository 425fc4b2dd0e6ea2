#include "ui/help/help_book.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/canvas/window_geometry.h"

namespace lorvane::ui {
namespace {

class HelpBook : public QDialog {
public:
    explicit HelpBook(QWidget* host) : QDialog(host) {
        setObjectName(QStringLiteral("helpBook"));
        setModal(false);
        setWindowTitle(QStringLiteral("Lorvane help"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(28, 24, 28, 24);
        layout->setSpacing(12);
        topic_ = make_label(QStringLiteral("color:#efd59c;font-size:20px;font-weight:600;"));
        body_ = make_label(QStringLiteral("color:#d9e3ef;font-size:14px;"));
        example_ = make_label(QStringLiteral("color:#91c7c9;font-size:14px;"));
        layout->addWidget(topic_);
        layout->addWidget(body_);
        layout->addWidget(example_);
        layout->addStretch(1);
    }

    void show_topic(const QString& topic, const QString& body, const QString& example) {
        topic_->setText(topic);
        body_->setText(body);
        example_->setText(example);
        example_->setVisible(!example.isEmpty());
    }

private:
    QLabel* make_label(const QString& style) {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(style);
        return label;
    }

    QLabel* topic_ = nullptr;
    QLabel* body_ = nullptr;
    QLabel* example_ = nullptr;
};

}  // namespace

QWidget* open_help_book(QWidget& anchor, const QString& topic, const QString& body, const QString& example) {
    QWidget* shown_in = native_dialog_parent(&anchor);
    QWidget* host = shown_in ? shown_in->window() : anchor.window();
    auto* book = host->findChild<HelpBook*>(QStringLiteral("helpBook"), Qt::FindDirectChildrenOnly);
    if (!book) book = new HelpBook(host);
    book->show_topic(topic, body, example);

    QScreen* screen = host->screen() ? host->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const int width = std::min(1120, area.width() - 32);
        const int height = std::min(700, area.height() - 48);
        book->resize(width, height);
        book->move(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2);
    }
    book->show();
    book->raise();
    book->activateWindow();
    return book;
}

}  // namespace lorvane::ui
