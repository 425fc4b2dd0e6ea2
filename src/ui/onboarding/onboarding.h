#pragma once

// Onboarding: the welcome dialog that start-up runs after the sign-in. This
// form prepares the active card universe 0 ms after construction (on a named
// thread: the active card collection, the identity check, the account store's
// reset when the stored registry names another universe, the publication
// with its classifier, the registry stored and the stored records'
// classification display refreshed) and then accepts itself. A stored
// registry that cannot be read counts as none. While it works the dialog
// shows the connecting stage with its busy bar. It imports and
// records nothing; a failed preparation leaves the stored registry as it was
// and still accepts, so the window reports the missing universe.

#include "ui/onboarding/onboarding_view.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/write_lifecycle.h"

namespace lorvane::account {
class Api;
class AccountStateStore;
}  // namespace lorvane::account

namespace lorvane::cards {
class MetadataCatalogRepository;
}

namespace lorvane::net {
class HttpsTransport;
}

namespace lorvane::ui {

class QtEventLoop;

inline constexpr std::string_view UNIVERSE_REGISTRY_KEY = "card_universe_registry";
inline constexpr std::string_view UNIVERSE_WITHOUT_IDENTITY =
    "The active universe has no identity. Please retry after it is published.";
inline constexpr const char* ONBOARDING_THREAD = "Lorvane onboarding";

struct OnboardingOptions {
    // The public client's transport; the process transport when empty.
    std::shared_ptr<const net::HttpsTransport> transport;
    // The session's card metadata layers, when the dialog opens inside a
    // session that already has them; a new repository on the account
    // store's registry otherwise.
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog;
};

// What one preparation ended with: the stored registry, or the error text.
struct UniversePreparation {
    Value registry;
    std::string error;
    bool reset = false;
};

class Onboarding : public OnboardingView {
    Q_OBJECT

public:
    Onboarding(std::shared_ptr<account::Api> api, Value user, std::filesystem::path root, std::string public_origin,
               std::shared_ptr<account::AccountStateStore> account_state, OnboardingOptions options = {},
               QWidget* parent = nullptr);
    ~Onboarding() override;
    Onboarding(const Onboarding&) = delete;
    Onboarding& operator=(const Onboarding&) = delete;

    [[nodiscard]] std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog() const { return catalog_; }
    [[nodiscard]] const runtime::WriteLifecycle& writes() const noexcept { return *writes_; }
    // The outcome of the preparation once it was delivered.
    [[nodiscard]] const std::optional<UniversePreparation>& preparation() const noexcept { return preparation_; }

    // Marks the dialog closed, closes its write lifecycle and hides it.
    void close_for_shutdown();
    [[nodiscard]] bool closed() const noexcept { return closed_; }

private:
    void prepare();
    void prepared(UniversePreparation outcome);

    std::shared_ptr<account::Api> api_;
    Value user_;
    std::filesystem::path root_;
    std::string public_origin_;
    std::shared_ptr<account::AccountStateStore> account_state_;
    OnboardingOptions options_;
    std::shared_ptr<cards::MetadataCatalogRepository> catalog_;
    std::shared_ptr<runtime::WriteLifecycle> writes_;
    std::shared_ptr<QtEventLoop> loop_;
    std::optional<UniversePreparation> preparation_;
    bool closed_ = false;
    bool started_ = false;
};

}  // namespace lorvane::ui
