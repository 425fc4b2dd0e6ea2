/*
 * Checks how extension folders on disk are found, judged and named. Small helpers write a manifest
 * and a module file into a temporary folder, and discovery then turns each accepted folder into a
 * location with its identifier, title, version and entry point. One table varies a valid folder to
 * see what is refused, and a second test settles order, duplicate identifiers and default values.
 * The last test covers the load name, which is derived from the resolved path of the runtime
 * folder.
 */
#include "features/shell/source_runs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "support/fixtures.h"

namespace lorvane::shell {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first, since an ofstream does not create them. Binary mode keeps
// the bytes as given, and the stream closes on return, so the file is complete before discovery
// reads it.
void write_source_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// An extension folder: its manifest and runtime/<module>.so.
fs::path make_source_extension(const fs::path& root, const std::string& name, const std::string& manifest,
                        const std::string& module = "mod") {
    const fs::path folder = root / name;
    write_source_file(folder / "plugin.json", manifest);
    // An empty module name leaves out the runtime folder altogether, which lets a case build its
    // own or put a link in its place.
    if (!module.empty()) write_source_file(folder / "runtime" / (module + std::string(SOURCE_MODULE_SUFFIX)), "code");
    return folder;
}

// The text is spliced in before the closing brace, so it must be empty or start with a comma, as
// in , "required_assets": [3].
std::string source_manifest_with(const std::string& members) {
    return R"({"api_version": 1, "id": "ext", "entry_point": "mod:Page")" + members + "}";
}

// Reduces the result to identifiers in the order of discovery. By default there is no development
// folder and the client counts as not packaged.
std::vector<std::string> discovered_source_ids(const fs::path& root, std::optional<fs::path> dev = std::nullopt,
                                        bool packaged = false) {
    std::vector<std::string> ids;
    for (const PluginLocation& location : discover_source_extensions(root, dev, packaged)) {
        ids.push_back(location.identifier());
    }
    return ids;
}

TEST(SourceExtensions, ManifestTableDecidesWhichFoldersAreAccepted) {
    // The function fills the plugins folder it is given, and accepted says whether that one folder
    // should be found.
    struct Case {
        const char* name;
        std::function<void(const fs::path& plugins)> make;
        bool accepted;
    };
    // Each refused row keeps the rest of the extension valid where it can, so the refusal can be
    // put down to the one thing that differs.
    const std::vector<Case> cases{
        {"valid", [](const fs::path& p) { make_source_extension(p, "x", source_manifest_with("")); }, true},
        {"api true",
         [](const fs::path& p) { make_source_extension(p, "x", R"({"api_version": true, "id": "ext", "entry_point": "mod:Page"})"); },
         false},
        {"api text",
         [](const fs::path& p) { make_source_extension(p, "x", R"({"api_version": "1", "id": "ext", "entry_point": "mod:Page"})"); },
         false},
        {"api 2",
         [](const fs::path& p) { make_source_extension(p, "x", R"({"api_version": 2, "id": "ext", "entry_point": "mod:Page"})"); },
         false},
        {"no api", [](const fs::path& p) { make_source_extension(p, "x", R"({"id": "ext", "entry_point": "mod:Page"})"); }, false},
        {"id Bad",
         [](const fs::path& p) { make_source_extension(p, "x", R"({"api_version": 1, "id": "Bad", "entry_point": "mod:Page"})"); },
         false},
        {"id a-b",
         [](const fs::path& p) { make_source_extension(p, "x", R"({"api_version": 1, "id": "a-b", "entry_point": "mod:Page"})"); },
         false},
        {"entry mod",
         [](const fs::path& p) { make_source_extension(p, "x", R"({"api_version": 1, "id": "ext", "entry_point": "mod"})"); }, false},
        {"entry Mod:Page",
         [](const fs::path& p) {
             // The module file is named Mod as well, so the entry point does have its file and
             // only the spelling of the name is left to refuse.
             make_source_extension(p, "x", R"({"api_version": 1, "id": "ext", "entry_point": "Mod:Page"})", "Mod");
         },
         false},
        {"entry mod:9x",
         [](const fs::path& p) { make_source_extension(p, "x", R"({"api_version": 1, "id": "ext", "entry_point": "mod:9x"})"); },
         false},
        {"asset ../x.png",
         [](const fs::path& p) {
             // From the folder x, the path ../x.png leads to the file written next. It exists, so
             // the refusal comes from leaving the extension folder and not from a missing asset.
             make_source_extension(p, "x", source_manifest_with(R"(, "required_assets": ["../x.png"])"));
             write_source_file(p / "x.png", "png");
         },
         false},
        {"asset /abs.png",
         [](const fs::path& p) {
             // The absolute path points at a real file for the same reason.
             write_source_file(p / "abs.png", "png");
             make_source_extension(p, "x", source_manifest_with(R"(, "required_assets": [")" + (p / "abs.png").string() + "\"]"));
         },
         false},
        {"asset missing",
         [](const fs::path& p) { make_source_extension(p, "x", source_manifest_with(R"(, "required_assets": ["assets/a.png"])")); },
         false},
        {"asset link outside",
         [](const fs::path& p) {
             const fs::path folder = make_source_extension(p, "x", source_manifest_with(R"(, "required_assets": ["assets/a.png"])"));
             write_source_file(p / "outside.png", "png");
             fs::create_directories(folder / "assets");
             // The asset's own path stays inside the extension, but the link leads out of it.
             // Comparing the path text alone would accept this row.
             fs::create_symlink(p / "outside.png", folder / "assets" / "a.png");
         },
         false},
        {"asset not text",
         [](const fs::path& p) { make_source_extension(p, "x", source_manifest_with(R"(, "required_assets": [3])")); }, false},
        {"asset present",
         [](const fs::path& p) {
             const fs::path folder = make_source_extension(p, "x", source_manifest_with(R"(, "required_assets": ["assets/a.png"])"));
             write_source_file(folder / "assets" / "a.png", "png");
         },
         true},
        {"no runtime folder", [](const fs::path& p) { make_source_extension(p, "x", source_manifest_with(""), ""); }, false},
        {"no module file",
         [](const fs::path& p) {
             make_source_extension(p, "x", source_manifest_with(""), "");
             fs::create_directories(p / "x" / "runtime");
             // The runtime folder exists and is not empty, yet it holds no file for the module mod
             // that the entry point names.
             write_source_file(p / "x" / "runtime" / "other.so", "code");
         },
         false},
        {"runtime linked outside",
         [](const fs::path& p) {
             make_source_extension(p, "x", source_manifest_with(""), "");
             write_source_file(p / "elsewhere" / ("mod" + std::string(SOURCE_MODULE_SUFFIX)), "code");
             // The link can only be made where nothing is called runtime yet, hence the empty
             // module name above. Its target holds a proper module file, so only its place outside
             // the extension counts against it.
             fs::create_directory_symlink(p / "elsewhere", p / "x" / "runtime");
         },
         false},
        {"module linked outside",
         [](const fs::path& p) {
             make_source_extension(p, "x", source_manifest_with(""), "");
             const std::string file = "mod" + std::string(SOURCE_MODULE_SUFFIX);
             write_source_file(p / "elsewhere" / file, "code");
             fs::create_directories(p / "x" / "runtime");
             // Here the runtime folder is real and only the module file is a link that leads
             // outside.
             fs::create_symlink(p / "elsewhere" / file, p / "x" / "runtime" / file);
         },
         false},
        {"unparsable", [](const fs::path& p) { make_source_extension(p, "x", "{\"api_version\": 1,"); }, false},
        {"not utf-8", [](const fs::path& p) { make_source_extension(p, "x", source_manifest_with(",\"title\": \"\xff\"")); }, false},
        {"not an object", [](const fs::path& p) { make_source_extension(p, "x", "[1, 2]"); }, false},
        {"manifest of 2 MiB",
         [](const fs::path& p) {
             // The description alone is 2 * 1024 * 1024 = 2097152 bytes, so the whole manifest is
             // somewhat larger. It is valid JSON, which leaves the size as the ground for refusal.
             make_source_extension(p, "x", source_manifest_with(R"(, "description": ")" + std::string(2 * 1024 * 1024, 'a') + "\""));
         },
         false},
        {"plain file", [](const fs::path& p) { write_source_file(p / "x", source_manifest_with("")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new folder, so no earlier extension can be counted and the result is 0
        // or 1.
        test::TempDir dir;
        const fs::path plugins = dir.path() / "private_plugins";
        fs::create_directories(plugins);
        c.make(plugins);
        EXPECT_EQ(discovered_source_ids(dir.path()).size(), c.accepted ? 1U : 0U);
    }
}

// Five folders share three identifiers. The plugins folder comes before the development folder,
// the folder name decides the order within each, and the first folder with an identifier wins.
TEST(SourceExtensions, VersionAndTitleFallBackAndOrderAndIdsDecideTheList) {
    test::TempDir dir;
    const fs::path plugins = dir.path() / "private_plugins";
    const fs::path dev = dir.path() / "dev";
    // Folder b is written before a with the same identifier, yet a is the one found, so the order
    // of creation does not matter.
    make_source_extension(plugins, "b", R"({"api_version": 1, "id": "same", "entry_point": "mod:Page", "title": "B"})");
    make_source_extension(plugins, "a",
                   R"({"api_version": 1, "id": "same", "entry_point": "mod:Page", "version": 2, "title": "A",)"
                   R"( "description": "From a"})");
    // An empty title counts as a missing one and is replaced by the identifier.
    make_source_extension(plugins, "c", R"({"api_version": 1, "id": "untitled", "entry_point": "mod:Page", "title": ""})");
    // This identifier is already taken by plugins/a, so the development copy is dropped; dev/d has
    // one of its own and is kept.
    make_source_extension(dev, "a", R"({"api_version": 1, "id": "same", "entry_point": "mod:Page", "title": "Dev"})");
    make_source_extension(dev, "d", R"({"api_version": 1, "id": "dev_only", "entry_point": "mod:Page"})");

    const std::vector<PluginLocation> found = discover_source_extensions(dir.path(), dev, false);
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[0].directory(), plugins / "a");
    EXPECT_EQ(found[0].title(), "A");
    // The manifest gives the version as the number 2, and the location returns it as text. A
    // manifest without a version yields "1", as the untitled one shows.
    EXPECT_EQ(found[0].version(), "2");
    EXPECT_EQ(found[0].description(), "From a");
    EXPECT_EQ(found[0].module(), "mod");
    EXPECT_EQ(found[0].page_class(), "Page");
    EXPECT_EQ(found[1].identifier(), "untitled");
    EXPECT_EQ(found[1].title(), "untitled");
    EXPECT_EQ(found[1].version(), "1");
    EXPECT_EQ(found[1].description(), "");
    EXPECT_EQ(found[2].identifier(), "dev_only");
    EXPECT_EQ(found[2].directory(), dev / "d");

    // The packaged flag switches off discovery as a whole, including the plugins folder that has
    // just given results.
    EXPECT_TRUE(discover_source_extensions(dir.path(), dev, true).empty());
    test::TempDir empty;
    // Folders that do not exist give an empty list and no error.
    EXPECT_TRUE(discover_source_extensions(empty.path(), empty.path() / "missing", false).empty());
}

TEST(SourceExtensions, LoadNameHashesTheResolvedRuntimeFolder) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "ext" / "runtime");
    // The alias gives the same folder a second path, to show that the name does not depend on the
    // path used.
    fs::create_directory_symlink(dir.path() / "ext", dir.path() / "alias");
    const std::string name = source_load_name(dir.path() / "ext" / "runtime");
    const std::string resolved = fs::weakly_canonical(dir.path() / "ext" / "runtime").string();
    // The readable part is the name of the folder above runtime, followed by the first 16 hex
    // digits of the hash of the resolved path. Through the alias it is still "ext", because the
    // path is resolved before either part is taken.
    EXPECT_EQ(name, "lorvane_local_ext_" + sha256_hex(resolved).substr(0, 16));
    EXPECT_EQ(source_load_name(dir.path() / "alias" / "runtime"), name);
    // A development folder is present exactly when the client is not compiled, so the check below
    // runs only in one kind of build.
    EXPECT_EQ(compiled_client(), !development_extension_folder().has_value());
    if (const auto dev = development_extension_folder()) {
        EXPECT_EQ(dev->filename(), ".private-plugins");
    }
}

}  // namespace
}  // namespace lorvane::shell
