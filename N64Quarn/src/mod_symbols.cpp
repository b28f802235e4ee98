// The mod symbol file reader. Every count, offset and length in the file is untrusted: sums are
// taken in 64 bits and every list is checked against the file before it is read or sized.

#include "N64Quarn/context.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace N64Quarn {

// Turns a mod symbol file and its code binary into a filled Context. parse_mod_symbols empties the
// context, checks the leading bytes and version, has read_symbol_tables walk one cursor through
// the tables, then copies each function's words out of the binary. The Context add methods give
// each new entry the next list index, and relocations, callbacks and name maps refer to entries by
// that index. Table order matters: sections supply the functions that exports and callbacks name,
// and dependencies must exist before imports. Function byte sizes pass between the two stages in a
// per-thread list that runs parallel to the context's functions.
bool Context::add_dependency(const std::string& id) {
    if (dependency_by_name.contains(id)) return false;
    // The size is taken before the push, so it is the index the new name is about to get.
    dependency_by_name.emplace(id, dependency_names.size());
    dependency_names.push_back(id);
    // Both lists of per-dependency maps grow in step with dependency_names, so an index below its
    // size is also valid in them.
    import_by_name.resize(dependency_names.size());
    dependency_event_by_name.resize(dependency_names.size());
    return true;
}

// The caller must have checked dependency_index, since it is used unchecked here. A name repeated
// within one dependency makes the map point at the later import, but both entries stay in the
// list, so an import's index still equals its position in the file.
void Context::add_import(const std::string& name, std::size_t dependency_index) {
    import_by_name[dependency_index][name] = imports.size();
    imports.push_back(ImportSymbol{name, import_section, 0, true, dependency_index});
}

// Finds or adds an event. A name already known for the dependency hands back its existing index
// through event_index and adds nothing. A dependency_index past the dependencies held returns
// false and leaves event_index untouched.
bool Context::add_dependency_event(const std::string& name, std::size_t dependency_index, std::size_t& event_index) {
    if (dependency_index >= dependency_names.size()) return false;
    auto& by_name = dependency_event_by_name[dependency_index];
    if (auto it = by_name.find(name); it != by_name.end()) {
        event_index = it->second;
        return true;
    }
    event_index = dependency_events.size();
    dependency_events.push_back(DependencyEvent{dependency_index, name});
    by_name.emplace(name, event_index);
    return true;
}

bool Context::add_callback(std::size_t dependency_event_index, std::size_t function_index) {
    // Repeated or dropped dependency events leave fewer entries than the file's count; a
    // callback must never name one past those held.
    if (dependency_event_index >= dependency_events.size()) return false;
    callbacks.push_back(EventCallback{function_index, dependency_event_index});
    return true;
}

// Each call appends an entry, even for a repeated name, so event indices match file positions and
// relocations can use them directly. For a repeated name, named_symbols keeps the later entry.
void Context::add_event(const std::string& name) {
    named_symbols[name] = NamedSymbol{event_section, events.size()};
    events.push_back(EventSymbol{name, event_section, 0, true});
}

namespace {

// Spelled as single characters so the array has no terminating zero and its sizeof is the 8 bytes
// that are compared.
constexpr char magic[8] = {'N', '6', '4', 'Q', 'S', 'Y', 'M', 'S'};
// 8 leading bytes, a 4-byte version and ten 4-byte counts: 8 + 4 + 40 = 52.
constexpr std::size_t header_size = 52;
// Seven 32-bit words: flags, file offset, vram, byte size, zero fill size, function count and
// relocation count.
constexpr std::size_t section_header_size = 28;

// The byte sizes of the functions just read, kept beside the context until parse_mod_symbols
// takes their words from mod_binary.bin. One list per thread: the reader takes no locks.
thread_local std::vector<std::uint32_t> function_sizes_;

// A view of the file that does not own its bytes, so the buffer must outlive it. Reads are not
// bounds checked and do not move the cursor: callers test with fits first, then advance the cursor
// themselves.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Builds a little-endian value one byte at a time, from the highest down, so neither host byte
    // order nor alignment matters. Bytes 01 02 00 00 give 0, 0, 2, then 2 * 256 + 1 = 513.
    std::uint32_t u32(std::uint64_t offset) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | data_[offset + static_cast<std::uint64_t>(i)];
        return v;
    }
    // `count` records of `record_size` bytes fit at the cursor.
    bool fits(std::uint64_t count, std::uint64_t record_size) const {
        // Counts come from 32-bit fields and records are at most 28 bytes, so the 64-bit product
        // cannot wrap. With the cursor at 76 in a 100-byte file, two 12-byte records fit exactly
        // and three do not.
        return cursor + count * record_size <= size_;
    }
    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }

    std::uint64_t cursor = 0;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The fields stand in the order the counts have in the file, because read_symbol_tables fills them
