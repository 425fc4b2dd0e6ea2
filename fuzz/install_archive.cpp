// Update archives and bundle property lists: the same bytes as the zip whose
// central directory the archive rules test (over libzip), and as the
// Contents/Info.plist of a bundle whose identity is read (over libplist,
// either form). Every refusal is an UpdateError: one of the rules' texts, or
// the platform's own words for a file that is no readable zip or property
// list. An accepted archive holds at most 100000 entries, only below
// Lorvane.app or __MACOSX, no name climbing with "..", absolute or holding a
// backslash, colon or NUL, and at most 4 GiB declared; an accepted bundle has
// the identity and version asked for.

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "features/update/install_plan.h"
#include "features/update/release.h"
#include "fuzz_input.h"

namespace {

namespace update = lorvane::update;
namespace fs = std::filesystem;
using lorvane::fuzz::require;

constexpr std::string_view BUNDLE_VERSION = "1.2.18";

// The texts an archive may be refused with beyond the rules': libzip's own
// words for what it cannot open or read.
bool archive_text(std::string_view text) {
    for (const std::string_view rule :
         {update::ARCHIVE_TOO_MANY_FILES, update::ARCHIVE_UNSAFE_PATH, update::ARCHIVE_DUPLICATE_PATH,
          update::ARCHIVE_TOO_LARGE, update::ARCHIVE_UNSUPPORTED_ENTRY, update::ARCHIVE_SYMLINK_LOCATION,
          update::ARCHIVE_INVALID_SYMLINK, update::ARCHIVE_UNSAFE_SYMLINK, update::ARCHIVE_SYMLINK_ESCAPES,
          update::ARCHIVE_INVALID_SIZE, update::ARCHIVE_THROUGH_SYMLINK}) {
        if (text == rule) return true;
    }
    return !text.empty();
}

// What libzip lists of an accepted archive.
void accepted_archive(const fs::path& zip) {
    int code = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &code);
    require(archive != nullptr, "an accepted archive opens");
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    require(count >= 0 && static_cast<std::uint64_t>(count) <= update::MAX_ARCHIVE_ENTRIES,
            "an accepted archive has at most 100000 entries");
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        require(zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) == 0,
                "an accepted entry reads");
        const std::string_view name = stat.name;
        require(name.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos && !name.starts_with('/'),
                "an accepted name holds no backslash, colon or NUL and is relative");
        std::vector<std::string_view> parts;
        for (std::size_t start = 0; start <= name.size();) {
            const std::size_t end = std::min(name.find('/', start), name.size());
            const std::string_view part = name.substr(start, end - start);
            if (!part.empty() && part != ".") parts.push_back(part);
            start = end + 1;
        }
        require(!parts.empty() && (parts[0] == "Lorvane.app" || parts[0] == "__MACOSX"),
                "an accepted name lies in the bundle or the resource forks");
        require(std::find(parts.begin(), parts.end(), "..") == parts.end(), "an accepted name never climbs");
        total += (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    }
    require(total <= update::MAX_EXPANDED_BYTES, "an accepted archive declares at most 4 GiB");
    zip_discard(archive);
}

void archive(std::string_view bytes) {
    const fs::path zip = lorvane::fuzz::process_folder() / "update.zip";
    lorvane::fuzz::write_file(zip, bytes);
    try {
        update::validate_macos_archive(zip);
    } catch (const update::UpdateError& error) {
        require(archive_text(error.what()), "a refused archive says why");
        return;
    }
    accepted_archive(zip);
}

const fs::path& bundle() {
    static const fs::path app = [] {
        const fs::path folder = lorvane::fuzz::process_folder() / "Lorvane.app";
        fs::create_directories(folder / "Contents" / "MacOS");
        const fs::path executable = folder / "Contents" / "MacOS" / "Lorvane";
        lorvane::fuzz::write_file(executable, "#!/bin/sh\n");
        ::chmod(executable.c_str(), 0700);
        return folder;
    }();
    return app;
}

void property_list(std::string_view bytes) {
    lorvane::fuzz::write_file(bundle() / "Contents" / "Info.plist", bytes);
    update::BundleIdentity identity;
    try {
        identity = update::bundle_identity(bundle(), BUNDLE_VERSION);
    } catch (const update::UpdateError& error) {
        const std::string_view text = error.what();
        require(text == update::NOT_A_LORVANE_APPLICATION || text == update::BUNDLE_VERSION_MISMATCH ||
                    text == "Cannot read the application property list",
                "a refused bundle says why");
        return;
    }
    require(identity.identifier == update::BUNDLE_IDENTIFIER && identity.executable == update::BUNDLE_EXECUTABLE &&
                identity.version == BUNDLE_VERSION,
            "an accepted bundle has the identity and version asked for");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = lorvane::fuzz::as_text(data, size);
    archive(bytes);
    property_list(bytes);
    return 0;
}
