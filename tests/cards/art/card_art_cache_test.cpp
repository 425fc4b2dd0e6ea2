// The structural PNG check, the file names of cards and the disk cache on a
// real folder. Every check case is also stored as a file and read back
// through the cache, which must agree with the pure check.
#include "cards/art/card_art_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/error.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/png.h"

namespace lorvane::cards {
namespace {

using lorvane::test::PngChunk;
using lorvane::test::png_chunks;
using lorvane::test::png_file;
using lorvane::test::TempDir;

// Puts bytes on disk without the check that the cache's write() makes, so an invalid file can lie
// there. The temporary stream closes at the end of the statement, and a later read sees all of it.
void write_raw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string big_image() { return lorvane::test::make_png(256, 256); }

// The 256x256 image with its chunks edited.
template <class Edit>
std::string edited(Edit edit) {
    // A chunk whose data alone is edited still gets a matching CRC, which the accepted width 4096
    // case counts on; a case that wants a wrong CRC or length sets that field itself.
    std::vector<PngChunk> chunks = png_chunks(big_image());
    edit(chunks);
    return png_file(chunks);
}

// The reference points into the vector and may dangle once chunks are inserted or removed. A
// missing type throws, so a case cannot go on with an image it did not edit.
PngChunk& chunk_of(std::vector<PngChunk>& chunks, const std::string& type) {
    for (PngChunk& chunk : chunks) {
        if (chunk.type == type) return chunk;
    }
    throw std::runtime_error("no chunk " + type);
}

// The IHDR with one 4-byte field (0 width, 4 height) replaced.
void set_dimension(std::vector<PngChunk>& chunks, std::size_t at, std::uint32_t value) {
    std::string& data = chunk_of(chunks, "IHDR").data;
    // PNG numbers are stored with the highest byte first. For 4097, 0x1001, the shifts of 24, 16,
    // 8 and 0 give the bytes 00 00 10 01.
    for (int i = 0; i < 4; ++i) data[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFFU);
}

struct CheckCase {
    const char* name;
    std::string bytes;
    std::int64_t limit;
    bool valid;
};

std::vector<CheckCase> check_cases() {
    // Large enough that a file keeps 100 bytes without the chunk it replaces.
    const PngChunk text{"tEXt", std::string("Comment\0", 8) + std::string(200, 'x'), std::nullopt, std::nullopt};
    // In the big image c[0] is the IHDR, c[1] the IDAT and the last chunk the IEND. A length of
    // 0xFFFFFFF0 tests the arithmetic: the second chunk starts at 8 + 25 = 33, and 33 + 12 +
    // 0xFFFFFFF0 modulo 2^32 is 29, an offset inside the file, so a 32-bit sum would miss the
    // overrun. Sizes are bounded on both sides: 99 bytes are too few even for a well-formed image,
    // and a file exactly as long as its limit passes.
    return {
        {"256x256 image", big_image(), MAX_ART_BYTES, true},
        {"1x1 image under 100 bytes", lorvane::test::make_png(1, 1), MAX_ART_BYTES, false},
        {"1x1 padded to 100 bytes", lorvane::test::png_of_size(100), MAX_ART_BYTES, true},
        {"99 bytes", lorvane::test::png_of_size(99), MAX_ART_BYTES, false},
        {"wrong CRC in IHDR",
         edited([](auto& c) { c[0].crc = lorvane::test::png_crc(c[0].type, c[0].data) ^ 1U; }), MAX_ART_BYTES, false},
        {"wrong CRC in IDAT",
         edited([](auto& c) { c[1].crc = lorvane::test::png_crc(c[1].type, c[1].data) ^ 0x80000000U; }),
         MAX_ART_BYTES, false},
        {"no IDAT", edited([&](auto& c) { c[1] = text; }), MAX_ART_BYTES, false},
        {"no IEND", edited([](auto& c) { c.pop_back(); }), MAX_ART_BYTES, false},
        {"bytes after IEND", big_image() + std::string(1, '\0'), MAX_ART_BYTES, false},
        {"IEND with data", edited([](auto& c) { c.back().data = "x"; }), MAX_ART_BYTES, false},
        {"IDAT after an IEND that is not last",
         edited([](auto& c) { c.insert(c.begin() + 1, PngChunk{"IEND", "", std::nullopt, std::nullopt}); }),
         MAX_ART_BYTES, false},
        {"width 4096", edited([](auto& c) { set_dimension(c, 0, 4096); }), MAX_ART_BYTES, true},
        {"width 4097", edited([](auto& c) { set_dimension(c, 0, 4097); }), MAX_ART_BYTES, false},
        {"height 0", edited([](auto& c) { set_dimension(c, 4, 0); }), MAX_ART_BYTES, false},
        {"first chunk not IHDR", edited([&](auto& c) { c.insert(c.begin(), text); }), MAX_ART_BYTES, false},
        {"IHDR of 14 bytes", edited([](auto& c) { c[0].data += '\0'; }), MAX_ART_BYTES, false},
        {"no signature", "\x88" + big_image().substr(1), MAX_ART_BYTES, false},
        {"chunk length reaching past the file",
         edited([](auto& c) { c[1].length = static_cast<std::uint32_t>(c[1].data.size() + 100000); }), MAX_ART_BYTES,
         false},
        {"chunk length near 2^32",
         edited([](auto& c) { c[1].length = 0xFFFFFFF0U; }), MAX_ART_BYTES, false},
        {"200 bytes under a limit of 200", lorvane::test::png_of_size(200), 200, true},
        {"201 bytes under a limit of 200", lorvane::test::png_of_size(201), 200, false},
    };
}

TEST(CardArtCheck, TableOfFilesByCheckAndByCacheRead) {
    const TempDir dir;
    int number = 0;
    for (const CheckCase& c : check_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid_card_art(c.bytes, c.limit), c.valid);

        // Each case gets a folder of its own, so a file left by one cannot answer for another. The
        // constructor creates the folder, which write_raw does not do.
        const CardArtDiskCache cache(dir.path() / std::to_string(number++), c.limit);
        write_raw(cache.path("CARD"), c.bytes);
        const std::optional<std::string> read = cache.read("CARD");
        EXPECT_EQ(read.has_value(), c.valid);
        if (read) {
            EXPECT_EQ(*read, c.bytes);
        }
        // cached_path() must judge the contents too: a file that exists but fails the check gives
        // no path.
        EXPECT_EQ(cache.cached_path("CARD").has_value(), c.valid);

        // write() takes exactly what the check takes, and nothing else lands.
        if (c.valid) {
            EXPECT_EQ(cache.write("OTHER", c.bytes), cache.path("OTHER"));
            EXPECT_EQ(lorvane::test::read_file(cache.path("OTHER")), c.bytes);
        } else {
            lorvane::test::expect_error<ValueError>([&] { (void)cache.write("OTHER", c.bytes); },
                                                    INVALID_ART_RESPONSE);
            EXPECT_FALSE(std::filesystem::exists(cache.path("OTHER")));
        }
    }
}

TEST(CardArtCheck, LimitBelowOneHundredIsRefused) {
    const TempDir dir;
    lorvane::test::expect_error<ValueError>([&] { CardArtDiskCache(dir.path(), 99); },
                                            "Artwork byte limit must be at least 100");
    // The same image passes at a limit of 100, so the limit alone refuses it here. As no file
    // under 100 bytes is accepted, a lower limit could never let one through.
    EXPECT_FALSE(valid_card_art(lorvane::test::png_of_size(100), 99));
    const CardArtDiskCache smallest(dir.path() / "art", 100);
    EXPECT_EQ(smallest.limit(), 100);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "art"));
}

