// The draw calls and framebuffer pairs of a frame: closing the draw call under construction,
// opening the next one from the state that changed (with its texture tiles), closing pairs, and the
// write-back of framebuffer rows into RDRAM against a CPU that may write the same memory.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <map>
#include <unordered_set>

#include <xxhash.h>

#include "lumo/display_list_interpreter.h"
#include "lumo/framebuffer.h"
#include "lumo/rdp.h"
#include "lumo/renderer_configuration.h"
#include "lumo/rsp.h"
#include "lumo/state.h"
#include "lumo/workload_ring.h"

namespace Lumo {

namespace {

constexpr uint32_t TextureLODBit = 1u << 16; // other mode high
constexpr uint32_t TLUTBits = 0xC000;        // other mode high
constexpr uint32_t CycleCopy = 2;
constexpr uint32_t CycleFill = 3;
constexpr uint8_t ClampBit = 2;

// The shift field's scale: 0 none, 1..10 right shifts, 11..15 left shifts of 5..1.
float shiftScale(uint8_t shift) {
    static constexpr float Scales[16] = {1.0f,      1.0f / 2,   1.0f / 4,   1.0f / 8,   1.0f / 16,   1.0f / 32,
                                         1.0f / 64, 1.0f / 128, 1.0f / 256, 1.0f / 512, 1.0f / 1024, 32.0f,
                                         16.0f,     8.0f,       4.0f,       2.0f};
    return Scales[shift & 15];
}

// A mask of 0 gives the axis no size to repeat at, so it counts as clamped whatever the tile's
// mode says. Mode 0 with mask 0 becomes 2, and mode 1 becomes 3.
uint8_t effectiveMode(uint8_t mode, uint8_t mask) {
    return static_cast<uint8_t>((mode | (mask == 0 ? ClampBit : 0)) & 3);
}

// Whether a clamped, masked axis covers exactly its mask (what a native sampler can do).
bool axisFitsMask(uint8_t mask, uint8_t mode, uint16_t ul, uint16_t lr) {
    if (mask == 0 || (mode & ClampBit) == 0) return true;
    // The bounds are in quarter texels. With ul 0, lr 124 and mask 5 the span is 31 + 1 - 0 = 32
    // texels, equal to 1 << 5, so the clamp edge and the repeat edge coincide.
    return static_cast<int32_t>(lr / 4) + 1 - static_cast<int32_t>(ul / 4) == (1 << std::min<uint8_t>(mask, 15));
}

// Unpacks a light from its raw bytes: colour in bytes 0 to 2, the point light byte at 3 and the
// direction in bytes 8 to 10. The direction is signed, so 0x81 becomes -127.
RSPLightSource lightSourceOf(const std::array<uint8_t, 16>& raw) {
    RSPLightSource light;
    light.pointLight = raw[3];
    light.r = raw[0];
    light.g = raw[1];
    light.b = raw[2];
    light.x = static_cast<int8_t>(raw[8]);
    light.y = static_cast<int8_t>(raw[9]);
    light.z = static_cast<int8_t>(raw[10]);
    return light;
}

uint32_t loadWord(uint8_t* rdram, uint64_t address) {
    // The CPU may write this word at the same moment; the atomic load keeps the read whole but
    // orders nothing else. The address must be a multiple of 4.
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(rdram + address)).load(std::memory_order_relaxed);
}

void printCpuWrite(uint32_t address, const char* when, uint32_t count) {
    if (!reportsCpuWrite(count)) return;
    std::fprintf(stderr,
                 "Lumo: the CPU wrote to the framebuffer at 0x%08X %s its frame was copied to RAM a list late; it "
                 "keeps what the CPU wrote (%u times so far)\n",
                 address, when, count);
}

} // namespace

// Tells whether a draw call can read texel 0 or texel 1 by looking for its input number in the
// combiner cycles that run. The combine word has the command's first word in its low half and the
// second in its high half; the other modes are the reverse, with the high word on top. With
// alphaOnly set, only the alpha inputs count.
bool usesTexel(uint64_t combine, uint64_t otherMode, uint32_t texelIndex, bool alphaOnly) {
    const uint32_t cycle = static_cast<uint32_t>(otherMode >> 52) & 3;
    // Copy mode bypasses the combiner and takes texel 0 directly, so the combine word has no say.
    if (cycle == CycleCopy) return texelIndex == 0;
    if (cycle == CycleFill && texelIndex == 1) return false;
    if (texelIndex > 1) return false;
    const auto high = static_cast<uint32_t>(combine);
    const auto low = static_cast<uint32_t>(combine >> 32);
    const uint32_t texel = texelIndex + 1; // the input number of texel 0 and texel 1
    // Colour inputs per cycle: A, B, C (which also reads the texel's alpha as 8 + n) and D.
    const uint32_t colorInputs[2][4] = {
        {(high >> 20) & 0xF, (low >> 28) & 0xF, (high >> 15) & 0x1F, (low >> 15) & 0x7},
        {(high >> 5) & 0xF, (low >> 24) & 0xF, high & 0x1F, (low >> 6) & 0x7},
    };
    const uint32_t alphaInputs[2][4] = {
        {(high >> 12) & 0x7, (low >> 12) & 0x7, (high >> 9) & 0x7, (low >> 9) & 0x7},
        {(low >> 21) & 0x7, (low >> 3) & 0x7, (low >> 18) & 0x7, low & 0x7},
    };
    // One cycle runs the second cycle's combiner only.
    const uint32_t first = cycle == 1 ? 0 : 1;
    for (uint32_t c = first; c < 2; ++c) {
        if (!alphaOnly) {
            for (uint32_t i = 0; i < 4; ++i) {
                if (colorInputs[c][i] == texel) return true;
            }
            // The texel's alpha as a colour factor: input 8 for texel 0 (1 + 7) and input 9 for
            // texel 1 (2 + 7).
            if (colorInputs[c][2] == texel + 7) return true;
        }
        for (uint32_t i = 0; i < 4; ++i) {
            if (alphaInputs[c][i] == texel) return true;
        }
    }
    return false;
}

