// tracking capture-live --profile ROOT --origin ORIGIN --user USER
//   --game INSTALL_DIR [--player NAME] [--registry FILE]
//
// Live match detection as the window runs it, without the window: a
// CaptureControl on a Qt event loop (real 500 ms timer) over the account
// store of the profile, with a port whose text fields hold INSTALL_DIR and
// NAME and which has extension pages. FILE, when given, is written into the
// store's cache as "card_universe_registry" first. Prints one compact ASCII
// JSON line per port call, flushed at once:
//   {"capture_status":T}  {"status":T}  {"match":K,"id":I,"source":S}
//   {"live_upload":true}
// At the end of standard input detection is stopped; the command exits 0
// after "Detection stopped.". When another client holds the capture lock it
// prints that status and exits 3.
#include <QCoreApplication>
#include <QObject>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "base/json.h"
#include "engine/settings/client_settings.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/named_thread.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "tool/tracking_commands.h"
#include "tracking/live/capture_control.h"
#include "ui/core/qt_event_loop.h"

namespace lorvane::tool {

namespace {

// Runs match detection without a window by standing in for it with a port that prints what the
// control reports. The control calls the port on status changes and finished matches, and reads
// the install folder and player name back from it. A second thread only waits for standard input
// to end and then posts the stop request to the Qt loop, where the control is driven. The process
// leaves the loop once input has ended and detection has stopped, so both conditions are tracked
// together.
constexpr const char* TRACKING_CAPTURE_LIVE_USAGE =
    "capture-live --profile ROOT --origin ORIGIN --user USER --game INSTALL_DIR [--player NAME] [--registry FILE]";

// The flush matters because standard output is usually a pipe here: without it, lines would sit in
// the buffer while the event loop waits for the next event.
void tracking_capture_live_print(const Value& line) {
    std::cout << write_json(line, JsonFormat::compact_ascii()) << std::endl;
}

// The port holds the store by reference and does not own it, so the store must outlive it.
// Callbacks that only touch widgets are empty.
class PrintingPort final : public tracking::CaptureWindowPort {
public:
    PrintingPort(store::PersistentDataManager& store, std::string path, std::string player)
        : store_(store), settings_(engine::settings_cache(store)), path_(std::move(path)), player_(std::move(player)) {}

    // Optional hook that runs after a status line is printed. It is assigned once the control
    // exists, since it decides when to quit the loop.
    std::function<void(const std::string&)> on_capture_status;