TEST(CardArtFiles, FileNamesReplaceEachOtherCodePointByOneUnderscore) {
    // An accented letter of two bytes and an emoji of four each become one underscore, while FF
    // FE, which is not valid UTF-8, gives one for each byte. Dots stay but slashes of both kinds
    // go, so "../up" turns into the plain name ".._up.png" and cannot lead out of the folder. An
    // empty id gives ".png".
    const struct {
        std::string id;
        std::string name;
    } cases[] = {
        {"EX1_116t", "EX1_116t.png"},
        {"A/B", "A_B.png"},
        {"a b.c-d~e", "a_b.c-d_e.png"},
        {"\xC3\xA9t\xC3\xA9", "_t_.png"},
        {"\xF0\x9F\x90\x89", "_.png"},
        {"\xFF\xFE", "__.png"},
        {"../up", ".._up.png"},
        {"C:\\x", "C__x.png"},
        {"", ".png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(card_art_file_name(c.id), c.name);
    }
    const TempDir dir;
    const CardArtDiskCache cache(dir.path());
    EXPECT_EQ(cache.path("A/B"), dir.path() / "A_B.png");
    // Different ids may share a file, and so their art.
    EXPECT_EQ(cache.path("A?B"), cache.path("A/B"));
}

TEST(CardArtFiles, WriteLeavesNoTemporaryAndInvalidateRemovesOnlyTheFile) {
    const TempDir dir;
    const CardArtDiskCache cache(dir.path() / "nested" / "art");
    const std::string image = big_image();
    ASSERT_EQ(cache.write("CARD", image), cache.path("CARD"));
    // Replacing keeps one file, and no temporary remains.
    ASSERT_EQ(cache.write("CARD", lorvane::test::png_of_size(300)), cache.path("CARD"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cache.folder())) {
        names.push_back(entry.path().filename().string());
    }
    // The whole folder is listed, so a temporary left by either write would show up as a second
    // name.
    EXPECT_EQ(names, std::vector<std::string>{"CARD.png"});
    EXPECT_EQ(cache.read("CARD"), lorvane::test::png_of_size(300));

    cache.invalidate("CARD");
    EXPECT_FALSE(std::filesystem::exists(cache.path("CARD")));
    cache.invalidate("CARD");  // already gone: nothing to do

    // A folder in the file's place cannot be deleted: the failure passes.
    std::filesystem::create_directories(cache.path("STUCK") / "inside");
    // The inner folder keeps STUCK from being empty; std::filesystem::remove deletes an empty
    // folder but fails on a filled one.
    EXPECT_THROW(cache.invalidate("STUCK"), FileError);
    // To a reader the same folder is just a miss, not an error.
    EXPECT_FALSE(cache.read("STUCK").has_value());
}

TEST(CardArtFiles, WriteIntoAMissingFolderFailsAndLeavesNothing) {
    const TempDir dir;
    const CardArtDiskCache cache(dir.path() / "art");
    // The folder goes after the constructor made it. write() must then fail and not create it
    // again, or the check at the end would find it.
    std::filesystem::remove_all(dir.path() / "art");
    EXPECT_THROW((void)cache.write("CARD", big_image()), FileError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "art"));
}

}  // namespace
}  // namespace lorvane::cards