// by position. Reordering them would silently swap counts.
struct Header {
    std::uint32_t sections, dependencies, imports, dependency_events, replacements, exports, callbacks, events, hooks,
        string_size;
};

// A name (start, size) into the string data; false when it reaches past it.
bool read_name(const Reader& r, const Header& h, std::uint32_t start, std::uint32_t size, const char* kind,
               std::size_t index, std::string& out) {
    // A name may end exactly at the end of the string data: with 16 bytes of it, start 12 and size
    // 4 pass, while size 5 is refused.
    if (static_cast<std::uint64_t>(start) + size > h.string_size) {
        std::printf("%s %zu has a name start of %u and size of %u, which extend beyond the string data's total size of "
                    "%zu\n",
                    kind, index, start, size, static_cast<std::size_t>(h.string_size));
        return false;
    }
    // The string data sits straight after the header. Names are copied by length, so they need no
    // terminator in the file.
    out.assign(reinterpret_cast<const char*>(r.data()) + header_size + start, size);
    return true;
}

// Expects ctx.sections to be sized already and the cursor to be on the first section header, and
// leaves it just past the last section's relocations. On failure ctx is left partly filled, which
// parse_mod_symbols discards.
bool read_sections(Reader& r, const Header& h, const std::unordered_map<std::uint32_t, std::uint16_t>& base_sections,
                   Context& ctx) {
    for (std::size_t i = 0; i < h.sections; ++i) {
        // Checked again for each section, since the function and relocation lists of earlier
        // sections also use up file space.
        if (!r.fits(1, section_header_size)) return false;
        const std::uint64_t at = r.cursor;
        const std::uint32_t flags = r.u32(at);
        CodeSection& section = ctx.sections[i];
        section.file_offset = r.u32(at + 4);
        section.vram = r.u32(at + 8);
        section.byte_size = r.u32(at + 12);
        section.zero_fill_size = r.u32(at + 16);
        const std::uint32_t function_count = r.u32(at + 20);
        const std::uint32_t reloc_count = r.u32(at + 24);
        section.name = "mod_section_" + std::to_string(i);
        section.relocatable = true;
        section.fixed_address = (flags & 1) != 0;
        section.globally_loaded = (flags & 2) != 0;
        // Together with the next test this accepts a section only when both flags agree: low bits
        // 0 or 3 pass, 1 and 2 are refused.
        if (section.fixed_address && !section.globally_loaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (section.globally_loaded && !section.fixed_address) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }
        r.cursor += section_header_size;
        if (!r.fits(function_count, 8)) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(function_count));
            return false;
        }
        // The two lists follow the section header back to back. For a header at 100 with 2
        // functions and 1 relocation, functions start at 128, relocations at 144, and the next
        // section at 160.
        const std::uint64_t funcs_at = r.cursor;
        const std::uint64_t relocs_at = funcs_at + static_cast<std::uint64_t>(function_count) * 8;
        r.cursor = relocs_at;
        if (!r.fits(reloc_count, 16)) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(reloc_count));
            return false;
        }
        // Functions are numbered across all sections. If the first section has 3 and the second
        // has 2, index 4 is the second function of the second section. Exports and callbacks use
        // this numbering.
        const std::size_t first_function = ctx.functions.size();
        ctx.functions.resize(first_function + function_count);
        section.relocs.resize(reloc_count);

        for (std::size_t k = 0; k < function_count; ++k) {
            const std::uint32_t offset = r.u32(funcs_at + 8 * k);
            const std::uint32_t size = r.u32(funcs_at + 8 * k + 4);
            // The sum is tested, not the offset alone: a section at 2 with a function offset of 2
            // passes, while a section at 4 with the same offset is refused.
            if ((static_cast<std::uint64_t>(section.file_offset) + offset) % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", k, i);
                return false;
            }
            // Whole words only, so the later division by 4 loses nothing.
            if (size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", k, i);
                return false;
            }
            const std::size_t index = first_function + k;
            CodeFunction& f = ctx.functions[index];
            f.vram = section.vram + offset;
            f.file_offset = section.file_offset + offset;
            f.section_index = static_cast<std::uint16_t>(i);
            // The words are sized once their bytes are known to exist (parse_mod_symbols), so an
            // untrusted size never allocates more than mod_binary.bin holds.
            f.words.clear();
            // A list per address, so functions that share a vram are all kept.
            ctx.functions_by_vram[f.vram].push_back(index);
            // Pushed once per function in index order, so entry n here belongs to
            // ctx.functions[n]. parse_mod_symbols relies on that.
            function_sizes_.push_back(size);
        }

        for (std::size_t k = 0; k < reloc_count; ++k) {
            const std::uint64_t rec = relocs_at + 16 * k;
            Relocation& reloc = section.relocs[k];
            reloc.vram = section.vram + r.u32(rec);
            reloc.kind = static_cast<std::uint8_t>(r.u32(rec + 4) & 0xFF);
            const std::uint32_t field = r.u32(rec + 8);
            const std::uint32_t target = r.u32(rec + 12);
            // These two values also have the top bit set, so they must be tested before the local
            // section case below, which would otherwise take them.
            if (target == 0xFFFFFFFDu || target == 0xFFFFFFFEu) {
                const bool is_event = target == 0xFFFFFFFDu;
                const std::uint32_t limit = is_event ? h.events : h.imports;
                // An import index past the imports would never be linked and an event index past
                // the events would reach another mod's events: refuse both.
                if (field >= limit) {
                    std::printf("Reloc %zu in section %zu references %s %u, but only %u exist\n", k, i,
                                is_event ? "event" : "import", field, limit);
                    return false;
                }
                reloc.target_section = is_event ? event_section : import_section;
                reloc.symbol_index = field;
                reloc.target_offset = 0;
                reloc.outside_mod = true;
            } else if (target & 0x80000000u) {
                // The low 16 bits are the mod's own section index: 0x80000002 means section 2, and
                // field is then an offset into it.
                const std::uint32_t index = target & 0xFFFF;
                if (index >= h.sections) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", k, i,
                                index, static_cast<std::size_t>(h.sections));
                    return false;
                }
                reloc.target_section = static_cast<std::uint16_t>(index);
                reloc.target_offset = field;
                reloc.symbol_index = 0;
                reloc.outside_mod = false;
            } else {
                // With the top bit clear, the target is looked up as the ROM address of a base
                // section. It must match a key exactly; an address inside a section is not found.
                auto it = base_sections.find(target);
                if (it == base_sections.end()) {
                    std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any "
                                "original section\n",
                                k, i, target);
                    return false;
                }
                reloc.target_section = it->second;
                reloc.target_offset = field;
                reloc.symbol_index = 0;
                reloc.outside_mod = true;
            }
        }
        r.cursor = relocs_at + static_cast<std::uint64_t>(reloc_count) * 16;
    }
    return true;
}

} // namespace