    std::string capture_path_text() const override { return path_; }
    std::string capture_name_text() const override { return player_; }
    // The control may replace the folder; capture_path_text then returns the new one instead of
    // the --game value.
    void set_capture_path_text(const std::string& text) override { path_ = text; }
    void set_capture_fields_enabled(bool) override {}
    void set_capture_button(const std::string&, bool) override {}
    // Prints first and calls the hook second, so the final status is already out when the hook
    // ends the loop.
    void set_capture_status(const std::string& text) override {
        tracking_capture_live_print(Value::map({{"capture_status", text}}));
        if (on_capture_status) on_capture_status(text);
    }
    // No value means that no folder was chosen, as there is nobody to ask.
    std::optional<std::string> choose_folder(const std::string&) override { return std::nullopt; }
    void refresh_record_list() override {}
    void set_records_page(std::int64_t) override {}
    void save_capture_settings(const std::string& path, const std::string& player) override {
        engine::ClientSettingsRepository(*settings_).save_capture(Value(path), Value(player));
    }
    void set_status(const std::string& text) override { tracking_capture_live_print(Value::map({{"status", text}})); }
    bool window_open() const override { return true; }
    // Returns the revisions taken at the last refresh_local, not the store's current ones; until
    // the first refresh both are 0.
    tracking::PersonalStamp personal_stamp() const override { return stamp_; }
    void refresh_local() override {
        // Both revisions come from one snapshot, so they belong to the same state of the history.
        const auto history = store_.snapshot();
        stamp_ = {history->revision, history->exclusion_revision};
    }
    bool has_extension_pages() const override { return true; }
    void game_started(const std::string&, const std::string&, const std::string&) override {}
    void match_finished(const std::string& game_key, const Value& record) override {
        tracking_capture_live_print(Value::map({{"match", game_key}, {"id", record["id"]}, {"source", record["source"]}}));
    }
    void queue_live_upload() override { tracking_capture_live_print(Value::map({{"live_upload", true}})); }
    std::string account_battle_tag() const override { return {}; }
    std::string account_display_name() const override { return {}; }
    void refresh_card_metadata() override {}
    void show_overlay(std::shared_ptr<const capture::OverlaySnapshot>) override {}
    void request_session_recovery(const std::shared_ptr<const capture::CaptureReadState>&) override {}

private:
    store::PersistentDataManager& store_;
    std::unique_ptr<engine::SettingsCache> settings_;
    std::string path_;
    std::string player_;
    tracking::PersonalStamp stamp_{0, 0};
};

// Objects are declared in order of dependence, because locals are destroyed in reverse: the
// control goes first, then the loop and port it uses, and the application last.
int capture_live(const Args& args) {
    std::string profile, origin, user, game, player, registry;
    const bool read = read_options(args, {{"--profile", assign_to(profile)},
                                          {"--origin", assign_to(origin)},
                                          {"--user", assign_to(user)},
                                          {"--game", assign_to(game)},
                                          {"--player", assign_to(player)},
                                          {"--registry", assign_to(registry)}});
    // The player name and registry file are optional; any other option left empty ends in the
    // usage text.
    if (!read || profile.empty() || origin.empty() || user.empty() || game.empty()) return tracking_usage(TRACKING_CAPTURE_LIVE_USAGE);

    // QCoreApplication keeps references to argc and argv, so they are locals that live as long as
    // the application object.
    int argc = 1;
    char name[] = "lorvane-test-tool";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const auto account = runtime::resolve_profile_paths(profile).account(origin, Value(user));
    // The account folder has to exist before the store opens its database inside it.
    std::filesystem::create_directories(account.root());
    auto store = std::make_shared<store::PersistentDataManager>(account.database());
    // The registry goes into the store before the control is built, so it is already there
    // whenever detection looks for it.
    if (!registry.empty()) {
        std::ifstream in(registry, std::ios::binary);
        if (!in) {
            std::cerr << "Cannot read " << registry << '\n';
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        store->cache(tracking::CARD_UNIVERSE_REGISTRY, parse_json(text.str()));
    }

    PrintingPort port(*store, game, player);
    QObject context;
    auto loop = std::make_shared<ui::QtEventLoop>(&context);
    tracking::CaptureControlSetup setup;
    setup.store = store;
    setup.profile_root = profile;
    setup.results = std::make_shared<runtime::ResultBuffer>();
    setup.loop = loop;
    // The control gets a plain pointer, so the port must stay alive until the control is gone.
    setup.port = &port;
    tracking::CaptureControl control(std::move(setup));

    bool input_ended = false;
    port.on_capture_status = [&](const std::string& text) {
        // A stop while input is still open does not end the process; only a stop after the end of
        // input does.
        if (input_ended && text == tracking::CAPTURE_STOPPED) QCoreApplication::quit();
    };
    control.toggle_capture();
    // toggle_capture has already printed the reason through the port when the lock is taken.
    // Returning here comes before the input thread starts, so there is nothing to join.
    if (!control.detecting()) return 3;

    // The end of standard input stops detection on the loop's thread.
    runtime::start_named_thread("stdin watch", [loop, &input_ended, &control] {
        char chunk[4096];
        // Input is read and thrown away; only its end counts. A short last read sets the fail
        // state but still has a count: with 5000 bytes the reads give 4096, then 904, then 0,
        // which ends the loop.
        while (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0) {
        }
        loop->post([&input_ended, &control] {
            // Set before the toggle below, so that a stopped status arriving during that call is
            // already recognised as the final one.
            input_ended = true;
            // Three cases: if detection has already ended, no further stopped status is due, so
            // quit at once; if it is stopping, the status hook will quit; otherwise the toggle
            // starts the stop.
            if (!control.detecting()) {
                QCoreApplication::quit();
            } else if (!control.stopping()) {
                control.toggle_capture();
            }
        });
    });
    const int status = app.exec();
    control.shutdown();
    // The input thread's lambda refers to locals of this function, so it is joined before they go.
    // Both quit calls come after the end of input, so this does not wait on a read.
    runtime::join_named_threads();
    return status;
}

}  // namespace

LORVANE_TRACKING_SUBCOMMAND("capture-live", capture_live);

}  // namespace lorvane::tool
