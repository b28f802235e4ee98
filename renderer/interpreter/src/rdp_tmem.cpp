// Tiles and the three texture-memory loads. TMEM holds console byte order; RDRAM holds host-order
// words, so the console byte at x is read at x ^ 3. Odd rows of a load have the two 32-bit halves of
// every 64-bit word exchanged (the swap), and 32-bit RGBA texels are split: red and green in the
// low 2 KB, blue and alpha at the same offset in the high 2 KB.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <xxhash.h>

#include "hash_stream.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/rdp.h"
#include "lumo/state.h"

namespace Lumo {

namespace {

// The console's byte at `address`; zero beyond the committed RDRAM.
struct RdramReader {
    const uint8_t* rdram;
    uint64_t size;
    uint8_t operator()(uint64_t address) const { return address < size ? rdram[address ^ 3] : 0; }
    // Whether [address, address + bytes) is whole, so a row may be read without per-byte checks.
    bool whole(uint64_t address, uint64_t bytes) const { return address <= size && bytes <= size - address; }
};

bool isSplit(const TileDescriptor& tile) { return tile.fmt == 0 && tile.siz == 3; }

int32_t rowsOf(uint16_t first, uint16_t last) { return std::max(0, (last >> 2) - (first >> 2) + 1); }

// The rows a load keeps when they would wrap around their half of TMEM more than once: only the
// last ones that fit land, as on the console. Returns the rows skipped.
int32_t skippedRows(uint32_t rowBytes, uint32_t lineBytes, uint16_t line, int32_t rows, uint32_t halfBytes) {
    if (!((line != 0 && rowBytes < lineBytes && halfBytes % lineBytes == 0) || rowBytes == lineBytes)) {
        return 0;
    }
    const int32_t fit = static_cast<int32_t>((halfBytes + lineBytes - 1) / lineBytes);
    return rows > fit ? rows - fit : 0;
}

// Four console bytes, most significant first, at a TMEM byte address.
void storeConsoleWord(TMEMImage& tmem, uint32_t t, uint32_t value) {
    const uint32_t bytes = __builtin_bswap32(value);
    std::memcpy(tmem.data() + t, &bytes, 4);
}

// One 64-bit RDRAM word at v to TMEM at t (XOR swap): eight bytes, or split into two halves. A
// word wholly inside RDRAM is read as its two host words (console bytes v..v+3 are the host word
// at v, most significant byte first); otherwise byte by byte, zeros beyond the block.
template <bool Split, bool Whole>
void copyWord(TMEMImage& tmem, const RdramReader& read, uint64_t v, uint32_t t, uint32_t swap) {
    uint32_t w0, w1;
    if constexpr (Whole) {
        std::memcpy(&w0, read.rdram + v, 4);
        std::memcpy(&w1, read.rdram + v + 4, 4);
    } else {
        w0 = (uint32_t{read(v)} << 24) | (uint32_t{read(v + 1)} << 16) | (uint32_t{read(v + 2)} << 8) | read(v + 3);
        w1 = (uint32_t{read(v + 4)} << 24) | (uint32_t{read(v + 5)} << 16) | (uint32_t{read(v + 6)} << 8) | read(v + 7);
    }
    if constexpr (Split) {
        // t is a multiple of 4, so the four bytes at (t + k) ^ swap are contiguous.
        storeConsoleWord(tmem, t ^ swap, (w0 & 0xFFFF0000u) | (w1 >> 16));
        storeConsoleWord(tmem, (t ^ swap) | 0x800, (w0 << 16) | (w1 & 0xFFFFu));
    } else {
        storeConsoleWord(tmem, t + (0 ^ swap), w0);
        storeConsoleWord(tmem, t + (4 ^ swap), w1);
    }
}

template <bool Split>
void copyRows(TMEMImage& tmem, const RdramReader& read, uint64_t start, uint32_t stride, int32_t rows, uint32_t words,
              uint32_t lineBytes, uint16_t line, uint16_t tmemWord) {
    constexpr uint32_t Wrap = Split ? 0x7FF : 0xFFF;
    constexpr uint32_t Step = Split ? 4 : 8;
    const int32_t skipped = skippedRows(words * Step, lineBytes, line, rows, Wrap + 1);
    uint32_t t = ((tmemWord * 8u) & (Wrap & ~7u));
    t = (t + static_cast<uint32_t>(skipped) * lineBytes) & Wrap;
    uint64_t row = start + static_cast<uint64_t>(skipped) * stride;
    uint32_t swap = (skipped & 1) ? 4 : 0;
    for (int32_t r = skipped; r < rows; ++r) {
        const uint32_t rowStart = t;
        uint64_t v = row;
        const bool whole = read.whole(row, uint64_t{words} * 8);
        for (uint32_t w = 0; w < words; ++w, v += 8) {
            if (whole) {
                copyWord<Split, true>(tmem, read, v, t, swap);
            } else {
                copyWord<Split, false>(tmem, read, v, t, swap);
            }
            t = (t + Step) & Wrap;
        }
        t = (rowStart + lineBytes) & Wrap;
        row += stride;
        swap ^= 4;
    }
}

uint32_t strideOf(const TextureImage& image) { return (uint32_t{image.width} << image.siz) >> 1; }

// The first RDRAM byte of a tile or palette load: the tile's upper-left texel.
uint64_t tileStart(const TileDescriptor& t, const TextureImage& image) {
    return uint64_t{image.address} + (((uint32_t{t.uls} >> 2) << image.siz) >> 1) +
           uint64_t{strideOf(image)} * (t.ult >> 2);
}

// The RDRAM bytes [start, end) a load reads, its coordinates in the tile.
struct ReadRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

ReadRange readRange(LoadType type, const TileDescriptor& t, const TextureImage& image) {
    const int64_t stride = strideOf(image);
    if (type == LoadType::Block) {
        const uint64_t start = uint64_t{image.address} + ((uint32_t{t.uls} << image.siz) >> 1) + stride * t.ult;
        const uint32_t words = t.lrs < t.uls ? 0 : ((uint32_t{t.lrs} - t.uls) >> (4 - (t.siz & 3))) + 1;
        return {start, start + uint64_t{words} * 8};
    }
    const uint64_t start = tileStart(t, image);
    const int64_t rows = rowsOf(t.ult, t.lrt);
    const int64_t columns = (t.lrs >> 2) - (t.uls >> 2);
    // A tile row is a whole number of 64-bit words; a palette row 8 bytes per entry, as its
    // entries land.
    const int64_t rowBytes = type == LoadType::TLUT ? (columns + 1) * 8 : ((columns >> (4 - (t.siz & 3))) + 1) * 8;
    if (rows == 0 || columns < 0) return {start, start};
    return {start, start + static_cast<uint64_t>(stride * (rows - 1) + rowBytes)};
}

} // namespace

void RDP::checkImageOverlap(uint64_t start, uint64_t end) {
    Workload* workload = state->workload;
    if (workload == nullptr || workload->fbPairCount == 0 || end <= start) return;
    const FramebufferPair& pair = workload->fbPairs[workload->fbPairCount - 1];
    if (pair.drawColorRect.isEmpty()) return;
    const uint64_t top = static_cast<uint64_t>(std::max(pair.drawColorRect.top(false), 0));
    const uint64_t bottom = static_cast<uint64_t>(std::max(pair.drawColorRect.bottom(true), 0));
    const uint64_t pitch = (uint64_t{pair.colorWidth} << pair.colorSiz) >> 1;
    FlushReason reason = FlushReason::None;
    if (pair.colorAddress + top * pitch < end && start < pair.colorAddress + bottom * pitch) {
        colorImageChanged = 1;
        reason = FlushReason::SamplingColorImage;
    } else if ((pair.depthRead || pair.depthWrite) && !pair.drawDepthRect.isEmpty()) {
        const uint64_t depthPitch = uint64_t{pair.colorWidth} * 2;
        const uint64_t depthTop = pair.depthAddress + top * depthPitch;
        if (!(depthTop < end && start < depthTop + (bottom - top) * depthPitch)) return;
        depthImageChanged = 1;
        reason = FlushReason::SamplingDepthImage;
    } else {
        return;
    }
    state->flush();
    // The reason is the image that was read, whatever change was already pending.
    state->submitFramebufferPair(reason);
}

namespace {

constexpr uint32_t TMEMHalfWords = 256;

uint32_t tmemMaskOf(const TileDescriptor& t) { return isSplit(t) ? TMEMHalfWords - 1 : 2 * TMEMHalfWords - 1; }

// A tile row in texels as a framebuffer tile counts them: the tile's line in 64-bit words, split
// texels taking half a word's bytes.
uint32_t lineWidthOf(const TileDescriptor& t) { return uint32_t{t.line} << ((isSplit(t) ? 1 : 0) + 4 - (t.siz & 3)); }

// The TMEM words a load of these coordinates writes: full rows at the tile's line, the last one
// as long as a row is.
uint32_t tmemWordsOf(LoadType type, const TileDescriptor& t) {
    const uint32_t step = isSplit(t) ? 4 : 8;
    if (type == LoadType::Block) {
        if (t.lrs < t.uls) return 0;
        return ((((uint32_t{t.lrs} - t.uls) >> (4 - (t.siz & 3))) + 1) * step) / 8;
    }
    const int32_t rows = rowsOf(t.ult, t.lrt);
    const int32_t columns = (t.lrs >> 2) - (t.uls >> 2);
    if (rows == 0 || columns < 0) return 0;
    // A palette entry fills one step of TMEM; a tile row is whole 64-bit words.
    const uint64_t rowBytes = type == LoadType::TLUT ? uint64_t(columns + 1) * step
                                                     : uint64_t((uint32_t(columns) >> (4 - (t.siz & 3))) + 1) * step;
    const uint64_t lineBytes = type == LoadType::TLUT ? uint64_t{t.line} * 32 : uint64_t{t.line} * 8;
    return static_cast<uint32_t>(std::min<uint64_t>((lineBytes * uint64_t(rows - 1) + rowBytes) / 8, UINT32_MAX));
}

uint64_t hashTile(const FramebufferTile& t) {
    const uint32_t words[] = {
        t.address,      uint32_t(t.siz) | uint32_t(t.fmt) << 8, t.left, t.top, t.right, t.bottom, t.lineWidth,
        t.ditherPattern};
    return XXH3_64bits(words, sizeof(words));
}

// Drops the framebuffer-sourced regions of the upper-half words [256 + start, 256 + start + words),
// wrapping within that half: the blue and alpha of a split load.
void discardUpperHalf(FramebufferManager& manager, uint32_t start, uint32_t words) {
    const uint32_t a = start % TMEMHalfWords;
    const uint32_t n = std::min(words, TMEMHalfWords);
    const uint32_t first = std::min(n, TMEMHalfWords - a);
    manager.invalidateTMEMRange(TMEMHalfWords + a, first, 2 * TMEMHalfWords - 1);
    if (n > first) manager.invalidateTMEMRange(TMEMHalfWords, n - first, 2 * TMEMHalfWords - 1);
}

} // namespace

void RDP::checkFramebufferRead(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint64_t start, uint64_t end,
                               uint32_t lineWidth, uint32_t rows, bool splitHalves, bool allowCopy) {
    if (!copyFramebuffersWithGPU || end <= start || start > UINT32_MAX) return;
    FramebufferManager& manager = state->framebufferManager;
    Framebuffer* fb = manager.findMostRecentOverlap(start, end);
    if (fb == nullptr) return;
    FramebufferTile tile;
    const bool copy =
        allowCopy && FramebufferManager::computeTileRegion(*fb, static_cast<uint32_t>(start),
                                                           static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX)),
                                                           lineWidth, rows, tile);
    const uint64_t drawnEnd = uint64_t{fb->address} + uint64_t{fb->height} * fb->imageRowBytes(fb->width);
    const uint8_t inside = start < drawnEnd && fb->address < end ? 1 : 0;
    manager.insertTMEMRegions(fb->address, tmemStart, std::min(tmemWords, 2 * TMEMHalfWords), tmemMask, splitHalves,
                              inside, newTMEMRegions);
    if (!copy) return;
    // The ids stand for copies of the framebuffer as it was drawn when they were taken.
    if (fb->tileCopyIdsFrame != manager.getFrameCounter() || fb->tileCopyIdsTimestamp != fb->lastUseTime) {
        fb->tileCopyIds.clear();
        fb->tileCopyIdsFrame = manager.getFrameCounter();
        fb->tileCopyIdsTimestamp = fb->lastUseTime;
    }
    const auto [entry, added] = fb->tileCopyIds.try_emplace(hashTile(tile), 0);
    if (added) {
        entry->second = manager.findTileCopyId(tile.right - tile.left, tile.bottom - tile.top);
        FramebufferOperation& operation = state->pendingFramebufferOperations.emplace_back();
        FramebufferManager::makeTileCopyOperation(operation, entry->second, tile);
    }
    for (TMEMRegion* region : newTMEMRegions) {
        region->tile = tile;
        region->tileCopyId = entry->second;
    }
}

