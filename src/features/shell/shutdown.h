#pragma once

// The once-only stop of the main window. The coordinator makes sure the stop
// runs once and answers a receipt on request; the stop itself (the window's
// side) runs behind ShutdownPorts. Nothing here waits for a writer: the
// receipt only reads the writers' idle indicators when it is asked for.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::shell {

using ShutdownDiagnostic = std::pair<std::string, std::string>;

// What a stop pass reported, built at the moment it is asked for.
class ShutdownReceipt {
public:
    ShutdownReceipt() = default;
    ShutdownReceipt(bool requested, std::vector<std::string> pending,
                    std::vector<ShutdownDiagnostic> diagnostics,
                    std::vector<ShutdownDiagnostic> worker_failures);

    // Whether the stop has been requested and not undone.
    [[nodiscard]] bool requested() const noexcept { return requested_; }
    // The durable writers not yet idle, in writer order.
    [[nodiscard]] const std::vector<std::string>& pending() const noexcept { return pending_; }
    // (step name, error text) of every failed stop step, in step order.
    [[nodiscard]] const std::vector<ShutdownDiagnostic>& diagnostics() const noexcept { return diagnostics_; }
    // (writer name, error text) of the writes that failed so far.
    [[nodiscard]] const std::vector<ShutdownDiagnostic>& worker_failures() const noexcept {
        return worker_failures_;
    }

    // No writer is pending.
    [[nodiscard]] bool drained() const noexcept { return pending_.empty(); }
    // Requested, drained and no step failed.
    [[nodiscard]] bool completed() const noexcept { return requested_ && drained() && diagnostics_.empty(); }
    // Completed and no write failed.
    [[nodiscard]] bool writes_succeeded() const noexcept { return completed() && worker_failures_.empty(); }

private:
    bool requested_ = false;
    std::vector<std::string> pending_;
    std::vector<ShutdownDiagnostic> diagnostics_;
    std::vector<ShutdownDiagnostic> worker_failures_;
};

// A durable writer and its idle indicator (read from the GUI thread; the
// writer's own thread sets what it reads).
struct ShutdownWriter {
    std::string name;
    std::function<bool()> idle;
};

// What a stop pass hands back.
struct ShutdownStop {
    std::vector<ShutdownWriter> writers;
    std::vector<ShutdownDiagnostic> diagnostics;
};

// The window's side of the stop.
class ShutdownPorts {
public:
    virtual ~ShutdownPorts() = default;
    // Runs every stop step; a failure of the pass as a whole propagates.
    virtual ShutdownStop stop() = 0;
    // (group name, error) of every error the writer groups list now.
    [[nodiscard]] virtual std::vector<ShutdownDiagnostic> worker_failures() const { return {}; }
};

class ClientShutdownCoordinator {
public:
    explicit ClientShutdownCoordinator(ShutdownPorts& ports) : ports_(ports) {}
    ClientShutdownCoordinator(const ClientShutdownCoordinator&) = delete;
    ClientShutdownCoordinator& operator=(const ClientShutdownCoordinator&) = delete;

    // The first call marks the stop requested and runs it, keeping the
    // writers and diagnostics; when the stop fails the mark is taken back and
    // the failure propagates, so a later call tries again. Every later call
    // only answers a fresh receipt.
    ShutdownReceipt begin();
    // A receipt built now: pending writers, the kept diagnostics and the
    // ports' current worker failures.
    [[nodiscard]] ShutdownReceipt receipt() const;
    [[nodiscard]] bool requested() const noexcept { return requested_; }

private:
    ShutdownPorts& ports_;
    bool requested_ = false;
    std::vector<ShutdownWriter> writers_;
    std::vector<ShutdownDiagnostic> diagnostics_;
};

// One stop pass: each step runs guarded, and a failing step is recorded
// under its name while the pass goes on.
class ShutdownPass {
public:
    // Runs the step; any exception appends (name, its error text: the
    // message, or the kind's name when the message is empty).
    void guarded(std::string name, const std::function<void()>& step);
    [[nodiscard]] const std::vector<ShutdownDiagnostic>& diagnostics() const noexcept { return diagnostics_; }
    [[nodiscard]] std::vector<ShutdownDiagnostic> take_diagnostics() noexcept { return std::move(diagnostics_); }

private:
    std::vector<ShutdownDiagnostic> diagnostics_;
};

}  // namespace lorvane::shell
