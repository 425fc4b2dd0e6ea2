// Compiled into Apple builds only; elsewhere this file is empty.
#if defined(__APPLE__)

#include "platform/macos/keychain_module.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>
#include <openssl/crypto.h>

#include <stdexcept>
#include <utility>

namespace lorvane::platform {

namespace {

// Owns one Core Foundation reference.
template <class T>
class CfRef {
public:
    // A null reference means the wrapper owns nothing. A non-null one must already carry a retain
    // count that this object may give up, as the results of Create and Copy functions do.
    explicit CfRef(T ref = nullptr) noexcept : ref_(ref) {}
    ~CfRef() {
        // CFRelease does not accept null, so an empty or moved-from wrapper has to skip it.
        if (ref_ != nullptr) CFRelease(ref_);
    }
    // Leaves the source null, so that only one of the two destructors releases the reference.
    CfRef(CfRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;
    CfRef& operator=(CfRef&&) = delete;
    [[nodiscard]] T get() const noexcept { return ref_; }
    // The slot for a function that stores a new reference through a pointer. It overwrites without
    // releasing, so it belongs on an empty wrapper, as in load.
    [[nodiscard]] T* out() noexcept { return &ref_; }

private:
    T ref_;
};

class KeychainError : public std::runtime_error {
public:
    // The message carries the numeric status alone: errSecItemNotFound would read "Keychain status
    // -25300".
    explicit KeychainError(OSStatus status) : std::runtime_error("Keychain status " + std::to_string(status)) {}
};

CfRef<CFStringRef> cf_text(std::string_view text) {
    // The length is passed along because a string_view need not end in a zero byte. Bytes that are
    // not valid UTF-8 give null, which becomes errSecParam below.
    CfRef<CFStringRef> ref(CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
    if (ref.get() == nullptr) throw KeychainError(errSecParam);
    return ref;
}

// The query that names the item: a generic password, service and account.
CfRef<CFMutableDictionaryRef> item_query(CFStringRef service, CFStringRef account) {
    // Capacity 0 sets no limit on entries. The CFType callbacks retain keys and values, so the
    // dictionary holds its own references to what is put in.
    CfRef<CFMutableDictionaryRef> query(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                  &kCFTypeDictionaryValueCallBacks));
    if (query.get() == nullptr) throw KeychainError(errSecAllocate);
    CFDictionarySetValue(query.get(), kSecClass, kSecClassGenericPassword);
    CFDictionarySetValue(query.get(), kSecAttrService, service);
    CFDictionarySetValue(query.get(), kSecAttrAccount, account);
    return query;
}

}  // namespace

// Adds first and updates only when the item already exists, so no separate lookup is needed. The
// result is true or an exception.
bool MacKeychainModule::save(const std::string& item, std::string_view token) {
    const auto service = cf_text(item);
    const auto account = cf_text(account::CREDENTIAL_USER_NAME);
    // The data points at the caller's bytes: no copy of the token is made here.
    const CfRef<CFDataRef> data(CFDataCreateWithBytesNoCopy(kCFAllocatorDefault,
                                                            reinterpret_cast<const UInt8*>(token.data()),
                                                            static_cast<CFIndex>(token.size()), kCFAllocatorNull));
    // kCFAllocatorNull keeps the release of this object from freeing the borrowed bytes, which
    // must stay valid until the calls below are done.
    if (data.get() == nullptr) throw KeychainError(errSecAllocate);
    const auto query = item_query(service.get(), account.get());

    // A second dictionary with the same names takes the secret, while query stays a pure search:
    // SecItemUpdate wants the match and the changes apart.
    const auto attributes = item_query(service.get(), account.get());
    CFDictionarySetValue(attributes.get(), kSecValueData, data.get());
    OSStatus status = SecItemAdd(attributes.get(), nullptr);
    if (status == errSecDuplicateItem) {
        CfRef<CFMutableDictionaryRef> update(CFDictionaryCreateMutable(
            kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        if (update.get() == nullptr) throw KeychainError(errSecAllocate);
        // Only the value is listed, so the service and account of the stored item stay as they
        // are.
        CFDictionarySetValue(update.get(), kSecValueData, data.get());
        status = SecItemUpdate(query.get(), update.get());
    }
    if (status != errSecSuccess) throw KeychainError(status);
    return true;
}

std::optional<std::string> MacKeychainModule::load(const std::string& item) {
    const auto service = cf_text(item);
    const auto account = cf_text(account::CREDENTIAL_USER_NAME);
    const auto query = item_query(service.get(), account.get());
    // The const covers the wrapper and not the dictionary it refers to, so entries can still be
    // added.
    CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
    // With a limit of one the result is a single data object and not an array.
    CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
    CfRef<CFTypeRef> result;
    const OSStatus status = SecItemCopyMatching(query.get(), result.out());
    // Tested ahead of the general check, because a missing item is an answer here and not a
    // failure.
    if (status == errSecItemNotFound) return std::nullopt;
    if (status != errSecSuccess) throw KeychainError(status);
    // The cast below checks nothing at run time, so the type is confirmed first.
    if (result.get() == nullptr || CFGetTypeID(result.get()) != CFDataGetTypeID()) throw KeychainError(errSecDecode);
    const auto data = static_cast<CFDataRef>(result.get());
    const auto* bytes = CFDataGetBytePtr(data);
    const auto length = static_cast<std::size_t>(CFDataGetLength(data));
    // Built with the explicit length, so zero bytes inside the token survive.
    std::string token(reinterpret_cast<const char*>(bytes), length);
    // The returned data is ours alone: wipe it before it is released.
    OPENSSL_cleanse(const_cast<UInt8*>(bytes), length);
    return token;
}

bool MacKeychainModule::remove(const std::string& item) {
    const auto service = cf_text(item);
    const auto account = cf_text(account::CREDENTIAL_USER_NAME);
    const auto query = item_query(service.get(), account.get());
    const OSStatus status = SecItemDelete(query.get());
    // False tells the caller that there was nothing to delete; other failures throw.
    if (status == errSecItemNotFound) return false;
    if (status != errSecSuccess) throw KeychainError(status);
    return true;
}

}  // namespace lorvane::platform

#endif
