// The paks of the four ports: their files on disk and the pak routines of translated code.

#include "kalvane/controller_pak.h"

#include "kalvane/error_handling.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace kalvane {

namespace fs = std::filesystem;

namespace {

// Bounds resolve_links: two links that name each other end after 40 steps instead of looping
// forever.
constexpr int max_link_depth = 40;

void pak_line(const std::string& text) {
    std::fprintf(stderr, "[pak] %s\n", text.c_str());
    std::fflush(stderr);
}

// Follows the path's symbolic links to the file they name, so a write replaces the target and
// the link stays.
fs::path resolve_links(fs::path path) {
    for (int depth = 0; depth < max_link_depth; ++depth) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) break;
        fs::path target = fs::read_symlink(path, error);
        if (error) break;
        // A relative target counts from the folder of the link, not from the working directory:
        // /saves/a.mpk pointing to ../b.mpk becomes /saves/../b.mpk.
        path = target.is_relative() ? path.parent_path() / target : target;
    }
    return path;
}

// A name beside `target` that no file has yet, for the copy of an unusable pak file.
fs::path free_copy_path(const fs::path& target) {
    // Tries ".damaged", then ".damaged-2" up to ".damaged-999". symlink_status doesn't follow
    // links, so a dangling link also counts as a taken name. An empty path means that no name was
    // free, and write_slot then leaves the target alone.
    for (int n = 1; n < 1000; ++n) {
        fs::path candidate = target;
        candidate += n == 1 ? ".damaged" : ".damaged-" + std::to_string(n);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    }
    return {};
}

// Writes the whole buffer and pushes it to the device; false on any failure.
bool write_durably(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from `done`. An interrupted
        // call is repeated; a result of 0 counts as failure, which keeps the loop from spinning
        // without progress.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Only errors that mean lost data or a full disk or quota count. Others, such as EINVAL from a
    // file system that has no fsync, leave the write a success.
    if (ok && ::fsync(fd) != 0 && (errno == EIO || errno == ENOSPC || errno == EDQUOT)) ok = false;
    // close can still report a delayed write error, so its result counts too. It runs on the
    // failure path as well, so the descriptor doesn't leak.
    if (::close(fd) != 0) ok = false;
    return ok;
}

// A rename changes the folder, not the file, so the folder needs its own fsync for the new name to
// survive a power loss. This is best effort: the caller isn't told of a failure. A bare file name
// has an empty parent, which stands for the current folder.
void sync_folder(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The file's image, or why it cannot serve (nullopt with an empty reason: no file).
struct LoadedFile {
    std::optional<pak::Image> image;
    std::string problem;
};

// Checks the type and size before it reads, and the bank count after. A missing file gives an
// empty problem, which load_slot takes as a fresh start; a problem text makes it keep the old file
// as a copy.
LoadedFile read_pak_file(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error); // follows links
    if (!fs::exists(status)) return {};
    if (!fs::is_regular_file(status)) return {std::nullopt, "is not a regular file"};
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return {std::nullopt, "cannot be read (" + error.message() + ")"};
    // The page and table offsets are computed from whole banks, so a partial bank must not get
    // through: 65536 bytes pass as two banks, 40000 are refused.
    if (size % pak::bank_size != 0 || size < pak::bank_size || size > pak::max_banks * pak::bank_size) {
        return {std::nullopt, "holds " + std::to_string(size) + " bytes, not 1 to 62 whole banks of 32768 bytes"};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in || in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        return {std::nullopt, "cannot be read"};
    }
    pak::Image image = pak::Image::from_bytes(std::move(bytes));
    // The ID area carries its own bank count. If it disagrees with the file's size, the image is
    // refused here, before the rest of the code computes table positions from it.
    if (image.id_banks() != image.banks()) {
        return {std::nullopt, "says it has " + std::to_string(image.id_banks()) + " banks but holds " +
                                  std::to_string(image.banks()) + " (not a pak image of this program)"};
    }
    return {std::move(image), {}};
}

} // namespace

void ControllerPaks::set_hooks(PakHooks hooks) {
    std::lock_guard lock(mutex_);
    hooks_ = std::move(hooks);
}

// Port 0 alone can have a pak, and only while the hook says that the game uses one; an unset hook
// means no pak. with_slot calls this with the mutex held, which also guards hooks_.
bool ControllerPaks::port_has_pak(int channel) const {
    return channel == 0 && hooks_.game_uses_controller_pak && hooks_.game_uses_controller_pak();
}

