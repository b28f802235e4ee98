/*
 * Drives a JSON save and read routine that works on three siblings: the file itself, its .bak with
 * the previous content and its .temp with content still being written. A typical test lays
 * siblings out by hand, makes one library call, then compares the raw bytes of what is left on
 * disk. Failures that would harm the test process itself, such as dropped privileges, a file size
 * limit or SIGKILL, happen in forked children, and the parent judges the files afterwards.
 * Failures of the data sync are injected through a replaceable function that also records the
 * state of the disk at that moment. The rule behind the whole set is that a reader gets one whole
 * version, old or new, and that a failed save leaves file and backup as they were.
 */
#include "quarn/safe_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarn_test::read_text;
using quarn_test::TempFolder;
using quarn_test::write_text;

// Must differ from 0 and 1, which carry the body's result, and from the -1 that stands for death
// by a signal, so that a failed setup is not taken for a test result.
constexpr int child_skipped = 77;

// Runs `body` in a forked child and returns its exit status: 0 when it returned true, 1 when it
// returned false, child_skipped when it could not set itself up.
int run_in_child(const std::function<bool()>& body, bool as_unprivileged_user = false) {
    // The child works on a copy of the parent's memory: the body can use captured references, but
    // what it changes through them never reaches the parent. Apart from files on disk, the exit
    // status is all that comes back.
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups go before the user, because after setuid the process no longer has the right to
        // change them. A run that is not root skips this and keeps its own user, whom permission
        // bits already bind.
        if (as_unprivileged_user && geteuid() == 0) {
            // Root writes whatever the permission bits say; a real user is needed to meet them.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(child_skipped);
            }
        }
        // _exit ends the forked copy of the test program without running exit handlers or flushing
        // stdio buffers inherited from the parent, which would otherwise be printed twice.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that crashed yields -1, so a caller that expects exactly 1 does not mistake a crash
    // for a save that reported failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Uses EXPECT because a fatal ASSERT needs a function that returns void. After a failed read the
// test goes on with whatever value holds, and its next comparison adds the detail.
json read_json_file(const fs::path& path) {
    json value;
    EXPECT_TRUE(quarn::read_json_with_backups(path, value)) << path;
    return value;
}

// A JSON document of about `bytes` bytes when written.
json large_document(std::size_t bytes, const std::string& tag) {
    json doc = json::object();
    doc["tag"] = tag;
    json& items = doc["items"] = json::array();
    const std::string filler(1000, 'x');
    // With a four-space indent an element costs its 1000 characters plus 12: a newline, eight
    // spaces, two quotes and a comma. A request for 1 << 20 bytes therefore gives 1037 elements,
    // 1049444 bytes before the small frame around them.
    for (std::size_t written = 0; written < bytes; written += filler.size() + 12) {
        items.push_back(filler);
    }
    return doc;
}

class SafeFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Members are initialised in declaration order, so folder has to come before file, and file
    // before the two paths derived from it.
    fs::path file = folder / "settings.json";
    fs::path bak = quarn::backup_path_of(file);
    fs::path temp = quarn::temp_path_of(file);

    // Leaves exactly the given siblings on disk.
    void lay_out(const std::optional<std::string>& file_text, const std::optional<std::string>& bak_text,
                 const std::optional<std::string>& temp_text) {
        // Removing a missing file is not an error, so this works from any earlier state. An absent
        // optional leaves the sibling missing, whereas an empty string creates an empty file; the
        // reader tests need both.
        fs::remove(file);
        fs::remove(bak);
        fs::remove(temp);
        if (file_text) write_text(file, *file_text);
        if (bak_text) write_text(bak, *bak_text);
        if (temp_text) write_text(temp, *temp_text);
    }
};

// Appending, rather than replacing the extension, gives files that differ only in their extension
// separate backups.
TEST_F(SafeFileTest, SiblingsAppendTheSuffixToTheWholeName) {
    EXPECT_EQ(quarn::backup_path_of("/a/graphics.json"), fs::path("/a/graphics.json.bak"));
    EXPECT_EQ(quarn::temp_path_of("/a/graphics.json"), fs::path("/a/graphics.json.temp"));
}

