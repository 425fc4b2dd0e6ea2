/*
 * Checks what is shown as the deck of each side of a game: a real archetype, a provisional seed,
 * or nothing. A record's copy masks are fitted to the width of the registry's model and compared
 * with its leaders and seeds, names are taken from the registry, and entries sent by the server
 * fill a side that has no local result. The small tests use a synthetic registry with one leader
 * and one seed, the later ones real decks. A caller with many records can build the model index
 * and the label projector once and pass them in, and the tests require the same answers with and
 * without them, across threads and through the command line tool.
 */
#include "cards/classifier/classification_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "base/error.h"
#include "base/json.h"
#include "cards/card_test_support.h"
#include "cards/classifier/classifier_test_support.h"
#include "cards/masks/copy_mask.h"
#include "cards/real_card_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::cards {
namespace {

using test_support::bits;
using test_support::compact;
using test_support::leader;
using test_support::model;
using test_support::seed;

// The local hex of the copy bits [from, to) at a width.
std::string hex(int from, int to, int width) {
    // The range is half open, so equal ends set no bit. The result is then a mask of zeros at full
    // width, which is a different input from an empty string.
    std::vector<std::int64_t> set;
    for (int bit = from; bit < to; ++bit) set.push_back(bit);
    return CopyMaskCodec(width).encode(set);
}

// A registry of the given width whose model (width 200 unless changed) holds
// one MAGE leader of the copy bits [0, 30) and one seed of [40, 70).
Value registry(int registry_bits, std::optional<int> model_bits = 200) {
    std::vector<Value::Entry> extra;
    Value source = model({leader(Value(12), bits({{0, 30}}))}, {seed("MAGE:3", "Seedling", bits({{40, 70}}))});
    // The width can be changed freely because the highest bit used by the leader and the seed is
    // 69. Passing nullopt removes the model's own width, so that the one at the top of the
    // registry has to be used.
    source = test_support::edited(source, [&](MutableValue& m) {
        if (model_bits) {
            m["mask_bits"] = *model_bits;
        } else {
            m.erase("mask_bits");
        }
    });
    return Value::map({{"mask_bits", Value(registry_bits)},
                       {"classifier_display", source},
                       {"archetype_names", Value::map({{"12", Value("Frost Mage")}})},
                       {"archetype_names_by_class", Value::map({})}});
}

// Both sides play MAGE, the class of the registry's only leader and seed, so a result of null
// comes from the masks or widths and not from a class mismatch.
Value record(std::vector<Value::Entry> fields) {
    std::vector<Value::Entry> entries{{"own_class", Value("MAGE")}, {"opponent_class", Value("MAGE")}};
    for (auto& field : fields) entries.push_back(std::move(field));
    return Value::map(std::move(entries));
}

// The own entry has the id of the registry's leader but an outdated name, while the seed id is
// unknown to the registry. This tells apart a name looked up locally from one taken over from the
// server.
const Value SERVER_DISPLAY = parse_json(R"({"own":{"kind":"real","id":12,"name":"Old"},
    "opponent":{"kind":"provisional","id":"MAGE:9","name":"Server Seed"}})");

