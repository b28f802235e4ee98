#pragma once
// An encoder of display lists and the data they point at, for planting synthetic graphics work in
// the RDRAM fixture. Addresses are the renderer's: physical RDRAM offsets (segmented addresses in
// commands), and everything is written as the game leaves it, host-order 32-bit words. The command
// words per family match what harness/f3dex.h decodes (F3DEX version 1 numbering).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace harness::gbi {

struct Command {
    std::uint32_t w0 = 0;
    std::uint32_t w1 = 0;
    bool operator==(const Command&) const = default;
};

// (value & mask of width) << shift, the field form every command below is built from.
constexpr std::uint32_t field(std::uint32_t value, std::uint32_t shift, std::uint32_t width) {
    return (value & ((1u << width) - 1u)) << shift;
}

// Writes commands one after another from a start address.
class ListWriter {
public:
    ListWriter(std::uint8_t* rdram, std::uint32_t address) : rdram_(rdram), start_(address), cursor_(address) {}
    ListWriter& operator<<(Command command);
    ListWriter& add(std::initializer_list<Command> commands);
    // Raw words (RDP buffers, data blocks).
    ListWriter& words(std::initializer_list<std::uint32_t> values);
    std::uint32_t start() const { return start_; }
    std::uint32_t cursor() const { return cursor_; } // the address of the next command
    const std::uint8_t* host(std::uint32_t address) const { return rdram_ + address; }

private:
    std::uint8_t* rdram_;
    std::uint32_t start_;
    std::uint32_t cursor_;
};

// One host-order word at a physical address.
void write_word(std::uint8_t* rdram, std::uint32_t address, std::uint32_t value);
// Bytes in the console's order (each byte at address ^ 3), as the game's data lies in RDRAM.
void write_console_bytes(std::uint8_t* rdram, std::uint32_t address, const std::vector<std::uint8_t>& bytes);
// A 4x4 matrix in the console's s15.16 layout: 16 integer halves, then 16 fraction halves.
void write_matrix_s15_16(std::uint8_t* rdram, std::uint32_t address, const std::array<std::array<float, 4>, 4>& m);
// A 16-byte vertex: position, flag, texture coordinate (s10.5), colour or normal with alpha.
void write_vertex(std::uint8_t* rdram, std::uint32_t address, std::int16_t x, std::int16_t y, std::int16_t z,
                  std::int16_t s, std::int16_t t, std::array<std::uint8_t, 4> rgba, std::uint16_t flag = 0);
// A 16-byte light: colour twice (the second copy at +4), direction at +8.
void write_light(std::uint8_t* rdram, std::uint32_t address, std::array<std::uint8_t, 3> rgb,
                 std::array<std::int8_t, 3> direction);

// A 4x4 float matrix, one IEEE single per host-order word, row-major (the extended commands' form).
void write_float_matrix(std::uint8_t* rdram, std::uint32_t address, const std::array<std::array<float, 4>, 4>& m);

// The 2D object microcodes' background record (40 bytes): image x/y in 10.5, sizes and the frame in
// 10.2, scales in 5.10 and the origin row in 20.5 (only the scaled background reads them); flip 1
// mirrors the image left to right.
struct Background {
    std::uint16_t imageX = 0, imageW = 0;
    std::int16_t frameX = 0;
    std::uint16_t frameW = 0;
    std::uint16_t imageY = 0, imageH = 0;
    std::int16_t frameY = 0;
    std::uint16_t frameH = 0;
    std::uint32_t imagePtr = 0;
    std::uint16_t imageLoad = 0;
    std::uint8_t fmt = 0, siz = 0;
    std::uint16_t palette = 0, flip = 0;
    std::uint16_t scaleW = 1024, scaleH = 1024;
    std::int32_t imageYorig = 0;
};
void write_background(std::uint8_t* rdram, std::uint32_t address, const Background& bg);
// An object texture-load record (24 bytes): type (0x30 palette, 0x33 block, 0x34 tile), image,
// TMEM word, size, line (dxt or height), sprite id, flag and mask.
struct ObjectTexture {
    std::uint32_t type = 0;
    std::uint32_t image = 0;
    std::uint16_t tmem = 0, size = 0, line = 0, sid = 0;
    std::uint32_t flag = 0, mask = 0;
};
void write_object_texture(std::uint8_t* rdram, std::uint32_t address, const ObjectTexture& record);

// Commands in F3D numbering (families 2-6 and 9).
namespace f3d {
Command spnoop(std::uint32_t w0Low = 0, std::uint32_t w1 = 0);
Command dl(std::uint32_t address, bool push = true); // push: call (returns); otherwise branch
Command enddl();
Command mtx(std::uint32_t address, std::uint8_t params);
Command vtx(std::uint32_t address, std::uint32_t count, std::uint32_t first); // Fast3D fields
Command tri1(std::uint32_t a, std::uint32_t b, std::uint32_t c);              // indices × 10
Command moveword(std::uint32_t index, std::uint32_t offset, std::uint32_t value);
Command segment(std::uint32_t segment, std::uint32_t base);
Command movemem(std::uint32_t index, std::uint32_t length, std::uint32_t address);
Command rdphalf1(std::uint32_t value);
Command rdphalf2(std::uint32_t value);
Command setGeometryMode(std::uint32_t bits);
Command clearGeometryMode(std::uint32_t bits);
Command loadUCode(std::uint32_t textAddress); // AF; the data address goes in rdphalf1 before
} // namespace f3d

