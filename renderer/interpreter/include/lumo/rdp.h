// The RDP's rasteriser state: texture memory, the image registers, tiles, other mode and combiner,
// the constant colours and their stacks, the scissor with its alignment, convert and key values;
// also the command lengths of raw RDP buffers and the command that straddles the end of one. The
// RDP draws nothing: its setters store and mark the draw attribute that changed on the State.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "lumo/fixed_rect.h"
#include "lumo/gbi.h"
#include "lumo/math_types.h"
#include "lumo/rdp_records.h"

namespace Lumo {

class State;
struct FramebufferPair;
struct TMEMRegion;

// The length in 64-bit words of each raw RDP command, by its 6-bit number (entries past 0x3F: 1).
const std::array<uint8_t, 256>& rdpCommandLengths();

// How the extended commands anchor and bound rectangles and scissors, in quarter pixels. An origin
// below 2048 anchors x at origin / 256 of the colour image's width.
struct AlignmentRecord {
    uint16_t leftOrigin = 2048;
    uint16_t rightOrigin = 2048;
    int32_t ulxOffset = 0;
    int32_t ulyOffset = 0;
    int32_t lrxOffset = 0;
    int32_t lryOffset = 0;
    int32_t minX = INT_MIN;
    int32_t minY = INT_MIN;
    int32_t maxX = INT_MAX;
    int32_t maxY = INT_MAX;
    friend bool operator==(const AlignmentRecord&, const AlignmentRecord&) = default;
};

class RDP {
public:
    static constexpr uint32_t MaxCommandWords = 22; // a shaded, textured, z-buffered triangle
    static constexpr int32_t StackLevels = 16;
    static constexpr uint32_t TileCount = 8;

    // The stacks by their index in `depths`.
    enum Stack : uint32_t { Combine, Env, Prim, PrimDepth, Blend, Fog, Fill, Scissor, StackCount };