TEST(DisplayClassification, WidthsAndFallbacks) {
    const std::string own_200 = hex(0, 30, 200);
    // The opponent shows 5 of the seed's 30 bits. Cards not yet seen do not count against a match,
    // only bits outside the seed would, hence the expected 0 mismatches.
    const std::string seen_200 = hex(40, 45, 200);
    const char* both = R"({"own":{"kind":"real","id":12,"common_bits":30,"name":"Frost Mage"},)"
                       R"("opponent":{"kind":"provisional","id":"MAGE:3","name":"Seedling","mismatches":0}})";
    // Archetype 12 is renamed from "Old" to the registry's "Frost Mage", whereas the unknown seed
    // keeps the name the server sent.
    const char* from_server = R"({"own":{"kind":"real","id":12,"name":"Frost Mage"},)"
                              R"("opponent":{"kind":"provisional","id":"MAGE:9","name":"Server Seed"}})";
    const char* nothing = R"({"own":null,"opponent":null})";

    struct Case {
        const char* what;
        Value registry;
        Value record;
        const char* expected;
    };
    // A 200-bit record fits a 210-bit model because its bits keep their places and the 10 added
    // bits are zero. A 220-bit record is not cut down, so it relies on the server's entries. The
    // fallback works for each side alone: with an empty opponent mask, the own side stays local
    // and the opponent comes from the server. Server entries are not shown when the registry is
    // null or gives no width.
    const Case cases[] = {
        {"same width", registry(200),
         record({{"mask_bits", Value(200)}, {"own_mask", Value(own_200)}, {"opponent_mask", Value(seen_200)}}), both},
        {"the registry's width when the model has none", registry(200, std::nullopt),
         record({{"mask_bits", Value(200)}, {"own_mask", Value(own_200)}, {"opponent_mask", Value(seen_200)}}), both},
        {"a record without mask_bits is read at the target width", registry(200),
         record({{"own_mask", Value(own_200)}, {"opponent_mask", Value(seen_200)}}), both},
        {"a narrower record is zero-extended", registry(210, 210),
         record({{"mask_bits", Value(200)}, {"own_mask", Value(own_200)}, {"opponent_mask", Value(seen_200)}}), both},
        {"a wider record is not classified", registry(210, 210),
         record({{"mask_bits", Value(220)},
                 {"own_mask", Value(hex(0, 30, 220))},
                 {"opponent_mask", Value(hex(40, 45, 220))}}),
         nothing},
        {"a wider record shows the server's entries", registry(210, 210),
         record({{"mask_bits", Value(220)},
                 {"own_mask", Value(hex(0, 30, 220))},
                 {"opponent_mask", Value(hex(40, 45, 220))},
                 {"server_display", SERVER_DISPLAY}}),
         from_server},
        {"no local opponent result: the server's provisional one", registry(200),
         record({{"mask_bits", Value(200)},
                 {"own_mask", Value(own_200)},
                 {"opponent_mask", Value("")},
                 {"server_display", SERVER_DISPLAY}}),
         R"({"own":{"kind":"real","id":12,"common_bits":30,"name":"Frost Mage"},)"
         R"("opponent":{"kind":"provisional","id":"MAGE:9","name":"Server Seed"}})"},
        {"no classifier and no width", Value::map({{"archetype_names", Value::map({})}}),
         record({{"mask_bits", Value(200)}, {"own_mask", Value(own_200)}, {"server_display", SERVER_DISPLAY}}),
         nothing},
        {"no registry", Value(), record({{"own_mask", Value(own_200)}, {"server_display", SERVER_DISPLAY}}), nothing},
        {"all-zero masks classify nothing", registry(200),
         record({{"mask_bits", Value(200)},
                 {"own_mask", Value(hex(0, 0, 200))},
                 {"opponent_mask", Value(hex(0, 0, 200))}}),
         nothing},
    };
    for (const Case& c : cases) {
        // This call gets no index or projector and has to derive what it needs from the registry.
        EXPECT_EQ(compact(display_classification(c.record, c.registry)), c.expected) << c.what;
        // A batch's own index and projector give the same answer.
        const Value& source = c.registry["classifier_display"];
        // The width is chosen as the cases above expect: the model's own, else the registry's,
        // else 0. Building an index from an empty model at width 0 must work too, since the last
        // resort cases reach this line.
        const Value& width = !is_empty_value(source["mask_bits"]) ? source["mask_bits"] : c.registry["mask_bits"];
        const ClassifierModelIndex index(source, read_int(width).value_or(0));
        const ClassificationLabelProjector labels(c.registry);
        EXPECT_EQ(compact(display_classification(c.record, c.registry, &index, &labels)), c.expected) << c.what;
    }
}

