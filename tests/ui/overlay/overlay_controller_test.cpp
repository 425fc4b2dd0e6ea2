// The overlay controller and its settings dialog as real widgets offscreen:
// the settings file through Qt's INI format, placement over a test window
// source, the details popup exception, art requests through the real art
// cache and a loopback card-data server, closing, and the dialog's sizes,
// cancel, save and reset.
#include "ui/overlay/overlay_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture/live/overlay_snapshot.h"
#include "cards/decks/deck_tools.h"
#include "features/overlay/sample_registry.h"
#include "features/overlay/opponent_estimate.h"
#include "features/overlay/tracked_card_sample.h"
#include "platform/game_window.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/png.h"
#include "support/test_pki.h"
#include "support/test_transport.h"
#include "base/text.h"
#include "ui/collection/card_data_signals.h"
#include "ui/overlay/glass_overlay.h"
#include "ui/overlay/overlay_settings_dialog.h"
#include "ui/overlay/tracker_details.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;
using capture::OverlaySnapshot;
using overlay::tracked_test_card;

// Upper limit for waits on the worker and the loopback server. A wait ends as soon as its
// condition holds, so the length costs time only on failure.
constexpr int CONTROLLER_WAIT_MS = 20000;

// The game in front, as a window system would report it.
class ControllerForeground final : public platform::ForegroundWindowSource {
 public:
  // When false, no foreground window is reported at all, which is how the tests take the game out
  // of the front.
  bool front = true;
  // Relative to the monitor, whose origin is reported as {0, 0}. Tests assign a new area to move
  // the game, and mapped() reads the same field.
  platform::ClientArea area{100, 50, 1280, 720};
  // Compared by name with Qt's screens. The fixture sets the primary screen's name.
  std::string monitor;

  std::optional<platform::WindowHandle> foreground_window() override {
    if (!front) return std::nullopt;
    // A fixed handle, which the keep_above expectations look for as the game's side of the pair.
    return 7;
  }
  bool minimised(platform::WindowHandle) override { return false; }
  std::optional<platform::ProcessId> owning_process(platform::WindowHandle) override { return 42; }
  std::optional<std::string> image_path(platform::ProcessId) override {
    return std::string("C:\\Games\\Hearthstone\\Hearthstone.exe");
  }
  std::optional<platform::ClientArea> client_area(platform::WindowHandle) override { return area; }
  std::optional<platform::MonitorInfo> nearest_monitor(platform::WindowHandle) override {
    return platform::MonitorInfo{{0, 0}, monitor};
  }
  // Each keep_above request: (overlay, game).
  std::vector<std::pair<platform::WindowHandle, platform::WindowHandle>> kept;
  void keep_above(platform::WindowHandle overlay, platform::WindowHandle game) override {
    // Only records the request, so tests can check both the pair and how often it was made.
    kept.emplace_back(overlay, game);
  }
};

// Supplies what the controller asks of its owner: a settings folder, a deck resolver, card art and
// a host widget. The controller gets it by reference, so it has to stay alive while that
// controller is in use.
class ControllerOwner final : public OverlayOwner {
 public:
  explicit ControllerOwner(fs::path root, Value registry = {})
      : root_(std::move(root)), resolver_(root_, std::move(registry)) {
    // Real card metadata lets card ids in the snapshots resolve to known cards.
    resolver_.set_metadata(overlay::real_card_map());
    host_.resize(640, 400);
  }

  [[nodiscard]] fs::path overlay_root() const override { return root_; }
  [[nodiscard]] cards::DeckResolver& overlay_deck_resolver() const override { return resolver_; }
  [[nodiscard]] cards::HearthstoneJsonCache* overlay_art_cache() const override { return art_.cache.get(); }
  [[nodiscard]] CardDataSignals* overlay_art_signals() const override { return art_.carrier; }
  [[nodiscard]] QWidget* overlay_host() const override { return &host_; }

  // Tests call this before building the controller, so the cache and its signals are in place from
  // the start.
  void use_art(CardDataCache made) { art_ = std::move(made); }
  QWidget& host() { return host_; }

 private:
  // Must stay declared before resolver_, which is initialised from root_; the constructor's
  // parameter has already been moved from by then.
  fs::path root_;
  // Mutable because the interface's const accessors hand out non-const access to it, as they do
  // for host_.
  mutable cards::DeckResolver resolver_;
  CardDataCache art_;
  mutable QWidget host_;
};

// An id that the resolver's metadata is certain to hold. The card map must not be empty.
std::string controller_first_card() { return overlay::real_card_map().as_map().begin()->first; }

