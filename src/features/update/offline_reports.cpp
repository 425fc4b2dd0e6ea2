#include "features/update/offline_reports.h"

#include <string>

#include "base/atomic_file.h"
#include "base/error.h"

namespace lorvane::update {

namespace {

[[noreturn]] void write_not_ok(const std::filesystem::path& path) {
    write_file_atomically(path, NOT_OK_REPORT);
    throw StateError(std::string(OFFLINE_SMOKE_FAILED));
}

}  // namespace

void run_release_self_test(const std::filesystem::path& path) { write_not_ok(path); }

void run_platform_smoke(const std::filesystem::path& path) { write_not_ok(path); }

}  // namespace lorvane::update
