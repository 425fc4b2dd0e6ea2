/*
 * Exercises the conversions between hex copy masks, bit strings, base64 texts and result packets,
 * pinning exact output and the error for refused input. Bits run from the low bit of the first
 * byte. Each position owns two neighbouring bits, the even one for its first copy and the odd one
 * for its second, so an odd bit without its even partner is an invalid pair. The later tests read
 * written base64 back on the current thread and on a new one and expect equal answers, so what a
 * thread keeps must not change a result.
 */
#include "cards/masks/wire_mask.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/masks.h"
#include "contract/timeline.h"
#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(WireMask, BitStrings) {
    // 0x31 is binary 00110001, read low bit first as 10001100; the zero byte supplies the last
    // four of the 12 bits.
    EXPECT_EQ(WireMaskCodec::to_bitstring("3100", 12), "100011000000");
    EXPECT_EQ(WireMaskCodec::to_bitstring("31", 12), "100011000000");
    // The third argument widens the result: 12 bits of mask and four zeros on the right make 16.
    // Both widths may also be numeric text.
    EXPECT_EQ(WireMaskCodec::to_bitstring("3100", 12, 16), "1000110000000000");
    EXPECT_EQ(WireMaskCodec::to_bitstring("3100", "12", "16"), "1000110000000000");
    test::expect_error<ValueError>([] { return WireMaskCodec::to_bitstring("3100", 12, 10); },
                                   "Cannot narrow a mask universe");
    test::expect_error<ValueError>([] { return WireMaskCodec::to_bitstring("3100", 12, "wide"); }, CANNOT_NARROW_MASK);
    // 3110 sets bit 4 of the second byte, which is bit 12, while a 12-bit mask ends at bit 11. The
    // target of 16 does not excuse it, since the padding is judged by the mask's own width.
    test::expect_error<ValueError>([] { return WireMaskCodec::to_bitstring("3110", 12, 16); }, MASK_PADDING_NONZERO);
    test::expect_error<ValueError>([] { return WireMaskCodec::to_bitstring("3100", 0); }, MASK_WIDTH_NOT_POSITIVE);
    // 131072 is the largest width accepted here; one more is refused.
    EXPECT_EQ(WireMaskCodec::to_bitstring("3100", 12, 131072).size(), 131072u);
    test::expect_error<ValueError>([] { return WireMaskCodec::to_bitstring("3100", 12, 131073); },
                                   "Invalid mask width for 131073 bits");
    test::expect_error<ValueError>([] { return WireMaskCodec::to_bitstring("3100", 12, 1e12); },
                                   invalid_mask_width(1000000000000));

    EXPECT_EQ(WireMaskCodec::normalize_bitstring("1", 4), "1000");
    EXPECT_EQ(WireMaskCodec::normalize_bitstring("01", "4"), "0100");  // the pair rule is not tested
    EXPECT_EQ(WireMaskCodec::normalize_bitstring("1011", 4), "1011");
    EXPECT_EQ(WireMaskCodec::normalize_bitstring("1", 131072).size(), 131072u);
    // Besides wrong digits and widths out of range, a number is refused even when its digits would
    // read as a bit string: the value has to be text.
    const std::pair<Value, Value> refused[] = {
        {"", 4},   {"0120", 4},  {"10101", 4}, {"1", 0},  {"1", -2},
        {1010, 4}, {Value(), 4}, {"1", "x"},   {" 1", 4}, {"1", 131073},
    };
    for (const auto& [value, target] : refused) {
        SCOPED_TRACE(testing::Message() << text_form(value) << " " << text_form(target));
        test::expect_error<ValueError>([&] { return WireMaskCodec::normalize_bitstring(value, target); },
                                       INVALID_SERVER_BITSTRING);
    }
    test::expect_error<ValueError>([] { return WireMaskCodec::normalize_bitstring("2", 4); },
                                   "Invalid server mask bitstring");
}

