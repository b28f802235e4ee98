/*
 * Checks a save buffer that sits between emulated memory and a file on disk. Data enters through
 * bounded copies from rdram, which also ask for a file write; a cycle, run by hand or by the
 * saving thread, gathers close requests and writes the whole buffer. Changing the file first
 * writes what the old file is still owed, then loads the new one. The timing test replaces the
 * request queue with a simulated clock, while the thread test uses real time with deadlines. The
 * last tests cover which names a mod may use for its save file.
 */
#include "quarn/save_memory.h"

#include "harness/fatal.h"
#include "harness/rdram_fixture.h"
#include "harness/temp_folder.h"
#include "kalvane/error_handling.h"
#include "quarn/config_path.h"
#include "quarn/rdram.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Write requests on a scripted timeline: each arrives at its time; a wait takes the next one when
// it arrives within the timeout, else the timeout passes.
class TimelineRequests final : public quarn::WriteRequests {
public:
    void signal() override { arrivals.push_back(now); }
    bool wait_for(std::chrono::microseconds timeout) override {
        // An arrival that already lies in the past is delivered at once, and max keeps the clock
        // from running backwards: at 10 ms, an arrival from 9 ms leaves the time at 10 ms.
        if (!arrivals.empty() && arrivals.front() <= now + timeout) {
            now = std::max(now, arrivals.front());
            arrivals.pop_front();
            return true;
        }
        // A timeout moves the clock by its full length; this is what lets a loop over simulated
        // time end once no requests are left.
        now += timeout;
        return false;
    }
    std::chrono::microseconds now{0};
    std::deque<std::chrono::microseconds> arrivals;
};

TEST(SaveMemory, BufferSizesFollowTheSaveType) {
    // Types without a buffer give 0, and so do values beyond the table, up to the largest 32-bit
    // number; a size can thus be asked for before the type has been checked.
    const std::pair<std::uint32_t, std::size_t> sizes[] = {{0, 0},       {1, 512},     {2, 2048}, {3, 32768},
                                                           {4, 0x20000}, {5, 0x20000}, {6, 0},    {0xFFFFFFFFu, 0}};
    for (auto [type, size] : sizes) EXPECT_EQ(quarn::save_buffer_size(type), size) << type;
}

// Requests 5 or 9 ms apart merge, and requests 50 ms apart do not. The long burst spans 45 ms and
// still costs one write.
TEST(SaveMemory, BurstsOfWritesBecomeOneFileWrite) {
    struct Case {
        const char* what;
        std::vector<int> arrivals_ms;
        int file_writes;
    };
    const Case cases[] = {
        {"5 ms apart", {0, 5}, 1},
        {"50 ms apart", {0, 50}, 2},
        {"a long burst", {0, 9, 18, 27, 36, 45}, 1},
        {"none", {}, 0},
    };
    harness::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto owned = std::make_unique<TimelineRequests>();
        // Taken before ownership moves into SaveMemory, so that the test can go on scripting
        // arrivals and reading the clock.
        TimelineRequests& timeline = *owned;
        quarn::SaveMemory memory(std::move(owned));
        memory.open(folder / "burst.bin", 16);
        for (int ms : c.arrivals_ms) timeline.arrivals.push_back(std::chrono::milliseconds(ms));
        // Runs 200 ms of simulated time, well past the last arrival, so that a late or surplus
        // write would be counted too.
        int writes = 0;
        while (timeline.now < 200ms) writes += memory.run_cycle() ? 1 : 0;
        EXPECT_EQ(writes, c.file_writes);
    }
}

class SaveFile : public harness::RdramTest {
protected:
    std::string buffer_text(const quarn::SaveMemory& memory, std::size_t size) {
        // The filler makes a byte that the read fails to deliver show up as 0x7F; zeroed memory
        // would make it look like a correctly cleared byte.
        quarn::fill_rdram(rdram, 0x80100000u, 0x7F, size);
        EXPECT_TRUE(memory.read_to_rdram(rdram, 0x80100000u, 0, size));
        std::string text(size, '\0');
        quarn::copy_from_rdram(text.data(), rdram, 0x80100000u, size);
        return text;
    }
    harness::TempFolder folder;
};

