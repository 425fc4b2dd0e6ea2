#include "base/file_signature.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/fixtures.h"

namespace lorvane {
namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(FileSignature, IdentityAndState) {
    test::TempDir dir;
    const auto path = dir.path() / "cards.json";
    EXPECT_FALSE(file_signature(path).has_value());

    write(path, "[1]");
    const std::optional<FileSignature> first = file_signature(path);
    ASSERT_TRUE(first.has_value());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(first->inode, static_cast<std::uint64_t>(info.st_ino));
    EXPECT_EQ(first->device, static_cast<std::uint64_t>(info.st_dev));
    EXPECT_EQ(first->size, 3u);
    EXPECT_EQ(first->mtime_ns, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
    EXPECT_EQ(file_signature(path), first);

    // Another file renamed into its place is another signature, even with the
    // same size and modification time.
    const auto other = dir.path() / "other.json";
    write(other, "[2]");
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    std::filesystem::rename(other, path);
    const std::optional<FileSignature> replaced = file_signature(path);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->size, first->size);
    EXPECT_EQ(replaced->mtime_ns, first->mtime_ns);
    EXPECT_NE(replaced, first);

    EXPECT_TRUE(file_signature(dir.path()).has_value());  // folders can be examined
}

// The descriptor form describes the file that was opened: after another file
// is renamed over the path, the path and the descriptor part ways.
TEST(FileSignature, OpenDescriptor) {
    test::TempDir dir;
    const auto path = dir.path() / "Power.log";
    write(path, "first\n");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_signature(fd), file_signature(path));
    const auto opened = file_signature(fd);

    const auto other = dir.path() / "other.log";
    write(other, "second file\n");
    std::filesystem::rename(other, path);
    EXPECT_EQ(file_signature(fd), opened);
    EXPECT_NE(file_signature(path), opened);
    EXPECT_EQ(file_signature(path)->size, 12u);
    ::close(fd);
    EXPECT_FALSE(file_signature(fd).has_value());  // closed
    EXPECT_FALSE(file_signature(-1).has_value());
}

}  // namespace
}  // namespace lorvane
