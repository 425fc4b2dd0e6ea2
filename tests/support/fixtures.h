#pragma once

#include <filesystem>
#include <string>

namespace lorvane::test {

// A file or folder of the outside data (../shared/fixtures by default). A
// missing path throws with the path it looked for, so a test fails loudly
// instead of skipping.
[[nodiscard]] std::filesystem::path shared_fixture(const std::string& relative);
// A file or folder of tests/fixtures; missing paths throw the same way.
[[nodiscard]] std::filesystem::path test_fixture(const std::string& relative);
// The folder of the outside data itself.
[[nodiscard]] std::filesystem::path shared_fixtures_dir();
// The source tree's assets/ folder (the shipped files, not the copy beside
// the program).
[[nodiscard]] std::filesystem::path source_assets_dir();
// The built reader helper and the built Lorvane program.
[[nodiscard]] std::string reader_path();
[[nodiscard]] std::string app_path();
// The development server program (tools/devserver).
[[nodiscard]] std::string devserver_path();
// The whole content of a file as bytes.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// A fresh folder below the system's temporary folder, removed with its
// content when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace lorvane::test
