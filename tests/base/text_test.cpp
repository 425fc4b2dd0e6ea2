/*
 * Pins the text helpers to fixed answers, mostly through tables of inputs and expected results
 * that one loop walks, printing the failing input. The UTF-8 test works differently: it builds its
 * texts and compares the check with a slower walk over the decoder, so the decoder is its
 * yardstick. The tests share no state and can run in any order.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "base/sha256.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace lorvane {
namespace {

TEST(TextRules, ReadInt) {
    // Numbers are cut toward zero (-2.9 gives -2), but text must be a whole integer once outer
    // white space is gone, so "12.0" and "1e3" give nothing. Values past 64 bits also give nothing
    // instead of the nearest limit.
    const std::pair<Value, std::optional<std::int64_t>> cases[] = {
        {Value(7), 7},
        {Value(true), 1},
        {Value(false), 0},
        {Value(-2.9), -2},
        {Value(" +12 "), 12},
        {Value("\u00a0-5\t"), -5},
        {Value("9223372036854775807"), INT64_MAX},
        {Value("-9223372036854775808"), INT64_MIN},
        {Value("12.0"), std::nullopt},
        {Value("1e3"), std::nullopt},
        {Value(""), std::nullopt},
        {Value("+"), std::nullopt},
        {Value("+-1"), std::nullopt},
        {Value("abc"), std::nullopt},
        {Value(1e300), std::nullopt},
        {Value(std::nan("")), std::nullopt},
        {Value("9223372036854775808"), std::nullopt},
        {Value::list({1}), std::nullopt},
        {Value(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(read_int(value), expected) << text_form(value);
}

// The check reads plain ASCII eight bytes at a time: every well-formed and
// broken sequence at every offset around a word, in texts of every length
// near it, answers as the decoder read one character at a time.
TEST(TextRules, ValidUtf8AtEveryOffsetOfAWord) {
    // A decoded length of 0 marks a malformed sequence; returning there also keeps the loop from
    // standing still.
    const auto one_at_a_time = [](std::string_view text) {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t length = utf8::decode(text, at).length;
            if (length == 0) return false;
            at += length;
        }
        return true;
    };
    // Whole sequences of two to four bytes, then cut ones, a lone continuation byte, an overlong
    // form, a surrogate and a code point past U+10FFFF. NUL needs the counted constructor, since a
    // plain literal would end before it.
    const std::string pieces[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc3", "\xe2\x82", "\x80",
                                  "\xff",     "\xc0\xaf",     "\xed\xa0\x80",     "\xf4\x90\x80\x80", "\x7f",
                                  std::string(1, '\0')};
    int checked = 0;
    for (const std::string& piece : pieces) {
        // Up to 17 leading bytes cover two whole words and one more. With 7 before it, a two-byte
        // character has its halves in different words.
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {0, 1, 7, 8, 9}) {
                const std::string text = std::string(before, 'a') + piece + std::string(after, 'b');
                EXPECT_EQ(is_valid_utf8(text), one_at_a_time(text)) << before << " " << after;
                ++checked;
            }
        }
    }
    // 1080 texts; a piece or length dropped from the loops fails here.
    EXPECT_EQ(checked, 12 * 18 * 5);
    EXPECT_TRUE(is_valid_utf8(std::string(64, 'x')));
    EXPECT_FALSE(is_valid_utf8(std::string(64, 'x') + "\xc3"));
    EXPECT_TRUE(is_valid_utf8(""));
}

TEST(TextRules, EmptyValues) {
    EXPECT_TRUE(is_empty_value(nullptr));
    for (const Value& v : {Value(), Value(false), Value(0), Value(0.0), Value(""), Value::list({}), Value::map({})}) {
        EXPECT_TRUE(is_empty_value(v)) << text_form(v);
    }
    // Text is judged unread and untrimmed, and a list by its size, not by what it holds.
    for (const Value& v : {Value("0"), Value(" "), Value::list({0}), Value(0.5), Value(true)}) {
        EXPECT_FALSE(is_empty_value(v)) << text_form(v);
    }
}

TEST(TextRules, TextFormAndTrim) {
    EXPECT_EQ(text_form(Value(42)), "42");
    EXPECT_EQ(text_form(Value(2.5)), "2.5");
    EXPECT_EQ(text_form(Value(4.0)), "4.0");
    EXPECT_EQ(text_form(Value(true)), "True");
    EXPECT_EQ(text_form(Value(false)), "False");
    EXPECT_EQ(text_form(Value("x")), "x");
    EXPECT_EQ(trim("\u00a0 eu\t"), "eu");
    EXPECT_EQ(trim("\u3000\u2028x y\u0085\u001f"), "x y");
    EXPECT_EQ(trim("\u200bx"), "\u200bx");  // a zero-width space is no white space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim("\xff "), "\xff");
}

TEST(TextRules, Thousands) {
    // The sign must not count as a digit, or -999 would gain a comma. INT64_MIN has no positive
    // counterpart in 64 bits, so plain negation would overflow.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1600, "1,600"},
        {-1600, "-1,600"},
        {-999, "-999"},
        {12040, "12,040"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(thousands(value), expected) << value;
}

TEST(TextRules, HtmlEscapeAndTitleCase) {
    // The ampersands that escaping inserts are not escaped again.
    EXPECT_EQ(html_escape("<b>Tom & \"Jerry's\"</b>"), "&lt;b&gt;Tom &amp; &quot;Jerry&#x27;s&quot;&lt;/b&gt;");
    EXPECT_EQ(html_escape("plain \u00b7 text"), "plain \u00b7 text");
    // A letter is raised after anything but an ASCII letter, so the apostrophe, the underscore,
    // the 2 and even é each start a new word.
    const std::pair<const char*, const char*> cases[] = {
        {"priest's", "Priest'S"},  {"DEATH_KNIGHT", "Death_Knight"}, {"the lost city", "The Lost City"},
        {"tb2x", "Tb2X"},          {"", ""},                         {"\u00e9cole", "\u00e9Cole"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(title_case(text), expected) << text;
}

TEST(TextRules, Digests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("https://api.example.test|42").substr(0, 24), "b0033cdc82e8e1911edcfe16");
    const std::string a = uuid4();
    // The length must hold before indexing: position 14 is the version digit, position 19 the
    // variant digit.
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
    EXPECT_NE(a, uuid4());
}

}  // namespace
}  // namespace lorvane