// Gives the number of texels an axis can reach, from 1 to 0xFFFF: the repeat size set by the mask,
// cut down to the clamped span when clamping is on. Mask 6 gives 64; with clamping from 0 to 124
// quarter texels it becomes (124 + 4) >> 2 = 32. Without a mask or a clamp the result is 0xFFFF,
// which still fits the 16-bit fields it is stored in.
uint32_t tileSampleSize(uint8_t mask, uint8_t mode, uint16_t ul, uint16_t lr) {
    const uint32_t maskSize = mask == 0 ? 0xFFFFu : 1u << std::min<uint8_t>(mask, 15);
    if ((mode & ClampBit) == 0) return maskSize;
    // Rounded toward minus infinity for an inverted span: one texel is all a clamp can then use.
    const int32_t clampSize = std::max((static_cast<int32_t>(lr) - static_cast<int32_t>(ul) + 4) >> 2, 1);
    return std::min(maskSize, static_cast<uint32_t>(clampSize));
}

// Compares the bytes from the tile's first texel to its last with the room in TMEM. Only half of
// TMEM counts when a palette occupies the other half, or when 32-bit RGBA texels are split across
// both halves.
bool tileExceedsTMEM(const TileDescriptor& tile, uint32_t sampleWidth, uint32_t sampleHeight, bool tlut) {
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    const uint64_t limit = (tlut || rgba32) ? TMEMBytes / 2 : TMEMBytes;
    // The last row counts only its own texels, the rows before it their full stride. For 64 by 32
    // texels of 16 bits and a line of 16 that is 128 + 248 * 16 = 4096 bytes. The size is capped
    // at 2 because a 32-bit RGBA texel takes two bytes in each half.
    const uint64_t bytes =
        (uint64_t{sampleWidth} << std::min<uint8_t>(tile.siz, 2)) / 2 + (uint64_t{sampleHeight} * 8 - 8) * tile.line;
    return limit < bytes;
}

// Returns 1 to 9 for a pair of address modes a native sampler can reproduce, and 0 when either
// axis clamps somewhere other than at its mask's edge.
uint32_t nativeSamplerOf(const TileDescriptor& tile) {
    if (!axisFitsMask(tile.masks, tile.cms, tile.uls, tile.lrs) ||
        !axisFitsMask(tile.maskt, tile.cmt, tile.ult, tile.lrt))
        return 0;
    // Rows are the s mode and columns the t mode. Modes 2 and 3 share an entry: once the clamp
    // ends exactly at the mask, the mirrored part is never reached. Repeating s with clamped t
    // gives Table[0][2] = 3.
    static constexpr uint32_t Table[3][4] = {{1, 2, 3, 3}, {4, 5, 6, 6}, {7, 8, 9, 9}};
    const uint8_t s = effectiveMode(tile.cms, tile.masks);
    const uint8_t t = effectiveMode(tile.cmt, tile.maskt);
    return Table[std::min<uint8_t>(s, 2)][t];
}

// Thins out a repeated message: counts up to 16 are reported, then only powers of two, so 17 to 31
// stay silent and 32 and 64 print.
bool reportsCpuWrite(uint32_t count) { return count <= 16 || (count & (count - 1)) == 0; }

// Closes the draw call under construction and appends it to the last projection of the current
// framebuffer pair. Without triangles it does nothing, so it can be called ahead of any state
// change. Afterwards only the per-draw counters and ranges are reset; the remaining state carries
// over, because takeDrawAttributes refreshes just what was marked as changed.
void State::flush() {
    if (drawCall.triangleCount == 0) return;
    if (workload != nullptr && workload->pairLimitReached) {
        // The current pair holds another image: nothing of this draw call is kept.
        drawCall.dsdx = drawCall.dtdy = 0;
        drawCall.loadOperationStart = drawCall.loadOperationCount = 0;
        drawCall.minWorldIndex = 0xFFFF;
        drawCall.maxWorldIndex = 0;
        drawCall.triangleCount = 0;
        return;
    }
    // These come straight from the RSP at closing time and have no mark in takeDrawAttributes, so
    // a change to them must be preceded by a flush.
    drawCall.cullMask = rsp->cullBothMask;
    drawCall.smoothShadingMask = rsp->shadingSmoothMask;
    drawCall.ucodeFlags = rsp->noNearClipping;
    drawCall.attributesChanged = drawAttributes.mask;
    drawCall.extendedFlags[2] = (drawCall.extendedFlags[0] == 15 && drawCall.extendedFlags[1] != 0) ? 1 : 0;

    if (workload != nullptr && workload->fbPairCount > 0) {
        drawCall.id = workload->drawCallCount++;
        FramebufferPair& pair = workload->fbPairs[workload->fbPairCount - 1];
        pair.addDrawCall(drawCall);
        Projection& projection = pair.projections[pair.projectionCount - 1];
        if (s2dCommand.command != nullptr) {
            // The first draw call of an S2D command fixes where its run begins; addDrawCall has
            // already counted it, hence the - 1. Later ones only lengthen the run.
            if (s2dCommand.drawCallCount == 0) {
                s2dCommand.framebufferPairIndex = static_cast<int32_t>(workload->fbPairCount) - 1;
                s2dCommand.projectionIndex = static_cast<int32_t>(pair.projectionCount) - 1;
                s2dCommand.firstDrawCall = projection.drawCallCount - 1;
            }
            s2dCommand.drawCallCount++;
        }
        if (lightsActive == 1) {
            const bool pointLighting =
                (rsp->geometryMode() & RSP::PointLightingBit) != 0 && rsp->pointLightingFlag != 0;
            // The ambient light sits right after the directional ones, so the cap leaves index
            // count below MaxLights for the read after the loop.
            const uint32_t count = std::min(rsp->lightCount, RSP::MaxLights - 1);
            for (uint32_t i = 0; i < count; ++i) {
                projection.lightEstimate.addDirectionalLight(lightSourceOf(rsp->lights[i]), pointLighting);
            }
            projection.lightEstimate.addAmbientLight(lightSourceOf(rsp->lights[count]));
        }
        // A value of 1 switches the vertex test on and 2 switches it off. Those two draw calls add
        // nothing themselves; while the test is on, each other draw call adds three indices a
        // triangle, so 10 triangles add 30.
        const uint8_t testMode = drawCall.extendedFlags[3];
        if (testMode == 2) {
            vertexTestActive = 0;
        } else if (testMode == 1) {
            vertexTestActive = 1;
        } else if (vertexTestActive != 0) {
            workload->indexCount += 3 * drawCall.triangleCount;
        }
    }

    drawCall.dsdx = drawCall.dtdy = 0;
    drawCall.loadOperationStart = drawCall.loadOperationCount = 0;
    // An empty range, lowest above highest, so that the first vertex index taken into it sets both
    // ends.
    drawCall.minWorldIndex = 0xFFFF;
    drawCall.maxWorldIndex = 0;
    drawCall.triangleCount = 0;
}