// A ranked Standard game in progress: turn 3, the local player to move, one card in the deck. Each
// call returns a new object that a test may alter before handing it over; a different key makes it
// a different game.
std::shared_ptr<OverlaySnapshot> controller_game(std::string key = "game-1") {
  auto s = std::make_shared<OverlaySnapshot>();
  s->key = std::move(key);
  s->format = "FT_STANDARD";
  s->game_type = "GT_RANKED";
  s->local_player = 1;
  s->turn = 3;
  s->active_player = 1;
  s->cards.push_back(tracked_test_card(10, 1, controller_first_card(), "DECK"));
  return s;
}

// Binary mode keeps line endings as they are, so equal strings mean an untouched file. A missing
// file reads as an empty string.
std::string controller_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Gives each test its own settings folder, foreground source and clock. Call store() before
// make(), since the stored values must already be on disk when the controller reads them.
class OverlayControllerTest : public ::testing::Test {
 protected:
  // Writes the keys through Qt, so its INI quoting applies.
  void store(std::initializer_list<std::pair<const char*, QVariant>> values) const {
    QSettings file(QString::fromStdString(settings_path().string()), QSettings::IniFormat);
    for (const auto& [key, value] : values) file.setValue(QString::fromLatin1(key), value);
    // Flushes now, so that the controller finds the values when it opens the file itself.
    file.sync();
  }

  [[nodiscard]] fs::path settings_path() const { return root_.path() / "tracking_overlay.ini"; }

  // Replaces owner_ and thereby destroys the previous owner. A controller from an earlier call
  // must be closed or gone by then.
  std::unique_ptr<OverlayController> make(Value registry = {}) {
    owner_ = std::make_unique<ControllerOwner>(root_.path(), std::move(registry));
    OverlayControllerOptions options;
    options.foreground = foreground_;
    // Reads mono_ at each call, so a test moves time forward by changing the member.
    options.monotonic_clock = [this] { return mono_; };
    return std::make_unique<OverlayController>(nullptr, *owner_, options);
  }

  // The geometry the game's area maps to on the primary screen.
  [[nodiscard]] QRect mapped() const {
    const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
    const auto& a = foreground_->area;
    return QRect(origin.x() + a.x, origin.y() + a.y, a.width, a.height);
  }

  // Declared first and so destroyed last: the owner is gone before its folder is removed.
  test::TempDir root_;
  // Built with the fixture, so the application object must exist by then for the primary screen's
  // name.
  std::shared_ptr<ControllerForeground> foreground_ = [] {
    auto source = std::make_shared<ControllerForeground>();
    source->monitor = QGuiApplication::primaryScreen()->name().toStdString();
    return source;
  }();
  double mono_ = 1000.0;
  std::unique_ptr<ControllerOwner> owner_;
};

