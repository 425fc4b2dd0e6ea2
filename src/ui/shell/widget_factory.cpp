#include "ui/shell/widget_factory.h"

#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <utility>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

QLabel* label(const QString& text, const QString& style, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    made->setObjectName(style);
    made->setText(text);
    return made;
}

QPushButton* button(const QString& text, std::function<void()> callback, bool primary, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setCursor(QCursor(Qt::PointingHandCursor));
    if (primary) made->setObjectName(QString::fromLatin1(PRIMARY_BUTTON_NAME));
    if (callback) {
        QObject::connect(made, &QPushButton::clicked, made,
                         guarded("button " + text.toStdString(), [callback = std::move(callback)] { callback(); }));
    }
    return made;
}

}  // namespace lorvane::ui