bool RDP::checkTileFramebuffer(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (lrs < uls || !copyFramebuffersWithGPU) return false;
    TileDescriptor t = tiles[tile % TileCount];
    t.uls = uls, t.ult = ult, t.lrs = lrs, t.lrt = lrt;
    const ReadRange range = readRange(LoadType::Tile, t, textureImage);
    checkImageOverlap(range.start, range.end);
    if (range.end <= range.start || range.start > UINT32_MAX) return false;
    RenderTargetLock targets(state->renderTargetMutex());
    const Framebuffer* fb = state->framebufferManager.findMostRecentOverlap(range.start, range.end);
    FramebufferTile region;
    return fb != nullptr &&
           FramebufferManager::computeTileRegion(*fb, static_cast<uint32_t>(range.start),
                                                 static_cast<uint32_t>(std::min<uint64_t>(range.end, UINT32_MAX)),
                                                 lineWidthOf(t), static_cast<uint32_t>(rowsOf(ult, lrt)), region);
}

void RDP::trackFramebufferLoad(LoadType type, const TileDescriptor& t, uint64_t start, uint64_t end) {
    const uint32_t words = tmemWordsOf(type, t);
    const bool split = isSplit(t);
    RenderTargetLock targets(state->renderTargetMutex());
    FramebufferManager& manager = state->framebufferManager;
    manager.invalidateTMEMRange(t.tmem, words, tmemMaskOf(t));
    if (split) discardUpperHalf(manager, t.tmem, words);
    switch (type) {
    case LoadType::Tile:
        checkFramebufferRead(t.tmem, words, tmemMaskOf(t), start, end, lineWidthOf(t),
                             static_cast<uint32_t>(rowsOf(t.ult, t.lrt)), split, true);
        break;
    case LoadType::Block: checkFramebufferRead(t.tmem, words, tmemMaskOf(t), start, end, 0, 0, split, true); break;
    // A palette read out of a framebuffer is remembered, but it never becomes a tile copy.
    case LoadType::TLUT: checkFramebufferRead(t.tmem, words, tmemMaskOf(t), start, end, 0, 0, split, false); break;
    }
}

