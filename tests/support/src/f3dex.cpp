/*
 * Turns F3DEX display list commands held in emulated memory into readable text. Either decoder
 * reads a command as two 32-bit words, passes them to describe and keeps address, words and text
 * together; one covers a fixed range, the other runs to the end of a list. The top byte of the
 * first word is the opcode and picks how the remaining bits are read. Opcodes with no layout of
 * their own print both raw words.
 */
#include "harness/f3dex.h"

#include "quarn/rdram.h"

#include <cstdio>
#include <string_view>

namespace harness::f3dex {

namespace {

std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", v);
    return buffer;
}

// A 10.2 fixed-point coordinate: whole pixels plainly, quarters as decimals.
std::string fixed(std::uint32_t v) {
    std::string s = std::to_string(v >> 2);
    static constexpr std::string_view quarters[] = {"", ".25", ".5", ".75"};
    return s.append(quarters[v & 3]);
}

// Each word packs x in bits 12 to 23 and y in bits 0 to 11, so 0x5003C0 gives "320,240". The masks
// drop the top byte, which lets callers pass a command word with its opcode still in it.
std::string rectangle(std::uint32_t upper_left, std::uint32_t lower_right) {
    return fixed((upper_left >> 12) & 0xFFF) + "," + fixed(upper_left & 0xFFF) + " " +
           fixed((lower_right >> 12) & 0xFFF) + "," + fixed(lower_right & 0xFFF);
}

// Returns null for an opcode not listed. The cases in describe that build a string straight from
// this result need their opcodes to stay in the table, since a std::string can't be made from
// null.
const char* name(std::uint8_t op) {
    switch (op) {
    case 0x00: return "G_SPNOOP";
    case 0xC0: return "G_NOOP";
    case 0x01: return "G_MTX";
    case 0x03: return "G_MOVEMEM";
    case 0x04: return "G_VTX";
    case 0x06: return "G_DL";
    case 0xB1: return "G_TRI2";
    case 0xB2: return "G_RDPHALF_CONT";
    case 0xB3: return "G_RDPHALF_2";
    case 0xB4: return "G_RDPHALF_1";
    case 0xB5: return "G_LINE3D";
    case 0xB6: return "G_CLEARGEOMETRYMODE";
    case 0xB7: return "G_SETGEOMETRYMODE";
    case 0xB8: return "G_ENDDL";
    case 0xB9: return "G_SETOTHERMODE_L";
    case 0xBA: return "G_SETOTHERMODE_H";
    case 0xBB: return "G_TEXTURE";
    case 0xBC: return "G_MOVEWORD";
    case 0xBD: return "G_POPMTX";
    case 0xBE: return "G_CULLDL";
    case 0xBF: return "G_TRI1";
    case 0xE4: return "G_TEXRECT";
    case 0xE5: return "G_TEXRECTFLIP";
    case 0xE6: return "G_RDPLOADSYNC";
    case 0xE7: return "G_RDPPIPESYNC";
    case 0xE8: return "G_RDPTILESYNC";
    case 0xE9: return "G_RDPFULLSYNC";
    case 0xEA: return "G_SETKEYGB";
    case 0xEB: return "G_SETKEYR";
    case 0xEC: return "G_SETCONVERT";
    case 0xED: return "G_SETSCISSOR";
    case 0xEE: return "G_SETPRIMDEPTH";
    case 0xEF: return "G_RDPSETOTHERMODE";
    case 0xF0: return "G_LOADTLUT";
    case 0xF2: return "G_SETTILESIZE";
    case 0xF3: return "G_LOADBLOCK";
    case 0xF4: return "G_LOADTILE";
    case 0xF5: return "G_SETTILE";
    case 0xF6: return "G_FILLRECT";
    case 0xF7: return "G_SETFILLCOLOR";
    case 0xF8: return "G_SETFOGCOLOR";
    case 0xF9: return "G_SETBLENDCOLOR";
    case 0xFA: return "G_SETPRIMCOLOR";
    case 0xFB: return "G_SETENVCOLOR";
    case 0xFC: return "G_SETCOMBINE";
    case 0xFD: return "G_SETTIMG";
    case 0xFE: return "G_SETZIMG";
    case 0xFF: return "G_SETCIMG";
    default: return nullptr;
    }
}

std::string moveword(std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t index = w0 & 0xFF, offset = (w0 >> 8) & 0xFFFF;
    switch (index) {
    case 0x02: return "G_MOVEWORD NUMLIGHT " + hex(w1);
    // The offset counts bytes in a table of 4-byte entries: w0 0xBC001806 has index 6 and offset
    // 0x18, which is segment 6.
    case 0x06: return "G_MOVEWORD SEGMENT " + std::to_string(offset / 4) + " = " + hex(w1);
    case 0x08: return "G_MOVEWORD FOG " + hex(w1);
    default: return "G_MOVEWORD index " + std::to_string(index) + " offset " + std::to_string(offset) + " = " + hex(w1);
    }
}

} // namespace

