/*
 * Checks the mapping of a file into memory and the refusal of paths that cannot be mapped. The
 * first test follows one object from open through its size and bytes to close, which must leave it
 * empty. The second runs a table of bad paths and looks at both the result and the text left on
 * stderr.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/mapped_file.h"

namespace {

std::filesystem::path tempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("platform-mapped-" + std::to_string(::getpid()) + "-" + name);
}

TEST(MappedFile, MapsTheWholeFileReadOnly) {
    const auto path = tempPath("whole");
    { std::ofstream(path, std::ios::binary) << "pack bytes"; }
    platform::MappedFile file;
    ASSERT_TRUE(file.open(path));
    // The size has to hold before the bytes are compared: memcmp reads 10 bytes whatever the
    // mapping's length.
    ASSERT_EQ(file.size(), 10u);
    EXPECT_EQ(std::memcmp(file.data(), "pack bytes", 10), 0);
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.size(), 0u);
    std::filesystem::remove(path);
}

TEST(MappedFile, RefusesMissingEmptyAndFolderPathsWithTheCallName) {
    const auto empty = tempPath("empty");
    { std::ofstream(empty, std::ios::binary); }
    struct Case {
        std::filesystem::path path;
        const char* message;
    };
    const Case cases[] = {
        {tempPath("missing"), "open for "},
        {empty, "mmap failed with error 22.\n"},
        {std::filesystem::temp_directory_path(), "mmap failed with error 22.\n"},
    };
    for (const Case& c : cases) {
        platform::MappedFile file;
        // Each case captures stderr anew, so a message from the case before cannot satisfy this
        // one.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(file.open(c.path)) << c.path;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(file.isOpen());
    }
    std::filesystem::remove(empty);
}

} // namespace
