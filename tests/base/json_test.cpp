#include "base/json.h"
#include "base/json_read_pool.h"
#include "base/json_append.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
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
    // Runs of plain text between escapes and wide characters, at both ends.
    const std::pair<std::string, std::string> runs[] = {
        {"plain text", R"("plain text")"},
        {"\"starts", R"("\"starts")"},
        {"ends\\", R"("ends\\")"},
        {"a\tb\x7f\x1f~ c", "\"a\\tb\x7f\\u001f~ c\""},
        {"caf\xC3\xA9 au lait\r\n", R"("caf\u00e9 au lait\r\n")"},
    };
    for (const auto& [text, json] : runs) EXPECT_EQ(write_json(Value(text), ascii), json) << json;
    EXPECT_THROW((void)write_json(Value("ok so far \xC3"), ascii), ValueError);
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
        // A NUL byte after the value ends nothing: what follows is not read
        // away (a fuzz finding: "{...}" and NUL bytes read as the object).
        {std::string("[1]\0", 4), "1, column 4: syntax error while parsing value - unexpected NUL byte; expected end of input"},
        {std::string("{\"a\": 1}\n\0{\"b\": 2}", 17),
         "2, column 1: syntax error while parsing value - unexpected NUL byte; expected end of input"},
        {std::string("{\"signature\":\"5f0c\",\"payoffs\":[[0.5]]}") + std::string(35, '\0'),
         "1, column 39: syntax error while parsing value - unexpected NUL byte; expected end of input"},
        {std::string("[1,\0 2]", 7), "1, column 4: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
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

// parse_json reads most texts in one quick pass and hands the rest to the
// general reader; both must give the same tree (same number kinds, same texts)
// or the same error for every text, so each case here and each damaged form
// of a stored-shape body is read both ways.
std::string read_outcome(const std::function<Value(std::string_view)>& read, std::string_view text) {
    try {
        const Value v = read(text);
        return "ok " + write_json(v, JsonFormat::compact_ascii());
    } catch (const ValueError& e) {
        return std::string("error ") + e.what();
    }
}

// Texts of every kind, edge and fault, and damaged forms of a stored-shape body.
std::vector<std::string> reader_cases() {
    std::vector<std::string> cases = {
        "0", "-0", "-0.0", "1", "-1", "007", "1.", ".5", "1e5", "1E+5", "1e-400", "1e400", "-1e400", "2.5e-3",
        "123456789012345678", "-123456789012345678", "1234567890123456789", "9223372036854775807",
        "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "18446744073709551616",
        "0.1000000000000000055511151231257827", "1.7976931348623157e308", "4.9e-324", "01", "-", "+1", "1e", "1e+",
        "true", "false", "null", "tru", "nulll", "True", "\"\"", "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"\\x\"",
        "\"\\u0000\"", "\"\\u00e9\\u20AC\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83dx\"", "\"\\ude00\"",
        "\"\\ud83d\\u0041\"", "\"\\u12\"", "\"\\u12g4\"", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xc3\"",
        "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\x7f\"", "\"a\x1f\"", "\"a\tb\"",
        "\xEF\xBB\xBF{\"a\":1}", "\xEF\xBB{}", " \t\r\n{ \"a\" : [ 1 , 2 ] } \n", "{}", "[]", "[{}]", "{\"\":{}}",
        "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[1 2]", "[1,]", "{\"a\":1,\"a\":2,\"b\":3}", "[1]x", "[1] ]", "",
        " ", std::string("[1,\0]", 5), std::string("\"a\0b\"", 5), "{\"a\":[true,false,null,-3.25e2,\"x\"]}",
        std::string(511, '[') + std::string(511, ']'), std::string(512, '[') + std::string(512, ']'),
        std::string(513, '{') + "}",
    };
    // Containers inside containers, maps with repeated keys at several levels
    // and maps past the size that gets a lookup index (with a repeat too).
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i % 37) + "\":[" + std::to_string(i) + ",{\"i\":-" +
                                         std::to_string(i) + "}],";
    wide += "\"last\":{}}";
    cases.insert(cases.end(),
                 {R"({"a":[{"x":1,"x":2},[1,[2,{"y":[3]}]],{}],"a":{"b":[[],[{}]]},"c":[1,{"d":2,"d":[3]}]})",
                  R"([[[1,2],[3]],[],[[[]]],{"a":[{"b":{"c":[-0,0,-12,120]}}]},[{"a":1},{"a":1,"b":2,"a":3}]])",
                  "[" + wide + "," + wide + ",[" + wide + "]]", "{\"w\":" + wide + ",\"w\":[" + wide + "]}"});
    // A body of the stored shape: long mask texts, nested maps, every kind.
    std::string body = R"({"id":"0b1e-4000","deck":"Zoo \u00e9 \ud83d\ude00","wins":1,"losses":0,"rate":0.5,)"
                       R"("deleted":false,"author_id":null,"own_mask":")" +
                       std::string(300, 'f') + R"(","capture_data":{"turns":12,"cards":[1,2,3],"e":{}}})";
    cases.push_back(body);
    for (std::size_t at = 0; at < body.size(); at += 7) {
        for (const char c : {'"', '\\', '}', ']', ',', ':', '1', '.', 'e', '-', '\x01', '\xc3', ' '}) {
            std::string damaged = body;
            damaged[at] = c;
            cases.push_back(std::move(damaged));
        }
        cases.push_back(body.substr(0, at));
    }
    // Plain text is read many bytes at a time: every byte that ends or breaks
    // a run, at every offset of a run longer than a few words.
    for (const std::string stop : {"\"", "\\", "\\n", "\x1f", "\x20", "\x7f", "\x80", "\xc3\xa9", "\xff", "\x01"}) {
        for (std::size_t at = 0; at <= 26; ++at) {
            cases.push_back("\"" + std::string(at, 'a') + stop + std::string(26 - at, 'b') + "\"");
        }
    }
    return cases;
}