bool read_symbol_tables(const std::uint8_t* data, std::size_t size,
                        const std::unordered_map<std::uint32_t, std::uint16_t>& base_sections_by_rom, Context& ctx) {
    // Sizes left by an earlier parse on this thread would shift every index. For the same reason
    // ctx must arrive without functions.
    function_sizes_.clear();
    if (size < header_size) return false;
    Reader r(data, size);
    // Braced initialisers are matched to the fields in order, starting at offset 12, just after
    // the version.
    Header h{r.u32(12), r.u32(16), r.u32(20), r.u32(24), r.u32(28), r.u32(32), r.u32(36), r.u32(40), r.u32(44),
             r.u32(48)};
    if (h.string_size % 4 != 0) {
        std::printf("String data size of %zu is not a multiple of 4\n", static_cast<std::size_t>(h.string_size));
        return false;
    }
    // Once this passes, the cursor set next cannot exceed size, so the subtraction for rest cannot
    // wrap, and read_name's bounds lie inside the file.
    if (header_size + static_cast<std::uint64_t>(h.string_size) > size) return false;
    r.cursor = header_size + h.string_size;

    // Lists are sized from the header counts only when that many records could fit in the file,
    // so a forged count cannot force a huge allocation before the read fails.
    const std::uint64_t rest = size - r.cursor;
    // Only a lower bound, as it counts section headers alone; read_sections checks the lists
    // inside each section.
    if (static_cast<std::uint64_t>(h.sections) * section_header_size > rest) return false;
    ctx.sections.resize(h.sections);
    if (!read_sections(r, h, base_sections_by_rom, ctx)) return false;

    std::string name;
    if (!r.fits(h.dependencies, 12)) {
        std::printf("Failed to read dependencies (count: %zu)\n", static_cast<std::size_t>(h.dependencies));
        return false;
    }
    ctx.dependency_names.reserve(h.dependencies);
    for (std::size_t d = 0; d < h.dependencies; ++d) {
        // The name's start and size are the second and third words of the record; the first is not
        // read.
        const std::uint64_t rec = r.cursor + 12 * d;
        if (!read_name(r, h, r.u32(rec + 4), r.u32(rec + 8), "Dependency", d, name)) return false;
        ctx.add_dependency(name);
    }
    // The ull suffix makes the product 64 bits wide; a 32-bit one could wrap for a large count.
    r.cursor += 12ull * h.dependencies;

    if (!r.fits(h.imports, 12)) {
        std::printf("Failed to read imports (count: %zu)\n", static_cast<std::size_t>(h.imports));
        return false;
    }
    ctx.imports.reserve(h.imports);
    for (std::size_t m = 0; m < h.imports; ++m) {
        const std::uint64_t rec = r.cursor + 12 * m;
        if (!read_name(r, h, r.u32(rec), r.u32(rec + 4), "Import", m, name)) return false;
        const std::uint32_t dependency = r.u32(rec + 8);
        // Repeated dependency ids leave fewer dependencies than the header counts: test against
        // those held, so the import's map always exists.
        const std::size_t held = ctx.dependency_names.size();
        if (dependency >= h.dependencies || dependency >= held) {
            std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", m,
                        dependency, dependency >= h.dependencies ? static_cast<std::size_t>(h.dependencies) : held);
            return false;
        }
        ctx.add_import(name, dependency);
    }
    r.cursor += 12ull * h.imports;

    if (!r.fits(h.dependency_events, 12)) {
        std::printf("Failed to read dependency events (count: %zu)\n", static_cast<std::size_t>(h.dependency_events));
        return false;
    }
    ctx.dependency_events.reserve(h.dependency_events);
    for (std::size_t e = 0; e < h.dependency_events; ++e) {
        const std::uint64_t rec = r.cursor + 12 * e;
        if (!read_name(r, h, r.u32(rec), r.u32(rec + 4), "Dependency event", e, name)) return false;
        std::size_t index = 0;
        ctx.add_dependency_event(name, r.u32(rec + 8), index);
    }
    r.cursor += 12ull * h.dependency_events;

    if (!r.fits(h.replacements, 16)) {
        std::printf("Failed to read replacements (count: %zu)\n", static_cast<std::size_t>(h.replacements));
        return false;
    }
    ctx.replacements.resize(h.replacements);
    for (std::size_t k = 0; k < h.replacements; ++k) {
        const std::uint64_t rec = r.cursor + 16 * k;
        ctx.replacements[k] = FunctionReplacement{r.u32(rec), r.u32(rec + 4), r.u32(rec + 8), r.u32(rec + 12)};
    }
    r.cursor += 16ull * h.replacements;

    if (!r.fits(h.exports, 12)) {
        std::printf("Failed to read exports (count: %zu)\n", static_cast<std::size_t>(h.exports));
        return false;
    }
    ctx.exports.resize(h.exports);
    for (std::size_t e = 0; e < h.exports; ++e) {
        const std::uint64_t rec = r.cursor + 12 * e;
        const std::uint32_t index = r.u32(rec);
        // The limit is the number of functions actually read, so sections have to be parsed before
        // this table.
        if (index >= ctx.functions.size()) {
            std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", e, index,
                        ctx.functions.size());
            return false;
        }
        if (!read_name(r, h, r.u32(rec + 4), r.u32(rec + 8), "Export", e, name)) return false;
        CodeFunction& f = ctx.functions[index];
        // read_sections sets no names, so a name found here came from an earlier export of the
        // same function.
        if (!f.name.empty()) {
            std::printf("Function %u is exported twice (%s and %s)\n", index, f.name.c_str(), name.c_str());
            return false;
        }
        ctx.exports[e] = index;
        f.name = name;
    }
    r.cursor += 12ull * h.exports;

    if (!r.fits(h.callbacks, 8)) {
        std::printf("Failed to read callbacks (count: %zu)\n", static_cast<std::size_t>(h.callbacks));
        return false;
    }
    ctx.callbacks.reserve(h.callbacks);
    for (std::size_t c = 0; c < h.callbacks; ++c) {
        const std::uint64_t rec = r.cursor + 8 * c;
        const std::uint32_t event = r.u32(rec);
        const std::uint32_t function = r.u32(rec + 4);
        if (event >= h.dependency_events) {
            std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                        "specified\n",
                        c, event, static_cast<std::size_t>(h.dependency_events));
            return false;
        }
        if (function >= ctx.functions.size()) {
            std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", c, function,
                        ctx.functions.size());
            return false;
        }
        // The test above uses the header's count; add_callback tests again against the events
        // really held, which may be fewer.
        if (!ctx.add_callback(event, function)) {
            std::printf("Failed to add callback %zu\n", c);
            return false;
        }
    }
    r.cursor += 8ull * h.callbacks;

    if (!r.fits(h.events, 8)) {
        std::printf("Failed to read events (count: %zu)\n", static_cast<std::size_t>(h.events));
        return false;
    }
    ctx.events.reserve(h.events);
    for (std::size_t e = 0; e < h.events; ++e) {
        const std::uint64_t rec = r.cursor + 8 * e;
        if (!read_name(r, h, r.u32(rec), r.u32(rec + 4), "Event", e, name)) return false;
        ctx.add_event(name);
    }
    r.cursor += 8ull * h.events;

    if (!r.fits(h.hooks, 16)) {
        std::printf("Failed to read hooks (count: %zu)\n", static_cast<std::size_t>(h.hooks));
        return false;
    }
    ctx.hooks.resize(h.hooks);
    for (std::size_t k = 0; k < h.hooks; ++k) {
        const std::uint64_t rec = r.cursor + 16 * k;
        ctx.hooks[k] = FunctionHook{r.u32(rec), r.u32(rec + 4), r.u32(rec + 8), r.u32(rec + 12)};
    }
    r.cursor += 16ull * h.hooks;

    // The tables must use up the file exactly, so trailing bytes make the parse fail.
    return r.cursor == size;
}