// Brings the next draw call up to date with the RDP and RSP. It overwrites drawCall in place, so
// the previous one must be flushed first or its triangles would be drawn with the new state.
// Attributes come before tiles, because rebuildDrawTiles reads the combine word and the other
// modes out of drawCall.
void State::applyPendingChanges() {
    takeDrawAttributes(drawAttributes.mask);
    if ((drawAttributes.isChanged(uint32_t(DrawAttribute::Texture)) || tilesNeeded != 0) && workload != nullptr) {
        rebuildDrawTiles();
        tilesNeeded = 0;
    }
    drawAttributes.reset();
}

// Copies only the groups of state marked in attributes. A new combine word or new other modes also
// ask for a tile rebuild, since both decide how many tiles are sampled.
void State::takeDrawAttributes(uint32_t attributes) {
    const DrawAttributes marks{attributes};
    const auto changed = [&marks](DrawAttribute a) { return marks.isChanged(static_cast<uint32_t>(a)); };
    const RDP& r = *rdp;
    if (changed(DrawAttribute::Combine)) {
        drawCall.combine = r.combine();
        tilesNeeded = 1;
    }
    if (changed(DrawAttribute::OtherMode)) {
        drawCall.otherModeL = r.otherModeLow;
        drawCall.otherModeH = r.otherModeHigh;
        tilesNeeded = 1;
    }
    if (changed(DrawAttribute::GeometryMode)) drawCall.geometryMode = rsp->geometryMode();
    RDPParams& params = drawCall.rdpParams;
    if (changed(DrawAttribute::PrimColor)) {
        params.primColor = r.primColor();
        params.primLOD = {r.primLOD().x, r.primLOD().y};
    }
    if (changed(DrawAttribute::PrimDepth)) params.primDepth = {r.primDepth().x, r.primDepth().y};
    if (changed(DrawAttribute::EnvColor)) params.envColor = r.envColor();
    if (changed(DrawAttribute::FogColor)) params.fogColor = r.fogColor();
    if (changed(DrawAttribute::FillColor)) drawCall.fillColor = r.fillColor();
    if (changed(DrawAttribute::BlendColor)) params.blendColor = r.blendColor();
    if (changed(DrawAttribute::Convert)) std::copy(std::begin(r.convertK), std::end(r.convertK), params.convertK);
    if (changed(DrawAttribute::Key)) {
        params.keyCenter = {r.keyCenter.x, r.keyCenter.y, r.keyCenter.z};
        params.keyScale = {r.keyScale.x, r.keyScale.y, r.keyScale.z};
    }
    if (changed(DrawAttribute::Scissor)) {
        drawCall.scissor = r.scissorRect();
        drawCall.scissorMode = r.scissorMode();
        // The scissor is a stack and its depth counts the entries, so the top one is at depth - 1.
        // The depth must be at least 1 here.
        const int32_t level = r.depths[RDP::Scissor] - 1;
        drawCall.scissorLeftOrigin = r.scissorLeftOrigin[level];
        drawCall.scissorRightOrigin = r.scissorRightOrigin[level];
    }
    if (changed(DrawAttribute::Lights)) lightsActive = rsp->lightCount > 0 ? 1 : 0;
    if (changed(DrawAttribute::ObjRenderMode)) drawCall.extendedMode = rsp->objRenderMode;
    if (changed(DrawAttribute::Extended)) {
        drawCall.extendedFlags[3] = rsp->extendedDrawType;
        drawCall.extendedValue = rsp->testVertexIndex;
    }
    if (changed(DrawAttribute::ExtendedFlags)) drawCall.extendedRdpValue = r.extendedFlags;
}