TEST(Json, QuickPassReadsAsTheGeneralReader) {
    for (const std::string& text : reader_cases()) {
        EXPECT_EQ(read_outcome(parse_json, text), read_outcome(detail::parse_json_events, text)) << text;
    }
    // The kinds themselves, which the written form cannot all show.
    EXPECT_TRUE(parse_json("123456789012345678").is_int());
    EXPECT_TRUE(parse_json("9223372036854775808").is_double());
    EXPECT_TRUE(std::signbit(parse_json("-0.0").as_double()));
    EXPECT_TRUE(parse_json("-0").is_int());
}

// One pool read after read reads every text as the general reader does:
// the same tree or the same error, texts before it (and the faults among
// them) leaving nothing behind that changes a later read.
TEST(Json, PooledReadsAsTheGeneralReader) {
    JsonReadPool pool;
    const auto pooled = [&pool](std::string_view text) { return pool.parse(text); };
    const std::vector<std::string> cases = reader_cases();
    for (int round = 0; round < 2; ++round) {
        for (const std::string& text : cases) {
            EXPECT_EQ(read_outcome(pooled, text), read_outcome(detail::parse_json_events, text)) << text;
        }
    }
    EXPECT_TRUE(pool.parse("123456789012345678").is_int());
    EXPECT_TRUE(pool.parse("[9223372036854775808]").at(0).is_double());
    EXPECT_TRUE(pool.parse("{\"a\":\"x\"}").is_map());
}

// Records of one read: their repeated texts (short and long, escaped or
// not, at any depth), empty lists and empty maps are one value each, while
// every record still equals its own plain reading; members whose texts never
// repeat keep reading right after the pool stops looking them up.
TEST(Json, PoolHoldsRepeatedTextsOnce) {
    JsonReadPool pool;
    const std::string mask(3950, '0');
    std::vector<Value> read;
    std::vector<std::string> bodies;
    for (int i = 0; i < 120; ++i) {
        std::string body = "{\"id\":\"id-" + std::to_string(i) + "\",\"class\":\"" + (i % 3 == 0 ? "MAGE" : "ROGUE") +
                           "\",\"deck\":\"Zoo \\u00e9\",\"own_mask\":\"" + mask + std::to_string(i % 2) +
                           "\",\"cards\":[],\"data\":{},\"import\":{\"file\":\"Power.log\",\"line\":" +
                           std::to_string(i) + ",\"tags\":[\"MAGE\"]}";
        // Some records carry another member, so the keys do not always line up.
        if (i % 7 == 0) body += ",\"extra\":\"x\"";
        for (int k = 0; k < 20; ++k) body += ",\"k" + std::to_string(k) + "\":\"" + std::to_string(i * 100 + k) + "\"";
        body += "}";
        read.push_back(pool.parse(body));
        bodies.push_back(std::move(body));
    }
    for (std::size_t i = 0; i < read.size(); ++i) {
        const Value plain = detail::parse_json_events(bodies[i]);
        EXPECT_EQ(read[i], plain) << i;
        EXPECT_EQ(write_json(read[i]), write_json(plain)) << i;
        EXPECT_EQ(read[i]["id"].as_string(), "id-" + std::to_string(i));
        EXPECT_EQ(read[i]["k19"].as_string(), std::to_string(i * 100 + 19));
    }
    const auto text_at = [](const Value& v) { return &v.as_string(); };
    for (std::size_t i = 2; i < read.size(); ++i) {
        const Value& a = read[i];
        const Value& b = read[i - 2];
        EXPECT_EQ(text_at(a["own_mask"]), text_at(b["own_mask"])) << i;
        EXPECT_EQ(text_at(a["deck"]), text_at(b["deck"])) << i;
        EXPECT_EQ(a["deck"].as_string(), "Zoo \xc3\xa9");
        EXPECT_EQ(a["cards"].identity(), b["cards"].identity()) << i;
        EXPECT_EQ(a["data"].identity(), b["data"].identity()) << i;
        EXPECT_EQ(text_at(a["import"]["file"]), text_at(b["import"]["file"])) << i;
        // The same text in another member and at another depth is the same value.
        if (a["class"].as_string() == "MAGE") {
            EXPECT_EQ(text_at(a["class"]), text_at(a["import"]["tags"].at(0))) << i;
        }
    }
    EXPECT_NE(text_at(read[0]["own_mask"]), text_at(read[1]["own_mask"]));
}