// File names count ports from 1: channel 0 is controllerpak_1.mpk. Without a folder hook the path
// is relative to the working directory.
fs::path ControllerPaks::file_path(int channel) const {
    const fs::path folder = hooks_.folder ? hooks_.folder() : fs::path();
    return folder / ("controllerpak_" + std::to_string(channel + 1) + ".mpk");
}

// Drops the images from memory without writing them, as with_slot has already tried to write each
// change. The next access to a port reads its file again.
void ControllerPaks::reset() {
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) slot = Slot{};
    write_failing_ = false;
}

// The one way to an image for the entry points. The lock covers the load, the body and the write
// to disk, so two calls can't interleave on one image. A port without a pak returns no_pak and the
// body doesn't run, so the body's outputs stay unwritten. The body sets `changed` when the file
// must be rewritten; a failed write doesn't alter the result.
std::int32_t ControllerPaks::with_slot(int channel, const Body& body) {
    std::lock_guard lock(mutex_);
    if (channel < 0 || channel > 3 || !port_has_pak(channel)) return pfs_error::no_pak;
    pak::Image& image = load_slot(channel);
    bool changed = false;
    const std::int32_t result = body(image, changed);
    if (changed) write_slot(channel);
    return result;
}

// Reads the file at the first access and keeps the image in the slot until reset, so later changes
// to the file from outside aren't seen. The caller holds the mutex. The slot has an image on
// return, whatever state the file was in.
pak::Image& ControllerPaks::load_slot(int channel) {
    Slot& slot = slots_[channel];
    if (slot.image) return *slot.image;
    const fs::path path = file_path(channel);
    LoadedFile file = read_pak_file(path);
    if (file.image) {
        slot.image = std::move(file.image);
    } else {
        // A formatted image is not written until something changes it.
        slot.image = pak::Image::formatted(channel);
        // An empty problem means that there was no file, so there is nothing to keep. Otherwise
        // the flag makes the first write_slot copy the old file before it is replaced.
        if (!file.problem.empty()) {
            slot.keep_damaged_file = true;
            pak_line(path.string() + " " + file.problem + "; port " + std::to_string(channel + 1) +
                     " starts with an empty pak, and the file is kept as a copy before it is replaced");
        }
    }
    return *slot.image;
}

// Replaces the port's file in steps that leave the old one whole until the new one is complete:
// keep a copy if the old file was unusable, write a temporary file, then rename it. Needs the
// mutex and a loaded image, so load_slot comes first. A non-empty `message` marks failure and
// skips the steps that remain.
void ControllerPaks::write_slot(int channel) {
    Slot& slot = slots_[channel];
    // Links are resolved first because rename replaces a link itself, not the file it points to.
    const fs::path target = resolve_links(file_path(channel));
    std::error_code error;
    fs::create_directories(target.parent_path(), error); // a failure shows in the write

    std::string message;
    if (slot.keep_damaged_file && fs::exists(fs::status(target, error))) {
        const fs::path copy = free_copy_path(target);
        // Without a copy the target isn't touched. The flag then stays set, so the next write
        // tries to copy again; after a good copy it is cleared, and later writes make no more.
        if (copy.empty() || !fs::copy_file(target, copy, error)) {
            message =
                "could not keep a copy of " + target.string() + " (" + error.message() + "), so it is left as it is";
        } else {
            pak_line("kept the unusable file " + target.string() + " as " + copy.string());
            slot.keep_damaged_file = false;
        }
    } else {
        slot.keep_damaged_file = false;
    }

    if (message.empty()) {
        // The temporary file sits beside the target because rename can't cross file systems.
        // Within one it swaps the name in a single step, so a crash leaves either the old image or
        // the new one under the target's name.
        fs::path temp = target;
        temp += ".tmp";
        if (!write_durably(temp, slot.image->bytes())) {
            message = "could not write " + temp.string();
            fs::remove(temp, error);
        } else {
            fs::rename(temp, target, error);
            if (error) {
                // The message is built before the clean-up, since remove overwrites `error`.
                message = "could not replace " + target.string() + ": " + error.message();
                fs::remove(temp, error);
            } else {
                sync_folder(target);
            }
        }
    }

    if (message.empty()) {
        // A good write ends the run of failures, so a later failure is reported to the user again.
        write_failing_ = false;
        return;
    }
    pak_line(message);
    // The game is told the save worked (its codes have no word for a disk failure); the user
    // hears of it once per run of failures.
    if (!write_failing_) {
        write_failing_ = true;
        report_error("The controller pak could not be saved to disk (" + message +
                     "). Check the save folder's permissions and free space; progress saved from now on may be lost.");
    }
}

// One instance serves the whole program. It is built at the first call, which C++ makes safe
// against several threads arriving at once.
ControllerPaks& controller_paks() {
    static ControllerPaks paks;
    return paks;
}