// Each row writes some raw keys, builds a controller and checks the settings it loaded. The rows
// cover absent, outdated, malformed and valid values; a bad value falls back on its own and does
// not spoil the rest.
TEST_F(OverlayControllerTest, SettingsFileTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, QVariant>> values;
    std::function<void(const overlay::OverlaySettings&)> check;
  };
  const overlay::OverlaySettings defaults;
  const std::vector<Case> cases{
      {"no file", {}, [&](const overlay::OverlaySettings& s) {
         // The comparison covers all fields, but against the type's own defaults. The literal
         // values after it also catch a change to those defaults.
         EXPECT_EQ(s, defaults);
         EXPECT_FALSE(s.enabled);
         EXPECT_DOUBLE_EQ(s.opacity, 0.9);
         EXPECT_DOUBLE_EQ(s.scale, 0.72);
         EXPECT_EQ(s.collapsed, (std::set<std::string, std::less<>>{"other", "opp_estimated"}));
         EXPECT_FALSE(s.sections.hand);
         EXPECT_EQ(s.positions, overlay::DEFAULT_POSITIONS);
       }},
      {"scale without size version", {{"scale", 1.1}, {"layout_version", 3}},
       [](const overlay::OverlaySettings& s) { EXPECT_DOUBLE_EQ(s.scale, 0.72); }},
      {"scale with size version", {{"scale", 1.1}, {"size_version", 1}, {"layout_version", 3}},
       [](const overlay::OverlaySettings& s) { EXPECT_DOUBLE_EQ(s.scale, 1.1); }},
      {"old layout", {{"layout_version", 2}, {"own_x", 0.5}, {"timer_y", 0.25}, {"collapsed", QStringList{"deck"}}},
       [&](const overlay::OverlaySettings& s) {
         // Under layout version 2 the stored positions and collapsed list are both ignored, even
         // though the values themselves are valid.
         EXPECT_EQ(s.positions, overlay::DEFAULT_POSITIONS);
         EXPECT_EQ(s.collapsed, defaults.collapsed);
       }},
      {"current layout", {{"layout_version", 3}, {"own_x", 0.5}, {"collapsed", QStringList{"deck", "hand"}}},
       [](const overlay::OverlaySettings& s) {
         // The same own_x of 0.5 counts under layout version 3. Index 0 is the panel stored as
         // own_x and own_y.
         EXPECT_DOUBLE_EQ(s.positions[0].corner.x, 0.5);
         EXPECT_EQ(s.collapsed, (std::set<std::string, std::less<>>{"deck", "hand"}));
       }},
      {"preferences as JSON list text", {{"counter_preferences", QStringLiteral("[\"auto\", \"never\"]")}},
       [](const overlay::OverlaySettings& s) { EXPECT_TRUE(s.counter_preferences.empty()); }},
      {"preferences Qt reads as a list", {{"counter_preferences", QStringList{"{\"own:x\": \"auto\"", "1}"}}},
       [](const overlay::OverlaySettings& s) { EXPECT_TRUE(s.counter_preferences.empty()); }},
      {"preferences not JSON", {{"counter_preferences", QStringLiteral("not json")}},
       [](const overlay::OverlaySettings& s) { EXPECT_TRUE(s.counter_preferences.empty()); }},
      {"preferences with other words",
       {{"counter_preferences", QStringLiteral(R"({"own:x":"always","opponent:y":"maybe"})")}},
       [](const overlay::OverlaySettings& s) {
         // Only the entry with the unknown word is dropped; the valid one beside it stays.
         EXPECT_EQ(s.counter_preferences, (capture::InsightPreferences{{"own:x", "always"}}));
       }},
      {"malformed number and flags",
       {{"opacity", QStringLiteral("abc")}, {"scale", QStringLiteral("nan")}, {"locked", QStringLiteral("perhaps")},
        {"enabled", QStringLiteral("yes")}, {"size_version", 1}},
       [](const overlay::OverlaySettings& s) {
         // "abc" is no number, and "nan" is a number by syntax only, so both give the defaults.
         // The row sets size_version to 1 so that the scale is turned down for its value and not
         // for a missing version.
         EXPECT_DOUBLE_EQ(s.opacity, 0.9);
         EXPECT_DOUBLE_EQ(s.scale, 0.72);
         EXPECT_FALSE(s.locked);
         // The word "yes" does not count as true.
         EXPECT_FALSE(s.enabled);
       }},
      {"stored flags", {{"enabled", true}, {"notify_turn", true}, {"locked", true}, {"show_hand", true}},
       [](const overlay::OverlaySettings& s) {
         EXPECT_TRUE(s.enabled);
         EXPECT_TRUE(s.notify_turn);
         EXPECT_TRUE(s.locked);
         EXPECT_TRUE(s.sections.hand);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keys left by the previous row would otherwise leak into this one. In the "no file" row
    // nothing is set afterwards, so the controller starts without a file.
    fs::remove(settings_path());
    QSettings file(QString::fromStdString(settings_path().string()), QSettings::IniFormat);
    for (const auto& [key, value] : c.values) file.setValue(QString::fromLatin1(key), value);
    file.sync();
    auto controller = make();
    const overlay::OverlaySettings loaded = controller->current_settings();
    c.check(loaded);
    // The live overlay shows what was read.
    EXPECT_DOUBLE_EQ(controller->overlay()->display().zoom, loaded.scale);
    EXPECT_EQ(controller->overlay()->display().collapsed, loaded.collapsed);
  }
}

TEST_F(OverlayControllerTest, SaveWritesEveryKeyAndReadsBackUnchanged) {
  // Starting from layout version 2 makes the later check for version 3 meaningful: save() must
  // write the current version and not keep the stored one.
  store({{"layout_version", 2}, {"own_x", 0.5}});
  auto controller = make();
  controller->set_enabled(true);
  // Changes the live display directly. save() has to collect these values from there, whereas the
  // enabled flag goes through the controller.
  overlay::OverlayDisplay& display = controller->overlay()->display();
  display.opacity = 0.57;
  display.zoom = 1.25;
  display.locked = true;
  display.collapsed = {"deck", "other"};
  display.counter_preferences = {{"own:spells", "always"}, {"opponent:cthun", "never"}};
  display.sections.hand = true;
  display.positions[3].corner.y = 0.75;
  controller->save();

  QSettings file(QString::fromStdString(settings_path().string()), QSettings::IniFormat);
  // Catches both a forgotten and a surplus key. Adding a setting means raising this number.
  EXPECT_EQ(file.allKeys().size(), 23);
  EXPECT_EQ(file.value("layout_version").toString(), QStringLiteral("3"));
  EXPECT_EQ(file.value("size_version").toString(), QStringLiteral("1"));
  EXPECT_EQ(file.value("enabled").toString(), QStringLiteral("true"));
  EXPECT_EQ(file.value("collapsed").toStringList(), (QStringList{"deck", "other"}));
  // The keys come out sorted, so "opponent:cthun" precedes "own:spells" although it was assigned
  // second. The exact text, including the spaces after the colons and the comma, is part of the
  // check.
  EXPECT_EQ(file.value("counter_preferences").toString(),
            QStringLiteral(R"({"opponent:cthun": "never", "own:spells": "always"})"));
  const overlay::OverlaySettings saved = controller->current_settings();
  // make() is about to destroy the owner this controller was given.
  controller->close();
  auto again = make();
  // Compares the whole structure, so fractions such as 0.57 must survive being written as text and
  // read back.
  EXPECT_EQ(again->current_settings(), saved);
}

TEST_F(OverlayControllerTest, PlacementFollowsTheGameAndTheSnapshot) {
  store({{"enabled", true}});
  auto controller = make();
  GlassOverlay& overlay = *controller->overlay();
  // Being enabled is not enough; without a game snapshot there is nothing to show.
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_TRUE(controller->timer()->isActive());
  EXPECT_EQ(controller->timer()->interval(), 300);

  // An empty snapshot means no game, even with the game's window in front.
  controller->accept(OverlaySnapshot::empty());
  EXPECT_FALSE(overlay.isVisible());

  controller->accept(controller_game());
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_EQ(overlay.geometry(), mapped());
  EXPECT_EQ(overlay.display().snapshot->key, "game-1");
  // Each placement keeps the overlay above the game's window.
  const platform::WindowHandle own = static_cast<platform::WindowHandle>(overlay.winId());
  // Exactly one entry: the steps before the first real snapshot made no request.
  EXPECT_EQ(foreground_->kept, (std::vector<std::pair<platform::WindowHandle, platform::WindowHandle>>{{own, 7}}));

  // Another place, picked up by the next tick; an unknown monitor uses the primary screen.
  foreground_->area = {300, 200, 800, 450};
  foreground_->monitor = "no such screen";
  // No new snapshot arrives here, so the timer's step alone has to notice the move.
  controller->tick();
  EXPECT_EQ(overlay.geometry(), mapped());

  // A friendly Wild game shows as well.
  auto friendly = controller_game("game-2");
  friendly->format = "FT_WILD";
  friendly->game_type = "GT_VS_FRIEND";
  controller->accept(friendly);
  EXPECT_TRUE(overlay.isVisible());

  // The game left the front: hidden, and nothing is restacked.
  foreground_->front = false;
  // Remembered so that the hidden tick can be shown to add no request.
  const std::size_t kept = foreground_->kept.size();
  controller->tick();
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_EQ(foreground_->kept.size(), kept);
  foreground_->front = true;
  controller->tick();
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_EQ(foreground_->kept.back(), std::make_pair(own, platform::WindowHandle{7}));

  // A finished game hides at once and counts once.
  auto finished = std::make_shared<OverlaySnapshot>(*friendly);
  // The copy keeps the key "game-2", so this is the running game ending and not another one.
  finished->completed = true;
  finished->result = "WON";
  controller->accept(finished);
  EXPECT_FALSE(overlay.isVisible());
  controller->accept(finished);
  // One win after two deliveries of the same finished snapshot.
  EXPECT_EQ(overlay.display().session, (std::map<std::string, int, std::less<>>{{"WON", 1}}));

  // Disabled: never shown.
  controller->set_enabled(false);
  // A new, unfinished game with its window in front would be shown if the overlay were enabled.
  controller->accept(controller_game("game-3"));
  EXPECT_FALSE(overlay.isVisible());
}

// A registry that replaces the resolver's: the opponent identifier for it is
// built on a worker, and the next game step takes it and reads as an
// identifier built here does.
TEST_F(OverlayControllerTest, TheIdentifierOfAReplacedRegistryIsBuiltOnAWorker) {
  store({{"enabled", true}});
  auto controller = make(cards::test_support::real_registry());
  auto game = controller_game();
  controller->accept(game);
  // The first game step finds no identifier and builds one itself, which counts as 1.
  ASSERT_EQ(controller->session().identifier_builds(), 1);
  const std::shared_ptr<const overlay::OpponentIdentifier> first = controller->session().identifier();

  cards::DeckResolver& resolver = owner_->overlay_deck_resolver();
  resolver.set_registry(overlay::zoo_registry());
  // Taken after the swap, because an identifier is looked up by the registry and metadata it was
  // built from.
  const Value registry = resolver.registry();
  const Value metadata = resolver.metadata();
  // Nothing is on offer yet for the new pair; the one in use belongs to the old registry.
  EXPECT_FALSE(controller->session().identifier_for(registry, metadata));
  controller->prepare_identifier();
  // qWaitFor keeps processing events, so a result handed over through the event loop can arrive
  // while the test waits.
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->session().identifier_for(registry, metadata); },
                              CONTROLLER_WAIT_MS));
  // Offered, not yet in use.
  EXPECT_EQ(controller->session().identifier(), first);
  // Asked again with the identifier already on offer; the count further down must still be 2.
  controller->prepare_identifier();

  auto revealed = std::make_shared<OverlaySnapshot>(*game);
  std::vector<std::string> evidence;
  for (const auto& [id, card] : overlay::real_card_map().as_map()) {
    // Takes the first four card ids as evidence. The first one also serves as the hero id, so the
    // map must not be empty.
    if (evidence.size() < 4) evidence.push_back(id);
  }
  revealed->opponent_hero_id = evidence.front();
  revealed->opponent_evidence = evidence;
  controller->accept(revealed);
  // The step took the offered identifier, raising the count from 1 to 2.
  EXPECT_EQ(controller->session().identifier_builds(), 2);
  ASSERT_NE(controller->session().identifier(), first);
  // Built directly from the same inputs as a reference: the reading, metadata and registry must
  // all agree with the worker's.
  const overlay::OpponentIdentifier here(registry, metadata);
  EXPECT_EQ(controller->overlay()->display().opponent_read, here.identify(*controller->session().snapshot()));
  EXPECT_EQ(controller->session().identifier()->metadata(), here.metadata());
  EXPECT_EQ(controller->session().identifier()->registry(), here.registry());
}

