// Local extension pages: the sample module loaded with the real loader, and
// on the real window from the profile's private_plugins.
#include "ui/shell/source_extensions.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "account/published/publication_kit.h"
#include "base/error.h"
#include "features/shell/source_runs.h"
#include "runtime/calculation/result_buffer.h"
#include "store/local_store.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/sample_module.h"
#include "tracking/live/capture_control.h"
#include "tracking/live/live_capture_runtime.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/core/jobs.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/source_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

// These texts go into plugin.json without escaping, so they must hold no quote or backslash. The
// window test also compares them with the tab, the page meta and the navigation button.
constexpr const char* SAMPLE_TITLE = "Sample Lab";
constexpr const char* SAMPLE_DESCRIPTION = "A page of the sample extension.";

void write_extension_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given, and the stream is flushed and closed on return, before
    // a loader opens the file.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// An extension folder under `plugins` whose runtime holds a copy of the
// sample module as <module>.so (or the given bytes instead).
shell::PluginLocation sample_extension(const fs::path& plugins, const std::string& name,
                                       const std::string& entry_point = "sample_page:SamplePage",
                                       const std::string* module_bytes = nullptr) {
    const fs::path folder = plugins / name;
    // The part before the colon names the module file: "sample_page:SamplePage" gives
    // runtime/sample_page.so. The part after it names the page class.
    const std::string module = entry_point.substr(0, entry_point.find(':'));
    const fs::path file = folder / "runtime" / (module + std::string(shell::SOURCE_MODULE_SUFFIX));
    // Needed for the copy below, since copy_file does not create missing folders.
    fs::create_directories(file.parent_path());
    if (module_bytes != nullptr) {
        write_extension_file(file, *module_bytes);
    } else {
        fs::copy_file(test::sample_page_module_path(), file, fs::copy_options::overwrite_existing);
    }
    write_extension_file(folder / "plugin.json",
                         R"({"api_version": 1, "id": ")" + name + R"(", "entry_point": ")" + entry_point +
                             R"(", "title": ")" + SAMPLE_TITLE + R"(", "description": ")" + SAMPLE_DESCRIPTION +
                             R"("})");
    // Repeats what the manifest says, for tests that call the loader directly. The window tests
    // drop it and let the window find the folder in the profile.
    return shell::PluginLocation(folder, "1", name, SAMPLE_TITLE, SAMPLE_DESCRIPTION, entry_point);
}

// The cast serves a read alone. A property the widget does not have reads as 0, so a zero count
// does not prove that the counter exists.
int page_counter(const SourcePage* page, const char* name) {
    return const_cast<SourcePage*>(page)->widget()->property(name).toInt();
}

TEST(SourceExtensionLoader, LoadsOnceOnTheGuiThreadOfADevelopmentBuild) {
    if (shell::compiled_client()) GTEST_SKIP() << "a packaged build loads no extension";
    test::TempDir dir;
    const shell::PluginLocation location = sample_extension(dir.path(), "sample");
    // Other tests in the same process may have loaded packages already, so the counts are compared
    // with this starting value.
    const std::size_t before = loaded_source_packages();
    const std::string name = load_source_package(location);
    EXPECT_TRUE(std::regex_match(name, std::regex("lorvane_local_ext_[0-9a-f]{16}"))) << name;
    // The load name can be worked out from the runtime folder alone, and loading that folder again
    // gives the same name without a second package.
    EXPECT_EQ(name, shell::source_load_name(location.directory() / "runtime"));
    EXPECT_EQ(load_source_package(location), name);
    EXPECT_EQ(loaded_source_packages(), before + 1);

    // The error is caught inside the worker, because an exception leaving a std::thread ends the
    // process. The text is read after join(), so the two threads do not race on it.
    std::string off_thread;
    std::thread worker([&] {
        try {
            (void)load_source_package(location);
        } catch (const StateError& error) {
            off_thread = error.what();
        }
    });
    worker.join();
    EXPECT_EQ(off_thread, "Source extension pages require the Qt UI thread");
    // The flag makes the loader answer as a compiled client would. It refuses even though this
    // package is already loaded.
    test::expect_error<StateError>([&] { (void)load_source_package(location, true); },
                                   "Local source extensions are unavailable in a compiled client");

    auto results = std::make_shared<runtime::ResultBuffer>();
    QWidget parent;
    // The page's widget becomes a child of `parent`, which destroys it at the end of the test. The
    // data folder and the identifier reach the page through its constructor arguments and show up
    // as widget properties.
    SourcePage* page = create_source_page(location, dir.path() / "account", results, &parent);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->widget()->parent(), &parent);
    EXPECT_EQ(page->widget()->property("data_folder").toString().toStdString(), (dir.path() / "account").string());
    EXPECT_EQ(page->widget()->property("identifier").toString().toStdString(), "sample");
    EXPECT_TRUE(page->widget()->property("has_results").toBool());
    // Making a page reuses the package loaded above.
    EXPECT_EQ(loaded_source_packages(), before + 1);

    // Same folder and module, but a class the module does not have. The package is already loaded,
    // so the failure comes from the class lookup, and its message names the whole entry point.
    const shell::PluginLocation unknown(location.directory(), "1", "sample", SAMPLE_TITLE, "", "sample_page:Nope");
    test::expect_error<StateError>([&] { (void)create_source_page(unknown, dir.path(), results, &parent); },
                                   "Source extension page class not found: sample_page:Nope");
}

