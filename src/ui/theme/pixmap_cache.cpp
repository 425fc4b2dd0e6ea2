/*
 * Serves pixmaps through one path: build a key, look it up, and on a miss produce the image and
 * store it under that key. File, generated and scaled images share one list ordered by use and one
 * hash index into it, so they compete for the same entry and byte limits. The list and the index
 * must change together, and the running byte total with them. A process-wide instance hangs off
 * the application object, and a listener on the art signal removes file entries when new art
 * arrives. Trimmed cards have a separate small store of their own, outside those limits.
 */
#include "ui/theme/pixmap_cache.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QThread>
#include <QVariant>

#include <chrono>
#include <deque>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

constexpr const char* WRONG_THREAD = "Pixmap cache must be used on the GUI thread";
constexpr const char* INVALIDATOR_PROPERTY = "lorvaneArtInvalidator";
constexpr std::size_t TRIMMED_LIMIT = 256;

// Mixes one more value into the seed. The shifts of the old seed make the result depend on order,
// so the same parts in another sequence normally hash differently.
void combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The GUI thread is taken to be the one the application object lives in. Without an application
// the answer is false, so callers that pass this check may use the instance without testing it for
// null.
bool on_gui_thread() noexcept {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

void pixmap_check_thread() {
    if (!on_gui_thread()) throw StateError(WRONG_THREAD);
}

// Both values go into the file key, so a file rewritten within one clock tick is still told apart
// when its size differs.
struct FileStamp {
    std::int64_t modified_ns = 0;
    std::uintmax_t size = 0;
};

// Uses the error_code overloads, so a file that is absent or cannot be queried gives an empty
// result instead of a filesystem exception. Each call is checked because the file may vanish
// between the two.
std::optional<FileStamp> stamp_of(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file(path);
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    return FileStamp{std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count(), size};
}

// Owned by the application object: the shared cache lives and dies with it.
class SharedCacheHolder final : public QObject {
public:
    // Parenting to the application is what ties the lifetime: QObject deletes its children, and
    // the cache member goes with the holder.
    explicit SharedCacheHolder(QObject* application) : QObject(application) {
        setObjectName(QStringLiteral("lorvanePixmapCache"));
    }
    ImagePixmapCache cache;
};

}  // namespace

// Must agree with operator==: equal keys have to give equal hashes. The seed starts from the
// variant index, so the text "a" and a tuple holding only "a" start from 0 and 1.
std::size_t StyleKey::hash() const noexcept {
    std::size_t seed = value_.index();
    if (const auto* text = std::get_if<std::string>(&value_)) {
        combine(seed, std::hash<std::string>{}(*text));
        return seed;
    }
    for (const Part& part : std::get<std::vector<Part>>(value_)) {
        // The part's type is mixed in before its value, because the integer 1 and the flag true
        // are unequal parts whose plain hashes may well be the same.
        combine(seed, part.index());
        combine(seed, std::visit([](const auto& v) { return std::hash<std::decay_t<decltype(v)>>{}(v); }, part));
    }
    return seed;
}

// Every field that operator== compares is mixed in here. A field added to a key struct changes
// equality by itself, as the comparisons are defaulted, but this hash has to be extended by hand
// to spread the new values.
std::size_t PixmapKeyHash::operator()(const PixmapKey& key) const noexcept {
    std::size_t seed = key.index();
    if (const auto* file = std::get_if<FileKey>(&key)) {
        combine(seed, std::hash<std::string>{}(file->path));
        combine(seed, std::hash<std::int64_t>{}(file->modified_ns));
        combine(seed, std::hash<std::uintmax_t>{}(file->size));
    } else if (const auto* generated = std::get_if<GeneratedKey>(&key)) {
        combine(seed, generated->style.hash());
    } else {
        const auto& scaled = std::get<ScaledKey>(key);
        combine(seed, scaled.style.hash());
        combine(seed, std::hash<qint64>{}(scaled.source));
        combine(seed, static_cast<std::size_t>(scaled.width));
        combine(seed, static_cast<std::size_t>(scaled.height));
        // Packs two small enum values into one number without overlap, since the transformation
        // mode is 0 or 1. Keeping the aspect ratio (1) with smooth scaling (1) gives 1 * 8 + 1 =
        // 9.
        combine(seed, static_cast<std::size_t>(scaled.aspect * 8 + scaled.transformation));
    }
    return seed;
}

// Works on the text alone and never asks the file system, so ".." parts and symbolic links stay as
// written. "/a/./b//c" becomes "/a/b/c", "/" stays "/", and both "" and "./" become ".".
std::string normalized_path_text(std::string_view path) {
    std::string out;
    if (!path.empty() && path.front() == '/') out = "/";
    std::size_t at = 0;
    // The bound includes path.size() so that the end of the text closes the last part. There
    // substr yields an empty part, which is skipped, and end + 1 then passes the size and ends the
    // loop.
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out.push_back('/');
            out.append(part);
        }
        at = end + 1;
    }
    return out.empty() ? std::string(".") : out;
}

