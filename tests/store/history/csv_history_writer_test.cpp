/*
 * Fixes the bytes of the CSV export and its behaviour on failure. The first tests hand records
 * straight to CsvHistoryWriter and check the result against literal text, which pins the mark, the
 * header, the CRLF line ends and the quoting. The last test goes the long way round: records are
 * stored in an account file, exported by the test tool in its own process, parsed by Python and
 * compared with the tool's dump of the same store. Each test works in its own temporary folder.
 */
#include "store/history/csv_history_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/atomic_file.h"
#include "base/json.h"
#include "store/database/exclusion_repository.h"
#include "store/database/history_record_repository.h"
#include "store/database/persistent_store.h"
#include "store/history/history_test_records.h"
#include "store/records/record_order.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

using testing::history_record;

// The UTF-8 byte order mark, expected once, before the header.
constexpr std::string_view MARK = "\xEF\xBB\xBF";
constexpr std::string_view HEADER = "id,deck,opponent,wins,losses,played_at,patch,format,rank\r\n";

// Carries one key more than the nine columns; "extra" must not show up in the expected lines.
Value csv_row(std::string id, std::string deck) {
    return Value::map({{"id", std::move(id)},
                       {"deck", std::move(deck)},
                       {"opponent", "Rogue"},
                       {"wins", 1},
                       {"losses", 2},
                       {"played_at", "2026-03-07"},
                       {"patch", "34.2.0"},
                       {"format", "Standard"},
                       {"rank", "Gold"},
                       {"extra", "dropped"}});
}

TEST(CsvHistoryWriter, MarkHeaderAndMinimalQuoting) {
    test::TempDir dir;
    const auto path = dir.path() / "history.csv";
    // Row a needs quotes for its comma and has its inner quotes doubled; row b needs them for the
    // line break, which stays in the field unchanged. Row c covers the other value kinds: the
    // missing opponent and the null rank both become empty fields, 2.5 keeps its fraction and true
    // is written as "True".
    const std::vector<Value> records{
        csv_row("a", R"(Big, "Bad" Mage)"),
        csv_row("b", "a\r\nb"),
        Value::map({{"id", "c"}, {"deck", "Plain"}, {"wins", 0}, {"rank", nullptr}, {"losses", 2.5},
                    {"format", true}}),
    };
    const CsvExportReport report = CsvHistoryWriter::write(records, path);
    EXPECT_EQ(report.path, path);
    EXPECT_EQ(report.rows, 3);
    const std::string expected = std::string(MARK) + std::string(HEADER) +
                                 "a,\"Big, \"\"Bad\"\" Mage\",Rogue,1,2,2026-03-07,34.2.0,Standard,Gold\r\n"
                                 "b,\"a\r\nb\",Rogue,1,2,2026-03-07,34.2.0,Standard,Gold\r\n"
                                 "c,Plain,,0,2.5,,,True,\r\n";
    EXPECT_EQ(test::read_file(path), expected);
    // text() must give the same bytes as the file, mark and header included.
    EXPECT_EQ(CsvHistoryWriter::text(records), expected);
}

TEST(CsvHistoryWriter, EmptyHistoryAndFullRecords) {
    test::TempDir dir;
    const auto path = dir.path() / "empty.csv";
    EXPECT_EQ(CsvHistoryWriter::write({}, path).rows, 0);
    EXPECT_EQ(test::read_file(path), std::string(MARK) + std::string(HEADER));

    // A full stored record keeps exactly the nine columns.
    const Value full = test::write_loop_record(3);
    ASSERT_EQ(full.size(), 51U);
    const std::string line = CsvHistoryWriter::line(full);
    // Nine columns have eight commas between them. The count works only because no field of this
    // record contains a comma itself.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 8);
    EXPECT_TRUE(line.starts_with(full["id"].as_string() + ",Deck 3,Write Loop,1,0,2026-12-17,34.2.0,Standard,Gold"))
        << line;
}