// Texts whose escapes sit at the start, the end, between runs of plain
// characters and next to non-ASCII, in keys and values; integers at both
// ends of their range. Every ASCII character in one text reads back whole.
TEST(Json, WriterEscapesWithinRunsOfPlainText) {
    const JsonFormat ascii = JsonFormat::compact_ascii();
    const JsonFormat utf8 = JsonFormat::compact();
    const struct {
        std::string text;
        std::string as_ascii;
        std::string as_utf8;
    } cases[] = {
        {"plain text", R"("plain text")", R"("plain text")"},
        {"", R"("")", R"("")"},
        {"\"lead", R"("\"lead")", R"("\"lead")"},
        {"trail\\", R"("trail\\")", R"("trail\\")"},
        {"a\x1f" "b\x7f" "c", "\"a\\u001fb\x7f" "c\"", "\"a\\u001fb\x7f" "c\""},
        {"x\ty\r\n\b\fz", R"("x\ty\r\n\b\fz")", R"("x\ty\r\n\b\fz")"},
        {"caf\xc3\xa9 au lait/", "\"caf\\u00e9 au lait/\"", "\"caf\xc3\xa9 au lait/\""},
        {"\xe2\x82\xac" "10", "\"\\u20ac10\"", "\"\xe2\x82\xac" "10\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_json(Value(c.text), ascii), c.as_ascii) << c.text;
        EXPECT_EQ(write_json(Value(c.text), utf8), c.as_utf8) << c.text;
        const Value keyed = Value::map({{c.text, 1}, {"k", c.text}});
        EXPECT_EQ(write_json(keyed, ascii), "{" + c.as_ascii + ":1,\"k\":" + c.as_ascii + "}");
        EXPECT_EQ(parse_json(write_json(keyed, utf8)), keyed);
    }
    // Runs are found many bytes at a time: each character that ends or
    // breaks one, at every offset of a text longer than a few words.
    const struct {
        std::string stop;
        std::string as_ascii;
        std::string as_utf8;
    } stops[] = {
        {"\"", "\\\"", "\\\""},         {"\\", "\\\\", "\\\\"},
        {"\n", "\\n", "\\n"},             {"\x1f", "\\u001f", "\\u001f"},
        {"\x01", "\\u0001", "\\u0001"},   {"\x7f", "\x7f", "\x7f"},
        {" ", " ", " "},                   {"\xc3\xa9", "\\u00e9", "\xc3\xa9"},
        {"\xf0\x9f\x98\x80", "\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
    };
    for (const auto& stop : stops) {
        for (std::size_t at = 0; at <= 26; ++at) {
            const std::string text = std::string(at, 'a') + stop.stop + std::string(26 - at, 'b');
            const std::string before(at, 'a');
            const std::string after(26 - at, 'b');
            EXPECT_EQ(write_json(Value(text), ascii), "\"" + before + stop.as_ascii + after + "\"") << at;
            EXPECT_EQ(write_json(Value(text), utf8), "\"" + before + stop.as_utf8 + after + "\"") << at;
        }
    }
    std::string every;
    for (int c = 1; c < 128; ++c) every.push_back(static_cast<char>(c));
    every = every + every.substr(40) + std::string(1, '\0');
    EXPECT_EQ(parse_json(write_json(Value(every), ascii)).as_string(), every);
    EXPECT_EQ(write_json(Value::list({Value(std::numeric_limits<std::int64_t>::min()),
                                      Value(std::numeric_limits<std::int64_t>::max()), Value(0), Value(-7)}),
                         utf8),
              "[-9223372036854775808,9223372036854775807,0,-7]");
}

// The appending writers give write_json's text after what the text held.
TEST(Json, AppendingWritesTheSameText) {
    const Value tree = parse_json(R"({"a":[1,2.5,"\u00e9\"\n"],"b":{"c":null,"d":true},"e":"\ud83d\ude00"})");
    for (const JsonFormat& format : {JsonFormat(), JsonFormat::compact(), JsonFormat::compact_ascii(),
                                     JsonFormat::canonical(), JsonFormat{",", ": ", false, true, 2}}) {
        std::string out = "prefix";
        append_json(out, tree, format);
        EXPECT_EQ(out, "prefix" + write_json(tree, format));
        for (const std::string text : {"", "plain", "caf\xc3\xa9 \"q\" \\ \x01", "\xf0\x9f\x98\x80"}) {
            std::string line = "[";
            append_json_text(line, text, format);
            EXPECT_EQ(line, "[" + write_json(Value(text), format));
        }
    }
    std::string out = "x";
    EXPECT_THROW(append_json_text(out, "\xff", JsonFormat::compact()), ValueError);
    EXPECT_THROW(append_json(out, Value::list({1, Value::set({1})})), TypeError);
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
