// The program's reader choice: the web-engine reader where the engine can
// start, the fallback (and so the cache) for root with the sandbox on, where
// Chromium would end the whole process.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QObject>
#include <QTest>
#include <QtGlobal>

#include <memory>
#include <optional>

#include <unistd.h>

#include "features/history/replays/replay_metadata.h"
#include "web/twitch_page_reader.h"
#include "web/twitch_reader_factory.h"

namespace lorvane::web {
namespace {

// Restores QTWEBENGINE_DISABLE_SANDBOX as it was, also on failure.
struct SandboxVariableKept {
    // `had` is kept apart from `value` because qgetenv returns an empty array both for an unset
    // variable and for one set to nothing.
    SandboxVariableKept() : had(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")),
                            value(qgetenv("QTWEBENGINE_DISABLE_SANDBOX")) {}
    ~SandboxVariableKept() {
        if (had) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", value);
        } else {
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        }
    }
    // A copy would restore the variable a second time, possibly after a later change.
    SandboxVariableKept(const SandboxVariableKept&) = delete;
    SandboxVariableKept& operator=(const SandboxVariableKept&) = delete;
    bool had;
    QByteArray value;
};

TEST(TwitchReaderFactory, RootWithTheSandboxOnKeepsToTheCache) {
    const SandboxVariableKept kept;
    QObject owner;
    // The factory is created once and called under both settings, so the choice of reader has to
    // be made at each call and not when the factory is built.
    const ui::ReplayReaderFactory factory = twitch_reader_factory(history::default_replay_service_config());

    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    EXPECT_FALSE(web_engine_unavailable_reason().has_value());
    ui::ReplayPageReader* engine = factory(&owner);
    EXPECT_NE(dynamic_cast<TwitchPageReader*>(engine), nullptr);
    // The readers are children of `owner`, which deletes them at the end of the test.
    EXPECT_EQ(engine->parent(), &owner);

    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // Other users may run the engine with its sandbox on, so for them the test ends here after
    // checking that no reason is given.
    if (::geteuid() != 0) {
        EXPECT_FALSE(web_engine_unavailable_reason().has_value());
        GTEST_SKIP() << "the refusal concerns root only";
    }
    ASSERT_TRUE(web_engine_unavailable_reason().has_value());
    ui::ReplayPageReader* fallback = factory(&owner);
    ASSERT_NE(dynamic_cast<ui::UnavailablePageReader*>(fallback), nullptr);
    std::optional<QString> error;
    QObject::connect(fallback, &ui::ReplayPageReader::completed, &owner,
                     [&error](const ui::ReplayVods& vods, const QString& text) {
                         EXPECT_FALSE(vods.has_value());
                         error = text;
                     });
    // The fallback behaves like a real read: it is busy after start() and delivers its error later
    // through the event loop, so callers need no special case.
    fallback->start();
    EXPECT_TRUE(fallback->busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, 5000));
    EXPECT_EQ(*error, "The background browser is unavailable: the web engine does not run as root with its sandbox on");
    EXPECT_FALSE(fallback->busy());
}

}  // namespace
}  // namespace lorvane::web