bool RDP::hashTileLoad(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz, uint8_t fmt,
                       uint32_t value1, uint32_t value2, uint64_t& hashOut) {
    if (lrs < uls) return false;
    const TileDescriptor& t = tiles[tile % TileCount];
    const uint32_t u = (uls >> 2) & 0x3FFF, t0 = (ult >> 2) & 0x3FFF;
    const uint32_t s1 = (lrs >> 2) & 0x3FFF, t1 = (lrt >> 2) & 0x3FFF;
    const int64_t stride = strideOf(textureImage);
    const uint64_t start = uint64_t{textureImage.address} + ((u << textureImage.siz) >> 1) + stride * t0;
    const int64_t length = static_cast<int64_t>(((s1 - u) >> (4 - (t.siz & 3))) * 8) +
                           stride * (static_cast<int64_t>(t1) - static_cast<int64_t>(t0)) + 8;
    XXH3_state_t* stream = streamingHashState();
    XXH3_64bits_reset(stream);
    if (length > 0) {
        // The bytes inside RDRAM as they lie, then zeros for whatever lies past it.
        const uint64_t size = state->rdramSize;
        const uint64_t inside = start >= size ? 0 : std::min<uint64_t>(static_cast<uint64_t>(length), size - start);
        if (inside > 0) XXH3_64bits_update(stream, state->rdram + start, inside);
        static constexpr uint8_t Zeros[256] = {};
        for (uint64_t left = static_cast<uint64_t>(length) - inside; left > 0;) {
            const uint64_t chunk = std::min<uint64_t>(left, sizeof(Zeros));
            XXH3_64bits_update(stream, Zeros, chunk);
            left -= chunk;
        }
    }
    const uint8_t tail[6] = {siz,
                             fmt,
                             static_cast<uint8_t>(value1),
                             static_cast<uint8_t>(value1 >> 8),
                             static_cast<uint8_t>(value2),
                             static_cast<uint8_t>(value2 >> 8)};
    XXH3_64bits_update(stream, tail, sizeof(tail));
    hashOut = XXH3_64bits_digest(stream);
    const ExternalContext& ext = state->ext;
    return ext.hasTextureReplacement != nullptr && ext.hasTextureReplacement(ext.textureCache, hashOut);
}

