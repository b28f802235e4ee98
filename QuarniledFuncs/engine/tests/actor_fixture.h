#pragma once
// What the actor and scene tests share: game memory handed out as in a bump allocator (the
// engine heap's zeroed blocks among it), synthetic scene nodes and actors, a recording error
// reporter that stops for fatal codes, the function map for calls through game addresses, and
// fakes that record every call of the callees a test names.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "kalvane/error_handling.h"
#include "quarn/overlays.h"
#include "quarniled/game_code.h"
#include "quarniled/globals.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace actor_test {

using quarniled::globals::game_clock;
using quarniled::globals::parked_root;
using quarniled::globals::player_record;

class ActorTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t active_root = 0x800F5C40u, slot_table = 0x800C6DF0u;

    ActorTest() {
        namespace ov = quarn::overlays;
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
        quarn::store_u8(rdram, 0x800C6F00u, 4);
    }

    // The base record's node link, as the data services keep it.
    harness::FakeFunction node_link{0x800372A0u, [](std::uint8_t* r, CpuContext* c) {
                                        const std::uint32_t base = quarn::gpr_u32(c, reg::a0);
                                        quarn::set_gpr_u32(c, reg::v0, base ? quarn::load_u32(r, base + 8) : 0);
                                    }};

    // A zeroed block of game memory, 8-aligned.
    std::uint32_t alloc(std::uint32_t size) {
        const std::uint32_t block = next;
        quarn::fill_rdram(rdram, block, 0, size);
        next += (size + 7) & ~7u;
        return block;
    }
    std::uint32_t w(std::uint32_t address) const { return quarn::load_u32(rdram, address); }
    void set(std::uint32_t address, std::uint32_t value) { quarn::store_u32(rdram, address, value); }
    std::uint32_t b(std::uint32_t address) const { return quarn::load_u8(rdram, address); }
    void set_b(std::uint32_t address, std::uint32_t value) {
        quarn::store_u8(rdram, address, static_cast<std::uint8_t>(value));
    }

    // A scene node of `type` with a world transform record (88 bytes).
    std::uint32_t make_node(std::uint32_t type = 1) {
        const std::uint32_t n = alloc(60);
        set(n, type);
        set(n + 0x24, alloc(88));
        set(n + 0x20, alloc(88));
        return n;
    }
    // An actor node with an ActorData holding a behaviour state record and a base record.
    struct Actor {
        std::uint32_t node, data, base, record;
    };
    Actor make_actor() {
        Actor a{make_node(2), alloc(44), alloc(0x30), alloc(240)};
        set(a.node + 4, a.data);
        set(a.data, a.record);
        set(a.data + 4, a.base);
        set(a.base + 8, a.node);
        return a;
    }
    // Links child under parent as its last child, by hand.
    void adopt(std::uint32_t parent, std::uint32_t child) {
        const std::uint32_t last = w(parent + 0x0C);
        set(child + 0x1C, parent);
        set(child + 0x18, last);
        set(child + 0x14, 0);
        if (last) {
            set(last + 0x14, child);
        } else {
            set(parent + 0x08, child);
        }
        set(parent + 0x0C, child);
        set(parent + 0x10, w(parent + 0x10) + 1);
    }
    std::vector<std::uint32_t> children(std::uint32_t parent) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t c = w(parent + 0x08); c != 0; c = w(c + 0x14)) out.push_back(c);
        return out;
    }
    // A list of 8-byte links {node, next} over `nodes`; returns the first link.
    std::uint32_t link_list(std::initializer_list<std::uint32_t> nodes) {
        std::uint32_t first = 0, previous = 0;
        for (const std::uint32_t n : nodes) {
            const std::uint32_t link = alloc(8);
            set(link, n);
            if (previous) {
                set(previous + 4, link);
            } else {
                first = link;
            }
            previous = link;
        }
        return first;
    }

    // Records every call of the game functions at `addresses`, in one shared order; `behaviours`
    // give a fake something to do. Each returns with a0..a3 overwritten, as a real callee may
    // leave them, so a caller that reads its own arguments after a call fails here.
    void fake(std::initializer_list<std::uint32_t> addresses) {
        for (const std::uint32_t f : addresses) {
            fakes[f] = std::make_unique<harness::FakeFunction>(f, [this, f](std::uint8_t* r, CpuContext* c) {
                order.push_back(f);
                if (const auto it = behaviours.find(f); it != behaviours.end()) it->second(r, c);
                harness::overwrite_arguments(c);
            });
        }
    }
    const std::vector<harness::RecordedCall>& calls(std::uint32_t f) const { return fakes.at(f)->calls(); }
    std::vector<std::uint32_t> a0s(std::uint32_t f) const {
        std::vector<std::uint32_t> out;
        for (const auto& c : calls(f)) out.push_back(static_cast<std::uint32_t>(c.a0));
        return out;
    }
    std::vector<std::uint32_t> codes() const {
        std::vector<std::uint32_t> out;
        for (const auto& c : reporter.calls()) out.push_back(static_cast<std::uint32_t>(c.a3));
        return out;
    }
    bool stops(const std::function<void()>& body) {
        try {
            body();
        } catch (const harness::FatalError&) {
            return true;
        }
        return false;
    }

    std::uint32_t next = 0x80400000u;
    std::map<std::uint32_t, std::unique_ptr<harness::FakeFunction>> fakes;
    std::map<std::uint32_t, std::function<void(std::uint8_t*, CpuContext*)>> behaviours;
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> engine_sizes;

    harness::FakeFunction engine_alloc{0x8002F578u, [this](std::uint8_t*, CpuContext* c) {
                                           const std::uint32_t size = quarn::gpr_u32(c, reg::a0);
                                           engine_sizes.push_back(size);
                                           quarn::set_gpr_u32(c, reg::v0, alloc(size));
                                       }};
    harness::FakeFunction reporter{
        0x80082C8Cu, [](std::uint8_t*, CpuContext* c) {
            if ((quarn::gpr_u32(c, reg::a3) & 0xFFFF) < (quarn::gpr_u32(c, reg::a0) & 0xFFFF))
                kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1, "engine error");
        }};
    harness::FakeFunction clear_report{0x80082B24u};
};

} // namespace actor_test
