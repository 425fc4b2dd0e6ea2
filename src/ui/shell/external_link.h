#pragma once

// Opening an address outside the application (a sign-in page, a replay, a
// help link): the desktop's default handler gets it, nothing is fetched here.

#include <functional>

class QString;
class QUrl;

namespace lorvane::ui {

// Who opens an address; the desktop's URL handler when none is given.
using LinkOpener = std::function<bool(const QUrl&)>;

// The application's own fixed addresses: handed to the opener as they are;
// whether it accepted them.
bool open_external_link(const QUrl& address, const LinkOpener& opener = {});
bool open_external_link(const QString& address, const LinkOpener& opener = {});

// Addresses made from outside data: only https with a host reaches the
// opener; anything else (file:, smb:, custom schemes) is refused with false.
bool open_outside_link(const QUrl& address, const LinkOpener& opener = {});
bool open_outside_link(const QString& address, const LinkOpener& opener = {});

}  // namespace lorvane::ui