// ---- Entry points -------------------------------------------------------------------------------

namespace {

std::uint32_t arg(const CpuContext* ctx, int n) { return quarn::gpr_u32(ctx, reg::a0 + n); }
// Arguments from the fifth on lie on the stack, after the 16 bytes kept for a0 to a3. n counts
// from 0 and must be at least 4: n = 4 reads sp+16, n = 5 reads sp+20.
std::uint32_t stack_arg(const std::uint8_t* rdram, const CpuContext* ctx, int n) {
    return quarn::load_u32(rdram, quarn::gpr_u32(ctx, reg::sp) + 16 + 4 * (n - 4));
}
// The channel comes from the game's own memory. The mask keeps it within 0 to 3 whatever the
// record holds.
int pfs_channel(const std::uint8_t* rdram, std::uint32_t pfs) {
    return static_cast<int>(quarn::load_u32(rdram, pfs + os_pfs::channel) & 3);
}
void set_result(CpuContext* ctx, std::int32_t code) { quarn::set_gpr_s32(ctx, reg::v0, code); }

void read_bytes(const std::uint8_t* rdram, std::uint32_t address, std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = quarn::load_u8(rdram, address + i);
}

// The identifiers of find, allocate and delete: a1 company, a2 game code, a3 game name,
// sp+16 extension name.
pak::FileId file_id(const std::uint8_t* rdram, const CpuContext* ctx) {
    pak::FileId id;
    id.company_code = static_cast<std::uint16_t>(arg(ctx, 1));
    id.game_code = arg(ctx, 2);
    read_bytes(rdram, arg(ctx, 3), id.game_name, sizeof id.game_name);
    read_bytes(rdram, stack_arg(rdram, ctx, 4), id.ext_name, sizeof id.ext_name);
    return id;
}

// Fills the game's pak record from the image. The status word 1 marks it as initialised, and the
// stored channel is what pfs_channel reads back in the later calls, so osPfsInitPak has to come
// before them.
void fill_pfs(std::uint8_t* rdram, std::uint32_t pfs, std::uint32_t queue, int channel, const pak::Image& image) {
    const std::int32_t banks = image.banks();
    quarn::store_u32(rdram, pfs + os_pfs::status, 1);
    quarn::store_u32(rdram, pfs + os_pfs::queue, queue);
    quarn::store_u32(rdram, pfs + os_pfs::channel, static_cast<std::uint32_t>(channel));
    for (std::uint32_t i = 0; i < 32; ++i) {
        quarn::store_u8(rdram, pfs + os_pfs::id + i, image.bytes()[pak::id_block + i]);
        quarn::store_u8(rdram, pfs + os_pfs::label + i, image.bytes()[i]);
    }
    quarn::store_u32(rdram, pfs + os_pfs::version, image.version());
    quarn::store_u32(rdram, pfs + os_pfs::dir_size, 16);
    quarn::store_u32(rdram, pfs + os_pfs::inode_table, 8);
    // Table positions count 32-byte blocks, eight to a page, while inode_start_page counts pages.
    // With one bank the inode table is at block 8 (page 1), its copy at 16 (page 2), the directory
    // at 24 (page 3) and the data starts at page 5.
    quarn::store_u32(rdram, pfs + os_pfs::minode_table, static_cast<std::uint32_t>(8 * banks + 8));
    quarn::store_u32(rdram, pfs + os_pfs::dir_table, static_cast<std::uint32_t>(16 * banks + 8));
    quarn::store_u32(rdram, pfs + os_pfs::inode_start_page, static_cast<std::uint32_t>(2 * banks + 3));
    quarn::store_u8(rdram, pfs + os_pfs::banks, static_cast<std::uint8_t>(banks));
    quarn::store_u8(rdram, pfs + os_pfs::activebank, 0);
}

} // namespace

void osPfsInitPak_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t queue = arg(ctx, 0);
    const std::uint32_t pfs = arg(ctx, 1);
    const std::uint32_t channel = arg(ctx, 2);
    // Compared while still unsigned, so a negative channel from the game is refused as well, and
    // the record isn't touched.
    if (channel > 3) return set_result(ctx, pfs_error::no_pak);
    const int ch = static_cast<int>(channel);
    set_result(ctx, controller_paks().with_slot(ch, [&](pak::Image& image, bool& changed) {
        // A larger pak is cut to one bank if its files fit. Otherwise the conversion returns
        // nothing and the image stays as it was. This runs before fill_pfs because the table
        // positions written there depend on the bank count.
        if (image.banks() > 1) {
            const int old_banks = image.banks();
            if (std::optional<pak::Image> one = image.converted_to_one_bank(ch)) {
                image = std::move(*one);
                changed = true;
                std::fprintf(stderr, "[pak] port %d: %d banks -> 1\n", ch + 1, old_banks);
            } else {
                std::fprintf(stderr, "[pak] port %d: its files don't fit in 1 bank, keeping %d\n", ch + 1, old_banks);
            }
        }
        fill_pfs(rdram, pfs, queue, ch, image);
        return pfs_error::none;
    }));
}