// Appends the tiles the draw call samples to the workload's two tile arrays, one entry in each per
// tile, and points the draw call at that range. Entries of earlier draw calls are left alone,
// since those refer to them by index. It also collects the texture loads made since the last
// rebuild.
void State::rebuildDrawTiles() {
    const RDP& r = *rdp;
    DrawData& data = workload->drawData;
    const uint64_t otherMode = (uint64_t{drawCall.otherModeH} << 32) | drawCall.otherModeL;
    uint32_t count;
    // Mipmapping takes as many tiles as there are levels. Otherwise texel 1 implies two tiles,
    // even if texel 0 is unused, because it is read from the second one.
    if ((drawCall.otherModeH & TextureLODBit) != 0) {
        count = drawCall.textureLevels;
    } else if (usesTexel(drawCall.combine, otherMode, 1, false)) {
        count = 2;
    } else {
        count = usesTexel(drawCall.combine, otherMode, 0, false) ? 1 : 0;
    }
    drawCall.tileIndex = static_cast<uint32_t>(data.rdpTiles.size());
    drawCall.tileCount = count;
    // The two arrays run in step; neither is indexed past its end even if they did not.
    const size_t end = size_t{drawCall.tileIndex} + count;
    data.rdpTiles.resize(end);
    data.drawTiles.resize(std::max(data.drawTiles.size(), end));

    const uint32_t tlut = drawCall.otherModeH & TLUTBits;
    for (uint32_t i = 0; i < count; ++i) {
        // Wraps within the eight tile descriptors: starting at tile 7, the second tile is tile 0.
        const uint32_t index = (drawCall.textureTile + i) & 7;
        const TileDescriptor& tile = r.tiles[index];
        DrawTile& drawTile = data.drawTiles[drawCall.tileIndex + i];
        RDPTile& gpuTile = data.rdpTiles[drawCall.tileIndex + i];
        drawTile = DrawTile{};
        gpuTile = RDPTile{};
        // The entry stays in place, cleared and marked invalid, so that the tiles after it keep
        // their offset from tileIndex.
        if (tile.line == 0) {
            drawTile.valid = false;
            continue;
        }
        drawTile.valid = true;
        drawTile.tile = tile;
        const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
        // Converts the line from 64-bit words to texels. A line of 16 gives 256 texels at 4 bits
        // and 64 at 16 bits. 32-bit RGBA gets 4 texels a word rather than 2, since the line covers
        // only one half of each texel.
        drawTile.lineWidth = uint32_t{tile.line} << ((rgba32 ? 5 : 4) - std::min<uint8_t>(tile.siz, 3));
        drawTile.tlut = tlut;
        drawTile.sampledArea = FixedRect();
        const uint32_t sampleWidth = tileSampleSize(tile.masks, tile.cms, tile.uls, tile.lrs);
        const uint32_t sampleHeight = tileSampleSize(tile.maskt, tile.cmt, tile.ult, tile.lrt);
        drawTile.sampleWidth = static_cast<uint16_t>(sampleWidth);
        drawTile.sampleHeight = static_cast<uint16_t>(sampleHeight);
        drawTile.exceedsTMEM = tileExceedsTMEM(tile, sampleWidth, sampleHeight, tlut != 0) ? 1 : 0;

        gpuTile.fmt = tile.fmt;
        gpuTile.siz = tile.siz;
        gpuTile.stride = tile.line * 8;
        gpuTile.address = tile.tmem * 8;
        gpuTile.palette = tile.palette;
        // The shader's tile gets the repeat size in texels instead of the exponent: mask 5 becomes
        // 32, and 0 still means no mask.
        gpuTile.masks = tile.masks == 0 ? 0 : 1 << std::min<uint8_t>(tile.masks, 15);
        gpuTile.maskt = tile.maskt == 0 ? 0 : 1 << std::min<uint8_t>(tile.maskt, 15);
        gpuTile.shifts = shiftScale(tile.shifts);
        gpuTile.shiftt = shiftScale(tile.shiftt);
        gpuTile.uls = static_cast<float>(tile.uls);
        gpuTile.ult = static_cast<float>(tile.ult);
        gpuTile.lrs = static_cast<float>(tile.lrs);
        gpuTile.lrt = static_cast<float>(tile.lrt);
        gpuTile.cms = effectiveMode(tile.cms, tile.masks);
        gpuTile.cmt = effectiveMode(tile.cmt, tile.maskt);
        // With texturing off, the tile shrinks to its upper left texel and clamps on both axes, so
        // that every coordinate reads that one texel.
        if (drawCall.textureOn == 0) {
            gpuTile.lrs = gpuTile.uls;
            gpuTile.lrt = gpuTile.ult;
            gpuTile.cms |= ClampBit;
            gpuTile.cmt |= ClampBit;
        }

        // Does the tile sample TMEM loaded out of a framebuffer?
        const uint64_t spanBytes = std::min<uint64_t>((uint64_t{sampleWidth} << std::min<uint8_t>(tile.siz, 2)) / 2 +
                                                          (uint64_t{sampleHeight} - 1) * tile.line * 8,
                                                      TMEMBytes);
        const uint32_t limit = (tlut != 0 || rgba32) ? TMEMWords / 2 : TMEMWords;
        const uint32_t start = tile.tmem % TMEMWords;
        const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(start + (spanBytes + 7) / 8, limit));
        TMEMRegionMatch match;
        const bool found =
            start < end && framebufferManager.findTMEMRegion(match, start, end, drawTile.lineWidth, tile.siz, tile.fmt,
                                                             tlut != 0, tile.palette);
        if (found && r.copyFramebuffersWithGPU) {
            // The texture is the copy made from the framebuffer on the GPU, so hash holds that
            // copy's id and not a texture override.
            drawTile.fromTileCopy = 1;
            drawTile.hash = match.tileCopyId;
            drawTile.tileCopyKey = framebufferManager.hashTMEMRegion(match.tileCopyId, start);
            drawTile.tileCopyWidth = static_cast<uint16_t>(match.texelWidth);
            drawTile.tileCopyHeight = static_cast<uint16_t>(match.rows);
            drawTile.reinterpret = match.reinterpret;
            drawTile.reinterpretSiz = match.siz;
            drawTile.reinterpretFmt = match.fmt;
            // The format of the copy's texels as the shader samples them: the tile's own once the
            // copy is reinterpreted for it, else the format the framebuffer was drawn in.
            drawTile.tileCopyFormat = match.reinterpret != 0 ? tile.fmt : match.fmt;
            gpuTile.nativeSampler = 0;
        } else {
            // An override is a handle the texture code checks when it resolves it, never a pointer.
            drawTile.hash = r.tileOverrides[index];
            gpuTile.nativeSampler = nativeSamplerOf(tile);
        }
    }

    const auto loads = static_cast<uint32_t>(r.loadOperations.size());
    // The draw call owns the newest loads. With 5 seen and 8 present, 3 are added and the range
    // starts at 5; if 2 more arrive before the next flush, it becomes 5 loads, still starting at
    // 5. A list shorter than last time adds none.
    drawCall.loadOperationCount += loads - std::min(loadOperationsSeen, loads);
    drawCall.loadOperationStart = loads - std::min(drawCall.loadOperationCount, loads);
    loadOperationsSeen = loads;
}