void RDP::setTile(uint32_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemWord, uint8_t palette,
                  uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    TileDescriptor& t = tiles[tile % TileCount];
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmemWord;
    t.palette = palette;
    t.cmt = cmt;
    t.cms = cms;
    t.maskt = maskt;
    t.masks = masks;
    t.shiftt = shiftt;
    t.shifts = shifts;
    state->markChanged(DrawAttribute::Texture);
}

void RDP::setTileSize(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor& t = tiles[tile % TileCount];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    state->markChanged(DrawAttribute::Texture);
}

namespace {

LoadOperation recordOf(LoadType type, const TileDescriptor& tile, const TextureImage& image) {
    LoadOperation load;
    load.type = type;
    load.tile = tile;
    load.texture = image;
    load.uls = tile.uls;
    load.ult = tile.ult;
    load.lrs = tile.lrs;
    load.lrt = tile.lrt;
    return load;
}

} // namespace

// A developer message about the load about to be recorded, numbered by the loads before it.
void RDP::warnLoad(const char* format, uint32_t first, uint32_t second, uint32_t third) {
    Workload* workload = state->workload;
    if (workload == nullptr) return;
    const auto number = static_cast<uint32_t>(loadOperations.size());
    char text[256];
    std::snprintf(text, sizeof(text), format, number, first, second, third);
    workload->warnings.push_back({WorkloadWarning::LoadOperation, text, number, 0.0});
}

