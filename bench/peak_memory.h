#pragma once

// Peak resident memory of the benchmark process, for memory-growth targets.

#include <sys/resource.h>

#include <fstream>
#include <string>

#include "support/heap.h"

namespace lorvane::bench {

// The peak resident set in KiB.
inline long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The resident set now, in KiB.
inline long current_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Hands freed heap memory back to the system (so that reused pages do not hide
// growth), then lowers the peak resident set to the current one (Linux 4.0 and
// later). False when the kernel does not allow it.
inline bool reset_peak_rss() {
    test::release_free_heap();
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

}  // namespace lorvane::bench