TEST_F(OverlayControllerTest, TurnBeepNeedsTheSoundAndAShownOverlay) {
  store({{"enabled", true}, {"notify_turn", true}});
  // Built by hand instead of through make(), which sets no wall clock.
  owner_ = std::make_unique<ControllerOwner>(root_.path());
  // A fixed wall-clock time in seconds, so the age of a turn does not depend on how fast the test
  // runs.
  const double now = 1'800'000'000.0;
  OverlayControllerOptions options;
  options.foreground = foreground_;
  options.wall_clock = [now] { return now; };
  OverlayController controller(nullptr, *owner_, options);
  ASSERT_TRUE(controller.notify_turn());
  // Captured by reference and raised twice per pass: the first pass plays turns 4 and 5, the next
  // 6 and 7.
  int turn = 3;
  // The opponent's turn, then the player's starting a second ago.
  const auto pass_turn = [&] {
    // The other player has to be active first, because the sound depends on the active player
    // changing to the local one.
    auto theirs = controller_game();
    theirs->active_player = 2;
    theirs->turn = ++turn;
    controller.accept(theirs);
    auto mine = controller_game();
    mine->active_player = 1;
    mine->turn = ++turn;
    mine->turn_started = now - 1;
    controller.accept(mine);
    return mine;
  };
  const auto mine = pass_turn();
  EXPECT_EQ(controller.beeps(), 1);
  controller.accept(mine);
  EXPECT_EQ(controller.beeps(), 1) << "the same active player again";
  controller.set_notify_turn(false);
  (void)pass_turn();
  EXPECT_EQ(controller.beeps(), 1) << "no sound asked for";
  controller.set_notify_turn(true);
  // accept() itself looks at the foreground, so the overlay is hidden without a tick in between.
  foreground_->front = false;
  (void)pass_turn();
  EXPECT_FALSE(controller.overlay()->isVisible());
  EXPECT_EQ(controller.beeps(), 1) << "the overlay is hidden";
  foreground_->front = true;
  (void)pass_turn();
  // Exactly one more: the turns that passed in silence are not made up for later.
  EXPECT_EQ(controller.beeps(), 2);
}