TEST(WireMask, Base64Forms) {
    // Writing fills the mask up to its width first: 12 bits take two bytes, 31 00, which is MQA=.
    EXPECT_EQ(WireMaskCodec::to_base64("31", 12), "MQA=");
    EXPECT_EQ(WireMaskCodec::to_base64("3100", 12), "MQA=");
    EXPECT_EQ(WireMaskCodec::from_base64("MQA=", 12), "3100");
    // Reading does not fill up: one byte comes back as 31, not 3100.
    EXPECT_EQ(WireMaskCodec::from_base64("MQ==", 12), "31");
    test::expect_error<ValueError>([] { return WireMaskCodec::to_base64("0g", 8); }, MASK_NOT_HEX);
    // The base64 reader refuses first, whatever the width.
    const std::pair<const char*, std::string_view> not_base64[] = {
        {"MQA=\n", BASE64_INVALID_CHARACTER},
        {" MQA=", BASE64_INVALID_CHARACTER},
        {"MQA", BASE64_INVALID_LENGTH},
        {"MQ=A", BASE64_INVALID_PADDING},
    };
    for (const auto& [text, error] : not_base64) {
        SCOPED_TRACE(text);
        test::expect_error<ValueError>([&] { return WireMaskCodec::from_base64(text, 64); }, error);
    }
    test::expect_error<ValueError>([] { return WireMaskCodec::from_base64("MQA=", 64); }, invalid_mask_width(64));
    // AgA= holds 02 00: bit 1 is set and bit 0 is clear, a second copy without a first.
    test::expect_error<ValueError>([] { return WireMaskCodec::from_base64("AgA=", 12); }, MASK_INVALID_PAIR);

    // Published snapshot masks: shorter ones and trailing zero bytes are fine.
    EXPECT_EQ(WireMaskCodec::published_base64_to_bits("MQ==", 16), "1000110000000000");
    EXPECT_EQ(WireMaskCodec::published_base64_to_bits("MQAAAA==", 16), "1000110000000000");
    EXPECT_EQ(WireMaskCodec::published_base64_to_bits("Ag==", "4"), "0100");  // the pair rule is not tested
    EXPECT_EQ(WireMaskCodec::published_base64_to_bits("MQ==", 131072).size(), 131072u);
    const std::string bytes_31_10 = base64_encode("\x31\x10");
    // 31 10 at width 12 sets bit 12, and MQ== at width 5 sets bit 5, each one past the last
    // allowed bit. Neither the number nor the boolean is turned into text.
    const std::pair<Value, Value> refused[] = {
        {bytes_31_10, 12}, {"MQ==", 5},   {"MQ==", 0}, {"MQ==", "x"},
        {"MQ==", 131073},  {Value(), 64}, {1234, 64},  {true, 64},
    };
    for (const auto& [value, target] : refused) {
        SCOPED_TRACE(testing::Message() << text_form(value) << " " << text_form(target));
        test::expect_error<ValueError>([&] { return WireMaskCodec::published_base64_to_bits(value, target); },
                                       FEALT_MASK_INCOMPATIBLE);
    }
    test::expect_error<ValueError>([&] { return WireMaskCodec::published_base64_to_bits(bytes_31_10, 12); },
                                   "Fealt snapshot deck mask is incompatible with the active card universe");
    // Malformed base64 keeps the reader's own error instead of the incompatible-mask one.
    test::expect_error<ValueError>([] { return WireMaskCodec::published_base64_to_bits("MQ==\n", 16); },
                                   BASE64_INVALID_CHARACTER);
}