// Every load stores its coordinates into the tile first, then records itself unless it was refused.
void RDP::recordLoad(LoadType type, uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
                     bool refused) {
    TileDescriptor& t = tiles[tile % TileCount];
    t.uls = uls, t.ult = ult, t.lrs = lrs, t.lrt = lrt;
    if (refused) {
        return;
    }
    const ReadRange range = readRange(type, t, textureImage);
    checkImageOverlap(range.start, range.end);
    trackFramebufferLoad(type, t, range.start, range.end);
    loadOperations.push_back(recordOf(type, t, textureImage));
    loadOperations.back().tileNumber = tile % TileCount;
    state->markChanged(DrawAttribute::Texture);
}

void RDP::loadTile(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    const bool refused = lrs < uls;
    const uint32_t siz = tiles[tile % TileCount].siz;
    if (developerMode && !refused && siz != textureImage.siz) {
        warnLoad("Load Operation #%u: RDP::loadTile called with texture image siz %u and tile descriptor #%u with siz "
                 "%u. Pixel size mismatch might not work correctly.",
                 textureImage.siz, tile, siz);
    }
    recordLoad(LoadType::Tile, tile, uls, ult, lrs, lrt, refused);
}

void RDP::loadBlock(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    const bool refused = lrs < uls || lrs >= 2048;
    const uint32_t siz = tiles[tile % TileCount].siz;
    if (developerMode && !refused && siz != textureImage.siz) {
        warnLoad("Load Operation #%u: RDP::loadBlock called with texture image siz %u and tile descriptor #%u with siz "
                 "%u. Pixel size mismatch might not work correctly.",
                 textureImage.siz, tile, siz);
    }
    recordLoad(LoadType::Block, tile, uls, ult, lrs, dxt, refused);
}

void RDP::loadTLUT(uint32_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    const uint32_t siz = tiles[tile % TileCount].siz;
    if (developerMode && textureImage.siz != 2) {
        warnLoad("Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading TLUTs that "
                 "don't use 16-bit formats might not work correctly.",
                 textureImage.siz);
    }
    if (developerMode && siz != 0) {
        warnLoad("Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. Loading "
                 "TLUTs that don't use 4-bit formats as their tile size might not work correctly.",
                 tile, siz);
    }
    recordLoad(LoadType::TLUT, tile, uls, ult, lrs, lrt, false);
}

void RDP::executeLoad(const LoadOperation& load) {
    switch (load.type) {
    case LoadType::Tile: executeLoadTile(load.tile, load.texture); break;
    case LoadType::Block: executeLoadBlock(load.tile, load.texture); break;
    case LoadType::TLUT: executeLoadTLUT(load.tile, load.texture); break;
    }
    loadRecords[load.tile.tmem % TMEMWords] = load;
}

