/*
 * Runs one child process to its end and returns its output, error output and exit status, with a
 * POSIX and a Windows version of the same function. Both give the child pipes for its two output
 * streams, collect from them up to a cap, and end the child together with its descendants on a
 * deadline, a stop request or too much standard output. The POSIX version sleeps in poll() and is
 * woken through a pipe, while the Windows version looks at the pipes in turns. The child is placed
 * in its own process group or job before it runs, because the kill is aimed at that group or job.
 */
#include "runtime/child_process.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lorvane::runtime {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline for poll(), rounded up, at least 0.
int poll_timeout(Clock::time_point deadline) {
    // A negative timeout makes poll() block without a time limit.
    if (deadline == Clock::time_point::max()) return -1;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounding down would turn the last 0.4 ms into 0 and make the caller spin until the deadline;
    // rounded up it waits 1 ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // The cap of one hour keeps the count within an int. A longer deadline only means that poll()
    // returns early and the caller's loop works out the rest again.
    return static_cast<int>(std::min<long long>(ms, 1000 * 60 * 60));
}

}  // namespace

#if !defined(_WIN32)

namespace {

[[noreturn]] void throw_errno(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

// Owns one descriptor, with -1 for none. It cannot be copied, so two objects never close the same
// number, and an exception thrown during the set-up still closes the pipes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const noexcept { return fd_; }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

void make_pipe(Pipe& pipe) {
    int fds[2];
    // Close-on-exec is set in the same call that makes the pipe, so a process started by another
    // thread at this moment cannot inherit the ends and hold them open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
}

class FileActions {
public:
    FileActions() {
        if (const int rc = posix_spawn_file_actions_init(&actions_)) throw_errno(rc, "posix_spawn_file_actions_init");
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        if (const int rc = posix_spawnattr_init(&attributes_)) throw_errno(rc, "posix_spawnattr_init");
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// The posix_spawn family returns its error number instead of setting errno, so the return code
// itself is thrown.
void check(int rc, const char* what) {
    if (rc != 0) throw_errno(rc, what);
}

// A normal exit gives its code, 0 to 255, and death by a signal gives the negated signal number:
// exit(3) becomes 3 and SIGKILL becomes -9.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

// Reads what is there; false at end of file or on an error other than a retry.
bool drain(int fd, std::string& into, std::size_t cap, bool& over) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // An interrupted or empty read is no end of file, so the caller keeps the pipe open and polls
    // again.
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    // With a cap of 100 and 90 bytes held, a read of 30 keeps 10 and sets over. A read of exactly
    // 10 fills the cap without setting it.
    const std::size_t room = cap > into.size() ? cap - into.size() : 0;
    const std::size_t keep = std::min(room, static_cast<std::size_t>(got));
    into.append(buffer, keep);
    if (keep < static_cast<std::size_t>(got)) over = true;
    return true;
}

}  // namespace

ChildOutcome run_child_process(const ChildLaunch& launch, std::stop_token stop) {
    Pipe out;
    Pipe err;
    Pipe wake;
    make_pipe(out);
    make_pipe(err);
    make_pipe(wake);
    ::fcntl(wake.write.get(), F_SETFL, O_NONBLOCK);

    FileActions actions;
    // The child reads end of file at once instead of sharing the parent's standard input.
    check(posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0), "addopen");
    check(posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1), "adddup2");
    check(posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), 2), "adddup2");
    // File actions run in the order they were added, so this must follow the two adddup2 calls: it
    // closes the original pipe ends, which they copy from.
    check(posix_spawn_file_actions_addclosefrom_np(actions.get(), 3), "addclosefrom");
    if (!launch.working_directory.empty()) {
        check(posix_spawn_file_actions_addchdir_np(actions.get(), launch.working_directory.c_str()), "addchdir");
    }

    SpawnAttributes attributes;
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    // A spawned process inherits the calling thread's signal mask, and ignored signals stay
    // ignored across exec. Both are reset here so that the child does not depend on the parent's
    // signal set-up.
    check(posix_spawnattr_setsigmask(attributes.get(), &empty), "setsigmask");
    check(posix_spawnattr_setsigdefault(attributes.get(), &all), "setsigdefault");
    // Group 0 makes the child the leader of a new group whose id is its own pid, which is what
    // kill(-pid) further down relies on.
    check(posix_spawnattr_setpgroup(attributes.get(), 0), "setpgroup");
    // The values set above take effect only when their flags are given here.
    check(posix_spawnattr_setflags(attributes.get(),
                                   POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP),
          "setflags");

    std::vector<char*> argv;
    argv.reserve(launch.arguments.size() + 1);
    // The pointers borrow the strings in launch, which outlive the call; posix_spawn does not
    // write through them, so the cast is only for its signature.
    for (const std::string& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(launch.environment.size() + 1);
    for (const std::string& item : launch.environment) envp.push_back(const_cast<char*>(item.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (const int rc = posix_spawn(&pid, launch.executable.c_str(), actions.get(), attributes.get(), argv.data(),
                                   envp.data())) {
        throw_errno(rc, launch.executable.c_str());
    }
    // While the parent holds a write end, its reads never reach end of file and the loop below
    // would not see the pipes close.
    out.write.reset();
    err.write.reset();

    // A stop request wakes the loop through the self-pipe.
    const int wake_fd = wake.write.get();
    // The callback runs on the thread that requests the stop, or right here if the stop came
    // earlier, so it does no more than write one byte. Being declared after wake, it is destroyed
    // first, and its destructor waits for a running call, so the descriptor is still open whenever
    // it writes.
    std::stop_callback on_stop(stop, [wake_fd] {
        const char byte = 1;
        (void)!::write(wake_fd, &byte, 1);
    });

    ChildOutcome outcome;
    bool out_open = true;
    bool err_open = true;
    bool error_over = false;
    bool kill_now = false;
    // A pipe closes only when its last writer is gone, so a descendant that inherited the output
    // keeps this loop going after the child itself has exited.
    while ((out_open || err_open) && !kill_now) {
        // poll() skips negative descriptors, so a finished pipe stays in its place and the indexes
        // below keep their meaning. With revents at 0, an interrupted poll falls through to the
        // deadline check.
        pollfd fds[3] = {{out_open ? out.read.get() : -1, POLLIN, 0},
                         {err_open ? err.read.get() : -1, POLLIN, 0},
                         {wake.read.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, poll_timeout(launch.deadline));
        if (ready < 0 && errno != EINTR) throw_errno(errno, "poll");
        // A stop request is reported as timed_out, just like a passed deadline, so the caller has
        // to look at its own token to tell them apart.
        if (fds[2].revents != 0 || stop.stop_requested()) {
            outcome.timed_out = true;
            kill_now = true;
            break;
        }
        // End of file can arrive as POLLHUP without POLLIN. It must lead to a read too, or the
        // pipe would never be marked closed and poll() would return at once, over and over.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            out_open = drain(out.read.get(), outcome.output, launch.max_output, outcome.output_overflow);
            // Too much standard output ends the child. Error output over its cap is cut but still
            // read, so the child does not block on a full pipe.
            if (outcome.output_overflow) kill_now = true;
        }
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            err_open = drain(err.read.get(), outcome.error_output, launch.max_error, error_over);
        }
        // Checked after the reads as well, since a child that writes without pause keeps poll()
        // from ever timing out.
        if (!kill_now && Clock::now() >= launch.deadline) {
            outcome.timed_out = true;
            kill_now = true;
        }
    }

    int status = 0;
    bool reaped = false;
    // Both pipes closed: wait for the exit, still against the deadline and the stop request.
    while (!kill_now && !reaped) {
        // A child may close both outputs and run on, so a blocking wait here could outlast the
        // deadline.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            reaped = true;
            break;
        }
        if (done < 0 && errno != EINTR) throw_errno(errno, "waitpid");
        if (Clock::now() >= launch.deadline || stop.stop_requested()) {
            outcome.timed_out = true;
            kill_now = true;
            break;
        }
        pollfd wake_poll{wake.read.get(), POLLIN, 0};
        (void)::poll(&wake_poll, 1, std::min(poll_timeout(launch.deadline), 5));
    }
    if (!reaped) {
        // Not reaped yet, so the group id still names this child's group.
        ::kill(-pid, SIGKILL);
        // SIGKILL cannot be caught, so a blocking wait is enough here. It also collects the
        // status, without which the child would stay a zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    outcome.exit_status = decode_status(status);
    return outcome;
}

#else  // _WIN32

namespace {

std::wstring widen(const std::string& text) {
    // MultiByteToWideChar fails on a length of 0, so empty text is answered beforehand.
    if (text.empty()) return {};
    // The first call only measures. As the length is passed explicitly, the size counts no
    // terminating null.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument quoted for CommandLineToArgvW.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t slashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only in front of a quote: one backslash and a quote become three
        // backslashes and the quote, while the backslash in C:\x stays single.
        if (c == L'"') line.append(slashes * 2 + 1, L'\\');
        else line.append(slashes, L'\\');
        slashes = 0;
        line += c;
    }
    line.append(slashes * 2, L'\\');
    line += L'"';
}

[[noreturn]] void throw_last(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

ChildOutcome run_child_process(const ChildLaunch& launch, std::stop_token stop) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) throw_last("CreatePipe");
    if (!CreatePipe(&err_read, &err_write, &inherit, 0)) throw_last("CreatePipe");
    // Only the write ends are meant for the child, so the read ends are taken out of inheritance.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    // The child starts suspended so that it can be put into the job before its first instruction;
    // anything it started earlier would be outside the job.
    DWORD creation = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
    if (launch.hidden_window) {
        startup.dwFlags |= STARTF_USESHOWWINDOW | 0x80;
        startup.wShowWindow = SW_HIDE;
        creation |= CREATE_NO_WINDOW;
    }
    std::wstring command_line;
    for (const std::string& argument : launch.arguments) {
        if (!command_line.empty()) command_line += L' ';
        append_quoted(command_line, widen(argument));
    }
    std::wstring environment;
    for (const std::string& item : launch.environment) {
        environment += widen(item);
        environment += L'\0';
    }
    // The block is a run of null-terminated entries closed by one more null: A=1 and B=2 become
    // A=1, null, B=2, null, null.
    environment += L'\0';
    const std::wstring application = widen(launch.executable);
    const std::wstring directory = widen(launch.working_directory);

    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, creation,
                                        environment.data(), directory.empty() ? nullptr : directory.c_str(),
                                        &startup, &process);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
    if (!started) {
        const DWORD error = GetLastError();
        CloseHandle(out_read);
        CloseHandle(err_read);
        throw std::system_error(static_cast<int>(error), std::system_category(), launch.executable);
    }
    // The job ends the child and everything it started in one call.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    ChildOutcome outcome;
    bool error_over = false;
    auto drain = [](HANDLE pipe, std::string& into, std::size_t cap, bool& over) {
        DWORD available = 0;
        // ReadFile on an empty pipe would block past the deadline, so the pipe is asked first and
        // no more than the available bytes are read.
        while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[65536];
            DWORD got = 0;
            if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) break;
            const std::size_t room = cap > into.size() ? cap - into.size() : 0;
            const std::size_t keep = std::min<std::size_t>(room, got);
            into.append(buffer, keep);
            if (keep < got) over = true;
        }
    };
    bool kill_now = false;
    for (;;) {
        drain(out_read, outcome.output, launch.max_output, outcome.output_overflow);
        drain(err_read, outcome.error_output, launch.max_error, error_over);
        if (outcome.output_overflow) {
            kill_now = true;
            break;
        }
        if (stop.stop_requested() || Clock::now() >= launch.deadline) {
            outcome.timed_out = true;
            kill_now = true;
            break;
        }
        if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::min(poll_timeout(launch.deadline), 10))) ==
            WAIT_OBJECT_0) {
            // The child may have written between the last drain and its exit, so the pipes are
            // emptied once more. An overflow found here is recorded, but nothing is left to kill.
            drain(out_read, outcome.output, launch.max_output, outcome.output_overflow);
            drain(err_read, outcome.error_output, launch.max_error, error_over);
            break;
        }
    }
    if (kill_now) {
        TerminateJobObject(job, 1);
        // Terminating the job does not wait for its processes to go, and the exit code is final
        // only after the child has ended.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // Codes above the range of int come out negative, for example 0xC0000005 as -1073741819.
    outcome.exit_status = static_cast<int>(code);
    CloseHandle(process.hProcess);
    // Closing the only job handle ends descendants still running, even after a normal exit of the
    // child, because of the kill-on-close limit.
    CloseHandle(job);
    CloseHandle(out_read);
    CloseHandle(err_read);
    return outcome;
}

#endif

}  // namespace lorvane::runtime
