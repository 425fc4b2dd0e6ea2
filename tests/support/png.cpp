/*
 * Builds PNG files in memory from chunks and splits them into chunks again. A patterned image is
 * laid out as raw rows, deflated with zlib and framed chunk by chunk with length and CRC. Changes
 * to a finished file go through the chunk list: it is split, a chunk is inserted and the whole is
 * written anew, which is also how a file is padded to an exact size.
 */
#include "support/png.h"

#include <zlib.h>

#include <stdexcept>

namespace lorvane::test {

namespace {

// Most significant byte first, as PNG stores its integers: 0x01020304 becomes 01 02 03 04.
void put_u32(std::string& out, std::uint32_t value) {
    out += static_cast<char>((value >> 24U) & 0xFFU);
    out += static_cast<char>((value >> 16U) & 0xFFU);
    out += static_cast<char>((value >> 8U) & 0xFFU);
    out += static_cast<char>(value & 0xFFU);
}

// The caller makes sure that four bytes exist at `at`. The cast to unsigned char keeps bytes from
// 0x80 up from being sign-extended into the higher ones.
std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24U) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16U) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8U) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

std::string deflate(std::string_view raw) {
    // `size` goes in as the buffer's capacity, a bound that is enough for one call, and comes back
    // as the length written; hence the resize below.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK) {
        throw std::runtime_error("PNG writer: compress2 failed");
    }
    out.resize(size);
    return out;
}

// Length, type and CRC of the padding chunk.
constexpr std::size_t PADDING_FRAME = 12;

}  // namespace

std::string png_signature() { return std::string("\x89PNG\r\n\x1A\n", 8); }

// Covers the type and then the data, but not the length field, as PNG defines it.
std::uint32_t png_crc(std::string_view type, std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return static_cast<std::uint32_t>(crc);
}

// A length or CRC set in the chunk is written in place of the computed one, so a test can frame
// data with values that do not match it.
std::string png_chunk(const PngChunk& chunk) {
    std::string out;
    put_u32(out, chunk.length ? *chunk.length : static_cast<std::uint32_t>(chunk.data.size()));
    out += chunk.type;
    out += chunk.data;
    put_u32(out, chunk.crc ? *chunk.crc : png_crc(chunk.type, chunk.data));
    return out;
}

std::string png_file(const std::vector<PngChunk>& chunks) {
    std::string out = png_signature();
    for (const PngChunk& chunk : chunks) out += png_chunk(chunk);
    return out;
}

// Steps over the 8 signature bytes without comparing them. Stored CRCs are neither checked nor
// kept, so writing the chunks again computes new ones. Fewer than 12 bytes left at the end are
// ignored.
std::vector<PngChunk> png_chunks(std::string_view file) {
    std::vector<PngChunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = get_u32(file, at);
        if (at + 12 + length > file.size()) throw std::runtime_error("PNG reader: chunk past the end");
        chunks.push_back(PngChunk{std::string(file.substr(at + 4, 4)), std::string(file.substr(at + 8, length)),
                                  std::nullopt, std::nullopt});
        // 12 is the frame: 4 bytes each for length, type and CRC. An IHDR at 8 with 13 data bytes
        // puts the next chunk at 33.
        at += 12 + length;
    }
    return chunks;
}

std::vector<PngChunk> png_image_chunks(std::uint32_t width, std::uint32_t height) {
    std::string header;
    put_u32(header, width);
    put_u32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter, no interlace
    std::string raw;
    // One filter byte per row plus three per pixel: a 2 by 2 image takes 2 * (1 + 6) = 14 bytes.
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (std::uint32_t y = 0; y < height; ++y) {
        raw += '\0';  // filter type None
        for (std::uint32_t x = 0; x < width; ++x) {
            raw += static_cast<char>(x & 0xFFU);
            raw += static_cast<char>(y & 0xFFU);
            // Colours depend only on the position, so equal sizes give equal pixels. At x = 2, y =
            // 3 this byte is 14 + 39 = 53.
            raw += static_cast<char>((x * 7U + y * 13U) & 0xFFU);
        }
    }
    return {PngChunk{"IHDR", header, std::nullopt, std::nullopt},
            PngChunk{"IDAT", deflate(raw), std::nullopt, std::nullopt},
            PngChunk{"IEND", "", std::nullopt, std::nullopt}};
}

std::string make_png(std::uint32_t width, std::uint32_t height) { return png_file(png_image_chunks(width, height)); }

std::string with_chunk_before_end(std::string_view file, const PngChunk& chunk) {
    std::vector<PngChunk> chunks = png_chunks(file);
    std::vector<PngChunk> out;
    for (PngChunk& held : chunks) {
        if (held.type == "IEND") out.push_back(chunk);
        out.push_back(std::move(held));
    }
    return png_file(out);
}

std::string png_of_size(std::size_t size) {
    const std::string base = make_png(1, 1);
    // Checked before the subtraction below, which is unsigned and would wrap around for a smaller
    // size.
    if (size < base.size() + PADDING_FRAME) throw std::runtime_error("PNG writer: size too small to pad");
    std::string text = "Comment";
    text += '\0';
    // What remains for the chunk's data. For a size 100 above the base, room is 88: 8 bytes of
    // keyword and its zero separator, then 80 of filler.
    const std::size_t room = size - base.size() - PADDING_FRAME;
    if (room < text.size()) throw std::runtime_error("PNG writer: size too small to pad");
    text.append(room - text.size(), 'x');
    std::string out = with_chunk_before_end(base, PngChunk{"tEXt", text, std::nullopt, std::nullopt});
    if (out.size() != size) throw std::runtime_error("PNG writer: padding missed the size");
    return out;
}

}  // namespace lorvane::test
