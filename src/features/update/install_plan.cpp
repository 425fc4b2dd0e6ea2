/*
 * Turns a downloaded installer into a plan: the command that replaces the application once its
 * running process has ended. On Windows this is the installer with its switches, on macOS a shell
 * script in a stage folder beside the target. prepare_install drives the rest: it verifies the
 * file, finds the target, checks the archive's entries before unpacking and the bundle after, then
 * writes the script. Nothing here runs the command or moves the installed bundle. Failures throw,
 * and a macOS stage folder is removed on the way out.
 */
#include "features/update/install_plan.h"

#include <plist/plist.h>
#include <unistd.h>
#include <zip.h>

#include <unicode/unistr.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "base/text.h"
#include "features/update/installer_download.h"
#include "features/update/release.h"

namespace lorvane::update {

namespace fs = std::filesystem;

namespace {

// Full Unicode case folding, not ASCII lowering: "Straße" and "STRASSE" both give "strasse". Paths
// that a case-insensitive volume may treat as one can so be compared as text.
std::string install_fold(std::string_view text) {
    std::string folded;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .foldCase()
        .toUTF8String(folded);
    return folded;
}

// A value that is not a string becomes empty text, so a comparison such as the platform test in
// prepare_install fails with its own error.
std::string install_text_of(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

std::vector<std::string> install_split(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The clamp to the size ends the loop: with npos, end + 1 would wrap start to 0 and the
        // scan would begin again.
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        // Empty and "." parts are dropped, so "a//./b/" gives a and b. A ".." is kept for the
        // caller to judge.
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string install_join(const std::vector<std::string>& parts, std::size_t count) {
    std::string joined;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i > 0) joined.push_back('/');
        joined.append(parts[i]);
    }
    return joined;
}

// zip_discard closes the archive without writing anything back, which suits one opened only for
// reading.
struct InstallZipCloser {
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using InstallZip = std::unique_ptr<zip_t, InstallZipCloser>;

// plist_t is a pointer to void, so the holder in bundle_identity is a unique_ptr to void and needs
// this deleter.
struct InstallPlistFree {
    void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};

// The text of a string item, read with its length: a NUL inside it is part
// of the text (libplist's copying reader asserts on one).
std::string install_plist_string(plist_t dict, const char* key) {
    // The item and its text belong to dict, so the text is copied out before the tree is freed. A
    // missing or non-string item gives empty text, which then fails the identity comparison.
    plist_t item = plist_dict_get_item(dict, key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return {};
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    return text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::string install_read_bytes(const fs::path& path) {
    // Binary mode, as a property list may be in its binary form, where newline translation would
    // change bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "Cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `inner` is `outer` or lies below it (both resolved).
bool install_within(const fs::path& inner, const fs::path& outer) {
    // Compares whole components, so /a/bc does not count as lying in /a/b, which a text prefix
    // test would accept.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Splits a path in either separator form (Windows paths are handled as text
// on every platform) into its folder and file name.
std::pair<std::string, std::string> install_split_last(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    // Without a separator the whole text is the name and the folder is empty.
    if (cut == std::string::npos) return {std::string(), path};
    return {path.substr(0, cut), path.substr(cut + 1)};
}

// The names one central directory stores for an entry: the name field read
// with its length, and the Unicode path of an Info-ZIP extra field (0x7075),
// which libzip reads in the name's place when its checksum fits.
struct InstallStoredName {
    // Holds the field's bytes at the length the directory states, so a NUL in the middle survives.
    std::string raw;
    // Unset when no usable field was found; when an entry has several, the last one read stays.
    std::optional<std::string> unicode;
};

// Reads a little-endian number, lowest byte first: 50 4B gives 0x4B50. The cast to unsigned char
// keeps bytes from 0x80 up from sign-extending over the higher bits. The caller must ensure that
// at + width lies within bytes.
std::uint64_t install_le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    }
    return value;
}

// `size` bytes of the file from `offset`, or nothing when they are not there.
std::optional<std::string> install_read_range(std::ifstream& in, std::uint64_t offset, std::uint64_t size,
                                              std::uint64_t file_size) {
    // Testing offset first keeps the subtraction from wrapping, while offset + size could overflow
    // with numbers taken from the archive. The test also bounds the allocation below by the file's
    // size.
    if (offset > file_size || size > file_size - offset) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // The stream is shared between calls, and a failbit left by an earlier short read would make
    // this seek and read fail.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}

// The entries of the central directory of `count` entries that `eocd` (the
// end record at `eocd_at` in the file, with the bytes before it in `tail`)
// names; nothing when they cannot be read.
std::optional<std::vector<InstallStoredName>> install_directory_names(std::ifstream& in, std::uint64_t file_size,
                                                                      std::string_view tail, std::size_t eocd,
                                                                      std::uint64_t eocd_at, std::uint64_t count) {
    constexpr std::size_t LOCATOR_BYTES = 20;
    constexpr std::size_t END64_BYTES = 56;
    constexpr std::size_t ENTRY_BYTES = 46;
    // The caller has made sure that 22 bytes follow eocd, which covers these reads up to eocd +
    // 20.
    std::uint64_t entries = install_le(tail, eocd + 10, 2);
    std::uint64_t size = install_le(tail, eocd + 12, 4);
    std::uint64_t offset = install_le(tail, eocd + 16, 4);
    // A Zip64 locator stands directly before the end record. Its 8 bytes at offset 8 say where the
    // Zip64 end record starts, whose wider fields then replace all three values above. The size
    // test keeps the subtraction from wrapping.
    if (eocd >= LOCATOR_BYTES && tail.substr(eocd - LOCATOR_BYTES, 4) == std::string_view("PK\x06\x07", 4)) {
        const std::optional<std::string> end64 =
            install_read_range(in, install_le(tail, eocd - LOCATOR_BYTES + 8, 8), END64_BYTES, file_size);
        if (!end64 || end64->substr(0, 4) != std::string_view("PK\x06\x06", 4)) return std::nullopt;
        entries = install_le(*end64, 32, 8);
        size = install_le(*end64, 40, 8);
        offset = install_le(*end64, 48, 8);
    }
    // The directory must end at or before the end record, and offset is tested before it is
    // subtracted. An entry takes at least 46 bytes, so 1,000 entries need 46,000: with 45,999 the
    // division gives 999 and the directory is refused. The reserve below is thus bounded by bytes
    // the file holds.
    if (entries != count || offset > eocd_at || size > eocd_at - offset || size / ENTRY_BYTES < count) {
        return std::nullopt;
    }
    const std::optional<std::string> directory = install_read_range(in, offset, size, file_size);
    if (!directory) return std::nullopt;
    std::vector<InstallStoredName> names;
    names.reserve(static_cast<std::size_t>(count));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // at never passes the directory's size, because the length test below comes before each
        // advance, so the subtraction cannot wrap.
        if (directory->size() - at < ENTRY_BYTES || directory->substr(at, 4) != std::string_view("PK\x01\x02", 4)) {
            return std::nullopt;
        }
        const auto name_bytes = static_cast<std::size_t>(install_le(*directory, at + 28, 2));
        const auto extra_bytes = static_cast<std::size_t>(install_le(*directory, at + 30, 2));
        const auto comment_bytes = static_cast<std::size_t>(install_le(*directory, at + 32, 2));
        // The three lengths are tested together before slicing; each is at most 65,535, so their
        // sum cannot overflow.
        if (directory->size() - at - ENTRY_BYTES < name_bytes + extra_bytes + comment_bytes) return std::nullopt;
        InstallStoredName name{directory->substr(at + ENTRY_BYTES, name_bytes), std::nullopt};
        const std::string_view extra = std::string_view(*directory).substr(at + ENTRY_BYTES + name_bytes, extra_bytes);
        // The extra data is a row of fields, each a 2-byte id, a 2-byte length and the data. A
        // length running past the end stops the scan but keeps the entry.
        for (std::size_t field = 0; field + 4 <= extra.size();) {
            const auto id = install_le(extra, field, 2);
            const auto length = static_cast<std::size_t>(install_le(extra, field + 2, 2));
            if (extra.size() - field - 4 < length) break;
            // Version 1, the CRC-32 of the name field, then the path.
            if (id == 0x7075 && length >= 5 && extra[field + 4] == 1) {
                // The data begins at field + 4 and its first five bytes are version and checksum,
                // so a length of 12 leaves 7 bytes of path. The checksum is not compared here;
                // install_names_agree takes either stored form.
                name.unicode = std::string(extra.substr(field + 9, length - 5));
            }
            field += 4 + length;
        }
        names.push_back(std::move(name));
        at += ENTRY_BYTES + name_bytes + extra_bytes + comment_bytes;
    }
    return names;
}

// The stored names of every central directory the file ends with (one end
// record in a sound archive; the tail may hold several candidates), each
// read with its length. libzip hands names out as C strings with a NUL made a
// blank, so only these show a NUL inside a name.
std::vector<std::vector<InstallStoredName>> install_stored_names(const fs::path& zip, std::uint64_t count) {
    // Reaches back over the longest archive comment, the 22-byte end record and the 20-byte Zip64
    // locator before it.
    constexpr std::uint64_t TAIL_BYTES = 65535 + 22 + 20;
    std::vector<std::vector<InstallStoredName>> found;
    std::ifstream in(zip, std::ios::binary);
    if (!in) return found;
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure; the clamp makes that an empty file instead of a huge unsigned
    // size.
    const auto end = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
    const std::uint64_t start = end > TAIL_BYTES ? end - TAIL_BYTES : 0;
    const std::optional<std::string> tail = install_read_range(in, start, end - start, end);
    if (!tail) return found;
    const std::string_view marker("PK\x05\x06", 4);
    // Each match is tried, since the marker's bytes may also occur inside a comment. A candidate
    // whose directory cannot be read or has another entry count adds nothing.
    for (std::size_t at = tail->find(marker); at != std::string::npos; at = tail->find(marker, at + 1)) {
        // Too short for an end record, and a later match would have even less room.
        if (tail->size() - at < 22) break;
        if (auto names = install_directory_names(in, end, *tail, at, start + at, count)) found.push_back(std::move(*names));
    }
    return found;
}

// A stored name may hold no backslash, colon or NUL.
bool install_stored_name_safe(std::string_view name) {
    // The explicit length 3 makes the NUL part of the set; as a plain C string it would end after
    // the colon.
    return name.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos;
}

// The name libzip gives for an entry read from its stored names.
bool install_names_agree(std::string_view given, const InstallStoredName& stored) {
    // c_str() cuts the Unicode path at its first NUL, where a name handed out as a C string ends
    // too. The raw name is compared with blanks for NULs instead.
    if (stored.unicode && given == std::string_view(stored.unicode->c_str())) return true;
    std::string blanked = stored.raw;
    std::replace(blanked.begin(), blanked.end(), '\0', ' ');
    return given == blanked;
}

}  // namespace

// Chosen at compile time. Whatever is neither Windows nor macOS reads as "linux", which
// prepare_install refuses.
std::string running_platform() {
#if defined(_WIN32)
    return "win32";
#elif defined(__APPLE__)
    return "darwin";
#else
    return "linux";
#endif
}

fs::path running_executable() {
#if defined(__APPLE__)
    // The first call has no buffer and only learns the needed size, the second fills it. Going
    // through c_str() drops the terminator, which would otherwise become part of the path.
    std::uint32_t size = 0;
    (void)_NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    return fs::path(buffer.c_str());
#elif defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // The returned length leaves out the terminator, so this cuts the unused zeros.
    buffer.resize(length);
    return fs::path(buffer);
#else
    std::error_code error;
    // The link names the running program's file; a failed read gives an empty path, not an
    // exception.
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
#endif
}

InstallEnvironment InstallEnvironment::running() {
    InstallEnvironment env;
    env.platform = running_platform();
    env.executable = running_executable();
    env.pid = getpid();
    // An unset variable leaves its field at the default. windows_install_directory refuses a
    // missing local_app_data only when it has to use it.
    if (const char* home = std::getenv("HOME"); home != nullptr) env.home = home;
    if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr) env.local_app_data = std::string(local);
    return env;
}

// Builds the script that waits for the old process, moves the target to the backup, moves the new
// bundle in and launches it. Only tool paths are written into the text. The process id and bundle
// paths arrive as $1 to $4, in the order prepare_install lists them after the script's path.
std::string mac_install_script(const MacToolPaths& tools) {
    const auto q = [](const std::string& path) {
        std::string quoted = "'";
        for (const char c : path) {
            if (c == '\'') {
                // A single quote cannot stand inside single quotes, so the text is closed, an
                // escaped quote added and the text reopened: it's becomes 'it'\''s'.
                quoted.append("'\\''");
            } else {
                quoted.push_back(c);
            }
        }
        quoted.push_back('\'');
        return quoted;
    };
    const std::string kill = q(tools.kill);
    const std::string sleep = q(tools.sleep);
    const std::string mv = q(tools.mv);
    const std::string open = q(tools.open);
    std::string s;
    s.append("#!/bin/sh\n");
    // With -e an untested failing command ends the script, so the moves and launches below stand
    // in an if or carry "|| true"; otherwise restore would not run after a failure.
    s.append("set -eu\n");
    s.append("pid=\"$1\"\n");
    s.append("new_app=\"$2\"\n");
    s.append("target=\"$3\"\n");
    s.append("backup=\"$4\"\n");
    s.append("count=0\n");
    // Signal 0 only tests whether the process is there. The count rises before the test, so 119
    // one-second sleeps pass and the 120th round exits, with nothing moved yet.
    s.append("while ").append(kill).append(" -0 \"$pid\" 2>/dev/null; do\n");
    s.append("  count=$((count + 1))\n");
    s.append("  if [ \"$count\" -ge 120 ]; then\n");
    s.append("    echo \"Update cancelled: application did not exit\"\n");
    s.append("    exit 1\n");
    s.append("  fi\n");
    s.append("  ").append(sleep).append(" 1\n");
    s.append("done\n");
    // Puts the backup back only when the target is gone, as mv onto an existing folder would move
    // the old bundle inside it. It then tries to open the target, so a failed update can still end
    // with a running application.
    s.append("restore() {\n");
    s.append("  if [ -e \"$backup\" ] && [ ! -e \"$target\" ]; then\n");
    s.append("    ").append(mv).append(" \"$backup\" \"$target\" || true\n");
    s.append("  fi\n");
    s.append("  ").append(open).append(" -n \"$target\" || true\n");
    s.append("}\n");
    // A first install into the fallback folder has no target and so needs no backup.
    s.append("if [ -e \"$target\" ]; then\n");
    s.append("  if ! ").append(mv).append(" \"$target\" \"$backup\"; then\n");
    s.append("    echo \"Could not move existing application\"\n");
    s.append("    restore\n");
    s.append("    exit 1\n");
    s.append("  fi\n");
    s.append("fi\n");
    s.append("if ! ").append(mv).append(" \"$new_app\" \"$target\"; then\n");
    s.append("  echo \"Could not install new application\"\n");
    s.append("  restore\n");
    s.append("  exit 1\n");
    s.append("fi\n");
    s.append("if ! ").append(open).append(" -n \"$target\"; then\n");
    // The new bundle must leave the target's place first, because restore brings the backup back
    // only when nothing stands there.
    s.append("  ").append(mv).append(" \"$target\" \"$new_app\" || true\n");
    s.append("  restore\n");
    s.append("  echo \"Could not launch updated application; previous version restored\"\n");
    s.append("  exit 1\n");
    s.append("fi\n");
    s.append("echo \"Application updated and restarted\"\n");
    return s;
}

const std::string MAC_INSTALL_SCRIPT = mac_install_script();

// Accepts a bundle by its identifier, its executable name, its version when one is given, and a
// main executable that can be run; anything else throws. Calls without a version test a bundle
// that is already installed, whose version may differ from the release.
BundleIdentity bundle_identity(const fs::path& app, std::optional<std::string_view> version) {
    const std::string bytes = install_read_bytes(app / "Contents" / "Info.plist");
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    // The holder frees the tree on each throw and on return; the identity's strings are copies and
    // outlive it.
    const std::unique_ptr<void, InstallPlistFree> holder(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) {
        throw UpdateError("Cannot read the application property list");
    }
    BundleIdentity identity{install_plist_string(root, "CFBundleIdentifier"),
                            install_plist_string(root, "CFBundleExecutable"),
                            install_plist_string(root, "CFBundleShortVersionString")};
    if (identity.identifier != BUNDLE_IDENTIFIER || identity.executable != BUNDLE_EXECUTABLE) {
        throw UpdateError(NOT_A_LORVANE_APPLICATION);
    }
    if (version && identity.version != *version) throw UpdateError(BUNDLE_VERSION_MISMATCH);
    const fs::path executable = app / "Contents" / "MacOS" / "Lorvane";
    std::error_code error;
    // With the error code a lookup that fails, for lack of access say, counts as false and gives
    // the update's own error.
    if (!fs::is_regular_file(executable, error) || access(executable.c_str(), X_OK) != 0) {
        throw UpdateError(NO_EXECUTABLE_APPLICATION);
    }
    return identity;
}

// An executable of the expected name is updated where it lies; otherwise the folder is derived
// from local_app_data.
fs::path windows_install_directory(const InstallEnvironment& env) {
    std::string executable = env.executable.string();
    // Text with a backslash is kept as it is, because a platform that separates with '/' would
    // resolve it as one relative name. A failed resolution also keeps the given text.
    if (executable.find('\\') == std::string::npos && !executable.empty()) {
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(env.executable, error);
        if (!error) executable = resolved.string();
    }
    const auto [folder, name] = install_split_last(executable);
    if (install_fold(name) == "lorvane.exe") return folder;
    if (!env.local_app_data || env.local_app_data->empty()) throw UpdateError(NO_INSTALL_DIRECTORY);
    // Follows the separator form of the given folder: '/' only when it has one and no backslash,
    // so /x/Local continues with '/' and C:\x\Local with '\'.
    const char separator = env.local_app_data->find('/') != std::string::npos &&
                                   env.local_app_data->find('\\') == std::string::npos
                               ? '/'
                               : '\\';
    std::string result = *env.local_app_data;
    // back() needs text, which the empty test above ensures.
    if (result.back() != separator) result.push_back(separator);
    result.append("Programs").append(1, separator).append("Lorvane");
    return result;
}

// Picks the running bundle when it can be replaced in place, else a bundle in the Applications
// folder under env.home. Both must pass bundle_identity if they exist.
fs::path macos_install_directory(const InstallEnvironment& env) {
    std::error_code error;
    fs::path executable = fs::weakly_canonical(env.executable, error);
    if (error) executable = env.executable;
    fs::path bundle;
    for (fs::path folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (folder.filename() == BUNDLE_NAME) {
            bundle = folder;
            break;
        }
        // The root is its own parent, so without this test the walk up an absolute path would
        // never end.
        if (folder == folder.parent_path()) break;
    }
    if (bundle.empty()) throw UpdateError(RUN_INSTALLED_BUNDLE);
    (void)bundle_identity(bundle);
    bool translocated = false;
    // macOS may run a quarantined application from a temporary read-only location with this path
    // component; replacing it there would leave the real copy unchanged.
    for (const auto& part : bundle) translocated = translocated || part == "AppTranslocation";
    // The script renames the bundle out of its parent folder, so the parent must be writable too.
    if (!translocated && access(bundle.c_str(), W_OK) == 0 && access(bundle.parent_path().c_str(), W_OK) == 0) {
        return bundle;
    }
    const fs::path applications = env.home / "Applications";
    // Creates one level and accepts an existing folder; env.home itself must already exist.
    fs::create_directory(applications);
    const fs::path target = applications / BUNDLE_NAME;
    // symlink_status looks at the entry itself, so a dangling link counts as present and fails in
    // bundle_identity instead of passing for a free place.
    if (fs::exists(fs::symlink_status(target))) (void)bundle_identity(target);
    return target;
}

// Checks the archive before anything is unpacked, in three passes: libzip's names against the
// stored ones, then each entry by itself, then each path against the links found. The last pass
// needs the full lists, as a link may come after the entries below it.
void validate_macos_archive(const fs::path& zip) {
    int code = 0;
    InstallZip archive(zip_open(zip.c_str(), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = std::string("Cannot open the application archive: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        throw UpdateError(text);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) throw UpdateError("Cannot read the application archive");
    // Tested before the lists are reserved; the sign test above keeps an error value from being
    // cast to a huge count.
    if (static_cast<std::uint64_t>(count) > MAX_ARCHIVE_ENTRIES) throw UpdateError(ARCHIVE_TOO_MANY_FILES);

    // The stored forms of every name, read with their length: a directory
    // whose names are not the ones libzip reads cannot be tested and is
    // refused.
    std::vector<std::string> given;
    given.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        // The raw flag asks for the bytes without conversion, the form the stored names are in.
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name == nullptr) throw UpdateError(zip_strerror(archive.get()));
        given.emplace_back(name);
    }
    std::vector<std::vector<InstallStoredName>> stored;
    for (auto& directory : install_stored_names(zip, static_cast<std::uint64_t>(count))) {
        bool agree = true;
        // directory[i] is in range, as install_directory_names returns exactly count names or
        // nothing.
        for (std::size_t i = 0; agree && i < given.size(); ++i) agree = install_names_agree(given[i], directory[i]);
        if (agree) stored.push_back(std::move(directory));
    }
    if (stored.empty()) throw UpdateError("Cannot read the application archive");
    // The name must pass in each agreeing directory and in both stored forms, so with several
    // candidates the strictest decides.
    const auto stored_safe = [&stored](std::size_t index) {
        return std::all_of(stored.begin(), stored.end(), [index](const std::vector<InstallStoredName>& directory) {
            const InstallStoredName& name = directory[index];
            return install_stored_name_safe(name.raw) && (!name.unicode || install_stored_name_safe(*name.unicode));
        });
    };

    std::set<std::string> seen;
    std::vector<std::string> links;  // folded
    std::vector<std::string> paths;  // folded, in order
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
            throw UpdateError(zip_strerror(archive.get()));
        }
        const std::string name = stat.name;
        // libzip's name no longer shows a NUL, so stored_safe tests the full stored bytes as well.
        if (name.find_first_of("\\:") != std::string::npos || !stored_safe(index)) {
            throw UpdateError(ARCHIVE_UNSAFE_PATH);
        }
        const std::vector<std::string> parts = install_split(name);
        bool climbs = false;
        for (const auto& part : parts) climbs = climbs || part == "..";
        // The ".." test works on whole parts, so "a..b" passes and "a/../b" does not.
        // parts.empty() must precede parts[0]; it catches a name such as "./".
        if (name.starts_with('/') || climbs || parts.empty() || (parts[0] != BUNDLE_NAME && parts[0] != "__MACOSX")) {
            throw UpdateError(ARCHIVE_UNSAFE_PATH);
        }
        // Rejoining the split parts and folding them makes "X.app/A" and "X.app//./a/" one path,
        // so entries that may land on the same file count as duplicates.
        const std::string folded = install_fold(install_join(parts, parts.size()));
        if (!seen.insert(folded).second) throw UpdateError(ARCHIVE_DUPLICATE_PATH);
        const std::uint64_t size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
        const std::uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : 0;
        total += size;
        if (total > MAX_EXPANDED_BYTES) throw UpdateError(ARCHIVE_TOO_LARGE);

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), index, 0, &opsys, &attributes) != 0) {
            throw UpdateError(zip_strerror(archive.get()));
        }
        // Unix archives keep the file mode in the upper 16 bits: a mode of 0100644 masks to
        // 0100000, a regular file. Entries from other systems get mode 0, and kind 0 is accepted
        // as having no stated type.
        const std::uint32_t mode = opsys == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        const std::uint32_t kind = mode & 0170000U;
        if (kind != 0 && kind != 0100000U && kind != 0040000U && kind != 0120000U) {
            throw UpdateError(ARCHIVE_UNSUPPORTED_ENTRY);
        }
        if (kind == 0120000U) {
            // The link must lie below the bundle folder, so the bundle itself cannot be a link and
            // __MACOSX can hold none.
            if (parts.size() < 2 || parts[0] != BUNDLE_NAME) throw UpdateError(ARCHIVE_SYMLINK_LOCATION);
            if (size > MAX_SYMLINK_BYTES) throw UpdateError(ARCHIVE_INVALID_SYMLINK);
            std::string target;
            // An empty link skips the read and is refused below for its empty target.
            if (size > 0) {
                zip_file_t* file = zip_fopen_index(archive.get(), index, 0);
                if (file == nullptr) throw UpdateError(zip_strerror(archive.get()));
                target.resize(static_cast<std::size_t>(size));
                const zip_int64_t read = zip_fread(file, target.data(), size);
                zip_fclose(file);
                if (read < 0) throw UpdateError("Cannot read an application symlink");
                // The read may give fewer bytes than asked; the zeros left over would trip the NUL
                // test below.
                target.resize(static_cast<std::size_t>(read));
            }
            if (!is_valid_utf8(target)) throw UpdateError("Application symlink is not valid UTF-8");
            if (target.empty() || target.find('\0') != std::string::npos || target.find('\\') != std::string::npos ||
                target.starts_with('/')) {
                throw UpdateError(ARCHIVE_UNSAFE_SYMLINK);
            }
            // Follows the target as text from the folder that holds the link. The first element is
            // the bundle folder and must stay: for X.app/a/link, "../b" ends at X.app/b, while the
            // second ".." of "../../b" finds one element left and throws.
            std::vector<std::string> walk(parts.begin(), parts.end() - 1);
            std::size_t start = 0;
            while (start <= target.size()) {
                const std::size_t end = std::min(target.find('/', start), target.size());
                const std::string part = target.substr(start, end - start);
                start = end + 1;
                if (part.empty() || part == ".") continue;
                if (part == "..") {
                    if (walk.size() <= 1) throw UpdateError(ARCHIVE_SYMLINK_ESCAPES);
                    walk.pop_back();
                } else {
                    walk.push_back(part);
                }
            }
            links.push_back(folded);
        } else if (size > 0 && compressed == 0) {
            // Content cannot expand from zero compressed bytes. Links never reach this test; their
            // size is capped above.
            throw UpdateError(ARCHIVE_INVALID_SIZE);
        }
        paths.push_back(folded);
    }
    for (const auto& path : paths) {
        for (const auto& link : links) {
            // The '/' test keeps a link X.app/lib from matching X.app/library, and the size test
            // makes that index valid. An entry below a link would be written wherever the link
            // points.
            if (path.size() > link.size() && path.starts_with(link) && path[link.size()] == '/') {
                throw UpdateError(ARCHIVE_THROUGH_SYMLINK);
            }
        }
    }
}

