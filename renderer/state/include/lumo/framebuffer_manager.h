// The framebuffer manager's texture-memory side: which TMEM regions hold pixels loaded out of a
// framebuffer (so that tiles sampling them sample a copy of the render target instead of decoded
// RDRAM), the tile region a load covers, the tile copies and their ids, and the operations that
// ask the workload thread for a copy or a reinterpretation. Not locked: one instance per thread
// of use.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "lumo/workload.h"

namespace ostrel {
class RenderFramebuffer;
class RenderTexture;
} // namespace ostrel

namespace Lumo {

// What a tile region needs of a framebuffer record.
struct FramebufferImage {
    uint32_t addressStart = 0;
    uint32_t addressEnd = 0; // exclusive
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t ditherPattern = 0;

    uint32_t imageRowBytes(uint32_t pixels) const { return (pixels << siz) / 2; }
};

// What the manager keeps of one framebuffer the RDP drew into, by its RDRAM address.
struct FramebufferRecord : FramebufferImage {
    // The largest height registered since the frame's use marks were reset; 0: not drawn this frame.
    uint32_t frameMaxHeight = 0;
    // The largest height registered since the width or pixel size last changed.
    uint32_t maxHeight = 0;
    // The manager's write counter when the RDP last drew into it.
    uint64_t writeTimestamp = 0;
    // Tile-copy ids by the hash of the tile they copy; valid only for the frame counter and write
    // timestamp stored beside them.
    std::unordered_map<uint64_t, uint64_t> tileCopyIds;
    uint64_t tileCopyIdsFrame = 0;
    uint64_t tileCopyIdsTimestamp = 0;
    uint8_t widthChanged = 0;
    uint8_t sizChanged = 0;

    bool overlaps(uint64_t start, uint64_t end) const { return start < addressEnd && addressStart < end; }
};

struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<ostrel::RenderTexture> texture;
    uint32_t textureWidth = 0; // allocated, a multiple of 32 (scaled once the copy is set up)
    uint32_t textureHeight = 0;
    // The unscaled size asked for, rounded up to 32: what a later request is matched against.
    uint32_t requestedWidth = 0;
    uint32_t requestedHeight = 0;
    uint32_t address = 0;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t lastFrame = 0;
    uint8_t ulScale = 0;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {};
    uint32_t origin[2] = {};
    uint32_t ditherPattern = 0;
    float sampleScale = 1.0f;
    uint8_t colorNeedsInit = 0;
    uint8_t depthNeedsInit = 0;
    uint8_t textureCreated = 0;
    uint8_t invalid = 0;
    std::unique_ptr<ostrel::RenderFramebuffer> framebuffer;

    TileCopy();
    ~TileCopy();
    TileCopy(TileCopy&&) noexcept;
    TileCopy& operator=(TileCopy&&) noexcept;
};

// TMEM addresses in 64-bit words, end exclusive; the upper half starts at 256.
struct TMEMRegion {
    uint32_t start = 0;
    uint32_t end = 0;
    FramebufferTile tile;
    uint64_t tileCopyId = 0;
    uint8_t flag = 0;
    uint32_t words[2] = {};
};

struct TMEMRegionMatch {
    uint64_t tileCopyId = 0;
    uint32_t texelWidth = 0;
    uint32_t rows = 0;
    uint32_t lineWidth = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t reinterpret = 0;
    uint8_t flaggedOverlap = 0;
};

class FramebufferManager {
public:
    // Tile copies nobody asked for during this many frames, and no TMEM region holds, are freed.
    static constexpr uint64_t TileCopyRetireFrames = 8;

    // The record of `address`, created when absent, registered with this size: a width or pixel-size
    // change restarts every height at the new one; otherwise the heights only grow.
    FramebufferRecord& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    FramebufferRecord* find(uint32_t address);
    // The record overlapping [start, end) that was drawn last (the later one in address order on a
    // tie), or null.
    FramebufferRecord* findMostRecentOverlap(uint64_t start, uint64_t end);

    // The rectangle of `image` a TMEM load of [loadStart, loadEnd) covers, or false.
    static bool computeTileRegion(const FramebufferImage& image, uint32_t loadStart, uint32_t loadEnd,
                                  uint32_t lineWidth, uint32_t rowCount, FramebufferTile& out);
    static void makeTileCopyOperation(FramebufferOperation& out, uint64_t id, const FramebufferTile& tile);
    static void makeReinterpretTileOperation(FramebufferOperation& out, uint64_t srcId, uint8_t srcSiz, uint8_t srcFmt,
                                             uint64_t dstId, uint8_t dstSiz, uint8_t dstFmt, uint8_t ulScaleS,
                                             uint8_t ulScaleT, const uint32_t texelShift[2],
                                             const uint32_t texelMask[2], uint64_t tlutHash, uint32_t tlutFormat);

    // The new regions are appended to `outNew` (emptied first).
    void insertTMEMRegions(uint32_t fbAddress, uint32_t tmemAddress, uint32_t size, uint32_t mask, bool upperHalfToo,
                           uint8_t flag, std::vector<TMEMRegion*>& outNew);
    // Called by every TMEM write: regions overlapping [address, address + size) (wrapped by mask)
    // lose their tile or are cut.
    void invalidateTMEMRange(uint32_t address, uint32_t size, uint32_t mask);
    void clearTMEMRegionFlags();
    bool findTMEMRegion(TMEMRegionMatch& out, uint32_t a, uint32_t b, uint32_t width, uint8_t siz, uint8_t fmt,
                        bool checkFlagged, uint32_t palette) const;
    uint64_t hashTMEMRegion(uint64_t tileCopyId, uint32_t address) const;

    // An id of a copy of this size that is neither in use by a TMEM region nor handed out this
    // frame, or a new one.
    uint64_t findTileCopyId(uint32_t width, uint32_t height);
    TileCopy* findTileCopy(uint64_t id);
    void clearTileCopies();

    // The start of a frame: frees the tile copies that retired and counts the frame.
    void resetFrame();
    uint64_t nextWriteTimestamp() { return ++writeCounter; }
    uint64_t getFrameCounter() const { return frameCounter; }
    uint64_t getWriteCounter() const { return writeCounter; }

    const std::list<TMEMRegion>& getTMEMRegions() const { return tmemRegions; }
    const std::map<uint64_t, TileCopy>& getTileCopies() const { return tileCopies; }

private:
    bool regionHoldsId(uint64_t id) const;
    void invalidateRange(uint32_t a, uint32_t e);

    std::map<uint32_t, FramebufferRecord> framebuffers;
    std::map<uint64_t, TileCopy> tileCopies;
    uint64_t lastTileCopyId = 0;
    std::list<TMEMRegion> tmemRegions;
    uint64_t frameCounter = 0;
    uint64_t writeCounter = 0;
};

} // namespace Lumo
