#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

#include <vector>

#include "ui/shell/external_link.h"
#include "ui/widgets/clipboard.h"

namespace lorvane::ui {
namespace {

TEST(Clipboard, CopiesToTheApplicationsOrTheGivenClipboard) {
    EXPECT_TRUE(copy_text(QStringLiteral("deck code")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("deck code"));
    QClipboard* given = QGuiApplication::clipboard();
    EXPECT_TRUE(copy_text(QStringLiteral("second"), given));
    EXPECT_EQ(given->text(), QStringLiteral("second"));
}

TEST(ExternalLinks, TheOpenerGetsTheAddressAndAnswers) {
    // Offscreen there is no desktop handler for https.
    EXPECT_FALSE(open_external_link(QStringLiteral("https://example.com/x")));
    std::vector<QUrl> seen;
    const LinkOpener accepting = [&](const QUrl& url) {
        seen.push_back(url);
        return true;
    };
    EXPECT_TRUE(open_external_link(QStringLiteral("https://example.com/x"), accepting));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], QUrl(QStringLiteral("https://example.com/x")));
    EXPECT_FALSE(open_external_link(QUrl(QStringLiteral("https://example.com/y")),
                                    [](const QUrl&) { return false; }));
    // The application's own fixed addresses pass unchecked.
    EXPECT_TRUE(open_external_link(QStringLiteral("ms-windows-store://downloadsandupdates"), accepting));
}

TEST(ExternalLinks, OutsideLinksOnlyReachTheOpenerAsHttpsWithAHost) {
    int calls = 0;
    QUrl last;
    const LinkOpener opener = [&](const QUrl& url) {
        ++calls;
        last = url;
        return true;
    };
    EXPECT_TRUE(open_outside_link(QStringLiteral("https://video.example/videos/1?t=1h2m3s"), opener));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last.host(), QStringLiteral("video.example"));
    EXPECT_EQ(last.query(), QStringLiteral("t=1h2m3s"));
    for (const char* refused : {"http://video.example/videos/1", "file:///etc/passwd", "smb://host/x",
                                "https:///nohost", "javascript:alert(1)", "", "ms-windows-store://x"}) {
        EXPECT_FALSE(open_outside_link(QString::fromLatin1(refused), opener)) << refused;
        EXPECT_FALSE(open_outside_link(QUrl(QString::fromLatin1(refused)), opener)) << refused;
    }
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace lorvane::ui
