// The metadata catalog repository on a temporary profile root with real files,
// the real metadata store and the real version registry. The concurrency test
// runs reloading threads beside a publishing one; run it under ThreadSanitizer
// as well (-DLORVANE_SANITIZE=thread).
#include "cards/metadata/metadata_catalog_repository.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "cards/card_test_support.h"
#include "support/gzip.h"

namespace lorvane::cards {
namespace {

using lorvane::test::read_file;
using lorvane::test::TempDir;
using runtime::DatasetVersionRegistry;

// Ends in a two-byte UTF-8 character, so the receipt has to escape it while the layer must return
// the original bytes.
constexpr const char* ADDRESS = "https://cards.example/v1/latest/enUS/cards.json?\xC3\xA9";
constexpr const char* OTHER_ADDRESS = "https://cards.example/v1/latest/deDE/cards.json";

// Truncates and rewrites in place, so an existing file keeps its inode. rewrite_keeping_signature
// depends on that.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// New content of the same size, keeping inode and modification time, so that
// the file's signature does not change.
void rewrite_keeping_signature(const std::filesystem::path& path, const std::string& bytes) {
    const std::optional<FileSignature> before = file_signature(path);
    struct stat info {};
    // A failed ASSERT here leaves only this helper, not the calling test, which runs on with the
    // failure recorded.
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Callers must supply text of exactly the old length, for instance "Two" in place of "One".
    ASSERT_EQ(static_cast<std::size_t>(info.st_size), bytes.size());
    write_bytes(path, bytes);
    // Writing has moved the modification time, so both times are put back to the nanosecond. The
    // array order is fixed by utimensat: access time first, then modification time.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(file_signature(path), before);
}

std::string extract_bytes() { return read_file(lorvane::test::test_fixture("cards/cards_extract.json")); }

// Names of the temporary files left in a folder.
std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Both marks must match the names that atomic writes give their temporary files; otherwise
        // the checks for an empty result would pass without testing anything.
        if (name.starts_with(".") && name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
}

// A repository over a fresh temporary folder, with the bundled catalog taken from a fixture and a
// small related file. The card_collection folder is not created, so tests that write into it
// directly must create it or publish first.
struct Profile {
    Profile()
        : related(dir.path() / "catalog.json.gz"),
          registry(std::make_shared<DatasetVersionRegistry>(dir.path().string())),
          repository(dir.path() / "root", {}, lorvane::test::test_fixture("cards/catalog_extract.json"), related,
                     registry) {
        // This body runs after the repository member is built, so neither the root nor the related
        // file exists during its construction.
        std::filesystem::create_directory(dir.path() / "root");
        write_bytes(related, ::lorvane::test::gzip(R"({"schema_version": 1, "cards": [{"id": "EX1_116t"}]})"));
    }
    std::filesystem::path collection() const { return dir.path() / "root" / "card_collection"; }
    std::filesystem::path display() const { return collection() / "cards.display.json"; }
    std::filesystem::path receipt() const { return collection() / "metadata_state.json"; }
    // Tests compare this number before and after a call to tell whether anything was published.
    std::int64_t stamp() const { return registry->stamp("metadata"); }
    std::shared_ptr<const CardMetadataSnapshot> snapshot() const { return repository.store()->snapshot(); }

