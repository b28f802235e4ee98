// The RDP commands every table carries: at 0xC0 + id in GBI numbering, at id in raw RDP numbering.
#include <cmath>
#include <cstring>

#include "gbi_common.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo::gbi {

using namespace DisplayListCommand;

namespace {

void fullSync(State* state, const uint8_t*&) {
    state->submitFrameWorkload();
    state->raiseDPInterrupt();
}

void setKeyGB(State* state, const uint8_t*& c) {
    state->rdp->setKeyGB(static_cast<uint8_t>(bitsW1(c, 24, 8)), static_cast<uint8_t>(bitsW1(c, 16, 8)),
                         static_cast<uint8_t>(bitsW1(c, 8, 8)), static_cast<uint8_t>(bitsW1(c, 0, 8)));
}

void setKeyR(State* state, const uint8_t*& c) {
    state->rdp->setKeyR(static_cast<uint8_t>(bitsW1(c, 8, 8)), static_cast<uint8_t>(bitsW1(c, 0, 8)));
}

void setConvert(State* state, const uint8_t*& c) {
    const int32_t k[6] = {
        static_cast<int32_t>(bitsW0(c, 13, 9)),
        static_cast<int32_t>(bitsW0(c, 4, 9)),
        static_cast<int32_t>((bitsW0(c, 0, 4) << 5) | bitsW1(c, 27, 5)),
        static_cast<int32_t>(bitsW1(c, 18, 9)),
        static_cast<int32_t>(bitsW1(c, 9, 9)),
        static_cast<int32_t>(bitsW1(c, 0, 9)),
    };
    state->rdp->setConvert(k);
}

void setScissor(State* state, const uint8_t*& c) {
    state->rdp->setScissor(static_cast<uint8_t>(bitsW1(c, 24, 2)), static_cast<int32_t>(bitsW0(c, 12, 12)),
                           static_cast<int32_t>(bitsW0(c, 0, 12)), static_cast<int32_t>(bitsW1(c, 12, 12)),
                           static_cast<int32_t>(bitsW1(c, 0, 12)));
}

// Rectangles: ulx w1 12-23, uly w1 0-11, lrx w0 12-23, lry w0 0-11.
void fillRect(State* state, const uint8_t*& c) {
    state->rdp->fillRect(static_cast<int32_t>(bitsW1(c, 12, 12)), static_cast<int32_t>(bitsW1(c, 0, 12)),
                         static_cast<int32_t>(bitsW0(c, 12, 12)), static_cast<int32_t>(bitsW0(c, 0, 12)));
}
void textureRectFrom(State* state, const uint8_t* c, uint32_t stWord, uint32_t stepWord, bool flip) {
    state->rdp->textureRect(static_cast<int32_t>(bitsW1(c, 12, 12)), static_cast<int32_t>(bitsW1(c, 0, 12)),
                            static_cast<int32_t>(bitsW0(c, 12, 12)), static_cast<int32_t>(bitsW0(c, 0, 12)),
                            static_cast<uint8_t>(bitsW1(c, 24, 3)), static_cast<int16_t>(stWord >> 16),
                            static_cast<int16_t>(stWord & 0xFFFF), static_cast<int16_t>(stepWord >> 16),
                            static_cast<int16_t>(stepWord & 0xFFFF), flip);
}
// Display-list form: s and t in the next command's w1, the steps in the one after; the list goes
// on after both.
template <bool Flip>
void textureRectGBI(State* state, const uint8_t*& c) {
    const uint8_t* steps = following(state, c, 2);
    if (steps == nullptr) return;
    textureRectFrom(state, c, w1(c + 8), w1(steps), Flip);
    c = steps;
}
// Raw form: one command of two 64-bit words, s and t in the second word's high half, the steps
// in its low half.
template <bool Flip>
void textureRectRaw(State* state, const uint8_t*& c) {
    textureRectFrom(state, c, w0(c + 8), w1(c + 8), Flip);
}
void setPrimDepth(State* state, const uint8_t*& c) {
    state->rdp->setPrimDepth(static_cast<uint16_t>(bitsW1(c, 16, 16)), static_cast<uint16_t>(bitsW1(c, 0, 16)));
}

void setOtherMode(State* state, const uint8_t*& c) { state->rdp->setOtherMode(bitsW0(c, 0, 24), w1(c)); }

void setFillColor(State* state, const uint8_t*& c) { state->rdp->setFillColor(w1(c)); }
void setFogColor(State* state, const uint8_t*& c) { state->rdp->setFogColor(w1(c)); }
void setBlendColor(State* state, const uint8_t*& c) { state->rdp->setBlendColor(w1(c)); }
void setEnvColor(State* state, const uint8_t*& c) { state->rdp->setEnvColor(w1(c)); }

void setPrimColor(State* state, const uint8_t*& c) {
    state->rdp->setPrimColor(static_cast<uint8_t>(bitsW0(c, 0, 8)), static_cast<uint8_t>(bitsW0(c, 8, 5)), w1(c));
}

void setCombine(State* state, const uint8_t*& c) {
    state->rdp->setCombine((static_cast<uint64_t>(w1(c)) << 32) | w0(c));
}

// The commands that name a tile and four coordinates: tile w1 24-26, uls w0 12-23, ult w0 0-11,
// lrs w1 12-23, lrt w1 0-11.
template <void (RDP::*Operation)(uint32_t, uint16_t, uint16_t, uint16_t, uint16_t)>
void tileCoordinates(State* state, const uint8_t*& c) {
    (state->rdp.get()->*Operation)(bitsW1(c, 24, 3), static_cast<uint16_t>(bitsW0(c, 12, 12)),
                                   static_cast<uint16_t>(bitsW0(c, 0, 12)), static_cast<uint16_t>(bitsW1(c, 12, 12)),
                                   static_cast<uint16_t>(bitsW1(c, 0, 12)));
}

void setTile(State* state, const uint8_t*& c) {
    auto u8 = [](uint32_t v) { return static_cast<uint8_t>(v); };
    state->rdp->setTile(bitsW1(c, 24, 3), u8(bitsW0(c, 21, 3)), u8(bitsW0(c, 19, 2)),
                        static_cast<uint16_t>(bitsW0(c, 9, 9)), static_cast<uint16_t>(bitsW0(c, 0, 9)),
                        u8(bitsW1(c, 20, 4)), u8(bitsW1(c, 18, 2)), u8(bitsW1(c, 8, 2)), u8(bitsW1(c, 14, 4)),
                        u8(bitsW1(c, 4, 4)), u8(bitsW1(c, 10, 4)), u8(bitsW1(c, 0, 4)));
}

struct ImageFields {
    uint8_t fmt, siz;
    uint16_t width;
    uint32_t address;
};
ImageFields imageFields(const uint8_t* c) {
    return {static_cast<uint8_t>(bitsW0(c, 21, 3)), static_cast<uint8_t>(bitsW0(c, 19, 2)),
            static_cast<uint16_t>(bitsW0(c, 0, 12) + 1), w1(c)};
}

void setTextureImageRDP(State* state, const uint8_t*& c) {
    const ImageFields f = imageFields(c);
    state->rdp->setTextureImage(f.fmt, f.siz, f.width, f.address);
}
void setDepthImageRDP(State* state, const uint8_t*& c) { state->rdp->setDepthImage(w1(c)); }
void setColorImageRDP(State* state, const uint8_t*& c) {
    const ImageFields f = imageFields(c);
    state->rdp->setColorImage(f.fmt, f.siz, f.width, f.address);
}
void setTextureImageRSP(State* state, const uint8_t*& c) {
    const ImageFields f = imageFields(c);
    state->rsp->setTextureImage(f.fmt, f.siz, f.width, f.address);
}
void setDepthImageRSP(State* state, const uint8_t*& c) { state->rsp->setDepthImage(w1(c)); }
void setColorImageRSP(State* state, const uint8_t*& c) {
    const ImageFields f = imageFields(c);
    state->rsp->setColorImage(f.fmt, f.siz, f.width, f.address);
}

// Raw triangles (ids 0x08-0x0F): 4 words of edges, then 8 of shade (id bit 2), 8 of texture (bit 1)
// and 2 of depth (bit 0) coefficients. The three vertices are where the edges meet: the top on the
// major edge at yh, the middle on the low edge at ym, the bottom on the major edge at yl; each
// attribute is its value at the start of the major edge, stepped along that edge and then across.
class RawTriangle {
public:
    explicit RawTriangle(const uint8_t* command) : c_(command) {}
    uint32_t word(uint32_t index) const {
        uint32_t w;
        std::memcpy(&w, c_ + 4 * index, 4);
        return w;
    }
    // A 14-bit s11.2 coordinate in pixels.
    static float coordinate(uint32_t bits) { return static_cast<float>(static_cast<int32_t>(bits << 18) >> 18) / 4.0f; }
    static float fixed(uint32_t w) { return static_cast<float>(static_cast<int32_t>(w)) / 65536.0f; }
    // Component i (0-3) of a block of 16.16 values whose integer halves lie in 64-bit word `intWord`
    // and fractions in `fracWord`, four 16-bit fields each.
    float component(uint32_t intWord, uint32_t fracWord, uint32_t i) const {
        const uint32_t shift = (i & 1) ? 0 : 16;
        const uint32_t hi = (word(2 * intWord + i / 2) >> shift) & 0xFFFF;
        const uint32_t lo = (word(2 * fracWord + i / 2) >> shift) & 0xFFFF;
        return fixed((hi << 16) | lo);
    }

private:
    const uint8_t* c_;
};

void rawTriangle(State* state, const uint8_t*& c) {
    const RawTriangle tri(c);
    const uint8_t id = static_cast<uint8_t>(bitsW0(c, 24, 6));
    const bool shaded = (id & 4) != 0, textured = (id & 2) != 0, zbuffered = (id & 1) != 0;
    const float yl = RawTriangle::coordinate(tri.word(0));
    const float ym = RawTriangle::coordinate(tri.word(1) >> 16);
    const float yh = RawTriangle::coordinate(tri.word(1));
    const float xl = RawTriangle::fixed(tri.word(2)), dxl = RawTriangle::fixed(tri.word(3));
    const float xh = RawTriangle::fixed(tri.word(4)), dxh = RawTriangle::fixed(tri.word(5));
    // The major edge starts on the scanline of yh, the low edge on that of ym.
    const float y0 = std::floor(yh);
    const float vx[3] = {xh + dxh * (yh - y0), xl + dxl * (ym - std::floor(ym)), xh + dxh * (yl - y0)};
    const float vy[3] = {yh, ym, yl};
    // Per vertex: scanlines down the major edge, and pixels across from it.
    float down[3], across[3];
    for (int v = 0; v < 3; ++v) {
        down[v] = vy[v] - y0;
        across[v] = vx[v] - (xh + dxh * down[v]);
    }
    // Words of the shade, texture and depth blocks: value, d/dx, value fraction, d/dx fraction,
    // d/de, d/dy, d/de fraction, d/dy fraction.
    uint32_t block = 4;
    const auto interpolate = [&](uint32_t base, uint32_t i, int v) {
        const float value = tri.component(base, base + 2, i);
        const float ddx = tri.component(base + 1, base + 3, i);
        const float dde = tri.component(base + 4, base + 6, i);
        return value + dde * down[v] + ddx * across[v];
    };
    float positions[12] = {}, texcoords[6] = {}, colors[12] = {};
    for (int v = 0; v < 3; ++v) {
        positions[v * 4] = vx[v];
        positions[v * 4 + 1] = vy[v];
        positions[v * 4 + 3] = 1.0f;
    }
    if (shaded) {
        for (int v = 0; v < 3; ++v) {
            for (uint32_t i = 0; i < 4; ++i) colors[v * 4 + i] = interpolate(block, i, v) / 255.0f;
        }
        block += 8;
    }
    if (textured) {
        const bool perspective = (state->rdp->otherModeHigh & (1u << 19)) != 0;
        for (int v = 0; v < 3; ++v) {
            const float sv = interpolate(block, 0, v), tv = interpolate(block, 1, v), wv = interpolate(block, 2, v);
            if (perspective && wv != 0.0f) {
                texcoords[v * 2] = sv / wv;
                texcoords[v * 2 + 1] = tv / wv;
            } else {
                texcoords[v * 2] = sv / 16384.0f;
                texcoords[v * 2 + 1] = tv / 16384.0f;
            }
            positions[v * 4 + 3] = wv;
        }
        block += 8;
    }
    if (zbuffered) {
        const auto z32 = [&](uint32_t index) { return static_cast<float>(static_cast<int32_t>(tri.word(index))); };
        const float z = z32(2 * block), dzdx = z32(2 * block + 1), dzde = z32(2 * block + 2);
        for (int v = 0; v < 3; ++v) {
            positions[v * 4 + 2] = (z + dzde * down[v] + dzdx * across[v]) * (1.0f / 2147483648.0f);
        }
    }
    state->rdp->drawTriangles(1, positions, texcoords, colors, static_cast<uint8_t>(bitsW0(c, 16, 3)),
                              static_cast<uint8_t>(bitsW0(c, 19, 3)));
}

} // namespace