TEST(WireMask, Packets) {
    // Each mask takes two bytes at 12 bits and one byte holds the result, 1 for WON and 0 for
    // LOST: 2 + 2 + 1 = 5 bytes. Decoding returns both masks at full length, so the 31 given comes
    // back as 3100.
    const Bytes packet = WireMaskCodec::encode_packet("3100", "31", "WON", 12);
    EXPECT_EQ(packet, (Bytes{0x31, 0x00, 0x31, 0x00, 0x01}));
    EXPECT_EQ(WireMaskCodec::decode_packet(packet, 12), (DecodedPacket{"3100", "3100", "WON"}));
    EXPECT_EQ(encode_packet("03", "", "LOST", 4), (Bytes{0x03, 0x00, 0x00}));
    EXPECT_EQ(decode_packet(Bytes{0x01, 0x03, 0x00}, 4), (DecodedPacket{"01", "03", "LOST"}));

    test::expect_error<ValueError>([] { return WireMaskCodec::encode_packet("3100", "31", "WIN", 12); },
                                   "Expected WON or LOST");
    test::expect_error<ValueError>([] { return WireMaskCodec::encode_packet("3100", "3110", "WON", 12); },
                                   MASK_PADDING_NONZERO);
    // An even byte count, zero included, cannot be two equally long masks and a result byte. Five
    // bytes at width 64 get past the length check and fail on the mask width instead.
    const struct {
        Bytes raw;
        std::int64_t width;
        std::string error;
    } refused[] = {
        {{0x31, 0x01}, 12, "Invalid packet length"},
        {{0x31, 0x00, 0x31, 0x01}, 12, std::string(INVALID_PACKET_LENGTH)},
        {{}, 12, std::string(INVALID_PACKET_LENGTH)},
        {{0x31, 0x00, 0x31, 0x00, 0x02}, 12, "Nonzero padding after win/loss"},
        {{0x31, 0x00, 0x02, 0x00, 0x01}, 12, std::string(MASK_INVALID_PAIR)},
        {{0x31, 0x00, 0x31, 0x00, 0x01}, 64, invalid_mask_width(64)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << c.raw.size() << " bytes at width " << c.width);
        test::expect_error<ValueError>([&] { return WireMaskCodec::decode_packet(c.raw, c.width); }, c.error);
    }
}

