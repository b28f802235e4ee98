#pragma once
// Save memory: the cartridge's battery-backed memory as an in-memory buffer that the game
// reaches through the PI save window (pi.h), and a saving thread that copies it to the save file
// after bursts of writes. The save file is "<application data folder>/saves/<name>.bin", or
// ".../saves/<subfolder>/<name>.bin", holding the buffer's bytes exactly, written through safe
// file writing (safe_file.h).

#include <chrono>
#include <condition_variable>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quarn {

// Buffer size of a save type: 0 none, 1 512, 2 2048, 3 32768, 4 and 5 131072, others 0.
std::size_t save_buffer_size(std::uint32_t save_type);

// The saving thread's wait for write requests. The process uses a semaphore; tests script the
// timing.
class WriteRequests {
public:
    virtual ~WriteRequests() = default;
    virtual void signal() = 0;
    // True when a request was taken within the timeout.
    virtual bool wait_for(std::chrono::microseconds timeout) = 0;
};
std::unique_ptr<WriteRequests> make_semaphore_write_requests();

class SaveMemory {
public:
    explicit SaveMemory(std::unique_ptr<WriteRequests> requests = make_semaphore_write_requests());
    ~SaveMemory(); // joins a thread still running
    SaveMemory(const SaveMemory&) = delete;
    SaveMemory& operator=(const SaveMemory&) = delete;

    // Sets the file and loads it into a buffer of `size` bytes (zeros past the file's end; all
    // zeros when neither the file nor its backup can be read).
    void open(const std::filesystem::path& path, std::size_t size);
    std::filesystem::path path() const;
    std::size_t size() const;

    // Transfers through the save window; false (nothing copied) when the range does not lie
    // inside the buffer. A write asks the saving thread for a file write.
    bool read_to_rdram(std::uint8_t* rdram, std::uint32_t address, std::size_t offset, std::size_t size) const;
    bool write_from_rdram(const std::uint8_t* rdram, std::uint32_t address, std::size_t offset, std::size_t size);

    // One cycle of the saving thread: takes write requests until none arrives for 10 ms (at most
    // 129), writes the file when there was one, then answers a pending file change. Returns
    // whether it wrote.
    bool run_cycle();
    // Writes the buffer to the file now; false after reporting the failure.
    bool write_file();

    // The saving thread runs cycles until `exit_requested` says so; started at most once.
    void start_thread(std::function<bool()> exit_requested);
    bool thread_running() const;
    void join_thread();

    // Switches to another file once the saving thread has finished any pending write, then loads
    // it into the buffer (which keeps its size).
    void change_file(const std::filesystem::path& path);

private:
    void load_locked();
    void answer_swap();
    bool write_file_locked();

    std::unique_ptr<WriteRequests> requests_;
    std::mutex write_mutex_;   // one file write at a time; taken before mutex_
    mutable std::mutex mutex_; // buffer and path
    std::vector<std::uint8_t> buffer_;
    std::filesystem::path path_;
    bool dirty_ = false; // written through the window since the last file write
    // The hand-over of a file change: the changer asks, the saving thread answers at the end of
    // its cycle, or at once when it is not running (so a change never waits for a thread that
    // has ended).
    std::mutex swap_mutex_;
    std::condition_variable swap_answered_;
    bool swap_requested_ = false;
    std::uint64_t swaps_answered_ = 0;
    bool thread_active_ = false;
    std::thread thread_;
};

// The process's save memory.
SaveMemory& save_memory();

// A save file name part a mod may choose: one plain path component, 1 to 64 of the characters
// A-Z a-z 0-9 '_' '-' '.' and space, and not "." or "..".
bool is_plain_file_name(std::string_view text);

// The save file of the started game ("saves/<game id>.bin"), its buffer sized by the game's save
// type, and the saving thread; once per run, before the game's entry point. Also tells the
// controller paks where their files live and whether the game uses them.
void init_saving(std::uint8_t* rdram);
// Switches to "saves/<subfolder>/<name>.bin" (no subfolder when empty). A part that is not a
// plain file name ends the program with "Fatal error in mod - ...".
void change_save_file(const std::string& subfolder, const std::string& name);
std::filesystem::path get_save_file_path();
// At shutdown, after the exit flag is set.
void join_saving_thread();

} // namespace quarn