TEST(SourceExtensionLoader, AModuleThatDoesNotLoadRegistersNothing) {
    if (shell::compiled_client()) GTEST_SKIP() << "a packaged build loads no extension";
    test::TempDir dir;
    const std::string garbage = "this is no shared object";
    const shell::PluginLocation broken = sample_extension(dir.path(), "broken", "broken:Page", &garbage);
    const std::size_t before = loaded_source_packages();
    // Tried twice, so that a failed first load is not remembered as a loaded package and the
    // second attempt fails the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)load_source_package(broken);
            ADD_FAILURE() << "a garbage module loaded";
        } catch (const StateError& error) {
            const std::string text = error.what();
            // Finding the prefix at position 0 checks how the message starts. The rest is left
            // open apart from the file name.
            EXPECT_EQ(text.rfind("Unable to load source extension module: ", 0), 0U) << text;
            EXPECT_NE(text.find("broken.so"), std::string::npos) << text;
        }
        EXPECT_EQ(loaded_source_packages(), before);
    }
}

TEST(SourceExtensionWindow, APageOfThePrivatePluginsJoinsTheWindowAndHearsItsHooks) {
    if (shell::compiled_client()) GTEST_SKIP() << "a packaged build loads no extension";
    WindowWorld world;
    (void)sample_extension(world.dir.path() / "private_plugins", "sample");
    const Value& registry = account::test_kit::universe_13().registry;
    // Seeded before the window is made, so the registry is already stored when the window starts.
    world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), registry);
    auto window = world.make();

    ASSERT_EQ(window->source_extensions().size(), 1U);
    SourcePage* page = window->source_extensions()[0];
    // Twelve pages of the window's own take indexes 0 to 11, so the one extension lands at 12.
    // Tabs, page meta and navigation buttons must agree on that index.
    EXPECT_EQ(window->tabs()->count(), 13);
    EXPECT_EQ(window->tabs()->widget(12), page->widget());
    EXPECT_EQ(window->tabs()->tabText(12).toStdString(), SAMPLE_TITLE);
    ASSERT_EQ(window->page_meta().size(), 13U);
    EXPECT_EQ(window->page_meta()[12], (shell::PageMeta{SAMPLE_TITLE, SAMPLE_TITLE, SAMPLE_DESCRIPTION}));
    ASSERT_GT(window->navigation().nav_buttons.size(), 12U);
    QPushButton* item = window->navigation().nav_buttons[12];
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isHidden());
    EXPECT_TRUE(item->text().contains(QString::fromLatin1(SAMPLE_TITLE)));
    // The page gets the folder of the signed-in account, here user 5 on this server, and not the
    // profile's root.
    const fs::path account_folder =
        runtime::resolve_profile_paths(world.dir.path()).account(world.api->base(), Value(5)).root();
    EXPECT_EQ(page->widget()->property("data_folder").toString().toStdString(), account_folder.string());

    EXPECT_EQ(page_counter(page, "update_advisor_calls"), 1);
    EXPECT_TRUE(page->widget()->property("last_result_is_map").toBool());
    // The same registry is applied again, and the hook still runs: the count goes from 1 to 2 for
    // the call, not for a change in content.
    window->_apply_registry(registry);
    EXPECT_EQ(page_counter(page, "update_advisor_calls"), 2);

    // A replayed capture receipt of a finished game.
    ASSERT_NE(window->capture_control().tracker(), nullptr);
    // A hand-made step goes straight to the capture control, so no live capture is needed. The
    // page must hear of it once, with the receipt's key "game-7" and its record.
    auto step = std::make_shared<tracking::CaptureStep>();
    step->receipts.push_back(tracking::CaptureReceipt{"game-7", Value::map({{"id", Value("rec-7")}}), false});
    window->capture_control().capture_finished(step, "");
    EXPECT_EQ(page_counter(page, "match_finished_calls"), 1);
    EXPECT_EQ(page->widget()->property("last_match_key").toString().toStdString(), "game-7");
    EXPECT_TRUE(page->widget()->property("last_record_is_map").toBool());

    // Kept so that the counter can be read after close(): the widget lives on until the window
    // itself is destroyed by the reset below.
    QWidget* widget = page->widget();
    EXPECT_EQ(page_counter(page, "close_plugin_calls"), 0);
    window->close();
    EXPECT_EQ(widget->property("close_plugin_calls").toInt(), 1);
    window.reset();
}