TEST_F(OverlayControllerTest, DetailsPopupKeepsTheOverlayWhileInUse) {
  store({{"enabled", true}});
  auto controller = make();
  GlassOverlay& overlay = *controller->overlay();
  controller->accept(controller_game());
  ASSERT_TRUE(overlay.isVisible());
  const QRect placed = overlay.geometry();

  TrackerDetails& details = overlay.open_details("insights", QRect(placed.center(), QSize(20, 20)));
  ASSERT_TRUE(details.isVisible());
  // Confirms that Qt treats the details as the active popup; otherwise the tick below would not
  // exercise the exception.
  ASSERT_EQ(QApplication::activePopupWidget(), &details);
  // With no popup open, this would hide the overlay on the next tick.
  foreground_->front = false;
  controller->tick();
  EXPECT_TRUE(overlay.isVisible());
  EXPECT_EQ(overlay.geometry(), placed);

  details.close();
  // Lets the closing popup finish its events before the next tick looks at the state.
  QApplication::processEvents();
  controller->tick();
  // The exception ends with the popup, and the usual rule for a game out of the front applies
  // again.
  EXPECT_FALSE(overlay.isVisible());
}

TEST_F(OverlayControllerTest, ArtIsAskedThroughTheCacheAndBounded) {
  store({{"enabled", true}});
  test::TempDir certs;
  test::TestPki pki{certs.path()};
  test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
  const std::string card = controller_first_card();
  test::Answer image;
  image.body = test::make_png(256, 388);
  image.content_type = "image/png";
  // The path must match what the cache requests, including the card id and the 256x size.
  server.route("GET", "/v1/render/latest/enUS/256x/" + card + ".png", image);
  const auto art_requests = [&server] {
    std::size_t count = 0;
    // Adds 1 for each request with "/render/" in its target, so metadata requests to the same
    // server are left out.
    for (const auto& request : server.requests()) count += request.target.find("/render/") != std::string::npos;
    return count;
  };
  cards::CardDataOptions options;
  options.metadata_origin = "https://127.0.0.1:" + std::to_string(server.port());
  options.art_origin = options.metadata_origin;
  options.transport = test::test_transport(pki);
  // Parent for the signal carrier. It is declared before the controller and so destroyed after it.
  QObject carrier_parent;
  owner_ = std::make_unique<ControllerOwner>(root_.path());
  owner_->use_art(make_card_data_cache(root_.path(), &carrier_parent, {}, options));
  OverlayControllerOptions controller_options;
  controller_options.foreground = foreground_;
  controller_options.monotonic_clock = [this] { return mono_; };
  OverlayController live(nullptr, *owner_, controller_options);

  auto game = controller_game();
  game->cards.front().public_ = true;
  // Connected before the snapshot is accepted, so that a quick arrival is not missed.
  QSignalSpy arrived(owner_->overlay_art_signals(), &CardDataSignals::art_ready);
  live.accept(game);
  // wait() sees only signals emitted after it starts. The count covers one that came earlier.
  ASSERT_TRUE(arrived.wait(CONTROLLER_WAIT_MS) || arrived.count() > 0);
  // Lets a queued signal reach the overlay before its art is read.
  QApplication::processEvents();
  EXPECT_EQ(art_requests(), 1u);
  EXPECT_FALSE(live.overlay()->art(card).isNull());

  // Unknown and "DBF:" cards are never asked for; the art on disk is
  // answered at once, and a repeat within 60 s asks nothing.
  auto unknown = std::make_shared<OverlaySnapshot>(*game);
  unknown->cards.push_back(tracked_test_card(11, 1, std::string(capture::UNKNOWN_CARD_ID), "DECK"));
  unknown->cards.push_back(tracked_test_card(12, 2, "DBF:12", "GRAVEYARD"));
  live.accept(unknown);
  live.request_art_ids({"DBF:99", std::string(capture::UNKNOWN_CARD_ID)});
  EXPECT_EQ(art_requests(), 1u);
  // Moves past the 60 s limit on repeats, so the next request goes through to the cache again.
  mono_ += 61;
  live.accept(game);
  EXPECT_EQ(art_requests(), 1u) << "the file on disk is answered without a download";
}