// A malformed mask raises a ValueError on either side instead of giving a null result. The 50
// letters z have the right length for 200 bits, 25 bytes of two digits, so they get past the
// length check and fail on the digits. In "0200" the first byte is 02: bit 1 is set while bit 0 is
// clear, a second copy without a first.
TEST(DisplayClassification, InvalidMasks) {
    const Value source = registry(200);
    const std::pair<Value, std::string> cases[] = {
        {record({{"mask_bits", Value(200)}, {"own_mask", Value("abc")}}),
         "Mask must be an even-length hexadecimal string"},
        {record({{"mask_bits", Value(200)}, {"own_mask", Value(12)}}),
         "Mask must be an even-length hexadecimal string"},
        {record({{"mask_bits", Value(200)}, {"opponent_mask", Value(std::string(50, 'z'))}}),
         "Mask must be hexadecimal"},
        {record({{"mask_bits", Value(200)}, {"own_mask", Value(hex(0, 10, 16))}}), "Invalid mask width for 200 bits"},
        {record({{"mask_bits", Value(16)}, {"own_mask", Value("0200")}}),
         "Invalid 10 pair: second copy requires first copy"},
    };
    for (const auto& [input, error] : cases) {
        test::expect_error<ValueError>([&] { (void)display_classification(input, source); }, error);
    }
}

// The id each real deck is classified as: its own, or the first deck with
// the same card list.
std::int64_t expected_id(std::int64_t id) {
    // Decks with the same cards cannot be told apart by their masks, so 106 is expected as 104. No
    // id on the right appears on the left, so a single lookup is enough.
    static const std::map<std::int64_t, std::int64_t> same_list{
        {102, 101}, {106, 104}, {107, 104}, {109, 104}, {110, 104}, {111, 108}, {115, 114}, {117, 116}, {119, 118}};
    const auto found = same_list.find(id);
    return found == same_list.end() ? id : found->second;
}

// The records keep the order of the decks, which lets the tests pair them by index. With an empty
// mask and an unknown class the opponent side stays null.
std::vector<Value> real_records() {
    std::vector<Value> records;
    for (const auto& deck : test_support::real_decks()) {
        records.push_back(Value::map({{"mask_bits", Value(test_support::REAL_MASK_BITS)},
                                      {"own_mask", Value(deck.mask)},
                                      {"own_class", Value(deck.class_name)},
                                      {"opponent_mask", Value("")},
                                      {"opponent_class", Value("UNKNOWN")}}));
    }
    return records;
}

TEST(DisplayClassification, RealDecks) {
    const auto& decks = test_support::real_decks();
    ASSERT_EQ(decks.size(), 27U);
    // Names are kept by id because a repeated list is shown under the name of the first deck: for
    // 102 the expected name is that of 101.
    std::map<std::int64_t, std::string> names;
    for (const auto& deck : decks) names[deck.archetype_id] = deck.name;
    // A name outside ASCII must come through the loading of the fixture as correct UTF-8.
    EXPECT_EQ(names.at(123), "\u5723\u5951\u9a91");

    const Value& registry = test_support::real_registry();
    ASSERT_NO_THROW((void)validate_universe(registry["universe"]));
    const ClassifierModelIndex index(registry["classifier_display"], test_support::REAL_MASK_BITS);
    ASSERT_EQ(index.all_classes().leaders.size(), 27U);
    const ClassificationLabelProjector labels(registry);
    const auto records = real_records();
    for (std::size_t i = 0; i < decks.size(); ++i) {
        // A repeated list shares its 30 bits equally with more than one leader, and the tie must
        // go to the earliest of them.
        const std::int64_t id = expected_id(decks[i].archetype_id);
        const Value expected = Value::map({{"own", Value::map({{"kind", Value("real")},
                                                               {"id", Value(id)},
                                                               {"common_bits", Value(30)},
                                                               {"name", Value(names.at(id))}})},
                                           {"opponent", Value()}});
        EXPECT_EQ(compact(display_classification(records[i], registry, &index, &labels)), compact(expected))
            << decks[i].name;
    }
    // A single call compiles its own index.
    EXPECT_EQ(display_classification(records.back(), registry)["own"]["id"], Value(decks.back().archetype_id));
}

