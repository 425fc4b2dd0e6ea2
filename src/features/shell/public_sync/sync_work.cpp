/*
 * Runs the blocking sequences behind the window's synchronisations, handing Values from one
 * account call to the next and keeping no state of its own between calls. public_sync_work turns a
 * failure after the card fetch into error text in its result; the other sequences let exceptions
 * reach their caller. published_meta_work follows the active pointer to a statistics version and
 * its classifier. upload_sync_work and full_sync_work each choose a registry, pass it to
 * store::synchronize and then prefer the registry that the result reports.
 */
#include "features/shell/public_sync/sync_work.h"

#include <chrono>
#include <exception>

#include "account/published/card_collection_sync.h"
#include "account/published/public_registry.h"
#include "account/published/published_runtime.h"
#include "account/published/published_runtime_assembler.h"
#include "account/published/published_stats_provider.h"
#include "account/server/api.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_tools.h"
#include "engine/catalog/catalog_editions.h"
#include "features/shell/public_sync/registry_identity.h"
#include "features/shell/public_sync/sync_texts.h"
#include "runtime/error_text.h"
#include "runtime/operation_trace.h"
#include "store/persistent_data.h"
#include "store/uploads/live_upload.h"

namespace lorvane::shell {
namespace {

using Steady = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot make a duration negative or jump.
double ms_since(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

std::int64_t integer_or_zero(const Value& value) {
    if (value.is_null()) return 0;
    return read_int(value).value_or(0);
}

// An empty "active_registry" means the upload named no other registry, so the one it was given
// stays in force.
Value active_registry_of(const Value& result, const Value& used) {
    const Value& active = result["active_registry"];
    return is_empty_value(active) ? used : active;
}

}  // namespace

PublicSyncResult public_sync_work(account::Api& public_api, const std::filesystem::path& root,
                                  const publications::RankContext& context, std::string_view patch,
                                  const MetadataRepository& metadata, const contract::TimeBucketClock& clock) {
    (void)public_api.get_public_manifest(true);

    // Started after the manifest read, so the logged cards duration leaves that request out.
    Steady::time_point started = Steady::now();
    const Value cards = account::fetch_active_card_collection(public_api, root, SYNC_FORMAT, metadata);
    runtime::write_operation_trace(root, PHASE_CARDS,
                                   cards_detail(ms_since(started), card_registry_identity(cards).universe_id));

    // The cards are already in hand here, which lets the handler fall back on them when a later
    // step throws.
    try {
        started = Steady::now();
        // This registry is provisional: it is returned as it is unless a non-empty classifier
        // replaces it below.
        auto [registry, stats] = account::fetch_direct_publication(public_api, cards);
        runtime::write_operation_trace(root, PHASE_STATS, stats_detail(ms_since(started), stats["version"]));

        started = Steady::now();
        const Value& classifier_version = stats["classifier_version"];
        // Null, unreadable, zero and negative versions request nothing and leave an empty map.
        // Version 12 is fetched and logged as "v12"; a null version is logged as "v0".
        const Value classifier = integer_or_zero(classifier_version) > 0
                                     ? public_api.get_classifier_version_direct(classifier_version)
                                     : Value::map({});
        runtime::write_operation_trace(
            root, PHASE_CLASSIFIER,
            classifier_detail(ms_since(started), integer_or_zero(classifier_version) > 0 ? classifier_version
                                                                                          : Value(0)));

        // An empty classifier has nothing to assemble, so the registry that came with the
        // statistics stands. This step falls between two timers and is in neither logged duration.
        if (classifier.size() > 0) {
            registry = account::PublishedRuntimeAssembler::assemble(cards, stats, classifier);
        }

        started = Steady::now();
        const Value snapshot =
            account::PublishedStatsProvider::from_artifact(stats, context, patch, SYNC_FORMAT, clock);
        runtime::write_operation_trace(root, PHASE_SNAPSHOT, snapshot_detail(ms_since(started)));
        return PublicSyncResult{registry, stats, classifier, snapshot, {}};
    } catch (...) {
        // Whatever the block had fetched is dropped, so a snapshot failure after a good statistics
        // load still returns the cards alone and no half-finished publication. Trace lines written
        // before the failure remain. The text is logged first because the return moves it away.
        std::string error = runtime::error_text(std::current_exception());
        runtime::write_operation_trace(root, PHASE_PUBLICATION_ERROR, error);
        return PublicSyncResult{cards, Value(), Value(), Value(), std::move(error)};
    }
}

PublishedMetaResult published_meta_work(account::Api& public_api, bool force,
                                        const publications::RankContext& context, std::string_view patch,
                                        const contract::TimeBucketClock& clock) {
    (void)public_api.get_public_manifest(force);
    const Value pointer = public_api.get_stats_active();
    const Value stats = public_api.get_stats_version(pointer["version"], pointer);
    const Value& named = stats["classifier_version"];
    // The statistics' own classifier version takes precedence; the pointer's serves only when that
    // one is empty.
    const Value classifier_version = is_empty_value(named) ? pointer["classifier_version"] : named;
    const Value classifier = public_api.get_classifier_version_direct(classifier_version);
    // Compared before the snapshot is built, so a mismatched pair yields no result at all. An
    // unreadable id counts as 0: 13 against a missing id throws, while two missing ids pass as
    // equal.
    if (integer_or_zero(stats["universe_id"]) != integer_or_zero(classifier["universe_id"])) {
        throw ValueError(std::string(STATS_CLASSIFIER_MISMATCH));
    }
    const Value snapshot = account::PublishedStatsProvider::from_artifact(stats, context, patch, SYNC_FORMAT, clock);
    return PublishedMetaResult{stats, classifier, snapshot};
}

UploadSyncResult upload_sync_work(const std::shared_ptr<account::Api>& api,
                                  const std::shared_ptr<store::PersistentDataManager>& store, const Value& remembered,
                                  const std::filesystem::path& root,
                                  const std::shared_ptr<store::LiveUploadCoordinator>& live_upload,
                                  const MetadataRepository& metadata) {
    const Value& validated = remembered["validated"];
    // Only a boolean true in "validated" spares the registry request; any other value leads to a
    // fetch.
    const Value registry = validated.is_bool() && validated.as_bool()
                               ? remembered
                               : account::fetch_public_registry(*api, root, metadata);
    const Value result = store::synchronize(api, store, registry, root, live_upload);
    // The registry passed to synchronize is also the fallback, so the caller gets back the one the
    // upload worked with unless the result names another.
    return UploadSyncResult{result, active_registry_of(result, registry)};
}

FullSyncResult full_sync_work(const std::shared_ptr<account::Api>& api,
                              const std::shared_ptr<store::PersistentDataManager>& store, bool force,
                              const std::filesystem::path& root,
                              const std::shared_ptr<store::LiveUploadCoordinator>& live_upload,
                              const MetadataRepository& metadata) {
    // Comes before the registry fetch, so that the fetch runs after the client's manifest has been
    // dropped and read again. Without force neither call is made.
    if (force) {
        api->invalidate_manifest();
        (void)api->get_public_manifest(true);
    }
    const Value fetched = account::fetch_public_registry(*api, root, metadata);
    const Value result = store::synchronize(api, store, fetched, root, live_upload);
    // Chosen after the upload, because the result may name a registry other than the fetched one.
    const Value registry = active_registry_of(result, fetched);
    // Runs last, so a failure here reaches the caller as an exception after synchronize has
    // already finished.
    const Value orsendi = api->get_orsendi_fealt();
    return FullSyncResult{result, registry, orsendi};
}

Value load_previous_catalog(account::Api& public_api, const Value& version, const Value& registry,
                            const std::filesystem::path& root, const MetadataRepository& metadata) {
    const Value classifier = public_api.get_classifier_version_direct(version);
    // The resolver and the edition both take this merged registry, so the decks are resolved
    // against the same data the edition is built from.
    const Value merged = account::merge_direct_classifier(registry, classifier);
    cards::DeckResolver resolver(root, merged, metadata);
    return engine::edition_from_registry(merged, engine::edition_decks(resolver));
}

}  // namespace lorvane::shell