TEST_F(OverlayControllerTest, CloseActsOnceAndLateCallsChangeNothing) {
  store({{"enabled", true}});
  QObject carrier_parent;
  owner_ = std::make_unique<ControllerOwner>(root_.path());
  cards::CardDataOptions unreachable;
  // A local origin with no test server behind it. The test emits art_ready itself and needs no
  // download.
  unreachable.metadata_origin = "https://127.0.0.1:9";
  unreachable.art_origin = unreachable.metadata_origin;
  owner_->use_art(make_card_data_cache(root_.path(), &carrier_parent, {}, unreachable));
  OverlayControllerOptions options;
  options.foreground = foreground_;
  auto controller = std::make_unique<OverlayController>(nullptr, *owner_, options);
  // Turns null when the widget is deleted, so the test can tell a hidden overlay from a destroyed
  // one.
  QPointer<GlassOverlay> overlay = controller->overlay();
  controller->accept(controller_game());
  ASSERT_TRUE(overlay->isVisible());
  controller->open_settings();
  QPointer<OverlaySettingsDialog> dialog = controller->dialog();
  ASSERT_TRUE(dialog);

  const std::string card = controller_first_card();
  (void)overlay->art(card);
  // Sent just before closing, with a file that does not exist, so that a delivery may still be
  // pending when the controller closes.
  Q_EMIT owner_->overlay_art_signals()->art_ready(QString::fromStdString(card), QStringLiteral("/nowhere.png"));
  controller->close();
  EXPECT_TRUE(controller->closed());
  EXPECT_FALSE(controller->timer()->isActive());
  // Closing hides both windows at once, while they are deleted later; that is why they can still
  // be asked here.
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_FALSE(dialog->isVisible());
  // Holds the snapshot itself, so the later comparison shows that the display was not given
  // another object.
  const auto before = overlay->display().snapshot;
  controller->accept(controller_game("late"));
  controller->tick();
  EXPECT_EQ(overlay->display().snapshot, before);
  EXPECT_FALSE(overlay->isVisible());
  controller->open_settings();
  // A closed controller opens no dialog, and the accessor no longer returns the old one even
  // before it is deleted.
  EXPECT_EQ(controller->dialog(), nullptr);
  controller->close();
  // The queued arrival and the deletions run now.
  QTest::qWait(0);
  QApplication::processEvents();
  // Deferred deletions wait for an event loop, and processEvents() called from a test does not run
  // them, so they are sent explicitly.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(overlay.isNull());
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(controller->overlay(), nullptr);
}