// What contract::mask_positions reads of a mask text: the positions and
// copies, else the error text.
std::string wire_read_back(const std::string& text, std::int64_t width) {
    // The error becomes text so that success and refusal compare as one string. It also keeps a
    // ValueError from leaving the new thread below, which would end the process.
    try {
        const contract::MaskPositions read = contract::mask_positions(Value(text), width);
        std::string out = std::to_string(read.copies) + ":";
        for (const std::int64_t position : read.positions) out += " " + std::to_string(position);
        return out;
    } catch (const ValueError& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(WireMask, TextsJustWrittenReadBackAsAFreshReaderReadsThem) {
    // More masks than the thread keeps, of two widths, read back in an order
    // other than written; and texts never written, among them one a written
    // text's prefix.
    struct Written {
        std::string mask;
        std::int64_t width;
    };
    const std::vector<Written> masks = {
        {"0300000000000000", 60}, {"0100000000000300", 60}, {"0000000000000000", 60},
        {"0f00", 12},             {"3100", 12},             {"d3000000000000c0", 64},
    };
    std::vector<std::string> texts;
    for (const Written& w : masks) texts.push_back(WireMaskCodec::to_base64(w.mask, w.width));
    std::vector<std::pair<std::string, std::int64_t>> reads;
    // First reverse order with the right widths, then written order with a wrong one: 60 becomes
    // 64, and 12 and 64 become 60. A kept text must therefore not be matched without regard to its
    // width.
    for (std::size_t i = masks.size(); i-- > 0;) reads.emplace_back(texts[i], masks[i].width);
    for (std::size_t i = 0; i < masks.size(); ++i) reads.emplace_back(texts[i], masks[i].width == 60 ? 64 : 60);
    // Dropping the last four characters removes one whole base64 group, so the prefix is still
    // well-formed base64. The last read has a ! from outside the alphabet, so error texts are
    // compared too.
    reads.emplace_back(texts[0].substr(0, texts[0].size() - 4), 60);
    reads.emplace_back("AwAAAAAAAAA=", 60);
    reads.emplace_back("AwAAAAAAAA!=", 60);
    for (const auto& [text, width] : reads) {
        SCOPED_TRACE(text + " at " + std::to_string(width));
        const std::string here = wire_read_back(text, width);
        std::string fresh;
        // A new thread has kept nothing from the writes above. The join comes before fresh is
        // read, so the two threads do not touch it at once.
        std::thread([&] { fresh = wire_read_back(text, width); }).join();
        EXPECT_EQ(here, fresh);
    }
    EXPECT_EQ(wire_read_back(texts[0], 60), "2: 0");
    // d3 sets bits 0, 1, 4, 6 and 7: positions 0 and 3 with two copies, position 2 with one. c0 in
    // the eighth byte sets bits 62 and 63, position 31 twice, which makes 7 copies. At width 60
    // those two bits lie past the end and the mask is refused.
    EXPECT_EQ(wire_read_back(texts[5], 64), "7: 0 2 3 31");
    EXPECT_EQ(wire_read_back(texts[5], 60), "error: " + std::string(contract::INVALID_MASK));
}

TEST(WireMask, SparseMasksOfEveryWidthKeepTheirStandardBase64) {
    // Widths whose byte counts leave no, one and two bytes after the last
    // whole group, and runs of zero bytes longer and shorter than a block;
    // bits at each byte of a group, at block edges and in the last bytes.
    for (const std::int64_t width : {8, 16, 24, 56, 190, 192, 200, 208, 384, 392, 15796}) {
        const auto bytes = static_cast<std::size_t>((width + 7) / 8);
        // The layouts are shared by all widths, and offsets past the end are dropped below. With
        // one byte, bytes - 2 wraps round to a huge value, fails the comparison and becomes 0.
        const std::vector<std::vector<std::size_t>> layouts = {
            {},
            {0},
            {bytes - 1},
            {0, 1, 2},
            {23, 24, 47},
            {bytes / 2, bytes / 2 + 1, bytes - 2 < bytes ? bytes - 2 : 0},
            {3, 25, 26, 50, 100, 101, 102, 240, 1000, 1970, 1974},
        };
        for (const auto& layout : layouts) {
            std::string raw(bytes, '\0');
            for (const std::size_t at : layout) {
                // A first-copy bit, or both copies, never a second copy alone;
                // the last byte keeps to the width.
                if (at < bytes) raw[at] = static_cast<char>(at + 1 == bytes && width % 8 != 0 ? 0x01 : (at % 2 == 0 ? 0x05 : 0x0f));
            }
            const std::string hex = hex_encode(raw);
            SCOPED_TRACE(hex + " at " + std::to_string(width));
            EXPECT_EQ(WireMaskCodec::to_base64(hex, width), base64_encode(raw));
            // The same mask as the codec writes it (known without reading it
            // again) and in upper case (read anew), and read back from its
            // base64 as a fresh reader reads it.
            std::vector<std::int64_t> bits;
            for (std::size_t k = 0; k < bytes; ++k) {
                for (int j = 0; j < 8; ++j) {
                    // Bit j of byte k is bit k * 8 + j of the mask, so 0x0f in byte 3 gives 24 to
                    // 27.
                    if ((static_cast<unsigned char>(raw[k]) >> j & 1U) != 0) bits.push_back(static_cast<std::int64_t>(k) * 8 + j);
                }
            }
            const std::string encoded = CopyMaskCodec(width).encode(bits);
            ASSERT_EQ(encoded, hex);
            const std::string written = WireMaskCodec::to_base64(encoded, width);
            EXPECT_EQ(written, base64_encode(raw));
            std::string fresh;
            std::thread([&] { fresh = wire_read_back(written, width); }).join();
            EXPECT_EQ(wire_read_back(written, width), fresh);
            std::string upper = hex;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(WireMaskCodec::to_base64(upper, width), base64_encode(raw));
        }
    }
}

}  // namespace
}  // namespace lorvane::cards
