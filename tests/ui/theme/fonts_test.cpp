// The font registry over a real Debian font file copied into a temporary folder.
#include <QFontDatabase>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "support/fixtures.h"
#include "ui/theme/fonts.h"

namespace lorvane::ui {
namespace {

const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sets WINDIR for one scope (unset for nullopt), then restores it.
class Windir {
public:
    // The old value is copied into a string before the change, because the pointer from getenv may
    // no longer be valid after setenv. An empty optional in saved_ means the variable was not set,
    // which differs from set but empty.
    explicit Windir(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("WINDIR")) saved_ = old;
        if (value) {
            ::setenv("WINDIR", value->c_str(), 1);
        } else {
            ::unsetenv("WINDIR");
        }
    }
    ~Windir() {
        if (saved_) {
            ::setenv("WINDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("WINDIR");
        }
    }
    Windir(const Windir&) = delete;
    Windir& operator=(const Windir&) = delete;

private:
    std::optional<std::string> saved_;
};

class FontRegistry : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests can copy the font
    // without checking for it.
    void SetUp() override {
        if (!std::filesystem::exists(DEJAVU)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    test::TempDir folder;
};

// Counts are compared with a value taken at the start, not with fixed numbers, because fonts
// registered earlier in the process may be included. Two calls for the same file must give one
// handle and raise the count by one.
TEST_F(FontRegistry, RegistersAnUnchangedFileOnceAndRetriesAFileQtCouldNotLoad) {
    const auto copy = folder.path() / "copy.ttf";
    std::filesystem::copy_file(DEJAVU, copy);
    const std::size_t before = registered_font_count();
    const auto first = register_font(copy);
    const auto second = register_font(copy);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->handle, second->handle);
    EXPECT_TRUE(first->families.contains(QStringLiteral("DejaVu Sans")));
    EXPECT_EQ(registered_font_count(), before + 1);

    const auto garbage = folder.path() / "garbage.ttf";
    // The stream is a temporary, so the text is written and the file closed before register_font
    // reads it.
    std::ofstream(garbage) << "this is no font file at all";
    EXPECT_FALSE(register_font(garbage));
    EXPECT_EQ(registered_font_count(), before + 1);
    // Same path, new content: the earlier failure must not stick to the path. Without
    // overwrite_existing the copy would throw, as the file exists.
    std::filesystem::copy_file(DEJAVU, garbage, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(register_font(garbage));
    EXPECT_FALSE(register_font(folder.path() / "missing.ttf"));
}

TEST_F(FontRegistry, EnsuresMissingFamiliesFromTheSystemFontFolderOnly) {
    std::filesystem::create_directories(folder.path() / "Fonts");
    std::filesystem::copy_file(DEJAVU, folder.path() / "Fonts" / "segoeui.ttf");
    std::filesystem::copy_file(DEJAVU, folder.path() / "Fonts" / "dejavu.ttf");
    const Windir windir(folder.path().string());
    // The next step relies on this family being known to Qt already.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));

    // An installed family reads none of its files.
    std::size_t before = registered_font_count();
    ensure_system_fonts({{QStringLiteral("DejaVu Sans"), {QStringLiteral("dejavu.ttf")}}});
    EXPECT_EQ(registered_font_count(), before);

    // The file named segoeui.ttf holds DejaVu Sans, and segoeuib.ttf does not exist in the folder.
    // So two listed files raise the count by one.
    ensure_system_fonts({{QStringLiteral("Segoe UI"), {QStringLiteral("segoeui.ttf"), QStringLiteral("segoeuib.ttf")}}});
    EXPECT_EQ(registered_font_count(), before + 1);
    const auto registered = register_font(folder.path() / "Fonts" / "segoeui.ttf");
    ASSERT_TRUE(registered);
    EXPECT_TRUE(registered->families.contains(QStringLiteral("DejaVu Sans")));
}

TEST_F(FontRegistry, WithoutWindirLooksInAFolderLinuxLacks) {
    const Windir windir(std::nullopt);
    const std::size_t before = registered_font_count();
    EXPECT_NO_THROW(ensure_system_fonts(application_font_specs()));
    EXPECT_EQ(registered_font_count(), before);
    // Pins the size of the application's font table; a family added there, or a file added to the
    // first one, must be followed here.
    EXPECT_EQ(application_font_specs().size(), 7U);
    EXPECT_EQ(application_font_specs().front().files.size(), 3U);
}

// An exception must not leave the thread function, as that would end the process, so the worker
// stores the message. It is read only after join, which makes the access to the plain string
// sound. If nothing is thrown, the text stays empty and the comparison fails.
TEST_F(FontRegistry, RefusesAnotherThread) {
    std::string error;
    std::thread worker([&] {
        try {
            (void)register_font(DEJAVU);
        } catch (const StateError& e) {
            error = e.what();
        }
    });
    worker.join();
    EXPECT_EQ(error, "Fonts must be registered on the Qt application thread");
}

}  // namespace
}  // namespace lorvane::ui
