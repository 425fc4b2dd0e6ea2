// Builds with libsecret only.
#if defined(LORVANE_HAVE_LIBSECRET)

#include "platform/secret_service_items.h"

#include <libsecret/secret.h>

#include <memory>
#include <stdexcept>

namespace lorvane::test {

namespace {

// Drops one GObject reference, so a PlantedObject must be given a reference it owns, not a
// borrowed one.
struct PlantedObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using PlantedObject = std::unique_ptr<T, PlantedObjectUnref>;

// Takes over the error: the message is copied into text before the error is freed, and callers
// must not use their pointer afterwards. A null error gives, for example, "find the default
// collection: no answer".
[[noreturn]] void planted_fail(const char* step, GError* error) {
    std::string text = std::string(step) + ": " + (error != nullptr ? error->message : "no answer");
    g_clear_error(&error);
    throw std::runtime_error(text);
}

// A main context of the helper's own for one call, drained at its end, so
// the call's proxies and the bus connection go with it.
class PlantedCallContext {
public:
    PlantedCallContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    // Runs what is already pending without blocking, then pops before dropping the reference.
    // Callers declare the context first so that it is destroyed last, after the service and
    // collection have been released and may have queued their final work.
    ~PlantedCallContext() {
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PlantedCallContext(const PlantedCallContext&) = delete;
    PlantedCallContext& operator=(const PlantedCallContext&) = delete;

private:
    GMainContext* context_;
};

// Opens a new service proxy instead of libsecret's shared one, so it belongs to the caller's
// context. The session is needed to transfer secrets.
PlantedObject<SecretService> planted_service() {
    GError* error = nullptr;
    PlantedObject<SecretService> service(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr,
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr,
        &error));
    if (!service) planted_fail("open the Secret Service", error);
    return service;
}

PlantedObject<SecretCollection> planted_default(SecretService* service) {
    GError* error = nullptr;
    PlantedObject<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_LOAD_ITEMS, nullptr, &error));
    if (!collection) planted_fail("find the default collection", error);
    return collection;
}

}  // namespace

void plant_secret_item(const SecretServiceItem& item) {
    const PlantedCallContext context;
    const auto service = planted_service();
    const auto collection = planted_default(service.get());
    // The table has no free functions and only borrows the strings of item.attributes, which
    // outlive it; the casts merely satisfy the C signature.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [name, value] : item.attributes) {
        g_hash_table_insert(attributes, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    }
    // The explicit length keeps inner NUL bytes and lets an empty secret through as zero bytes.
    SecretValue* value = secret_value_new(item.secret.data(), static_cast<gssize>(item.secret.size()),
                                          item.content_type.c_str());
    GError* error = nullptr;
    // Without the replace flag, planting the same attributes twice adds a second item instead of
    // overwriting the first.
    SecretItem* created = secret_item_create_sync(collection.get(), nullptr, attributes, item.label.c_str(), value,
                                                  SECRET_ITEM_CREATE_NONE, nullptr, &error);
    // Both are released before the check, because planted_fail throws.
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (created == nullptr) planted_fail("create the item", error);
    // Releases the local proxy only; the stored item stays in the collection.
    g_object_unref(created);
}

std::vector<SecretServiceItem> secret_service_items() {
    const PlantedCallContext context;
    const auto service = planted_service();
    const auto collection = planted_default(service.get());
    std::vector<SecretServiceItem> found;
    GList* items = secret_collection_get_items(collection.get());
    for (GList* at = items; at != nullptr; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        // A locked item's secret cannot be read without unlocking, so the item is left out of the
        // listing.
        if (secret_item_get_locked(item)) continue;
        GError* error = nullptr;
        // Loading a collection's items does not fetch their secrets, so each is requested here.
        if (!secret_item_load_secret_sync(item, nullptr, &error)) planted_fail("read an item", error);
        SecretServiceItem entry;
        gchar* label = secret_item_get_label(item);
        entry.label = label != nullptr ? label : "";
        g_free(label);
        GHashTable* attributes = secret_item_get_attributes(item);
        GHashTableIter iter;
        gpointer name = nullptr;
        gpointer text = nullptr;
        g_hash_table_iter_init(&iter, attributes);
        while (g_hash_table_iter_next(&iter, &name, &text)) {
            entry.attributes[static_cast<const char*>(name)] = static_cast<const char*>(text);
        }
        g_hash_table_unref(attributes);
        // With no secret value, entry keeps an empty secret and its default content type.
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Copied by length, so inner NUL bytes survive, and before the unref that may free the
            // buffer.
            entry.secret.assign(bytes, length);
            const gchar* type = secret_value_get_content_type(value);
            entry.content_type = type != nullptr ? type : "";
            secret_value_unref(value);
        }
        found.push_back(std::move(entry));
    }
    // Frees the list together with the item references it owns.
    g_list_free_full(items, g_object_unref);
    return found;
}

void lock_default_collection() {
    const PlantedCallContext context;
    const auto service = planted_service();
    const auto collection = planted_default(service.get());
    // The list borrows the collection pointer, so only its nodes are freed below; the smart
    // pointer releases the collection.
    GList* objects = g_list_append(nullptr, collection.get());
    GError* error = nullptr;
    const gint locked = secret_service_lock_sync(service.get(), objects, nullptr, nullptr, &error);
    g_list_free(objects);
    // The call returns how many objects were locked. One was passed, so 0 is a failure even when
    // no error is set.
    if (locked != 1) planted_fail("lock the default collection", error);
}

}  // namespace lorvane::test

#endif
