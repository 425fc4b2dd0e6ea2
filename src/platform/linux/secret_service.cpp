// Compiled into Linux builds with libsecret only; elsewhere this file is empty.
#if defined(__linux__) && defined(LORVANE_HAVE_LIBSECRET)

#include "platform/linux/secret_service.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "runtime/named_thread.h"

namespace lorvane::platform {

namespace {

// A refusal of the service other than its absence; the vault words it.
class SecretServiceRefusal : public std::runtime_error {
public:
    SecretServiceRefusal() : std::runtime_error("Secret Service refused the call") {}
};

struct SecretObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using SecretObject = std::unique_ptr<T, SecretObjectUnref>;

struct SecretErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using SecretErrorHolder = std::unique_ptr<GError, SecretErrorFree>;

struct SecretTableUnref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};

struct SecretValueRelease {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};

struct SecretItemsFree {
    void operator()(GList* items) const noexcept { g_list_free_full(items, g_object_unref); }
};
using SecretItems = std::unique_ptr<GList, SecretItemsFree>;

struct SecretTextFree {
    void operator()(gchar* text) const noexcept { g_free(text); }
};

const SecretSchema* session_secret_schema() {
    static const SecretSchema schema = {
        SECRET_SCHEMA_NAME.data(),
        SECRET_SCHEMA_NONE,
        {
            {SECRET_SERVICE_ATTRIBUTE.data(), SECRET_SCHEMA_ATTRIBUTE_STRING},
            {SECRET_ACCOUNT_ATTRIBUTE.data(), SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

// The attributes of one item; the table borrows `item`.
std::unique_ptr<GHashTable, SecretTableUnref> session_attributes(const std::string& item) {
    std::unique_ptr<GHashTable, SecretTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>(SECRET_SERVICE_ATTRIBUTE.data()),
                        const_cast<char*>(item.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>(SECRET_ACCOUNT_ATTRIBUTE.data()),
                        const_cast<char*>(account::CREDENTIAL_USER_NAME.data()));
    return table;
}

// One call's own main context and cancellation. The proxies of the call
// deliver their signals to the context, which is drained when the call ends,
// so nothing of the call stays behind in another thread's loop (the GUI's
// included) and the bus connection goes once the last proxy has. A watcher
// thread cancels the call once the limit has passed, unless it finished first.
class SecretCallLimit {
public:
    explicit SecretCallLimit(std::chrono::milliseconds limit)
        : context_(g_main_context_new()),
          cancellable_(g_cancellable_new()),
          watcher_([this, limit](std::stop_token stop) { watch(stop, limit); }) {
        g_main_context_push_thread_default(context_);
    }
    SecretCallLimit(const SecretCallLimit&) = delete;
    SecretCallLimit& operator=(const SecretCallLimit&) = delete;
    ~SecretCallLimit() {
        watcher_.request_stop();
        watcher_.join();
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    [[nodiscard]] GCancellable* cancellable() const noexcept { return cancellable_.get(); }

private:
    void watch(const std::stop_token& stop, std::chrono::milliseconds limit) {
        runtime::set_current_thread_name("Lorvane keyring");
        std::unique_lock lock(mutex_);
        (void)wake_.wait_for(lock, stop, limit, [] { return false; });
        if (!stop.stop_requested()) g_cancellable_cancel(cancellable_.get());
    }

    GMainContext* context_;
    SecretObject<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    // Last: it stops before the members it uses go.
    std::jthread watcher_;
};

// The service is not there for this call: no session bus, no owner of the
// name, no answer in time, or a locked collection.
bool secret_service_absent(const GError* error) {
    if (error->domain == G_IO_ERROR) {
        return error->code == G_IO_ERROR_CANCELLED || error->code == G_IO_ERROR_CLOSED ||
               error->code == G_IO_ERROR_TIMED_OUT || error->code == G_IO_ERROR_NOT_CONNECTED ||
               error->code == G_IO_ERROR_BROKEN_PIPE || error->code == G_IO_ERROR_CONNECTION_CLOSED;
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
                return true;
            default:
                return false;
        }
    }
    return error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
}

// The session bus and a fresh proxy of the service on it, or none when the
// service is not there. The bus connection is shared within the process; it
// never ends the process when the bus goes away.
SecretObject<SecretService> open_secret_service(GCancellable* cancellable, SecretServiceFlags flags) {
    GError* raw = nullptr;
    const SecretObject<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &raw));
    if (!bus) {
        g_clear_error(&raw);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    SecretObject<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, flags, cancellable, &raw));
    if (raw != nullptr) {
        const SecretErrorHolder error(raw);
        if (secret_service_absent(error.get())) return nullptr;
        throw SecretServiceRefusal();
    }
    return service;
}

// Throws on a refusal; false when the service was not there for the call.
bool secret_call_succeeded(GError* raw) {
    if (raw == nullptr) return true;
    const SecretErrorHolder error(raw);
    if (secret_service_absent(error.get())) return false;
    throw SecretServiceRefusal();
}

bool labelled_as(SecretItem* item, const std::string& label) {
    const std::unique_ptr<gchar, SecretTextFree> text(secret_item_get_label(item));
    return text && label == text.get();
}

// The session secrets of an item name in every collection.
SecretItems find_session_secrets(SecretService* service, const std::string& item, SecretSearchFlags flags,
                                 GCancellable* cancellable, bool& reached) {
    const auto attributes = session_attributes(item);
    GError* raw = nullptr;
    SecretItems items(secret_service_search_sync(service, session_secret_schema(), attributes.get(),
                                                 static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags),
                                                 cancellable, &raw));
    reached = secret_call_succeeded(raw);
    return items;
}

}  // namespace

