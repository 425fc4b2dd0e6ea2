// The observer-query command against the system's own clock program: every
// window stamp it prints around the two switches of summer time in Berlin is
// the stamp `date` gives for that instant.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane {
namespace {

// A day of one archetype around the instant, every slot observed.
std::string day_around(std::int64_t instant) {
    // The day starts twelve hours early, so the instant falls on the boundary before slot 24 and
    // the stamps cover both offsets.
    const std::int64_t start = instant - 12 * 3600;
    Value::Items series;
    // A sample is its time, the index of its row and its count. The counts cycle through 1, 2 and
    // 3 and are never 0, which is why the footer can expect 48/48.
    for (std::int64_t slot = 0; slot < 48; ++slot) series.push_back(Value::list({start + slot * 1800, 0, 1 + slot % 3}));
    // The row carries the sum of its samples, here 96. It is taken before the series is moved into
    // the document.
    std::int64_t total = 0;
    for (const Value& sample : series) total += sample.at(2).as_int();
    return write_json(Value::map({{"schema_version", 1},
                                  {"bucket_seconds", 1800},
                                  {"start_at", start},
                                  {"end_at", start + 48 * 1800},
                                  {"rows", Value::list({Value::list({"gold", "MAGE", 101, "active", "Tempo Mage", total, "EU"})})},
                                  {"series", Value::list(std::move(series))}}),
                      JsonFormat::compact());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ObserverQueryTool, StampsAgreeWithTheSystemDateAcrossSummerTime) {
    const test::TempDir folder;
    const std::string date_program = test::program_on_path("date");
    // The switches to and from summer time in 2026, at 01:00 UTC.
    for (const std::int64_t instant : {1774746000LL, 1792890000LL}) {
        const std::string path = (folder.path() / ("observer-" + std::to_string(instant) + ".json")).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the tool opens it.
        std::ofstream(path) << day_around(instant);
        // The interval equals the bucket size and the duration equals the length of the sample, so
        // every slot becomes a window of its own.
        const test::ProcessResult run = test::run_test_tool({"observer-query", path, "--all-regions", "--duration", "86400",
                                                             "--interval", "1800", "--resolution", "detail",
                                                             "--time-zone", "Europe/Berlin"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const Value out = parse_json(run.out);
        const Value& share = out["share"];
        ASSERT_EQ(share["at"].size(), 48U) << run.out;
        EXPECT_EQ(share["footer"], Value("48/48 intervals observed \u00b7 most frequent archetypes at the base"));

        std::string input;
        // The instants come from the tool's own output, and "@" makes `date` read them as epoch
        // seconds. Local times would be ambiguous in autumn, when 02:00 and 02:30 occur twice.
        for (const Value& at : share["at"].items()) input += "@" + std::to_string(at.as_int()) + "\n";
        test::ProcessOptions options;
        options.input = input;
        // The C locale gives English month names, and TZ selects the same zone as the tool's
        // argument.
        options.env = std::vector<std::string>{"LC_ALL=C", "TZ=Europe/Berlin", "PATH=/usr/bin:/bin"};
        const test::ProcessResult oracle = test::run_process({date_program, "-f", "-", "+%d %b %H:%M"}, options);
        ASSERT_EQ(oracle.exit_code, 0) << oracle.err;
        const std::vector<std::string> expected = lines_of(oracle.out);
        // The loop below indexes the stamps by these lines, so a differing count must stop the
        // test first.
        ASSERT_EQ(expected.size(), 48U);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(share["stamps"].at(i), Value(expected[i])) << share["at"].at(i).as_int();
        }
    }
}

}  // namespace
}  // namespace lorvane
