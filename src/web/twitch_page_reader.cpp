/*
 * Reads a channel's list of videos by loading its web page without a view and running a script in
 * it. start gets a generation number from state_, and open_page makes a page for it. The load
 * notice, the timer's polls and the script's answers all go back into state_, which decides
 * whether to read, scroll or finish. The generation travels with the load notice and the answers,
 * so state_ can tell which read they belong to. A read ends through finish, which emits completed,
 * or through stop, which does not.
 */
#include "web/twitch_page_reader.h"

#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "contract/clock.h"
#include "ui/core/slot_guard.h"

namespace lorvane::web {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString web_qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Lets the page, its scripts, styles and data requests through; never a
// video, picture, font, stream playlist or video segment.
class TwitchRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    // Both settings are lowercased once here, to match the lowercased host of each request.
    TwitchRequestInterceptor(const history::ReplayServiceConfig& config, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent),
          playlist_host_(web_qt(config.playlist_host).toLower()),
          edge_marker_(web_qt(config.edge_marker).toLower()) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        switch (info.resourceType()) {
            case QWebEngineUrlRequestInfo::ResourceTypeMedia:
            case QWebEngineUrlRequestInfo::ResourceTypeImage:
            case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
                info.block(true);
                return;
            default:
                break;
        }
        const QUrl& url = info.requestUrl();
        const QString host = url.host().toLower();
        // The playlist host must match in full, the edge marker anywhere in the host. Empty
        // settings are skipped, since every host contains the empty string and all requests would
        // be blocked.
        if ((!playlist_host_.isEmpty() && host == playlist_host_) ||
            (!edge_marker_.isEmpty() && host.contains(edge_marker_))) {
            info.block(true);
            return;
        }
        // path() leaves out the query, so a request for /a/index.m3u8?x=1 is still caught.
        const QString path = url.path().toLower();
        if (path.endsWith(QLatin1String(".m3u8")) || path.endsWith(QLatin1String(".mp4")) ||
            path.endsWith(QLatin1String(".ts"))) {
            info.block(true);
        }
    }

private:
    QString playlist_host_;
    QString edge_marker_;
};

// The read's page: its main frame stays on the web host (or goes to
// about:blank when released), and it opens no windows.
class TwitchReadPage final : public QWebEnginePage {
public:
    TwitchReadPage(const history::ReplayServiceConfig& config, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), host_(web_qt(config.web_host).toLower()) {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                ui::guarded("replay page permission", [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                    // No user is there to answer a prompt, so each permission request is refused
                    // here.
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                }));
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType /*type*/, bool main_frame) override {
        // Frames inside the page may go to other hosts; the checks below bind the main frame
        // alone.
        if (!main_frame) return true;
        if (url == QUrl(QStringLiteral("about:blank"))) return true;
        const QString scheme = url.scheme().toLower();
        // The host must be equal, so a main-frame redirect to a subdomain of it is refused.
        return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && url.host().toLower() == host_;
    }

    QWebEnginePage* createWindow(WebWindowType /*type*/) override { return nullptr; }

private:
    QString host_;
};

}  // namespace

TwitchPageReader::TwitchPageReader(history::ReplayServiceConfig config, TwitchReaderOptions options,
                                   QObject* parent)
    : ReplayPageReader(parent), state_(std::move(config), options.read), timer_(new QTimer(this)) {
    // The timer is only set up here; open_page starts it for each read.
    timer_->setInterval(history::PAGE_POLL_MILLISECONDS);
    connect(timer_, &QTimer::timeout, this, ui::guarded("replay page poll", [this] { poll(); }));
}

TwitchPageReader::~TwitchPageReader() {
    // The pages go before the profile they were made on.
    const QList<QWebEnginePage*> pages = findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly);
    // Released pages still waiting for deleteLater remain direct children, so this loop catches
    // them as well as page_.
    for (QWebEnginePage* page : pages) delete page;
    delete profile_;
}

QWebEnginePage* TwitchPageReader::page() const noexcept { return page_.data(); }

void TwitchPageReader::start() {
    const std::optional<std::int64_t> generation = state_.start(contract::SYSTEM_CLOCK.monotonic_time());
    // Without a generation no page is opened and completed is not emitted.
    if (!generation) return;
    try {
        open_page(*generation);
    } catch (const std::exception& error) {
        // The failure may come after the page was stored, so timer and page are cleared before the
        // error is reported.
        timer_->stop();
        release_page();
        Q_EMIT completed(std::nullopt, web_qt(state_.unavailable(error.what()).error));
    }
}

