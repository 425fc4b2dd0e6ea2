/*
 * Checks how the decoder turns downloaded bytes into JSON under a size bound. The small helpers
 * build gzip input and damage chosen header or trailer bytes, and failure() turns a thrown
 * ValueError into its text, so most tests are tables of input and expected text. The tests climb
 * from one gzip member to stacked layers, then to public JSON, and last to signed JSON, where a
 * ticket with size and hash is checked before anything is unpacked. The two paths treat data after
 * the first member differently: gunzip_one ignores it, signed_json reads on.
 */
#include "net/artifact_decode.h"

#include <gtest/gtest.h>

#include "support/gzip.h"
#include <zlib.h>

#include <functional>
#include <stdexcept>

#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"

namespace lorvane::net {
namespace {

using test::gzip;

// Zero layers give the data back unchanged; two give gzip(gzip(data)).
std::string gzip_layers(std::string data, int layers) {
    for (int i = 0; i < layers; ++i) data = gzip(data);
    return data;
}

// A zlib stream (78 9C ...), not gzip.
std::string zlib_stream(std::string_view data) {
    // compressBound gives the largest size the result can have. compress then writes the real size
    // back, and the buffer is cut to it.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

// The member with header flags and their fields inserted after the fixed
// ten header bytes.
std::string with_header_fields(std::string member, char flags, std::string_view fields) {
    // Byte 3 of a gzip header holds the flags, and optional fields follow the tenth byte. The
    // trailer covers only the unpacked data, so it still fits after the insertion.
    member[3] = flags;
    member.insert(10, fields);
    return member;
}

// The member with its trailer's size (ISIZE) replaced.
std::string with_declared_size(std::string member, std::uint32_t size) {
    // The last four bytes hold the unpacked size, lowest byte first: 6 becomes 06 00 00 00.
    for (std::size_t k = 0; k < 4; ++k) member[member.size() - 4 + k] = static_cast<char>((size >> (8 * k)) & 0xff);
    return member;
}

// Counts from 1 for the last byte, so 8 is the first byte of the checksum and 1 the highest byte
// of the size. Flipping one bit makes sure the byte really changes. The distance must lie between
// 1 and the length.
std::string with_byte_changed(std::string bytes, std::size_t from_end) {
    bytes[bytes.size() - from_end] = static_cast<char>(bytes[bytes.size() - from_end] ^ 0x01);
    return bytes;
}

// A type of its own, so that catching it proves the error came through the raiser a test passed
// in.
class TestKindError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "TestKindError"; }
};

// The text of the ValueError (or subclass) the call throws; "(none)" when it
// returns.
std::string failure(const std::function<void()>& call) {
    // Other exception types pass through and fail the test, so a wrong error kind cannot be
    // mistaken for a wrong text.
    try {
        call();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(none)";
}

// Pins the texts and limits by value, because later tests compare against the constants and would
// follow a change unnoticed. The prefixes end where the details are appended, and 536870912 is 512
// times 1048576.
TEST(ArtifactDecode, FixedTexts) {
    EXPECT_EQ(GZIP_EXPANDS_BEYOND, "Public gzip artifact expands beyond the allowed size");
    EXPECT_EQ(GZIP_TRUNCATED, "Truncated gzip public artifact");
    EXPECT_EQ(GZIP_CORRUPT_PREFIX, "Corrupt gzip public artifact: ");
    EXPECT_EQ(TOO_MANY_GZIP_LAYERS, "Public artifact has too many gzip layers");
    EXPECT_EQ(NOT_UTF8_PREFIX, "Public artifact is not UTF-8 JSON after gzip decode (prefix=");
    EXPECT_EQ(INVALID_JSON_PREFIX, "Invalid JSON public artifact: ");
    EXPECT_EQ(SIGNED_MISMATCH, "R2 object checksum/size mismatch");
    EXPECT_EQ(SIGNED_EXCEEDS, "R2 expanded object exceeds limit");
    EXPECT_EQ(SIGNED_GZIP_TRUNCATED, "unexpected end of gzip data");
    EXPECT_EQ(DEFAULT_LAYER_BOUND, 536870912);
    EXPECT_EQ(GZIP_INPUT_SLICE, 262144u);
}

TEST(ArtifactDecode, GunzipOneKeepsToItsBound) {
    const std::string mib(1048576, '\0');
    const std::string member = gzip("payload");
    struct Case {
        const char* name;
        std::string input;
        std::int64_t bound;
        std::string result;  // the output, or the failure text
    };
    // The bound applies to the bytes really produced, not to the size the trailer declares: a
    // member that claims 4000000 fails the length check, not the bound. In the flag cases 0x1D is
    // 0x01 + 0x04 + 0x08 + 0x10, and its 15 field bytes are a two-byte length of 3, "xyz", "name"
    // and "note" with their closing zeros. Literals with zero bytes inside need the explicit
    // length, or the string would end at the first zero. A bound of 0 or -5 counts as 1, so "x"
    // fits and "xy" does not.
    const std::vector<Case> cases = {
        {"exactly the bound", gzip(mib), 1048576, mib},
        {"one byte over", gzip(mib), 1048575, std::string(GZIP_EXPANDS_BEYOND)},
        {"bomb", gzip(std::string(64 * 1048576, '\0')), 1048576, std::string(GZIP_EXPANDS_BEYOND)},
        {"junk after the member", member + "junk", 1048576, "payload"},
        {"cut to the header", member.substr(0, 10), 1048576, std::string(GZIP_TRUNCATED)},
        {"empty", "", 1048576, std::string(GZIP_TRUNCATED)},
        {"crc changed", with_byte_changed(member, 8), 1048576, "Corrupt gzip public artifact: incorrect data check"},
        {"last trailer byte changed", with_byte_changed(member, 1), 1048576,
         std::string(GZIP_CORRUPT_PREFIX) + "incorrect length check"},
        {"zlib stream", zlib_stream("payload"), 1048576, std::string(GZIP_CORRUPT_PREFIX) + "incorrect header check"},
        {"a second, longer member after it", member + gzip(mib), 1048576, "payload"},
        {"a second, shorter member after it", gzip(mib) + member, 1048576, mib},
        {"declared size one short", with_declared_size(member, 6), 1048576,
         std::string(GZIP_CORRUPT_PREFIX) + "incorrect length check"},
        {"declared size one long", with_declared_size(member, 8), 1048576,
         std::string(GZIP_CORRUPT_PREFIX) + "incorrect length check"},
        {"declared size past the bound", with_declared_size(gzip(mib), 4000000), 1048576,
         std::string(GZIP_CORRUPT_PREFIX) + "incorrect length check"},
        {"file name field", with_header_fields(member, 0x08, std::string("name.json\0", 10)), 1048576, "payload"},
        {"text flag, extra, name and comment fields",
         with_header_fields(member, 0x1D, std::string("\x03\x00xyzname\0note\0", 15)), 1048576, "payload"},
        {"extra field running past the input", with_header_fields(member, 0x04, "\xff\xff"), 1048576,
         std::string(GZIP_TRUNCATED)},
        {"header checksum wrong", with_header_fields(member, 0x02, "\x12\x34"), 1048576,
         std::string(GZIP_CORRUPT_PREFIX) + "header crc mismatch"},
        {"reserved flag", with_header_fields(member, 0x20, ""), 1048576,
         std::string(GZIP_CORRUPT_PREFIX) + "unknown header flags set"},
        // Raw deflate data whose code lengths repeat past their count, in a
        // member whose trailer fits what libdeflate made of it: zlib refuses
        // it, and so does the reader (the gzip differential's finding).
        {"code lengths repeated past their count",
         std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x0d\xc1\x41\x6e\x84\x20\x00\x05\xd0\x3d\xa7\xf8"
                     "\xf9\x6b\x16\xa2\x95\x11\xf6\x73\x87\x49\x26\x13\x82\x80\x2d\xe9\x88\x13\x50\xd3\xa6\xe9"
                     "\xdd\xdb\xf3\x20\x00\x00\x40\x60\x00\x00\x6f\x3c\xc4\xaf\xf8\x03\x48\x79\x29\x36\x17\x00"
                     "\x00\x00",
                     68),
         1048576, std::string(GZIP_CORRUPT_PREFIX) + "invalid bit length repeat"},
        {"bound below 1 is 1", gzip("x"), 0, "x"},
        {"bound below 1, two bytes", gzip("xy"), -5, std::string(GZIP_EXPANDS_BEYOND)},
    };
    const BoundedArtifactDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        const std::string error = failure([&] { out = decoder.gunzip_one(c.input, c.bound); });
        // One expected string serves both outcomes: the output when the call returned, else the
        // error text.
        EXPECT_EQ(error == "(none)" ? out : error, c.result);
    }
    // Input larger than one slice, with output far beyond it.
    std::string text;
    // Growing numbers instead of one repeated byte keep the text from shrinking to almost nothing
    // when packed. It reaches at least 3 * 262144 = 786432 bytes.
    for (int i = 0; text.size() < 3 * GZIP_INPUT_SLICE; ++i) text += std::to_string(i * 7919) + ",";
    EXPECT_EQ(decoder.gunzip_one(gzip(text)), text);
}

