// The tables of the 2D object families: S2DEX (9, F3D numbering) and S2DEX2 (10, F3DEX2 numbering):
// backgrounds drawn as strips of texture rectangles, object texture loads, and the flow and mode
// commands they share with the 3D families. Records are read in the console's layout (the byte at a
// lies at a ^ 3); a record that does not lie in RDRAM skips its command.
#include <algorithm>
#include <array>

#include "gbi_common.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo::gbi {

using namespace DisplayListCommand;

namespace {

// Copies `size` console bytes at a physical address out of RDRAM; false (with a warning) when they
// do not all lie there.
bool copyConsoleBytes(const State& state, uint32_t address, uint8_t* out, uint32_t size) {
    if (!state.rdramRangeValid(address, size)) {
        State::warnOnce("a 2D object command's record lies outside RDRAM; the command is skipped");
        return false;
    }
    const uint8_t* host = state.rdramPointer(address);
    for (uint32_t i = 0; i < size; ++i) out[i] = host[i ^ 3];
    return true;
}

// Big-endian fields of a record in console byte order.
struct RecordView {
    const uint8_t* bytes;
    uint16_t u16(uint32_t offset) const { return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]); }
    int16_t s16(uint32_t offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(uint32_t offset) const { return (uint32_t{u16(offset)} << 16) | u16(offset + 2); }
};

// The background record: the image's placement and size (image x/y in 10.5, widths and heights in
// 10.2), the frame it fills on screen (10.2), the image, its format, and for scaled backgrounds
// the scales (5.10) and the image's origin row (20.5), from which its rows repeat.
struct Background {
    uint16_t imageX, imageW, frameW, imageY, imageH, frameH;
    int16_t frameX, frameY;
    uint32_t imagePtr;
    uint8_t fmt, siz;
    uint16_t palette, flip;
    uint16_t scaleW, scaleH;
    int32_t imageYorig;
};

// The image is drawn mirrored left to right.
constexpr uint16_t FlipS = 0x01;

constexpr uint32_t BackgroundRecordSize = 40;

bool readBackground(State* state, const uint8_t* command, Background& bg) {
    uint8_t bytes[BackgroundRecordSize];
    if (!copyConsoleBytes(*state, state->rsp->fromSegmentedMasked(w1(command)), bytes, BackgroundRecordSize)) {
        return false;
    }
    const RecordView r{bytes};
    bg = Background{r.u16(0),  r.u16(2),    r.u16(6),    r.u16(8),
                    r.u16(10), r.u16(14),   r.s16(4),    r.s16(12),
                    r.u32(16), r.bytes[22], r.bytes[23], r.u16(24),
                    r.u16(26), r.u16(28),   r.u16(30),   static_cast<int32_t>(r.u32(32))};
    return true;
}

constexpr uint32_t LoadTile = 7;
constexpr uint32_t RenderTile = 0;
constexpr uint8_t ColorIndexed = 2;

// The image's row in 64-bit TMEM words, and how many rows fit in TMEM at once (the upper half holds
// the palette of colour-indexed images).
struct StripLayout {
    uint32_t width; // texels
    uint16_t line;
    uint32_t rows;
};

StripLayout stripLayout(const Background& bg) {
    StripLayout layout;
    layout.width = std::max<uint32_t>(bg.imageW >> 2, 1);
    const uint32_t rowBytes = (layout.width << bg.siz) >> 1;
    layout.line = static_cast<uint16_t>(std::max<uint32_t>((rowBytes + 7) / 8, 1));
    const uint32_t capacity = bg.fmt == ColorIndexed ? 2048 : 4096;
    layout.rows = std::max<uint32_t>(capacity / (uint32_t{layout.line} * 8), 1);
    return layout;
}

// Both tiles take the image's format; the image itself is set once.
void setBackgroundTiles(State* state, const Background& bg, const StripLayout& layout) {
    RDP& rdp = *state->rdp;
    state->rsp->setTextureImage(bg.fmt, bg.siz, static_cast<uint16_t>(layout.width), bg.imagePtr);
    const uint8_t palette = static_cast<uint8_t>(bg.palette & 0xF);
    rdp.setTile(LoadTile, bg.fmt, bg.siz, layout.line, 0, palette, 0, 0, 0, 0, 0, 0);
    rdp.setTile(RenderTile, bg.fmt, bg.siz, layout.line, 0, palette, 0, 0, 0, 0, 0, 0);
}

