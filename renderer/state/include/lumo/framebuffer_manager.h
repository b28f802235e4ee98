// The framebuffer manager: the renderer's memory of the game's framebuffers. One record per RDRAM
// address the RDP drew into (`Framebuffer`), which of them the video interface shows, whether the
// CPU rewrote one in RDRAM, and the texture-memory side: which TMEM regions hold pixels loaded out
// of a framebuffer (so that tiles sampling them sample a copy of the render target instead of
// decoded RDRAM), the tile region a load covers, the tile copies and their ids, and the operations
// that copy or reinterpret a region of a render target, or write RDRAM contents over one, on the
// GPU. Not locked: one instance per thread of use.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "lumo/command_worker.h"
#include "lumo/framebuffer.h"
#include "lumo/math_types.h"
#include "lumo/render_target.h"
#include "lumo/shader_library.h"
#include "lumo/texture_pool.h"
#include "lumo/vi_registers.h"
#include "lumo/workload.h"

namespace Lumo {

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

// What recording framebuffer operations needs beside the worker: where the targets, the pooled
// RDRAM uploads and the palettes come from.
struct FramebufferOperationContext {
    CommandWorker* worker = nullptr;
    const ShaderLibrary* shaderLibrary = nullptr;
    RenderTargetManager* renderTargets = nullptr;
    // The textures `WriteChanges` operations name by id.
    TexturePool* texturePool = nullptr;
    float2 resolutionScale{1.0f, 1.0f};
    // RDRAM, for the contents a newly grown target starts from; null: it starts cleared.
    const uint8_t* rdram = nullptr;
    uint64_t rdramSize = 0;
    // The texture cache's texture for a palette hash; null, or a null result, keeps the placeholder.
    ostrel::RenderTexture* (*tlutTexture)(void* textureCache, uint64_t hash) = nullptr;
    void* textureCache = nullptr;
};

// Copies the part of `source` under `area` (10.2 console pixels, scaled by the destination's
// resolution scale) into `destination`, converting between colour and depth when they differ.
void copyDrawArea(CommandWorker& worker, RenderTarget& destination, RenderTarget& source, const FixedRect& area,
                  const ShaderLibrary& library);

class FramebufferManager {
public:
    // Tile copies nobody asked for during this many frames, and no TMEM region holds, are freed.
    static constexpr uint64_t TileCopyRetireFrames = 8;
    // A record's RAM uploads are folded into one (`FramebufferChanges::reset`) once it holds this many.
    static constexpr uint32_t ChangeUploadLimit = 16;

    FramebufferManager();
    ~FramebufferManager();
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;

    // The record of `address`, created when absent, registered with this size: a width or pixel-size
    // change restarts every height at the new one; otherwise the heights only grow.
    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    Framebuffer* find(uint32_t address);
    // The address the video interface shows: its first line, unless only a record at ORIGIN of the
    // shown width and pixel size matches.
    uint32_t findDisplayAddress(const VIRegisters& vi) const;
    // The shown size, its height limited by what was drawn at the shown address.
    VISize findDisplaySize(const VIRegisters& vi) const;
    // The record overlapping [start, end) that was drawn last (the later one in address order on a
    // tie), or null.
    Framebuffer* findMostRecentOverlap(uint64_t start, uint64_t end);
    // Marks every other record overlapping [start, end) as overwritten.
    void markOverlapsModified(const Framebuffer& fb, uint64_t start, uint64_t end);
    // Erases the records of the addresses listed; absent ones are skipped.
    void discard(const std::vector<uint32_t>& addresses);
    size_t framebufferCount() const { return framebuffers.size(); }
    const std::map<uint32_t, Framebuffer>& getFramebuffers() const { return framebuffers; }

