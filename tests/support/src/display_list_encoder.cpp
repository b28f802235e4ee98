/*
 * Encodes graphics commands and the data they point to, for tests that place display lists in
 * console memory. The command functions are grouped by microcode and return two words without
 * touching memory; ListWriter stores them at a cursor that moves on with each write. The write_
 * functions lay out matrices, vertices, lights and sprite structures in that memory. Words are
 * kept in host order there, so smaller units go to swapped addresses. The rdp triangle functions
 * return plain word vectors, as their length depends on the triangle's attributes.
 */
#include "harness/display_list_encoder.h"

#include <cmath>
#include <cstring>

namespace harness::gbi {

namespace {

// The opcode takes the top byte; anything in `w0Low` above 24 bits is dropped so that it cannot
// change the opcode.
constexpr Command make(std::uint32_t opcode, std::uint32_t w0Low, std::uint32_t w1) {
    return Command{(opcode << 24) | (w0Low & 0xFFFFFFu), w1};
}

// A 16-bit console half word at a physical address: host half word at address ^ 2.
void write_half(std::uint8_t* rdram, std::uint32_t address, std::uint16_t value) {
    std::memcpy(rdram + (address ^ 2u), &value, 2);
}

} // namespace

ListWriter& ListWriter::operator<<(Command command) {
    write_word(rdram_, cursor_, command.w0);
    write_word(rdram_, cursor_ + 4, command.w1);
    cursor_ += 8;
    return *this;
}

ListWriter& ListWriter::add(std::initializer_list<Command> commands) {
    for (const Command& command : commands) {
        *this << command;
    }
    return *this;
}

// Moves on by four bytes a value, so an odd number of values leaves the cursor in the middle of a
// command.
ListWriter& ListWriter::words(std::initializer_list<std::uint32_t> values) {
    for (std::uint32_t value : values) {
        write_word(rdram_, cursor_, value);
        cursor_ += 4;
    }
    return *this;
}

// No address swap is made for a whole word, so `address` has to be a multiple of four to agree
// with the byte and half word writers.
void write_word(std::uint8_t* rdram, std::uint32_t address, std::uint32_t value) {
    std::memcpy(rdram + address, &value, 4);
}

void write_console_bytes(std::uint8_t* rdram, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes 11 22 33 44 (hex) at address 0 land at 3, 2, 1 and 0, which a little-endian host
        // reads as the word 0x11223344. Each address is swapped by itself, so the start and the
        // length need not be multiples of four.
        rdram[(address + i) ^ 3u] = bytes[i];
    }
}

// The 64 bytes hold sixteen integer halves, then sixteen fraction halves, row by row. 1.5 becomes
// 0x00018000, stored as 1 and 0x8000; -0.5 becomes 0xFFFF8000, stored as 0xFFFF and 0x8000. Row 1,
// column 2 has its halves at +12 and +44.
void write_matrix_s15_16(std::uint8_t* rdram, std::uint32_t address, const std::array<std::array<float, 4>, 4>& m) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const auto fixed = static_cast<std::int32_t>(std::lround(static_cast<double>(m[row][column]) * 65536.0));
            const auto bits = static_cast<std::uint32_t>(fixed);
            const std::uint32_t element = static_cast<std::uint32_t>(row * 4 + column) * 2;
            write_half(rdram, address + element, static_cast<std::uint16_t>(bits >> 16));
            write_half(rdram, address + 32 + element, static_cast<std::uint16_t>(bits & 0xFFFF));
        }
    }
}

void write_vertex(std::uint8_t* rdram, std::uint32_t address, std::int16_t x, std::int16_t y, std::int16_t z,
                  std::int16_t s, std::int16_t t, std::array<std::uint8_t, 4> rgba, std::uint16_t flag) {
    write_half(rdram, address + 0, static_cast<std::uint16_t>(x));
    write_half(rdram, address + 2, static_cast<std::uint16_t>(y));
    write_half(rdram, address + 4, static_cast<std::uint16_t>(z));
    write_half(rdram, address + 6, flag);
    write_half(rdram, address + 8, static_cast<std::uint16_t>(s));
    write_half(rdram, address + 10, static_cast<std::uint16_t>(t));
    write_console_bytes(rdram, address + 12, {rgba[0], rgba[1], rgba[2], rgba[3]});
}