// Loads image rows [row, row + count) into TMEM from word 0, wrapping at the image's last row (the
// part past it comes from the top, loaded after the first part), and sizes the render tile.
void loadStrip(State* state, const Background& bg, const StripLayout& layout, uint32_t row, uint32_t count) {
    RDP& rdp = *state->rdp;
    const uint32_t height = std::max<uint32_t>(bg.imageH >> 2, 1);
    const uint16_t lrs = static_cast<uint16_t>((layout.width - 1) << 2);
    const uint32_t first = std::min(count, height - row);
    const uint8_t palette = static_cast<uint8_t>(bg.palette & 0xF);
    rdp.setTile(LoadTile, bg.fmt, bg.siz, layout.line, 0, palette, 0, 0, 0, 0, 0, 0);
    rdp.loadTile(LoadTile, 0, static_cast<uint16_t>(row << 2), lrs, static_cast<uint16_t>((row + first - 1) << 2));
    if (first < count) {
        rdp.setTile(LoadTile, bg.fmt, bg.siz, layout.line, static_cast<uint16_t>(first * layout.line), palette, 0, 0, 0,
                    0, 0, 0);
        rdp.loadTile(LoadTile, 0, 0, lrs, static_cast<uint16_t>((count - first - 1) << 2));
    }
    rdp.setTileSize(RenderTile, 0, 0, lrs, static_cast<uint16_t>((count - 1) << 2));
}

// G_BG_COPY: the image copied 1:1 into its frame, one rectangle per strip of rows that fits TMEM;
// with the framebuffer fast path, an image that is a framebuffer is loaded at once (the load
// becomes a tile copy) and drawn as one rectangle.
void backgroundCopy(State* state, const uint8_t*& command) {
    Background bg;
    if (!readBackground(state, command, bg)) return;
    RDP& rdp = *state->rdp;
    const StripLayout layout = stripLayout(bg);
    const uint32_t height = bg.imageH >> 2;
    const uint32_t firstRow = bg.imageY >> 5;
    const uint32_t frameRows = bg.frameH >> 2;
    const uint32_t rows = firstRow < height ? std::min(frameRows, height - firstRow) : 0;
    setBackgroundTiles(state, bg, layout);
    const int32_t lrx = bg.frameX + static_cast<int32_t>(bg.frameW) - 4;
    // Mirrored, each strip starts at the right edge of the columns it shows and steps back.
    const bool flipped = (bg.flip & FlipS) != 0;
    const int32_t s = flipped ? bg.imageX + static_cast<int32_t>((bg.frameW >> 2) << 5) : bg.imageX;
    const int16_t dsdx = flipped ? -4096 : 4096;
    const auto drawStrip = [&](uint32_t done, uint32_t count) {
        loadStrip(state, bg, layout, firstRow + done, count);
        const int32_t uly = bg.frameY + static_cast<int32_t>(done << 2);
        // Copy mode takes the lower-right edge inclusive; s and t start the strip in 10.5.
        rdp.textureRect(bg.frameX, uly, lrx, uly + static_cast<int32_t>((count - 1) << 2),
                        static_cast<uint8_t>(RenderTile), static_cast<int16_t>(s),
                        static_cast<int16_t>(bg.imageY & 0x1F), dsdx, 1024, false);
    };
    const bool drawn = rows > 0 && lrx >= bg.frameX;
    if (drawn && rdp.s2dexFramebufferFastPath &&
        rdp.checkTileFramebuffer(LoadTile, 0, static_cast<uint16_t>(firstRow << 2),
                                 static_cast<uint16_t>((layout.width - 1) << 2),
                                 static_cast<uint16_t>((firstRow + rows - 1) << 2))) {
        state->beginS2DCommand(command);
        drawStrip(0, rows);
    } else {
        for (uint32_t done = 0; drawn && done < rows;) {
            const uint32_t count = std::min(layout.rows, rows - done);
            drawStrip(done, count);
            done += count;
        }
    }
    state->endS2DCommand();
}