InstallPlan prepare_install(const fs::path& path, const Value& release, const fs::path& folder,
                            const InstallEnvironment& env) {
    // Links are resolved once, so verification, unpacking and the command all name the same path;
    // a missing file throws here.
    const fs::path resolved = fs::canonical(path);
    verify_installer(resolved, release);
    InstallPlan plan;
    plan.release = release;
    const std::string pid = std::to_string(env.pid);
    if (env.platform == "win32") {
        const std::string directory = windows_install_directory(env).string();
        // The /D= argument must stay last, the only place where windows_command_line leaves it
        // unquoted.
        plan.command = {resolved.string(), "/S", "/WAITPID=" + pid, "/RESTART", "/D=" + directory};
        return plan;
    }
    if (env.platform != "darwin" || install_text_of(release["platform"]) != "darwin") {
        throw UpdateError(UNSUPPORTED_UPDATE_PLATFORM);
    }
    const fs::path target = macos_install_directory(env);
    validate_macos_archive(resolved);
    // The stage is made beside the target, so the script's moves can be renames within one folder
    // tree instead of copies between volumes.
    std::string pattern = (target.parent_path() / STAGE_PREFIX).string();
    pattern.append("XXXXXX");
    // mkdtemp replaces the six X in place, so it needs a writable buffer that ends in NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "Cannot create the update stage folder");
    }
    const fs::path stage(buffer.data());
    try {
        if (!env.tools) throw UpdateError("ditto is not available on this platform");
        const fs::path payload = stage / "payload";
        env.tools->unpack(resolved, payload);
        const fs::path app = payload / BUNDLE_NAME;
        // Resolved like the links compared with it. On macOS /var leads to /private/var, so an
        // unresolved bundle path would make inner links look as if they led outside.
        const fs::path bundle = fs::weakly_canonical(app);
        if (fs::is_directory(fs::symlink_status(app))) {
            // Repeats the escape test on the unpacked files, with the file system resolving each
            // link. The iterator does not enter linked folders by default, so links are seen but
            // not followed.
            for (auto it = fs::recursive_directory_iterator(app); it != fs::recursive_directory_iterator(); ++it) {
                if (!it->is_symlink()) continue;
                if (!install_within(fs::weakly_canonical(it->path()), bundle)) {
                    throw UpdateError(ARCHIVE_SYMLINK_ESCAPES);
                }
            }
        }
        (void)bundle_identity(app, install_text_of(release["version"]));
        // Both tools get the staged copy, so a throw from either ends in the catch below with the
        // installed bundle as it was.
        env.tools->verify_signature(app);
        env.tools->verify_architecture(install_text_of(release["architecture"]), app / "Contents" / "MacOS" / "Lorvane");
        const fs::path script = stage / "install.sh";
        {
            std::ofstream out(script, std::ios::binary | std::ios::trunc);
            out << mac_install_script(env.script_tools);
            // Closed before the test so that a failed flush shows in the stream's state; the
            // destructor would hide it.
            out.close();
            if (!out) throw std::system_error(errno, std::generic_category(), "Cannot write the install script");
        }
        fs::create_directories(folder);
        // After the script come its $1 to $4: process id, new bundle, target and backup. The
        // backup path does not exist yet, so mv renames the target to it instead of moving it
        // inside.
        plan.command = {"/bin/sh", script.string(), pid, app.string(), target.string(), (stage / "previous.app").string()};
        plan.log = folder / INSTALL_LOG_NAME;
        return plan;
    } catch (...) {
        std::error_code ignored;
        // Removal is recursive, so the folder must still be a neighbour of the target with the
        // stage prefix. The error code keeps a failed removal from replacing the original
        // exception.
        if (stage.parent_path() == target.parent_path() && stage.filename().string().starts_with(STAGE_PREFIX)) {
            fs::remove_all(stage, ignored);
        }
        throw;
    }
}

// Quotes an argument the way the C runtime on Windows splits a command line, where backslashes are
// special only directly before a quote.
std::string windows_quote(std::string_view argument) {
    // An empty argument needs quotes as well, or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // A run of n backslashes before a quote becomes 2n + 1: the pairs stand for themselves
            // and the last escapes the quote. So a\"b becomes "a\\\"b".
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string windows_command_line(const InstallPlan& plan) {
    std::string line;
    for (std::size_t i = 0; i < plan.command.size(); ++i) {
        if (i > 0) line.push_back(' ');
        const std::string& argument = plan.command[i];
        // A final /D= argument stays bare even with blanks: /D=C:\My Dir goes in unchanged, where
        // windows_quote would wrap it. In another position it is quoted like the rest.
        if (i + 1 == plan.command.size() && argument.starts_with("/D=")) {
            line.append(argument);
        } else {
            line.append(windows_quote(argument));
        }
    }
    return line;
}

}  // namespace lorvane::update