TEST_F(SaveFile, LoadingFillsFromTheFileOrItsBackupAndZeroesTheRest) {
    harness::write_text(folder / "long.bin", std::string(8, 'L'));
    harness::write_text(folder / "short.bin", "abc");
    harness::write_text(folder / "only_backup.bin.bak", "bak");
    quarn::SaveMemory memory;
    memory.open(folder / "long.bin", 8);
    EXPECT_EQ(buffer_text(memory, 8), "LLLLLLLL");
    // After a change the old file's bytes do not linger past the new file's end.
    memory.change_file(folder / "short.bin");
    // The explicit length keeps the zeros, as a string built from the literal alone would end
    // after abc. The five zeros must replace the L bytes of the file loaded before.
    EXPECT_EQ(buffer_text(memory, 8), std::string("abc\0\0\0\0\0", 8));
    memory.change_file(folder / "only_backup.bin");
    EXPECT_EQ(buffer_text(memory, 8), std::string("bak\0\0\0\0\0", 8));
    // A missing file is not an error: the buffer becomes all zeros and the parent folder is
    // created, so that a later write has somewhere to go.
    memory.change_file(folder / "sub" / "missing.bin");
    EXPECT_EQ(buffer_text(memory, 8), std::string(8, '\0'));
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
    EXPECT_EQ(memory.size(), 8u);
}

// The buffer has 32 bytes: 22 + 10 ends exactly at its end and is accepted, 23 + 10 is one too
// far, and offset 33 is refused even for zero bytes. The length 0xFFFFFFFF at offset 1 would wrap
// to 0 in 32 bits, so a check of the plain sum would let it through.
TEST_F(SaveFile, WindowTransfersStayInsideTheBuffer) {
    quarn::SaveMemory memory;
    memory.open(folder / "w.bin", 32);
    quarn::write_string(rdram, 0x80200000u, "0123456789");
    EXPECT_TRUE(memory.write_from_rdram(rdram, 0x80200000u, 22, 10));
    EXPECT_FALSE(memory.write_from_rdram(rdram, 0x80200000u, 23, 10));
    EXPECT_FALSE(memory.write_from_rdram(rdram, 0x80200000u, 33, 0));
    EXPECT_FALSE(memory.read_to_rdram(rdram, 0x80200000u, 1, 0xFFFFFFFFu));
    EXPECT_EQ(buffer_text(memory, 32).substr(22), "0123456789");
}

