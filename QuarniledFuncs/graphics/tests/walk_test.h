/*
 * Builds a small scene in emulated memory and records what the walk does with it. The constructor
 * sets up view 0 with a camera and installs the fakes. A test then makes nodes, links them with
 * child, registers a root and calls draw_roots. The fakes append to drawn, visited and clips as
 * the walk runs, so a test reads those afterwards, together with the actor's flags.
 */
#pragma once
// The fixture of the scene and sector walk tests: nodes through the tree's own functions, a
// camera on view 0, and recording fakes of the object drawing, the light emission, the cull
// test and the actor services.

#include "../lights.h"
#include "objects_test.h"
#include "quarniled/globals.h"

#include <map>

namespace walk_test {

using namespace objects_test;
namespace lr = quarniled::graphics::light;

constexpr std::uint32_t view_count = 0x800E71E8;
using quarniled::globals::fade_factor;
using quarniled::globals::root_count;
using quarniled::globals::root_slots;
// Every mask bit but the three of the mask test.
constexpr std::uint32_t open_mask = 0xFFFFFFFF & ~0x03800000u;

class WalkTest : public ObjectTest {
protected:
    static constexpr std::uint32_t identity = 0x80460000u, camera = 0x80460100u, actor_data = 0x80460300u,
                                   actor_light = 0x80460400u, objects = 0x80461000u;

    WalkTest() {
        plant_identity_template(identity);
        call(func_800A8F14);
        call(func_800A8F44);
        // The camera is reached through two pointers: the view block's word at 0x68 names
        // view_record, whose first word names the camera. Its matrix at +0x0C is filled just
        // below.
        quarn::store_u32(rdram, view_block(0) + 0x68, view_record);
        quarn::store_u32(rdram, view_record, camera);
        call(func_80085598, {.a0 = camera + 0x0C});
        quarn::store_f32(rdram, fade_factor, 1.0f);
        // 255 is opaque; the texture loader treats levels below 251 as translucent.
        quarn::store_u16(rdram, g::drawing_level, 255);
        quarn::store_u8(rdram, 0x800F4B7E, 1);
        // The globals are sampled during the call, because the level, light count and reverse byte
        // may differ by the time the walk returns.
        draw.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            drawn.push_back({static_cast<std::uint32_t>(g::arg(c, 1)), g::arg(c, 2),
                             quarn::load_u16(r, g::drawing_level), quarn::load_u32(r, lr::list_count),
                             quarn::load_u8(r, 0x800C8DA2)});
        });
        // This fake is a spy: it notes the node and its clip argument, then runs the real body so
        // that the walk goes on. A node walked twice appears twice in visited, but clips keeps its
        // last value.
        walk.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            visited.push_back(g::arg(c, 1));
            clips[g::arg(c, 1)] = g::arg(c, 3);
            func_800A8B04_body(r, c);
        });
        actor_light_fake.returns(0);
        display.returns(0);
    }

    // A new node with an identity local transform.
    std::uint32_t new_node() {
        const std::uint32_t n = call(func_800AA36C).v0_u32();
        const std::uint32_t local = call(func_800A8EE0).v0_u32();
        call(func_80085598, {.a0 = local});
        quarn::store_u32(rdram, n + 0x20, local);
        return n;
    }
    // A geometry node of kind 8 whose content word holds object i (0: none).
    std::uint32_t geometry(std::uint32_t mask, std::uint32_t object_index = 1) {
        // The object address is a tag to compare against, and nothing is stored there. With
        // object_index 3, the second geometry node gets its content word at 0x80461010, holding
        // 0x80461803.
        const std::uint32_t n = new_node();
        const std::uint32_t content = objects + 0x10 * (next_content_++);
        quarn::store_u32(rdram, content, object_index == 0 ? 0 : objects + 0x800 + object_index);
        quarn::store_u32(rdram, n + 0x00, 8);
        quarn::store_u32(rdram, n + 0x04, content);
        quarn::store_u32(rdram, n + 0x2C, mask);
        return n;
    }
    // Actor nodes made here share one actor_data record, so two of them in a test see the same
    // flags and byte.
    std::uint32_t actor(std::uint32_t mask) {
        const std::uint32_t n = new_node();
        quarn::store_u32(rdram, n + 0x00, 2);
        quarn::store_u32(rdram, n + 0x04, actor_data);
        quarn::store_u32(rdram, actor_data + 4, actor_data + 0x40);
        quarn::store_u32(rdram, n + 0x2C, mask);
        return n;
    }
    void child(std::uint32_t n, std::uint32_t parent) { call(func_800AA7A4, {.a0 = n, .a1 = parent, .a2 = 0}); }
    void set_bounds(std::uint32_t n, float radius) {
        // Just the radius at +12 is written; the block's first three words stay as the allocator
        // left them.
        const std::uint32_t b = call(func_8008AD94, {.a0 = 16}).v0_u32();
        quarn::store_f32(rdram, b + 12, radius);
        quarn::store_u32(rdram, n + 0x34, b);
    }
    std::uint32_t actor_flags() const { return word(actor_data + 0x40 + 0x20); }
    std::uint8_t actor_byte() const { return quarn::load_u8(rdram, actor_data + 0x40 + 0x25); }
    void register_root(std::uint32_t n) { call(func_800A9FCC, {.a0 = n}); }
    void draw_roots(std::uint32_t view_mask = 0xFFFFFFFF) {
        call(func_800A8DDC, {.a0 = view_block(0), .a1 = view_mask});
    }
    std::vector<std::uint32_t> drawn_objects() const {
        std::vector<std::uint32_t> out;
        for (const auto& d : drawn) out.push_back(d.object);
        return out;
    }

    // The draw fake fills this by position, so the field order must match its initialiser.
    struct Drawn {
        std::uint32_t object, mask;
        std::uint16_t level;
        std::uint32_t lights;
        std::uint8_t reverse;
    };
    // The recorders are declared before the fakes and so are destroyed after them.
    std::vector<Drawn> drawn;
    std::vector<std::uint32_t> visited;
    std::map<std::uint32_t, std::uint32_t> clips;

    harness::FakeFunction draw{0x80093D18u};
    harness::FakeFunction walk{0x800A8B04u};
    harness::FakeFunction emission{0x80094004u};
    harness::FakeFunction cull{0x80089B54u};
    harness::FakeFunction actor_light_fake{0x800344F0u};
    harness::FakeFunction display{0x80034488u};
    harness::FakeFunction waves{0x80098984u};
    harness::FakeFunction colour_waves{0x800991A4u};
    // Takes f12 and f14 and leaves the larger in f0: 2 and 3 give 3. If either is NaN the
    // comparison fails and f14 is returned.
    harness::FakeFunction compose_max{0x800032A0u, [](std::uint8_t*, CpuContext* c) {
                                          const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                                          quarn::set_fpr_f32(c, 0, a > b ? a : b);
                                      }};

private:
    std::uint32_t next_content_ = 0;
};

} // namespace walk_test
