/*
 * Runs the window's stop once and reports how far its writers have got. The writers that the stop
 * hands back are kept and asked again for each receipt, so later receipts show them finishing,
 * while the diagnostics stay as the stop left them.
 */
#include "features/shell/shutdown.h"

#include <exception>

#include "runtime/error_text.h"

namespace lorvane::shell {

ShutdownReceipt::ShutdownReceipt(bool requested, std::vector<std::string> pending,
                                 std::vector<ShutdownDiagnostic> diagnostics,
                                 std::vector<ShutdownDiagnostic> worker_failures)
    : requested_(requested),
      pending_(std::move(pending)),
      diagnostics_(std::move(diagnostics)),
      worker_failures_(std::move(worker_failures)) {}

ShutdownReceipt ClientShutdownCoordinator::begin() {
    if (!requested_) {
        // Set before the stop runs, so a begin called from within it gets a receipt and starts no
        // second stop.
        requested_ = true;
        try {
            ShutdownStop stopped = ports_.stop();
            writers_ = std::move(stopped.writers);
            diagnostics_ = std::move(stopped.diagnostics);
        } catch (...) {
            requested_ = false;
            throw;
        }
    }
    return receipt();
}

ShutdownReceipt ClientShutdownCoordinator::receipt() const {
    std::vector<std::string> pending;
    for (const auto& writer : writers_) {
        // A writer without an idle function counts as idle and never holds up completion.
        if (writer.idle && !writer.idle()) pending.push_back(writer.name);
    }
    return ShutdownReceipt(requested_, std::move(pending), diagnostics_, ports_.worker_failures());
}

void ShutdownPass::guarded(std::string name, const std::function<void()>& step) {
    try {
        if (step) step();
    } catch (...) {
        diagnostics_.emplace_back(std::move(name), runtime::error_text(std::current_exception()));
    }
}

}  // namespace lorvane::shell