// One generation is kept: after saving 1, 2 and 3 the file holds 3, the backup holds 2, and 1 is
// gone. The texts are compared byte for byte, which also fixes the indent and the lack of a final
// newline.
TEST_F(SafeFileTest, SavesRotateThePreviousContentIntoTheBackup) {
    ASSERT_TRUE(quarn::save_json_with_backups(file, json{{"n", 1}}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(bak)) << "the first save has no previous content";
    EXPECT_FALSE(fs::exists(temp));

    ASSERT_TRUE(quarn::save_json_with_backups(file, json{{"n", 2}}));
    EXPECT_EQ(read_text(file), "{\n    \"n\": 2\n}");
    EXPECT_EQ(read_text(bak), "{\n    \"n\": 1\n}");

    ASSERT_TRUE(quarn::save_json_with_backups(file, json{{"n", 3}}));
    EXPECT_EQ(read_text(file), "{\n    \"n\": 3\n}");
    EXPECT_EQ(read_text(bak), "{\n    \"n\": 2\n}");
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(SafeFileTest, WritesSortedKeysWithFourSpaceIndentAndPlainUtf8) {
    json value = json::object();
    value["zeta"] = json::array({1, 2});
    value["alpha"] = json{{"inner", "\xC3\xA9t\xC3\xA9"}};
    value["mid"] = true;
    ASSERT_TRUE(quarn::save_json_with_backups(file, value));
    EXPECT_EQ(read_text(file), "{\n"
                               "    \"alpha\": {\n"
                               "        \"inner\": \"\xC3\xA9t\xC3\xA9\"\n"
                               "    },\n"
                               "    \"mid\": true,\n"
                               "    \"zeta\": [\n"
                               "        1,\n"
                               "        2\n"
                               "    ]\n"
                               "}");
}

// Describes one layout and its outcome; the three texts stand in the order lay_out takes them, and
// an absent one means that the sibling does not exist.
struct ReadCase {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> bak;
    std::optional<std::string> temp;
    std::optional<json> expected; // nothing: the read fails
};

TEST_F(SafeFileTest, ReaderFallsBackToTheBackupAndNeverReadsTemp) {
    const ReadCase cases[] = {
        {"valid file", "{\"a\": 1}", "{\"a\": 2}", std::nullopt, json{{"a", 1}}},
        {"text after the first value is not examined", "{} trailing text", std::nullopt, std::nullopt, json::object()},
        {"empty file takes the backup", "", "{\"a\": 2}", std::nullopt, json{{"a", 2}}},
        {"syntax error takes the backup", "{\"a\": ", "{\"a\": 2}", std::nullopt, json{{"a", 2}}},
        {"comments are not JSON", "{/* c */ \"a\": 1}", "{\"a\": 2}", std::nullopt, json{{"a", 2}}},
        {"missing file takes the backup", std::nullopt, "{\"a\": 2}", std::nullopt, json{{"a", 2}}},
        {"temp is never read", std::nullopt, std::nullopt, "{\"a\": 3}", std::nullopt},
        {"both broken", "{", "[", "{\"a\": 3}", std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out(c.file, c.bak, c.temp);
        json out;
        const bool read = quarn::read_json_with_backups(file, out);
        // Fatal, because the comparison below dereferences expected, which has a value only if
        // this check held.
        ASSERT_EQ(read, c.expected.has_value());
        if (read) {
            EXPECT_EQ(out, *c.expected);
        }
    }
}

// The main file is missing throughout. While .bak exists its bytes come through the returned
// stream; once it is gone too, the caller learns of the failure from a stream that is not good.
TEST_F(SafeFileTest, BinaryReaderTakesTheBackupOnlyWhenTheFileCannotBeOpened) {
    write_text(bak, "old");
    {
        std::ifstream in = quarn::open_input_file_with_backup(file, std::ios::binary);
        ASSERT_TRUE(in.good());
        std::string s;
        in >> s;
        EXPECT_EQ(s, "old");
    }
    fs::remove(bak);
    EXPECT_FALSE(quarn::open_input_file_with_backup(file, std::ios::binary).good());
}

// Every state that an interruption can leave, built by hand with old content O, older backup B
// and new content N: what the reader gets, and that the next save then keeps a whole backup.
struct InterruptionCase {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> bak;
    std::optional<std::string> temp;
    // In every row below this equals the backup expected after the next save: whatever the reader
    // could still recover is what that save must preserve, even if it came from .bak.
    std::string expected_read;
    std::string expected_backup_after_next_save;
};

// Takes each layout through a read and then a save of M. For the torn main file, the read gives O
// from .bak, and the save must end with M in the file and O still in .bak. A leftover .temp,
// partial or whole, must neither influence the read nor survive the save.
TEST_F(SafeFileTest, EveryInterruptionStateReadsBackWholeAndSurvivesTheNextSave) {
    const std::string B = "{\n    \"v\": \"B\"\n}";
    const std::string O = "{\n    \"v\": \"O\"\n}";
    const std::string N = "{\n    \"v\": \"N\"\n}";
    // Seven characters reach just past the first quote: the brace, the newline, four spaces and
    // the quote. That cannot parse, so the reader has to notice the damage.
    const std::string partial_N = N.substr(0, 7);
    const InterruptionCase cases[] = {
        {"while writing temp", O, B, partial_N, O, O},
        {"after the backup copy", O, O, N, O, O},
        // A copy in place torn by a crash (as an earlier writer could leave it): the reader takes
        // the backup, and the next save must not copy the torn file over it.
        {"main file torn", partial_N, O, N, O, O},
        {"after install, before temp removal", N, O, N, N, N},
        {"completed", N, O, std::nullopt, N, N},
    };
    // Spelled exactly as the save formats it, so that the file can be compared as text.
    const std::string M = "{\n    \"v\": \"M\"\n}";
    for (const InterruptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out(c.file, c.bak, c.temp);

        json out;
        ASSERT_TRUE(quarn::read_json_with_backups(file, out));
        EXPECT_EQ(out, json::parse(c.expected_read));

        ASSERT_TRUE(quarn::save_json_with_backups(file, json{{"v", "M"}}));
        EXPECT_EQ(read_text(file), M);
        EXPECT_EQ(read_text(bak), c.expected_backup_after_next_save);
        EXPECT_FALSE(fs::exists(temp));
    }
}

// The save runs with the test's own rights, and the refusal is expected even for root. A rename
// could also replace a read-only file in a writable folder, so the refusal cannot be left to such
// a call: the files' own permission bits have to count.
TEST_F(SafeFileTest, ReadOnlyBackupOrFileRefusesTheSaveAndChangesNothing) {
    for (const bool backup_read_only : {true, false}) {
        SCOPED_TRACE(backup_read_only ? "read-only .bak" : "read-only file");
        fs::remove(temp);
        // The first pass leaves .bak read-only. The write bit is put back so that write_text can
        // fill both files again for the second pass.
        for (const fs::path& p : {file, bak}) {
            if (fs::exists(p)) fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
        }
        // The compact spelling differs from the indented form a save produces, so the byte
        // comparisons below would reveal even a rewrite of the same value.
        write_text(file, "{\"v\": \"O\"}");
        write_text(bak, "{\"v\": \"B\"}");
        fs::permissions(backup_read_only ? bak : file,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

        EXPECT_FALSE(quarn::save_json_with_backups(file, json{{"v", "N"}}));
        EXPECT_EQ(read_text(file), "{\"v\": \"O\"}");
        EXPECT_EQ(read_text(bak), "{\"v\": \"B\"}");
        EXPECT_EQ(read_text(temp), "{\n    \"v\": \"N\"\n}") << "the new content waits in .temp";
    }
}

TEST_F(SafeFileTest, FolderWithoutWriteRightsRefusesTheSave) {
    struct Case {
        const char* name;
        bool writable_temp_and_backup; // the new content can be written, but not installed
    };
    for (const Case c : {Case{"nothing can be created", false}, Case{"only .temp and .bak are writable", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder local;
        const fs::path f = local / "sound.json";
        write_text(f, "{\"v\": \"O\"}");
        if (c.writable_temp_and_backup) {
            write_text(quarn::temp_path_of(f), "");
            write_text(quarn::backup_path_of(f), "{\"v\": \"B\"}");
            for (const fs::path& p : {quarn::temp_path_of(f), quarn::backup_path_of(f)}) {
                // Leaves read and write for everybody, because the child may run as a user who
                // owns none of these files.
                fs::permissions(p, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                       ~fs::perms::others_exec);
            }
        }
        // Set after the files exist, since creating them needs write rights on the folder. Without
        // those rights, existing files can still be opened and written, but no name can be added,
        // removed or renamed.
        fs::permissions(local.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

        const int status = run_in_child(
            [&] {
                return quarn::save_json_with_backups(f, json{{"v", "N"}});
            },
            /*unprivileged*/ true);
        if (status == child_skipped) {
            GTEST_SKIP() << "cannot switch to an unprivileged user to meet the folder's permissions";
        }
        EXPECT_EQ(status, 1) << "the save must report failure";
        EXPECT_EQ(read_text(f), "{\"v\": \"O\"}");
        if (c.writable_temp_and_backup) {
            // The backup was open to writing, so permissions did not protect it: a save that
            // cannot install the new content must not leave O rotated over B.
            EXPECT_EQ(read_text(quarn::backup_path_of(f)), "{\"v\": \"B\"}");
        } else {
            EXPECT_FALSE(fs::exists(quarn::temp_path_of(f)));
            EXPECT_FALSE(fs::exists(quarn::backup_path_of(f)));
        }
    }
}

TEST_F(SafeFileTest, FullDiskDuringTheWriteInstallsNothing) {
    write_text(file, "{\"v\": \"O\"}");
    write_text(bak, "{\"v\": \"B\"}");
    // Every write to /dev/full fails with "no space left on device".
    fs::create_symlink("/dev/full", temp);
    {
        // Opening goes through the link and succeeds, so good() says nothing about space. The
        // error shows once buffered bytes are flushed, and closing has to report it.
        std::ofstream stream = quarn::open_output_temp_file(file);
        ASSERT_TRUE(stream.good());
        stream << large_document(1 << 20, "N").dump(4);
        EXPECT_FALSE(quarn::close_output_temp_file(stream)) << "the lost bytes must be noticed";
    }
    EXPECT_FALSE(quarn::save_json_with_backups(file, large_document(1 << 20, "N")));
    EXPECT_EQ(read_text(file), "{\"v\": \"O\"}");
    EXPECT_EQ(read_text(bak), "{\"v\": \"B\"}");
}

TEST_F(SafeFileTest, WriteThatStopsPartWayInstallsNothing) {
    write_text(file, "{\"v\": \"O\"}");
    write_text(bak, "{\"v\": \"B\"}");
    // Runs in a child because a lowered hard limit cannot be raised again without privileges and
    // would bind the tests that follow.
    const int status = run_in_child([&] {
        // The file size limit makes the write stop after the first 64 KiB, as a full disk would.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is 65536 bytes against a document of about 1 MiB. With SIGXFSZ ignored, a
        // write past the limit returns an error; by default the signal would kill the child before
        // the save could report anything.
        const rlimit limit{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(child_skipped);
        }
        return quarn::save_json_with_backups(file, large_document(1 << 20, "N"));
    });
    ASSERT_NE(status, child_skipped);
    EXPECT_EQ(status, 1) << "the save must report failure";
    EXPECT_EQ(read_text(file), "{\"v\": \"O\"}");
    EXPECT_EQ(read_text(bak), "{\"v\": \"B\"}");
    // The exact size of the leftover shows that the save failed in the middle of the data and not
    // already when opening .temp.
    const auto partial = read_text(temp);
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->size(), 64u * 1024u) << "the write really stopped part-way";
}

// The bytes FF and FE never occur in UTF-8, and nlohmann's dump throws on them by default. The
// save has to turn that into a false return and leave no .temp behind.
TEST_F(SafeFileTest, UnwritableValueFailsWithoutTouchingAnything) {
    write_text(file, "{\"v\": \"O\"}");
    EXPECT_FALSE(quarn::save_json_with_backups(file, json{{"v", "\xFF\xFE not UTF-8"}}));
    EXPECT_EQ(read_text(file), "{\"v\": \"O\"}");
    EXPECT_FALSE(fs::exists(bak));
    EXPECT_FALSE(fs::exists(temp));
}

// Content prepared under another name gets its own mode, so without a deliberate step a file
// private to its owner could become readable to others after a save.
TEST_F(SafeFileTest, ReplacedFileKeepsItsPermissions) {
    write_text(file, "{}");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(quarn::save_json_with_backups(file, json{{"v", 1}}));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Finalizing must find .temp before it rotates anything; the missing .bak shows that no copy was
// made first.
TEST_F(SafeFileTest, FinalizeWithoutTempFails) {
    write_text(file, "{}");
    EXPECT_FALSE(quarn::finalize_output_file_with_backup(file));
    EXPECT_EQ(read_text(file), "{}");
    EXPECT_FALSE(fs::exists(bak));
}

// A data sync in place of fsync that records, at each call, the bytes of the file it syncs and
// what the real file holds at that moment, and then fails with `errno_to_set` (0: succeeds).
struct RecordedSync {
    std::string synced;
    std::optional<std::string> file_then;
};
struct SyncRecorder {
    fs::path file;
    int errno_to_set = 0;
    std::vector<RecordedSync> calls;
};
// The sync hook receives nothing but a descriptor, so it reaches its recorder through this global.
// It is set only while a SafeFileSync fixture is alive.
SyncRecorder* sync_recorder = nullptr;

int recording_sync(int fd) {
    RecordedSync call;
    // pread takes its own offset and leaves the descriptor's position alone, so looking does not
    // disturb the writer. A file of 10000 bytes arrives as 4096, 4096 and 1808, and the next call
    // returns 0 and ends the loop.
    char buffer[4096];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
        call.synced.append(buffer, std::size_t(n));
    call.file_then = read_text(sync_recorder->file);
    // Recorded before the outcome is chosen, so that failing calls are counted too.
    sync_recorder->calls.push_back(std::move(call));
    if (sync_recorder->errno_to_set == 0) return 0;
    // Set last, because the file reads and allocations above may change errno themselves.
    errno = sync_recorder->errno_to_set;
    return -1;
}

class SafeFileSync : public SafeFileTest {
protected:
    // The recorder is ready before the hook is installed, and the destructor undoes the two in
    // reverse order, so the hook never meets a null recorder.
    SafeFileSync() {
        recorder.file = file;
        sync_recorder = &recorder;
        previous = quarn::replace_data_sync(recording_sync);
    }
    ~SafeFileSync() override {
        quarn::replace_data_sync(previous);
        sync_recorder = nullptr;
    }
    SyncRecorder recorder;
    quarn::DataSyncCall previous = nullptr;
};

// Were the name switched first, a power loss could leave it pointing at data that never reached
// the disk. The order is proved by what the real file held during the sync: still O, while the
// synced descriptor already gave all of N.
TEST_F(SafeFileSync, TheNewContentReachesTheDiskBeforeItTakesTheFilesName) {
    write_text(file, "{\"v\": \"O\"}");
    ASSERT_TRUE(quarn::save_json_with_backups(file, json{{"v", "N"}}));
    ASSERT_EQ(recorder.calls.size(), 1u) << "one data sync, of the new content";
    EXPECT_EQ(recorder.calls[0].synced, "{\n    \"v\": \"N\"\n}");
    EXPECT_EQ(recorder.calls[0].file_then, "{\"v\": \"O\"}") << "synced while the old file still stood";
    EXPECT_EQ(read_text(file), "{\n    \"v\": \"N\"\n}");
}

// A sync that says the data did not get there fails the save, which leaves the old file and its
// backup as they were; a file system that cannot sync at all (EINVAL) does not stop a save.
TEST_F(SafeFileSync, ASyncThatSaysTheDataDidNotArriveFailsTheSaveAndKeepsTheOldFile) {
    struct Case {
        int error;
        bool saved;
    };
    const Case cases[] = {{EIO, false}, {ENOSPC, false}, {EDQUOT, false}, {EINVAL, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        lay_out("{\"v\": \"O\"}", "{\"v\": \"B\"}", std::nullopt);
        recorder.errno_to_set = c.error;
        recorder.calls.clear();
        std::string why;
        EXPECT_EQ(quarn::save_json_with_backups(file, json{{"v", "N"}}, &why), c.saved);
        // Exactly one call, on failure as well: a failed sync is not tried again, since a later
        // success would not prove that the lost data had arrived.
        EXPECT_EQ(recorder.calls.size(), 1u);
        if (c.saved) {
            EXPECT_EQ(read_json_file(file), (json{{"v", "N"}}));
            // The compact text shows that the backup is a byte copy of the old file, not the old
            // value written out anew.
            EXPECT_EQ(read_text(bak), "{\"v\": \"O\"}");
            continue;
        }
        EXPECT_EQ(why, "the new content did not reach the disk");
        EXPECT_EQ(read_text(file), "{\"v\": \"O\"}");
        EXPECT_EQ(read_text(bak), "{\"v\": \"B\"}");
        EXPECT_EQ(read_json_file(file), (json{{"v", "O"}}));
    }
}

// Waits, boundedly, until `condition` holds.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    // The steady clock keeps the limit right when the system time is changed. The loop yields
    // instead of sleeping, so a caller can act almost as soon as the condition holds.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST_F(SafeFileTest, ProcessKilledDuringALargeWriteLeavesTheOldFile) {
    const std::string O = "{\n    \"tag\": \"O\"\n}";
    const json N = large_document(32 << 20, "N");
    const std::size_t full_size = N.dump(4).size();
    bool killed_mid_write = false;
    // The child may finish .temp before the signal lands, so several tries are allowed. An attempt
    // counts only if the child died by a signal and a .temp shorter than the full document
    // remains.
    for (int attempt = 0; attempt < 5 && !killed_mid_write; ++attempt) {
        write_text(file, O);
        fs::remove(bak);
        fs::remove(temp);

        const pid_t pid = fork();
        if (pid == 0) {
            quarn::save_json_with_backups(file, N);
            _exit(0);
        }
        std::error_code error;
        // On failure file_size returns the largest possible number, so the size test alone would
        // pass for a file that does not exist yet; the error code has to be checked after it.
        const bool started =
            wait_until([&] { return fs::file_size(temp, error) > 0 && !error; }, std::chrono::seconds(20));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // Checked after the child has been killed and reaped, so that an early return leaves no
        // process behind.
        ASSERT_TRUE(started) << "the child never began writing";

        const auto temp_size = fs::file_size(temp, error);
        killed_mid_write = WIFSIGNALED(status) && !error && temp_size < full_size;

        // Whatever moment the kill hit, the file is one whole version.
        const auto on_disk = read_text(file);
        ASSERT_TRUE(on_disk.has_value());
        if (*on_disk != O) {
            EXPECT_EQ(json::parse(*on_disk), N);
        }
        if (killed_mid_write) {
            // With .temp still incomplete the install cannot have happened, so here the new
            // version is not acceptable either.
            EXPECT_EQ(on_disk, O);
            EXPECT_EQ(read_json_file(file), json::parse(O));
        }
    }
    EXPECT_TRUE(killed_mid_write) << "no attempt was interrupted during the write of .temp";
}

// The rounds share one folder, so a later round also starts from whatever the previous kill left,
// a stale .temp included. A and B alternate so that successive saves change the content.
TEST_F(SafeFileTest, ProcessKilledAtAnyPointOfRepeatedSavesLeavesAWholeFile) {
    const json A = large_document(256 << 10, "A");
    const json B = large_document(256 << 10, "B");
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipe_fds[0]);
            for (unsigned i = 0;; ++i) {
                quarn::save_json_with_backups(file, (i % 2) ? B : A);
                const char done = 1;
                if (write(pipe_fds[1], &done, 1) != 1) {
                    _exit(1);
                }
            }
        }
        // With the parent's copy of the write end closed, the death of the child ends the pipe:
        // read then returns 0 and the assertion fails instead of waiting forever.
        close(pipe_fds[1]);
        // Let a different number of saves complete each round, then kill in the middle of the next.
        for (int completed = 0; completed < 1 + round % 4; ++completed) {
            char done;
            ASSERT_EQ(read(pipe_fds[0], &done, 1), 1);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(pipe_fds[0]);

        // Parses the file directly, because the reader with fallback would hide a torn file behind
        // its backup.
        json main;
        std::ifstream in(file);
        ASSERT_TRUE(quarn::read_json_from_stream(in, main)) << "the file itself must never be torn";
        EXPECT_TRUE(main == A || main == B);
        // There may be none yet: round 0 waits for a single save, and the first save has nothing
        // to rotate.
        if (fs::exists(bak)) {
            json backup;
            std::ifstream bin(bak);
            EXPECT_TRUE(quarn::read_json_from_stream(bin, backup) && (backup == A || backup == B));
        }
    }
}

} // namespace