// Succeeds whenever the port has a pak. It checks and repairs nothing in the image, though the
// call does load it.
void osPfsChecker_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const int ch = pfs_channel(rdram, arg(ctx, 0));
    set_result(ctx, controller_paks().with_slot(ch, [](pak::Image&, bool&) { return pfs_error::none; }));
}

void osPfsNumFiles_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t max_out = arg(ctx, 1);
    const std::uint32_t used_out = arg(ctx, 2);
    const std::int32_t code =
        controller_paks().with_slot(pfs_channel(rdram, arg(ctx, 0)), [&](pak::Image& image, bool&) {
            quarn::store_u32(rdram, max_out, pak::directory_entries);
            quarn::store_u32(rdram, used_out, static_cast<std::uint32_t>(image.entries_in_use()));
            return pfs_error::none;
        });
    // with_slot didn't run the body in this case, so both outputs are set to zero here.
    if (code == pfs_error::no_pak) {
        quarn::store_u32(rdram, max_out, 0);
        quarn::store_u32(rdram, used_out, 0);
    }
    set_result(ctx, code);
}

void osPfsFreeBlocks_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 1);
    set_result(ctx, controller_paks().with_slot(pfs_channel(rdram, arg(ctx, 0)), [&](pak::Image& image, bool&) {
        // The result is in bytes, not pages: ten free pages give 2560.
        quarn::store_u32(rdram, out, static_cast<std::uint32_t>(image.free_page_count() * pak::page_size));
        return pfs_error::none;
    }));
}

void osPfsFileState_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t file = arg(ctx, 1);
    const std::uint32_t state = arg(ctx, 2);
    set_result(ctx, controller_paks().with_slot(pfs_channel(rdram, arg(ctx, 0)), [&](pak::Image& image, bool&) {
        // `file` is unsigned, so a negative index arrives as a huge number and fails the first
        // test, before the cast.
        if (file >= pak::directory_entries || !image.entry_in_use(static_cast<int>(file))) return pfs_error::invalid;
        const int index = static_cast<int>(file);
        const pak::FileId id = image.entry_id(index);
        // The directory holds no length, so the size is that of the page chain: a file allocated
        // with 300 bytes reports 512.
        const std::size_t pages = image.page_chain(image.entry_first_page(index)).size();
        quarn::store_u32(rdram, state + os_pfs_state::file_size, static_cast<std::uint32_t>(pages * pak::page_size));
        quarn::store_u32(rdram, state + os_pfs_state::game_code, id.game_code);
        quarn::store_u16(rdram, state + os_pfs_state::company_code, id.company_code);
        for (std::uint32_t i = 0; i < 4; ++i)
            quarn::store_u8(rdram, state + os_pfs_state::ext_name + i, id.ext_name[i]);
        for (std::uint32_t i = 0; i < 16; ++i) {
            quarn::store_u8(rdram, state + os_pfs_state::game_name + i, id.game_name[i]);
        }
        return pfs_error::none;
    }));
}

void osPfsFindFile_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    // The extension name's address takes sp+16, so the output address is the next word, sp+20. It
    // is written only when a file is found.
    const std::uint32_t file_out = stack_arg(rdram, ctx, 5);
    set_result(ctx, controller_paks().with_slot(pfs_channel(rdram, arg(ctx, 0)), [&](pak::Image& image, bool&) {
        const int index = image.find_file(file_id(rdram, ctx));
        if (index < 0) return pfs_error::invalid;
        quarn::store_u32(rdram, file_out, static_cast<std::uint32_t>(index));
        return pfs_error::none;
    }));
}

