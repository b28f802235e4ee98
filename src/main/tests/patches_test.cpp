/*
 * Checks the port's patches both as a registered native function and as MIPS code copied into
 * emulated memory. The fixture rebuilds the global registrations for each test and clears them
 * afterwards, so none carry over.
 */
#include "patches.h"

#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarniled/game_code.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace ov = quarn::overlays;

class Patches : public harness::RdramTest {
protected:
    Patches() {
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        t2::register_port_patches();
        ov::reset_function_map();
    }
    ~Patches() override { ov::clear_registrations(); }
};

TEST_F(Patches, VersionExportReturnsOne) {
    EXPECT_EQ(call(get_function(0x80801000u)).v0, 1u);
    EXPECT_EQ(ov::get_base_export("t2_patches_version"), get_function(0x80801000u));
    EXPECT_EQ(ov::num_base_events(), 0u);
}

TEST_F(Patches, PatchDataLandsInTheCartridgeByteOrder) {
    ov::copy_patch_data(rdram, t2::patch_data_address);
    // The jump's delay slot runs before the return takes effect, so these two words return 1, as
    // the native function does.
    EXPECT_EQ(quarn::load_u32(rdram, 0x80801000u), 0x03E00008u); // jr ra
    EXPECT_EQ(quarn::load_u32(rdram, 0x80801004u), 0x24020001u); // addiu v0, zero, 1
    EXPECT_EQ(ov::get_patch_section_ram_addr(0), 0x80801000u);
}

} // namespace
