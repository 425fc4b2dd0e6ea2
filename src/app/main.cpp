// The Lorvane program. The reader diagnostics report mode comes before any
// other start-up step, so it opens no window, signs nobody in and makes no
// network connection.
#include <iostream>
#include <string_view>
#include <vector>

#include "tracking/reader/reader_diagnostics_report.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto status = lorvane::tracking::reader_diagnostics_mode(args)) return *status;
    std::cerr << "Lorvane: the desktop client is not part of this build yet\n";
    return 2;
}
