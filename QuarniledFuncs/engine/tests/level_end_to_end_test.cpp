// A small synthetic level loaded through the real resource loader, boot heap, level loading
// and actor creation, with the graphics, sound and resource builders of other areas faked.

#include "actor_fixture.h"
#include "level_fixture.h"

#include "harness/cartridge.h"
#include "quarn/rom.h"

#include <gtest/gtest.h>

namespace {

using actor_test::Bytes;
using harness::ArchiveBuilder;

constexpr std::uint32_t heap_top = 0x800255F0u;
constexpr std::uint32_t level = 1; // its group directory is 1
constexpr std::uint32_t player_id = 0x0010, guard_id = 0x0011, common_id = 0x8003;

class LevelOnTheRealLoader : public actor_test::ActorTest {
protected:
    LevelOnTheRealLoader() {
        next = 0x80600000u; // the bump allocator above the boot heap
        quarn::store_u32(rdram, 0x80021930u, 0x80400000u);
        quarn::store_u32(rdram, 0x80021E90u, 0x80406000u);
        quarn::store_u32(rdram, 0x8001A110u, 640);
        quarn::store_u32(rdram, 0x8001A114u, 480);
        call(func_800025D8);
        call(func_80002690);
        quarn::store_u32(rdram, 0x8001A0F0u, 1);
        set(0x8001F5D4u, 0x80100000u);
        set(0x8001A0C0u, 0x1000);
        fake({0x8008FAF8u, 0x80099178u, 0x800BBBC8u, 0x800261D0u, 0x800A6C90u, 0x8006D54Cu, 0x800A8F44u, 0x800A76ECu,
              0x8008E7DCu, 0x800953D4u, 0x80094CE8u, 0x8008EF6Cu, 0x800AA36Cu, 0x80091018u, 0x80085598u, 0x80087D18u,
              0x80087334u, 0x8008767Cu, 0x80042190u, 0x80091104u, 0x800A8EE0u, 0x800AFD84u, 0x80100438u, 0x800888C0u,
              0x8003B3B0u, 0x800FA240u, 0x800FA430u, 0x80042040u, 0x80088A40u, 0x80036058u, 0x8003F550u});
        fakes.at(0x8008EF6Cu)->returns(0);
        behaviours[0x800AA36Cu] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, make_node(1));
        };
        behaviours[0x80100438u] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, make_node(5));
        };
        behaviours[0x800A8EE0u] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(88)); };
        behaviours[0x80091018u] = [this](std::uint8_t* r, CpuContext* c) {
            quarn::store_u32(r, quarn::gpr_u32(c, reg::a0), alloc(0x20));
        };
        behaviours[0x800FA240u] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(0x20)); };
        behaviours[0x80042040u] = [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0); };
        behaviours[0x80036058u] = [this](std::uint8_t* r, CpuContext* c) {
            quarn::store_u32(r, quarn::gpr_u32(c, reg::a0) + 0x20, alloc(8));
        };
        build_archive();
    }

    void build_archive() {
        ArchiveBuilder archive;
        archive.set_header(1.0f, 1, 0); // one level in the level table
        // Ids with bit 15 lie in the main directory, stored there without the bit.
        const auto add = [&](int directory, std::uint16_t group, std::uint16_t id, const Bytes& b) {
            archive.add(directory, group, static_cast<std::uint16_t>(id & 0x7FFF), b.data);
        };
        const int main = ArchiveBuilder::main_directory, own = static_cast<int>(level);
        // The start record names no second vector tables.
        add(main, 0, 0x8000, Bytes{}.zeros(26).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).zeros(2));
        add(main, 43, 0x8000, Bytes{}.u16(level).text("Marsh", 62));
        Bytes header;
        header.u16(5)
            .u16(6)
            .u16(7)
            .u16(0xFFFF)
            .u16(0xFFFF)
            .u16(0)
            .u16(1)
            .u16(1)
            .zeros(30)
            .u16(8)
            .u16(9)
            .u16(1)
            .u16(1)
            .u16(2);
        add(own, 44, level, header);
        add(own, 127, 8, Bytes{}.f32(0).f32(0).f32(0));
        add(own, 128, 9, Bytes{}.u16(0xFFFF).u16(0xFFFF).u16(0));
        add(own, 46, 6, Bytes{}.u16(5));                                            // part 1: record 5
        add(own, 45, 5, Bytes{}.u16(20).u16(30).u16(40).u16(2).u16(1).u16(0xFFFF)); // two actors, one start
        add(own, 46, 40, Bytes{}.u16(0));                                           // start point 0: entry 0
        add(own, 48, 20, Bytes{}.u16(50).u16(51));
        add(own, 47, 50, Bytes{}.u16(player_id).u16(0xFFFF).u16(0x0001).u8(2).u8(0).u32(0x60));
        add(own, 47, 51, Bytes{}.u16(guard_id).u16(0xFFFF).u16(0x0000).u8(1).u8(0).u32(0));
        add(own, 48, 7, Bytes{}.u16(52));
        add(own, 47, 52, Bytes{}.u16(common_id).u16(0xFFFF).u16(0).u16(0).u32(0));
        // Actors: a behaviour and a base record each, nothing else.
        const auto actor = [&](int directory, std::uint16_t id, std::uint16_t base) {
            add(directory, 1, id,
                Bytes{}
                    .u16(60)
                    .u16(0xFFFF)
                    .u16(0xFFFF)
                    .u16(0xFFFF)
                    .u16(0xFFFF)
                    .u16(0xFFFF)
                    .u16(base)
                    .u16(0xFFFF)
                    .u16(0xFFFF)
                    .u8(255)
                    .u8(0));
        };
        actor(own, player_id, 70);
        actor(own, guard_id, 71);
        actor(main, common_id, 72);
        for (const std::uint16_t base : {70, 71, 72})
            for (const int directory : {own, main})
                add(directory, 71, base, Bytes{}.u32(0).u32(0).u16(base).zeros(6).u16(0x0004 << (base - 70)).zeros(6));
        for (const int directory : {own, main})
            add(directory, 9, 60, Bytes{}.u32(0xFFFFFFFFu).f32(1).f32(1).u16(0xFFFF).u16(0xFFFF).u8(1).u8(0).u16(0));
        harness::CartridgeImage image;
        archive.build(image);
        image.install();
    }
    ~LevelOnTheRealLoader() override { quarn::set_loaded_rom({}); }

    void load(const char* name) {
        const std::uint32_t text = alloc(32);
        for (std::uint32_t i = 0; name[i] != 0; ++i) set_b(text + i, static_cast<std::uint8_t>(name[i]));
        call(func_800FADC8, {.a0 = text, .a1 = 0x00010000});
    }
};