// G_BG_1CYC: the image scaled into the frame, clipped to the scissor, in strips of the rows that
// fit TMEM (one row kept back for filtering), wrapping to the image's top past its last row.
void backgroundScaled(State* state, const uint8_t*& command) {
    Background bg;
    if (!readBackground(state, command, bg)) return;
    const FixedRect& scissor = state->rdp->scissorRect();
    const int32_t x0 = std::max<int32_t>(bg.frameX, scissor.ulx);
    const int32_t y0 = std::max<int32_t>(bg.frameY, scissor.uly);
    const int32_t x1 = std::min<int32_t>(bg.frameX + bg.frameW, scissor.lrx);
    const int32_t y1 = std::min<int32_t>(bg.frameY + bg.frameH, scissor.lry);
    const uint32_t scaleW = std::max<uint16_t>(bg.scaleW, 1);
    const uint32_t scaleH = std::max<uint16_t>(bg.scaleH, 1);
    const uint32_t height = bg.imageH >> 2;
    if (x1 <= x0 || y1 <= y0 || height == 0) {
        state->endS2DCommand();
        return;
    }
    const StripLayout layout = stripLayout(bg);
    const uint32_t stripRows = layout.rows > 1 ? layout.rows - 1 : 1;
    setBackgroundTiles(state, bg, layout);
    // Source coordinates in 10.5 for a screen distance in quarter pixels: d × scale / 1024 × 32 / 4.
    // Mirrored, the columns are counted from the frame's right edge and the rectangle steps back.
    const bool flipped = (bg.flip & FlipS) != 0;
    const uint32_t columns = static_cast<uint32_t>(flipped ? bg.frameX + bg.frameW - x0 : x0 - bg.frameX);
    const int32_t s = bg.imageX + static_cast<int32_t>((columns * scaleW) >> 7);
    const int32_t dsdx = flipped ? -static_cast<int32_t>(scaleW) : static_cast<int32_t>(scaleW);
    // The image repeats from its origin row: the first row drawn is imageY's distance from it,
    // taken around the image's height (above the origin counts up from the bottom).
    const int64_t period = int64_t{height} << 5;
    const int64_t offset = ((int64_t{bg.imageY} - bg.imageYorig) % period + period) % period;
    const uint32_t t0 = static_cast<uint32_t>(offset) + ((static_cast<uint32_t>(y0 - bg.frameY) * scaleH) >> 7);
    for (int32_t y = y0; y < y1;) {
        const uint32_t t = t0 + ((static_cast<uint32_t>(y - y0) * scaleH) >> 7);
        const uint32_t row = (t >> 5) % height;
        const uint32_t fraction = t & 31;
        // The screen quarter pixels the strip's rows cover from this point, at least one.
        const uint32_t covered = ((stripRows << 5) - fraction) * 128 / scaleH;
        const int32_t bottom = std::min<int32_t>(y1, y + static_cast<int32_t>(std::max<uint32_t>(covered, 1)));
        loadStrip(state, bg, layout, row, std::min({layout.rows, stripRows + 1, height}));
        state->rdp->textureRect(x0, y, x1, bottom, static_cast<uint8_t>(RenderTile), static_cast<int16_t>(s),
                                static_cast<int16_t>(fraction), static_cast<int16_t>(dsdx),
                                static_cast<int16_t>(scaleH), false);
        y = bottom;
    }
    state->endS2DCommand();
}

