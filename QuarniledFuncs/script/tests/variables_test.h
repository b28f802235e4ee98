/*
 * Lays out in emulated RDRAM the records that func_800444F0 and func_800448C4 are given, so a
 * derived test only declares its variables and then calls read or write. The constructor links the
 * records; declare comes next, because the constructor writes no descriptors, size or count. Both
 * calls pass the same value cell as their last argument, so what one leaves there is replaced when
 * write fills it for the next.
 */
#pragma once
// A test of script variables: a synthetic variable-type table whose entries point at the game's
// real accessors, and an actor's ScriptMind with a storage header, descriptors, a holder and its
// value blocks.

#include "script_test.h"

#include "quarn/overlays.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace script_test {

inline constexpr std::uint32_t type_table = 0x800C8610u;

// One 12-byte table row. Type 7, for example, starts 84 bytes into the table, at 0x800C8664.
struct VariableType {
    std::uint32_t kind, read, write;
};

// Variable types 0 to 23 as the accessor families serve them; 18 to 23 are arrays.
inline const VariableType variable_types[] = {
    {0, 0x80044348u, 0x80044674u},  {0, 0x80044360u, 0x800446B4u},  {0, 0x80044378u, 0x800446F4u},
    {0, 0x80044390u, 0x80044734u},  {0, 0x800443A8u, 0x80044774u},  {0, 0x800443C0u, 0x800447B4u},
    {0, 0x800443D8u, 0x800447F4u},  {0, 0x8004422Cu, 0x8004453Cu},  {0, 0x800442A0u, 0x800445B0u},
    {0, 0x800442B8u, 0x800445F0u},  {0, 0x80044334u, 0x80044630u},  {0, 0x80044278u, 0x800445D0u},
    {0, 0x80044244u, 0x8004456Cu},  {0, 0x800442D0u, 0x80044600u},  {0, 0x800442E8u, 0x800445C0u},
    {0, 0x80044300u, 0x80044834u},  {0, 0x80044318u, 0x80044610u},  {0, 0x800443F0u, 0x80044620u},
    {41, 0x8004441Cu, 0x80044844u}, {41, 0x8004441Cu, 0x80044844u}, {41, 0x8004441Cu, 0x80044844u},
    {41, 0x8004441Cu, 0x80044844u}, {41, 0x8004441Cu, 0x80044844u}, {41, 0x8004441Cu, 0x80044844u},
};

// Input for one descriptor; tag and level default to 0, so a plain variable needs just an offset
// and a type.
struct VariableSpec {
    std::uint32_t offset, type;
    std::uint16_t tag = 0;
    std::uint32_t level = 0;
};

class VariablesTest : public ScriptTest {
protected:
    // The gaps set the limits: 0x200 bytes from descriptors to holder fit 32 descriptors of 16
    // bytes, and the blocks below lie 0x400 bytes apart.
    static constexpr std::uint32_t mind = 0x80340000u, model = 0x80340020u, header = 0x80340040u;
    static constexpr std::uint32_t descriptors = 0x80340100u, holder = 0x80340300u;
    static constexpr std::uint32_t initial = 0x80341000u, reference = 0x80341400u, current = 0x80341800u;
    static constexpr std::uint32_t value = 0x80342000u, other_value = 0x80342010u;

    VariablesTest() {
        for (std::uint32_t t = 0; t < std::size(variable_types); ++t) {
            quarn::store_u32(rdram, type_table + 12 * t, variable_types[t].kind);
            quarn::store_u32(rdram, type_table + 12 * t + 4, variable_types[t].read);
            quarn::store_u32(rdram, type_table + 12 * t + 8, variable_types[t].write);
        }
        quarn::store_u32(rdram, mind, model);
        quarn::store_u32(rdram, mind + 0x0C, holder);
        quarn::store_u32(rdram, model + 8, header);
        quarn::store_u32(rdram, header, initial);
        quarn::store_u32(rdram, header + 4, descriptors);
        // The holder gets the address of the model's header field, not the header itself. Its word
        // at +4 is left alone here; use_reference_block sets it.
        quarn::store_u32(rdram, holder, model + 8);
        quarn::store_u32(rdram, holder + 8, current);
    }

    // Fills descriptors from index 0 in list order, so a second call overwrites the first. The
    // count is kept in one byte.
    void declare(std::initializer_list<VariableSpec> specs, std::uint32_t size) {
        std::uint32_t i = 0;
        for (const VariableSpec& s : specs) {
            const std::uint32_t d = descriptors + 16 * i++;
            quarn::store_u32(rdram, d, s.offset);
            quarn::store_u32(rdram, d + 4, s.type);
            quarn::store_u16(rdram, d + 8, s.tag);
            quarn::store_u32(rdram, d + 12, s.level);
        }
        quarn::store_u32(rdram, header + 8, size);
        quarn::store_u8(rdram, header + 12, static_cast<std::uint8_t>(specs.size()));
    }
    void use_reference_block() { quarn::store_u32(rdram, holder + 4, reference); }

    // Sets the first word and the type at +12; the words at +4 and +8 keep their old contents.
    void put_value(std::uint32_t v, std::uint32_t w, std::uint32_t type) {
        quarn::store_u32(rdram, v, w);
        quarn::store_u32(rdram, v + 12, type);
    }
    std::uint32_t read(std::uint32_t number, std::uint32_t index = 0) {
        return call(func_800444F0, {.a0 = number, .a1 = index, .a2 = mind, .a3 = value}).v0_u32();
    }
    std::uint32_t write(std::uint32_t number, std::uint32_t w, std::uint32_t type, std::uint32_t index = 0) {
        put_value(value, w, type);
        return call(func_800448C4, {.a0 = number, .a1 = index, .a2 = mind, .a3 = value}).v0_u32();
    }
    // Copies guest bytes out, so a block can be compared before and after a call.
    std::vector<std::uint8_t> bytes(std::uint32_t address, std::uint32_t n) const {
        std::vector<std::uint8_t> out(n);
        for (std::uint32_t i = 0; i < n; ++i) out[i] = quarn::load_u8(rdram, address + i);
        return out;
    }
};

// Gives the word to pass as w for a float: 1.0f becomes 0x3F800000.
inline std::uint32_t float_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

} // namespace script_test