ImagePixmapCache::ImagePixmapCache(int max_entries, std::int64_t byte_budget)
    : max_entries_(max_entries), byte_budget_(byte_budget) {
    // An entry limit of at least 1 is what lets store() keep the entry it has just added.
    if (max_entries < 1 || byte_budget < 1) throw ValueError("Cache limits must be positive");
}

std::int64_t ImagePixmapCache::byte_size(const QPixmap& pixmap) {
    // Rounds the depth up to whole bytes: 32 bits give 39 / 8 = 4, so a 100 x 150 pixmap counts as
    // 60000 bytes. A 1-bit mask counts as one byte per pixel, more than its packed size.
    const std::int64_t per_pixel = std::max(1, (pixmap.depth() + 7) / 8);
    return static_cast<std::int64_t>(pixmap.width()) * pixmap.height() * per_pixel;
}

// Carries the thread check for generated() and scaled(), which have none of their own. Hits and
// misses are both counted, and a hit also renews the entry's place in the eviction order.
std::optional<QPixmap> ImagePixmapCache::lookup(const PixmapKey& key) {
    pixmap_check_thread();
    const auto found = index_.find(key);
    const bool hit = found != index_.end();
    timings_.cache("pixmap", hit);
    if (!hit) return std::nullopt;
    // Splicing relinks the node at the most recently used end without copying it, and the iterator
    // held in the index stays valid.
    entries_.splice(entries_.end(), entries_, found->second);
    return found->second->pixmap;
}

// Returns the pixmap in every case, kept or not, so callers can pass the result straight on.
// Relies on the caller having gone through lookup() first for the thread check.
QPixmap ImagePixmapCache::store(PixmapKey key, QPixmap pixmap) {
    if (pixmap.isNull()) return pixmap;
    const std::int64_t bytes = byte_size(pixmap);
    // An image larger than the whole budget is handed back uncached. Admitting it would push out
    // every other entry and then the image itself.
    if (bytes > byte_budget_) return pixmap;
    // Reached when the key was filled after the caller's miss, as when a factory uses the cache
    // for the same key. The old bytes come off first, so the total does not count the key twice.
    if (const auto found = index_.find(key); found != index_.end()) {
        bytes_used_ -= found->second->bytes;
        entries_.erase(found->second);
        index_.erase(found);
    }
    // The key is copied into the list node and then moved into the index. Both copies are needed:
    // eviction and invalidation start from the list and use the node's key to find the index
    // entry.
    entries_.push_back(Entry{key, pixmap, bytes});
    index_.emplace(std::move(key), std::prev(entries_.end()));
    bytes_used_ += bytes;
    // Evicts from the front until both limits hold. The new entry sits at the back and fits the
    // budget alone, so the loop ends before reaching it. With a budget of 100 and entries of 60
    // and 30, adding 50 makes 140; dropping the 60 leaves 80.
    while (static_cast<std::int64_t>(entries_.size()) > max_entries_ || bytes_used_ > byte_budget_) {
        bytes_used_ -= entries_.front().bytes;
        // The index entry goes first because its key is read from the node that pop_front()
        // destroys.
        index_.erase(entries_.front().key);
        entries_.pop_front();
    }
    record_sizes();
    return pixmap;
}

void ImagePixmapCache::record_sizes() {
    timings_.size("pixmap.bytes", bytes_used_);
    timings_.size("pixmap.entries", static_cast<std::int64_t>(entries_.size()));
}

// Reads the file's stamp on every call, hits included, which is how a changed file is noticed. The
// entry under the old stamp stays until it is evicted or invalidated.
std::optional<QPixmap> ImagePixmapCache::existing_file(const std::string& path) {
    pixmap_check_thread();
    const auto stamp = stamp_of(path);
    if (!stamp) return std::nullopt;
    FileKey key{normalized_path_text(path), stamp->modified_ns, stamp->size};
    if (auto hit = lookup(key)) return hit;
    QPixmap pixmap;
    {
        const auto timed = timings_.measure("pixmap.decode-file");
        QImageReader reader(QString::fromStdString(path));
        const QImage image = reader.read();
        if (!image.isNull()) pixmap = QPixmap::fromImage(image);
    }
    // A failed decode arrives here as a null pixmap. store() does not keep it, so the next call
    // tries the file again.
    return store(std::move(key), std::move(pixmap));
}

QPixmap ImagePixmapCache::from_file(const std::string& path) { return existing_file(path).value_or(QPixmap()); }

// On a hit the factory is ignored, so the key must name everything that affects the picture, such
// as size, colours and state. An exception from the factory leaves the entries unchanged.
QPixmap ImagePixmapCache::generated(const StyleKey& key, const std::function<QPixmap()>& factory) {
    GeneratedKey full{key};
    if (auto hit = lookup(full)) return *hit;
    QPixmap pixmap;
    {
        const auto timed = timings_.measure("pixmap.generate");
        pixmap = factory();
    }
    return store(std::move(full), std::move(pixmap));
}