TEST(DisplayClassification, OneIndexSharedByThreads) {
    const Value& registry = test_support::real_registry();
    const auto index =
        std::make_shared<const ClassifierModelIndex>(registry["classifier_display"], test_support::REAL_MASK_BITS);
    const auto labels = std::make_shared<const ClassificationLabelProjector>(registry);
    const auto records = real_records();
    // The answers of one thread are the reference for the concurrent runs below.
    std::vector<std::string> serial;
    for (const Value& record : records)
        serial.push_back(compact(display_classification(record, registry, index.get(), labels.get())));

    // The vector gets its full size before any thread starts, because the threads hold references
    // to its elements and growth would leave them dangling. Each thread writes only to its own
    // element, so no lock is needed.
    std::vector<std::vector<std::string>> answers(4);
    std::vector<std::thread> threads;
    for (auto& answer : answers) {
        // The index and the labels are captured as shared pointers by value, so each thread keeps
        // them alive. The records and the registry are captured by reference and must outlive the
        // threads, which the joins below ensure.
        threads.emplace_back([&, index, labels] {
            for (const Value& record : records) {
                answer.push_back(compact(display_classification(record, registry, index.get(), labels.get())));
            }
        });
    }
    // Joining comes before the answers are read, as reading them earlier would be a data race, and
    // a thread destroyed while still joinable ends the program.
    for (auto& thread : threads) thread.join();
    for (const auto& answer : answers) EXPECT_EQ(answer, serial);
}

TEST(DisplayClassification, BatchThroughTheTestTool) {
    const test::TempDir folder;
    auto records = real_records();
    // A bad record is placed last: it must turn into an error line of its own while the exit code
    // stays 0 and the good records keep their answers.
    records.push_back(Value::map({{"mask_bits", Value(test_support::REAL_MASK_BITS)}, {"own_mask", Value("abc")}}));
    const Value& registry = test_support::real_registry();
    const auto registry_file = folder.path() / "registry.json";
    const auto records_file = folder.path() / "records.json";
    // Both streams are temporaries that close at the end of their statements, so the tool started
    // below finds complete files.
    std::ofstream(registry_file) << write_json(registry);
    std::ofstream(records_file) << write_json(Value::list(records));

    const auto result = test::run_test_tool({"classify-record", registry_file.string(), records_file.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::istringstream lines(result.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    // The tool writes one line for each record, in input order, and the comparison by index below
    // depends on it.
    ASSERT_EQ(got.size(), records.size());
    // The bound leaves out the bad last record, whose line is checked after the loop.
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        EXPECT_EQ(got[i], compact(display_classification(records[i], registry))) << i;
    }
    EXPECT_EQ(got.back(), R"({"error":"Mask must be an even-length hexadecimal string"})");

    // Unlike a bad record, an input file that cannot be read or parsed fails the whole run, with
    // exit code 1 and the reason on the error stream.
    const auto missing =
        test::run_test_tool({"classify-record", registry_file.string(), (folder.path() / "none").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("Cannot read"), std::string::npos) << missing.err;
    std::ofstream(folder.path() / "broken.json") << "[{";
    const auto broken =
        test::run_test_tool({"classify-record", registry_file.string(), (folder.path() / "broken.json").string()});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_NE(broken.err.find("JSON parse error"), std::string::npos) << broken.err;
    // Nothing may be printed before the parse fails, so a caller does not take partial output for
    // an answer.
    EXPECT_TRUE(broken.out.empty());
}

}  // namespace
}  // namespace lorvane::cards