TEST(ArtifactDecode, UnwrapPublicRemovesAtMostFourLayers) {
    const BoundedArtifactDecoder decoder;
    EXPECT_EQ(decoder.unwrap_public(gzip_layers("x", 4)), "x");
    EXPECT_EQ(failure([&] { (void)decoder.unwrap_public(gzip_layers("x", 5)); }),
              "Public artifact has too many gzip layers");
    // The first byte of the gzip mark alone does not make a gzip file, so it passes through like
    // any plain text.
    EXPECT_EQ(decoder.unwrap_public("\x1f"), "\x1f");
    EXPECT_EQ(decoder.unwrap_public("{}"), "{}");
    // The outer layer unpacks to a short gzip member and stays within 99; the inner one gives 100
    // bytes and breaks the bound.
    EXPECT_EQ(failure([&] { (void)decoder.unwrap_public(gzip_layers(std::string(100, 'a'), 2), 99); }),
              GZIP_EXPANDS_BEYOND);

    // The bound reaches every layer's gunzip function.
    std::vector<std::int64_t> bounds;
    const auto counting = [&](std::string_view bytes, std::int64_t bound) {
        bounds.push_back(bound);
        return decoder.gunzip_one(bytes, bound);
    };
    EXPECT_EQ(decoder.unwrap_public(gzip_layers("y", 3), 4096, counting), "y");
    // Three layers mean three calls, each with the full 4096: the bound holds per layer and is not
    // used up from one to the next. The plain "y" at the end causes no fourth call.
    EXPECT_EQ(bounds, (std::vector<std::int64_t>{4096, 4096, 4096}));
}