TEST(CsvHistoryWriter, ExportReplacesTheFileAndFailuresLeaveTheTarget) {
    test::TempDir dir;
    const auto path = dir.path() / "history.csv";
    // The second export holds fewer rows than the first, so a leftover tail of the old file would
    // show in the comparison.
    CsvHistoryWriter::write(std::vector<Value>{csv_row("a", "One"), csv_row("b", "Two")}, path);
    CsvHistoryWriter::write(std::vector<Value>{csv_row("c", "Three")}, path);
    EXPECT_EQ(test::read_file(path),
              std::string(MARK) + std::string(HEADER) + "c,Three,Rogue,1,2,2026-03-07,34.2.0,Standard,Gold\r\n");

    const auto missing = dir.path() / "no-folder" / "history.csv";
    try {
        CsvHistoryWriter::write(std::vector<Value>{csv_row("a", "One")}, missing);
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        // The message has to name the folder that could not be used, which is why the error is
        // caught here and not just expected by type.
        EXPECT_NE(std::string(error.what()).find(missing.parent_path().string()), std::string::npos) << error.what();
    }
    // A target the new file cannot replace (a folder) stays as it was, and no temporary file is left.
    const auto folder = dir.path() / "taken";
    std::filesystem::create_directory(folder);
    EXPECT_THROW(CsvHistoryWriter::write(std::vector<Value>{csv_row("a", "One")}, folder), FileError);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    // The list also shows that the failed export did not create "no-folder".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"history.csv", "taken"}));
}

// The store's export through the test tool, read back by Python's csv module.
TEST(CsvHistoryWriter, ToolExportReadsBackAsTheStoredFields) {
    test::TempDir dir;
    {
        // The inner block lets go of the store before the tool opens the same file from another
        // process.
        auto persistent = std::make_shared<PersistentStore>(dir.path() / "matches.sqlite3");
        std::vector<Value> records;
        for (int i = 0; i < 3; ++i) records.push_back(test::write_loop_record(i));
        // A stored record is thawed to change single fields and frozen again. With three plain
        // records, this tricky one and a deleted one, five are stored and four must be exported.
        MutableValue tricky = thaw(test::write_loop_record(7));
        tricky["deck"] = R"(Big, "Bad" Mage)";
        tricky["opponent"] = "line\r\nbreak";
        records.push_back(freeze(tricky));
        MutableValue deleted = thaw(test::write_loop_record(9));
        deleted["deleted"] = true;
        records.push_back(freeze(deleted));
        HistoryRecordRepository(persistent).put_many(records);
    }
    const auto out = dir.path() / "export.csv";
    const test::ProcessResult exported = test::run_test_tool({"store", "export-csv", dir.path().string(), out.string()});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    const Value report = parse_json(exported.out);
    EXPECT_EQ(report["rows"], Value(4));
    EXPECT_EQ(report["path"], Value(out.string()));
    // Without an output path the tool prints the export itself instead of a report, byte for byte
    // what the file holds.
    const test::ProcessResult to_stdout = test::run_test_tool({"store", "export-csv", dir.path().string()});
    ASSERT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, test::read_file(out));

    // "utf-8-sig" strips the mark, which would otherwise stick to the first column name, and
    // newline='' keeps the CRLF inside the quoted opponent as it was written.
    const test::ProcessResult read_back = test::run_process(
        {test::program_on_path("python3"), "-c",
         "import csv, json, sys\n"
         "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))\n"
         "print(json.dumps(rows))\n",
         out.string()});
    ASSERT_EQ(read_back.exit_code, 0) << read_back.err;
    const Value rows = parse_json(read_back.out);
    const test::ProcessResult dumped = test::run_test_tool({"store", "dump", dir.path().string()});
    ASSERT_EQ(dumped.exit_code, 0) << dumped.err;

    // The dump's non-deleted records in record order, as the nine CSV fields.
    std::vector<Value> stored;
    std::istringstream lines(dumped.out);
    // One record per line can be split this way because JSON escapes the line break inside the
    // tricky opponent.
    for (std::string line; std::getline(lines, line);) {
        const Value record = parse_json(line);
        if (!record["deleted"].as_bool()) stored.push_back(record);
    }
    std::sort(stored.begin(), stored.end(),
              [](const Value& a, const Value& b) { return record_order(a) < record_order(b); });
    ASSERT_EQ(rows.size(), stored.size() + 1);
    Value::Items header;
    for (std::string_view column : CSV_COLUMNS) header.emplace_back(column);
    EXPECT_EQ(rows.at(0), Value::list(header));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        Value::Items fields;
        for (std::string_view column : CSV_COLUMNS) {
            const Value& value = stored[i][column];
            // Null becomes an empty field and a number its JSON text, so wins of 1 compare as "1".
            // This matches the writer only while the nine fields hold no booleans, which the
            // writer spells "True" and JSON "true".
            fields.emplace_back(value.is_null() ? std::string() : value.is_string() ? value.as_string()
                                                                                    : write_json(value));
        }
        EXPECT_EQ(rows.at(i + 1), Value::list(fields)) << i;
        EXPECT_EQ(rows.at(i + 1).size(), 9U);
    }
}

}  // namespace
}  // namespace lorvane::store