// F3DEX (version 1, family 6): the F3D numbering with its own vertex and triangle fields.
namespace f3dex {
Command vtx(std::uint32_t address, std::uint32_t count, std::uint32_t first);
Command tri1(std::uint32_t a, std::uint32_t b, std::uint32_t c);
Command tri2(std::uint32_t a0, std::uint32_t b0, std::uint32_t c0, std::uint32_t a1, std::uint32_t b1,
             std::uint32_t c1);
} // namespace f3dex

// Commands in F3DEX2 numbering (families 7, 8, 10, 11).
namespace f3dex2 {
Command noop();
Command spnoop(std::uint32_t w0Low = 0, std::uint32_t w1 = 0);
Command dl(std::uint32_t address, bool push = true);
Command enddl();
Command mtx(std::uint32_t address, std::uint8_t params);
Command vtx(std::uint32_t address, std::uint32_t count, std::uint32_t first);
Command tri1(std::uint32_t a, std::uint32_t b, std::uint32_t c);
Command tri2(std::uint32_t a0, std::uint32_t b0, std::uint32_t c0, std::uint32_t a1, std::uint32_t b1,
             std::uint32_t c1);
Command moveword(std::uint32_t index, std::uint32_t offset, std::uint32_t value);
Command segment(std::uint32_t segment, std::uint32_t base);
Command movemem(std::uint32_t index, std::uint32_t offset, std::uint32_t length, std::uint32_t address);
Command geometryMode(std::uint32_t clearMask, std::uint32_t setBits);
Command rdphalf1(std::uint32_t value);
Command rdphalf2(std::uint32_t value);
Command loadUCode(std::uint32_t textAddress);
} // namespace f3dex2

// The 2D object commands by family: S2DEX (F3D numbering) and S2DEX2 (F3DEX2 numbering).
namespace s2dex {
Command bgCopy(std::uint32_t address, bool s2dex2 = false);
Command bg1Cycle(std::uint32_t address, bool s2dex2 = false);
Command objLoadTexture(std::uint32_t address, bool s2dex2 = false); // G_OBJ_LOADTXTR of a 24-byte record
Command objRenderMode(std::uint32_t mode, bool s2dex2 = false);
} // namespace s2dex

// The extended commands' set-up (F3D slot 00 / F3DEX2 slot E0) and an extended command.
namespace extended {
constexpr std::uint32_t magic = 0x4C554D;
Command setup(std::uint8_t setupOpcode, std::uint32_t subCommand, std::uint32_t value);
Command command(std::uint8_t extendedOpcode, std::uint32_t index, std::uint32_t w1 = 0);
} // namespace extended

// RDP commands: `opcode` is the GBI byte (0xC0 + id); raw buffers carry the same words.
namespace rdp {
Command fullSync();
Command pipeSync();
Command setScissor(std::uint32_t mode, std::uint32_t ulx, std::uint32_t uly, std::uint32_t lrx, std::uint32_t lry);
Command fillRect(std::uint32_t ulx, std::uint32_t uly, std::uint32_t lrx, std::uint32_t lry);
Command setFillColor(std::uint32_t color);
Command setCombine(std::uint32_t w0Low, std::uint32_t w1);
// Other modes: `high` is the low 24 bits of the high word (cycle type, TLUT, filters), `low` the
// render mode and alpha compare.
Command setOtherModes(std::uint32_t high, std::uint32_t low);
Command setTextureImage(std::uint32_t fmt, std::uint32_t siz, std::uint32_t width, std::uint32_t address);
Command setColorImage(std::uint32_t fmt, std::uint32_t siz, std::uint32_t width, std::uint32_t address);
Command setDepthImage(std::uint32_t address);
Command setTile(std::uint32_t tile, std::uint32_t fmt, std::uint32_t siz, std::uint32_t line, std::uint32_t tmem);
Command loadTile(std::uint32_t tile, std::uint32_t uls, std::uint32_t ult, std::uint32_t lrs, std::uint32_t lrt);
Command loadBlock(std::uint32_t tile, std::uint32_t uls, std::uint32_t ult, std::uint32_t texels, std::uint32_t dxt);
Command loadTLUT(std::uint32_t tile, std::uint32_t uls, std::uint32_t ult, std::uint32_t lrs, std::uint32_t lrt);
Command setTileSize(std::uint32_t tile, std::uint32_t uls, std::uint32_t ult, std::uint32_t lrs, std::uint32_t lrt);
// A raw triangle (ids 0x08-0x0F): edges in pixels (y to quarter pixels, x and slopes to 16.16),
// then the blocks the id asks for. Shade and texture blocks are four values (r g b a, or s t w -)
// with their x, edge and y gradients, written as 16.16; the depth block's values are the raw 32-bit
// z words (z, dzdx, dzde, dzdy in value[0], ddx[0], dde[0], ddy[0]).
struct TriangleEdges {
    double yh = 0, ym = 0, yl = 0;
    double xh = 0, dxhdy = 0, xm = 0, dxmdy = 0, xl = 0, dxldy = 0;
    bool leftMajor = false;
};
struct TriangleBlock {
    std::array<double, 4> value{}, ddx{}, dde{}, ddy{};
};
std::vector<std::uint32_t> triangle(std::uint32_t id, std::uint32_t tile, std::uint32_t levels,
                                    const TriangleEdges& edges, const TriangleBlock& shade = {},
                                    const TriangleBlock& texture = {}, const TriangleBlock& depth = {});
// A raw command of `words` 64-bit words whose first word has the 6-bit id; the others are filler.
std::vector<std::uint32_t> raw(std::uint32_t id, std::uint32_t words, std::uint32_t w0Low = 0);
} // namespace rdp

} // namespace harness::gbi
