#pragma once
// What the tests of the level-start builders share: a started resource loader over a synthetic
// archive, big-endian resource encoders, and small stand-ins for the record allocators and record
// makers of the other areas (zeroed blocks from a bump region, so every record's address is
// known and nothing but the builder writes there).

#include "boot_data.h"
#include "boot_fixture.h"
#include "harness/cartridge.h"
#include "quarniled/calls.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

namespace boot_test {

// A resource's bytes, written big-endian.
struct Bytes {
    std::vector<std::uint8_t> v;
    Bytes& u8(std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Bytes& u16(std::uint32_t x) { return u8(x >> 8).u8(x); }
    Bytes& s16(std::int32_t x) { return u16(static_cast<std::uint32_t>(x) & 0xFFFF); }
    Bytes& u32(std::uint32_t x) { return u16(x >> 16).u16(x); }
    Bytes& f32(float x) { return u32(std::bit_cast<std::uint32_t>(x)); }
    Bytes& halves(std::initializer_list<std::uint32_t> xs) {
        for (auto x : xs) u16(x);
        return *this;
    }
    Bytes& pad(std::size_t size) {
        v.resize(size, 0);
        return *this;
    }
};

using quarniled::globals::heap_top;

class BuilderTest : public BootTest {
protected:
    static constexpr std::uint32_t arena = 0x80500000u;
    static constexpr std::uint32_t identity_template = 0x80480000u;

    BuilderTest() {
        namespace ov = quarn::overlays;
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
        prepare_boot_memory(rdram, &ctx);
        archive.set_header(4.0f, 0, 0);
        for (const auto& [address, size] : sized_allocators) allocator(address, size);
        for (const std::uint32_t address :
             {0x8008AD94u, 0x8008ADF4u, 0x8002F578u, 0x800435E4u, 0x80085334u, 0x80045F34u})
            allocator(address, 0);
        fake(0x80045964u);
        fake(0x80073018u, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t kind = arg0(c);
            const std::uint32_t shape = kind > 1 ? 0 : take(kind == 1 ? 60 : 16);
            if (shape != 0) quarn::store_u32(rdram, shape, kind);
            quarniled::set_result(c, shape);
        });
    }

    // Starts the loader over the archive with the group directory -1 in place.
    void start() {
        harness::CartridgeImage image;
        archive.build(image);
        image.install();
        call(func_80001EC0);
        call(func_80001A70, {.a0 = 0xFFFF});
        call(func_80001560);
    }
    void put(std::uint16_t group, std::uint16_t id, const Bytes& b) {
        archive.add(harness::ArchiveBuilder::common_directory, group, id, b.v);
    }
    std::uint32_t top() const { return quarn::load_u32(rdram, heap_top); }
    std::uint32_t word(std::uint32_t address) const { return quarn::load_u32(rdram, address); }
    std::uint16_t half(std::uint32_t address) const { return quarn::load_u16(rdram, address); }
    std::uint8_t byte(std::uint32_t address) const { return quarn::load_u8(rdram, address); }
    float f32(std::uint32_t address) const { return quarn::load_f32(rdram, address); }
    std::uint32_t resident(std::uint32_t group, std::uint32_t id) {
        return call(func_80001CF4, {.a0 = group, .a1 = id}).v0_u32();
    }
    void resolve_fixups() { call(func_80001650); }

    static std::uint32_t arg0(const CpuContext* c) { return quarniled::arg(c, 0); }

    // A zeroed block of the bump region.
    std::uint32_t take(std::uint32_t size) {
        const std::uint32_t block = next_block;
        quarn::fill_rdram(rdram, block, 0, size);
        next_block += (size + 15) & ~15u;
        return block;
    }

    harness::FakeFunction& fake(std::uint32_t address, harness::FakeFunction::Behaviour b = {}) {
        auto& f = fakes[address];
        f.reset(); // the old fake gives its slot back first
        f = std::make_unique<harness::FakeFunction>(address, std::move(b));
        return *f;
    }
    // `size` 0: the size is a0.
    void allocator(std::uint32_t address, std::uint32_t size) {
        fake(address, [this, size](std::uint8_t*, CpuContext* c) {
            quarniled::set_result(c, take(size != 0 ? size : arg0(c)));
        });
    }
    // A maker that stores a new zeroed record of `size` through the word a0.
    void maker(std::uint32_t address, std::uint32_t size) {
        fake(address, [this, size](std::uint8_t*, CpuContext* c) { quarn::store_u32(rdram, arg0(c), take(size)); });
    }
    std::size_t calls(std::uint32_t address) const { return fakes.at(address)->call_count(); }
    const harness::RecordedCall& last_call(std::uint32_t address) const { return fakes.at(address)->calls().back(); }

    harness::ArchiveBuilder archive;
    std::uint32_t next_block = arena;
    std::map<std::uint32_t, std::unique_ptr<harness::FakeFunction>> fakes;

private:
    static constexpr std::pair<std::uint32_t, std::uint32_t> sized_allocators[] = {
        {0x80043428u, 20}, {0x8002B3C8u, 4},  {0x8002DE2Cu, 12}, {0x800854C0u, 8},
        {0x800853E0u, 16}, {0x80061EE0u, 20}, {0x80061AF0u, 12}};
    harness::FakeFunction scheduler_idle{0x8008FAF8u};
};

} // namespace boot_test
