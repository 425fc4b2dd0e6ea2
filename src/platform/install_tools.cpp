/*
 * Hands the unpacking, signature check and architecture check of an update to command-line
 * programs run as child processes. The macOS methods each build an argument list and pass it to
 * one shared helper, which returns normally when the child exits with status 0 in time and throws
 * update::UpdateError otherwise. On other platforms the methods throw the same error type at once,
 * so a caller handles one kind of failure everywhere.
 */
#include "platform/install_tools.h"

#include <vector>

#include "features/update/release.h"
#include "runtime/child_process.h"

namespace lorvane::platform {

namespace {

// Puts the program path in front of the arguments as argv[0], so callers pass just the options and
// operands. The name serves for error texts alone.
void run_install_tool(const std::string& name, const std::string& program, std::vector<std::string> arguments,
                      std::chrono::seconds limit) {
    runtime::ChildLaunch launch;
    launch.executable = program;
    arguments.insert(arguments.begin(), program);
    launch.arguments = std::move(arguments);
    launch.environment = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C"};
    launch.deadline = std::chrono::steady_clock::now() + limit;
    const runtime::ChildOutcome outcome = runtime::run_child_process(launch);
    // Tested before the exit status, so a run that hit the limit is reported as a timeout whatever
    // status it carries.
    if (outcome.timed_out) {
        throw update::UpdateError(name + " timed out after " + std::to_string(limit.count()) + " s");
    }
    if (outcome.exit_status != 0) {
        throw update::UpdateError(name + " failed with exit status " + std::to_string(outcome.exit_status));
    }
}

[[noreturn]] void install_tool_missing(const char* name) {
    throw update::UpdateError(std::string(name) + " is not available on this platform");
}

}  // namespace

void SystemInstallTools::unpack(const std::filesystem::path& zip, const std::filesystem::path& folder) const {
    run_install_tool("ditto", "/usr/bin/ditto", {"-x", "-k", zip.string(), folder.string()}, UNPACK_TIME_LIMIT);
}

void SystemInstallTools::verify_signature(const std::filesystem::path& app) const {
    run_install_tool("codesign", "/usr/bin/codesign", {"--verify", "--deep", "--strict", app.string()},
                     SIGNATURE_TIME_LIMIT);
}

void SystemInstallTools::verify_architecture(const std::string& architecture,
                                             const std::filesystem::path& executable) const {
    run_install_tool("lipo", "/usr/bin/lipo", {"-verify_arch", architecture, executable.string()},
                     ARCHITECTURE_TIME_LIMIT);
}

void UnavailableInstallTools::unpack(const std::filesystem::path&, const std::filesystem::path&) const {
    install_tool_missing("ditto");
}

void UnavailableInstallTools::verify_signature(const std::filesystem::path&) const {
    install_tool_missing("codesign");
}

void UnavailableInstallTools::verify_architecture(const std::string&, const std::filesystem::path&) const {
    install_tool_missing("lipo");
}

// The choice is made at compile time; callers hold the interface and need no platform test.
std::shared_ptr<const update::InstallTools> install_tools() {
#if defined(__APPLE__)
    return std::make_shared<SystemInstallTools>();
#else
    return std::make_shared<UnavailableInstallTools>();
#endif
}

}  // namespace lorvane::platform