// --- the settings dialog -----------------------------------------------------

class OverlaySettingsDialogTest : public OverlayControllerTest {
 protected:
  // A function with a return value cannot use ASSERT, so a missing dialog is only recorded before
  // the pointer is dereferenced. The reference is valid until the dialog is deleted.
  OverlaySettingsDialog& open(OverlayController& controller) {
    controller.open_settings();
    OverlaySettingsDialog* dialog = controller.dialog();
    EXPECT_NE(dialog, nullptr);
    return *dialog;
  }
};

TEST_F(OverlaySettingsDialogTest, OpensOnceWithTheSampleMatchAndItsControls) {
  // Without size_version the stored 0.57 would be replaced by the default scale.
  store({{"scale", 0.57}, {"size_version", 1}, {"layout_version", 3}, {"opacity", 0.8}});
  auto controller = make(overlay::zoo_registry());
  OverlaySettingsDialog& dialog = open(*controller);
  controller->open_settings();
  // Searched from the host's window, so a second dialog would be found even if the controller had
  // lost track of it.
  EXPECT_EQ(owner_->host().window()->findChildren<OverlaySettingsDialog*>().size(), 1);
  EXPECT_EQ(controller->dialog(), &dialog);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.isModal());
  // Keeps Qt from embedding the dialog in a graphics scene when its parent is shown through one.
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::BypassGraphicsProxyWidget));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lorvane \u00b7 Game overlay"));
  EXPECT_EQ(dialog.parentWidget(), &owner_->host());

  // A stored zoom of 0.57 shows 56; the preview keeps 0.57.
  EXPECT_EQ(dialog.size_slider()->value(), 56);
  EXPECT_EQ(dialog.opacity_slider()->value(), 80);
  // Opening the dialog must not write the slider's value back, or a later save would change 0.57
  // to 0.56 without the user touching it.
  EXPECT_DOUBLE_EQ(dialog.preview().display().zoom, 0.57);
  EXPECT_EQ(dialog.opacity_slider()->minimum(), 35);
  EXPECT_EQ(dialog.size_slider()->maximum(), 130);

  // The sample follows the resolver's "Zoo Warlock" deck.
  const auto& sample = *dialog.preview().display().snapshot;
  EXPECT_EQ(sample.key, "preview");
  const cards::RepresentativePtr zoo = owner_->overlay_deck_resolver().resolve("Zoo Warlock");
  ASSERT_NE(zoo, nullptr);
  EXPECT_EQ(sample.cards.front().card_id, zoo->cards.at(0)["card_id"].as_string());
  EXPECT_EQ(dialog.preview().display().opponent_read.name, "Azalina Priest");
  EXPECT_TRUE(dialog.preview().preview());

  // The order matters beyond the labels: other tests pick boxes by index, with 2 for the timer and
  // 5 for the hand age rail.
  QStringList texts;
  for (QCheckBox* box : dialog.section_boxes()) texts << box->text();
  EXPECT_EQ(texts, (QStringList{"Your deck", "Opponent", "Timer", "Secrets", "Session", "Hand age rail"}));
  EXPECT_EQ(dialog.save_button()->accessibleName(), QStringLiteral("Save overlay"));

  dialog.cancel_button()->click();
  // The dialog is deleted through a deferred event, which has to be sent here because no event
  // loop is running.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(controller->dialog(), nullptr);
}

TEST_F(OverlaySettingsDialogTest, CancelLeavesTheOverlayAndTheFileAlone) {
  store({{"enabled", true}, {"layout_version", 3}, {"size_version", 1}});
  auto controller = make();
  // Writes the full set of keys first, so the byte comparison at the end starts from the
  // controller's own output.
  controller->save();
  const std::string bytes = controller_file_bytes(settings_path());
  const overlay::OverlaySettings before = controller->current_settings();
  OverlaySettingsDialog& dialog = open(*controller);
  // What a drag and a header click leave in the preview, then the sliders
  // and the section boxes.
  dialog.preview().display().positions[0].corner.x = 0.4;
  dialog.preview().display().collapsed.insert("deck");
  dialog.opacity_slider()->setValue(40);
  dialog.size_slider()->setValue(120);
  dialog.section_boxes()[2]->setChecked(false);
  dialog.enable_box()->setChecked(false);
  // The sliders hold percentages and act on the preview straight away: 40 becomes 0.4 and 120
  // becomes 1.2.
  EXPECT_DOUBLE_EQ(dialog.preview().display().opacity, 0.4);
  EXPECT_DOUBLE_EQ(dialog.preview().display().zoom, 1.2);
  EXPECT_FALSE(dialog.preview().display().sections.timer);
  dialog.cancel_button()->click();
  // All the edits went to the preview's own display; the live overlay still has the earlier
  // values.
  EXPECT_EQ(controller->current_settings(), before);
  EXPECT_EQ(controller_file_bytes(settings_path()), bytes);
}

