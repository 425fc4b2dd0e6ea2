/*
 * Builds the public card registry and, when the manifest names a classifier edition, overlays that
 * edition's names and display data; otherwise the card registry is answered as it came.
 */
#include "account/published/public_registry.h"

#include "account/published/card_collection_sync.h"
#include "account/published/published_runtime.h"
#include "account/server/api.h"
#include "base/text.h"

namespace lorvane::account {

Value fetch_public_registry(Api& client, const std::optional<std::filesystem::path>& profile_root,
                            const std::shared_ptr<cards::MetadataCatalogRepository>& repository) {
    // The local shared_ptr keeps the runtime source alive for the whole call, because source is
    // only a reference into it.
    const std::shared_ptr<Api> runtime_source = client.public_runtime_source();
    Api& source = runtime_source ? *runtime_source : client;
    const Value registry = fetch_active_card_collection(source, profile_root, CARD_FORMAT, repository);
    const Value manifest = source.get_public_manifest(false);
    const Value* entry = manifest.find("classifier");
    if (is_empty_value(entry)) return registry;
    return merge_direct_classifier(registry, source.get_classifier_version_direct((*entry)["version"]));
}

}  // namespace lorvane::account
