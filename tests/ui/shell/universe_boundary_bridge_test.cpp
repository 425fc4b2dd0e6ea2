// The desktop universe-boundary ports under the real coordinator, with a
// real account store and profile files, and the window's effects recorded.

#include "ui/shell/universe_boundary_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account/universe/universe_ports.h"
#include "base/error.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/operation_log.h"
#include "support/store_records.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

class RecordingWindow : public UniverseBoundaryWindow {
public:
    explicit RecordingWindow(fs::path root) : root_(std::move(root)) {
        // The folder is made before the store opens matches.sqlite3 in it. The same call creates
        // the profile root, which the second test needs before it can place a link there.
        fs::create_directories(account_folder());
        store_ = std::make_shared<store::PersistentDataManager>(account_folder() / "matches.sqlite3");
    }

    fs::path profile_root() const override { return root_; }
    fs::path account_folder() const override { return root_ / "account"; }
    // A fixed clock makes the backup's name predictable: 1772373909 seconds is 2026-03-01 14:05:09
    // UTC, which appears as 20260301T140509Z in the file name expected below.
    double now() const override { return 1772373909.0; }
    std::shared_ptr<store::PersistentDataManager> account_store() const override { return store_; }
    std::shared_ptr<account::AccountStateStore> account_state() const override { return nullptr; }
    std::shared_ptr<account::Api> api() const override { return nullptr; }
    std::shared_ptr<account::Api> public_api() const override { return nullptr; }

    void invalidate_recovery() override { calls.emplace_back("recovery"); }
    void invalidate_rank() override { calls.emplace_back("rank"); }
    void invalidate_advisor() override { calls.emplace_back("advisor"); }
    void replace_advisor_inputs() override { calls.emplace_back("inputs"); }
    void clear_result_buffer() override { calls.emplace_back("buffer"); }
    void reset_advisor_result() override { calls.emplace_back("advisor-result"); }
    void invalidate_fealt_refresh() override { calls.emplace_back("fealt-refresh"); }
    void clear_publication() override { calls.emplace_back("publication"); }
    void forget_global_snapshot() override { calls.emplace_back("global"); }
    void clear_fealt_state() override { calls.emplace_back("fealt"); }
    void clear_patches() override { calls.emplace_back("patches"); }
    void clear_deck_resolver() override { calls.emplace_back("resolver"); }
    void reset_catalog_page() override { calls.emplace_back("catalog"); }
    void clear_published_meta() override { calls.emplace_back("published-meta"); }
    void clear_spy_reports() override { calls.emplace_back("spy"); }
    void render_advisor_if_shown() override { calls.emplace_back("render"); }

    std::vector<std::string> calls;

private:
    fs::path root_;
    std::shared_ptr<store::PersistentDataManager> store_;
};

// Makes missing parent folders first. The stream is a temporary, so the file is flushed and closed
// when the statement ends, before the coordinator can look at it.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The two identities differ in both id and uid; the log line expected below is built from the
// uids, as "u-34 -> u-35".
const Value PREVIOUS = Value::map({{"universe_id", 12}, {"universe_uid", "u-34"}});
const Value NEXT = Value::map({{"universe_id", 13}, {"universe_uid", "u-35"}});

