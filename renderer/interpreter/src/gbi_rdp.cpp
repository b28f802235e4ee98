// The RDP commands every table carries: at 0xC0 + id in GBI numbering, at id in raw RDP numbering.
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

} // namespace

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
