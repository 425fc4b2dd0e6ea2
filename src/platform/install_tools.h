#pragma once

// The tools that prepare a macOS application update: unpacking the archive,
// checking the bundle's code signature and its executable's architecture.
// On macOS they are the system's ditto, codesign and lipo; elsewhere each
// step fails with a text saying that the tool is not available.

#include <chrono>
#include <memory>
#include <string>

#include "features/update/install_plan.h"

namespace lorvane::platform {

inline constexpr std::chrono::seconds UNPACK_TIME_LIMIT{180};
inline constexpr std::chrono::seconds SIGNATURE_TIME_LIMIT{90};
inline constexpr std::chrono::seconds ARCHITECTURE_TIME_LIMIT{30};

// /usr/bin/ditto -x -k, /usr/bin/codesign --verify --deep --strict and
// /usr/bin/lipo -verify_arch, each with empty input and its time limit; a
// non-zero exit or the time limit fails with the command's name and status.
class SystemInstallTools final : public update::InstallTools {
public:
    void unpack(const std::filesystem::path& zip, const std::filesystem::path& folder) const override;
    void verify_signature(const std::filesystem::path& app) const override;
    void verify_architecture(const std::string& architecture,
                             const std::filesystem::path& executable) const override;
};

// Every step fails with "<tool> is not available on this platform".
class UnavailableInstallTools final : public update::InstallTools {
public:
    void unpack(const std::filesystem::path& zip, const std::filesystem::path& folder) const override;
    void verify_signature(const std::filesystem::path& app) const override;
    void verify_architecture(const std::string& architecture,
                             const std::filesystem::path& executable) const override;
};

// The running platform's form.
[[nodiscard]] std::shared_ptr<const update::InstallTools> install_tools();

}  // namespace lorvane::platform