namespace {

// Whether every draw call of the pair fills in fill mode (cycle type 3 in the high other modes).
bool onlyFills(const FramebufferPair& pair) {
    bool any = false;
    for (const Projection& projection : pair.projections) {
        const uint32_t count = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
        for (uint32_t c = 0; c < count; c++) {
            if (((projection.drawCalls[c].otherModeH >> 20) & 3u) != 3u) return false;
            any = true;
        }
    }
    // A pair without draw calls has filled nothing, so it does not pass as a clear.
    return any;
}

} // namespace

// Closes the current framebuffer pair: hands it the operations and addresses collected by
// syncFramebuffersFromRam, records its colour and depth images as drawn by the GPU, and makes the
// next draw open a new pair. It does not flush, so a draw call that belongs to this pair must be
// closed before.
void State::submitFramebufferPair(FlushReason reason) {
    if (workload == nullptr || workload->fbPairCount == 0) return;
    RenderTargetLock targets(renderTargetMutex());
    Workload& w = *workload;
    // The last pair is closed already; going on would give it operations meant for the next one.
    if (w.closedPairCount >= w.fbPairCount) return;
    const uint32_t index = w.fbPairCount - 1;
    FramebufferPair& pair = w.fbPairs[index];
    pair.flushReason = static_cast<uint32_t>(reason);
    pair.startOperations.insert(pair.startOperations.end(), pendingFramebufferOperations.begin(),
                                pendingFramebufferOperations.end());
    pendingFramebufferOperations.clear();
    pair.syncedFramebuffers.insert(pair.syncedFramebuffers.end(), pendingRamAddresses.begin(),
                                   pendingRamAddresses.end());
    pendingRamAddresses.clear();
    const auto synced = [&pair](uint32_t address) {
        return std::find(pair.syncedFramebuffers.begin(), pair.syncedFramebuffers.end(), address) !=
               pair.syncedFramebuffers.end();
    };

    pair.colorNeedsSync = 0;
    pair.depthNeedsSync = 0;
    if (!pair.drawArea.isEmpty()) {
        // The height the framebuffer needs, never negative. When drawing began at the top of the
        // image, the scissor bounds it as well: an area down to row 240 under a scissor ending at
        // 200 needs 200 rows.
        int32_t rows = std::max(pair.drawArea.bottom(true), 0);
        const FixedRect& scissor = rdp->scissorRect();
        if (pair.drawArea.top(false) <= 0 && !scissor.isNull())
            rows = std::min(rows, std::max(scissor.bottom(true), 0));
        // Colour and depth share one timestamp, as the same draws wrote them.
        const uint64_t timestamp = framebufferManager.nextWriteTimestamp();
        Framebuffer& color =
            framebufferManager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, static_cast<uint32_t>(rows));
        color.lastFormat = pair.colorFormat;
        color.lastUseTime = timestamp;
        color.noteGpuDraw(framebufferBytes(pair.colorWidth, static_cast<uint32_t>(rows), pair.colorSiz));
        pair.colorNeedsSync = synced(pair.colorAddress) ? 1 : 0;
        if (pair.depthRead != 0 || pair.depthWrite != 0) {
            // The depth image has no width of its own here; it is taken as 16-bit pixels at the
            // colour image's width.
            Framebuffer& depth =
                framebufferManager.get(pair.depthAddress, 2, pair.colorWidth, static_cast<uint32_t>(rows));
            depth.lastFormat = 5;
            depth.lastUseTime = timestamp;
            depth.noteGpuDraw(framebufferBytes(pair.colorWidth, static_cast<uint32_t>(rows), 2));
            pair.depthNeedsSync = synced(pair.depthAddress) ? 1 : 0;
            // The latest earlier pair that drew into this depth image as a colour image, when it
            // only filled it (a game's depth clear), is this pair's depth clear: it is drawn into
            // the depth target. Pairs that drew into other images may lie between the two (the
            // colour clear of the image this pair draws into).
            for (uint32_t i = index; i-- > 0;) {
                FramebufferPair& previous = w.fbPairs[i];
                if (previous.colorAddress != pair.depthAddress) continue;
                if (previous.colorSiz == 2 && onlyFills(previous))
                    previous.pairFlags |= FramebufferPair::DepthClearFlag;
                break;
            }
        }
        pair.syncRequired = (pair.colorNeedsSync != 0 || pair.depthNeedsSync != 0) ? 1 : 0;
    }

    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    // The next draw starts a pair of its own. A caller that closed the pair because an image changed
    // (or was read) has marked that image already.
    if (rdp->colorImageChanged == 0 && rdp->depthImageChanged == 0) rdp->colorImageChanged = 1;
    markChanged(DrawAttribute::FramebufferPair);
    // Set last, and checked at the top, so that a second call before a new pair opens changes
    // nothing.
    w.closedPairCount = w.fbPairCount;
}

