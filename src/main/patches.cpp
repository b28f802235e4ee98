#include "patches.h"

#include "quarn/overlays.h"

namespace t2 {

namespace {

// The version of the port's patches that a mod can query: v0 = 1.
void t2_patches_version(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); }

// "jr ra; addiu v0, zero, 1" in the cartridge's byte order.
constexpr std::uint8_t patch_data[] = {0x03, 0xE0, 0x00, 0x08, 0x24, 0x02, 0x00, 0x01};

quarn::overlays::FuncEntry patch_funcs[] = {{t2_patches_version, 0, 8}};
quarn::overlays::SectionTableEntry patch_sections[] = {
    {0, patch_data_address, 8, patch_funcs, 1, nullptr, 0, 2},
};
constexpr quarn::overlays::PatchExport patch_exports[] = {{"t2_patches_version", patch_data_address}, {nullptr, 0}};
constexpr const char* base_events[] = {nullptr};
constexpr quarn::overlays::ManualPatchSymbol manual_patch_symbols[] = {{0, nullptr}};

} // namespace

void register_port_patches() {
    quarn::overlays::register_patches(patch_data, sizeof patch_data, patch_sections, 1);
    quarn::overlays::register_patch_exports(patch_exports);
    quarn::overlays::register_base_events(base_events);
    quarn::overlays::register_manual_patch_symbols(manual_patch_symbols);
}

} // namespace t2
