// The controller pak's file system on a raw image: ID area, inode tables, directory, pages.

#include "kalvane/controller_pak.h"

#include <algorithm>
#include <cstring>

namespace kalvane::pak {

namespace {

// The image stores its numbers high byte first whatever the host's order, so they go through these
// helpers and not through casts.
std::uint16_t read_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t read_be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
void write_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void write_be32(std::uint8_t* p, std::uint32_t v) {
    write_be16(p, static_cast<std::uint16_t>(v >> 16));
    write_be16(p + 2, static_cast<std::uint16_t>(v));
}

// A page number has the bank in the high byte and the page within the bank in the low byte: bank
// 1, page 5 is 0x0105.
std::uint16_t page_number(int bank, int page) { return static_cast<std::uint16_t>((bank << 8) | page); }

// Entry offset of a page in its bank's table.
std::size_t inode_table_offset(int bank) { return static_cast<std::size_t>(1 + bank) * page_size; }

} // namespace

// Sums the first 14 big-endian words of an ID block, and their complements, modulo 65536. The two
// results belong in bytes 28 to 31, just past the summed range, so storing them doesn't change
// them. The cast on ~word drops the high bits that integer promotion sets.
std::pair<std::uint16_t, std::uint16_t> id_checksums(const std::uint8_t* block) {
    std::uint32_t sum = 0;
    std::uint32_t inverted = 0;
    for (int i = 0; i < 14; ++i) {
        const std::uint16_t word = read_be16(block + 2 * i);
        sum += word;
        inverted += static_cast<std::uint16_t>(~word);
    }
    return {static_cast<std::uint16_t>(sum), static_cast<std::uint16_t>(inverted)};
}

// Builds an empty one-bank pak in memory: label, ID blocks, then inode table. The channel goes
// into the identifier, so paks formatted for different ports differ.
Image Image::formatted(int channel) {
    Image image(std::vector<std::uint8_t>(bank_size, 0));
    std::uint8_t* b = image.bytes_.data();
    b[0] = 0x81;
    for (int i = 1; i < 32; ++i) b[i] = static_cast<std::uint8_t>(i);

    std::uint8_t id[32] = {};
    write_be32(id + 0, 0xFFFFFFFFu);
    write_be32(id + 4, identifier_base + static_cast<std::uint32_t>(channel));
    write_be16(id + 24, 0x0001);
    id[26] = 1; // banks
    id[27] = 0; // version
    // Taken once the fields above are filled in, since the sums cover them. The finished block is
    // then copied to each of its places.
    const auto [sum, inverted] = id_checksums(id);
    write_be16(id + 28, sum);
    write_be16(id + 30, inverted);
    for (std::size_t copy : id_block_copies) std::memcpy(b + copy, id, sizeof id);

    for (int page = image.first_data_page(0); page < static_cast<int>(pages_per_bank); ++page) {
        image.set_inode(page_number(0, page), page_free);
    }
    image.refresh_tables();
    return image;
}

Image Image::from_bytes(std::vector<std::uint8_t> bytes) { return Image(std::move(bytes)); }

// Both codes must be non-zero. Zeroing an entry, as osPfsDeleteFile does, is therefore enough to
// free it.
bool Image::entry_in_use(int index) const {
    const std::uint8_t* e = bytes_.data() + entry_offset(index);
    return read_be32(e) != 0 && read_be16(e + 4) != 0;
}

FileId Image::entry_id(int index) const {
    const std::uint8_t* e = bytes_.data() + entry_offset(index);
    FileId id;
    id.game_code = read_be32(e);
    id.company_code = read_be16(e + 4);
    std::memcpy(id.ext_name, e + 12, 4);
    std::memcpy(id.game_name, e + 16, 16);
    return id;
}

std::uint16_t Image::entry_first_page(int index) const { return read_be16(bytes_.data() + entry_offset(index) + 6); }

int Image::entries_in_use() const {
    int n = 0;
    for (int i = 0; i < directory_entries; ++i) n += entry_in_use(i) ? 1 : 0;
    return n;
}

// All four identifiers must match, the names over their full 16 and 4 bytes with no regard to
// terminators. Among duplicates the lowest index wins; -1 means not found.
int Image::find_file(const FileId& id) const {
    for (int i = 0; i < directory_entries; ++i) {
        if (!entry_in_use(i)) continue;
        const FileId e = entry_id(i);
        if (e.company_code == id.company_code && e.game_code == id.game_code &&
            std::memcmp(e.game_name, id.game_name, 16) == 0 && std::memcmp(e.ext_name, id.ext_name, 4) == 0) {
            return i;
        }
    }
    return -1;
}

int Image::first_free_entry() const {
    for (int i = 0; i < directory_entries; ++i) {
        if (!entry_in_use(i)) return i;
    }
    return -1;
}

bool Image::is_data_page(std::uint16_t number) const {
    const int bank = number >> 8;
    const int page = number & 0xFF;
    // Pages at or past 128 would reach into the next bank (or past the image).
    return bank < banks() && page >= first_data_page(bank) && page < static_cast<int>(pages_per_bank);
}

// Page 0x0105 has its entry in bank 1's table, at byte 2 * 256 + 10 = 522. There is no range check
// here, so callers pass numbers that are known to be valid.
std::uint16_t Image::inode(std::uint16_t number) const {
    return read_be16(bytes_.data() + inode_table_offset(number >> 8) + 2 * (number & 0xFF));
}

void Image::set_inode(std::uint16_t number, std::uint16_t value) {
    write_be16(bytes_.data() + inode_table_offset(number >> 8) + 2 * (number & 0xFF), value);
}

// Follows a file's pages from table entry to table entry. Links in a damaged image can't lead
// outside it: a number that isn't a data page ends the chain, and the limit stops links that run
// in a circle. The result may then be shorter than the file was, or empty.
std::vector<std::uint16_t> Image::page_chain(std::uint16_t first_page) const {
    std::vector<std::uint16_t> chain;
    const std::size_t limit = static_cast<std::size_t>(banks()) * pages_per_bank;
    std::uint16_t page = first_page;
    while (chain.size() < limit && is_data_page(page)) {
        chain.push_back(page);
        page = inode(page);
        if (page == page_last) break;
    }
    return chain;
}

// Collects free pages first and changes the tables only once there are enough, so a failure leaves
// the image untouched. An empty result stands for failure and also for a count of 0.
std::vector<std::uint16_t> Image::allocate_pages(std::size_t count) {
    std::vector<std::uint16_t> taken;
    if (count == 0) return taken;
    for (int bank = 0; bank < banks() && taken.size() < count; ++bank) {
        for (int page = first_data_page(bank); page < static_cast<int>(pages_per_bank) && taken.size() < count;
             ++page) {
            if (inode(page_number(bank, page)) == page_free) taken.push_back(page_number(bank, page));
        }
    }
    if (taken.size() < count) return {};
    for (std::size_t i = 0; i < taken.size(); ++i) {
        // Each page's entry names the next: pages 5, 6 and 9 become 5 -> 6, 6 -> 9 and 9 ->
        // page_last.
        set_inode(taken[i], i + 1 < taken.size() ? taken[i + 1] : page_last);
        std::memset(page(taken[i]), 0, page_size);
    }
    refresh_tables();
    return taken;
}

void Image::free_pages(const std::vector<std::uint16_t>& chain) {
    for (std::uint16_t p : chain) set_inode(p, page_free);
    refresh_tables();
}

std::size_t Image::free_page_count() const {
    std::size_t n = 0;
    for (int bank = 0; bank < banks(); ++bank) {
        for (int page = first_data_page(bank); page < static_cast<int>(pages_per_bank); ++page) {
            n += inode(page_number(bank, page)) == page_free ? 1 : 0;
        }
    }
    return n;
}

// Brings the checksums and the second copies of the tables up to date; it has to run after any
// set_inode.
void Image::refresh_tables() {
    for (int bank = 0; bank < banks(); ++bank) {
        std::uint8_t* table = bytes_.data() + inode_table_offset(bank);
        // Bank 0's sum skips the entries of the reserved pages: with one bank it starts at byte
        // 10, the entry of page 5. Other banks skip just the first entry, whose low byte is the
        // checksum itself.
        const std::size_t from = bank == 0 ? static_cast<std::size_t>(4 * banks() + 6) : 2;
        std::uint32_t sum = 0;
        for (std::size_t i = from; i < page_size; ++i) sum += table[i];
        table[1] = static_cast<std::uint8_t>(sum);
        // Comes after the checksum so that the copy carries it too. With two banks the tables are
        // pages 1 and 2, and their copies 3 and 4.
        std::memcpy(bytes_.data() + static_cast<std::size_t>(banks() + 1 + bank) * page_size, table, page_size);
    }
}

// Copies every file into a fresh image and leaves this one alone, so the caller still has the old
// pak if they don't fit. Files keep their directory index, but their pages are renumbered, so the
// first page in each copied entry is rewritten.
std::optional<Image> Image::converted_to_one_bank(int channel) const {
    Image fresh = formatted(channel);
    for (int i = 0; i < directory_entries; ++i) {
        if (!entry_in_use(i)) continue;
        const std::vector<std::uint16_t> old_pages = page_chain(entry_first_page(i));
        const std::vector<std::uint16_t> new_pages = fresh.allocate_pages(old_pages.size());
        // Compares sizes instead of testing for empty, because a file without pages rightly gets
        // none.
        if (new_pages.size() != old_pages.size()) return std::nullopt;
        for (std::size_t k = 0; k < old_pages.size(); ++k) {
            std::memcpy(fresh.page(new_pages[k]), page(old_pages[k]), page_size);
        }
        std::uint8_t* entry = fresh.bytes_.data() + fresh.entry_offset(i);
        std::memcpy(entry, bytes_.data() + entry_offset(i), entry_size);
        // A file without pages keeps no first page to point at.
        if (!new_pages.empty()) write_be16(entry + 6, new_pages.front());
    }
    return fresh;
}

} // namespace kalvane::pak