// Whatever context_out held is dropped at the start, and every error return leaves it empty, so
// callers never see a half-read mod. The caller's buffers are only read.
ModSymbolsError parse_mod_symbols(const void* syms, std::size_t syms_size, const void* binary, std::size_t binary_size,
                                  const std::unordered_map<std::uint32_t, std::uint16_t>& base_sections_by_rom,
                                  Context& context_out) {
    context_out = Context{};
    const auto* data = static_cast<const std::uint8_t*>(syms);
    // The tests run left to right, so the bytes are compared only when present. 12 bytes cover the
    // leading 8 and the version; read_symbol_tables checks for the full header.
    if (data == nullptr || syms_size < 12 || std::memcmp(data, magic, sizeof magic) != 0) {
        return ModSymbolsError::bad_header;
    }
    // The top byte is widened to unsigned before the shift, because shifting it as an int could
    // reach the sign bit.
    const std::uint32_t version = data[8] | (data[9] << 8) | (data[10] << 16) | (static_cast<std::uint32_t>(data[11]) << 24);
    if (version != 1) return ModSymbolsError::bad_version;
    if (!read_symbol_tables(data, syms_size, base_sections_by_rom, context_out)) {
        context_out = Context{};
        return ModSymbolsError::parse_failed;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(binary);
    for (std::size_t i = 0; i < context_out.functions.size(); ++i) {
        CodeFunction& f = context_out.functions[i];
        const std::uint64_t word_count = function_sizes_[i] / 4;
        // Checked before the words are allocated. A function at file offset 8 with size 16 has 4
        // words and needs a binary of at least 24 bytes. A null binary is tolerated only for
        // functions without words.
        if (static_cast<std::uint64_t>(f.file_offset) + 4 * word_count > binary_size ||
            (word_count != 0 && bytes == nullptr)) {
            context_out = Context{};
            return ModSymbolsError::code_out_of_range;
        }
        f.words.resize(word_count);
        const std::uint8_t* p = bytes + f.file_offset;
        for (std::size_t w = 0; w < word_count; ++w, p += 4) {
            // Assembled from little-endian bytes, like Reader::u32, so the stored words are the
            // same on any host.
            f.words[w] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        }
    }
    return ModSymbolsError::ok;
}

} // namespace N64Quarn