    // RDRAM tracking. Bytes past `rdramSize` are not read.
    // Hashes the RDRAM of every record drawn this frame.
    void hashUsedFramebuffers(const uint8_t* rdram, uint64_t rdramSize);
    // Hashes one record's RDRAM again: what RDRAM holds now is what its render target holds (the
    // GPU's rows were just written back), so a later check must not take it for a CPU write.
    void rehashFramebuffer(Framebuffer& fb, const uint8_t* rdram, uint64_t rdramSize);
    // The records whose RDRAM no longer matches their hash (`out` emptied first); with `update` the
    // new hashes are kept and marked as not taken after a GPU write.
    void checkRAMHashes(const uint8_t* rdram, uint64_t rdramSize, std::vector<Framebuffer*>& out, bool update);
    // Every record's drawn RDRAM into `snapshots` under `tag`.
    void storeRAMSnapshots(RamSnapshots& snapshots, uint32_t tag, const uint8_t* rdram, uint64_t rdramSize);
    // Uploads the RDRAM of each record into a texture of `pool`: a `WriteChanges` operation for it
    // goes to `outOps` (emptied first), or, with `deferRamOnly` and at least a quarter of the image
    // refreshed from RDRAM, its address to `outRamOnly` (the frame is shown from RDRAM instead).
    void uploadRAM(CommandWorker& worker, Framebuffer* const* records, size_t count, TexturePool& pool,
                   const uint8_t* rdram, uint64_t rdramSize, bool deferRamOnly,
                   std::vector<FramebufferOperation>& outOps, std::vector<uint32_t>& outRamOnly,
                   const ShaderLibrary& library);

    // The rectangle of `fb` a TMEM load of [loadStart, loadEnd) covers, or false.
    static bool computeTileRegion(const Framebuffer& fb, uint32_t loadStart, uint32_t loadEnd, uint32_t lineWidth,
                                  uint32_t rowCount, FramebufferTile& out);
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

    // Operations. The set-up sizes the tile copies and grows the render targets they read
    // (appended to `resizedTargets` when they grew); the recording records their GPU work on the
    // context's worker. `performOperations` does both.
    void setupOperations(CommandWorker& worker, const std::vector<FramebufferOperation>& ops,
                         const float2& resolutionScale, RenderTargetManager& renderTargets,
                         std::vector<RenderTarget*>& resizedTargets);
    void recordOperations(const FramebufferOperationContext& context, const std::vector<FramebufferOperation>& ops);
    void performOperations(const FramebufferOperationContext& context, const std::vector<FramebufferOperation>& ops,
                           std::vector<RenderTarget*>& resizedTargets);

    // The start of a frame: releases the pooled RDRAM uploads, frees the tile copies that retired
    // and counts the frame.
    void resetFrame();
    // Every record's frame height and per-frame marks back to 0.
    void resetFrameUse();
    void resetDescriptorCursor() { descriptorCursor = 0; }
    uint64_t nextWriteTimestamp() { return ++writeCounter; }
    uint64_t getFrameCounter() const { return frameCounter; }
    uint64_t getWriteCounter() const { return writeCounter; }

    const std::list<TMEMRegion>& getTMEMRegions() const { return tmemRegions; }
    const std::map<uint64_t, TileCopy>& getTileCopies() const { return tileCopies; }
    TexturePool& getTexturePool() { return texturePool; }

private:
    bool regionHoldsId(uint64_t id) const;
    void invalidateRange(uint32_t a, uint32_t e);
    void setupTileCopy(CommandWorker& worker, const FramebufferOperation& op, const float2& scale,
                       RenderTargetManager& renderTargets, std::vector<RenderTarget*>& resizedTargets);
    void setupReinterpretTile(CommandWorker& worker, const FramebufferOperation& op, bool usesHDR);
    // Allocates the copy's texture for its scaled size when it has none or a smaller one.
    void ensureTileCopyTexture(ostrel::RenderDevice* device, TileCopy& copy, bool usesHDR);
    ostrel::RenderTexture* ensureDummyTLUT(CommandWorker& worker);

    std::map<uint32_t, Framebuffer> framebuffers;
    std::map<uint64_t, TileCopy> tileCopies;
    uint64_t lastTileCopyId = 0;
    std::unique_ptr<ostrel::RenderTexture> dummyTLUT;
    std::vector<std::unique_ptr<FramebufferReinterpretDescriptorSet>> reinterpretDescriptorSets;
    uint32_t descriptorCursor = 0;
    std::list<TMEMRegion> tmemRegions;
    TexturePool texturePool;
    uint64_t frameCounter = 0;
    uint64_t writeCounter = 0;
};

} // namespace Lumo