TEST(SourceExtensionWindow, APageKeepsTheCurrentAdvisorResultWhenARegistryIsApplied) {
    if (shell::compiled_client()) GTEST_SKIP() << "a packaged build loads no extension";
    test::TempDir dir;
    advisor_world::AdvisorWorld world(dir.path());
    (void)world.seed_personal();
    (void)sample_extension(dir.path() / "private_plugins", "sample");
    auto window = world.make();
    AdvisorPage* advisor = window->advisor_page();
    advisor_world::AdvisorWorld::arrive(*window);
    // Wait for the calculation to settle, or the result could be replaced between the reads below.
    ASSERT_TRUE(advisor_world::settle_until([&] { return advisor_world::advisor_settled(*advisor); }));
    ASSERT_EQ(window->source_extensions().size(), 1U);
    SourcePage* page = window->source_extensions()[0];
    // The identity is compared as a plain number, which tells the very same result from an equal
    // copy.
    const auto identity = reinterpret_cast<quintptr>(advisor->result().identity());
    // Guards the comparison: an empty result would not show that the page received a real one.
    ASSERT_GT(advisor->result().size(), 0U);
    // The accepted result reached the page.
    EXPECT_EQ(page->widget()->property("last_result_identity").value<quintptr>(), identity);

    // How often the hook ran while the advisor settled is not fixed, so the count is taken here
    // and compared with one more call.
    const int calls = page_counter(page, "update_advisor_calls");
    window->_apply_registry(advisor_world::world_registry());
    EXPECT_EQ(page_counter(page, "update_advisor_calls"), calls + 1);
    // Applying a registry hands the page the result the advisor already holds, along with the new
    // registry.
    EXPECT_EQ(page->widget()->property("last_result_identity").value<quintptr>(), identity);
    EXPECT_TRUE(page->widget()->property("last_registry_is_map").toBool());
    // The registry's commit may start a calculation: it ends before the window.
    (void)advisor_world::settle_until(
        [&] { return !advisor->advisor_calculation()->running() && !window->jobs().busy(); }, 30000);
}

TEST(SourceExtensionWindow, APageThatFailsToStartFailsTheWindow) {
    if (shell::compiled_client()) GTEST_SKIP() << "a packaged build loads no extension";
    // The module loads normally and its Throwing class fails while the page is being made. The
    // window does not skip such a page: the error leaves make() with its own text.
    WindowWorld world;
    (void)sample_extension(world.dir.path() / "private_plugins", "refusing", "sample_page:Throwing");
    try {
        (void)world.make();
        ADD_FAILURE() << "the window was made";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Sample page refused to start");
    }
}

}  // namespace
}  // namespace lorvane::ui