// The object texture loads: the record at w1 (its (w0 + 1) & 0xFF bytes) becomes the RSP's copy;
// unless the sprite id's status word already holds the record's flag, the load it describes runs
// on tile 7 (type 0x30 palette, 0x33 block, 0x34 tile).
void objectTextureLoad(State* state, const uint8_t*& command) {
    RSP& rsp = *state->rsp;
    const uint32_t length = (w0(command) + 1) & 0xFF;
    std::array<uint8_t, 256> record{};
    if (!copyConsoleBytes(*state, rsp.fromSegmentedMasked(w1(command)), record.data(), length)) return;
    rsp.objTextureRecord = record;
    const RecordView r{record.data()};
    const uint32_t type = r.u32(0);
    const uint32_t image = r.u32(4);
    const uint16_t tmem = r.u16(8), size = r.u16(10), line = r.u16(12);
    const uint32_t sid = r.u16(14), flag = r.u32(16), mask = r.u32(20);
    uint32_t& status = rsp.objTextureStatus[(sid >> 2) & 0x3F];
    if ((status & mask) == (flag & mask)) return;
    status = (status & ~mask) | (flag & mask);
    rsp.objTextureStatusByte = 129;
    RDP& rdp = *state->rdp;
    switch (type & 0x3F) {
    case 0x30: // palette: head in TMEM, entry count - 1
        rsp.setTextureImage(0, 2, 1, image);
        rdp.setTile(LoadTile, 0, 2, 0, tmem, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTLUT(LoadTile, 0, 0, static_cast<uint16_t>(size << 2), 0);
        break;
    case 0x33: // block: texel count - 1, dxt
        rsp.setTextureImage(0, 2, 1, image);
        rdp.setTile(LoadTile, 0, 2, 0, tmem, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadBlock(LoadTile, 0, 0, size, line);
        break;
    case 0x34: // tile: width in 16-bit texels - 1, height in quarter rows - 1
        rsp.setTextureImage(0, 2, static_cast<uint16_t>(size + 1), image);
        rdp.setTile(LoadTile, 0, 2, static_cast<uint16_t>((size + 4) / 4), tmem, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(LoadTile, 0, 0, static_cast<uint16_t>(size << 2), line);
        break;
    default: break;
    }
}

void objectRenderMode(State* state, const uint8_t*& command) { state->rsp->setObjRenderMode(w1(command)); }

// G_RDPHALF_0 is a texture rectangle only when its half words follow it.
template <uint8_t HalfOpcode>
void rdpHalf0(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next != nullptr && opcode(next) == HalfOpcode) {
        textureRectangle(state, command);
    }
}

// G_MOVEWORD of Fast3D except the fog index.
void moveWordS2DEX(State* state, const uint8_t*& command) {
    if (bitsW0(command, 0, 8) != 8) {
        moveWordF3D(state, command);
    }
}

void startS2DEX(State* state) { state->rsp->objRenderMode = 0; }

void startS2DEX2(State* state) {
    RSP& rsp = *state->rsp;
    rsp.objRenderMode = 0;
    rsp.objTextureRecord.fill(0);
    std::fill(std::begin(rsp.objTextureStatus), std::end(rsp.objTextureStatus), 0);
    rsp.objTextureStatusByte = 128;
}

} // namespace

void buildS2DEXFamily(GBI& gbi, uint32_t family) {
    auto& h = gbi.handlers;
    if (family == GBIFamilyS2DEX) {
        setF3DConstants(gbi);
        gbi.startHook = &startS2DEX;
        h[0x00] = &extendedSetup;
        h[0x01] = &backgroundScaled;
        h[0x02] = &backgroundCopy;
        h[0x06] = &displayList;
        h[0xAF] = &loadUCode;
        h[0xB1] = &objectRenderMode;
        h[0xB3] = &rdpHalf2;
        h[0xB4] = &rdpHalf1;
        h[0xB8] = &endDisplayList;
        h[0xB9] = &otherModeLF3D;
        h[0xBA] = &otherModeHF3D;
        h[0xBC] = &moveWordS2DEX;
        for (uint32_t slot = 0xC1; slot <= 0xC4; ++slot) h[slot] = &objectTextureLoad;
        h[0xE4] = &rdpHalf0<0xB4>;
        return;
    }
    setF3DEX2Constants(gbi);
    setF3DEX2Flow(gbi);
    setS2DEX2MoveWord(gbi);
    gbi.startHook = &startS2DEX2;
    gbi.reloadHook = &startS2DEX2;
    for (uint32_t slot = 0x05; slot <= 0x08; ++slot) h[slot] = &objectTextureLoad;
    h[0x09] = &backgroundScaled;
    h[0x0A] = &backgroundCopy;
    h[0x0B] = &objectRenderMode;
    h[0xE4] = &rdpHalf0<0xE1>;
}

} // namespace Lumo::gbi
