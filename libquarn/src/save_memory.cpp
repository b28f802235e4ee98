/*
 * Keeps the game's save data in a buffer and lets a saving thread write it to disk. Each transfer
 * into the buffer marks it dirty and signals; run_cycle gathers a burst of signals into one write
 * of the whole buffer. change_file first lets the saving thread finish, then writes what is left
 * and loads the other file. mutex_ guards buffer, path and dirty flag, write_mutex_ keeps disk
 * writes apart, and swap_mutex_ guards the handshake. write_mutex_ is taken before mutex_, and
 * swap_mutex_ is never held together with either.
 */
#include "quarn/save_memory.h"

#include "kalvane/controller_pak.h"
#include "kalvane/error_handling.h"
#include "kalvane/events.h"
#include "platform/threads.h"
#include "quarn/config_path.h"
#include "quarn/game.h"
#include "quarn/rdram.h"
#include "quarn/safe_file.h"

#include <cstdio>
#include <semaphore>

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr auto request_gap = std::chrono::milliseconds(10);
// Limits how long steady traffic can put off a write: 129 waits of at most 10 ms each come to
// about 1.3 seconds.
constexpr int max_requests_per_cycle = 129;
constexpr std::size_t max_file_name_length = 64;

// The semaphore counts, so signals that arrive while the thread is busy writing are still there
// for the next cycle.
class SemaphoreWriteRequests final : public WriteRequests {
public:
    void signal() override { semaphore_.release(); }
    bool wait_for(std::chrono::microseconds timeout) override { return semaphore_.try_acquire_for(timeout); }

private:
    std::counting_semaphore<0x7FFFFFFF> semaphore_{0};
};

// Comparing the offset first keeps the subtraction from going below zero, and no sum can overflow.
// In a buffer of 32768 bytes, offset 32760 allows 8 bytes but not 9.
bool in_buffer(std::size_t offset, std::size_t size, std::size_t buffer_size) {
    return offset <= buffer_size && size <= buffer_size - offset;
}

// Name "a" gives saves/a.bin, and with subfolder "b" it gives saves/b/a.bin.
fs::path save_file_path(const std::string& subfolder, const std::string& name) {
    fs::path path = get_config_path() / "saves";
    if (!subfolder.empty()) path /= subfolder;
    return path / (name + ".bin");
}

} // namespace

std::size_t save_buffer_size(std::uint32_t save_type) {
    switch (save_type) {
    case 1: return 512;
    case 2: return 2048;
    case 3: return 32768;
    case 4:
    case 5: return 0x20000;
    // An unknown type, or 0 for no started game, gives an empty buffer, which refuses every
    // transfer of at least one byte.
    default: return 0;
    }
}

std::uint32_t running_save_type() {
    const GameEntry* game = started_game();
    return game ? game->save_type : 0;
}

bool sram_permitted() {
    const std::uint32_t type = running_save_type();
    return type == 3 || type == 5;
}

std::unique_ptr<WriteRequests> make_semaphore_write_requests() { return std::make_unique<SemaphoreWriteRequests>(); }

SaveMemory::SaveMemory(std::unique_ptr<WriteRequests> requests) : requests_(std::move(requests)) {}

SaveMemory::~SaveMemory() {
    // Destroying a std::thread that is still joinable would terminate the program. The join lasts
    // until the thread's exit check returns true.
    if (thread_.joinable()) thread_.join();
}

// The size chosen here stays in force: change_file loads later files into a buffer of the same
// length.
void SaveMemory::open(const fs::path& path, std::size_t size) {
    std::lock_guard lock(mutex_);
    path_ = path;
    buffer_.assign(size, 0);
    load_locked();
}

fs::path SaveMemory::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::size_t SaveMemory::size() const {
    std::lock_guard lock(mutex_);
    return buffer_.size();
}

