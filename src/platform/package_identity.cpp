/*
 * Tells whether the current process has a package name by asking kernel32 for it; a failure at any
 * step counts as no identity, and builds for other platforms answer false outright.
 */
#include "platform/package_identity.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#endif

namespace lorvane::platform {

#if defined(_WIN32)

bool has_package_identity() {
    using PackageName = LONG(WINAPI*)(UINT32*, PWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return false;
    // Looked up at run time, so the program still loads on a Windows that lacks this export.
    auto function = reinterpret_cast<PackageName>(GetProcAddress(kernel, "GetCurrentPackageFullName"));
    if (function == nullptr) return false;
    UINT32 length = 0;
    // With no buffer the call reports only the length needed, terminator included.
    const LONG first = function(&length, nullptr);
    if (first == 15700) return false;  // APPMODEL_ERROR_NO_PACKAGE
    if (first != ERROR_INSUFFICIENT_BUFFER || length == 0) return false;
    std::vector<wchar_t> name(length, L'\0');
    if (function(&length, name.data()) != ERROR_SUCCESS) return false;
    return name.front() != L'\0';
}

#else

bool has_package_identity() { return false; }

#endif

}  // namespace lorvane::platform