void RDP::executeLoadTile(const TileDescriptor& t, const TextureImage& image) {
    const RdramReader read{state->rdram, state->rdramSize};
    const uint32_t stride = strideOf(image);
    const uint64_t start = tileStart(t, image);
    const int32_t columns = (t.lrs >> 2) - (t.uls >> 2);
    if (columns < 0) {
        return;
    }
    const uint32_t words = (static_cast<uint32_t>(columns) >> (4 - (t.siz & 3))) + 1;
    const int32_t rows = rowsOf(t.ult, t.lrt);
    const uint32_t lineBytes = uint32_t{t.line} * 8;
    if (isSplit(t)) {
        copyRows<true>(tmem, read, start, stride, rows, words, lineBytes, t.line, t.tmem);
    } else {
        copyRows<false>(tmem, read, start, stride, rows, words, lineBytes, t.line, t.tmem);
    }
}

void RDP::executeLoadBlock(const TileDescriptor& t, const TextureImage& image) {
    const RdramReader read{state->rdram, state->rdramSize};
    const uint32_t stride = strideOf(image);
    const uint64_t start = uint64_t{image.address} + ((uint32_t{t.uls} << image.siz) >> 1) + uint64_t{stride} * t.ult;
    if (t.lrs < t.uls) {
        return;
    }
    const uint32_t words = ((uint32_t{t.lrs} - t.uls) >> (4 - (t.siz & 3))) + 1;
    const uint32_t dxt = t.lrt;
    const bool split = isSplit(t);
    const uint32_t wrap = split ? 0x7FF : 0xFFF;
    const uint32_t step = split ? 4 : 8;
    const bool whole = read.whole(start, uint64_t{words} * 8);
    uint32_t tAddress = (uint32_t{t.tmem} * 8) & (wrap & ~7u);
    uint32_t swap = 0;
    uint32_t counter = 0;
    uint64_t v = start;
    for (uint32_t i = 0; i < words; ++i, v += 8) {
        if (split) {
            whole ? copyWord<true, true>(tmem, read, v, tAddress, swap)
                  : copyWord<true, false>(tmem, read, v, tAddress, swap);
        } else {
            whole ? copyWord<false, true>(tmem, read, v, tAddress, swap)
                  : copyWord<false, false>(tmem, read, v, tAddress, swap);
        }
        counter += dxt;
        while (counter >= 2048) {
            tAddress += uint32_t{t.line} * 8;
            swap ^= 4;
            counter -= 2048;
        }
        tAddress = (tAddress + step) & wrap;
    }
}

void RDP::executeLoadTLUT(const TileDescriptor& t, const TextureImage& image) {
    const RdramReader read{state->rdram, state->rdramSize};
    const uint32_t stride = strideOf(image);
    const uint64_t start = tileStart(t, image);
    const int32_t count = (t.lrs >> 2) - (t.uls >> 2) + 1;
    if (count <= 0) {
        return;
    }
    const int32_t rows = rowsOf(t.ult, t.lrt);
    const uint32_t tlutLine = uint32_t{t.line} * 32;
    const bool split = isSplit(t);
    const uint32_t wrap = split ? 0x7FF : 0xFFF;
    const uint32_t step = split ? 4 : 8;
    const int32_t skipped = skippedRows(static_cast<uint32_t>(count) * step, tlutLine, t.line, rows, wrap + 1);
    uint32_t tAddress = ((uint32_t{t.tmem} * 8) & (wrap & ~7u));
    tAddress = (tAddress + static_cast<uint32_t>(skipped) * tlutLine) & wrap;
    uint64_t row = start + static_cast<uint64_t>(skipped) * stride;
    uint32_t swap = (skipped & 1) ? 4 : 0;
    for (int32_t r = skipped; r < rows; ++r) {
        const uint32_t rowStart = tAddress;
        uint64_t v = row;
        for (int32_t e = 0; e < count; ++e, v += 2) {
            const uint8_t e0 = read(v);
            const uint8_t e1 = read(v + 1);
            for (uint32_t k = 0; k < step; k += 2) {
                tmem[(tAddress + k) ^ swap] = e0;
                tmem[(tAddress + k + 1) ^ swap] = e1;
                if (split) {
                    tmem[((tAddress + k) ^ swap) | 0x800] = e0;
                    tmem[((tAddress + k + 1) ^ swap) | 0x800] = e1;
                }
            }
            tAddress = (tAddress + step) & wrap;
        }
        tAddress = (rowStart + tlutLine) & wrap;
        row += stride;
        swap ^= 4;
    }
}

} // namespace Lumo
