#include "ui/onboarding/onboarding.h"

#include <QTimer>

#include <chrono>
#include <exception>
#include <utility>

#include "account/published/card_collection_sync.h"
#include "account/published/published_runtime.h"
#include "account/server/api.h"
#include "account/session/account_state_store.h"
#include "account/universe/universe_boundary.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "features/onboarding/onboarding_flow.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

struct PreparationInputs {
    std::shared_ptr<account::Api> api;
    Value user;
    std::filesystem::path root;
    std::string public_origin;
    OnboardingOptions options;
    std::shared_ptr<cards::MetadataCatalogRepository> catalog;
};

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

UniversePreparation prepare_universe(const PreparationInputs& in) {
    UniversePreparation outcome;
    account::ApiOptions public_options;
    public_options.transport = in.options.transport;
    auto public_client = account::Api::create(in.public_origin, {}, public_options);
    public_client->enable_public_cache(in.root);
    Value registry = account::fetch_active_card_collection(*public_client, in.root, account::CARD_FORMAT, in.catalog);
    const Value& uid = registry["universe_uid"];
    if (!uid.is_string() || uid.as_string().empty()) throw ValueError(std::string(UNIVERSE_WITHOUT_IDENTITY));

    const auto account_paths = runtime::resolve_profile_paths(in.root).account(in.api->base(), in.user["id"]);
    std::filesystem::create_directories(account_paths.root());
    store::PersistentDataManager store(account_paths.database());
    // A damaged stored registry reads as none: it is overwritten below.
    Value stored;
    try {
        stored = store.cache(UNIVERSE_REGISTRY_KEY);
    } catch (const ValueError&) {
        stored = Value();
    }
    const bool stored_any = stored.is_map() && stored.size() > 0;
    if (stored_any && !(stored["universe_uid"] == uid)) {
        (void)store.reset_for_new_universe(account::universe_backup_path(account_paths.root(), wall_seconds()));
        if (const auto cache = public_client->public_cache()) cache->clear();
        outcome.reset = true;
    }
    registry = onboarding::onboarding_with_publication(*public_client, registry);
    (void)store.cache(UNIVERSE_REGISTRY_KEY, registry);
    (void)store.apply_registry_display(registry);
    outcome.registry = registry;
    return outcome;
}

}  // namespace

Onboarding::Onboarding(std::shared_ptr<account::Api> api, Value user, std::filesystem::path root,
                       std::string public_origin, std::shared_ptr<account::AccountStateStore> account_state,
                       OnboardingOptions options, QWidget* parent)
    : OnboardingView(std::nullopt, parent),
      api_(std::move(api)),
      user_(std::move(user)),
      root_(std::move(root)),
      public_origin_(std::move(public_origin)),
      account_state_(std::move(account_state)),
      options_(std::move(options)),
      catalog_(options_.metadata_catalog
                   ? options_.metadata_catalog
                   : std::make_shared<cards::MetadataCatalogRepository>(
                         root_, nullptr, std::nullopt, std::nullopt,
                         account_state_ ? account_state_->versions()
                                        : std::shared_ptr<runtime::DatasetVersionRegistry>())),
      writes_(std::make_shared<runtime::WriteLifecycle>()),
      loop_(std::make_shared<QtEventLoop>(this)) {
    setModal(true);
    QTimer::singleShot(0, this, guarded("onboarding prepare", [this] { prepare(); }));
}

Onboarding::~Onboarding() {
    closed_ = true;
    writes_->close();
}

void Onboarding::close_for_shutdown() {
    closed_ = true;
    writes_->close();
    hide();
}

void Onboarding::prepare() {
    if (closed_ || started_) return;
    started_ = true;
    status->setText(QString::fromStdString(onboarding::OnboardingViewModelBuilder::stage("connecting")));
    present_busy();
    auto ticket = writes_->accept();
    if (!ticket || !api_) {
        prepared(UniversePreparation{.error = "Onboarding has no account session"});
        return;
    }
    auto inputs = std::make_shared<PreparationInputs>(
        PreparationInputs{api_, user_, root_, public_origin_, options_, catalog_});
    auto held_ticket = std::make_shared<runtime::WriteTicket>(std::move(*ticket));
    // The thread shares the loop: once the dialog has gone, its post is dropped.
    std::shared_ptr<QtEventLoop> loop = loop_;
    runtime::start_named_thread(ONBOARDING_THREAD, [inputs, held_ticket, loop, this] {
        UniversePreparation outcome;
        try {
            outcome = prepare_universe(*inputs);
        } catch (...) {
            outcome.error = runtime::error_text(std::current_exception());
        }
        held_ticket->finish(outcome.error);
        loop->post([this, outcome = std::move(outcome)]() mutable { prepared(std::move(outcome)); });
    });
}

void Onboarding::prepared(UniversePreparation outcome) {
    preparation_ = std::move(outcome);
    if (closed_) return;
    accept();
}

}  // namespace lorvane::ui