QPixmap ImagePixmapCache::scaled(const QPixmap& source, int width, int height, const StyleKey& key,
                                 Qt::AspectRatioMode aspect, Qt::TransformationMode transformation) {
    // The source enters by its cacheKey(), which differs for different pixmap contents, so a
    // reloaded image gets its own scaled entries. Width and height are those requested: a 100 x
    // 150 source fitted into 50 x 50 yields 33 x 50 but is found under 50 x 50.
    ScaledKey full{key, source.cacheKey(), width, height, static_cast<int>(aspect), static_cast<int>(transformation)};
    if (auto hit = lookup(full)) return *hit;
    QPixmap pixmap;
    {
        const auto timed = timings_.measure("pixmap.scale");
        pixmap = source.scaled(width, height, aspect, transformation);
    }
    return store(std::move(full), std::move(pixmap));
}

// Scans the whole list, because the index can only find a full key and the stamps of the stored
// versions are not known here. Generated and scaled entries are passed over.
void ImagePixmapCache::invalidate_file(const std::string& path) {
    pixmap_check_thread();
    const std::string text = normalized_path_text(path);
    for (auto it = entries_.begin(); it != entries_.end();) {
        const auto* file = std::get_if<FileKey>(&it->key);
        if (file != nullptr && file->path == text) {
            bytes_used_ -= it->bytes;
            // Must come before the list erase, as the key belongs to the node being removed;
            // erase() then supplies the next position.
            index_.erase(it->key);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    record_sizes();
}

void ImagePixmapCache::clear() {
    pixmap_check_thread();
    entries_.clear();
    index_.clear();
    bytes_used_ = 0;
    record_sizes();
}

// The thread check also rejects a null application, so the pointer below can be used directly. The
// reference is tied to the application's life and should be fetched again rather than kept beyond
// it.
ImagePixmapCache& shared_pixmap_cache() {
    pixmap_check_thread();
    QCoreApplication* application = QCoreApplication::instance();
    static QPointer<SharedCacheHolder> holder;
    // QPointer turns null when the holder is destroyed with its application. A later application
    // in the same process therefore gets a new cache; the parent comparison covers a holder that
    // belongs to another one.
    if (holder.isNull() || holder->parent() != application) {
        auto* made = new SharedCacheHolder(application);
        // Emptying at aboutToQuit releases the pixmaps while the application is still whole; the
        // holder itself is deleted only in the application's final teardown. Using the holder as
        // context drops the connection with it.
        QObject::connect(application, &QCoreApplication::aboutToQuit, made,
                         guarded("pixmap cache clear", [made] { made->cache.clear(); }));
        holder = made;
    }
    return holder->cache;
}

// Returns quietly where the cache operations would throw, so it can be called without a running
// application.
void watch_art_arrivals(CardDataSignals& signals) {
    if (!on_gui_thread()) return;
    const QVariant existing = signals.property(INVALIDATOR_PROPERTY);
    // The property on the carrier marks it as already watched, so a repeated call does not connect
    // a second time.
    if (existing.isValid() && existing.value<QObject*>() != nullptr) return;
    auto* invalidator = new QObject(QCoreApplication::instance());
    invalidator->setObjectName(QStringLiteral("lorvaneArtInvalidator"));
    // The invalidator is the context object and lives in the GUI thread. A signal emitted from
    // another thread is therefore queued to the GUI thread, where the cache accepts the call.
    QObject::connect(&signals, &CardDataSignals::art_ready, invalidator,
                     guarded("art arrival", [](const QString&, const QString& path) {
                         shared_pixmap_cache().invalidate_file(path.toStdString());
                     }));
    // The invalidator is a child of the application, not of the carrier, so it has to be removed
    // explicitly when the carrier goes away.
    QObject::connect(&signals, &QObject::destroyed, invalidator, &QObject::deleteLater);
    signals.setProperty(INVALIDATOR_PROPERTY, QVariant::fromValue<QObject*>(invalidator));
}

// Finds the margin from the alpha mask: the bounding box of the opaque pixels is cut out. A 200 x
// 300 card with 10 clear pixels on each side gives a box at (10, 10) of 180 x 280. Results are
// remembered by the source's cacheKey(), so repeated paints skip the conversion to an image and
// the scan.
QPixmap trimmed_card(const QPixmap& pixmap) {
    if (pixmap.isNull()) return pixmap;
    static std::unordered_map<qint64, QPixmap> trimmed;
    static std::deque<qint64> order;
    const qint64 key = pixmap.cacheKey();
    if (const auto found = trimmed.find(key); found != trimmed.end()) return found->second;
    const QImage image = pixmap.toImage();
    const QRect bounds = QRegion(QBitmap::fromImage(image.createAlphaMask())).boundingRect();
    // A fully transparent pixmap has an empty box and is returned whole, since copy() with an
    // empty rectangle would not cut anything. That result is remembered too.
    const QPixmap result = bounds.isEmpty() ? pixmap : pixmap.copy(bounds);
    trimmed.emplace(key, result);
    order.push_back(key);
    // The map and the queue hold the same keys, one each, because both grow only on a miss. The
    // 257th source drops the oldest; a hit does not renew a source's place.
    if (order.size() > TRIMMED_LIMIT) {
        trimmed.erase(order.front());
        order.pop_front();
    }
    return result;
}

}  // namespace lorvane::ui
