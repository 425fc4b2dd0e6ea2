/*
 * Exercises a bit set that grows as bits are set: conversion from and to bytes, set operations,
 * counting, the width limit and decimal text. Bits count from the lowest bit of the first byte.
 * Equality looks at the set bits and not at the width, so masks built in different ways can be
 * compared directly. The operators are checked against listed bits, and then serve as the
 * reference for the counting methods.
 */
#include "base/bit_mask.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "base/error.h"

namespace lorvane {
namespace {

TEST(BitMask, BytesAndBits) {
    const BitMask empty = BitMask::from_bytes("");
    EXPECT_EQ(empty.width(), 0U);
    EXPECT_TRUE(empty.none());
    EXPECT_EQ(empty, BitMask());
    EXPECT_EQ(BitMask::from_bytes(std::string(9, '\0')), BitMask());  // zero whatever the width

    // 0x31 is 0011 0001, giving bits 0, 4 and 5. Byte 8 holds 0x80, bit 8 * 8 + 7 = 71, and byte 9
    // holds bit 72.
    const std::string bytes("\x31\x00\x00\x00\x00\x00\x00\x00\x80\x01", 10);
    const BitMask mask = BitMask::from_bytes(bytes);
    EXPECT_EQ(mask.width(), 80U);
    EXPECT_EQ(mask.to_bytes(), bytes);
    EXPECT_EQ(mask.set_bits(), (std::vector<std::size_t>{0, 4, 5, 71, 72}));
    EXPECT_EQ(mask.popcount(), 5U);
    EXPECT_TRUE(mask.test(71));
    EXPECT_FALSE(mask.test(70));
    // Asking past the width is allowed and answers false.
    EXPECT_FALSE(mask.test(1000));

    BitMask built;
    // Bits come out of order and 5 comes twice, so neither order nor repetition may matter.
    for (std::size_t bit : {72, 0, 5, 4, 71, 5}) built.set(bit);
    EXPECT_EQ(built, mask);
    // Setting bits grows the width to the highest bit plus one, 73 here against 80 from whole
    // bytes, and the masks are still equal. Writing rounds 73 bits up to 10 bytes.
    EXPECT_EQ(built.width(), 73U);
    EXPECT_EQ(built.to_bytes(), bytes);

    BitMask top;
    top.set(MAX_MASK_BITS - 1);
    EXPECT_EQ(top.set_bits(), std::vector<std::size_t>{MAX_MASK_BITS - 1});
    EXPECT_EQ(top.to_bytes().size(), MAX_MASK_BITS / 8);
    EXPECT_EQ(BitMask::from_bytes(top.to_bytes()), top);
}

TEST(BitMask, Operations) {
    BitMask a;
    a.set(1);
    a.set(6);
    a.set(200);
    BitMask b;
    b.set(6);
    b.set(7);
    EXPECT_EQ((a | b).set_bits(), (std::vector<std::size_t>{1, 6, 7, 200}));
    EXPECT_EQ((a | b).width(), 201U);
    EXPECT_EQ((a & b).set_bits(), std::vector<std::size_t>{6});
    // Both orders are tried because the operands differ in width, 201 against 8.
    EXPECT_EQ((b & a).set_bits(), std::vector<std::size_t>{6});
    EXPECT_TRUE(a.intersects(b));
    EXPECT_TRUE(b.intersects(a));
    BitMask c = a;
    // and_not changes the mask it is called on, so a copy is used to keep a for the later checks.
    c.and_not(b);
    EXPECT_EQ(c.set_bits(), (std::vector<std::size_t>{1, 200}));
    EXPECT_FALSE(c.intersects(b));
    EXPECT_FALSE(BitMask().intersects(a));
    BitMask d = b;
    d.and_not(a);
    EXPECT_EQ(d.set_bits(), std::vector<std::size_t>{7});
    EXPECT_NE(a, b);
}

TEST(BitMask, CountsWithoutTemporariesAgreeWithTheOperators) {
    // Widths around word edges, so that either mask may lack the other's words.
    std::mt19937_64 random(33);
    // One mask has no width and the other has width but no bits; both must count as empty.
    std::vector<BitMask> masks{BitMask(), BitMask(200)};
    for (const std::size_t width : {1, 63, 64, 65, 128, 200, 15796}) {
        // Density 1.0 sets every bit, so full words are covered as well as sparse ones.
        for (const double density : {0.02, 0.5, 1.0}) {
            BitMask mask(width);
            std::bernoulli_distribution bit(density);
            for (std::size_t i = 0; i < width; ++i) {
                if (bit(random)) mask.set(i);
            }
            masks.push_back(mask);
        }
    }
    // Every ordered pair is tried, each mask with itself included, since count_missing depends on
    // the order.
    for (const BitMask& a : masks) {
        for (const BitMask& b : masks) {
            BitMask missing = a;
            missing.and_not(b);
            EXPECT_EQ(a.count_common(b), (a & b).popcount()) << a.width() << " & " << b.width();
            EXPECT_EQ(a.count_missing(b), missing.popcount()) << a.width() << " - " << b.width();
        }
    }
    // A wider mask's high bits are all missing from a narrower one.
    BitMask wide;
    wide.set(3);
    wide.set(700);
    BitMask narrow;
    narrow.set(3);
    EXPECT_EQ(wide.count_common(narrow), 1U);
    EXPECT_EQ(wide.count_missing(narrow), 1U);
    EXPECT_EQ(narrow.count_missing(wide), 0U);
}

TEST(BitMask, WidthLimit) {
    EXPECT_EQ(BitMask{MAX_MASK_BITS}.width(), MAX_MASK_BITS);
    EXPECT_NO_THROW((void)BitMask::from_bytes(std::string(MAX_MASK_BITS / 8, '\xff')));
    // One byte too many is refused although it is zero: the limit is on the width, not on the
    // highest set bit.
    try {
        (void)BitMask::from_bytes(std::string(MAX_MASK_BITS / 8 + 1, '\0'));
        ADD_FAILURE();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Mask is wider than 131072 bits");
    }
    BitMask mask;
    EXPECT_THROW(mask.set(MAX_MASK_BITS), ValueError);
    EXPECT_THROW(BitMask{MAX_MASK_BITS + 1}, ValueError);
    // The refused set must leave the mask without any bit.
    EXPECT_TRUE(mask.none());
}

TEST(BitMask, DecimalText) {
    // A width beyond the highest bit leaves zero words at the top, which must not add leading
    // zeros to the text.
    auto of_bits = [](std::initializer_list<std::size_t> bits, std::size_t width = 0) {
        BitMask mask(width);
        for (const std::size_t bit : bits) mask.set(bit);
        return mask;
    };
    // The text "1" is the byte 0x31, hence 49. Bits 32 and 0 give 4294967296 + 1.
    const std::pair<BitMask, std::string> cases[] = {
        {BitMask(), "0"},
        {BitMask(4096), "0"},
        {BitMask::from_bytes("1"), "49"},
        {of_bits({64}), "18446744073709551616"},
        {of_bits({32, 0}, 512), "4294967297"},
        {of_bits({0, 63, 64, 127, 128, 1000}),
         "10715086071862673209484250490600018105614048117055336074437503883703510511249361224931983788156958581275946"
         "72917553146825187145285692314043598457757469857480393456777482423098542107460506237114187795418215304647498"
         "3581941267398767559165543946077062914571196477687052591210811239347847118864463884713985"},
    };
    for (const auto& [mask, text] : cases) EXPECT_EQ(mask.to_decimal(), text);

    // The widest mask, all ones: 2^131072 - 1 has 39457 digits.
    const std::string widest = BitMask::from_bytes(std::string(MAX_MASK_BITS / 8, '\xff')).to_decimal();
    // Length, head and tail stand in for the whole text, which is too long to list.
    EXPECT_EQ(widest.size(), 39457u);
    EXPECT_EQ(widest.substr(0, 20), "40141321820360630391");
    EXPECT_EQ(widest.substr(widest.size() - 20), "65812318570934173695");
}

}  // namespace
}  // namespace lorvane
