// The overlay tables as the mod system and the loader reach them: lookups by section index,
// offset and address with any values, and loads and unloads of any range, never read outside
// the tables. A partial unload stops the program, as it must; that ends the input.
//
// Input: records of one operation byte and three 32-bit values.

#include "quarn/overlays.h"

#include "fuzz_support.h"
#include "sample_overlays.h"

namespace {

namespace ov = quarn::overlays;

using Tables = quarn_test::SampleOverlays;

Tables& tables() {
    static Tables* t = [] {
        fuzz::stop_by_exception();
        auto* made = new Tables;
        ov::register_overlays(made->sections.data(), made->sections.size(), 3, nullptr, 0);
        ov::register_patches(made->patch_data.data(), made->patch_data.size(), made->patch_sections.data(), 1);
        return made;
    }();
    return *t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tables();
    ov::reset_function_map();
    fuzz::Input input(data, size);
    try {
        while (!input.empty()) {
            const auto op = input.take<std::uint8_t>();
            const auto a = input.take<std::uint32_t>();
            const auto b = input.take<std::uint32_t>();
            const auto c = input.take<std::uint32_t>();
            // Small indices and section-relative values are where the tables are; large ones
            // are where the bounds are.
            const std::size_t index = (op & 0x80) ? a : a % 8;
            ov::FuncEntry entry{};
            switch (op % 12) {
            case 0: (void)ov::get_function_by_section_offset(static_cast<std::uint16_t>(a), b); break;
            case 1: (void)ov::get_function_by_section_vram(a, b); break;
            case 2: (void)ov::get_func_entry_by_section_offset(index, b % 0x40, &entry); break;
            case 3: (void)ov::get_section_ram_addr(index); break;
            case 4: (void)ov::section(index).num_funcs; break;
            case 5: (void)ov::get_section_relocs(index); break;
            case 6: (void)ov::get_patch_function(index, b % 4); break;
            case 7: (void)ov::get_patch_func_entry_by_section_offset(index, b % 0x20, &entry); break;
            case 8:
                (void)ov::get_patch_section_ram_addr(index);
                (void)ov::get_patch_section_rom_addr(index);
                break;
            case 9:
                ov::load_overlays((op & 0x40) ? a : 0x1000u + a % 0x3000u, 0x80400000u + (b & 0xFFFF0u), c % 0x4000u);
                break;
            case 10: ov::unload_overlays((op & 0x40) ? a : 0x80400000u + (a & 0xFFFF0u), b % 0x4000u); break;
            case 11:
                (void)quarn::overlays::detail::function_map.find((op & 0x40) ? a : 0x80400000u + (a & 0xFFFFCu));
                break;
            }
        }
    } catch (const fuzz::Stopped&) {
    }
    return 0;
}
