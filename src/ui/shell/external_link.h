#pragma once

// Opening an address outside the application (a sign-in page, a replay, a
// help link): the desktop's default handler gets it, nothing is fetched here.

class QUrl;

namespace lorvane::ui {

// Hands the address to the desktop's URL handler; whether it accepted it.
bool open_external_link(const QUrl& address);

}  // namespace lorvane::ui
