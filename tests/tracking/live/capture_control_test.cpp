// The window's capture control through a recording port and rank hooks on a
// hand-run loop (virtual time), with the real reader, processor, account
// database, result buffer and worker threads.
#include "tracking/live/capture_control.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "runtime/profile/single_instance_guard.h"
#include "engine/settings/client_settings.h"
#include "support/manual_event_loop.h"
#include "tracking/live/capture_world.h"
#include "tracking/live/recording_port.h"

namespace lorvane::tracking {
namespace {

using test_support::CaptureWorld;
using test_support::copy_record_id;
using test_support::RecordingHooks;
using test_support::RecordingPort;
using namespace std::chrono_literals;

// A CaptureControl is driven through toggles, timer ticks and shutdown, and judged by what it
// tells the window. The port and the rank hooks write to one journal, so tests can check the order
// of calls as well as the final texts. Time moves only when a test advances the loop, while the
// steps run on real worker threads; settle joins the two by waiting for posted completions. Games
// are fed in by appending copies to the log folder, and switching inserts off makes commits fail
// on demand. The constant is the capture status after an ordinary step.
const std::string WATCHING = std::string("Watching ") + lorvane::test::CAPTURE_SESSION_NAME;

// Member order matters: the port is built on the world's store, the hooks on the port and the
// book, and the control comes last so it is destroyed before the port it points to.
class CaptureControlTest : public testing::Test {
protected:
    CaptureControlTest() : port(*world.store) {
        // The padding shows that the control trims what was typed. A name of blanks alone counts
        // as no name.
        port.path_text = "  " + world.logs.install_dir().string() + "  ";
        port.name_text = "  ";
    }

    // Taking the port as an argument lets a test put a second control on the same profile, and so
    // on the same lock file. The setup keeps a raw pointer, so the port has to outlive the
    // control. Each control gets its own result buffer, but the loop, book and hooks are shared.
    std::unique_ptr<CaptureControl> make_control(RecordingPort& on) {
        CaptureControlSetup setup;
        setup.store = world.store;
        setup.profile_root = world.profile();
        setup.results = std::make_shared<runtime::ResultBuffer>();
        setup.loop = loop;
        setup.port = &on;
        setup.ranks = book;
        auto made = std::make_unique<CaptureControl>(std::move(setup));
        made->set_rank_hooks(hooks);
        return made;
    }

    // Runs the loop until no step runs and nothing is posted or due now.
    void settle() {
        // The cap turns a control that keeps posting work into a test failure instead of an
        // endless loop.
        for (int round = 0; round < 200; ++round) {
            loop->run_posted();
            const auto& bridge = control->tracker();
            if (bridge && bridge->running()) {
                // The step ends on a real thread, which virtual time cannot hurry, so this blocks
                // until its completion is posted. The next round runs it.
                ASSERT_TRUE(loop->wait_for_post(20s));
                continue;
            }
            if (loop->posted() > 0) continue;
            // Advancing by zero fires what is due now without moving the clock. If nothing was
            // posted, the scheduled count is unchanged and no step started, the loop is at rest. A
            // lone tick 500 ms away leaves the count at 1 before and after, so settle returns.
            const std::size_t before = loop->scheduled();
            loop->advance(0ms);
            if (loop->posted() == 0 && loop->scheduled() == before && !(bridge && bridge->running())) return;
        }
        FAIL() << "the capture did not settle";
    }

    [[nodiscard]] std::string journal_text() const {
        std::string out;
        // Entries are cut to 160 characters to keep failure messages readable.
        for (const auto& entry : port.journal) out += entry.substr(0, 160) + "\n";
        return out;
    }

    // The journal position of the first entry at or after `from` that starts
    // with the prefix; npos when none.
    [[nodiscard]] std::size_t find(const std::string& prefix, std::size_t from = 0) const {
        for (std::size_t i = from; i < port.journal.size(); ++i) {
            // Searching backwards from position 0 matches only at the start of an entry, so
            // "status:" does not find "capture_status:".
            if (port.journal[i].rfind(prefix, 0) == 0) return i;
        }
        return std::string::npos;
    }

