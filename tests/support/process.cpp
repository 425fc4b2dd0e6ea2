/*
 * Starts child programs with posix_spawn over close-on-exec pipes, in two manners. run_process is
 * one blocking call: it feeds the input, drains standard output and standard error in a single
 * poll loop and then reaps the child; run_child and run_test_tool only prepare its arguments.
 * SpawnedProcess keeps a child between calls: read_line takes lines from a buffer filled from the
 * pipe, while kill and wait share the stored exit. posix_spawn does not search PATH, so a bare
 * program name has to go through program_on_path first.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace lorvane::test {

namespace {

// Sanitizer builds run every child (the test tool over the whole card list,
// the reader helper) several times slower on a loaded machine; their bounds
// on a child run get the room to match, as ctest's own time limits do.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int PROCESS_BOUND_SCALE = 4;
#else
constexpr int PROCESS_BOUND_SCALE = 1;
#endif

// Close-on-exec matters here: a child that kept a copy of the write end of its own input pipe
// would not see end of file after we close ours. The dup2 actions clear the flag on the child's
// descriptors 0, 1 and 2.
void make_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // A child may exit before it has read its input; with SIGPIPE ignored the write then fails
    // with EPIPE instead of killing the test. It is set once for the whole process, and children
    // started later inherit the ignored signal.
    static const bool sigpipe_ignored = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)sigpipe_ignored;

    int in[2], out[2], err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // File actions run in the child before the program is loaded, so a relative argv[0] is looked
    // up in this directory, not in ours.
    if (options.working_directory) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory->c_str());
    }

    // The pointers refer to the caller's strings and must end with a null; nothing is copied, so
    // argv has to stay unchanged until posix_spawn returns.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    // An engaged but empty list still yields the closing null, which starts the child with no
    // variables at all; only nullopt passes on environ.
    if (options.env) {
        for (const auto& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(),
                                    options.env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies now. Keeping our write ends of the output pipes open would keep
    // read from ever reporting end of file, and the loop below would run until the deadline.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // posix_spawn returns the error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("Cannot start " + argv[0] + ": " + std::strerror(spawned));
    }

    ProcessResult result;
    std::size_t written = 0;
    int in_fd = in[1];
    if (options.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // Poll reports a pipe writable when only part of the input fits. A blocking write of the
        // rest could wait for a child that itself waits for us to drain its output.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out[0], err_fd = err[0];
    // With the default of 60000 ms this is 60 s in a plain build and 240 s when the scale is 4.
    const auto deadline = std::chrono::steady_clock::now() + options.timeout * PROCESS_BOUND_SCALE;
    char buffer[65536];
    // Runs until both outputs have ended, not until the input is written: a child may close its
    // outputs without reading everything.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Has to come before poll, which takes a negative timeout as no limit. The cast drops
        // fractions, so less than one millisecond left also counts as expired.
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            // After an interrupted poll each revents is zero, so the pass does nothing and the
            // loop works out the remaining time again.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_fd) {
                const ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // On an error such as EPIPE the rest of the input is given up: marking it as
                // written makes the next test close the pipe.
                if (w < 0 && errno != EAGAIN) written = options.input.size();
                if (written >= options.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            // A reference, so that setting it to -1 below takes the right pipe out of the next
            // poll set and in the end stops the loop.
            int& fd = fds[i].fd == out_fd ? out_fd : err_fd;
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            const ssize_t r = read(fd, buffer, sizeof buffer);
            if (r > 0) {
                // A hangup also lands here: remaining bytes are read first, and read returns 0
                // only once the pipe is empty.
                sink.append(buffer, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed at the deadline did not exit by itself, so it gives -1 here together with
    // timed_out.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The other options keep their defaults: empty input, our working directory and the 60000 ms
// limit.
ProcessResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    return run_process(argv, {.env = env});
}

std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty item, as between the colons of "/a::/b", means the current directory.
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        // Folders usually carry the execute bit too, so access alone would accept a folder of that
        // name.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate.string();
    }
    throw std::runtime_error(name + " not found on PATH (scripts/install-deps installs it)");
}

ProcessResult run_test_tool(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> argv{test_tool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
}

SpawnedProcess::SpawnedProcess(const std::vector<std::string>& argv) : SpawnedProcess(argv, SpawnOptions{}) {}

SpawnedProcess::SpawnedProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
    int out[2];
    make_pipe(out);
    int in[2] = {-1, -1};
    if (options.stdin_pipe) {
        // The destructor does not run for an object whose constructor throws, so the descriptors
        // opened so far are closed by hand, here and after a failed spawn.
        try {
            make_pipe(in);
        } catch (...) {
            close(out[0]);
            close(out[1]);
            throw;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdin_pipe) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        // Gives the child an immediate end of file instead of letting it read the test's own
        // standard input.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.stderr_file) {
        posix_spawn_file_actions_addopen(&actions, 2, options.stderr_file->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (options.env) {
        for (const auto& e : *options.env) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    const int spawned = posix_spawn(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(),
                                    options.env ? env.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this our own copy of the write end would hide the child's end of output from
    // read_line.
    close(out[1]);
    if (options.stdin_pipe) close(in[0]);
    if (spawned != 0) {
        close(out[0]);
        if (options.stdin_pipe) close(in[1]);
        pid_ = -1;
        throw std::runtime_error("Cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    out_ = out[0];
    in_ = options.stdin_pipe ? in[1] : -1;
}

void SpawnedProcess::close_stdin() {
    if (in_ < 0) return;
    close(in_);
    in_ = -1;
}

// The kill comes before the wait, which has no time limit: a child blocked on its still open input
// pipe would not end otherwise.
SpawnedProcess::~SpawnedProcess() {
    if (!exit_) {
        (void)kill(SIGKILL);
        (void)wait();
    }
    close_stdin();
    if (out_ >= 0) close(out_);
}

// Lines already buffered are returned before the clock is looked at, so even a zero timeout yields
// them. Reading "a\nb" returns "a" and keeps "b"; a partial line survives a timeout for the next
// call, but is not returned when the output ends without a line feed.
std::optional<std::string> SpawnedProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout * PROCESS_BOUND_SCALE;
    for (;;) {
        if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{out_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(out_);
            out_ = -1;
            continue;
        }
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

// Once the child is reaped the system may give its pid to another process, so a stored exit blocks
// the signal.
bool SpawnedProcess::kill(int signal) {
    if (pid_ < 0 || exit_) return false;
    return ::kill(pid_, signal) == 0;
}

// Blocks without a limit. Only a successful waitpid is stored; on failure the result is empty and
// a later call tries again.
ProcessExit SpawnedProcess::wait() {
    if (exit_) return *exit_;
    if (pid_ < 0) return {};
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return {};
    }
    ProcessExit end;
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    exit_ = end;
    return end;
}

}  // namespace lorvane::test