void textureRectangle(State* state, const uint8_t*& command) { textureRectGBI<false>(state, command); }

void buildRDPTable(GBI& gbi, Numbering numbering) {
    const uint32_t base = numbering == Numbering::GBI ? 0xC0 : 0x00;
    auto set = [&](uint32_t id, GBIHandler handler) { gbi.handlers[base + id] = handler; };
    set(0x00, &noOp);
    set(0x26, &noOp); // G_RDPLOADSYNC
    set(0x27, &noOp); // G_RDPPIPESYNC
    set(0x28, &noOp); // G_RDPTILESYNC
    set(0x29, &fullSync);
    set(0x2A, &setKeyGB);
    set(0x2B, &setKeyR);
    set(0x2C, &setConvert);
    set(0x2D, &setScissor);
    set(0x2E, &setPrimDepth);
    set(0x2F, &setOtherMode);
    set(0x30, &tileCoordinates<&RDP::loadTLUT>);
    set(0x32, &tileCoordinates<&RDP::setTileSize>);
    set(0x33, &tileCoordinates<&RDP::loadBlock>);
    set(0x34, &tileCoordinates<&RDP::loadTile>);
    set(0x35, &setTile);
    set(0x36, &fillRect);
    set(0x37, &setFillColor);
    if (numbering == Numbering::RawRDP) {
        for (uint32_t id = 0x08; id <= 0x0F; ++id) set(id, &rawTriangle);
    }
    set(0x24, numbering == Numbering::GBI ? &textureRectGBI<false> : &textureRectRaw<false>);
    set(0x25, numbering == Numbering::GBI ? &textureRectGBI<true> : &textureRectRaw<true>);
    set(0x38, &setFogColor);
    set(0x39, &setBlendColor);
    set(0x3A, &setPrimColor);
    set(0x3B, &setEnvColor);
    set(0x3C, &setCombine);
    set(0x3D, &setTextureImageRDP);
    set(0x3E, &setDepthImageRDP);
    set(0x3F, &setColorImageRDP);
}

void useRSPImageSetters(GBI& gbi) {
    gbi.handlers[0xFD] = &setTextureImageRSP;
    gbi.handlers[0xFE] = &setDepthImageRSP;
    gbi.handlers[0xFF] = &setColorImageRSP;
}

} // namespace Lumo::gbi
