#pragma once
// Controller paks: one pak per controller port kept as a file holding the pak's raw image
// ("controllerpak_<n>.mpk", n = port 1 to 4, in the folder of the current save file), and the
// console library's pak routines working on that image directly. Only port 1 has a pak, and
// only when the started game uses one.
//
// The image's file system: an ID area, per-bank page-allocation (inode) tables with backups, a
// 16-entry directory and 256-byte data pages; multi-byte fields are big-endian.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct CpuContext;

namespace kalvane {

// Error codes of the pak routines.
namespace pfs_error {
inline constexpr std::int32_t none = 0;
inline constexpr std::int32_t no_pak = 1;
inline constexpr std::int32_t invalid = 5; // bad argument, or no such file
inline constexpr std::int32_t no_space = 7;
inline constexpr std::int32_t directory_full = 8;
inline constexpr std::int32_t exists = 9;
} // namespace pfs_error

// OSPfs and OSPfsState fields (guest byte offsets).
namespace os_pfs {
inline constexpr std::uint32_t status = 0x00, queue = 0x04, channel = 0x08, id = 0x0C, label = 0x2C, version = 0x4C,
                               dir_size = 0x50, inode_table = 0x54, minode_table = 0x58, dir_table = 0x5C,
                               inode_start_page = 0x60, banks = 0x64, activebank = 0x65;
} // namespace os_pfs
namespace os_pfs_state {
inline constexpr std::uint32_t file_size = 0, game_code = 4, company_code = 8, ext_name = 10, game_name = 14;
} // namespace os_pfs_state

// ---- The image ----------------------------------------------------------------------------------

namespace pak {

inline constexpr std::size_t page_size = 256;
inline constexpr std::size_t pages_per_bank = 128;
inline constexpr std::size_t bank_size = page_size * pages_per_bank; // 32768
inline constexpr int max_banks = 62;
inline constexpr int directory_entries = 16;
inline constexpr std::size_t entry_size = 32;
inline constexpr std::uint16_t page_free = 0x0003;
inline constexpr std::uint16_t page_last = 0x0001;
inline constexpr std::uint32_t identifier_base = 0x4B4C5000u; // plus the channel
inline constexpr std::size_t id_block = 0x20;
inline constexpr std::size_t id_block_copies[] = {0x20, 0x60, 0x80, 0xC0};

// One directory entry's identifiers.
struct FileId {
    std::uint16_t company_code = 0;
    std::uint32_t game_code = 0;
    std::uint8_t game_name[16] = {};
    std::uint8_t ext_name[4] = {};
};

// A pak image and the operations of its file system. Page numbers carry the bank in the high
// byte and the page within the bank in the low byte.
class Image {
public:
    // A freshly formatted one-bank image for `channel`.
    static Image formatted(int channel);
    // Takes raw bytes; the caller has checked that their size is a whole number of banks.
    static Image from_bytes(std::vector<std::uint8_t> bytes);

