/*
 * Stores card images as PNG files and lets bytes in or out only after one shared structural check.
 * write runs that check before it touches the disk; read tests the size and the first 33 bytes of
 * the open file, then runs the full check on everything it loaded, and cached_path relies on read.
 * Inside valid_card_art the order matters: in_limit comes first and guarantees at least 100 bytes,
 * which the unchecked indexing of valid_head and valid_chunks depends on. The cache object holds
 * just its folder and limit, so what is cached is decided by the files themselves at each call.
 */
#include "cards/art/card_art_cache.h"

#include <zlib.h>

#include <array>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/utf8.h"

namespace lorvane::cards {

namespace {

constexpr std::array<unsigned char, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<unsigned char, 8> IHDR_HEADER = {0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R'};
// Signature, IHDR length and type, its 13 data bytes and its CRC.
constexpr std::size_t HEAD_BYTES = 33;
// Length, type and CRC around a chunk's data.
constexpr std::uint64_t CHUNK_FRAME = 12;
constexpr std::uint32_t MAX_DIMENSION = 4096;

// There is no bounds check: the caller must make sure that at + 4 does not pass the end. The most
// significant byte comes first, so 00 00 01 00 gives 256. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24U) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16U) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8U) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

bool starts_with(std::string_view bytes, std::size_t at, const std::array<unsigned char, 8>& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (static_cast<unsigned char>(bytes[at + i]) != expected[i]) return false;
    }
    return true;
}

bool in_limit(std::uint64_t size, std::int64_t limit) {
    // The limit is compared as a signed number before it is cast, because a negative one would
    // otherwise become a huge unsigned bound and admit any size.
    return limit >= MIN_ART_LIMIT && size >= static_cast<std::uint64_t>(MIN_ART_LIMIT) &&
           size <= static_cast<std::uint64_t>(limit);
}

// Rules on the first bytes: signature, IHDR of 13 bytes first, width and
// height from 1 to 4096. `head` holds at least 24 bytes.
bool valid_head(std::string_view head) {
    // The signature fills bytes 0 to 7, the IHDR length and type 8 to 15, the width 16 to 19 and
    // the height 20 to 23.
    if (!starts_with(head, 0, PNG_SIGNATURE) || !starts_with(head, 8, IHDR_HEADER)) return false;
    const std::uint32_t width = big_endian(head, 16);
    const std::uint32_t height = big_endian(head, 20);
    return width >= 1 && width <= MAX_DIMENSION && height >= 1 && height <= MAX_DIMENSION;
}

// The chunk walk from offset 8: every chunk inside the file with a matching
// CRC, image data seen before the first IEND, which is empty and ends the file.
bool valid_chunks(std::string_view bytes) {
    const std::uint64_t size = bytes.size();
    std::uint64_t at = 8;
    bool image_data = false;
    // The subtraction is unsigned and cannot wrap: at starts at 8 in a file of at least 100 bytes
    // and only moves to an end that was checked against size.
    while (size - at >= CHUNK_FRAME) {
        const std::uint64_t length = big_endian(bytes, static_cast<std::size_t>(at));
        // Computed in 64 bits, so even the largest 32-bit length cannot wrap past the check below.
        // For the IHDR chunk it is 8 + 12 + 13 = 33.
        const std::uint64_t end = at + CHUNK_FRAME + length;
        if (end > size) return false;
        const std::string_view type = bytes.substr(static_cast<std::size_t>(at + 4), 4);
        const auto* typed = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
        // A chunk's CRC covers its type and data but not its length field, hence 4 + length bytes
        // from the type on: 17 for IHDR. The inner call with a null buffer gives zlib's starting
        // value.
        const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), typed, static_cast<z_size_t>(4 + length));
        if (crc != big_endian(bytes, static_cast<std::size_t>(end - 4))) return false;
        if (type == "IDAT") image_data = true;
        if (type == "IEND") return length == 0 && image_data && end == size;
        at = end;
    }
    return false;
}

}  // namespace