// Finds the framebuffers whose RDRAM the CPU has changed and queues their contents to be drawn
// over the render targets. The results wait in pendingRamAddresses and
// pendingFramebufferOperations until submitFramebufferPair moves them into a pair. The search runs
// only when ramSyncPending is set, once for each time it is set.
void State::syncFramebuffersFromRam() {
    RenderTargetLock targets(renderTargetMutex());
    // Finished write-backs go into RDRAM and are hashed first, or the comparison below would take
    // them for CPU writes. The call takes the render target lock again on the same thread, so the
    // lock has to allow that.
    checkPendingRamCopies();
    if (ramSyncPending == 0) return;
    ramSyncPending = 0;
    // Duplicates are looked for only among the addresses added by this call; older ones that no
    // pair has taken yet stay in front.
    const size_t firstAddress = pendingRamAddresses.size();
    const auto listed = [&](uint32_t address) {
        return std::find(pendingRamAddresses.begin() + firstAddress, pendingRamAddresses.end(), address) !=
               pendingRamAddresses.end();
    };
    // Framebuffers written back cleanly whose RDRAM bytes are no longer what was written: the CPU
    // changed them, and their render targets must take RDRAM's contents before the pair draws.
    for (auto& [address, written] : writtenBackHashes) {
        if (!written.valid || !rdramRangeValid(address, written.size)) continue;
        if (XXH3_64bits(rdram + address, written.size) != written.hash) {
            // The hash has served its purpose once a difference is found; the next write-back
            // without a CPU write in between makes it valid again.
            written.valid = false;
            pendingRamAddresses.push_back(address);
        }
    }

    // Every framebuffer drawn so far whose RDRAM differs from what was hashed after the GPU last
    // drew it (or last wrote it back): the CPU wrote it.
    thread_local std::vector<Framebuffer*> changed;
    framebufferManager.checkRAMHashes(rdram, rdramSize, changed, true);
    // A framebuffer the GPU has not drawn into has no image that RDRAM could disagree with.
    std::erase_if(changed, [](const Framebuffer* fb) { return fb->maxDrawnBytes == 0; });
    for (const Framebuffer* fb : changed) {
        if (!listed(fb->address)) pendingRamAddresses.push_back(fb->address);
    }
    // The addresses found so far stay listed even when nothing can be uploaded, so the pair is
    // still marked as needing a sync.
    if (changed.empty() || workload == nullptr || framebufferWorker == nullptr || ext.shaderLibrary == nullptr) {
        return;
    }
    // RDRAM's contents go into textures of the workload's pool now; the workload thread draws them
    // over the render targets before the next pair's draws ("WriteChanges"). The uploads have run
    // on the GPU before the workload is handed over.
    thread_local std::vector<FramebufferOperation> uploads;
    thread_local std::vector<uint32_t> ramOnly;
    ramOnly.clear();
    framebufferManager.uploadRAM(*framebufferWorker, changed.data(), changed.size(), workload->texturePool, rdram,
                                 rdramSize, false, uploads, ramOnly, *ext.shaderLibrary);
    if (uploads.empty()) return;
    // Waits for the GPU, so the textures are filled before any operation that refers to them
    // reaches the workload.
    framebufferWorker->executeAndWait();
    pendingFramebufferOperations.insert(pendingFramebufferOperations.end(), uploads.begin(), uploads.end());
}

// Keeps a copy of the image's RDRAM as it was when the write-back was registered; later
// differences from it show a CPU write. A second call for the same image only appends words past
// those held, so the older values stay the reference.
void State::snapshotRam(Framebuffer& framebuffer, uint32_t width, uint32_t rowEnd) {
    RamSnapshot& snapshot = ramSnapshots[framebuffer.address];
    // Starts at the word holding the first byte, as the words are later read and swapped
    // atomically: 0x100002 gives base 0x100000.
    if (snapshot.words.empty()) snapshot.base = framebuffer.address & ~3u;
    const uint64_t end = std::min<uint64_t>(
        uint64_t{framebuffer.address} + uint64_t{rowEnd} * framebuffer.imageRowBytes(width), rdramSize & ~uint64_t{3});
    if (end <= snapshot.base) return;
    // Rounded up to take in a partly covered last word. From 0x100002, 10 rows of 640 bytes end
    // 6402 bytes after the base, which takes 1601 words. The cap on the end keeps the count inside
    // RDRAM.
    const uint64_t words = (end - snapshot.base + 3) / 4;
    const uint64_t have = snapshot.words.size();
    if (words <= have || !rdramRangeValid(snapshot.base, words * 4)) return;
    snapshot.words.resize(words);
    for (uint64_t i = have; i < words; ++i) snapshot.words[i] = loadWord(rdram, snapshot.base + 4 * i);
}

// Queues rows for checkPendingRamCopies and notes which words of the snapshot they cover. The
// queue holds a bare pointer, so the framebuffer must outlive the entry. The tag picks out the
// matching conversion when it is read back.
void State::addPendingRamCopy(Framebuffer& framebuffer, uint32_t width, uint32_t rowStart, uint32_t rowEnd,
                              uint64_t tag) {
    pendingRamCopies.push_back({framebuffer.address, width, rowStart, rowEnd, &framebuffer, tag});
    snapshotRam(framebuffer, width, rowEnd);
    RamSnapshot& snapshot = ramSnapshots[framebuffer.address];
    const uint64_t stride = framebuffer.imageRowBytes(width);
    const uint64_t offset = framebuffer.address - snapshot.base;
    // Rounded outward to whole words, counted from the snapshot's base. Rows 2 to 4 of 640 bytes
    // at offset 0 cover words 320 to 640, the end not included. Only these words are compared for
    // CPU writes, although the snapshot starts at the first row.
    const uint64_t first = (offset + rowStart * stride) / 4;
    const uint64_t last = std::min<uint64_t>((offset + rowEnd * stride + 3) / 4, snapshot.words.size());
    if (first < last) snapshot.ranges.emplace_back(static_cast<uint32_t>(first), static_cast<uint32_t>(last));
}

