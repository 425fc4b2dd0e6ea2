#pragma once

// No exception may leave a Qt slot, a timer callback or an event handler:
// Qt cannot carry it, and in C++ it ends the process. Every callable handed
// to Qt goes through guarded(), which catches everything and reports it.

#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/error_report.h"

namespace lorvane::ui {

// Names the guarded call for the GUI thread's stall probe (stall_monitor.h)
// and tells it when the call returned; nothing while no probe watches.
[[nodiscard]] std::size_t note_guarded_call(std::string_view where) noexcept;
void note_guarded_return(std::size_t noted) noexcept;

// Runs fn(args...) and reports whatever it throws as the failure of `where`.
template <class F, class... Args>
    requires std::invocable<F&, Args...>
void run_guarded(std::string_view where, F& fn, Args&&... args) noexcept {
    const std::size_t noted = note_guarded_call(where);
    try {
        std::invoke(fn, std::forward<Args>(args)...);
    } catch (...) {
        runtime::report_uncaught(where, std::current_exception());
    }
    note_guarded_return(noted);
}

// A callable that forwards its arguments to fn and never throws. It accepts
// exactly the argument lists that fn accepts, so Qt's connect() picks the
// arguments of a signal that fn can take.
template <class F>
[[nodiscard]] auto guarded(std::string_view where, F fn) {
    return [where = std::string(where), fn = std::move(fn)]<class... Args>(Args&&... args) mutable noexcept
               requires std::invocable<F&, Args...>
    { run_guarded(where, fn, std::forward<Args>(args)...); };
}

}  // namespace lorvane::ui