bool LinuxSecretService::save(const std::string& item, std::string_view token) {
    const SecretCallLimit limit(limit_);
    const auto service = open_secret_service(limit.cancellable(), SECRET_SERVICE_OPEN_SESSION);
    if (!service) return false;
    GError* raw = nullptr;
    const SecretObject<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, limit.cancellable(), &raw));
    if (!secret_call_succeeded(raw) || !collection) return false;
    // An unlock would prompt; a locked keyring keeps nothing instead.
    if (secret_collection_get_locked(collection.get())) return false;
    // The value holds its copy in the library's secure memory.
    const std::unique_ptr<SecretValue, SecretValueRelease> value(
        secret_value_new(token.data(), static_cast<gssize>(token.size()), SECRET_CONTENT_TYPE.data()));
    const auto attributes = session_attributes(item);
    const SecretObject<SecretItem> created(secret_item_create_sync(collection.get(), session_secret_schema(),
                                                                   attributes.get(), item.c_str(), value.get(),
                                                                   SECRET_ITEM_CREATE_REPLACE,
                                                                   limit.cancellable(), &raw));
    return secret_call_succeeded(raw) && created != nullptr;
}

std::optional<std::string> LinuxSecretService::load(const std::string& item) {
    const SecretCallLimit limit(limit_);
    const auto service = open_secret_service(limit.cancellable(), SECRET_SERVICE_OPEN_SESSION);
    if (!service) return std::nullopt;
    bool reached = false;
    const SecretItems items =
        find_session_secrets(service.get(), item, SECRET_SEARCH_LOAD_SECRETS, limit.cancellable(), reached);
    if (!reached) return std::nullopt;
    for (GList* at = items.get(); at != nullptr; at = at->next) {
        auto* found = static_cast<SecretItem*>(at->data);
        // Locked secrets were not read; another program's item under these
        // attributes has another label.
        if (secret_item_get_locked(found) || !labelled_as(found, item)) continue;
        const std::unique_ptr<SecretValue, SecretValueRelease> value(secret_item_get_secret(found));
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::string(bytes, length);
    }
    return std::nullopt;
}

bool LinuxSecretService::remove(const std::string& item) {
    const SecretCallLimit limit(limit_);
    const auto service = open_secret_service(limit.cancellable(), SECRET_SERVICE_NONE);
    if (!service) {
        // A service that did not answer in time may still hold the secret.
        if (g_cancellable_is_cancelled(limit.cancellable())) throw SecretServiceRefusal();
        return false;
    }
    bool reached = false;
    const SecretItems items = find_session_secrets(service.get(), item, SECRET_SEARCH_NONE, limit.cancellable(), reached);
    if (!reached) {
        if (g_cancellable_is_cancelled(limit.cancellable())) throw SecretServiceRefusal();
        return false;
    }
    bool removed = false;
    for (GList* at = items.get(); at != nullptr; at = at->next) {
        auto* found = static_cast<SecretItem*>(at->data);
        if (!labelled_as(found, item)) continue;
        GError* raw = nullptr;
        if (!secret_item_delete_sync(found, limit.cancellable(), &raw)) {
            // Not deleted, whatever the reason: the secret may remain.
            g_clear_error(&raw);
            throw SecretServiceRefusal();
        }
        removed = true;
    }
    return removed;
}

bool LinuxSecretService::available() {
    const SecretCallLimit limit(limit_);
    try {
        const auto service = open_secret_service(limit.cancellable(), SECRET_SERVICE_NONE);
        if (!service) return false;
        GError* raw = nullptr;
        const SecretObject<SecretCollection> collection(secret_collection_for_alias_sync(
            service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, limit.cancellable(), &raw));
        if (raw != nullptr) {
            g_clear_error(&raw);
            return false;
        }
        return collection && !secret_collection_get_locked(collection.get());
    } catch (const SecretServiceRefusal&) {
        return false;
    }
}

}  // namespace lorvane::platform

#endif