// Writes the converted framebuffer rows into RDRAM, giving way to the CPU wherever it wrote the
// same image since the snapshot. It returns at once while the workload thread has not converted
// the rows. Otherwise it finishes the whole queue: each copy is written, skipped or given up, and
// images written without a clash get a new hash.
void State::checkPendingRamCopies() {
    RenderTargetLock targets(renderTargetMutex());
    if (pendingRamCopies.empty()) {
        ramSnapshots.clear();
        return;
    }
    // The conversions are recorded by the workload thread when it draws the workload; until then
    // the copies stay pending for a later call.
    if (!ramWriteBacksConverted()) return;
    // The conversions are recorded but may not have run; their results can be read only after
    // this.
    if (framebufferWorker != nullptr) framebufferWorker->executeAndWait();

    thread_local std::vector<uint32_t> scratch;
    thread_local std::vector<uint8_t> rows;
    std::unordered_set<uint32_t> cpuWrote, written;
    for (const PendingRamCopy& copy : pendingRamCopies) {
        Framebuffer* framebuffer = copy.framebuffer;
        const auto found = ramSnapshots.find(copy.address);
        if (framebuffer == nullptr || found == ramSnapshots.end()) continue;
        RamSnapshot& snapshot = found->second;
        // An image the CPU keeps writing uses up its budget of skips and is no longer written
        // back. Its conversions are still read below, to keep the readbacks in step.
        const bool spent = ramCopySkips[copy.address] >= RamCopySkipBudget;
        // Checked once an image, before any of its rows are written. One differing word is enough
        // to leave the whole image to the CPU.
        if (!spent && !snapshot.checked) {
            snapshot.checked = true;
            for (const auto& [first, last] : snapshot.ranges) {
                for (uint32_t i = first; i < last && cpuWrote.count(copy.address) == 0; ++i) {
                    if (loadWord(rdram, snapshot.base + 4ull * i) != snapshot.words[i]) {
                        cpuWrote.insert(copy.address);
                        printCpuWrite(copy.address, "before", ++cpuWriteCount);
                    }
                }
            }
        }
        // Each conversion is read once (by its tag, or in order), whether or not its rows are written.
        uint64_t sourceKey = 0;
        const bool converted = framebuffer->changes.copyReadback(copy.width, framebuffer->siz, copy.rowStart,
                                                                 copy.rowEnd, rows, sourceKey, copy.tag);
        if (spent) continue;
        if (cpuWrote.count(copy.address) != 0) {
            ramCopySkips[copy.address]++;
            continue;
        }
        if (!converted) continue;

        // The rows over a copy of the snapshot, then every changed word swapped into RDRAM only while
        // it still holds the snapshot's value.
        scratch = snapshot.words;
        const uint64_t start =
            uint64_t{copy.address} + uint64_t{copy.rowStart} * framebuffer->imageRowBytes(copy.width);
        if (start < snapshot.base) continue;
        writeRdramConsoleOrder(reinterpret_cast<uint8_t*>(scratch.data()), scratch.size() * 4,
                               static_cast<uint32_t>(start - snapshot.base), rows.data(), rows.size());
        bool raced = false;
        for (size_t i = 0; i < scratch.size() && !raced; ++i) {
            // Words that come out the same are not stored, so a CPU write to one of them is left
            // alone.
            if (scratch[i] == snapshot.words[i]) continue;
            uint32_t expected = snapshot.words[i];
            std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(rdram + snapshot.base + 4 * i));
            if (word.compare_exchange_strong(expected, scratch[i], std::memory_order_relaxed)) {
                // The snapshot follows what was written, so another copy into the same image
                // expects the new value and does not mistake it for a CPU write.
                snapshot.words[i] = scratch[i];
            } else {
                raced = true;
            }
        }
        // The CPU changed a word between the check and the swap. Words swapped before it stay
        // written, but the image gets no hash below and its further copies are skipped.
        if (raced) {
            cpuWrote.insert(copy.address);
            ramCopySkips[copy.address]++;
            printCpuWrite(copy.address, "while", ++cpuWriteCount);
            continue;
        }
        framebuffer->changes.rememberWrittenBack(
            rows.data(), rows.size(),
            {true, static_cast<uint32_t>(rows.size()), copy.width, framebuffer->siz, copy.rowStart, sourceKey});
        written.insert(copy.address);
    }

    for (const uint32_t address : written) {
        // One of several copies may have gone through before the CPU wrote the image; its RDRAM is
        // then a mixture and must not be recorded as the GPU's picture.
        if (cpuWrote.count(address) != 0) continue;
        const RamSnapshot& snapshot = ramSnapshots[address];
        WrittenBackHash& hash = writtenBackHashes[address];
        // Counts from the image's address, not the snapshot's aligned base: 1601 words from
        // 0x100000 for an image at 0x100002 give 6404 - 2 = 6402 bytes.
        hash.size = static_cast<uint32_t>(snapshot.words.size() * 4 - (address - snapshot.base));
        hash.hash = rdramRangeValid(address, hash.size) ? XXH3_64bits(rdram + address, hash.size) : 0;
        hash.valid = true;
        // RDRAM holds the GPU's image now: the RAM sync must not upload it back over the target.
        if (Framebuffer* record = framebufferManager.find(address)) {
            framebufferManager.rehashFramebuffer(*record, rdram, rdramSize);
        }
    }
    // A frame's conversions are read once; the next frame records its own.
    for (const PendingRamCopy& copy : pendingRamCopies) {
        if (copy.tag != 0 && copy.framebuffer != nullptr) copy.framebuffer->changes.clearReadbacks();
    }
    pendingRamCopies.clear();
    pendingRamCopyWorkload = 0;
    ramSnapshots.clear();
}