void write_light(std::uint8_t* rdram, std::uint32_t address, std::array<std::uint8_t, 3> rgb,
                 std::array<std::int8_t, 3> direction) {
    // The colour is written twice, each copy padded to four bytes, followed by the signed
    // direction; the rest of the 16 bytes is zero. A direction of -1 is stored as 0xFF.
    write_console_bytes(rdram, address,
                        {rgb[0], rgb[1], rgb[2], 0, rgb[0], rgb[1], rgb[2], 0, static_cast<std::uint8_t>(direction[0]),
                         static_cast<std::uint8_t>(direction[1]), static_cast<std::uint8_t>(direction[2]), 0, 0, 0, 0,
                         0});
}

void write_float_matrix(std::uint8_t* rdram, std::uint32_t address, const std::array<std::array<float, 4>, 4>& m) {
    for (int row = 0; row < 4; ++row) {
        // Each float is a whole host word, so a row is copied without swapping.
        std::memcpy(rdram + address + 16 * row, m[row].data(), 16);
    }
}

void write_background(std::uint8_t* rdram, std::uint32_t address, const Background& bg) {
    const auto u16 = [](std::uint32_t v) { return std::array<std::uint8_t, 2>{std::uint8_t(v >> 8), std::uint8_t(v)}; };
    std::vector<std::uint8_t> bytes;
    // Eleven half words fill bytes 0 to 21, with the image pointer split at 16 and 18. The order
    // of this list is the layout in memory. The frame positions pass through 16 bits unsigned so
    // that a negative one keeps its bit pattern.
    for (std::uint32_t v : {std::uint32_t{bg.imageX}, std::uint32_t{bg.imageW}, std::uint32_t(std::uint16_t(bg.frameX)),
                            std::uint32_t{bg.frameW}, std::uint32_t{bg.imageY}, std::uint32_t{bg.imageH},
                            std::uint32_t(std::uint16_t(bg.frameY)), std::uint32_t{bg.frameH}, bg.imagePtr >> 16,
                            bg.imagePtr & 0xFFFF, std::uint32_t{bg.imageLoad}}) {
        const auto h = u16(v);
        bytes.insert(bytes.end(), h.begin(), h.end());
    }
    // Format and size are single bytes at 22 and 23, so `palette` starts at 24; the two zeros at
    // the end of the next list bring the structure to 40 bytes.
    bytes.push_back(bg.fmt);
    bytes.push_back(bg.siz);
    for (std::uint32_t v :
         {std::uint32_t{bg.palette}, std::uint32_t{bg.flip}, std::uint32_t{bg.scaleW}, std::uint32_t{bg.scaleH},
          std::uint32_t(bg.imageYorig) >> 16, std::uint32_t(bg.imageYorig) & 0xFFFF, 0u, 0u}) {
        const auto h = u16(v);
        bytes.insert(bytes.end(), h.begin(), h.end());
    }
    write_console_bytes(rdram, address, bytes);
}