// The caller must hold mutex_. If neither the file nor its backup can be opened, the buffer stays
// all zero, as for a new save.
void SaveMemory::load_locked() {
    std::error_code error;
    if (!path_.parent_path().empty()) fs::create_directories(path_.parent_path(), error);
    if (error) {
        std::fprintf(stderr, "[WARN] Could not create the save folder %s: %s\n", path_.parent_path().string().c_str(),
                     error.message().c_str());
    }
    // Bytes past a short file are zero, never left over from the previous file.
    std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
    std::ifstream in = open_input_file_with_backup(path_, std::ios::binary);
    if (in.good() && !buffer_.empty()) {
        // A file longer than the buffer is read only up to the buffer's size.
        in.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(buffer_.size()));
    }
}

bool SaveMemory::read_to_rdram(std::uint8_t* rdram, std::uint32_t address, std::size_t offset, std::size_t size) const {
    // Held for the whole copy, so a file change cannot replace the bytes halfway through.
    std::lock_guard lock(mutex_);
    if (!in_buffer(offset, size, buffer_.size())) return false;
    copy_to_rdram(rdram, address, buffer_.data() + offset, size);
    return true;
}

bool SaveMemory::write_from_rdram(const std::uint8_t* rdram, std::uint32_t address, std::size_t offset,
                                  std::size_t size) {
    {
        std::lock_guard lock(mutex_);
        if (!in_buffer(offset, size, buffer_.size())) return false;
        copy_from_rdram(buffer_.data() + offset, rdram, address, size);
        dirty_ = true;
    }
    // Signalled after the lock is released, so the woken thread need not wait for it. A refused
    // transfer returns earlier and neither marks nor signals anything.
    requests_->signal();
    return true;
}

// For callers that do not hold write_mutex_. change_file already holds it and calls
// write_file_locked directly.
bool SaveMemory::write_file() {
    std::lock_guard write_lock(write_mutex_);
    return write_file_locked();
}

bool SaveMemory::write_file_locked() {
    // A copy taken under the lock: the disk write never sees a half-done transfer, and a file
    // change that lands meanwhile cannot pair the old bytes with the new path.
    std::vector<std::uint8_t> bytes;
    fs::path path;
    {
        std::lock_guard lock(mutex_);
        bytes = buffer_;
        path = path_;
        // Cleared in the same locked step as the copy: a transfer that comes in during the disk
        // write sets it again and is not forgotten.
        dirty_ = false;
    }
    std::ofstream out = open_output_temp_file(path, std::ios::binary);
    bool ok = out.good();
    if (ok) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The temporary file replaces the real one only if it was written completely; otherwise
        // the old file stays in place.
        ok = close_output_temp_file(out) && finalize_output_file_with_backup(path);
    }
    if (!ok) {
        {
            std::lock_guard lock(mutex_);
            dirty_ = true; // the next cycle or file change tries again
        }
        kalvane::report_error("Failed to write to the save file. Check your file permissions and whether the save "
                              "folder has been moved to Dropbox or similar, as this can cause issues.");
    }
    return ok;
}

// Waits until 10 ms pass without a request or the limit is reached, then writes once. Fifty quick
// transfers thus cost one file write. The swap is answered after the write, and also in an idle
// cycle, so that change_file is not left waiting.
bool SaveMemory::run_cycle() {
    int requests = 0;
    while (requests < max_requests_per_cycle && requests_->wait_for(request_gap)) ++requests;
    const bool wrote = requests > 0 && write_file();
    answer_swap();
    return wrote;
}

void SaveMemory::start_thread(std::function<bool()> exit_requested) {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(swap_mutex_);
        // Set before the thread exists, so that a change_file right after this call waits for it,
        // and so that the thread's own reset to false comes last.
        thread_active_ = true;
    }
    thread_ = platform::start_thread("Saving Thread", [this, exit_requested = std::move(exit_requested)] {
        // At least one cycle runs. An empty exit_requested ends the loop after that one.
        do {
            run_cycle();
        } while (!exit_requested || !exit_requested());
        // Wakes a change_file whose request came too late for another cycle to answer.
        std::lock_guard lock(swap_mutex_);
        thread_active_ = false;
        swap_answered_.notify_all();
    });
}

