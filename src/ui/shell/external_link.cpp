#include "ui/shell/external_link.h"

#include <QDesktopServices>
#include <QUrl>

namespace lorvane::ui {

bool open_external_link(const QUrl& address) { return QDesktopServices::openUrl(address); }

}  // namespace lorvane::ui
