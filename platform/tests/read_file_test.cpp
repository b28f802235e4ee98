#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/read_file.h"

namespace {

namespace fs = std::filesystem;

fs::path temp_path(const std::string& name) {
    return fs::temp_directory_path() / ("platform-read-" + std::to_string(::getpid()) + "-" + name);
}

// Larger than one read, with every byte value (NUL too): all of it comes back, in order.
TEST(ReadFile, ReadsAWholeFileByteForByte) {
    const fs::path path = temp_path("whole");
    std::string written;
    for (int i = 0; i < 200'000; ++i) written.push_back(static_cast<char>((i * 7) & 0xFF));
    { std::ofstream(path, std::ios::binary) << written; }
    const std::optional<std::string> text = platform::read_text_file(path);
    const std::optional<std::vector<std::uint8_t>> bytes = platform::read_binary_file(path);
    fs::remove(path);
    ASSERT_TRUE(text && bytes);
    EXPECT_EQ(*text, written);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), written);
}

TEST(ReadFile, AnEmptyFileIsReadAsNothingInIt) {
    const fs::path path = temp_path("empty");
    { std::ofstream out(path); }
    const std::optional<std::string> text = platform::read_text_file(path);
    fs::remove(path);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->empty());
}

// /proc's files say a size of 0: they are read until their end.
TEST(ReadFile, AProcFileIsReadToItsEnd) {
    const std::optional<std::string> stat = platform::read_text_file("/proc/self/stat");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->rfind(std::to_string(::getpid()) + " (", 0), 0u) << *stat;
    EXPECT_EQ(stat->back(), '\n');
}

// A folder opens but cannot be read; a missing file does not open: nothing either way, with the
// failed call's errno, and no exception (a stream's iterator throws on the folder).
TEST(ReadFile, AFolderOrAMissingFileGivesNothingAndWhy) {
    const fs::path folder = temp_path("folder");
    fs::create_directories(folder);
    int error = 0;
    EXPECT_FALSE(platform::read_text_file(folder, &error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(platform::read_binary_file(folder));
    // A reader that opened the file itself keeps its descriptor.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    error = 0;
    EXPECT_FALSE(platform::read_open_file(fd, &error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_EQ(::close(fd), 0) << "the descriptor was closed";
    fs::remove(folder);
    error = 0;
    EXPECT_FALSE(platform::read_text_file(folder, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(platform::read_binary_file(folder));
}

// The descriptors this process holds, counted in /proc/self/fd (the count's own among them).
std::size_t open_descriptors() {
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Every way a read ends, done many times (the program reads /proc at each exit under a box, once
// for each process): the reader holds no descriptor afterwards.
TEST(ReadFile, EveryReadLeavesNoDescriptorOpen) {
    const fs::path file = temp_path("descriptors"), empty = temp_path("descriptors-empty"),
                   folder = temp_path("descriptors-folder");
    { std::ofstream(file) << "text"; }
    { std::ofstream out(empty); }
    fs::create_directories(folder);
    const std::size_t before = open_descriptors();
    for (int i = 0; i < 200; ++i) {
        int error = 0;
        EXPECT_TRUE(platform::read_text_file(file));
        EXPECT_TRUE(platform::read_binary_file(empty));
        EXPECT_TRUE(platform::read_text_file("/proc/self/stat"));
        EXPECT_FALSE(platform::read_binary_file(folder, &error));
        EXPECT_FALSE(platform::read_text_file(temp_path("descriptors-missing"), &error));
    }
    const std::size_t after = open_descriptors();
    fs::remove(file);
    fs::remove(empty);
    fs::remove(folder);
    EXPECT_EQ(after, before);
}

} // namespace