void TwitchPageReader::open_page(std::int64_t generation) {
    const history::ReplayServiceConfig& config = state_.config();
    // Profile and interceptor are made on the first read and reused by later ones; the interceptor
    // is the profile's child and goes with it.
    if (profile_ == nullptr) {
        // No storage name: off the record, nothing kept on disk.
        profile_ = new QWebEngineProfile(this);
        interceptor_ = new TwitchRequestInterceptor(config, profile_);
        profile_->setUrlRequestInterceptor(interceptor_);
        connect(profile_, &QWebEngineProfile::downloadRequested, this,
                ui::guarded("replay page download", [](QWebEngineDownloadRequest* download) {
                    if (download != nullptr) download->cancel();
                }));
    }
    auto* page = new TwitchReadPage(config, profile_, this);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // The load notice of the channel page itself: a refused navigation of
    // the page elsewhere, or the release to about:blank, is no notice of it.
    // An HTTP error status still delivered a page, which is read.
    const QUrl address(QString::fromStdString(history::channel_videos(config)));
    const QPointer<TwitchPageReader> self(this);
    connect(page, &QWebEnginePage::loadingChanged, this,
            ui::guarded("replay page load", [self, generation, address](const QWebEngineLoadingInfo& info) {
                if (!self || info.url() != address) return;
                switch (info.status()) {
                    case QWebEngineLoadingInfo::LoadSucceededStatus:
                        self->load_finished(generation, true);
                        break;
                    // These count as loaded only when the error is an HTTP status: a 404 passes
                    // true, a refused connection false.
                    case QWebEngineLoadingInfo::LoadFailedStatus:
                    case QWebEngineLoadingInfo::LoadStoppedStatus:
                        // A connection closed before the body ends as a stopped load.
                        self->load_finished(generation,
                                            info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
                        break;
                    default:
                        break;
                }
            }));
    // Stored before load(), so release_page can find the page however early the read ends.
    page_ = page;
    page->load(address);
    timer_->start();
}

void TwitchPageReader::load_finished(std::int64_t generation, bool ok) {
    // A result here means the load notice settled the read; otherwise the polls carry on.
    if (std::optional<history::PageReadFinish> done = state_.load_finished(generation, ok)) finish(std::move(*done));
}

void TwitchPageReader::poll() {
    history::PageReadOutcome outcome = state_.poll(contract::SYSTEM_CLOCK.monotonic_time());
    if (outcome.step == history::PageReadStep::finish) {
        finish(std::move(outcome.finish));
        return;
    }
    // With any other step, or with the page already released, there is nothing to do until the
    // next tick.
    if (outcome.step != history::PageReadStep::read_cards || !page_) return;
    // runJavaScript answers later and takes no receiver to disconnect, so the callback checks that
    // the reader still exists.
    const QPointer<TwitchPageReader> self(this);
    const std::int64_t generation = outcome.generation;
    page_->runJavaScript(web_qt(history::READ_VODS_JS),
                         std::function<void(const QVariant&)>(ui::guarded(
                             "replay page answer", [self, generation](const QVariant& result) {
                                 if (self) self->answered(generation, result);
                             })));
}

void TwitchPageReader::answered(std::int64_t generation, const QVariant& result) {
    std::optional<std::string> text;
    // A result that is not a string, such as the invalid value Qt passes when the page is
    // destroyed, leaves text unset; state_ is still told.
    if (result.typeId() == QMetaType::QString) {
        const QString answer = result.toString();
        // Each UTF-16 unit is at least one byte of UTF-8: a longer text is
        // over the cap and ignored unconverted, as any answer that is not text.
        if (static_cast<std::size_t>(answer.size()) <= history::MAX_PAGE_ANSWER_BYTES) text = answer.toStdString();
    }
    // The answer is given wall time, while start and poll pass monotonic time, which does not jump
    // when the system clock is set.
    history::PageReadOutcome outcome = state_.answer(generation, text, contract::SYSTEM_CLOCK.wall_time());
    if (outcome.step == history::PageReadStep::finish) {
        finish(std::move(outcome.finish));
    } else if (outcome.step == history::PageReadStep::scroll && page_) {
        // No result is asked of the scroll script; the timer is still running, and its next poll
        // decides what follows.
        page_->runJavaScript(web_qt(history::SCROLL_VODS_JS));
    }
}

void TwitchPageReader::finish(history::PageReadFinish finish) {
    // Timer and page go before the signal, so a directly connected handler may call start() again
    // without its new page being released here.
    timer_->stop();
    release_page();
    Q_EMIT completed(std::move(finish.vods), web_qt(finish.error));
}

// Ends the read without emitting completed, so a caller must not wait for that signal afterwards.
void TwitchPageReader::stop() {
    state_.stop();
    timer_->stop();
    release_page();
}

void TwitchPageReader::release_page() {
    if (!page_) return;
    QWebEnginePage* page = page_.data();
    // Cleared first, so a repeated call returns early and the script calls no longer reach this
    // page.
    page_ = nullptr;
    page->setUrl(QUrl(QStringLiteral("about:blank")));
    // Deletion is deferred because this can run inside the page's own signal or script callback;
    // about:blank unloads the site in the meantime.
    page->deleteLater();
}

}  // namespace lorvane::web