std::string card_art_file_name(std::string_view card_id) {
    std::string name;
    name.reserve(card_id.size() + 4);
    std::size_t at = 0;
    while (at < card_id.size()) {
        const char c = card_id[at];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            c == '.') {
            name += c;
            ++at;
            continue;
        }
        const utf8::Decoded decoded = utf8::decode(card_id, at);
        name += '_';
        // A whole code point is skipped at once, so a two-byte letter leaves one "_". The step is
        // at least 1, or a decoded length of 0 would loop forever.
        at += decoded.length == 0 ? 1 : decoded.length;
    }
    name += ".png";
    return name;
}

bool valid_card_art(std::string_view bytes, std::int64_t limit) {
    return in_limit(bytes.size(), limit) && valid_head(bytes) && valid_chunks(bytes);
}

CardArtDiskCache::CardArtDiskCache(std::filesystem::path folder, std::int64_t limit)
    : folder_(std::move(folder)), limit_(limit) {
    // Checked before the folder is created, so a refused limit leaves nothing on disk.
    if (limit_ < MIN_ART_LIMIT) throw ValueError(std::string(ART_LIMIT_TOO_SMALL));
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) throw FileError("Creating the folder failed: " + folder_.string() + ": " + error.message());
}

std::filesystem::path CardArtDiskCache::path(std::string_view card_id) const {
    return folder_ / card_art_file_name(card_id);
}

std::optional<std::string> CardArtDiskCache::read(std::string_view card_id) const {
    try {
        std::ifstream in(path(card_id), std::ios::binary);
        if (!in) return std::nullopt;
        // The size of the file as it is open, before anything is read.
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // tellg() answers -1 when the stream has failed, which must be caught before the cast to
        // unsigned.
        if (size < 0 || !in_limit(static_cast<std::uint64_t>(size), limit_)) return std::nullopt;
        in.seekg(0, std::ios::beg);
        std::string bytes(HEAD_BYTES, '\0');
        // Testing the head first means a large file that is no PNG is dropped without being
        // loaded.
        if (!in.read(bytes.data(), static_cast<std::streamsize>(HEAD_BYTES)) || !valid_head(bytes)) {
            return std::nullopt;
        }
        // The rest, at most limit + 1 bytes in all: a file that grew since is
        // read no further than that, and the whole-file check refuses it.
        const std::uint64_t wanted = static_cast<std::uint64_t>(size) + 1;
        // One byte more than the measured size is asked for: a 5000 byte file asks for 5001, so a
        // file that grew shows bytes after its IEND and fails the check.
        const std::uint64_t total = std::min(wanted, static_cast<std::uint64_t>(limit_) + 1);
        bytes.resize(static_cast<std::size_t>(total));
        in.read(bytes.data() + HEAD_BYTES, static_cast<std::streamsize>(total - HEAD_BYTES));
        // Only bad() counts as a failure, since asking for one byte too many normally ends in
        // end-of-file and sets the fail bit too.
        if (in.bad()) return std::nullopt;
        // Cuts the buffer to the bytes really read; the unused zero bytes would otherwise follow
        // IEND and make every valid file fail.
        bytes.resize(HEAD_BYTES + static_cast<std::size_t>(in.gcount()));
        if (!valid_card_art(bytes, limit_)) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        // A path that cannot be formed or memory that runs out: no hit.
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> CardArtDiskCache::cached_path(std::string_view card_id) const {
    // Loads and checks the whole file just to answer a path, so each call costs a full read.
    if (!read(card_id)) return std::nullopt;
    return path(card_id);
}

std::filesystem::path CardArtDiskCache::write(std::string_view card_id, std::string_view bytes) const {
    if (!valid_card_art(bytes, limit_)) throw ValueError(std::string(INVALID_ART_RESPONSE));
    std::filesystem::path target = path(card_id);
    AtomicWriteOptions options;
    options.temp_prefix = std::string(ART_TEMP_PREFIX);
    options.sync = true;
    write_file_atomically(target, bytes, options);
    return target;
}

void CardArtDiskCache::invalidate(std::string_view card_id) const {
    const std::filesystem::path target = path(card_id);
    std::error_code error;
    std::filesystem::remove(target, error);
    // A file that is already gone counts as success, so the call may be repeated.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw FileError("Removing the file failed: " + target.string() + ": " + error.message());
    }
}

}  // namespace lorvane::cards