TEST(UniverseBoundaryBridge, ResetsTheOldUniverseInOrderAndLogsItsCounts) {
    test::TempDir dir;
    const fs::path root = dir.path() / "profile";
    RecordingWindow window(root);
    (void)window.account_store()->save(test::write_loop_capture(0));
    (void)window.account_store()->save(test::write_loop_capture(1));
    // Three protocol artifacts that the reset has to remove, followed by connection.json, which
    // has to survive it.
    write_text(root / "card_state" / "state.json", "{}");
    write_text(root / "archetype_catalog" / "v1" / "catalog.json", "{}");
    write_text(root / "card_collection" / "cards.collectible.json", "[]");
    write_text(root / "connection.json", R"({"server": "x"})");

    UniverseBoundaryBridge bridge(window);
    account::UniverseBoundaryCoordinator coordinator(bridge);
    // The same identity on both sides is no boundary: no result comes back and no effect runs, so
    // calls is still empty when the real change starts.
    EXPECT_FALSE(coordinator.apply(NEXT, NEXT).has_value());
    EXPECT_TRUE(window.calls.empty());

    const auto applied = coordinator.apply(PREVIOUS, NEXT);
    ASSERT_TRUE(applied.has_value());
    // Comparing whole vectors checks the order as well as the set: recovery comes first, and the
    // render comes last, after the clearing effects.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"recovery", "rank", "advisor", "inputs", "buffer",
                                                       "advisor-result", "fealt-refresh", "publication", "global",
                                                       "fealt", "patches", "resolver", "catalog", "published-meta",
                                                       "spy", "render"}));
    EXPECT_FALSE(fs::exists(root / "card_state"));
    EXPECT_FALSE(fs::exists(root / "archetype_catalog"));
    EXPECT_FALSE(fs::exists(root / "card_collection" / "cards.collectible.json"));
    EXPECT_EQ(test::read_file(root / "connection.json"), R"({"server": "x"})");
    EXPECT_TRUE(fs::exists(root / "account" / "matches-before-universe-change-20260301T140509Z.sqlite3"));
    // The two captures saved at the start, 0 and 1, are the two records counted.
    EXPECT_EQ(applied->counts["records"], Value(2));

    std::vector<std::string> phases;
    std::string done;
    for (const std::string& line : test::file_lines(root / "logs" / "sync.log")) {
        const std::string rest(test::after_stamp(line));
        // After the stamp, two characters precede the phase name and "] " ends it. With
        // universe_reset_begin, 20 letters long, close is 22, so substr(2, 20) gives the name and
        // the message starts at 24.
        const std::size_t close = rest.find("] ");
        phases.push_back(rest.substr(2, close - 2));
        if (phases.back() == "universe_reset_begin") {
            EXPECT_EQ(rest.substr(close + 2), "u-34 -> u-35");
        }
        if (phases.back() == "universe_reset_done") done = rest.substr(close + 2);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"universe_reset_begin", "universe_reset_backup",
                                                "universe_reset_done"}));
    // rfind with position 0 tests for a prefix. The outbox number is left open: this check stops
    // just before it, and the next one only looks for the records count at the closing brace.
    EXPECT_EQ(done.rfind(R"({"history_audit": 0, "imports": 0, "outbox": )", 0), 0U) << done;
    EXPECT_NE(done.find(R"(, "records": 2})"), std::string::npos) << done;
}

TEST(UniverseBoundaryBridge, AProtocolFolderOutsideTheProfileStopsTheBoundaryBeforeAnythingIsRemoved) {
    test::TempDir dir;
    const fs::path root = dir.path() / "profile";
    RecordingWindow window(root);
    write_text(dir.path() / "elsewhere" / "keep.json", "{}");
    // card_state lies inside the profile by name but leads to a sibling folder outside it, so
    // removing through the link would reach keep.json.
    fs::create_directory_symlink(dir.path() / "elsewhere", root / "card_state");
    write_text(root / "archetype_catalog" / "catalog.json", "{}");

    UniverseBoundaryBridge bridge(window);
    account::UniverseBoundaryCoordinator coordinator(bridge);
    test::expect_error<ValueError>([&] { (void)coordinator.apply(PREVIOUS, NEXT); },
                                   account::PROTOCOL_ARTIFACT_OUTSIDE);
    EXPECT_TRUE(fs::exists(dir.path() / "elsewhere" / "keep.json"));
    // This folder is an ordinary artifact inside the profile. That it survives shows the refusal
    // came before the first removal, not halfway through.
    EXPECT_TRUE(fs::exists(root / "archetype_catalog" / "catalog.json"));
    // The views are left to the next synchronisation.
    EXPECT_EQ(window.calls.back(), "fealt-refresh");
}

}  // namespace
}  // namespace lorvane::ui
