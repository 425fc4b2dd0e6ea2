#pragma once

// Application archives, property lists and bundles made in the test, and
// install tools that unpack with libzip, for the update installation tests.

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/update/install_plan.h"

namespace lorvane::update::testing {

// One archive entry: its stored name, Unix mode (file type and permissions),
// content, and optionally the sizes written over the central directory's.
struct ZipEntry {
    std::string name;
    std::uint32_t mode = 0100644;
    std::string content;
    std::optional<std::uint32_t> declared;
    std::optional<std::uint32_t> compressed;
    // The name's byte at this place stored as NUL in the central directory.
    std::optional<std::size_t> nul_at;
    // An Info-ZIP Unicode path extra field (0x7075) of the central directory.
    std::optional<std::string> unicode_path;
};

inline ZipEntry zip_file(std::string name, std::string content = "x", std::uint32_t mode = 0100644) {
    return {std::move(name), mode, std::move(content), {}, {}, {}, {}};
}
inline ZipEntry zip_dir(std::string name) { return {std::move(name), 040755, {}, {}, {}, {}, {}}; }
inline ZipEntry zip_link(std::string name, std::string target) {
    return {std::move(name), 0120777, std::move(target), {}, {}, {}, {}};
}

inline constexpr zip_uint16_t UNICODE_PATH_STAND_IN = 0x5A5A;

// Writes the entries with libzip (stored, no compression), then sets the
// declared sizes, the NUL bytes and the Unicode path ids in the central
// directory where an entry asks for them.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const bool directory = (entry.mode & 0170000U) == 040000U;
        const zip_int64_t index = directory && entry.content.empty()
                                      ? zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8)
                                      : zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (directory && entry.content.empty()) zip_source_free(source);
        if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(archive));
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         entry.mode << 16);
        if (entry.unicode_path) {
            // Version 1, a CRC-32 of the name field (0 here), the path; libzip
            // keeps 0x7075 for itself, so the field is written under a
            // stand-in id that the patch below turns into 0x7075.
            const std::string field = std::string("\x01\0\0\0\0", 5) + *entry.unicode_path;
            zip_file_extra_field_set(archive, static_cast<zip_uint64_t>(index), UNICODE_PATH_STAND_IN,
                                     ZIP_EXTRA_FIELD_NEW, reinterpret_cast<const zip_uint8_t*>(field.data()),
                                     static_cast<zip_uint16_t>(field.size()), ZIP_FL_CENTRAL);
        }
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    bool patch = false;
    for (const auto& entry : entries) patch = patch || entry.declared || entry.compressed || entry.nul_at || entry.unicode_path;
    if (!patch) return;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto put32 = [&bytes](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::size_t at = 0;
    std::size_t entry = 0;
    const std::string signature("PK\x01\x02", 4);
    while ((at = bytes.find(signature, at)) != std::string::npos && entry < entries.size()) {
        if (entries[entry].compressed) put32(at + 20, *entries[entry].compressed);
        if (entries[entry].declared) put32(at + 24, *entries[entry].declared);
        if (entries[entry].nul_at) bytes[at + 46 + *entries[entry].nul_at] = '\0';
        const auto get16 = [&bytes](std::size_t from) {
            return static_cast<std::size_t>(static_cast<unsigned char>(bytes[from]) |
                                            (static_cast<unsigned char>(bytes[from + 1]) << 8));
        };
        const std::size_t extra_end = at + 46 + get16(at + 28) + get16(at + 30);
        for (std::size_t field = at + 46 + get16(at + 28); field + 4 <= extra_end; field += 4 + get16(field + 2)) {
            if (get16(field) == UNICODE_PATH_STAND_IN) {
                bytes[field] = '\x75';
                bytes[field + 1] = '\x70';
            }
        }
        at += 46;
        ++entry;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A property list with the three bundle keys, in XML or binary form.
inline std::string bundle_plist(const std::string& identifier, const std::string& executable,
                                const std::string& version, bool binary) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
    plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string(executable.c_str()));
    plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string(version.c_str()));
    char* data = nullptr;
    std::uint32_t length = 0;
    if (binary) {
        plist_to_bin(dict, &data, &length);
    } else {
        plist_to_xml(dict, &data, &length);
    }
    std::string text(data, length);
    std::free(data);
    plist_free(dict);
    return text;
}

// The entries of a valid bundle of the version.
inline std::vector<ZipEntry> bundle_entries(const std::string& version, bool binary = false,
                                            const std::string& identifier = "com.orsendi.lorvane") {
    return {zip_dir("Lorvane.app/"),
            zip_dir("Lorvane.app/Contents/"),
            zip_file("Lorvane.app/Contents/Info.plist", bundle_plist(identifier, "Lorvane", version, binary)),
            zip_dir("Lorvane.app/Contents/MacOS/"),
            zip_file("Lorvane.app/Contents/MacOS/Lorvane", "#!/bin/sh\n", 0100755)};
}

// Writes a bundle folder directly.
inline void write_bundle(const std::filesystem::path& app, const std::string& version,
                         const std::string& identifier = "com.orsendi.lorvane", bool binary = false) {
    std::filesystem::create_directories(app / "Contents" / "MacOS");
    std::ofstream(app / "Contents" / "Info.plist", std::ios::binary)
        << bundle_plist(identifier, "Lorvane", version, binary);
    const auto executable = app / "Contents" / "MacOS" / "Lorvane";
    std::ofstream(executable) << "#!/bin/sh\n";
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
}

// Unpacks with libzip, keeping modes and links; the signature and the
// architecture answers are the test's.
class LibzipInstallTools final : public InstallTools {
public:
    std::string signature_error;
    std::string architecture_error;
    // Run after unpacking (to change what was unpacked).
    std::function<void(const std::filesystem::path&)> after_unpack;

    void unpack(const std::filesystem::path& zip, const std::filesystem::path& folder) const override {
        int code = 0;
        zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &code);
        if (archive == nullptr) throw std::runtime_error("ditto failed with exit status 1");
        std::filesystem::create_directories(folder);
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            const std::string name = zip_get_name(archive, index, 0);
            zip_uint8_t opsys = 0;
            zip_uint32_t attributes = 0;
            zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes);
            const std::uint32_t mode = attributes >> 16;
            const auto target = folder / name;
            if (name.ends_with('/')) {
                std::filesystem::create_directories(target);
                continue;
            }
            std::filesystem::create_directories(target.parent_path());
            zip_stat_t stat;
            zip_stat_index(archive, index, 0, &stat);
            std::string content(static_cast<std::size_t>(stat.size), '\0');
            zip_file_t* file = zip_fopen_index(archive, index, 0);
            if (file != nullptr) {
                (void)zip_fread(file, content.data(), stat.size);
                zip_fclose(file);
            }
            if ((mode & 0170000U) == 0120000U) {
                std::filesystem::create_symlink(content, target);
            } else {
                std::ofstream(target, std::ios::binary) << content;
                ::chmod(target.c_str(), mode & 07777U);
            }
        }
        zip_discard(archive);
        if (after_unpack) after_unpack(folder);
    }
    void verify_signature(const std::filesystem::path&) const override {
        if (!signature_error.empty()) throw std::runtime_error(signature_error);
    }
    void verify_architecture(const std::string&, const std::filesystem::path&) const override {
        if (!architecture_error.empty()) throw std::runtime_error(architecture_error);
    }
};

}  // namespace lorvane::update::testing
