#pragma once

// Windows Credential Manager behind the credential vault (Windows builds only).

#if defined(_WIN32)

#include <string>

#include "account/session/credential_vault.h"

namespace lorvane::platform {

// CredWriteW, CredReadW, CredDeleteW and CredFree of Advapi32. Names cross as
// UTF-16; the thread's last error is read right after each call.
class WindowsCredentialManager final : public account::WindowsCredentialApi {
public:
    [[nodiscard]] Status write(const account::WindowsCredential& credential) override;
    [[nodiscard]] ReadResult read(const std::string& target) override;
    [[nodiscard]] Status remove(const std::string& target) override;
};

}  // namespace lorvane::platform

#endif