TEST_F(SaveFile, TheFileHoldsTheBufferExactlyAndAFailedWriteIsReported) {
    quarn::SaveMemory memory;
    memory.open(folder / "save.bin", 4);
    quarn::write_string(rdram, 0x80200000u, "abc");
    memory.write_from_rdram(rdram, 0x80200000u, 0, 4);
    EXPECT_TRUE(memory.write_file());
    EXPECT_EQ(harness::read_text(folder / "save.bin"), std::string("abc\0", 4));

    std::vector<std::string> shown;
    // The callback captures nothing and finds the local vector through this static pointer, so it
    // has to be unset before the vector goes out of scope.
    static std::vector<std::string>* g_shown = nullptr;
    g_shown = &shown;
    kalvane::set_error_callback([](const std::string& text) { g_shown->push_back(text); });
    // A folder that is not empty can neither be opened for writing nor be taken away by a plain
    // remove, so the write fails whatever rights the test runs with.
    fs::create_directories(folder / "save.bin.temp" / "x"); // the temporary file cannot be made
    testing::internal::CaptureStderr();
    EXPECT_FALSE(memory.write_file());
    testing::internal::GetCapturedStderr();
    kalvane::set_error_callback(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Failed to write to the save file.", 0), 0u);
    EXPECT_EQ(harness::read_text(folder / "save.bin"), std::string("abc\0", 4)) << "the good file stays";
}

// Nothing here asks for a write of old.bin: the pending bytes reach it through the change alone.
// The new file is not created by the switch, since no data has been written for it yet.
TEST_F(SaveFile, ChangingTheFileFirstSavesWhatTheOldFileIsOwed) {
    quarn::SaveMemory memory;
    memory.open(folder / "old.bin", 4);
    quarn::write_string(rdram, 0x80200000u, "old");
    memory.write_from_rdram(rdram, 0x80200000u, 0, 4);
    memory.change_file(folder / "new.bin");
    EXPECT_EQ(harness::read_text(folder / "old.bin"), std::string("old\0", 4));
    EXPECT_EQ(memory.path(), folder / "new.bin");
    EXPECT_FALSE(fs::exists(folder / "new.bin"));
}

TEST_F(SaveFile, TheSavingThreadWritesAfterARequestAndStopsOnTheExitFlag) {
    std::atomic<bool> exit{false};
    static std::atomic<bool>* g_exit = nullptr;
    g_exit = &exit;
    quarn::SaveMemory memory;
    // However the test ends, the thread is told to stop and joined before the memory goes: a
    // failed assertion returns early, and the memory's destructor would wait on the thread for good.
    struct StopsTheThread {
        std::atomic<bool>& exit;
        quarn::SaveMemory& memory;
        ~StopsTheThread() {
            exit = true;
            memory.join_thread();
        }
    } stops{exit, memory};
    memory.open(folder / "t.bin", 4);
    memory.start_thread([] { return g_exit->load(); });
    ASSERT_TRUE(memory.thread_running());

    quarn::write_string(rdram, 0x80200000u, "t1");
    // Copies three bytes, the two letters and a zero. The file still gets all four, because the
    // whole buffer is written and not just the changed part.
    memory.write_from_rdram(rdram, 0x80200000u, 0, 3);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (harness::read_text(folder / "t.bin") != std::string("t1\0\0", 4)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the saving thread did not write";
        std::this_thread::yield();
    }
    // A change waits for the thread's cycle and then loads the new file.
    harness::write_text(folder / "u.bin", "u2u2");
    memory.change_file(folder / "u.bin");
    EXPECT_EQ(buffer_text(memory, 4), "u2u2");

    // After the exit flag a change still returns, whether the last cycle answers it or the thread
    // has ended.
    exit = true;
    // By now the thread may be in its last cycle or already gone, so the change must not depend on
    // an answer from it.
    auto change = std::async(std::launch::async, [&] { memory.change_file(folder / "v.bin"); });
    ASSERT_EQ(change.wait_for(10s), std::future_status::ready) << "a file change waited for an ended thread";
    memory.join_thread();
    EXPECT_FALSE(memory.thread_running());
    memory.change_file(folder / "w.bin"); // and without any thread
    EXPECT_EQ(memory.path(), folder / "w.bin");
}

// The length limit is tested on both sides: 64 characters pass and 65 do not. Dots are allowed
// within a name, but the two names that stand for folders are refused.
TEST(SaveFileName, OnlyPlainNamesAreAccepted) {
    const std::string longest(64, 'n');
    for (const std::string& good :
         {std::string("mymod"), std::string("slot 1"), std::string("a.b-c_d"), std::string("...x"), longest}) {
        EXPECT_TRUE(quarn::is_plain_file_name(good)) << good;
    }
    const std::string too_long(65, 'n');
    // The length given for the name with a zero inside matters: without it the string would be
    // nul, a perfectly acceptable name.
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("../x"),
                                   std::string("a/b"), std::string("/abs"), std::string("C:x"), std::string("a\\b"),
                                   std::string("new\nline"), std::string("nul\0x", 5), too_long}) {
        EXPECT_FALSE(quarn::is_plain_file_name(bad)) << bad;
    }
}

TEST(SaveFileName, AModsPathOutsideTheSaveFolderEndsTheProgram) {
    harness::TempFolder folder;
    quarn::set_config_path(folder.path());
    // The first pair names its type in full, which lets the compiler take the bare braces after it
    // as pairs of strings. Either half of a pair can be the bad one.
    for (auto [subfolder, name] : {std::pair<std::string, std::string>{"mod", "../../x"},
                                   {"..", "x"},
                                   {"mod", "/etc/x"},
                                   {"a/b", "x"},
                                   {"mod", ""}}) {
        SCOPED_TRACE(subfolder + " | " + name);
        testing::internal::CaptureStderr();
        harness::FatalError e = harness::expect_fatal([&] { quarn::change_save_file(subfolder, name); });
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.rfind("Fatal error in mod - ", 0), 0u) << printed;
        EXPECT_EQ(e.status, 1);
    }
    // The names must be refused before anything is created, so even the subfolder mod may not
    // exist.
    EXPECT_TRUE(fs::is_empty(folder.path()));
    // The config path outlives this test, so it is reset rather than left pointing at a temporary
    // folder.
    quarn::set_config_path({});
}

} // namespace
