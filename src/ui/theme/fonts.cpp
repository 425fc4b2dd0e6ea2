/*
 * Makes font families available to Qt in two ways: substitutions that name fallbacks for a missing
 * family or character, and font files from the system folder, registered for families that are not
 * installed. ensure_system_fonts takes specs such as application_font_specs builds and hands each
 * existing file to register_font, which looks it up in a map kept on a child of the application
 * object. That map has no lock, so the functions that use it call check_font_thread first.
 */
#include "ui/theme/fonts.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>
#include <tuple>

#include "base/error.h"

namespace lorvane::ui {

namespace {

using FontKey = std::tuple<std::string, std::uintmax_t, std::int64_t>;

// Owned by the application object: registrations last as long as it does.
class FontRegistryHolder final : public QObject {
public:
    explicit FontRegistryHolder(QObject* application) : QObject(application) {
        setObjectName(QStringLiteral("lorvaneFontRegistry"));
    }
    std::map<FontKey, RegisteredFont> fonts;
};


// Call after check_font_thread.
std::map<FontKey, RegisteredFont>& registry() {
    QCoreApplication* application = QCoreApplication::instance();
    static QPointer<FontRegistryHolder> holder;
    // The QPointer turns null when the application deletes its child holder, so a later
    // application starts with an empty map instead of the ids of the one before.
    if (holder.isNull() || holder->parent() != application) holder = new FontRegistryHolder(application);
    return holder->fonts;
}

}  // namespace

void check_font_thread() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        throw StateError("Fonts must be registered on the Qt application thread");
    }
}

std::filesystem::path system_font_folder() {
    const char* windir = std::getenv("WINDIR");
    const std::filesystem::path root = windir != nullptr ? std::filesystem::path(windir) : "C:/Windows";
    return root / "Fonts";
}

QStringList font_fallbacks(const QString& family) {
    QStringList families;
    const auto append = [&families](const auto& list) {
        for (const std::string_view name : list) {
            families.push_back(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        }
    };
    // Georgia gets the 6 serif names and then the 18 sans names, 24 in all; Bahnschrift gets the
    // 18 alone.
    if (family == QLatin1String("Georgia") || family == QLatin1String("Times New Roman")) append(SERIF_FALLBACK_FAMILIES);
    append(SANS_FALLBACK_FAMILIES);
    return families;
}

void install_font_fallbacks() {
    check_font_thread();
    static bool installed = false;
    // The thread check comes before the flag, so a call that throws leaves it false and a later
    // call can still do the work.
    if (installed) return;
    installed = true;
    QStringList families{QStringLiteral("Segoe UI Variable")};
    for (const auto& [family, files] : APPLICATION_FONT_FILES) {
        families.push_back(QString::fromLatin1(family.data(), static_cast<qsizetype>(family.size())));
    }
    for (const QString& family : families) QFont::insertSubstitutions(family, font_fallbacks(family));
}

std::vector<FontSpec> application_font_specs() {
    std::vector<FontSpec> specs;
    for (const auto& [family, files] : APPLICATION_FONT_FILES) {
        FontSpec spec{QString::fromLatin1(family.data(), static_cast<qsizetype>(family.size())), {}};
        for (const auto file : files) {
            // The array has three places: Bahnschrift fills one, and its two empty names are left
            // out of the spec.
            if (!file.empty()) spec.files.push_back(QString::fromLatin1(file.data(), static_cast<qsizetype>(file.size())));
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

std::optional<RegisteredFont> register_font(const std::filesystem::path& path) {
    check_font_thread();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    const auto resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    // A file replaced at the same path with another size or time makes a new key and is registered
    // again beside its old entry; two paths that resolve to one file share a key.
    FontKey key{resolved.string(), size,
                std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count()};
    auto& fonts = registry();
    if (const auto found = fonts.find(key); found != fonts.end()) return found->second;
    const int handle = QFontDatabase::addApplicationFont(QString::fromStdString(resolved.string()));
    // A refused file leaves no entry, so the next call for it asks Qt again.
    if (handle < 0) return std::nullopt;
    RegisteredFont font{handle, QFontDatabase::applicationFontFamilies(handle)};
    fonts.emplace(std::move(key), font);
    return font;
}

void ensure_system_fonts(const std::vector<FontSpec>& specs) {
    // The installed families are read once, before any file is registered, so two specs that name
    // the same missing family both have their files tried; register_font returns the earlier entry
    // for a repeated file.
    const QStringList families = QFontDatabase::families();
    const QSet<QString> installed(families.begin(), families.end());
    const std::filesystem::path folder = system_font_folder();
    for (const auto& spec : specs) {
        if (installed.contains(spec.family)) continue;
        for (const auto& file : spec.files) {
            const std::filesystem::path path = folder / file.toStdString();
            std::error_code error;
            if (!std::filesystem::exists(path, error)) continue;
            (void)register_font(path);
        }
    }
}

std::size_t registered_font_count() {
    check_font_thread();
    return registry().size();
}

}  // namespace lorvane::ui
