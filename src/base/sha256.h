#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace lorvane {

// Lower-case hexadecimal SHA-256 of the bytes.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// SHA-256 over bytes fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed so far in lower-case hexadecimal; the
    // object starts over afterwards.
    [[nodiscard]] std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The SHA-256 of a file's content, read in blocks of `block` bytes. A file
// that cannot be read fails with the operating system's text
// (std::filesystem::filesystem_error).
[[nodiscard]] std::string sha256_file_hex(const std::filesystem::path& path, std::size_t block = 1048576);

}  // namespace lorvane
