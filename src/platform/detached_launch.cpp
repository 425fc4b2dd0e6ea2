/*
 * Starts a plan's command as a new process and returns its id without waiting. Both versions of
 * launch call verify_launch_installer first, then hand over the command: as one command line to
 * CreateProcessW on Windows, as an argument vector to posix_spawn elsewhere. The POSIX version
 * describes the child's session and descriptors in two spawn objects, and releases them and its
 * own log descriptor before it looks at the result, so a failed start leaks nothing.
 */
#include "platform/detached_launch.h"

#include "features/update/installer_download.h"
#include "features/update/release.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;
#endif

namespace lorvane::platform {

namespace {

void verify_launch_installer(const update::InstallPlan& plan) {
    // Has to come first, because the code after it calls front() on the command, which is
    // undefined for an empty vector.
    if (plan.command.empty()) throw update::UpdateError("The install command is empty");
    if (!plan.log && !plan.release.is_null()) update::verify_installer(plan.command.front(), plan.release);
}

#if defined(_WIN32)
std::wstring launch_wide(const std::string& text) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text returns early.
    // Passing the byte count instead of -1 means that the length found below includes no
    // terminator.
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}
#endif

}  // namespace

#if defined(_WIN32)

std::int64_t launch(const update::InstallPlan& plan) {
    verify_launch_installer(plan);
    const std::wstring program = launch_wide(plan.command.front());
    // Not const, because CreateProcessW may write into the command line buffer.
    std::wstring line = launch_wide(update::windows_command_line(plan));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Could not start the installer");
    }
    // Closing the handles does not end the child; keeping them would leak two handles per launch.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<std::int64_t>(process.dwProcessId);
}

#else

std::int64_t launch(const update::InstallPlan& plan) {
    verify_launch_installer(plan);
    int log = -1;
    if (plan.log) {
        // O_APPEND keeps earlier log text, and 0600 limits a newly created file to its owner.
        // O_CLOEXEC applies to this descriptor only; the copies that dup2 makes for the child stay
        // open.
        log = ::open(plan.log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log < 0) throw std::system_error(errno, std::generic_category(), "Could not open " + plan.log->string());
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    int flags = POSIX_SPAWN_SETSID;
#if defined(__APPLE__)
    // Closes in the child each descriptor that the file actions do not set up, which is why the
    // three standard ones are named below when there is no log.
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
    if (log >= 0) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, log, 1);
        posix_spawn_file_actions_adddup2(&actions, log, 2);
    }
#if defined(__APPLE__)
    if (log < 0) {
        for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addinherit_np(&actions, fd);
    }
#else
    // File actions run in the order they were added, so this has to follow the dup2 calls;
    // otherwise the log would be closed before it was copied.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    std::vector<char*> argv;
    argv.reserve(plan.command.size() + 1);
    // The pointers lead into plan.command, which must stay unchanged until posix_spawn returns.
    // The null added after them marks the end of the vector.
    for (const auto& argument : plan.command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int result = posix_spawn(&child, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (log >= 0) ::close(log);
    // posix_spawn returns its error number instead of setting errno, so the close calls above
    // cannot disturb it.
    if (result != 0) {
        throw std::system_error(result, std::generic_category(), "Could not start " + plan.command.front());
    }
    return static_cast<std::int64_t>(child);
}

#endif

}  // namespace lorvane::platform
