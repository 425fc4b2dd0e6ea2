/*
 * Reports a throwing task's error here, because an exception leaving this noexcept function would
 * end the process.
 */
#include "runtime/event_loop.h"

#include <exception>

#include "runtime/error_report.h"

namespace lorvane::runtime {

void run_loop_task(const LoopTask& task) noexcept {
    if (!task) return;
    try {
        task();
    } catch (...) {
        report_uncaught(LOOP_TASK_WHERE, std::current_exception());
    }
}

}  // namespace lorvane::runtime
