#include "features/onboarding/onboarding_flow.h"

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "account/published/card_collection_sync.h"
#include "account/published/published_runtime.h"
#include "account/server/api.h"
#include "account/session/account_state_store.h"
#include "account/universe/universe_boundary.h"
#include "base/error.h"
#include "capture/encoding/capture_encoder.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "contract/clock.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "store/imports/hdt/hdt_history.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/saved_logs/hearthstone_history.h"
#include "store/imports/tracker_import.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload.h"
#include "store/uploads/history_upload_availability.h"

namespace lorvane::onboarding {

void OnboardingFlow::begin(OnboardingOperation operation, account::AccountScope scope, bool by_restart) {
    scope_ = std::move(scope);
    busy_ = true;
    operation_ = operation;
    restarting_ = by_restart && operation == OnboardingOperation::preparation;
    token_.reset();
}

OnboardingDelivery OnboardingFlow::deliver(bool scope_current, std::string_view error_text) {
    OnboardingDelivery delivery;
    delivery.operation = operation_;
    if (closed_) return delivery;
    busy_ = false;
    if (!scope_current) {
        delivery.kind = OnboardingDelivery::Kind::out_of_scope;
        return delivery;
    }
    const bool restarted = restarting_;
    restarting_ = false;
    if (error_text.empty()) {
        delivery.kind = OnboardingDelivery::Kind::success;
        return delivery;
    }
    delivery.kind = OnboardingDelivery::Kind::failure;
    delivery.error = OnboardingViewModelBuilder::error(error_text, has_registry());
    // One automatic restart in a row: a restarted preparation that fails
    // with a universe change again waits for the player.
    if (restarted && delivery.error.action == ACTION_RESTART_UNIVERSE) {
        delivery.error = {std::string(ACTION_RETRY_CONNECTION), std::string(error_text),
                          std::string(RETRY_CONNECTION_LABEL)};
    }
    return delivery;
}

void OnboardingFlow::take_preparation(const OnboardingPreparation& outcome) {
    registry_ = outcome.registry;
    allowance_ = outcome.allowance;
    reports_ = outcome.reports;
    paths_ = outcome.paths;
}

void OnboardingFlow::forget_universe() {
    registry_ = Value();
    reports_ = Value();
    paths_ = Value();
    allowance_ = Value();
}

std::string OnboardingFlow::universe_uid() const {
    const Value* uid = registry_.find("universe_uid");
    if (uid == nullptr || !uid->is_string()) return {};
    return uid->as_string();
}

std::optional<std::string> OnboardingFlow::path_of(std::string_view provider) const {
    const Value* path = paths_.find(provider);
    if (path == nullptr || !path->is_string() || path->as_string().empty()) return std::nullopt;
    return path->as_string();
}

OnboardingChoicesModel OnboardingFlow::choices(const std::optional<std::string>& remembered) const {
    return OnboardingViewModelBuilder::choices(reports_, allowance_, remembered, selected_);
}

std::string onboarding_failure_text(std::string_view text, std::string_view kind, std::string_view server_code) {
    std::string message(text.empty() ? kind : text);
    if (server_code == UNIVERSE_CHANGED_CODE) message.insert(0, UNIVERSE_CHANGED_PREFIX);
    return message;
}

}  // namespace lorvane::onboarding

