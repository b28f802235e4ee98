#pragma once
// A small synthetic level in a cartridge resource archive: level "Marsh" (group directory 1) with
// one part of two placed actors, the first at the part's start point, and one common actor of
// the main directory. Every actor has only a behaviour and a base record.

#include "level_fixture.h"

#include "../../boot/tests/boot_data.h"
#include "harness/cartridge.h"

#include <array>
#include <functional>

namespace actor_test {

inline constexpr std::uint32_t level = 1;
inline constexpr std::uint32_t player_id = 0x0010, guard_id = 0x0011, common_id = 0x8003;

// Adds the level's resources to `archive`. The start record and the level header name the memory
// configurations (group 143) given, none by default; the header gives the graphics buffer sizes
// (main and secondary list commands, matrices, vertices, RDP output in KiB), none by default; the
// player has the motion resource (group 67) given, none by default; the header's flags (bit 0
// the far drawing range, bit 1 the wide view) are those given, none by default; the part's music,
// the sound description its start plays, is the packed id given (of resource 0), none by default;
// the guard has the actor script (group 66) given, none by default.
inline void add_small_level(harness::ArchiveBuilder& archive, std::uint16_t start_memory = 0xFFFF,
                            std::uint16_t level_memory = 0xFFFF,
                            const std::array<std::uint16_t, 5>& graphics_sizes = {},
                            std::uint16_t player_motion = 0xFFFF, std::uint16_t level_flags = 0,
                            std::uint16_t part_sound = 0xFFFF, std::uint16_t guard_script = 0xFFFF) {
    archive.set_header(1.0f, 1, 0); // one level in the level table
    // Ids with bit 15 lie in the main directory, stored there without the bit.
    const auto add = [&](int directory, std::uint16_t group, std::uint16_t id, const Bytes& b) {
        archive.add(directory, group, static_cast<std::uint16_t>(id & 0x7FFF), b.data);
    };
    const int main = harness::ArchiveBuilder::main_directory, own = static_cast<int>(level);
    // The start record names the boot's vector and entry tables (one entry each) and no second
    // vector tables.
    add(main, 0, 0x8000,
        Bytes{}
            .zeros(6)
            .u16(0x8001)
            .u16(0x8002)
            .u16(start_memory)
            .zeros(8)
            .u16(1)
            .u16(1)
            .zeros(2)
            .u16(0xFFFF)
            .u16(0xFFFF)
            .u16(0xFFFF)
            .u16(0xFFFF)
            .zeros(2));
    add(main, 127, 0x8001, Bytes{}.f32(0).f32(0).f32(0));
    add(main, 128, 0x8002, Bytes{}.u16(0xFFFF).u16(0xFFFF).u16(0xFFFF));
    add(main, 43, 0x8000, Bytes{}.u16(level).text("Marsh", 62));
    Bytes header;
    header.u16(5).u16(6).u16(7).u16(0xFFFF).u16(level_memory).u16(level_flags).u16(1).u16(1).zeros(20);
    for (const std::uint16_t size : graphics_sizes) header.u16(size);
    header.u16(8).u16(9).u16(1).u16(1).u16(2);
    add(own, 44, level, header);
    add(own, 127, 8, Bytes{}.f32(0).f32(0).f32(0));
    add(own, 128, 9, Bytes{}.u16(0xFFFF).u16(0xFFFF).u16(0));
    add(own, 46, 6, Bytes{}.u16(5));                                            // part 1: record 5
    add(own, 45, 5, Bytes{}.u16(20).u16(30).u16(40).u16(2).u16(1).u16(part_sound)); // two actors, one start
    add(own, 46, 40, Bytes{}.u16(0));                                           // start point 0: entry 0
    add(own, 48, 20, Bytes{}.u16(50).u16(51));
    add(own, 47, 50, Bytes{}.u16(player_id).u16(0xFFFF).u16(0x0001).u8(2).u8(0).u32(0x60));
    add(own, 47, 51, Bytes{}.u16(guard_id).u16(0xFFFF).u16(0x0000).u8(1).u8(0).u32(0));
    add(own, 48, 7, Bytes{}.u16(52));
    add(own, 47, 52, Bytes{}.u16(common_id).u16(0xFFFF).u16(0).u16(0).u32(0));
    // Actors: a behaviour and a base record each, nothing else (but the guard's script, if given).
    const auto actor = [&](int directory, std::uint16_t id, std::uint16_t base, std::uint16_t motion = 0xFFFF,
                           std::uint16_t script = 0xFFFF) {
        add(directory, 1, id,
            Bytes{}
                .u16(60)
                .u16(script)
                .u16(motion)
                .u16(0xFFFF)
                .u16(0xFFFF)
                .u16(0xFFFF)
                .u16(base)
                .u16(0xFFFF)
                .u16(0xFFFF)
                .u8(255)
                .u8(0));
    };
    actor(own, player_id, 70, player_motion);
    actor(own, guard_id, 71, 0xFFFF, guard_script);
    actor(main, common_id, 72);
    for (const std::uint16_t base : {70, 71, 72})
        for (const int directory : {own, main})
            add(directory, 71, base, Bytes{}.u32(0).u32(0).u16(base).zeros(6).u16(0x0004 << (base - 70)).zeros(6));
    for (const int directory : {own, main})
        add(directory, 9, 60, Bytes{}.u32(0xFFFFFFFFu).f32(1).f32(1).u16(0xFFFF).u16(0xFFFF).u8(1).u8(0).u16(0));
}

// `more` may place further pieces in the image (the game data of code sections) before it is
// installed.
inline void install_small_level(const std::function<void(harness::CartridgeImage&)>& more = {}) {
    harness::ArchiveBuilder archive;
    add_small_level(archive);
    harness::CartridgeImage image;
    archive.build(image);
    if (more) more(image);
    image.install();
}

} // namespace actor_test
