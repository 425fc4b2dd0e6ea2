#pragma once

// Window: the main window of a signed-in session. This form keeps the
// construction of the full window (the session's server client, the public
// account data, the profile root, the account store and the metadata catalog)
// and its title; the pages, stores, timers and locks that it composes come
// with the window's own composition.

#include <QMainWindow>

#include <filesystem>
#include <memory>

#include "base/value.h"

namespace lorvane::account {
class Api;
class AccountStateStore;
}  // namespace lorvane::account

namespace lorvane::cards {
class MetadataCatalogRepository;
}

namespace lorvane::ui {

inline constexpr const char* WINDOW_TITLE = "Lorvane";

class Window : public QMainWindow {
    Q_OBJECT

public:
    Window(std::shared_ptr<account::Api> api, Value user, std::filesystem::path root,
           std::shared_ptr<account::AccountStateStore> account_state,
           std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog, QWidget* parent = nullptr);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    [[nodiscard]] const std::shared_ptr<account::Api>& api() const noexcept { return api_; }
    [[nodiscard]] const Value& user() const noexcept { return user_; }
    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    [[nodiscard]] const std::shared_ptr<account::AccountStateStore>& account_state() const noexcept {
        return account_state_;
    }
    [[nodiscard]] const std::shared_ptr<cards::MetadataCatalogRepository>& metadata_catalog() const noexcept {
        return metadata_catalog_;
    }

    // Shows the guided tour unless the window has closed or it was seen; the
    // tour comes with the help subsystem, so there is nothing to show yet.
    void _show_first_use_guide();

private:
    std::shared_ptr<account::Api> api_;
    Value user_;
    std::filesystem::path root_;
    std::shared_ptr<account::AccountStateStore> account_state_;
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog_;
};

}  // namespace lorvane::ui
