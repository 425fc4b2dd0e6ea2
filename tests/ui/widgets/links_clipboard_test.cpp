/*
 * Checks that text reaches the clipboard and that addresses reach an opener under the rule of the
 * function that was called. One function hands over the application's own addresses as they are
 * and returns the opener's answer; the other, for links from outside, first asks for https and a
 * host. A test opener records what arrives without leaving the process. Without an opener the
 * address goes to the desktop services, which the last test watches through a handler of its own.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTextBrowser>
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
    // This is the same clipboard as the default one, passed explicitly, so the second text
    // replaces the first.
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
    // The opener's refusal has to come back as the result, here through the overload that takes a
    // QUrl.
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
    // Each address breaks the rule by its scheme, a missing host or being empty. The store address
    // is refused here although open_external_link() lets the same scheme through.
    for (const char* refused : {"http://video.example/videos/1", "file:///etc/passwd", "smb://host/x",
                                "https:///nohost", "javascript:alert(1)", "", "ms-windows-store://x"}) {
        EXPECT_FALSE(open_outside_link(QString::fromLatin1(refused), opener)) << refused;
        EXPECT_FALSE(open_outside_link(QUrl(QString::fromLatin1(refused)), opener)) << refused;
    }
    // None of the 14 refused calls, seven addresses through two overloads, reached the opener.
    EXPECT_EQ(calls, 1);
}

// Removes a desktop link handler when the test ends, also on failure.
struct DesktopLinkHandler {
    explicit DesktopLinkHandler(QObject* receiver, const char* method) {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), receiver, method);
    }
    // Handlers are registered for the whole process, so one left behind would still point at a
    // receiver that is gone.
    ~DesktopLinkHandler() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    // A copy would unregister the handler when it is destroyed, while the first object still
    // relies on it.
    DesktopLinkHandler(const DesktopLinkHandler&) = delete;
    DesktopLinkHandler& operator=(const DesktopLinkHandler&) = delete;
};

TEST(ExternalLinks, TheDefaultOpenerHandsTheAddressToTheDesktopsHandler) {
    // The browser's anchorClicked signal takes a QUrl, so it can stand in
    // for the desktop's https handler and record what reached it.
    QTextBrowser receiver;
    QSignalSpy handled(&receiver, &QTextBrowser::anchorClicked);
    // Declared after the receiver and therefore destroyed before it, so the desktop services do
    // not keep a dead object.
    const DesktopLinkHandler handler(&receiver, "anchorClicked");
    EXPECT_TRUE(open_external_link(QStringLiteral("https://example.com/x")));
    ASSERT_EQ(handled.count(), 1);
    EXPECT_EQ(handled.at(0).at(0).toUrl(), QUrl(QStringLiteral("https://example.com/x")));
    EXPECT_TRUE(open_outside_link(QUrl(QStringLiteral("https://video.example/videos/1?t=1h2m3s"))));
    ASSERT_EQ(handled.count(), 2);
    EXPECT_EQ(handled.at(1).at(0).toUrl().host(), QStringLiteral("video.example"));
    EXPECT_FALSE(open_outside_link(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(handled.count(), 2);
}

}  // namespace
}  // namespace lorvane::ui
