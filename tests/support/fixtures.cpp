/*
 * Turns paths fixed at compile time by LORVANE_ macros into paths for the tests, and offers file
 * reading and a temporary folder. Fixture lookups go through one existence check, while the folder
 * and program paths are returned unchecked.
 */
#include "support/fixtures.h"
#include "support/process.h"
#include "support/sample_module.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lorvane::test {

namespace {

// The message names the joined path. An absolute second argument would replace the root, as
// operator/ does.
std::filesystem::path existing(const std::filesystem::path& root, const std::string& relative) {
    std::filesystem::path path = root / relative;
    if (!std::filesystem::exists(path)) {
        throw std::runtime_error("Test data not found: " + path.string());
    }
    return path;
}

}  // namespace

std::filesystem::path shared_fixture(const std::string& relative) {
    return existing(LORVANE_SHARED_FIXTURES_DIR, relative);
}

std::filesystem::path test_fixture(const std::string& relative) {
    return existing(LORVANE_TEST_FIXTURES_DIR, relative);
}

std::filesystem::path shared_fixtures_dir() { return LORVANE_SHARED_FIXTURES_DIR; }

std::filesystem::path source_assets_dir() { return LORVANE_SOURCE_ASSETS_FOLDER; }

std::string reader_path() { return LORVANE_READER_PROGRAM; }

std::string app_path() { return LORVANE_APP_PROGRAM; }

// The benchmarks share these paths without the development server.
#ifdef LORVANE_DEVSERVER_PROGRAM
std::string devserver_path() { return LORVANE_DEVSERVER_PROGRAM; }
#else
// Builds without the macro still link and get an empty path.
std::string devserver_path() { return {}; }
#endif

#ifdef LORVANE_TEST_TOOL_PATH
std::string test_tool_path() { return LORVANE_TEST_TOOL_PATH; }
#else
std::string test_tool_path() { return {}; }
#endif

#ifdef LORVANE_SAMPLE_PAGE_MODULE
std::string sample_page_module_path() { return LORVANE_SAMPLE_PAGE_MODULE; }
#else
std::string sample_page_module_path() { return {}; }
#endif

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path.string());
    std::ostringstream out;
    // An empty file sets the fail bit of the output stream only, and the result is an empty
    // string.
    out << in.rdbuf();
    return out.str();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace lorvane::test