    explicit RDP(State* state);
    void reset();
    void resetExtendedAlignment();
    // Binds the record with the raw RDP numbering that processRDPLists runs.
    void setGBI(GBI* rdpGBI) { gbi = rdpGBI; }

    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setCombine(uint64_t combine);
    void setOtherMode(uint32_t high, uint32_t low);
    void setEnvColor(uint32_t rgba);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba);
    void setPrimDepth(uint16_t z, uint16_t dz);
    void setBlendColor(uint32_t rgba);
    void setFogColor(uint32_t rgba);
    void setFillColor(uint32_t value);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                           const AlignmentRecord& alignment);
    void setConvert(const int32_t k[6]);
    void setKeyR(uint8_t center, uint8_t scale);
    void setKeyGB(uint8_t centerG, uint8_t scaleG, uint8_t centerB, uint8_t scaleB);
    void setRectAlign(const AlignmentRecord& alignment) { rectAlignment = alignment; }
    void setScissorAlign(const AlignmentRecord& alignment) { scissorAlignment = alignment; }
    void setRectFlag(uint8_t flag) { rectFlag = flag; }
    void setExtendedFlag0(bool value);
    void setExtendedFlags12(uint32_t value);
    void setExtendedFlag3(bool value);
    // Overrides are handles the texture code resolves and checks when it uses them (an RDRAM
    // address or a texture hash), never host pointers: the values come from display lists.
    void setTileOverride(uint32_t tile, uint64_t handle);
    void clearTileOverride(uint32_t tile);

    // Tiles and texture-memory loads. While display lists run, a load only records itself (and
    // stores its coordinates into the tile); the copies into `tmem` run when the frame's loads are
    // replayed, with RDRAM as it is at the end of the frame. RDRAM beyond the committed block reads
    // as zeros, and every TMEM address wraps, so no load reaches outside either.
    void setTile(uint32_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemWord, uint8_t palette,
                 uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadTile(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // The copies, with the descriptor and image as the load saw them (the coordinates are the tile's).
    void executeLoadTile(const TileDescriptor& tile, const TextureImage& image);
    void executeLoadBlock(const TileDescriptor& tile, const TextureImage& image);
    void executeLoadTLUT(const TileDescriptor& tile, const TextureImage& image);
    // Replays one recorded load.
    void executeLoad(const LoadOperation& load);
    // A load reading [start, end) from the rows the current framebuffer pair already drew into its
    // colour image (or, failing that, its depth image) closes the pair: the next draw samples what
    // this one drew. Every recorded load runs this.
    void checkImageOverlap(uint64_t start, uint64_t end);
    // A load into TMEM words [tmemStart, tmemStart + tmemWords) (wrapping at tmemMask + 1) of the
    // RDRAM bytes [start, end): when framebuffer copies run on the GPU and a known framebuffer holds
    // those bytes, the words are recorded as loaded out of it (in both halves with `splitHalves`),
    // flagged when the read lies within its drawn rows. With `allowCopy`, a read that forms a tile
    // of the framebuffer (`lineWidth` texels by `rows`; 0 for a block load) also gets a tile copy:
    // one copy operation per tile and framebuffer state, queued on the State.
    void checkFramebufferRead(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint64_t start, uint64_t end,
                              uint32_t lineWidth, uint32_t rows, bool splitHalves, bool allowCopy);
    // Whether a tile load of these coordinates reads a framebuffer region that can be copied into a
    // tile, after the overlap check. Only with framebuffer copies on the GPU.
    bool checkTileFramebuffer(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // The XXH3 hash of the RDRAM a tile load of these coordinates reads (bytes past RDRAM hash as
    // zeros), then siz, fmt and the low halves of the two values; whether the texture cache holds a
    // replacement for it. False, with nothing hashed, when lrs < uls.
    bool hashTileLoad(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz, uint8_t fmt,
                      uint32_t value1, uint32_t value2, uint64_t& hashOut);

    // Pushes copy the current entry one level up (at most 16); pops go down to level 1 and mark.
    void push(Stack stack);
    void pop(Stack stack);

    // When the colour or depth image changed since the last draw: the draw call is flushed, the
    // current framebuffer pair is closed (reason: colour image changed, else depth image changed)
    // and a pair of the current images begins. Every draw path runs this before it records.
    void checkFramebufferPair();

    // Rectangles and raw triangles. None rasterises: each records into the State's draw call and
    // the current framebuffer pair (areas in quarter pixels). Inverted fill rectangles and
    // rectangles left empty after alignment are dropped before anything changes.
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const AlignmentRecord& alignment);
    // s and t in s10.5, dsdx and dtdy in s5.10.
    void textureRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                     int16_t dsdx, int16_t dtdy, bool flip);
    void textureRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                            int16_t dsdx, int16_t dtdy, bool flip, const AlignmentRecord& alignment);
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                  bool flip, const AlignmentRecord& alignment);
    // `count` triangles of three vertices each: 12 position floats (x, y, z, w per vertex), 6 texture
    // coordinates and 12 colour floats per triangle. `levels` is one less than the level count.
    void drawTriangles(uint32_t count, const float* positions, const float* texcoords, const float* colors,
                       uint8_t tile, uint8_t levels);
    // Widens the texel bounds of every tile of the State's current draw call by one point (minimum
    // truncated, maximum rounded up). Nothing without a workload or tiles.
    void extendTileBounds(float s, float t);
    // The cycle type of the other mode's high word (bits 20-21): 2 copy, 3 fill.
    uint32_t cycleType() const { return (otherModeHigh >> 20) & 3; }

    // x anchored at origin / 256 of the colour image's width, for origins below 2048.
    int32_t alignedX(int32_t x, uint16_t origin) const;
    uint32_t maskImageAddress(uint32_t address) const;

    // The current entries.
    uint64_t combine() const { return combineStack[depths[Combine] - 1]; }
    const float4& envColor() const { return envColorStack[depths[Env] - 1]; }
    const float4& primColor() const { return primColorStack[depths[Prim] - 1]; }
    const float4& primLOD() const { return primLODStack[depths[Prim] - 1]; }
    const float4& primDepth() const { return primDepthStack[depths[PrimDepth] - 1]; }
    const float4& blendColor() const { return blendColorStack[depths[Blend] - 1]; }
    const float4& fogColor() const { return fogColorStack[depths[Fog] - 1]; }
    uint32_t fillColor() const { return fillColorStack[depths[Fill] - 1]; }
    const FixedRect& scissorRect() const { return scissorRectStack[depths[Scissor] - 1]; }
    uint8_t scissorMode() const { return scissorModeStack[depths[Scissor] - 1]; }

    TMEMImage tmem{};
    TextureImage textureImage;
    TileDescriptor tiles[TileCount] = {};
    uint64_t tileOverrides[TileCount] = {};
    TextureImage colorImage;
    uint8_t colorImageChanged = 0;
    uint32_t depthImageAddress = 0;
    uint8_t depthImageChanged = 0;
    AlignmentRecord rectAlignment;
    AlignmentRecord scissorAlignment;
    uint8_t rectFlag = 0;
    // The "Fix LR with Scissor" enhancement: a rectangle whose lower-right edge ends within one
    // pixel of the scissor's snaps to it. Off unless the configuration turns it on.
    bool fixRectLRWithScissor = false;
    // The framebuffer option "Copy with GPU": framebuffer reads may become tile copies.
    bool copyFramebuffersWithGPU = false;
    // The enhancement "Framebuffer Fast Path": a copied background whose image is a framebuffer is
    // drawn from one tile copy instead of strips. Off unless the configuration turns it on.
    bool s2dexFramebufferFastPath = false;
    // Developer mode: loads whose pixel sizes may not work leave a message in the workload.
    bool developerMode = false;
    uint16_t scissorLeftOrigin[StackLevels] = {};
    uint16_t scissorRightOrigin[StackLevels] = {};
    uint32_t extendedFlags = 0;
    std::array<LoadOperation, TMEMWords> loadRecords{};
    // The loads recorded since the last frame, in command order (the frame submission replays them).
    std::vector<LoadOperation> loadOperations;
    GBI* gbi = nullptr;
    const std::array<uint8_t, 256>& commandLength;
    State* state = nullptr;
    uint32_t otherModeLow = 0;
    uint32_t otherModeHigh = 0;
    uint64_t combineStack[StackLevels] = {};
    float4 envColorStack[StackLevels] = {};
    float4 primColorStack[StackLevels] = {};
    float4 primLODStack[StackLevels] = {};
    float4 primDepthStack[StackLevels] = {};
    float4 blendColorStack[StackLevels] = {};
    float4 fogColorStack[StackLevels] = {};
    uint32_t fillColorStack[StackLevels] = {};
    FixedRect scissorRectStack[StackLevels];
    uint8_t scissorModeStack[StackLevels] = {};
    int32_t depths[StackCount] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t convertK[6] = {};
    float4 keyCenter;
    float4 keyScale;
    // A command cut off at the end of a raw buffer: the bytes held and the bytes still missing.
    std::array<uint8_t, MaxCommandWords * 8> pendingCommand{};
    uint32_t pendingHeld = 0;
    uint32_t pendingMissing = 0;

