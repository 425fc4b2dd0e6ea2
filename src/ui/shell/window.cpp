#include "ui/shell/window.h"

#include <QString>

#include <utility>

#include "account/server/api.h"
#include "account/session/account_state_store.h"
#include "cards/metadata/metadata_catalog_repository.h"

namespace lorvane::ui {

Window::Window(std::shared_ptr<account::Api> api, Value user, std::filesystem::path root,
               std::shared_ptr<account::AccountStateStore> account_state,
               std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog, QWidget* parent)
    : QMainWindow(parent),
      api_(std::move(api)),
      user_(std::move(user)),
      root_(std::move(root)),
      account_state_(std::move(account_state)),
      metadata_catalog_(std::move(metadata_catalog)) {
    setWindowTitle(QString::fromLatin1(WINDOW_TITLE));
}

Window::~Window() = default;

void Window::_show_first_use_guide() {}

}  // namespace lorvane::ui