TEST_F(LevelOnTheRealLoader, LoadsTheLevelAndCreatesItsActors) {
    call(func_80001EC0); // the first start of the loader, as the boot does
    call(func_80002388);
    const std::uint32_t top = w(heap_top);
    load("MARSH");
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(w(heap_top), top); // every boot block is freed

    const std::uint32_t active = w(active_root);
    const std::vector<std::uint32_t> placed = children(active);
    ASSERT_EQ(placed.size(), 2u);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const std::uint32_t n = placed[i];
        EXPECT_EQ(w(n), 2u);
        const std::uint32_t actor = w(n + 4), base = w(actor + 4), record = w(actor);
        EXPECT_EQ(w(base + 4), i == 0 ? player_id : guard_id);
        EXPECT_EQ(w(base + 8), n); // the base record knows its node
        EXPECT_EQ(w(n + 0x20), record + 0x18);
        EXPECT_EQ(w(base + 0x10), i == 0 ? 5u : 0u); // activity kinds of flag bits 2 and 3
    }
    EXPECT_EQ(w(placed[0] + 0x30), 0x40u); // bit 5 of the placement's flag word is cleared
    EXPECT_EQ(quarn::load_f32(rdram, placed[0] + 0x38), 2.0f);
    // The first actor starts at the start point and is the player.
    EXPECT_EQ(w(w(player_list) + 4), placed[0]);
    EXPECT_EQ(w(player_list + 8), 1u);
    // The common actor is a template, resident for the whole game.
    const std::uint32_t common = w(w(0x800C6F08u) + 16);
    EXPECT_EQ(w(w(common + 4) + 4), common_id);
    EXPECT_EQ(b(w(common + 4) + 0x25) & 0x10, 0x10u);
    EXPECT_EQ(w(0x800C6F10u), 1u);
    // Scene roots: the active and parked roots and the part's tree under the scene root.
    EXPECT_EQ(children(w(0x800E1114u)), (std::vector<std::uint32_t>{active, w(parked_root), w(0x800E5C80u)}));
}

} // namespace
