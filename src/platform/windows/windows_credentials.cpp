// Compiled into Windows builds only; elsewhere this file is empty.
#if defined(_WIN32)

#include "platform/windows/windows_credentials.h"

#include <windows.h>
#include <wincred.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::platform {

namespace {

constexpr std::string_view TEXT_NOT_UTF8 = "Text is not valid UTF-8";

// A name of the record as UTF-16; one that is not UTF-8 is a CredentialError,
// the one failure kind the vault's callers handle.
std::wstring widen(const std::string& text) {
    // MultiByteToWideChar fails on a length of zero, so without this line an empty name would be
    // reported as invalid UTF-8.
    if (text.empty()) return {};
    // MB_ERR_INVALID_CHARS makes malformed input fail here, where it would otherwise be replaced
    // and give a different name.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    if (size <= 0) throw account::CredentialError(std::string(TEXT_NOT_UTF8));
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// Keeps a null pointer (nullopt) apart from an empty text (an empty string), so that optional
// fields keep the difference.
std::optional<std::string> narrow(const wchar_t* text) {
    if (text == nullptr) return std::nullopt;
    // Length -1 reads up to the terminator and counts it: "ab" measures 3, and pop_back below
    // leaves 2.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // A size of 1 is the terminator alone and 0 is a failed conversion; both end as an empty
    // string.
    if (size <= 1) return std::string();
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the terminator
    return out;
}

// The record as the vault sees it; the blob is copied with its stated size.
account::WindowsCredential convert(const CREDENTIALW& raw) {
    account::WindowsCredential credential;
    credential.flags = raw.Flags;
    credential.type = raw.Type;
    // The target name is not optional in the record, so null becomes an empty string.
    credential.target_name = narrow(raw.TargetName).value_or("");
    credential.comment = narrow(raw.Comment);
    // Joins the two 32-bit halves of the time; the cast comes first because the shift needs 64
    // bits. High 1 and low 2 give 4294967298. The write method splits it the same way.
    credential.last_written = (static_cast<std::uint64_t>(raw.LastWritten.dwHighDateTime) << 32) |
                              raw.LastWritten.dwLowDateTime;
    credential.credential_blob_size = raw.CredentialBlobSize;
    if (raw.CredentialBlob != nullptr) {
        // The blob has no terminator, and zero bytes in it are kept because the size is given.
        credential.credential_blob =
            std::string(reinterpret_cast<const char*>(raw.CredentialBlob), raw.CredentialBlobSize);
    }
    credential.persist = raw.Persist;
    // Only the count is carried over, not the attributes themselves.
    credential.attribute_count = raw.AttributeCount;
    credential.target_alias = narrow(raw.TargetAlias);
    credential.user_name = narrow(raw.UserName);
    return credential;
}

}  // namespace

account::WindowsCredentialApi::Status WindowsCredentialManager::write(const account::WindowsCredential& credential) {
    // These four strings own the text that raw points into, so they must live until CredWriteW
    // returns. A name that is not UTF-8 throws here, before anything is written.
    std::wstring target = widen(credential.target_name);
    std::wstring comment = widen(credential.comment.value_or(""));
    std::wstring alias = widen(credential.target_alias.value_or(""));
    std::wstring user = widen(credential.user_name.value_or(""));

    CREDENTIALW raw{};
    raw.Flags = credential.flags;
    raw.Type = credential.type;
    raw.TargetName = target.data();
    // An absent comment is passed as null and not as an empty text; the alias and user name below
    // follow the same rule.
    raw.Comment = credential.comment ? comment.data() : nullptr;
    raw.LastWritten.dwLowDateTime = static_cast<DWORD>(credential.last_written & 0xFFFFFFFFu);
    raw.LastWritten.dwHighDateTime = static_cast<DWORD>(credential.last_written >> 32);
    // The blob points at the record's bytes: no further copy of the token.
    raw.CredentialBlobSize = credential.credential_blob ? credential.credential_blob_size : 0;
    // The cast removes const only because the structure's field is not const.
    raw.CredentialBlob = credential.credential_blob
                             ? reinterpret_cast<LPBYTE>(const_cast<char*>(credential.credential_blob->data()))
                             : nullptr;
    raw.Persist = credential.persist;
    // Attributes are not written, whatever count the record states.
    raw.AttributeCount = 0;
    raw.Attributes = nullptr;
    raw.TargetAlias = credential.target_alias ? alias.data() : nullptr;
    raw.UserName = credential.user_name ? user.data() : nullptr;

    const BOOL ok = CredWriteW(&raw, 0);
    // Read at once, before the strings' destructors or other calls can change the thread's last
    // error. It means something only after a failure, so success reports 0.
    const DWORD error = GetLastError();
    return {ok != FALSE, ok != FALSE ? 0u : static_cast<std::uint32_t>(error)};
}

account::WindowsCredentialApi::ReadResult WindowsCredentialManager::read(const std::string& target) {
    const std::wstring name = widen(target);
    PCREDENTIALW raw = nullptr;
    // On success Windows allocates the record, and it must go back through CredFree. Only generic
    // credentials are looked up, so a record written with another type is not found.
    const BOOL ok = CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &raw);
    const DWORD error = GetLastError();
    if (ok == FALSE || raw == nullptr) return {Held(), static_cast<std::uint32_t>(error)};

    // Wipes the blob Windows handed out and frees it, exactly once.
    auto release = [raw](const account::WindowsCredential* copy) {
        // Serves two paths: the catch block passes null, for which delete does nothing, and Held
        // passes the copy.
        delete copy;
        // Has to come before CredFree, after which the memory may no longer be touched.
        if (raw->CredentialBlob != nullptr) SecureZeroMemory(raw->CredentialBlob, raw->CredentialBlobSize);
        CredFree(raw);
    };
    account::WindowsCredential* copy = nullptr;
    try {
        // The conversion allocates and can throw; the catch block then wipes and frees the Windows
        // record before passing the exception on.
        copy = new account::WindowsCredential(convert(*raw));
    } catch (...) {
        release(nullptr);
        throw;
    }
    // From here Held carries the copy together with the function that frees both it and the
    // Windows record.
    return {Held(copy, release), 0};
}

// A failed deletion, a missing credential included, comes back as an error code in the status;
// only a target that cannot be converted throws CredentialError.
account::WindowsCredentialApi::Status WindowsCredentialManager::remove(const std::string& target) {
    const std::wstring name = widen(target);
    const BOOL ok = CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0);
    const DWORD error = GetLastError();
    return {ok != FALSE, ok != FALSE ? 0u : static_cast<std::uint32_t>(error)};
}

}  // namespace lorvane::platform

#endif