TEST_F(OverlaySettingsDialogTest, SaveAppliesAtOnceAndResetChangesOnlyPositions) {
  // Both positions differ from the defaults, and layout version 3 makes them count, so the reset
  // has something to undo.
  store({{"enabled", true}, {"layout_version", 3}, {"own_x", 0.3}, {"timer_y", 0.5}});
  auto controller = make();
  controller->accept(controller_game());
  ASSERT_TRUE(controller->overlay()->isVisible());

  OverlaySettingsDialog& dialog = open(*controller);
  dialog.section_boxes()[5]->setChecked(true);
  dialog.preview().display().collapsed = {"hand"};
  // Comes after the two edits above, to show that it leaves the hand section and the collapsed
  // list as just set.
  dialog.reset_button()->click();
  EXPECT_EQ(dialog.preview().display().positions, overlay::DEFAULT_POSITIONS);
  EXPECT_TRUE(dialog.preview().display().sections.hand);
  EXPECT_EQ(dialog.preview().display().collapsed, (std::set<std::string, std::less<>>{"hand"}));
  dialog.enable_box()->setChecked(false);
  dialog.lock_box()->setChecked(true);
  dialog.save_button()->click();

  // Saving with the enable box off hides the overlay without waiting for the next tick.
  EXPECT_FALSE(controller->overlay()->isVisible());
  EXPECT_FALSE(controller->enabled());
  const overlay::OverlayDisplay& live = controller->overlay()->display();
  EXPECT_EQ(live.positions, overlay::DEFAULT_POSITIONS);
  EXPECT_TRUE(live.sections.hand);
  EXPECT_TRUE(live.locked);
  QSettings file(QString::fromStdString(settings_path().string()), QSettings::IniFormat);
  EXPECT_EQ(file.value("enabled").toString(), QStringLiteral("false"));
  // Positions are stored as text, so the expected number goes through float_text before the
  // comparison. Index 0 belongs to own_x and index 2 to timer_y.
  EXPECT_EQ(file.value("own_x").toString().toStdString(), float_text(overlay::DEFAULT_POSITIONS[0].corner.x));
  EXPECT_EQ(file.value("timer_y").toString().toStdString(), float_text(overlay::DEFAULT_POSITIONS[2].corner.y));
  EXPECT_EQ(file.value("locked").toString(), QStringLiteral("true"));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(controller->dialog(), nullptr);
}

TEST_F(OverlaySettingsDialogTest, ScreensSizesFollowTheHostScreen) {
  // The points below lie on particular offscreen screens, which a run with fewer screens does not
  // have.
  if (QGuiApplication::screens().size() < 4) GTEST_SKIP() << "needs the four offscreen screens";
  struct Case {
    QPoint at;
    QSize initial;
    QSize minimum;
  };
  // On the 1024 x 600 screen the first size asks for 992 x 552; the
  // minimum height of 560 wins.
  for (const Case& c : {Case{{2000, 100}, {1120, 672}, {720, 590}}, Case{{3300, 100}, {992, 560}, {720, 560}}}) {
    // A new owner for each row, so the host and the dialog keep nothing from the previous screen.
    auto controller = make();
    QScreen* screen = QGuiApplication::screenAt(c.at);
    ASSERT_NE(screen, nullptr);
    // The host is moved before the dialog opens, because the dialog takes its sizes from the
    // screen the host is on.
    owner_->host().setScreen(screen);
    owner_->host().move(c.at);
    owner_->host().show();
    OverlaySettingsDialog& dialog = open(*controller);
    EXPECT_EQ(dialog.size(), c.initial);
    EXPECT_EQ(dialog.minimumSize(), c.minimum);
    const QRect area = screen->availableGeometry();
    // Centred in the available area with whole-number division. In an area of 1024 by 600, a
    // dialog of 992 by 560 starts 16 to the right and 20 down.
    EXPECT_EQ(dialog.pos(), QPoint(area.x() + (area.width() - dialog.width()) / 2,
                                   area.y() + (area.height() - dialog.height()) / 2));
    // The next round's make() destroys the owner, whose host widget is the dialog's parent.
    controller->close();
  }
}

}  // namespace
}  // namespace lorvane::ui