TEST(ArtifactDecode, PublicJsonDecodesStrictly) {
    const BoundedArtifactDecoder decoder;
    // A leading UTF-8 byte order mark is dropped before parsing.
    EXPECT_EQ(decoder.public_json("\xEF\xBB\xBF{\"a\":1}"), Value::map({{"a", Value(1)}}));
    EXPECT_EQ(decoder.public_json(gzip_layers("[1,2]", 2)), Value::list({Value(1), Value(2)}));

    struct Case {
        const char* name;
        std::string input;
        std::string text;
    };
    // The prefix shows at most the first eight bytes in hex, taken after unpacking, while the
    // offset counts from the very start. With the mark in front, three mark bytes and a quote put
    // the bad byte at offset 4. An overlong form (C0 AF) and an encoded surrogate (ED A0 80) are
    // refused as well.
    const std::vector<Case> cases = {
        {"latin-1", "\xE9t\xE9",
         "Public artifact is not UTF-8 JSON after gzip decode (prefix=e974e9, error=invalid UTF-8 at byte offset 0)"},
        {"eight bytes shown, offset after them", "abcdefghij\xFF",
         std::string(NOT_UTF8_PREFIX) + "6162636465666768, error=invalid UTF-8 at byte offset 10)"},
        {"offset counts the mark", "\xEF\xBB\xBF\"\xC0\xAF\"",
         std::string(NOT_UTF8_PREFIX) + "efbbbf22c0af22, error=invalid UTF-8 at byte offset 4)"},
        {"surrogate", gzip("\"\xED\xA0\x80\""),
         std::string(NOT_UTF8_PREFIX) + "22eda08022, error=invalid UTF-8 at byte offset 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { (void)decoder.public_json(c.input); }), c.text);
    }

    // The second text nests 100000 arrays: it has to end in an ordinary error instead of using up
    // the stack.
    for (const std::string& bad : {std::string("{\"a\":"), std::string(100000, '[') + std::string(100000, ']')}) {
        const std::string text = failure([&] { (void)decoder.public_json(bad); });
        EXPECT_TRUE(text.starts_with("Invalid JSON public artifact: ")) << text;
        EXPECT_GT(text.size(), INVALID_JSON_PREFIX.size());
    }
    // 600 levels are already too many, and the depth error's own text follows the prefix.
    EXPECT_EQ(failure([&] { (void)decoder.public_json(std::string(600, '[') + std::string(600, ']')); }),
              std::string(INVALID_JSON_PREFIX) + std::string(JSON_TOO_DEEP));

    // A caller's unwrap function replaces the default one.
    EXPECT_EQ(decoder.public_json("ignored", [](std::string_view) { return std::string("true"); }), Value(true));
}

// The hash is taken over the bytes as transferred, still packed. The size is passed separately as
// a Value, so a case can declare a wrong number or a text.
Value ticket_for(std::string_view bytes, Value size) {
    return Value::map({{"bytes", std::move(size)}, {"sha256", Value(sha256_hex(bytes))}});
}

TEST(ArtifactDecode, SignedJsonChecksTheTicketFirst) {
    const BoundedArtifactDecoder decoder;
    // 1 + 97 + 2 = 100 bytes, so a maximum of 100 just fits and 99 is one too few.
    const std::string json = "[" + std::string(97, ' ') + "1]";  // 100 bytes
    ASSERT_EQ(json.size(), 100u);
    const std::string body = gzip(json);
    const auto size_of = [](const std::string& b) { return Value(static_cast<std::int64_t>(b.size())); };

    EXPECT_EQ(decoder.signed_json(body, ticket_for(body, size_of(body)), 100), Value::list({Value(1)}));
    // A size written as text with blanks around it is accepted, and a body that is not gzip is
    // parsed as it is.
    EXPECT_EQ(decoder.signed_json(json, ticket_for(json, Value(" 100 ")), 100), Value::list({Value(1)}));
    // Both members are unpacked and joined: "[1," and "2]" make one array. gunzip_one would stop
    // after the first.
    EXPECT_EQ(decoder.signed_json(gzip("[1,") + gzip("2]"), ticket_for(gzip("[1,") + gzip("2]"),
                                                                        size_of(gzip("[1,") + gzip("2]"))),
                                  100),
              Value::list({Value(1), Value(2)}));

    // Starts with the gzip mark, but a blank stands where the compression method belongs, so
    // unpacking it must fail.
    const std::string not_gzip = "\x1f\x8b not gzip at all";
    struct Case {
        const char* name;
        std::string bytes;
        Value ticket;
        std::int64_t max;
        std::string text;
    };
    // The first case pairs data that cannot be unpacked with a wrong hash and expects the mismatch
    // text, which proves the ticket comes first; with a fitting ticket the same bytes reach the
    // unpacker. Cutting four bytes removes the size from the trailer, so the member counts as
    // unfinished. Junk after a member is read as the next member and refused. The maximum also
    // holds for a body that was never packed.
    const std::vector<Case> cases = {
        {"wrong hash", not_gzip,
         Value::map({{"bytes", size_of(not_gzip)}, {"sha256", Value(sha256_hex("other"))}}), 100,
         "R2 object checksum/size mismatch"},
        {"one byte too many declared", body, ticket_for(body, Value(static_cast<std::int64_t>(body.size() + 1))), 100,
         std::string(SIGNED_MISMATCH)},
        {"size unreadable", body, ticket_for(body, Value("many")), 100, std::string(SIGNED_MISMATCH)},
        {"hash in upper case", body,
         Value::map({{"bytes", size_of(body)}, {"sha256", Value(std::string(64, 'A'))}}), 100,
         std::string(SIGNED_MISMATCH)},
        {"no ticket", body, Value(), 100, std::string(SIGNED_MISMATCH)},
        {"expands past the maximum", body, ticket_for(body, size_of(body)), 99, "R2 expanded object exceeds limit"},
        {"plain body past the maximum", json, ticket_for(json, size_of(json)), 99, std::string(SIGNED_EXCEEDS)},
        {"cut member", body.substr(0, body.size() - 4), ticket_for(body.substr(0, body.size() - 4),
                                                                   size_of(body.substr(0, body.size() - 4))),
         100, std::string(SIGNED_GZIP_TRUNCATED)},
        {"bad data", not_gzip, ticket_for(not_gzip, size_of(not_gzip)), 100, "unknown compression method"},
        {"junk after the member", body + "junk", ticket_for(body + "junk", size_of(body + "junk")), 100,
         "incorrect header check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { (void)decoder.signed_json(c.bytes, c.ticket, c.max); }), c.text);
    }
    // The ticket fits, so the failure comes from parsing. Only the error kind is checked here, not
    // its text.
    const std::string text = failure([&] { (void)decoder.signed_json("{", ticket_for("{", Value(1)), 100); });
    EXPECT_NE(text, "(none)");
}

TEST(ArtifactDecode, RaiserChoosesTheErrorKind) {
    // The raiser receives the finished text and throws a type of its own, so each case below shows
    // that its failure goes through it.
    const BoundedArtifactDecoder decoder([](const std::string& text) { throw TestKindError(text); });
    const std::vector<std::pair<const char*, std::function<void()>>> failing = {
        {"expands", [&] { (void)decoder.gunzip_one(gzip("xy"), 1); }},
        {"truncated", [&] { (void)decoder.gunzip_one(gzip("xy").substr(0, 12)); }},
        {"layers", [&] { (void)decoder.unwrap_public(gzip_layers("x", 5)); }},
        {"utf-8", [&] { (void)decoder.public_json("\xFF"); }},
        {"json", [&] { (void)decoder.public_json("nope"); }},
    };
    for (const auto& [name, call] : failing) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(), TestKindError);
    }
    // signed_json always reports plain value errors.
    const std::string body = gzip("[1]");
    // A maximum of 100 goes with a ticket that declares 1 byte for a longer body, which is a
    // mismatch. A maximum of 1 goes with a correct ticket, so the check passes and the three bytes
    // of "[1]" exceed the limit.
    for (std::int64_t max : {std::int64_t{100}, std::int64_t{1}}) {
        const Value ticket = max == 100 ? ticket_for(body, Value(1)) : ticket_for(body, Value(static_cast<std::int64_t>(body.size())));
        try {
            (void)decoder.signed_json(body, ticket, max);
            ADD_FAILURE() << "no error";
        } catch (const TestKindError&) {
            ADD_FAILURE() << "the raiser was used";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), max == 100 ? SIGNED_MISMATCH : SIGNED_EXCEEDS);
        }
    }
    // A raiser that returns still ends the call with a ValueError.
    const BoundedArtifactDecoder lax([](const std::string&) {});
    // The text is the same one the raiser was given, so the reason is kept although the raiser did
    // not throw.
    EXPECT_EQ(failure([&] { (void)lax.unwrap_public(gzip_layers("x", 5)); }), TOO_MANY_GZIP_LAYERS);
}

}  // namespace
}  // namespace lorvane::net