void write_object_texture(std::uint8_t* rdram, std::uint32_t address, const ObjectTexture& r) {
    std::vector<std::uint8_t> bytes;
    // Appends the low `size` bytes of `v`, highest first. The calls below add up to 24 bytes, and
    // their order sets the offsets: `flag` comes to 16 and `mask` to 20.
    const auto put = [&](std::uint32_t v, int size) {
        for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(r.type, 4);
    put(r.image, 4);
    put(r.tmem, 2);
    put(r.size, 2);
    put(r.line, 2);
    put(r.sid, 2);
    put(r.flag, 4);
    put(r.mask, 4);
    write_console_bytes(rdram, address, bytes);
}

namespace f3d {
Command spnoop(std::uint32_t w0Low, std::uint32_t w1) { return make(0x00, w0Low, w1); }
// Bit 16 set means a jump that does not come back, so it is written when `push` is false.
Command dl(std::uint32_t address, bool push) { return make(0x06, push ? 0 : field(1, 16, 1), address); }
Command enddl() { return make(0xB8, 0, 0); }
// 64 is the size in bytes of the matrix, as write_matrix_s15_16 lays it out.
Command mtx(std::uint32_t address, std::uint8_t params) { return make(0x01, field(params, 16, 8) | 64, address); }
Command vtx(std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    // The count is stored less one in four bits, so a load takes 1 to 16 vertices, with the length
    // at 16 bytes a vertex. Three vertices from index 0 give 0x200030 in the low 24 bits.
    return make(0x04, field(count - 1, 20, 4) | field(first, 16, 4) | field(count * 16, 0, 16), address);
}
Command tri1(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // This microcode takes vertex indices multiplied by 10, so vertex 3 is written as 30.
    return make(0xBF, 0, field(a * 10, 16, 8) | field(b * 10, 8, 8) | field(c * 10, 0, 8));
}
Command moveword(std::uint32_t index, std::uint32_t offset, std::uint32_t value) {
    return make(0xBC, field(offset, 8, 16) | field(index, 0, 8), value);
}
// The segment table is an array of words, so segment 2 is at offset 8.
Command segment(std::uint32_t segment, std::uint32_t base) { return moveword(6, segment * 4, base); }
Command movemem(std::uint32_t index, std::uint32_t length, std::uint32_t address) {
    return make(0x03, field(index, 16, 8) | field(length, 0, 16), address);
}
Command rdphalf1(std::uint32_t value) { return make(0xB4, 0, value); }
Command rdphalf2(std::uint32_t value) { return make(0xB3, 0, value); }
Command setGeometryMode(std::uint32_t bits) { return make(0xB7, 0, bits); }
Command clearGeometryMode(std::uint32_t bits) { return make(0xB6, 0, bits); }
Command loadUCode(std::uint32_t textAddress) { return make(0xAF, 0, textAddress); }
} // namespace f3d

namespace f3dex {
Command vtx(std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    // Here the count is stored as it is and the length less one: 32 vertices from index 0 give
    // 0x8000 | 0x1FF = 0x81FF. Starting `first` at bit 17 stores it doubled in the byte that
    // begins at bit 16.
    return make(0x04, field(first, 17, 7) | field(count, 10, 6) | field(count * 16 - 1, 0, 10), address);
}
Command tri1(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return make(0xBF, 0, field(a, 17, 7) | field(b, 9, 7) | field(c, 1, 7));
}
Command tri2(std::uint32_t a0, std::uint32_t b0, std::uint32_t c0, std::uint32_t a1, std::uint32_t b1,
             std::uint32_t c1) {
    // The first triangle shares its word with the opcode and the second has the other word to
    // itself, in the same bit positions.
    return make(0xB1, field(a0, 17, 7) | field(b0, 9, 7) | field(c0, 1, 7),
                field(a1, 17, 7) | field(b1, 9, 7) | field(c1, 1, 7));
}
} // namespace f3dex

namespace f3dex2 {
Command noop() { return make(0x00, 0, 0); }
Command spnoop(std::uint32_t w0Low, std::uint32_t w1) { return make(0xE0, w0Low, w1); }
Command dl(std::uint32_t address, bool push) { return make(0xDE, push ? 0 : field(1, 16, 1), address); }
Command enddl() { return make(0xDF, 0, 0); }
// The microcode reads the push bit inverted; params are written as the caller means them.
Command mtx(std::uint32_t address, std::uint8_t params) {
    // 0x380000 is the length field that movemem below would compute for 64 bytes: (64 - 1) / 8 =
    // 7, at bit 19.
    return make(0xDA, 0x380000 | ((params ^ 1u) & 0xFF), address);
}
Command vtx(std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    // The index after the last vertex is stored, not the first one: three vertices from index 4
    // give 0x3000 | 7 << 1 = 0x300E.
    return make(0x01, field(count, 12, 8) | field(first + count, 1, 7), address);
}
Command tri1(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Indices are doubled, and one triangle sits in the opcode's word, where the f3d and f3dex
    // forms use the second word.
    return make(0x05, field(a * 2, 16, 8) | field(b * 2, 8, 8) | field(c * 2, 0, 8), 0);
}
Command tri2(std::uint32_t a0, std::uint32_t b0, std::uint32_t c0, std::uint32_t a1, std::uint32_t b1,
             std::uint32_t c1) {
    return make(0x06, field(a0 * 2, 16, 8) | field(b0 * 2, 8, 8) | field(c0 * 2, 0, 8),
                field(a1 * 2, 16, 8) | field(b1 * 2, 8, 8) | field(c1 * 2, 0, 8));
}
Command moveword(std::uint32_t index, std::uint32_t offset, std::uint32_t value) {
    // Index and offset are placed the other way round from f3d::moveword, with the index in the
    // higher bits.
    return make(0xDB, field(index, 16, 8) | field(offset, 0, 16), value);
}
Command segment(std::uint32_t segment, std::uint32_t base) { return moveword(6, segment * 4, base); }
Command movemem(std::uint32_t index, std::uint32_t offset, std::uint32_t length, std::uint32_t address) {
    // Length and offset are counted in units of eight bytes, the length less one: 16 bytes at
    // offset 24 are stored as 1 and 3. The length must be at least 1, as 0 would wrap before the
    // division.
    return make(0xDC, field((length - 1) / 8, 19, 5) | field(offset / 8, 8, 8) | field(index, 0, 8), address);
}
Command geometryMode(std::uint32_t clearMask, std::uint32_t setBits) {
    // The command carries the bits to keep, so the mask is inverted: clearing bit 0 alone sends
    // 0xFFFFFE. One command can both clear and set, where f3d needs two.
    return make(0xD9, ~clearMask & 0xFFFFFFu, setBits);
}
Command rdphalf1(std::uint32_t value) { return make(0xE1, 0, value); }
Command rdphalf2(std::uint32_t value) { return make(0xF1, 0, value); }
Command loadUCode(std::uint32_t textAddress) { return make(0xDD, 0, textAddress); }
} // namespace f3dex2

namespace s2dex {
Command bgCopy(std::uint32_t address, bool s2dex2) { return make(s2dex2 ? 0x0A : 0x02, 0, address); }
Command bg1Cycle(std::uint32_t address, bool s2dex2) { return make(s2dex2 ? 0x09 : 0x01, 0, address); }
// 23 is the size less one of the 24 bytes that write_object_texture writes.
Command objLoadTexture(std::uint32_t address, bool s2dex2) { return make(s2dex2 ? 0x05 : 0xC1, 23, address); }
Command objRenderMode(std::uint32_t mode, bool s2dex2) { return make(s2dex2 ? 0x0B : 0xB1, 0, mode); }
} // namespace s2dex

namespace extended {
Command setup(std::uint8_t setupOpcode, std::uint32_t subCommand, std::uint32_t value) {
    // `magic` fills the low bits of the first word; the second holds the subcommand in its top
    // four bits and the value in the other 28.
    return make(setupOpcode, magic, field(subCommand, 28, 4) | field(value, 0, 28));
}
Command command(std::uint8_t extendedOpcode, std::uint32_t index, std::uint32_t w1) {
    return make(extendedOpcode, index, w1);
}
} // namespace extended

namespace rdp {
Command fullSync() { return make(0xE9, 0, 0); }
Command pipeSync() { return make(0xE7, 0, 0); }
// Coordinates are stored as given, without scaling. The RDP reads them in quarter pixels, so a
// right edge at pixel 320 is passed as 1280.
Command setScissor(std::uint32_t mode, std::uint32_t ulx, std::uint32_t uly, std::uint32_t lrx, std::uint32_t lry) {
    return make(0xED, field(ulx, 12, 12) | field(uly, 0, 12),
                field(mode, 24, 2) | field(lrx, 12, 12) | field(lry, 0, 12));
}
Command fillRect(std::uint32_t ulx, std::uint32_t uly, std::uint32_t lrx, std::uint32_t lry) {
    // The lower right corner goes in the first word and the upper left in the second, the reverse
    // of setScissor.
    return make(0xF6, field(lrx, 12, 12) | field(lry, 0, 12), field(ulx, 12, 12) | field(uly, 0, 12));
}
Command setFillColor(std::uint32_t color) { return make(0xF7, 0, color); }
Command setCombine(std::uint32_t w0Low, std::uint32_t w1) { return make(0xFC, w0Low, w1); }
Command setOtherModes(std::uint32_t high, std::uint32_t low) { return make(0xEF, high, low); }
Command setTextureImage(std::uint32_t fmt, std::uint32_t siz, std::uint32_t width, std::uint32_t address) {
    // The width is stored less one, so the caller passes the real width, such as 320 for 319, and
    // never 0.
    return make(0xFD, field(fmt, 21, 3) | field(siz, 19, 2) | field(width - 1, 0, 12), address);
}
Command setColorImage(std::uint32_t fmt, std::uint32_t siz, std::uint32_t width, std::uint32_t address) {
    return make(0xFF, field(fmt, 21, 3) | field(siz, 19, 2) | field(width - 1, 0, 12), address);
}
Command setDepthImage(std::uint32_t address) { return make(0xFE, 0, address); }
Command setTile(std::uint32_t tile, std::uint32_t fmt, std::uint32_t siz, std::uint32_t line, std::uint32_t tmem) {
    // The second word holds the tile number alone, which leaves the tile's palette, clamp, mirror,
    // mask and shift bits at zero.
    return make(0xF5, field(fmt, 21, 3) | field(siz, 19, 2) | field(line, 9, 9) | field(tmem, 0, 9),
                field(tile, 24, 3));
}
namespace {
// The four commands below share this layout and differ in opcode and in what the last two values
// mean.
Command tileCoordinates(std::uint32_t opcode, std::uint32_t tile, std::uint32_t uls, std::uint32_t ult,
                        std::uint32_t lrs, std::uint32_t lrt) {
    return make(opcode, field(uls, 12, 12) | field(ult, 0, 12),
                field(tile, 24, 3) | field(lrs, 12, 12) | field(lrt, 0, 12));
}
} // namespace
Command loadTile(std::uint32_t tile, std::uint32_t uls, std::uint32_t ult, std::uint32_t lrs, std::uint32_t lrt) {
    return tileCoordinates(0xF4, tile, uls, ult, lrs, lrt);
}
Command loadBlock(std::uint32_t tile, std::uint32_t uls, std::uint32_t ult, std::uint32_t texels, std::uint32_t dxt) {
    // `texels` and `dxt` take the places of the lower right corner. Nothing is subtracted here, so
    // the caller passes `texels` in the form the field needs.
    return tileCoordinates(0xF3, tile, uls, ult, texels, dxt);
}
Command loadTLUT(std::uint32_t tile, std::uint32_t uls, std::uint32_t ult, std::uint32_t lrs, std::uint32_t lrt) {
    return tileCoordinates(0xF0, tile, uls, ult, lrs, lrt);
}
Command setTileSize(std::uint32_t tile, std::uint32_t uls, std::uint32_t ult, std::uint32_t lrs, std::uint32_t lrt) {
    return tileCoordinates(0xF2, tile, uls, ult, lrs, lrt);
}
namespace {
// The step through a signed integer keeps negative values in two's complement: -0.25 gives
// 0xFFFFC000.
std::uint32_t fixed16(double value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 65536.0)));
}
// Rounds to quarter pixels in 14 bits: 10.25 gives 41 and -1 gives 0x3FFC. The mask keeps a
// negative value out of the fields above it in the same word.
std::uint32_t quarter(double pixels) { return static_cast<std::uint32_t>(std::lround(pixels * 4.0)) & 0x3FFF; }
// Four 16.16 values as two words of integer halves (at `ints`) and two of fractions (at `fracs`).
void put_block_row(std::vector<std::uint32_t>& out, std::size_t ints, std::size_t fracs,
                   const std::array<double, 4>& values) {
    std::uint32_t f[4];
    for (int i = 0; i < 4; ++i) f[i] = fixed16(values[i]);
    // Values 1.5 and 2.25 become 0x00018000 and 0x00024000, so their integer word is 0x00010002
    // and their fraction word 0x80004000.
    out[ints] = (f[0] & 0xFFFF0000u) | (f[1] >> 16);
    out[ints + 1] = (f[2] & 0xFFFF0000u) | (f[3] >> 16);
    out[fracs] = (f[0] << 16) | (f[1] & 0xFFFFu);
    out[fracs + 1] = (f[2] << 16) | (f[3] & 0xFFFFu);
}
void put_block(std::vector<std::uint32_t>& out, const TriangleBlock& block) {
    // The start is taken before the vector grows. Integer and fraction rows alternate in pairs:
    // value and ddx integers, their fractions, then the same for dde and ddy, 16 words in all.
    const std::size_t base = out.size();
    out.resize(base + 16, 0);
    put_block_row(out, base + 0, base + 4, block.value);
    put_block_row(out, base + 2, base + 6, block.ddx);
    put_block_row(out, base + 8, base + 12, block.dde);
    put_block_row(out, base + 10, base + 14, block.ddy);
}
} // namespace

