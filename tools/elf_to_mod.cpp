// Turns a linked big-endian MIPS ELF (linked with --emit-relocs) into a mod's two members:
// mod_syms.bin and mod_binary.bin. Every allocated section becomes a mod section at its linked
// address, every function symbol a function exported under its name, and the kept HI16/LO16/26/32
// relocations become relocations against the mod's own sections.
//
//   elf_to_mod <input.elf> <output directory>

#include "support/mod_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using N64Quarn::test::ModBuilder;

// REL entries hold no addend of their own; it sits in the word they patch, which is why the
// relocation step reads the linked words.
constexpr std::uint32_t sht_progbits = 1, sht_symtab = 2, sht_nobits = 8, sht_rel = 9;
constexpr std::uint32_t shf_alloc = 2;
constexpr std::uint8_t stt_func = 2;

// Holds the whole file and assembles numbers byte by byte, so results don't depend on the host's
// byte order.
struct Elf {
    std::vector<std::uint8_t> bytes;

    std::uint32_t u32(std::uint64_t at) const {
        if (at + 4 > bytes.size()) throw std::runtime_error("read past the end of the ELF file");
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    }
    std::uint16_t u16(std::uint64_t at) const {
        if (at + 2 > bytes.size()) throw std::runtime_error("read past the end of the ELF file");
        return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
    }
    // Stops at the terminator or the end of the file; an offset past the end gives an empty
    // string, where u32 and u16 would throw.
    std::string str(std::uint64_t at) const {
        std::string s;
        while (at < bytes.size() && bytes[at] != 0) s.push_back(static_cast<char>(bytes[at++]));
        return s;
    }
};

// The fields follow the order of the ELF section header after its name word, as convert fills them
// by position.
struct Section {
    std::uint32_t type, flags, addr, offset, size, link, info;
};

struct Symbol {
    std::uint32_t value, size;
    std::uint16_t shndx;
    std::uint8_t type;
    std::string name;
};

// The low 16 bits as a signed number: 0x7FFF stays 32767, 0x8000 becomes -32768.
std::int32_t sext16(std::uint32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }

