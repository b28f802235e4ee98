// A mod's symbol file and binary as a mod package delivers them: every result but ok leaves the
// context empty, and an accepted file describes only code that lies inside the binary and
// relocations against sections that exist.
//
// Input: a 16-bit little-endian length, that many bytes of mod_syms.bin, then mod_binary.bin.

#include "N64Quarn/context.h"

#include "fuzz_support.h"

#include <cstdio>
#include <vector>

namespace {

bool empty(const N64Quarn::Context& c) {
    return c.named_symbols.empty() && c.sections.empty() && c.functions.empty() && c.functions_by_vram.empty() &&
           c.dependency_names.empty() && c.dependency_by_name.empty() && c.imports.empty() &&
           c.dependency_events.empty() && c.dependency_event_by_name.empty() && c.import_by_name.empty() &&
           c.replacements.empty() && c.exports.empty() && c.callbacks.empty() && c.events.empty() && c.hooks.empty();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader reports refusals on standard output; the fuzzer's own output is enough.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::size_t syms_size = in.take<std::uint16_t>();
    const std::string syms_text = in.take_bytes(syms_size);
    const std::string binary_text = in.take_bytes(size);
    // Copies of exactly their sizes, so a read past either end is an ASan finding.
    const std::vector<std::uint8_t> syms(syms_text.begin(), syms_text.end());
    const std::vector<std::uint8_t> binary(binary_text.begin(), binary_text.end());
    const std::unordered_map<std::uint32_t, std::uint16_t> base_sections = {{0x00001000u, 0}, {0x00002000u, 1}};

    N64Quarn::Context ctx;
    const N64Quarn::ModSymbolsError e =
        N64Quarn::parse_mod_symbols(syms.data(), syms.size(), binary.data(), binary.size(), base_sections, ctx);
    if (e != N64Quarn::ModSymbolsError::ok) {
        if (!empty(ctx)) fuzz::fail("a refused file left something in the context");
        return 0;
    }
    for (const N64Quarn::CodeFunction& f : ctx.functions) {
        if (std::uint64_t{f.file_offset} + 4 * std::uint64_t{f.words.size()} > binary.size()) {
            fuzz::fail("a function's words lie outside mod_binary.bin");
        }
        if (f.section_index >= ctx.sections.size()) fuzz::fail("a function names a section that does not exist");
    }
    for (const N64Quarn::CodeSection& s : ctx.sections) {
        for (const N64Quarn::Relocation& r : s.relocs) {
            if (r.target_section == N64Quarn::import_section) {
                if (r.symbol_index >= ctx.imports.size())
                    fuzz::fail("a relocation names an import that does not exist");
            } else if (r.target_section == N64Quarn::event_section) {
                if (r.symbol_index >= ctx.events.size()) fuzz::fail("a relocation names an event that does not exist");
            } else if (!r.outside_mod && r.target_section >= ctx.sections.size()) {
                fuzz::fail("a relocation names a mod section that does not exist");
            }
        }
    }
    return 0;
}