namespace lorvane::onboarding {

namespace {

double onboarding_now(const OnboardingServices& services) {
    if (services.clock) return services.clock();
    return contract::SYSTEM_CLOCK.wall_time();
}

std::string onboarding_account_id(const Value& user) {
    const auto id = account::user_account_id(user);
    if (!id) throw ValueError("The user record names no account");
    return *id;
}

// A stored registry that cannot be read counts as none; it is overwritten.
Value onboarding_stored_registry(const store::PersistentDataManager& store) {
    try {
        return store.cache(CARD_UNIVERSE_REGISTRY_KEY);
    } catch (const ValueError&) {
        return Value();
    }
}

// Whether the account file keeps the registry of another universe: a stored
// registry that is a non-empty map whose universe_uid is not `uid`. When the
// file names a universe_uid only that member is read, not the whole registry.
bool onboarding_other_stored_universe(const store::PersistentDataManager& store, const Value& uid) {
    Value member;
    try {
        member = store.cache_member(CARD_UNIVERSE_REGISTRY_KEY, "universe_uid");
    } catch (const std::exception&) {
        // A body the member cannot be read from is judged whole below.
        member = Value();
    }
    if (!member.is_null()) return !(member == uid);
    const Value stored = onboarding_stored_registry(store);
    return stored.is_map() && stored.size() > 0 && !(stored["universe_uid"] == uid);
}

Value onboarding_failed_report(const std::string& text) {
    return Value::map({{"records", Value::list({})},
                       {"errors", Value::list({Value(text)})},
                       {"skipped_before_bootstrap", Value(std::int64_t{0})}});
}

Value onboarding_path_value(const std::optional<std::string>& path) {
    return path ? Value(*path) : Value();
}

store::TrackerProgress onboarding_tracker_progress(const OnboardingProgress& progress) {
    return [progress](std::string_view text) {
        if (progress) progress(std::string(text));
    };
}

Value onboarding_migrate(const OnboardingServices& services, std::string_view provider,
                         const std::optional<std::string>& path, const Value& report, const Value& registry,
                         const OnboardingProgress& progress) {
    store::TrackerMigrator migrator(*services.api, *services.store, services.root, services.public_client.get(),
                                    store::HistoryImporter(&store::import_history), services.catalog);
    const Value& uid = registry["universe_uid"];
    std::optional<std::string> expected;
    if (uid.is_string()) expected = uid.as_string();
    std::optional<Value> source_report;
    if (report.is_map()) source_report = report;
    return migrator.migrate(path.value_or(""), provider, onboarding_tracker_progress(progress), source_report,
                            expected);
}

// What the publication's requests answered. None of them needs the card
// registry, so they may run before it or beside its request.
struct PublicationAnswers {
    // The checked statistics and their classifier edition.
    std::optional<Value> statistics;
    std::optional<Value> classifier;
    // The active classifier's edition, read only when the first two failed.
    std::optional<Value> edition;
};

std::optional<Value> onboarding_active_edition(account::Api& public_client) {
    try {
        const Value active = public_client.get_classifier_active();
        return public_client.get_classifier_version_direct(active["version"]);
    } catch (...) {
        return std::nullopt;
    }
}

PublicationAnswers onboarding_fetch_publication(account::Api& public_client) {
    PublicationAnswers answers;
    try {
        Value statistics = account::fetch_direct_statistics(public_client);
        answers.statistics = statistics;
        answers.classifier = public_client.get_classifier_version_direct(statistics["classifier_version"]);
        return answers;
    } catch (...) {
    }
    answers.edition = onboarding_active_edition(public_client);
    return answers;
}

// The answers joined to the card registry as onboarding_with_publication
// does; the active classifier is read here when a join of the first two
// fails after they were read.
Value onboarding_join_publication(account::Api& public_client, const Value& card_registry,
                                  PublicationAnswers answers) {
    Value reached = card_registry;
    try {
        if (answers.statistics) {
            reached = account::merge_direct_publication(card_registry, *answers.statistics);
            if (answers.classifier) {
                return account::PublishedRuntimeAssembler::assemble(card_registry, *answers.statistics,
                                                                    *answers.classifier);
            }
        }
    } catch (...) {
    }
    if (!answers.edition) answers.edition = onboarding_active_edition(public_client);
    if (answers.edition) {
        try {
            return account::merge_direct_classifier(reached, *answers.edition);
        } catch (...) {
        }
    }
    return reached;
}

// Reads the catalog's related layer ahead on a thread of its own, then
// reloads every layer there; the future is ready once it has. A failure is
// met again by the preparation's own reload; none runs without a catalog or
// a thread.
std::future<void> onboarding_read_related_beside(const std::shared_ptr<cards::MetadataCatalogRepository>& catalog) {
    if (!catalog) return {};
    auto read = std::make_shared<std::promise<void>>();
    std::future<void> done = read->get_future();
    try {
        runtime::start_named_thread("Lorvane metadata", [catalog, read] {
            try {
                catalog->read_related_ahead();
                (void)catalog->reload();
            } catch (...) {
            }
            read->set_value();
        });
    } catch (const std::exception&) {
        return {};
    }
    return done;
}

// Whether the read ahead is over (or none runs).
bool onboarding_read_over(const std::future<void>& read) {
    return !read.valid() || read.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

// The registry with its publication; on any failure the active classifier
// merged into what was reached; when that fails too, what was reached.
Value onboarding_with_publication(account::Api& public_client, const Value& card_registry) {
    return onboarding_join_publication(public_client, card_registry, onboarding_fetch_publication(public_client));
}

bool onboarding_completed(const store::PersistentDataManager& store, std::string_view universe_uid) {
    std::string key(ONBOARDING_COMPLETED_PREFIX);
    key.append(universe_uid);
    return completion_marked(store.cache(key));
}

bool completion_marked(const Value& cached) {
    return !cached.is_null() && !(cached.is_container() && cached.size() == 0);
}

void mark_onboarding_completed(store::PersistentDataManager& store, std::string_view universe_uid, double at) {
    std::string key(ONBOARDING_COMPLETED_PREFIX);
    key.append(universe_uid);
    (void)store.cache(key, Value::map({{"at", Value(at)}}));
}

OnboardingPreparation prepare_universe(const OnboardingServices& services, const Value& user,
                                       const OnboardingProgress& progress, const std::function<void()>& store_ready) {
    account::Api& public_client = *services.public_client;
    // The publication's requests run on a thread of their own beside the
    // card collection's; the preparation waits for both before it goes on.
    auto publication = std::make_shared<std::promise<PublicationAnswers>>();
    std::future<PublicationAnswers> beside = publication->get_future();
    try {
        runtime::start_named_thread("Lorvane publication", [client = services.public_client, publication] {
            try {
                publication->set_value(onboarding_fetch_publication(*client));
            } catch (...) {
                publication->set_exception(std::current_exception());
            }
        });
    } catch (const std::exception&) {
        beside = {};
    }
    // The related card metadata layer, which the collection's capture index
    // does not need, is read on another thread beside the request and the
    // registry's making, and the layers are combined there; the profile's
    // full reload below then finds them unchanged.
    std::future<void> related = onboarding_read_related_beside(services.catalog);
    Value registry;
    try {
        registry =
            account::fetch_active_card_collection(public_client, services.root, account::CARD_FORMAT, services.catalog);
    } catch (...) {
        if (related.valid()) related.wait();
        if (beside.valid()) beside.wait();
        // An account file that cannot be opened is the failure reported first.
        if (store_ready) store_ready();
        throw;
    }
    std::optional<PublicationAnswers> answers;
    try {
        if (beside.valid()) answers = beside.get();
    } catch (...) {
        // The publication is read below, after the collection, instead.
    }
    if (store_ready) {
        // While the account file is still being read: the profile's card
        // metadata layers (once the related one is read) and the shipped
        // catalog, so the reload below finds the files unchanged. A failure
        // here is met again there.
        try {
            if (services.catalog && onboarding_read_over(related)) (void)services.catalog->reload();
            (void)capture::CaptureEncoder::default_catalog();
        } catch (...) {
        }
        store_ready();
    }
    store::PersistentDataManager& store = *services.store;
    const Value uid_value = registry["universe_uid"];
    const bool other_universe = onboarding_other_stored_universe(store, uid_value);
    if (!uid_value.is_string() || uid_value.as_string().empty()) {
        throw ValueError(std::string(UNIVERSE_WITHOUT_IDENTITY_TEXT));
    }
    const std::string uid = uid_value.as_string();
    if (other_universe) {
        (void)store.reset_for_new_universe(account::universe_backup_path(services.account_folder,
                                                                         onboarding_now(services)));
        if (const auto cache = public_client.public_cache()) cache->clear();
        // Read again past the cleared cache, as the new universe's.
        answers.reset();
    }
    registry = answers ? onboarding_join_publication(public_client, registry, std::move(*answers))
                       : onboarding_with_publication(public_client, registry);
    (void)store.cache(CARD_UNIVERSE_REGISTRY_KEY, registry);
    (void)store.apply_registry_display(registry);
    // The card data the main window reads as it is made, loaded here off the
    // GUI thread: every metadata layer of the profile (the window's reload
    // then finds the files unchanged) and the shipped catalog that match
    // capture encodes with.
    if (related.valid()) related.wait();
    if (services.catalog) (void)services.catalog->reload();
    (void)capture::CaptureEncoder::default_catalog();

    OnboardingPreparation outcome;
    outcome.registry = registry;
    if (onboarding_completed(store, uid)) {
        outcome.returning = true;
        return outcome;
    }

    const Value answer = services.api->call("GET", HISTORY_STATUS_PATH);
    if (!answer.is_map() || !(answer["universe_uid"] == uid_value)) {
        throw ValueError(std::string(UNIVERSE_BEING_UPDATED));
    }
    outcome.allowance = services.quota_store->commit(onboarding_account_id(user), uid, answer).payload;

    const Value timeline = store::timeline_from_public(public_client, registry);
    std::optional<std::string> earliest;
    const Value& effective_at = timeline["bootstrap"]["effective_at"];
    if (effective_at.is_string()) earliest = effective_at.as_string();

    const Value capture = store.cache(CAPTURE_SETTINGS_KEY);
    std::string install;
    if (capture.is_map() && capture["path"].is_string()) install = capture["path"].as_string();

    const std::optional<std::string> hdt_path = services.locator.detect_hdt();
    Value hdt_report = Value::map({{"records", Value::list({})}});
    if (hdt_path) {
        if (progress) progress(std::string(DISCOVERING_HDT));
        try {
            hdt_report = store::read_hdt_history(*hdt_path, earliest).to_value();
        } catch (...) {
            hdt_report = onboarding_failed_report(runtime::error_text(std::current_exception()));
        }
    }
    const std::optional<std::string> logs_path = services.locator.hearthstone_logs(install);
    Value logs_report = Value::map({{"records", Value::list({})}});
    if (logs_path) {
        if (progress) progress(std::string(DISCOVERING_HEARTHSTONE));
        try {
            logs_report = store::read_hearthstone_history(*logs_path, earliest).to_value();
        } catch (...) {
            logs_report = onboarding_failed_report(runtime::error_text(std::current_exception()));
        }
    }
    outcome.reports = Value::map({{std::string(PROVIDER_HDT), hdt_report},
                                  {std::string(PROVIDER_HEARTHSTONE), logs_report}});
    outcome.paths = Value::map({{std::string(PROVIDER_HDT), onboarding_path_value(hdt_path)},
                                {std::string(PROVIDER_HEARTHSTONE), onboarding_path_value(logs_path)}});
    return outcome;
}

Value import_source_body(const OnboardingServices& services, const Value& user, std::string_view provider,
                         const std::optional<std::string>& path, const Value& report, const Value& registry,
                         const OnboardingProgress& progress) {
    const Value migration = onboarding_migrate(services, provider, path, report, registry, progress);
    const Value& eligible = migration["eligible"];
    if (!eligible.is_number() || eligible.as_double() <= 0) throw ValueError(std::string(NO_ELIGIBLE_MATCHES));
    if (progress) progress(std::string(CONNECTING_MATCHES));
    Value uploaded = store::upload_history(services.api, services.store, services.root,
                                           [progress](const std::string& text) {
                                               if (progress) progress(text);
                                           },
                                           services.public_client, onboarding_account_id(user), services.catalog,
                                           services.quota_store);
    if (progress) progress(std::string(RECOGNIZING_DECKS));
    (void)services.store->apply_registry_display(registry);
    return uploaded;
}

Value local_history_body(const OnboardingServices& services, const std::optional<std::string>& path,
                         const Value& report, const Value& registry, const OnboardingProgress& progress) {
    return onboarding_migrate(services, PROVIDER_HEARTHSTONE, path, report, registry, progress);
}

}  // namespace lorvane::onboarding