void SaveMemory::answer_swap() {
    std::lock_guard lock(swap_mutex_);
    if (!swap_requested_) return;
    swap_requested_ = false;
    ++swaps_answered_;
    swap_answered_.notify_all();
}

// Stays true after the loop has ended, until the thread is joined.
bool SaveMemory::thread_running() const { return thread_.joinable(); }

void SaveMemory::join_thread() {
    if (thread_.joinable()) thread_.join();
}

// Must not be called on the saving thread, which would then wait for its own answer.
void SaveMemory::change_file(const fs::path& path) {
    // Without a saving thread there is no write in flight to wait for.
    {
        std::unique_lock lock(swap_mutex_);
        const std::uint64_t answered = swaps_answered_;
        swap_requested_ = true;
        // Compares a count instead of a flag, so a spurious wakeup just waits again: having read
        // 4, it goes on once the saving thread has made it 5, or when that thread has ended.
        swap_answered_.wait(lock, [&] { return swaps_answered_ != answered || !thread_active_; });
        swap_requested_ = false;
    }
    // A transfer that came in after the saving thread's last write still belongs to the old file.
    // The write lock keeps the saving thread's next write from running alongside.
    std::lock_guard write_lock(write_mutex_);
    bool dirty = false;
    {
        std::lock_guard lock(mutex_);
        dirty = dirty_;
    }
    if (dirty) write_file_locked();
    // Path and content change under one lock, so a transfer meets either the old file or the new
    // one, never a mix.
    std::lock_guard lock(mutex_);
    path_ = path;
    load_locked();
}

SaveMemory& save_memory() {
    static SaveMemory memory;
    return memory;
}

// Path separators are not among the allowed characters, so an accepted text is always a single
// path component. A name such as "a..b" passes; only the exact names "." and ".." are refused.
bool is_plain_file_name(std::string_view text) {
    if (text.empty() || text.size() > max_file_name_length || text == "." || text == "..") return false;
    for (char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '-' || c == '.' || c == ' ';
        if (!allowed) return false;
    }
    return true;
}

// The file is opened before the thread starts, so the first cycle already finds its path and
// buffer.
void init_saving(std::uint8_t*) {
    const GameEntry* game = started_game();
    const std::string name = game ? game->game_id : std::string();
    save_memory().open(save_file_path({}, name), save_buffer_size(running_save_type()));
    kalvane::controller_paks().set_hooks(kalvane::PakHooks{
        [] {
            const GameEntry* g = started_game();
            return g != nullptr && g->uses_controller_pak;
        },
        [] { return get_save_file_path().parent_path(); },
    });
    save_memory().start_thread([] {
        const auto exit_requested = kalvane::runtime_hooks().exit_requested;
        // Without an exit hook this is false, and the thread keeps running.
        return exit_requested && exit_requested();
    });
}

// The subfolder may be empty, the name may not. Both are checked before a path is built from them,
// and a bad one ends in error_exit.
void change_save_file(const std::string& subfolder, const std::string& name) {
    if ((!subfolder.empty() && !is_plain_file_name(subfolder)) || !is_plain_file_name(name)) {
        kalvane::report_error("Fatal error in mod - the save file \"" + subfolder + "/" + name +
                              "\" is not made of plain file names (letters, digits, '_', '-', '.', spaces; at most 64 "
                              "characters; not \".\" or \"..\")");
        kalvane::error_exit("libquarn\\src\\save_memory", __LINE__, "quarn::change_save_file", 1);
    }
    save_memory().change_file(save_file_path(subfolder, name));
}

fs::path get_save_file_path() { return save_memory().path(); }

// Blocks until the exit hook reports true, so it belongs after the exit request.
void join_saving_thread() { save_memory().join_thread(); }

} // namespace quarn
