#pragma once

// CardArtDiskCache: one PNG file per card in the art folder, accepted on
// reading as on writing only when it passes a strict structural check (size,
// signature, IHDR first with sane dimensions, every chunk's CRC, image data
// before a final empty IEND that ends the file). Nothing is decoded here: the
// check reads bytes only.
//
// File names come from the card id with every code point outside the ASCII
// letters, the digits, "_", "-" and "." replaced by one "_", so different ids
// may share a file; such cards then share their art. A hit is checked whole on
// the caller's thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::cards {

// The default byte limit of one image (8 MiB).
inline constexpr std::int64_t MAX_ART_BYTES = 8388608;
// The smallest byte limit a cache accepts.
inline constexpr std::int64_t MIN_ART_LIMIT = 100;

inline constexpr std::string_view ART_LIMIT_TOO_SMALL = "Artwork byte limit must be at least 100";
inline constexpr std::string_view INVALID_ART_RESPONSE = "invalid or oversized PNG response";
// Name of the temporary file of a write, before its random part and ".tmp".
inline constexpr std::string_view ART_TEMP_PREFIX = ".art-";

// The file name of a card's art: the id with every code point (or byte that
// is not UTF-8) outside [A-Za-z0-9_.-] replaced by "_", then ".png".
[[nodiscard]] std::string card_art_file_name(std::string_view card_id);

// The whole-file check of a card art PNG of at most `limit` bytes. A limit
// below MIN_ART_LIMIT admits nothing.
[[nodiscard]] bool valid_card_art(std::string_view bytes, std::int64_t limit = MAX_ART_BYTES);

class CardArtDiskCache {
public:
    // Creates the folder with its parents. A limit below MIN_ART_LIMIT is a
    // ValueError ART_LIMIT_TOO_SMALL.
    explicit CardArtDiskCache(std::filesystem::path folder, std::int64_t limit = MAX_ART_BYTES);

    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
    [[nodiscard]] std::int64_t limit() const noexcept { return limit_; }

    // The card's file, whether or not it exists.
    [[nodiscard]] std::filesystem::path path(std::string_view card_id) const;
    // The file's bytes when it is valid; nothing when it is missing, invalid or
    // cannot be read.
    [[nodiscard]] std::optional<std::string> read(std::string_view card_id) const;
    // The card's path when read() gives bytes.
    [[nodiscard]] std::optional<std::filesystem::path> cached_path(std::string_view card_id) const;
    // Stores valid bytes atomically (synced temporary file renamed over the
    // card's file) and answers the path. Bytes that fail the check are a
    // ValueError INVALID_ART_RESPONSE and nothing is written; file failures
    // pass as FileError.
    std::filesystem::path write(std::string_view card_id, std::string_view bytes) const;
    // Deletes the card's file when it exists; other failures pass as FileError.
    void invalidate(std::string_view card_id) const;

private:
    std::filesystem::path folder_;
    std::int64_t limit_;
};

}  // namespace lorvane::cards