std::vector<std::uint32_t> triangle(std::uint32_t id, std::uint32_t tile, std::uint32_t levels, const TriangleEdges& e,
                                    const TriangleBlock& shade, const TriangleBlock& texture,
                                    const TriangleBlock& depth) {
    std::vector<std::uint32_t> out = {
        ((0xC0u | (id & 0x3F)) << 24) | field(e.leftMajor ? 1 : 0, 23, 1) | field(levels, 19, 3) | field(tile, 16, 3) |
            quarter(e.yl),
        (quarter(e.ym) << 16) | quarter(e.yh),
        fixed16(e.xl),
        fixed16(e.dxldy),
        fixed16(e.xh),
        fixed16(e.dxhdy),
        fixed16(e.xm),
        fixed16(e.dxmdy),
    };
    // The low three bits of `id` choose the blocks, which must follow the eight edge words in this
    // order. An id of 0x0C has opcode 0xCC and adds shade alone, for 24 words; with all three bits
    // set there are 8 + 16 + 16 + 4 = 44.
    if (id & 4) put_block(out, shade);
    if (id & 2) put_block(out, texture);
    if (id & 1) {
        // Depth values are raw 32-bit patterns and not scaled like the others. Going through 64
        // bits accepts both negative values and those above the signed 32-bit range: -1 and
        // 4294967295 both give 0xFFFFFFFF.
        const auto raw32 = [](double v) { return static_cast<std::uint32_t>(static_cast<std::int64_t>(v)); };
        out.insert(out.end(), {raw32(depth.value[0]), raw32(depth.ddx[0]), raw32(depth.dde[0]), raw32(depth.ddy[0])});
    }
    return out;
}

std::vector<std::uint32_t> raw(std::uint32_t id, std::uint32_t words, std::uint32_t w0Low) {
    // `words` counts 64-bit units, so the result is twice as long, and it must be at least 1 for
    // the opcode word to exist.
    std::vector<std::uint32_t> out(2 * words, 0);
    out[0] = ((0xC0u | (id & 0x3F)) << 24) | (w0Low & 0xFFFFFFu);
    for (std::uint32_t i = 1; i < out.size(); ++i) {
        // The filler shows its own position: word 2 is 0x02020202 and word 3 is 0x03030303.
        out[i] = 0x01010101u * i;
    }
    return out;
}
} // namespace rdp

} // namespace harness::gbi
