#pragma once

// PNG files made at test time with zlib: IHDR, one IDAT of deflated scanlines
// and IEND, each with its real CRC, plus the pieces to take a file apart,
// change chunks and put it together again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::test {

struct PngChunk {
    std::string type;
    std::string data;
    // Written instead of the real CRC when set.
    std::optional<std::uint32_t> crc;
    // Written instead of data.size() when set.
    std::optional<std::uint32_t> length;
};

// The eight signature bytes.
[[nodiscard]] std::string png_signature();
// The CRC-32 of the type and data, as a chunk carries it.
[[nodiscard]] std::uint32_t png_crc(std::string_view type, std::string_view data);
// One chunk's bytes: length, type, data, CRC.
[[nodiscard]] std::string png_chunk(const PngChunk& chunk);
// The signature and the chunks.
[[nodiscard]] std::string png_file(const std::vector<PngChunk>& chunks);
// The chunks of a well-formed file (after the signature).
[[nodiscard]] std::vector<PngChunk> png_chunks(std::string_view file);

// The chunks of an 8-bit RGB image of the size with patterned pixels.
[[nodiscard]] std::vector<PngChunk> png_image_chunks(std::uint32_t width, std::uint32_t height);
// png_file(png_image_chunks(width, height)).
[[nodiscard]] std::string make_png(std::uint32_t width, std::uint32_t height);
// The file with a chunk added before IEND.
[[nodiscard]] std::string with_chunk_before_end(std::string_view file, const PngChunk& chunk);
// A valid file of exactly `size` bytes: the 1x1 image padded with a tEXt
// chunk (so at least about 90 bytes).
[[nodiscard]] std::string png_of_size(std::size_t size);

}  // namespace lorvane::test