std::string describe(std::uint32_t w0, std::uint32_t w1) {
    const std::uint8_t op = static_cast<std::uint8_t>(w0 >> 24);
    switch (op) {
    case 0x01: {
        // Bit 0 picks the matrix stack, bit 1 load over multiply, bit 2 push. A byte of 2 reads
        // "modelview load nopush".
        const std::uint32_t p = (w0 >> 16) & 0xFF;
        return std::string("G_MTX ") + ((p & 1) ? "projection" : "modelview") + ((p & 2) ? " load" : " mul") +
               ((p & 4) ? " push " : " nopush ") + hex(w1);
    }
    case 0x04:
        // The start index is stored doubled: w0 0x0406103F reads "4 at 3".
        return "G_VTX " + std::to_string((w0 >> 10) & 0x3F) + " at " + std::to_string(((w0 >> 16) & 0xFF) / 2) + " " +
               hex(w1);
    case 0x03: {
        // Lights 1 to 8 load at the even offsets from 0x86.
        const std::uint32_t index = (w0 >> 16) & 0xFF;
        if (index >= 0x86 && index <= 0x94 && index % 2 == 0)
            return "G_MOVEMEM LIGHT " + std::to_string((index - 0x86) / 2 + 1) + " " + hex(w1);
        // Other indices fall through to the general line with both raw words.
        break;
    }
    case 0x06: return std::string("G_DL ") + (((w0 >> 16) & 0xFF) == 0 ? "call " : "branch ") + hex(w1);
    case 0xB6: return "G_CLEARGEOMETRYMODE " + hex(w1);
    case 0xB7: return "G_SETGEOMETRYMODE " + hex(w1);
    case 0xB9:
    case 0xBA:
        return std::string(name(op)) + " shift " + std::to_string((w0 >> 8) & 0xFF) + " len " +
               std::to_string(w0 & 0xFF) + " = " + hex(w1);
    case 0xBB: return "G_TEXTURE " + std::string((w0 & 0xFF) ? "on " : "off ") + hex(w1);
    case 0xBC: return moveword(w0, w1);
    case 0xBF:
        // Vertex indices are stored doubled, so w1 0x00020406 is the triangle 1 2 3.
        return "G_TRI1 " + std::to_string(((w1 >> 16) & 0xFF) / 2) + " " + std::to_string(((w1 >> 8) & 0xFF) / 2) +
               " " + std::to_string((w1 & 0xFF) / 2);
    case 0xED: return "G_SETSCISSOR " + rectangle(w0, w1);
    // A fill rectangle carries its lower right corner in the first word, the reverse of a scissor,
    // hence the swapped arguments.
    case 0xF6: return "G_FILLRECT " + rectangle(w1, w0);
    case 0xFD:
    case 0xFE:
    case 0xFF:
        // Width is stored less one: w0 0xFF10013F reads fmt 0, siz 2, width 320.
        return std::string(name(op)) + " fmt " + std::to_string((w0 >> 21) & 7) + " siz " +
               std::to_string((w0 >> 19) & 3) + " width " + std::to_string((w0 & 0xFFF) + 1) + " " + hex(w1);
    case 0xF7:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB: return std::string(name(op)) + " " + hex(w1);
    case 0xE6:
    case 0xE7:
    case 0xE8:
    case 0xE9:
    case 0xB8:
    case 0x00:
    case 0xC0:
    case 0xBD: return name(op);
    default: break;
    }
    if (const char* n = name(op)) return std::string(n) + " " + hex(w0) + " " + hex(w1);
    return "unknown " + hex(w0) + " " + hex(w1);
}

// Decodes whole commands only and doesn't stop at G_ENDDL. From 0x100 to 0x114 it yields two, as
// the last 4 bytes can't hold a third.
std::vector<Command> decode_range(const std::uint8_t* rdram, std::uint32_t begin, std::uint32_t end) {
    std::vector<Command> out;
    for (std::uint32_t a = begin; a + 8 <= end; a += 8) {
        const std::uint32_t w0 = quarn::load_u32(rdram, a), w1 = quarn::load_u32(rdram, a + 4);
        out.push_back({a, w0, w1, describe(w0, w1)});
    }
    return out;
}

// Stops after G_ENDDL, which is kept as the last entry, or once limit commands are held; a limit
// of 0 reads nothing. G_DL is not followed, so a called list shows as a single line and decoding
// goes on at the next address.
std::vector<Command> decode_list(const std::uint8_t* rdram, std::uint32_t address, std::size_t limit) {
    std::vector<Command> out;
    for (std::uint32_t a = address; out.size() < limit; a += 8) {
        const std::uint32_t w0 = quarn::load_u32(rdram, a), w1 = quarn::load_u32(rdram, a + 4);
        out.push_back({a, w0, w1, describe(w0, w1)});
        if ((w0 >> 24) == 0xB8) break;
    }
    return out;
}

std::vector<std::string> texts(const std::vector<Command>& commands) {
    std::vector<std::string> out;
    out.reserve(commands.size());
    for (const Command& c : commands) out.push_back(c.text);
    return out;
}

} // namespace harness::f3dex