    int banks() const { return static_cast<int>(bytes_.size() / bank_size); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    // The banks byte of the ID block (image byte 58).
    std::uint8_t id_banks() const { return bytes_[id_block + 26]; }
    std::uint8_t version() const { return bytes_[id_block + 27]; }
    int first_data_page(int bank) const { return bank == 0 ? 2 * banks() + 3 : 1; }
    std::size_t directory_offset() const { return static_cast<std::size_t>(banks()) * 512 + 256; }

    bool entry_in_use(int index) const;
    FileId entry_id(int index) const;
    std::uint16_t entry_first_page(int index) const;
    std::size_t entry_offset(int index) const { return directory_offset() + entry_size * index; }
    int entries_in_use() const;
    // The first entry in use with these identifiers, else -1.
    int find_file(const FileId& id) const;
    int first_free_entry() const;

    // The file's pages in order. Stops, without error, at a page that is not a data page of an
    // existing bank, and after banks x 128 pages.
    std::vector<std::uint16_t> page_chain(std::uint16_t first_page) const;
    // Takes `count` free pages in allocation order, links them, zeroes them and refreshes the
    // tables; empty (nothing changed) when fewer are free or count is 0.
    std::vector<std::uint16_t> allocate_pages(std::size_t count);
    void free_pages(const std::vector<std::uint16_t>& chain);
    std::size_t free_page_count() const;

    // Byte `offset` of the page with that number.
    std::uint8_t* page(std::uint16_t number) { return bytes_.data() + page_offset(number); }
    const std::uint8_t* page(std::uint16_t number) const { return bytes_.data() + page_offset(number); }

    std::uint16_t inode(std::uint16_t number) const;
    void set_inode(std::uint16_t number, std::uint16_t value);
    // Recomputes every bank's table checksum and copies each table to its backup page.
    void refresh_tables();

    // The files moved into a fresh one-bank image for `channel`; none when they do not fit.
    std::optional<Image> converted_to_one_bank(int channel) const;

private:
    explicit Image(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::size_t page_offset(std::uint16_t number) const {
        return ((number >> 8) * pages_per_bank + (number & 0xFF)) * page_size;
    }
    bool is_data_page(std::uint16_t number) const;

    std::vector<std::uint8_t> bytes_;
};

// The checksum pair of an ID block: (sum of the first 14 big-endian halfwords, sum of their
// complements), each modulo 0x10000.
std::pair<std::uint16_t, std::uint16_t> id_checksums(const std::uint8_t* block);

} // namespace pak

// ---- The paks of the four ports -----------------------------------------------------------------

// What the paks need of the runtime; set when a game starts. Without hooks no port has a pak.
struct PakHooks {
    std::function<bool()> game_uses_controller_pak;
    std::function<std::filesystem::path()> folder; // the current save file's folder
};

class ControllerPaks {
public:
    void set_hooks(PakHooks hooks);
    bool port_has_pak(int channel) const;

    // Runs one pak routine's work under the pak lock: for a port with a pak, loads its slot
    // (reading the file on first use) and calls `body`, which sets `changed` when it altered the
    // image; a changed image is written to the file before the lock is released. Returns the
    // body's code, or no_pak.
    using Body = std::function<std::int32_t(pak::Image& image, bool& changed)>;
    std::int32_t with_slot(int channel, const Body& body);

    // The file of a port (its symbolic links not followed).
    std::filesystem::path file_path(int channel) const;

    // Forgets every loaded image and the failure streak (for tests; the game never unloads a pak).
    void reset();

private:
    struct Slot {
        std::optional<pak::Image> image;
        // Set when the file on disk was unusable: it is kept as a copy before the first write.
        bool keep_damaged_file = false;
    };
    pak::Image& load_slot(int channel);
    void write_slot(int channel);

    mutable std::mutex mutex_;
    PakHooks hooks_;
    Slot slots_[4];
    bool write_failing_ = false;
};

ControllerPaks& controller_paks();

// Entry points for translated code: the console routines' register contract (error code in
// v0). The checker and the file count are called by name; the others have table slots.
void osPfsInitPak_quarn(std::uint8_t* rdram, CpuContext* ctx);       // a0 queue, a1 OSPfs, a2 channel
void osPfsFreeBlocks_quarn(std::uint8_t* rdram, CpuContext* ctx);    // a0 OSPfs, a1 s32* free bytes
void osPfsFileState_quarn(std::uint8_t* rdram, CpuContext* ctx);     // a0 OSPfs, a1 file, a2 OSPfsState
void osPfsFindFile_quarn(std::uint8_t* rdram, CpuContext* ctx);      // a0 OSPfs, a1 company, a2 game code,
                                                                     // a3 game name, sp+16 ext, sp+20 s32* file
void osPfsAllocateFile_quarn(std::uint8_t* rdram, CpuContext* ctx);  // as find, sp+20 size, sp+24 s32* file
void osPfsDeleteFile_quarn(std::uint8_t* rdram, CpuContext* ctx);    // as find without the file number
void osPfsReadWriteFile_quarn(std::uint8_t* rdram, CpuContext* ctx); // a0 OSPfs, a1 file, a2 flag (1 write),
                                                                     // a3 offset, sp+16 size, sp+20 buffer
void osPfsChecker_quarn(std::uint8_t* rdram, CpuContext* ctx);       // a0 OSPfs
void osPfsNumFiles_quarn(std::uint8_t* rdram, CpuContext* ctx);      // a0 OSPfs, a1 s32* max, a2 s32* used

} // namespace kalvane