    // Members are initialised in the order declared here. `dir` must come first and `repository`
    // last, because the repository is built from the other three.
    TempDir dir;
    std::filesystem::path related;
    std::shared_ptr<DatasetVersionRegistry> registry;
    MetadataCatalogRepository repository;
};

TEST(MetadataCatalogRepository, RootWithoutCollectionFolder) {
    Profile p;
    EXPECT_EQ(p.repository.store()->versions(), p.registry);
    EXPECT_EQ(p.repository.store()->profile(), (p.dir.path() / "root").string());
    // Paths use the same positions as the layers, so 2 is the display list.
    EXPECT_EQ(p.repository.paths()[2], p.display());
    EXPECT_EQ(p.repository.source_receipt(), p.receipt());
    EXPECT_EQ(p.stamp(), 0);  // nothing read or published at construction

    const auto snapshot = p.repository.reload();
    EXPECT_EQ(snapshot, p.snapshot());
    // Positions 2 and 3 are display and approved. A missing file counts as an empty list, not as
    // an empty object, hence list_format is true.
    for (const std::size_t position : {2u, 3u}) {
        const MetadataLayer& layer = *snapshot->layers[position];
        EXPECT_TRUE(layer.cards.as_map().empty()) << layer.source;
        EXPECT_TRUE(layer.list_format) << layer.source;
    }
    EXPECT_EQ(snapshot->layers[0]->cards.size(), 1u);   // the related file
    EXPECT_EQ(snapshot->layers[1]->cards.size(), 31u);  // the bundled catalog
    EXPECT_EQ(snapshot->heroes, Value::map({{"MAGE", 637}, {"WARRIOR", 7}}));
    // Reading must not create the folder.
    EXPECT_FALSE(std::filesystem::exists(p.collection()));

    // Without a root only the shipped layers are read.
    MetadataCatalogRepository rootless(std::nullopt, {}, lorvane::test::test_fixture("cards/catalog_extract.json"),
                                       p.related);
    EXPECT_FALSE(rootless.paths()[2].has_value());
    EXPECT_EQ(rootless.reload()->layers[1]->cards.size(), 31u);
    // The receipt path given is usable, so the missing root alone is what makes publishing fail.
    lorvane::test::expect_error<StateError>([&] { rootless.publish_display("[]", ADDRESS, p.receipt()); },
                                            std::string(NO_PROFILE_ROOT));
}

TEST(MetadataCatalogRepository, PublishDisplayWritesListAndReceipt) {
    Profile p;
    p.repository.reload();
    const Value override_rows = Value::map({{"X", Value::map({{"id", "X"}, {"name", "Manual"}})}});
    // Both views are overridden by hand before publishing, to show that a new display list
    // discards the public override and leaves the deck one alone.
    p.repository.store()->replace_view("public", override_rows);
    p.repository.store()->replace_view("deck", override_rows);

    const std::string body = extract_bytes();
    const auto snapshot = p.repository.publish_display(body, ADDRESS, p.receipt());
    EXPECT_EQ(snapshot, p.snapshot());
    // The body is stored byte for byte and not written out again from the parsed rows.
    EXPECT_EQ(read_file(p.display()), body);
    EXPECT_EQ(read_file(p.receipt()), R"({"source": "https://cards.example/v1/latest/enUS/cards.json?\u00e9"})");
    EXPECT_EQ(metadata_receipt(ADDRESS), read_file(p.receipt()));
    EXPECT_TRUE(temporaries(p.collection()).empty());

    const Value rows = test_support::extract_metadata();
    EXPECT_EQ(snapshot->public_->cards, rows);  // the "public" override is gone
    EXPECT_EQ(snapshot->deck->cards, override_rows);  // the "deck" override stays
    EXPECT_EQ(snapshot->layers[2]->remote_url, ADDRESS);
    EXPECT_EQ(snapshot->layers[2]->origin, p.display().string());
    const auto provenance = snapshot->provenance("public", "AT_001");
    ASSERT_TRUE(provenance.has_value());
    EXPECT_EQ(provenance->source, "display");
    EXPECT_EQ(provenance->remote_url, ADDRESS);
}

TEST(MetadataCatalogRepository, ReceiptTextIsAsciiJson) {
    struct Case {
        std::string address;
        std::string receipt;
    };
    const std::vector<Case> cases{
        {"https://a.example/x/y", R"({"source": "https://a.example/x/y"})"},
        {"q\"b\\s\b\f\n\r\t", R"({"source": "q\"b\\s\b\f\n\r\t"})"},
        {std::string("\x01\x1f\x7f", 3), "{\"source\": \"\\u0001\\u001f\x7f\"}"},
        {"\xE2\x82\xAC \xF0\x9F\x83\x8F", R"({"source": "\u20ac \ud83c\udccf"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(metadata_receipt(c.address), c.receipt);
    // The byte 0xFF cannot occur in UTF-8, so it is refused and not replaced.
    EXPECT_THROW((void)metadata_receipt("\xFF"), ValueError);
}

TEST(MetadataCatalogRepository, UnchangedFilesPublishNothing) {
    Profile p;
    p.repository.publish_display(extract_bytes(), ADDRESS, p.receipt());
    // A full reload, so that the related file has been read as well before the stamp is taken.
    const auto first = p.repository.reload();
    const std::int64_t stamp = p.stamp();
    for (const bool related : {true, false}) {
        const auto again = p.repository.reload(related);
        EXPECT_EQ(again, first);
        // Compares pointers: an unchanged layer must be the same object, not a freshly parsed
        // equal one.
        for (std::size_t i = 0; i < first->layers.size(); ++i) EXPECT_EQ(again->layers[i], first->layers[i]);
        EXPECT_EQ(p.stamp(), stamp);
    }
}

TEST(MetadataCatalogRepository, ReplacedFileOfEqualSizeAndTimeIsSeen) {
    Profile p;
    const std::string body = extract_bytes();
    p.repository.publish_display(body, ADDRESS, p.receipt());
    const auto before = p.repository.reload();
    ASSERT_EQ(before->public_->cards["AT_001"]["name"], Value("Flame Lance"));

    struct stat old_info {};
    ASSERT_EQ(::stat(p.display().c_str(), &old_info), 0);
    std::string changed = body;
    // Both names have 11 characters, so the file size stays the same.
    changed.replace(changed.find("Flame Lance"), 11, "Flame Lancx");
    // Written beside the target while the old file still exists. The two therefore have different
    // inodes, and the rename stays within one file system.
    const auto replacement = p.collection() / "replacement.json";
    write_bytes(replacement, changed);
    const struct timespec times[2] = {old_info.st_atim, old_info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
    std::filesystem::rename(replacement, p.display());
    struct stat new_info {};
    ASSERT_EQ(::stat(p.display().c_str(), &new_info), 0);
    ASSERT_EQ(new_info.st_size, old_info.st_size);
    ASSERT_EQ(new_info.st_mtim.tv_sec, old_info.st_mtim.tv_sec);
    ASSERT_EQ(new_info.st_mtim.tv_nsec, old_info.st_mtim.tv_nsec);
    // With size and modification time shown to be equal, the inode is what remains to reveal the
    // replacement.
    ASSERT_NE(new_info.st_ino, old_info.st_ino);

    const auto after = p.repository.reload();
    EXPECT_EQ(after->public_->cards["AT_001"]["name"], Value("Flame Lancx"));
    EXPECT_GT(after->revision, before->revision);

    // A new receipt alone reads the display list again, with its address.
    write_file_atomically(p.receipt(), metadata_receipt(OTHER_ADDRESS));
    const auto receipted = p.repository.reload(false);
    // The display layer depends on two files. A changed receipt makes a new layer object even
    // though the rows compare equal.
    EXPECT_NE(receipted->layers[2], after->layers[2]);
    EXPECT_EQ(receipted->layers[2]->remote_url, OTHER_ADDRESS);
    EXPECT_EQ(receipted->layers[2]->cards, after->layers[2]->cards);

    // A receipt that does not parse leaves the layer without an address.
    write_bytes(p.receipt(), "{\"source\": ");
    // A broken receipt costs only the address; the reload does not throw.
    EXPECT_EQ(p.repository.reload(false)->layers[2]->remote_url, "");
}

TEST(MetadataCatalogRepository, TheRelatedLayerReadAheadIsWhatTheNextFullReloadCommits) {
    Profile p;
    // Without the related flag that file is left unread, so its layer is still empty when the read
    // ahead begins.
    const auto without = p.repository.reload(false);
    const std::int64_t stamp = p.stamp();
    p.repository.read_related_ahead();
    // Read, not committed.
    EXPECT_EQ(p.stamp(), stamp);
    EXPECT_EQ(p.snapshot(), without);
    // The snapshot still shows the empty related layer, although the file's card has been read by
    // now.
    EXPECT_EQ(p.snapshot()->layers[0]->cards.size(), 0u);

    // The full reload takes the layer read ahead: new bytes under the same
    // signature are not read.
    rewrite_keeping_signature(p.related, ::lorvane::test::gzip(R"({"schema_version": 1, "cards": [{"id": "EX1_116u"}]})"));
    const auto full = p.repository.reload();
    EXPECT_GT(p.stamp(), stamp);
    // The two ids differ in one letter, and the helper insists on an equal compressed size.
    // Finding the old id shows that the reload used the layer read ahead and did not open the file
    // again.
    ASSERT_NE(full->layers[0]->cards.find("EX1_116t"), nullptr);
    EXPECT_EQ(full->layers[0]->cards.find("EX1_116u"), nullptr);
    // Unchanged layers are the objects they were.
    for (std::size_t i = 1; i < full->layers.size(); ++i) EXPECT_EQ(full->layers[i], without->layers[i]);

    // A read ahead of an unchanged file reads nothing and commits nothing.
    const std::int64_t committed = p.stamp();
    p.repository.read_related_ahead();
    // The file on disk now holds EX1_116u, but its signature is the one already read, so the same
    // snapshot comes back.
    EXPECT_EQ(p.repository.reload(), full);
    EXPECT_EQ(p.stamp(), committed);

    // A changed file is read ahead again.
    write_bytes(p.related, ::lorvane::test::gzip(R"({"schema_version": 1, "cards": [{"id": "EX1_116v"}, {"id": "CS2_101t"}]})"));
    // Two cards in place of one change the file, so this time the read ahead must parse it.
    p.repository.read_related_ahead();
    EXPECT_EQ(p.stamp(), committed);
    const auto changed = p.repository.reload();
    EXPECT_NE(changed->layers[0]->cards.find("EX1_116v"), nullptr);
    // The new layer replaces the old one; rows of the earlier file are not carried over.
    EXPECT_EQ(changed->layers[0]->cards.find("EX1_116t"), nullptr);
}

TEST(MetadataCatalogRepository, MalformedFilesAreMemoisedUntilTheyChange) {
    Profile p;
    std::filesystem::create_directories(p.collection());
    // One file is JSON cut off in the middle, the other is not UTF-8. Both must end as empty
    // layers without an exception.
    write_bytes(p.display(), "[{\"id\": \"A\"},");
    write_bytes(p.collection() / "cards.collectible.json", "\xFF\xFE");
    const auto first = p.repository.reload();
    EXPECT_TRUE(first->layers[2]->cards.as_map().empty());
    EXPECT_TRUE(first->layers[3]->cards.as_map().empty());
    const auto second = p.repository.reload();
    // The same objects return, so a failed parse is remembered under the signature just like a
    // good one.
    EXPECT_EQ(second->layers[2], first->layers[2]);
    EXPECT_EQ(second->layers[3], first->layers[3]);
    // Not read again while the signature stays.
    rewrite_keeping_signature(p.display(), R"([{"id": "B"}])");
    // The file is now valid JSON, but both texts have 13 bytes and the signature is unchanged, so
    // the empty layer stays.
    EXPECT_EQ(p.repository.reload()->layers[2], first->layers[2]);

    write_bytes(p.display(), R"([{"id": "A", "name": "Fixed"}])");
    EXPECT_EQ(p.repository.reload()->layers[2]->cards["A"]["name"], Value("Fixed"));
}

TEST(MetadataCatalogRepository, FilesThatCannotBeOpenedAreRetried) {
    Profile p;
    std::filesystem::create_directories(p.collection());
    write_bytes(p.display(), R"([{"id": "A", "name": "One"}])");
    // A folder in the receipt's place can be examined but not opened.
    std::filesystem::create_directories(p.receipt());
    // The display rows are used although the receipt could not be opened.
    EXPECT_EQ(p.repository.reload()->public_->cards["A"]["name"], Value("One"));
    // The failed read was not memoised: a change the signature cannot show is read.
    rewrite_keeping_signature(p.display(), R"([{"id": "A", "name": "Two"}])");
    // Unlike a parse failure, a failure to open may pass without the file changing, so the layer
    // is read again on each reload until both files open.
    EXPECT_EQ(p.repository.reload()->public_->cards["A"]["name"], Value("Two"));

    // Once everything opens, the layer is memoised under its signature.
    std::filesystem::remove(p.receipt());
    write_bytes(p.receipt(), metadata_receipt(ADDRESS));
    // Display list and receipt both open now, so this read is the one that gets remembered, with
    // "Two" as the name.
    EXPECT_EQ(p.repository.reload()->layers[2]->remote_url, ADDRESS);
    rewrite_keeping_signature(p.display(), R"([{"id": "A", "name": "Six"}])");
    // The file says "Six" by now. The older name proves that the layer came from memory.
    EXPECT_EQ(p.repository.reload()->public_->cards["A"]["name"], Value("Two"));

    // A folder in the display list's place is an empty layer.
    std::filesystem::remove(p.display());
    std::filesystem::create_directories(p.display());
    EXPECT_TRUE(p.repository.reload()->layers[2]->cards.as_map().empty());
}

TEST(MetadataCatalogRepository, RefreshLock) {
    Profile p;
    EXPECT_TRUE(p.repository.begin_refresh());
    EXPECT_FALSE(p.repository.begin_refresh());
    // The release comes from another thread than the one that began the refresh. A std::mutex
    // would not allow this, as only its owner may unlock it.
    std::thread releaser([&] { p.repository.end_refresh(); });
    releaser.join();
    EXPECT_TRUE(p.repository.begin_refresh());
    p.repository.end_refresh();
}

TEST(MetadataCatalogRepository, BundledRowsLastUntilTheNextReload) {
    Profile p;
    const auto read = p.repository.reload();
    const Value rows = Value::map({{"ONLY", Value::map({{"id", "ONLY"}, {"dbfId", 5}})}});
    // Overrides the bundled rows in the store only; the file and the layer read from it are
    // untouched.
    const auto replaced = p.repository.store()->replace_view("bundled", rows);
    EXPECT_EQ(replaced->bundled, rows);
    // No file has changed, yet this reload must publish a new snapshot, because the current one
    // holds rows that no layer contains.
    const auto reloaded = p.repository.reload(false);
    EXPECT_GT(reloaded->revision, replaced->revision);
    // The layer object is the one from the first reload, so the rows return without parsing the
    // catalog again.
    EXPECT_EQ(reloaded->layers[1], read->layers[1]);
    EXPECT_EQ(reloaded->bundled.size(), 31u);
}

TEST(MetadataCatalogRepository, FailingWrites) {
    Profile p;
    p.repository.publish_display(extract_bytes(), ADDRESS, p.receipt());
    const auto before = p.repository.reload(false);

    // A receipt path naming a folder: the display list is written, the receipt
    // is not, and the next reload reads the new list with the old receipt.
    const auto folder = p.collection() / "receipt-folder";
    // The write of the receipt ends by putting a file in place of this path, which fails when the
    // path is a folder. The display list is written before that point.
    std::filesystem::create_directory(folder);
    const std::string body = R"([{"id": "NEW_1", "name": "Brand New"}])";
    lorvane::test::expect_error<FileError>(
        [&] { p.repository.publish_display(body, OTHER_ADDRESS, folder); },
        "Replacing failed: " + folder.string() + ": Is a directory");
    EXPECT_EQ(read_file(p.display()), body);
    // The failed write has to remove its own temporary file.
    EXPECT_TRUE(temporaries(p.collection()).empty());
    const auto after = p.repository.reload(false);
    EXPECT_EQ(after->public_->cards.size(), 1u);
    // The new rows now stand under the old address, because the receipt on disk is still the
    // earlier one and OTHER_ADDRESS was never stored.
    EXPECT_EQ(after->layers[2]->remote_url, ADDRESS);
    EXPECT_NE(after, before);

    // card_collection as a plain file: nothing can be written.
    TempDir other;
    write_bytes(other.path() / "card_collection", "not a folder");
    MetadataCatalogRepository blocked(other.path(), {}, lorvane::test::test_fixture("cards/catalog_extract.json"),
                                      p.related);
    // Taken before the attempt, to show that a failed publication leaves the store's snapshot in
    // place.
    const auto initial = blocked.store()->snapshot();
    EXPECT_THROW(blocked.publish_display(body, ADDRESS, other.path() / "card_collection" / "metadata_state.json"),
                 FileError);
    EXPECT_EQ(read_file(other.path() / "card_collection"), "not a folder");
    EXPECT_EQ(blocked.store()->snapshot(), initial);
    // One entry means that no temporary file or folder was left beside the plain file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.path()), {}), 1);

    // An address that is not UTF-8 fails before anything is written.
    EXPECT_THROW(p.repository.publish_display("[]", "\xFF", p.receipt()), ValueError);
    // The display list still holds the earlier body and not "[]", so the receipt text must be
    // built before the first write.
    EXPECT_EQ(read_file(p.display()), body);
}

TEST(MetadataCatalogRepository, ReloadsBesidePublications) {
    Profile p;
    constexpr int PUBLICATIONS = 8;
    std::atomic<bool> done{false};
    // The threads count failures and catch everything, because an exception that leaves a thread's
    // function ends the whole program.
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // `t` is copied because the loop changes it while the thread may still be starting.
        readers.emplace_back([&, t] {
            try {
                while (!done.load()) {
                    // Thread 0 reloads with the related file and the other two without it, so both
                    // kinds of reload run beside the publications.
                    const auto snapshot = p.repository.reload(t == 0);
                    if (!snapshot || snapshot->layers[2] == nullptr) failures.fetch_add(1);
                }
            } catch (...) {
                failures.fetch_add(1);
            }
        });
    }
    std::thread publisher([&] {
        try {
            for (int i = 0; i < PUBLICATIONS; ++i) {
                const std::string body = R"([{"id": "A", "name": "Version )" + std::to_string(i) + R"("}])";
                p.repository.publish_display(body, ADDRESS, p.receipt());
            }
        } catch (...) {
            failures.fetch_add(1);
        }
        // Set outside the try block, so the readers stop even when a publication throws. Otherwise
        // their joins would wait forever.
        done.store(true);
    });
    publisher.join();
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(failures.load(), 0);
    const auto last = p.repository.reload();
    // The last body written is "Version 7". An older name here would mean that a reader had kept
    // outdated rows for the current file.
    EXPECT_EQ(last->public_->cards["A"]["name"], Value("Version " + std::to_string(PUBLICATIONS - 1)));
    // With all threads finished, the snapshot's revision and the registry's stamp must agree.
    EXPECT_EQ(last->revision, p.stamp());
}

}  // namespace
}  // namespace lorvane::cards