// True when there is nothing to wait for: no workload is noted, there is no queue to wait on, or
// the queue has processed the noted workload. Ids have to grow from workload to workload for the
// comparison to hold.
bool State::ramWriteBacksConverted() const {
    return pendingRamCopyWorkload == 0 || ext.workloadQueue == nullptr ||
           ext.workloadQueue->processedWorkloadId() >= pendingRamCopyWorkload;
}

void State::waitForRamWriteBacks() {
    if (pendingRamCopies.empty() || ramWriteBacksConverted()) return;
    // The queue cannot be null here, since ramWriteBacksConverted returns true without one. This
    // only waits; writing the rows is left to checkPendingRamCopies.
    ext.workloadQueue->waitForWorkloadId(pendingRamCopyWorkload, RamWriteBackWait);
}

// Plans the write-backs of a frame: merges the rows its pairs drew into each image, takes a
// snapshot of their RDRAM and lists the conversions for the workload thread. It has to run after
// the last pair is closed and before the workload is handed over, as the lists are read from the
// workload itself.
void State::registerRamWriteBacks(uint64_t workloadId) {
    if (workload == nullptr || ext.emulatorConfiguration == nullptr ||
        !ext.emulatorConfiguration->framebufferRenderToRAM) {
        return;
    }
    // The debugger draws part of a frame, or the same one again: RDRAM keeps what the game has.
    if (!pendingRamCopies.empty() || debuggerPaused || debuggerFramebufferPairLimit >= 0 ||
        debuggerDrawCallLimit >= 0) {
        return;
    }
    // One write-back an image: the rows every pair drew into it, in the kind it was drawn as last.
    struct Drawn {
        uint32_t width = 0, siz = 0, fmt = 0;
        int32_t top = INT32_MAX, bottom = 0;
        int32_t ditherCounts[4] = {};
    };
    std::map<uint32_t, Drawn> drawn;
    const auto note = [&](uint32_t address, uint32_t width, uint32_t siz, uint32_t fmt, const FramebufferPair& pair) {
        Drawn& image = drawn[address];
        // A change of width, size or format starts the image over and forgets the rows drawn in
        // the earlier kind. Within one kind the rows grow together: pairs covering 0 to 120 and
        // 100 to 240 give one write-back of 0 to 240.
        if (image.width != width || image.siz != siz || image.fmt != fmt) image = Drawn{};
        image.width = width;
        image.siz = siz;
        image.fmt = fmt;
        image.top = std::min(image.top, std::max(pair.drawArea.top(false), 0));
        image.bottom = std::max(image.bottom, pair.drawArea.bottom(true));
        for (int i = 0; i < 4; ++i) image.ditherCounts[i] += pair.ditherCounts[i];
    };
    const uint32_t pairs = std::min<uint32_t>(workload->fbPairCount, static_cast<uint32_t>(workload->fbPairs.size()));
    for (uint32_t i = 0; i < pairs; ++i) {
        const FramebufferPair& pair = workload->fbPairs[i];
        if (pair.drawArea.isEmpty() || pair.colorWidth == 0) continue;
        if (pair.depthWrite != 0) note(pair.depthAddress, pair.colorWidth, 2, 5, pair);
        // Images of 4-bit pixels are not written back.
        if (pair.colorSiz != 0) note(pair.colorAddress, pair.colorWidth, pair.colorSiz, pair.colorFormat, pair);
    }
    for (const auto& [address, image] : drawn) {
        Framebuffer* record = framebufferManager.find(address);
        // The record may have been replaced by one of another pixel size, or the drawn area may
        // lie wholly above the image; neither leaves rows to convert.
        if (record == nullptr || record->siz != image.siz || image.bottom <= image.top) continue;
        const auto rowStart = static_cast<uint32_t>(image.top);
        const auto rowEnd = static_cast<uint32_t>(image.bottom);
        // The conversion dithers as most of this frame's draws into the image did.
        std::fill(std::begin(record->ditherCounts), std::end(record->ditherCounts), 0);
        record->addDitherCounts(image.ditherCounts);
        addPendingRamCopy(*record, image.width, rowStart, rowEnd, workloadId);
        // Carries the same address, rows and tag as the pending copy, so that the conversion made
        // from this entry is the one the copy later reads.
        workload->ramWriteBacks.push_back({address, image.width, image.siz, image.fmt, rowStart, rowEnd, workloadId});
    }
    // Stays 0 when no image qualified, so nothing waits on a workload that has no conversions.
    if (!pendingRamCopies.empty()) pendingRamCopyWorkload = workloadId;
}

// Starts collecting the draw calls of one S2D command. Repeated calls with the same command change
// nothing, so its draws stay in one record. endS2DCommand must come before a different command
// begins, or the record of the first is lost.
void State::beginS2DCommand(const uint8_t* command) {
    if (command == s2dCommand.command) return;
    // Closes earlier triangles while the old command is still set; flush would otherwise count
    // them for the new one.
    flush();
    s2dCommand.drawCallCount = 0;
    s2dCommand.command = command;
}

void State::endS2DCommand() {
    if (s2dCommand.command == nullptr) return;
    // Must run while the command is still set, because flush counts the last draw call towards it.
    flush();
    // The pair and projection indices are filled in by the first draw call, so they mean something
    // only when the count is above 0. A command that drew nothing leaves no record.
    if (workload != nullptr && s2dCommand.drawCallCount > 0) {
        S2DCommandRecord& record = workload->s2dCommands.emplace_back();
        record.pairIndex = static_cast<uint32_t>(s2dCommand.framebufferPairIndex);
        record.projectionIndex = static_cast<uint32_t>(s2dCommand.projectionIndex);
        record.firstDrawCall = s2dCommand.firstDrawCall;
        record.drawCallCount = s2dCommand.drawCallCount;
        record.displayListPointer = reinterpret_cast<uintptr_t>(s2dCommand.command);
    }
    // Ends the run: draw calls flushed from here on belong to no command.
    s2dCommand.command = nullptr;
}

} // namespace Lumo