void write_file(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Works in passes that build on each other: sections fix the index map, functions are numbered
// through it, and relocations need both the map and the sections' addresses. Output is written
// last, so input that is refused leaves both files untouched.
void convert(const std::string& input, const std::string& output_dir) {
    Elf elf;
    {
        std::ifstream in(input, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + input);
        elf.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // 52 bytes is the size of a 32-bit ELF header. The length test has to come first, since bytes
    // 4 and 5 are read without a bounds check.
    if (elf.bytes.size() < 52 || elf.u32(0) != 0x7F454C46u || elf.bytes[4] != 1 || elf.bytes[5] != 2) {
        throw std::runtime_error(input + " is not a 32-bit big-endian ELF file");
    }
    const std::uint32_t shoff = elf.u32(32);
    const std::uint16_t shentsize = elf.u16(46), shnum = elf.u16(48);
    std::vector<Section> sections(shnum);
    for (std::uint16_t i = 0; i < shnum; ++i) {
        const std::uint64_t at = std::uint64_t{shoff} + std::uint64_t{i} * shentsize;
        sections[i] = {elf.u32(at + 4),  elf.u32(at + 8),  elf.u32(at + 12), elf.u32(at + 16),
                       elf.u32(at + 20), elf.u32(at + 24), elf.u32(at + 28)};
    }

    // Every table entry is kept, the null symbol included, because relocations look symbols up
    // here by their ELF number. The function list later points into this vector, so it must not
    // grow after that.
    std::vector<Symbol> symbols;
    for (const Section& s : sections) {
        if (s.type != sht_symtab) continue;
        // A symbol table's link field is the index of the section holding its names.
        const Section& strings = sections.at(s.link);
        for (std::uint32_t at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
            symbols.push_back({elf.u32(at + 4), elf.u32(at + 8), elf.u16(at + 14),
                               static_cast<std::uint8_t>(elf.bytes.at(at + 12) & 0xF),
                               elf.str(strings.offset + elf.u32(at))});
        }
    }

    ModBuilder mod;
    std::vector<std::uint8_t> binary;
    std::map<std::uint32_t, std::uint32_t> mod_index; // ELF section → mod section
    for (std::uint32_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        // The type test also drops allocated sections that are neither code, data nor zero fill,
        // such as MIPS register information.
        if ((s.flags & shf_alloc) == 0 || s.addr == 0 || (s.type != sht_progbits && s.type != sht_nobits)) continue;
        while (binary.size() % 16 != 0) binary.push_back(0);
        ModBuilder::Section out;
        // Taken after the padding: a first section of 20 bytes puts the next one at 32.
        out.file_offset = static_cast<std::uint32_t>(binary.size());
        out.vram = s.addr;
        if (s.type == sht_nobits) {
            // Zero-filled sections add no bytes to the binary, only a size.
            out.zero_fill = s.size;
        } else {
            out.size = s.size;
            // Must precede the copy, whose iterators would otherwise run past the end of the
            // buffer.
            if (std::uint64_t{s.offset} + s.size > elf.bytes.size())
                throw std::runtime_error("section past the end of the file");
            binary.insert(binary.end(), elf.bytes.begin() + s.offset, elf.bytes.begin() + s.offset + s.size);
        }
        mod_index[i] = static_cast<std::uint32_t>(mod.sections.size());
        mod.sections.push_back(out);
    }

    // Functions in address order, numbered across sections in section order.
    std::vector<const Symbol*> functions;
    for (const Symbol& sym : symbols) {
        // Undefined and absolute symbols have section numbers that are not in the map, so they
        // drop out here.
        if (sym.type == stt_func && mod_index.count(sym.shndx) != 0) functions.push_back(&sym);
    }
    // Section first, then address, so that a function's place in this list is its number across
    // all sections: with three functions in section 0, the first of section 1 is number 3.
    std::sort(functions.begin(), functions.end(), [&](const Symbol* a, const Symbol* b) {
        return mod_index[a->shndx] != mod_index[b->shndx] ? mod_index[a->shndx] < mod_index[b->shndx]
                                                          : a->value < b->value;
    });
    for (std::size_t f = 0; f < functions.size(); ++f) {
        ModBuilder::Section& s = mod.sections[mod_index[functions[f]->shndx]];
        s.functions.push_back({functions[f]->value - s.vram, functions[f]->size});
        mod.exports.push_back({static_cast<std::uint32_t>(f), mod.name(functions[f]->name)});
    }

    // Relocations: the linked words already hold each final address; recover it and store it
    // as an offset into the section the symbol lives in.
    for (const Section& rel : sections) {
        // For a relocation section, info names the section it patches; those for sections left out
        // of the mod are skipped.
        if (rel.type != sht_rel || mod_index.count(rel.info) == 0) continue;
        const Section& target = sections[rel.info];
        ModBuilder::Section& out = mod.sections[mod_index[rel.info]];
        // In a linked file, relocation places are addresses, not section offsets. With a section
        // at 0x80100000 stored at offset 0x1000, address 0x80100010 reads from 0x1010.
        auto word_at = [&](std::uint32_t vram) { return elf.u32(std::uint64_t{target.offset} + (vram - target.addr)); };
        std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
        for (std::uint32_t at = rel.offset; at + 8 <= rel.offset + rel.size; at += 8)
            entries.push_back({elf.u32(at), elf.u32(at + 4)});
        std::map<std::uint32_t, std::uint32_t> last_high; // symbol → upper half of its last HI16
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const auto [vram, info] = entries[k];
            const std::uint32_t type = info & 0xFF, symbol = info >> 8;
            const Symbol& sym = symbols.at(symbol);
            // Without this test, the map lookup below would insert a 0 and silently point the
            // relocation at section 0.
            if (mod_index.count(sym.shndx) == 0)
                throw std::runtime_error("relocation against a symbol outside the mod: " + sym.name);
            const std::uint32_t word = word_at(vram);
            std::uint32_t address = 0;
            switch (type) {
            case 2: address = word; break;
            // A jump holds only 28 bits of its target; the top four come from the delay slot's
            // address. At 0x80100000 the word 0x0C040010 gives 0x80100040.
            case 4: address = ((vram + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2); break;
            case 5: {
                last_high[symbol] = word & 0xFFFF;
                std::int32_t low = 0;
                // The upper half alone is ambiguous, as it is rounded up when the lower half is
                // negative, so the next LO16 of the same symbol is looked up. 0x8011 with 0x8000
                // gives 0x80110000 - 0x8000 = 0x80108000.
                for (std::size_t n = k + 1; n < entries.size(); ++n) {
                    if ((entries[n].second & 0xFF) == 6 && (entries[n].second >> 8) == symbol) {
                        low = sext16(word_at(entries[n].first));
                        break;
                    }
                }
                address = ((word & 0xFFFF) << 16) + static_cast<std::uint32_t>(low);
                break;
            }
            // Several LO16 entries may share one HI16, so the upper half stays stored until the
            // symbol's next HI16 replaces it. This relies on the order of the entries.
            case 6: address = (last_high[symbol] << 16) + static_cast<std::uint32_t>(sext16(word)); break;
            default: throw std::runtime_error("unsupported relocation type " + std::to_string(type));
            }
            const std::uint32_t target_mod_section = mod_index[sym.shndx];
            // The place is relative to the section being patched, the address to the section the
            // symbol lives in; the two may differ.
            out.relocs.push_back({vram - out.vram, type, address - mod.sections[target_mod_section].vram,
                                  0x80000000u | target_mod_section});
        }
    }

    write_file(output_dir + "/mod_syms.bin", mod.build());
    write_file(output_dir + "/mod_binary.bin", binary);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: elf_to_mod <input.elf> <output directory>\n");
        // Exit code 2 means wrong usage, 1 a failed conversion.
        return 2;
    }
    try {
        convert(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "elf_to_mod: %s\n", e.what());
        return 1;
    }
    return 0;
}
