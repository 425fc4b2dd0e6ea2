// The related-card catalog from gzip files written at test time.
#include "cards/catalog/related_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cards/card_test_support.h"
#include "support/gzip.h"

namespace lorvane::cards {
namespace {

using ::lorvane::test::gzip;

// The stream is a temporary, so it is flushed and closed at the end of the statement, before the
// path is handed back. A loader called on the result in the same expression therefore reads a
// complete file.
std::filesystem::path write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

TEST(RelatedCatalog, LoadsSchemaOneByCardId) {
    lorvane::test::TempDir dir;
    const Value first = Value::map({{"id", "EX1_116"}, {"text", "old"}});
    const Value token = Value::map({{"id", "EX1_116t"}, {"dbfId", 1753}});
    const Value last = Value::map({{"id", "EX1_116"}, {"relatedCardDbfIds", Value::list({1753})}});
    // The same id comes twice: the last row replaces the first as a whole, so the "old" text is
    // not merged into the result. The rows with no id, with an empty id, and the bare number 5 are
    // skipped without spoiling the rows around them.
    const std::string json = R"({"schema_version": 1, "cards": [)" + write_json(first) + "," + write_json(token) +
                             R"(, {"name": "no id"}, {"id": ""}, 5, )" + write_json(last) + "]}";
    const Value loaded = load_related_catalog(write_file(dir.path() / "catalog.json.gz", gzip(json)));
    EXPECT_EQ(loaded, Value::map({{"EX1_116", last}, {"EX1_116t", token}}));
    // Decoding the bytes in memory must give the same map as loading them from disk.
    EXPECT_EQ(decode_related_catalog(gzip(json)), loaded);
}

TEST(RelatedCatalog, AnythingElseIsEmpty) {
    lorvane::test::TempDir dir;
    // The truncated case below cuts 6 bytes off this, which falls inside the 8-byte gzip trailer:
    // the compressed data is whole, yet the file must still be refused.
    const std::string good = gzip(R"({"schema_version": 1, "cards": [{"id": "A"}]})");
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"schema 2", gzip(R"({"schema_version": 2, "cards": [{"id": "A"}]})")},
        {"schema as text", gzip(R"({"schema_version": "1", "cards": [{"id": "A"}]})")},
        {"no schema", gzip(R"({"cards": [{"id": "A"}]})")},
        {"cards not a list", gzip(R"({"schema_version": 1, "cards": {"A": {"id": "A"}}})")},
        {"not an object", gzip(R"([{"id": "A"}])")},
        {"not gzip", R"({"schema_version": 1, "cards": [{"id": "A"}]})"},
        {"truncated gzip", good.substr(0, good.size() - 6)},
        {"invalid UTF-8", gzip("{\"schema_version\": 1, \"cards\": [{\"id\": \"\xC3\x28\"}]}")},
        {"invalid JSON", gzip(R"({"schema_version": 1, "cards": [)")},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass overwrites one path, so truncation on open matters: the empty case must not
        // see bytes of the case before it.
        const auto path = write_file(dir.path() / "catalog.json.gz", c.bytes);
        EXPECT_EQ(load_related_catalog(path), Value::map({}));
    }
    EXPECT_EQ(load_related_catalog(dir.path() / "missing.json.gz"), Value::map({}));
    EXPECT_EQ(load_related_catalog(dir.path()), Value::map({}));  // a folder
    // The unchanged bytes do load one row, which shows that the empty results above come from the
    // changes made to them.
    EXPECT_EQ(load_related_catalog(write_file(dir.path() / "good.json.gz", good)).size(), 1u);
}

}  // namespace
}  // namespace lorvane::cards