private:
    // The framebuffer pair a rectangle or raw-triangle draw lands in: pending image changes close
    // the previous pair first, and the pair's last projection becomes (0, type). The draw call is
    // flushed when a projection is added, or always with `alwaysFlush`. Null without a workload.
    FramebufferPair* pairForDraw(uint32_t projectionType, bool alwaysFlush);
    // The scissor into the pair's draw area, and `area` cut by the scissor into its colour (and,
    // with depth update on, depth) areas. Nothing with an inverted scissor.
    void recordDrawArea(FramebufferPair& pair, const FixedRect& area);
    // The rectangle's texture corners that the scissor leaves visible, into the tile bounds.
    void recordRectTileBounds(const FixedRect& snapped, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip,
                              float bias);
    void warnLoad(const char* format, uint32_t first, uint32_t second = 0, uint32_t third = 0);
    void recordLoad(LoadType type, uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, bool refused);
    // The framebuffer side of a load while lists are interpreted: the framebuffer-sourced regions
    // the load overwrites are dropped, then the read is checked against the known framebuffers.
    void trackFramebufferLoad(LoadType type, const TileDescriptor& tile, uint64_t start, uint64_t end);

    // The regions added by one framebuffer read (kept to reuse its storage).
    std::vector<TMEMRegion*> newTMEMRegions;
};

} // namespace Lumo
