#pragma once

// The image cache of the painted widgets: decoded files, generated and
// scaled pixmaps, least recently used first out, bounded by an entry count
// and a byte budget. GUI thread only: every operation fails elsewhere.

#include <QPixmap>
#include <Qt>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/calculation/performance_recorder.h"

namespace lorvane::ui {

class CardDataSignals;

// The caller's name of a cached variant: a text, or an ordered tuple of
// texts, integers, reals and flags.
class StyleKey {
public:
    using Part = std::variant<std::string, std::int64_t, double, bool>;

    StyleKey() = default;
    StyleKey(const char* text) : value_(std::string(text)) {}
    StyleKey(std::string text) : value_(std::move(text)) {}
    StyleKey(std::string_view text) : value_(std::string(text)) {}
    StyleKey(std::vector<Part> parts) : value_(std::move(parts)) {}

    [[nodiscard]] std::size_t hash() const noexcept;
    friend bool operator==(const StyleKey&, const StyleKey&) = default;

private:
    std::variant<std::string, std::vector<Part>> value_;
};

// The key of a decoded file: its path (empty and "." parts removed), its
// modification time in nanoseconds and its size.
struct FileKey {
    std::string path;
    std::int64_t modified_ns = 0;
    std::uintmax_t size = 0;
    friend bool operator==(const FileKey&, const FileKey&) = default;
};

struct GeneratedKey {
    StyleKey style;
    friend bool operator==(const GeneratedKey&, const GeneratedKey&) = default;
};

struct ScaledKey {
    StyleKey style;
    qint64 source = 0;
    int width = 0;
    int height = 0;
    int aspect = 0;
    int transformation = 0;
    friend bool operator==(const ScaledKey&, const ScaledKey&) = default;
};

using PixmapKey = std::variant<FileKey, GeneratedKey, ScaledKey>;

struct PixmapKeyHash {
    std::size_t operator()(const PixmapKey& key) const noexcept;
};

// The path text a file is cached under.
[[nodiscard]] std::string normalized_path_text(std::string_view path);

class ImagePixmapCache {
public:
    explicit ImagePixmapCache(int max_entries = 192, std::int64_t byte_budget = 50331648);
    ImagePixmapCache(const ImagePixmapCache&) = delete;
    ImagePixmapCache& operator=(const ImagePixmapCache&) = delete;

    // Absent when the file's size and modification time cannot be read;
    // otherwise its pixmap, null when it is no readable image.
    [[nodiscard]] std::optional<QPixmap> existing_file(const std::string& path);
    // As existing_file, with a null pixmap for absent.
    [[nodiscard]] QPixmap from_file(const std::string& path);
    // The factory runs on a miss only; a null result is not kept.
    [[nodiscard]] QPixmap generated(const StyleKey& key, const std::function<QPixmap()>& factory);
    [[nodiscard]] QPixmap scaled(const QPixmap& source, int width, int height, const StyleKey& key = StyleKey(),
                                 Qt::AspectRatioMode aspect = Qt::KeepAspectRatio,
                                 Qt::TransformationMode transformation = Qt::SmoothTransformation);
    // Drops every file entry of the path, whatever time and size it had.
    void invalidate_file(const std::string& path);
    void clear();

    [[nodiscard]] int max_entries() const noexcept { return max_entries_; }
    [[nodiscard]] std::int64_t byte_budget() const noexcept { return byte_budget_; }
    [[nodiscard]] std::size_t entry_count() const noexcept { return entries_.size(); }
    [[nodiscard]] std::int64_t bytes_used() const noexcept { return bytes_used_; }
    [[nodiscard]] const runtime::PerformanceRecorder& timings() const noexcept { return timings_; }

    // width x height x max(1, (depth + 7) / 8).
    [[nodiscard]] static std::int64_t byte_size(const QPixmap& pixmap);

private:
    struct Entry {
        PixmapKey key;
        QPixmap pixmap;
        std::int64_t bytes = 0;
    };

    [[nodiscard]] std::optional<QPixmap> lookup(const PixmapKey& key);
    QPixmap store(PixmapKey key, QPixmap pixmap);
    void record_sizes();

    const int max_entries_;
    const std::int64_t byte_budget_;
    std::list<Entry> entries_;  // least recently used first
    std::unordered_map<PixmapKey, std::list<Entry>::iterator, PixmapKeyHash> index_;
    std::int64_t bytes_used_ = 0;
    runtime::PerformanceRecorder timings_;
};

// The application's one cache, held by the application object and emptied
// when it is about to quit.
[[nodiscard]] ImagePixmapCache& shared_pixmap_cache();

// Drops a card's cached art file from the shared cache as each fresh
// download of it arrives. One invalidator per carrier; nothing off the GUI
// thread or without an application.
void watch_art_arrivals(CardDataSignals& signals);

// The pixmap without its transparent margin (the pixmap itself when it has
// none); the last 256 sources are remembered, first in, first out.
[[nodiscard]] QPixmap trimmed_card(const QPixmap& pixmap);

}  // namespace lorvane::ui