    CaptureWorld world;
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    // The control and the hooks work on this same book, so tests can read what either left in it.
    std::shared_ptr<RankBook> book = std::make_shared<RankBook>();
    RecordingPort port;
    std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>(port, book);
    std::unique_ptr<CaptureControl> control;
};

TEST_F(CaptureControlTest, StartTakesTheLockPollsAtOnceAndEveryHalfSecond) {
    port.battle_tag = " Tester#1234 ";  // the reader's player when no name is typed
    port.display_name = "Tester";
    control = make_control(port);
    EXPECT_FALSE(control->detecting());
    EXPECT_FALSE(control->capture_timer().active());
    // A leftover entry, so that the clearing done by the start can be seen.
    book->verified_rank_games.insert("old");
    control->toggle_capture();
    EXPECT_EQ(book->rank_epoch, 1);
    EXPECT_TRUE(book->verified_rank_games.empty());
    EXPECT_TRUE(control->detecting());
    EXPECT_TRUE(control->capture_lock().locked());
    EXPECT_FALSE(port.fields_enabled);
    EXPECT_EQ(port.button, CAPTURE_STOP_BUTTON);
    // The comparison with the constant checks which text was chosen; the literal pins the wording
    // the user reads.
    EXPECT_EQ(port.button, "Stop detection");
    EXPECT_TRUE(port.button_enabled);
    EXPECT_TRUE(control->tracker()->running());  // the first poll, at once
    EXPECT_TRUE(control->capture_timer().active());
    // The battle tag is trimmed and wins over the display name.
    EXPECT_EQ(control->tracker()->local_player(), "Tester#1234");
    settle();
    EXPECT_EQ(port.capture_status, WATCHING);

    // The capture setting holds the typed texts, trimmed; never the account name.
    const auto cache = engine::settings_cache(*world.store);
    const auto saved = engine::ClientSettingsRepository(*cache).capture();
    EXPECT_EQ(saved.path(), world.logs.install_dir().string());
    EXPECT_EQ(saved.player(), "");

    // Settling did not move the clock, so the first tick is due at exactly 500 ms: nothing at 499,
    // a step one millisecond later.
    loop->advance(499ms);
    EXPECT_FALSE(control->tracker()->running());
    loop->advance(1ms);
    EXPECT_TRUE(control->tracker()->running());  // the 500 ms tick
    settle();

    // A second client on the same computer gets the lock text and never reads.
    RecordingPort other(*world.store);
    other.path_text = port.path_text;
    auto second = make_control(other);
    second->toggle_capture();
    EXPECT_FALSE(second->detecting());
    EXPECT_EQ(other.capture_status, CAPTURE_LOCK_HELD);
    EXPECT_EQ(other.capture_status,
              "Another Lorvane client is already detecting matches on this computer. Stop detection there first.");
    // Position 0 means the save came before anything else in this port's journal.
    EXPECT_EQ(find("save_capture"), 0U);  // only the first control saved
    for (const auto& entry : other.journal) EXPECT_EQ(entry.find("Watching"), std::string::npos) << entry;
    second.reset();
    control->shutdown();
}

TEST_F(CaptureControlTest, HeldResultsWaitForTheReleaseAndNoStepStartsMeanwhile) {
    control = make_control(port);
    // Results are held before the start, so even the first step's result has to wait.
    control->hold_results();
    control->toggle_capture();
    EXPECT_TRUE(control->tracker()->running());  // the first poll still starts at once
    settle();
    EXPECT_FALSE(control->tracker()->running());
    EXPECT_NE(port.capture_status, WATCHING);
    // One "recovery" entry is recorded for each result handled, so the tests use its count as a
    // count of delivered steps.
    EXPECT_EQ(port.count("recovery"), 0);
    EXPECT_EQ(find("overlay"), std::string::npos);

    // A tick while a result waits starts no step.
    loop->advance(500ms);
    EXPECT_FALSE(control->tracker()->running());

    // The held result is handed on inside this call; the checks below pass without running the
    // loop.
    control->release_results();
    EXPECT_FALSE(control->holding_results());
    EXPECT_EQ(port.capture_status, WATCHING);
    EXPECT_EQ(port.count("recovery"), 1);
    loop->advance(500ms);
    EXPECT_TRUE(control->tracker()->running());  // the ticks start steps again
    settle();
    EXPECT_EQ(port.count("recovery"), 2);
    control->shutdown();
}

TEST_F(CaptureControlTest, AToggleHandsAHeldResultOnBeforeItStops) {
    control = make_control(port);
    control->hold_results();
    control->toggle_capture();
    settle();
    // The step has ended, but its status has not reached the port.
    EXPECT_EQ(find("capture_status:" + WATCHING), std::string::npos);
    // The second toggle is the stop. It must deliver the held result first, or whatever that step
    // found would not be shown.
    control->toggle_capture();
    const std::size_t watching = find("capture_status:" + WATCHING);
    ASSERT_NE(watching, std::string::npos) << journal_text();
    const std::size_t finishing = find("capture_status:" + std::string(CAPTURE_FINISHING));
    const std::size_t stopped = find("capture_status:" + std::string(CAPTURE_STOPPED));
    // This needs its own check because npos is the largest value and would pass the last
    // comparison. A missing finishing entry needs none, since it would fail that comparison.
    ASSERT_NE(stopped, std::string::npos) << journal_text();
    EXPECT_LT(watching, finishing);
    EXPECT_LT(finishing, stopped);
    settle();
    EXPECT_FALSE(control->detecting());
    EXPECT_FALSE(control->capture_lock().locked());
}

TEST_F(CaptureControlTest, ALockFileThatCannotBeOpenedIsNoOtherClient) {
    // A folder where capture.lock belongs: the file cannot be opened at all.
    std::filesystem::create_directories(world.profile() / std::string(CAPTURE_LOCK_FILE));
    control = make_control(port);
    try {
        control->toggle_capture();
        // Recorded without throwing, so the checks after the handler still run.
        ADD_FAILURE() << "the toggle started without its lock";
    } catch (const StateError& e) {
        // Only the start of the message is compared, so any detail after it may vary.
        EXPECT_EQ(std::string(e.what()).rfind(std::string(runtime::LOCK_FILE_UNUSABLE), 0), 0U) << e.what();
    }
    // The failed start must leave nothing behind: not detecting, no claim that another client
    // holds the lock, and no saved setting.
    EXPECT_FALSE(control->detecting());
    EXPECT_NE(port.capture_status, CAPTURE_LOCK_HELD);
    EXPECT_EQ(find("save_capture"), std::string::npos);
}

TEST_F(CaptureControlTest, OneGameRunsThroughTheRankHooksPagesStatusAndUploadInOrder) {
    world.use_registry();
    control = make_control(port);
    control->toggle_capture();
    settle();
    std::size_t steps_before = port.count("recovery");
    world.logs.append_copy(0);
    // Polling by hand starts the step without moving the clock to the next tick.
    control->poll_capture();
    settle();
    // 9324 lines read 4096 at a time: several steps, each followed at once.
    EXPECT_GE(port.count("recovery") - steps_before, 3);
    // Two reads cover 8192 of the 9324 lines, so a third is needed. The clock still at zero shows
    // that the follow-up steps did not wait for the timer.
    EXPECT_EQ(loop->monotonic(), 0.0);

    const std::string key = lorvane::test::copy_game_key(0);
    std::vector<std::string> order{"hook_queued:",        "hook_started:" + key,
                                   "game_started:" + key, "hook_ended:" + key,
                                   "cancel_reads:" + key, "match_finished:" + key,
                                   "status:Match captured. Sending to server…",
                                   "records_page:0",      "refresh_local",
                                   "live_upload",         "recovery"};
    // Each search starts just past the previous match, so the entries must appear in this order,
    // though others may lie between them.
    std::size_t at = 0;
    for (const auto& entry : order) {
        const std::size_t found = find(entry, at);
        ASSERT_NE(found, std::string::npos) << entry << "\n" << journal_text();
        at = found + 1;
    }
    EXPECT_EQ(port.status, CAPTURE_MATCH_SENDING);
    // The game's rank bookkeeping is gone.
    EXPECT_TRUE(book->capture_ranks.empty());
    // The book is shared by all games, so entries left behind by a finished game would build up or
    // be taken for a later one.
    EXPECT_TRUE(book->rank_levels.empty());
    EXPECT_TRUE(book->capture_regions.empty());
    EXPECT_TRUE(book->queue_games.empty());
    EXPECT_TRUE(book->game_queue_tokens.empty());
    EXPECT_TRUE(book->verified_rank_games.empty());
    // The pages got the record as committed: ranked Gold 5 EU by the hooks.
    ASSERT_EQ(port.finished_records.size(), 1U);
    const Value& record = port.finished_records[0];
    EXPECT_EQ(record["id"], Value(copy_record_id(0)));
    // The page receives the whole record as stored, not a version from before the commit.
    EXPECT_EQ(record, *world.store->memory().get_record(copy_record_id(0)));
    EXPECT_EQ(record["rank"], Value("Gold"));
    EXPECT_EQ(record["region"], Value("EU"));

    // A friendly copy: its status, and nothing to upload.
    const long uploads = port.count("live_upload");
    world.logs.append_copy(1, /*friendly=*/true);
    // The friendly copy is read by the same running control, so the upload and page counts from
    // the ranked game serve as the baseline.
    control->poll_capture();
    settle();
    EXPECT_EQ(port.status, CAPTURE_FRIENDLY_SKIPPED);
    EXPECT_EQ(port.status, "Friendly match skipped.");
    EXPECT_EQ(port.count("live_upload"), uploads);
    EXPECT_EQ(port.finished_records.size(), 1U);
    control->shutdown();
}

TEST_F(CaptureControlTest, CaptureErrorsForceACardMetadataRefreshAtMostEveryFiveMinutes) {
    control = make_control(port);  // no registry: every game is a capture error
    control->toggle_capture();
    settle();
    // The gaps add up to 0, 100 and 301 seconds. The second error comes 100 s after the first
    // refresh and forces none; the third is past 300 s and does, so the count runs 1, 1, 2.
    const double gaps[] = {0, 100, 201};  // at 0 s, 100 s and 301 s
    for (int k = 0; k < 3; ++k) {
        loop->advance(std::chrono::milliseconds(static_cast<std::int64_t>(gaps[k] * 1000)));
        // Lets the ticks passed by the advance finish before the next game is appended, so the
        // hand-made poll is not refused because a step is running.
        settle();
        // A different copy each round makes a new game, and so a new error.
        world.logs.append_copy(k);
        control->poll_capture();
        settle();
        EXPECT_EQ(port.status, "Capture needs the current validated card universe. Refresh public data.") << k;
        EXPECT_EQ(port.count("refresh_card_metadata"), k < 2 ? 1 : 2) << k;
    }
    EXPECT_EQ(port.count("live_upload"), 0);
    control->shutdown();
}

TEST_F(CaptureControlTest, AFailedCommitAndABlockedLogScheduleNoFollowUp) {
    world.use_registry();
    control = make_control(port);
    control->toggle_capture();
    settle();

    // Set before the game is appended, so its first commit already fails.
    world.refuse_inserts();
    world.logs.append_copy(0);
    // Steps until the game is read and its commit refused.
    for (int i = 0; i < 10 && port.status.empty(); ++i) {
        loop->advance(500ms);
        settle();
    }
    EXPECT_EQ(port.status, std::string(CAPTURE_SAVE_RETRYING) + "refused by test");
    EXPECT_EQ(port.status, "Unable to save detected match; retrying: refused by test");
    // The capture status carries the bare error; only the general status adds the retry prefix.
    EXPECT_EQ(port.capture_status, "refused by test");
    // A follow-up after a failed commit would show as a second scheduled entry and would retry
    // without waiting for the tick.
    EXPECT_EQ(loop->scheduled(), 1U);  // the timer alone
    world.allow_inserts();
    // Nothing is appended again: the game read earlier was kept, and the next tick commits it.
    loop->advance(500ms);
    settle();
    EXPECT_EQ(port.status, CAPTURE_MATCH_SENDING);

    // A Decks.log line over the reader's limit blocks the log: the status says
    // so, and only the 500 ms tick polls again.
    lorvane::test::CaptureLogFolder::append(world.logs.decks_log(), std::string(9 * 1024 * 1024, 'x') + "\n");
    loop->advance(500ms);
    settle();
    // Only the start is checked, so the limit named in the message is not fixed here.
    EXPECT_EQ(port.capture_status.rfind("Tracker read error: Log line exceeds ", 0), 0U) << port.capture_status;
    EXPECT_EQ(loop->scheduled(), 1U);
    const long steps = port.count("recovery");
    loop->advance(500ms);
    settle();
    // Exactly one step for one tick, so a blocked log is not polled in a tight loop.
    EXPECT_EQ(port.count("recovery"), steps + 1);
    control->shutdown();
}

TEST_F(CaptureControlTest, StopDuringAStepFinishesItThenFreesTheLock) {
    control = make_control(port);
    control->toggle_capture();
    ASSERT_TRUE(control->tracker()->running());
    // The loop has not run since the start, so this stop meets a step still in progress and cannot
    // complete at once.
    control->toggle_capture();
    EXPECT_EQ(port.capture_status, CAPTURE_FINISHING);
    EXPECT_EQ(port.capture_status, "Finishing detected matches…");
    EXPECT_FALSE(port.button_enabled);
    EXPECT_TRUE(control->stopping());
    EXPECT_FALSE(control->capture_timer().active());
    EXPECT_TRUE(port.saw("overlay:empty"));
    // A second guard on the same file tells from outside whether the control still holds the lock.
    // It must, as the running step may still write.
    runtime::SingleInstanceGuard probe(world.profile() / "capture.lock");
    EXPECT_FALSE(probe.try_lock());
    settle();
    EXPECT_EQ(port.capture_status, CAPTURE_STOPPED);
    EXPECT_EQ(port.capture_status, "Detection stopped.");
    EXPECT_EQ(port.button, CAPTURE_START_BUTTON);
    EXPECT_EQ(port.button, "Start detection");
    EXPECT_TRUE(port.button_enabled);
    EXPECT_TRUE(port.fields_enabled);
    EXPECT_FALSE(control->detecting());
    EXPECT_FALSE(control->stopping());
    // The same probe gets the lock once the stop is complete, and gives it back so that it does
    // not hold it itself.
    EXPECT_TRUE(probe.try_lock());
    probe.unlock();
    // The start raised the epoch to 1 and the stop raised it again.
    EXPECT_EQ(book->rank_epoch, 2);
}

TEST_F(CaptureControlTest, StopWithAPendingGamePollsEveryHalfSecondUntilItIsWritten) {
    world.use_registry();
    control = make_control(port);
    control->toggle_capture();
    settle();
    // With inserts refused, the game is read but stays pending, which is what keeps the stop from
    // completing.
    world.refuse_inserts();
    world.logs.append_copy(0);
    for (int i = 0; i < 10 && port.status.empty(); ++i) {
        loop->advance(500ms);
        settle();
    }
    // Without a pending game the stop would finish straight away and the rest would test nothing.
    ASSERT_TRUE(control->tracker()->runtime()->pending());
    control->toggle_capture();
    settle();
    EXPECT_TRUE(control->stopping());
    EXPECT_EQ(port.capture_status, CAPTURE_FINISHING);
    EXPECT_EQ(loop->scheduled(), 1U);  // the retry, 500 ms on
    loop->advance(499ms);
    EXPECT_FALSE(control->tracker()->running());
    loop->advance(1ms);
    EXPECT_TRUE(control->tracker()->running());
    settle();
    // A failed retry does not end the stop. The button stays disabled until the game is written.
    EXPECT_TRUE(control->stopping());
    EXPECT_EQ(port.capture_status, "refused by test");
    EXPECT_FALSE(port.button_enabled);
    world.allow_inserts();
    loop->advance(500ms);
    settle();
    EXPECT_EQ(port.status, CAPTURE_MATCH_SENDING);
    EXPECT_EQ(port.capture_status, CAPTURE_STOPPED);
    EXPECT_FALSE(control->detecting());
    // A single id shows that the repeated attempts stored the game once.
    EXPECT_EQ(world.stored_ids(), std::vector<std::string>{copy_record_id(0)});
}

TEST_F(CaptureControlTest, ShutdownDuringAStepReleasesTheLockWhenTheStepDrains) {
    control = make_control(port);
    control->toggle_capture();
    ASSERT_TRUE(control->tracker()->running());
    // Shutdown returns while the step is still running, so the lock cannot be released yet.
    control->shutdown();
    runtime::SingleInstanceGuard probe(world.profile() / "capture.lock");
    EXPECT_FALSE(probe.try_lock());
    ASSERT_TRUE(loop->wait_for_post(20s));
    // Running the posted completion is what frees the lock; until then the probe is refused.
    loop->run_posted();
    EXPECT_FALSE(control->capture_lock().locked());
    EXPECT_TRUE(probe.try_lock());
    EXPECT_FALSE(port.saw("capture_status:" + WATCHING));  // nothing delivered after close
}

TEST_F(CaptureControlTest, BrowseReplacesTheFolderTextOnlyWhenOneIsChosen) {
    control = make_control(port);
    control->choose_capture_folder();
    // With no folder chosen, the request is the only entry in the journal, so nothing else was
    // changed or saved.
    EXPECT_EQ(port.journal, std::vector<std::string>{"choose:Hearthstone installation folder"});
    EXPECT_EQ(CAPTURE_FOLDER_TITLE, "Hearthstone installation folder");
    // From here on the port answers the request with a folder, which then replaces the padded text
    // set by the fixture.
    port.chosen_folder = "/games/hs";
    control->choose_capture_folder();
    EXPECT_EQ(port.path_text, "/games/hs");
}

}  // namespace
}  // namespace lorvane::tracking
