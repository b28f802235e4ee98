/*
 * Answers the guest's load, allocate and free calls from a map of resource bytes, through fake
 * functions registered at five guest addresses. Plain loads, tagged loads and bare allocations all
 * go through push_block, which copies the bytes into guest memory, logs the key and raises
 * boot_top; the free fake pops the same stack. Tests fill the archive first, call the code under
 * test, then judge it by loads, missing, stack and out_of_order.
 */
#pragma once
// A synthetic resource archive for the level loader's tests: resources by (group, id) as byte
// strings, loaded into blocks of a stand-in boot heap that checks every block is freed in the
// reverse order of loading, and the resident tags the loader keeps.

#include "actor_fixture.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace actor_test {

// Big-endian resource bytes.
struct Bytes {
    std::vector<std::uint8_t> data;
    Bytes& u8(std::uint32_t v) {
        data.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // Wider values are split from the top half down, so u32(0x27) appends 00 00 00 27.
    Bytes& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
    Bytes& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    // The field takes exactly `size` bytes: "beta" in 62 leaves 58 zeros, and a longer string is
    // cut without a terminator.
    Bytes& text(const std::string& s, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        data.insert(data.end(), n, 0);
        return *this;
    }
};

class LevelTest : public ActorTest {
protected:
    using Key = std::pair<std::uint32_t, std::uint32_t>;

    void put(std::uint32_t group, std::uint32_t id, const Bytes& bytes) { archive[{group, id}] = bytes.data; }

    std::uint32_t push_block(std::uint32_t group, std::uint32_t id, std::uint32_t size) {
        const std::uint32_t block = boot_top;
        // Leaves 8 to 15 spare bytes after a block: size 8 takes 16, size 9 takes 24. Even size 0
        // takes 8, so two live blocks cannot share an address.
        boot_top += (size + 15) & ~7u;
        for (std::uint32_t i = 0; i < size; ++i) set_b(block + i, 0);
        if (const auto it = archive.find({group, id}); it != archive.end()) {
            // A short resource leaves the tail zero; a long one is cut at the requested size.
            for (std::uint32_t i = 0; i < size && i < it->second.size(); ++i) set_b(block + i, it->second[i]);
        } else if (group != 0xFFFF) {
            // Group 0xFFFF marks a bare allocation, which has no archive entry to miss.
            missing.push_back({group, id});
        }
        loads.push_back({group, id});
        stack.push_back(block);
        return block;
    }

    std::map<Key, std::vector<std::uint8_t>> archive;
    std::map<Key, std::uint32_t> tags;
    std::vector<Key> loads, missing;
    std::vector<std::uint32_t> stack;
    std::uint32_t boot_top = 0x80200000u;
    bool out_of_order = false;

    harness::FakeFunction load{0x80001E48u, [this](std::uint8_t*, CpuContext* c) {
                                   quarn::set_gpr_u32(c, reg::v0,
                                                      push_block(quarn::gpr_u32(c, reg::a0),
                                                                 quarn::gpr_u32(c, reg::a1) & 0xFFFF,
                                                                 quarn::gpr_u32(c, reg::a2)));
                               }};
    harness::FakeFunction load_tagged{0x80001DE4u, [this](std::uint8_t*, CpuContext* c) {
                                          // The id is cut to 16 bits here and in resident_tag, so
                                          // a tag is found again whatever the upper half held.
                                          const std::uint32_t g = quarn::gpr_u32(c, reg::a0),
                                                              i = quarn::gpr_u32(c, reg::a1) & 0xFFFF;
                                          tags[{g, i}] = quarn::gpr_u32(c, reg::a2);
                                          quarn::set_gpr_u32(c, reg::v0, push_block(g, i, quarn::gpr_u32(c, reg::a3)));
                                      }};
    harness::FakeFunction boot_alloc{0x80002414u, [this](std::uint8_t*, CpuContext* c) {
                                         quarn::set_gpr_u32(c, reg::v0,
                                                            push_block(0xFFFF, 0, quarn::gpr_u32(c, reg::a0)));
                                     }};
    harness::FakeFunction boot_free{0x80002578u, [this](std::uint8_t*, CpuContext* c) {
                                        const std::uint32_t block = quarn::gpr_u32(c, reg::a0);
                                        if (stack.empty() || stack.back() != block) {
                                            // The wrong block is noted but nothing is popped, so
                                            // the stack keeps its blocks.
                                            out_of_order = true;
                                            return;
                                        }
                                        stack.pop_back();
                                        // The block began at the earlier boot_top, so this takes
                                        // back its padding as well.
                                        boot_top = block;
                                    }};
    harness::FakeFunction resident_tag{
        0x80001CF4u, [this](std::uint8_t*, CpuContext* c) {
            const auto it = tags.find({quarn::gpr_u32(c, reg::a0), quarn::gpr_u32(c, reg::a1) & 0xFFFF});
            quarn::set_gpr_u32(c, reg::v0, it == tags.end() ? 0 : it->second);
        }};
};

} // namespace actor_test
