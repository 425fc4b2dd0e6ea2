#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "base/error.h"
#include "base/text.h"

namespace lorvane {
namespace {

TEST(Json, RoundTripKeepsOrderAndIntegers) {
    const std::string text = R"({"b":1,"a":[1,2.5,{"c":null}],"t":true,"e":"é","big":9007199254740993})";
    const Value v = parse_json(text);
    EXPECT_TRUE(v["big"].is_int());
    EXPECT_EQ(v["big"].as_int(), 9007199254740993LL);
    EXPECT_EQ(write_json(v, JsonFormat::compact()), text);
    EXPECT_EQ(write_json(parse_json(R"({"b":1,"a":[1,2.5,{"c":null}],"t":true,"e":"é"})"), JsonFormat::canonical()),
              R"({"a":[1,2.5,{"c":null}],"b":1,"e":"\u00e9","t":true})");
    EXPECT_EQ(write_json(parse_json(R"({"a": [1, 2]})")), R"({"a": [1, 2]})");
}

TEST(Json, FloatTexts) {
    const std::pair<double, const char*> cases[] = {
        {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {1e-05, "1e-05"}, {0.0001, "0.0001"},
        {0.1, "0.1"},                 {800.0, "800.0"}, {2.5, "2.5"},    {-0.0, "-0.0"},
        {1.5e300, "1.5e+300"},        {123456789.125, "123456789.125"}, {5e-324, "5e-324"},
        {1714587330.123456, "1714587330.123456"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(float_text(value), text);
        EXPECT_EQ(write_json(Value(value)), text);
        EXPECT_EQ(parse_json(text).as_double(), value) << text;
    }
}

TEST(Json, EscapesAndAscii) {
    JsonFormat ascii = JsonFormat::compact_ascii();
    EXPECT_EQ(write_json(Value("a\"\\\n\x01/"), ascii), R"("a\"\\\n\u0001/")");
    EXPECT_EQ(write_json(Value("\xF0\x9F\x98\x80"), ascii), R"("\ud83d\ude00")");
    EXPECT_EQ(write_json(Value("\xF0\x9F\x98\x80"), JsonFormat::compact()), "\"\xF0\x9F\x98\x80\"");
    EXPECT_EQ(parse_json(R"("\ud83d\ude00")").as_string(), "\xF0\x9F\x98\x80");
}

TEST(Json, Indent) {
    JsonFormat pretty;
    pretty.item_separator = ",";
    pretty.indent = 2;
    EXPECT_EQ(write_json(parse_json(R"({"a":[1,{}],"b":[]})"), pretty), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");
}

TEST(Json, DuplicateKeysKeepFirstPlaceAndLastValue) {
    EXPECT_EQ(write_json(parse_json(R"({"a":1,"b":2,"a":3})"), JsonFormat::compact()), R"({"a":3,"b":2})");
}

TEST(Json, BadInputIsAValueError) {
    const std::string deep_ok = std::string(512, '[') + std::string(512, ']');
    EXPECT_NO_THROW((void)parse_json(deep_ok));
    const std::string too_deep = std::string(513, '[') + std::string(513, ']');
    try {
        (void)parse_json(too_deep);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_EQ(e.what(), JSON_TOO_DEEP);
    }
    EXPECT_THROW((void)parse_json(std::string(100000, '[')), ValueError);
    for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "nul", "\"\xff\"", "NaN"}) {
        EXPECT_THROW((void)parse_json(bad), ValueError) << bad;
    }
}

// A reader error names the fault and its line and column and never quotes
// the text, which may be a token or a signed query.
TEST(Json, ReaderErrorsNameThePlaceNotTheText) {
    const std::string prefix(JSON_PARSE_ERROR_PREFIX);
    const std::pair<std::string, std::string> cases[] = {
        {"{\"token\":\"ab.SECRET\x01PART\"}",
         "1, column 20: syntax error while parsing value - invalid string: unescaped control character"},
        {"{\"token\":\"ab.SECRET", "1, column 20: syntax error while parsing value - invalid string: missing closing quote"},
        {"{\n \"a\": SECRET}", "2, column 7: syntax error while parsing value - invalid literal"},
        {"[1e999]", "1, column 6: number out of range"},
        {"{\"a\" 1}", "1, column 6: syntax error while parsing object separator - unexpected number literal; expected ':'"},
        {"\"\xff\"", "1, column 2: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {"", "1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
    };
    for (const auto& [text, error] : cases) {
        try {
            (void)parse_json(text);
            ADD_FAILURE() << text;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), prefix + error) << text;
        }
    }
}

TEST(Json, WriterRefusals) {
    try {
        (void)write_json(Value("\xff"));
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Text is not valid UTF-8");
    }
    EXPECT_THROW((void)write_json(Value::map({{"\xc3", 1}})), ValueError);
    EXPECT_THROW((void)write_json(Value("\xed\xa0\x80")), ValueError);  // an encoded surrogate
    EXPECT_THROW((void)write_json(Value(std::numeric_limits<double>::infinity())), ValueError);
    EXPECT_THROW((void)write_json(Value::set({1})), TypeError);
    EXPECT_EQ(write_json(Value::tuple({1, "a"}), JsonFormat::compact()), R"([1,"a"])");
}

}  // namespace
}  // namespace lorvane

namespace lorvane {
namespace {

TEST(Errors, KindsAndTexts) {
    const std::pair<std::unique_ptr<Error>, std::string_view> cases[] = {
        {std::make_unique<TypeError>("t"), "TypeError"},
        {std::make_unique<ValueError>("v"), "ValueError"},
        {std::make_unique<MissingKeyError>("m"), "MissingKeyError"},
        {std::make_unique<StateError>("s"), "StateError"},
    };
    for (const auto& [error, kind] : cases) {
        EXPECT_EQ(error->kind(), kind);
        EXPECT_EQ(std::string(error->what()).size(), 1u);
    }
}

}  // namespace
}  // namespace lorvane