// Every refusal comes before the first change to the image: bad arguments, then a duplicate, a
// full directory and too few pages. allocate_pages alters nothing when it fails, so an error
// leaves the pak as it was.
void osPfsAllocateFile_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t size = static_cast<std::int32_t>(stack_arg(rdram, ctx, 5));
    const std::uint32_t file_out = stack_arg(rdram, ctx, 6);
    set_result(ctx, controller_paks().with_slot(pfs_channel(rdram, arg(ctx, 0)), [&](pak::Image& image, bool& changed) {
        const pak::FileId id = file_id(rdram, ctx);
        // Zero codes are refused because entry_in_use takes an entry with either code at zero as
        // free, and the new file would be invisible.
        if (id.company_code == 0 || id.game_code == 0 || size < 1) return pfs_error::invalid;
        if (image.find_file(id) >= 0) return pfs_error::exists;
        const int index = image.first_free_entry();
        if (index < 0) return pfs_error::directory_full;
        const std::vector<std::uint16_t> pages =
            image.allocate_pages((static_cast<std::size_t>(size) + pak::page_size - 1) / pak::page_size);
        if (pages.empty()) return pfs_error::no_space;
        std::uint8_t* entry = image.bytes().data() + image.entry_offset(index);
        std::memset(entry, 0, pak::entry_size);
        // Written byte by byte, high byte first, in the layout that entry_id and entry_first_page
        // read: game code at 0, company code at 4, first page at 6, extension at 12, name at 16.
        entry[0] = static_cast<std::uint8_t>(id.game_code >> 24);
        entry[1] = static_cast<std::uint8_t>(id.game_code >> 16);
        entry[2] = static_cast<std::uint8_t>(id.game_code >> 8);
        entry[3] = static_cast<std::uint8_t>(id.game_code);
        entry[4] = static_cast<std::uint8_t>(id.company_code >> 8);
        entry[5] = static_cast<std::uint8_t>(id.company_code);
        entry[6] = static_cast<std::uint8_t>(pages.front() >> 8);
        entry[7] = static_cast<std::uint8_t>(pages.front());
        entry[8] = 2; // status of a file made here
        std::memcpy(entry + 12, id.ext_name, 4);
        std::memcpy(entry + 16, id.game_name, 16);
        changed = true;
        quarn::store_u32(rdram, file_out, static_cast<std::uint32_t>(index));
        return pfs_error::none;
    }));
}

void osPfsDeleteFile_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, controller_paks().with_slot(pfs_channel(rdram, arg(ctx, 0)), [&](pak::Image& image, bool& changed) {
        const int index = image.find_file(file_id(rdram, ctx));
        if (index < 0) return pfs_error::invalid;
        // The pages go first: the chain starts from the entry's first page, which the memset below
        // wipes. The data itself stays in the freed pages until allocate_pages clears them for a
        // new file.
        image.free_pages(image.page_chain(image.entry_first_page(index)));
        std::memset(image.bytes().data() + image.entry_offset(index), 0, pak::entry_size);
        changed = true;
        return pfs_error::none;
    }));
}

void osPfsReadWriteFile_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t file = arg(ctx, 1);
    // Only the low byte counts: 1 writes to the pak, any other value reads from it.
    const bool write = (arg(ctx, 2) & 0xFF) == 1;
    const std::int32_t offset = static_cast<std::int32_t>(arg(ctx, 3));
    const std::int32_t size = static_cast<std::int32_t>(stack_arg(rdram, ctx, 4));
    const std::uint32_t buffer = stack_arg(rdram, ctx, 5);
    set_result(ctx, controller_paks().with_slot(pfs_channel(rdram, arg(ctx, 0)), [&](pak::Image& image, bool& changed) {
        if (file >= pak::directory_entries || !image.entry_in_use(static_cast<int>(file))) return pfs_error::invalid;
        if (offset < 0 || size < 0 || offset % 32 != 0 || size % 32 != 0) return pfs_error::invalid;
        const std::vector<std::uint16_t> chain = image.page_chain(image.entry_first_page(static_cast<int>(file)));
        // The whole range is checked before a byte moves, so a refused call copies nothing. In a
        // two-page file, offset 480 with size 32 ends at 512 and passes; offset 512 with size 32
        // is refused.
        if (chain.size() * pak::page_size < static_cast<std::size_t>(offset) + static_cast<std::size_t>(size)) {
            return pfs_error::invalid;
        }
        for (std::size_t k = 0; k < static_cast<std::size_t>(size); ++k) {
            const std::size_t position = static_cast<std::size_t>(offset) + k;
            // A file's pages needn't be neighbours, so each position goes through the chain:
            // position 300 is byte 44 of the page in chain[1].
            std::uint8_t& byte = image.page(chain[position / pak::page_size])[position % pak::page_size];
            if (write) {
                byte = quarn::load_u8(rdram, buffer + k);
            } else {
                quarn::store_u8(rdram, buffer + k, byte);
            }
        }
        // Reads leave the flag false, so with_slot doesn't rewrite the file for them.
        changed = write;
        return pfs_error::none;
    }));
}

} // namespace kalvane
