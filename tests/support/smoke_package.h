/*
 * Lays out a package folder on disk that mixes links to the project's assets with files made on
 * the spot. The constructor does all the work: it links the assets, builds the catalog if wanted,
 * and writes a small reader file with a matching checksum. The paths all derive from the one
 * temporary folder.
 */
#pragma once

// A complete application package in a temporary folder, as the release
// self-test expects one: the project's assets (linked), a related catalog of
// the 240397 card list with enough generated non-collectible rows, the shipped
// generation policy, the card metadata file and a native_reader folder with
// its checksum list.

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "base/sha256.h"
#include "base/value.h"
#include "support/fixtures.h"
#include "support/gzip.h"

namespace lorvane::test {

class SmokePackage {
public:
    // Without the catalog the package lacks the related-card catalog file.
    explicit SmokePackage(bool with_catalog = true) {
        namespace fs = std::filesystem;
        const fs::path source = source_assets_dir();
        fs::create_directories(assets() / "card_relations");
        for (const auto& entry : fs::directory_iterator(source)) {
            const std::string name = entry.path().filename().string();
            // This folder is made for real instead of linked, because a catalog written through a
            // link would land in the project's own assets.
            if (name == "card_relations") continue;
            fs::create_symlink(entry.path(), assets() / name);
        }
        fs::copy_file(source / "card_relations" / "generation_policy.json",
                      assets() / "card_relations" / "generation_policy.json");
        fs::create_symlink(source / "card_metadata.json", root() / "card_metadata.json");
        if (with_catalog) write_catalog();
        fs::create_directories(root() / "native_reader");
        write(root() / "native_reader" / "lorvane-reader.exe", "offline reader stand-in");
        // A line in sha256sum's format, where "*" marks binary mode. The hash must cover exactly
        // the bytes written above, so the two strings have to change together.
        write(root() / "native_reader" / "RUNTIME_MANIFEST.sha256",
              sha256_hex("offline reader stand-in") + " *lorvane-reader.exe\n");
    }

    [[nodiscard]] std::filesystem::path root() const { return dir_.path() / "package"; }
    [[nodiscard]] std::filesystem::path assets() const { return root() / "assets"; }

private:
    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    void write_catalog() const {
        const Value cards = parse_json(read_file(shared_fixture("cards/build-240397/cards.collectible.json")));
        std::string rows = "{\"schema_version\": 1, \"cards\": [";
        bool first = true;
        // Puts the comma before every row but the first, so skipped cards leave no stray
        // separator.
        auto add = [&](const std::string& row) {
            if (!first) rows.append(", ");
            first = false;
            rows.append(row);
        };
        std::size_t count = 0;
        for (const Value& card : cards.items()) {
            const std::string id = card["id"].as_string();
            // Left out here because the row added below takes its place and carries the related
            // card id; keeping both would repeat the id.
            if (id == "CORE_EX1_116") continue;
            add(write_json(card));
            ++count;
        }
        add("{\"id\": \"CORE_EX1_116\", \"dbfId\": 111462, \"name\": \"Leeroy Jenkins\", \"type\": \"MINION\", "
            "\"cost\": 5, \"collectible\": true, \"relatedCardDbfIds\": [9900001]}");
        // The dbfId matches the entry in relatedCardDbfIds above, so the relation resolves inside
        // this catalog.
        add("{\"id\": \"EX1_116t\", \"dbfId\": 9900001, \"name\": \"Whelp\", \"type\": \"MINION\", \"cost\": 1, "
            "\"collectible\": false}");
        count += 2;
        // Fills up to 36101 rows in all. With 7000 cards from the list, count starts at 7002 and
        // 29099 tokens follow. Their ids start at 9910000, clear of 9900001.
        for (std::size_t i = 0; count <= 36100; ++i, ++count) {
            add("{\"id\": \"SMOKE_T" + std::to_string(i) + "\", \"dbfId\": " + std::to_string(9910000 + i) +
                ", \"name\": \"Smoke token\", \"type\": \"SPELL\", \"collectible\": false}");
        }
        rows.append("]}");
        write(assets() / "card_relations" / "catalog.json.gz", gzip(rows));
    }

    TempDir dir_;
};

}  // namespace lorvane::test
